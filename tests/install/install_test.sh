#!/bin/bash
# The installation: `cmake --install` of the build folder into a staging folder puts the
# programs, the data files, the manual pages and the README where they belong; the installed
# programs answer --version, and the installed k480cfg4 started in an empty folder finds its
# standard settings file and its help in the installed data folder; the manual pages render.
# Usage: install_test.sh <build folder> <source folder> <install prefix> <bin dir> <data dir>
#        <man dir> <doc dir> (the last four relative to the prefix, as GNUInstallDirs names them)
set -u
BUILD=$1
BIN=$1
SRC=$2
. "$SRC/tests/e2e/e2e_lib.sh"
e2e_init

ROOT=$E2E_WORK/stage$3
BINDIR=$ROOT/$4
DATADIR=$ROOT/$5/k480cfg4
MANDIR=$ROOT/$6/man1
DOCDIR=$ROOT/$7

DESTDIR=$E2E_WORK/stage cmake --install "$BUILD" >"$E2E_WORK/install.log" 2>&1 ||
    { cat "$E2E_WORK/install.log"; stop_run "cmake --install"; }

# 1. Every file where it belongs.
for p in k480cfg4 deks4 k480sim k480fleet; do
    [ -x "$BINDIR/$p" ] || fail "program $BINDIR/$p"
done
for f in k480std4.xml lumicor4.xsl k480cfg4.html; do
    cmp -s "$DATADIR/$f" "$SRC/data/$f" || fail "data file $DATADIR/$f"
done
for m in k480cfg4 deks4 k480sim k480fleet; do
    gzip -t "$MANDIR/$m.1.gz" 2>/dev/null || fail "manual page $MANDIR/$m.1.gz"
done
[ -f "$DOCDIR/README.md" ] || fail "README in $DOCDIR"

# 2. The installed programs answer --version in an empty folder.
EMPTY=$E2E_WORK/empty
mkdir "$EMPTY"
version=$(cd "$EMPTY" && LC_ALL=C.UTF-8 "$BINDIR/k480cfg4" --version)
[[ $version == "Конфигуратор V4.04.011"* ]] || fail "k480cfg4 --version: $version"
version=$(cd "$EMPTY" && LC_ALL=C.UTF-8 "$BINDIR/deks4" --version)
[[ $version == "ДЕКС V4.04.003"* ]] || fail "deks4 --version: $version"
"$BINDIR/k480sim" --help 2>&1 | grep -q "usage: k480sim" || fail "k480sim --help"
version=$(cd "$EMPTY" && LC_ALL=C.UTF-8 "$BINDIR/k480fleet" --version)
[[ $version == "Сервер парка k480fleet V4.04.011"* ]] || fail "k480fleet --version: $version"

# 3. Started in an empty folder, the installed k480cfg4 loads the installed standard settings
# and opens the installed help: a wrapper gives it a viewer stand-in that writes down what it
# was given.
printf '#!/bin/sh\necho "$1" > %s/viewer.arg\n' "$E2E_WORK" >"$E2E_WORK/viewer.sh"
printf '#!/bin/sh\nBROWSER=%s/viewer.sh exec %s/k480cfg4 "$@"\n' "$E2E_WORK" "$BINDIR" >"$E2E_WORK/installed"
chmod +x "$E2E_WORK/viewer.sh" "$E2E_WORK/installed"
BIN=$E2E_WORK
start "$EMPTY" installed
wait_text "Создана новая конфигурация"
on_screen "Не могу найти файл" && fail "the standard settings file was not found"
keys M-a End Up Enter          # "Помощь"
poll 10 test -s "$E2E_WORK/viewer.arg"
[ "$(cat "$E2E_WORK/viewer.arg" 2>/dev/null)" = "$DATADIR/k480cfg4.html" ] ||
    { fail "help opened: '$(cat "$E2E_WORK/viewer.arg" 2>/dev/null)'"; screen; }
keys M-a End Enter             # "Конец Работы"
wait_exit "$EMPTY" 0
left=$(ls -A "$EMPTY" | grep -vx -e pid -e exit.code)
[ -z "$left" ] || fail "files left in the working folder: $left"

# 4. The manual pages render without warnings.
if command -v man >/dev/null; then
    for m in k480cfg4 k480sim k480fleet; do
        out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$MANDIR/$m.1.gz" 2>&1 >/dev/null)
        [ -z "$out" ] || fail "man $m: $out"
        LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$MANDIR/$m.1.gz" 2>/dev/null | grep -q "СМ. ТАКЖЕ" ||
            fail "man $m does not render"
    done
else
    echo "SKIP: man is missing"
fi
e2e_done
