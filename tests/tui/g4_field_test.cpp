// Field entry on the memory terminal with scripted keys.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tui/forms_script.h"
#include "tui/field.h"

namespace {

// Keys: the CP866 bytes of a text, then the given key codes.
std::vector<int> keys(const char *text, std::initializer_list<int> tail = {}) {
    std::vector<int> out;
    for (const char *p = text; *p; p++)
        out.push_back((unsigned char)*p);
    out.insert(out.end(), tail);
    return out;
}

class FieldTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Interior from row 6, column 6.
        win = w4_create(5, 5, 20, 70);
        w4_set_border(W4_BORDER_DOUBLE, 7);
        w4_attr(0x17);
        w4_popup();
        w4_show(win);
        g4_set_attr(0x74);
    }
    int read(const std::vector<int> &k) {
        for (int key : k)
            memterm_key(key);
        int r = g4_read();
        EXPECT_EQ(memterm_pending(), 0) << "keys left unread";
        return r;
    }
    int win = -1;
};

// One field of a given kind, its variable, and the value as text.
struct AnyVar {
    int i = 0;
    uint32_t h = 0;
    double d = 0;
    int64_t l = 0;
    uint64_t hh = 0;
    bool b = false;
    std::string s;

    int add(char type, const char *init) {
        switch (type) {
        case 'i':
            i = atoi(init);
            return g4_add_int(0, 0, &i);
        case 'h':
            h = (uint32_t)strtoul(init, nullptr, 16);
            return g4_add_hex(0, 0, &h);
        case 'd':
            d = atof(init);
            return g4_add_double(0, 0, &d);
        case 'l':
            l = atoll(init);
            return g4_add_long(0, 0, &l);
        case 'H':
            hh = strtoull(init, nullptr, 16);
            return g4_add_hex64(0, 0, &hh);
        case 'L':
            b = init[0] == 'Y';
            return g4_add_logical(0, 0, &b);
        case 'N':
            s = init;
            return g4_add_numeric(0, 0, &s);
        case 'D':
            s = init;
            return g4_add_date(0, 0, &s);
        default:
            s = init;
            return g4_add_string(0, 0, &s);
        }
    }
    std::string text(char type) const {
        char buf[64];
        switch (type) {
        case 'i':
            return std::to_string(i);
        case 'h':
            snprintf(buf, sizeof buf, "%X", (unsigned)h);
            return buf;
        case 'd':
            snprintf(buf, sizeof buf, "%.2f", d);
            return buf;
        case 'l':
            return std::to_string(l);
        case 'H':
            snprintf(buf, sizeof buf, "%llX", (unsigned long long)hh);
            return buf;
        case 'L':
            return b ? "Y" : "N";
        default:
            return s;
        }
    }
};

TEST_F(FieldTest, PictureAndInputGiveStoredValue) {
    struct Case {
        char type;
        const char *picture;
        const char *init;
        std::vector<int> keys;
        const char *want;
    };
    const Case cases[] = {
        // Numbers start in replace mode: the first digit clears a value whose second
        // character is blank.
        {'i', "9999", "12", keys("5", {K4_ENTER}), "5"},
        {'i', "9999", "12", keys("", {K4_RIGHT, '5', K4_ENTER}), "512"},
        {'i', "9999", "1234", keys("5", {K4_ENTER}), "5234"}, // a full field is typed over
        {'i', "99", "5", keys("7", {K4_ENTER}), "7"},
        {'i', "99", "12", keys("7", {K4_ENTER}), "72"},
        {'i', nullptr, "0", keys("-12", {K4_ENTER}), "-12"},
        {'i', "99", "0", keys("ab42"), "42"}, // letters refused; the last digit leaves
        {'i', nullptr, "77", keys("", {K4_CTRL('Y'), K4_ENTER}), "0"},
        {'i', "99999999999", "0", keys("99999999999"), "2147483647"}, // clamped
        {'h', nullptr, "1F", keys("a0", {K4_ENTER}), "A0"},
        {'h', "HHHH", "BEEF", keys("12", {K4_ENTER}), "12EF"},
        {'h', nullptr, "0", keys("g", {K4_ENTER}), "0"},
        {'d', nullptr, "12.5", keys("3.25"), "3.25"},
        {'d', nullptr, "12.5", keys("7", {K4_ENTER}), "7.00"},
        {'d', nullptr, "12.5", keys("", {K4_ENTER}), "12.50"},
        {'d', "99.9", "1.5", keys("7", {K4_ENTER}), "7.00"},
        {'d', "99.9", "21.5", keys("7", {K4_ENTER}), "71.50"}, // full: typed over
        {'d', "999.99", "0", keys("", {K4_CTRL('Y'), '4', '.', '5', K4_ENTER}), "4.50"},
        {'d', "XXXXX", "0", keys("1e999"), "0.00"}, // not a finite number: 0
        {'C', "H,H,H,H", "", keys("1a2g3"), "1,a,2,3"},
        {'C', "!!!", "", keys("ab1"), "AB1"},
        {'C', "Y", "N", keys("y"), "Y"},
        {'C', "Y", "N", keys("x", {K4_ENTER}), "N"},
        {'C', "AAA", "", keys("1Жx", {K4_ENTER}), "Жx "},
        {'C', "NNNNNXXX", "", keys("a-b", {K4_ENTER}), "ab      "},
        {'C', "$$$$$$$$$$", "", keys("1,3-5 x", {K4_ENTER}), "1,3-5     "},
        {'C', nullptr, "abc", keys("x", {K4_ENTER}), "xbc"},
        {'C', "(999)", "", keys("12a3"), "(123)"},
        {'L', nullptr, "N", keys("t"), "Y"},
        {'L', nullptr, "Y", keys("x", {K4_ENTER}), "Y"},
        {'L', nullptr, "Y", keys("n"), "N"},
        {'D', nullptr, "20240131", keys("15", {K4_ENTER}), "20240115"},
        {'D', nullptr, "20240131", keys("0102", {K4_END, '5'}), "20250201"},
        {'l', nullptr, "0", keys("12345678901"), "12345678901"},
        {'H', nullptr, "0", keys("FFFFFFFFFF", {K4_ENTER}), "FFFFFFFFFF"},
        {'N', nullptr, "", keys("12.5", {K4_ENTER}), "   12.50"},
    };
    for (const Case &c : cases) {
        AnyVar v;
        w4_select(win);
        ASSERT_GE(v.add(c.type, c.init), 0);
        if (c.picture) g4_set_picture(c.picture);
        int key = read(c.keys);
        EXPECT_EQ(key, K4_ENTER);
        EXPECT_EQ(v.text(c.type), c.want)
            << c.type << " picture " << (c.picture ? c.picture : "-") << " from " << c.init;
    }
}

TEST_F(FieldTest, EditingKeys) {
    struct Case {
        std::vector<int> keys;
        const char *want;
    };
    const Case cases[] = {
        {{K4_END, K4_BACKSPACE, K4_ENTER}, "abcde   "},
        {{K4_DEL, K4_ENTER}, "bcdef   "},
        {{K4_RIGHT, K4_RIGHT, K4_CTRL('Y'), K4_ENTER}, "ab      "},
        {{K4_INS, 'X', K4_INS, K4_ENTER}, "Xabcdef "},
        {{K4_LEFT, 'Z', K4_ENTER}, "Zbcdef  "},
        {{K4_END, 'g', K4_HOME, 'A', K4_ENTER}, "Abcdefg "},
        {{K4_CTRL('D'), K4_CTRL('G'), K4_CTRL('A'), K4_CTRL('F'), '!', K4_ENTER}, "acdef!  "},
        {{K4_BACKSPACE, K4_ENTER}, "abcdef  "}, // at the first position: nothing
        {{K4_CTRL('C'), K4_ENTER}, "abcdef  "}, // control keys are refused
    };
    for (const Case &c : cases) {
        std::string v = "abcdef";
        w4_select(win);
        g4_add_string(0, 0, &v);
        g4_set_width(8, 8);
        read(c.keys);
        EXPECT_EQ(v, c.want);
    }
}

TEST_F(FieldTest, LiteralsAreSkipped) {
    std::string v = "1,2,3,4";
    g4_add_string(0, 0, &v);
    g4_set_picture("H,H,H,H");
    read({K4_RIGHT, K4_RIGHT, 'A', K4_LEFT, K4_LEFT, 'B', K4_ENTER});
    EXPECT_EQ(v, "1,B,A,4");
    EXPECT_EQ(memterm_text(6, 6, 7), "1,B,A,4");
}

TEST_F(FieldTest, MovingBetweenFields) {
    int a = 1, b = 2, c = 3, d = 4;
    g4_release(0);
    int ha = g4_add_int(0, 0, &a);
    g4_add_int(1, 0, &b);
    g4_set_attr(0x74 | G4_HIDDEN);
    g4_add_int(2, 0, &c); // hidden: never entered
    g4_set_attr(0x74);
    g4_add_int(3, 0, &d);
    // Up on the first field stays; Down passes the hidden one; Ctrl-Home goes to the first,
    // Ctrl-End to the last; Up from there skips the hidden field; F10 ends.
    int key = read({K4_UP, '1', '0', K4_DOWN, '2', '2', K4_DOWN, '4', '0', K4_CTRL_HOME, '1', '1',
                    K4_CTRL_END, K4_UP, '3', '3', K4_F10});
    EXPECT_EQ(key, K4_F10);
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 33);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(d, 40);
    EXPECT_EQ(memterm_text(8, 6, 4), "    "); // the hidden field is not drawn
    EXPECT_EQ(memterm_text(9, 6, 4), "  40");
    EXPECT_EQ(g4_changed(), 1);
    // Resume goes on in the field where the read stopped (b).
    memterm_keys({'5', '5', K4_ESC});
    EXPECT_EQ(g4_resume(), K4_ESC);
    EXPECT_EQ(b, 55);
    // A read that changes nothing and goes past the last field.
    EXPECT_EQ(read({K4_TAB, K4_CTRL('B'), K4_ENTER}), K4_ENTER);
    EXPECT_EQ(g4_changed(), 0);
    // After that, resume starts from the first field.
    memterm_keys({'4', '4', K4_ESC});
    EXPECT_EQ(g4_resume(), K4_ESC);
    EXPECT_EQ(a, 44);
    // The end keys: Esc (the value is stored all the same), Ctrl-Q, Ctrl-W, PgDn, Alt-X.
    for (int end : {K4_ESC, K4_CTRL('Q'), K4_CTRL('W'), K4_PGDN, K4_ALT_X})
        EXPECT_EQ(read({end}), end);
    g4_release(1);
    EXPECT_EQ(g4_field_window(ha), -1); // freed
}

TEST_F(FieldTest, TypingTheLastCharacterLeavesTheField) {
    int a = 0, b = 0;
    g4_add_int(0, 0, &a);
    g4_set_picture("99");
    g4_add_int(0, 5, &b);
    g4_set_picture("99");
    EXPECT_EQ(read(keys("1234")), K4_ENTER);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
}

TEST_F(FieldTest, HiddenFieldAfterTheCurrentOneEndsTheRead) {
    int a = 5, b = 6;
    g4_add_int(0, 0, &a);
    g4_set_attr(0x74 | G4_HIDDEN);
    g4_add_int(1, 0, &b);
    EXPECT_EQ(read({K4_ENTER}), K4_ENTER);
    // A window whose fields are all hidden: the read ends at once.
    w4_select(win);
    g4_add_int(1, 0, &b);
    EXPECT_EQ(read({}), K4_ENTER);
}

TEST_F(FieldTest, ValidatorKeepsTheCursorInTheField) {
    int a = 0, b = 0, calls = 0;
    g4_add_int(0, 0, &a);
    g4_set_picture("99");
    g4_set_valid([&](int) {
        calls++;
        return a > 50 ? 1 : 0;
    });
    g4_add_int(1, 0, &b);
    g4_set_picture("99");
    // 99 refused: the cursor stays and 42 is typed into the same field; 7 then goes to b.
    EXPECT_EQ(read(keys("9942", {'7', K4_ENTER})), K4_ENTER);
    EXPECT_EQ(a, 42);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(calls, 2);
    // F10 on a refused value does not end the read; Esc ends it without validation.
    w4_select(win);
    g4_add_int(0, 0, &a);
    g4_set_picture("999");
    g4_set_valid([&](int) {
        calls++;
        return a > 50 ? 1 : 0;
    });
    calls = 0;
    EXPECT_EQ(read({'9', '9', K4_F10, K4_ESC}), K4_ESC);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(a, 99);
}

TEST_F(FieldTest, PasswordFieldIsMasked) {
    std::string pw;
    int pin = 0;
    g4_set_attr(0x74 | G4_PASSWORD);
    g4_add_string(0, 0, &pw);
    g4_set_width(8, 8);
    g4_add_int(1, 0, &pin);
    g4_set_attr(0x74);
    static std::string typing;
    static int step;
    step = 0;
    source = [] {
        const int script[] = {'s', 'e', 'c', 'r', 'e', 't', 0, K4_ENTER, '4', '2', K4_ENTER};
        if (script[step] == 0) {
            typing = memterm_text(6, 6, 8);
            step++;
        }
        return script[step++];
    };
    w4_set_key_source(from_source);
    EXPECT_EQ(g4_read(), K4_ENTER);
    EXPECT_EQ(typing, "******  ");
    EXPECT_EQ(pw, "secret  ");
    EXPECT_EQ(pin, 42);
    EXPECT_EQ(memterm_text(6, 6, 8), "********"); // drawn: the whole width
    EXPECT_EQ(memterm_text(7, 6, 4), "****");
    EXPECT_EQ(memterm_row(6).find("secret"), std::string::npos);
    // A numeric password field of 0 shows the number.
    pin = 0;
    w4_select(win);
    g4_set_attr(0x74 | G4_PASSWORD);
    g4_add_int(1, 0, &pin);
    g4_show_all();
    EXPECT_EQ(memterm_text(7, 6, 4), "   0");
}

TEST_F(FieldTest, ScrollingFieldShowsTheCursorPart) {
    std::string v;
    g4_add_string(0, 0, &v);
    g4_set_width(10, 4);
    static std::string shown;
    static int step;
    step = 0;
    source = [] {
        const char *typed = "abcdef";
        if (step < 6) return (int)(unsigned char)typed[step++];
        shown = memterm_text(6, 6, 5);
        return (int)K4_ENTER;
    };
    w4_set_key_source(from_source);
    g4_read();
    EXPECT_EQ(shown, "def  "); // four shown, the fifth column is the window's
    EXPECT_EQ(v, "abcdef    ");
    EXPECT_EQ(memterm_text(6, 6, 4), "abcd");
}

TEST_F(FieldTest, CharArrayVariable) {
    char name[12];
    memset(name, 0, sizeof name);
    strcpy(name, "Шлейф");
    int h = g4_add_string(0, 0, name, 11);
    g4_set_width(11, 11);
    EXPECT_EQ(g4_field_text(h), "Шлейф      ");
    read(keys("", {K4_END, '1', K4_ENTER}));
    EXPECT_EQ(std::string(name, 11), "Шлейф1     ");
    g4_trim(name, 11);
    EXPECT_STREQ(name, "Шлейф1");
    std::string s = "a b  ";
    g4_trim(s);
    EXPECT_EQ(s, "a b");
    // Never more than the array holds, whatever the width asked.
    char small[4] = {'x', 'y', 'z', 'w'};
    w4_select(win);
    g4_add_string(0, 0, small, 4);
    g4_set_width(40, 40);
    read(keys("1234"));
    EXPECT_EQ(std::string(small, 4), "1234");
}

// Pick lists.
class PickListTest : public FieldTest {
protected:
    int list(std::initializer_list<const char *> texts) {
        int prev = w4_select(-1);
        int m = w4_create(-1, -1, -1, -1);
        w4_attr(0x17);
        for (const char *t : texts)
            n4_add_item(t);
        w4_select(prev);
        return m;
    }
};

TEST_F(PickListTest, HotKeyPicksAndMovesOn) {
    int m = list({"Нет", "Да", "Иногда"});
    std::string v = "Нет";
    int n = 0;
    g4_add_string(2, 10, &v);
    g4_set_width(6, 6);
    g4_set_key_reader(g4menu, m);
    g4_set_message("Выберите");
    g4_add_int(3, 10, &n);
    g4_place_menus(win);
    W4Window *mw = w4_window(m);
    EXPECT_EQ(mw->top, 6 + 2 + 1 + 1); // frame just below the field
    EXPECT_EQ(mw->left, 6 + 10 + 1);
    EXPECT_EQ(n4_item_value(mw->first_item), 0x7FFF);
    EXPECT_EQ(read({ch("д"), '5', K4_ENTER}), K4_ENTER);
    EXPECT_EQ(v, "Да    ");
    EXPECT_EQ(n, 5);
    EXPECT_EQ(g4_changed(), 1);
}

TEST_F(PickListTest, EnterPicksFromTheCurrentTextAndKeysAreMapped) {
    struct Case {
        std::vector<int> keys;
        int result;
        const char *want;
    };
    const Case cases[] = {
        {{K4_ENTER, K4_ENTER}, K4_ENTER, "Да    "}, // starts on the current text
        {{K4_DOWN, K4_ENTER, K4_ENTER}, K4_ENTER, "Иногда"},
        {{K4_ESC}, K4_ESC, "Да    "},
        {{K4_CTRL('Q')}, K4_CTRL('Q'), "Да    "},   // a leave key, answered as it is
        {{K4_SHIFT_TAB, K4_ESC}, K4_ESC, "Да    "}, // back: the first field stays
        {{'x', K4_ENTER}, K4_ENTER, "Да    "},      // an ASCII key that is no hot key: 13, no pick
        {{K4_TAB, K4_ENTER}, K4_ENTER, "Да    "},
    };
    for (const Case &c : cases) {
        int m = list({"Нет", "Да", "Иногда"});
        std::string v = "Да";
        int n = 0;
        w4_select(win);
        g4_add_string(0, 0, &v);
        g4_set_width(6, 6);
        g4_set_key_reader(g4menu, m);
        g4_add_int(1, 0, &n);
        g4_set_key_reader(clipboard_key_reader, 0);
        g4_place_menus(win);
        EXPECT_EQ(read(c.keys), c.result);
        EXPECT_EQ(v, c.want);
        w4_close(m);
    }
}

TEST_F(PickListTest, NumericFieldTakesTheLeadingNumber) {
    int m = list({"1 - Охранный", "12 - Пожарный", "37 - Тревожный"});
    int type = 1;
    g4_add_int(0, 0, &type);
    g4_set_picture("999");
    g4_set_key_reader(g4menu, m);
    g4_place_menus(win);
    EXPECT_EQ(read({K4_END, K4_ENTER}), K4_ENTER);
    EXPECT_EQ(type, 37);
    w4_select(win);
    g4_add_int(0, 0, &type);
    g4_set_picture("999");
    g4_set_key_reader(g4menu, m);
    EXPECT_EQ(read({'1'}), K4_ENTER); // from "1 - ...", '1' picks the next such item
    EXPECT_EQ(type, 12);
}

TEST_F(PickListTest, ListOnF1) {
    int m = list({"Один", "Два"});
    std::string v = "abc";
    g4_add_string(0, 0, &v);
    g4_set_key_reader(g4_menu_on_f1, m);
    g4_place_menus(win);
    // Typed as usual; F1 then Esc leaves the list and the field goes on; F1, Down, Enter picks.
    EXPECT_EQ(read({'x', K4_F1, K4_ESC, 'y', K4_ENTER}), K4_ENTER);
    EXPECT_EQ(v, "xyc");
    w4_select(win);
    g4_add_string(0, 0, &v);
    g4_set_width(4, 4);
    g4_set_key_reader(g4_menu_on_f1, m);
    EXPECT_EQ(read({K4_CTRL('L'), K4_DOWN, K4_ENTER}), K4_ENTER);
    EXPECT_EQ(v, "Два ");
}

TEST_F(FieldTest, ClipboardCopyAndPasteAcrossFields) {
    std::string a = "xyz", b, c;
    g4_add_string(0, 0, &a);
    g4_set_key_reader(clipboard_key_reader, 0);
    read({K4_CTRL('C'), K4_ESC});
    EXPECT_EQ(clipboard_text(), "xyz");
    w4_select(win);
    a.clear();
    g4_add_string(0, 0, &a);
    g4_set_width(3, 3);
    g4_set_key_reader(clipboard_key_reader, 0);
    g4_add_string(1, 0, &b);
    g4_set_width(3, 3);
    g4_set_key_reader(clipboard_key_reader, 0);
    g4_add_string(2, 0, &c);
    g4_set_width(3, 3);
    clipboard_copy("abcdefgh", 8);
    // The pasted text fills the first field and goes on into the second one; the third does
    // not read through the clipboard reader, so the rest is dropped.
    EXPECT_EQ(read({K4_SHIFT_INS, K4_ENTER}), K4_ENTER);
    EXPECT_EQ(a, "abc");
    EXPECT_EQ(b, "def");
    EXPECT_EQ(c, "   ");
    EXPECT_EQ(clipboard_queued(), 0);
}

TEST_F(FieldTest, FieldAccessAndHelpLine) {
    int a = 7;
    int h = g4_add_int(0, 0, &a);
    g4_set_message("Старый текст");
    EXPECT_EQ(g4_field_text(h), "   7");
    EXPECT_EQ(g4_field_attr(h, -1), 0x74);
    EXPECT_EQ(g4_field_attr(h, 0x74 | G4_HIDDEN), 0x74);
    EXPECT_EQ(g4_field_attr(h, 0x74), 0x74 | G4_HIDDEN);
    EXPECT_EQ(g4_field_attr(12345, 0), -1);
    // Hiding a drawn field blanks its place; showing it again draws it.
    g4_show_all();
    EXPECT_EQ(memterm_text(6, 6, 4), "   7");
    g4_field_attr(h, 0x74 | G4_HIDDEN);
    EXPECT_EQ(memterm_text(6, 6, 4), "    ");
    EXPECT_EQ(memterm_attr(6, 6), 0x17);
    g4_field_attr(h, 0x74);
    g4_show_all();
    EXPECT_EQ(memterm_text(6, 6, 4), "   7");
    g4_field_set_message(h, "Номер шлейфа");
    static std::string help;
    source = [] {
        help = memterm_text(42, 0, 12);
        return (int)K4_ESC;
    };
    w4_set_key_source(from_source);
    g4_read();
    EXPECT_EQ(help, "Номер шлейфа");
    EXPECT_EQ(memterm_text(42, 0, 12), std::string(12, ' '));
    EXPECT_FALSE(term_cursor_visible());
}

} // namespace
