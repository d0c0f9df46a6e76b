#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keycodes.h"
#include "platform/terminal.h"

// Literals in this file are CP866 (the compiler converts them); u8 literals stay UTF-8.
namespace {

std::string hex(std::string_view s) {
    std::string out;
    char buf[8];
    for (unsigned char c : s) {
        snprintf(buf, sizeof buf, c >= 32 && c < 127 ? "%c" : "\\x%02X", c);
        out += buf;
    }
    return out;
}

std::string u8s(const char8_t *s) {
    return std::string((const char *)s);
}

struct Case {
    std::string bytes;
    std::vector<int> keys;
};

void check(const std::vector<Case> &cases) {
    for (const auto &c : cases)
        EXPECT_EQ(term_decode_string(c.bytes), c.keys) << "input " << hex(c.bytes);
}

} // namespace

TEST(KeyDecode, PlainCharactersAndControlKeys) {
    check({
        {"a", {'a'}},
        {"Z9 ", {'Z', '9', ' '}},
        {"\r", {K4_ENTER}},
        {"\n", {K4_CTRL_ENTER}},
        {"\t", {K4_TAB}},
        {"\x7f", {K4_BACKSPACE}},
        {"\x08", {K4_BACKSPACE}},
        {"\x01\x03\x16\x1a", {1, 3, 22, 26}}, // Ctrl-A, Ctrl-C, Ctrl-V, Ctrl-Z
        {std::string("\0", 1), {}},           // Ctrl-Space gives no code
        {u8s(u8"Ая"), {0x80, 0xEF}},          // Cyrillic as CP866
        {u8s(u8"ёЁ№"), {0xF1, 0xF0, 0xFC}},
        {u8s(u8"\u2191"), {}}, // an arrow picture is no key (CP866 24 is Ctrl-X)
        {u8s(u8"\u20ac"), {}}, // not in CP866
        {"\xC3(", {'('}},      // broken UTF-8 is dropped, the next byte stays
        {"\x80", {}},          // stray continuation byte
    });
}

TEST(KeyDecode, EscAndAlt) {
    check({
        {"\x1b", {K4_ESC}}, // lone Esc: nothing follows within the delay
        {"\x1bx", {K4_ALT_X}},
        {"\x1bX", {K4_ALT_X}},
        {"\x1bq\x1bm", {0x1000, 0x3200}},
        {"\x1b" + u8s(u8"ф"), {K4_ALT_A}}, // Alt-Ф is the key of A
        {"\x1b" + u8s(u8"А"), {K4_ALT_F}}, // Cyrillic А lies on the F key
        {"\x1b" + u8s(u8"ч"), {K4_ALT_X}},
        {"\x1b"
         "1\x1b"
         "0",
         {0x7800, 0x8100}},
        {"\x1b\x7f", {K4_ALT_BACKSPACE}},
        {"\x1b\r", {K4_ALT_ENTER}},
        {"\x1b\x1b", {K4_ALT_ESC}},
        {"\x1b\x1bq", {K4_ALT_ESC, 'q'}},
        {"\x1b\x1b[A", {0x9800}}, // Alt-Up (rxvt style)
        // xterm's eight-bit meta: Alt-f, Alt-Shift-X and Alt-w arrive as U+00E6, U+00D8, U+00F7.
        {u8s(u8"\u00e6\u00d8\u00f7"), {K4_ALT_F, K4_ALT_X, 0x1100}},
        {"\x1b[", {0x1A00}}, // Alt-[
        {"\x1bO", {0x1800}}, // Alt-O
        {"\x1b!", {}},       // Alt with a character without a key code
    });
}

TEST(KeyDecode, CursorBlockAndModifiers) {
    check({
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {K4_UP, K4_DOWN, K4_RIGHT, K4_LEFT}},
        {"\x1bOA\x1bOH\x1bOF", {K4_UP, K4_HOME, K4_END}},
        {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
         {K4_HOME, K4_END, K4_HOME, K4_END, K4_HOME, K4_END}},
        {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {K4_INS, K4_DEL, K4_PGUP, K4_PGDN}},
        {"\x1b[1;5H\x1b[1;5F", {K4_CTRL_HOME, K4_CTRL_END}},
        {"\x1b[2;2~\x1b[2;5~", {K4_SHIFT_INS, K4_CTRL_INS}},
        {"\x1b[3;5~\x1b[5;5~\x1b[6;5~", {K4_CTRL_DEL, K4_CTRL_PGUP, K4_CTRL_PGDN}},
        {"\x1b[1;5A\x1b[1;5B\x1b[1;5D\x1b[1;5C",
         {K4_CTRL_UP, K4_CTRL_DOWN, K4_CTRL_LEFT, K4_CTRL_RIGHT}},
        {"\x1b[1;2A\x1b[1;3A\x1b[1;7A",
         {0x48E1, 0x9800, 0x9800}}, // Shift; Alt; Ctrl-Alt: Alt first
        {"\x1b[Z", {K4_SHIFT_TAB}},
        {"\x1bOM", {K4_ENTER}},
        {"\x1bOp\x1bOn", {'0', '.'}}, // application keypad
        // rxvt: Shift and Ctrl forms of its own
        {"\x1b[a\x1bOd\x1b[7^\x1b[8^\x1b[2$\x1b[5^",
         {0x48E1, K4_CTRL_LEFT, K4_CTRL_HOME, K4_CTRL_END, K4_SHIFT_INS, K4_CTRL_PGUP}},
    });
}

TEST(KeyDecode, FunctionKeys) {
    check({
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", {K4_F1, K4_F2, K4_F3, K4_F4}},
        {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~", {K4_F1, K4_F5, K4_F6, K4_F10}},
        {"\x1b[23~\x1b[24~", {K4_F11, K4_F12}},
        {"\x1b[[A\x1b[[E", {K4_F1, K4_F5}},                          // Linux console
        {"\x1b[25~\x1b[28~\x1b[34~", {K4_SHIFT_F1, 0x5600, 0x5B00}}, // its Shift-F1, F3, F8
        {"\x1b[1;2P\x1b[21;2~", {K4_SHIFT_F1, 0x5D00}},
        {"\x1b[1;5Q\x1b[1;3R", {0x5F00, 0x6A00}}, // Ctrl-F2, Alt-F3
        {"\x1bO2P", {K4_SHIFT_F1}},
        {"\x1b[23;2~\x1b[24;5~\x1b[23;3~", {0x8700, 0x8A00, 0x8B00}},
    });
}

TEST(KeyDecode, UnknownAndBrokenSequencesGiveNoKey) {
    check({
        {"\x1b[99~x", {'x'}},     // unknown key number
        {"\x1b[I\x1b[Oy", {'y'}}, // focus reports
        {"\x1b[?1;2cz", {'z'}},   // a device attribute answer
        {"\x1b[1;5", {}},         // cut off inside the sequence
    });
    // Runaway parameters are given up after a bound; what follows is read as keys again.
    std::vector<int> keys = term_decode_string("\x1b[" + std::string(400, '1') + "~a");
    ASSERT_GE(keys.size(), 2u);
    EXPECT_LT(keys.size(), 400u);
    EXPECT_EQ(keys.back(), 'a');
}

TEST(KeyDecode, BracketedPasteIsTypedText) {
    check({
        {"\x1b[200~" + u8s(u8"Шлейф 1") + "\x1b[201~", {0x98, 0xAB, 0xA5, 0xA9, 0xE4, ' ', '1'}},
        // Controls and escape sequences inside a paste are text, not keys; controls are dropped.
        {"\x1b[200~a\r\nb\x1b[Ac\x1b[201~d", {'a', 'b', '[', 'A', 'c', 'd'}},
        {"\x1b[200~xy", {'x', 'y'}}, // the end mark never came
    });
}

TEST(KeyDecode, AltKeyByCharacter) {
    EXPECT_EQ(term_alt_key(U'f'), 0x2100);
    EXPECT_EQ(term_alt_key(U'\u0430'), 0x2100); // а
    EXPECT_EQ(term_alt_key(U'\u0419'), 0x1000); // Й
    EXPECT_EQ(term_alt_key(U'\u0451'), 0x2900); // ё
    EXPECT_EQ(term_alt_key(U'\u044E'), 0x3400); // ю on the '.' key
    EXPECT_EQ(term_alt_key(U'9'), 0x8000);
    EXPECT_EQ(term_alt_key(U'\u00e9'), 0);
}
