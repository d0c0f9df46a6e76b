#!/bin/sh
# Builds the libFuzzer targets (fuzz/CMakeLists.txt) and the corpus maker with clang:
#   fuzz/build.sh [build folder]   (default: build-fuzz beside this script's folder)
# Prints the build folder on its last line.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$root/build-fuzz}
cmake -S "$here" -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None >/dev/null
cmake --build "$out" -j"$(nproc)" >&2
echo "$out"
