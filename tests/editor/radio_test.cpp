// The radio expander and QA-3R forms: layout per kind, the checks of the store in their order,
// the zone rules, the panic zones, the radio parameters and what reaches the model.
#include "editor/radio.h"
#include "model/descriptors.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {

// Builds expander loops straight into the model, so each case starts from the state it needs
// instead of typing it into a form.
class ExpanderForms : public EditorTest {
protected:
    // A radio expander of the kind on loop b with its zone counts.
    static LoopRecord &radio(int b, int kind, int fire, int guard) {
        // The script is set to a single Esc from its start before attach_radio is called; the
        // cases set their own keys only after setup.
        script.keys = {K4_ESC};
        script.pos = 0;
        attach_radio(b);
        // The radio parameters of loop b sit at radio[b - 1] and its record at loop_table[b]: loop
        // 3 uses radio[2] and loop_table[3].
        general_settings.radio[b - 1].subtype = (uint8_t)kind;
        LoopRecord &lp = loop_table[b];
        lp.num_fire_sensors = (uint16_t)fire;
        lp.num_guard_sensors = (uint16_t)guard;
        return lp;
    }
    static LoopRecord &qa3r(int b, int fire, int guard) {
        attach_addrwire(b);
        LoopRecord &lp = loop_table[b];
        lp.num_fire_sensors = (uint16_t)fire;
        lp.num_guard_sensors = (uint16_t)guard;
        return lp;
    }
    static void delays(LoopRecord &lp, int in_s, int out_s, ZoneSet z) {
        // Delays are held in 5-second units and integer division truncates: 10 s becomes 2.
        lp.delay_for_in = (uint8_t)(in_s / 5);
        lp.delay_for_out = (uint8_t)(out_s / 5);
        lp.set_entry_zones((uint8_t)z.e1, (uint8_t)z.e2);
        lp.set_pass_zones((uint8_t)z.p1, (uint8_t)z.p2);
    }
};

// Reading order of both forms: skip, description, name, fire zones, fire partition, guard zones,
// entry delay, exit delay, e1, e2, p1, p2; then (kind 20) net id, frequency, period, (kind 23)
// period, (not kind 23) four panic zones.
const int E = K4_ENTER;

// Each case builds loop 1, types its keys, stores with F10 and answers the box with Enter. A
// refused store must leave loop 1 byte-for-byte unchanged, and a stored one may show only a
// warning.
TEST_F(ExpanderForms, StoreChecksInOrder) {
    struct Case {
        const char *what;
        std::function<void()> setup; // loop 1
        std::vector<int> keys;       // before F10
        std::vector<const char *> boxes;
        bool stored;
        std::function<void(const LoopRecord &)> check;
    };
    // Cases that are refused need no check of their own, because the memcmp against the snapshot
    // covers them.
    auto none = [](const LoopRecord &) {};
    const std::vector<Case> cases = {
        {"QR-6: 20 + 13 zones",
         [] { radio(1, 23, 20, 13); },
         {},
         {"Общее количество датчиков не более 32,"},
         false,
         none},
        {"QR-6: 20 + 12 zones",
         [] { radio(1, 23, 20, 12); },
         {},
         {},
         true,
         [](const LoopRecord &l) { EXPECT_EQ(l.num_guard_sensors, 12); }},
        {"QR-5: 51 fire zones",
         [] { radio(1, 20, 51, 10); },
         {},
         {"Количество обслуживаемых зон каждого", "типа не более 50!"},
         false,
         none},
        {"no zone", [] { radio(1, 21, 0, 0); }, {}, {"Нет ни одной зоны"}, false, none},
        {"fire partition 8",
         [] { radio(1, 20, 10, 10).partition = 8; },
         {},
         {"Раздел пожарных зон может быть 1...7"},
         false,
         none},
        {"net id of loop 5",
         [] {
             // Loop 5 is given net id 77 first, so loop 1 reusing 77 with another frequency is
             // refused, and the message names expander 5.
             radio(5, 20, 5, 5);
             general_settings.radio[4].net_id = 77;
             general_settings.radio[4].freq_id = 3;
             radio(1, 20, 5, 5);
             general_settings.radio[0].net_id = 77;
             general_settings.radio[0].freq_id = 1;
         },
         {},
         {"Номер сети 77 уже используется расширителем 5"},
         false,
         none},
        {"frequency of loop 5",
         [] {
             // Here the net ids differ, but both loops use frequency 3.
             radio(5, 20, 5, 5);
             general_settings.radio[4].net_id = 77;
             general_settings.radio[4].freq_id = 3;
             radio(1, 20, 5, 5);
             general_settings.radio[0].net_id = 78;
             general_settings.radio[0].freq_id = 3;
         },
         {},
         {"Частотная литера 3 уже используется расширителем 5"},
         false,
         none},
        {"another kind may share the net id",
         [] {
             // Loop 5 is of kind 21, so the same net id on the kind 20 loop 1 is not a clash.
             radio(5, 21, 5, 5);
             general_settings.radio[4].net_id = 77;
             radio(1, 20, 5, 5);
             general_settings.radio[0].net_id = 77;
         },
         {},
         {},
         true,
         none},
        {"entry 12 s, exit 0",
         [] { radio(1, 20, 5, 5); },
         {E, E, E, E, E, E, '1', '2', E},
         {"Нужно задать и время входа, и время выхода", "или оставить их нулевыми"},
         false,
         none},
        {"entry 12 s, exit 7 s",
         [] { radio(1, 20, 5, 10); },
         {E, E, E, E, E, E, '1', '2', E, '7', E, '5', '5', E},
         {},
         true,
         [](const LoopRecord &l) {
             // Entered seconds are stored rounded up to 5-second units: 12 s gives 3 (15 s) and 7
             // s gives 2 (10 s).
             EXPECT_EQ(l.delay_for_in, 3);
             EXPECT_EQ(l.delay_for_out, 2);
             EXPECT_EQ(l.e1(), 55);
         }},
        {"entry zones 0 and 55 become 55 and 0",
         [] {
             // A lone second entry zone is moved into the first slot when the form stores.
             delays(radio(1, 20, 5, 10), 10, 10, {0, 55, 0, 0});
         },
         {},
         {},
         true,
         [](const LoopRecord &l) {
             EXPECT_EQ(l.e1(), 55);
             EXPECT_EQ(l.e2(), 0);
         }},
        {"entry zones 55 and 55",
         [] {
             delays(radio(1, 20, 5, 10), 10, 10, {55, 55, 0, 0});
         },
         {},
         {"Зоны входа/выхода не должны повторяться"},
         false,
         none},
        {"pass-through zone on an entry zone",
         [] {
             // Zone 55 is both e1 and p2, which gives the two-line pass-through message.
             delays(radio(1, 20, 5, 10), 10, 10, {55, 0, 0, 55});
         },
         {},
         {"Проходные зоны не должны совпадать", "с зонами входа/выхода"},
         false,
         none},
        {"pass-through zones repeated",
         [] {
             delays(radio(1, 20, 5, 10), 10, 10, {55, 0, 56, 56});
         },
         {},
         {"Проходные зоны не должны повторяться"},
         false,
         none},
        {"pass-through zones 0 and 57 become 57 and 0",
         [] {
             // A lone second pass-through zone is moved up into p1 in the same way.
             delays(radio(1, 20, 5, 10), 10, 10, {55, 56, 0, 57});
         },
         {},
         {},
         true,
         [](const LoopRecord &l) {
             EXPECT_EQ(l.p1(), 57);
             EXPECT_EQ(l.p2(), 0);
         }},
        {"zone beyond the guard zones",
         [] {
             // Ten guard zones are numbered 50...59, so 60 is past them; the next case tries 49,
             // which is below them.
             delays(radio(1, 20, 5, 10), 10, 10, {60, 0, 0, 0});
         },
         {},
         {"Допустимые номера зон входа/выхода", "и проходных зон - 50...59"},
         false,
         none},
        {"zone below 50",
         [] {
             delays(radio(1, 20, 5, 10), 10, 10, {49, 0, 0, 0});
         },
         {},
         {"и проходных зон - 50...59"},
         false,
         none},
        {"delays without an entry zone",
         [] {
             // With no entry zones, the delays are dropped with a warning, and the pass-through
             // zone 57 is cleared as well.
             delays(radio(1, 20, 5, 10), 10, 10, {0, 0, 57, 0});
         },
         {},
         {"Время входа/выхода без зон входа/выхода игнорируется"},
         true,
         [](const LoopRecord &l) {
             EXPECT_EQ(l.delay_for_in, 0);
             EXPECT_EQ(l.delay_for_out, 0);
             EXPECT_EQ(l.p1(), 0);
         }},
        {"a zone without delays",
         [] { radio(1, 20, 5, 10); },
         {E, E, E, E, E, E, E, E, '5', '5', E},
         {"Для зоны входа/выхода нужно", "указать времена входа и выхода"},
         false,
         none},
        {"panic zone 60 with 10 guard zones",
         [] {
             // panic_zones[0] belongs to loop 1; 60 is outside its guard zones 50...59.
             radio(1, 20, 5, 10);
             panic_zones[0][2] = 60;
         },
         {},
         {"Ошибочный номер зоны тревожной кнопки (брелока)"},
         false,
         none},
        {"panic zones packed",
         [] {
             // The stored panic zones are packed to the front: 59 in slot 1 and 50 in slot 6 end
             // up in slots 0 and 1, with 0 after them.
             radio(1, 20, 5, 10);
             panic_zones[0][1] = 59;
             panic_zones[0][6] = 50;
         },
         {},
         {},
         true,
         [](const LoopRecord &) {
             EXPECT_EQ(panic_zones[0][0], 59);
             EXPECT_EQ(panic_zones[0][1], 50);
             EXPECT_EQ(panic_zones[0][2], 0);
         }},
    };
    for (const Case &c : cases) {
        // Each case starts with xml_load_config(nullptr), which must return 0, before its setup
        // builds loop 1.
        ASSERT_EQ(xml_load_config(nullptr), 0);
        c.setup();
        keys({});
        script.keys = c.keys;
        // F10 stores, Enter answers whatever box appears, and the Escs leave the form and the
        // menu.
        for (int k : {K4_F10, K4_ENTER, K4_ESC, K4_ESC, K4_ESC})
            script.keys.push_back(k);
        // A snapshot of loop 1 is taken before the form runs, so that a refused store can be
        // compared byte by byte.
        LoopRecord before = loop_table[1];
        EXPECT_EQ(do_loop_cfg(1), 0);
        for (const char *b : c.boxes)
            EXPECT_TRUE(seen(b)) << c.what << ": " << b;
        if (c.stored) {
            EXPECT_TRUE(c.boxes.empty() || seen(" Внимание! ")) << c.what << ": only a warning";
            c.check(loop_table[1]);
        } else {
            EXPECT_EQ(memcmp(&before, &loop_table[1], sizeof before), 0)
                << c.what << ": nothing stored";
        }
        // w4_top() of -1 shows that every window the form opened has been closed.
        EXPECT_EQ(w4_top(), -1) << c.what;
    }
    script = Script{};
}

TEST_F(ExpanderForms, RadioFormLayoutPerKind) {
    // Kind 20 shows the net id, frequency, period and panic zones. Kind 23 shows the note on
    // remote controls and a period in minutes, but no net id or panic zones. Kind 22 shows panic
    // zones but no net id or period.
    radio(1, 20, 50, 50);
    keys({K4_ESC});
    EXPECT_EQ(do_loop_cfg(1), 0);
    for (const char *t : {" Радиорасширитель 1 - Радиосистема QR-5 ",
                          "Количество пожарных зон:", "Номер сети:", "Частотная литера:",
                          "Период выхода в эфир:", "==== Для расширителей с ПДУ/клавиатурами! ====",
                          "Зоны тревожных кнопок:", "Зоны входа/выхода:", "проходные зоны:"})
        EXPECT_TRUE(seen(t)) << t;
    EXPECT_TRUE(traced("do_radio_loop_cfg begin"));
    EXPECT_TRUE(traced("do_radio_loop_cfg end"));

    radio(3, 23, 16, 16);
    general_settings.radio[2].radio_period = 0;
    keys({K4_ESC});
    EXPECT_EQ(do_loop_cfg(3), 0);
    EXPECT_TRUE(seen("Пульты дистанционного управления (брелоки) определяются"));
    EXPECT_TRUE(seen("во время привязки (до 16 штук. Зоны 82...97)"));
    // A stored period of 0 is shown as 7 minutes.
    EXPECT_TRUE(seen("Период выхода в эфир:  7  мин.")) << "0 minutes shown as 7";
    EXPECT_FALSE(seen("Зоны тревожных кнопок:"));
    EXPECT_FALSE(seen("Номер сети:"));

    radio(5, 22, 10, 10);
    keys({K4_ESC});
    EXPECT_EQ(do_loop_cfg(5), 0);
    EXPECT_FALSE(seen("Номер сети:"));
    EXPECT_FALSE(seen("Период выхода"));
    EXPECT_TRUE(seen("Зоны тревожных кнопок:"));
}

TEST_F(ExpanderForms, RadioFieldsIntoTheModel) {
    LoopRecord &lp = radio(3, 20, 50, 50);
    // LF_LOCK3B is set only to show that storing clears it while LF_AUTOBYPASS stays.
    lp.flags = LF_AUTOBYPASS | LF_LOCK3B;
    general_settings.radio[2].radio_period = 4;
    // skip Y; fire 12; partition 5; guard 20; net id 200; frequency: "4 - ..."; period: the
    // list of seconds without "4 сек." (not the factory mode), "30 сек." picked with Up.
    keys({'Y', E, E,     "12", "5",   E,        "20", E,    E, E,     E,
          E,   E, "200", '4',  K4_UP, K4_ENTER, E,    "51", E, K4_F10});
    EXPECT_EQ(do_loop_cfg(3), 0);
    EXPECT_EQ(lp.flags, LF_AUTOBYPASS | LF_SKIP)
        << "skip from the form, auto-bypass kept, the rest cleared";
    EXPECT_EQ(lp.num_fire_sensors, 12);
    EXPECT_EQ(lp.num_guard_sensors, 20);
    EXPECT_EQ(lp.partition, 5);
    // The guard zones' partition of loop 3 is kept in the next record, loop_table[4].
    EXPECT_EQ(loop_table[4].partition, 6) << "the guard zones' partition";
    const RadioParams &rp = general_settings.radio[2];
    EXPECT_EQ(rp.net_id, 200);
    EXPECT_EQ(rp.freq_id, 4);
    // Picking the "30 сек." item stores 3.
    EXPECT_EQ(rp.radio_period, 3) << "30 s";
    EXPECT_EQ(panic_zones[2][0], 51);
    EXPECT_FALSE(seen("4 сек."));
    EXPECT_TRUE(seen("    Основная    Резервная"));
    EXPECT_TRUE(seen("600 сек. (10 мин.)"));
}

TEST_F(ExpanderForms, FieldValidators) {
    radio(1, 20, 10, 10);
    // Fire partition 8 beeps and stays; 6 is taken and shows the guard partition 7. Net id 255
    // beeps; 254 is taken and the frequency list opens (Shift-Tab goes back).
    keys({E, E, E, E, "8", E, "6", E, E, E, E, E, E, E, E, "255", "254", K4_SHIFT_TAB, K4_F10});
    factory_level = 1;
    EXPECT_EQ(do_loop_cfg(1), 0);
    // The fire partition 6 stays in loop 1, and the guard partition 7 shown for it lands in
    // loop_table[2].
    EXPECT_EQ(loop_table[1].partition, 6);
    EXPECT_EQ(loop_table[2].partition, 7);
    EXPECT_EQ(general_settings.radio[0].net_id, 254);
    EXPECT_TRUE(seen("Номер раздела:   7"));
    EXPECT_TRUE(seen("Раздел пожарных зон - 1...7"));
    EXPECT_TRUE(seen("Введите уникальный номер сети 0...254"));
}

TEST_F(ExpanderForms, QR6PeriodInMinutes) {
    radio(1, 23, 10, 10);
    // The period list of minutes: " 4 мин" is the third item.
    keys({E, E, E, E, E, E, E, E, E, E, E, E, K4_HOME, K4_DOWN, K4_DOWN, K4_ENTER, K4_F10});
    EXPECT_EQ(do_loop_cfg(1), 0);
    EXPECT_EQ(general_settings.radio[0].radio_period, 4);
}

// On a QA-3R, guard zones are numbered after the fire zones. With 30 fire and 10 guard zones they
// are 31...40, so 30 and 41 are refused, and 40 + 25 = 65 passes the limit of 64.
TEST_F(ExpanderForms, Qa3rForm) {
    struct Case {
        int fire, guard;
        ZoneSet zones;
        const char *box;
    };
    const Case cases[] = {
        {30, 10, {31, 40, 0, 0}, nullptr},
        {30, 10, {30, 0, 0, 0}, "и проходных зон - 31...40"},
        {30, 10, {41, 0, 0, 0}, "и проходных зон - 31...40"},
        {40, 25, {0, 0, 0, 0}, "не более 64 датчиков"},
        {0, 0, {0, 0, 0, 0}, "Нет ни одной зоны"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(xml_load_config(nullptr), 0);
        LoopRecord &lp = qa3r(3, c.fire, c.guard);
        delays(lp, 10, 10, c.zones);
        // F10 stores, Enter closes a box if one appears, and Esc leaves the form.
        keys({K4_F10, K4_ENTER, K4_ESC});
        EXPECT_EQ(do_loop_cfg(3), 0);
        EXPECT_TRUE(seen(" QA-3R расширитель адресный Сорель-А 3 "));
        if (c.box) {
            EXPECT_TRUE(seen(c.box)) << c.box;
        } else {
            // Zones that pass the checks are stored as they were given.
            EXPECT_EQ(lp.e1(), c.zones.e1);
            EXPECT_EQ(lp.e2(), c.zones.e2);
        }
        EXPECT_FALSE(seen("Номер сети:"));
        EXPECT_FALSE(seen("Зоны тревожных кнопок:"));
    }
    // The guard zones' help follows the fire zones; above 64 fire zones beep.
    ASSERT_EQ(xml_load_config(nullptr), 0);
    qa3r(1, 10, 10);
    // The 65 fire zones beep, so 30 is typed next; the guard help then offers 0...34 (64 - 30) and
    // numbering from 31.
    keys({E, E, E, "65", E, "30", E, K4_F10});
    EXPECT_EQ(do_loop_cfg(1), 0);
    EXPECT_EQ(loop_table[1].num_fire_sensors, 30);
    EXPECT_TRUE(seen("Введите количество зон - 0...34. Нумерация зон с 31!"));
    // F10 comes before the entry-zone field is reached, so its help never appears.
    EXPECT_TRUE(seen("Введите номер зоны или 0 - нет зон входа/выхода") == false) << "not visited";
    EXPECT_TRUE(traced("do_addrwire_cfg begin"));
}

// apply_zone_rules returns the message lines and sets the ignored flag. The zones are checked only
// when no lines come back, because a refusal may leave them as they are.
TEST(ZoneRules, Table) {
    struct Case {
        ZoneSet in, out;
        bool ignored;
        size_t lines;
    };
    const Case cases[] = {
        {{0, 55, 0, 0}, {55, 0, 0, 0}, false, 0},     {{55, 55, 0, 0}, {55, 55, 0, 0}, false, 1},
        {{55, 56, 0, 57}, {55, 56, 57, 0}, false, 0}, {{55, 0, 55, 0}, {55, 0, 55, 0}, false, 2},
        {{55, 56, 0, 56}, {55, 56, 56, 0}, false, 2}, {{55, 0, 57, 57}, {55, 0, 57, 57}, false, 1},
        {{0, 0, 57, 0}, {0, 0, 57, 0}, true, 0},
    };
    for (const Case &c : cases) {
        ZoneSet z = c.in;
        bool ignored = false;
        // The line count tells which rule fired: a repeat gives 1 line, and a pass-through zone on
        // an entry zone or a repeated one gives 2.
        auto lines = apply_zone_rules(z, ignored);
        EXPECT_EQ(lines.size(), c.lines)
            << c.in.e1 << "," << c.in.e2 << "," << c.in.p1 << "," << c.in.p2;
        EXPECT_EQ(ignored, c.ignored);
        if (c.lines == 0) {
            EXPECT_EQ(z.e1, c.out.e1);
            EXPECT_EQ(z.e2, c.out.e2);
            EXPECT_EQ(z.p1, c.out.p1);
            EXPECT_EQ(z.p2, c.out.p2);
        }
    }
}

} // namespace
