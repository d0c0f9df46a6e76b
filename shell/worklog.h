#pragma once
// The work log: one-line messages for the protocol window and the per-run error log,
// the trace ring of the last hundred named steps, and the single exit path.
//
// log_line writes the whole text into the error log (when it is open) and the first 80
// characters into the protocol window (when it exists). Texts are CP866.
#include <string>
#include <vector>

constexpr int ATTR_ERROR = 0x74;  // error lines of the protocol

void log_line(int attr, const char *format, ...) __attribute__((format(printf, 2, 3)));
void log_status(const char *format, ...) __attribute__((format(printf, 1, 2)));
void log_timed(int attr, const char *text);
// Name must be a text that lives for the whole run (it is not copied).
void trace_point(const char *name, int value);
// Ends the program; see the work log module. Never returns.
[[noreturn]] void fatal_stop(int code, const char *text);

extern int last_checkpoint;

// The lines of the protocol history, oldest first (for tests and the browser of the log).
struct LogLine {
    int attr;
    std::string text;
};
std::vector<LogLine> log_history();
// The trace ring, newest first.
struct TracePoint {
    const char *name;
    int value;
};
std::vector<TracePoint> trace_ring();

// The per-run error log "err%04x.log": (re)created on every New and Open. Returns 0 or -1.
int error_log_open();
void error_log_close(bool remove);
const std::string &error_log_name();
bool error_log_is_open();
