#!/bin/bash
# End-to-end runs of the real programs in tmux at 80 x 43 (and 80 x 24): start-up, the bar
# with arrows and Alt+letter keys (Latin and Cyrillic layout), "Конец Работы", the start-up
# failures and the end by SIGTERM.
# Usage: shell_e2e.sh <folder of k480cfg4 and deks4> <source folder>
set -u
BIN=$1
SRC=$2
command -v tmux >/dev/null || { echo "tmux missing"; exit 77; }
for p in k480cfg4 deks4; do
    [ -x "$BIN/$p" ] || { echo "FAIL: $BIN/$p is not built"; exit 1; }
done

RUN=0
SOCK="k480e2e$$-0"
WORK=$(mktemp -d)
FAILS=0
SOCKDIR="${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)"
# Ends this script's tmux server and removes its socket file.
end_server() { tmux -L "$SOCK" kill-server 2>/dev/null; rm -f "$SOCKDIR/$SOCK"; }
cleanup() { end_server; rm -rf "$WORK"; }
trap cleanup EXIT

fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }

# A working folder with the standard settings file (a placeholder when the project has none).
make_folder() {
    local d="$WORK/$1"
    mkdir -p "$d"
    if [ "${2:-std}" = std ]; then
        if [ -f "$SRC/data/k480std4.xml" ]; then cp "$SRC/data/k480std4.xml" "$d/"
        else echo '<?xml version="1.0" encoding="UTF-8"?><k480std4/>' > "$d/k480std4.xml"; fi
    fi
    echo "$d"
}

# start <folder> <rows> <program> [options]: runs the program in a new session named s
# (BROWSER=true keeps every browser away).
start() {
    local d=$1 rows=$2 prog=$3
    shift 3
    end_server
    RUN=$((RUN + 1))
    SOCK="k480e2e$$-$RUN"   # a new server for each run
    tmux -L "$SOCK" new-session -d -s s -x 80 -y "$rows" \
        "cd '$d' && BROWSER=true sh -c 'echo \$\$ > pid; exec \"$BIN/$prog\" $*'; echo \$? > '$d/exit.code'; sleep 60"
}

screen() { tmux -L "$SOCK" capture-pane -t s -p 2>/dev/null; }

# wait_text <text>: waits up to 10 s until the screen shows the text.
wait_text() {
    for _ in $(seq 100); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    fail "screen never showed: $1"
    screen
    return 1
}

keys() { tmux -L "$SOCK" send-keys -t s "$@"; sleep 0.3; }

# wait_exit <folder> <code>: waits for the program's end and checks its exit code.
wait_exit() {
    for _ in $(seq 100); do
        [ -s "$1/exit.code" ] && break
        sleep 0.1
    done
    local code
    code=$(cat "$1/exit.code" 2>/dev/null)
    [ "$code" = "$2" ] || fail "exit code '$code', expected $2"
}

# 1. The normal run: walk the bar, leave with "Конец Работы".
D=$(make_folder normal)
start "$D" 43 k480cfg4
wait_text "Создана новая конфигурация"
wait_text "Конфигуратор V4.04.011 от 02/09/14 12:51:55"
wait_text "Новая конфигурация"
ls "$D"/err*.log >/dev/null 2>&1 || fail "no error log while running"
keys Right
wait_text "Общие настройки"
keys Right
wait_text "Устройство подключено к"
keys Left Left
wait_text "Сохранить Как..."
keys M-e                      # Alt-E: "Устройство"
wait_text "Прочитать Журнал извещений из устройства"
keys M-ф                      # Alt-Ф on the Russian layout: "Файл"
wait_text "Посмотреть в IE"
keys M-н                      # Alt-Н: "Настройки"
wait_text "Тамперная группа..."
keys Escape                   # ignored in the tree
wait_text "Тамперная группа..."
keys M-a Down Enter           # "Открыть...": the file dialog, left with Esc
wait_text "Открыть файл конфигурации K480"
keys Escape
keys M-п                      # Alt-П: "Протокол работы   " with a short protocol
wait_text "Весь протокол на экране"
keys Enter
kill -INT "$(cat "$D/pid")"   # ignored, as SIGPIPE
kill -PIPE "$(cat "$D/pid")"
keys M-a End Enter            # "Конец Работы"
wait_exit "$D" 0
ls "$D"/err*.log >/dev/null 2>&1 && fail "error log left after a normal end"

# 2. A screen of 80 x 24 is too small.
D=$(make_folder small)
start "$D" 24 k480cfg4
wait_text "Размер окна программы min. 80x43"
keys Enter
wait_exit "$D" 1

# 3. No standard settings file: a copy of the program in a folder without data files (the
# build folder has them beside the programs), unless the machine has them installed.
D=$(make_folder nostd none)
if [ -n "${K480_INSTALLED_DATA:-}" ] && [ -f "$K480_INSTALLED_DATA/k480std4.xml" ]; then
    echo "SKIP: the standard settings file is installed in $K480_INSTALLED_DATA"
else
    mkdir -p "$WORK/bare"
    cp "$BIN/k480cfg4" "$WORK/bare/"
    BUILT=$BIN
    BIN=$WORK/bare
    start "$D" 43 k480cfg4
    BIN=$BUILT
    wait_text "Не могу найти файл стандартных настроек"
    wait_text "диска и загрузите программу конфигурации."
    keys Enter
    wait_exit "$D" 1
fi

# exits_within <folder> <tenths of a second>: the program has ended by then (no key pressed).
exits_within() {
    for _ in $(seq "$2"); do
        [ -s "$1/exit.code" ] && return 0
        sleep 0.1
    done
    fail "still running $2/10 s after the signal"
    screen
    return 1
}

# 4. SIGTERM while the bar waits for a key: the end within a second without a box or a key,
# exit code 15, the terminal put back, the error log (UTF-8, for its owner only) with the
# post-mortem.
D=$(make_folder term)
start "$D" 43 k480cfg4
wait_text "Создана новая конфигурация"
kill -TERM "$(cat "$D/pid")"
exits_within "$D" 12
wait_exit "$D" 15
screen | grep -qF "Создана новая конфигурация" && fail "the terminal was not put back after SIGTERM"
grep -qF "Посмертное состояние" "$D"/err*.log 2>/dev/null || fail "no post-mortem (UTF-8) in the error log"
grep -q "^Abterm code 15 Check" "$D"/err*.log 2>/dev/null || fail "no post-mortem line in the error log"
[ "$(stat -c %a "$D"/err*.log 2>/dev/null)" = 600 ] || fail "the error log is not for its owner only"

# 4a. SIGTERM while a big file loads (several seconds here): the same end, soon.
D=$(make_folder termload)
python3 - "$SRC/tests/xmlcfg/data/full.xml" "$D/big.xml" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8").read()
end = text.rindex("</uop>")
filler = "".join('<x a="%d"/>\n' % k for k in range(300000))
open(sys.argv[2], "w", encoding="utf-8").write(text[:end] + filler + text[end:])
PY
start "$D" 43 k480cfg4 -W
wait_text "Создана новая конфигурация"
keys M-a Down Enter           # "Открыть..."
wait_text "Выберите файл"
keys b Enter
sleep 0.3
kill -TERM "$(cat "$D/pid")"
exits_within "$D" 12
wait_exit "$D" 15
grep -q "^Abterm code 15 Check" "$D"/err*.log 2>/dev/null || fail "no post-mortem after SIGTERM during a load"

# 4b. SIGHUP (the terminal closed) after "Посмотреть в IE": the end without a key, and
# nothing of the run stays: no error log, no temporary file or page of the browser view.
D=$(make_folder hangup)
cp "$SRC/data/lumicor4.xsl" "$D/"
start "$D" 43 k480cfg4
wait_text "Создана новая конфигурация"
keys M-a
wait_text "Посмотреть в IE"
keys End Up Up Enter          # "Посмотреть в IE" (BROWSER=true shows nothing)
for _ in $(seq 50); do [ -e "$D/q47iuoka7nosi1gned9nogat2ta.html" ] && break; sleep 0.1; done
[ -e "$D/q47iuoka7nosi1gned9nogat2ta.html" ] || fail "the browser view made no page"
kill -HUP "$(cat "$D/pid")"
exits_within "$D" 12
wait_exit "$D" 1
screen | grep -qF "Создана новая конфигурация" && fail "the terminal was not put back after SIGHUP"
ls "$D"/err*.log "$D"/q47iuoka7nosi1gned9nogat2ta.* 2>/dev/null && fail "files left after SIGHUP"
# Closing the terminal itself: the session ends, the program with it, and nothing stays.
D=$(make_folder closed)
start "$D" 43 k480cfg4
wait_text "Создана новая конфигурация"
PID=$(cat "$D/pid")
end_server
for _ in $(seq 20); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$PID" 2>/dev/null && fail "still running after its terminal was closed"
ls "$D"/err*.log 2>/dev/null && fail "error log left after the terminal was closed"

# 5. The reading edition: its own texts and a shorter tree.
D=$(make_folder reader)
start "$D" 43 deks4 -e -e
wait_text "ДЕКС V4.04.003 от 23/06/14 19:28:19"
screen | grep -qF "Настройки" && fail "deks4 shows Настройки"
keys End Enter
wait_exit "$D" 0

# 6. Without a terminal: one line on standard error in the user's locale (Russian where the
# locale has the letters), nothing on standard output, exit code 1.
D=$(make_folder noterm)
for loc in C.UTF-8 C; do
    ERR=$(cd "$D" && LC_ALL=$loc "$BIN/k480cfg4" </dev/null 2>&1 >"$D/out")
    CODE=$?
    [ "$CODE" = 1 ] || fail "without a terminal ($loc): exit code $CODE"
    [ -s "$D/out" ] && fail "without a terminal ($loc): standard output: $(cat "$D/out")"
    [ "$(printf '%s\n' "$ERR" | wc -l)" = 1 ] || fail "without a terminal ($loc): not one line: '$ERR'"
    case $loc in
    C.UTF-8) [ "$ERR" = "k480cfg4: Нет активирована консоль вывода: стандартный ввод и вывод должны быть терминалом" ] ;;
    C) [ "$ERR" = "k480cfg4: no console: standard input and output must be a terminal" ] ;;
    esac || fail "without a terminal ($loc): '$ERR'"
done

# 7. --help, -h and --version: on standard output, exit code 0, the terminal left alone (no
# control sequence is written, even with a terminal at hand); -h1 stays the handshake option.
D=$(make_folder usage)
for p in k480cfg4 deks4; do
    for o in --help -h --version; do
        OUT=$(cd "$D" && LC_ALL=C.UTF-8 "$BIN/$p" $o </dev/null 2>"$D/err")
        CODE=$?
        [ "$CODE" = 0 ] || fail "$p $o: exit code $CODE"
        [ -s "$D/err" ] && fail "$p $o: standard error: $(cat "$D/err")"
        printf '%s' "$OUT" | grep -q $'\x1b' && fail "$p $o: control sequences written"
        case $o in
        --version) [ "$OUT" = "$( [ $p = deks4 ] && echo "ДЕКС V4.04.003 от 23/06/14 19:28:19" ||
                                    echo "Конфигуратор V4.04.011 от 02/09/14 12:51:55")" ] ||
                   fail "$p --version: '$OUT'" ;;
        *) printf '%s\n' "$OUT" | head -1 | grep -qxF "Использование: $p [параметры]" ||
               fail "$p $o: no usage: '$OUT'"
           printf '%s\n' "$OUT" | grep -q "^  -h1, -h2 " && [ $p = deks4 ] && fail "deks4 lists -h1"
           [ $p = k480cfg4 ] && ! printf '%s\n' "$OUT" | grep -q "^  -h1, -h2 " && fail "k480cfg4 lacks -h1" ;;
        esac
    done
done
ls "$D"/err*.log >/dev/null 2>&1 && fail "an error log was made for the usage"
# In a terminal: the usage is printed and the terminal is not taken over.
D=$(make_folder usage_tty)
start "$D" 43 k480cfg4 -h
wait_exit "$D" 0
screen | grep -qF -- "-noinvite" || fail "the usage is not on the terminal"
# -h1 still starts the program.
D=$(make_folder handshake)
start "$D" 43 k480cfg4 -h1
wait_text "Создана новая конфигурация"
keys M-a End Enter
wait_exit "$D" 0

[ "$FAILS" = 0 ] && echo "all end-to-end checks passed"
exit $((FAILS > 0))
