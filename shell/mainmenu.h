#pragma once
// The main menu tree: the bar with its pull-downs, built once at start-up, and the operations
// that change item states while the program runs (expert items, the undo and hang-up items,
// the connection item).
//
// Items are never added or removed after build_main_menu; they are only enabled, disabled,
// recoloured or given a new text. Menu actions that are not built yet log one protocol line
// "Функция пока недоступна: <item>" and return to the menu.

constexpr int ATTR_MAIN = 0x17;     // main text and menus
constexpr int ATTR_SELECTED = 0x70; // the selected item
constexpr int ATTR_DISABLED = 0x10; // disabled items
constexpr int MENU_END = -19999;    // "Конец Работы"

// Menu window handles (-1 until built; factory_menu only with factory_level >= 2).
extern int main_bar, file_menu, settings_menu, device_menu, factory_menu;

// The bank passed by the last set_undo_write_enabled (-1 none).
extern int undo_write_bank;

// Builds the menu tree for options.edition, expert_level and factory_level (menus laid out,
// not shown) and applies the first item states. The tree's menus leave only with Alt+letter
// keys; menus made afterwards get Esc and Ctrl-C as their exit keys. Returns main_bar, or -1
// when the toolkit cannot make a window.
int build_main_menu();
// Closes every menu of the tree (its windows and items).
void close_main_menu();

// Expert mode: "Эксперт" bright and the five expert items enabled while expert_level != 0.
void update_expert_items();
// The action of "Эксперт": switches expert_level between 0 and 1. Returns 0 (menu stays).
int toggle_expert(int value);
// bank < 0 disables "Отменить записанную конфигурацию", otherwise enables it.
void set_undo_write_enabled(int bank);
// Enables (flag != 0) or disables "Закрыть сеанс удаленного доступа".
void set_hangup_enabled(int flag);
// Sets `connection_item` (link/link.h: "Устройство подключено к %-5.5s" with the port name,
// "..." when none, possibly followed by a tag; CP866) and shows it in the device menu.
void set_connection_item(const char *text);

// The one action of items whose function is not built yet: logs
// "Функция пока недоступна: <text>" (trailing blanks cut). Returns 0.
int not_available(const char *item_text);
