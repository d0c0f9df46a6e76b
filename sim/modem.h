#pragma once
// The GSM modem in front of the simulated panel (k480sim --modem): the configurator talks to a
// modem on the pseudo-terminal, dials, and reaches the panel through a data call.
//
// In command mode the modem answers the AT commands the configurator sends: echo on and off
// (E0/E1), verbose or numeric results (V1/V0), I3 (its model), &C1, &D0, G0, +IFC, +CPIN?,
// +CREG?, +CPAS, +CBST, +CSQ, H, and D<phone>. A dial ends after ModemSettings::dial_ms with
// the result set for it: "CONNECT 9600", "BUSY", "NO CARRIER" (nobody answers), "NO DIALTONE",
// "ERROR", "+CME ERROR: 27" or nothing at all. After CONNECT the panel waits for its password
// line "P<password>\r": a good one is answered with the greeting "K480 CSQ <level> V <version>"
// and the call carries frames both ways (without invites); a wrong one ends the call. "+++"
// after a quiet second returns to command mode ("OK", the call stays until "ATH"); the
// configurator's "\r\nNO CARRIER\r\n" makes the panel hang up; a dropped line (fault "drop") or a
// restarting panel loses the carrier ("NO CARRIER" to the configurator).
//
// Events for the controlling side (take_event): "call PHONE", "call connected", "call refused
// (password)", "call ended", "carrier lost", "dial RESULT".
#include <functional>
#include <memory>
#include <string>

#include "sim/line.h"

enum DialResult {
    DIAL_CONNECT,
    DIAL_BUSY,
    DIAL_NO_ANSWER,
    DIAL_NO_DIALTONE,
    DIAL_ERROR,
    DIAL_CME27,
    DIAL_SILENT
};

struct ModemSettings {
    DialResult dial = DIAL_CONNECT; // the result of the next dials
    int dial_count = 0;             // that many dials get it, then CONNECT (0: every dial)
    int dial_ms = 500;              // a dial takes this long
    int guard_ms = 500;             // quiet before "+++"
};

// What the modem needs of the panel behind it.
struct ModemPanel {
    std::function<bool(const std::string &password)> log_in; // the password line: true accepted
    std::function<std::string()> greeting;                   // the greeting line (no line end)
    std::function<void()> call_ended;                        // the panel's session ends
};

// Parses "connect|busy|noanswer|nodialtone|error|cme27|silent[:N]". Returns 0, or -1.
int modem_parse_dial(const std::string &text, ModemSettings &settings);
// Wraps a pseudo-terminal line: the modem answers on it, the panel is reached through calls.
std::unique_ptr<SimLine> modem_line_open(std::unique_ptr<SimLine> pty,
                                         const ModemSettings &settings, ModemPanel panel);
// Sets the dial result of a modem line (control command "dial ..."). Returns false for another
// kind of line.
bool modem_set_dial(SimLine &line, const ModemSettings &settings);
