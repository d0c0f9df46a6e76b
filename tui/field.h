#pragma once
// Field entry: forms made of fields attached to the current window.
//
// A field binds an interior position of the window to a program variable of one type, with a
// picture that restricts what may be typed, a help line, and optional callbacks: a validator
// called when the field is left and a key reader asked for keys instead of the keyboard (pick
// lists, the clipboard). g4_read lets the user move through the window's fields and edit them
// until a leave key; each field's text is converted back into its variable when it is left.
//
//   int win = w4_create(...); ... w4_show(win);
//   g4_set_attr(0x74);
//   g4_add_int(1, 10, &loop_no); g4_set_picture("99"); g4_set_message("Номер шлейфа");
//   g4_add_string(2, 10, name, sizeof name); g4_set_width(11, 11);
//   int key = g4_read();            // F10, Esc, ...
//
// The variables must outlive the fields (until g4_release frees them, the read ends with the
// release flag on, or the window is closed). Every setter acts on the last field added to the
// current window.
//
// Field kinds: 'C' text (std::string or a char array of a given capacity: stored-length
// characters, blank-padded, not terminated), 'i' int, 'h' unsigned 32-bit shown in hexadecimal,
// 'd' double, 'l' 64-bit int, 'H' unsigned 64-bit hexadecimal, 'L' logical (bool, shown Y/N),
// 'N' numeric text (std::string), 'D' date (std::string CCYYMMDD; picture positions 'C' year,
// 'M' month, 'D' day; default picture "DD.MM.CCCC").
//
// Picture placeholders: '!' any (upper-cased), 'X' any, 'A' letters (Cyrillic included), 'N'
// letters or digits, '9' digits ('.' with decimals), '#' as '9' plus '+', '-', blank, '$' as '#'
// plus ',', 'H' hexadecimal digits, 'Y' Y/N, 'L' Y/N/T/F; any other picture character is a
// literal shown and skipped by the cursor. Positions past the picture accept any character.
#include <cstdint>
#include <functional>
#include <string>

// Bits of the attribute word above the console attribute.
constexpr int G4_PASSWORD = 1 << 29; // shown as '*'
constexpr int G4_HIDDEN = 1 << 30;   // not drawn, skipped when moving

// Validator: called with the field handle when the field is left (not on Esc / Ctrl-Q);
// nonzero keeps the cursor in the field.
using g4_validator = std::function<int(int field)>;
// Key reader: asked for each key instead of the keyboard. Gets the field handle, the edit text
// (stored-length characters, may be changed) and the reader's data. Answers a key code; -1
// asks again, 0 reads the keyboard, 13 also marks the form changed.
using g4_key_reader = int (*)(int field, std::string &edit, int data);

// --- Adding (current window; the new field becomes the last one). Return the field handle or
// -1 (pool cannot grow, no current window, null variable). ------------------------------------

int g4_add_string(int row, int col, std::string *var);
// A char array of `capacity` bytes: at most capacity characters are stored (never terminated
// by the toolkit; use g4_trim). The current text is read up to a NUL or the capacity.
int g4_add_string(int row, int col, char *var, int capacity);
int g4_add_int(int row, int col, int *var);
int g4_add_hex(int row, int col, uint32_t *var);
int g4_add_double(int row, int col, double *var);
int g4_add_long(int row, int col, int64_t *var);
int g4_add_hex64(int row, int col, uint64_t *var);
int g4_add_logical(int row, int col, bool *var);
int g4_add_numeric(int row, int col, std::string *var);
int g4_add_date(int row, int col, std::string *var);

// --- Setters of the last field ----------------------------------------------------------------

void g4_set_picture(const char *picture);
void g4_set_message(const char *text);
// Stored length and shown width; a value <= 0 leaves that part.
void g4_set_width(int stored, int shown);
// Digits after the point for 'd' and 'N' fields (default: from the picture, else 2).
void g4_set_decimals(int decimals);
void g4_set_valid(g4_validator valid);
void g4_set_key_reader(g4_key_reader reader, int data);
void g4_set_upper();
// Attribute word of the fields added afterwards to the current window (console attribute,
// | G4_HIDDEN, | G4_PASSWORD). Default 0x70.
void g4_set_attr(int word);
// Prepares the pick lists (key reader g4menu or g4_menu_on_f1 with a menu as data) of the
// window's fields: exit keys Esc and Shift-Tab with the range 0-127, placed just below the
// field, item values -handle (0x7FFF for handle 0). Call after the last field is added.
void g4_place_menus(int window);

// --- Running ------------------------------------------------------------------------------------

// Draws the current window's fields and edits them from the first one. Returns the key that
// ended the read (13 after the last field, Esc, F10, ...); -1 when keyboard input cannot be
// read any more; 13 at once when the window has no field that can be entered.
int g4_read();
// As g4_read, from the field where the previous read stopped (the first one when that read
// went past the last field).
int g4_resume();
// Release-after-read flag of the current window; nonzero also frees its fields at once.
void g4_release(int flag);
// 1 when the last read changed a field.
int g4_changed();
// Draws every non-hidden field of the current window with its variable's value.
void g4_show_all();
// Shows a text on the field message line (the last console row); same rules as
// n4_message_line.
void g4_message_line(const char *text);
// Cuts trailing blanks of a text of `length` characters and terminates it (the buffer must
// hold length + 1 bytes when the text has no trailing blank).
void g4_trim(char *text, int length);
void g4_trim(std::string &text);
// Bell when moving between fields; returns the previous flag. Off by default.
int g4_beep_enable(int flag);

// --- Field access (validators, forms) ----------------------------------------------------------

// Attribute word of a field; a negative word only reads. Returns the previous word, -1 for a
// bad handle. Setting G4_HIDDEN hides a field (its place on a shown window is blanked);
// clearing it shows the field again at the next g4_show_all.
int g4_field_attr(int field, int word);
// Replaces a field's help line (copied; nullptr: none).
void g4_field_set_message(int field, const char *text);
// The field's text as drawn from its variable now (not masked), "" for a bad handle.
std::string g4_field_text(int field);
// The window of a field (-1 bad handle).
int g4_field_window(int field);
// The field where the last read stopped (-1 none / past the last field).
int g4_last_field();

// --- Key readers --------------------------------------------------------------------------------

// Pick list: runs the menu given as data (trailing-blank-insensitive match of the edit text
// becomes its start item); a picked item's text goes into the edit text and 13 is answered;
// keys that ended the menu are mapped (Tab/Right -> Tab, Up/Left/Shift-Tab/Ctrl-S/Ctrl-Z ->
// Shift-Tab, leave keys as they are, anything else 13).
int g4menu(int field, std::string &edit, int menu);
// Reads a key; F1 or Ctrl-L opens the pick list as g4menu does.
int g4_menu_on_f1(int field, std::string &edit, int menu);
// Ctrl-C / Ctrl-Ins copy the edit text to the clipboard; Ctrl-V / Shift-Ins paste the clipboard
// as typed characters (the rest goes on into the next field that reads through this reader).
int clipboard_key_reader(int field, std::string &edit, int data);
