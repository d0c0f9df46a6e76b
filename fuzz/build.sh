#!/bin/sh
# Builds the libFuzzer target of the configuration file code with clang:
#   fuzz/build.sh [build folder]   (default: build-fuzz beside this script's folder)
# clang cannot compile the sources to CP866 (-fexec-charset); the target therefore never
# compares message texts.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$root/build-fuzz}
mkdir -p "$out"
srcs="$here/xml_fuzz.cpp $(ls $root/base/*.cpp) $root/platform/codepage.cpp $root/platform/clock.cpp"
srcs="$srcs $root/platform/terminal.cpp $root/platform/keydecode.cpp"
srcs="$srcs $(ls $root/model/*.cpp) $(ls $root/xmlcfg/*.cpp)"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Wno-invalid-source-encoding -I"$root" $srcs -lexpat -lncursesw -o "$out/xml_fuzz"
echo "$out/xml_fuzz"
