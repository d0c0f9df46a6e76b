#!/bin/bash
# End-to-end run of the jobs of k480cfg4 against the panel simulator as a script or cron runs
# them: no terminal (a new session, standard input from /dev/null, the output into files), in a
# working folder with the standard settings alone. Each job's exit code, its files, the protocol
# on standard output in the locale's characters and the progress on standard error.
# Usage: jobs_e2e.sh <folder of k480cfg4 and k480sim> <source folder>
set -u
BIN=$1
SRC=$2
. "$(dirname "$0")/e2e_lib.sh"
# The panel's waits shrunk to a fifth.
export K480_TIMEOUT_PERCENT=20
BIN=$(cd "$BIN" && pwd) && SRC=$(cd "$SRC" && pwd) || exit 1
for p in k480cfg4 k480sim; do
    [ -x "$BIN/$p" ] || { echo "FAIL: $BIN/$p is not built"; exit 1; }
done
E2E_WORK=$(mktemp -d)
trap e2e_cleanup EXIT

D=$(make_folder jobs)
TTY="$D/panel.tty"
sim_start "$D" --link "$TTY" --device-number 0x0A1F --journal short --password 24680 || exit 1

# job <expected exit code> <arguments>...: runs the job without a terminal; out and err hold
# its standard output and error.
job() {
    local want=$1
    shift
    (cd "$D" && setsid "$BIN/k480cfg4" "$@" </dev/null >"$D/out" 2>"$D/err")
    local rc=$?
    [ "$rc" = "$want" ] || fail "k480cfg4 $* ended with $rc, not $want: $(cat "$D/out" "$D/err")"
}
out_has() { grep -qF -- "$1" "$D/out" || fail "standard output lacks \"$1\": $(cat "$D/out")"; }
err_has() { grep -qF -- "$1" "$D/err" || fail "standard error lacks \"$1\": $(cat "$D/err")"; }

export LANG=C.UTF-8 LC_ALL=C.UTF-8
printf '24680\n' >"$D/pw"
chmod 600 "$D/pw"

# The panel's own password is not the standard one: refused without the password file.
job 1 --job read-config --port "$TTY" --out "$D/panel.xml"
out_has "Неверный пароль"
[ -e "$D/panel.xml" ] && fail "a refused read wrote its file"

job 0 --job read-config --port "$TTY" --out "$D/panel.xml" --password-file "$D/pw"
err_has "Чтение конфигурации: 100%"
grep -q "24680" "$D/out" "$D/err" && fail "the password was printed"
grep -qF "<?xml" "$D/panel.xml" || fail "read-config wrote no XML file"

writable_full_xml "$D/full.xml" || exit 1
job 0 --job write-config --port "$TTY" "$D/full.xml" --password-file "$D/pw"
out_has "запись конфигурации 1 окончена"
out_has "Ответ: нет"
err_has "Запись конфигурации: 100%"

# The written configuration has its own password: the panel takes it from now on.
job 1 --job read-journal --port "$TTY" --out "$D/journal.html" --password-file "$D/pw"
out_has "Неверный пароль"
printf '12345678\n' >"$D/pw"
job 0 --job read-journal --port "$TTY" --out "$D/journal.html" --password-file "$D/pw"
grep -q "</body></html>" "$D/journal.html" || fail "read-journal wrote no report"

job 0 --job image "$D/full.xml" --out "$D/full.cfg"
[ -s "$D/full.cfg" ] || fail "image wrote no file"

job 3 --job read-config --port "$TTY" --out "$D/x.xml" --password 24680
job 3 --job frob
job 2 --job write-config --port "$TTY" "$D/missing.xml"

# A locale without Cyrillic letters still gets the lines (as UTF-8).
LANG=C LC_ALL=C job 3 --job frob
grep -qF "Неизвестное задание frob" "$D/err" || fail "the C locale lost the message: $(cat "$D/err")"

# --help lists the jobs.
"$BIN/k480cfg4" --help </dev/null | grep -qF -- "--job write-config --port ПУТЬ ФАЙЛ" || fail "--help lacks the jobs"

e2e_done
