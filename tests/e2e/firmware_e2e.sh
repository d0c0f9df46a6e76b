#!/bin/bash
# End-to-end run of the terminal, the firmware update and the audio bank of k480cfg4 in tmux
# against the panel simulator: the terminal shows the panel's text and sends a typed line; a
# firmware file is written through the loader (the simulator's CRC of what it received equals
# the file's) and the panel is identified again; uploads cut by the loader (two CANs, then
# silence) are reported as failed and the panel stays in its loader until a good upload; an
# audio bank is written (the simulator's CRC is the file's) and a too-short one is refused
# before anything is sent.
# Usage: firmware_e2e.sh <folder of k480cfg4 and k480sim> <source folder>
set -u
BIN=$1
SRC=$2
. "$(dirname "$0")/e2e_lib.sh"
# The panel's waits shrunk to a tenth: the cut uploads give up sooner.
export K480_TIMEOUT_PERCENT=10
e2e_init k480cfg4 k480sim
command -v gzip >/dev/null || { echo "gzip missing"; exit 77; }

D=$(make_folder firmware)
TTY="$D/panel.tty"

# crc_of <file>: the CRC-32 of a file in upper-case hexadecimal (from gzip's trailer).
crc_of() { gzip -c "$1" | tail -c8 | head -c4 | od -An -tx4 | tr -d ' \n' | tr a-f A-F; }

# The fixtures: a firmware image of a few KB in the simulator's format, an audio bank (data and
# its CRC-32, least significant byte first, as gzip's trailer holds it), a 4-byte audio bank
# that the residue check alone would take.
"$BIN/k480sim" --make-firmware "$D/k480.fmw" --firmware-size 5000 >/dev/null || { fail "no firmware fixture"; exit 1; }
FMW_CRC=$(crc_of "$D/k480.fmw")
FMW_SIZE=$(stat -c %s "$D/k480.fmw")
head -c 2000 /dev/urandom >"$D/bank.dat"
{ cat "$D/bank.dat"; gzip -c "$D/bank.dat" | tail -c8 | head -c4; } >"$D/bank.bnk"
BANK_CRC=$(crc_of "$D/bank.dat")
printf '\0\0\0\0' >"$D/tiny.bnk"

writes_has() { grep -qF -- "$1" "$D/writes.log" 2>/dev/null; }
sim_said() { grep -qF -- "$1" "$D/sim.out"; }
# sim_answer <command> <answer>: the control command's answer line appears.
sim_answer() {
    sim_command "$1"
    poll 10 sim_said "$2" || fail "k480sim answered '$1' otherwise: $(tail -3 "$D/sim.out")"
}

# device_item_up <n>: the device menu, its last item, n items up, Enter.
device_item_up() {
    keys M-e
    wait_text "Прочитать Журнал извещений из устройства"
    keys End
    for _ in $(seq "$1"); do keys Up; done
    keys Enter
}
# update: "Обновить прошивку K480" up to the loader's request for the file; the file list.
update() {
    device_item_up 3
    wait_text "Press 'Y' to upload new firmware" 30
    keys Y
    wait_text "Waiting for the firmware"
    keys F5
    wait_text "Выберите файл"
    wait_text "k480.fmw"
    keys Enter
}

sim_start "$D" --link "$TTY" --write-log "$D/writes.log" --invite-ms 20 --loader-nak-ms 300 || exit 1
start "$D" k480cfg4 -e -W "-port=1:$TTY"
wait_text "Создана новая конфигурация"
keys M-e
wait_text "Прочитать Журнал извещений из устройства"
keys У
wait_text "COM1"
keys Enter
wait_text "Устройство подключено к COM1 (K480)"

# The terminal: the panel's text and a typed line.
device_item_up 4
wait_text "F10 - выйти из терминала"
keys h e l l o Enter
wait_text "OK"
poll 10 writes_has "terminal hello" || fail "the panel did not get the typed line"
keys F10
wait_gone "F10 - выйти из терминала"
[ -s "$D/terminal1.log" ] || fail "no terminal log"

# The firmware update: the file goes through the loader, the panel is identified again.
update
wait_text "Прошивка обновлена: K480 V.4.12" 60
poll 10 sim_said "k480sim loader received $FMW_SIZE bytes crc $FMW_CRC good" ||
    fail "the loader's CRC is not the file's: $(grep 'loader received' "$D/sim.out")"
sim_answer "loader status" "k480sim ok app image $FMW_SIZE crc $FMW_CRC good"

# An upload cut with two CANs, then one the loader stops answering: both fail and the panel
# stays in its loader.
in_loader() { [ "$(grep -c '^k480sim ok loader image' "$D/sim.out")" -ge "$1" ]; }
sim_answer "loader fault cancel,block=5" "k480sim ok loader fault cancel,block=5"
update
wait_text " Ошибка! " 60
on_screen "Загрузчик прервал передачу" || fail "the cancelled upload was not reported as such"
keys Enter
wait_gone " Ошибка! "
sim_command "loader status"
poll 10 in_loader 1 || fail "the panel left its loader after the cancelled upload"
sim_answer "loader fault silence,block=3" "k480sim ok loader fault silence,block=3"
update
wait_text " Ошибка! " 60
on_screen "Ошибка передачи" && not_on_screen "Загрузчик" || fail "the silent upload was not reported as failed"
keys Enter
wait_gone " Ошибка! "
sim_command "loader status"
poll 10 in_loader 2 || fail "the panel left its loader after the silent upload"
[ "$(grep -c "k480sim loader received" "$D/sim.out")" = 1 ] || fail "a cut upload was taken for whole"
# A good upload brings it back.
update
poll 60 sim_said "k480sim restart" || fail "no restart after the good upload"
wait_text "Прошивка обновлена: K480 V.4.12" 60
[ "$(grep -c "k480sim loader received $FMW_SIZE bytes crc $FMW_CRC good" "$D/sim.out")" = 2 ] ||
    fail "the second good upload was not received whole"

# The audio bank: written, and the simulator's CRC of it is the file's.
device_item_up 2
wait_text "Выберите файл"
wait_text "tiny.bnk"
keys Enter   # bank.bnk comes first
wait_text "Запись аудиобанка завершена. K480 перезагружается" 60
sim_answer "audio" "k480sim ok audio 2004 $BANK_CRC"
writes_has "audio bank 2004 bytes crc $BANK_CRC" || fail "no audio bank in the write log"

# A too-short audio bank is refused before anything is sent.
before=$(wc -l <"$D/writes.log")
device_item_up 2
wait_text "tiny.bnk"
keys Down Enter
wait_text "Файл аудиобанка слишком короткий"
keys Enter
wait_gone " Ошибка! "
[ "$(wc -l <"$D/writes.log")" = "$before" ] || fail "the panel heard from the refused audio bank: $(tail -2 "$D/writes.log")"

keys M-a End Enter
wait_exit "$D" 0
no_error_log "$D"
sim_stop

e2e_done
