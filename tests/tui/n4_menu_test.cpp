// Menus on the memory terminal with scripted keys.
#include <string>
#include <vector>

#include "tests/tui/forms_script.h"

namespace {

class MenuTest : public ScreenTest {
protected:
    // A pop-up whose item i has the value 100 + i; item handles in items.
    int popup(const std::vector<const char *> &texts) {
        int m = w4_create(-1, -1, -1, -1);
        w4_attr(0x17);
        n4_colours(0x17, 0x70);
        items.clear();
        for (size_t i = 0; i < texts.size(); i++) {
            items.push_back(n4_add_item(texts[i]));
            n4_set_value(100 + (int)i);
        }
        return m;
    }
    int run(int menu, std::initializer_list<int> keys) {
        memterm_keys(keys);
        int r = n4_activate(menu);
        EXPECT_EQ(memterm_pending(), 0) << "keys left unread";
        return r;
    }
    std::vector<int> items;
};

TEST_F(MenuTest, ArrowsWrapAndEnterReturnsValue) {
    struct Case {
        std::initializer_list<int> keys;
        int result;
    };
    const Case cases[] = {
        {{K4_ENTER}, 100},
        {{K4_DOWN, K4_DOWN, K4_ENTER}, 102},
        {{K4_DOWN, K4_DOWN, K4_DOWN, K4_ENTER}, 100}, // past the last: the first
        {{K4_UP, K4_ENTER}, 102},                     // before the first: the last
        {{K4_CTRL('X'), K4_CTRL('E'), K4_CTRL('E'), K4_ENTER}, 102},
        {{K4_END, K4_ENTER}, 102},
        {{K4_END, K4_HOME, K4_ENTER}, 100},
        {{K4_DOWN, K4_ESC}, 27},
        {{K4_CTRL('C')}, 3},
        {{K4_RIGHT, K4_F5, K4_ENTER}, 100}, // other axis and unknown keys are ignored
    };
    int m = popup({"Один", "Два", "Три"});
    n4calc(m, 5, 10);
    for (const Case &c : cases) {
        std::vector<int> keys(c.keys);
        memterm_keys(c.keys);
        EXPECT_EQ(n4_activate(m), c.result) << "keys " << keys.size() << " first " << keys[0];
        EXPECT_EQ(memterm_pending(), 0);
    }
}

TEST_F(MenuTest, SkippedItemsAreNeverCurrent) {
    int m = popup({"Первый", "Второй", "Третий", "Четвертый"});
    n4_skip(items[0], 1);
    n4_skip(items[2], 1);
    n4_item_attr(items[0], 0x10);
    n4calc(m, 5, 10);
    EXPECT_EQ(run(m, {K4_ENTER}), 101);          // starts on the first selectable
    EXPECT_EQ(run(m, {K4_DOWN, K4_ENTER}), 103); // jumps over the skipped one
    EXPECT_EQ(run(m, {K4_DOWN, K4_DOWN, K4_ENTER}), 101);
    EXPECT_EQ(run(m, {K4_END, K4_HOME, K4_ENTER}), 101);
    EXPECT_EQ(run(m, {ch("П"), K4_ESC}), 27); // hot key of a skipped item does nothing
    EXPECT_EQ(n4_skip(items[0], 0), 1);
    EXPECT_EQ(n4_skip(-1, 0), -1);
    EXPECT_EQ(run(m, {K4_HOME, K4_ENTER}), 100);
    // A skipped start item is not taken: the first selectable one is.
    n4_skip(items[0], 1);
    w4_select(m);
    n4_set_start(items[0]);
    EXPECT_EQ(run(m, {K4_ENTER}), 101);
}

TEST_F(MenuTest, HotKeysLatinAndCyrillic) {
    // The 'C' at position 10 of the second item is Latin; its hot key is the Cyrillic 'С'.
    int m = w4_create(-1, -1, -1, -1);
    n4_add_item("Передать Время");
    n4_set_hotkey(ch("В"), 1, 9);
    n4_set_value(1);
    n4_add_item("Прочитать Cостояние");
    n4_set_hotkey(ch("С"), 1, 10);
    n4_set_value(2);
    n4_add_item("Устройства на Шине");
    n4_set_hotkey(ch("Ш"), 1, 14);
    n4_set_value(3);
    n4calc(m, 3, 3);
    struct Case {
        std::initializer_list<int> keys;
        int result;
    };
    const Case cases[] = {
        {{ch("С")}, 2},           {{ch("с")}, 2}, // lower case folds
        {{'C', 'c', K4_ESC}, 27},                 // the Latin letter is another key
        {{ch("ш")}, 3},           {{ch("в")}, 1}, {{'B', K4_ESC}, 27},
    };
    for (const Case &c : cases) {
        memterm_keys(c.keys);
        EXPECT_EQ(n4_activate(m), c.result) << "first key " << *c.keys.begin();
        EXPECT_EQ(memterm_pending(), 0);
    }
    // Case folding off: only the exact key.
    w4_select(m);
    n4_search_mode(1, 0);
    EXPECT_EQ(run(m, {ch("с"), ch("С")}), 2);
}

TEST_F(MenuTest, SharedFirstLetterPicksTheNextSuchItem) {
    int m = popup({"Новая", "Посмотреть в IE", "Помощь", "Конец Работы"});
    n4calc(m, 2, 2);
    EXPECT_EQ(run(m, {ch("п")}), 101); // from the first item: the next "П..."
    w4_select(m);
    n4_set_start(items[1]);
    EXPECT_EQ(run(m, {ch("П")}), 102); // from "Посмотреть": "Помощь"
    n4_set_start(items[2]);
    EXPECT_EQ(run(m, {ch("П")}), 101); // wraps round to "Посмотреть"
    // A hot key that does not pick: moves only.
    w4_select(m);
    n4_set_start(-1);
    n4_set_hotkey('K', 0, 0); // last item: "Конец Работы", a Latin hot key that only moves
    EXPECT_EQ(run(m, {'k', K4_ENTER}), 103);
    // The current item itself matches only after going once round.
    n4_set_start(items[0]);
    EXPECT_EQ(run(m, {ch("Н")}), 100);
}

TEST_F(MenuTest, TypeAheadFindsPrefix) {
    int m = popup({"Альфа", "Бета", "Бета-2", "Гамма"});
    w4_select(m);
    n4_search_mode(2, 1);
    n4calc(m, 2, 2);
    EXPECT_EQ(run(m, {ch("б"), K4_ENTER}), 101);
    EXPECT_EQ(run(m, {ch("б"), ch("е"), ch("т"), ch("а"), '-', K4_ENTER}), 102);
    EXPECT_EQ(run(m, {ch("г"), 'x', K4_ENTER}), 103); // no match: the 'x' is dropped
    EXPECT_EQ(run(m, {ch("б"), K4_BACKSPACE, ch("г"), K4_ENTER}), 103);
}

TEST_F(MenuTest, PopUpPagesWhenItDoesNotFit) {
    std::vector<std::string> texts;
    for (int i = 0; i < 10; i++)
        texts.push_back("Пункт " + std::to_string(i));
    std::vector<const char *> ptrs;
    for (auto &t : texts)
        ptrs.push_back(t.c_str());
    int m = popup(ptrs);
    // Row 35 of 43: room for 43 - 35 - 2 = 6 rows.
    ASSERT_EQ(n4calc(m, 35, 10), 0);
    EXPECT_EQ(w4_window(m)->height, 6);
    EXPECT_EQ(w4_window(m)->top, 36);
    EXPECT_EQ(w4_window(m)->left, 11);
    EXPECT_EQ(run(m, {K4_PGDN, K4_ENTER}), 105);          // last of the page
    EXPECT_EQ(run(m, {K4_PGDN, K4_PGDN, K4_ENTER}), 109); // one page on, stops at the end
    EXPECT_EQ(run(m, {K4_END, K4_PGUP, K4_ENTER}), 106);  // first of the page
    EXPECT_EQ(run(m, {K4_END, K4_PGUP, K4_PGUP, K4_ENTER}), 100);
    EXPECT_EQ(run(m, {K4_CTRL('N'), K4_CTRL('N'), K4_CTRL('R'), K4_ENTER}), 106);
    // The second page is drawn when the current item leaves the first one.
    static int step;
    static std::string row36;
    step = 0;
    source = [] {
        if (step++ == 0) return (int)K4_END;
        row36 = memterm_text(36, 12, 7);
        return (int)K4_ESC;
    };
    w4_set_key_source(from_source);
    EXPECT_EQ(n4_activate(m), 27);
    EXPECT_EQ(row36, "Пункт 6");
}

TEST_F(MenuTest, LayoutMovesUpAndLeftAtTheEdges) {
    int m = popup({"Первый пункт", "Второй", "Третий"});
    ASSERT_EQ(n4calc(m, 41, 75), 0); // row 41 is console rows - 2: moved up
    W4Window *w = w4_window(m);
    EXPECT_EQ(w->top, 43 - 3 - 2 + 1);
    EXPECT_EQ(w->height, 3);
    EXPECT_EQ(w->width, 14);
    EXPECT_EQ(w->left, 80 - 14 - 2 + 1);
    EXPECT_NE(w->border, nullptr);
    EXPECT_EQ(run(m, {K4_DOWN, K4_ENTER}), 101);
}

TEST_F(MenuTest, LayoutOfAShownMenuIsRefused) {
    int m = popup({"Один"});
    n4calc(m, 2, 2);
    w4_show(m);
    memterm_keys({' '}); // the key that closes the toolkit error report
    EXPECT_EQ(n4calc(m, 10, 10), -1);
    EXPECT_EQ(w4_window(m)->top, 3);
}

TEST_F(MenuTest, DrawingColoursAndHelpLine) {
    term_cursor(5, 5, true); // as a field leaves it when its pick list opens
    int m = w4_create(-1, -1, -1, -1);
    n4_colours(0x17, 0x70); // also the colour of the interior around the items
    n4_add_item("Файл");
    n4_set_message("Работа с файлами");
    n4_add_item("Сохранить Как...");
    n4_set_hotkey(ch("К"), 1, 10);
    n4calc(m, 1, 0); // interior from row 2, column 1; items from column 2
    static std::string help, first;
    static int sel, hi, plain, margin, gap;
    static bool cursor;
    source = [] {
        help = memterm_text(42, 0, 16);
        first = memterm_text(2, 2, 4);
        sel = memterm_attr(2, 2);
        hi = memterm_attr(3, 12);
        plain = memterm_attr(3, 2);
        margin = memterm_attr(3, 1);
        gap = memterm_attr(2, 17); // after the shorter item
        cursor = term_cursor_visible();
        return (int)K4_ESC;
    };
    w4_set_key_source(from_source);
    EXPECT_EQ(n4_activate(m), 27);
    EXPECT_EQ(help, "Работа с файлами"); // on row 42
    EXPECT_EQ(first, "Файл");
    EXPECT_EQ(sel, 0x70);
    EXPECT_EQ(hi, 0x1F); // the highlight character is bright
    EXPECT_EQ(plain, 0x17);
    EXPECT_EQ(margin, 0x17);
    EXPECT_EQ(gap, 0x17);
    EXPECT_FALSE(cursor);
    EXPECT_EQ(memterm_text(42, 0, 16), std::string(16, ' ')); // erased at the end
    EXPECT_EQ(memterm_text(2, 2, 4), "    ");                 // background restored
}

TEST_F(MenuTest, ActionResults) {
    int calls = 0;
    int m = w4_create(-1, -1, -1, -1);
    n4_add_item("Ноль");
    n4_set_action([&](int) {
        calls++;
        return 0; // nothing more: the menu stays
    });
    n4_add_item("Вниз");
    n4_set_action([](int) { return (int)K4_DOWN; }); // taken as the next key
    n4_add_item("Выход");
    n4_set_value(19999);
    n4_set_action([](int v) { return -v; }); // negative: ends the menu
    n4calc(m, 2, 2);
    EXPECT_EQ(run(m, {K4_ENTER, K4_ENTER, K4_DOWN, K4_ENTER, K4_ENTER}), -19999);
    EXPECT_EQ(calls, 2);
}

TEST_F(MenuTest, ItemTextChangesAndRedraw) {
    int m = popup({"Устройство подключено к ...  ", "Выход"});
    n4calc(m, 2, 2); // items from row 3, column 4
    static int conn, menu;
    static int step;
    static std::string shown;
    conn = items[0];
    menu = m;
    step = 0;
    source = [] {
        if (step++ == 0) { // as an action would: new text, then a redraw request
            n4_item_text(conn, "Устройство подключено к COM1 ");
            n4_refresh(menu);
            return 0x7F01; // a key the menu ignores
        }
        shown = memterm_text(3, 4, 29);
        return (int)K4_ESC;
    };
    w4_set_key_source(from_source);
    EXPECT_EQ(n4_activate(m), 27);
    EXPECT_EQ(shown, "Устройство подключено к COM1 ");
    w4_select(m);
    EXPECT_EQ(n4_find_item("Выход   "), items[1]);
    EXPECT_EQ(n4_find_item("Нет"), -1);
    n4_skip(items[1], 1);
    EXPECT_EQ(n4_find_item("Выход"), -1);
    EXPECT_EQ(n4_item_get_message(items[1]), nullptr);
    n4_set_message("Выйти"); // the last item
    EXPECT_STREQ(n4_item_get_message(items[1]), "Выйти");
}

TEST_F(MenuTest, EmptyMenuAndBadHandle) {
    int m = w4_create(-1, -1, -1, -1);
    EXPECT_EQ(n4_activate(m), 0);
    EXPECT_EQ(n4_activate(999), -1);
    EXPECT_EQ(n4_open_submenu(999), 0);
}

TEST_F(MenuTest, MenuIsNotRunInsideItself) {
    static int self;
    self = w4_create(-1, -1, -1, -1);
    n4_add_item("Сам");
    n4_set_submenu(&self);
    n4_set_action(n4_open_submenu); // Enter would open the menu inside itself
    n4_add_item("Выход");
    n4_set_value(7);
    n4calc(self, 2, 2);
    EXPECT_EQ(run(self, {K4_ENTER, K4_DOWN, K4_ENTER}), 7);
}

// The main tree: a pull-down bar whose items open their menus through the reaction.
class BarTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        n4_default_exit_keys(0, 0, K4_ALT_FIRST, K4_ALT_LAST);
        file_menu = w4_create(-1, -1, -1, -1);
        w4_attr(0x17);
        n4_colours(0x17, 0x70);
        n4_add_item("Новая конфигурация");
        n4_set_action([this](int) {
            log.push_back("new");
            return 0;
        });
        n4_add_item("Конец Работы");
        n4_set_value(-19999);
        n4_set_hotkey(ch("Р"), 1, 6);
        settings_menu = w4_create(-1, -1, -1, -1);
        n4_add_item("Общие настройки");
        n4_set_action([this](int) {
            log.push_back("common");
            return 0;
        });
        n4_add_item("Эксперт");
        n4_set_action([this](int) {
            log.push_back("expert");
            return 0;
        });
        bar = w4_create(-1, -1, -1, -1);
        w4_attr(0x17);
        n4_add_item("Файл");
        n4_set_hotkey(K4_ALT_A, 1, 0);
        n4_set_submenu(&file_menu);
        n4_set_reaction(n4_open_submenu);
        n4_add_item("Настройки");
        n4_set_hotkey(0x1500, 1, 0);
        n4_set_submenu(&settings_menu);
        n4_set_reaction(n4_open_submenu);
        n4_add_item("Протокол работы   ");
        n4_set_hotkey(0x2200, 1, 0);
        n4_set_action([this](int) {
            log.push_back("protocol");
            return 0;
        });
        n4_set_message("Перейти к окну протокола");
        ASSERT_EQ(n4pulldown(bar), 0);
    }
    int file_menu = -1, settings_menu = -1, bar = -1;
    std::vector<std::string> log;
};

TEST_F(BarTest, PullDownLayout) {
    W4Window *b = w4_window(bar);
    EXPECT_EQ(b->top, 0);
    EXPECT_EQ(b->left, 0);
    EXPECT_EQ(b->height, 1);
    EXPECT_EQ(b->width, (4 + 3) + (9 + 3) + (18 + 3) - 2);
    EXPECT_TRUE(b->horizontal);
    W4Window *f = w4_window(file_menu);
    EXPECT_EQ(f->top, 2);  // frame at row 1, just below the bar
    EXPECT_EQ(f->left, 2); // frame at the item's column 1
    EXPECT_TRUE(f->arrows_leave);
    W4Window *s = w4_window(settings_menu);
    EXPECT_EQ(s->left, 1 + 4 + 3 + 1);
    EXPECT_EQ(s->width, 15 + 2);
}

TEST_F(BarTest, MinusValueTravelsUpThroughTheBar) {
    memterm_keys({K4_DOWN, K4_ENTER});
    EXPECT_EQ(n4_activate(bar), -19999);
    memterm_keys({ch("р")}); // the hot key 'Р' picks "Конец Работы" at once
    EXPECT_EQ(n4_activate(bar), -19999);
}

TEST_F(BarTest, EscIsIgnoredAndAltLetterMovesToThatPullDown) {
    // Esc does nothing; Alt-Y (hot key of "Настройки") leaves "Файл" and opens "Настройки";
    // Enter there runs "Общие настройки", which keeps the pull-down open; Alt-A goes back.
    memterm_keys({K4_ESC, 0x1500, K4_ENTER, K4_ALT_A, K4_DOWN, K4_ENTER});
    EXPECT_EQ(n4_activate(bar), -19999);
    EXPECT_EQ(log, std::vector<std::string>({"common"}));
}

TEST_F(BarTest, LeftAndRightMoveBetweenPullDowns) {
    // Right from "Файл" opens "Настройки"; Down Enter runs "Эксперт"; Right goes to the
    // protocol item (no pull-down: its own action on Enter); Left twice back to "Файл".
    memterm_keys(
        {K4_RIGHT, K4_DOWN, K4_ENTER, K4_RIGHT, K4_ENTER, K4_LEFT, K4_LEFT, K4_END, K4_ENTER});
    EXPECT_EQ(n4_activate(bar), -19999);
    EXPECT_EQ(log, std::vector<std::string>({"expert", "protocol"}));
    EXPECT_EQ(memterm_pending(), 0);
}

} // namespace
