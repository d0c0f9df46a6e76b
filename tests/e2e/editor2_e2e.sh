#!/bin/bash
# End-to-end run of the editor's X10, tamper, output, temperature sensor and general settings
# screens of k480cfg4 in tmux against the panel simulator: a new configuration gets a wired
# loop, two X10 modules, two tampers (one technological with notifications), relay 1 as a
# siren with an alarm program (an invalid program is refused first), OK output 3 with on and
# off programs, the sounder's programs, the temperature sensor with limits, an output and SMS
# times, and the general settings changed from the top of the form to its bottom with the
# typical-project description; "Сохранить Как..." writes all of it, the file reopens equal,
# and writing it into the simulator and reading it back keeps what the panel keeps (the
# tampers, outputs, sounder, sensor and general settings without the descriptions; of the X10
# modules only their count).
# Usage: editor2_e2e.sh <folder of k480cfg4 and k480sim> <source folder>
set -u
BIN=$1
SRC=$2
. "$(dirname "$0")/e2e_lib.sh"
export K480_TIMEOUT_PERCENT=20
e2e_init k480cfg4 k480sim

D=$(make_folder editor2)
TTY="$D/panel.tty"

# file_has <file> <text>...: the file holds each text.
file_has() {
    local f=$1
    shift
    for s in "$@"; do grep -qF -- "$s" "$f" || fail "$f lacks: $s"; done
}
# file_lacks <file> <text>
file_lacks() { grep -qF -- "$2" "$1" && fail "$1 holds: $2"; return 0; }
# section <file> <element>: the element of a saved configuration, one element a line.
section() { one_per_line "$1" | sed -n "/^<$2[ >]/,/^<\/$2>/p"; }
# panel_section <file> <element>: the same without what only files keep (descriptions).
panel_section() { section "$1" "$2" | grep -v '^<description>' | empty_elements; }
# same_sections <file1> <file2> <how> <element>...: the elements are equal in both files.
same_sections() {
    local a=$1 b=$2 how=$3
    shift 3
    for e in "$@"; do
        $how "$a" "$e" >"$D/s1.txt"
        $how "$b" "$e" >"$D/s2.txt"
        [ -s "$D/s1.txt" ] || fail "$a has no $e"
        diff "$D/s1.txt" "$D/s2.txt" >/dev/null || fail "$e differs: $(diff "$D/s1.txt" "$D/s2.txt")"
    done
}
shift_f10() { keys -l $'\e[21;2~'; }   # Shift-F10 as xterm sends it

sim_start "$D" --link "$TTY" --memory "$D/panel.mem" --device-number 0 --id-flags 7 || exit 1
start "$D" k480cfg4 -W "-port=1:$TTY"
new_configuration
wired_loop_1                     # the partitions below have loops

# ---- X10 modules ---------------------------------------------------------------------------
keys M-y М
wait_text " Модули X10 "
wait_text "Подключить модуль X10"
not_on_screen "Удалить модуль X10..." || fail "delete offered without modules"
keys Enter
wait_text " Подключить модуль X10 "
wait_text "Адрес: A  1  Имя:"
keys Enter Enter lamp Enter        # house, unit, name; the type list opens
wait_text "Модуль управления освещением (диммер)"
keys Enter                         # type 0 (LM)
wait_text "A 1   LAMP        (LM)"
keys Home Enter                    # "Подключить модуль X10": A2 is offered
wait_text "Адрес: A  2  Имя:"
keys Enter Enter heat Enter
wait_text " 0 LM"
keys Down Down
wait_text "Термостат"
keys Enter
wait_text "A 2   HEAT        (TH)"
# The thermostat's form: a description, notifications, a day temperature; 300 does not fit.
keys End Enter
wait_text " Изменить настройки модуля X10 "
wait_text "Температура днем, °C"
keys Enter Enter Enter "Гостиная" Enter Y  # house, unit, name, description, notifications
wait_text "0 - Ничего не делать"         # the after-start list opened
keys Enter Enter                   # after start: nothing; setup: nothing
keys C-y 3 0 0                     # the day temperature: three digits fill the field
wait_text "Значение должно быть в пределах 0...255"
keys Escape
keys C-y 2 3 Enter
keys F10
wait_gone " Изменить настройки модуля X10 "
wait_text "Удалить модуль X10..."
keys Escape
wait_gone " Модули X10 "

# ---- Tampers ---------------------------------------------------------------------------------
keys M-y Т
wait_text " Тамперы "
keys Enter                         # tamper 1; its type list opens
wait_text "Тампер 1"
wait_text "Н е  использовать"
keys 0                             # "Вскрытие корпуса"
keys "Корпус" Enter case F10
wait_gone "Тампер 1"
keys Down Enter
wait_text "Тампер 2"
keys 3                             # technological: its partitions
wait_text "Связанные разделы:"
keys "Котельная" Enter boiler Enter 1 Enter Y
wait_text "Н е  использовать"          # past the last field: reading starts again at the type
keys Enter
shift_f10
wait_text " Индивидуальные извещения "
wait_text "Извещение включения (сработки) тампера"
keys "Перегрев" Enter "Норма" F10
wait_gone " Индивидуальные извещения "
keys Escape
wait_gone " Тамперы "

# ---- Relays, OK outputs, the sounder ---------------------------------------------------------
keys M-y Р
wait_text " Реле, выходы, сигнал "
keys Enter
wait_text " Реле 1 "
keys "Сирена холла" Enter 0        # the siren: its alarm program comes with the type
wait_text "R600(+2-2)"
keys 1 Enter Enter Enter Enter Enter C-y "r1+"   # partitions 1; an invalid alarm program
keys F10
wait_text "Ошибочное количество повторений"
wait_text "Программа тревоги:"
keys Escape
keys C-y "t1000+60x" Enter Y
keys F10
wait_gone " Реле 1 "
keys Down Down Down Down Down Enter # OK output 3
wait_text " Выход 3 "
wait_text "Если выход не используется, он копирует состояние индикатора И3"
keys Enter 2                       # the lamp
wait_text "R1200(+1-1)"
keys 1 Enter C-y "+3e" Enter Y C-y "x" F10
wait_gone " Выход 3 "
keys End Enter
wait_text " Встроенный звуковой сигнализатор "
keys 1 Enter C-y "t400f2400+f1600+" Enter Y C-y "f50+" F10
wait_text "Ошибочная частота звука"
wait_text "Программа пожара:"
keys Escape
keys C-y "r3+-" Enter C-y "t500-+-+" F10
wait_gone " Встроенный звуковой сигнализатор "
keys Escape
wait_gone " Реле, выходы, сигнал "

# ---- The temperature sensor ----------------------------------------------------------------
keys M-y Д
wait_text " Датчик температуры "
keys Y C-y 5 Enter C-y 1 0 Enter   # present; lower notification 5, lower relay level 10
wait_text "2 Реле"                 # relay 1 is the siren: not offered
not_on_screen "3 ОК" || fail "OK output 3 is offered to the sensor"
keys Down Enter                    # relay 2
keys Up Enter                      # switched off
keys C-y 3 5 Enter C-y 3 0 Enter   # upper notification 35, upper relay level 30
keys Enter Enter                   # no upper output
keys "+79001234567" Enter 1 2 0 0 0 8 0 0
keys F10
wait_gone "Передача извещения, если:"
# Relay 2 is now the sensor's: the outputs menu skips it.
keys M-y Р
wait_text " Реле, выходы, сигнал "
keys Down Enter
wait_text " Реле 3 "
keys Escape
keys Escape
wait_gone " Реле, выходы, сигнал "

# ---- General settings, top to bottom ---------------------------------------------------------
keys M-y О
wait_text " Общие настройки "
wait_text "Номер устройства:    0  Пароль:"
keys Enter Enter Enter Enter Enter Enter   # to the description
keys C-y "Склад 5" Enter Y Enter Enter      # description, single touch
keys C-y 2 Enter C-y 3 0 Enter Enter        # alarm repeat 2 h, battery 30 min
keys C-y 2 . 0 Enter Enter                  # minimum resistance 2.0
keys C-y 2 0 Enter Enter Enter Enter        # entry delay 20
keys C-y 4 0 0 Enter Enter                  # break time 400
keys C-y 2 0 Enter                          # drift 20
keys C-y 1 0 Enter Enter                    # take-after-alarm delay 10
keys C-y 4 0 . 0                            # fire break 40.0; the reset mode's list opens
wait_text "Сброс через выход"
keys 2
wait_text "Задержка сброса:"
keys Enter C-y 1 5 Enter                    # reset delay 15
shift_f10
wait_text " Описание типового проекта "
keys "Проект склада" Enter Enter "Вторая строка" F10
wait_gone " Описание типового проекта "
wait_gone "Номер устройства:"

# ---- Save, reopen --------------------------------------------------------------------------
save_as editor2
F1="$D/editor2.xml"
[ -s "$F1" ] || stop_run "editor2.xml was not written"
cp "$F1" "$D/kept.xml"
SECTIONS="dpins relays openc sound ds1820"
file_has "$F1" '<addr>A1</addr>' '<addr>A2</addr>' 'devid="LAMP"' 'devid="HEAT"' \
    '<description>Гостиная</description>' '<def>23</def>' '<flags>1</flags>' \
    '<description>Корпус</description>' 'devid="CASE"' '<description>Котельная</description>' \
    '<own-msg id="0">Перегрев</own-msg>' '<own-msg id="1">Норма</own-msg>' \
    '<description>Сирена холла</description>' '>T1000+60X</job-alarm>' '>+3E</job-on>' '>X</job-off>' \
    '>T400F2400+F1600+</job-alarm>' '<fire-alarm>R3+-</fire-alarm>' '<call-alarm>T500-+-+</call-alarm>' \
    'lowalarm="5"' 'lowlevel="10"' 'highalarm="35"' 'highlevel="30"' 'lowrelay="2"' 'phone="+79001234567"' \
    't1="08:00"' 't2="12:00"' \
    '<description>Склад 5</description>' 'singletouch="1"' '<alarm-repeat-period>2</alarm-repeat-period>' \
    '<lowlevel-om>200</lowlevel-om>' '<delay-for-in>20</delay-for-in>' '<breaktime>400</breaktime>' \
    '<take-after-alarm-time>10</take-after-alarm-time>' '<fire-break-om>4000</fire-break-om>' \
    '<fire-reset-mode>2</fire-reset-mode>' '<fire-off-delay>15</fire-off-delay>' \
    'Проект склада' 'Вторая строка'
file_lacks "$F1" 'R1+'

keys M-a Down Enter
wait_text "Выберите файл"
keys e Enter
wait_text " Вы открыли типовой проект "
wait_text "Проект склада"
keys Enter
wait_text "Загружен editor2.xml"
save_as editor2b
same_sections "$F1" "$D/editor2b.xml" section x10devs $SECTIONS big-description
grep -v -e '<?xml' -e 'cfgwritetime' "$F1" >"$D/a.txt"
grep -v -e '<?xml' -e 'cfgwritetime' "$D/editor2b.xml" >"$D/b.txt"
diff "$D/a.txt" "$D/b.txt" >/dev/null || fail "the reopened file differs: $(diff "$D/a.txt" "$D/b.txt" | head -20)"

# ---- Into the simulator and back -------------------------------------------------------------
write_and_read_back editor2c
F3="$D/editor2c.xml"
# The panel keeps the X10 modules' count, not the modules: the read says so for each.
poll 5 log_times "$D" 2 "Неверный адрес X10: ?0 подлежит корректировке!" || fail "the X10 modules were read back"
same_sections "$F1" "$F3" panel_section $SECTIONS
file_has "$F3" 'singletouch="1"' '<alarm-repeat-period>2</alarm-repeat-period>' '<lowlevel-om>200</lowlevel-om>' \
    '<delay-for-in>20</delay-for-in>' '<breaktime>400</breaktime>' '<take-after-alarm-time>10</take-after-alarm-time>' \
    '<fire-break-om>4000</fire-break-om>' '<fire-reset-mode>2</fire-reset-mode>' '<fire-off-delay>15</fire-off-delay>'
file_lacks "$F3" 'Проект склада'

keys M-a End Enter
wait_exit "$D" 0
no_error_log "$D"
sim_stop
e2e_done
