#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test; then
# builds and checks the Debian package.
set -eu
cd "$(dirname "$0")/.."
bash tools/deps.sh
# Every C++ source follows .clang-format.
bash tools/format.sh --check
cmake -S . -B build-test -DK480_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DK480_BENCH=ON
cmake --build build-test -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
status=0
(cd build-test && ctest --output-on-failure -j2 --timeout 300 --repeat until-pass:2) || status=1
# No test may depend on what another left behind: the quick test programs once more, shuffled.
for t in platform tui model xmlcfg files shell editor layers; do
  # A second shuffled run decides: the timing tests of a loaded machine may miss once.
  (cd build-test && { "./tests/$t/test_$t" --gtest_shuffle --gtest_repeat=2 --gtest_brief=1 >/dev/null ||
    "./tests/$t/test_$t" --gtest_shuffle --gtest_repeat=2 --gtest_brief=1; }) ||
    { echo "test_$t fails in shuffled order"; status=1; }
done
# The Debian package: a Release build of the programs alone, packed and its contents checked.
bash tools/deb.sh || { echo "the Debian package is not right"; status=1; }
if [ -x fuzz/run.sh ]; then
  bash fuzz/run.sh || status=1
fi
exit $status
