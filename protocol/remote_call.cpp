/*
 * Drives a modem on a ByteTransport through a remote call to a panel. The modem test tells a
 * usable GSM modem apart from the panel's own modem port or a line that is no modem. dial_panel
 * dials, sends the password and checks the panel's greeting, and close_remote hangs up.
 * remote_access_call builds a menu from the phone book through the remote_call_ui callbacks and
 * calls dial_panel for each phone. dial_panel runs modem_test first and calls close_remote on
 * every failure after it. Success and hang-up update shared link state: device_name, device_title,
 * firmware_major, password_accepted, link_mode and the hang-up menu item; the test also sets
 * dcd_watch.
 */
#include "protocol/remote_call.h"

#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "base/options.h"
#include "link/link.h"
#include "protocol/connect.h"
#include "protocol/exchange.h"
#include "protocol/phonebook.h"
#include "protocol/server_link.h"

// Any callback may be empty. Without choose no call is made. Without manual_entry the first menu
// item cancels. Without repeat no retry is offered.
RemoteCallUi remote_call_ui;

namespace {

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    size_t from = s.find_first_not_of(" \t");
    return from == std::string::npos ? "" : s.substr(from);
}

void hangup_item(int flag) {
    // The hook is optional. 1 enables the hang-up item and 0 disables it.
    if (link_hooks.hangup_enabled) link_hooks.hangup_enabled(flag);
}

// The end of a modem test that found no usable modem: the reason (expert level 1 or more) and
// the echo switched off again.
int not_a_modem(ModemDialogue &m, const char *reason, int result) {
    if (reason && expert_level >= 1) log_line(0, "%s", reason);
    // Every exit from the test after E1 that is not an abort either comes through here or sends E0
    // itself, so the echo is off again afterwards.
    modem_command(m, "E0", m.times.result_ms);
    return result;
}

// The number at the start of the rest of the current line (e.g. after "+CME ERROR: ").
int line_number(ModemDialogue &m) {
    std::string rest;
    modem_line(m, rest, 64, m.times.result_ms);
    // atoi gives 0 when the rest of the line does not start with a number.
    return atoi(rest.c_str());
}

// The modem test from the empty command on; steps as modem_test says.
int modem_test_steps(ModemDialogue &m, int *major) {
    const int wait = m.times.result_ms;
    if (modem_command(m, "E0", wait) == MODEM_ESC) return LINK_MODE_ABORTED;
    if (modem_drain(m) == MODEM_ESC) return LINK_MODE_ABORTED;
    bool esc = false;
    auto empty_ok = [&] {
        int r = modem_command(m, nullptr, wait);
        esc = esc || r == MODEM_ESC;
        return r == MODEM_OK;
    };
    // The empty command gets two tries. If both fail, G0 is sent and two more tries follow. -1
    // means the line never answered OK, and Esc at any try gives LINK_MODE_ABORTED.
    if (!empty_ok() && !esc && !empty_ok() && !esc) {
        modem_command(m, "G0", wait);
        if (!empty_ok() && !esc && !empty_ok()) return esc ? LINK_MODE_ABORTED : -1;
    }
    if (esc) return LINK_MODE_ABORTED;

    // The echo of "I3" tells a modem from a line that only answers "OK".
    modem_command(m, "E1", wait);
    // I3 is sent without waiting, so its echo and answer lines are read below one at a time.
    modem_command(m, "I3", 0);
    std::string line;
    int n = modem_line(m, line, 256, wait);
    if (n == MODEM_ESC) return LINK_MODE_ABORTED;
    // With echo on, the first line must be the command itself. A line that only answers OK fails
    // here.
    if (n < 4 || line.rfind("ATI3", 0) != 0) return not_a_modem(m, "Нет эхо на ATI3", 0);
    std::string answer, last;
    // Reads at most ten lines. answer keeps the first non-empty line and last keeps the last line
    // read. Reading stops at a line starting with OK or on a read error.
    for (int i = 0; i < 10; i++) {
        n = modem_line(m, line, 256, wait);
        if (n == MODEM_ESC) return LINK_MODE_ABORTED;
        if (n < 0) break;
        last = line;
        if (answer.empty() && !line.empty()) answer = line;
        if (line.rfind("OK", 0) == 0) break;
    }
    if (answer.empty()) return not_a_modem(m, "Не модем, не отвечает на ATI3", 0);
    // The test passes if either the answer itself is OK or the lines ended with OK.
    if (answer.rfind("OK", 0) != 0 && last.rfind("OK", 0) != 0)
        return not_a_modem(m, "Не модем, нет OK на ATI3", 0);
    // Result 2 means the line leads to a panel. Its I3 answer gives the device name and the
    // firmware major version. device_title is the name cut at ' Аудио'.
    if (answer.rfind("K480", 0) == 0) {
        // The panel itself answers through its own modem port.
        device_name = panel_text({(const uint8_t *)answer.data(), answer.size()}, 255);
        device_title = device_name;
        size_t audio = device_title.find(" Аудио");
        if (audio != std::string::npos) device_title.resize(audio);
        *major = firmware_version_of(device_name);
        log_line(0, "%s", device_name.c_str());
        modem_command(m, "E0", wait);
        return 2;
    }

    // A modem: carrier detect and the DTR line, flow control when asked for.
    dcd_watch = !options.ignore_dcd;
    // Carrier watching is on unless the options say to ignore DCD. It is dropped when the modem
    // rejects &C1, since DCD would not then follow the carrier.
    int r = modem_command(m, "&C1", wait);
    if (r == MODEM_ESC) return LINK_MODE_ABORTED;
    if (r != MODEM_OK) {
        dcd_watch = false;
        if (expert_level >= 2) log_line(0, "Модем не ответил на &C1");
    }
    if (modem_command(m, "&D0", wait) != MODEM_OK && expert_level >= 2)
        log_line(0, "Модем не ответил на &D0");
    if (options.modem_ifc) {
        r = modem_command(m, "+IFC?", wait);
        modem_drain(m);
        // +IFC=0,0 is sent only when the query did not end in an error.
        if (r != MODEM_ERROR && r != MODEM_CME_ERROR &&
            modem_command(m, "+IFC=0,0", wait) != MODEM_OK && expert_level >= 2)
            log_line(0, "Модем не ответил на +IFC=0,0");
    }
    modem_drain(m);

    // The SIM card.
    r = modem_command(m, "+CPIN?", wait);
    if (r == MODEM_ESC) return LINK_MODE_ABORTED;
    if (r != MODEM_CPIN) {
        // CME codes 10 to 18 log a SIM message and give 0. Any other failure gives 1 when
        // relaxed_modem is set and 0 when it is not.
        int code = r == MODEM_CME_ERROR ? line_number(m) : 0;
        if (code >= 10 && code <= 18) {
            log_line(0, "Возможно GSM-модем, но есть проблемы с SIM-картой");
            return not_a_modem(m, nullptr, 0);
        }
        modem_command(m, "E0", wait);
        if (options.relaxed_modem) return 1;
        log_line(0, "Возможно GSM-модем, но не отвечает на запрос SIM-карты");
        return 0;
    }
    n = modem_line(m, line, 64, wait);
    if (n < 5 && expert_level >= 2) log_line(0, "CPIN ответ <%s> %d?", line.c_str(), n);
    // Only a SIM state that starts with READY lets the test go on.
    if (line.rfind("READY", 0) != 0) {
        log_line(0, "GSM-модем. Есть проблемы с SIM-картой");
        return not_a_modem(m, nullptr, 0);
    }
    r = modem_result(m, wait);
    if (r != MODEM_OK && expert_level >= 2) log_line(0, "Сбой при чтении ОК на CPIN %d", r);
    modem_drain(m);

    // The registration in the network.
    r = modem_command(m, "+CREG?", wait);
    if (r == MODEM_ESC) return LINK_MODE_ABORTED;
    if (r != MODEM_CREG) {
        log_line(0, "GSM-модем, не сообщает о регистрации в сети %d", r);
        return not_a_modem(m, nullptr, 0);
    }
    modem_line(m, line, 64, wait);
    // Takes the third character of the reply's rest as a digit masked to 0..7, and folds 6 and 7
    // into 4 so it always indexes kStates. Only states 1 and 5 count as registered.
    int state = line.size() >= 3 ? (line[2] - '0') & 7 : 0;
    if (state > 5) state = 4;
    static const char *const kStates[] = {" не зарегистрирован в сети",
                                          ". Есть регистрация в сети",
                                          " - поиск сети",
                                          ". Отказано в регистрации",
                                          ". Регистрация не проведена",
                                          ". Есть регистрация в сети. Роуминг!"};
    log_line(0, "Модем%s", kStates[state]);
    if (state != 1 && state != 5) return not_a_modem(m, nullptr, 0);
    if (modem_result(m, wait) != MODEM_OK && expert_level >= 2)
        log_line(0, "Сбой при чтении ОК на CREG");
    modem_command(m, "E0", wait);
    // 1 marks a usable modem, the only result dial_panel goes on with.
    return 1;
}

// The hang-up after a failed call, and the result 1.
int failed_call(ByteTransport &t, const RemoteCallTimes &times) {
    // The hang-up is quiet because every caller has already logged why the call failed.
    close_remote(t, times, true);
    return 1;
}

// The call is lost while the panel's greeting is awaited.
int lost_while_greeting(ByteTransport &t, const RemoteCallTimes &times, const std::string &phone,
                        bool dcd_low) {
    // The cause, DCD dropped or a timeout, is named only when factory_level is above 0.
    const char *form = factory_level > 0 ? (dcd_low ? "%s соединение прервано (DCD)"
                                                    : "%s соединение прервано (таймаут)")
                                         : "%s соединение прервано";
    log_line(ATTR_ERROR, form, phone.c_str());
    return failed_call(t, times);
}

// The modem line's own reads: a serial port gives what has come without waiting for more.
void nonblocking_reads(ByteTransport &t) {
    // Only the serial port behind link_port is switched; other transports are left as they are.
    if (&t == &link_port && link_port.is_open()) link_port.set_read_mode(0);
}

int call_hook() {
    RemoteCallTimes times = remote_call_times();
    return remote_access_call(link_transport(), times, "modem.txt");
}

int probe_hook(bool log, int *major) {
    RemoteCallTimes times = remote_call_times();
    return modem_test(link_transport(), times, log, major);
}

void hang_up_hook(bool quiet) {
    if (link_is_server()) {
        server_hang_up(quiet);
        return;
    }
    RemoteCallTimes times = remote_call_times();
    close_remote(link_transport(), times, quiet);
}

} // namespace

RemoteCallTimes remote_call_times() {
    RemoteCallTimes t;
    // Each listed time goes through xchg_ms; fields not in the list keep their defaults.
    for (int *ms : {&t.modem.result_ms, &t.modem.drain_quiet_ms, &t.modem.drain_extra_ms,
                    &t.cpas_ms, &t.pause_ms, &t.dial_ms, &t.greeting_ms, &t.greeting_again_ms,
                    &t.second_phone_ms, &t.guard_before_ms, &t.guard_after_ms})
        *ms = xchg_ms(*ms);
    return t;
}

bool parse_panel_greeting(const std::string &line, PanelGreeting &g) {
    // The line needs more than 15 characters, a leading K480 and a CSQ after it. On failure g is
    // left untouched.
    if (line.size() <= 15 || line.rfind("K480", 0) != 0) return false;
    size_t csq = line.find("CSQ", 4);
    if (csq == std::string::npos) return false;
    g = PanelGreeting{};
    g.device = trimmed(line.substr(0, csq));
    size_t value = csq + 4;
    // Takes the number four characters after the start of CSQ, doubles it and subtracts 113. For
    // example, 'CSQ 20' gives 2*20-113 = -73 dB, and no number there gives -113.
    g.dbm = 2 * (value < line.size() ? atoi(line.c_str() + value) : 0) - 113;
    size_t v = line.find(" V ", csq + 3);
    // The version is everything after the first ' V ' past CSQ, trimmed.
    if (v != std::string::npos) g.version = trimmed(line.substr(v + 3));
    return true;
}

// *major is zeroed first, so it stays 0 unless the line turns out to be a panel.
int modem_test(ByteTransport &t, const RemoteCallTimes &times, bool, int *major) {
    *major = 0;
    nonblocking_reads(t);
    ModemDialogue m(t, times.modem);
    return modem_test_steps(m, major);
}

int dial_panel(ByteTransport &t, const RemoteCallTimes &times, const std::string &phone,
               const std::string &password) {
    // Only test result 1, a usable modem, goes on. A panel port or a failed test returns 1 without
    // a hang-up.
    int major = 0;
    // The line is known to hold the modem: its test, without the panel's invite first.
    if (modem_test(t, times, false, &major) != 1) return 1;
    ModemDialogue m(t, times.modem);
    const int wait = times.modem.result_ms;
    if (!options.relaxed_modem) {
        // Makes up to ten +CPAS tries, with a pause between them, until the modem reports state 0.
        // A state above 2 is a call in progress, which is hung up before the next try. After ten
        // tries without state 0, dialling goes ahead anyway.
        for (int i = 0; i < 10; i++) {
            if (i) link_sleep_ms(times.pause_ms);
            modem_reset(m, nullptr);
            int r = modem_command(m, "+CPAS", times.cpas_ms);
            if (r == MODEM_ESC) {
                log_line(ATTR_ERROR, "Звонок прерван");
                return failed_call(t, times);
            }
            if (r != MODEM_CPAS) continue;
            std::string state;
            modem_line(m, state, 16, wait);
            if (state.rfind("0", 0) == 0) {
                modem_result(m, wait);
                break;
            }
            if (!state.empty() && state[0] > '2')
                close_remote(t, times, true); // a call in progress
        }
    }
    // Sends CBST 71 when csd_v110 is set and 7 otherwise.
    modem_command(m, csd_v110 ? "+CBST=71" : "+CBST=7", times.pause_ms);

    log_line(0, "Вызываем %s... (ESC - отменить вызов)", phone.c_str());
    std::string dial = "D" + phone;
    modem_command(m, dial.c_str(), 0);
    // D is sent without waiting; the dial result then gets the longer dial_ms.
    int r = modem_result(m, times.dial_ms);
    if (r == MODEM_CONNECT) {
        std::string rest;
        modem_line(m, rest, 64, wait);
        log_timed(0, "Соединение установлено. Передаем пароль...");
        // The password goes out right after CONNECT, prefixed with P and ended with CR.
        modem_send_raw(m, "P" + password + "\r");
        std::string greeting;
        int n = modem_line(m, greeting, 256, times.greeting_ms);
        // An empty first line gets one more wait, using greeting_again_ms.
        if (n == 0) n = modem_line(m, greeting, 256, times.greeting_again_ms);
        bool dcd_low = dcd_watch && !t.line_state().dcd;
        // The modem's "NO CARRIER": the panel ended the call (a password it did not take).
        if (n < 0 || dcd_low || greeting == "NO CARRIER")
            return lost_while_greeting(t, times, phone, dcd_low);
        std::string shown = panel_text({(const uint8_t *)greeting.data(), greeting.size()}, 255);
        PanelGreeting g;
        if (!parse_panel_greeting(shown, g)) {
            log_line(ATTR_ERROR, "%s - неизвестное устройство. Прекращаем связь", shown.c_str());
            return failed_call(t, times);
        }
        if (g.version.empty())
            log_line(0, "Подтверждена связь с %s Уровень сигнала %d дБ", g.device.c_str(), g.dbm);
        else
            log_line(0, "Подтверждена связь с %s V%s Уровень сигнала %d дБ", g.device.c_str(),
                     g.version.c_str(), g.dbm);
        // Here device_name is the first five greeting characters, trimmed, plus ' V.' and the
        // version. This differs from the modem test, which keeps the whole answer.
        device_name = trimmed(shown.substr(0, 5));
        if (!g.version.empty()) device_name += " V." + g.version;
        device_title = device_name;
        for (const char *audio : {" аудио", " Аудио"}) {
            size_t at = device_title.find(audio);
            if (at != std::string::npos) device_title.resize(at);
        }
        firmware_major = firmware_version_of(device_name);
        hangup_item(1);
        noise_buffer.clear(); // a "NO CARRIER" of an earlier call is not this one's
        // Success leaves the link in call mode with the password accepted, and the caller gets 0.
        password_accepted = true;
        link_mode = LINK_MODE_CALL;
        log_serial_number(firmware_major);
        return 0;
    }
    switch (r) {
    case MODEM_ERROR:
        log_line(ATTR_ERROR, "Ошибка связи. Попытайтесь связаться еще раз");
        break;
    case MODEM_CME_ERROR: {
        int code = line_number(m);
        // Code 27 gets a message naming the dial string; other codes are logged as numbers.
        if (code == 27)
            log_line(ATTR_ERROR, "Ошибка в номере <%s>", dial.c_str());
        else
            log_line(ATTR_ERROR, "Ошибка связи %d. Попытайтесь связаться еще раз", code);
        break;
    }
    case MODEM_NO_DIALTONE:
    case MODEM_NO_CARRIER:
    case MODEM_NONE:
        log_line(ATTR_ERROR, "%s не отвечает", phone.c_str());
        break;
    case MODEM_BUSY:
        log_line(ATTR_ERROR, "%s занят", phone.c_str());
        break;
    case MODEM_ESC:
        log_line(ATTR_ERROR, "Звонок прерван");
        break;
    default:
        log_line(ATTR_ERROR, "%s неизвестный ответ %d", phone.c_str(), r);
        break;
    }
    return failed_call(t, times);
}

int remote_access_call(ByteTransport &t, const RemoteCallTimes &times,
                       const std::string &phonebook_path) {
    if (!remote_call_ui.choose) return 1;
    std::vector<PhoneEntry> book = phonebook_read(phonebook_path);
    std::vector<std::string> items = {"Ввести номер телефона и пароль"};
    for (const PhoneEntry &e : book)
        items.push_back(phonebook_item(e));
    int choice = remote_call_ui.choose(items);
    // A cancelled or out-of-range choice ends with 1 and no call.
    if (choice < 0 || choice >= (int)items.size()) return 1;
    PhoneEntry entry;
    if (choice == 0) {
        if (!remote_call_ui.manual_entry ||
            remote_call_ui.manual_entry(entry.phone, entry.password) != 0)
            return 1;
    } else {
        // Item 0 is manual entry, so book entries sit one place later in the menu.
        entry = book[(size_t)choice - 1];
    }
    for (;;) {
        if (dial_panel(t, times, entry.phone, entry.password) == 0) return 0;
        // The second phone is tried after waiting second_phone_ms for any line from the modem,
        // which is thrown away.
        if (!entry.phone2.empty()) {
            ModemDialogue m(t, times.modem);
            std::string ignored;
            modem_line(m, ignored, 256, times.second_phone_ms);
            if (dial_panel(t, times, entry.phone2, entry.password) == 0) return 0;
        }
        // When both phones have failed, the repeat callback decides whether the whole round runs
        // again.
        if (!remote_call_ui.repeat || !remote_call_ui.repeat()) return 1;
    }
}

int close_remote(ByteTransport &t, const RemoteCallTimes &times, bool quiet) {
    nonblocking_reads(t);
    ModemDialogue m(t, times.modem);
    // This is sent as data over the open call, before the modem is put back into command mode.
    modem_send_raw(m, "\r\nNO CARRIER\r\n"); // the panel ends its side of the call
    // The +++ escape with guard times is tried only while a carrier may be up: always when DCD is
    // not watched, and otherwise only while DCD is high.
    if (!dcd_watch || t.line_state().dcd) {
        modem_drain(m, times.guard_before_ms);
        modem_send_raw(m, "+++");
        modem_drain(m, times.guard_after_ms);
    }
    modem_forget(m);
    modem_command(m, nullptr, 0);
    bool no_carrier = false;
    // Collects result codes until none arrives within collect_ms, Esc is pressed or NO CARRIER
    // comes. H is sent only when no NO CARRIER was seen.
    for (;;) {
        int r = modem_result(m, times.collect_ms);
        if (r < 0 || r == MODEM_ESC) break;
        if (r == MODEM_NO_CARRIER) {
            no_carrier = true;
            break;
        }
    }
    if (!no_carrier) modem_command(m, "H", times.pause_ms);
    modem_drain(m, times.pause_ms);
    modem_reset(m, nullptr);
    // Whatever happened, the link is back in modem mode, the password is forgotten and the hang-up
    // item is disabled. The result is always 0.
    link_mode = LINK_MODE_MODEM;
    if (!quiet) log_timed(ATTR_ERROR, "Соединение разорвано");
    password_accepted = false;
    hangup_item(0);
    return 0;
}

void remote_call_install() {
    // hang_up goes to server_hang_up instead of close_remote when the link is a server link.
    link_hooks.remote_call = call_hook;
    link_hooks.modem_probe = probe_hook;
    link_hooks.hang_up = hang_up_hook;
}
