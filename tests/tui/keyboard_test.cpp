#include <gtest/gtest.h>

#include "platform/keycodes.h"
#include "platform/terminal.h"
#include "tui/clipboard.h"
#include "tui/keyboard.h"
#include "tui/window.h"

// Literals in this file are CP866 (the compiler converts them); u8 literals stay UTF-8.

TEST(Keyboard, AliasPeekAndTimeout) {
    memterm_open();
    w4_map_key(K4_ALT_X, K4_F10);
    memterm_bytes("\x1bx"); // Alt-X from the terminal
    memterm_keys({K4_ALT_X, 'a', K4_SHIFT_TAB});
    EXPECT_EQ(w4_key_waiting(), 1);
    EXPECT_EQ(w4_key_waiting(), 1); // peeking removes nothing
    EXPECT_EQ(w4_read_key(), K4_F10);
    EXPECT_EQ(w4_read_key(), K4_F10);
    int timed_out = -1;
    EXPECT_EQ(w4_read_key_timeout(0, 100, &timed_out), 'a');
    EXPECT_EQ(timed_out, 0);
    EXPECT_EQ(w4_read_key(), K4_SHIFT_TAB);
    EXPECT_EQ(w4_key_waiting(), 0);
    EXPECT_EQ(w4_read_key_timeout(-7, 100, &timed_out), -7);
    EXPECT_EQ(timed_out, 1);
    w4_map_key(0, 0);
    memterm_key(K4_ALT_X);
    EXPECT_EQ(w4_read_key(), K4_ALT_X);

    // The key source used by message boxes can be replaced and restored.
    W4KeySource old = w4_set_key_source([]() { return 42; });
    EXPECT_EQ(w4_get_key(), 42);
    EXPECT_NE(w4_set_key_source(old), nullptr);
    w4_set_key_source(nullptr);
    memterm_key('q');
    EXPECT_EQ(w4_get_key(), 'q');
}

TEST(Clipboard, CopyPasteQueueAndTerminalSequence) {
    clipboard_clear_queue();
    EXPECT_EQ(clipboard_copy(nullptr, 3), -1);
    EXPECT_EQ(clipboard_copy("Шлейф 12    ", 8), 0);
    EXPECT_EQ(clipboard_text(), "Шлейф 12");
    EXPECT_EQ(clipboard_paste(), 8);
    std::string got;
    while (int k = clipboard_next_key())
        got.push_back((char)k);
    EXPECT_EQ(got, "Шлейф 12");
    EXPECT_EQ(clipboard_next_key(), 0);

    // Control characters are dropped; at most 199 bytes are taken.
    clipboard_copy("a\tb\r\nc", 6);
    EXPECT_EQ(clipboard_paste(), 3);
    clipboard_clear_queue();
    std::string big(300, 'x');
    clipboard_copy(big.c_str(), 300);
    EXPECT_EQ(clipboard_paste(), 199);
    clipboard_clear_queue();
    // An empty clipboard queues nothing.
    clipboard_copy("", 0);
    EXPECT_EQ(clipboard_paste(), 0);

    // OSC 52 carries the text as UTF-8 in base64.
    EXPECT_EQ(clipboard_osc52("Ab"), "\x1b]52;c;QWI=\x07");
    EXPECT_EQ(clipboard_osc52("Я"), "\x1b]52;c;0K8=\x07"); // U+042F = D0 AF
    EXPECT_EQ(clipboard_osc52("abc"), "\x1b]52;c;YWJj\x07");
}
