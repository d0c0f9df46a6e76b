#pragma once
// The list screens of the editor: pop-up menus with one item per object, made again from the
// model after every action, so that added or deleted objects show at once.
//
//   menu_run_rebuilt(3, 24, nullptr, [&] {
//       int menu = menu_new(" Клавиатуры ");
//       if (menu < 0) return -1;
//       menu_item("08 KP-40/50", "Enter - настройки клавиатуры. ESC - выход из меню", do_keypad_cfg, 0);
//       return menu;
//   });
#include <functional>

// A menu window: single border, the window colours, the title (nullptr: none) on the top
// border, leaving with Esc or Ctrl-C. It becomes the current window. Returns it, or -1.
int menu_new(const char *title);
// Adds an item to the current menu: its help line (nullptr: none), its value, and an action
// that runs fn(value) and then ends the menu so that its owner makes it again (keep: where the
// value acted on goes, for starting the new menu on it). Returns the item, or -1.
int menu_item(const char *text, const char *help, std::function<int(int)> fn, int value, int *keep = nullptr);
// A disabled line of the current menu (never current): an empty gap, a heading.
int menu_text(const char *text);
void menu_gap();
// Marks the menus on screen as out of date (something they show changed).
void menu_changed();
// Lays out the menu with the top-left corner of its frame at (row, col), runs it and closes
// it. Returns the menu's result.
int menu_run(int menu, int row, int col);
// Runs menus made by build() at (row, col) until one is left without an action: after each
// action a new one is made from the model (build answers -1 to end instead). trace_menu
// (nullptr: none) is recorded before each run. Returns -1 when something changed, else 0.
int menu_run_rebuilt(int row, int col, const char *trace_menu, const std::function<int()> &build);
