#pragma once
// List screens: pop-up menus of objects (inputs, expanders, tampers, outputs, X10 modules)
// that are made again from the model after every action, so that what an action added,
// changed or deleted shows at once.
//
//   list_run_rebuilt(5, 24, nullptr, [&] {
//       int menu = list_menu(" Тамперы ");
//       if (menu < 0) return -1;
//       list_item("1 тампер", nullptr, do_dpin_cfg, 0, &start);
//       return menu;
//   });
#include <functional>
#include <string>
#include <vector>

#include "editor/forms.h"

// A menu window of a list screen: single border in the window attribute, the title (nullptr:
// none), items in the window attribute with the selected one in 0x70, left with Esc or
// Ctrl-C. The window is the current one. Returns it, or -1.
int list_menu(const char *title);
// Adds an item to the current menu: its action runs fn(value) and ends the menu so that its
// owner makes it again (a negative result of fn is passed on, any other becomes -1). keep: the
// value is written there first, so that the rebuilt menu can start on the item acted on.
// Returns the item, or -1.
int list_item(const char *text, const char *help, int (*fn)(int), int value, int *keep = nullptr);
// A disabled empty item.
void list_gap();
// Lays the menu out with its frame's top-left corner at (row, col), runs it and closes it.
// Returns the menu's result.
int list_run(int menu, int row, int col);
// Runs the menu made by build() at (row, col) until it is left without an action: after each
// action it is made again from the model (trace_menu, when given, is recorded before each
// run). build answers the menu, or -1 when there is none (the screen ends). Returns -1 when an
// action ran, else 0.
int list_run_rebuilt(int row, int col, const char *trace_menu, const std::function<int()> &build);
// Marks the list as changed by an operation that ran outside an item's action.
void list_changed();

// ---- Pick lists of forms ------------------------------------------------------------------

// An item of a pick list: its text, help line (nullptr: none), and whether it is a disabled
// one (an empty gap).
struct PickItem {
    std::string text;
    const char *help = nullptr;
    bool disabled = false;
};
// Adds the items to the menu window `menu` (made by descBasedMenu or pick_menu).
void pick_menu_add(int menu, const std::vector<PickItem> &items);
// A pick list with the items, in the window attribute with the selected item in 0x70, kept
// with the form (closed with it). Returns the menu, or -1.
int pick_menu(Form &f, const std::vector<PickItem> &items);
// The type pick list of a tamper or an output: descBasedMenu over the table (numbered, no
// exclusions), a disabled empty item and "Н е  использовать"; kept with the form.
int type_menu_unused(Form &f, const CSArray &table);
// The type number of a type field's text, or -1 when it does not begin with a digit (not used).
int type_of_text(const std::string &text);
// The text of a type field: the number, or "Н " for a type that is not used (255).
std::string type_text(int type);
