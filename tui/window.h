#pragma once
// Screen and windows: the base of the text UI toolkit.
//
// Rectangular windows with an optional border, title and footer, stacked one over another,
// each able to save the screen area under it (w4_popup) and put it back when hidden. The
// toolkit keeps a current window: every write, field and menu item goes to it and every setter
// acts on it. Windows live in a pool and are referred to by handles (-1 none).
//
// Geometry: w4_create takes the OUTER rectangle (inclusive); a border set afterwards keeps it
// and makes the interior one character smaller on each side. Row/column arguments of writes
// are relative to the interior; title and footer positions to the frame. Texts are CP866,
// attributes are background x 16 + foreground (bit 3 bright).
//
// The usual pattern: w4_create, w4_set_border (title, footer), w4_attr, w4_popup, w4_show,
// writes / fields / menu items, run them, w4_hide, w4_close.
//
// Menus (tui/menu.h) and fields (tui/field.h) keep their records in pools of their own; their
// modules register a release function (w4_register_release) that w4_close and w4_exit call.
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "tui/pool.h"

// Border strings (CP866): top, bottom, left, right, top-left, top-right, bottom-left,
// bottom-right.
inline constexpr const char *W4_BORDER_SINGLE = "\304\304\263\263\332\277\300\331";
inline constexpr const char *W4_BORDER_DOUBLE = "\315\315\272\272\311\273\310\274";
inline constexpr const char *W4_BORDER_PROGRESS = "\315\315\263\263\325\270\324\276";

// Toolkit error codes (w4_error).
constexpr int W4_ERR_WINDOW = 700;    // "Illegal Window Reference Number"
constexpr int W4_ERR_MEMORY = 900;    // "Out of Memory"
constexpr int W4_ERR_ALLOC = 920;     // "Memory Allocation Error"
constexpr int W4_ERR_OVERWRITE = 950; // "Overwritten Memory"

struct W4Window {
    int next = -1, prev = -1;  // links in the stack of shown windows or in the hidden list
    int output = -1;           // -1: writes go to the console (the only mode)
    int top = 0, left = 0;     // position of the interior on the screen
    int row = 0, col = 0;      // write position, relative to the interior
    int width = 0, height = 0; // interior size
    int shown = 0;
    const char *border = nullptr; // 8 CP866 characters (static text) or nullptr
    int border_attr = 0;
    int attr = 7;
    int scroll = 0;              // 1: writing past the last row scrolls up; 0: wraps to row 0
    bool has_saved = false;      // w4_popup was called: background saved when shown
    std::vector<TermCell> saved; // cells under the frame while shown
    int saved_top = 0, saved_left = 0, saved_rows = 0, saved_cols = 0;
    int title_row = 0, title_col = -1; // relative to the frame; column -1 = centred
    std::string title;
    int title_attr = 0;
    std::string footer;
    // Field entry (tui/field.h)
    int first_field = -1, last_field = -1;
    int release_after_read = 1;
    int field_attr = 0x70;
    char field_delims[2] = {0, 0};
    int changed = 0;
    // Menus (tui/menu.h)
    int first_item = -1, last_item = -1, start_item = -1;
    int horizontal = 0;
    int item_width = 0;  // <= 0: interior width - 2
    int hotkey_mode = 1; // 0 none, 1 single key, 2 type-ahead
    int case_insensitive = 1;
    int item_attr = 7, selected_attr = 0x70;
    int redraw = 0, arrows_leave = 0;
    int exit_key1 = 0, exit_key2 = 0, exit_low = 0, exit_high = 0;
};

// Exit keys given to every window created afterwards (set by n4_default_exit_keys).
struct W4ExitKeys {
    int key1 = 0, key2 = 0, low = 0, high = 0;
};
extern W4ExitKeys w4_default_exits;

// Initial sizes for the field and item pools given to w4_init (20 before w4_init runs); the
// field and menu modules create their pools with these on first use.
extern int w4_field_pool_size;
extern int w4_item_pool_size;

// Rows of the menu message line and of the field message line (the last console row).
extern int w4_menu_msg_row;
extern int w4_field_msg_row;

// --- Set-up and exit --------------------------------------------------------------------------

// Done once (later calls return 0 at once). Opens the terminal (keeps a memory terminal that
// tests opened), sets the title "W4 Console", creates the window pool (windows records, step
// 5) and notes the field and item pool sizes, creates the full-screen window. Returns 0, or -1
// when the terminal cannot be opened.
int w4_init(int windows, int fields, int items);
// Asks for a console of cols x rows. Returns 0 when the terminal is at least that big, else -1.
int w4_set_console_size(int cols, int rows);
int w4_console_rows();
int w4_console_cols();
// Selects the full-screen window, puts the cursor on the last row, frees all windows and the
// pools, restores the terminal and ends the process with the code. A toolkit error that ended
// the program is printed on standard error after the terminal is restored.
[[noreturn]] void w4_exit(int code);
// Called by w4_exit before the process ends (the shell closes its logs there). nullptr: none.
void w4_set_exit_hook(void (*hook)(int code));
// Frees all windows and pools without ending the process (tests; w4_init may run again).
void w4_reset();
// Release functions of the field and menu modules: called with a window handle by w4_close
// (free the window's records) and with -1 by w4_exit/w4_reset (free the whole pool).
void w4_register_release(void (*release)(int window));

// --- Windows --------------------------------------------------------------------------------

// Creates a window on the outer rectangle (inclusive). bottom < top: to the last console row;
// right < left: to the last console column. (-1,-1,-1,-1): a 1 x 1 window placed when shown.
// The new window becomes current but is not shown. Returns the handle or -1.
int w4_create(int top, int left, int bottom, int right);
// Gives the current window a saved background (w4_hide then restores the screen under it).
void w4_popup();
void w4_set_border(const char *border, int attr);
void w4_set_title(int row, int col, const char *text, int attr);
void w4_set_footer(const char *text, int attr);
// Sets the current attribute; returns the previous one (negative argument: only reads).
int w4_attr(int attr);
void w4_show(int handle);
void w4_hide(int handle);  // -1: the current window
void w4_close(int handle); // -1: the current window; does not touch the screen
// Makes a window current; returns the previously current one (negative: only reads).
int w4_select(int handle);
// Interior size of the current window; a value <= 0 only reads. Return the (new) size.
int w4_set_width(int n);
int w4_set_height(int n);
int w4_scroll_mode(int flag);
// The record of a window, or nullptr for a bad handle. Valid until the next w4_create.
W4Window *w4_window(int handle);
// The top shown window (-1 none) and the full-screen window.
int w4_top();
int w4_full_screen();

// --- Writing (current window, relative to its interior) -------------------------------------

// Returns the row after writing.
int w4_write_n(int row, int col, const char *text, int n);
int w4_write(int row, int col, const char *text);
int w4_write_attr(int row, int col, const char *text, int n, int attr);
int w4_write_centred(int row, const char *text);
int w4_write_here(const char *text);
void w4_goto(int row, int col);
int w4_row();
int w4_col();
void w4_repeat(int row, int col, int ch, int n);
void w4_write_int(int row, int col, long value, int width);
void w4_write_double(int row, int col, double value, int width, int decimals);
// Clears from the row to the bottom of the interior; a negative row clears the whole console.
void w4_clear(int row);
void w4_scroll(int n);
// Shows the hardware cursor at the interior position; outside the console it is hidden.
void w4_cursor(int row, int col);
void w4_cursor_size(int first, int last);

// --- Messages -------------------------------------------------------------------------------

// A centred box with a double border; the arguments after the title are the lines, ended by
// nullptr. Waits for one key and returns it. A box with only a title shows it as its line.
int w4_message_box(const char *title, ...) __attribute__((sentinel));
// Same with the lines in a vector.
int w4_message_box_lines(const char *title, const std::vector<std::string> &lines);
// The toolkit's own error report on the full-screen window (texts ended by nullptr). Codes
// 900, 920 and 950 end the program after the key (w4_exit(1)); others return the key.
int w4_error(int code, ...) __attribute__((sentinel));
