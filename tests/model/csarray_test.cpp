#include "model/csarray.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "model/config.h"

TEST(CSArray, AddReusesTheFirstEmptySlotAndGetsAreSafe) {
    CSArray a;
    EXPECT_EQ(a.add("one"), 1);
    EXPECT_EQ(a.add("two"), 2);
    EXPECT_EQ(a.add("three"), 3);
    a.free1(2);
    EXPECT_EQ(a.get0(1), nullptr);
    EXPECT_STREQ(a.get0s(1), "");
    EXPECT_EQ(a.add("new"), 2); // the hole in the middle is taken again
    EXPECT_STREQ(a.get1(2), "new");
    EXPECT_STREQ(a.get1(0), "");
    EXPECT_STREQ(a.get1(4), "");
    EXPECT_STREQ(a.get1(-5), "");
    EXPECT_EQ(a.get0(3), nullptr);
    EXPECT_EQ(a.count(), 3);
}

// The first empty slot is found wherever it was made: a freed slot before the ones added
// since, a slot that remove_at left, a block's empty texts, the hole of a copy.
TEST(CSArray, AddFindsTheFirstEmptySlotAfterEveryChange) {
    CSArray a;
    for (int i = 1; i <= 10; i++)
        ASSERT_EQ(a.add("t" + std::to_string(i)), i);
    a.free1(3);
    a.free1(7);
    EXPECT_EQ(a.add("x"), 3);
    EXPECT_EQ(a.add("y"), 7);
    EXPECT_EQ(a.add("z"), 11);
    a.remove_at(0); // the last slot becomes empty
    EXPECT_EQ(a.add("w"), 11);
    a.set(20, "far"); // slots 12..20 empty
    EXPECT_EQ(a.add("v"), 12);
    const char block[] = "a\0\0c";
    a.from_block(block, sizeof block - 1);
    EXPECT_EQ(a.add("b"), 2);
    EXPECT_EQ(a.add("d"), 4);
    CSArray b;
    b.set(1, "second");
    a.copy(b);
    EXPECT_EQ(a.add("first"), 1);
    a.compact();
    EXPECT_EQ(a.add("third"), 3);
    a.clear();
    EXPECT_EQ(a.add("again"), 1);
}

// A long list is filled one text after another without searching it from the start each
// time: a million texts (a description of as many lines) take their places in order.
TEST(CSArray, AMillionAddsTakeTheirPlacesInOrder) {
    CSArray a;
    const int n = 1000000;
    for (int i = 1; i <= n; i++)
        if (a.add("") != i) FAIL() << i;
    a.free1(n / 2);
    EXPECT_EQ(a.add("hole"), n / 2);
    EXPECT_EQ(a.add("end"), n + 1);
}

TEST(CSArray, SetGrowsFreesAndCompactKeepsOrder) {
    CSArray a;
    EXPECT_EQ(a.set(4, "e"), 0);
    EXPECT_EQ(a.count(), 5);
    EXPECT_EQ(a.get0(0), nullptr);
    a.set(1, "b");
    a.set(1, "B"); // replaces
    a.set(2, "");  // an empty text is a text, not an empty slot
    EXPECT_STREQ(a.get0(2), "");
    a.set(3, (const char *)nullptr);
    EXPECT_EQ(a.set(-1, "x"), 1);
    EXPECT_EQ(a.total_size(), 1 + 2 + 1 + 1 + 2);
    EXPECT_EQ(a.find("e"), 4);
    EXPECT_EQ(a.find("zz"), -1);
    EXPECT_EQ(a.compact(), 3);
    EXPECT_STREQ(a.get0(0), "B");
    EXPECT_STREQ(a.get0(1), "");
    EXPECT_STREQ(a.get0(2), "e");
    a.remove_at(0);
    EXPECT_EQ(a.count(), 3);
    EXPECT_STREQ(a.get0(0), "");
    EXPECT_STREQ(a.get0(1), "e");
    EXPECT_EQ(a.get0(2), nullptr);

    CSArray b;
    b.add("x");
    EXPECT_EQ(b.append_all(a), 3); // "" and "e" added, the empty slot not
    CSArray c;
    c.copy(a);
    EXPECT_EQ(c.count(), 3);
    EXPECT_EQ(c.get0(2), nullptr);
}

TEST(CSArray, BlockRoundTripConvertsCodePagesAndKeepsPositions) {
    CSArray a;
    a.set(0, "Тревога");
    a.set(2, "+79001234567");
    std::string block = a.to_block();
    ASSERT_EQ((int)block.size(), a.total_size());
    // CP1251 in the block: "Т" is 0xD2 there.
    EXPECT_EQ((unsigned char)block[0], 0xD2);
    EXPECT_EQ(block[7], '\0');
    EXPECT_EQ(block[8], '\0'); // the empty slot
    CSArray b;
    b.add("old");
    EXPECT_EQ(b.from_block(block.data(), block.size()), 3);
    EXPECT_STREQ(b.get0(0), "Тревога");
    EXPECT_EQ(b.get0(1), nullptr);
    EXPECT_STREQ(b.get0(2), "+79001234567");
    // A last text without its NUL still ends at the block's end.
    EXPECT_EQ(b.from_block("ab\0cd", 5), 2);
    EXPECT_STREQ(b.get0(1), "cd");
}

TEST(StringPool, The256thTextIsRefusedNeverWrapped) {
    capture_reset();
    ASSERT_EQ(clearVars(), 0);
    for (int i = 1; i <= STRING_POOL_MAX; i++)
        ASSERT_EQ(pool_add("t" + std::to_string(i)), i);
    EXPECT_TRUE(logged().empty());
    EXPECT_EQ(pool_add("one too many"), 0);
    EXPECT_EQ(string_pool.count(), 255);
    EXPECT_TRUE(logged_has("Общее число 256 строк превышает допустимое (255)"));
    EXPECT_EQ(string_pool.set(255, "x"), 1); // position 255 is index 256
    // A freed slot makes room again.
    string_pool.free1(17);
    EXPECT_EQ(pool_add("again"), 17);
    EXPECT_EQ(pool_add(""), 0);
    // A block of 256 texts from the panel keeps the first 255.
    std::string block;
    for (int i = 0; i < 256; i++)
        block += "p" + std::to_string(i) + '\0';
    EXPECT_EQ(string_pool.from_block(block.data(), block.size()), 255);
    EXPECT_STREQ(pool_text(255), "p254");
}

TEST(StringPool, FitsThePanelByCountAndBytes) {
    capture_reset();
    ASSERT_EQ(clearVars(), 0);
    EXPECT_TRUE(pool_fits_panel());
    std::string big(100, 'x');
    for (int i = 0; i < 35; i++)
        pool_add(big); // 35 * 101 = 3535 bytes
    EXPECT_TRUE(pool_fits_panel());
    pool_add(std::string(48, 'y')); // 3584 exactly
    EXPECT_EQ(string_pool.total_size(), STRING_POOL_BYTES);
    EXPECT_TRUE(pool_fits_panel());
    pool_add("z");
    EXPECT_FALSE(pool_fits_panel());
}
