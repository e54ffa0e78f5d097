#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails, naming every C++ file that clang-format would change (.clang-format at the top holds the
# style), with the one command that reformats them.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||')
fi
differ=()
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || differ+=("$file")
done
if [ ${#differ[@]} -gt 0 ]; then
  echo "These files differ from the project's clang-format style:"
  printf '  %s\n' "${differ[@]}"
  echo "Reformat them with: clang-format -i ${differ[*]}"
  exit 1
fi
echo "== every C++ file keeps the clang-format style (${#files[@]} files)"
