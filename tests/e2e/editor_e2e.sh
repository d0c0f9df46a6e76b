#!/bin/bash
# End-to-end run of the loop editor of k480cfg4 in tmux against the panel simulator: a new
# configuration; "Шлейфы..." connects a wired loop on input 1 (type, partition, name,
# description, delays), a QW-4 expander on input 2 with three loops (the QB-7 is then not
# offered), a radio expander on input 3 with its zones; Shift-F10 gives loop 1 two notification
# texts; Esc after a change asks and both answers behave; "Сохранить Как..." writes every value,
# the file reopens equal, and writing it into the simulator and reading it back gives the same
# loops.
# Usage: editor_e2e.sh <folder of k480cfg4 and k480sim> <source folder>
set -u
BIN=$1
SRC=$2
. "$(dirname "$0")/e2e_lib.sh"
export K480_TIMEOUT_PERCENT=20
e2e_init k480cfg4 k480sim

D=$(make_folder editor)
TTY="$D/panel.tty"

# loops_of <file>: the loops of a saved configuration (the <loops> element) and the radio
# parameters kept beside them, one element a line.
loops_of() { one_per_line "$1" | sed -n '/^<loops/,/^<\/loops>/p'; }
# panel_loops <file>: the same without the descriptions, which only the files keep (a loop left
# without children is written as an empty element).
panel_loops() { loops_of "$1" | grep -v '^<description>' | empty_elements; }
# file_has <file> <text>
file_has() { grep -qF -- "$2" "$1" || fail "$1 lacks: $2"; }
# loop_has <file> <loop> <attribute="value">...: the start tag of the loop has each attribute.
loop_has() {
    local f=$1 id=$2 tag
    shift 2
    tag=$(grep -o "<loop [^>]*id=\"$id\"[^>]*>" "$f")
    [ -n "$tag" ] || { fail "$f has no loop $id"; return; }
    for a in "$@"; do
        case " ${tag#<loop} " in *" $a "* | *" $a>"* | *" $a/>"*) ;; *) fail "loop $id lacks $a: $tag" ;; esac
    done
}

sim_start "$D" --link "$TTY" --memory "$D/panel.mem" --device-number 0 --id-flags 7 || exit 1
start "$D" k480cfg4 -W "-port=1:$TTY"
wait_text "Создана новая конфигурация"

# "Новая конфигурация" of the File menu.
keys M-a Н
poll 20 shows_times 2 "Создана новая конфигурация" || stop_run "no new configuration"

# "Шлейфы...": the six free inputs.
keys M-y Ш
wait_text "Подключения"
wait_text "6 вход"
wait_text "Удалить подключение"

# Input 1: a wired loop, then its form.
keys Enter
wait_text "Проводной шлейф"
wait_text "QB-7 расширитель шинный"
keys Enter
wait_text "1 шлейф"
keys Enter
wait_text "Шлейф 1"
wait_text "Тип шлейфа:  3 Охранный проходной"
keys Enter                       # skip
keys C-y
keys "Входная дверь" Enter       # description
keys door Enter                  # name
wait_text "2 - Охранный с задержкой (входной)"   # the type list opened on the field
keys 2
wait_text "Время, сек. на вход:"
keys 3 Enter                     # partition
keys 1 2 Enter                   # entry delay: 15 s
wait_text "на вход:   15"
keys 2 0 Enter                   # exit delay
keys F10
wait_gone "Шлейф 1"
wait_text "1 шлейф"

# Input 2: a QW-4 expander with three loops.
keys Down Enter
wait_text "QW-4 проводной расширитель"
keys Down Enter
wait_text "2 QW-4 расширитель"
keys Enter
wait_text " Расширитель QW-4   2 "
wait_text "Подключить все шлейфы"
keys Enter
wait_text "21 шлейф"
keys 2
wait_text "22 шлейф"
keys 3
wait_text "23 шлейф"
keys Escape
wait_gone " Расширитель QW-4   2 "

# Input 3: the QB-7 is not offered beside the QW-4; a radio expander.
keys Down Enter
wait_text "QR-5/QR-6  радиорасширитель адресный"
not_on_screen "QB-7 расширитель шинный" || fail "the QB-7 is offered beside the QW-4"
keys Down Down Down Down Enter
wait_text "Радиосистема QR-6"           # the kind menu
keys Enter
wait_text "3 Радиосистема QR-5 радиорасширитель"
not_on_screen "4 вход" || fail "input 4 is still offered"
keys Enter
wait_text " Радиорасширитель 3 - Радиосистема QR-5 "
keys Enter Enter Enter           # skip, description, name
keys 1 0                         # fire zones (the field is full: it goes on by itself)
keys 5 Enter                     # fire partition: the guard zones get 6
wait_text "Номер раздела:   6"
keys 0 8                         # guard zones
keys 1 0 Enter 1 0 Enter         # entry and exit delays
keys 5 1 Enter                   # entry zone
keys F10
wait_gone " Радиорасширитель 3 "

# Shift-F10 on loop 1: two notification texts.
keys Home Enter
wait_text "Шлейф 1"
keys -l $'\e[21;2~'              # Shift-F10 as xterm sends it
wait_text " Индивидуальные извещения "
keys "Тревога вход" Enter "Отбой вход" F10
wait_gone " Индивидуальные извещения "

# Esc after a change: the question; Enter goes back to the form, Esc leaves without storing.
keys Home Enter
wait_text "Шлейф 1"
keys Enter Enter Enter Enter 9 Enter
keys Escape
wait_text "Выход по Esc приведет к потере изменений."
wait_text "Enter - продолжить редактирование,"
keys Enter
wait_gone "Выход по Esc приведет к потере изменений."
wait_text "Шлейф 1"
keys Escape
wait_text "Выход по Esc приведет к потере изменений."
keys Escape
wait_gone "Шлейф 1"
keys Escape
wait_gone "Подключения"

# "Сохранить Как...": the plain name field.
save_as editor1
F1="$D/editor1.xml"
[ -s "$F1" ] || stop_run "editor1.xml was not written"
loop_has "$F1" 1 'type="2"' 'partition="3"' 'devid="DOOR"'
for s in '<description>Входная дверь</description>' '<delay-for-in>15</delay-for-in>' \
         '<delay-for-out>20</delay-for-out>' '<own-msg id="0">Тревога вход</own-msg>' \
         '<own-msg id="1">Отбой вход</own-msg>' '<group id="2">' '<delay-for-in>10</delay-for-in>' \
         '<pe-zone e1="51"/>'; do
    file_has "$F1" "$s"
done
for n in 21 22 23; do loop_has "$F1" $n 'type="3"' 'partition="2"'; done
loop_has "$F1" 3 'type="11"' 'partition="5"' 'num-fire-sensors="10"' 'num-guard-sensors="8"' 'subtype="20"'
grep -q '<loop [^>]*id="4"' "$F1" && fail "the radio expander's second loop was written"

# Reopen: the same loops come back and are saved the same.
keys M-a Down Enter
wait_text "Выберите файл"
keys e Enter
wait_text "Загружен editor1.xml"
save_as editor2
loops_of "$F1" >"$D/loops1.txt"
loops_of "$D/editor2.xml" >"$D/loops2.txt"
[ -s "$D/loops1.txt" ] || fail "no loops in editor1.xml"
diff "$D/loops1.txt" "$D/loops2.txt" >/dev/null || fail "the reopened loops differ: $(diff "$D/loops1.txt" "$D/loops2.txt")"

# Into the simulator and back.
write_and_read_back editor3
panel_loops "$F1" >"$D/panel1.txt"
panel_loops "$D/editor3.xml" >"$D/panel3.txt"
grep -qF '<loop autorestore="Y" devid="DOOR" partition="3" type="2" id="1">' "$D/panel3.txt" ||
    fail "loop 1 was not read back: $(cat "$D/panel3.txt")"
diff "$D/panel1.txt" "$D/panel3.txt" >/dev/null || fail "the loops read back differ: $(diff "$D/panel1.txt" "$D/panel3.txt")"

keys M-a End Enter
wait_exit "$D" 0
no_error_log "$D"
sim_stop
e2e_done
