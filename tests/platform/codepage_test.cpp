#include "platform/codepage.h"

#include <gtest/gtest.h>

// Literals in this file are CP866 (the compiler converts them); u8 literals stay UTF-8.
TEST(Codepage, RoundTripsRussianThroughUtf8And1251) {
    std::string text = "Офис \"Центр\" ёЁ №5 ─│┌┐";
    std::string utf8 = cp866_to_utf8(text);
    EXPECT_EQ(utf8, std::string((const char *)u8"Офис \"Центр\" ёЁ №5 ─│┌┐"));
    EXPECT_EQ(utf8_to_cp866(utf8), text);
    std::string plain = "Шлейф №12, ёжик";
    EXPECT_EQ(cp1251_to_cp866(cp866_to_cp1251(plain)), plain);
    EXPECT_EQ(utf8_to_cp1251(cp866_to_utf8(plain)), cp866_to_cp1251(plain));
    EXPECT_EQ(cp1251_to_utf8(cp866_to_cp1251(plain)), cp866_to_utf8(plain));
}

TEST(Codepage, MissingCharactersBecomeQuestionMarksNeverControlBytes) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {(const char *)u8"a€b", "a?b"},      // euro sign: not in CP866
        {(const char *)u8"☺", "?"},          // a glyph picture is not text
        {(const char *)u8"x\u2191y", "x?y"}, // arrow picture is not text either
        {"\xC3(", "?("},                     // broken UTF-8
        {"tab\there", "tab\there"},          // real control characters stay
    };
    for (auto &c : cases)
        EXPECT_EQ(utf8_to_cp866(c.in), c.out) << c.in;
    // CP866 box drawing has no CP1251 form.
    EXPECT_EQ(cp866_to_cp1251("\xC4\xB3"), "??");
    EXPECT_EQ(utf8_to_cp1251((const char *)u8"\u65E5\u672C"), "??");
}

TEST(Codepage, GlyphsAndUpperCase) {
    EXPECT_EQ(cp866_glyph(24), U'\u2191');
    EXPECT_EQ(cp866_glyph(25), U'\u2193');
    EXPECT_EQ(cp866_glyph(0xCD), U'\u2550');
    EXPECT_EQ(unicode_to_cp866(U'\u2193'), 25);
    EXPECT_EQ(unicode_to_cp866(U'Я'), (unsigned char)"Я"[0]);
    EXPECT_EQ(cp866_upper("абвгдежзийклмнопрстуфхцчшщъыьэюяё"),
              "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЁ");
    EXPECT_EQ(cp866_lower((unsigned char)"Д"[0]), (unsigned char)"д"[0]);
    EXPECT_TRUE(cp866_is_letter((unsigned char)"ж"[0]));
    EXPECT_FALSE(cp866_is_letter((unsigned char)"\xB3"[0]));
}
