#pragma once
// X10 modules: the list of the panel's X10 power-line modules ("Модули X10..."), connecting a
// module (address, name, type), its form (address, name, description, notifications, the
// action after start, the module setup, the typed values with their parameters and modes),
// deleting a module, and the sort of the module records by address.
//
// The records x10dev[0 .. x10_count-1] fill their slots from 0 without gaps; x10_used_units
// holds the addresses in use (bit u-1 of house h) and is kept equal to the records by every
// connect, address change and delete.
#include <string>

// The menu action of "Модули X10...": runs the list until Esc. Returns 0.
int x10_module_list(int value);
// The list's actions. connect: -1 when a module was added, 0 when nothing was (Esc, no type,
// no free address). delete menu and delete: -1. form: -1 unless left with Esc (0).
int x10_connect_module(int value);
int x10_delete_menu(int value);
int x10_delete_module(int slot);
int x10_module_form(int slot);
// Sorts the module records (and their descriptions) by house letter, then unit. The
// configuration is not marked changed.
void x10_sort_modules();
// The item text of a module in the list and the delete menu: "A 7   NAME        (LM)".
std::string x10_item_text(int slot);

// The largest default value, parameter value and mode a module record holds (one byte each).
constexpr int X10_BYTE_MAX = 255;
