#pragma once
// Shared by the menu and field tests: a toolkit on the memory terminal, and a scripted key
// source that can look at the screen while a menu or a form waits for a key.
#include <gtest/gtest.h>

#include <functional>

#include "platform/terminal.h"
#include "tui/clipboard.h"
#include "tui/keyboard.h"
#include "tui/menu.h"
#include "tui/window.h"

// The key code of a CP866 character given as a one-letter literal.
inline int ch(const char *cp866) {
    return (unsigned char)cp866[0];
}

// The key source of a test (installed with w4_set_key_source(from_source)).
inline std::function<int()> source;
inline int from_source() {
    return source();
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        memterm_open();
        w4_reset();
        ASSERT_EQ(w4_init(10, 40, 10), 0);
        n4_default_exit_keys(27, 3, 0, 0); // Esc and Ctrl-C, as the program's pop-ups
    }
    void TearDown() override {
        w4_set_key_source(nullptr);
        source = nullptr;
        clipboard_clear_queue();
        w4_reset();
        n4_default_exit_keys(0, 0, 0, 0);
        term_close();
    }
};
