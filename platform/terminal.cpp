// The terminal: the cell screen, the curses backend and the memory terminal.
// This is the only file of the program that includes curses.
#include "platform/terminal.h"

#include <curses.h>
#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <deque>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/keycodes.h"
#include "platform/stopsignal.h"

namespace {

// Which backend is open; with none, take_input reports unreadable input (-2), and flushing and
// term_send do nothing.
enum class Mode { none, memory, real };

// One entry of the memory terminal's key script.
struct ScriptEntry {
    // When true, value is fed to term_decode_key as input; when false, it goes straight into
    // T.keys as a key code.
    bool raw; // a byte of terminal input (decoded) rather than a key code
    int value;
};

// How many reads in a row that wait without limit may find the script empty (each answered with
// K4_ESC) before memory_empty_read aborts; every key really returned resets the count.
constexpr int MEMTERM_MAX_EMPTY_READS = 1000;
// The most one read() takes from standard input; the rest stays for the next poll.
constexpr size_t INPUT_BUFFER = 4096;

// All terminal state lives in the single object T below, shared by both backends: the cells are
// written in every mode, and only term_flush on the real terminal hands them to curses.
struct Terminal {
    Mode mode = Mode::none;
    // cells is what the program writes; drawn is what was last given to curses, so term_flush
    // draws only the cells that differ.
    TermCell cells[TERM_ROWS][TERM_COLS];
    TermCell drawn[TERM_ROWS][TERM_COLS];
    // Set at start, on open and after a resize, so term_flush draws every cell whatever drawn
    // holds.
    bool redraw_all = true;
    bool changed = true; // cells or the cursor changed since the last flush
    int cur_row = 0, cur_col = 0;
    bool cur_visible = false;
    // Cursor height in percent, clamped to 1..100 by term_cursor_size; above 30 chooses the
    // stronger curs_set level and the block shape.
    int cur_percent = 20;
    std::string title;
    // Cleared by term_set_title and set by send_title; term_open clears it for any non-empty
    // title, so a title set while closed goes out on the first flush.
    bool title_sent = true;
    // take_input may append several codes at once (a paste); term_unread_key pushes to the front.
    std::deque<int> keys; // decoded keys not yet read
    // memory terminal
    std::deque<ScriptEntry> script;
    int empty_reads = 0;
    // real terminal
    SCREEN *screen = nullptr;
    // Read before newterm changes the modes; have_tio records whether tcgetattr succeeded, and
    // only then are the modes put back.
    struct termios saved_tio {};
    bool have_tio = false;
    bool colour = false;
    // With colour16 the pair number equals the attribute byte; otherwise 64 pairs of 3-bit colours
    // are used and a bright foreground becomes bold.
    bool colour16 = false;  // 16 colours and a pair for every attribute
    bool xterm_like = true; // takes title and cursor shape sequences (not the Linux console)
    // Compared with the wanted shape in term_flush so the sequence is sent only on a change;
    // nonzero also makes term_restore send the reset.
    int shape_sent = 0;     // cursor shape last sent (DECSCUSR), 0 none
    // Bytes of one read() are handed out from in_pos up to in_len; in_eof latches end of input or
    // a read error, so later reads give -2 without polling.
    unsigned char inbuf[INPUT_BUFFER];
    size_t in_pos = 0, in_len = 0;
    bool in_eof = false;
    // The real terminal's size, refreshed on SIGWINCH; the cell screen always stays TERM_ROWS x
    // TERM_COLS.
    int rows = TERM_ROWS, cols = TERM_COLS; // size of the real terminal
    // atexit is registered once per process, even when the terminal is opened again after closing.
    bool atexit_done = false;
    // Built in term_open so the signal-safe restore needs nothing but write() and tcsetattr().
    char reset_seq[256] = {0}; // prepared at open for term_restore_signal_safe
    size_t reset_len = 0;
};

Terminal T;
// Written in the SIGWINCH handler, hence sig_atomic_t; read and cleared by apply_resize.
volatile sig_atomic_t winch_seen = 0;
// Guards both restore paths against running twice, including a signal arriving during
// term_restore; term_open clears it.
volatile sig_atomic_t restoring = 0;

// A static object whose constructor blanks the cells (attribute 7) before main, so they are
// readable without opening a terminal.
struct CellInit {
    CellInit() {
        for (auto &row : T.cells)
            for (auto &c : row)
                c = {' ', 7};
    }
} cell_init;

// Bounds of the fixed cell screen, not of the real terminal, which may be larger or smaller.
bool inside(int row, int col) {
    return row >= 0 && row < TERM_ROWS && col >= 0 && col < TERM_COLS;
}

// Loops over partial writes and retries on EINTR; on any other error it stops and returns.
void write_all(const char *s, size_t n) {
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, s, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        s += w;
        n -= (size_t)w;
    }
}

// Only records the signal; apply_resize does the work later, outside the handler.
void on_winch(int) {
    winch_seen = 1;
}

// Appends a terminfo string capability to the prepared reset sequence.
void add_reset(const char *cap) {
    // tigetstr gives null for an absent capability and (char *)-1 for a name that is not a string
    // capability; both add nothing.
    const char *s = tigetstr(cap);
    if (!s || s == (const char *)-1) return;
    size_t n = strlen(s);
    // One byte is always kept spare; a string that would reach the end is left out, e.g. 240 bytes
    // used plus 20 more is refused.
    if (T.reset_len + n >= sizeof T.reset_seq) return;
    memcpy(T.reset_seq + T.reset_len, s, n);
    T.reset_len += n;
}

// Order: attributes off, normal cursor, leave the alternate screen, then the fixed tail.
void prepare_reset() {
    T.reset_len = 0;
    add_reset("sgr0");
    add_reset("cnorm");
    add_reset("rmcup");
    // Bracketed paste off; the terminal's own cursor shape back.
    const char *tail = T.xterm_like ? "\x1b[?2004l\x1b[0 q" : "\x1b[?2004l";
    size_t n = strlen(tail);
    memcpy(T.reset_seq + T.reset_len, tail, n);
    T.reset_len += n;
}

// A deadline in mono_ms() for a time-out (-1: none), and the poll() wait left until it.
int64_t deadline_after(int timeout_ms) {
    // Example: a time-out of 200 at mono_ms 1000 gives 1200; a negative one gives -1, which
    // wait_left turns into poll's endless wait.
    return timeout_ms < 0 ? -1 : mono_ms() + timeout_ms;
}
int wait_left(int64_t deadline) {
    // Never negative, so a passed deadline makes poll return at once; e.g. deadline 1200 at 1250
    // gives 0.
    if (deadline < 0) return -1;
    int64_t left = deadline - mono_ms();
    return left > 0 ? (int)left : 0;
}

void query_size(int &rows, int &cols) {
    struct winsize ws {};
    // Keeps the old rows and cols when the ioctl fails or reports zero.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
}

// Called from term_flush and term_request_size; clearok makes the next refresh repaint the whole
// terminal, and redraw_all makes term_flush hand over every cell again.
void apply_resize() {
    if (!winch_seen || T.mode != Mode::real) return;
    winch_seen = 0;
    query_size(T.rows, T.cols);
    resizeterm(T.rows, T.cols);
    clearok(stdscr, TRUE);
    T.redraw_all = true;
}

// Console colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey)
// to curses.
const short curses_colour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Runs after newterm and set_term, since has_colors and start_color act on the current screen.
void init_colours() {
    T.colour = has_colors();
    if (!T.colour) return;
    start_color();
    // 256 pairs are needed because pair numbers equal attribute bytes 1..255.
    T.colour16 = COLORS >= 16 && COLOR_PAIRS >= 256;
    // Pair 0 cannot be changed; it is made black on black, the colours of attribute 0.
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    if (T.colour16) {
        for (int a = 1; a < 256; a++) {
            // Example: attribute 0x1E gives fg 14 and bg 1, so the foreground is curses_colour[6]
            // + 8 and the background blue.
            int fg = a & 15, bg = a >> 4;
            init_pair(a, curses_colour[fg & 7] + (fg & 8), curses_colour[bg & 7] + (bg & 8));
        }
    } else {
        // Pair a is bg * 8 + fg of 3-bit colours, the same numbering draw_cell uses; pairs beyond
        // COLOR_PAIRS are not made.
        for (int a = 1; a < 64 && a < COLOR_PAIRS; a++)
            init_pair(a, curses_colour[a & 7], curses_colour[a >> 3]);
    }
}

// The CP866 byte becomes its Unicode glyph; without colour, a grey or bright background becomes
// reverse video and a bright foreground bold.
void draw_cell(int r, int c, TermCell cell) {
    wchar_t wch[2] = {(wchar_t)cp866_glyph(cell.ch), 0};
    attr_t a = A_NORMAL;
    short pair = 0;
    int fg = cell.attr & 15, bg = cell.attr >> 4;
    if (T.colour16) {
        pair = cell.attr;
    } else if (T.colour) {
        // Example: attribute 0x1F gives fg 15, bg 1, pair 1 * 8 + 7 = 15 and A_BOLD.
        pair = (short)((bg & 7) * 8 + (fg & 7));
        if (fg & 8) a |= A_BOLD;
    } else {
        if ((bg & 7) == 7 || (bg & 8)) a |= A_REVERSE;
        if (fg & 8) a |= A_BOLD;
    }
    cchar_t cc;
    setcchar(&cc, wch, a, pair, nullptr);
    mvadd_wch(r, c, &cc);
}

void send_title() {
    if (T.title_sent || !T.xterm_like) return;
    // Control characters other than ESC become spaces, and BEL then closes the sequence.
    std::string seq = "\x1b]2;" + cp866_to_utf8(T.title);
    for (auto &ch : seq)
        if ((unsigned char)ch < 32 && ch != '\x1b') ch = ' ';
    seq += "\x07";
    write_all(seq.data(), seq.size());
    T.title_sent = true;
}

// --- Input bytes ---

// The next input byte of the real terminal: from the buffer, else waits in poll.
int real_byte(int timeout_ms) {
    // Bytes already buffered are handed out without polling, so a sequence that came in one read
    // decodes without waits.
    if (T.in_pos < T.in_len) return T.inbuf[T.in_pos++];
    // -2 means input has ended; -1 means a time-out, as take_input passes on.
    if (T.in_eof) return -2;
    int64_t deadline = deadline_after(timeout_ms);
    for (;;) {
        // Runs on every round, including after EINTR, so a recorded stop is acted on before
        // waiting again.
        stop_check();
        int wait = wait_left(deadline);
        struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {stop_poll_fd(), POLLIN, 0}};
        // The stop descriptor is watched only when stop_poll_fd gives one; its readiness wakes
        // poll so the next stop_check sees it.
        int n = poll(p, p[1].fd >= 0 ? 2 : 1, wait);
        if (n < 0) {
            if (errno == EINTR) {
                // A SIGWINCH interrupts poll; flushing here applies the resize while a read waits.
                if (winch_seen) term_flush();
                continue;
            }
            return -2;
        }
        if (n == 0) return -1;
        if (!p[0].revents) continue; // a recorded signal: acted on at the top
        ssize_t got = read(STDIN_FILENO, T.inbuf, sizeof T.inbuf);
        if (got < 0) {
            // EAGAIN goes back to poll instead of ending input.
            if (errno == EINTR || errno == EAGAIN) continue;
            T.in_eof = true;
            return -2;
        }
        if (got == 0) {
            T.in_eof = true;
            return -2;
        }
        T.in_pos = 0;
        T.in_len = (size_t)got;
        return T.inbuf[T.in_pos++];
    }
}

// The next raw byte of the memory script; -1 when the next entry is not a raw byte.
int memory_byte(int) {
    // Never waits: a key entry or an empty script ends a byte sequence the way a time-out does on
    // the real terminal.
    if (T.script.empty() || !T.script.front().raw) return -1;
    int b = T.script.front().value & 0xFF;
    T.script.pop_front();
    return b;
}

// Decodes one key press from the input into T.keys. Returns 1 when input was taken, -1 on
// time-out, -2 when the input cannot be read.
int take_input(int timeout_ms) {
    // The memory path never waits; an empty script reads as a time-out.
    if (T.mode == Mode::memory) {
        if (T.script.empty()) return -1;
        ScriptEntry e = T.script.front();
        if (!e.raw) {
            T.script.pop_front();
            T.keys.push_back(e.value);
            return 1;
        }
        T.script.pop_front();
        std::vector<int> out;
        // Later raw entries serve as continuation bytes, so a multi-byte sequence queued by
        // memterm_bytes decodes as one key press.
        term_decode_key(e.value & 0xFF, memory_byte, out);
        T.keys.insert(T.keys.end(), out.begin(), out.end());
        return 1;
    }
    // With no terminal open, input counts as unreadable.
    if (T.mode != Mode::real) return -2;
    int first = real_byte(timeout_ms);
    if (first < 0) return first;
    std::vector<int> out;
    // The byte source turns end of input (-2) into -1, so the decoder takes it as a time-out and
    // finishes the sequence.
    term_decode_key(
        first,
        [](int ms) {
            int b = real_byte(ms);
            return b >= 0 ? b : -1;
        },
        out);
    T.keys.insert(T.keys.end(), out.begin(), out.end());
    return 1;
}

// Polls with a zero time-out, so term_peek_key never blocks on it.
bool real_input_ready() {
    if (T.in_pos < T.in_len) return true;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// Every call counts toward MEMTERM_MAX_EMPTY_READS; past it the screen is dumped to stderr and the
// process aborts, so a test stuck waiting fails instead of looping.
int memory_empty_read() {
    if (++T.empty_reads > MEMTERM_MAX_EMPTY_READS) {
        fprintf(stderr, "memory terminal: the key script is exhausted\n%s", memterm_dump().c_str());
        abort();
    }
    return K4_ESC;
}

} // namespace

// --- Opening and closing ---

int term_open() {
    // An open real terminal returns 0 at once; an open memory terminal is replaced.
    if (T.mode == Mode::real) return 0;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return -1;
    // Wide characters need a UTF-8 locale for the character type.
    const char *loc = setlocale(LC_CTYPE, "");
    // Falls back to C.UTF-8 when the environment's locale is not UTF-8, which draw_cell's wide
    // characters need.
    if (!loc || strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
    // Saved before newterm touches the modes, so restoring brings back the state from before
    // curses.
    if (tcgetattr(STDIN_FILENO, &T.saved_tio) == 0) T.have_tio = true;
    T.screen = newterm(nullptr, stdout, stdin);
    if (!T.screen) return -1;
    set_term(T.screen);
    // Raw mode with keypad off: curses decodes no keys, and every byte reaches term_decode_key.
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    init_colours();
    const char *term = getenv("TERM");
    // Only TERM=linux counts as not xterm-like; an unset TERM counts as xterm-like.
    T.xterm_like = !(term && strcmp(term, "linux") == 0);
    T.mode = Mode::real;
    T.in_pos = T.in_len = 0;
    T.in_eof = false;
    T.keys.clear();
    query_size(T.rows, T.cols);
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    // Installed without SA_RESTART, so a resize interrupts poll with EINTR, on which the wait
    // loops flush.
    sigaction(SIGWINCH, &sa, nullptr);
    // Must follow the xterm_like decision, which chooses the tail of the sequence.
    prepare_reset();
    T.shape_sent = 0;
    write_all("\x1b[?2004h", 8); // bracketed paste
    T.redraw_all = true;
    T.title_sent = T.title.empty();
    restoring = 0;
    // One registration covers later reopenings; term_restore returns at once when no real terminal
    // is open.
    if (!T.atexit_done) {
        atexit(term_restore);
        T.atexit_done = true;
    }
    return 0;
}

// restoring stays set until the next term_open, so the atexit call after an explicit restore does
// nothing.
void term_restore() {
    if (T.mode != Mode::real || restoring) return;
    restoring = 1;
    write_all("\x1b[?2004l", 8);
    // The cursor shape is reset only when one was sent.
    if (T.shape_sent) write_all("\x1b[0 q", 5);
    T.shape_sent = 0;
    curs_set(1);
    endwin();
    // Runs after endwin, so the modes saved at open replace what curses leaves.
    if (T.have_tio) tcsetattr(STDIN_FILENO, TCSADRAIN, &T.saved_tio);
    T.mode = Mode::none;
}

// Only write() and tcsetattr() on data prepared in term_open, with no curses call, so it can run
// inside a signal handler.
void term_restore_signal_safe() {
    if (T.mode != Mode::real || restoring) return;
    restoring = 1;
    write_all(T.reset_seq, T.reset_len);
    if (T.have_tio) tcsetattr(STDIN_FILENO, TCSADRAIN, &T.saved_tio);
}

// term_restore calls endwin before delscreen frees the curses screen; in either mode the keys and
// script are dropped.
void term_close() {
    if (T.mode == Mode::real) {
        term_restore();
        if (T.screen) delscreen(T.screen);
        T.screen = nullptr;
    }
    T.mode = Mode::none;
    T.keys.clear();
    T.script.clear();
}

int term_is_open() {
    return T.mode != Mode::none;
}
int term_is_memory() {
    return T.mode == Mode::memory;
}

int term_request_size(int cols, int rows) {
    // The memory terminal always reports success, a closed one -1.
    if (T.mode != Mode::real) return T.mode == Mode::memory ? 0 : -1;
    query_size(T.rows, T.cols);
    if (T.rows < rows || T.cols < cols) {
        char seq[32];
        // Sent only when the terminal is smaller than asked.
        int n = snprintf(seq, sizeof seq, "\x1b[8;%d;%dt", rows, cols);
        write_all(seq, (size_t)n);
        // The terminal answers (if it can) with a size change; wait a little for it.
        for (int i = 0; i < 10; i++) {
            poll(nullptr, 0, 50);
            query_size(T.rows, T.cols);
            if (T.rows >= rows && T.cols >= cols) break;
        }
        // Forces apply_resize to take the new size even if no SIGWINCH arrived.
        winch_seen = 1;
        apply_resize();
    }
    // Judged from the last query; e.g. asking 80 x 43 of an 80 x 40 terminal that did not grow
    // gives -1.
    return T.rows >= rows && T.cols >= cols ? 0 : -1;
}

int term_screen_rows() {
    return T.mode == Mode::real ? T.rows : TERM_ROWS;
}
int term_screen_cols() {
    return T.mode == Mode::real ? T.cols : TERM_COLS;
}

// --- Cells ---

void term_put(int row, int col, unsigned char ch, unsigned char attr) {
    // changed is set even when the position is outside, which costs at most one extra flush.
    if (inside(row, col)) T.cells[row][col] = {ch, attr};
    T.changed = true;
}

TermCell term_get(int row, int col) {
    return inside(row, col) ? T.cells[row][col] : TermCell{' ', 7};
}

void term_put_text(int row, int col, const char *text, int n, unsigned char attr) {
    // Clipped at both ends: columns left of 0 are skipped and writing stops at TERM_COLS; e.g. col
    // -2 with n 5 puts text[2..4] in columns 0..2.
    if (!text || row < 0 || row >= TERM_ROWS) return;
    for (int i = 0; i < n && col + i < TERM_COLS; i++)
        if (col + i >= 0) T.cells[row][col + i] = {(unsigned char)text[i], attr};
    T.changed = true;
}

// Corners are clamped to the screen; when top > bottom or left > right nothing is written.
void term_fill(int top, int left, int bottom, int right, unsigned char ch, unsigned char attr) {
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (bottom >= TERM_ROWS) bottom = TERM_ROWS - 1;
    if (right >= TERM_COLS) right = TERM_COLS - 1;
    for (int r = top; r <= bottom; r++)
        for (int c = left; c <= right; c++)
            T.cells[r][c] = {ch, attr};
    T.changed = true;
}

void term_flush() {
    // Only the real backend draws; the memory terminal is read straight from the cells.
    if (T.mode != Mode::real) return;
    apply_resize();
    // Nothing new to show: the waits of the link look at the keyboard often, and each look
    // would otherwise compare and refresh the whole screen.
    if (!T.changed && !T.redraw_all && T.title_sent) return;
    T.changed = false;
    for (int r = 0; r < TERM_ROWS; r++)
        for (int c = 0; c < TERM_COLS; c++)
            if (T.redraw_all || !(T.cells[r][c] == T.drawn[r][c])) {
                draw_cell(r, c, T.cells[r][c]);
                T.drawn[r][c] = T.cells[r][c];
            }
    T.redraw_all = false;
    if (T.cur_visible && inside(T.cur_row, T.cur_col)) {
        // Cursors over 30 percent use curs_set level 2, smaller ones level 1.
        curs_set(T.cur_percent > 30 ? 2 : 1);
        move(T.cur_row, T.cur_col);
    } else {
        curs_set(0);
    }
    refresh();
    send_title();
    // Insert mode shows a block cursor, overwrite an underline.
    int shape = T.cur_percent > 30 ? 2 : 4;
    if (T.xterm_like && T.cur_visible && shape != T.shape_sent) {
        char seq[16];
        int n = snprintf(seq, sizeof seq, "\x1b[%d q", shape);
        write_all(seq, (size_t)n);
        T.shape_sent = shape;
    }
}

void term_cursor(int row, int col, bool visible) {
    T.cur_row = row;
    T.cur_col = col;
    // A position outside the screen hides the cursor, but row and col are still stored and
    // returned by term_cursor_row and term_cursor_col.
    T.cur_visible = visible && inside(row, col);
    T.changed = true;
}

void term_cursor_size(int percent) {
    T.cur_percent = percent < 1 ? 1 : percent > 100 ? 100 : percent;
    T.changed = true;
}
int term_cursor_row() {
    return T.cur_row;
}
int term_cursor_col() {
    return T.cur_col;
}
bool term_cursor_visible() {
    return T.cur_visible;
}

void term_set_title(const char *cp866) {
    // Null clears the title; the new one is sent by the next flush.
    T.title = cp866 ? cp866 : "";
    T.title_sent = false;
}

const std::string &term_title() {
    return T.title;
}

void term_send(std::string_view bytes) {
    if (T.mode != Mode::real) return;
    // Flushing first puts the screen out before the sequence.
    term_flush();
    write_all(bytes.data(), bytes.size());
}

// --- Keys ---

int term_read_key(int timeout_ms) {
    // The screen is brought up to date before any wait for keys.
    stop_check();
    term_flush();
    int64_t deadline = deadline_after(timeout_ms);
    for (;;) {
        // Queued keys, unread ones included, are answered before any new input.
        if (!T.keys.empty()) {
            int k = T.keys.front();
            T.keys.pop_front();
            T.empty_reads = 0;
            return k;
        }
        int wait = wait_left(deadline);
        // The wait is recomputed each round, so sequences that give no key do not stretch the
        // total wait.
        int r = take_input(wait);
        if (r == -1) {
            // A read without limit on an empty script answers Esc (and counts the empty read); a
            // timed memory read returns -1 at once without waiting.
            if (T.mode == Mode::memory && timeout_ms < 0) return memory_empty_read();
            // A real terminal returns -1 only once the deadline has passed; without a deadline it
            // polls again.
            if (deadline >= 0 && mono_ms() >= deadline) return -1;
            if (T.mode == Mode::memory) return -1;
        } else if (r == -2) {
            return -2;
        }
    }
}

// The memory terminal decodes entries until one key appears or the script ends; the real one
// decodes only while real_input_ready reports bytes, so it never polls for a first byte.
int term_peek_key() {
    if (T.keys.empty()) {
        if (T.mode == Mode::memory) {
            while (T.keys.empty() && !T.script.empty())
                take_input(0);
        } else if (T.mode == Mode::real) {
            term_flush();
            while (T.keys.empty() && real_input_ready())
                if (take_input(0) < 0) break;
        }
    }
    // 0 means no key, so a key code of 0 cannot be seen by peeking.
    return T.keys.empty() ? 0 : T.keys.front();
}

void term_unread_key(int key) {
    // Works in every mode; the key comes back before any queued input or script entry.
    T.keys.push_front(key);
}

int term_input_fd() {
    return T.mode == Mode::real ? STDIN_FILENO : -1;
}

int term_wait_key_or_fd(int fd, short events, int timeout_ms, short *revents) {
    if (revents) *revents = 0;
    // A waiting key returns 1 at once, with *revents left 0.
    if (term_peek_key()) return 1;
    int64_t deadline = deadline_after(timeout_ms);
    for (;;) {
        stop_check();
        int wait = wait_left(deadline);
        struct pollfd p[3];
        int n = 0;
        // The slots record where each descriptor sits in p; the stop descriptor goes last and is
        // not counted in watched.
        int key_slot = -1, fd_slot = -1;
        if (fd >= 0) {
            p[n] = {fd, events, 0};
            fd_slot = n++;
        }
        if (T.mode == Mode::real && !T.in_eof) {
            p[n] = {STDIN_FILENO, POLLIN, 0};
            key_slot = n++;
        }
        int watched = n;
        if (stop_poll_fd() >= 0) p[n++] = {stop_poll_fd(), POLLIN, 0};
        // Nothing to watch: a memory wait without limit gets Esc queued, and a real terminal whose
        // input has ended returns -1 for an endless wait.
        if (watched == 0) {
            if (T.mode == Mode::memory && timeout_ms < 0) {
                T.keys.push_back(memory_empty_read());
                return 1;
            }
            if (T.mode == Mode::real) {
                // The keyboard is gone and nothing else is watched: an endless wait would
                // never end, a timed one is waited out (callers that poll must not spin).
                if (timeout_ms < 0) return -1;
                // Still waits out the time left, on the stop descriptor if there is one, so a
                // timed wait lasts its full time.
                poll(p, (nfds_t)n, wait);
                stop_check();
            }
            return 0;
        }
        int got = poll(p, (nfds_t)n, wait);
        if (got < 0) {
            if (errno == EINTR) {
                if (winch_seen) term_flush();
                continue;
            }
            return -1;
        }
        int mask = 0;
        if (fd_slot >= 0 && p[fd_slot].revents) {
            if (revents) *revents = p[fd_slot].revents;
            mask |= 2;
        }
        if (key_slot >= 0 && p[key_slot].revents) {
            // Readable input may decode to no key, so bit 1 is set only when a key was queued;
            // both ready gives 3.
            take_input(0);
            if (!T.keys.empty()) mask |= 1;
        }
        if (mask) return mask;
        // A wake by the stop descriptor alone loops back to stop_check.
        if (got == 0 || (deadline >= 0 && mono_ms() >= deadline)) return 0;
    }
}

// --- The memory terminal ---

void memterm_open() {
    // A real terminal is restored and closed first, so curses is left before the memory backend
    // takes over.
    if (T.mode == Mode::real) term_close();
    T.mode = Mode::memory;
    for (auto &row : T.cells)
        for (auto &c : row)
            c = {' ', 7};
    T.keys.clear();
    T.script.clear();
    T.empty_reads = 0;
    T.cur_row = T.cur_col = 0;
    T.cur_visible = false;
    T.title.clear();
}

void memterm_keys(std::initializer_list<int> keys) {
    for (int k : keys)
        T.script.push_back({false, k});
}

void memterm_key(int key) {
    T.script.push_back({false, key});
}

void memterm_bytes(std::string_view bytes) {
    for (unsigned char b : bytes)
        T.script.push_back({true, b});
}

// Each byte becomes a key code entry as it is, not decoded like memterm_bytes.
void memterm_type(std::string_view cp866) {
    for (unsigned char b : cp866)
        T.script.push_back({false, b});
}

int memterm_pending() {
    // Counts both script entries not taken yet and decoded keys not yet read.
    return (int)(T.script.size() + T.keys.size());
}

std::string memterm_row(int row) {
    std::string s;
    for (int c = 0; c < TERM_COLS; c++) {
        unsigned char ch = term_get(row, c).ch;
        // A zero byte shows as a space, so the row is always TERM_COLS characters.
        s.push_back(ch ? (char)ch : ' ');
    }
    return s;
}

std::string memterm_row_utf8(int row) {
    std::string s;
    for (int c = 0; c < TERM_COLS; c++)
        utf8_append(s, cp866_glyph(term_get(row, c).ch));
    return s;
}

std::string memterm_text(int row, int col, int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
        // Goes through term_get, so positions off the screen give spaces.
        unsigned char ch = term_get(row, col + i).ch;
        s.push_back(ch ? (char)ch : ' ');
    }
    return s;
}

int memterm_attr(int row, int col) {
    return term_get(row, col).attr;
}

std::string memterm_dump() {
    std::string s;
    for (int r = 0; r < TERM_ROWS; r++) {
        char num[8];
        // The row number right-aligned in two places, e.g. " 5|", followed by the row between
        // bars.
        snprintf(num, sizeof num, "%2d|", r);
        s += num;
        s += memterm_row_utf8(r);
        s += "|\n";
    }
    return s;
}
