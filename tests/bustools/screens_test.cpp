// What the state views show of a reply: the glyphs, columns and colours of each kind, and the
// bounds of every reply (a short or long reply gets the view's message, never a read past it).
#include <gtest/gtest.h>

#include "bus_fixture.h"
#include "bustools/views.h"
#include "protocol/commands.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The cell drawn last at (row, col), or nullptr.
const BusCell *at(const BusScreen &s, int row, int col) {
    // The scan goes on after a match, so when cells overlap the last one drawn wins.
    const BusCell *found = nullptr;
    for (const BusCell &c : s.cells)
        if (c.row == row && c.col == col) found = &c;
    return found;
}

// A reply of size bytes that starts with head (the rest filled with fill).
Bytes reply(size_t size, Bytes head, uint8_t fill = 0) {
    // resize pads with fill or cuts head down to size. For example, reply(16, {0, 12, 0, 0}) is
    // the four given bytes followed by 12 zeros.
    head.resize(size, fill);
    return head;
}
std::string text_at(const BusScreen &s, int row, int col) {
    const BusCell *c = at(s, row, col);
    // A missing cell gives "", and attr_at gives -1, so cases expecting those values check that
    // nothing was drawn there.
    return c ? c->text : "";
}
int attr_at(const BusScreen &s, int row, int col) {
    const BusCell *c = at(s, row, col);
    return c ? c->attr : -1;
}

struct Screens : ::testing::Test {
    void SetUp() override { standard_model(); }
};

TEST_F(Screens, Qa3lTamperMovesWithTheShortForm) {
    // n + 4: byte 2 unused, the tamper in byte 3; n + 3: the tamper in byte 2.
    BusScreen longer = qa3l_screen({0, 2, 0, 1, 0, 0}, 1, false);
    // Both forms put detector k at row 2 + 2 × ((k - 1) / 10) and column 3 + 7 × ((k - 1) % 10),
    // with its glyph three columns further. Detectors 1 and 2 therefore show "+" at columns 6 and
    // 13.
    BusScreen shorter = qa3l_screen({0, 2, 1, 0, 0}, 1, false);
    for (const BusScreen *s : {&longer, &shorter}) {
        ASSERT_EQ(s->error, "");
        EXPECT_EQ(text_at(*s, 0, 65), "корп.вскрыт");
        EXPECT_EQ(attr_at(*s, 0, 65), VIEW_BAD);
        EXPECT_EQ(text_at(*s, 2, 3), " 1");
        EXPECT_EQ(text_at(*s, 2, 6), "+");
        EXPECT_EQ(text_at(*s, 2, 13), "+");
    }
    EXPECT_EQ(longer.title, " Расширитель QA-3L. 1 ");
    EXPECT_EQ(longer.waits, 5);
    // With 2 detectors, (2 + 9) / 5 is 2 in integer division, so bottom is 13 and clock_row is 9.
    EXPECT_EQ(longer.bottom, (2 + 9) / 5 + 11);
    EXPECT_EQ(longer.clock_row, (2 + 9) / 5 + 2 + 3 + 2);
    // A first byte of 0x10 with the test flag set gives the testing title, 2 waits instead of 5,
    // and "тестирование" in the status position.
    BusScreen test = qa3l_screen({0x10, 1, 0, 0, 0}, 3, true);
    EXPECT_EQ(test.title, " Р.QA-3L 3. Режим тестирования извещателей ");
    EXPECT_EQ(test.waits, 2);
    EXPECT_EQ(text_at(test, 0, 13), "тестирование");
}

TEST_F(Screens, Qa3lDetectorGlyphs) {
    // The table's rows show the low nibble choosing the glyph and colour. 0x40 adds "!", drawn one
    // column after the glyph (merged into "+!" for 0x4F). 0x20 adds a mark five columns on, and
    // 0x07 draws nothing.
    struct Case {
        uint8_t b;
        const char *glyph;
        int attr;
        const char *after; // at column + 4 or + 5
    } cases[] = {
        {0x00, "+", VIEW_GOOD, ""}, {0x40, "+", VIEW_GOOD, "!"}, {0x01, "?", VIEW_BAD, ""},
        {0x02, "C", VIEW_BAD, ""},  {0x03, "H", VIEW_BAD, ""},   {0x04, "S", VIEW_BAD, ""},
        {0x05, "T", VIEW_BAD, ""},  {0x06, "P", VIEW_GOOD, ""},  {0x0E, "?", VIEW_BAD, ""},
        {0x0F, "П ", VIEW_BAD, ""}, {0x4F, "+!", VIEW_BAD, ""},  {0x2F, "П ", VIEW_BAD, "\247"},
        {0x07, "", -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.b);
        // Detector 12: row 4, column 1 x 7 + 3.
        Bytes r = reply(16, {0, 12, 0, 0});
        // Detector bytes start at index 4, so detector 12 is byte 15.
        r[4 + 11] = c.b;
        BusScreen s = qa3l_screen(r, 1, false);
        ASSERT_EQ(s.error, "");
        EXPECT_EQ(text_at(s, 4, 10), "12");
        // The detector number is drawn in VIEW_WARN whatever the state.
        EXPECT_EQ(attr_at(s, 4, 10), VIEW_WARN);
        EXPECT_EQ(text_at(s, 4, 13), c.glyph);
        EXPECT_EQ(attr_at(s, 4, 13), c.attr);
        if (*c.after) {
            // The mark sits at column 14 when bit 0x40 is set, otherwise at 15.
            EXPECT_EQ(text_at(s, 4, c.b & 0x40 ? 14 : 15), c.after);
        }
    }
}

TEST_F(Screens, RepliesOutOfBoundsGetTheirMessage) {
    struct Case {
        // The table's rows show several rules. A first byte of 0x70 gives each view's "not found"
        // message. QA-3L accepts only n + 3 or n + 4 bytes for n detectors, refuses a count of 100
        // and reports a count of 0 for a one-byte reply. The radio view needs 4 + n1 + n2 bytes;
        // QR-6 needs one more specials count byte and that many specials. QA-3R refuses 40 + 25
        // detectors and bad lengths, and QB-7 refuses lengths that do not fit its records.
        const char *name;
        BusScreen screen;
        const char *error;
    } cases[] = {
        {"QA-3L missing", qa3l_screen({0x70, 3, 0, 0, 0, 0, 0}, 1, false),
         "Расширитель QA-3L Aurelio не обнаружен"},
        {"QA-3L count", qa3l_screen(reply(104, {0, 100}), 1, false),
         "Ошибочное число извещателей Aurelio"},
        {"QA-3L long", qa3l_screen({0, 2, 0, 0, 0, 0, 0}, 1, false), "Ошибка retlen 7 датчиков 2"},
        {"QA-3L short", qa3l_screen({0, 2, 0, 0}, 1, false), "Ошибка retlen 4 датчиков 2"},
        {"QA-3L one byte", qa3l_screen({0}, 1, false), "Ошибка retlen 1 датчиков 0"},
        {"radio one byte", radio_screen({0}, 3, 20, 0, {}), "Длина ответа 1?"},
        {"radio missing", radio_screen({0x70, 0}, 3, 23, 0, {}),
         "Радиорасширитель QR-6 не обнаружен"},
        {"radio too many", radio_screen({0, 60, 41, 0}, 3, 20, 0, {}),
         "Ошибочное число датчиков (зон) 60 + 41"},
        // 50 + 50 zones announced, 116 bytes would be needed: the 20 that came are not enough.
        {"radio short", radio_screen(reply(20, {0, 50, 50, 0}, 2), 3, 20, 0, {}),
         "Длина ответа 20?"},
        {"radio long", radio_screen({0, 1, 1, 0, 2, 2, 2}, 3, 20, 0, {}), "Длина ответа 7?"},
        {"QR-6 without specials count", radio_screen({0, 1, 1, 0, 2, 2}, 3, 23, 0, {}),
         "Длина ответа 6?"},
        {"QR-6 specials past the end", radio_screen({0, 1, 1, 0, 2, 2, 5, 2}, 3, 23, 0, {}),
         "Длина ответа 8?"},
        {"QA-3R missing", qa3r_screen({0x70, 1, 1, 0, 0, 0}, 5),
         "Расширитель QA-3R (Сорель-А) не обнаружен"},
        {"QA-3R count", qa3r_screen({0, 40, 25, 0}, 5), "Ошибочное число адресных извещателей"},
        {"QA-3R length", qa3r_screen({0, 2, 2, 0, 0}, 5), "Ошибка retlen 5 датчиков 2 + 2"},
        {"QA-3R two bytes", qa3r_screen({0, 2}, 5), "Ошибка retlen 2 датчиков 2 + 0"},
        {"QB-7 empty", qb7_screen({}, 10), "Длина ответа 0?"},
        {"QB-7 ragged", qb7_screen({0, 0, 1, 2, 3, 4, 5, 6, 7}, 10), "Длина ответа 9?"},
        {"QB-7 one byte", qb7_screen({0}, 10), "Длина ответа 1?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the error text is compared; the cells are not checked here.
        EXPECT_EQ(c.screen.error, c.error);
    }
    // The largest reply a bus request carries, exactly as announced, is shown.
    EXPECT_EQ(radio_screen(reply(BUS_REPLY_MAX, {0, 50, 50, 0}, 2), 3, 20, 0, {}).error,
              "Длина ответа 120?");
    // 104 = 4 + 50 + 50, exactly the announced length, so the reply is accepted.
    EXPECT_EQ(radio_screen(reply(104, {0, 50, 50, 0}, 2), 3, 20, 0, {}).error, "");
    // 103 = 4 + 99 detectors is the n + 4 form, and 99 is still an allowed count.
    EXPECT_EQ(qa3l_screen(reply(103, {0, 99}), 1, false).error, "");
}

TEST_F(Screens, RadioZoneGlyphs) {
    struct Case {
        const char *name;
        // The first zone count places zone 0 in byte 4, and the second group is numbered from 50,
        // in byte 5.
        int zone; // 0: the fire zone, 50: the guard zone
        uint8_t b;
        // Zones listed in panic show "*" instead of "+" when armed.
        std::vector<int> panic;
        int col; // from the zone's base
        const char *glyph;
        int attr;
    } cases[] = {
        {"guard alarm", 50, 0x03, {}, 6, "T", VIEW_BAD},
        {"fire alarm", 0, 0x03, {}, 6, "П", VIEW_BAD},
        {"guard armed", 50, 0x02, {}, 6, "+", VIEW_GOOD},
        {"panic zone", 50, 0x02, {50}, 6, "*", VIEW_GOOD},
        {"not ready", 50, 0x01, {}, 6, "N", VIEW_WARN},
        {"lost", 50, 0x0B, {}, 6, "?", VIEW_BAD},
        {"bypass", 50, 0x82, {}, 7, "О", VIEW_WARN},
        {"fault", 50, 0x06, {}, 7, "H", VIEW_WARN},
        {"opened", 50, 0x42, {}, 7, "B", VIEW_WARN},
        {"main battery", 50, 0x22, {}, 8, "Б", VIEW_WARN},
        {"reserve battery", 50, 0x12, {}, 8, "б", VIEW_WARN},
        {"both batteries", 50, 0x32, {}, 8, "Б", VIEW_BAD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both zones default to 0x02 (armed) so that the other zone draws cleanly; one byte is
        // then replaced.
        Bytes r = {0, 1, 1, 0, 0x02, 0x02};
        r[c.zone ? 5 : 4] = c.b;
        BusScreen s = radio_screen(r, 3, 20, 0, c.panic);
        ASSERT_EQ(s.error, "");
        // Each ten zones take two rows: zone 0 lands on row 2 and zone 50 on row 12.
        int row = c.zone / 10 * 2 + 2;
        EXPECT_EQ(text_at(s, row, 3), c.zone ? "50" : " 0");
        EXPECT_EQ(attr_at(s, row, 3), c.zone ? VIEW_GUARD : VIEW_WARN);
        // Column offsets follow the cases: the state glyph is at +6, bypass, fault and opened at
        // +7, and battery marks at +8.
        EXPECT_EQ(text_at(s, row, c.col), c.glyph);
        EXPECT_EQ(attr_at(s, row, c.col), c.attr);
    }
}

TEST_F(Screens, RadioLevelsBindingAndSpecials) {
    // QR-5 levels: a signed dBm below -19, else '?'.
    BusScreen qr5 = radio_screen({0, 2, 0, 0, 0xE0, 0xF0}, 3, 20, 16, {});
    ASSERT_EQ(qr5.error, "");
    EXPECT_EQ(qr5.title, " Р. 3 QR-5. уровень сигнала датчиков (dBm) ");
    EXPECT_EQ(text_at(qr5, 2, 5), " -32");
    EXPECT_EQ(text_at(qr5, 2, 7 + 6), "?");
    EXPECT_EQ(qr5.bottom, 25);
    EXPECT_EQ(qr5.clock_row, 22);
    // QR-6 levels: per cent up to 100; specials numbered from 82.
    BusScreen qr6 = radio_screen({0, 1, 0, 0, 100, 1, 101}, 5, 23, 16, {});
    ASSERT_EQ(qr6.error, "");
    EXPECT_EQ(qr6.title, " Р. 5 QR-6. уровень сигнала датчиков (%) ");
    EXPECT_EQ(text_at(qr6, 2, 5), " 100");
    EXPECT_EQ(text_at(qr6, 18, 2 * 7 + 3), "82");
    EXPECT_EQ(text_at(qr6, 18, 2 * 7 + 6), "?");
    // Binding: a zone without bit 4 is '?'; the expander in binding asks for the reset.
    BusScreen bind = radio_screen({0, 1, 1, 0, 0x10, 0x02}, 3, 20, 0, {});
    EXPECT_FALSE(bind.binding);
    EXPECT_EQ(text_at(bind, 12, 6), "+");
    EXPECT_EQ(text_at(bind, 2, 8), "б");
    // A first byte of 0x10 turns binding on. Zone 0 has bit 4 set and draws no glyph, while zone
    // 50's 0x02 lacks it and shows "?".
    BusScreen found = radio_screen({0x10, 1, 1, 0, 0x10, 0x02}, 3, 20, 0, {});
    EXPECT_TRUE(found.binding);
    EXPECT_EQ(text_at(found, 0, 13), "привязка");
    EXPECT_EQ(text_at(found, 2, 6), "");
    EXPECT_EQ(text_at(found, 12, 6), "?");
    BusScreen mode1 = radio_screen({0, 1, 0, 0, 0x00}, 3, 23, 1, {});
    EXPECT_EQ(mode1.error, "Длина ответа 5?"); // QR-6 without its specials count
    // With the specials count byte present the reply fits, and mode 1 gives the binding title and
    // 2 waits.
    mode1 = radio_screen({0, 1, 0, 0, 0x00, 0}, 3, 23, 1, {});
    EXPECT_EQ(mode1.title, " Р. 3 QR-6. Привязка датчиков ");
    EXPECT_EQ(mode1.waits, 2);
    EXPECT_EQ(text_at(mode1, 2, 6), "?");
    // A special device in a state view is marked as a panic button.
    BusScreen specials = radio_screen({0, 0, 1, 0, 0x02, 1, 0x02}, 3, 23, 0, {});
    EXPECT_EQ(text_at(specials, 18, 2 * 7 + 6), "*");
    EXPECT_EQ(specials.title, " Расширитель 3 QR-6 ");
    EXPECT_EQ(specials.clock_row, 27);
}

TEST_F(Screens, Qa3rDetectorGlyphs) {
    struct Case {
        const char *name;
        bool fire;
        uint8_t b;
        int col;
        const char *glyph;
        int attr;
    } cases[] = {
        {"fire normal", true, 0x00, 3, "+", VIEW_GUARD},
        {"fire", true, 0x01, 3, "П", VIEW_BAD},
        {"dust", true, 0x04, 4, "З", VIEW_BAD},
        {"fire maybe", true, 0x05, 4, "!", VIEW_BAD},
        {"fire loop short", true, 0x06, 4, "A", VIEW_BAD},
        {"bypass", true, 0x81, 3, "О", VIEW_TEXT},
        {"lost", false, 0x18, 3, "?", VIEW_BAD},
        {"guard alarm", false, 0x11, 3, "Т", VIEW_BAD},
        {"guard not ready", false, 0x01, 3, "N", VIEW_GUARD},
        {"opened", false, 0x02, 4, "В", VIEW_BAD},
        {"fault", false, 0x03, 4, "Н", VIEW_BAD},
        {"short armed", false, 0x14, 3, "TК", VIEW_BAD},
        {"short", false, 0x04, 4, "К", VIEW_WARN},
        {"break armed", false, 0x15, 3, "TX", VIEW_BAD},
        {"break", false, 0x05, 4, "X", VIEW_WARN},
        {"loop short", false, 0x06, 4, "A", VIEW_BAD},
        {"settling", false, 0x07, 4, "Р", VIEW_WARN},
        {"guard armed", false, 0x10, 3, "+", VIEW_GUARD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fire detector is in byte 4, drawn from column 3 with its number in VIEW_WARN. The
        // guard detector is in byte 5, drawn from column 10 with its number in VIEW_GUARD. Their
        // defaults 0x00 and 0x10 are the normal and armed states. The same low bits give different
        // marks when the 0x10 armed bit is set: 0x14 is "TК" in VIEW_BAD, while 0x04 is "К" in
        // VIEW_WARN at the next column.
        Bytes r = {0, 1, 1, 0, 0x00, 0x10};
        r[c.fire ? 4 : 5] = c.b;
        BusScreen s = qa3r_screen(r, 5);
        ASSERT_EQ(s.error, "");
        int base = c.fire ? 3 : 10;
        EXPECT_EQ(attr_at(s, 2, base), c.fire ? VIEW_WARN : VIEW_GUARD);
        EXPECT_EQ(text_at(s, 2, base + c.col), c.glyph);
        EXPECT_EQ(attr_at(s, 2, base + c.col), c.attr);
    }
}

TEST_F(Screens, Qb7LoopLines) {
    // Loop 3 of partition 2, a fire loop at 2.5 kOhm in alarm; loop 4 of type 1 disarmed;
    // a state code the view does not know; a partition above 10.
    Bytes r = {0, 1, 250, 0, 3, 4, 13, 2, 0xD6, 1, 4, 1, 0, 1, 10, 0, 5, 0, 40, 12};
    ASSERT_EQ(r.size(), 20u);
    BusScreen s = qb7_screen(r, 20);
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.title, " Расширитель 20 QB-7 ");
    EXPECT_EQ(s.left, 13);
    EXPECT_EQ(s.right, 67);
    EXPECT_EQ(text_at(s, 0, 13), "Работа");
    EXPECT_EQ(text_at(s, 0, 36), "корп.вскрыт");
    EXPECT_EQ(text_at(s, 2, 1), "NN/P  Тип");
    EXPECT_EQ(text_at(s, 3, 1), "03/02 ПожД   2.5k");
    EXPECT_EQ(text_at(s, 3, 19).substr(0, 8), "Тревога ");
    EXPECT_EQ(attr_at(s, 3, 19), VIEW_BAD);
    EXPECT_EQ(text_at(s, 5, 1), "04/01 Трев   4.7k");
    // State 0 leaves the state column blank, with spaces only.
    EXPECT_EQ(text_at(s, 5, 19).find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(text_at(s, 7, 1), "05/00 Охр   0.1k");
    EXPECT_EQ(text_at(s, 7, 19).substr(0, 9), "40: Сост?");
    // No link to the expander: nothing else is read.
    BusScreen lost = qb7_screen({0x70}, 20);
    EXPECT_EQ(lost.error, "");
    EXPECT_EQ(text_at(lost, 0, 13), "Нет связи");
    EXPECT_EQ(lost.cells.size(), 2u);
}

} // namespace
