// The keypad list, connecting and removing keypads, the keypad form's fields and flags, and the
// S-register forms.
#include "editor/keypads.h"
#include "model/descriptors.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/screen_helpers.h"

using namespace edtest;

namespace {

// Short name for the Enter key code, so the key scripts below stay readable.
const int E = K4_ENTER;

// Fixture that starts each test with every keypad slot empty and with no LCD or touch keypad
// counted. List contents and counters then depend only on what the test connects.
class Keypads : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        for (auto &k : keyboard)
            k = KeypadRecord{};
        general_settings.lcd_keypad_count = 0;
        general_settings.touch_keypad = 0;
    }
    // Runs the keypad menu through first_menu_items and returns the item texts it drew. The tests
    // compare these with the expected rows, blank separator row included.
    static std::vector<std::string> list_items() { return first_menu_items(do_keypads); }
};

// With nothing connected, every item is a connect entry. After connecting, an item shows the model
// alone, KBD_FIXED adds the not-removable mark, and the remove entry appears after a blank row.
TEST_F(Keypads, NewKeypadsAndTheList) {
    EXPECT_EQ(list_items(),
              (std::vector<std::string>{"08 подключить KP-40/50", "09 подключить KP-40/50",
                                        "11 подключить KP-40/50", " ? подключить KT-9"}));
    // Enter on the second item connects address 9; the list is made again at once.
    config_state = 1;
    // Down moves to the address 9 item, Enter connects it and rebuilds the list, and Esc leaves
    // the menu.
    keys({K4_DOWN, E, K4_ESC});
    do_keypads(0);
    EXPECT_TRUE(seen("09 KP-40/50"));
    // Slot 1 holds the keypad of the second item. Flags 23 are bits 0, 1, 2 and 4. Standby 180000
    // is three minutes in milliseconds, matching the form, which stores 10 typed minutes as
    // 600000.
    const KeypadRecord &k = keyboard[1];
    EXPECT_EQ(k.addr, 9);
    EXPECT_EQ(k.kbdflags, 23) << "safe mode, sound and panic button";
    EXPECT_EQ(k.standbytime, 180000u);
    EXPECT_EQ(k.kind, '0');
    EXPECT_EQ(k.partition, ALL_PARTITIONS);
    EXPECT_EQ(general_settings.lcd_keypad_count, 1);
    // config_state starts at 1 and must reach at least 2, which is how a change to the
    // configuration is recorded.
    EXPECT_GE(config_state, 2);
    // Index 3 is the touch keypad entry. Connecting it sets the general touch keypad address, and
    // the list then shows that entry without the connect text.
    keypad_connect(3);
    EXPECT_EQ(general_settings.touch_keypad, TOUCH_KEYPAD_ADDR);
    keyboard[1].kbdflags |= KBD_FIXED;
    EXPECT_EQ(list_items(), (std::vector<std::string>{
                                "08 подключить KP-40/50", "09 KP-40/50 (не удал.)",
                                "11 подключить KP-40/50", "   KT-9", "", "Удалить клавиатуру..."}));
}

TEST_F(Keypads, RemoveMenu) {
    // Indexes 0 and 2 connect addresses 8 and 11, so the LCD count is 2 before the removal and 1
    // after it.
    keypad_connect(0);
    keypad_connect(2);
    keyboard[2].kbdflags |= KBD_FIXED;
    // Only address 8 can go: the menu offers it alone; Enter removes it.
    std::vector<std::string> items;
    keys({E});
    // probe_menu copies the menu's items when the menu is drawn, so the test sees what was offered
    // before Enter acts on it.
    probe_menu(&items);
    keypad_remove_menu(0);
    EXPECT_EQ(items, (std::vector<std::string>{"08 KP-40/50"}));
    EXPECT_EQ(keyboard[0].addr, 0);
    EXPECT_EQ(general_settings.lcd_keypad_count, 1);
    // A keypad that cannot be removed stays so after its form is stored.
    keys({K4_F10});
    // F10 stores the form of the fixed keypad. Storing rebuilds the flag word, and KBD_FIXED must
    // survive that.
    do_keypad_cfg(2);
    EXPECT_TRUE(keyboard[2].kbdflags & KBD_FIXED);
    // keypad_remove on a fixed keypad leaves its address, here 11, in place.
    keypad_remove(2);
    EXPECT_EQ(keyboard[2].addr, 11);
    // Nothing to remove: no window, no key asked.
    keys({});
    // With only the fixed keypad left there is nothing to offer, so the empty key script is never
    // read and no screen is captured.
    keypad_remove_menu(0);
    EXPECT_TRUE(script.screens.empty());
    keypad_connect(3);
    // Removing the touch keypad clears the general touch keypad address back to 0.
    keypad_remove(3);
    EXPECT_EQ(general_settings.touch_keypad, 0);
}

// Each case connects address 9, sets its flags, types the keys and stores with F10. It then checks
// the flags, the standby time, the partitions, the no-partitions warning and the window title.
TEST_F(Keypads, FormFields) {
    struct Case {
        const char *what;
        bool expert;
        uint16_t flags; // before
        std::vector<EditorTest::K> keys;
        uint16_t stored_flags;
        uint32_t standby;
        partition_set parts;
        bool warned;
    };
    // Reading order: [safe mode], show number, fire reset, panic, standby, sound, partitions. A
    // new keypad has flags 23: bit 2, the normal mode, is set, so its safe mode field is there.
    const uint16_t SAFE = 19;
    // Expert mode shows the safe mode field even for a keypad already in safe mode, and N there
    // sets bit 2: 19 | 4 = 23. In normal mode Y clears bit 2, turning 23 into 19. An empty
    // partition list is stored as all partitions, while a list naming none is stored as 0 after
    // the warning.
    const std::vector<Case> cases = {
        {"nothing typed", false, 23, {}, 23, 180000, ALL_PARTITIONS, false},
        {"safe mode is only shown outside expert mode",
         false,
         SAFE,
         {"N", "Y", "N", "10", E, "N", K4_CTRL('Y'), "1-3"},
         1 | 8 | 32,
         600000,
         0x7,
         false},
        {"expert mode: the safe mode field",
         true,
         SAFE,
         {"N"},
         SAFE | 4,
         180000,
         ALL_PARTITIONS,
         false},
        {"normal mode: the safe mode field", false, 23, {"Y"}, SAFE, 180000, ALL_PARTITIONS, false},
        {"bits 6 and 15 kept, bit 0 set",
         false,
         0x8040 | 22,
         {},
         0x8040 | 23,
         180000,
         ALL_PARTITIONS,
         false},
        {"standby 0", false, SAFE, {E, E, E, "0", E}, SAFE, 0, ALL_PARTITIONS, false},
        {"empty partitions become all",
         false,
         SAFE,
         {E, E, E, E, E, K4_CTRL('Y')},
         SAFE,
         180000,
         ALL_PARTITIONS,
         false},
        {"a list without partitions is stored with a warning",
         false,
         SAFE,
         {E, E, E, E, E, K4_CTRL('Y'), "0"},
         SAFE,
         180000,
         0,
         true},
    };
    for (const Case &c : cases) {
        for (auto &k : keyboard)
            k = KeypadRecord{};
        // Index 1 is address 9, as the title check below confirms.
        keypad_connect(1);
        keyboard[1].kbdflags = c.flags;
        expert_level = c.expert;
        config_state = 1;
        script = Script{};
        // Each K may hold several key codes, so the codes of all groups are appended one after
        // another.
        for (const auto &k : c.keys)
            script.keys.insert(script.keys.end(), k.k.begin(), k.k.end());
        script.keys.push_back(K4_F10);
        // The warning box waits for a key. This Enter closes it so the store can finish.
        if (c.warned) script.keys.push_back(E);
        do_keypad_cfg(1);
        const KeypadRecord &k = keyboard[1];
        EXPECT_EQ(k.kbdflags, c.stored_flags) << c.what;
        EXPECT_EQ(k.standbytime, c.standby) << c.what;
        EXPECT_EQ(k.partition, c.parts) << c.what;
        EXPECT_EQ(seen("Нет ни одного раздела!"), c.warned) << c.what;
        EXPECT_GE(config_state, 2) << c.what;
        EXPECT_TRUE(seen(" Клавиатура 9 ")) << c.what;
    }
    // expert_level is global; it is reset here so later tests do not run in expert mode.
    expert_level = 0;
}

TEST_F(Keypads, StandbyHelpFollowsTheMode) {
    keypad_connect(0); // normal mode: the safe mode field is there
    // At the standby field (fifth) with normal mode, then back to safe mode.
    keys({E, E, E, E, K4_UP, K4_UP, K4_UP, K4_UP, "Y", E, E, E, K4_ESC, K4_ESC});
    std::vector<std::string> lines;
    // Four Enters reach the standby field in normal mode. Four Ups return to the safe mode field,
    // Y switches the mode and moves on, and three Enters reach standby again. The probe captures
    // the screen at both visits.
    script.probe = [&](size_t i) {
        if (i == 4 || i == 12) lines.push_back(memterm_dump());
    };
    do_keypad_cfg(0);
    // Stops the test before lines[0] or lines[1] is read if either probe index was never reached.
    ASSERT_EQ(lines.size(), 2u);
    // The standby help differs by mode: in safe mode it says the keypad stays active only after
    // the code is entered.
    EXPECT_NE(lines[0].find(cp866_to_utf8("0 - клавиатура постоянно активна")), std::string::npos);
    EXPECT_NE(lines[1].find(cp866_to_utf8("0 - ПОСЛЕ ВВОДА КОДА клавиатура всегда активна")),
              std::string::npos);
}

// keypad_flags rewrites bits 0..5 from the five answers and keeps bits 6..15. For example, 0xFFFF
// with Y, Y, N, N, N keeps 0xFFC0 and adds bit 0, giving 0xFFC1.
TEST_F(Keypads, FlagWord) {
    EXPECT_EQ(keypad_flags(0, 'Y', 'Y', 'N', 'N', 'N'), 1);
    EXPECT_EQ(keypad_flags(0xFFFF, 'Y', 'Y', 'N', 'N', 'N'), 0xFFC1);
    EXPECT_EQ(keypad_flags(0, 'N', 'N', 'Y', 'Y', 'Y'), 0x3F);
}

// ---- S-registers -----------------------------------------------------------------------------

class Sregs : public EditorTest {
protected:
    // The registers with a text, in order.
    static std::vector<int> shown() {
        // Collects, in ascending order, the register indexes that sreg_texts names. The tests
        // below use the first and last of them.
        std::vector<int> r;
        for (int i = 0; i < SREG_COUNT; i++)
            if (desc_name(sreg_texts, i)) r.push_back(i);
        return r;
    }
};

// The bottom row grows with the register count, and the GSM set (1) is one row lower than set 0:
// 28 registers give 23 and 22, while none give 13 and 12.
TEST_F(Sregs, WindowSize) {
    EXPECT_EQ(sregs_bottom(28, 1), 23);
    EXPECT_EQ(sregs_bottom(28, 0), 22);
    EXPECT_EQ(sregs_bottom(0, 1), 13);
    EXPECT_EQ(sregs_bottom(0, 0), 12);
}

TEST_F(Sregs, FieldsAndStore) {
    std::vector<int> regs = shown();
    // The cases use regs[0] and regs.back(), so the standard file must describe at least two
    // registers.
    ASSERT_GE(regs.size(), 2u) << "the standard file describes registers";
    struct Case {
        const char *what;
        int set;
        std::vector<EditorTest::K> keys; // before F10
        std::function<void()> check;
        const char *box;
    };
    // Values are 16 bit, so 65535 is the last value accepted. 65536 keeps the cursor in the field,
    // and two Escs leave without storing, leaving the preset 100 + index. Register 9 is expected
    // to have no text, so its 999 survives a store. Ctrl+End reaches the GSM gain, which must be
    // 1..15.
    const std::vector<Case> cases = {
        {"first register typed",
         0,
         {"12345", E},
         [&] { EXPECT_EQ(sregs[0][regs[0]], 12345); },
         nullptr},
        {"65535 fits", 0, {"65535", E}, [&] { EXPECT_EQ(sregs[0][regs[0]], 65535); }, nullptr},
        {"65536 does not: the cursor stays, Esc leaves",
         0,
         {"65536", E, K4_ESC, K4_ESC},
         [&] { EXPECT_EQ(sregs[0][regs[0]], 100 + regs[0]); },
         nullptr},
        {"a register without a text keeps its value",
         0,
         {"7", E},
         [&] { EXPECT_EQ(sregs[0][9], 999); },
         nullptr},
        {"F2 loads the factory values of every register",
         1,
         {K4_F2},
         [&] {
             for (int i = 0; i < SREG_COUNT; i++)
                 EXPECT_EQ(sregs[1][i], sreg_defaults[1][i]) << i;
             EXPECT_EQ(general_settings.gsm_gain_level, 6);
         },
         nullptr},
        {"gain 0 is refused",
         1,
         {K4_CTRL_END, "0", E},
         [] {},
         "Усиление микрофона должно быть 1...15"},
        {"gain 15",
         1,
         {K4_CTRL_END, "15", E},
         [] { EXPECT_EQ(general_settings.gsm_gain_level, 15); },
         nullptr},
    };
    for (const Case &c : cases) {
        // Reloads the standard configuration before each case, so one case's store cannot leak
        // into the next.
        ASSERT_EQ(xml_load_config(nullptr), 0);
        for (int i = 0; i < SREG_COUNT; i++)
            sregs[c.set][i] = (uint16_t)(100 + i);
        sregs[0][9] = 999;
        // 40000 lies outside 4096..32767. A store of set 1 brings it down to 32767, while a
        // refused store leaves 40000, showing that nothing was written.
        general_settings.gsm_reg_13e = 40000;
        config_state = 1;
        script = Script{};
        for (const auto &k : c.keys)
            script.keys.insert(script.keys.end(), k.k.begin(), k.k.end());
        script.keys.push_back(K4_F10);
        // Enter closes the error box, then two Escs leave the form without storing.
        if (c.box) script.keys.insert(script.keys.end(), {E, K4_ESC, K4_ESC});
        do_sregs_cfg(c.set);
        c.check();
        if (c.box) {
            EXPECT_TRUE(seen(c.box)) << c.what;
            EXPECT_EQ(general_settings.gsm_reg_13e, 40000) << c.what;
        } else if (c.set == 1) {
            EXPECT_EQ(general_settings.gsm_reg_13e, 32767) << c.what << ": held within 4096..32767";
        }
        EXPECT_TRUE(seen(c.set ? " Настройка S-регистров канала GSM "
                               : " Настройка S-регистров канала ТфОП "));
    }
}

TEST_F(Sregs, LabelsAndHelp) {
    std::vector<int> regs = shown();
    keys({K4_ESC});
    do_sregs_cfg(0);
    char label[8];
    // The label is S, two digits and a colon. Index 5 gives "S05:", five bytes with the
    // terminator, which fits the 8-byte buffer.
    snprintf(label, sizeof label, "S%02d:", regs.back());
    EXPECT_TRUE(seen(label));
    // The cursor starts on the first described register, so that register's text is the help line
    // shown. Set 0 has no GSM gain field.
    EXPECT_TRUE(seen(desc_name(sreg_texts, regs[0]))) << "the first register's help line";
    EXPECT_FALSE(seen("Усиление микрофона GSM-канала: "));
}

// F2 loads the factory values into the form only. Esc then drops them without the lost-changes
// warning, and register 0 keeps 77.
TEST_F(Sregs, F2ThenEscChangesNothing) {
    sregs[1][0] = 77;
    keys({K4_F2, K4_ESC});
    do_sregs_cfg(1);
    EXPECT_EQ(sregs[1][0], 77);
    EXPECT_FALSE(seen("Выход по Esc приведет к потере изменений.")) << "F2 is no typed change";
}

} // namespace
