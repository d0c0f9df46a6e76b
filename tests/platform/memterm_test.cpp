#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "platform/keycodes.h"
#include "platform/terminal.h"

// Literals in this file are CP866 (the compiler converts them); u8 literals stay UTF-8.

TEST(MemoryTerminal, ScriptMixesKeysAndRawBytes) {
    memterm_open();
    memterm_keys({K4_F10, 'a'});
    memterm_bytes("\x1b[B\x1b");
    memterm_key(K4_ENTER);
    EXPECT_EQ(term_peek_key(), K4_F10);
    EXPECT_EQ(term_read_key(-1), K4_F10);
    EXPECT_EQ(term_read_key(0), 'a');
    EXPECT_EQ(term_peek_key(), K4_DOWN);
    EXPECT_EQ(term_read_key(-1), K4_DOWN);
    // The raw Esc is followed by a key entry, not a byte: it is a lone Esc.
    EXPECT_EQ(term_read_key(-1), K4_ESC);
    term_unread_key('z');
    EXPECT_EQ(term_read_key(-1), 'z');
    EXPECT_EQ(term_read_key(-1), K4_ENTER);
    EXPECT_EQ(memterm_pending(), 0);
    // An empty script times out at once, and a wait without limit answers Esc.
    EXPECT_EQ(term_read_key(5000), -1);
    EXPECT_EQ(term_peek_key(), 0);
    EXPECT_EQ(term_read_key(-1), K4_ESC);
}

TEST(MemoryTerminal, WaitsForKeyOrDescriptor) {
    memterm_open();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    short rev = 0;
    EXPECT_EQ(term_wait_key_or_fd(fds[0], POLLIN, 0, &rev), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(term_wait_key_or_fd(fds[0], POLLIN, 1000, &rev), 2);
    EXPECT_TRUE(rev & POLLIN);
    memterm_key('k');
    EXPECT_EQ(term_wait_key_or_fd(fds[0], POLLIN, 1000, &rev) & 1, 1);
    EXPECT_EQ(term_read_key(0), 'k');
    close(fds[0]);
    close(fds[1]);
}

TEST(MemoryTerminal, CellsReadBackAsText) {
    memterm_open();
    term_put_text(2, 78, "Щит", 3, 0x17); // clipped at the right edge
    term_put(42, 0, 0xC9, 0x1F);
    term_put(43, 0, 'x', 7); // outside: ignored
    term_put(0, -1, 'x', 7);
    term_fill(5, 10, 6, 11, 0xB0, 0x70);
    EXPECT_EQ(memterm_text(2, 78, 2), "Щи");
    EXPECT_EQ(memterm_attr(2, 79), 0x17);
    EXPECT_EQ(memterm_row(42).substr(0, 2), "\xC9 ");
    EXPECT_EQ(memterm_row_utf8(42).substr(0, 3), (const char *)u8"\u2554");
    EXPECT_EQ(memterm_text(6, 9, 4), " \xB0\xB0 ");
    EXPECT_EQ(memterm_attr(6, 11), 0x70);
    EXPECT_EQ(term_get(-1, 0), (TermCell{' ', 7}));
    term_set_title("Конфигуратор");
    EXPECT_EQ(term_title(), "Конфигуратор");
    term_cursor(3, 4, true);
    EXPECT_TRUE(term_cursor_visible());
    term_cursor(50, 4, true);
    EXPECT_FALSE(term_cursor_visible());
    EXPECT_EQ(term_request_size(80, 43), 0);
}

TEST(MemoryTerminal, EndlessReadsOfAnEmptyScriptStopTheTest) {
    memterm_open();
    // A screen loop that ignores Esc would wait for ever on a real terminal; here it is stopped.
    EXPECT_DEATH(
        {
            for (;;)
                term_read_key(-1);
        },
        "key script is exhausted");
}
