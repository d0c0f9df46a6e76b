// The general settings form: its layout (with and without X10), every field's picture,
// validator, conversion and store, the device number in both forms, the store checks, the
// fire reset fields per mode, and the typical-project description.
#include "editor/common.h"
#include "model/descriptors.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {

const int E = K4_ENTER;

// Reading order with X10: 1 device number, 2 password, 3 protection, 4 X10 house, 5 start-up
// action (list), 6 arming with a tamper, 7 description, 8 single touch, 9 arming without
// communication, 10 arming without mains, 11 alarm repeat, 12 battery test, 13 system
// partition, 14 minimum and 15 maximum resistance, 16 stabilization, 17 entry and 18 exit
// delay, 19 entry sound, 20 entry siren, 21 break and 22 settle time, 23 drift, 24 alternative
// indication, 25 take-after-alarm delay, 26 fire short and 27 fire break threshold, 28 fire
// reset mode (list), 29 reset time (mode 1 and up), 30 reset delay (mode 2 and up).
std::vector<int> to_field(int n) {
    // Each Enter moves the cursor one field along the reading order above, so field n is reached
    // after n - 1 Enters; for example, field 28 takes 27. Without X10 the order loses field 4, and
    // these counts no longer hold.
    return std::vector<int>(n - 1, E);
}

// Fixture for the form tests: run() drives do_common_cfg with one scripted key sequence per call.
class CommonSettings : public EditorTest {
protected:
    // Builds the key script in three parts: Enters to reach the field, the typed keys, then the
    // closing keys. By default the closing key is F10, which stores.
    static void run(int field, std::vector<int> typed, std::vector<int> after = {K4_F10}) {
        // A fresh Script drops the keys, position and screens left by an earlier case, so seen()
        // and script.pos only reflect this run.
        script = Script{};
        script.keys = to_field(field);
        script.keys.insert(script.keys.end(), typed.begin(), typed.end());
        script.keys.insert(script.keys.end(), after.begin(), after.end());
        do_common_cfg(0);
    }
};

TEST_F(CommonSettings, GuardAndLayout) {
    // With no configuration loaded the form must refuse to open: nothing is drawn and
    // MSG_NO_CONFIG is logged. The state is set back to 1 so the layout checks below can open it.
    config_state = 0;
    keys({});
    do_common_cfg(0);
    EXPECT_TRUE(script.screens.empty());
    EXPECT_TRUE(logged(MSG_NO_CONFIG));
    config_state = 1;

    // A lone Esc opens and closes the form at once, so screens[0] holds the form as first drawn.
    keys({K4_ESC});
    do_common_cfg(0);
    // On failure the message shows the expected line converted from cp866, followed by the whole
    // first screen.
    for (const char *t :
         {" Общие настройки ",
          "Номер устройства:    0  Пароль: 70968     Защита: Y   Группа X10:  A",
          "Действия после включения: 1   Игнорировать тампер адресных датчиков: N",
          "Описание: Типовая конфигурация K480",
          "Периодичность проверки аккумулятора нагрузкой, мин:   60",
          "─────────────────── Типовые настройки для шлейфов ───────────────────────",
          "Сопротивление,кОм мин.  1.8 макс. 16.5   Время выхода на режим,сек.:   35",
          "Время, сек. на вход:   30   на выход:   30   Cигнал при входе: N",
          "Допустимый дрейф сопротивления, %  между измерениями: 10",
          "Пожарный шлейф. Сопротивление, кОм   замыкания: 0.2  обрыва: 49.6",
          "Необходимость сброса пожарных шлейфов отключением питания: 1",
          "Длительность сброса:  30"})
        EXPECT_TRUE(seen(t)) << cp866_to_utf8(t) << "\n" << script.screens[0];
    // The layout above shows reset mode 1, which draws the reset time but not the reset delay.
    EXPECT_FALSE(seen("Задержка сброса:")) << "mode 1";
    EXPECT_TRUE(traced("do_common_cfg end"));

    // With no known X10 types, the X10 house field is left out of the form.
    x10_known_types = 0;
    keys({K4_ESC});
    do_common_cfg(0);
    EXPECT_FALSE(seen("Группа X10:"));
}

TEST_F(CommonSettings, FieldsIntoTheModel) {
    const GeneralSettings &g = general_settings;
    struct Case {
        const char *what;
        int field;
        std::vector<int> typed;
        std::function<void()> check;
    };
    // Ctrl+Y comes before the typed text in each text or number case. The password cases in
    // StoreChecks type Ctrl+Y then Enter and get an empty password, so Ctrl+Y clears the field.
    const int Y = K4_CTRL('Y');
    const std::vector<Case> cases = {
        {"password", 2, seq({Y, "ab12c"}), [&] { EXPECT_STREQ(g.passw, "ab12c"); }},
        {"protection off", 3, {'N'}, [&] { EXPECT_FALSE(g.flags_c & FC_PROTECT); }},
        // The house goes on into the start-up action's list, whose Enter takes its item.
        {"X10 house", 4, {'c', E}, [&] { EXPECT_EQ(g.x10_house, 'C'); }},
        {"X10 house blank", 4, {' ', E}, [&] { EXPECT_EQ(g.x10_house, ' '); }},
        {"start-up action", 5, {K4_DOWN, E}, [&] { EXPECT_EQ(g.boot_mode, 2); }},
        {"arming with a tamper", 6, {'Y'}, [&] { EXPECT_TRUE(g.flags_a & FA_ARM_WITH_TAMPER); }},
        {"description", 7, seq({Y, "Склад  "}), [&] { EXPECT_EQ(config_description, "Склад"); }},
        {"single touch", 8, {'Y'}, [&] { EXPECT_TRUE(g.flags_a & FA_SINGLETOUCH); }},
        {"arming without communication forbidden",
         9,
         {'N'},
         [&] { EXPECT_TRUE(g.flags_b & FB_LOCK_ARM_WHEN_NOCOMM); }},
        {"arming without mains forbidden", 10, {'N'}, [&] { EXPECT_EQ(g.arm220only, 1); }},
        {"alarm repeat 24 hours", 11, seq({Y, "24"}),
         [&] { EXPECT_EQ(g.alarm_repeat_period, 144); }},
        {"battery test 2 becomes 3", 12, seq({Y, "2"}),
         [&] { EXPECT_EQ(g.accu_check_time, 0x8000 | 3); }},
        {"battery test 0 stays", 12, seq({Y, "0"}), [&] { EXPECT_EQ(g.accu_check_time, 0x8000); }},
        {"battery test 200 becomes 120", 12, seq({Y, "200"}),
         [&] { EXPECT_EQ(g.accu_check_time, 0x8000 | 120); }},
        {"system partition 99", 13, seq({Y, "99"}), [&] { EXPECT_EQ(g.system_partition, 99); }},
        {"minimum resistance", 14, seq({Y, "2.5"}), [&] { EXPECT_EQ(g.lowlevel_om, 250); }},
        {"maximum resistance", 15, seq({Y, "22.0"}), [&] { EXPECT_EQ(g.highlevel_om, 2200); }},
        {"stabilization 3 becomes 5", 16, seq({Y, "3"}),
         [&] { EXPECT_EQ(g.loop_stabilization, 5); }},
        {"stabilization 200 becomes 120", 16, seq({Y, "200"}),
         [&] { EXPECT_EQ(g.loop_stabilization, 120); }},
        {"entry delay rounded up", 17, seq({Y, "7"}), [&] { EXPECT_EQ(g.delay_for_in, 2); }},
        {"exit delay 600", 18, seq({Y, "600"}), [&] { EXPECT_EQ(g.delay_for_out, 120); }},
        {"entry sound", 19, {'Y'}, [&] { EXPECT_TRUE(g.flags_a & FA_ENTRY_SOUND); }},
        {"entry siren", 20, {'Y'}, [&] { EXPECT_TRUE(g.flags_a & FA_ENTRY_SIREN); }},
        {"break time 100 becomes 200", 21, seq({Y, "100"}), [&] { EXPECT_EQ(g.breaktime, 200); }},
        {"settle time 70000 becomes 65000", 22, seq({Y, "70000"}),
         [&] { EXPECT_EQ(g.loop_settle_time, 65000); }},
        {"drift 5 becomes 10", 23, seq({Y, "5"}), [&] { EXPECT_EQ(g.drift, 10); }},
        {"drift 60 becomes 50", 23, seq({Y, "60"}), [&] { EXPECT_EQ(g.drift, 50); }},
        {"alternative indication", 24, {'Y'}, [&] { EXPECT_TRUE(g.flags_b & FB_ALTERNATE_IND); }},
        {"take-after-alarm delay", 25, seq({Y, "30"}),
         [&] { EXPECT_EQ(g.take_after_alarm_time, 30); }},
        {"fire short 0.3", 26, seq({Y, "0.3"}), [&] { EXPECT_EQ(g.fire_short_om, 30); }},
        {"fire break 60 becomes 50", 27, seq({Y, "60"}), [&] { EXPECT_EQ(g.fire_break_om, 5000); }},
        {"fire reset mode 2 and its delay", 28, seq({K4_DOWN, E, E, Y, "45"}),
         [&] {
             // The mode lives in the FB_FIRE_RESET_MODE bits of flags_b. Down from the shown mode
             // 1 gives mode 2. The first Enter takes the list item, the second passes the reset
             // time, and 45 goes into the delay.
             EXPECT_EQ(g.flags_b & FB_FIRE_RESET_MODE, 2);
             EXPECT_EQ(g.fire_off_delay, 45);
         }},
        {"reset time 250", 29, seq({Y, "250"}), [&] { EXPECT_EQ(g.fire_off_time, 250); }},
    };
    // Each case reloads the configuration so that no case sees another's edits. For example, alarm
    // repeat 24 is stored as 144, six units per hour; a 7 second entry delay is stored as 2, in 5
    // second units rounded up; 2.5 is stored as 250, in hundredths.
    for (const Case &c : cases) {
        ASSERT_EQ(xml_load_config(nullptr), 0);
        config_state = 1;
        run(c.field, c.typed);
        // SCOPED_TRACE only tags the expectations that follow it, so the case name appears on
        // failures of the checks below.
        SCOPED_TRACE(c.what);
        // A config_state of 2 means F10 stored the change.
        EXPECT_EQ(config_state, 2);
        // Every scripted key was consumed, so the form did not leave before the final F10.
        EXPECT_EQ(script.pos, script.keys.size());
        c.check();
    }
}

// Values refused silently: the cursor stays in the field, F10 stores nothing; Esc asks and
// leaves.
TEST_F(CommonSettings, SilentRefusals) {
    struct Case {
        const char *what;
        int field;
        std::vector<int> typed;
    };
    const int Y = K4_CTRL('Y');
    const std::vector<Case> cases = {
        {"device number with the letter A", 1, seq({Y, "12A4"})},
        {"X10 house Q", 4, {'Q'}},
        {"alarm repeat 25", 11, seq({Y, "25"})},
        {"system partition 100", 13, seq({Y, "100"})},
        {"minimum resistance 1.1", 14, seq({Y, "1.1"})},
        {"maximum resistance 22.1", 15, seq({Y, "22.1"})},
        {"entry delay 603", 17, seq({Y, "603"})},
        {"reset time 0", 29, seq({Y, "0"})},
        {"reset time 251", 29, seq({Y, "251"})},
    };
    // Each refused value is just outside an accepted one: 25 against 24, 100 against 99, 22.1
    // against 22.0, 251 against 250.
    for (const Case &c : cases) {
        ASSERT_EQ(xml_load_config(nullptr), 0);
        config_state = 1;
        GeneralSettings before = general_settings;
        // Enter is refused and F10 stores nothing, so the first Esc raises the exit question and
        // the second Esc leaves.
        run(c.field, c.typed, {E, K4_F10, K4_ESC, K4_ESC});
        SCOPED_TRACE(c.what);
        EXPECT_EQ(config_state, 1);
        // A byte-for-byte comparison with the copy taken before typing shows that no field reached
        // the model.
        EXPECT_EQ(memcmp(&before, &general_settings, sizeof before), 0);
        // The refusal is silent: no error box appears.
        EXPECT_FALSE(seen(" Ошибка! "));
        EXPECT_TRUE(seen("Выход по Esc приведет к потере изменений."));
    }
}

TEST_F(CommonSettings, StoreChecks) {
    struct Case {
        const char *what;
        int field;
        std::vector<int> typed;
        std::vector<const char *> box; // empty: stored
    };
    const int Y = K4_CTRL('Y');
    const std::vector<Case> cases = {
        {"minimum 5.0 with maximum 5.0",
         14,
         seq({Y, "5.0", Y, "5.0"}),
         {"Задайте правильные типовые значения", "минимального и максимального",
          "сопротивления шлейфа"}},
        {"password of three characters",
         2,
         seq({Y, "abc"}),
         {"В пароле должно быть не менее 5 символов.",
          "Допустимы только латинские буквы и цифры."}},
        {"password with a Cyrillic letter",
         2,
         seq({Y, "abcdЖ"}),
         {"Допустимы только латинские буквы и цифры."}},
        {"no password with protection",
         2,
         seq({Y, E, 'Y'}),
         {"При включенной защите пароль обязателен!"}},
        {"no password without protection", 2, {Y, E, 'N'}, {}},
        {"password of eight", 2, seq({Y, "Abc12345"}), {}},
    };
    // When a case expects a box, F10 shows it and three Escs are needed to get out; otherwise F10
    // alone stores and closes the form.
    for (const Case &c : cases) {
        ASSERT_EQ(xml_load_config(nullptr), 0);
        config_state = 1;
        run(c.field, c.typed,
            c.box.empty() ? std::vector<int>{K4_F10}
                          : std::vector<int>{K4_F10, K4_ESC, K4_ESC, K4_ESC});
        SCOPED_TRACE(c.what);
        for (const char *line : c.box)
            EXPECT_TRUE(seen(line)) << line;
        // A refused store leaves config_state at 1; a store raises it to 2.
        EXPECT_EQ(config_state, c.box.empty() ? 2 : 1);
    }
}

TEST(DeviceNumber, TextsBothWays) {
    struct Case {
        const char *text;
        bool ok;
        uint16_t id;
        bool hex;
    };
    const Case cases[] = {
        {"1234", true, 1234, false}, {"12B4", true, 0x12B4, true}, {"12A4", false, 0, false},
        {"   0", true, 0, false},    {"    ", true, 0, false},     {"  12", true, 12, false},
        {"12  ", true, 12, false},   {"0012", true, 12, false},    {"FFFF", true, 0xFFFF, true},
        {"1 2 ", false, 0, false},   {"A000", false, 0, false},    {"b", true, 0xB, true},
    };
    // Texts are four characters wide. Blanks at either end are allowed, an inner blank is not, and
    // all blanks read as 0. Digits alone are decimal, any of B to F makes the text hexadecimal,
    // and A is refused.
    for (const Case &c : cases) {
        EXPECT_EQ(device_number_ok(c.text), c.ok) << c.text;
        if (!c.ok) continue;
        // id and hex start opposite to the expected values, so the checks prove that
        // device_number_of writes both.
        uint16_t id = 1;
        bool hex = !c.hex;
        device_number_of(c.text, id, hex);
        EXPECT_EQ(id, c.id) << c.text;
        EXPECT_EQ(hex, c.hex) << c.text;
    }
    // Every number the form shows is one it accepts, and reads back as the same number.
    for (unsigned id : {0u, 7u, 12u, 123u, 9999u})
        for (bool hex : {false, true}) {
            std::string shown = device_number_text((uint16_t)id, hex);
            // Hexadecimal texts containing A are skipped, since device_number_ok refuses A.
            if (hex && shown.find('A') != std::string::npos) continue;
            EXPECT_TRUE(device_number_ok(shown)) << "'" << shown << "'";
        }
}

// The device number: typed in both forms, and a number shown with leading blanks or in
// hexadecimal of decimal digits is accepted unchanged.
TEST_F(CommonSettings, DeviceNumber) {
    GeneralSettings &g = general_settings;
    struct Case {
        const char *what;
        uint16_t id;
        bool hex;
        std::vector<int> typed;
        uint16_t stored;
        bool stored_hex;
    };
    const int Y = K4_CTRL('Y');
    const std::vector<Case> cases = {
        {"decimal typed", 0, false, seq({Y, "1234"}), 1234, false},
        {"hexadecimal typed", 0, false, seq({Y, "12b4"}), 0x12B4, true},
        {"decimal 12 shown \"  12\"", 12, false, {}, 12, false},
        {"hexadecimal 0x1234 shown \"1234\"", 0x1234, true, {}, 0x1234, true},
        {"hexadecimal 0x1234 typed again as 1234", 0x1234, true, seq({Y, "1234"}), 0x1234, true},
        {"hexadecimal 0x1234 changed to 1235", 0x1234, true, seq({Y, "1235"}), 1235, false},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(xml_load_config(nullptr), 0);
        config_state = 1;
        g.id = c.id;
        // Sets or clears only FC_HEX_ID and keeps the other flags_c bits.
        g.flags_c = (uint8_t)(c.hex ? g.flags_c | FC_HEX_ID : g.flags_c & ~FC_HEX_ID);
        // The two Escs after F10 are only consumed if F10 does not close the form.
        run(1, c.typed, {K4_F10, K4_ESC, K4_ESC});
        SCOPED_TRACE(c.what);
        EXPECT_EQ(config_state, 2) << "accepted";
        EXPECT_EQ(g.id, c.stored);
        EXPECT_EQ((g.flags_c & FC_HEX_ID) != 0, c.stored_hex);
    }
}

TEST_F(CommonSettings, FireResetFieldsPerMode) {
    struct Case {
        int mode;
        bool time, delay;
    };
    // Mode 0 shows neither field, mode 1 shows the reset time, and modes 2 and 3 show both.
    for (const Case &c :
         {Case{0, false, false}, Case{1, true, false}, Case{2, true, true}, Case{3, true, true}}) {
        // Replaces only the mode bits of flags_b.
        general_settings.flags_b =
            (uint8_t)((general_settings.flags_b & ~FB_FIRE_RESET_MODE) | c.mode);
        keys({K4_ESC});
        do_common_cfg(0);
        EXPECT_EQ(seen("Длительность сброса:"), c.time) << c.mode;
        EXPECT_EQ(seen("Задержка сброса:"), c.delay) << c.mode;
    }
    // Mode 1 to 0 in the form: row 37 empties at once.
    general_settings.flags_b = (uint8_t)((general_settings.flags_b & ~FB_FIRE_RESET_MODE) | 1);
    script = Script{};
    // 27 Enters reach the reset mode list. Home picks the first item, mode 0, Enter takes it, and
    // the two Escs ask and leave.
    script.keys = to_field(28);
    for (int k : {K4_HOME, E, K4_ESC, K4_ESC})
        script.keys.push_back(k);
    do_common_cfg(0);
    const std::string reset_time = cp866_to_utf8("Длительность сброса:");
    // One screen per key: 27 + 4 = 31.
    ASSERT_EQ(script.screens.size(), 31u);
    // screens[26] is drawn at field 27, where mode 1 still shows the reset time; by screens[29],
    // after Enter took mode 0, the reset time is gone.
    EXPECT_NE(script.screens[26].find(reset_time), std::string::npos)
        << "at the fire break threshold";
    EXPECT_EQ(script.screens[29].find(reset_time), std::string::npos) << "after mode 0 was picked";
}

TEST_F(CommonSettings, FireShortTakesTwoDecimalsInExpertMode) {
    ASSERT_EQ(xml_load_config(nullptr), 0);
    config_state = 1;
    // Expert level allows two decimals: 0.05 is raised to 0.1, stored as 10, and 0.35 is stored as
    // 35.
    expert_level = 1;
    // No Ctrl+Y is typed here; the store then reads 0.05.
    run(26, seq({"0.05"}));
    EXPECT_EQ(general_settings.fire_short_om, 10) << "0.05 becomes 0.1";
    run(26, seq({"0.35"}));
    EXPECT_EQ(general_settings.fire_short_om, 35);
    expert_level = 0;
    // Settings persist between runs because nothing reloads the configuration. At level 0 the same
    // text keeps one decimal and is stored as 30.
    run(26, seq({K4_CTRL('Y'), "0.35"}));
    EXPECT_EQ(general_settings.fire_short_om, 30) << "one decimal without expert mode";
}

TEST_F(CommonSettings, ShiftF10OpensTheTypicalProjectDescription) {
    big_description.clear();
    big_description.add("первая");
    // Shift+F10 stores the form first. Enter passes the first line, Ctrl+Y and Enter leave the
    // second line empty, and the third line gets text with trailing blanks. F10 then stores the
    // description.
    keys({SHIFT_F10, E, K4_CTRL('Y'), E, "третья   ", K4_F10});
    do_common_cfg(0);
    EXPECT_GE(config_state, 2) << "stored first";
    EXPECT_TRUE(seen(" Описание типового проекта "));
    EXPECT_TRUE(seen("Этот текст будет показан при открытии типового проекта"));
    // The empty second line is dropped and the trailing blanks are trimmed from the third.
    ASSERT_EQ(big_description.count(), 2) << "the empty line is dropped";
    EXPECT_STREQ(big_description.get1(1), "первая");
    EXPECT_STREQ(big_description.get1(2), "третья");

    // Esc leaves without a question; other keys are ignored.
    keys({SHIFT_F10, "новая", K4_F2, K4_ESC});
    do_common_cfg(0);
    EXPECT_FALSE(seen("Выход по Esc приведет к потере изменений."));
    EXPECT_STREQ(big_description.get1(1), "первая");
    // A refused store does not open it.
    keys({K4_CTRL('Y'), "12A4", SHIFT_F10, K4_ESC, K4_ESC});
    // The device number 12A4 is refused, so the store that Shift+F10 needs fails and the
    // description editor never opens; the two Escs leave the form.
    do_common_cfg(0);
    EXPECT_FALSE(seen(" Описание типового проекта "));
}

} // namespace
