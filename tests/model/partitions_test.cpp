/*
 * Tests the partition code, which converts between partition sets, where bit n-1 stands for
 * partition n of 1 to 10, and their text lists. It also covers the warnings of collect2bits, the
 * checks and loop packing of rebuild2bits and pack_loops, and loop2pos. Each test starts from a
 * fresh log capture and clearVars through the fixture, then writes loops straight into loop_table
 * through add_loop. Message boxes are checked through caught_boxes and log lines through logged().
 */
#include "model/partitions.h"

#include <gtest/gtest.h>

#include "log_capture.h"

namespace {

// Each partition p sets bit p-1: parts({1, 2, 3}) is 7 and parts({10}) is 512.
partition_set parts(std::initializer_list<int> ps) {
    partition_set s = 0;
    for (int p : ps)
        s |= 1u << (p - 1);
    return s;
}

// Only type, id and partition are written, and id mirrors the slot number; add_loop(12, 3, 2)
// fills slot 12, which pack_loops later moves to position 1.
void add_loop(int number, int type, int partition) {
    loop_table[number].type = (uint8_t)type;
    loop_table[number].id = (uint8_t)number;
    loop_table[number].partition = (uint8_t)partition;
}

class Partitions : public ::testing::Test {
protected:
    // capture_reset runs first, so anything clearVars logged would show up in the tests' checks
    // for an empty log.
    void SetUp() override {
        capture_reset();
        ASSERT_EQ(clearVars(), 0);
    }
};

} // namespace

TEST_F(Partitions, SetToText) {
    struct {
        partition_set set;
        const char *text;
    } cases[] = {
        {parts({1, 2, 3, 5, 7, 8}), "1-3,5,7,8"},
        {parts({4, 5}), "4,5"},
        {parts({10}), "10"},
        {0, ""},
        {ALL_PARTITIONS, "1-10"},
        {parts({1, 3, 5, 7, 9}), "1,3,5,7,9"},
        {parts({8, 9, 10}), "8-10"},
        {parts({2}) | 1u << 15, "2"}, // bits above partition 10 are not partitions
    };
    // Runs of three or more become a range ("1-3", "8-10"), while two neighbours stay a list
    // ("4,5", "7,8").
    for (auto &c : cases)
        EXPECT_EQ(tyed_part_list(c.set, true), c.text) << c.text;
}

TEST_F(Partitions, TextToSet) {
    struct {
        const char *text;
        partition_set set;
        int count;
        const char *box; // nullptr = no box
    } cases[] = {
        {"1-3,5,7,8", parts({1, 2, 3, 5, 7, 8}), 6, nullptr},
        {"7-3", parts({3, 4, 5, 6, 7}), 5, nullptr},
        {"2,2", parts({2}), 2, nullptr},
        {"1,11", parts({1}), 1, " Ошибка! |Неверный номере раздела|11"},
        {"1 5", parts({1}), 1, nullptr},
        {"1, 5, 7", parts({1, 5}), 2, nullptr},
        {"", 0, 0, nullptr},
        {"   ", 0, 0, nullptr},
        {"10  ", parts({10}), 1, nullptr},
        {"0", 0, 0, " Ошибка! |Неверный номере раздела|0"},
        {"-3", 0, 0, " Ошибка! |Неверный номере раздела|-3"},
        {"2-", parts({}), 0, " Ошибка! |Неверный номере раздела|"},
        {"3-12", 0, 0, " Ошибка! |Неверный номере раздела|12"},
        {"1;2", parts({1}), 1, " Ошибка! |Ожидается запятая|;2"},
        {"4a", parts({4}), 1, " Ошибка! |Ожидается запятая|a"},
        {"1,", parts({1}), 1, nullptr},
        {"99999999999999999999", 0, 0, " Ошибка! |Неверный номере раздела|99999999999999999999"},
    };
    // Each case gets its own capture so that only its box is seen, and s starts as 0xDEAD0000 to
    // show the set is overwritten even on error: "0" leaves 0. The count is of entries read, not
    // of distinct partitions, so "2,2" gives 2, and "7-3" is read as the range 3 to 7, giving 5.
    for (auto &c : cases) {
        capture_reset();
        partition_set s = 0xDEAD0000;
        EXPECT_EQ(list2tyed_part(c.text, s, true), c.count) << c.text;
        EXPECT_EQ(s, c.set) << c.text;
        if (c.box) {
            ASSERT_EQ(caught_boxes.size(), 1u) << c.text;
            EXPECT_EQ(caught_boxes[0], c.box);
        } else {
            EXPECT_TRUE(caught_boxes.empty()) << c.text << " " << caught_boxes[0];
        }
    }
    // Round trip of every set of ten partitions.
    for (partition_set s = 0; s <= ALL_PARTITIONS; s++) {
        // The loop runs through every value up to ALL_PARTITIONS, the set written "1-10", so each
        // subset of the ten partitions is turned to text and parsed back.
        partition_set back = 0;
        list2tyed_part(tyed_part_list(s, true), back, true);
        ASSERT_EQ(back, s);
    }
    // A text longer than 99 characters is cut.
    std::string longer = "1";
    // "1" plus 49 copies of ",1" is 99 characters; the appended "0" is character 100, so if it
    // were read the last number would be 10 instead of 1.
    while (longer.size() < 99)
        longer += ",1";
    longer += "0"; // character 100 would make the last number 10
    partition_set s = 0;
    list2tyed_part(longer, s, true);
    EXPECT_EQ(s, parts({1}));
}

TEST_F(Partitions, NotificationLoopPartitionsAreInternal) {
    add_loop(2, LOOP_TYPE_NOTIFY, 9);
    // Partition 9 holds only a LOOP_TYPE_NOTIFY loop, so with false it is left out both of the
    // text and of the parsed set, yet the parse still counts it: 2.
    EXPECT_EQ(tyed_part_list(parts({1, 9}), false), "1");
    EXPECT_EQ(tyed_part_list(parts({1, 9}), true), "1,9");
    partition_set s = 0;
    EXPECT_EQ(list2tyed_part("1,9", s, false), 2);
    EXPECT_EQ(s, parts({1}));
    EXPECT_EQ(list2tyed_part("1,9", s, true), 2);
    EXPECT_EQ(s, parts({1, 9}));
}

TEST_F(Partitions, Collect2bitsWarnsOnly) {
    add_loop(1, 3, 1);
    add_loop(2, 1, 2);              // type 1 does not count
    add_loop(3, LOOP_TYPE_TECH, 3); // nor does a technological loop
    int missing = 0;
    EXPECT_EQ(collect2bits(parts({1}), "Ключ 4", true, &missing), parts({1}));
    EXPECT_TRUE(logged().empty());
    EXPECT_EQ(missing, 0);
    // The returned set is the input even when a partition is reported, so collect2bits only warns,
    // and missing counts the reported partitions.
    EXPECT_EQ(collect2bits(parts({1, 3, 2}), "Ключ 4", true, &missing), parts({1, 2, 3}));
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0], "Ключ 4: отсутствует связанный раздел 2");
    EXPECT_EQ(missing, 1);
    capture_reset();
    collect2bits(0, "sound", true);
    EXPECT_TRUE(logged().empty());
    // Of the two empty sets only the call with false logs the missing partitions.
    collect2bits(0, "Тампер 1", false);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0], "Тампер 1: отсутствуют связанные разделы");
}

TEST_F(Partitions, Rebuild2bitsChecksEverySetAndPacks) {
    // Loops in slots 1 and 12 give partitions 1 and 2. Key 3 names partition 3, which has no loop,
    // so only rebuild2bits(true) reports it and returns 1, while rebuild2bits(false) returns 0 and
    // logs nothing. Key 4 is KT_OUTPUT, so its 7 is not checked as a partition. Output 5, of base
    // type 7, and output 6, the ds1820 low relay, get their partitions cleared.
    add_loop(1, 3, 1);
    add_loop(12, 3, 2);
    keys[3].code = 0x1234;
    keys[3].partition = parts({3});
    keys[4].code = 0x5678; // drives an output: its "partition" is an output number
    keys[4].keytype = KT_OUTPUT;
    keys[4].partition = 7;
    output_table[0].base_type = 2;
    output_table[0].partition = parts({1});
    output_table[4].base_type = 7; // always without partitions
    output_table[4].partition = parts({5});
    output_table[5].base_type = 2; // the temperature sensor's low output
    output_table[5].partition = parts({6});
    ds1820.lowflag = DS_CONFIGURED;
    ds1820.lowrelay = 6;
    recpt[1].id = 2;
    recpt[1].partition = parts({1, 2});
    EXPECT_EQ(rebuild2bits(false), 0);
    EXPECT_TRUE(logged().empty()) << logged()[0];
    EXPECT_EQ(output_table[4].partition, 0u);
    EXPECT_EQ(output_table[5].partition, 0u);
    EXPECT_EQ(general_settings.loop_count, 2);
    EXPECT_EQ(packed_loops[1].id, 12);
    EXPECT_EQ(packed_loops[1].position, 1);
    EXPECT_EQ(rebuild2bits(true), 1);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0], "Ключ 3: отсутствует связанный раздел 3");
}

TEST_F(Partitions, SeventySlotsPackIntoSixty) {
    // pack_loops stops at MAX_LOOPS: slots 0 to 59 fill positions 0 to 59 and every later slot is
    // dropped.
    for (int n = 0; n < LOOP_SLOTS; n++)
        add_loop(n, 3, 1);
    EXPECT_EQ(pack_loops(), MAX_LOOPS);
    EXPECT_EQ(general_settings.loop_count, 60);
    EXPECT_EQ(packed_loops[59].id, 59);
    EXPECT_EQ(packed_loops[59].position, 59);
}

TEST_F(Partitions, Loop2pos) {
    struct {
        int number, result;
    } cases[] = {{1, 1},  {6, 6},  {10, 10}, {69, 69},  {0, -1},
                 {7, -1}, {9, -1}, {70, -1}, {255, -1}, {-3, -1}};
    // Accepted numbers come back unchanged (1, 6, 10, 69), while 0, 7, 9, 70, 255 and -3 give -1;
    // the log line joins the caller's text and "loop2pos:" ahead of the message.
    for (auto &c : cases)
        EXPECT_EQ(loop2pos(c.number, "Восст.шлейф 2 "), c.result) << c.number;
    EXPECT_TRUE(logged_has("Восст.шлейф 2 loop2pos: Ошибочный номер шлейфа 7"));
}
