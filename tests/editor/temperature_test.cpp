// The temperature sensor form: it opens without a configuration, its layout with and without
// expert mode, every field into the model (thresholds, outputs and their states, hysteresis,
// phone, SMS times sorted), the checks in their order, switching the sensor off, and the
// notifications.
#include "editor/outputs.h"
#include "editor/temperature.h"
#include "model/descriptors.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {

// E is a short alias for the Enter key, so the key sequences below stay compact.
const int E = K4_ENTER;

// The fixture's helpers write into the global ds1820 record and read the captured screens, so each
// test sets the model first and then calls do_ds1820.
class Temperature : public EditorTest {
protected:
    // A configured sensor with thresholds, straight into the model.
    static Ds1820Record &sensor(int lowalarm, int lowlevel, int highlevel, int highalarm,
                                int hyst = 2) {
        // Only lowflag is overwritten with DS_CONFIGURED, which clears any other flag bits. The
        // thresholds are narrowed to int16_t and the hysteresis to uint8_t. Relays, phone and
        // times keep what the record held, and the returned reference lets the caller set them.
        Ds1820Record &d = ds1820;
        d.lowflag = DS_CONFIGURED;
        d.lowalarm = (int16_t)lowalarm;
        d.lowlevel = (int16_t)lowlevel;
        d.highlevel = (int16_t)highlevel;
        d.highalarm = (int16_t)highalarm;
        d.relay_hyst = (uint8_t)hyst;
        return d;
    }
    // True only when a screen was captured and the first one holds the text. The text is given in
    // CP866 and converted to UTF-8 for the search. Looking at screen 0 alone checks the form as
    // first drawn, before any key changed it.
    static bool first_shows(const std::string &cp866) {
        return !script.screens.empty() &&
               script.screens[0].find(cp866_to_utf8(cp866)) != std::string::npos;
    }
};

TEST_F(Temperature, OpensWithoutAConfiguration) {
    // With config_state 0 and the block flag 0, the form still opens and returns 0, and leaving it
    // sets the flag to 1.
    config_state = 0;
    general_settings.ds1820_flag = 0;
    keys({K4_ESC});
    EXPECT_EQ(do_ds1820(0), 0);
    EXPECT_TRUE(seen(" Датчик температуры "));
    EXPECT_TRUE(traced("do_ds1820 begin"));
    EXPECT_TRUE(traced("do_ds1820 end"));
    EXPECT_EQ(general_settings.ds1820_flag, 1) << "leaving with any key marks the block";
}

TEST_F(Temperature, Layout) {
    // Not used: the thresholds shown are 4, 6, 30, 28 whatever the record holds.
    ds1820.lowalarm = 11;
    ds1820.highalarm = 99;
    // Only Esc is pressed, so the first screen is the untouched form; expert mode is off here.
    keys({K4_ESC});
    do_ds1820(0);
    for (const char *t : {"Включить датчик:  N       Нижний порог   Верхний порог",
                          "Передача извещения, если: <=    4 °C      >=   30 °C",
                          "Управление реле, если:    <=    6 °C      >=   28 °C",
                          "Реле или выход ОК        НЕТ     вкл.    НЕТ     вкл. ",
                          "Телефон: ", "Время отправки SMS:  00:00   00:00   00:00"})
        EXPECT_TRUE(first_shows(t)) << cp866_to_utf8(t) << "\n" << script.screens[0];
    // The hysteresis row belongs to expert mode, which the second half turns on.
    EXPECT_FALSE(first_shows("Гистерезис"));

    // Relay 2 with DS_LOW_OFF shows as "2 Реле выкл.", and highrelay 6 shows as OK output 3.
    // Together with highrelay 5 being OK output 2 below, this puts relays at 1 to 3 and OK outputs
    // from 4 on.
    sensor(-5, 10, 40, 50, 3).lowrelay = 2;
    ds1820.lowflag |= DS_LOW_OFF;
    ds1820.highrelay = 6;
    // As this test shows, the byte 8 * 8 + 3 displays as 08:30, and further down 12 * 8 stands for
    // 12:00.
    ds1820.t[0] = 8 * 8 + 3;
    ds1820.phone = pool_add("+7123");
    // Expert mode adds the hysteresis row, which shows the record's 3.
    expert_level = 1;
    keys({K4_ESC});
    do_ds1820(0);
    for (const char *t :
         {"Включить датчик:  Y", "<=   -5 °C      >=   50 °C", "<=   10 °C      >=   40 °C",
          "Реле или выход ОК        2 Реле  выкл.   3 ОК    вкл. ",
          "Гистерезис возврата реле в исх.состояние:   3°C", "Телефон: +7123",
          "Время отправки SMS:  08:30   00:00   00:00"})
        EXPECT_TRUE(first_shows(t)) << cp866_to_utf8(t) << "\n" << script.screens[0];
}

// Reading order: present, lower notification, lower relay, lower output (list), its state
// (list), upper notification, upper relay, upper output, its state, (expert) hysteresis,
// phone, three times.
TEST_F(Temperature, FieldsIntoTheModel) {
    output_table[1].base_type = output_table[1].type = 0; // relay 2 is a siren: not offered
    // In the lower output list, two Downs skip the siren and land on relay 3. Up in its state list
    // gives DS_LOW_OFF. End and four Ups in the upper list reach OK output 2. Each four-digit time
    // is typed without Enter, and F10 stores.
    keys({'Y',   "5",  E, "10",           E, K4_DOWN, K4_DOWN, E,      K4_UP,
          E,     "35", E, "30",           E, K4_END,  K4_UP,   K4_UP,  K4_UP,
          K4_UP, E,    E, "+79001234567", E, "1200",  "0800",  "1200", K4_F10});
    do_ds1820(0);
    const Ds1820Record &d = ds1820;
    EXPECT_FALSE(seen("2 Реле")) << "a configured relay is not offered";
    EXPECT_EQ(d.lowflag, DS_CONFIGURED | DS_LOW_OFF);
    EXPECT_EQ(d.highflag, 0);
    EXPECT_EQ(d.lowalarm, 5);
    EXPECT_EQ(d.lowlevel, 10);
    EXPECT_EQ(d.highalarm, 35);
    EXPECT_EQ(d.highlevel, 30);
    EXPECT_EQ(d.lowrelay, 3);
    EXPECT_EQ(d.highrelay, 5) << "OK output 2";
    // Each output the sensor took is marked with type and base_type 6; output_table is indexed
    // from 0, hence n - 1.
    for (int n : {3, 5}) {
        EXPECT_EQ(output_table[n - 1].type, 6) << n;
        EXPECT_EQ(output_table[n - 1].base_type, 6) << n;
    }
    EXPECT_EQ(pool(d.phone), "+79001234567");
    // The duplicate 12:00 is dropped and the rest are sorted, so t[2] ends as 0.
    EXPECT_EQ(d.t[0], 8 * 8) << "12:00, 08:00, 12:00 become 08:00, 12:00 and none";
    EXPECT_EQ(d.t[1], 12 * 8);
    EXPECT_EQ(d.t[2], 0);
    // Without expert mode the hysteresis field is not read, so the record keeps 2.
    EXPECT_EQ(d.relay_hyst, 2);
    // A store leaves config_state at 2, while a refused form leaves it at 1 (see ChecksInOrder).
    EXPECT_EQ(config_state, 2);
    EXPECT_EQ(general_settings.ds1820_flag, 1);

    // The relays menu now shows relay 3 disabled: Down from relay 2 goes to OK output 1.
    keys({K4_DOWN, K4_DOWN, E, K4_ESC, K4_ESC});
    do_relays(0);
    EXPECT_TRUE(seen(" Выход 1 "));
    // Another output for the lower threshold: relay 3 is released.
    keys({E, E, E, K4_UP, E, E, K4_F10});
    // Up in the lower output list moves from relay 3 to relay 1. Storing then frees relay 3 and
    // claims output 1.
    do_ds1820(0);
    EXPECT_EQ(d.lowrelay, 1);
    EXPECT_EQ(output_table[2].base_type, EMPTY_TYPE);
    EXPECT_EQ(output_table[0].type, 6);
}

TEST_F(Temperature, HysteresisInExpertMode) {
    expert_level = 1;
    struct Case {
        const char *typed;
        int stored;
    };
    // Nine Enters pass the fields before the hysteresis. In these cases 9 is stored as 5 and 0 as
    // 1, so the value is held to 1...5.
    for (const Case &c : {Case{"9", 5}, Case{"0", 1}, Case{"3", 3}}) {
        sensor(4, 6, 30, 35, 2);
        // The script is reset on every case so keys and screens of the previous run do not carry
        // over; sensor rewrites the record.
        script = Script{};
        script.keys = seq({E, E, E, E, E, E, E, E, E, c.typed, K4_F10});
        do_ds1820(0);
        EXPECT_EQ(ds1820.relay_hyst, c.stored) << c.typed;
    }
}

TEST_F(Temperature, ChecksInOrder) {
    struct Case {
        const char *what;
        std::function<void()> setup;
        std::vector<const char *> box; // empty: stored
    };
    // Each case breaks one rule, and its box lines must appear; an empty box means the record
    // passes and is stored.
    const std::vector<Case> cases = {
        {"one output for both",
         [] {
             Ds1820Record &d = sensor(4, 6, 28, 30);
             d.lowrelay = d.highrelay = 1;
         },
         {"Для верхнего и нижнего порогов", "нужно использовать разные реле"}},
        {"lower notification at the lower relay level",
         [] { sensor(6, 6, 28, 30); },
         {"Нижний порог передачи извещений должен", "быть меньше уровня управления реле"}},
        {"upper relay level at the upper notification",
         [] { sensor(4, 6, 30, 30); },
         {"Верхний порог передачи извещений должен", "быть выше уровня управления реле"}},
        {"relay levels 10 and 14 with hysteresis 2",
         [] { sensor(5, 10, 14, 20, 2); },
         {"Верхний порог управления реле", "должен отличаться от нижнего", "более, чем на 4°С"}},
        {"relay levels 10 and 14 with hysteresis 1", [] { sensor(5, 10, 14, 20, 1); }, {}},
        {"below the lowest allowed",
         [] { sensor(-1, 6, 28, 30); },
         {"Температурные пороги должны", "находиться в границах 0°C...+125°C"}},
        {"above 125", [] { sensor(4, 6, 28, 126); }, {"находиться в границах 0°C...+125°C"}},
        {"the lowest allowed moved down",
         [] {
             // Lowering ds1820_minus to -20 lets a lower notification of -1 pass the range check.
             ds1820_minus = -20;
             sensor(-1, 6, 28, 30);
         },
         {}},
        {"the hysteresis of the record is clamped",
         [] { sensor(4, 6, 16, 30, 9); },
         {"более, чем на 10°С"}},
    };
    for (const Case &c : cases) {
        // Reloading the standard configuration resets the model between cases. config_state 1
        // afterwards lets a store show as 2.
        ASSERT_EQ(xml_load_config(nullptr), 0);
        config_state = 1;
        c.setup();
        script = Script{};
        script.keys = {K4_F10};
        // When a box is expected, one Esc closes it and the second leaves the form; otherwise F10
        // alone stores and leaves.
        if (!c.box.empty()) script.keys.insert(script.keys.end(), {K4_ESC, K4_ESC});
        do_ds1820(0);
        SCOPED_TRACE(c.what);
        for (const char *line : c.box)
            EXPECT_TRUE(seen(line)) << line;
        // The error title appears exactly when a box is expected.
        EXPECT_EQ(seen(" Ошибка! "), !c.box.empty());
        EXPECT_EQ(config_state, c.box.empty() ? 2 : 1);
    }
}

TEST_F(Temperature, SwitchedOffReleasesEverything) {
    Ds1820Record &d = sensor(4, 6, 28, 30);
    d.lowrelay = 1;
    d.highrelay = 4;
    for (int n : {1, 4}) {
        output_table[n - 1].type = output_table[n - 1].base_type = 6;
        output_table[n - 1].job_on = pool_add("+");
    }
    d.phone = pool_add("+7123");
    d.own_msg[2] = pool_add("холодно");
    // The four texts just added (two jobs, the phone and one message) are the last four pool
    // entries.
    int texts = string_pool.count();
    // 'N' switches the sensor off, and F10 stores that.
    keys({'N', K4_F10});
    do_ds1820(0);
    EXPECT_EQ(d.lowflag, 0);
    EXPECT_EQ(d.lowrelay, 0);
    EXPECT_EQ(d.phone, 0);
    EXPECT_EQ(d.own_msg[2], 0);
    EXPECT_EQ(d.lowalarm, 0) << "every value zeroed";
    for (int n : {1, 4}) {
        EXPECT_EQ(output_table[n - 1].base_type, EMPTY_TYPE) << n;
        EXPECT_EQ(output_table[n - 1].job_on, 0) << n;
    }
    for (int i = texts - 4; i < texts; i++)
        EXPECT_TRUE(string_pool.empty_at0(i)) << i;
    // Switching off opens no notifications form.
    EXPECT_FALSE(seen(" Индивидуальные извещения "));
}

TEST_F(Temperature, ShiftF10StoresThenOpensTheNotifications) {
    // SHIFT_F10 stores the form and then opens the notifications, where "Жарко" goes into the
    // first text and F10 keeps it.
    keys({'Y', SHIFT_F10, "Жарко", K4_F10});
    do_ds1820(0);
    EXPECT_TRUE(ds1820.lowflag & DS_CONFIGURED);
    EXPECT_TRUE(seen("Извещение о критически высокой температуре"));
    EXPECT_EQ(pool(ds1820.own_msg[0]), "Жарко");
}

TEST(SmsTimes, SortedOnceEach) {
    struct Case {
        uint8_t in[3], out[3];
    };
    // Zero counts as no time and goes to the end. A repeated time is kept once. In the last case
    // 255 is dropped, 9 is kept once, and the freed places are zero.
    const Case cases[] = {
        {{96, 64, 96}, {64, 96, 0}},
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 100, 8}, {8, 100, 0}},
        {{255, 9, 9}, {9, 0, 0}},
    };
    for (const Case &c : cases) {
        // The input is copied because the case is const and the sort works in place.
        uint8_t t[3] = {c.in[0], c.in[1], c.in[2]};
        sort_sms_times(t);
        EXPECT_EQ(std::vector<int>(t, t + 3), std::vector<int>(c.out, c.out + 3));
    }
}

} // namespace
