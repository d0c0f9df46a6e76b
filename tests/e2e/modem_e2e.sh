#!/bin/bash
# End-to-end run of the GSM data call of k480cfg4 in tmux against the panel simulator behind a
# simulated modem (k480sim --modem): the port probe finds the modem (CSD format), the first
# device command asks whom to call (the phone book modem.txt of the working folder), dials,
# gives the password line and checks the greeting; a configuration is written, read back and
# the journal read over the call; "Закрыть сеанс удаленного доступа" hangs up; a busy line is
# called again with Enter; a carrier lost in the middle of a read is told and the next command
# calls again. A password of the phone book is never shown or logged.
# Usage: modem_e2e.sh <folder of k480cfg4 and k480sim> <source folder>
set -u
BIN=$1
SRC=$2
. "$(dirname "$0")/e2e_lib.sh"
# The panel's waits shrunk to a fifth: the modem's and the replies' waits give up sooner.
export K480_TIMEOUT_PERCENT=20
e2e_init k480cfg4 k480sim

D=$(make_folder modem)
TTY="$D/modem.tty"
writable_full_xml "$D/panel.xml" || exit 1
# The phone book: one panel with its name, a line whose password is too short (its text must
# never show), a comment.
printf '# remote panels\r\n+79161234567 70968 Demo panel\r\n79165550000 sec4\r\n+79161234568,12345678;Written\r\n' >"$D/modem.txt"

writes_has() { grep -qxF -- "$1" "$D/writes.log" 2>/dev/null; }
# calls_made <n>: the simulated modem has been dialled n times.
calls_made() { [ "$(grep -c "^k480sim call +" "$D/sim.out")" = "$1" ]; }
device_item() {
    device_menu
    keys "$1"
}
# call_entry [Down...]: the remote-access menu is up: the phone book's first panel is chosen
# (with one more Down its second: the same panel once its written configuration's password
# is in force).
call_entry() {
    wait_text "Выберите вызываемое устройство или"
    on_screen "нажмите Esc для отказа от соединения" || fail "the remote-access menu lacks its second line"
    on_screen "+79161234567  Demo panel" || fail "the phone book entry is not offered"
    on_screen "+79161234568  Written" || fail "the second phone book entry is not offered"
    on_screen "sec4" && fail "a password of the phone book is shown"
    on_screen "12345678;Written" && fail "a phone book line is shown whole"
    keys Down "$@" Enter
}

sim_start "$D" --modem --link "$TTY" --memory "$D/panel.mem" --write-log "$D/writes.log" \
    --device-number 0x0A1F --journal sample --dial-ms 200 || exit 1

start "$D" k480cfg4 -W "-port=1:$TTY"
open_fixture

# Port selection: no invite, the modem test finds a GSM modem; the CSD format is asked for.
device_item У
wait_text "COM1"
keys Enter
wait_text "Выберите формат CSD модема" 30
keys Enter
wait_text "Устройство подключено к COM1 (модем,V.32)"
log_has "$D" "Модем. Есть регистрация в сети" || fail "the network registration is not logged"
log_has "$D" "Ошибка пароля строка 3" && fail "the phone book was read before a call"

# The write makes the call: the phone book, the dial, the password line, the greeting (the
# protocol lines are looked for in the log: the write checks' lines may scroll them away).
device_item З
call_entry
poll 30 log_has "$D" "Подтверждена связь с K480 V4.12 Уровень сигнала -73 дБ" || fail "the greeting is not confirmed"
log_has "$D" "Вызываем +79161234567... (ESC - отменить вызов)" || fail "the dial is not logged"
log_has "$D" "Ошибка пароля строка 3" || fail "the bad phone book line is not told"
log_has "$D" "sec4" && fail "a password of the phone book is logged"
poll 10 sim_said "k480sim call connected" || fail "k480sim was not called"
writes_has "password accepted" || fail "the password line did not log the panel in"
write_fixture "$D"

# Read back and the journal over the same call.
read_back_and_journal "$D"
calls_made 1 || fail "the read or the journal called again"

# "Закрыть сеанс удаленного доступа": the second item of the device menu, enabled by the call.
device_menu
keys Down Enter
poll 30 log_has "$D" "Соединение разорвано" || fail "the hang-up is not told"
poll 10 sim_said "k480sim call ended" || fail "the panel's call did not end"

# A busy line: the box offers to call again; Enter calls again and gets through (the panel
# now wants the password of the configuration written: the second entry).
sim_command "dial busy:1"
poll 10 sim_said "k480sim ok dial busy:1" || fail "k480sim took no dial result"
device_item И
call_entry Down
wait_text "+79161234568 занят" 30
wait_text "Для повтора дозвона нажмите Enter"
keys Enter
poll 30 calls_made 3 || fail "the busy line was not called again"
poll 60 log_times "$D" 1 "чтение состояния источников питания окончено" || stop_run "no power read after the busy line"

# The carrier goes in the middle of a read: told, the call is over; the next command calls.
sim_command "fault drop,cmd=02,after=3,count=1"
poll 10 sim_said "k480sim ok fault drop" || fail "k480sim took no fault rule"
device_item П
poll 120 log_has "$D" "Потеряна связь с удаленным устройством" || fail "the lost carrier is not told"
poll 10 sim_said "k480sim carrier lost" || fail "k480sim did not lose the carrier"
# The read ends (keys typed while the program hangs up would be dropped).
poll 60 log_has "$D" "конфигурация в памяти не изменена" || fail "the broken read did not end"
device_item И
call_entry Down
poll 30 calls_made 4 || fail "the next command did not call again"
# (A configuration read starts a new work log: the power read's line is its only one.)
poll 60 log_has "$D" "чтение состояния источников питания окончено" || stop_run "no power read after the lost call"

# The end: the program hangs the call up on its way out.
keys M-a End Enter
poll 10 on_screen "(Y или Д)" && keys n
wait_exit "$D" 0
poll 10 sim_said "k480sim call ended" || fail "the call was not ended at the exit"
! log_has "$D" "sec4" || fail "a password of the phone book is logged"
sim_stop

e2e_done
