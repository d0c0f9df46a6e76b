#pragma once
// The byte transport under the panel protocol: one interface with a serial (termios), an
// in-memory (tests) and, later, a TCP implementation. The protocol sees nothing else.
//
// Every wait is bounded: reads wait up to their time-out (and end early when the user
// presses Esc, see link_set_key_poll), writes and drains give up with LINK_TIMEOUT when
// the line stalls. Results are 0 for success or an error code (below, or an errno value).
#include <cstddef>
#include <cstdint>
#include <span>

constexpr int LINK_NOT_OPEN = 6;        // operation on a closed transport
constexpr int LINK_ALREADY_OPEN = 1247; // open of an open port
constexpr int LINK_TIMEOUT = 1460;      // read, write or drain time-out
constexpr int LINK_CLOSED = -3;         // the peer closed the connection
constexpr int LINK_ESC = -100909;       // the user pressed Esc while waiting

// State of the modem input lines (a transport without them reports every line present).
struct LineState {
    bool dcd = true;
    bool cts = true;
    bool dsr = true;
    bool ring = false;
};

class ByteTransport {
public:
    virtual ~ByteTransport() = default;
    virtual bool is_open() const = 0;
    // Sends every byte within timeout_ms (a negative value: a bound from the line speed).
    // Returns 0, LINK_TIMEOUT when the line stalls, LINK_NOT_OPEN, or an errno value.
    virtual int write(std::span<const uint8_t> bytes, int timeout_ms) = 0;
    // Waits up to timeout_ms for the first byte, then takes what has arrived, up to size.
    // Returns 0 with got > 0 (got may be 0 only when timeout_ms is 0), LINK_TIMEOUT,
    // LINK_ESC, LINK_CLOSED, LINK_NOT_OPEN or an errno value (got 0 then).
    virtual int read(uint8_t *buffer, size_t size, size_t &got, int timeout_ms) = 0;
    // Drops whatever waits to be received or sent. Returns 0 or an error code.
    virtual int purge() = 0;
    // Waits until every written byte has left, at most timeout_ms. Returns 0,
    // LINK_TIMEOUT (stalled line) or an error code.
    virtual int drain(int timeout_ms) = 0;
    virtual LineState line_state() = 0;
};

// The keyboard hook that keeps Esc live during waits. fd: a descriptor that becomes
// readable when a key arrives (-1 none: waits then look at the hook every 50 ms);
// esc_pending: takes the waiting keys and returns true when one of them was Esc. Without a
// hook the real terminal (platform/terminal.h) is watched when one is open; the memory
// terminal is not (its scripted keys belong to the screens under test).
using EscPendingFn = bool (*)();
void link_set_key_poll(int fd, EscPendingFn esc_pending);
// True when the hook reports Esc (false without a hook).
bool link_esc_pending();
// Waits up to timeout_ms for events on fd together with the keyboard. Returns 1 ready,
// 0 time-out, LINK_ESC, or -errno. EINTR is retried with the remaining time.
int link_wait_fd(int fd, short events, int timeout_ms);
// Sleeps ms without busy waiting (poll with no descriptors).
void link_sleep_ms(int ms);
