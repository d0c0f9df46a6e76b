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
# No test may depend on what another left behind: the quick test programs once more, shuffled.
for t in platform tui model xmlcfg files shell editor layers; do
  (cd build-test && "./tests/$t/test_$t" --gtest_shuffle --gtest_repeat=2 --gtest_brief=1 >/dev/null) ||
    { echo "test_$t fails in shuffled order"; status=1; }
done
if [ -x fuzz/run.sh ]; then
  bash fuzz/run.sh || status=1
fi
exit $status
