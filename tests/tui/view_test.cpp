/*
 * Exercises the text viewer and the progress indicators on the memory terminal with scripted keys.
 * Each test starts from a freshly opened memory terminal and a reset window system. Marks are
 * checked by reading the first byte of each fixed-width record in the caller's buffer, which the
 * viewer changes in place. Plain-text viewing is checked through a key source that snapshots the
 * screen before each key.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/keycodes.h"
#include "platform/terminal.h"
#include "tui/field.h"
#include "tui/keyboard.h"
#include "tui/progress.h"
#include "tui/viewer.h"
#include "tui/window.h"

// Literals in this file are CP866 (the compiler converts them); u8 literals stay UTF-8.
namespace {

class View : public ::testing::Test {
protected:
    // Terminal first, then reset and init. The area and mode calls undo whatever an earlier test
    // set.
    void SetUp() override {
        memterm_open();
        w4_reset();
        ASSERT_EQ(w4_init(10, 40, 10), 0);
        w4_view_area(-1, -1, -1, -1);
        w4_view_mode(0);
    }
    void TearDown() override { w4_reset(); }
};

// Records of 8 characters: mark, blank, name, LF.
std::string records(int n) {
    // Builds n records of 8 bytes each, so record i starts at byte i*8. For example, records(2)
    // gives "  item1\n  item2\n", 16 bytes.
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::string(" ") + " item" + char('1' + i) + "\n";
    return s;
}

// Samples every width-th byte, so a 40-byte text at width 8 gives five characters. The byte '\373'
// counts as marked.
std::string marks(const std::string &s, int width) {
    std::string m;
    for (size_t i = 0; i < s.size(); i += width)
        m.push_back(s[i] == '\373' ? '*' : '.');
    return m;
}

} // namespace

TEST_F(View, MarkedListKeys) {
    std::string text = records(5);
    memterm_keys({'+', K4_ESC});
    EXPECT_EQ(w4_view_text(text.data(), (int)text.size(), 8, " Группы "), K4_ESC);
    EXPECT_EQ(marks(text, 8), "*****");
    // '*' inverts every mark, so the five marks left by '+' all clear.
    memterm_keys({'*', K4_ESC});
    w4_view_text(text.data(), (int)text.size(), 8, nullptr);
    EXPECT_EQ(marks(text, 8), ".....");
    // Space and Ins toggle the record under the bar and move down; '-' unmarks all.
    memterm_keys({' ', K4_INS, K4_DOWN, ' ', K4_UP, ' ', K4_ESC});
    // Trace: Space marks record 1 and moves to 2, Ins marks 2 and moves to 3, Down goes to 4,
    // Space marks 4 and moves to 5, Up returns to 4, and Space unmarks it. The result is "**...".
    w4_view_text(text.data(), (int)text.size(), 8, nullptr);
    EXPECT_EQ(marks(text, 8), "**...");
    // Ctrl-End jumps to the last record, so Space marks record 5.
    memterm_keys({K4_CTRL_END, ' ', K4_ESC});
    w4_view_text(text.data(), (int)text.size(), 8, nullptr);
    EXPECT_EQ(marks(text, 8), "**..*");
    memterm_keys({'-', K4_ESC});
    w4_view_text(text.data(), (int)text.size(), 8, nullptr);
    EXPECT_EQ(marks(text, 8), ".....");
}

TEST_F(View, ListModeEndsOnEnterAndSingleChoiceMarks) {
    std::string text = records(4);
    w4_view_mode(1);
    memterm_keys({' ', K4_ENTER});
    EXPECT_EQ(w4_view_text(text.data(), (int)text.size(), 8, "T"), K4_ENTER);
    EXPECT_EQ(marks(text, 8), "*...");
    w4_view_mode(0);
    // Rebuilt because the previous call left record 1 marked.
    text = records(4);
    memterm_keys({K4_DOWN, K4_DOWN, K4_ENTER});
    // With a negative record width in mode 0, Enter marks only the record under the bar, here the
    // third.
    EXPECT_EQ(w4_view_text(text.data(), (int)text.size(), -8, "T"), K4_ENTER);
    EXPECT_EQ(marks(text, 8), "..*.");
}

TEST_F(View, PlainTextDrawsScrollsAndRestores) {
    term_fill(0, 0, TERM_ROWS - 1, TERM_COLS - 1, '.', 7);
    w4_view_area(2, 6, 5, 20); // interior 3 rows x 14 columns at (3, 6)
    std::string text = "li\rne1\r\nline2\nline3 is a longer line\nline4\n"; // CR is ignored
    g4_message_line("Номер шлейфа от 1 до 70"); // a field's help line, longer than the hint
    memterm_key(K4_DOWN);
    memterm_key(K4_RIGHT);
    memterm_key(K4_CTRL('P'));
    static std::string *shown;
    std::string seen;
    shown = &seen;
    // Records interior rows 3 and 4 and the first 14 columns of row 42 before each key is
    // delivered, giving one line per key.
    w4_set_key_source([]() {
        *shown += memterm_text(3, 6, 14) + "|" + memterm_text(4, 6, 14) + "|" +
                  memterm_text(42, 0, 14) + "\n";
        return w4_read_key();
    });
    // Right scrolls by 8 columns. "line2" is shorter than that and goes blank, while "line3 is a
    // longer line" shows from its ninth character.
    EXPECT_EQ(w4_view_text(text.data(), 0, 0, "Ошибки"), K4_CTRL('P'));
    w4_set_key_source(nullptr);
    EXPECT_EQ(seen,
              "line1         |line2         |F1 - подсказка\n"
              "line2         |line3 is a lon|F1 - подсказка\n"
              "              | a longer line|F1 - подсказка\n");
    // The screen comes back; the message line is erased, the earlier longer text with it.
    for (int r = 0; r < TERM_ROWS - 1; r++)
        ASSERT_EQ(memterm_row(r), std::string(TERM_COLS, '.')) << r;
    // The 23-column help line is erased, and column 23 keeps the original fill.
    EXPECT_EQ(memterm_text(TERM_ROWS - 1, 0, 24), std::string(23, ' ') + ".");
    // Too short or missing texts end at once.
    EXPECT_EQ(w4_view_text(text.data(), 3, 0, nullptr), 0);
    EXPECT_EQ(w4_view_text(nullptr, 10, 0, nullptr), 0);
}

TEST_F(View, ProgressIndicators) {
    // Each of these three calls fails with -1.
    EXPECT_EQ(w4_progress_open(100, "T", 0x17, 0x1F, -1, -1, 80), -1);
    EXPECT_EQ(w4_progress_open(0, "T", 0x17, 0x1F, -1, -1, -1), -1);
    EXPECT_EQ(w4_progress_open(10, "T", 0x17, 0x1F, 1, -1, -1), -1);
    int slots[4];
    // Slots are handed out in order 0 to 3, and a fifth open is refused.
    for (int i = 0; i < 4; i++) {
        slots[i] = w4_progress_open(200, " Запись ", 0x17, 0x1F, -1, -1, 30);
        ASSERT_EQ(slots[i], i);
    }
    EXPECT_EQ(w4_progress_open(200, "fifth", 0x17, 0x1F, -1, -1, 30), -1);
    // Slot 0 with a border: frame rows 17..21, columns 23..56; interior from (18, 24).
    EXPECT_EQ(memterm_text(17, 23, 1), "\325");
    EXPECT_EQ(memterm_text(19, 25, 30), std::string(30, '\260'));
    EXPECT_EQ(memterm_text(20, 25, 1), "0");
    EXPECT_EQ(memterm_text(20, 24 + 27, 4), "100%");
    EXPECT_EQ(memterm_text(20, 24 + 8, 14), "Выполнено   0%");
    // Trace: 50 of 200 is 25%, and 25% of 30 cells is 7.5, so 7 cells are full.
    w4_progress_step(50, 0);
    EXPECT_EQ(memterm_text(20, 24 + 8, 14), "Выполнено  25%");
    EXPECT_EQ(memterm_text(19, 25, 8), std::string(7, '\333') + "\260");
    w4_progress_step(500, 0); // more than the total: 100%
    EXPECT_EQ(memterm_text(20, 24 + 8, 14), "Выполнено 100%");
    EXPECT_EQ(memterm_text(19, 25, 30), std::string(30, '\333'));
    // 100 of 200 is 50%, so 15 of the 30 cells are full.
    w4_progress_step(100, 0); // back: the bar shrinks
    EXPECT_EQ(memterm_text(19, 25, 16), std::string(15, '\333') + "\260");
    // Slot 1 stacks above slot 0.
    EXPECT_EQ(memterm_text(12, 23, 1), "\325");
    for (int i = 3; i >= 0; i--)
        w4_progress_close(slots[i]);
    EXPECT_EQ(memterm_text(17, 23, 1), " ");
    // Once every slot is closed, slot 0 is free and handed out again.
    EXPECT_EQ(w4_progress_open(10, "again", 0x17, 0, 5, 5, 19), 0);
    w4_progress_close(0);
}
