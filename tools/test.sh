#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test.
set -eu
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build-test -DK480_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DK480_BENCH=ON
cmake --build build-test -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
status=0
(cd build-test && ctest --output-on-failure -j2 --timeout 300) || status=1
if [ -x fuzz/run.sh ]; then
  bash fuzz/run.sh || status=1
fi
exit $status
