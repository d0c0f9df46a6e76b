#!/bin/bash
# End-to-end run of the connection of k480cfg4 in tmux against the panel simulator on a
# pseudo-terminal: the serial number read after the password step, the line lost and the
# device unplugged and plugged back (the connection item follows, the next command opens the
# same device again), the password window after a wrong password and its cancelling, and Esc
# during the connection probe.
# Usage: link_e2e.sh <folder of k480cfg4 and k480sim> <source folder>
set -u
BIN=$1
SRC=$2
. "$(dirname "$0")/e2e_lib.sh"
e2e_init k480cfg4 k480sim

D=$(make_folder link)
TTY="$D/panel.tty"

writes_has() { grep -qxF -- "$1" "$D/writes.log" 2>/dev/null; }

# device_item <key> [text]: the device menu (its connection item reading text when given),
# then the item's hot key.
device_item() {
    device_menu
    [ $# -lt 2 ] || on_screen "$2" || fail "the connection item does not read '$2'"
    keys "$1"
}

# The panel wants its password for every read of its store, the serial number's too.
sim_start "$D" --link "$TTY" --write-log "$D/writes.log" --device-number 0x0A1F || exit 1

start "$D" k480cfg4 -W "-port=1:$TTY"
wait_text "Создана новая конфигурация"

# Port selection: the identity, then the serial number after the password step.
device_item У
wait_text "COM1"
keys Enter
wait_text "Устройство подключено к COM1 (K480)"
wait_text "Серийный номер: 1234567890128"
writes_has "password accepted" || fail "the serial number was not read after the password"

# The line is lost (hung up, made again behind the same name at once): the command fails, the
# line is opened again, and the next command runs.
sim_command "fault drop,cmd=29,count=1"
poll 10 sim_said "k480sim ok" || fail "k480sim took no fault rule"
device_item И
wait_text "Ошибка обмена или долго нет ответа от устройства"
poll 10 sim_said "k480sim line " || fail "k480sim did not make its line again"
device_item И "Устройство подключено к COM1 (K480)"
wait_text "чтение состояния источников питания окончено"

# The device is unplugged: the command says why in the program's words; plugged back (a new
# panel behind the same name, with another password), the next command runs without a new
# choice.
sim_stop
rm -f "$TTY"
device_item И
poll 20 log_has "$D" "Устройство $TTY: Нет такого устройства(2)" || fail "the missing device is not told"
device_item И "Устройство подключено к ..."
wait_text "Сбой. Подключите порт повторно"
log_has "$D" "No such file" && fail "the system's English text is shown"
log_has "$D" "не выбран порт подключения" && fail "the lost port was taken for no choice"
sim_start "$D" --link "$TTY" --write-log "$D/writes.log" --device-number 0x0A1F --password 11111 || exit 1
device_item И "Устройство подключено к ..."
poll 20 log_times "$D" 2 "чтение состояния источников питания окончено" ||
    stop_run "the power read did not run on the device plugged back"

# A wrong password: the window opens again saying so; Esc there ends the read as cancelled.
device_item П "Устройство подключено к COM1 (K480)"
wait_text " Пароль (ESC отменяет ввод) "
not_on_screen "Неверный пароль" || fail "a hint before any password was typed"
keys 2 2 2 2 2 Enter
wait_text "Неверный пароль"
on_screen " Пароль (ESC отменяет ввод) " || fail "no password window after the wrong password"
keys Escape
wait_text "Чтение конфигурации отменено пользователем"
log_has "$D" "Чтение конфигурации прервано из-за ошибок" && fail "the cancelled read was told as failed"

# Esc while the probe waits for a panel that does not answer ends the whole attempt at once:
# no second speed, no warning box, no port.
sim_command "fault silence,cmd=38"
device_item У
wait_text "COM1"
keys Enter
wait_text "Подключение к устройству (Esc - отмена)"
keys Escape
wait_text "Подключение к устройству отменено" 5
sleep 3
not_on_screen "Связь не установлена" || fail "the fallback ran after Esc"
log_times "$D" 1 "Подключение к устройству отменено" || fail "Esc is not told in one line"
device_menu
on_screen "Устройство подключено к ..." || fail "a port is still named after Esc"

keys M-a End Enter
wait_exit "$D" 0
sim_stop

e2e_done
