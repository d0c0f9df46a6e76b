// The loop form on the memory terminal: which labels and fields each loop type shows, every
// field's picture, validator and conversion to the model and back, the type pick list, the
// store rules, the loop clipboard and the dispatch to the devices' forms.
#include "model/descriptors.h"
#include "model/partitions.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {

// Interior (row, col) of the loop form on the screen (the window's frame is rows 1..21,
// columns 0..79).
std::string at(int row, int col, int n) {
    // Form coordinates are offset by the frame: the screen row is row + 2 and the column is col +
    // 1. For example, at(5, 69, 3) reads three cells from screen row 7, column 70.
    return memterm_text(row + 2, col + 1, n);
}

// Fixture for do_loop_cfg. Every test runs with the general fire reset mode set, so type 6 loops
// offer the power-off reset unless a test clears it.
class LoopForm : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // Replaces the bits under FB_FIRE_RESET_MODE with 1 and keeps the rest of flags_b.
        general_settings.flags_b = (uint8_t)((general_settings.flags_b & ~FB_FIRE_RESET_MODE) | 1);
    }
    // A loop of a type set straight into the model (from a new loop's defaults).
    static LoopRecord &make_loop(int n, int type, uint16_t flags = 0) {
        // attach_loop gives the new loop's defaults. The type is then forced and the flags
        // replaced, except LF_ONBUS, so a bus expander's loop stays on the bus.
        attach_loop(n);
        LoopRecord &lp = loop_table[n];
        lp.type = (uint8_t)type;
        lp.flags = (uint16_t)(lp.flags & LF_ONBUS) | flags;
        return lp;
    }
    // The screen as the form first showed it (before its first key).
    static std::string first_screen() { return script.screens.empty() ? "" : script.screens[0]; }
    // Searches only the first captured screen, the form before any key, so changes made by typing
    // cannot satisfy the check. The text is converted with cp866_to_utf8, like the other screen
    // checks.
    static bool first_shows(const std::string &cp866) {
        return first_screen().find(cp866_to_utf8(cp866)) != std::string::npos;
    }
    // Sets the key script and runs the form; the tests expect a return value of 0.
    int open(int n, std::initializer_list<K> k) {
        keys(k);
        return do_loop_cfg(n);
    }
};

// Each row gives loop, type, flags and whether each label appears on the first screen. Types 1 and
// 7 hide the partition and the times. The restore time shows only with LF_AUTORESTORE, and the
// power-off reset shows for type 6 on loop 1 but not on loop 6.
TEST_F(LoopForm, LabelsAndFieldsOfEachType) {
    struct Case {
        int loop, type;
        uint16_t flags;
        bool partition, delays, double_trigger, fire_reset, times, restore, autotake, tech;
    };
    const Case cases[] = {
        {1, 0, 0, true, false, false, false, true, false, true, false},
        {1, 0, LF_AUTORESTORE, true, false, false, false, true, true, true, false},
        {1, 1, LF_AUTORESTORE, false, false, false, false, false, false, false, false},
        {1, 2, 0, true, true, false, false, true, false, true, false},
        {1, 3, LF_AUTORESTORE, true, false, false, false, true, true, true, false},
        {1, 4, LF_AUTORESTORE, true, false, false, false, true, true, false, false},
        {1, 5, LF_AUTORESTORE, true, false, false, false, true, true, false, false},
        {1, 6, LF_AUTORESTORE, true, false, true, true, true, true, false, false},
        {6, 6, LF_AUTORESTORE, true, false, true, false, true, true, false, false},
        {1, 7, 0, false, false, false, false, false, false, false, true},
        {1, 10, 0, true, false, false, false, true, false, true, false},
    };
    for (const Case &c : cases) {
        make_loop(c.loop, c.type, c.flags);
        EXPECT_EQ(open(c.loop, {K4_ESC}), 0);
        std::string what = "type " + std::to_string(c.type) + " loop " + std::to_string(c.loop);
        EXPECT_TRUE(first_shows("Шлейф " + std::to_string(c.loop))) << what;
        EXPECT_TRUE(first_shows("Тип шлейфа: ")) << what;
        EXPECT_TRUE(first_shows(desc_name(loop_types, c.type))) << what;
        EXPECT_EQ(first_shows("Номер раздела:"), c.partition) << what;
        EXPECT_EQ(first_shows("Время, сек. на вход:"), c.delays) << what;
        EXPECT_EQ(first_shows("на выход:"), c.delays) << what;
        EXPECT_EQ(first_shows("Двойная сработка:"), c.double_trigger) << what;
        EXPECT_EQ(first_shows("Сброс отключением питания после тревоги:"), c.fire_reset) << what;
        EXPECT_EQ(first_shows("Время, мсек.: срабатывания"), c.times) << what;
        EXPECT_EQ(first_shows("восстановления"), c.restore) << what;
        EXPECT_EQ(first_shows("(БПТ):"), c.autotake) << what;
        EXPECT_EQ(first_shows("Связанные разделы:"), c.tech) << what;
        if (!c.partition) {
            // A hidden partition field must also leave its cells blank, not only lack its label.
            EXPECT_EQ(at(5, 69, 3), "   ") << what << ": the hidden partition is not drawn";
        }
        if (!c.times) {
            EXPECT_EQ(at(11, 29, 4), "    ") << what;
        }
        // Puts the loop back to EMPTY_TYPE, so the next case starts from a new loop's defaults.
        loop_table[c.loop].type = EMPTY_TYPE;
    }
}

// With the general mode cleared, the form neither shows nor keeps LF_FIRE_RESET, although the loop
// had it set.
TEST_F(LoopForm, FireResetNeedsTheGeneralMode) {
    general_settings.flags_b &= (uint8_t)~FB_FIRE_RESET_MODE;
    make_loop(1, 6, LF_AUTORESTORE | LF_FIRE_RESET);
    EXPECT_EQ(open(1, {K4_F10}), 0);
    EXPECT_FALSE(first_shows("Сброс отключением питания"));
    EXPECT_EQ(loop_table[1].flags & LF_FIRE_RESET, 0) << "not offered: stored off";
}

// Each case sets up loop 1 with a type and flags, plays the keys from the first field, and checks
// the stored record. Every key must be used, and the form must be closed.
TEST_F(LoopForm, FieldsIntoTheModel) {
    struct Case {
        const char *what;
        int type;
        uint16_t flags;
        std::vector<int> keys; // from the first field
        // The check gets the stored record. Break times are held within 200..5000. Restore times
        // are stored in 50 ms steps rounded up: 100 ms is raised to 500 and stored as 10, 1234 ms
        // gives 25, and 1300 is the most stored.
        std::function<void(const LoopRecord &)> check;
    };
    const int E = K4_ENTER;
    // Joins the key groups, typed text among them, into one flat sequence.
    auto k = [](std::initializer_list<std::vector<int>> parts) {
        std::vector<int> out;
        for (auto &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Type 2 reading order: skip, description, name, type, partition, entry, exit, auto-restore,
    // break, (restore), autotake, lock3b.
    const std::vector<Case> cases = {
        {"skip", 0, 0, {'Y', K4_F10}, [](const LoopRecord &l) { EXPECT_TRUE(l.flags & LF_SKIP); }},
        {"name and description", 0, 0,
         k({{E}, {K4_CTRL('Y')}, text_keys("Холл  "), {E}, text_keys("hall"), {K4_F10}}),
         [](const LoopRecord &l) {
             // Trailing spaces are dropped from the description, and the name is stored in
             // capitals: "hall" becomes "HALL".
             EXPECT_EQ(description(1), "Холл");
             EXPECT_EQ(std::string(l.devid), "HALL");
         }},
        {"partition 1..10", 0, 0, k({{E, E, E, E}, text_keys("10"), {K4_F10}}),
         [](const LoopRecord &l) { EXPECT_EQ(l.partition, 10); }},
        {"partition 11 beeps and stays", 0, 0,
         k({{E, E, E, E}, text_keys("11"), {K4_F10}, text_keys("4"), {K4_F10}}),
         [](const LoopRecord &l) { EXPECT_EQ(l.partition, 4); }},
        {"delays in seconds, rounded up", 2, 0,
         k({{E, E, E, E, E}, text_keys("7"), {E}, text_keys("12"), {K4_F10}}),
         [](const LoopRecord &l) {
             // Delays are stored in 5-second steps rounded up: 7 s gives 2 and 12 s gives 3. 600 s
             // gives 120, 603 s is refused, and the exit delay needs at least 5 s, which is stored
             // as 1.
             EXPECT_EQ(l.delay_for_in, 2);
             EXPECT_EQ(l.delay_for_out, 3);
         }},
        {"603 s refused silently", 2, 0,
         k({{E, E, E, E, E},
            text_keys("603"),
            {E, K4_F10, K4_CTRL('Y')},
            text_keys("600"),
            {K4_F10}}),
         [](const LoopRecord &l) { EXPECT_EQ(l.delay_for_in, 120); }},
        {"exit delay below 5 refused", 2, 0,
         k({{E, E, E, E, E, E}, text_keys("0"), {K4_F10}, text_keys("5"), {K4_F10}}),
         [](const LoopRecord &l) { EXPECT_EQ(l.delay_for_out, 1); }},
        {"break time clamped up", 3, LF_AUTORESTORE,
         k({{E, E, E, E, E, E}, text_keys("10"), {K4_F10}}),
         [](const LoopRecord &l) { EXPECT_EQ(l.breaktime, 200); }},
        {"break time clamped down", 3, LF_AUTORESTORE,
         k({{E, E, E, E, E, E}, text_keys("9999"), {K4_F10}}),
         [](const LoopRecord &l) { EXPECT_EQ(l.breaktime, 5000); }},
        {"restore time 100 ms becomes 500", 3, LF_AUTORESTORE,
         k({{E, E, E, E, E, E, E}, text_keys("100"), {K4_F10}}),
         [](const LoopRecord &l) { EXPECT_EQ(l.restoretime, 10); }},
        {"restore time 1234 ms stores 25", 3, LF_AUTORESTORE,
         k({{E, E, E, E, E, E, E}, text_keys("1234"), {K4_F10}}),
         [](const LoopRecord &l) { EXPECT_EQ(l.restoretime, 25); }},
        {"restore time kept within a file's range", 3, LF_AUTORESTORE,
         k({{E, E, E, E, E, E, E}, text_keys("99999999"), {K4_F10}}),
         [](const LoopRecord &l) { EXPECT_EQ(l.restoretime, 1300); }},
        {"auto-restore off hides the restore time", 3, LF_AUTORESTORE,
         k({{E, E, E, E, E}, text_keys("N"), {K4_F10}}),
         [](const LoopRecord &l) { EXPECT_FALSE(l.flags & LF_AUTORESTORE); }},
        {"autotake and lock3b", 3, 0, k({{E, E, E, E, E, E, E}, text_keys("YY"), {K4_F10}}),
         [](const LoopRecord &l) {
             // The two Y answers set autotake and lock3b in turn, one key each.
             EXPECT_TRUE(l.flags & LF_AUTOTAKE);
             EXPECT_TRUE(l.flags & LF_LOCK3B);
         }},
        {"double trigger and power-off reset", 6, LF_AUTORESTORE,
         k({{E, E, E, E, E}, text_keys("YY"), {K4_F10}}),
         [](const LoopRecord &l) {
             // For type 6 the two Y answers set double trigger and power-off reset.
             EXPECT_TRUE(l.flags & LF_ALARM_ON_2B);
             EXPECT_TRUE(l.flags & LF_FIRE_RESET);
         }},
        {"technological loop", 7, 0,
         k({{E, E, E, E}, text_keys("1,3"), {E}, text_keys("Y"), {K4_F10}}),
         [](const LoopRecord &l) {
             // The related partitions 1,3 are bits 0 and 2, giving 0x5. The times are fixed at 200
             // and 4000, as for type 0.
             EXPECT_EQ(l.loops_on(), 0x5u);
             EXPECT_TRUE(l.flags & LF_ARMONLY);
             EXPECT_EQ(l.breaktime, 200);
             EXPECT_EQ(l.restoretime, 4000);
         }},
        {"passthrough lost",
         3,
         LF_PASSTHROUGH,
         {K4_F10},
         [](const LoopRecord &l) { EXPECT_FALSE(l.flags & LF_PASSTHROUGH); }},
        {"autobypass kept for type 3",
         3,
         LF_AUTOBYPASS,
         {K4_F10},
         [](const LoopRecord &l) { EXPECT_TRUE(l.flags & LF_AUTOBYPASS); }},
        {"autobypass dropped for type 0",
         0,
         LF_AUTOBYPASS,
         {K4_F10},
         [](const LoopRecord &l) { EXPECT_FALSE(l.flags & LF_AUTOBYPASS); }},
        {"autotake dropped for type 4",
         4,
         LF_AUTOTAKE | LF_AUTORESTORE,
         {K4_F10},
         [](const LoopRecord &l) { EXPECT_FALSE(l.flags & LF_AUTOTAKE); }},
        {"fixed times for type 0",
         0,
         0,
         {K4_F10},
         [](const LoopRecord &l) {
             // A store without edits still normalises the flags: LF_PASSTHROUGH is lost,
             // LF_AUTOBYPASS is kept only for type 3, LF_AUTOTAKE is dropped for type 4, and type
             // 0 gets the fixed times.
             EXPECT_EQ(l.breaktime, 200);
             EXPECT_EQ(l.restoretime, 4000);
         }},
    };
    for (const Case &c : cases) {
        make_loop(1, c.type, c.flags);
        // Resets the description, so every case starts from the same text.
        loop_descriptions.set(1, "Новый шлейф");
        keys({});
        // Set after keys({}) because the cases hold raw key codes rather than K groups.
        script.keys = c.keys;
        config_state = 1;
        EXPECT_EQ(do_loop_cfg(1), 0);
        EXPECT_GE(config_state, 2) << c.what;
        EXPECT_EQ(loop_table[1].type, c.type) << c.what;
        c.check(loop_table[1]);
        // All keys must be consumed, since leftovers mean the form ended early; the screen dump
        // shows where it stopped.
        EXPECT_EQ(script.pos, script.keys.size()) << c.what << ": keys left\n" << memterm_dump();
        // A w4_top of -1 means no window is left open.
        EXPECT_EQ(w4_top(), -1) << c.what << ": the form is closed";
        if (::testing::Test::HasFailure()) ADD_FAILURE() << c.what;
    }
}

TEST_F(LoopForm, TechnologicalLoopWithoutPartitionsIsWarnedAndStored) {
    make_loop(1, 7).set_loops_on(0x3);
    // Four Enters reach the related partitions and Ctrl+Y clears them. F10 shows the warning and
    // Enter confirms it, so the loop is stored with none.
    EXPECT_EQ(open(1, {K4_ENTER, K4_ENTER, K4_ENTER, K4_ENTER, K4_CTRL('Y'), K4_F10, K4_ENTER}), 0);
    EXPECT_TRUE(seen("С технологическим шлейфом не связан"));
    EXPECT_TRUE(seen("ни один раздел!"));
    EXPECT_EQ(loop_table[1].loops_on(), 0u);
}

TEST_F(LoopForm, ExitDelayZeroTakesTheGeneralDefault) {
    LoopRecord &lp = make_loop(1, 2);
    // With an exit delay of 0 the form takes the general setting. That setting must itself be
    // nonzero for the check to mean anything.
    lp.delay_for_out = 0;
    EXPECT_EQ(open(1, {K4_F10}), 0);
    EXPECT_EQ(loop_table[1].delay_for_out, general_settings.delay_for_out);
    EXPECT_NE(general_settings.delay_for_out, 0);
}

TEST_F(LoopForm, TypeChangesShowAndHideFields) {
    make_loop(1, 2);
    // Into the type list; '6' picks "6 - ..."; then the fields of type 6.
    EXPECT_EQ(open(1, {K4_ENTER, K4_ENTER, K4_ENTER, '6', K4_F10}), 0);
    EXPECT_TRUE(seen("Двойная сработка:"));
    EXPECT_EQ(loop_table[1].type, 6);
    std::string last = script.screens.back();
    EXPECT_EQ(last.find(cp866_to_utf8("на выход:")), std::string::npos) << "the delays are hidden";
    // Any type to 5: auto-restore 'Y' and the restore time shown.
    make_loop(1, 0);
    // Choosing type 5 sets LF_AUTORESTORE, so the restore time appears although type 0 had it off.
    EXPECT_EQ(open(1, {K4_ENTER, K4_ENTER, K4_ENTER, '5', K4_F10}), 0);
    EXPECT_TRUE(loop_table[1].flags & LF_AUTORESTORE);
    EXPECT_NE(script.screens.back().find(cp866_to_utf8("восстановления")), std::string::npos);
}

TEST_F(LoopForm, TypeListOpensOnTheTypeAndLeavesOutTheDevices) {
    make_loop(1, 3);
    // The item of type 3 is the selected one: the list is below the field (screen row 7), item 0
    // on the row after the list's top border.
    int selected_attr = -1;
    keys({K4_ENTER, K4_ENTER, K4_ENTER, K4_ESC, K4_ESC});
    // Screen 3 is the open list. Its top border is at row 8, just below field row 7, so item 0
    // sits at row 9 and item 3 at row 7 + 2 + 3 = 12. Attribute 0x70 marks the highlighted item.
    script.probe = [&](size_t i) {
        if (i == 3) selected_attr = memterm_attr(7 + 2 + 3, 16);
    };
    EXPECT_EQ(do_loop_cfg(1), 0);
    EXPECT_EQ(selected_attr, 0x70);
    std::string list = script.screens[3];
    EXPECT_NE(list.find(cp866_to_utf8("3 - Охранный проходной")), std::string::npos);
    EXPECT_NE(list.find(cp866_to_utf8("7 - Технологический")), std::string::npos);
    EXPECT_NE(list.find(cp866_to_utf8("10 - Круглосуточный охранный")), std::string::npos);
    // Device types 8, 9, 11, 12, 14 and 15 are not offered as plain loop types.
    for (const char *absent : {"8 - ", "9 - ", "11 - ", "12 - ", "14 - ", "15 - "})
        EXPECT_EQ(list.find(absent), std::string::npos) << absent;
    // On a bus expander's loop only the bus types.
    attach_extender(-2);
    // The negative argument gives a bus expander, as the LF_ONBUS check in the next test shows.
    // Its loop 25 is offered no technological type.
    attach_loop(25);
    EXPECT_EQ(open(25, {K4_ENTER, K4_ENTER, K4_ENTER, K4_ESC, K4_ESC}), 0);
    list = script.screens[3];
    EXPECT_EQ(list.find(cp866_to_utf8("7 - Технологический")), std::string::npos);
    EXPECT_NE(list.find(cp866_to_utf8("10 - Круглосуточный охранный")), std::string::npos);
}

TEST_F(LoopForm, ZeroPartitionIsSetAtOnce) {
    // A zero partition is replaced when the form opens, even when Esc leaves it. A panel loop
    // takes its own number, 2, and an expander loop takes its group, 3.
    make_loop(2, 0).partition = 0;
    EXPECT_EQ(open(2, {K4_ESC}), 0);
    EXPECT_EQ(loop_table[2].partition, 2) << "a panel loop: its number";
    attach_extender(3);
    attach_loop(34);
    loop_table[34].partition = 0;
    EXPECT_EQ(open(34, {K4_ESC}), 0);
    EXPECT_EQ(loop_table[34].partition, 3) << "an expander loop: its group";
}

TEST_F(LoopForm, ClipboardCopiesAndPastes) {
    LoopRecord &src = make_loop(1, 7);
    src.set_loops_on(0x6);
    strcpy(src.devid, "TECH");
    src.own_msg[0] = pool_add("Тревога 1");
    src.own_msg[3] = pool_add("Снят 1");
    loop_descriptions.set(1, "Технологический");
    // F5 copies the loop into loop_clip, and the top-right corner then shows a marker with
    // attribute 0x74.
    EXPECT_EQ(open(1, {K4_F5, K4_F10}), 0);
    EXPECT_TRUE(loop_clip.full);
    EXPECT_EQ(memterm_text(0, 79, 1), "К");
    EXPECT_EQ(memterm_attr(0, 79), 0x74);
    // Paste into an expander loop: it keeps its number and group; the pasted description is
    // stored with the next store.
    attach_extender(2);
    attach_loop(23);
    // F6 pastes. The id and group stay those of loop 23 in group 2, while type, related
    // partitions, name and description come from loop 1.
    EXPECT_EQ(open(23, {K4_F6, K4_F10}), 0);
    const LoopRecord &dst = loop_table[23];
    EXPECT_EQ(dst.id, 23);
    EXPECT_EQ(dst.group, 2);
    EXPECT_EQ(dst.type, 7);
    EXPECT_EQ(dst.loops_on(), 0x6u);
    EXPECT_EQ(std::string(dst.devid), "TECH");
    EXPECT_EQ(description(23), "Технологический");
    // The texts are copies: the source's texts may go without touching the target's.
    ASSERT_NE(dst.own_msg[0], 0);
    // The own_msg entries are new pool entries with the same text, so deleting loop 1 leaves the
    // target's texts readable. Entries that were unset stay 0.
    EXPECT_NE(dst.own_msg[0], src.own_msg[0]);
    EXPECT_EQ(pool(dst.own_msg[0]), "Тревога 1");
    EXPECT_EQ(pool(dst.own_msg[3]), "Снят 1");
    EXPECT_EQ(dst.own_msg[1], 0);
    delete_loop(1);
    EXPECT_EQ(pool(dst.own_msg[0]), "Тревога 1");
    EXPECT_EQ(pool(dst.own_msg[3]), "Снят 1");
}

TEST_F(LoopForm, ClipboardKeepsTheBusFlagAndRefusesWhatABusLoopCannotBe) {
    LoopRecord &src = make_loop(1, 2);
    src.delay_for_in = 4;
    // A type 2 loop with an entry delay of 4, pasted onto a bus loop, keeps LF_ONBUS and the
    // delay.
    EXPECT_EQ(open(1, {K4_F5, K4_F10}), 0);
    attach_extender(-3);
    attach_loop(30);
    ASSERT_TRUE(loop_table[30].flags & LF_ONBUS);
    EXPECT_EQ(open(30, {K4_F6, K4_F10}), 0);
    EXPECT_EQ(loop_table[30].type, 2);
    EXPECT_TRUE(loop_table[30].flags & LF_ONBUS);
    EXPECT_EQ(loop_table[30].delay_for_in, 4);
    // A technological loop cannot go onto the bus: F6 beeps and changes nothing.
    make_loop(1, 7).set_loops_on(1);
    // Type 7 cannot go on the bus, so pasting it onto loop 30 leaves type 2.
    EXPECT_EQ(open(1, {K4_F5, K4_F10}), 0);
    EXPECT_EQ(open(30, {K4_F6, K4_F10}), 0);
    EXPECT_EQ(loop_table[30].type, 2);
    // F6 with an empty clipboard is ignored.
    loop_clip = LoopClip{};
    // With an empty clipboard F6 does nothing, and loop 1 stays type 7.
    EXPECT_EQ(open(1, {K4_F6, K4_F10}), 0);
    EXPECT_EQ(loop_table[1].type, 7);
}

TEST_F(LoopForm, ShiftF10StoresAndOpensTheNotifications) {
    make_loop(1, 3);
    // Y sets skip, and Shift+F10 stores the loop and opens the notification texts. The two typed
    // texts become own_msg[0] and own_msg[1], and F10 stores them.
    EXPECT_EQ(open(1, {'Y', SHIFT_F10, "Тревога", K4_ENTER, "Отбой", K4_F10}), 0);
    EXPECT_TRUE(loop_table[1].flags & LF_SKIP);
    EXPECT_EQ(pool(loop_table[1].own_msg[0]), "Тревога");
    EXPECT_EQ(pool(loop_table[1].own_msg[1]), "Отбой");
    // Both the start and end trace marks of the loop form are expected.
    EXPECT_TRUE(traced("do_loop_cfg end"));
    EXPECT_TRUE(traced("do_loop_cfg"));
}

TEST_F(LoopForm, DevicesGoToTheirForms) {
    attach_ctl_loop(3);
    // A control loop on loop 3 opens its own form, titled with the loop number.
    EXPECT_EQ(open(3, {K4_ESC}), 0);
    EXPECT_TRUE(seen("Шлейф контроля цепи оповещения 3"));
    // A control loop on loop 6 or beyond opens nothing.
    make_loop(6, LOOP_TYPE_NOTIFY);
    keys({});
    // A notify-type loop on loop 6 draws no window and reads no key.
    EXPECT_EQ(do_loop_cfg(6), 0);
    EXPECT_TRUE(script.screens.empty());
    attach_css(5);
    // A device attached with attach_css on loop 5 opens the expander form, whose begin trace is
    // checked below.
    EXPECT_EQ(open(5, {K4_ESC}), 0);
    EXPECT_TRUE(seen(" QA-3L расширитель адресный Aurelio 5 "));
    EXPECT_TRUE(traced("do_сss_loop_cfg begin"));
}

} // namespace
