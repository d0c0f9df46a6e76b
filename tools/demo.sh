#!/usr/bin/env bash
# Sets up, builds and starts the configurator in the working folder ./run, with the panel
# simulator as its demo panel on port 1.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
bash tools/deps.sh --run-only
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK480_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
mkdir -p run
for f in data/*; do cp -u "$f" run/ 2>/dev/null || true; done
cd run
sim_pid=""
if [ -x "$top/build/k480sim" ]; then
  rm -f "$top/run/panel.tty"
  # A firmware image the demo panel's loader takes ("Обновить прошивку K480", Y, F5).
  [ -e "$top/run/demo.fmw" ] || "$top/build/k480sim" --make-firmware "$top/run/demo.fmw" >/dev/null
  "$top/build/k480sim" --link "$top/run/panel.tty" --memory "$top/run/panel.mem" >"$top/run/k480sim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do [ -e "$top/run/panel.tty" ] && break; sleep 0.1; done
  trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null' EXIT
fi
"$top/build/k480cfg4" -port=1:"$top/run/panel.tty" "$@"
