#pragma once
// The "Настройки" pull-down of the main menu: its items in their order, and the expert switch.
//
// The shell builds the pull-down from settings_items(); an item without an action is one whose
// screen is not built yet. The expert switch ("Эксперт") toggles expert_level between 0 and 1;
// while it is on the switch is drawn bright and the items registered as expert-only (at most
// 15, in any menu) can be chosen; while it is off they are skipped and drawn in attribute 0x10.
#include <vector>

// One item: its text, help line (nullptr: none), whether its first character is its hot key,
// and its action (nullptr: not built yet).
struct SettingsItem {
    const char *text;
    const char *help;
    bool hotkey;
    int (*action)(int value);
};

// The items in their order; "Модули X10..." only when x10 is set (the standard settings file
// describes X10 module types). "Эксперт" comes last, with expert_toggle as its action.
std::vector<SettingsItem> settings_items(bool x10);

constexpr int EXPERT_ITEMS_MAX = 15;
// The "Эксперт" item and its menu (-1: none).
void expert_set_switch(int item, int menu);
// Registers an expert-only item and the menu that holds it. Returns 0, or -1 when 15 are
// registered already (the item then stays as it is).
int expert_register(int item, int menu);
// Forgets the switch and every registration (when the menus are closed).
void expert_forget();
// Draws the switch and enables or disables the registered items for expert_level.
void expert_apply();
// The action of "Эксперт": expert_level 0 becomes 1, anything else 0; then expert_apply.
// Returns 0 (the menu stays).
int expert_toggle(int value);
