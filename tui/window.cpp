// Screen and windows: the window pool, the stack of shown windows, writes and messages.
#include "tui/window.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tui/keyboard.h"

// These defaults are copied into each window when it is created. Later changes do not reach
// existing windows.
W4ExitKeys w4_default_exits;
int w4_field_pool_size = 20;
int w4_item_pool_size = 20;
int w4_menu_msg_row = TERM_ROWS - 1;
int w4_field_msg_row = TERM_ROWS - 1;

namespace {

constexpr int WINDOW_POOL_STEP = 5;

// Holds all state shared by the window functions. A window in use sits in the hidden list or, once
// shown, in the stack headed by top, with the latest shown first. current is the window that
// writes and settings act on.
struct Toolkit {
    bool inited = false;
    Pool<W4Window> windows;
    int current = -1;
    int top = -1;    // head of the stack of shown windows (linked through next)
    int hidden = -1; // head of the list of hidden windows
    int full_screen = -1;
    void (*exit_hook)(int) = nullptr;
    // Each callback runs with a window's handle when it closes, and with -1 on w4_reset.
    std::vector<void (*)(int)> releases;
    std::string fatal_report; // printed on standard error when a toolkit error ends the run
};

Toolkit K;

W4Window *rec(int h) {
    return pool_get(K.windows, h);
}
W4Window *cur() {
    return rec(K.current);
}

// Moves the head on when the first window is removed. pool_unlink then joins its neighbours.
void list_remove(int &head, int h) {
    W4Window *w = rec(h);
    if (!w) return;
    if (head == h) head = w->next;
    pool_unlink(K.windows, h);
}

void list_push_front(int &head, int h) {
    W4Window *w = rec(h);
    if (!w) return;
    w->prev = -1;
    w->next = head;
    if (W4Window *old = rec(head)) old->prev = h;
    head = h;
}

int border_width(const W4Window &w) {
    return w.border ? 1 : 0;
}

struct Frame {
    int top, left, bottom, right;
};

// The frame is the interior plus the border ring. An interior at row 5, column 10, 3 rows by 20
// columns, with a border gives a frame of rows 4 to 8 and columns 9 to 30.
Frame frame_of(const W4Window &w) {
    int b = border_width(w);
    return {w.top - b, w.left - b, w.top + w.height - 1 + b, w.left + w.width - 1 + b};
}

// Copies every screen cell under the frame, border included. w4_show calls this for a popup window
// before drawing it.
void save_background(W4Window &w) {
    Frame f = frame_of(w);
    w.saved_top = f.top;
    w.saved_left = f.left;
    w.saved_rows = f.bottom - f.top + 1;
    w.saved_cols = f.right - f.left + 1;
    if (w.saved_rows < 0) w.saved_rows = 0;
    if (w.saved_cols < 0) w.saved_cols = 0;
    w.saved.assign((size_t)w.saved_rows * w.saved_cols, TermCell{' ', 7});
    for (int r = 0; r < w.saved_rows; r++)
        for (int c = 0; c < w.saved_cols; c++)
            w.saved[(size_t)r * w.saved_cols + c] = term_get(f.top + r, f.left + c);
}

// Writes the copied cells back and drops the copy, so a later hide without a new save blanks the
// frame instead.
void restore_background(W4Window &w) {
    if (w.saved.empty()) return;
    for (int r = 0; r < w.saved_rows; r++)
        for (int c = 0; c < w.saved_cols; c++) {
            const TermCell &cell = w.saved[(size_t)r * w.saved_cols + c];
            term_put(w.saved_top + r, w.saved_left + c, cell.ch, cell.attr);
        }
    w.saved.clear();
}

// Clears the interior to the window's attribute, then draws the border from its 8 characters. They
// are used in this order: top, bottom, left, right, then the top-left, top-right, bottom-left and
// bottom-right corners.
void draw_frame(const W4Window &w) {
    Frame f = frame_of(w);
    term_fill(w.top, w.left, w.top + w.height - 1, w.left + w.width - 1, ' ',
              (unsigned char)w.attr);
    if (w.border) {
        auto b = [&](int i) { return (unsigned char)w.border[i]; };
        unsigned char a = (unsigned char)w.border_attr;
        for (int c = f.left + 1; c < f.right; c++) {
            term_put(f.top, c, b(0), a);
            term_put(f.bottom, c, b(1), a);
        }
        for (int r = f.top + 1; r < f.bottom; r++) {
            term_put(r, f.left, b(2), a);
            term_put(r, f.right, b(3), a);
        }
        term_put(f.top, f.left, b(4), a);
        term_put(f.top, f.right, b(5), a);
        term_put(f.bottom, f.left, b(6), a);
        term_put(f.bottom, f.right, b(7), a);
    }
    int frame_cols = f.right - f.left + 1;
    // Columns count from the frame's left edge, and -1 centres the text in the frame width. Text
    // too long for the frame is cut. The footer uses the last frame row and the title's attribute.
    auto put_centred = [&](int row, int col, const std::string &text) {
        int n = (int)text.size();
        if (n > frame_cols) n = frame_cols;
        if (col < 0) col = (frame_cols - n) / 2;
        if (col + n > frame_cols) n = frame_cols - col;
        if (n > 0)
            term_put_text(f.top + row, f.left + col, text.data(), n, (unsigned char)w.title_attr);
    };
    if (!w.title.empty()) put_centred(w.title_row, w.title_col, w.title);
    if (!w.footer.empty()) put_centred(f.bottom - f.top, -1, w.footer);
}

// Scrolls rows [0, height) of the window's interior by n (up when positive).
void scroll_interior(const W4Window &w, int n) {
    if (n == 0 || w.height <= 0 || w.width <= 0) return;
    unsigned char a = (unsigned char)w.attr;
    // A scroll of the whole height or more just clears the interior.
    if (n >= w.height || -n >= w.height) {
        term_fill(w.top, w.left, w.top + w.height - 1, w.left + w.width - 1, ' ', a);
        return;
    }
    if (n > 0) {
        // Scrolling up copies from the top row down, and scrolling down from the bottom row up.
        // Each source row is read before it is overwritten.
        for (int r = 0; r + n < w.height; r++)
            for (int c = 0; c < w.width; c++) {
                TermCell cell = term_get(w.top + r + n, w.left + c);
                term_put(w.top + r, w.left + c, cell.ch, cell.attr);
            }
        term_fill(w.top + w.height - n, w.left, w.top + w.height - 1, w.left + w.width - 1, ' ', a);
    } else {
        int m = -n;
        for (int r = w.height - 1; r - m >= 0; r--)
            for (int c = 0; c < w.width; c++) {
                TermCell cell = term_get(w.top + r - m, w.left + c);
                term_put(w.top + r, w.left + c, cell.ch, cell.attr);
            }
        term_fill(w.top, w.left, w.top + m - 1, w.left + w.width - 1, ' ', a);
    }
}

// Brings a row past the last one back into the interior: scrolls or wraps.
void fix_overflow(W4Window &w) {
    if (w.row < w.height) return;
    if (w.scroll) {
        // Scrolls by the excess. With height 10 and row 10 the interior scrolls 1 and writing goes
        // on in row 9.
        scroll_interior(w, w.row - w.height + 1);
        w.row = w.height - 1;
    } else {
        // Without scrolling, writing wraps round to the top row.
        w.row = 0;
    }
}

void release_all(int window) {
    for (auto release : K.releases)
        release(window);
}

const char *fixed_error_text(int code) {
    switch (code) {
    case W4_ERR_WINDOW:
        return "Illegal Window Reference Number";
    case W4_ERR_MEMORY:
        return "Out of Memory";
    case W4_ERR_ALLOC:
        return "Memory Allocation Error";
    case W4_ERR_OVERWRITE:
        return "Overwritten Memory";
    default:
        return nullptr;
    }
}

// With no lines, the title becomes the only line and the box has no title. Lines are cut to cols -
// 6 characters and rows - 4 lines. On 80x25 with 3 lines of at most 30 characters, the window
// covers rows 9 to 15 and columns 22 to 57. The double border leaves 5 by 34 inside, and the lines
// go in rows 1 to 3 from column 2.
int message_box(const char *title, std::vector<std::string> lines) {
    std::string head = title ? title : "";
    if (lines.empty()) {
        lines.push_back(head);
        head.clear();
    }
    int rows = w4_console_rows(), cols = w4_console_cols();
    int longest = (int)head.size();
    for (auto &l : lines)
        longest = std::max(longest, (int)l.size());
    longest = std::min(longest, cols - 6);
    int n = std::min((int)lines.size(), rows - 4);
    int top = (rows - (n + 1) - 3) / 2, left = (cols - longest - 5) / 2;
    int previous = w4_select(-1);
    int h = w4_create(top, left, top + n + 3, left + longest + 5);
    if (h < 0) return -1;
    // The title is cut to the frame width, longest + 6.
    if (head.size() > (size_t)longest + 6) head.resize(longest + 6);
    w4_set_title(0, -1, head.c_str(), 15);
    w4_set_border(W4_BORDER_DOUBLE, 7);
    w4_popup();
    term_cursor(0, 0, false);
    w4_show(h);
    for (int i = 0; i < n; i++)
        w4_write_n(i + 1, 2, lines[i].c_str(), std::min((int)lines[i].size(), longest));
    int key = w4_get_key();
    w4_hide(h);
    w4_close(h);
    w4_select(previous);
    return key;
}

// Reads strings until a null pointer, so every variadic call must end its list with nullptr.
std::vector<std::string> collect(va_list ap) {
    std::vector<std::string> v;
    while (const char *s = va_arg(ap, const char *))
        v.push_back(s);
    return v;
}

} // namespace

// The bad handle goes into the fatal report as text.
void pool_bad_handle(int handle) {
    char num[32];
    snprintf(num, sizeof num, "%d", handle);
    w4_error(W4_ERR_OVERWRITE, "H4FREE", num, nullptr);
}

// --- Set-up and exit ---

int w4_init(int windows, int fields, int items) {
    // A second call does nothing. w4_create calls this too, so the first window created sets up
    // the toolkit with defaults.
    if (K.inited) return 0;
    if (!term_is_open() && term_open() != 0) return -1;
    // Linux has no console to detach from or code page to set: the terminal speaks UTF-8 and
    // the terminal layer converts the CP866 cells.
    term_set_title("W4 Console");
    // A count of 0 or less gives 10 windows.
    if (pool_init(K.windows, windows > 0 ? windows : 10, WINDOW_POOL_STEP) != 0) return -1;
    if (fields > 0) w4_field_pool_size = fields;
    if (items > 0) w4_item_pool_size = items;
    // inited is set before the full-screen window is created. The w4_init call inside w4_create
    // then returns at once instead of recursing.
    K.inited = true;
    K.current = K.top = K.hidden = -1;
    w4_menu_msg_row = w4_field_msg_row = w4_console_rows() - 1;
    // The full-screen window starts hidden, marked to save what it covers. w4_error draws on it,
    // and it must exist for errors to be shown.
    K.full_screen = w4_create(0, 0, w4_console_rows() - 1, w4_console_cols() - 1);
    if (K.full_screen < 0) return -1;
    w4_popup();
    return 0;
}

int w4_set_console_size(int cols, int rows) {
    return term_request_size(cols, rows);
}
int w4_console_rows() {
    return TERM_ROWS;
}
int w4_console_cols() {
    return TERM_COLS;
}

void w4_set_exit_hook(void (*hook)(int code)) {
    K.exit_hook = hook;
}

void w4_register_release(void (*release)(int window)) {
    for (auto r : K.releases)
        if (r == release) return;
    K.releases.push_back(release);
}

// Tells every release callback that all windows are gone, then drops the pool. The screen itself
// is left as it is.
void w4_reset() {
    release_all(-1);
    pool_free(K.windows);
    K.inited = false;
    K.current = K.top = K.hidden = K.full_screen = -1;
}

// Puts the cursor on the bottom row before tearing down. The saved fatal report is printed only
// after the terminal is restored.
void w4_exit(int code) {
    if (K.inited) {
        w4_select(K.full_screen);
        term_cursor(w4_console_rows() - 1, 0, true);
        term_flush();
    }
    w4_reset();
    if (K.exit_hook) K.exit_hook(code);
    term_restore();
    if (!K.fatal_report.empty()) fputs(K.fatal_report.c_str(), stderr);
    exit(code);
}

// --- Windows ---

int w4_create(int top, int left, int bottom, int right) {
    if (w4_init(10, 40, 10) != 0) return -1;
    // A bottom above top, or a right left of left, stretches the window to the screen edge.
    if (bottom < top) bottom = w4_console_rows() - 1;
    if (right < left) right = w4_console_cols() - 1;
    int h = pool_take(K.windows, -1);
    if (h < 0) {
        w4_error(W4_ERR_MEMORY, nullptr);
        return -1;
    }
    // A new window is hidden, becomes current, and gets the default exit keys.
    list_push_front(K.hidden, h);
    W4Window &w = *rec(h);
    w.top = top;
    w.left = left;
    w.height = bottom - top + 1;
    w.width = right - left + 1;
    w.exit_key1 = w4_default_exits.key1;
    w.exit_key2 = w4_default_exits.key2;
    w.exit_low = w4_default_exits.low;
    w.exit_high = w4_default_exits.high;
    K.current = h;
    return h;
}

// This only marks the window; w4_show saves the background the next time the window is shown.
void w4_popup() {
    if (W4Window *w = cur()) w->has_saved = true;
}

// A border string shorter than 8 characters counts as no border. Adding a border keeps the outer
// edge: the interior moves in by 1 and shrinks by 2. A window made for rows 0 to 9 then has an
// interior from row 1 with height 8. Removing it reverses this.
void w4_set_border(const char *border, int attr) {
    W4Window *w = cur();
    if (!w) return;
    if (border && strlen(border) < 8) border = nullptr; // an incomplete border cannot be drawn
    int had = border_width(*w);
    int has = border ? 1 : 0;
    w->top += has - had;
    w->left += has - had;
    w->width -= 2 * (has - had);
    w->height -= 2 * (has - had);
    w->border = border;
    w->border_attr = attr;
}

void w4_set_title(int row, int col, const char *text, int attr) {
    W4Window *w = cur();
    if (!w) return;
    w->title_row = row;
    w->title_col = col;
    w->title = text ? text : "";
    w->title_attr = attr;
}

void w4_set_footer(const char *text, int attr) {
    W4Window *w = cur();
    if (!w) return;
    w->footer = text ? text : "";
    w->title_attr = attr;
}

int w4_attr(int attr) {
    W4Window *w = cur();
    if (!w) return -1;
    int old = w->attr;
    // A negative attr only reads the current one. Values keep their low byte.
    if (attr >= 0) w->attr = attr & 0xFF;
    return old;
}

// Always makes the window current. If it is already on top, nothing is redrawn. The frame is moved
// in so it does not start above or left of the screen, and a size of 0 or less stretches to the
// screen edge. Each show redraws the frame and puts the write position at 0,0.
void w4_show(int handle) {
    W4Window *w = rec(handle);
    if (!w) return;
    K.current = handle;
    if (w->shown && K.top == handle) return;
    int b = border_width(*w);
    if (w->top - b < 0) w->top = b;
    if (w->left - b < 0) w->left = b;
    if (w->height <= 0) w->height = w4_console_rows() - w->top - b;
    if (w->width <= 0) w->width = w4_console_cols() - w->left - b;
    if (w->shown) {
        // Raised while shown: its saved background stays what lay under it.
        list_remove(K.top, handle);
    } else {
        list_remove(K.hidden, handle);
        if (w->has_saved) save_background(*w);
    }
    draw_frame(*w);
    w->row = w->col = 0;
    w->shown = 1;
    list_push_front(K.top, handle);
}

// A negative handle means the current window. Hiding restores the saved background, or blanks the
// frame when there is none. The new top window then becomes current; with no window shown, current
// stays as it is.
void w4_hide(int handle) {
    if (handle < 0) handle = K.current;
    W4Window *w = rec(handle);
    if (!w || !w->shown) return;
    w->shown = 0;
    list_remove(K.top, handle);
    list_push_front(K.hidden, handle);
    w = rec(handle);
    if (w->has_saved && !w->saved.empty()) {
        restore_background(*w);
    } else {
        Frame f = frame_of(*w);
        term_fill(f.top, f.left, f.bottom, f.right, ' ', (unsigned char)w->attr);
    }
    if (K.top >= 0) K.current = K.top;
}

// Release callbacks run before the handle goes back to the pool, so they can still match it.
// current falls back to the top shown window.
void w4_close(int handle) {
    if (handle < 0) handle = K.current;
    W4Window *w = rec(handle);
    if (!w) return;
    list_remove(w->shown ? K.top : K.hidden, handle);
    for (auto release : K.releases)
        release(handle);
    pool_give(K.windows, handle);
    if (handle == K.full_screen) K.full_screen = -1;
    if (K.current == handle) K.current = K.top;
}

// A negative or unused handle changes nothing, so w4_select(-1) just reads the current window.
int w4_select(int handle) {
    int old = K.current;
    if (handle >= 0 && rec(handle)) K.current = handle;
    return old;
}

int w4_set_width(int n) {
    W4Window *w = cur();
    if (!w) return -1;
    if (n > 0) w->width = n;
    return w->width;
}

int w4_set_height(int n) {
    W4Window *w = cur();
    if (!w) return -1;
    if (n > 0) w->height = n;
    return w->height;
}

int w4_scroll_mode(int flag) {
    W4Window *w = cur();
    if (!w) return -1;
    int old = w->scroll;
    w->scroll = flag ? 1 : 0;
    return old;
}

W4Window *w4_window(int handle) {
    return rec(handle);
}
int w4_top() {
    return K.top;
}
int w4_full_screen() {
    return K.full_screen;
}

// --- Writing ---

int w4_write_n(int row, int col, const char *text, int n) {
    W4Window *w = cur();
    if (!w) return -1;
    if (row < 0) row = 0;
    if (col < 0) col = 0;
    if (w->width <= 0 || w->height <= 0) return row;
    // A column past the width carries into rows. With width 20, column 45 becomes 2 rows down and
    // column 5.
    row += col / w->width;
    col %= w->width;
    w->row = row;
    w->col = col;
    if (!text || n <= 0) return w->row;
    for (int i = 0; i < n; i++) {
        unsigned char ch = (unsigned char)text[i];
        if (ch == '\n') {
            w->row++;
            w->col = 0;
            fix_overflow(*w);
            continue;
        }
        if (ch == '\r') {
            w->col = 0;
            continue;
        }
        // Overflow is fixed before each character rather than after it. Text that ends exactly in
        // the last row's last column does not scroll until more is written.
        fix_overflow(*w);
        term_put(w->top + w->row, w->left + w->col, ch, (unsigned char)w->attr);
        if (++w->col >= w->width) {
            w->col = 0;
            w->row++;
        }
    }
    return w->row;
}

int w4_write(int row, int col, const char *text) {
    return w4_write_n(row, col, text, text ? (int)strlen(text) : 0);
}

int w4_write_attr(int row, int col, const char *text, int n, int attr) {
    // Swaps the attribute in for this write only; the old one is put back afterwards.
    int old = w4_attr(attr);
    int r = w4_write_n(row, col, text, n);
    w4_attr(old);
    return r;
}

int w4_write_centred(int row, const char *text) {
    W4Window *w = cur();
    if (!w || !text) return -1;
    int n = (int)strlen(text);
    int col = (w->width - n) / 2;
    return w4_write_n(row, col < 0 ? 0 : col, text, n);
}

int w4_write_here(const char *text) {
    W4Window *w = cur();
    if (!w) return -1;
    return w4_write(w->row, w->col, text);
}

void w4_goto(int row, int col) {
    w4_write_n(row, col, nullptr, 0);
}

int w4_row() {
    W4Window *w = cur();
    return w ? w->row : -1;
}

int w4_col() {
    W4Window *w = cur();
    return w ? w->col : -1;
}

void w4_repeat(int row, int col, int ch, int n) {
    if (n <= 0) return;
    std::string s((size_t)n, (char)ch);
    w4_write_n(row, col, s.data(), n);
}

// A positive width pads with spaces and a negative one with zeros after the sign. A value too wide
// fills the field with asterisks. 42 in 5 gives "   42", in -5 gives "00042", -7 in -4 gives
// "-007", and 12345 in 3 gives "***".
void w4_write_int(int row, int col, long value, int width) {
    int w = width < 0 ? -width : width;
    if (w == 0) return;
    bool neg = value < 0;
    // The magnitude is taken in unsigned arithmetic, so the most negative long does not overflow
    // when negated.
    unsigned long mag = neg ? 0UL - (unsigned long)value : (unsigned long)value;
    std::string digits = std::to_string(mag);
    std::string out;
    if ((int)digits.size() + (neg ? 1 : 0) > w) {
        out.assign((size_t)w, '*');
    } else if (width < 0) {
        out = std::string(neg ? "-" : "") +
              std::string((size_t)(w - (int)digits.size() - (neg ? 1 : 0)), '0') + digits;
    } else {
        out = std::string((size_t)(w - (int)digits.size() - (neg ? 1 : 0)), ' ') +
              (neg ? "-" : "") + digits;
    }
    w4_write_n(row, col, out.data(), w);
}

void w4_write_double(int row, int col, double value, int width, int decimals) {
    int w = width < 0 ? -width : width;
    if (w == 0) return;
    if (decimals < 0) decimals = 0;
    if (decimals > 15) decimals = 15;
    char buf[400];
    // Decimals are held to 0..15. A formatted number wider than the field becomes asterisks.
    int n = snprintf(buf, sizeof buf, "%*.*f", w, decimals, value);
    std::string out = n > 0 && n <= w ? std::string(buf, (size_t)n) : std::string((size_t)w, '*');
    w4_write_n(row, col, out.data(), w);
}

void w4_clear(int row) {
    // A negative row clears the whole terminal with attribute 7. Otherwise the interior is cleared
    // from that row to its bottom.
    if (row < 0) {
        term_fill(0, 0, TERM_ROWS - 1, TERM_COLS - 1, ' ', 7);
        if (W4Window *w = cur()) w->row = w->col = 0;
        return;
    }
    W4Window *w = cur();
    if (!w) return;
    if (row < w->height)
        term_fill(w->top + row, w->left, w->top + w->height - 1, w->left + w->width - 1, ' ',
                  (unsigned char)w->attr);
    w->row = row;
    w->col = 0;
}

void w4_scroll(int n) {
    if (W4Window *w = cur()) scroll_interior(*w, n);
}

void w4_cursor(int row, int col) {
    W4Window *w = cur();
    if (!w) return;
    int r = w->top + row, c = w->left + col;
    // The cursor is shown only when its position falls on the screen.
    term_cursor(r, c, r >= 0 && r < w4_console_rows() && c >= 0 && c < w4_console_cols());
}

void w4_cursor_size(int first, int last) {
    term_cursor_size((last - first + 1) * 10);
}

// --- Messages ---

int w4_message_box(const char *title, ...) {
    va_list ap;
    va_start(ap, title);
    std::vector<std::string> lines = collect(ap);
    va_end(ap);
    return message_box(title, std::move(lines));
}

int w4_message_box_lines(const char *title, const std::vector<std::string> &lines) {
    return message_box(title, lines);
}

// Without an initialised toolkit and full-screen window, nothing can be shown: the program prints
// error 980 and exits. Otherwise the error is drawn on the full-screen window and waits for a key.
// For the three fatal codes the report is kept and w4_exit ends the run. Other codes restore the
// attribute, window and selection and return the key.
int w4_error(int code, ...) {
    va_list ap;
    va_start(ap, code);
    std::vector<std::string> texts = collect(ap);
    va_end(ap);
    bool fatal = code == W4_ERR_MEMORY || code == W4_ERR_ALLOC || code == W4_ERR_OVERWRITE;
    if (!K.inited || K.full_screen < 0) {
        printf("\nError Number: 980, No Error Window\n");
        fflush(stdout);
        term_restore();
        exit(1);
    }
    std::string report = "Error Number: " + std::to_string(code);
    if (const char *fixed = fixed_error_text(code)) report += std::string("\n") + fixed;
    for (auto &t : texts)
        report += "\n" + t;
    if (fatal) K.fatal_report = report + "\n";

    int previous = w4_select(K.full_screen);
    int old_attr = w4_attr(7);
    w4_show(K.full_screen);
    w4_clear(0);
    int row = 1;
    std::string head = "Error Number: " + std::to_string(code);
    w4_write(row++, 10, head.c_str());
    if (const char *fixed = fixed_error_text(code)) w4_write(row++, 10, fixed);
    for (auto &t : texts)
        w4_write(row++, 10, t.c_str());
    row += 2;
    static const char press[] = "Press a key ...";
    w4_write(row, 10, press);
    // sizeof counts the terminator, so the cursor lands one column past the space after the text.
    w4_cursor(row, 10 + (int)sizeof press);
    int key = w4_get_key();
    if (fatal) w4_exit(1);
    w4_attr(old_attr);
    w4_hide(K.full_screen);
    w4_select(previous);
    return key;
}
