#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Gridlume Synth in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DGRIDLUME_BUILD_TESTS=OFF -DGRIDLUME_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target gridlume
exec build/release/ui/gridlume "$@"
