/*
 * Runs the AT dialogue with the modem over a ByteTransport. Each reader takes its bytes from
 * next_byte, which serves pending first and refills it with one transport read per step. Only
 * empty steps are charged to the Wait's quiet budget, while the clock deadline bounds the whole
 * wait. modem_result, modem_line and modem_drain share pending and taken, so bytes after a
 * completed result stay for the next call, and modem_reset ends with an empty buffer and matcher.
 */
#include "link/modem.h"

#include <algorithm>

#include "base/log.h"
#include "base/options.h"
#include "link/link.h"
#include "platform/clock.h"

namespace {

// Every text starts with LF, so an LF restarts all entries at 1; CONNECT and the texts ending in
// ": " complete before their value, which modem_line then reads.
constexpr const char *kResults[MODEM_RESULTS] = {
    "\nOK\r",    "\nERROR\r", "\n+CME ERROR: ", "\nNO DIALTONE\r", "\nBUSY\r",  "\nNO CARRIER\r",
    "\nCONNECT", "\n+CSQ: ",  "\n+CPIN: ",      "\n+CREG: ",       "\n+CPAS: ",
};

// One wait: the quiet time it may still spend and the clock's bound.
struct Wait {
    int quiet_left;
    int64_t deadline;
    bool busy;             // turn the busy indicator once a quiet step
    int64_t next_look = 0; // Esc between reads of a line that keeps talking
};

Wait wait_for(int quiet_ms, int bound_ms, bool busy) {
    return Wait{quiet_ms, mono_ms() + bound_ms, busy};
}

// The next received byte (0..255), or MODEM_NONE when the wait is over, MODEM_ESC,
// MODEM_PORT_FAILED.
int next_byte(ModemDialogue &m, Wait &w) {
    for (;;) {
        if (m.taken < m.pending.size()) return (uint8_t)m.pending[m.taken++];
        m.pending.clear();
        m.taken = 0;
        if (w.quiet_left <= 0 || mono_ms() >= w.deadline) return MODEM_NONE;
        // Example: quiet_left 250 with step_ms 100 gives reads of 100, 100 and 50 ms; the floor of
        // 1 still makes progress when step_ms is 0.
        int step = std::max(1, std::min(w.quiet_left, m.times.step_ms));
        uint8_t piece[128];
        size_t got = 0;
        int rc = m.transport->read(piece, sizeof piece, got, step);
        // An empty read costs its full step even when the transport returned at once, which is how
        // a MemoryTransport wait ends without sleeping.
        if (rc == LINK_TIMEOUT || (rc == 0 && got == 0)) {
            w.quiet_left -= step;
            if (w.busy) busy_indicator_step();
            continue;
        }
        if (rc == LINK_ESC) return MODEM_ESC;
        if (rc) {
            m.last_error = rc;
            return MODEM_PORT_FAILED;
        }
        m.pending.assign((const char *)piece, got);
        int64_t now = mono_ms();
        // While data keeps arriving no empty step occurs, so Esc is polled here, at most once per
        // 20 ms.
        if (now >= w.next_look) {
            w.next_look = now + 20;
            if (link_esc_pending()) return MODEM_ESC;
        }
    }
}

} // namespace

const char *modem_result_text(int index) {
    return index >= 0 && index < MODEM_RESULTS ? kResults[index] : "";
}

int modem_match(ModemMatcher &matcher, uint8_t byte) {
    int found = MODEM_NONE;
    for (int i = 0; i < MODEM_RESULTS; i++) {
        const char *text = kResults[i];
        uint8_t &at = matcher.position[(size_t)i];
        // Example: LF, O, K move the OK entry to 1, 2, 3, and CR reaches its terminator, so index
        // 0 is returned and its position restarts at 0.
        if ((uint8_t)text[at] == byte) {
            at++;
            if (text[at] == '\0') {
                at = 0;
                if (found == MODEM_NONE) found = i;
            }
        } else {
            at = (uint8_t)text[0] == byte ? 1 : 0;
        }
    }
    return found;
}

int modem_send_raw(ModemDialogue &modem, const std::string &bytes) {
    int rc = modem.transport->write({(const uint8_t *)bytes.data(), bytes.size()}, -1);
    if (rc) {
        modem.last_error = rc;
        return MODEM_PORT_FAILED;
    }
    return 0;
}

int modem_command(ModemDialogue &modem, const char *text, int wait_ms) {
    std::string line = "AT";
    if (text) line += text;
    line += '\r';
    if (modem_send_raw(modem, line) != 0) return MODEM_PORT_FAILED;
    // With wait_ms 0 the result stays in the transport for a later modem_result or modem_line.
    return wait_ms > 0 ? modem_result(modem, wait_ms) : MODEM_NONE;
}

int modem_result(ModemDialogue &modem, int ms) {
    Wait w = wait_for(ms, ms, true);
    for (;;) {
        int b = next_byte(modem, w);
        // MODEM_ESC is positive, so it is tested apart from the negative codes.
        if (b < 0 || b == MODEM_ESC) return b;
        int found = modem_match(modem.matcher, (uint8_t)b);
        if (found != MODEM_NONE) return found;
    }
}

int modem_line(ModemDialogue &modem, std::string &line, size_t size, int ms) {
    line.clear();
    Wait w = wait_for(ms, ms, false);
    for (;;) {
        int b = next_byte(modem, w);
        if (b < 0 || b == MODEM_ESC) return b;
        if (b == '\r') return (int)line.size();
        if (b == '\n') continue;
        // Characters past size - 1 are still consumed, so the next call starts after this line's
        // CR.
        if (line.size() + 1 < size) line += (char)b;
    }
}

int modem_drain(ModemDialogue &modem, int quiet_ms) {
    if (quiet_ms <= 0) quiet_ms = modem.times.drain_quiet_ms;
    Wait w = wait_for(quiet_ms, quiet_ms + modem.times.drain_extra_ms, false);
    for (;;) {
        int b = next_byte(modem, w);
        if (b == MODEM_NONE) return 0;
        if (b < 0 || b == MODEM_ESC) return b;
        if (b == '\r') w.quiet_left = quiet_ms; // a whole line came: the quiet time starts again
    }
}

void modem_forget(ModemDialogue &modem) {
    modem.pending.clear();
    modem.taken = 0;
    modem.matcher = ModemMatcher{};
}

void modem_reset(ModemDialogue &modem, const char *reason) {
    if (reason && expert_level >= 2) log_line(0, "%s", reason);
    modem_command(modem, "E0", modem.times.result_ms);
    modem_drain(modem);
    // Forgetting after the drain drops bytes left in pending and partial matcher positions that
    // could otherwise complete a result early in the next command.
    modem_forget(modem);
    modem.transport->purge();
}
