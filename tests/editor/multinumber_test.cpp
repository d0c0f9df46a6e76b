// The multi-number switch of a recipient: the partitions whose numbers hold the digit A, and
// a refused switch that stores nothing.
#include "editor/multinumber.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {

using MultiNumber = EditorTest;

TEST_F(MultiNumber, PartitionsWhoseNumberHoldsA) {
    struct Case {
        uint16_t id;
        bool hex;
        partition_set parts;
        int bad;
    };
    const Case cases[] = {
        {0x0009, true, 0x2, 2},    // 000A
        {0x0009, true, 0x1, 0},    // partition 1 is the device number itself
        {0x0001, true, 0x3FF, 10}, // 000A for partition 10
        {0x0001, true, 0x1FF, 0},  {0x00A0, true, 0x2, 2}, // 00A1
        {0x0009, false, 0x2, 0},                           // decimal: no Ademco letters
        {0x0100, true, 0x3FE, 0},
    };
    for (const Case &c : cases) {
        general_settings.id = c.id;
        general_settings.flags_c = (uint8_t)(c.hex ? FC_HEX_ID : 0);
        EXPECT_EQ(multinumber_bad_partition(c.parts), c.bad) << std::hex << c.id << " " << c.parts;
    }
}

TEST_F(MultiNumber, ARefusedSwitchStoresNothing) {
    GeneralSettings &g = general_settings;
    g.id = 0x0009;
    g.flags_c = FC_HEX_ID;
    g.multipanel = 0;
    keys({K4_ESC});
    EXPECT_EQ(store_multinumber(2, true, 0x3), 1);
    EXPECT_TRUE(seen(" Ошибка! "));
    EXPECT_TRUE(seen("Мультиномер раздела 2 нарушает"));
    EXPECT_TRUE(seen("правила нумерации Ademco (содержит A)"));
    EXPECT_EQ(g.multipanel, 0) << "neither the recipient's bit nor the top bit";

    EXPECT_EQ(store_multinumber(2, true, 0x1), 0);
    EXPECT_EQ(g.multipanel, 0x82);
    EXPECT_EQ(store_multinumber(4, true, 0x1), 0);
    EXPECT_EQ(g.multipanel, 0x8A);
    keys({K4_ESC});
    EXPECT_EQ(store_multinumber(4, true, 0x2), 1) << "refused: recipient 4 keeps its bit as it was";
    EXPECT_EQ(g.multipanel, 0x8A);
    EXPECT_EQ(store_multinumber(2, false, 0), 0);
    EXPECT_EQ(g.multipanel, 0x88);
    EXPECT_EQ(store_multinumber(4, false, 0), 0);
    EXPECT_EQ(g.multipanel, 0) << "only the top bit left";
}

} // namespace
