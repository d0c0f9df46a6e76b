// Loop connections: the input list, the connect menu's refusals, connecting and deleting each
// kind of device, the expander and delete menus, and the forms of the control loop and the
// QA-3L.
#include <algorithm>
#include <set>

#include "model/descriptors.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {

// Collects only the text of each choice connect_choices gives for the input, in menu order, so
// each case compares the whole menu with order included and not just whether an entry is present.
std::vector<std::string> choice_texts(int input) {
    std::vector<std::string> out;
    for (const ConnectChoice &c : connect_choices(input))
        out.push_back(c.text);
    return out;
}

// Expected menu texts in the order the connect menu lists them. The comparisons are whole-string
// and whole-vector, so RADIO's double space and the order of the constants both matter.
const std::string LOOP = "Проводной шлейф", QW4 = "QW-4 проводной расширитель",
                  CTL = "Шлейф контроля цепи оповещения (КЦО)", QB7 = "QB-7 расширитель шинный",
                  QA3L = "QA-3L расширитель адресный Aurelio",
                  RADIO = "QR-5/QR-6  радиорасширитель адресный",
                  QA3R = "QA-3R расширитель адресный Сорель-А";

using Connections = EditorTest;

// Table test of the connect menu: each case starts from the standard configuration, attaches what
// its setup names, and compares the complete menu offered on one input.
TEST_F(Connections, ConnectMenuOffers) {
    // setup runs after the reload, so it may attach devices freely; input is the panel input
    // number as the cases use it, 1 to 6.
    struct Case {
        const char *what;
        std::function<void()> setup;
        int input;
        std::vector<std::string> items;
    };
    // Odd inputs offer RADIO and QA3R while even ones do not, and DevicesOnAnInput shows those two
    // also fill input + 1. So input 5 loses them once input 6 is taken. attach_extender with a
    // positive input attaches the wired expander (QB7 then disappears); with a negative input it
    // attaches the bus expander (QW4 disappears). attach_css adds the devices counted against the
    // limit of three, and against max_css_per_panel when that is set.
    const std::vector<Case> cases = {
        {"input 1 of an empty panel", [] {}, 1, {LOOP, QW4, CTL, QB7, QA3L, RADIO, QA3R}},
        {"even input: no radio or QA-3R", [] {}, 2, {LOOP, QW4, CTL, QB7, QA3L}},
        {"input 6: loop, QB-7, QA-3L", [] {}, 6, {LOOP, QB7, QA3L}},
        {"input 5 with input 6 used", [] { attach_loop(6); }, 5, {LOOP, QW4, CTL, QB7, QA3L}},
        {"a QW-4 excludes the QB-7",
         [] { attach_extender(4); },
         1,
         {LOOP, QW4, CTL, QA3L, RADIO, QA3R}},
        {"a QB-7 excludes the QW-4",
         [] { attach_extender(-4); },
         1,
         {LOOP, CTL, QB7, QA3L, RADIO, QA3R}},
        {"a QB-7 with loops excludes the QW-4",
         [] {
             // Loop 40 lies in the range 40..49 that belongs to the expander on input 4, so the
             // bus expander now has a loop and still blocks QW4.
             attach_extender(-4);
             attach_loop(40);
         },
         1,
         {LOOP, CTL, QB7, QA3L, RADIO, QA3R}},
        {"three devices are the most",
         [] {
             // Three attach_css devices, on inputs 2, 4 and 6, reach the limit of three. Input 1
             // then offers no QA3L, RADIO or QA3R.
             attach_css(2);
             attach_css(4);
             attach_css(6);
         },
         1,
         {LOOP, QW4, CTL, QB7}},
        {"max-css-per-panel 1",
         [] {
             // With the limit set to 1, the single device on input 6 already uses it up.
             max_css_per_panel = 1;
             attach_css(6);
         },
         3,
         {LOOP, QW4, CTL, QB7}},
        {"a radio expander counts once",
         [] {
             // attach_addrwire on input 1 fills inputs 1 and 2, yet with the device on 6 input 3
             // still offers everything. The two-input device therefore counts once toward the
             // limit.
             attach_addrwire(1);
             attach_css(6);
         },
         3,
         {LOOP, QW4, CTL, QB7, QA3L, RADIO, QA3R}},
    };
    // Reloading and forgetting pending expanders stops a previous case's devices from shaping the
    // next case's menu.
    for (const Case &c : cases) {
        ASSERT_EQ(xml_load_config(nullptr), 0);
        forget_pending_expanders();
        c.setup();
        EXPECT_EQ(choice_texts(c.input), c.items) << c.what;
    }
    // Deleting the only bus expander offers the QW-4 again.
    ASSERT_EQ(xml_load_config(nullptr), 0);
    // The bus expander on input 3 owns loops 30..39. delete_extender addresses it by its first
    // loop number, 30, which is 10 × input.
    attach_extender(-3);
    attach_loop(35);
    auto before = choice_texts(1);
    EXPECT_EQ(std::count(before.begin(), before.end(), QW4), 0);
    delete_extender(30);
    auto after = choice_texts(1);
    EXPECT_EQ(std::count(after.begin(), after.end(), QW4), 1);
}

// Without device descriptors only the wired loop, QW4 and the control loop remain, so every other
// menu entry depends on class_types.
TEST_F(Connections, ConnectMenuWithoutDescribedDevices) {
    class_types.clear();
    EXPECT_EQ(choice_texts(1), (std::vector<std::string>{LOOP, QW4, CTL}));
}

// attach_loop returns -1 on success. A panel loop takes its own number as id, group and partition;
// the timing fields come from general_settings.
TEST_F(Connections, NewWiredLoopTakesTheGeneralDefaults) {
    const GeneralSettings &gs = general_settings;
    EXPECT_EQ(attach_loop(2), -1);
    const LoopRecord &l = loop_table[2];
    EXPECT_EQ(l.type, 3);
    EXPECT_EQ(l.id, 2);
    EXPECT_EQ(l.group, 2);
    EXPECT_EQ(l.partition, 2);
    EXPECT_EQ(l.flags, default_autorestore_on ? LF_AUTORESTORE : 0);
    EXPECT_TRUE(default_autorestore_on) << "the standard file asks for it";
    EXPECT_EQ(l.breaktime, gs.breaktime);
    // Rounds the settle time to the nearest multiple of 50: a loop_settle_time of 1024 gives (1024
    // + 25) / 50 = 20, and 1025 gives 21.
    EXPECT_EQ(l.restoretime, (gs.loop_settle_time + 25) / 50);
    EXPECT_EQ(l.delay_for_in, gs.delay_for_in);
    EXPECT_EQ(l.delay_for_out, gs.delay_for_out);
    EXPECT_EQ(description(2), "Новый шлейф");
    // A successful attach raises config_state to at least 2.
    EXPECT_GE(config_state, 2);
    // An expander loop: the group's number; on a bus expander the bus flag.
    attach_extender(-4);
    attach_loop(47);
    // Loop 47 belongs to the expander on input 4 (loops 40..49), so its group and partition are 4,
    // not 47.
    EXPECT_EQ(loop_table[47].group, 4);
    EXPECT_EQ(loop_table[47].partition, 4);
    EXPECT_TRUE(loop_table[47].flags & LF_ONBUS);
    attach_extender(3);
    attach_loop(31);
    // The same check on a wired expander shows LF_ONBUS comes only from the bus kind.
    EXPECT_FALSE(loop_table[31].flags & LF_ONBUS);
}

// One row per attach function. A -1 in second_type or subtype skips that part of the check.
// Devices with a second_type also fill input + 1.
TEST_F(Connections, DevicesOnAnInput) {
    struct Case {
        const char *what;
        int (*attach)(int);
        int input;
        int type, second_type, fire, guard, subtype;
        const char *description;
    };
    const Case cases[] = {
        {"control loop", attach_ctl_loop, 4, LOOP_TYPE_NOTIFY, -1, 1400, 8500, -1,
         "Шлейф контроля цепи оповещения"},
        {"QA-3L", attach_css, 6, LOOP_TYPE_AURELIO, -1, 99, 0, 16,
         "Расширитель адресный с извещателями Aurelio QA-3L"},
        {"QA-3R", attach_addrwire, 5, LOOP_TYPE_ADDR, LOOP_TYPE_ADDR, 32, 32, 17,
         "Расширитель адресный Сорель-А QA-3R"},
        {"radio, kind menu left", attach_radio, 1, LOOP_TYPE_RADIO, LOOP_TYPE_RADIO, 50, 50, 20,
         "Расширитель с радиоизвещателями QR-5"},
    };
    for (const Case &c : cases) {
        // The radio attach opens a kind menu. Esc leaves it with the first kind, 20, which the
        // radio row expects. The key is queued before every attach.
        keys({K4_ESC});
        ASSERT_EQ(c.attach(c.input), -1) << c.what;
        const LoopRecord &l = loop_table[c.input];
        EXPECT_EQ(l.type, c.type) << c.what;
        EXPECT_EQ(l.id, c.input);
        EXPECT_EQ(l.group, c.input);
        EXPECT_EQ(l.partition, c.input);
        EXPECT_EQ(l.num_fire_sensors, c.fire) << c.what;
        EXPECT_EQ(l.num_guard_sensors, c.guard) << c.what;
        EXPECT_EQ(description(c.input), c.description) << c.what;
        if (c.subtype >= 0) {
            // Per-input settings are indexed by input - 1. For input 6 that means radio[5] and bit
            // 5 of addressable_loops.
            EXPECT_EQ(general_settings.radio[c.input - 1].subtype, c.subtype) << c.what;
            EXPECT_TRUE(general_settings.addressable_loops >> (c.input - 1) & 1) << c.what;
        }
        if (c.second_type >= 0) {
            const LoopRecord &s = loop_table[c.input + 1];
            EXPECT_EQ(s.type, c.second_type) << c.what;
            EXPECT_EQ(s.id, c.input + 1);
            EXPECT_EQ(s.group, c.input + 1);
            EXPECT_EQ(s.partition, c.input + 1);
        }
    }
    // Checked after the loop because the control loop on input 4 is not disturbed by the later
    // attaches on inputs 5, 6 and 1.
    const LoopRecord &ctl = loop_table[4];
    EXPECT_EQ(ctl.flags, LF_AUTORESTORE);
    EXPECT_EQ(ctl.breaktime, 1500);
    EXPECT_EQ(ctl.restoretime, 30);
    // radio[5] held 16 from the QA3L row on input 6. The QA3R attached on input 5 afterwards
    // writes its subtype 17 there for its second loop.
    EXPECT_EQ(general_settings.radio[5].subtype, 17) << "the QA-3R's second loop too";
}

// Three Downs then Enter pick the fourth kind, 20 + 3 = 23.
TEST_F(Connections, RadioKindsFromTheMenu) {
    // The kind menu: entries 20..24 of classtypes-desc; QR-6 (23) gets 16 + 16 zones and 7 min.
    keys({K4_DOWN, K4_DOWN, K4_DOWN, K4_ENTER});
    attach_radio(3);
    EXPECT_TRUE(seen("Радиосистема QR-5 (расширенная)"));
    EXPECT_EQ(general_settings.radio[2].subtype, 23);
    EXPECT_EQ(loop_table[3].num_fire_sensors, 16);
    EXPECT_EQ(loop_table[3].num_guard_sensors, 16);
    EXPECT_EQ(general_settings.radio[2].radio_period, 7);
    EXPECT_EQ(description(3), desc_name(class_types, 23));
    // Input 5 uses panic_zones[4]. Filling the zone with 55 beforehand shows that the attach
    // clears it.
    panic_zones[4][0] = 55;
    // Enter on the first entry gives kind 20.
    keys({K4_ENTER});
    attach_radio(5);
    EXPECT_EQ(general_settings.radio[4].subtype, 20);
    EXPECT_EQ(panic_zones[4][0], 0) << "the panic zones start empty";
}

// low starts above and high below every possible id, so the first draw sets both. 5000 draws are
// expected to reach both ends, 0 and 254.
TEST(RadioNetId, DrawnFromTheValidRange) {
    int low = 255, high = -1;
    for (int i = 0; i < 5000; i++) {
        int id = random_net_id();
        low = std::min(low, id);
        high = std::max(high, id);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 254) << "255 is not a net id";
}

// build_attachment maps each input to what occupies it. A loop or device uses its own input
// number, and a wired expander on input 2 shows as 20, the first number of its loop range.
TEST_F(Connections, InputList) {
    attach_loop(1);
    attach_extender(2);
    attach_loop(23);
    keys({K4_ESC});
    attach_radio(3);
    attach_ctl_loop(5);
    attach_css(6);
    InputTable t = build_attachment();
    EXPECT_EQ(t.input[1], 1);
    EXPECT_EQ(t.input[2], 20);
    // Inputs 3 and 4 both read 3 and 4 for the radio device, yet the list text for 4 is empty
    // because that input is the device's second loop.
    EXPECT_EQ(t.input[3], 3);
    EXPECT_EQ(t.input[4], 4);
    EXPECT_EQ(t.input[5], 5);
    EXPECT_EQ(t.input[6], 6);
    // Only one expander, the wired one on input 2, is attached here.
    EXPECT_EQ(expander_kinds, 1);
    const std::vector<std::string> texts = {
        "1 шлейф", "2 QW-4 расширитель", "3 Радиосистема QR-5 радиорасширитель",
        "",        "5 шлейф КЦО",        "6 QA-3L расширитель адресный Aurelio"};
    for (int n = 1; n <= 6; n++)
        EXPECT_EQ(input_item_text(t, n), texts[n - 1]) << n;
    // Removing the expander and loop 1 frees inputs 1 and 2. attach_addrwire then takes both, so
    // item 2 turns blank.
    delete_extender(20);
    delete_loop(1);
    attach_addrwire(1);
    t = build_attachment();
    EXPECT_EQ(input_item_text(t, 1), "1 QA-3R расширитель адресный Сорель-А");
    EXPECT_EQ(input_item_text(t, 2), "");
}

// Loop 24 is attached with no expander on input 2, yet build_attachment infers one from the loop
// number (t.input[2] = 20). It takes the group from the input, 24 / 10 = 2. Loop 8 fits no input
// of 1..6 and is removed.
TEST_F(Connections, LoopsTheInputsCannotShowAreReportedNotLost) {
    // A loop whose group byte is wrong keeps its place and gets its group; one in a slot no input
    // can carry is reported and deleted.
    attach_loop(24);
    loop_table[24].group = 9;
    loop_table[3] = loop_table[24];
    loop_table[3].id = 3;
    loop_table[3].group = 0;
    loop_table[8] = loop_table[3];
    loop_table[8].id = 8;
    // Lowering config_state lets the check below show that the repairs raise it again to at least
    // 2.
    config_state = 1;
    InputTable t = build_attachment();
    EXPECT_TRUE(logged("Шлейф 24: неверная группа 9 исправлена на 2"));
    EXPECT_TRUE(logged("Шлейф 3: неверная группа 0 исправлена на 3"));
    EXPECT_TRUE(logged("Шлейф 8 удален"));
    EXPECT_EQ(loop_table[24].type, 3);
    EXPECT_EQ(loop_table[24].group, 2);
    EXPECT_EQ(loop_table[3].type, 3);
    EXPECT_EQ(loop_table[3].group, 3);
    EXPECT_EQ(loop_table[8].type, EMPTY_TYPE);
    EXPECT_GE(config_state, 2);
    EXPECT_EQ(t.input[2], 20);
    // Once repaired, nothing more to say.
    log_history_clear();
    build_attachment();
    EXPECT_TRUE(log_history().empty());
}

// Deleting the radio device on input 3 empties both of its loops, 3 and 4, and clears bit 2 of
// addressable_loops.
TEST_F(Connections, DeletingDevicesAndExpanders) {
    keys({K4_ESC});
    attach_radio(3);
    // The pool string given to the loop's message must be released with the loop, and the check
    // below expects it in the pool's first slot.
    loop_table[3].own_msg[0] = pool_add("Радио");
    delete_loop(3);
    EXPECT_EQ(loop_table[3].type, EMPTY_TYPE);
    EXPECT_EQ(loop_table[4].type, EMPTY_TYPE);
    EXPECT_FALSE(general_settings.addressable_loops >> 2 & 1);
    EXPECT_EQ(string_pool.get0(0), nullptr) << "its notification released";
    InputTable t = build_attachment();
    EXPECT_EQ(t.input[3], 0);
    EXPECT_EQ(t.input[4], 0);
    // The last loop of an expander leaves the expander connected; deleting the expander takes
    // its loops.
    attach_extender(2);
    // The expander stays on input 2 after its last loop goes. Only delete_extender removes it, and
    // that takes any loop still in 20..29 with it, such as 28.
    attach_loop(21);
    attach_loop(22);
    delete_loop(21);
    delete_loop(22);
    t = build_attachment();
    EXPECT_EQ(t.input[2], 20);
    attach_loop(28);
    // delete_extender returns -1 when it deleted something. Afterwards bit 1 of
    // free_expander_positions marks input 2 as free again.
    EXPECT_EQ(delete_extender(20), -1);
    t = build_attachment();
    EXPECT_EQ(t.input[2], 0);
    EXPECT_EQ(loop_table[28].type, EMPTY_TYPE);
    EXPECT_EQ(expander_kinds, 0);
    EXPECT_TRUE(general_settings.free_expander_positions >> 1 & 1);
}

// An expander with no loops shows up in the current attachment, but reloading the configuration
// brings back no loop in 20..29, so input 2 reads 0.
TEST_F(Connections, AnExpanderWithoutLoopsIsForgottenWithItsConfiguration) {
    attach_extender(-2);
    EXPECT_EQ(build_attachment().input[2], 20);
    ASSERT_EQ(xml_load_config(nullptr), 0);
    config_state = 1;
    EXPECT_EQ(build_attachment().input[2], 0);
}

// On the wired expander do_unattached_cfg connects loops 21..28 only; 20 and 29 stay empty. On the
// bus expander all ten of 30..39 are connected, each with LF_ONBUS.
TEST_F(Connections, ConnectAllLoops) {
    attach_extender(2);
    EXPECT_EQ(do_unattached_cfg(20), -1);
    for (int n = 20; n <= 29; n++)
        EXPECT_EQ(loop_table[n].type != EMPTY_TYPE, n >= 21 && n <= 28) << n;
    attach_extender(-3);
    attach_loop(34);
    // Giving loop 34 type 0 shows that the call skips loops already connected rather than
    // resetting them.
    loop_table[34].type = 0;
    do_unattached_cfg(30);
    for (int n = 30; n <= 39; n++) {
        EXPECT_NE(loop_table[n].type, EMPTY_TYPE) << n;
        EXPECT_TRUE(loop_table[n].flags & LF_ONBUS) << n;
    }
    EXPECT_EQ(loop_table[34].type, 0) << "a connected loop stays as it was";
}

// ---- The screens ------------------------------------------------------------------------------

TEST_F(Connections, ScreenConnectsALoopAndAQw4WithLoops) {
    // Input 1: a wired loop. Input 2: a QW-4, then its screen: loops 21 and 23 (hot key 3).
    keys({K4_ENTER, K4_ENTER, K4_DOWN, K4_ENTER, K4_DOWN, K4_ENTER, K4_ENTER, K4_ENTER, '3', K4_ESC,
          K4_ESC});
    // do_attachments returns 0 after the final Esc. The key list walks through the panel menu, the
    // connect menu, the expander screen and its hot key '3'.
    EXPECT_EQ(do_attachments(0), 0);
    EXPECT_TRUE(seen("Подключения"));
    EXPECT_TRUE(seen("1 вход"));
    EXPECT_TRUE(seen("Enter - подключить.  ESC - выход из меню"));
    EXPECT_TRUE(seen("Удалить подключение"));
    EXPECT_TRUE(seen(" Расширитель QW-4   2 "));
    EXPECT_TRUE(seen("Подключить все шлейфы"));
    EXPECT_EQ(loop_table[1].type, 3);
    EXPECT_EQ(loop_table[21].type, 3);
    EXPECT_EQ(loop_table[23].type, 3);
    EXPECT_EQ(loop_table[22].type, EMPTY_TYPE);
    EXPECT_TRUE(seen("23 шлейф"));
    EXPECT_TRUE(traced("do_attachments"));
    EXPECT_TRUE(traced("do_attachment menu"));
    EXPECT_TRUE(traced("do_attachments end"));
    // w4_top() is -1 once no window is left open.
    EXPECT_EQ(w4_top(), -1) << "every menu closed";
}

TEST_F(Connections, DeleteMenu) {
    // Nothing to delete: no window, no key.
    keys({});
    // With nothing attached the delete menu returns 0 without drawing a screen or reading a key.
    EXPECT_EQ(del_attachment(0), 0);
    EXPECT_TRUE(script.screens.empty());
    attach_extender(2);
    attach_loop(21);
    attach_loop(22);
    attach_loop(5);
    // From the expander: its loops, hot key the last digit.
    keys({'2'});
    // From the expander menu the hot key is the loop number's last digit, so '2' deletes loop 22
    // and leaves 21.
    EXPECT_EQ(del_attachment(20), -1);
    EXPECT_TRUE(seen("Удалить"));
    EXPECT_EQ(loop_table[22].type, EMPTY_TYPE);
    EXPECT_EQ(loop_table[21].type, 3);
    // From the panel: the expander with its loops.
    keys({K4_ENTER});
    // From the panel, Enter on the expander removes it with its remaining loop 21, while the panel
    // loop 5 stays.
    EXPECT_EQ(del_attachment(0), -1);
    EXPECT_TRUE(seen("Enter - удалить расширитель и его подключения. ESC - выход из меню"));
    EXPECT_EQ(loop_table[21].type, EMPTY_TYPE);
    EXPECT_EQ(loop_table[5].type, 3);
}

// ---- Control loop and QA-3L forms -----------------------------------------------------------

TEST_F(Connections, ControlLoopVoltages) {
    // Volts are typed as text and stored in millivolts. Refused pairs show a correction box and
    // keep the default low level.
    struct Case {
        const char *low, *high;
        bool stored;
        int low_mv, high_mv;
    };
    // The table records these results: 1.00/1.05 is refused while 0.02/0.12 is stored. A low of
    // 0.01 and a high of 12.02 are refused. A high of 12.01 is accepted but stored as 12000.
    const Case cases[] = {
        {"1.00", "1.05", false, 0, 0},        {"1.00", "1.20", true, 1000, 1200},
        {"1.00", "12.01", true, 1000, 12000}, {"0.01", "5.00", false, 0, 0},
        {"1.00", "12.02", false, 0, 0},       {"2.30", "9.99", true, 2300, 9990},
        {"0.02", "0.12", true, 20, 120},
    };
    // Reading order: skip, description, name, partition, low, high (a full value goes on by
    // itself).
    const int E = K4_ENTER;
    for (const Case &c : cases) {
        // Re-attaching before each case resets the loop, so the refused rows can expect the
        // default low level of 1400.
        attach_ctl_loop(2);
        keys({E, E, E, E, c.low, c.high, K4_F10, K4_ENTER, K4_ESC, K4_ESC});
        EXPECT_EQ(do_loop_cfg(2), 0);
        EXPECT_EQ(seen("Скорректируйте контролируемые напряжения"), !c.stored)
            << c.low << " " << c.high;
        if (c.stored) {
            EXPECT_EQ(loop_table[2].lowlevel(), c.low_mv) << c.low;
            EXPECT_EQ(loop_table[2].highlevel(), c.high_mv) << c.high;
        } else {
            EXPECT_EQ(loop_table[2].lowlevel(), 1400) << "nothing stored";
        }
    }
    script = Script{};
}

// The typed name "siren" is stored upper-cased as "SIREN". The 'Y' on the first field adds
// LF_SKIP, and the resulting flags keep LF_AUTORESTORE from the attach.
TEST_F(Connections, ControlLoopFields) {
    attach_ctl_loop(3);
    // Zeroing the partition before the form shows that the typed 7 is what gets stored.
    loop_table[3].partition = 0;
    const int E = K4_ENTER;
    keys({'Y', "Сирена", E, "siren", E, "7", E, E, E, K4_CTRL('Y'), "100", E, "1234", E, 'Y'});
    // F10 is appended as a raw key after the list, ending the form.
    script.keys.push_back(K4_F10);
    EXPECT_EQ(do_loop_cfg(3), 0);
    const LoopRecord &l = loop_table[3];
    EXPECT_TRUE(seen("Шлейф контроля цепи оповещения 3"));
    EXPECT_TRUE(seen("Контролируемое напряжение, В: мин."));
    EXPECT_EQ(l.flags, LF_AUTORESTORE | LF_LOCK3B | LF_SKIP);
    EXPECT_EQ(l.partition, 7);
    EXPECT_EQ(l.breaktime, 200);
    EXPECT_EQ(l.restoretime, 25);
    EXPECT_EQ(std::string(l.devid), "SIREN");
    EXPECT_EQ(description(3).substr(0, 6), "Сирена");
    EXPECT_TRUE(traced("do_ctl_loop_cfg begin"));
    EXPECT_TRUE(traced("do_ctl_loop_cfg end"));
}

// The flags set here are partly replaced by the form: LF_AUTOTAKE is dropped and LF_ALARM_ON_2B
// comes from the final 'Y'. The guard count of 7 becomes 0.
TEST_F(Connections, QA3LForm) {
    attach_css(4);
    loop_table[4].flags = LF_LOCK3B | LF_FIRE_RESET | LF_AUTOTAKE;
    loop_table[4].num_guard_sensors = 7;
    const int E = K4_ENTER;
    // Reading order: skip, description, name, sensors, partition, double trigger.
    keys({E, E, E, K4_CTRL('Y'), "0", E, "25", "11", E, "9", E, 'Y', K4_F10});
    EXPECT_EQ(do_loop_cfg(4), 0);
    const LoopRecord &l = loop_table[4];
    EXPECT_EQ(l.num_fire_sensors, 25);
    EXPECT_EQ(l.num_guard_sensors, 0);
    EXPECT_EQ(l.partition, 9);
    EXPECT_EQ(l.flags, LF_LOCK3B | LF_FIRE_RESET | LF_ALARM_ON_2B);
    EXPECT_TRUE(seen("Введите количество извещателей - 1...99"));
}

} // namespace
