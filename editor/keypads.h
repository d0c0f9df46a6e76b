#pragma once
// "Клавиатуры...": the LCD keypads KP-40/50 (bus addresses 8, 9 and 11) and the touch keypad
// KT-9 (address 127): the list, connecting, the keypad form and removing; and the S-register
// forms of the two modems (the PSTN set 0 and the GSM set 1 with the microphone gain), which
// the communication settings menu offers in expert mode.
//
// Every function with an int argument is a menu action; each returns 0.
#include <cstdint>

// The keypad list (guarded).
int do_keypads(int value);
// The item text of LCD keypad record r (0..2) in the list: "%02d KP-40/50", with " (не удал.)"
// when it cannot be removed.
const char *keypad_item_text(int record);
// Connects LCD keypad record 0..2 (safe mode, sound, panic button, standby 3 minutes, all
// partitions), or the touch keypad with 3.
int keypad_connect(int which);
// The form of LCD keypad record 0..2.
int do_keypad_cfg(int record);
// The remove menu (nothing shows when no keypad can be removed) and the removal of LCD
// keypad record 0..2 or the touch keypad (3).
int keypad_remove_menu(int value);
int keypad_remove(int which);
// The flag word the keypad form stores: bits 0..5 from the form's answers (bit 0 always
// set), every other bit as it was.
uint16_t keypad_flags(uint16_t old, char safe, char show_number, char fire_reset, char panic,
                      char sound);

// The S-register form of set 0 (PSTN) or 1 (GSM).
int do_sregs_cfg(int set);
// The window's last row for n registers with a text: (2n + 10) / 6 + 11 + set.
int sregs_bottom(int n, int set);
