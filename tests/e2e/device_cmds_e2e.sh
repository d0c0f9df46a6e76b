#!/bin/bash
# End-to-end run of the service commands of the Device menu of k480cfg4 in tmux against the
# panel simulator, with the expert and factory items shown: the temperature sensor (missing
# from the panel's configuration, then read), a key presented at the reader, the channel
# states and the GSM level, the raw partition states of the 4sup menu, the memory estimate,
# the configuration image file of the File menu, the restart of the panel, and the end.
# Usage: device_cmds_e2e.sh <folder of k480cfg4 and k480sim> <source folder>
set -u
BIN=$1
SRC=$2
. "$(dirname "$0")/e2e_lib.sh"
# The panel's waits shrunk to a fifth: the silent-panel steps give up sooner.
export K480_TIMEOUT_PERCENT=20
e2e_init k480cfg4 k480sim

D=$(make_folder devcmds)
TTY="$D/panel.tty"

# The largest configuration of the XML tests (it has a temperature sensor), as the write
# checks take it.
writable_full_xml "$D/panel.xml" || exit 1

writes_has() { grep -qxF -- "$1" "$D/writes.log" 2>/dev/null; }
# device_item_up <n>: the device menu, its last item, n items up, Enter (items sharing a hot
# key with another are reached this way).
device_item_up() {
    device_menu
    keys End
    for _ in $(seq "$1"); do keys Up; done
    keys Enter
}
# file_item_down <n>: the File menu, its first item, n items down, Enter.
file_item_down() {
    keys M-a
    wait_text "Конец Работы"
    keys Home
    for _ in $(seq "$1"); do keys Down; done
    keys Enter
}

# The panel: default memory (no temperature sensor in its configuration), a sensor reading of
# 23 degrees, telephone line ready, GSM ready on SIM B, LAN at fault.
sim_start "$D" --link "$TTY" --memory "$D/panel.mem" --write-log "$D/writes.log" \
    --device-number 0x0A1F --id-flags 7 --state "temperature 23" --state "channel phone ok" \
    --state "channel gsm ok" --state "channel lan fault" --state "sim b" || exit 1

start "$D" k480cfg4 -e -e -zavod -zavod -imag -W "-port=1:$TTY"
wait_text "Создана новая конфигурация"
on_screen "4sup" || fail "no 4sup menu with the factory word twice"

# Port selection: COM1 is the simulator.
device_menu
on_screen "Записать серийный номер" || fail "no serial number item in factory mode"
on_screen "Оценка потребности в памяти" || fail "no memory estimate item in expert mode"
keys У
wait_text "COM1"
keys Enter
wait_text "K480 V.4.12 - 0A1F"
wait_text "Устройство подключено к COM1 (K480)"

# Temperature: the panel's configuration has no sensor; the view ends at once.
keys Д
wait_text "Датчика температуры нет в конфигурации"

# A key read: the countdown window, then a key presented at the reader.
device_menu
keys К
wait_text " Ключ "
wait_text "ESC - отказаться"
wait_text "Ждем ........"
sim_command "key 1234ABCD"
wait_text "Прочитан ключ 1234ABCD"
wait_text "чтение ключа окончено"
wait_gone "Ждем ........"
# Esc while waiting: no key.
device_menu
keys К
wait_text "Ждем ........"
keys Escape
wait_text "ключ не прочитан"
wait_gone "Ждем ........"

# Channels: the submenu, the channel states (refreshed until Esc), then the GSM level.
device_item_up 7
wait_text " Каналы связи "
wait_text "Уровень GSM-сигнала"
keys Enter
wait_text " Состояние каналов связи "
wait_text "ESC - остановить"
wait_text "Телефонный норма"
wait_text "GSM        норма    SIM-B"
wait_text "LAN        не готов"
keys Escape
wait_gone " Состояние каналов связи "
device_item_up 7
wait_text " Каналы связи "
keys Down Enter
wait_text " Уровень GSM-сигнала "
# Level 20: 2 * 20 - 113 dB, (20 + 5) / 6 = 4 of 6 cells filled.
wait_text " -73 дБ  ████░░"
wait_text "Активна SIM-B"
sim_command "state gsm 31"
wait_text " -51 дБ  ██████"
keys Escape
wait_gone " Уровень GSM-сигнала "

# Raw partition states (4sup): partition 2 armed.
sim_command "arm 2"
poll 10 sim_said "k480sim ok" || fail "k480sim took no arm command"
keys Right
wait_text "Состояние разделов (сырое)"
keys Enter
wait_text "Parts"
wait_text "1:00 2:02 3:00 4:00 5:00 6:00 7:00 8:00 9:00 10:00"
keys Enter
wait_gone "1:00 2:02"
sim_command "arm none"

# Memory estimate of the new configuration with the simulator's information block: tasks
# 2400, 10 partitions of 40, no loops.
device_item_up 1
wait_text "Итого:     2800,Своб. ~"
for l in "Задачи     2400" "Шлейфы     0000 * 24 =>    0" "Разделы    0010 * 40 =>  400" \
         "Клавиатуры 0000 * 60 =>    0"; do
    on_screen "$l" || fail "memory estimate lacks '$l'"
done

# Open the large configuration (it carries a typical-project notice).
file_item_down 1
wait_text "Выберите файл"
keys p Enter
wait_text " Вы открыли типовой проект "
keys Enter
wait_text "Загружен panel.xml"

# The configuration image: the write checks run first (with their warning); the proposed name
# carries the hexadecimal device number.
file_item_down 4
wait_text "получатели с необязательной доставкой!"
keys Enter
wait_text "k480_0A1F.cfg"
keys Enter
wait_text "Сохранен образ k480_0A1F.cfg" 60
on_screen "Записано ds1820 длина 22" || fail "the image lacks the temperature block"
[ -s "$D/k480_0A1F.cfg" ] || fail "no image file k480_0A1F.cfg"
ls "$D"/*.tmp >/dev/null 2>&1 && fail "a temporary file is left: $(ls "$D"/*.tmp)"

# Write the configuration (with its sensor) without the restart, then read the sensor.
device_menu
keys З
wait_text "получатели с необязательной доставкой!"
keys Enter
# The password session of the earlier commands may still be open; else the panel's password.
asks() { on_screen " Пароль (ESC отменяет ввод) " || on_screen "Перезагрузить устройство (Y или Д)?"; }
poll 60 asks || stop_run "the write asked neither the password nor the restart question"
on_screen " Пароль (ESC отменяет ввод) " && keys 7 0 9 6 8 Enter
wait_text "Перезагрузить устройство (Y или Д)?" 60
keys N
wait_text "запись конфигурации 1 окончена"
writes_has "profile 1" || fail "the panel did not switch to the written configuration"
writes_has "restart 20" && fail "the panel restarted though N was answered"
device_item_up 6
wait_text " Температура датчика "
wait_text "  23°C"
sim_command "state temperature lost"
wait_text "Датчик не обнаружен"
keys Escape
wait_gone " Температура датчика "

# Restart: the clock first, then the restart command.
device_menu
keys Г
wait_text "перезагрузка устройства"
poll 10 writes_has "restart 20" || fail "the panel was not restarted"
poll 10 sim_said "k480sim restart" || fail "k480sim did not restart"
grep -q "^time =20[0-9][0-9]-" "$D/writes.log" || fail "no clock set before the restart"

# The end: the configuration is unchanged since it was opened, so no question.
keys M-a End Enter
wait_exit "$D" 0
no_error_log "$D"
sim_stop

e2e_done
