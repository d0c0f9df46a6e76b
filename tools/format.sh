#!/usr/bin/env bash
# Formats every C++ source of the tree with .clang-format; --check only lists the files that do
# not follow it and fails when there is one.
set -eu
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
if [ "${1:-}" = "--check" ]; then
  bad=$(printf '%s\n' $files | xargs clang-format --dry-run -Werror 2>&1 | grep -o '^[^:]*\.\(cpp\|h\):' | tr -d : | sort -u || true)
  if [ -n "$bad" ]; then
    echo "These files do not follow .clang-format (bash tools/format.sh):"
    printf '  %s\n' $bad
    exit 1
  fi
  exit 0
fi
printf '%s\n' $files | xargs clang-format -i
