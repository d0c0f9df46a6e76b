/*
 * Simulates one panel behind one line in a single poll loop. sim_open builds the panel from the
 * configuration and memory file, opens the write log and a pseudo-terminal or TCP line (optionally
 * behind a modem). Each pass of sim_run discards a stale partial frame, releases a due delayed
 * reply, queues the invite when idle, ticks the line and loader, pumps queued bytes, then polls
 * until next_wake's time. Received bytes go through take_bytes to the frame receiver, and each
 * good frame to handle_request. The tx queue and its burst counters, the replying flag,
 * quiet_until_us and off are the state these steps share.
 */
#include "sim/engine.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "sim/answer.h"
#include "sim/journal_sim.h"
#include "sim/panel_control.h"

namespace {

// Checked at the top of each pass of sim_run, and next_wake schedules a wake-up for it, so a
// half-received frame is discarded even when no further byte arrives.
constexpr int64_t FRAME_GAP_US = 500000; // a frame left unfinished this long is dropped

// Monotonic microseconds, so setting the wall clock cannot disturb pacing or timers; tv_sec 3 with
// tv_nsec 250000000 gives 3250000.
int64_t mono_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// True while a request is partly received, a reply is queued, a delayed reply waits, or the loader
// is active; the invite is held back in each case so it never lands between a request and its
// reply.
bool busy(const SimEngine &sim) {
    return sim.rx.state != 0 || sim.replying || sim.delayed_due_us >= 0 || sim_loader_active(sim);
}

// A line that sends invites also has its output metered at the baud rate; on any other line bytes
// go out as fast as send takes them.
bool paced(const SimEngine &sim) {
    return sim.line->sends_invite();
}

void queue(SimEngine &sim, const uint8_t *p, size_t n, int64_t now) {
    // With everything queued before already sent, a new burst starts at now and pacing counts from
    // here; bytes added to an unfinished queue follow the running burst's schedule.
    if (sim.tx_done >= sim.tx.size()) {
        sim.tx.clear();
        sim.tx_done = 0;
        sim.tx_start_us = now;
        sim.tx_burst = 0;
    }
    sim.tx.insert(sim.tx.end(), p, p + n);
}

void queue_reply(SimEngine &sim, const std::vector<uint8_t> &bytes, int64_t now) {
    queue(sim, bytes.data(), bytes.size(), now);
    // Marks the queue as a reply, so no invite is queued until its last byte is out, and pump then
    // restarts the invite interval from that moment.
    sim.replying = true;
}

// Leaves tx empty with tx_done 0, so the next queue call also starts a fresh burst; callers that
// end a session clear logged_in themselves.
void forget_traffic(SimEngine &sim) {
    frame_rx_reset(sim.rx);
    sim.tx.clear();
    sim.tx_done = 0;
    sim.replying = false;
    sim.delayed.clear();
    sim.delayed_due_us = -1;
}

// Sends what is due at the line speed. Returns -1 when the line is gone.
int pump(SimEngine &sim, int64_t now) {
    // Nothing queued, nothing to do.
    if (sim.tx_done >= sim.tx.size()) return 0;
    size_t left = sim.tx.size() - sim.tx_done;
    size_t n = left;
    if (paced(sim)) {
        // Each byte takes 10 bit times, so bytes due since the burst began are elapsed µs × baud /
        // 10,000,000, plus one so the first byte goes at once; 1000 µs into a burst at 115200 baud
        // gives 11 + 1 = 12 due, and with 8 already sent, 4 go now.
        size_t due = (size_t)((now - sim.tx_start_us) * (int64_t)sim_line_baud(sim) / 10000000) + 1;
        // A burst already ahead of its schedule sends nothing this time.
        n = due > sim.tx_burst ? due - sim.tx_burst : 0;
        if (n > left) n = left;
    }
    if (n == 0) return 0;
    // send may take fewer bytes than offered; the rest stays queued for a later pass. A negative
    // result means the line is gone and the caller drops it.
    int put = sim.line->send(sim.tx.data() + sim.tx_done, n);
    if (put < 0) return -1;
    sim.tx_done += (size_t)put;
    sim.tx_burst += (size_t)put;
    // Queue fully out: after a reply the next invite waits a whole invite_ms from now rather than
    // from the last invite.
    if (sim.tx_done >= sim.tx.size()) {
        sim.tx.clear();
        sim.tx_done = 0;
        if (sim.replying) sim.next_invite_us = now + (int64_t)sim.config.invite_ms * 1000;
        sim.replying = false;
    }
    return 0;
}

// Microseconds until the engine has something to do (-1: only input can wake it).
int64_t next_wake(const SimEngine &sim, int64_t now) {
    // Every pending deadline goes through at(), which keeps the smallest delay and counts a time
    // already past as 0.
    int64_t wake = -1;
    auto at = [&](int64_t t) {
        int64_t d = t > now ? t - now : 0;
        if (wake < 0 || d < wake) wake = d;
    };
    if (sim.tx_done < sim.tx.size()) {
        // On a paced line the next byte is due tx_burst byte times (10,000,000 / baud µs each)
        // after the burst began, when pump's count of due bytes passes tx_burst.
        if (paced(sim))
            at(sim.tx_start_us + (int64_t)sim.tx_burst * 10000000 / (int64_t)sim_line_baud(sim));
        else
            at(now + 10000); // a TCP send that did not take everything
    }
    if (sim.delayed_due_us >= 0) at(sim.delayed_due_us);
    if (sim.line->due_us() >= 0) at(sim.line->due_us());
    // A partial frame wakes the loop when its gap runs out, so sim_run can discard it.
    if (sim.rx.state != 0) at(sim.last_rx_us + FRAME_GAP_US);
    if (int64_t loader = sim_loader_wake(sim, now); loader >= 0) at(now + loader);
    // The same conditions under which sim_run queues the invite; without them the loop would wake
    // at next_invite_us for nothing.
    if (sim.config.invite && sim.line->sends_invite() && !busy(sim) && sim.tx.empty() && !sim.off)
        at(sim.next_invite_us);
    // -1 makes poll wait without a timeout.
    return wake;
}

// Used after a failed send or receive and for the drop fault: traffic is forgotten, the panel
// logged out, and the line asked to make itself again; the new name is announced, while a failure
// returns -1 and ends sim_run with 1.
int drop_line(SimEngine &sim, const std::function<void(const std::string &)> &say) {
    forget_traffic(sim);
    sim.panel.logged_in = false;
    std::string error;
    if (sim.line->drop(error) != 0) {
        say("k480sim error line lost: " + error);
        return -1;
    }
    say("k480sim line " + sim.line->name());
    return 0;
}

// One good request frame. Returns 0, 1 when the line was dropped, or -1 when it could not
// be made again after the drop.
int handle_request(SimEngine &sim, uint8_t code, std::span<const uint8_t> payload, int64_t now,
                   const std::function<void(const std::string &)> &say) {
    // sim_answer applies the panel and the fault rules and chooses among silence, a reply, a
    // dropped line and a restart.
    SimAnswer a = sim_answer(sim.panel, sim.config.faults, code, payload);
    if (sim.config.verbose)
        fprintf(stderr, "k480sim: request %02X, %zu bytes%s%s\n", code, payload.size(),
                a.rule ? ", fault " : "", a.rule ? fault_name(a.rule->kind) : "");
    // The loader sees every answered request, including those whose reply is then delayed.
    if (a.answered) sim_loader_after_answer(sim, code, payload, a.reply, now);
    switch (a.action) {
    case SIM_SILENT:
        return 0;
    case SIM_DROP:
        // 1 tells take_bytes to stop, since the rest of its buffer came over the line just
        // dropped.
        return drop_line(sim, say) == 0 ? 1 : -1;
    case SIM_RESTART: {
        // A restart forgets all traffic and makes the panel deaf and mute for restart_ms; the
        // invite resumes when the quiet ends, and the line is told the quiet end so a call or
        // connection through it ends.
        forget_traffic(sim);
        sim.quiet_until_us = now + (int64_t)sim.config.restart_ms * 1000;
        sim.line->panel_restarted(
            sim.quiet_until_us); // a call or a connection through the line ends
        sim.next_invite_us = sim.quiet_until_us;
        std::string error;
        // A failed save is only reported; the restart still happens.
        if (!sim.config.memory_path.empty() && sim_save(sim, error) != 0)
            say("k480sim error " + error);
        // An off panel ignores input and sends no invite until a state command puts it back on the
        // mains.
        if (a.power_off) {
            sim.off = true;
            say("k480sim off");
        } else {
            say("k480sim restart");
        }
        return 0;
    }
    case SIM_REPLY:
        break;
    }
    // A delay fault parks the bytes; sim_run queues them as a reply once delayed_due_us passes,
    // and until then busy() holds the invite back.
    if (a.rule && a.rule->kind == FAULT_DELAY) {
        sim.delayed = std::move(a.bytes);
        sim.delayed_due_us = now + (int64_t)a.delay_ms * 1000;
    } else {
        queue_reply(sim, a.bytes, now);
    }
    return 0;
}

// Feeds received bytes to the frame receiver. Returns -1 when the line is lost.
int take_bytes(SimEngine &sim, const uint8_t *p, size_t n, int64_t now,
               const std::function<void(const std::string &)> &say) {
    // While restarting or off the whole buffer is discarded, the loader's bytes included.
    if (now < sim.quiet_until_us || sim.off) return 0; // restarting or off
    for (size_t i = 0; i < n; i++) {
        // A byte the loader takes never reaches the frame receiver.
        if (sim_loader_byte(sim, p[i], now, say)) continue;
        FrameStep step = frame_rx_byte(sim.rx, p[i]);
        // Stamped per byte, so the frame gap counts from the last byte heard.
        sim.last_rx_us = now;
        if (step == FRAME_MORE) continue;
        if (step == FRAME_GOOD) {
            // Payload and code are copied out before the reset, so the receiver is clean for the
            // next frame while handle_request works on its own copy.
            std::vector<uint8_t> payload(sim.rx.stored,
                                         sim.rx.stored + frame_rx_payload_length(sim.rx));
            uint8_t code = sim.rx.code;
            frame_rx_reset(sim.rx);
            int handled = handle_request(sim, code, payload, now, say);
            if (handled < 0) return -1;
            // After a drop or a restart the remaining bytes of the buffer are discarded.
            if (handled > 0 || now < sim.quiet_until_us) return 0; // dropped or restarting
        } else {
            // Any step other than more or good is a damaged frame; the receiver starts over with
            // the next byte.
            if (sim.config.verbose) fprintf(stderr, "k480sim: damaged request frame dropped\n");
            frame_rx_reset(sim.rx);
        }
    }
    return 0;
}

// Each whole line goes through sim_control and its answer is said; once the descriptor reads end
// of file or fails, control_open turns false and sim_run stops polling it.
void read_control(SimEngine &sim, int fd, bool &stop, bool &control_open,
                  const std::function<void(const std::string &)> &say) {
    // The controlling side going away leaves the line served.
    if (sim_read_control(fd, sim.control_buffer,
                         [&](const std::string &line) { say(sim_control(sim, line, stop)); }) < 0)
        control_open = false;
}

// What a modem in front of the panel needs of it: the password line, the greeting, the end
// of the call.
ModemPanel modem_panel(SimEngine &sim) {
    // The callbacks hold a reference to sim, so the modem line that keeps them must not outlive
    // the engine; sim_run releases the line before it returns.
    ModemPanel p;
    p.log_in = [&sim](const std::string &password) {
        // The password goes to the panel as a CMD_PASSWORD request ending in a zero byte; it
        // counts as accepted when the reply carries a payload whose first byte is non-zero.
        std::vector<uint8_t> request(password.begin(), password.end());
        request.push_back(0);
        PanelReply r = panel_answer(sim.panel, CMD_PASSWORD, request);
        return r.send && !r.payload.empty() && r.payload[0] != 0;
    };
    p.greeting = [&sim] {
        // With gsm_signal 17 and a model text containing "V.2.1" the greeting is "K480 CSQ 17 V
        // 2.1"; without "V." only the signal part is sent.
        std::string text = "K480 CSQ " + std::to_string(sim.panel.live.gsm_signal);
        size_t v = sim.panel.settings.model.find("V.");
        if (v != std::string::npos) text += " V " + sim.panel.settings.model.substr(v + 2);
        return text;
    };
    p.call_ended = [&sim] {
        // The end of a modem call forgets the traffic and logs the panel out, as a dropped line
        // does.
        forget_traffic(sim);
        sim.panel.logged_in = false;
    };
    return p;
}

} // namespace

SimEngine::SimEngine() {
    // A failed pipe leaves both ends -1; sim_open then refuses to start, and the stop and save
    // requests write nothing.
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
    // The receiver must start empty, since take_bytes, next_wake and sim_run read its state.
    frame_rx_reset(rx);
}

SimEngine::~SimEngine() {
    // The line is released by its unique_ptr; only the log file and the pipe ends are closed here.
    if (write_log) fclose(write_log);
    for (int fd : wake)
        if (fd >= 0) close(fd);
}

void sim_request_stop(SimEngine &sim) {
    // One byte on the pipe wakes poll in sim_run, which finishes the pass, leaves the loop and
    // saves the memory.
    char c = 'q';
    if (sim.wake[1] >= 0) (void)!write(sim.wake[1], &c, 1);
}

void sim_request_save(SimEngine &sim) {
    // 's' makes sim_run save the memory and say the result, without stopping.
    char c = 's';
    if (sim.wake[1] >= 0) (void)!write(sim.wake[1], &c, 1);
}

int sim_save(SimEngine &sim, std::string &error) {
    // Also an error when no memory file is set, so the save command and the 's' wake byte both
    // report it.
    if (sim.config.memory_path.empty()) return error = "no memory file", -1;
    return panel_save_store(sim.panel, sim.config.memory_path, error);
}

int sim_open(SimEngine &sim, const SimConfig &config, std::string &error) {
    // Without the self-pipe sim_run could not be woken, so nothing else is set up.
    if (sim.wake[0] < 0) return error = std::string("pipe: ") + strerror(errno), -1;
    sim.config = config;
    if (config.invite_ms < 0) return error = "bad invite interval", -1;
    panel_init(sim.panel, config.panel);
    // A memory file that does not exist yet is not an error: the panel keeps panel_init's
    // contents, and the later saves write the file.
    if (!config.memory_path.empty() && access(config.memory_path.c_str(), F_OK) == 0 &&
        panel_load_store(sim.panel, config.memory_path, error) != 0)
        return -1;
    // The journal is laid in after the memory is loaded, so it lies over the loaded contents.
    if (!config.journal.empty() && sim_journal_install(sim.panel, config.journal, error) != 0)
        return -1;
    if (!config.write_log_path.empty()) {
        // Opened for appending; "e" sets close-on-exec (a glibc extension).
        sim.write_log = fopen(config.write_log_path.c_str(), "ae");
        if (!sim.write_log) return error = config.write_log_path + ": " + strerror(errno), -1;
        // The engine owns the file and closes it in its destructor; the panel only gets the
        // pointer to write through.
        sim.panel.write_log = sim.write_log;
    }
    // A TCP target takes precedence over the pseudo-terminal.
    if (!config.tcp_target.empty())
        sim.line = connect_line_open(config.tcp_target, config.connect, error);
    else
        sim.line = pty_line_open(config.baud, config.link_path, error);
    // The modem wraps whichever line was opened and gets the callbacks of modem_panel.
    if (sim.line && config.modem)
        sim.line = modem_line_open(std::move(sim.line), config.modem_settings, modem_panel(sim));
    if (!sim.line) return -1;
    // The first invite is due at once.
    sim.next_invite_us = mono_us();
    // A loader start makes busy() true, so no invite goes out while the loader is active.
    if (config.loader.start_in_loader) sim_loader_enter(sim, mono_us(), nullptr);
    return 0;
}

int sim_read_control(int fd, std::string &buffer,
                     const std::function<void(const std::string &)> &run) {
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    // A read that would block or was interrupted does not mean the control side is gone.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    // End of file (0) or any other error means the controlling side has gone.
    if (n <= 0) return -1;
    buffer.append(buf, (size_t)n);
    size_t eol;
    // "save\r\nfau" runs "save" and keeps "fau" in buffer until its line end arrives.
    while ((eol = buffer.find('\n')) != std::string::npos) {
        std::string line = buffer.substr(0, eol);
        buffer.erase(0, eol + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) run(line);
    }
    // An unended line longer than 4096 bytes is thrown away, which bounds the buffer.
    if (buffer.size() > 4096) buffer.clear();
    return 0;
}

void sim_send(SimEngine &sim, std::span<const uint8_t> bytes, int64_t now_us) {
    // Unlike a reply this leaves replying unset, so pump does not push the next invite back when
    // these bytes are out; the invite still waits while tx holds anything.
    queue(sim, bytes.data(), bytes.size(), now_us);
}

void sim_restart_quiet(SimEngine &sim, int64_t now_us, int quiet_ms) {
    // The quiet counts from now_us, and the invite resumes when it ends.
    forget_traffic(sim);
    sim.quiet_until_us = now_us + (int64_t)quiet_ms * 1000;
    sim.next_invite_us = sim.quiet_until_us;
}

std::string sim_control(SimEngine &sim, const std::string &command, bool &stop) {
    // verb runs to the first space and rest follows it: "fault badcrc,cmd=1A" gives verb "fault"
    // and rest "badcrc,cmd=1A".
    size_t space = command.find(' ');
    std::string verb = command.substr(0, space);
    std::string rest = space == std::string::npos ? "" : command.substr(space + 1);
    std::string error;
    if (verb == "quit") {
        stop = true;
        return "k480sim ok quit";
    }
    if (verb == "save") {
        if (sim_save(sim, error) != 0) return "k480sim error " + error;
        return "k480sim ok saved " + sim.config.memory_path;
    }
    // The panel's own commands come first; an empty answer means the verb is not one of them.
    if (std::string answer = sim_panel_control(sim.panel, sim.config.faults, verb, rest);
        !answer.empty())
        return answer;
    if (verb == "state" || verb == "key" || verb == "info") {
        PanelReply deliver;
        std::string answer;
        sim_state_command(sim.panel.live, verb, rest, answer, deliver);
        int64_t now = mono_us();
        // Checked after every state, key or info command: an off panel whose mains came back
        // starts again with the restart quiet.
        if (sim.off && sim.panel.live.mains) {
            // Back on the mains: the panel starts again.
            sim.off = false;
            sim.quiet_until_us = now + (int64_t)sim.config.restart_ms * 1000;
            sim.next_invite_us = sim.quiet_until_us;
            answer += " (panel starts)";
        }
        // A presented key answers the read that waits for it.
        if (deliver.send && !sim.off && now >= sim.quiet_until_us)
            queue_reply(sim, frame_build(deliver.code, deliver.payload), now);
        return answer;
    }
    if (verb == "dial") {
        ModemSettings dial;
        // A dial text that does not parse is refused before the line is touched; modem_set_dial
        // fails when the line has no modem.
        if (modem_parse_dial(rest, dial) != 0) return "k480sim error bad dial \"" + rest + "\"";
        if (!modem_set_dial(*sim.line, dial)) return "k480sim error no modem";
        return "k480sim ok dial " + rest;
    }
    // The loader's commands are tried last; an empty answer leaves the verb unknown.
    if (std::string answer = sim_loader_control(sim, verb, rest, mono_us()); !answer.empty())
        return answer;
    return "k480sim error unknown command \"" + verb + "\"";
}

int sim_run(SimEngine &sim, int control_fd, const std::function<void(const std::string &)> &say) {
    std::string ready = "k480sim ready ";
    // A pseudo-terminal line is announced with tty=, link= and baud=, a TCP line with tcp= and its
    // name.
    if (sim.config.tcp_target.empty()) {
        ready += "tty=" + sim.line->name();
        if (!sim.config.link_path.empty()) ready += " link=" + sim.config.link_path;
        ready += " baud=" + std::to_string(sim.config.baud);
        if (sim.config.modem) ready += " modem";
    } else {
        ready += "tcp=" + sim.line->name();
    }
    ready += " pid=" + std::to_string(getpid());
    say(ready);

    int result = 0;
    bool stop = false, control_open = control_fd >= 0;
    while (!stop) {
        int64_t now = mono_us();
        // A half-received frame older than the gap is dropped before anything else in the pass.
        if (sim.rx.state != 0 && now - sim.last_rx_us >= FRAME_GAP_US) frame_rx_reset(sim.rx);
        // A due delayed reply becomes an ordinary reply, which keeps the invite back until it is
        // out.
        if (sim.delayed_due_us >= 0 && now >= sim.delayed_due_us) {
            sim.delayed_due_us = -1;
            queue_reply(sim, sim.delayed, now);
            sim.delayed.clear();
        }
        if (sim.config.invite && sim.line->sends_invite() && !busy(sim) && sim.tx.empty() &&
            !sim.off && now >= sim.next_invite_us) {
            // When the line reports a backlog the invite is skipped, but next_invite_us still
            // advances so the check does not repeat on every pass.
            if (!sim.line->backlogged()) queue(sim, INVITE_FRAME, sizeof INVITE_FRAME, now);
            sim.next_invite_us = now + (int64_t)sim.config.invite_ms * 1000;
        }
        sim.line->tick(now);
        // All events collected by the line are said before the pass goes on.
        for (std::string e = sim.line->take_event(); !e.empty(); e = sim.line->take_event())
            say("k480sim " + e);
        sim_loader_tick(sim, now, say);
        // A failed send drops and remakes the line; only a line that cannot be made again ends the
        // run with 1.
        if (pump(sim, now) != 0 && drop_line(sim, say) != 0) {
            result = 1;
            break;
        }

        struct pollfd fds[4];
        int nfds = 0;
        // Positions are fixed: 0 the wake pipe, 1 the line, 2 the line's watch descriptor, 3 the
        // control descriptor while it is open.
        fds[nfds++] = {sim.wake[0], POLLIN, 0};
        fds[nfds++] = {sim.line->fd(), POLLIN, 0};
        fds[nfds++] = {sim.line->watch_fd(), POLLIN, 0};
        if (control_open) fds[nfds++] = {control_fd, POLLIN, 0};
        int64_t wait_us = next_wake(sim, mono_us());
        // Rounded up to whole milliseconds, so 1500 µs waits 2 ms and poll does not return before
        // the due time.
        int timeout = wait_us < 0 ? -1 : (int)((wait_us + 999) / 1000);
        if (poll(fds, (nfds_t)nfds, timeout) < 0) {
            if (errno == EINTR) continue;
            say(std::string("k480sim error poll: ") + strerror(errno));
            result = 1;
            break;
        }
        now = mono_us();
        // Up to 16 wake bytes per pass; 'q' ends the loop after this pass, 's' saves at once.
        if (fds[0].revents & POLLIN) {
            char c[16];
            ssize_t n = read(sim.wake[0], c, sizeof c);
            for (ssize_t i = 0; i < n; i++) {
                if (c[i] == 'q') stop = true;
                if (c[i] == 's') {
                    std::string error;
                    say(sim_save(sim, error) == 0 ? "k480sim ok saved " + sim.config.memory_path
                                                  : "k480sim error " + error);
                }
            }
        }
        // A hang-up or error also leads to receive, whose negative result drops and remakes the
        // line.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            uint8_t buf[256];
            int n = sim.line->receive(buf, sizeof buf);
            if (n < 0 || take_bytes(sim, buf, (size_t)n, now, say) != 0) {
                // A line remade after a receive failure starts a new pass; any other failure ends
                // the run with 1.
                if (n < 0 && drop_line(sim, say) == 0) continue;
                result = 1;
                break;
            }
        }
        // Activity on the watch descriptor is handed to the line itself.
        if (fds[2].revents & POLLIN) sim.line->watch_ready();
        if (nfds > 3 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR)))
            read_control(sim, control_fd, stop, control_open, say);
    }
    // The memory is saved on every way out of the loop, and a failed save turns the result into 1.
    if (!sim.config.memory_path.empty()) {
        std::string error;
        if (sim_save(sim, error) != 0) {
            say("k480sim error " + error);
            result = 1;
        }
    }
    // The line, and with it a modem whose callbacks refer to sim, is released here rather than
    // with the engine.
    sim.line.reset();
    return result;
}
