#pragma once
// Menus: windows with a list of items that the user moves through and picks from.
//
// A menu is a window (tui/window.h). Items are added to the current window; each add makes the
// new item the last one, and the n4_set_... setters act on that last item. A menu is laid out
// as a pull-down bar (n4pulldown) or a pop-up (n4calc) and run with n4_activate, which returns
// when an item is picked or the menu is left:
//
//   int menu = w4_create(-1, -1, -1, -1);
//   n4_colours(0x17, 0x70);
//   n4_add_item("Открыть...");   n4_set_action(open_file); n4_set_value(1);
//   n4_add_item("Конец Работы"); n4_set_value(-19999); n4_set_hotkey('Р', 1, 6);
//   n4calc(menu, 1, 0);
//   int r = n4_activate(menu);
//
// Items carry callbacks: the action is called on Enter, the reaction when the item becomes
// current (n4_open_submenu as the reaction opens a nested menu, as the pull-down bar does).
// A negative result of a callback, or the negative value of a plain item, ends the menu and
// travels up through every menu that opened it through a reaction or action.
//
// Item texts are copied when added (n4_item_text changes one later). Item records live in the
// item pool; handles stay valid until the menu window is closed (w4_close frees its items).
#include <functional>

// Callback of an item: gets the item's value, returns a result (see n4_activate).
using n4_callback = std::function<int(int value)>;

// --- Building (current window; setters act on its last item) ----------------------------------

// Adds an item placed automatically / at a fixed interior position. Returns the item handle,
// -1 when the item pool cannot grow or no window is current (the setters then do nothing).
int n4_add_item(const char *text);
int n4_add_item_at(int row, int col, const char *text);
void n4_set_action(n4_callback action);
void n4_set_reaction(n4_callback reaction);
// Default value: the item's own handle.
void n4_set_value(int value);
// Help line shown on the message line while the item is current (copied; nullptr: none).
void n4_set_message(const char *text);
// Hot key (a key code; a character key is matched in both cases), whether pressing it picks
// the item as Enter does, and the position of the character drawn bright (-1 none).
// Defaults: the first character of the text, 1, 0.
void n4_set_hotkey(int key, int selects, int highlight);
// The item opens the menu held by *menu_var (read when the item is run, so the variable may
// be set after the item is added). Use n4_open_submenu as its reaction or action.
void n4_set_submenu(int *menu_var);
// The item that is current when the menu is run (-1: the first selectable one).
void n4_set_start(int item);
// Colours of the current menu; the item attribute applies to items added afterwards and is
// the attribute of the menu's interior around them.
void n4_colours(int item_attr, int selected_attr);
// Exit keys of the current menu (key 0 / range 0-0: none).
void n4_exit_keys(int key1, int key2, int range_low, int range_high);
// Exit keys and range given to menus created afterwards.
void n4_default_exit_keys(int key1, int key2, int range_low, int range_high);
// Make the current menu a horizontal bar.
void n4_horizontal();
// Hot-key mode (0 none, 1 single key, 2 type-ahead) and case folding of the current menu.
void n4_search_mode(int mode, int case_insensitive);
// Left/Right in a vertical menu (Up/Down in a horizontal one) end it with that key.
void n4_arrows_leave(int menu, int flag);

// --- Changing items (also while the menu runs, e.g. from an action) --------------------------

void n4_item_attr(int item, int attr);
// Skip flag (shown, never current): returns the previous flag, -1 for a bad item.
int n4_skip(int item, int flag);
// Replaces the item's text (copied). Call n4_refresh to show it in a running menu.
void n4_item_text(int item, const char *text);
// Redraw the menu at its next key.
void n4_refresh(int menu);
// The first non-skipped item of the current menu whose text equals text when trailing blanks
// are ignored, or -1.
int n4_find_item(const char *text);
// Item accessors (bad handle: -1 / empty text / -1).
int n4_item_value(int item);
const char *n4_item_get_text(int item);
// The item's help line, nullptr when it has none (or for a bad handle).
const char *n4_item_get_message(int item);
int n4_item_window(int item);
// The item after this one in its menu, -1 at the end.
int n4_item_next(int item);
// Sets the value of one item (not only the last one).
void n4_item_set_value(int item, int value);

// Shows a text on the menu message line (the last console row) in the current window's item
// attribute, blank-padded over the previous text; cut at 80; empty or nullptr erases.
void n4_message_line(const char *text);

// --- Layout (the menu must be hidden: else toolkit error 700 and nothing changes) --------------

// Lays out a one-line pull-down bar at the window's top-left (0, 0 by default); nested menus of
// items whose reaction or action is n4_open_submenu are laid out just below their item and
// leave with Left/Right. Returns 0, -1 for a bad or shown window.
int n4pulldown(int bar);
// Sizes and places a vertical pop-up whose frame's top-left corner is at (row, col) (gives it
// the single border when it has none). Returns 0, -1 for a bad or shown window.
int n4calc(int menu, int row, int col);
// A one-line bar at its own position whose nested menus open on the same line (unused here).
int n4lotus(int menu);

// --- Running -----------------------------------------------------------------------------------

// Runs the menu. Returns the value of a plain item picked with Enter, a negative result of an
// action or reaction, or the key that ended the menu. A menu without items returns 0 at once;
// a bad handle, or keyboard input that cannot be read any more, returns -1.
int n4_activate(int menu);
// The standard reaction/action for items with a submenu: runs the menu held by the submenu
// variable of the item whose handle is value; returns its result (0 when there is none).
int n4_open_submenu(int value);

// --- Toolkit internals ---------------------------------------------------------------------------

// Writes a message line at the console row: the text (cut at 80) blank-padded over the length of
// the previous text, which last_len remembers. Shared by the menu and field message lines.
void w4_message_row(int row, int &last_len, const char *text, int attr);
