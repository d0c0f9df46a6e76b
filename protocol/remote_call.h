#pragma once
// The GSM data call to a panel: the modem test of the connection probe, the remote-access
// choice (phone book `modem.txt` or a typed phone and password), the call itself (the modem's
// readiness, the bearer, the dial, the panel's password line and its greeting) and the
// hang-up ("Закрыть сеанс удаленного доступа").
//
// The engines take the byte transport of the modem and their waits as arguments; the program
// runs them on link_transport() through link_hooks (remote_call_install), with the waits of
// remote_call_times() (the modem's own values, shrunk like the exchanges' for tests against a
// silent simulator). The screens come from the shell through remote_call_ui; without them no
// call is made.
//
// A lost call is noticed by the frame layer (link_lost_check): the DCD line when it is
// watched, or the modem's "NO CARRIER" among the bytes received outside frames.
#include <string>
#include <vector>

#include "link/modem.h"

struct RemoteCallTimes {
    ModemTimes modem;
    int cpas_ms = 1000;           // the "+CPAS" state
    int pause_ms = 500;           // between two "+CPAS" tries; the bearer's result
    int dial_ms = 120000;         // the dial's result
    int greeting_ms = 10000;      // the panel's greeting after the password line
    int greeting_again_ms = 1000; // one more line after an empty one
    int second_phone_ms = 2000;   // the modem's output before the second phone is dialled
    int guard_before_ms = 3500;   // quiet before "+++"
    int guard_after_ms = 1000;    // quiet after "+++"
    int collect_ms = 100;         // each wait for results of the hang-up's empty command
};
// The program's waits, shrunk by exchange_state.timeout_percent.
RemoteCallTimes remote_call_times();

// The screens of the remote access (CP866 texts).
struct RemoteCallUi {
    // The remote-access menu with the items given (above them the lines "Выберите вызываемое
    // устройство или", "нажмите Esc для отказа от соединения" and an empty one). Returns the
    // chosen item (0-based) or -1 for Esc.
    int (*choose)(const std::vector<std::string> &items) = nullptr;
    // The manual entry dialog " Удаленный доступ (ESC отменяет ввод) ". Returns 0 with the
    // phone and the password, or 27 for Esc.
    int (*manual_entry)(std::string &phone, std::string &password) = nullptr;
    // The box " Внимание! " "Для повтора дозвона нажмите Enter". True for Enter.
    bool (*repeat)() = nullptr;
};
extern RemoteCallUi remote_call_ui;

// The modem test of the connection probe on line t (after the panel's invite did not come).
// Returns 2 the panel answered itself ("K480..." to "I3"; device_name and *major set), 1 a GSM
// modem ready (DCD watching set up), 0 a modem that is not usable, -1 nothing answered, -19 Esc.
int modem_test(ByteTransport &t, const RemoteCallTimes &times, bool log, int *major);
// Calls phone and sends the password line "P<password>\r" once connected, then checks the
// panel's greeting. Returns 0 connected (link_mode 2, password_accepted set), or 1 (reported;
// the modem has been hung up).
int dial_panel(ByteTransport &t, const RemoteCallTimes &times, const std::string &phone,
               const std::string &password);
// The remote-access choice and the call: phone book entries (each with its second phone when
// the first fails), the typed phone, and "Для повтора дозвона нажмите Enter" after a failed
// call. Returns 0 connected, 1 not connected.
int remote_access_call(ByteTransport &t, const RemoteCallTimes &times,
                       const std::string &phonebook_path);
// Ends the call: the hang-up text for the panel, "+++" (unless DCD is watched and already low),
// "AT" and "ATH" unless the modem reports "NO CARRIER"; link_mode 1, the password forgotten,
// the hang-up item greyed. Unless quiet logs "Соединение разорвано". Returns 0.
int close_remote(ByteTransport &t, const RemoteCallTimes &times, bool quiet);

// A greeting of the panel after the password line: "K480... CSQ nn [V version]".
struct PanelGreeting {
    std::string device;  // the text before "CSQ", without trailing blanks
    std::string version; // after " V " ("" none)
    int dbm = 0;         // 2 x signal - 113
};
// True when line qualifies: longer than 15 characters, starting with "K480", "CSQ" after the
// first 4 characters.
bool parse_panel_greeting(const std::string &line, PanelGreeting &greeting);

// Fills link_hooks.remote_call, modem_probe and hang_up (on the server link the hang-up is the
// server's, protocol/server_link.h).
void remote_call_install();
