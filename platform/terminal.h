#pragma once
// The terminal: a screen of character cells and a keyboard.
//
// The program keeps its own screen of TERM_ROWS x TERM_COLS cells, each a CP866 byte and a
// console attribute (background x 16 + foreground, bit 3 bright). Writes change the cells only;
// term_flush() hands the changed cells to the backend. Two backends exist:
//   - the real terminal (curses; this module is the only place that includes it): CP866 is
//     shown as Unicode glyphs, attributes as 16 colours, keys are read as bytes from the
//     terminal and decoded into the program's key codes (platform/keycodes.h);
//   - the memory terminal for tests: the same cells, keys from a script, the screen read back
//     as text.
// Reading keys flushes the screen first. No function here ever busy-waits: waiting is done in
// poll() with a time-out.
//
// Typical use: term_open() (or memterm_open() in tests) ... term_put/term_flush ...
// term_read_key() ... term_restore(). term_restore() is registered with atexit() as well.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr int TERM_ROWS = 43;
constexpr int TERM_COLS = 80;

struct TermCell {
    unsigned char ch;   // CP866
    unsigned char attr; // background x 16 + foreground
    bool operator==(const TermCell &) const = default;
};

// --- Opening and closing -------------------------------------------------------------------

// Opens the real terminal on standard input/output (curses, raw keys, no echo, bracketed
// paste on). Returns 0, or -1 when standard input or output is not a terminal or curses
// cannot start. Calling it while a terminal is open returns 0 at once.
int term_open();
// Puts the terminal back as it was (leaves curses, shows the cursor, bracketed paste off).
// Safe to call more than once and from the exit path of a fatal signal; does nothing when no
// real terminal is open. The memory terminal stays.
void term_restore();
// The part of term_restore that is safe inside a signal handler (only write() and tcsetattr()
// of sequences prepared when the terminal was opened): leaves the alternate screen, shows the
// cursor, resets colours, turns bracketed paste off and puts the terminal modes back.
void term_restore_signal_safe();
// Closes whatever terminal is open (the memory terminal too); the cells are kept.
void term_close();
// 1 while a real or memory terminal is open.
int term_is_open();
// 1 while the memory terminal is the backend.
int term_is_memory();

// Asks the terminal to resize itself to cols x rows (CSI 8;rows;cols t), waits a little for
// the answer and returns 0 when the terminal is at least that big, else -1. The memory
// terminal is always big enough.
int term_request_size(int cols, int rows);
// The size the terminal actually has (the memory terminal: TERM_ROWS x TERM_COLS).
int term_screen_rows();
int term_screen_cols();

// --- Cells ---------------------------------------------------------------------------------

// Rows and columns outside the screen are ignored (reads give a blank cell with attribute 7).
void term_put(int row, int col, unsigned char ch, unsigned char attr);
TermCell term_get(int row, int col);
// Writes n bytes of CP866 text from (row, col) on one row, clipped at the right edge.
void term_put_text(int row, int col, const char *text, int n, unsigned char attr);
// Fills a rectangle (inclusive corners) with one character and attribute.
void term_fill(int top, int left, int bottom, int right, unsigned char ch, unsigned char attr);
// Shows the changed cells, the cursor and the title on the real terminal.
void term_flush();

// Hardware cursor: shown at (row, col) or hidden; size in percent of the cell (1..100).
void term_cursor(int row, int col, bool visible);
void term_cursor_size(int percent);
int term_cursor_row();
int term_cursor_col();
bool term_cursor_visible();
// The terminal window's title (CP866; sent as UTF-8 in the terminal's title sequence).
void term_set_title(const char *cp866);
const std::string &term_title();
// Sends a control sequence to the real terminal as it is, after the screen (nothing on the
// memory terminal). Used for the terminal's clipboard.
void term_send(std::string_view bytes);

// --- Keys ----------------------------------------------------------------------------------

// Waits at most timeout_ms (negative: without limit) for a key press and returns its key code;
// -1 on time-out; -2 when input cannot be read (end of input, error). Sequences that give no
// code are skipped while waiting.
int term_read_key(int timeout_ms);
// Returns the next key code without removing it, or 0 when none is waiting (never waits).
int term_peek_key();
// Puts a key back in front of the input (the next read answers it).
void term_unread_key(int key);
// The file descriptor that carries key input (-1 for the memory terminal).
int term_input_fd();
// Waits at most timeout_ms (negative: without limit) until a key is waiting or the given file
// descriptor has one of the poll events. Returns a mask: 1 key waiting, 2 fd ready (its revents
// in *revents when given), 0 on time-out, -1 on error. fd -1 waits for keys only.
int term_wait_key_or_fd(int fd, short events, int timeout_ms, short *revents = nullptr);

// --- The key decoder (plain functions, so every sequence is testable from a string) -----------

// A source of input bytes: the next byte (0..255), or -1 when none arrives within timeout_ms.
using TermByteSource = std::function<int(int timeout_ms)>;
// Milliseconds that tell a lone Esc from the Alt prefix of the next key.
constexpr int TERM_ESC_DELAY_MS = 50;
// Decodes one key press that starts with the byte first (already read) and takes more bytes
// from src as needed. Appends the key codes to out: one code for a key, none for sequences that
// give no code (unknown or modifier-only), the characters of a bracketed paste (as CP866 codes,
// control characters dropped).
void term_decode_key(int first, const TermByteSource &src, std::vector<int> &out);
// Decodes a whole byte string (the end of the string counts as a time-out).
std::vector<int> term_decode_string(std::string_view bytes);
// The Alt key code of a character typed with Alt (Latin letters, digits, punctuation, and
// Unicode Cyrillic letters by their key on the standard Russian layout); 0 when none.
int term_alt_key(char32_t ch);

// --- The memory terminal (tests) -------------------------------------------------------------

// Opens the memory terminal with a blank screen (attribute 7) and an empty key script.
// Replaces a real terminal if one is open (that one is restored first).
void memterm_open();
// Queues key codes / raw input bytes (decoded as from a real terminal) at the end of the script.
void memterm_keys(std::initializer_list<int> keys);
void memterm_key(int key);
void memterm_bytes(std::string_view bytes);
// Typed text: each CP866 byte of the text as a key.
void memterm_type(std::string_view cp866);
// Number of script entries not read yet.
int memterm_pending();
// A key read waiting without limit when the script is empty answers Esc (so a test never
// hangs); after too many such reads the test program is stopped with a message.
// One screen row as text: CP866 bytes, or UTF-8 with the glyphs the real terminal shows.
std::string memterm_row(int row);
std::string memterm_row_utf8(int row);
// The text of a part of a row (CP866).
std::string memterm_text(int row, int col, int n);
int memterm_attr(int row, int col);
// The whole screen as UTF-8 lines (for messages of failing tests).
std::string memterm_dump();
