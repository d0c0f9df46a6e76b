#!/bin/sh
# Builds and runs the configuration file fuzzer for a short while (CI): fuzz/run.sh [seconds]
# The seed corpus is the standard settings file and the test configurations.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
secs=${1:-30}
bin=$("$here/build.sh" "$root/build-fuzz" | tail -1)
corpus="$root/build-fuzz/corpus"
mkdir -p "$corpus"
cp "$root/data/k480std4.xml" "$root"/tests/xmlcfg/data/*.xml "$corpus/"
cd "$root/build-fuzz"
K480_DATA_DIR="$root/data" "$bin" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=1024 \
    -dict="$here/xml.dict" "$corpus"
