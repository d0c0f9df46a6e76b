#!/usr/bin/env bash
# Formats the C++ sources with clang-format (.clang-format), or with --check only lists the
# files that do not match it and fails.
set -eu
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  bad=""
  for f in $files; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad="$bad $f"
  done
  if [ -n "$bad" ]; then
    echo "Not formatted (run tools/format.sh):$bad"
    exit 1
  fi
  exit 0
fi
clang-format -i $files
