#pragma once
// "Ключи и коды" (do_keys_cfg): the 32 keys of the panel in four pages of eight. Key 0 is the
// master key; every other key acts on partitions (with rights), on exactly one relay (R1..R3)
// or OK output (OK1..OK6), or with neither serves as a guard-patrol control code. A page is
// checked and stored whenever it is left with F10, PgUp, PgDn or F3; F3 also moves the keys
// together from position 1 upward. F2 on a code field reads a Touch Memory key from the panel.
#include <cstdint>
#include <string>

// The menu action (guarded). Returns 0.
int do_keys_cfg(int value);
// One page: keys first..first+7 under the title. Returns the key that ended it (F10, PgUp,
// PgDn or F3 after a store; Esc; -1 when the keyboard is gone).
int keys_page(int first, const std::string &title);
// The title of the page of keys first..first+7.
std::string keys_page_title(int first);
// Moves every used key 1..31 with its whole record to the lowest free position from 1 upward.
// Answers true when some key moved.
bool compact_keys();

// Rights: the code of the first rights text the text begins with (0x03, "Код блокирован",
// when none does), and the text of a code (nullptr when it is none of them).
int rights_code(const std::string &text);
const char *rights_text(int code);

// Reads the key that lies at the panel's reader: its code, or -1. The editor asks the panel
// (device_read_key); tests put their own reader here.
extern long (*key_code_read)();
