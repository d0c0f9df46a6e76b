# Helpers of the end-to-end scripts (sourced): the program in a tmux session of 80 x 43, its
# screen read back as text, keys, bounded waits for screen texts, the exit code, and the panel
# simulator on a pseudo-terminal.
# The script sets BIN (folder of the programs) and SRC (source folder) before e2e_init.

E2E_FAILS=0
E2E_RUN=0
E2E_SOCK=""
E2E_WORK=""
E2E_SIM_PID=""
E2E_SIM_DIR=""

fail() { echo "FAIL: $*"; E2E_FAILS=$((E2E_FAILS + 1)); }

e2e_cleanup() {
    [ -n "$E2E_SOCK" ] && tmux -L "$E2E_SOCK" kill-server 2>/dev/null
    sim_stop
    [ -n "$E2E_WORK" ] && rm -rf "$E2E_WORK"
}

# e2e_init <program>...: skips (77) without tmux, checks the programs, makes the temporary
# folder that the cleanup removes.
e2e_init() {
    command -v tmux >/dev/null || { echo "tmux missing"; exit 77; }
    BIN=$(cd "$BIN" && pwd) && SRC=$(cd "$SRC" && pwd) || exit 1
    for p in "$@"; do
        [ -x "$BIN/$p" ] || { echo "FAIL: $BIN/$p is not built"; exit 1; }
    done
    E2E_WORK=$(mktemp -d)
    trap e2e_cleanup EXIT
}

# e2e_done: the verdict and the exit code of the script.
e2e_done() {
    [ "$E2E_FAILS" = 0 ] && echo "all end-to-end checks passed"
    exit $((E2E_FAILS > 0))
}

# make_folder <name>: a working folder with the standard settings file and the stylesheet.
make_folder() {
    local d="$E2E_WORK/$1"
    mkdir -p "$d"
    cp "$SRC/data/k480std4.xml" "$SRC/data/lumicor4.xsl" "$d/"
    echo "$d"
}

# writable_full_xml <file>: the largest configuration of the XML tests, changed where the write
# checks refuse it: the expanders of panel loops 1 and 3 get partitions of their own, group 6
# is an ordinary expander (not on the bus beside another expander), the multi-number mode is
# off (the device number is hexadecimal). 1 when a change did not take.
writable_full_xml() {
    sed -e 's/<loop id="1" type="11" partition="1"/<loop id="1" type="11" partition="7"/' \
        -e 's/<loop id="3" type="9" partition="3"/<loop id="3" type="9" partition="10"/' \
        -e 's/<group id="6" onbus="Y">/<group id="6">/' \
        -e 's|<multipanel>5</multipanel>|<multipanel>0</multipanel>|' \
        "$SRC/tests/xmlcfg/data/full.xml" >"$1"
    for s in '<loop id="1" type="11" partition="7"' '<loop id="3" type="9" partition="10"' \
             '<group id="6">' '<multipanel>0</multipanel>' '<uop id="0A1F"' '<passw>12345678</passw>' \
             '<ds1820 '; do
        grep -qF "$s" "$1" || { fail "the configuration fixture lacks $s"; return 1; }
    done
}

# start <folder> <program> [options]: runs the program in the folder, in a new tmux server
# with the session s (80 x 43); its pid goes to <folder>/pid, its exit code to
# <folder>/exit.code. BROWSER=true keeps every browser away.
start() {
    local d=$1 prog=$2
    shift 2
    [ -n "$E2E_SOCK" ] && tmux -L "$E2E_SOCK" kill-server 2>/dev/null
    E2E_RUN=$((E2E_RUN + 1))
    E2E_SOCK="k480e2e$$-$E2E_RUN"
    rm -f "$d/pid" "$d/exit.code"
    tmux -L "$E2E_SOCK" new-session -d -s s -x 80 -y 43 \
        "cd '$d' && BROWSER=true K480_TIMEOUT_PERCENT=${K480_TIMEOUT_PERCENT:-100} sh -c 'echo \$\$ > pid; exec \"$BIN/$prog\" $*'; echo \$? > '$d/exit.code'; sleep 60"
}

screen() { tmux -L "$E2E_SOCK" capture-pane -t s -p 2>/dev/null; }

# poll <seconds> <command...>: runs the command every 0.2 s until it succeeds; 1 on time-out.
poll() {
    local tries=$(($1 * 5))
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

on_screen() { screen | grep -qF -- "$1"; }
not_on_screen() { ! on_screen "$1"; }
# shows_times <n> <text>: the screen shows the text on n lines.
shows_times() { [ "$(screen | grep -cF -- "$2")" = "$1" ]; }

# stop_run <why>: a step did not come: the screen is shown and the script ends (what follows
# would only wait in vain).
stop_run() {
    fail "$1"
    screen
    exit 1
}

# wait_text <text> [seconds]: waits (default 20 s) until the screen shows the text.
wait_text() {
    poll "${2:-20}" on_screen "$1" || stop_run "screen never showed: $1"
}

# wait_gone <text> [seconds]: waits until the screen no longer shows the text.
wait_gone() {
    poll "${2:-20}" not_on_screen "$1" || stop_run "screen still shows: $1"
}

# keys <key>...: tmux key names or text; a short pause lets a lone Esc stand apart from the
# next key (the program tells Esc from an Alt prefix by a delay of about 50 ms).
keys() { tmux -L "$E2E_SOCK" send-keys -t s "$@"; sleep 0.2; }

# wait_exit <folder> <code>: waits for the program's end and checks its exit code.
wait_exit() {
    poll 20 test -s "$1/exit.code"
    local code
    code=$(cat "$1/exit.code" 2>/dev/null)
    [ "$code" = "$2" ] || { fail "exit code '$code', expected $2"; screen; }
}

# no_error_log <folder>: a normal end removes the error log.
no_error_log() {
    ls "$1"/err*.log >/dev/null 2>&1 && fail "error log left in $1: $(ls "$1"/err*.log)"
    return 0
}

# log_has <folder> <text>: the error log of the running program (UTF-8) holds the text.
log_has() {
    cat "$1"/err*.log 2>/dev/null | grep -qF -- "$2"
}
# log_times <folder> <n> <text>: the error log holds the text on n lines.
log_times() {
    [ "$(cat "$1"/err*.log 2>/dev/null | grep -cF -- "$3")" = "$2" ]
}

# sim_start <folder> [options]: starts k480sim with control commands from <folder>/sim.ctl and
# its output in <folder>/sim.out, waits for its readiness line and takes the pid from it.
sim_start() {
    local d=$1
    shift
    E2E_SIM_DIR=$d
    rm -f "$d/sim.ctl"
    mkfifo "$d/sim.ctl"
    "$BIN/k480sim" --control "$@" <"$d/sim.ctl" >"$d/sim.out" 2>"$d/sim.err" &
    exec 9>"$d/sim.ctl"   # held open: the simulator reads its commands from it
    if ! poll 20 grep -q "^k480sim ready" "$d/sim.out"; then
        fail "k480sim not ready: $(cat "$d/sim.err")"
        return 1
    fi
    E2E_SIM_PID=$(sed -n 's/^k480sim ready.* pid=\([0-9]*\).*/\1/p' "$d/sim.out" | head -1)
}

# sim_command <text>: one control command.
sim_command() { echo "$1" >&9; }
# sim_said <text>: the simulator's output holds the text.
sim_said() { grep -qF -- "$1" "$E2E_SIM_DIR/sim.out"; }

# device_menu: opens the device menu of k480cfg4.
device_menu() {
    keys M-e
    wait_text "Прочитать Журнал извещений из устройства"
}

# ended <pid>: the process has ended (gone or a zombie).
ended() { [ ! -e "/proc/$1" ] || grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null; }

# sim_stop: stops the simulator by its pid and waits until it has saved its memory and ended.
sim_stop() {
    [ -n "$E2E_SIM_PID" ] || return 0
    kill "$E2E_SIM_PID" 2>/dev/null
    if poll 10 ended "$E2E_SIM_PID"; then
        wait "$E2E_SIM_PID" 2>/dev/null
    else
        fail "k480sim $E2E_SIM_PID did not stop"
    fi
    E2E_SIM_PID=""
    exec 9>&-
}

# new_configuration: waits for the program started in its folder and makes a new configuration
# from the File menu.
new_configuration() {
    wait_text "Создана новая конфигурация"
    keys M-a Н
    poll 20 shows_times 2 "Создана новая конфигурация" || stop_run "no new configuration"
}

# wired_loop_1: "Шлейфы..." connects a wired loop to input 1 (partition 1), so that partitions
# have loops.
wired_loop_1() {
    keys M-y Ш
    wait_text "Подключения"
    keys Enter
    wait_text "Проводной шлейф"
    keys Enter
    wait_text "1 шлейф"
    keys Escape
    wait_gone "Подключения"
}

# save_as <name>: "Сохранить Как..." into <name>.xml through the plain name field (-W).
save_as() {
    keys M-a К
    wait_text "Введите имя файла и нажмите Enter"
    keys C-y
    keys "$1" Enter
    wait_text "Сохранен $1.xml"
}

# connect_com1: the device menu's connection item chooses COM1, the simulator; the device menu
# stays open.
connect_com1() {
    keys M-e
    wait_text "Устройство подключено к ..."
    keys У
    wait_text "COM1"
    keys Enter
    wait_text "Устройство подключено к COM1 (K480)"
}

# write_and_read_back <name>: connects to the simulator on COM1, writes the configuration
# into it (no restart), reads it back and saves what was read as <name>.xml.
write_and_read_back() {
    connect_com1
    keys З                           # the configuration's password is the panel's: no question
    wait_text "Перезагрузить устройство (Y или Д)?" 60
    keys N
    wait_text "запись конфигурации 1 окончена"
    keys M-e П
    wait_text "Прочитана конфигурация" 60
    save_as "$1"
}

# one_per_line <file>: the elements of a saved configuration, one a line.
one_per_line() { tr -d '\r' <"$1" | tr '\n' ' ' | sed -e 's/> *</>\n</g'; }
# empty_elements (a filter of one_per_line's lines): an element whose closing tag follows at
# once is written as an empty element, as the writer writes an element without children.
empty_elements() {
    awk '{ if (held != "") { if ($0 ~ /^<\//) { sub(/>$/, "/>", held); print held; held = ""; next } print held; held = "" }
           if ($0 ~ /^<[a-z].*[^\/]>$/) held = $0; else print }
         END { if (held != "") print held }'
}

# open_fixture: k480cfg4 has started in its folder: panel.xml (a typical project) is opened
# from the plain file list and its notice acknowledged.
open_fixture() {
    wait_text "Создана новая конфигурация"
    keys M-a Down Enter
    wait_text "Выберите файл"
    keys p Enter
    wait_text " Вы открыли типовой проект "
    keys Enter
    wait_text "Загружен panel.xml"
}

# write_fixture <folder>: the device menu's write of the loaded writable_full_xml fixture: its
# warning, the restart declined; the simulator's write log (<folder>/writes.log) shows the switch
# to the written bank.
write_fixture() {
    wait_text "получатели с необязательной доставкой!" 30
    keys Enter
    wait_text "Перезагрузить устройство (Y или Д)?" 120
    keys n
    wait_text "запись конфигурации 1 окончена"
    grep -qxF "profile 1" "$1/writes.log" || fail "the written configuration was not switched to"
}

# read_back_and_journal <folder>: the read of the configuration written by write_fixture (the
# panel may want its password, 12345678), then the event journal of device 0A1F.
read_back_and_journal() {
    device_menu
    keys П
    poll 60 on_screen " Пароль (ESC отменяет ввод) " || on_screen "Прочитана конфигурация 1 от" ||
        stop_run "the read neither asked for the password nor ended"
    if on_screen " Пароль (ESC отменяет ввод) "; then keys 1 2 3 4 5 6 7 8 Enter; fi
    wait_text "Прочитана конфигурация 1 от" 120
    device_menu
    keys Ж
    wait_text "чтение журнала окончено" 120
    [ -s "$1/jrn_0A1F.html" ] || fail "no journal report jrn_0A1F.html"
}
