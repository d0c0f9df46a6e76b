#pragma once
// The terminal to the panel: "Терминал", "Обновить прошивку K480" (a terminal dialogue with the
// panel's loader followed by the XMODEM upload of a firmware file) and the adjuster's terminal
// with the bus locked ("Терминал наладчика c блокировкой шины").
//
// The terminal window takes the whole screen but the last line, which is the input line. What
// the panel sends is shown (its out-of-band blocks and invites left out) and appended to the
// log file "terminal%d.log"; typed lines are sent to the panel when Enter is pressed, and kept
// in a history of 20 lines for the whole run (a "pass:" line with its password is never kept,
// and its password is never shown). In loader mode every typed character goes to the panel at
// once. F10 leaves.
//
// device_terminal runs with the panel's time-outs; terminal_command takes them (and the key
// source) as arguments, so that tests run it against a silent panel in a fraction of the time.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "firmware/xmodem.h"

// Mode flags of device_terminal: bit 0 the log file, bit 1 the firmware update, bit 3 the
// adjuster's terminal. "Терминал" passes 1, "Обновить прошивку K480" 3, n_terminal 9.
constexpr int TERM_LOG = 1;
constexpr int TERM_FIRMWARE = 2;
constexpr int TERM_ADJUSTER = 8;

// Ctrl-F12: switches the out-of-band filter.
constexpr int K4_CTRL_F12 = 0x8A00;

// The loader's speed when it does not run at the working speed.
constexpr unsigned LOADER_BAUD = 19200;

struct TerminalTimes {
    int poll_ms = 50;            // wait for the panel's bytes before the keyboard is looked at
    int loader_switch_ms = 2000; // the panel restarts into its loader before the port goes to 19200
    int settle_ms = 100;         // pauses around a re-opened port and after "ate1"/"atq512"
    int start_loader_ms = 2000;  // reply wait of the loader start (0x0E), 3 tries
    int restart_ms = 15000;      // after an upload: how long the panel may take to answer again
    XmodemTimes xmodem;
};

struct TerminalSetup {
    TerminalTimes times;
    // A key within ms milliseconds, 0 for none. Empty: the keyboard.
    std::function<int(int ms)> read_key;
};

// The panel's values, with the waits of the exchanges scaled as exchange_state says.
TerminalSetup terminal_setup();

// The terminal in mode flags on the current link. Returns 0; 1 when a precondition failed
// after the link was opened; -1 when a port idle for long could not be opened again.
int device_terminal(int flags);
int terminal_command(int flags, const TerminalSetup &setup);
// "Терминал наладчика c блокировкой шины": the adjuster mode (0x23), the terminal in mode 9,
// the adjuster mode left again (0x22). Returns 0.
int n_terminal(int value);

// --- Parts of the terminal, tested on their own ------------------------------------------------

// What is shown of the panel's bytes: out-of-band blocks AB BA L (L 7..255, then L - 1 bytes;
// another length ends the block at once) are left out while oob_on is set, invite frames
// always (their bytes are held while they match, a repeated 0xFE at the second position
// too, and shown when the match breaks).
struct TerminalFilter {
    bool oob_on = true;
    int oob_state = 0; // 0 outside, 1 after AB, 2 after AB BA, 3 inside the block
    int oob_left = 0;
    std::string held; // invite bytes held while they match
    size_t invite_index = 0;
};
// Feeds one received byte; appends to shown what is to be shown now.
void terminal_filter(TerminalFilter &f, uint8_t byte, std::string &shown);

// The typed lines: at most TERMINAL_HISTORY_LINES of at most TERMINAL_LINE_MAX characters.
constexpr size_t TERMINAL_HISTORY_LINES = 20;
constexpr size_t TERMINAL_LINE_MAX = 79;
struct TerminalHistory {
    std::vector<std::string> lines; // oldest first
    size_t pos = 0;                 // the entry shown last; lines.size(): none yet
};
// The history of the run (terminal_history = TerminalHistory{} forgets it).
extern TerminalHistory terminal_history;
// Adds a line (cut to TERMINAL_LINE_MAX) unless it equals the most recent one; drops the
// oldest beyond TERMINAL_HISTORY_LINES. A "pass:" line is not kept.
void history_add(TerminalHistory &h, const std::string &line);
// The next older (or newer) entry, wrapping; "" when the history is empty.
std::string history_step(TerminalHistory &h, bool older);
// The input line as shown: the characters after "pass:" as '*'.
std::string input_shown(const std::string &line);

// The F5 step of the loader dialogue: the firmware file chosen and read, the loader's NAK
// awaited, the blocks sent with the progress window " Загрузка прошивки ". Every failure
// sends the cancel sequence and is shown in a " Ошибка! " box. Returns an XmodemResult, or
// -1 when no file was sent (none chosen, or it could not be read).
int xmodem_send_file(ByteTransport &t, const XmodemTimes &times);
