#pragma once
// The work log: one-line messages for the protocol and the per-run error log, the line
// history, and the trace ring of the last hundred named steps.
//
// log_line writes the whole text into the error log (when it is open), keeps it in the line
// history and hands the first 80 characters to the protocol screen, when the shell has
// registered one (log_set_screen). Without a screen (tests, batch use, fuzzing) the lines
// still reach the history and the error log. Texts are CP866. Every log line and trace point
// first acts on a recorded terminating signal (platform/stopsignal.h), so that long work ends
// soon after one.
#include <string>
#include <vector>

// Colours of protocol lines.
constexpr int ATTR_ERROR = 0x74; // error lines of the protocol

void log_line(int attr, const char *format, ...) __attribute__((format(printf, 2, 3)));
void log_status(const char *format, ...) __attribute__((format(printf, 1, 2)));
void log_timed(int attr, const char *text);
// Name must be a text that lives for the whole run (it is not copied).
void trace_point(const char *name, int value);

extern int last_checkpoint;

// The screen the lines are drawn on: `line` gets every logged line (at most 80 characters),
// `status` overwrites the bottom line in place. Either may be nullptr.
struct LogScreen {
    void (*line)(int attr, const char *text) = nullptr;
    void (*status)(const char *text) = nullptr;
};
void log_set_screen(const LogScreen &screen);

// The lines of the history (at most LOG_HISTORY_LINES, oldest first).
constexpr int LOG_HISTORY_LINES = 400;
struct LogLine {
    int attr;
    std::string text;
};
std::vector<LogLine> log_history();
void log_history_clear();

// The trace ring, newest first.
struct TracePoint {
    const char *name;
    int value;
};
std::vector<TracePoint> trace_ring();
void trace_clear();

// --- The per-run error log -------------------------------------------------------------------

// The file is UTF-8 (the texts are converted as they are written) and only its owner may
// read it (it can hold what the panel and the configuration told).
// "err%04x.log" (low 16 bits of the time in seconds, lower-case hex) in the error log folder:
// (re)created on every New and Open; the previous file is closed and deleted first. With
// -noinvite the first file stays open for the whole run. An existing file of that name is
// kept: the next number that is free is used. Returns 0, or -1 when no file can be created.
int error_log_open();
void error_log_close(bool remove);
// The folder of the error log ("" the working folder; otherwise ending in '/').
void error_log_set_folder(const std::string &folder);
// The name as opened (with the folder).
const std::string &error_log_name();
bool error_log_is_open();
// Writes text (CP866, no line end added) into the error log when it is open; the exchange
// dumps use it. Control bytes other than the line end are written as the console's glyphs.
void error_log_write(const char *text);
// The whole error log as it stands on disk, taken back to CP866 (empty when there is none).
std::string error_log_contents();
// Appends the post-mortem section (the line and the trace ring) to the error log.
void error_log_postmortem(const std::string &line);
// The same with async-signal-safe calls alone (for a fault): nothing is allocated or buffered.
void error_log_postmortem_signal_safe(const char *line);
// Signal-safe: flushes what the error log has buffered.
void error_log_flush();
