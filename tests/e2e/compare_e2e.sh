#!/bin/bash
# End-to-end run of "Сравнить с устройством" of k480cfg4 in tmux against the panel simulator:
# file A is written into the panel; file B, which is A with three changes (one of them in a
# loop whose description changed too, and the configuration's description changed), shows
# exactly those three lines in the view and in the protocol; after B is written, none.
# Usage: compare_e2e.sh <folder of k480cfg4 and k480sim> <source folder>
set -u
BIN=$1
SRC=$2
. "$(dirname "$0")/e2e_lib.sh"
export K480_TIMEOUT_PERCENT=20
e2e_init k480cfg4 k480sim

D=$(make_folder compare)
TTY="$D/panel.tty"
TITLE=" Сравнение с устройством "

writable_full_xml "$D/panel.xml" || exit 1
sed -e 's|<fire-off-time>50</fire-off-time>|<fire-off-time>55</fire-off-time>|' \
    -e '/<loop id="42" type="2" partition="1" autotake="Y">/{s/partition="1"/partition="3"/;n;s/Входная дверь/Парадная дверь/}' \
    -e '/<key id="1" /s/partition="2"/partition="3"/' \
    -e 's/склад №2/склад №3/' "$D/panel.xml" >"$D/b.xml"
for s in '<fire-off-time>55</fire-off-time>' '<loop id="42" type="2" partition="3"' 'Парадная дверь' \
         'name="Сотрудник №1" keytype="16" partition="3"' 'склад №3'; do
    grep -qF -- "$s" "$D/b.xml" || { fail "b.xml lacks $s"; exit 1; }
done

# view: the rows of the scroll view (above the protocol window).
view() { screen | head -24; }
# compare_view: runs the item from the device menu (its hot key Н) and waits for the view.
compare_view() {
    device_menu
    keys Н
    wait_text "$TITLE" 60
}
# restart_declined: the warning after a write whose restart was declined, acknowledged.
restart_declined() {
    wait_text "Вы не выполнили перезагрузку."
    keys Enter
    wait_gone "Вы не выполнили перезагрузку."
}
# open_b: the File menu opens b.xml (a typical project: its notice first).
open_b() {
    keys M-a Down Enter
    wait_text "Выберите файл"
    keys b Enter
    wait_text " Вы открыли типовой проект "
    keys Enter
    wait_text "Загружен b.xml"
}

# The panel's password is the configuration's: no password question.
sim_start "$D" --link "$TTY" --memory "$D/panel.mem" --write-log "$D/writes.log" \
    --device-number 0x0A1F --id-flags 7 --password 12345678 || exit 1
start "$D" k480cfg4 -W "-port=1:$TTY"
open_fixture
connect_com1
keys З
write_fixture "$D"
restart_declined

# B against the panel: the three lines under their headings, nothing for the descriptions.
open_b
compare_view
wait_text "Отличий: 3"
for l in "Общие настройки" "  Время сброса пожарных: 55 -> 50" "Шлейфы" "  Шлейф 42: раздел 3 -> 1" \
         "Ключи" "  Ключ 1: разделы 3 -> 2"; do
    on_screen "$l" || fail "the view lacks: $l"
done
[ "$(view | grep -c -- " -> ")" = 3 ] || fail "the view has other lines than the three: $(view)"
on_screen "дверь" && fail "a description shows as a difference"
keys Escape
wait_gone "$TITLE"
for l in "Время сброса пожарных: 55 -> 50" "Шлейф 42: раздел 3 -> 1" "Ключ 1: разделы 3 -> 2" "Отличий: 3"; do
    on_screen "$l" || fail "the protocol lacks: $l"
done

# The comparison left the configuration in memory as it was: written as it is, B goes into
# the other bank, and then the panel holds what memory holds.
device_menu
keys З
wait_text "получатели с необязательной доставкой!" 30
keys Enter
wait_text "Перезагрузить устройство (Y или Д)?" 120
keys n
wait_text "запись конфигурации 0 окончена"
restart_declined
compare_view
wait_text "Отличий нет"
[ "$(view | grep -c -- " -> ")" = 0 ] || fail "differences after the write: $(view)"
keys Escape
wait_gone "$TITLE"

# The end: the configuration was not changed by the comparisons, so no question.
keys M-a End Enter
wait_exit "$D" 0
sim_stop

e2e_done
