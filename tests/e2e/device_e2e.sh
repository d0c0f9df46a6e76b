#!/bin/bash
# End-to-end run of the device commands of k480cfg4 in tmux against the panel simulator on a
# pseudo-terminal: port selection and identity, the password question with the serial number,
# writing a large configuration (with the restart question), reading it back, loop and tamper
# states, power sources, the clock, the event journal report, and the end. While the simulator
# stays silent the CPU time the program uses is measured and printed (not checked).
# Usage: device_e2e.sh <folder of k480cfg4 and k480sim> <source folder>
set -u
BIN=$1
SRC=$2
. "$(dirname "$0")/e2e_lib.sh"
# The panel's waits shrunk to a fifth: the silent-panel steps give up sooner.
export K480_TIMEOUT_PERCENT=20
e2e_init k480cfg4 k480sim

D=$(make_folder device)
TTY="$D/panel.tty"

# The largest configuration of the XML tests, as the write checks take it.
writable_full_xml "$D/panel.xml" || exit 1

# writes_has <text>: the simulator's write log holds the line.
writes_has() { grep -qxF -- "$1" "$D/writes.log" 2>/dev/null; }
check_writes() { writes_has "$1" || fail "write log lacks '$1'"; }

# device_item <key>: the device menu, then the item's hot key.
device_item() {
    keys M-e
    wait_text "Прочитать Журнал извещений из устройства"
    keys "$1"
}

# The panel: default memory (password 70968), the device number of the configuration,
# firmware generation flags with every feature, a sample journal.
sim_start "$D" --link "$TTY" --memory "$D/panel.mem" --write-log "$D/writes.log" \
    --device-number 0x0A1F --id-flags 7 --journal sample || exit 1

start "$D" k480cfg4 -W "-port=1:$TTY"
wait_text "Создана новая конфигурация"

# Open the configuration from the plain list; it carries a typical-project notice.
keys M-a Down Enter
wait_text "Выберите файл"
keys p Enter
wait_text " Вы открыли типовой проект "
on_screen "Выберите файл" && fail "the file list stays open under the typical-project notice"
keys Enter
wait_text "Загружен panel.xml"

# Port selection: COM1 is the simulator; the panel identifies itself. Its serial number wants
# the password of the panel (not the one of the configuration).
keys M-e
wait_text "Устройство подключено к ..."
keys У
wait_text "COM1"
keys Enter
wait_text "K480 V.4.12 - 0A1F"
wait_text " Пароль (ESC отменяет ввод) "
keys 7 0 9 6 8 Enter
wait_text "Серийный номер: 1234567890128"
wait_text "Устройство подключено к COM1 (K480)"

# Write: the warning about optional delivery, then the restart question (the password has
# been given).
keys З
wait_text "получатели с необязательной доставкой!"
keys Enter
t0=$(date +%s%N)
wait_text "Перезагрузить устройство (Y или Д)?" 60
t1=$(date +%s%N)
wait_text "запись конфигурации 1 окончена"
for l in "password wrong" "password accepted" "write 0080 38" "write 3040 256" "write 7FC0 60" \
         "profile 1" "write 0014 4"; do
    check_writes "$l"
done
[ "$(grep -cxF "write 0080 38" "$D/writes.log")" = 2 ] ||
    fail "the directory of bank 1 was not cleared first and written last"
grep -q "^time =20[0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]$" "$D/writes.log" ||
    fail "no clock set after the write"
# Time of the write (warning to question, to 0.2 s) against the wire time of its payload at
# 115200 baud (10 bits a byte), printed, not checked.
sent=$(awk '$1 == "write" { n += $3 } END { print n + 0 }' "$D/writes.log")
image=$(awk '$1 == "write" && $2 != "0080" && $2 != "7FC0" && $2 != "0014" { n += $3 } END { print n + 0 }' "$D/writes.log")
echo "measured: write $(( (t1 - t0) / 1000000 )) ms for $sent bytes written, wire time $(( sent * 10000 / 115200 )) ms"
keys Y
wait_text "перезагрузка устройства"
poll 10 writes_has "restart 20" || fail "the panel was not restarted"
poll 10 grep -q "^k480sim restart" "$D/sim.out" || fail "k480sim did not restart"

# Read back: the model starts from the standard settings, so the panel asks for the password
# of the configuration just written.
device_item П
wait_text " Пароль (ESC отменяет ввод) "
t0=$(date +%s%N)
keys 1 2 3 4 5 6 7 8 Enter
wait_text "Прочитана конфигурация 1 от" 60
t1=$(date +%s%N)
# The read moves the signature (4), the directory (64) and the image's sections.
echo "measured: read $(( (t1 - t0) / 1000000 )) ms for $((image + 68)) bytes read," \
     "wire time $(( (image + 68) * 10000 / 115200 )) ms"
log_has "$D" "Прочитана конфигурация 1 от" || fail "the read is not in the error log"

# Loop and tamper states: the view, refreshed until Esc.
device_item С
wait_text " Шлейфы "
wait_text "NN/Р  Тип"
wait_text "42/01 Охранный  4.7k Снят"
wait_text "44/02 Пожарный  4.7k Взят"
wait_text "05/09 Контроль 12.30v Взят"
wait_text "Тамперы: 1 замкн., 2 замкн., 3 замкн., 4 замкн."
keys Escape
wait_text "чтение состояния шлейфов окончено"
wait_gone " Шлейфы "

# Power sources.
device_item И
wait_text "чтение состояния источников питания окончено"
wait_text "VInt 13.7, VBat 13.2, Vext  0.0"
wait_text "Питание в норме"

# The clock.
time_lines() { grep -c '^time =' "$D/writes.log"; }
more_time_lines() { [ "$(time_lines)" -gt "$1" ]; }
n=$(time_lines)
device_item В
wait_text "Передача времени окончена"
poll 10 more_time_lines "$n" || fail "the clock was not set"

# The event journal: the report file (the browser is "true").
device_item Ж
wait_text "чтение журнала окончено" 60
[ -s "$D/jrn_0A1F.html" ] || fail "no journal report jrn_0A1F.html"
iconv -f CP1251 -t UTF-8 "$D/jrn_0A1F.html" 2>/dev/null | grep -qF "<h2 align='center'>Журнал событий</h2>" ||
    fail "the journal report has no events table"
iconv -f CP1251 -t UTF-8 "$D/jrn_0A1F.html" 2>/dev/null | grep -qF "Журнал устройства 0A1F (1234567890128)" ||
    fail "the journal report title lacks the device and serial number"

# A silent panel: the program waits for the reply in poll() and takes no CPU time to speak of.
# The three requests of a power read go unanswered; the CPU time the program used until the
# exchange error is printed (not checked). The next power read is answered again.
PID=$(cat "$D/pid")
sim_command "fault silence,cmd=29,count=3"
poll 10 grep -q "^k480sim ok" "$D/sim.out" || fail "k480sim took no fault rule"
ticks() { awk '{print $14 + $15}' "/proc/$PID/stat"; }
device_item И
t0=$(ticks)
s0=$(date +%s%N)
wait_text "Ошибка обмена или долго нет ответа от устройства" 60
t1=$(ticks)
s1=$(date +%s%N)
echo "measured: CPU time while waiting for a silent panel: $(( (t1 - t0) * 1000 / $(getconf CLK_TCK) )) ms" \
     "in $(( (s1 - s0) / 1000000 )) ms; ps %cpu (average over the run): $(ps -o %cpu= -p "$PID")"
device_item И
poll 60 log_times "$D" 2 "чтение состояния источников питания окончено" ||
    stop_run "the power read did not succeed after the silent panel"

# The end: the configuration read from the panel is unchanged, so no question.
keys M-a End Enter
wait_exit "$D" 0
no_error_log "$D"
sim_stop
[ "$(stat -c %s "$D/panel.mem" 2>/dev/null)" = 32768 ] || fail "k480sim did not save its memory"

e2e_done
