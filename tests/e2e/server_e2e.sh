#!/bin/bash
# End-to-end run of the configurator server of k480cfg4 in tmux with the panel simulator as its
# TCP client (k480sim --connect 127.0.0.1:PORT): "Сервер" in the port menu, the port dialog,
# the panel identified and its password asked; a configuration written, read back and the
# journal read over TCP; a connection cut in the middle of a write (told once, the panel keeps
# its active configuration); a peer that sends garbage refused without the password ever going
# out; "Закрыть сеанс удаленного доступа" listening again.
# Usage: server_e2e.sh <folder of k480cfg4 and k480sim> <source folder>
set -u
BIN=$1
SRC=$2
. "$(dirname "$0")/e2e_lib.sh"
export K480_TIMEOUT_PERCENT=20
e2e_init k480cfg4 k480sim

D=$(make_folder server)
writable_full_xml "$D/panel.xml" || exit 1
grep -qF "<ecfg-server " "$D/panel.xml" || { fail "the configuration fixture has no configurator server"; exit 1; }
# A port of 127.0.0.1 that nobody listens on.
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null ||
       echo $((20000 + RANDOM % 20000)))

writes_has() { grep -qxF -- "$1" "$D/writes.log" 2>/dev/null; }
device_item() {
    device_menu
    keys "$1"
}
profiles() { grep -c "^profile " "$D/writes.log"; }
# serve: the port menu's "Сервер", the port dialog with PORT, and the wait for the panel.
serve() {
    device_item У
    wait_text "Сервер"
    keys End Enter
    wait_text " Порт сервера "
    keys C-y "$PORT" F10
    poll 20 log_has "$D" "k480cfg4 сервер ждет подключение (ESC - отмена) ........" || stop_run "the server does not wait"
}

sim_start "$D" --connect "127.0.0.1:$PORT" --reconnect-ms 200 --memory "$D/panel.mem" \
    --write-log "$D/writes.log" --device-number 0x0A1F --journal sample || exit 1

start "$D" k480cfg4 -W
open_fixture

# The panel connects and identifies itself; its password (not the configuration's) is asked
# for the serial number.
serve
wait_text " Пароль (ESC отменяет ввод) " 30
log_has "$D" "Соединение с 127.0.0.1 порт" || fail "the peer is not named"
log_has "$D" "K480 V.4.12 - 2591" || fail "the panel's identity is not logged"
keys 7 0 9 6 8 Enter
wait_text "Серийный номер: 1234567890128"
wait_text "Устройство подключено к IP   (K480)"

# Write, read back, journal over TCP.
device_item З
write_fixture "$D"
read_back_and_journal "$D"

# The connection is cut in the middle of a write: told once, the command ends with the
# exchange error, no panel is shown connected, the panel's active configuration stays.
n=$(profiles)
sim_command "fault drop,cmd=03,after=4,count=1"
poll 10 sim_said "k480sim ok fault drop" || fail "k480sim took no fault rule"
device_item З
wait_text "получатели с необязательной доставкой!" 30
keys Enter
poll 120 log_has "$D" "Сервер. Соединение закрыто ППКОП" || stop_run "the cut connection is not told"
wait_text "Ошибка обмена или долго нет ответа от устройства" 60
log_times "$D" 1 "Сервер. Соединение закрыто ППКОП" || fail "the cut connection is told more than once"
wait_text "Устройство подключено к ..."
poll 10 sim_said "k480sim disconnected" || fail "k480sim did not see the connection cut"
[ "$(profiles)" = "$n" ] || fail "the cut write switched the panel's configuration"
on_screen "Перезагрузить устройство" && fail "the cut write went on to the restart question"

# A peer that sends garbage: refused and disconnected; it never hears the password.
sim_stop
sim_start "$D" --connect "127.0.0.1:$PORT" --reconnect-ms 200 --stranger || exit 1
serve
poll 30 log_has "$D" "не ППКОП K480. Соединение закрыто" || stop_run "the stranger was not refused"
poll 10 sim_said "k480sim disconnected" || fail "the stranger was not disconnected"
sim_said "k480sim heard request 38" || fail "the stranger was not asked who it is"
sim_said "k480sim heard request 39" && fail "the password went out to a stranger"
wait_text "Устройство подключено к ..."
on_screen " Пароль (ESC отменяет ввод) " && fail "the password window came up for a stranger"

# The panel again; "Закрыть сеанс удаленного доступа" closes its connection and listens again.
sim_stop
sim_start "$D" --connect "127.0.0.1:$PORT" --reconnect-ms 200 --memory "$D/panel.mem" \
    --write-log "$D/writes.log" --device-number 0x0A1F || exit 1
serve
wait_text "Устройство подключено к IP   (K480)" 30
device_menu
keys Down Enter
wait_text " Порт сервера " 30
poll 10 sim_said "k480sim disconnected" || fail "the hang-up did not close the connection"
keys F10
poll 30 sim_said "k480sim connected 127.0.0.1:$PORT" || fail "k480sim did not connect"
wait_text "Устройство подключено к IP   (K480)" 30
[ "$(grep -c "^k480sim connected" "$D/sim.out")" = 2 ] || fail "the panel did not connect again"

keys M-a End Enter
poll 10 on_screen "(Y или Д)" && keys n
wait_exit "$D" 0
poll 10 sim_said "k480sim disconnected" || true
sim_stop

e2e_done
