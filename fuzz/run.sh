#!/bin/sh
# Builds and runs every fuzz target.
#   fuzz/run.sh            each target for a short while (CI: about 80 s in all)
#   fuzz/run.sh --long     each target to 10 million executions
#   fuzz/run.sh [--long] target...   only the targets named (xml, frame, image, journal)
# FUZZ_SECONDS sets the short run's time per target. The seed corpus is fuzz/corpus/<target>
# (remade by fuzz/make_corpus.sh); what a run finds goes to build-fuzz/corpus/<target>, a
# crashing input to build-fuzz/crash-<target>-*. Each target's totals are printed at its
# end; the result is non-zero when any target failed.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
long=0
if [ "${1:-}" = "--long" ]; then
  long=1
  shift
fi
targets=${*:-"frame image journal xml"}
out=$("$here/build.sh" "$root/build-fuzz") || { echo "fuzz targets did not build" >&2; exit 1; }
export K480_DATA_DIR="$root/data"
status=0
for t in $targets; do
  work="$out/corpus/$t"
  mkdir -p "$work"
  seeds="$here/corpus/$t"
  extra=""
  max_len=16384
  case $t in
    xml)
      # The standard settings file and the test configurations are seeds too.
      mkdir -p "$out/seeds-xml"
      cp "$root/data/k480std4.xml" "$root"/tests/xmlcfg/data/*.xml "$out/seeds-xml/"
      extra="-dict=$here/xml.dict"; max_len=65536; seeds="$seeds $out/seeds-xml" ;;
    frame) max_len=2048 ;;
    image) max_len=32768 ;;
    journal) max_len=6720 ;;
  esac
  if [ $long = 1 ]; then
    limit="-runs=10000000"
  else
    limit="-max_total_time=${FUZZ_SECONDS:-20}"
  fi
  echo "== $t" >&2
  # The report target writes nothing but /dev/null; every target runs in the build folder.
  (cd "$out" && "$out/${t}_fuzz" $limit -max_len=$max_len -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$out/crash-$t-" $extra "$work" $seeds) || status=1
done
exit $status
