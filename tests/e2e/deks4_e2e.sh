#!/bin/bash
# End-to-end run of the reduced reading edition deks4 in tmux against the panel simulator: its
# own menus only (the expert, factory, speed and dump options change nothing), a configuration
# file opened, the event journal with the recipients of that file, the bus survey with the
# state views, the panel's configuration read, loop states and power; nothing is written into
# the panel (the write log holds only the password steps), and "Конец Работы" ends at once.
# Usage: deks4_e2e.sh <folder of deks4 and k480sim> <source folder>
set -u
BIN=$1
SRC=$2
. "$(dirname "$0")/e2e_lib.sh"
# The panel's waits shrunk to a fifth.
export K480_TIMEOUT_PERCENT=20
e2e_init deks4 k480sim

D=$(make_folder deks4)
TTY="$D/panel.tty"

# The largest configuration of the XML tests (as it is: nothing is written here): a QR-5 on
# loop 1, a QA-3L on loop 3, a QB-7 as group 6, LCD keypads 8, 9, 11 and the touch keypad;
# recipients with their directions.
cp "$SRC/tests/xmlcfg/data/full.xml" "$D/panel.xml"

device_menu() {
    keys M-e
    wait_text "Прочитать Журнал извещений из устройства"
}
report_has() { iconv -f CP1251 -t UTF-8 "$D/jrn_0A1F.html" 2>/dev/null | grep -qF -- "$1"; }

sim_start "$D" --link "$TTY" --memory "$D/panel.mem" --write-log "$D/writes.log" --device-number 0x0A1F \
    --journal sample --bus 1:qr5:8:16 --bus 3:qa3l:40 --bus 60:qb7:4 --bus 8:kp --bus 127:kt9 || exit 1

# Options of the configurator: none of them takes effect here (at 9600 baud the panel, which
# answers at 115200, could not be reached).
start "$D" deks4 -e -e -zavod -zavod -dump -b9600 -naladka -W "-port=1:$TTY"
wait_text "ДЕКС V4.04.003 от 23/06/14 19:28:19"
wait_text "Создана новая конфигурация"
for t in "Настройки" "4sup"; do
    on_screen "$t" && fail "the bar shows $t"
done

# File: only "Открыть..." and "Конец Работы".
keys M-a
wait_text "Конец Работы"
for t in "Новая конфигурация" "Сохранить" "Экспорт" "Помощь"; do
    on_screen "$t" && fail "the File menu shows $t"
done
keys Enter
wait_text "Выберите файл"
keys p Enter
wait_text " Вы открыли типовой проект "
keys Enter
wait_text "Загружен panel.xml"

# Device: the reading items only.
device_menu
for t in "Передать Время" "Записать конфигурацию" "Прочитать Ключ" "ПерезаГрузить" "Каналы связи" \
         "Терминал" "Обновить прошивку" "Аудиобанк" "ключи Шифрования" "серийный номер"; do
    on_screen "$t" && fail "the Device menu shows $t"
done
keys У
wait_text "COM1"
keys Enter
wait_text "K480 V.4.12 - 0A1F"
# The serial number wants the panel's own password, not the file's.
wait_text " Пароль (ESC отменяет ввод) "
keys 7 0 9 6 8 Enter
wait_text "Устройство подключено к COM1 (K480)"

# The journal, with the recipients' directions of the opened file (direction 1: GPRS).
device_menu
keys Ж
wait_text "чтение журнала окончено" 60
[ -s "$D/jrn_0A1F.html" ] || fail "no journal report"
report_has "1 (GPRS)" || fail "the journal report lacks the directions of the opened file"

# The bus survey of the opened configuration: the views, but no number, firmware or binding
# items.
device_menu
keys Ш
wait_text " Устройства на шине "
wait_text "  1 Радиосистема QR-5 Радиорасширитель"
wait_text "  3 QA-3L Расширитель адресный Aurelio"
wait_text " 60 QB-7 расширитель шинный"
on_screen "Записать номер в устройство" && fail "the survey offers the number item"
keys Home Enter
wait_text " Радиорасширитель 1 - Радиосистема QR-5 "
on_screen "Удалить привязку" && fail "the radio menu offers the binding deletions"
keys Enter
wait_text " Расширитель 1 QR-5 "
wait_text "Начало обзора: "
keys Escape
wait_gone " Расширитель 1 QR-5 "
keys Escape
keys Down Enter
wait_text " Расширитель 3 QA-3L адресный Aurelio "
keys Enter
wait_text " Расширитель QA-3L. 3 "
keys Escape
wait_gone " Расширитель QA-3L. 3 "
keys Escape
keys Escape
wait_gone " Устройства на шине "

# The panel's configuration, loop states and power.
device_menu
keys П
wait_text "Конфигурация прочитана" 60
device_menu
keys С
wait_text "NN/Р  Тип"
keys Escape
wait_text "чтение состояния шлейфов окончено"
device_menu
keys И
wait_text "чтение состояния источников питания окончено"

# Nothing was written into the panel: the write log holds the password steps only.
grep -v '^password ' "$D/writes.log" | grep -q . && fail "written into the panel: $(grep -v '^password ' "$D/writes.log" | head -3)"
grep -q '^password accepted$' "$D/writes.log" || fail "the panel was never asked"

# The end: no question.
keys M-a End Enter
wait_exit "$D" 0
on_screen "Сохранить" && fail "asked at the end"
sim_stop

e2e_done
