#pragma once
// The simulator's side of the line: a pseudo-terminal standing in for the direct serial
// cable (the configurator opens the slave side like a serial port), a GSM modem in front of
// it (sim/modem.h), or a TCP connection that the panel opens to a configurator server
// (sim/tcp_client.h).
//
// SimLine is the one interface the engine sees. The pseudo-terminal line reads the speed
// that the other side set on the slave (the master reports the slave's termios): while it
// differs from the panel's speed, bytes in both directions turn into garbage, as on a real
// line at the wrong speed. The engine paces its output at the panel's speed itself.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class SimLine {
public:
    virtual ~SimLine() = default;
    // Descriptor to poll for input, or -1 while the line is down.
    virtual int fd() const = 0;
    // Reads what has arrived, at most n bytes. Returns the count (0: nothing now), or -1 when
    // the line is gone (the other side closed the connection).
    virtual int receive(uint8_t *buf, size_t n) = 0;
    // Writes up to n bytes without waiting. Returns the count written (bytes that the line
    // cannot take now are lost, as on a wire nobody listens to) or -1 when the line is gone.
    virtual int send(const uint8_t *buf, size_t n) = 0;
    // True when the panel sends its invite on this kind of line (the direct line).
    virtual bool sends_invite() const = 0;
    // True when the listener has left much of the panel's output unread: the panel then
    // holds back its invite instead of piling invites up.
    virtual bool backlogged() = 0;
    // Hangs the line up and makes it again (a new pseudo-terminal behind the same link
    // name; TCP: the connection is closed and made again). Returns 0 or -1 with error.
    virtual int drop(std::string &error) = 0;
    // The device path (pty) or peer (TCP) for messages and the readiness line.
    virtual std::string name() const = 0;
    // A second descriptor to poll (-1 none) and what to do when it is readable: the
    // pseudo-terminal watches the configurator closing its side (see line.cpp).
    virtual int watch_fd() const { return -1; }
    virtual void watch_ready() {}
    // Lines with a clock of their own (a modem's dial, a connection made again): the
    // monotonic time in microseconds when tick() is due (-1 none), and the tick.
    virtual int64_t due_us() const { return -1; }
    virtual void tick(int64_t /*now_us*/) {}
    // The panel restarts and hears nothing before back_us (monotonic microseconds): a call or
    // a connection through this line ends with it.
    virtual void panel_restarted(int64_t /*back_us*/) {}
    // The next event of the line for the controlling side ("" none), said as "k480sim EVENT".
    virtual std::string take_event() { return ""; }
    // The panel's own speed from now on (its loader may run at another one); the pseudo-
    // terminal garbles what crosses at another speed. TCP: nothing.
    virtual void set_speed(unsigned baud) { (void)baud; }
};

// The events a line keeps for the engine (SimLine::take_event), in order.
struct LineEvents {
    std::deque<std::string> waiting;
    void add(std::string event) { waiting.push_back(std::move(event)); }
    std::string take() {
        if (waiting.empty()) return "";
        std::string e = std::move(waiting.front());
        waiting.pop_front();
        return e;
    }
};

// The monotonic clock of the lines' timers, in microseconds.
int64_t line_now_us();

// Opens a pseudo-terminal line at baud (its slave is put in raw mode at that speed) and,
// when link_path is not empty, points the symbolic link link_path at the slave. An existing
// link_path is replaced only when it is a symbolic link. Returns nullptr with error.
std::unique_ptr<SimLine> pty_line_open(unsigned baud, const std::string &link_path,
                                       std::string &error);

// termios speed constant of a baud rate, or 0 when the rate is not supported.
unsigned baud_to_speed(unsigned baud);
