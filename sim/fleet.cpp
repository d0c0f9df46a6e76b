/*
 * Simulates a fleet of panels that each call configurator servers over TCP on a schedule, all in
 * one poll loop. fleet_open checks the settings, marks a seeded share of panels faulty and sets
 * each panel up with its device number, password, serial, journal, home server and a staggered
 * first call. fleet_run keeps a min-heap of per-panel wake times: due entries go to Loop::timer,
 * which moves panels through idle, connecting and connected, and socket events go to Loop::io.
 * Requests pass through sim_answer as in the single-panel engine, with fleet faults acting on top.
 */
#include "sim/fleet.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <queue>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "protocol/frame.h"
#include "sim/answer.h"
#include "sim/journal_sim.h"
#include "sim/panel_control.h"
#include "sim/tcp_client.h"

// How a panel of the fleet misbehaves.
enum FleetFault { FLEET_SOUND, FLEET_RULES, FLEET_CUT, FLEET_SILENT, FLEET_STRANGER };
// Where a panel of the fleet is.
enum FleetState { FLEET_IDLE, FLEET_CONNECTING, FLEET_CONNECTED, FLEET_OFF };

namespace {

// Checked only when data arrives, so a stale partial frame is discarded at the next read rather
// than by a timer.
constexpr int64_t FRAME_GAP_US = 500000; // a frame left unfinished this long is dropped
constexpr size_t WRITES_KEPT = 64;       // write log lines a panel keeps in memory
// Sent without its terminating zero, once per chunk of bytes a stranger receives.
constexpr const char STRANGER_TEXT[] = "K480 hello, who is there?\r\n";

// Indexed by FleetFault, so its order must follow the enum.
const char *const FAULT_NAMES[] = {"none", "rules", "cut", "silence", "stranger"};

int64_t mono_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// The local time as microseconds since 1970 of a clock that shows it, minus the monotonic
// time: a panel's clock is the monotonic time plus this.
int64_t local_clock_offset() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    // timegm reads the broken-down local time as if it were UTC: two hours east of UTC, a moment
    // at 10:00 UTC yields the value of 12:00, from which the monotonic time is then subtracted.
    localtime_r(&ts.tv_sec, &tm);
    return ((int64_t)timegm(&tm) * 1000000 + ts.tv_nsec / 1000) - mono_us();
}

// Also serves as a stateless hash of a counter: the same seed always yields the same shuffle, cut
// points and journal seeds.
uint64_t mix(uint64_t x) { // splitmix64
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The 13-digit serial number of panel i: the base's first 12 digits plus i, with its EAN-13
// check digit ("" stays "": no serial number).
std::string serial_of(const std::string &base, int i) {
    // Base "4000000000006" with i = 3 gives "400000000003", weighted sum 4 + 3×3 = 13 and check
    // digit 7, so "4000000000037"; anything that is not 13 digits comes back unchanged.
    if (base.size() != 13 || base.find_first_not_of("0123456789") != std::string::npos) return base;
    // The 12-digit number wraps round rather than growing a digit.
    unsigned long long n = (std::stoull(base.substr(0, 12)) + (unsigned)i) % 1000000000000ull;
    char digits[16];
    snprintf(digits, sizeof digits, "%012llu", n);
    int sum = 0;
    for (int k = 0; k < 12; k++)
        sum += (digits[k] - '0') * (k % 2 ? 3 : 1);
    return std::string(digits) + (char)('0' + (10 - sum % 10) % 10);
}

uint16_t get_u16(std::span<const uint8_t> p, size_t at) {
    // Little-endian: bytes 0x34 0x12 give 0x1234; at + 1 must lie within the span.
    return (uint16_t)(p[at] | (p[at + 1] << 8));
}

// A resolved server address; name is kept for messages and the counts line.
struct Server {
    std::string name;
    sockaddr_storage address = {};
    socklen_t length = 0;
};

int resolve(const std::string &target, Server &out, std::string &error) {
    out.name = target;
    return tcp_resolve(target, out.address, out.length, error);
}

} // namespace

// One simulated panel: its memory, faults, live journal, connection state, buffers, heap entry and
// counters.
struct FleetPanel {
    Panel panel;
    std::vector<FaultRule> faults;
    SimJournalLive journal;
    FleetFault fault = FLEET_SOUND;
    unsigned devnum = 0;
    FleetState state = FLEET_IDLE;
    int fd = -1;
    int home = 0, server = 0, tried = 0; // servers: the home one, the one tried, how many
    int reached = -1;                    // the last server reached
    int active = -1;                     // position in the list of open connections
    int64_t call_at = 0;                 // the next scheduled call
    int64_t deadline = 0;                // end of the connection attempt / of the silence
    int64_t quiet_until = 0;             // restarting: no call before this
    int64_t clock_offset = 0;            // the panel's clock minus the monotonic time
    FrameReceiver rx;
    int64_t last_rx = 0;
    std::vector<uint8_t> tx;
    size_t tx_done = 0;
    std::vector<uint8_t> delayed; // a reply held back by a delay fault ...
    int64_t delayed_due = -1;     // ... until then
    int call_requests = 0;        // requests of this connection
    int cut_at = 0;               // the request of this connection that is cut (0 none)
    // A heap entry whose time differs from this is stale and skipped when popped.
    int64_t timer = -1;           // the time of this panel's entry in the timer queue
    // A counter fed to mix for cut points; fleet_open seeds it per panel.
    uint64_t random = 1;
    FleetCounts counts;
};

namespace {

using Say = std::function<void(const std::string &)>;

// The state of one fleet_run: resolved servers, the compact list of panels holding a socket, the
// timer heap ordered earliest first, and the last summary said.
struct Loop {
    SimFleet &fleet;
    const Say &say;
    std::vector<Server> servers;
    std::vector<int> active; // panels with a socket
    std::priority_queue<std::pair<int64_t, int>, std::vector<std::pair<int64_t, int>>,
                        std::greater<>>
        timers;
    FleetCounts last_summary;
    bool summary_said = false;

    void tell(FleetPanel &p, const std::string &what) {
        if (fleet.config.verbose) say("k480sim panel " + std::to_string(p.devnum) + " " + what);
    }

    // IDLE waits for the later of its call time and restart quiet, CONNECTING for its connect
    // deadline, CONNECTED for the idle deadline or an earlier delayed reply; OFF wants no timer
    // (-1).
    int64_t wants(const FleetPanel &p) const {
        switch (p.state) {
        case FLEET_IDLE:
            return std::max(p.call_at, p.quiet_until);
        case FLEET_CONNECTING:
            return p.deadline;
        case FLEET_CONNECTED:
            return p.delayed_due >= 0 ? std::min(p.deadline, p.delayed_due) : p.deadline;
        case FLEET_OFF:
            break;
        }
        return -1;
    }

    // Puts the panel into the timer queue when it wants to be woken sooner than its entry
    // there; an entry that comes too early finds nothing due and is put back later.
    void schedule(int i) {
        FleetPanel &p = fleet.panels[(size_t)i];
        int64_t due = wants(p);
        // Nothing is pushed when no timer is wanted or an entry at or before due exists; a panel
        // with an entry at 5 s that now wants 7 s keeps it, and when it fires with nothing due
        // fleet_run clears timer and schedule pushes 7 s.
        if (due < 0 || (p.timer >= 0 && p.timer <= due)) return;
        p.timer = due;
        timers.push({due, i});
    }

    void open_socket(int i, int fd) {
        FleetPanel &p = fleet.panels[(size_t)i];
        p.fd = fd;
        p.active = (int)active.size();
        active.push_back(i);
    }

    // Swap-remove keeps active compact in constant time: with active [4, 9, 2], closing panel 4
    // moves panel 2 into slot 0 and sets its position to 0; closing the last entry moves it onto
    // itself before the pop.
    void close_socket(FleetPanel &p) {
        if (p.fd < 0) return;
        close(p.fd);
        p.fd = -1;
        int last = active.back();
        active[(size_t)p.active] = last;
        fleet.panels[(size_t)last].active = p.active;
        active.pop_back();
        p.active = -1;
    }

    // The next call on the panel's schedule after now.
    void next_call(FleetPanel &p, int64_t now) {
        int64_t step = (int64_t)fleet.config.poll_ms * 1000;
        // Advances by whole poll steps past now, so the panel keeps its place in the cycle: with
        // poll_ms 60000, a call due at 10 s seen at 130 s moves 3 steps to 190 s; a call still
        // ahead is left alone.
        if (p.call_at <= now) p.call_at += ((now - p.call_at) / step + 1) * step;
    }

    void end_call(FleetPanel &p, int64_t now) {
        close_socket(p);
        p.state = FLEET_IDLE;
        frame_rx_reset(p.rx);
        p.tx.clear();
        // shrink_to_fit frees the buffer, since panels spend most of their time idle between
        // calls.
        p.tx.shrink_to_fit();
        p.tx_done = 0;
        p.delayed.clear();
        p.delayed_due = -1;
        // Every call starts logged out.
        p.panel.logged_in = false;
        next_call(p, now);
        tell(p, "disconnected");
    }

    void connected(FleetPanel &p, int64_t now) {
        p.state = FLEET_CONNECTED;
        p.reached = p.server;
        p.counts.connected++;
        // A connection to any server other than the home one counts as a failover.
        if (p.server != p.home) p.counts.failovers++;
        int on = 1;
        // TCP_NODELAY sends each small reply frame at once instead of holding it to coalesce.
        setsockopt(p.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        frame_rx_reset(p.rx);
        p.call_requests = 0;
        // A cut ends the connection at its 3rd to 12th request, before that request is answered.
        p.cut_at = 0;
        // A panel that cuts does it on every other connection, so its jobs do get done.
        if (p.fault == FLEET_CUT && p.counts.connected % 2 == 1)
            p.cut_at = 3 + (int)(mix(p.random++) % 10);
        // Any data received pushes this deadline back; a connection silent for idle_ms is ended by
        // the timer.
        p.deadline = now + (int64_t)fleet.config.idle_ms * 1000;
        tell(p, "connected " + servers[(size_t)p.server].name);
    }

    // Tries the panel's current server; on failure the next one, once round the list.
    void try_connect(int i, int64_t now) {
        FleetPanel &p = fleet.panels[(size_t)i];
        // tried counts servers across the whole call, connect_failed included, so each server is
        // tried at most once per call, starting from the home server.
        while (p.tried < (int)servers.size()) {
            const Server &s = servers[(size_t)p.server];
            p.tried++;
            int fd = socket(s.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd >= 0) {
                int rc = connect(fd, (const sockaddr *)&s.address, s.length);
                // A non-blocking connect usually returns EINPROGRESS; the outcome then arrives as
                // POLLOUT in io, or the deadline ends the attempt.
                if (rc == 0 || errno == EINPROGRESS) {
                    open_socket(i, fd);
                    if (rc == 0) {
                        connected(p, now);
                    } else {
                        p.state = FLEET_CONNECTING;
                        p.deadline = now + (int64_t)fleet.config.connect_timeout_ms * 1000;
                    }
                    return;
                }
                close(fd);
            }
            tell(p, "refused " + s.name);
            p.server = (p.server + 1) % (int)servers.size();
        }
        // Every server failed: the call counts as failed and the panel waits for its next
        // scheduled call.
        p.counts.failed++;
        p.state = FLEET_IDLE;
        next_call(p, now);
    }

    // A connection attempt that failed: the next server.
    void connect_failed(int i, int64_t now) {
        // The socket is closed first so it leaves the active list before the next server is tried.
        FleetPanel &p = fleet.panels[(size_t)i];
        close_socket(p);
        tell(p, "refused " + servers[(size_t)p.server].name);
        p.server = (p.server + 1) % (int)servers.size();
        try_connect(i, now);
    }

    void start_call(int i, int64_t now) {
        FleetPanel &p = fleet.panels[(size_t)i];
        p.counts.calls++;
        // Each call starts at the home server with a fresh round of tries.
        p.server = p.home;
        p.tried = 0;
        try_connect(i, now);
    }

    void flush(FleetPanel &p, int64_t now) {
        // Sends until the queue is empty or the socket would block; MSG_NOSIGNAL turns a closed
        // peer into an error instead of SIGPIPE.
        while (p.fd >= 0 && p.tx_done < p.tx.size()) {
            ssize_t put = send(p.fd, p.tx.data() + p.tx_done, p.tx.size() - p.tx_done,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put < 0 && errno == EINTR) continue;
            // Remaining bytes stay in tx; fleet_run then polls this socket for POLLOUT and io
            // flushes again.
            if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return; // POLLOUT
            if (put < 0) {
                // Any other error ends the call, which clears tx and closes fd, ending the loop.
                end_call(p, now);
                return;
            }
            p.tx_done += (size_t)put;
        }
        if (p.tx_done >= p.tx.size()) {
            p.tx.clear();
            p.tx_done = 0;
        }
    }

    void send_bytes(FleetPanel &p, const std::vector<uint8_t> &bytes, int64_t now) {
        p.tx.insert(p.tx.end(), bytes.begin(), bytes.end());
        flush(p, now);
    }

    // The panel's clock follows a set time (the text is checked by the panel already).
    void clock_set(FleetPanel &p, int64_t now) {
        // Expects "=" followed by year-month-day hour:minute:second; any other text leaves the
        // clock as it was. timegm pairs with local_clock_offset, which also reads local wall time
        // as UTC.
        struct tm tm = {};
        const std::string &t = p.panel.clock_text;
        if (sscanf(t.c_str(), "=%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                   &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
            return;
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        p.clock_offset = (int64_t)timegm(&tm) * 1000000 - now;
    }

    // What the panel's own journal says about a request it took.
    void after_answer(FleetPanel &p, uint8_t code, std::span<const uint8_t> payload,
                      const PanelReply &r, int64_t now) {
        // Only a reply carrying the request's own code counts as done; a reply with another code
        // leaves journal, counts and clock untouched.
        if (!r.send || r.code != code) return;
        // A read whose payload is two 16-bit values is reported to the live journal.
        if ((code == CMD_READ_MEMORY || code == CMD_READ_SIGNATURE) && payload.size() == 4)
            sim_journal_live_read(p.journal, get_u16(payload, 0), get_u16(payload, 2));
        if (code == CMD_WRITE_MEMORY) {
            p.counts.writes++;
            // The payload holds a 16-bit address and then the data, so end is one past the last
            // address written; a write overlapping the queue header up to the end of the journal
            // records makes the live journal recompute its next slot from memory.
            unsigned at = get_u16(payload, 0), end = at + (unsigned)payload.size() - 2;
            if (end > SIM_QUEUE_HEADER && at < SIM_JOURNAL + SIM_JOURNAL_RECORDS * SIM_RECORD)
                p.journal.next_slot = sim_journal_next_slot(p.panel);
        }
        if (code == CMD_SET_PROFILE) // "a new configuration was written"
            sim_journal_live_event(
                p.panel, p.journal,
                sim_event_record(79, 0, 1, 1, 0, sim_packed_clock(now + p.clock_offset)), now);
        if (code == CMD_SET_TIME) clock_set(p, now);
    }

    // The write log in memory keeps its last lines only.
    void trim_writes(FleetPanel &p) {
        std::vector<std::string> &w = p.panel.writes;
        // Trimmed only past twice WRITES_KEPT, down to the last WRITES_KEPT, so the erase happens
        // once per 64 new lines rather than on every write.
        if (w.size() > 2 * WRITES_KEPT) w.erase(w.begin(), w.end() - (long)WRITES_KEPT);
    }

    // One good request frame. Returns false when the connection ended.
    bool request(int i, uint8_t code, std::span<const uint8_t> payload, int64_t now) {
        FleetPanel &p = fleet.panels[(size_t)i];
        // Counters go up before any fault applies, so a silent panel still counts its requests and
        // passwords.
        p.counts.requests++;
        p.call_requests++;
        if (code == CMD_PASSWORD) p.counts.passwords++;
        // A silent panel hears everything and answers nothing; its connection stays open as data
        // keeps arriving.
        if (p.fault == FLEET_SILENT) return true;
        // The cut request gets no answer: the connection closes before sim_answer sees it.
        if (p.cut_at > 0 && p.call_requests >= p.cut_at) {
            p.counts.cuts++;
            tell(p, "cut");
            end_call(p, now);
            return false;
        }
        // The journal catches up to now first, so a read sees the events made until this moment.
        sim_journal_live_advance(p.panel, p.journal, now, p.clock_offset);
        SimAnswer a = sim_answer(p.panel, p.faults, code, payload);
        if (a.answered) after_answer(p, code, payload, a.reply, now);
        trim_writes(p);
        switch (a.action) {
        case SIM_SILENT:
            return true;
        case SIM_DROP:
            p.counts.cuts++;
            tell(p, "cut");
            end_call(p, now);
            return false;
        case SIM_RESTART:
            // The panel drops the connection as it restarts, and calls again on its schedule
            // once it is back.
            end_call(p, now);
            // end_call already set the next call; the quiet delays it further, and a power-off
            // takes the panel out of IDLE, so wants returns -1 and no new timer entry is made
            // until a state command brings the mains back.
            p.quiet_until = now + (int64_t)fleet.config.base.restart_ms * 1000;
            if (a.power_off) p.state = FLEET_OFF;
            return false;
        case SIM_REPLY:
            break;
        }
        if (a.rule && a.rule->kind == FAULT_DELAY) {
            p.delayed = std::move(a.bytes);
            p.delayed_due = now + (int64_t)a.delay_ms * 1000;
        } else {
            send_bytes(p, a.bytes, now);
        }
        // send_bytes may have ended the call on a send error; false then stops receive.
        return p.fd >= 0;
    }

    // A stranger hears the requests and answers every piece with text.
    void stranger_hears(FleetPanel &p, const uint8_t *buf, size_t n, int64_t now) {
        // Every completed step resets the receiver, good or damaged; only good frames are counted
        // and told.
        for (size_t k = 0; k < n; k++) {
            FrameStep s = frame_rx_byte(p.rx, buf[k]);
            if (s == FRAME_MORE) continue;
            if (s == FRAME_GOOD) {
                p.counts.requests++;
                if (p.rx.code == CMD_PASSWORD) p.counts.passwords++;
                char code[8];
                snprintf(code, sizeof code, "%02X", p.rx.code);
                tell(p, std::string("heard request ") + code);
            }
            frame_rx_reset(p.rx);
        }
        // One text per chunk received, whatever it held.
        send_bytes(p, std::vector<uint8_t>(STRANGER_TEXT, STRANGER_TEXT + sizeof STRANGER_TEXT - 1),
                   now);
    }

    void receive(int i, int64_t now) {
        FleetPanel &p = fleet.panels[(size_t)i];
        uint8_t buf[2048];
        ssize_t got = recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
        // A read that would block or was interrupted leaves the connection as it is.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (got <= 0) { // the server closed the connection (or it broke)
            end_call(p, now);
            return;
        }
        // Any data, even during the quiet or to a stranger, pushes the idle deadline back.
        p.deadline = now + (int64_t)fleet.config.idle_ms * 1000;
        // Bytes during the restart quiet are discarded.
        if (now < p.quiet_until) return;
        if (p.fault == FLEET_STRANGER) {
            stranger_hears(p, buf, (size_t)got, now);
            return;
        }
        // The gap is checked once per chunk, against the last byte of the previous chunk.
        if (p.rx.state != 0 && now - p.last_rx >= FRAME_GAP_US) frame_rx_reset(p.rx);
        for (ssize_t k = 0; k < got; k++) {
            FrameStep step = frame_rx_byte(p.rx, buf[k]);
            p.last_rx = now;
            if (step == FRAME_MORE) continue;
            if (step != FRAME_GOOD) {
                frame_rx_reset(p.rx);
                continue;
            }
            std::vector<uint8_t> payload(p.rx.stored, p.rx.stored + frame_rx_payload_length(p.rx));
            uint8_t code = p.rx.code;
            frame_rx_reset(p.rx);
            // false means the connection ended; the rest of buf belonged to it and is dropped.
            if (!request(i, code, payload, now)) return;
        }
    }

    // The panel's timer: its call, the end of a connection attempt, a delayed reply, silence.
    void timer(int i, int64_t now) {
        FleetPanel &p = fleet.panels[(size_t)i];
        switch (p.state) {
        case FLEET_IDLE:
            // An entry may fire early; the call starts only when both the call time and the quiet
            // have passed.
            if (now >= p.call_at && now >= p.quiet_until) start_call(i, now);
            break;
        case FLEET_CONNECTING:
            if (now >= p.deadline) connect_failed(i, now);
            break;
        case FLEET_CONNECTED:
            if (p.delayed_due >= 0 && now >= p.delayed_due) {
                p.delayed_due = -1;
                std::vector<uint8_t> bytes = std::move(p.delayed);
                p.delayed.clear();
                send_bytes(p, bytes, now);
            }
            // send_bytes may have ended the call already, so the state is checked again before the
            // idle deadline.
            if (p.state == FLEET_CONNECTED && now >= p.deadline) end_call(p, now);
            break;
        case FLEET_OFF:
            break;
        }
    }

    void io(int i, short revents, int64_t now) {
        FleetPanel &p = fleet.panels[(size_t)i];
        // While connecting only writability or an error counts; SO_ERROR then tells whether the
        // connect succeeded.
        if (p.state == FLEET_CONNECTING) {
            if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return;
            int error = 0;
            socklen_t n = sizeof error;
            if (getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &n) == 0 && error == 0)
                connected(p, now);
            else
                connect_failed(i, now);
            return;
        }
        if (revents & POLLOUT) flush(p, now);
        // flush may have ended the call, so fd is checked before reading.
        if (p.fd >= 0 && (revents & (POLLIN | POLLHUP | POLLERR))) receive(i, now);
    }

    FleetCounts totals() {
        FleetCounts t;
        // Totals only the fields of the fleet line; requests, passwords and writes stay per panel.
        // fleet_counts advances every journal to now, so event totals are current.
        for (const FleetCounts &c : fleet_counts(fleet)) {
            t.calls += c.calls;
            t.connected += c.connected;
            t.failed += c.failed;
            t.failovers += c.failovers;
            t.cuts += c.cuts;
            t.events += c.events;
            t.overwritten += c.overwritten;
        }
        return t;
    }

    std::string totals_line(const FleetCounts &t) {
        return "k480sim fleet panels=" + std::to_string(fleet.panels.size()) +
               " calls=" + std::to_string(t.calls) + " connected=" + std::to_string(t.connected) +
               " failed=" + std::to_string(t.failed) + " failovers=" + std::to_string(t.failovers) +
               " cuts=" + std::to_string(t.cuts) + " events=" + std::to_string(t.events) +
               " overwritten=" + std::to_string(t.overwritten);
    }

    void say_counts() {
        for (const FleetCounts &c : fleet_counts(fleet))
            say(fleet_counts_line(c));
        say(totals_line(totals()));
    }

    void summary() {
        FleetCounts t = totals();
        // The first summary is always said; later ones only when calls or events changed.
        if (summary_said && t.calls == last_summary.calls && t.events == last_summary.events)
            return;
        summary_said = true;
        last_summary = t;
        say(totals_line(t));
    }

    FleetPanel *panel_of(const std::string &number) {
        char *end = nullptr;
        // Base 0 also takes "0x" hexadecimal and leading-zero octal; with devnum_base 1000 and 3
        // panels, "1002" gives index 2 and "1003" nothing.
        unsigned long n = strtoul(number.c_str(), &end, 0);
        if (number.empty() || *end || n < fleet.config.devnum_base ||
            n - fleet.config.devnum_base >= fleet.panels.size())
            return nullptr;
        return &fleet.panels[n - fleet.config.devnum_base];
    }

    // "panel D COMMAND": a control command of one panel.
    std::string panel_command(const std::string &rest, int64_t now) {
        size_t space = rest.find(' ');
        FleetPanel *p = panel_of(rest.substr(0, space));
        // Both a device number and a command are needed.
        if (!p || space == std::string::npos) return "k480sim error bad panel \"" + rest + "\"";
        std::string command = rest.substr(space + 1);
        space = command.find(' ');
        std::string verb = command.substr(0, space);
        std::string args = space == std::string::npos ? "" : command.substr(space + 1);
        // The journal catches up first, so commands that read memory see current events.
        sim_journal_live_advance(p->panel, p->journal, now, p->clock_offset);
        if (verb == "writes") { // the write log counted from the start; the last line kept
            const std::vector<std::string> &w = p->panel.writes;
            // writes answers the count since the start and the last line kept in memory.
            return "k480sim ok " + std::to_string(p->counts.writes) +
                   (w.empty() ? "" : " " + w.back());
        }
        if (verb == "state" || verb == "key" || verb == "info") {
            PanelReply deliver;
            std::string answer;
            sim_state_command(p->panel.live, verb, args, answer, deliver);
            // An off panel back on the mains starts its restart quiet and needs a new call time
            // and a timer entry, since an OFF panel has none.
            if (p->state == FLEET_OFF &&
                p->panel.live.mains) { // back on the mains: it starts again
                p->state = FLEET_IDLE;
                p->quiet_until = now + (int64_t)fleet.config.base.restart_ms * 1000;
                next_call(*p, now);
                schedule((int)(p - fleet.panels.data()));
                answer += " (panel starts)";
            }
            // A presented key's reply goes out only during a connection; otherwise it is not kept.
            if (deliver.send && p->state == FLEET_CONNECTED)
                send_bytes(*p, frame_build(deliver.code, deliver.payload), now);
            return answer;
        }
        std::string answer = sim_panel_control(p->panel, p->faults, verb, args);
        if (answer.empty()) return "k480sim error unknown command \"" + verb + "\"";
        // After a journal command succeeds, the live journal continues from the slot now free in
        // memory and forgets events still pending.
        if (verb == "journal" && answer.rfind("k480sim ok", 0) == 0) {
            p->journal.next_slot = sim_journal_next_slot(p->panel);
            p->journal.pending.clear();
        }
        return answer;
    }

    std::string control(const std::string &line, bool &stop, int64_t now) {
        size_t space = line.find(' ');
        std::string verb = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "quit") {
            stop = true;
            return "k480sim ok quit";
        }
        if (verb == "counts") {
            say_counts();
            return "k480sim ok counts " + std::to_string(fleet.panels.size());
        }
        if (verb == "panel") return panel_command(rest, now);
        return "k480sim error unknown command \"" + verb + "\"";
    }
};

} // namespace

SimFleet::SimFleet() {
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
}

SimFleet::~SimFleet() {
    // Sockets still open, and both pipe ends, are closed here.
    for (FleetPanel &p : panels)
        if (p.fd >= 0) close(p.fd);
    for (int fd : wake)
        if (fd >= 0) close(fd);
}

void fleet_request_stop(SimFleet &fleet) {
    char c = 'q';
    // One 'q' byte wakes poll in fleet_run, which stops after the current pass.
    if (fleet.wake[1] >= 0) (void)!write(fleet.wake[1], &c, 1);
}

int fleet_open(SimFleet &fleet, const FleetConfig &config, std::string &error) {
    if (fleet.wake[0] < 0) return error = std::string("pipe: ") + strerror(errno), -1;
    if (config.panels < 1) return error = "no panels", -1;
    if (config.servers.empty()) return error = "no server (--connect HOST:PORT)", -1;
    // Device numbers must fit 16 bits: base 65000 with 600 panels would reach 65599 and is
    // refused.
    if (config.devnum_base + (unsigned)config.panels - 1 > 0xFFFF)
        return error = "device numbers beyond 65535", -1;
    // Every interval must be at least 1 ms; next_call divides by the poll step.
    if (config.poll_ms < 1 || config.idle_ms < 1 || config.connect_timeout_ms < 1 ||
        config.summary_ms < 1 || config.faulty_percent > 100 || config.journal_rate < 0 ||
        !std::isfinite(config.journal_rate))
        return error = "bad fleet settings", -1;
    // Servers are resolved here only to catch bad targets early; fleet_run resolves them again for
    // use.
    for (const std::string &target : config.servers) {
        Server s;
        if (resolve(target, s, error) != 0) return -1;
    }
    // Every panel may hold a socket at once.
    struct rlimit files;
    // The soft limit is raised to panels + 64 but never above the hard limit; a failed raise is
    // ignored.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < (rlim_t)config.panels + 64 &&
        files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min(files.rlim_max, (rlim_t)config.panels + 64);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    fleet.config = config;
    const SimConfig &base = config.base;
    int n = config.panels;
    // The faulty panels: the first K of an order shuffled by the seed.
    std::vector<FleetFault> faults((size_t)n, FLEET_SOUND);
    // told means fault rules or a stranger setting were given.
    bool told = !base.faults.empty() || base.connect.stranger;
    // A negative percentage makes every panel faulty when told and none otherwise; a set one is
    // rounded, so 10 panels at 25% give lround(2.5) = 3.
    int faulty = config.faulty_percent < 0 ? (told ? n : 0)
                                           : (int)std::lround(n * config.faulty_percent / 100.0);
    std::vector<int> order((size_t)n);
    for (int i = 0; i < n; i++)
        order[(size_t)i] = i;
    uint64_t shuffle = config.seed;
    // A Fisher–Yates shuffle driven by mix of a counter from the seed; the same seed picks the
    // same panels.
    for (int i = n - 1; i > 0; i--)
        std::swap(order[(size_t)i], order[(size_t)(mix(shuffle++) % (uint64_t)(i + 1))]);
    // When told, every picked panel gets the given kind; otherwise the picks cycle by k through
    // cut, silent and stranger.
    for (int k = 0; k < faulty; k++)
        faults[(size_t)order[(size_t)k]] = base.connect.stranger ? FLEET_STRANGER
                                           : told                ? FLEET_RULES
                                                                 : (FleetFault)(FLEET_CUT + k % 3);
    int64_t now = mono_us(), clock = local_clock_offset();
    fleet.panels.clear();
    fleet.panels.resize((size_t)n);
    for (int i = 0; i < n; i++) {
        FleetPanel &p = fleet.panels[(size_t)i];
        PanelSettings settings = base.panel;
        p.devnum = config.devnum_base + (unsigned)i;
        settings.device_number = (uint16_t)p.devnum;
        // Panel i gets the i-th password, panels past the end of the list the last one.
        if (!config.passwords.empty())
            settings.password = config.passwords[std::min((size_t)i, config.passwords.size() - 1)];
        settings.serial = serial_of(base.panel.serial, i);
        panel_init(p.panel, settings);
        if (!base.journal.empty() && sim_journal_install(p.panel, base.journal, error) != 0)
            return -1;
        // A per-panel seed from the fleet seed and the index: panels differ, reruns repeat.
        uint64_t seed = mix(config.seed ^ mix((uint64_t)i));
        sim_journal_live_start(p.panel, p.journal, base.journal.empty(), config.journal_rate, seed,
                               now);
        p.fault = faults[(size_t)i];
        if (p.fault == FLEET_RULES) p.faults = base.faults;
        // Home server is the device number modulo the server count; with 3 servers, device 1001
        // starts at server 2.
        p.home = (int)(p.devnum % config.servers.size());
        // First calls spread evenly over the first poll interval: poll_ms 60000 with 4 panels puts
        // panel 1's first call 15 s after start.
        p.call_at = now + (int64_t)config.poll_ms * 1000 * i / n;
        p.clock_offset = clock;
        p.random = seed;
        frame_rx_reset(p.rx);
        p.counts.devnum = p.devnum;
        p.counts.fault = FAULT_NAMES[p.fault];
    }
    return 0;
}

std::vector<FleetCounts> fleet_counts(SimFleet &fleet) {
    std::vector<FleetCounts> out;
    // Each journal is advanced to now so events and overwritten are current.
    int64_t now = mono_us();
    for (FleetPanel &p : fleet.panels) {
        sim_journal_live_advance(p.panel, p.journal, now, p.clock_offset);
        FleetCounts c = p.counts;
        c.events = p.journal.made;
        c.overwritten = p.journal.overwritten;
        c.bank = panel_active_bank(p.panel);
        // server stays empty until a connection has succeeded.
        if (p.reached >= 0) c.server = fleet.config.servers[(size_t)p.reached];
        out.push_back(c);
    }
    return out;
}

std::string fleet_counts_line(const FleetCounts &c) {
    auto n = [](int64_t v) { return std::to_string(v); };
    // Writes the device number and then 13 key=value fields, the count fleet_parse_counts
    // requires.
    return "k480sim counts " + std::to_string(c.devnum) + " fault=" + c.fault +
           " calls=" + n(c.calls) + " connected=" + n(c.connected) + " failed=" + n(c.failed) +
           " failovers=" + n(c.failovers) + " cuts=" + n(c.cuts) + " requests=" + n(c.requests) +
           " passwords=" + n(c.passwords) + " events=" + n(c.events) +
           " overwritten=" + n(c.overwritten) + " writes=" + n(c.writes) + " bank=" + n(c.bank) +
           " server=" + c.server;
}

bool fleet_parse_counts(const std::string &line, FleetCounts &out) {
    static const std::string prefix = "k480sim counts ";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    FleetCounts c;
    size_t at = prefix.size();
    char *end = nullptr;
    c.devnum = (unsigned)strtoul(line.c_str() + at, &end, 10);
    // The device number must be followed by a space.
    if (end == line.c_str() + at || *end != ' ') return false;
    at = (size_t)(end - line.c_str()) + 1;
    int fields = 0;
    while (at < line.size()) {
        size_t space = line.find(' ', at);
        if (space == std::string::npos) space = line.size();
        std::string item = line.substr(at, space - at);
        at = space + 1;
        size_t eq = item.find('=');
        // An item without "=" rejects the line; fault and server take their value as text, every
        // other key needs a whole decimal number.
        if (eq == std::string::npos) return false;
        std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        fields++;
        if (key == "fault") {
            c.fault = value;
            continue;
        }
        if (key == "server") {
            c.server = value;
            continue;
        }
        int64_t v = strtoll(value.c_str(), &end, 10);
        if (value.empty() || *end) return false;
        if (key == "calls")
            c.calls = v;
        else if (key == "connected")
            c.connected = v;
        else if (key == "failed")
            c.failed = v;
        else if (key == "failovers")
            c.failovers = v;
        else if (key == "cuts")
            c.cuts = v;
        else if (key == "requests")
            c.requests = v;
        else if (key == "passwords")
            c.passwords = v;
        else if (key == "events")
            c.events = v;
        else if (key == "overwritten")
            c.overwritten = v;
        else if (key == "writes")
            c.writes = v;
        else if (key == "bank")
            c.bank = (int)v;
        else
            return false;
    }
    // Exactly 13 items are required, as fleet_counts_line writes them; out is left untouched on
    // any failure.
    if (fields != 13) return false;
    out = c;
    return true;
}

int fleet_run(SimFleet &fleet, int control_fd, const Say &say) {
    // Servers are resolved again for use; one that fails ends the run with 1 before the ready
    // line.
    Loop loop{fleet, say, {}, {}, {}, {}, false};
    for (const std::string &target : fleet.config.servers) {
        Server s;
        std::string error;
        if (resolve(target, s, error) != 0) {
            say("k480sim error " + error);
            return 1;
        }
        loop.servers.push_back(s);
    }
    std::string names;
    for (const Server &s : loop.servers)
        names += (names.empty() ? "" : ",") + s.name;
    const FleetConfig &c = fleet.config;
    int faulty = 0;
    for (const FleetPanel &p : fleet.panels)
        faulty += p.fault != FLEET_SOUND;
    say("k480sim ready tcp=" + names + " panels=" + std::to_string(fleet.panels.size()) +
        " devnum=" + std::to_string(c.devnum_base) + "-" +
        std::to_string(c.devnum_base + fleet.panels.size() - 1) +
        " faulty=" + std::to_string(faulty) + " pid=" + std::to_string(getpid()));
    // Every panel enters the heap at its first call time.
    for (int i = 0; i < (int)fleet.panels.size(); i++)
        loop.schedule(i);

    int result = 0;
    bool stop = false, control_open = control_fd >= 0;
    std::string control_buffer;
    int64_t summary_at = mono_us() + (int64_t)c.summary_ms * 1000;
    std::vector<struct pollfd> fds;
    while (!stop) {
        int64_t now = mono_us();
        // All entries due by now are handled before polling; timer and schedule then make the
        // panel's next entry.
        while (!loop.timers.empty() && loop.timers.top().first <= now) {
            auto [due, i] = loop.timers.top();
            loop.timers.pop();
            FleetPanel &p = fleet.panels[(size_t)i];
            if (p.timer != due) continue; // replaced by an earlier entry
            p.timer = -1;
            loop.timer(i, now);
            loop.schedule(i);
        }
        if (now >= summary_at) {
            loop.summary();
            summary_at = now + (int64_t)c.summary_ms * 1000;
        }

        fds.clear();
        fds.push_back({fleet.wake[0], POLLIN, 0});
        // A closed control side keeps slot 1 with fd -1, which poll ignores, so socket entries
        // always start at 2.
        fds.push_back({control_open ? control_fd : -1, POLLIN, 0});
        for (int i : loop.active) {
            const FleetPanel &p = fleet.panels[(size_t)i];
            // Connecting sockets wait for writability only, those with unsent bytes for both
            // directions, the rest for input.
            short events = p.state == FLEET_CONNECTING ? POLLOUT
                           : p.tx_done < p.tx.size()   ? (short)(POLLIN | POLLOUT)
                                                       : POLLIN;
            fds.push_back({p.fd, events, 0});
        }
        int64_t wake = summary_at;
        // Wakes at the earlier of the next summary and the first timer entry.
        if (!loop.timers.empty()) wake = std::min(wake, loop.timers.top().first);
        int64_t wait_us = std::max<int64_t>(0, wake - mono_us());
        // Rounded up to whole milliseconds and capped at 60 s.
        int timeout = (int)std::min<int64_t>((wait_us + 999) / 1000, 60000);
        if (poll(fds.data(), (nfds_t)fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            say(std::string("k480sim error poll: ") + strerror(errno));
            result = 1;
            break;
        }
        now = mono_us();
        if (fds[0].revents & POLLIN) {
            char buf[16];
            ssize_t n = read(fleet.wake[0], buf, sizeof buf);
            for (ssize_t k = 0; k < n; k++)
                if (buf[k] == 'q') stop = true;
        }
        // The sockets polled, by panel (the list of open ones changes as they are served).
        std::vector<std::pair<int, short>> ready;
        // Entry k maps to active[k - 2] as the list stood when polled, before io reorders it.
        for (size_t k = 2; k < fds.size(); k++)
            if (fds[k].revents) ready.push_back({loop.active[k - 2], fds[k].revents});
        for (auto [i, revents] : ready) {
            FleetPanel &p = fleet.panels[(size_t)i];
            // A panel whose socket was closed earlier in this pass is skipped.
            if (p.fd < 0) continue;
            loop.io(i, revents, now);
            // io may change what the panel waits for, so its entry is scheduled again.
            loop.schedule(i);
        }
        // The controlling side going away leaves the panels calling.
        if (control_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) &&
            sim_read_control(control_fd, control_buffer, [&](const std::string &line) {
                say(loop.control(line, stop, now));
            }) < 0)
            control_open = false;
    }
    // The final per-panel counts and totals are said on every way out, then all sockets are
    // closed.
    loop.say_counts();
    for (FleetPanel &p : fleet.panels)
        loop.close_socket(p);
    return result;
}
