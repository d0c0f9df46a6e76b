#pragma once
// The work log: one-line messages for the protocol window and the per-run error log,
// the trace ring of the last hundred named steps, and the single exit path.
//
// log_line writes the whole text into the error log (when it is open) and the first 80
// characters into the protocol window `log_window` (when it exists). Texts are CP866.
//
// The protocol window keeps a circular history of its lines (400 for the program's window)
// and can be browsed with the keys (log_window_browse); lines logged while browsing are
// stored but drawn only when browsing ends.
//
// fatal_stop is the only way the program ends: it shows the post-mortem for a fatal error,
// releases the link (through the hook the link layer registers), closes the error log (and
// deletes it after a normal end or code 1), restores the terminal and ends the process.
#include <memory>
#include <string>
#include <vector>

constexpr int ATTR_ERROR = 0x74; // error lines of the protocol

void log_line(int attr, const char *format, ...) __attribute__((format(printf, 2, 3)));
void log_status(const char *format, ...) __attribute__((format(printf, 1, 2)));
void log_timed(int attr, const char *text);
// Name must be a text that lives for the whole run (it is not copied).
void trace_point(const char *name, int value);
// Ends the program; see above. Never returns.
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

// The per-run error log "err%04x.log" (low 16 bits of the time in seconds, lower-case hex):
// (re)created on every New and Open; the previous file is closed and deleted first. With
// -noinvite the first file stays open for the whole run. An existing file of that name is
// kept: the next number that is free is used. Returns 0, or -1 when no file can be created.
int error_log_open();
void error_log_close(bool remove);
const std::string &error_log_name();
bool error_log_is_open();
// Writes text as it is (no line end added) into the error log when it is open; the exchange
// dumps of the protocol use it.
void error_log_write(const char *text);
// The whole error log as it stands on disk (empty when there is none).
std::string error_log_contents();

// --- The protocol window ----------------------------------------------------------------------

// Flag bits of a log window.
constexpr int LOGW_COLUMN0 = 1;  // lines are written from column 0 (else from column 1)
constexpr int LOGW_WAIT = 2;     // browsing waits for keys (else only keys already waiting)
constexpr int LOGW_BROWSING = 4; // browsing in progress: lines are stored, not drawn

struct LogRecord {
    int attr = 0;
    std::string text; // at most line_width - 1 characters
};

struct LogWindow {
    char tag[4] = {'s', 'c', 'r', 'l'}; // cleared when the object is destroyed
    int max_lines = 0;
    int line_width = 0; // interior width
    int last_row = 0;   // bottom interior row
    int flags = 0;
    int window = -1; // the toolkit window
    int border_attr = 7;
    int text_attr = 7;
    std::string title;
    // The history: a ring of max_lines records; `first` is the oldest, `count` in use.
    std::vector<LogRecord> ring;
    int first = 0;
    int count = 0;
    ~LogWindow();
};

// The program's protocol window (none until start-up creates it).
extern std::unique_ptr<LogWindow> log_window;

// Creates a log window on the outer rectangle with a single border, the title (nullptr: none)
// and the text attribute, and shows it. Returns nullptr when bottom - top - 1 is not smaller
// than max_lines or the toolkit cannot make the window.
std::unique_ptr<LogWindow> log_window_create(int top, int left, int bottom, int right,
                                             const char *title, int border_attr, int max_lines,
                                             int text_attr);
// Appends a line (attr <= 0: the text attribute); the oldest line goes when the history is full.
void log_window_add(LogWindow *w, const char *text, int attr);
// Overwrites the bottom line in place (attr <= 0 keeps the cells' attributes); not stored.
void log_window_status(LogWindow *w, const char *text, int attr);
// Browses the history with the keys. Returns 1 when the whole history fits in the window,
// 9 when browsing ended with Tab, 0 otherwise; -1 for an object that is not a log window or
// has no toolkit window. (An object without a toolkit window keeps its history only.)
int log_window_browse(LogWindow *w);
// Puts a character on the lower-left corner of the frame (the busy spinner of the link);
// 0 puts the corner back.
void log_window_corner(LogWindow *w, int ch);
// The action of the bar item "Протокол работы   ": browses the protocol window. Returns 0.
int show_scroll_window(int value);

// --- Exit path --------------------------------------------------------------------------------

// The link layer's release (hang up a remote call, stop the server, close the port and the
// link event), called by fatal_stop before the error log is closed. nullptr: none.
void fatal_stop_set_release(void (*release)());
// SIGINT and SIGPIPE ignored; SIGILL, SIGSEGV, SIGTERM and SIGABRT end through
// fatal_stop(signal, "Abterm").
void fatal_signals_install();
