#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Gridlume Synth in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DGRIDLUME_BUILD_TESTS=OFF -DGRIDLUME_BUILD_BENCH=OFF >/dev/null
# The default target, not the program alone: `cmake --install build/release` afterwards needs the
# icons, the manual page and the changelog too.
cmake --build build/release
exec build/release/ui/gridlume "$@"
