#pragma once
// Key codes of the program (the PC BIOS keyboard convention).
//
// A key that produces a character without Ctrl or Alt gives the character's CP866 code
// (1..255); every other key gives its scan code x 256 (low byte 0), except Shift with a key of
// the grey cursor block, which gives scan code x 256 + 0xE1. Ctrl with a letter gives the
// control character 1..26. The names carry the prefix K4_ so that they never meet the KEY_
// macros of curses.

constexpr int K4_BACKSPACE = 8;
constexpr int K4_TAB = 9;
constexpr int K4_CTRL_ENTER = 10;
constexpr int K4_ENTER = 13;
constexpr int K4_ESC = 27;
constexpr int K4_CTRL_BACKSPACE = 0x7F;

// Ctrl with a letter: K4_CTRL('A') == 1 ... K4_CTRL('Z') == 26.
constexpr int K4_CTRL(char letter) {
    return (letter | 0x20) - 'a' + 1;
}

constexpr int K4_F1 = 0x3B00, K4_F2 = 0x3C00, K4_F3 = 0x3D00, K4_F4 = 0x3E00, K4_F5 = 0x3F00;
constexpr int K4_F6 = 0x4000, K4_F7 = 0x4100, K4_F8 = 0x4200, K4_F9 = 0x4300, K4_F10 = 0x4400;
constexpr int K4_F11 = 0x8500, K4_F12 = 0x8600;
constexpr int K4_SHIFT_F1 = 0x5400; // Shift-F1..F10: 0x5400..0x5D00
constexpr int K4_CTRL_F1 = 0x5E00;  // Ctrl-F1..F10: 0x5E00..0x6700
constexpr int K4_ALT_F1 = 0x6800;   // Alt-F1..F10: 0x6800..0x7100

constexpr int K4_HOME = 0x4700, K4_UP = 0x4800, K4_PGUP = 0x4900, K4_LEFT = 0x4B00;
constexpr int K4_RIGHT = 0x4D00, K4_END = 0x4F00, K4_DOWN = 0x5000, K4_PGDN = 0x5100;
constexpr int K4_INS = 0x5200, K4_DEL = 0x5300;
constexpr int K4_CTRL_HOME = 0x7700, K4_CTRL_END = 0x7500, K4_CTRL_PGUP = 0x8400;
constexpr int K4_CTRL_PGDN = 0x7600, K4_CTRL_LEFT = 0x7300, K4_CTRL_RIGHT = 0x7400;
constexpr int K4_CTRL_UP = 0x8D00, K4_CTRL_DOWN = 0x9100;
constexpr int K4_CTRL_INS = 0x9200, K4_CTRL_DEL = 0x9300;
constexpr int K4_SHIFT_INS = 0x52E1, K4_SHIFT_DEL = 0x53E1;
constexpr int K4_SHIFT_TAB = 0x0F00, K4_CTRL_TAB = 0x9400;
constexpr int K4_ALT_ESC = 0x0100, K4_ALT_BACKSPACE = 0x0E00, K4_ALT_ENTER = 0x1C00;

// Alt with a letter key: the key's scan code x 256 (Alt-Q 0x1000 ... Alt-M 0x3200).
constexpr int K4_ALT_A = 0x1E00, K4_ALT_X = 0x2D00, K4_ALT_F = 0x2100;
constexpr int K4_ALT_FIRST = 0x1000, K4_ALT_LAST = 0x3200;
