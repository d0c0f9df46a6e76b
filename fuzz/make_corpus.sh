#!/bin/sh
# Remakes the seed corpus fuzz/corpus/<target>/ with the program's own builders
# (fuzz/make_corpus.cpp): a valid frame, stores with a configuration written into a bank,
# journals and queues, small configuration files. Files of the corpus that it does not make
# (inputs that once failed, kept as regression seeds) are left alone.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=$("$here/build.sh" "$root/build-fuzz" | tail -1)
mkdir -p "$here/corpus"
ASAN_OPTIONS=detect_leaks=0 K480_DATA_DIR="$root/data" "$out/make_corpus" "$here/corpus"
ls -l "$here"/corpus/*
