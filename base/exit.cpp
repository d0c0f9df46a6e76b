#include "base/exit.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "base/log.h"
#include "platform/codepage.h"
#include "platform/terminal.h"

namespace {

void (*box_hook)(const std::vector<std::string> &) = nullptr;
void (*end_hook)(int) = nullptr;
std::vector<void (*)()> release_steps;

// A box titled " Серьезная ошибка! " with the lines; without one, standard error.
void serious_box(const std::vector<std::string> &lines) {
    if (box_hook) {
        box_hook(lines);
        return;
    }
    for (auto &l : lines)
        fprintf(stderr, "%s\n", cp866_to_utf8(l).c_str());
}

void on_fatal_signal(int sig) {
    fatal_stop(sig, "Abterm");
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
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    // A second fatal signal while the first is handled re-enters fatal_stop, which then only
    // restores the terminal and ends.
    sa.sa_flags = SA_NODEFER;
    for (int sig : {SIGILL, SIGSEGV, SIGTERM, SIGABRT})
        sigaction(sig, &sa, nullptr);
}

void fatal_stop(int code, const char *text) {
    static volatile sig_atomic_t entered = 0;
    entered = entered + 1;
    if (entered > 1) {
        // A fault or a signal inside the exit path itself: do the least and end.
        if (entered == 2) {
            error_log_flush();
            term_restore_signal_safe(); // possibly inside a signal handler: no curses here
        }
        _exit(code);
    }
    bool has_text = text && *text;
    if (code != 0 && has_text) {
        char line[512];
        snprintf(line, sizeof line, "%s code %d Check %d", text, code, last_checkpoint);
        std::vector<std::string> lines{line};
        for (const TracePoint &t : trace_ring()) {
            if (lines.size() > 10) break;
            lines.emplace_back(t.name);
        }
        serious_box(lines);
        error_log_postmortem(line);
    } else if (has_text) {
        serious_box({text});
    }
    for (auto step : std::vector(release_steps))
        step();
    error_log_close(code == 0 || code == 1);
    if (end_hook) end_hook(code);
    exit(code);
}
