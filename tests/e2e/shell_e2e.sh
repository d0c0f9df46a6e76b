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

# start <folder> <rows> <program> [options]: runs the program in a new session named s.
start() {
    local d=$1 rows=$2 prog=$3
    shift 3
    end_server
    RUN=$((RUN + 1))
    SOCK="k480e2e$$-$RUN"   # a new server for each run
    tmux -L "$SOCK" new-session -d -s s -x 80 -y "$rows" \
        "cd '$d' && sh -c 'echo \$\$ > pid; exec \"$BIN/$prog\" $*'; echo \$? > '$d/exit.code'; sleep 60"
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

# 3. No standard settings file.
D=$(make_folder nostd none)
start "$D" 43 k480cfg4
wait_text "Не могу найти файл стандартных настроек"
wait_text "диска и загрузите программу конфигурации."
keys Enter
wait_exit "$D" 1

# 4. SIGTERM: the post-mortem box, exit code 15, the error log stays.
D=$(make_folder term)
start "$D" 43 k480cfg4
wait_text "Создана новая конфигурация"
kill -TERM "$(cat "$D/pid")"
wait_text "Abterm code 15 Check"
wait_text "Серьезная ошибка!"
keys Enter
wait_exit "$D" 15
grep -q "Abterm code 15 Check" "$D"/err*.log 2>/dev/null || fail "no post-mortem in the error log"

# 5. The reading edition: its own texts and a shorter tree.
D=$(make_folder reader)
start "$D" 43 deks4 -e -e
wait_text "ДЕКС V4.04.003 от 23/06/14 19:28:19"
screen | grep -qF "Настройки" && fail "deks4 shows Настройки"
keys End Enter
wait_exit "$D" 0

# 6. Without a terminal: the message on standard output and exit code 1.
D=$(make_folder noterm)
OUT=$(cd "$D" && "$BIN/k480cfg4" </dev/null 2>/dev/null)
CODE=$?
[ "$CODE" = 1 ] || fail "without a terminal: exit code $CODE"
[ "$OUT" = "Нет активирована консоль вывода" ] || fail "without a terminal: '$OUT'"

[ "$FAILS" = 0 ] && echo "all end-to-end checks passed"
exit $((FAILS > 0))
