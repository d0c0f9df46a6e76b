#include "base/exit.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "base/log.h"
#include "platform/codepage.h"
#include "platform/stopsignal.h"
#include "platform/terminal.h"

namespace {

void (*box_hook)(const std::vector<std::string> &) = nullptr;
void (*end_hook)(int) = nullptr;
std::vector<void (*)()> release_steps;
// How often the exit path has been entered (a fault or a stop inside it ends at once).
volatile sig_atomic_t entered = 0;
// The code the exit path is ending with, for a terminating signal during its box.
int ending_code = 0;

// A box titled " Серьезная ошибка! " with the lines; without one, standard error.
void serious_box(const std::vector<std::string> &lines) {
    if (box_hook) {
        box_hook(lines);
        return;
    }
    for (auto &l : lines)
        fprintf(stderr, "%s\n", cp866_to_utf8(l).c_str());
}

// "%s code %d Check %d" of the post-mortem.
std::string postmortem_line(int code, const char *text) {
    char line[512];
    snprintf(line, sizeof line, "%s code %d Check %d", text, code, last_checkpoint);
    return line;
}

// Runs the release steps, closes the error log (deleting it when asked) and ends the process.
[[noreturn]] void finish(int code, bool remove_log) {
    for (auto step : std::vector(release_steps))
        step();
    error_log_close(remove_log);
    if (end_hook) end_hook(code);
    exit(code);
}

// A second entry into the exit path (a fault or a stop inside it): do the least and end.
[[noreturn]] void end_reentered(int code) {
    if (entered == 2) {
        error_log_flush();
        term_restore_signal_safe();
    }
    _exit(code);
}

// A terminating signal while the exit path shows its box: the box is left, the end goes on.
void end_during_box(int) {
    finish(ending_code, ending_code == 0 || ending_code == 1);
}

// A terminating signal, acted on outside its handler (stop_check): no box and no key. A
// termination request leaves the post-mortem in the error log; a hang-up (the terminal was
// closed) leaves nothing of the run behind. The code is the signal number.
void end_on_signal(int sig) {
    entered = entered + 1;
    if (entered > 1) end_reentered(sig);
    if (sig == SIGHUP) finish(sig, true);
    error_log_postmortem(postmortem_line(sig, "Abterm"));
    finish(sig, false);
}

void on_stop_signal(int sig) {
    stop_record(sig);
}

// Writes the decimal digits of v at p; returns the end.
char *put_number(char *p, int v) {
    char digits[12];
    int n = 0;
    unsigned u = v < 0 ? 0u - (unsigned)v : (unsigned)v;
    do {
        digits[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u && n < (int)sizeof digits);
    if (v < 0) *p++ = '-';
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

char *put_text(char *p, const char *text) {
    while (*text)
        *p++ = *text++;
    return p;
}

// A fault: everything here is async-signal-safe. The post-mortem goes into the error log,
// the terminal is put back, the line goes to standard error, and the process ends with the
// signal number.
void on_fault_signal(int sig) {
    entered = entered + 1;
    char line[64];
    char *p = put_text(line, "Abterm code ");
    p = put_number(p, sig);
    p = put_text(p, " Check ");
    p = put_number(p, last_checkpoint);
    *p = 0;
    error_log_postmortem_signal_safe(line);
    term_restore_signal_safe();
    *p++ = '\n';
    [[maybe_unused]] ssize_t w = write(STDERR_FILENO, line, (size_t)(p - line));
    _exit(sig);
}

} // namespace

void exit_set_box(void (*box)(const std::vector<std::string> &)) {
    box_hook = box;
}

void exit_add_release(void (*step)()) {
    if (step && std::find(release_steps.begin(), release_steps.end(), step) == release_steps.end())
        release_steps.push_back(step);
}

void exit_remove_release(void (*step)()) {
    std::erase(release_steps, step);
}

void exit_set_end(void (*end)(int)) {
    end_hook = end;
}

void fatal_signals_install() {
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    stop_set_action(end_on_signal);
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART; // the waits in poll() are woken through the pipe
    for (int sig : {SIGTERM, SIGHUP})
        sigaction(sig, &stop, nullptr);
    struct sigaction fault {};
    fault.sa_handler = on_fault_signal;
    sigemptyset(&fault.sa_mask);
    // A fault inside the handler itself gets the default action.
    fault.sa_flags = SA_NODEFER | SA_RESETHAND;
    for (int sig : {SIGILL, SIGSEGV, SIGABRT})
        sigaction(sig, &fault, nullptr);
}

void fatal_stop(int code, const char *text) {
    entered = entered + 1;
    if (entered > 1) end_reentered(code);
    // A termination request from now on ends the box, not the exit path.
    ending_code = code;
    stop_set_action(end_during_box);
    bool has_text = text && *text;
    if (code != 0 && has_text) {
        std::string line = postmortem_line(code, text);
        error_log_postmortem(line);
        std::vector<std::string> lines{line};
        for (const TracePoint &t : trace_ring()) {
            if (lines.size() > 10) break;
            lines.emplace_back(t.name);
        }
        serious_box(lines);
    } else if (has_text) {
        serious_box({text});
    }
    stop_set_action(nullptr);
    finish(code, code == 0 || code == 1);
}
