#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, checks the formatting, builds everything and runs every test through
# CTest: the main build (unit, scenario, widget, real-audio and end-to-end tests), the core tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the audio hand-off under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
# Every C++ file keeps the project's clang-format style; a file that differs fails at once, named
# with the command that fixes it.
scripts/check-format.sh
# GRIDLUME_JOBS caps the parallel jobs on a machine shared with other work.
jobs=${GRIDLUME_JOBS:-$(nproc)}

echo "== main build"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

echo "== core under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIDLUME_SANITIZE=address,undefined \
  -DGRIDLUME_BUILD_UI=OFF -DGRIDLUME_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE real-parts

echo "== audio hand-off under ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIDLUME_SANITIZE=thread \
  -DGRIDLUME_BUILD_UI=OFF -DGRIDLUME_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure -L thread-handoff
