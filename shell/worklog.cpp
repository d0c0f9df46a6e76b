/*
 * Keeps the protocol window's history in a ring of records and draws it through the toolkit window
 * and single terminal cells. log_window_add always stores a line but draws it only while the
 * window is neither browsed nor covered. log_window_browse and log_window_cover redraw the screen
 * from the ring when they end. Each drawing call selects the log's toolkit window and then selects
 * the previous window again, so the caller's selection is kept. worklog_attach_screen routes log
 * lines, the post-mortem box, temp-file removal and the terminal end through this file.
 */
#include "shell/worklog.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/terminal.h"
#include "shell/filecmd.h"
#include "tui/keyboard.h"
#include "tui/menu.h"
#include "tui/window.h"

std::unique_ptr<LogWindow> log_window;

namespace {

constexpr const char *kBrowseHelp = "Можно листать окно вверх и вниз. ESC - завершение просмотра";

// The constructor sets the tag and the destructor clears it, so this check fails for a null
// pointer and for an object whose memory still holds the cleared tag.
bool valid(const LogWindow *w) {
    return w && memcmp(w->tag, "scrl", 4) == 0;
}

int rows_of(const LogWindow *w) {
    return w->last_row + 1;
}

int text_column(const LogWindow *w) {
    return (w->flags & LOGW_COLUMN0) ? 0 : 1;
}

// The record of the i-th line of the history (0 = oldest).
const LogRecord &line_at(const LogWindow *w, int i) {
    // Index example: with max_lines 400, first 398 and i 3, the record is ring[1].
    return w->ring[(size_t)((w->first + i) % w->max_lines)];
}

// The window's frame on the screen: outer rectangle from its interior.
struct Frame {
    int top, left, bottom, right;
};
// The outer rectangle lies one cell outside the interior. Without a toolkit window this returns
// bottom < top, and callers check that to skip drawing.
Frame frame_of(const LogWindow *w) {
    const W4Window *r = w4_window(w->window);
    if (!r) return {0, 0, -1, -1};
    return {r->top - 1, r->left - 1, r->top + r->height, r->left + r->width};
}

// Draws the frame with the border string, the attribute and the title.
void draw_frame(const LogWindow *w, const char *border, int attr) {
    Frame f = frame_of(w);
    if (f.bottom < f.top) return;
    auto a = (unsigned char)attr;
    for (int c = f.left + 1; c < f.right; c++) {
        term_put(f.top, c, (unsigned char)border[0], a);
        term_put(f.bottom, c, (unsigned char)border[1], a);
    }
    for (int r = f.top + 1; r < f.bottom; r++) {
        term_put(r, f.left, (unsigned char)border[2], a);
        term_put(r, f.right, (unsigned char)border[3], a);
    }
    term_put(f.top, f.left, (unsigned char)border[4], a);
    term_put(f.top, f.right, (unsigned char)border[5], a);
    term_put(f.bottom, f.left, (unsigned char)border[6], a);
    term_put(f.bottom, f.right, (unsigned char)border[7], a);
    if (!w->title.empty()) {
        // The title is centred on the outer width. For example, a width of 80 and a title of 20
        // starts at left + 30.
        int width = f.right - f.left + 1;
        int n = std::min((int)w->title.size(), width);
        term_put_text(f.top, f.left + (width - n) / 2, w->title.data(), n, a);
    }
}

// Writes one history line on an interior row, with blanks to the end of the row.
void draw_line(const LogWindow *w, int row, const LogRecord &rec) {
    int col = text_column(w);
    // The text is cut at the interior width less the starting column.
    int n = std::min((int)rec.text.size(), w->line_width - col);
    w4_write_attr(row, col, rec.text.data(), n, rec.attr);
}

// Shows the lines top .. top + rows - 1 of the history.
void draw_page(const LogWindow *w, int top) {
    int prev = w4_select(w->window);
    int old_attr = w4_attr(w->text_attr);
    w4_clear(0);
    // Rows past the end of the history stay as w4_clear left them.
    for (int r = 0; r < rows_of(w) && top + r < w->count; r++)
        draw_line(w, r, line_at(w, top + r));
    w4_attr(old_attr);
    w4_select(prev);
}

// The arrows on the frame while browsing: older lines above, newer lines below.
void draw_arrows(const LogWindow *w, int top) {
    Frame f = frame_of(w);
    auto a = (unsigned char)(w->border_attr | 8);
    // An arrow replaces the frame's character when more lines lie in that direction; otherwise the
    // frame character is put back.
    term_put(f.top, f.left + 1, top > 0 ? 24 : 205, a);
    term_put(f.bottom, f.left + 1, top + rows_of(w) < w->count ? 25 : 205, a);
}

// A box titled " Серьезная ошибка! " with the lines; waits for a key. Without a terminal the
// lines go to standard error.
void serious_box(const std::vector<std::string> &lines) {
    // If the terminal is not open, the box cannot be shown, so the lines are printed as UTF-8
    // instead.
    if (term_is_open()) {
        w4_message_box_lines(" Серьезная ошибка! ", lines);
        return;
    }
    for (auto &l : lines)
        fprintf(stderr, "%s\n", cp866_to_utf8(l).c_str());
}

void screen_line(int attr, const char *text) {
    log_window_add(log_window.get(), text, attr);
}

void screen_status(const char *text) {
    log_window_status(log_window.get(), text, 0);
}

// The temporary files of the browser view (the configuration and its page) go with the
// program, however it ends.
void remove_browser_temp() {
    for (const char *name : {BROWSER_TEMP_FILE, BROWSER_TEMP_PAGE})
        if (access(name, F_OK) == 0) remove(name);
}

void end_on_terminal(int code) {
    // w4_exit restores the terminal first; exit still ends the process if w4_exit returns.
    if (term_is_open()) w4_exit(code);
    exit(code);
}

} // namespace

LogWindow::~LogWindow() {
    memset(tag, 0, sizeof tag);
}

// --- The protocol window -------------------------------------------------------------------------

std::unique_ptr<LogWindow> log_window_create(int top, int left, int bottom, int right,
                                             const char *title, int border_attr, int max_lines,
                                             int text_attr) {
    // There must be fewer interior rows than max_lines, at least one interior row, and an interior
    // at least two columns wide. For example, the program's rows 29 to 41 give 11 interior rows,
    // fewer than 400.
    if (bottom - top - 1 >= max_lines || bottom - top < 2 || right - left < 3) return nullptr;
    int prev = w4_select(-1);
    int h = w4_create(top, left, bottom, right);
    if (h < 0) return nullptr;
    auto w = std::make_unique<LogWindow>();
    w->window = h;
    w->max_lines = max_lines;
    w->border_attr = border_attr;
    w->text_attr = text_attr;
    if (title) w->title = title;
    w->ring.resize((size_t)max_lines);
    w4_set_border(W4_BORDER_SINGLE, border_attr);
    if (title) w4_set_title(0, -1, title, border_attr);
    w4_attr(text_attr);
    w4_scroll_mode(0);
    w->line_width = w4_set_width(0);
    w->last_row = w4_set_height(0) - 1;
    w4_show(h);
    if (prev >= 0) w4_select(prev);
    return w;
}

void log_window_add(LogWindow *w, const char *text, int attr) {
    if (!valid(w) || !text) return;
    LogRecord *rec;
    // While the ring is not full, the next slot follows the newest. When it is full, the oldest
    // slot is reused and first moves on: with count 400 and first 5, slot 5 is written and first
    // becomes 6.
    if (w->count < w->max_lines) {
        rec = &w->ring[(size_t)((w->first + w->count) % w->max_lines)];
        w->count++;
    } else {
        rec = &w->ring[(size_t)w->first]; // the oldest line is reused as the newest
        w->first = (w->first + 1) % w->max_lines;
    }
    rec->attr = attr <= 0 ? w->text_attr : attr;
    // At most line_width - 1 characters are kept, and strnlen stops the copy earlier at a NUL.
    rec->text.assign(text, strnlen(text, (size_t)std::max(w->line_width - 1, 0)));
    // A line stored here while browsing or covered appears when browsing ends or the window is
    // uncovered.
    if ((w->flags & (LOGW_BROWSING | LOGW_COVERED)) || !w4_window(w->window)) return; // stored only
    int prev = w4_select(w->window);
    int old_attr = w4_attr(w->text_attr);
    // The interior scrolls up by one row and the new line fills the bottom row.
    w4_scroll(1);
    draw_line(w, w->last_row, *rec);
    w4_attr(old_attr);
    w4_select(prev);
}

void log_window_status(LogWindow *w, const char *text, int attr) {
    // The text goes straight into the screen cells and is not recorded, so the next added line
    // scrolls it away.
    if (!valid(w) || !text || w->count == 0 || (w->flags & (LOGW_BROWSING | LOGW_COVERED))) return;
    const W4Window *r = w4_window(w->window);
    if (!r) return;
    int col = text_column(w);
    int n = std::min((int)strnlen(text, (size_t)w->line_width), w->line_width - col);
    int row = r->top + w->last_row;
    for (int i = 0; i < n; i++) {
        int c = r->left + col + i;
        // An attr of 0 or less keeps each cell's current attribute.
        int a = attr > 0 ? attr : term_get(row, c).attr;
        term_put(row, c, (unsigned char)text[i], (unsigned char)a);
    }
}

int log_window_browse(LogWindow *w) {
    if (!valid(w) || !w4_window(w->window)) return -1;
    int rows = rows_of(w);
    // When the history fits, 1 is returned before any flag or frame changes.
    if (w->count <= rows) return 1;
    int prev = w4_select(-1);
    w->flags |= LOGW_BROWSING;
    draw_frame(w, W4_BORDER_DOUBLE, w->border_attr | 8);
    n4_message_line(kBrowseHelp);
    // Browsing starts on the newest page: with 400 lines and 11 rows, top is 389.
    int newest = w->count - rows;
    int top = newest;
    int result = 0;
    for (;;) {
        // This is recomputed on each turn because lines added while browsing raise count until the
        // ring is full.
        newest = w->count - rows;
        top = std::clamp(top, 0, newest);
        draw_page(w, top);
        draw_arrows(w, top);
        // Without LOGW_WAIT, only keys already waiting are handled, and browsing ends when none
        // are left.
        if (!(w->flags & LOGW_WAIT) && !w4_key_waiting()) {
            top = newest;
            break;
        }
        int key = w4_get_key();
        if (key == K4_UP)
            top--;
        else if (key == K4_DOWN)
            top++;
        else if (key == K4_PGUP)
            top -= rows;
        else if (key == K4_PGDN)
            top += rows;
        else if (key == K4_HOME || key == K4_CTRL_HOME || key == K4_CTRL('A') ||
                 key == K4_BACKSPACE)
            top = 0;
        else if (key == K4_END || key == K4_CTRL_END || key == K4_CTRL('E'))
            top = newest;
        else if (key == K4_ESC || key < 0) {
            // A negative key means the input has ended, and it is treated like Esc.
            top = newest;
            break;
        } else if (key == K4_TAB) {
            top = newest;
            result = 9;
            break;
        }
    }
    w->flags &= ~LOGW_BROWSING;
    // The newest page is drawn after the flag is cleared, so the lines stored during browsing now
    // appear.
    draw_page(w, w->count - rows);
    draw_frame(w, W4_BORDER_SINGLE, w->border_attr);
    n4_message_line("");
    w4_select(prev);
    return result;
}

void log_window_corner(LogWindow *w, int ch) {
    if (!valid(w) || (w->flags & LOGW_COVERED)) return;
    Frame f = frame_of(w);
    if (f.bottom < f.top) return;
    bool browsing = w->flags & LOGW_BROWSING;
    int attr = browsing ? (w->border_attr | 8) : w->border_attr;
    // Index 6 of the border string is the lower-left corner. The double border's character is used
    // while browsing because the frame is drawn double then.
    int corner = (unsigned char)(browsing ? W4_BORDER_DOUBLE : W4_BORDER_SINGLE)[6];
    term_put(f.bottom, f.left, (unsigned char)(ch ? ch : corner), (unsigned char)attr);
}

void log_window_cover(LogWindow *w, bool covered) {
    if (!valid(w)) return;
    if (covered) {
        w->flags |= LOGW_COVERED;
        return;
    }
    // Uncovering a window that was not covered does nothing.
    if (!(w->flags & LOGW_COVERED)) return;
    w->flags &= ~LOGW_COVERED;
    if ((w->flags & LOGW_BROWSING) || !w4_window(w->window)) return;
    // The newest lines at the bottom, as they stand after scrolling in.
    int prev = w4_select(w->window);
    int old_attr = w4_attr(w->text_attr);
    w4_clear(0);
    int rows = rows_of(w);
    for (int r = 0; r < rows; r++)
        if (int i = w->count - rows + r; i >= 0) draw_line(w, r, line_at(w, i));
    w4_attr(old_attr);
    w4_select(prev);
    // The corner is redrawn because the busy spinner was kept off the screen while the window was
    // covered.
    log_window_corner(w, 0);
}

int show_scroll_window(int) {
    // A result of 1 means that the whole history is already on the screen.
    if (log_window_browse(log_window.get()) == 1)
        w4_message_box("Весь протокол на экране", nullptr);
    return 0;
}

void worklog_attach_screen() {
    log_set_screen({screen_line, screen_status});
    exit_set_box(serious_box);
    exit_add_release(remove_browser_temp);
    exit_set_end(end_on_terminal);
}
