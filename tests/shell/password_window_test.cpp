// The password window on the memory terminal.
#include <gtest/gtest.h>

#include <string>

#include "platform/keycodes.h"
#include "platform/terminal.h"
#include "shell/password_window.h"
#include "tui/keyboard.h"
#include "tui/window.h"

namespace {

class PasswordWindow : public ::testing::Test {
protected:
    // Each test gets a fresh memory terminal and toolkit; a null key source makes the window read
    // the keys queued with memterm_type and memterm_key.
    void SetUp() override {
        memterm_open();
        w4_reset();
        w4_set_key_source(nullptr); // the keys come from the memory terminal, not a script
        ASSERT_EQ(w4_init(10, 40, 10), 0);
    }
    void TearDown() override {
        w4_reset();
        term_close();
    }
};

TEST_F(PasswordWindow, TypedPasswordIsHiddenAndReturned) {
    memterm_type("12345 ");
    memterm_key(K4_ENTER);
    std::string typed;
    EXPECT_EQ(password_window(typed), 0);
    EXPECT_EQ(typed, "12345");
    // The typed digits must never reach the screen.
    EXPECT_EQ(memterm_dump().find("12345"), std::string::npos);
}

TEST_F(PasswordWindow, EscCancels) {
    memterm_type("99");
    // 27 is Esc; the window returns it and empties the string, dropping its old text.
    memterm_key(27);
    std::string typed = "old";
    EXPECT_EQ(password_window(typed), 27);
    EXPECT_TRUE(typed.empty());
}

} // namespace

namespace {

// Without the fixture no memory terminal is opened, yet the window still returns 27 and clears the
// string.
TEST(PasswordWindowNoScreen, FailsCleanly) {
    std::string typed = "x";
    EXPECT_EQ(password_window(typed), 27);
    EXPECT_TRUE(typed.empty());
}

} // namespace
