#!/bin/bash
# End-to-end run of the communication, key, keypad and recipient screens of k480cfg4 in tmux
# against the panel simulator: a new configuration gets a loop, GPRS on SIM A, Ethernet with a
# static address, two control phones, three keys (one read with F2 from the key the simulator
# presents), a keypad at address 9, one S-register changed, a recipient with a GPRS direction
# whose reserve is a phone direction and a second one with SMS to two numbers; a refused store
# of the first recipient keeps its directions; "Сохранить Как..." writes all of it, the file
# reopens equal, writing it into the simulator and reading it back keeps what the panel keeps,
# and the journal report of that panel names the recipients, their directions and the key holder.
# Usage: comm_e2e.sh <folder of k480cfg4 and k480sim> <source folder>
set -u
BIN=$1
SRC=$2
. "$(dirname "$0")/e2e_lib.sh"
export K480_TIMEOUT_PERCENT=20
e2e_init k480cfg4 k480sim

D=$(make_folder comm)
TTY="$D/panel.tty"

# elements <file>: the configuration one element a line (the descriptor tables left out).
elements() { one_per_line "$1" | sed -e '/^<code /d'; }
# part <file> <first element> <last element>: the lines from the first to the last.
part() { elements "$1" | sed -n "/^<$2[ >\/]/,/^<\/$3>/p"; }
# file_has <file> <text>
file_has() { grep -qF -- "$2" "$1" || fail "$(basename "$1") lacks: $2"; }
# the panel's part of the configuration: what a write and a read keep (descriptions stay in
# files, and the GSM-only S-register set is compared too).
panel_part() {
    { part "$1" keys keys; part "$1" sregs sregs; elements "$1" | grep -E '^<(keyboard|apn) ';
      part "$1" ethernet ethernet; part "$1" ctlphones ctlphones
      elements "$1" | sed -n '/^<recpt /,/^<\/recpt>/p' | grep -v '^<description>'; }
}

sim_start "$D" --link "$TTY" --memory "$D/panel.mem" --device-number 0 --id-flags 7 --journal sample || exit 1
start "$D" k480cfg4 -W "-port=1:$TTY"
new_configuration
wired_loop_1                     # the journal report needs loops

# The port: the key reader of the key form asks the panel.
keys Escape
connect_com1
keys Escape

# "Настройки связи...": GPRS with the operator chosen for SIM A (none for SIM B).
settings_item() { # settings_item <downs from the first item>
    keys M-y
    wait_text "Общие настройки"
    keys Home
    for _ in $(seq "$1"); do keys Down; done
    keys Enter
}
settings_item 8
wait_text " Настройки связи "
wait_text "Телефоны управления и прослушки GSM"
keys Down Down Down Enter
wait_text "Выберите оператора SIM-A"
keys Enter
wait_text "Выберите оператора SIM-B"
not_on_screen "МТС" || fail "the operator of SIM A is offered for SIM B"
keys Escape
wait_text " Настройки GPRS "
wait_text "internet.mts.ru"
keys F10
wait_gone "SIM A осн:"

# Ethernet with a static address.
keys Up Enter
wait_text " Настройки Ethernet "
wait_text "IP адрес модуля, маска подсети, IP адрес шлюза получаются автоматически"
keys N
wait_text "Маска подсети:"
keys C-y 192.168.1.50 Enter C-y 255.255.255.0 Enter C-y 192.168.1.1 Enter C-y 8.8.8.8 Enter
keys F10
wait_gone "Получить адрес модуля"

# Two control phones.
keys Т
wait_text " Телефоны управления и прослушки GSM "
keys Enter +79001112233 Enter Enter Enter +79004445566 Enter
wait_text "2 +79004445566"
keys F10
wait_gone "Макс.время прослушки"
keys Escape
wait_gone " Настройки связи "

# "Ключи и коды": the master key typed, key 1 read with F2 from the simulator, key 2 a relay.
settings_item 7
wait_text " Ключи и коды 0...7 (PgDn - след.) "
sim_command "key 5566AABB"
keys 11112222 Enter
keys F2
wait_text "1 5566AABB"
wait_gone "Ждем"
keys 1 Enter
wait_text "Перевзятие нарядом"           # the rights list opened on its field
keys Enter
keys Охрана Enter
keys 3333CCCC R1 Enter
wait_text "2 3333CCCC  R1"
keys F10
wait_gone " Ключи и коды 0...7 "

# "Клавиатуры...": a keypad at address 9.
settings_item 2
wait_text " Клавиатуры "
keys Down Enter
wait_text "09 KP-40/50"
keys Enter
wait_text " Клавиатура 9 "
keys F10
wait_gone " Клавиатура 9 "
keys Escape
wait_gone " Клавиатуры "

# Expert mode, then the S-register S00 of the PSTN set.
keys M-y End Enter
settings_item 8
wait_text "S-регистры канала ТфОП"
keys Down Down Down Down Down Down Down Enter
wait_text " Настройка S-регистров канала ТфОП "
keys 4 Enter F10
wait_gone " Настройка S-регистров канала ТфОП "
keys Escape
wait_gone " Настройки связи "

# "Получатели...": recipient 1 from the typical variant "GPRS, reserve SMS Contact ID".
settings_item 9
wait_text " Получатели "
keys Enter
wait_text "Направления доставки"
keys Enter
wait_text "Выберите типовой вариант связи"
keys Down Enter
wait_text "Протоколы: 3,6"
keys "Пульт охраны" Enter Enter
wait_text " Отметьте разрешенные к передаче группы извещений "
keys Enter Enter                  # the groups as they are, the template as it is
keys 1 Enter Tab F10              # partition 1; the encryption's list left with Tab
wait_gone "Протоколы:"
keys Down Enter
wait_text "2 направление - резервное"
keys Enter
wait_text " Получатель 1  Направление 1 "
wait_text "Приоритет 1  Протокол GPRS (пульт)"
keys 00100 C-y 10.0.0.1 Enter F10
wait_gone " Получатель 1  Направление 1 "
keys Down Enter
wait_text " Получатель 1  Направление 2 "
keys Enter +79001234567 Enter F10
wait_text "Для направления доставки 2 задан период теста 0."
keys Enter
wait_gone " Получатель 1  Направление 2 "
keys Escape
keys Escape
wait_text "1 получатель +"

# Recipient 2: SMS to two numbers.
keys Down Enter
wait_text " Получатель 2 "
keys Enter
wait_text "Выберите типовой вариант связи"
keys Down Down Down Down Down Enter
wait_text "Протоколы: 7"
keys Хозяин Enter Enter Enter Enter 1 Enter Tab F10
wait_gone "Протоколы:"
keys Down Enter
wait_text "3 направление - основное"
keys Enter
wait_text "Кодировка:"
keys Down Enter                   # the encodings' list: 1
keys Enter +79005556677 Enter Enter +79005556688 Enter
wait_text "2 +79005556688"
keys F10
wait_gone " Получатель 2  Направление 3 "
keys Escape
keys Escape
wait_text "2 получатель +"

# A refused store of recipient 1 (voice and digital protocols together) keeps its directions.
keys Up Enter
wait_text " Получатель 1 "
keys Enter
wait_text "Протоколы: 3,6"
keys Enter Enter Enter Enter Enter Tab
keys C-y 2 C-y 4
keys F10
wait_text "Речевые извещения не могут использоваться"
keys Enter
keys Escape
wait_text "Выход по Esc приведет к потере изменений."
keys Escape
wait_gone "Протоколы:"
keys Down Enter
wait_text "1 направление - основное"
wait_text "2 направление - резервное"
keys Escape
keys Escape
keys Escape
wait_gone " Получатели "
keys Escape

# "Сохранить Как...".
save_as comm1
F1="$D/comm1.xml"
[ -s "$F1" ] || stop_run "comm1.xml was not written"
for s in '<apn pass="mts" user="mts" name="internet.mts.ru" id="0"/>' '<ip>192.168.1.50</ip>' \
         '<mask>255.255.255.0</mask>' '<gate>192.168.1.1</gate>' '<dns1>8.8.8.8</dns1>' \
         '+79001112233</phone>' '+79004445566</phone>' 'code="11112222" id="master"' \
         'code="5566AABB" id="1"' 'name="Охрана"' 'relay="1"' 'code="3333CCCC" id="2"' \
         'addr="9"' '<sreg value="4" id="0"/>' '<log-channel altchan="2" proto="3" id="1">' \
         '<server ip="10.0.0.1" id="0"/>' '<log-channel proto="6" id="2">' \
         '<phonea id="0">+79001234567</phonea>' '<log-channel smscode="1" proto="7" id="3">' \
         '<phonea id="0">+79005556677</phonea>' '<phonea id="1">+79005556688</phonea>' \
         '<description>Пульт охраны</description>' '<description>Хозяин</description>'; do
    file_has "$F1" "$s"
done

# Reopen: the screens show it, and it is saved the same.
keys M-a Down Enter
wait_text "Выберите файл"
keys c Enter
wait_text "Загружен comm1.xml"
settings_item 9
wait_text "1 получатель +"
wait_text "2 получатель +"
keys Escape
settings_item 2
wait_text "09 KP-40/50"
keys Escape
keys Escape
save_as comm2
elements "$F1" >"$D/all1.txt"
elements "$D/comm2.xml" >"$D/all2.txt"
diff "$D/all1.txt" "$D/all2.txt" >/dev/null || fail "the reopened configuration differs: $(diff "$D/all1.txt" "$D/all2.txt")"

# Into the simulator and back.
device_menu
keys З
wait_text "GPRS может работать только на SIM-A." 60    # SIM B has no access point
keys Enter
wait_text "получатели с необязательной доставкой!"     # recipient 2
keys Enter
wait_text "Перезагрузить устройство (Y или Д)?" 60
keys N
wait_text "запись конфигурации 1 окончена"
keys M-e П
wait_text "Прочитана конфигурация" 60
save_as comm3
panel_part "$F1" >"$D/panel1.txt"
panel_part "$D/comm3.xml" >"$D/panel3.txt"
for s in '<server ip="10.0.0.1" id="0"/>' 'code="5566AABB" id="1"' '<ip>192.168.1.50</ip>' 'addr="9"' \
         '<sreg value="4" id="0"/>' 'name="internet.mts.ru"' '+79004445566</phone>' '+79005556688</phonea>'; do
    grep -qF -- "$s" "$D/panel3.txt" || fail "not read back: $s"
done
diff "$D/panel1.txt" "$D/panel3.txt" >/dev/null || fail "what the panel keeps differs: $(diff "$D/panel1.txt" "$D/panel3.txt")"

# The journal report of that panel: events sent through the directions of both recipients.
device_menu
keys Ж
wait_text "чтение журнала окончено" 60
REPORT=$(ls "$D"/jrn_*.html 2>/dev/null | head -1)
[ -s "$REPORT" ] || stop_run "no journal report"
iconv -f CP1251 -t UTF-8 "$REPORT" >"$D/report.txt" 2>/dev/null
for s in ">1 (GPRS)<" ">2 (SMS-CID)<" ">3 (SMS)<" "'center'>1,2<" ">1 (Охрана)<"; do
    grep -qF "$s" "$D/report.txt" || fail "the journal report lacks $s"
done

keys M-a End Enter
wait_exit "$D" 0
no_error_log "$D"
sim_stop
e2e_done
