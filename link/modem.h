#pragma once
// The GSM modem's command dialogue on a byte transport: AT commands, the recognition of the
// modem's results, its lines, and drains.
//
// A ModemDialogue reads the transport it is given (the serial port of the modem, or a test's
// in-memory line) through its own small buffer; the result matcher and the line reader take
// their bytes from that buffer, so what one leaves unread the other sees. Every wait is bounded
// twice: by its quiet time (the reads that found nothing, in steps of times.step_ms; a
// transport that answers "nothing" at once uses the time up at once) and by the clock, so that
// a modem that never falls quiet cannot hold a wait or a drain for ever.
//
//     ModemDialogue modem(link_port, times);
//     int r = modem_command(modem, "+CPIN?", 500);   // MODEM_CPIN, MODEM_OK, ..., or below 0
//     std::string rest;
//     modem_line(modem, rest, 64, 500);              // "READY"
#include <array>
#include <cstdint>
#include <string>

#include "link/transport.h"

// Indexes of the modem's results (the texts of modem_result_text).
enum ModemResult {
    MODEM_OK = 0,
    MODEM_ERROR = 1,
    MODEM_CME_ERROR = 2,
    MODEM_NO_DIALTONE = 3,
    MODEM_BUSY = 4,
    MODEM_NO_CARRIER = 5,
    MODEM_CONNECT = 6,
    MODEM_CSQ = 7,
    MODEM_CPIN = 8,
    MODEM_CREG = 9,
    MODEM_CPAS = 10,
    MODEM_RESULTS = 11,
};
constexpr int MODEM_NONE = -1;        // no result within the time (or no wait asked for)
constexpr int MODEM_PORT_FAILED = -2; // the transport failed (its code in last_error)
constexpr int MODEM_ESC = 10023;      // the user pressed Esc while waiting

// The waits of the dialogue, in milliseconds.
struct ModemTimes {
    int result_ms = 500;       // a command's result, unless the caller says otherwise
    int step_ms = 100;         // one step of a wait (the busy indicator turns once a step)
    int drain_quiet_ms = 500;  // a drain ends when no line came for this long
    int drain_extra_ms = 2000; // ... or this long after its quiet time, while lines keep coming
};

// The matcher's position in each result text.
struct ModemMatcher {
    std::array<uint8_t, MODEM_RESULTS> position{};
};

// The text of result index (LF and CR as in the modem's output), "" outside the table.
const char *modem_result_text(int index);
// Runs one received byte through the matcher: each entry whose next character it is advances,
// the others start again (at 1 when the byte is their first character). Returns the index of
// the first entry in table order that the byte completes (its position then starts again),
// or MODEM_NONE.
int modem_match(ModemMatcher &matcher, uint8_t byte);

struct ModemDialogue {
    ModemDialogue(ByteTransport &line, const ModemTimes &waits = {})
        : transport(&line), times(waits) {}
    ByteTransport *transport;
    ModemTimes times;
    ModemMatcher matcher;
    std::string pending; // received, not yet taken
    size_t taken = 0;    // bytes of pending already taken
    int last_error = 0;  // the transport's code of the last MODEM_PORT_FAILED
};

// Writes "AT", text (nullptr: none) and a carriage return. With wait_ms > 0 returns
// modem_result(wait_ms), else MODEM_NONE at once; MODEM_PORT_FAILED when the write failed.
int modem_command(ModemDialogue &modem, const char *text, int wait_ms);
// Writes bytes as they are ("+++", the hang-up text). Returns 0 or MODEM_PORT_FAILED.
int modem_send_raw(ModemDialogue &modem, const std::string &bytes);
// Reads and matches until a result is complete. Returns its index, MODEM_NONE when none came
// within ms, MODEM_ESC, or MODEM_PORT_FAILED. Turns the busy indicator once a step.
int modem_result(ModemDialogue &modem, int ms);
// Collects one line: CR ends it, LF is dropped, at most size - 1 characters are kept (the rest
// up to the CR is read and dropped). Returns the count kept, MODEM_NONE when no CR came within
// ms, MODEM_ESC, or MODEM_PORT_FAILED.
int modem_line(ModemDialogue &modem, std::string &line, size_t size, int ms);
// Reads and drops lines until quiet_ms (0: times.drain_quiet_ms) pass without one, at most
// times.drain_extra_ms longer. Returns 0, MODEM_ESC or MODEM_PORT_FAILED.
int modem_drain(ModemDialogue &modem, int quiet_ms = 0);
// Starts the dialogue afresh: logs the reason (when given, with expert_level 2 or more), sends
// "E0" and waits for its result, drains, drops what is buffered and what the transport holds,
// and resets the matcher.
void modem_reset(ModemDialogue &modem, const char *reason);
// Forgets what is buffered and resets the matcher (the transport is not touched).
void modem_forget(ModemDialogue &modem);
