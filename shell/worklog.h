#pragma once
// The protocol window: the screen side of the work log (base/log.h) and its browsing.
//
// The protocol window keeps a circular history of its lines (400 for the program's window)
// and can be browsed with the keys (log_window_browse); lines logged while browsing are
// stored but drawn only when browsing ends. worklog_attach_screen plugs the program's window
// into the work log and the post-mortem box and terminal end into the exit path.
#include <memory>
#include <string>
#include <vector>

#include "base/exit.h"
#include "base/log.h"

// --- The protocol window ----------------------------------------------------------------------

// Flag bits of a log window.
constexpr int LOGW_COLUMN0 = 1;  // lines are written from column 0 (else from column 1)
constexpr int LOGW_WAIT = 2;     // browsing waits for keys (else only keys already waiting)
constexpr int LOGW_BROWSING = 4; // browsing in progress: lines are stored, not drawn
constexpr int LOGW_COVERED = 8;  // a full-screen window lies over it: lines are stored, not drawn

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
// A full-screen window (the terminal) covers the window (true): lines and the busy spinner
// are kept off the screen; uncovered (false, after the covering window has put the screen
// back), the newest lines are drawn again.
void log_window_cover(LogWindow *w, bool covered);
// The action of the bar item "Протокол работы   ": browses the protocol window. Returns 0.
int show_scroll_window(int value);

// Makes log_line draw into `log_window`, the exit path show its post-mortem in a toolkit
// box, and the end restore the terminal through the toolkit.
void worklog_attach_screen();
