#!/bin/bash
# End-to-end run of the bus device tools of k480cfg4 in tmux against the panel simulator with
# devices on its bus: the survey with the panel's list and the search, the menu and state view
# of every device kind (closed with Esc), a new device number (and a refused one), a peripheral
# firmware file sent to a device, dumps of the processor memory and the NVRAM compared with the
# simulator's memory, and the NVRAM erase answered "no".
# Usage: bus_e2e.sh <folder of k480cfg4 and k480sim> <source folder>
set -u
BIN=$1
SRC=$2
. "$(dirname "$0")/e2e_lib.sh"
# The panel's waits shrunk to a fifth (the views keep their periods).
export K480_TIMEOUT_PERCENT=20
e2e_init k480cfg4 k480sim

D=$(make_folder bus)
TTY="$D/panel.tty"

# A configuration with a device of every kind on the bus: QA-3L on loop 1, a QR-6 radio
# expander on loops 3 and 4, QA-3R on loops 5 and 6, a QB-7 as group 2, an LCD keypad at 8 and
# the touch keypad.
cat >"$D/bus.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<uop id="0A1F" type="K480" version="4.04">
    <passw>70968</passw>
    <keyboard addr="8" type="KP-40" standbytime="5" kbdflags="0" partition="1"/>
    <keyboard addr="127" type="KT-9"/>
    <loops>
        <group id="2" onbus="Y">
            <loop id="20" type="0" partition="2"/>
        </group>
        <loop id="1" type="9" partition="1" num-fire-sensors="12" subtype="16"/>
        <loop id="3" type="11" partition="3" num-fire-sensors="2" num-guard-sensors="2" subtype="23"/>
        <loop id="5" type="14" partition="5" num-fire-sensors="2" num-guard-sensors="2" subtype="17"/>
    </loops>
</uop>
EOF
# The peripheral firmware fixture: 449 bytes (two full blocks and one of a byte).
head -c 449 /dev/urandom >"$D/ext.bin"
fw_sum=$(od -An -tu1 -v "$D/ext.bin" | awk '{for (i = 1; i <= NF; i++) s += $i} END {printf "%08X", s}')

writes_has() { grep -qxF -- "$1" "$D/writes.log" 2>/dev/null; }
check_writes() { poll 10 writes_has "$1" || fail "write log lacks '$1'"; }
# A long answer reaches the file in more than one piece when it crosses a page: a line counts
# once the file ends with its newline.
whole_lines() { [ -z "$(tail -c1 "$D/sim.out")" ]; }
more_lines() { whole_lines && [ "$(grep -c "^$1" "$D/sim.out")" -gt "$2" ]; }
# answer <command> <prefix>: the simulator's answer to a control command.
answer() {
    local n
    n=$(grep -c "^$2" "$D/sim.out")
    sim_command "$1"
    poll 10 more_lines "$2" "$n" || { fail "no answer to $1" >&2; return; }
    grep "^$2" "$D/sim.out" | tail -1
}
# sent: the bus requests the panel has passed on so far.
sent() { answer "bus counters" "k480sim ok bus counters" | awk '{print $5}'; }
# survey: the device menu, then "Устройства на Шине..." (the first item with 'Ш').
survey() {
    keys M-e
    wait_text "Прочитать Журнал извещений из устройства"
    keys Ш
    wait_text " Устройства на шине "
}
# line <n>: the n-th device line of the survey (from 0), Enter.
line() {
    keys Home
    for _ in $(seq "$1"); do keys Down; done
    keys Enter
}
# view <menu title> <view title>: the device menu shows, its first item opens the state view,
# which polls until Esc; Esc then leaves the device menu.
view() {
    wait_text "$1"
    keys Home Enter
    wait_text "$2"
    wait_text "Начало обзора: "
    wait_text "ESC - завершить просмотр"
    keys Escape
    wait_gone "$2"
    keys Escape
    wait_gone "$1"
}

sim_start "$D" --link "$TTY" --memory "$D/panel.mem" --write-log "$D/writes.log" --device-number 0x0A1F \
    --bus 1:qa3l:12 --bus 3:qr6:2:2 --bus 5:qa3r:2:2 --bus 20:qb7:3 --bus 8:kp --bus 127:kt9 || exit 1
sim_command "bus 3 status 2"

start "$D" k480cfg4 -e -e -zavod -zavod -W "-port=1:$TTY"
wait_text "Создана новая конфигурация"

# The configuration from the plain list.
keys M-a Down Enter
wait_text "Выберите файл"
keys b Enter
wait_text "Загружен bus.xml"

# Port selection: COM1 is the simulator.
keys M-e
wait_text "Устройство подключено к ..."
keys У
wait_text "COM1"
keys Enter
wait_text "Устройство подключено к COM1 (K480)"

# The survey lists the configuration's devices.
survey
for l in "  1 QA-3L Расширитель адресный Aurelio" "  3 Радиосистема QR-6 Радиорасширитель" \
         "  5 QA-3R Расширитель адресный Сорель-А" " 20 QB-7 расширитель шинный" \
         "  8 KP-40/50 Клавиатура c ЖКИ" "127 КТ-9 Сенсорная клавиатура"; do
    on_screen "$l" || fail "the survey lacks '$l'"
done
# The panel's own list with the states, then the search.
keys У
wait_text "  3: Радиосистема QR-6 проблемы в раб."
wait_text "  5: Адресный расширитель QA-3R"
keys П
wait_text "Поиск завершен" 60
on_screen "127/0: Клавиатура КТ-9" || fail "the search did not find the touch keypad"

# The menu and view of every kind.
line 0
view " Расширитель 1 QA-3L адресный Aurelio " " Расширитель QA-3L. 1 "
line 1
view " Радиорасширитель 3 - Радиосистема QR-6 " " Расширитель 3 QR-6 "
line 2
view " Расширитель 5 QA-3R адресный Сорель-А " " Р. 5 "
# QB-7: the view polls (every two seconds) until Esc.
line 3
wait_text " 20 QB-7 расширитель шинный "
before=$(sent)
keys Home Enter
wait_text " Расширитель 20 QB-7 "
wait_text "01/01 Охр   4.7k  Снят"
more_sent() { [ "$(sent)" -ge $((before + 3)) ]; }
poll 15 more_sent || fail "the QB-7 view did not poll"
keys Escape
wait_gone " Расширитель 20 QB-7 "
keys Escape
wait_gone "Запросить версию прошивки"
line 4
wait_text " 8 KP-40/50 Клавиатура c ЖКИ "
keys Home Down Enter
wait_text "8: версия прошивки: KP-40/50 1.07"
keys Escape
wait_gone "Запросить версию прошивки"
line 5
wait_text "Разрешить изменение субадреса"
keys Escape
wait_gone "Разрешить изменение субадреса"

# A new number for the QB-7: 25 is refused, 30 is written.
line 3
wait_text " 20 QB-7 расширитель шинный "
keys З
wait_text " Записать номер в устройство "
keys Enter 2 5 F10
wait_text "только  10, 20, 30, 40, 50, 60"
keys Enter
wait_gone "только  10, 20, 30, 40, 50, 60"
keys 3 0 F10
wait_text "Записываем номер 30 в Шинный расширитель QB-7"
check_writes "bus number 20 30 class 18"
keys Escape
wait_gone "Запросить версию прошивки"

# Peripheral firmware from the survey: the device number, the file, the transfer.
keys О
wait_text " Номер устройства "
keys 1 F10
wait_text "Выберите файл"
keys Enter
wait_text "Обновление прошивки устройства завершено" 60
on_screen "Загрузчик BOOT 1.2" || fail "no loader text"
check_writes "xfirmware 1 449 sum=$fw_sum"
keys Escape
wait_gone " Устройства на шине "

# Dumps (4sup): the processor memory and the NVRAM, compared with the simulator's memory.
dump() {
    keys M-e
    wait_text "Прочитать Журнал извещений из устройства"
    keys Right
    wait_text "Erase NVRAM"
    keys Home Down
    [ "$1" = 1 ] && keys Down
    keys Enter
    wait_text "$2"
    keys $3 $4 Enter $5 Enter
    wait_text "Dump ok"
}
hexof() { od -An -tx1 -v "$1" | tr -d ' \n' | tr a-f A-F; }
dump 0 " CPU memory dump " "0 0 0 1 F F F 0" "1 6 1" "c p u . b i n"
[ "k480sim ok $(hexof "$D/cpu.bin")" = "$(answer "cpu 1FFF0 161" "k480sim ok ")" ] ||
    fail "the CPU dump differs from the simulator's memory"
dump 1 " NVRAM memory dump " "0 0 0 0 7 F 0 0" "2 5 6" "n v . b i n"
[ "k480sim ok $(hexof "$D/nv.bin")" = "$(answer "peek 7F00 256" "k480sim ok ")" ] ||
    fail "the NVRAM dump differs from the simulator's memory"

# The erase asks first; "no" changes nothing.
keys M-e
wait_text "Прочитать Журнал извещений из устройства"
keys Right
wait_text "Erase NVRAM"
keys End Enter
wait_text "Очистить NVRAM (Y или Д)?"
keys N
wait_text "Очистка NVRAM отменена"
grep -q '^write ' "$D/writes.log" && fail "something was written into the store: $(grep '^write ' "$D/writes.log" | head -3)"
[ "$(answer "peek 0000 3" "k480sim ok ")" = "k480sim ok 66634E" ] || fail "the signature is gone"

# The end.
keys M-a End Enter
wait_exit "$D" 0
sim_stop

e2e_done
