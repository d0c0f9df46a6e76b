#include <gtest/gtest.h>

#include <string>

#include "platform/keycodes.h"
#include "platform/terminal.h"
#include "tui/keyboard.h"
#include "tui/window.h"

// Literals in this file are CP866 (the compiler converts them); u8 literals stay UTF-8.
namespace {

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        memterm_open();
        w4_reset();
        ASSERT_EQ(w4_init(10, 40, 10), 0);
    }
    void TearDown() override { w4_reset(); }
    // A plain window (no border) on the outer rectangle, shown.
    int plain(int top, int left, int bottom, int right, bool popup = true) {
        int h = w4_create(top, left, bottom, right);
        if (popup) w4_popup();
        w4_show(h);
        return h;
    }
};

// Fills the whole screen with one character so that restores can be seen.
void paint_screen(char ch) {
    term_fill(0, 0, TERM_ROWS - 1, TERM_COLS - 1, (unsigned char)ch, 7);
}

} // namespace

TEST_F(Windows, BorderKeepsOuterRectangleAndShrinksInterior) {
    int h = w4_create(13, 29, 19, 63);
    w4_set_border(W4_BORDER_SINGLE, 0x1F);
    w4_set_title(0, -1, "Tt", 0x1E);
    w4_set_footer("Ff", 0x1E);
    w4_attr(0x17);
    w4_show(h);
    const W4Window *w = w4_window(h);
    EXPECT_EQ(w->top, 14);
    EXPECT_EQ(w->left, 30);
    EXPECT_EQ(w->height, 5);
    EXPECT_EQ(w->width, 33);
    w4_write(0, 0, "X");
    EXPECT_EQ(memterm_text(14, 30, 1), "X");
    EXPECT_EQ(memterm_attr(14, 30), 0x17);
    EXPECT_EQ(memterm_text(13, 29, 2), "\332\304");
    EXPECT_EQ(memterm_text(19, 63, 1), "\331");
    EXPECT_EQ(memterm_attr(13, 29), 0x1F);
    // Title and footer centred in the 35-column frame.
    EXPECT_EQ(memterm_text(13, 29 + 16, 2), "Tt");
    EXPECT_EQ(memterm_attr(13, 29 + 16), 0x1E);
    EXPECT_EQ(memterm_text(19, 29 + 16, 2), "Ff");
    // Writing outside the console is ignored; the cursor outside the console is hidden.
    w4_cursor(2, 3);
    EXPECT_TRUE(term_cursor_visible());
    EXPECT_EQ(term_cursor_row(), 16);
    EXPECT_EQ(term_cursor_col(), 33);
    w4_cursor(40, 0);
    EXPECT_FALSE(term_cursor_visible());
}

TEST_F(Windows, CreateFillsToEdgesAndOpenPositions) {
    int h = w4_create(5, 10, 2, 3); // bottom < top, right < left: to the console's edges
    EXPECT_EQ(w4_window(h)->height, TERM_ROWS - 5);
    EXPECT_EQ(w4_window(h)->width, TERM_COLS - 10);
    int m = w4_create(-1, -1, -1, -1);
    EXPECT_EQ(w4_select(-1), m);
    EXPECT_EQ(w4_window(m)->width, 1);
    w4_set_border(W4_BORDER_SINGLE, 7);
    w4_set_width(4);
    w4_set_height(2);
    w4_show(m);
    // Negative positions become the top-left corner of the screen.
    EXPECT_EQ(w4_window(m)->top, 1);
    EXPECT_EQ(w4_window(m)->left, 1);
    EXPECT_EQ(memterm_text(0, 0, 1), "\332");
}

TEST_F(Windows, WritesFollowLineBreaksAndWrapping) {
    plain(0, 0, 2, 4); // 3 x 5
    w4_write(0, 0, "ab\ncd");
    EXPECT_EQ(memterm_text(1, 0, 2), "cd");
    EXPECT_EQ(w4_row(), 1);
    EXPECT_EQ(w4_col(), 2);
    w4_write(2, 0, "ab\rc");
    EXPECT_EQ(memterm_text(2, 0, 2), "cb");
    // A column beyond the width continues on the following rows.
    w4_clear(0);
    w4_write(0, 7, "Z");
    EXPECT_EQ(memterm_text(1, 2, 1), "Z");
    // Negative positions count as 0; an empty text only moves the write position.
    w4_write(-3, -1, "Q");
    EXPECT_EQ(memterm_text(0, 0, 1), "Q");
    w4_goto(2, 3);
    w4_write_here("R");
    EXPECT_EQ(memterm_text(2, 3, 1), "R");
    w4_write_centred(1, "mid");
    EXPECT_EQ(memterm_text(1, 1, 3), "mid");
    w4_repeat(0, 1, '=', 3);
    EXPECT_EQ(memterm_text(0, 0, 5), "Q=== ");
    w4_write_attr(0, 0, "W", 1, 0x4E);
    EXPECT_EQ(memterm_attr(0, 0), 0x4E);
    EXPECT_EQ(w4_attr(-1), 7);
}

TEST_F(Windows, PastLastRowWrapsOrScrolls) {
    plain(0, 0, 2, 4);
    w4_write(0, 0, "top");
    w4_write(2, 0, "abcdefg"); // scroll flag off: continues at row 0
    EXPECT_EQ(memterm_text(2, 0, 5), "abcde");
    EXPECT_EQ(memterm_text(0, 0, 5), "fgp  ");

    w4_clear(0);
    EXPECT_EQ(w4_scroll_mode(1), 0);
    w4_write(0, 0, "top");
    w4_write(2, 0, "abcdefg"); // scroll flag on: the interior moves up
    EXPECT_EQ(memterm_text(0, 0, 5), "     ");
    EXPECT_EQ(memterm_text(1, 0, 5), "abcde");
    EXPECT_EQ(memterm_text(2, 0, 5), "fg   ");
    w4_write(2, 0, "x\n"); // a line feed on the last row scrolls at once
    EXPECT_EQ(memterm_text(1, 0, 2), "xg");
    EXPECT_EQ(memterm_text(2, 0, 2), "  ");
    EXPECT_EQ(w4_row(), 2);

    w4_scroll(-1);
    EXPECT_EQ(memterm_text(0, 0, 5), "     ");
    EXPECT_EQ(memterm_text(1, 0, 5), "abcde");
    w4_scroll(5);
    EXPECT_EQ(memterm_text(1, 0, 5), "     ");
}

TEST_F(Windows, HideRestoresBackgroundEvenUnderUpperWindows) {
    paint_screen('.');
    int lower = plain(5, 5, 9, 20);
    w4_write(0, 0, "lower");
    int upper = plain(7, 10, 12, 30);
    w4_write(0, 0, "upper");
    EXPECT_EQ(w4_top(), upper);
    // Hidden in the reverse order, the screen comes back whole.
    w4_hide(upper);
    EXPECT_EQ(memterm_text(5, 5, 5), "lower");
    EXPECT_EQ(w4_select(-1), lower);
    w4_hide(lower);
    for (int r = 0; r < TERM_ROWS; r++)
        ASSERT_EQ(memterm_row(r), std::string(TERM_COLS, '.')) << r;
    // Hiding a window that is not the top one puts its background over the upper window.
    w4_show(lower);
    w4_show(upper);
    w4_write(0, 0, "upper");
    w4_hide(lower);
    EXPECT_EQ(memterm_text(5, 5, 5), ".....");
    EXPECT_EQ(memterm_text(7, 10, 11), "...........");
    EXPECT_EQ(memterm_text(7, 21, 3), "   "); // the upper window beside the lower one's area
    EXPECT_EQ(memterm_text(10, 10, 5), "     ");
    EXPECT_EQ(w4_select(-1), upper);
    EXPECT_EQ(w4_top(), upper);
    w4_hide(upper);
    // Showing a shown window again raises it and keeps the background saved the first time.
    paint_screen('.');
    w4_show(lower);
    w4_write(0, 0, "lower");
    w4_show(lower); // already on top: nothing changes
    EXPECT_EQ(memterm_text(5, 5, 5), "lower");
    w4_show(upper);
    w4_show(lower);
    EXPECT_EQ(w4_top(), lower);
    w4_hide(lower);
    EXPECT_EQ(memterm_text(5, 5, 5), ".....");
    w4_hide(upper);
    // Without a saved background, the area is cleared with the window's attribute.
    int bare = plain(1, 1, 2, 2, false);
    w4_attr(0x30);
    w4_hide(bare);
    EXPECT_EQ(memterm_text(1, 1, 2), "  ");
    EXPECT_EQ(memterm_attr(1, 1), 0x30);
    w4_close(lower);
    w4_close(upper);
    w4_close(bare);
    EXPECT_EQ(w4_window(lower), nullptr);
}

TEST_F(Windows, CloseMakesTopWindowCurrent) {
    int a = plain(0, 0, 3, 3);
    int b = w4_create(5, 5, 6, 6);
    EXPECT_EQ(w4_select(-1), b);
    w4_close(-1);
    EXPECT_EQ(w4_select(-1), a);
    EXPECT_EQ(w4_select(a), a);
    EXPECT_EQ(w4_select(999), a); // a bad handle does not change the current window
}

TEST_F(Windows, IntegersAndRealsRightAligned) {
    plain(0, 0, 0, 19);
    struct Case {
        long value;
        int width;
        const char *shown;
    } ints[] = {{98765, 4, "****"}, {-5, 4, "  -5"}, {7, -2, "07"},    {0, 3, "  0"},
                {-12, 2, "**"},     {-12, 3, "-12"}, {-7, -4, "-007"}, {123, 3, "123"}};
    for (auto &c : ints) {
        w4_clear(0);
        w4_write_int(0, 0, c.value, c.width);
        EXPECT_EQ(memterm_text(0, 0, (int)strlen(c.shown) + 1), std::string(c.shown) + " ")
            << c.value;
    }
    struct Real {
        double value;
        int width, decimals;
        const char *shown;
    } reals[] = {{3.14159, 6, 2, "  3.14"},
                 {12345.6, 5, 1, "*****"},
                 {-0.5, 5, 1, " -0.5"},
                 {2, 3, 0, "  2"}};
    for (auto &c : reals) {
        w4_clear(0);
        w4_write_double(0, 0, c.value, c.width, c.decimals);
        EXPECT_EQ(memterm_text(0, 0, c.width), c.shown) << c.value;
    }
}

TEST_F(Windows, MessageBoxIsCentredAndRestoresScreen) {
    paint_screen('.');
    int before = w4_create(0, 0, 1, 1);
    memterm_key('y');
    int seen_rows = 0;
    // Look at the box while it waits for its key.
    static int *rows_out;
    rows_out = &seen_rows;
    w4_set_key_source([]() {
        // Box of one line: 5 rows high at row 19, 26 columns wide at column 27.
        EXPECT_EQ(memterm_text(19, 27, 1), "\311");
        EXPECT_EQ(memterm_text(19, 52, 1), "\273");
        EXPECT_EQ(memterm_text(23, 27, 1), "\310");
        EXPECT_EQ(memterm_text(19, 53, 1), ".");
        EXPECT_EQ(memterm_text(24, 27, 1), ".");
        EXPECT_EQ(memterm_text(19, 34, 11), " Внимание! ");
        EXPECT_EQ(memterm_attr(19, 34), 15);
        EXPECT_EQ(memterm_text(21, 30, 20), "Не найдено ни одного");
        EXPECT_FALSE(term_cursor_visible());
        *rows_out = 5;
        return w4_read_key();
    });
    EXPECT_EQ(w4_message_box(" Внимание! ", "Не найдено ни одного", nullptr), 'y');
    w4_set_key_source(nullptr);
    EXPECT_EQ(seen_rows, 5);
    EXPECT_EQ(w4_select(-1), before);
    for (int r = 0; r < TERM_ROWS; r++)
        ASSERT_EQ(memterm_row(r), std::string(TERM_COLS, '.')) << r;

    // A box with only a title shows it as its line, with an empty title.
    memterm_key(K4_ENTER);
    w4_set_key_source([]() {
        EXPECT_EQ(memterm_text(19, 34, 12), std::string(12, '\315'));
        EXPECT_EQ(memterm_text(21, 36, 8), "Сделано.");
        return w4_read_key();
    });
    EXPECT_EQ(w4_message_box("Сделано.", nullptr), K4_ENTER);
    w4_set_key_source(nullptr);

    // Lines wider than the screen are cut, never written past the box.
    memterm_key(K4_ESC);
    std::string wide(200, 'w');
    EXPECT_EQ(w4_message_box_lines("T", {wide, "x"}), K4_ESC);
    for (int r = 0; r < TERM_ROWS; r++)
        ASSERT_EQ(memterm_row(r), std::string(TERM_COLS, '.')) << r;
}

TEST_F(Windows, ToolkitErrorReportsAndReturnsKey) {
    paint_screen('.');
    memterm_key('k');
    w4_set_key_source([]() {
        EXPECT_EQ(memterm_text(1, 10, 17), "Error Number: 700");
        EXPECT_EQ(memterm_text(2, 10, 31), "Illegal Window Reference Number");
        EXPECT_EQ(memterm_text(3, 10, 12), "(n4pulldown)");
        EXPECT_EQ(memterm_text(6, 10, 15), "Press a key ...");
        return w4_read_key();
    });
    EXPECT_EQ(w4_error(W4_ERR_WINDOW, "(n4pulldown)", nullptr), 'k');
    w4_set_key_source(nullptr);
    EXPECT_EQ(memterm_row(1), std::string(TERM_COLS, '.'));
}

TEST_F(Windows, PoolGrowsAndKeepsHandles) {
    std::vector<int> handles;
    for (int i = 0; i < 30; i++) {
        int h = w4_create(i, 0, i, 9);
        ASSERT_GE(h, 0);
        w4_write_n(0, 0, nullptr, 0);
        handles.push_back(h);
    }
    for (int i = 0; i < 30; i++) {
        ASSERT_NE(w4_window(handles[i]), nullptr);
        EXPECT_EQ(w4_window(handles[i])->top, i);
        for (int j = 0; j < i; j++)
            ASSERT_NE(handles[i], handles[j]);
    }
    w4_close(handles[3]);
    EXPECT_EQ(w4_create(0, 0, 0, 0), handles[3]); // a freed record is taken first

    Pool<W4Window> p;
    ASSERT_EQ(pool_init(p, 2, 3), 0);
    int a = pool_take(p, -1), b = pool_take(p, a), c = pool_take(p, b);
    EXPECT_EQ(p.capacity, 5);
    EXPECT_EQ(p.recs[a].next, b);
    EXPECT_EQ(p.recs[c].prev, b);
    pool_give(p, b); // unlinks it
    EXPECT_EQ(p.recs[a].next, c);
    EXPECT_EQ(p.recs[c].prev, a);
    EXPECT_EQ(pool_take(p, c), b);
    EXPECT_EQ(p.recs[c].next, b);
}

TEST_F(Windows, BadPoolHandleIsFatalError950) {
    Pool<W4Window> p;
    ASSERT_EQ(pool_init(p, 2, 1), 0);
    int a = pool_take(p, -1);
    EXPECT_EXIT(pool_give(p, 7), ::testing::ExitedWithCode(1),
                "Error Number: 950\nOverwritten Memory\nH4FREE");
    EXPECT_EXIT(pool_give(p, -1), ::testing::ExitedWithCode(1), "H4FREE");
    pool_give(p, a);
    // Giving a record back twice would corrupt the free chain: reported the same way.
    EXPECT_EXIT(pool_give(p, a), ::testing::ExitedWithCode(1), "H4FREE");
}
