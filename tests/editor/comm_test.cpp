// The communication settings: the menu's items, and per form its fields, corrections,
// refusals and what reaches the model.
#include "editor/comm.h"
#include "model/descriptors.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/screen_helpers.h"

using namespace edtest;

namespace {

// Shorthand for Enter in the key lists.
const int E = K4_ENTER;

// Fixture for the communication forms. It clears the settings that the tests below change, so they
// do not carry over to later tests.
class Comm : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        // A zero pause keeps the operator choice menus from waiting during the tests.
        operator_choice_pause_ms = 0;
        options = ProgramOptions{};
    }
    void TearDown() override {
        expert_level = factory_level = 0;
        options = ProgramOptions{};
        FormTest::TearDown();
    }
    // Runs a form with the keys, then F10 and the keys after it.
    static void run(int (*form)(int), const KeyList &before, const KeyList &after = {}) {
        script_f10(before, after);
        form(0);
    }
};

// Seven items always appear. Expert level adds the two S-register items, plus the configurator
// server item when ecfg_server_present is set. The options.sph item needs factory_level as well
// and goes at position 7, before the S-registers.
TEST_F(Comm, MenuItems) {
    const std::vector<std::string> always = {"Параметры дозвона и передачи",
                                             "Настройки TCP-обмена",
                                             "Настройки Ethernet",
                                             "Настройки GPRS",
                                             "Параметры передачи SMS",
                                             "Контроль остатка средств",
                                             "Телефоны управления и прослушки GSM"};
    EXPECT_EQ(first_menu_items(do_comm_cfg), always);
    expert_level = 1;
    ecfg_server_present = true;
    std::vector<std::string> expert = always;
    expert.insert(expert.end(),
                  {"S-регистры канала ТфОП", "S-регистры канала GSM", "Сервер конфигуратора"});
    EXPECT_EQ(first_menu_items(do_comm_cfg), expert);
    ecfg_server_present = false;
    expert.pop_back();
    options.sph = true;
    EXPECT_EQ(first_menu_items(do_comm_cfg), expert) << "SPhone only in the factory mode";
    factory_level = 1;
    expert.insert(expert.begin() + 7, "SPhone");
    EXPECT_EQ(first_menu_items(do_comm_cfg), expert);
    // Without a text for protocols 11 and 14 there is no Ethernet.
    expert_level = factory_level = 0;
    // With the texts of protocols 11 and 14 removed, the Ethernet item, index 2 of the plain list,
    // goes.
    proto_types.set(11, nullptr);
    proto_types.set(14, nullptr);
    std::vector<std::string> plain = always;
    plain.erase(plain.begin() + 2);
    EXPECT_EQ(first_menu_items(do_comm_cfg), plain);
    // The guard.
    config_state = 0;
    keys({});
    do_comm_cfg(0);
    EXPECT_TRUE(logged(MSG_NO_CONFIG));
    EXPECT_TRUE(script.screens.empty());
}

TEST_F(Comm, TcpCorrections) {
    GeneralSettings &g = general_settings;
    struct Case {
        std::vector<EditorTest::K> keys; // period, confirmation, hold, retries, UDP period
        int period, cfm, hold, retries, udp;
    };
    // Worked corrections, reading each field across the cases. Period: 0 is stored, 99999 is
    // clamped to 50000. Confirmation: 2 is raised to 5. Hold: 60000 drops to 50000 and 50 rises to
    // 100. Retries: 0 becomes 1. UDP period: 7 becomes 10, while 0 stays 0.
    const Case cases[] = {
        {cat({put("0", 5), put("2", 2), put("60000", 5), put("0", 1), put("7", 4)}), 0, 5, 50000, 1,
         10},
        {cat({put("99999", 5), put("30", 2), put("50", 5), put("3", 1), put("0", 4)}), 50000, 30,
         100, 3, 0},
        {cat({put("120", 5), put("5", 2), put("2000", 5), put("9", 1), put("10", 4)}), 120, 5, 2000,
         9, 10},
    };
    for (const Case &c : cases) {
        run(do_tcp_cfg, c.keys);
        EXPECT_EQ(g.tcp_period, c.period);
        EXPECT_EQ(g.cfm_tiot, c.cfm);
        EXPECT_EQ(g.tcp_hold_time, c.hold);
        EXPECT_EQ(g.udp_retryes, c.retries);
        EXPECT_EQ(g.udp_period, c.udp);
    }
    EXPECT_TRUE(seen(" Настройки TCP-обмена "));
    EXPECT_TRUE(traced("do_tcp_cfg") && traced("do_tcp_cfg end"));
}

TEST_F(Comm, Ethernet) {
    GeneralSettings &g = general_settings;
    // The packed forms of the addresses typed in the first case, as its stored vector shows.
    const uint32_t A = 0xC0A80105, M = 0xFFFFFF00, G = 0xC0A80101, D1 = 0x08080808;
    struct Case {
        const char *what;
        uint32_t ip, mask, gate, dns1, dns2; // before
        std::vector<EditorTest::K> keys;
        std::vector<uint32_t> stored; // ip, mask, gateway, dns1, dns2; empty: refused
        const char *box = nullptr;
    };
    const int Y = K4_CTRL('Y');
    // With DHCP on ("Y") all five addresses are stored as zero. A DNS typed only in the second
    // field moves to the first. Refusing static mode with no address keeps every value and shows
    // the box.
    const std::vector<Case> cases = {
        {"static address",
         0,
         0,
         0,
         0,
         0,
         {"N", Y, "192.168.1.5", E, Y, "255.255.255.0", E, Y, "192.168.1.1", E, Y, "8.8.8.8", E},
         {A, M, G, D1, 0},
         nullptr},
        {"DHCP stores zeros whatever was there", A, M, G, 0, 0, {"Y"}, {0, 0, 0, 0, 0}, nullptr},
        {"a lone DNS 2 moves to DNS 1",
         A,
         M,
         G,
         0,
         0,
         {E, E, E, E, E, Y, "8.8.8.8", E},
         {A, M, G, D1, 0},
         nullptr},
        {"DNS 0.0.0.0 is stored as 0",
         A,
         M,
         G,
         D1,
         0,
         {E, E, E, E, Y, "0.0.0.0", E},
         {A, M, G, 0, 0},
         nullptr},
        {"no DHCP without an address",
         0,
         0,
         0,
         0,
         0,
         {"N"},
         {},
         "Если не используется DHCP, нужно обязательно указать"},
    };
    for (const Case &c : cases) {
        // Each case installs its own "before" values, so the refused case can compare against
        // them.
        g.eth_ip = c.ip, g.eth_mask = c.mask, g.eth_gate = c.gate, g.eth_dns1 = c.dns1,
        g.eth_dns2 = c.dns2;
        // After F10, Enter closes a possible message box and the two Escs leave the form and the
        // menu.
        run(do_ether_cfg, c.keys, {E, K4_ESC, K4_ESC});
        std::vector<uint32_t> now = {g.eth_ip, g.eth_mask, g.eth_gate, g.eth_dns1, g.eth_dns2};
        if (c.stored.empty())
            EXPECT_EQ(now, (std::vector<uint32_t>{c.ip, c.mask, c.gate, c.dns1, c.dns2})) << c.what;
        else
            EXPECT_EQ(now, c.stored) << c.what;
        if (c.box) {
            EXPECT_TRUE(seen(c.box)) << c.what;
        }
    }
}

TEST_F(Comm, EthernetFieldsFollowDhcp) {
    general_settings.eth_ip = 0;
    // DHCP: the address rows show the one line; N brings the fields and labels back.
    keys({"N", K4_ESC, K4_ESC});
    std::vector<std::string> screens;
    // The probe saves a terminal dump each time it is called. The first two dumps show the form
    // with DHCP on and then after N.
    script.probe = [&](size_t) { screens.push_back(memterm_dump()); };
    do_ether_cfg(0);
    ASSERT_GE(screens.size(), 2u);
    const std::string automatic =
        cp866_to_utf8("IP адрес модуля, маска подсети, IP адрес шлюза получаются автоматически");
    EXPECT_NE(screens[0].find(automatic), std::string::npos);
    EXPECT_EQ(screens[0].find(cp866_to_utf8("Маска подсети:")), std::string::npos);
    EXPECT_EQ(screens[1].find(automatic), std::string::npos);
    EXPECT_NE(screens[1].find(cp866_to_utf8("Маска подсети:")), std::string::npos);
    // A wrong address beeps and keeps the cursor: Esc then leaves without storing.
    general_settings.eth_ip = 0xC0A80105;
    general_settings.eth_mask = 0xFFFFFF00;
    run(do_ether_cfg, {E, K4_CTRL('Y'), "0.1.2.3", E, E}, {K4_ESC, K4_ESC});
    EXPECT_EQ(general_settings.eth_mask, 0xFFFFFF00u);
    EXPECT_EQ(general_settings.eth_ip, 0xC0A80105u);
}

TEST_F(Comm, GprsOperatorChoice) {
    // With both access points empty, the form offers an operator menu for SIM-A and then for
    // SIM-B.
    for (auto &a : apn_sets)
        a = ApnSet{};
    // A, then B without A's operator: МТС and Билайн.
    std::vector<std::string> b_items;
    keys({E, E, K4_F10});
    // probe_menu captures the lines of the second menu, the one for SIM-B. It lacks the operator
    // already taken for SIM-A.
    probe_menu(&b_items, 1);
    do_gprs_cfg(0);
    EXPECT_EQ(apn_sets[0].name, "internet.mts.ru");
    EXPECT_EQ(apn_sets[0].user, "mts");
    EXPECT_EQ(apn_sets[1].name, "internet.beeline.ru");
    EXPECT_EQ(apn_sets[1].pass, "beeline");
    EXPECT_EQ(b_items, (std::vector<std::string>{
                           "Выберите оператора SIM-B", "", "Билайн", "МегаФон", "Tele2", "",
                           "ESC - отказаться от выбора", "(можно ввести данные вручную)"}));
    // Esc in both choices, then Esc in the form: the choice counts as a change only when made.
    for (auto &a : apn_sets)
        a = ApnSet{};
    keys({K4_ESC, K4_ESC, K4_ESC});
    do_gprs_cfg(0);
    EXPECT_FALSE(seen("Выход по Esc приведет к потере изменений."));
    // Picking an operator for SIM-A and then leaving makes the form warn about losing changes, and
    // nothing is stored.
    keys({E, K4_ESC, K4_ESC, K4_ESC});
    do_gprs_cfg(0);
    EXPECT_TRUE(seen("Выход по Esc приведет к потере изменений."));
    EXPECT_EQ(apn_sets[0].name, "");
    // An access point already named: no choice.
    apn_sets[1].name = "apn.b";
    keys({K4_ESC});
    do_gprs_cfg(0);
    EXPECT_FALSE(seen("Выберите оператора SIM-A"));
}

TEST_F(Comm, GprsFields) {
    const std::string long_apn = "internet.very-long-operator-name.ru.xyz"; // 39 characters
    ASSERT_EQ(long_apn.size(), 39u);
    struct Case {
        const char *what;
        bool kazakh, expert;
        std::vector<EditorTest::K> keys;
        std::function<void()> check;
        const char *box = nullptr;
    };
    const int Y = K4_CTRL('Y');
    // The return time is stored in tens of minutes: 37 becomes 4, and 9999 becomes 250, the value
    // of 2500. Emptying the main name also empties its user and password. A reserve name without a
    // main name is refused.
    const std::vector<Case> cases = {
        {"the whole 39 characters of an APN name",
         false,
         false,
         {Y, long_apn.c_str()},
         [&] { EXPECT_EQ(apn_sets[0].name, long_apn); }},
        {"a name removed takes its user and password",
         false,
         false,
         {Y, E, "u2", E, "p2"},
         [] {
             EXPECT_EQ(apn_sets[0].name, "");
             EXPECT_EQ(apn_sets[0].user, "");
             EXPECT_EQ(apn_sets[0].pass, "");
         }},
        {"user and password trimmed",
         false,
         false,
         {E, Y, "user", E, Y, "pass"},
         [] {
             EXPECT_EQ(apn_sets[0].user, "user");
             EXPECT_EQ(apn_sets[0].pass, "pass");
         }},
        {"reserve without the main name",
         true,
         false,
         {Y, E, E, E, E, E, E, "res"},
         [] {},
         "Нельзя задавать резервную APN"},
        {"return time above 2500",
         true,
         false,
         {E, E, E, E, E, E, E, E, E, "9999", E},
         [] { EXPECT_EQ(general_settings.apn_time, 250); }},
        {"return time 37 minutes",
         true,
         false,
         {E, E, E, E, E, E, E, E, E, "37", E},
         [] { EXPECT_EQ(general_settings.apn_time, 4); }},
        {"DNS servers, the second moves up",
         false,
         true,
         {E, E, E, E, E, E, Y, E, Y, "10.0.0.1", E},
         [] {
             EXPECT_EQ(pool(general_settings.gprs_dns1), "10.0.0.1");
             EXPECT_EQ(general_settings.gprs_dns2, 0);
         }},
        {"DNS of two blanks becomes 0.0.0.0 and no text",
         false,
         true,
         {E, E, E, E, E, E, Y, "  ", E},
         [] { EXPECT_EQ(general_settings.gprs_dns1, 0); }},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(xml_load_config(nullptr), 0);
        config_state = 1;
        // The reserve-name and return-time cases run with kazakh_style on. The DNS cases run with
        // expert_level on, so their rows are in the form.
        kazakh_style = c.kazakh;
        expert_level = c.expert;
        // Each case starts from the same three access points and the same first DNS text.
        apn_sets[0] = ApnSet{"internet", "u", "p"};
        apn_sets[1] = ApnSet{"apn.b", "", ""};
        apn_sets[2] = ApnSet{};
        general_settings.gprs_dns1 = pool_add("10.9.9.9");
        run(do_gprs_cfg, c.keys, c.box ? KeyList{E, K4_ESC, K4_ESC} : KeyList{});
        c.check();
        if (c.box) {
            EXPECT_TRUE(seen(c.box)) << c.what;
            // A refused form leaves the main name as it was set before the case.
            EXPECT_EQ(apn_sets[0].name, "internet") << c.what << ": nothing stored";
        }
    }
    kazakh_style = false;
    // A DNS text that is not an address beeps and keeps the cursor.
    expert_level = 1;
    general_settings.gprs_dns1 = pool_add("10.9.9.9");
    // A DNS text that is not an address keeps the cursor, so Esc leaves the stored text unchanged.
    run(do_gprs_cfg, {E, E, E, E, E, E, K4_CTRL('Y'), "dns.host", E}, {K4_ESC, K4_ESC});
    EXPECT_EQ(pool(general_settings.gprs_dns1), "10.9.9.9");
}

TEST_F(Comm, DialingPageOne) {
    GeneralSettings &g = general_settings;
    // Reading order: attempts, rounds, faults, first number, dialing, pause, PSTN check, check
    // period, GSM switch, CSD A, CSD B, forced return, test transition, PIN A, PIN B, Ademco,
    // CSD, voice, repeats, no-channel signal.
    struct Case {
        const char *what;
        std::vector<EditorTest::K> keys;
        std::function<void()> check;
        const char *box = nullptr;
    };
    const int Y = K4_CTRL('Y');
    // The check period is stored in tens, rounded up: 7 becomes 1 and 15 becomes 2, while 2500 is
    // capped at 200. A PIN is stored with bit 0x8000 set, and an emptied PIN as 0. Limits out of
    // range keep the old 40, 41 and 4. Repeats of 0 become 1, and 9 become 5.
    const std::vector<Case> cases = {
        {"counts, first number, pause",
         {"5", E, "3", E, "9", E, "Y", E, "12", E},
         [&] {
             EXPECT_EQ(g.dial_attempts, 5);
             EXPECT_EQ(g.dial_rounds, 3);
             EXPECT_EQ(g.dial_faults, 9);
             EXPECT_TRUE(g.flags_a & FA_RESET_TO_FIRST_PHONE);
             EXPECT_EQ(g.dial_delay, 12);
         }},
        {"pulse dialing from the list, no PSTN check", with(enters(4), {K4_DOWN, E, E, "N"}),
         [&] {
             EXPECT_TRUE(g.flags_a & FA_PULSE);
             EXPECT_TRUE(g.flags_b & FB_LAZY_CHECK);
         }},
        {"check period 7 becomes 10", with(enters(7), {"7"}),
         [&] { EXPECT_EQ(g.phone_check_period, 1); }},
        {"check period 15 becomes 20", with(enters(7), {"15"}),
         [&] { EXPECT_EQ(g.phone_check_period, 2); }},
        {"check period 2500 becomes 2000", with(enters(7), {K4_CTRL('Y'), "2500", K4_SHIFT_TAB}),
         [&] { EXPECT_EQ(g.phone_check_period, 200); }},
        {"CSD of SIM-B V.110", with(enters(10), {K4_DOWN, E}),
         [&] { EXPECT_EQ(g.gsm_csd_proto & 3, 2); }},
        {"PINs", with(enters(13), {"1234", Y}),
         [&] {
             EXPECT_EQ(g.pin1, 0x8000 | 1234);
             EXPECT_EQ(g.pin2, 0);
         }},
        {"a PIN with a blank between digits", with(enters(13), {"12", K4_RIGHT, "4"}), [] {},
         "Ошибочный PIN-код SIM-A"},
        {"a PIN of SIM-B with two digits", with(enters(14), {"12"}), [] {},
         "Ошибочный PIN-код SIM-B"},
        {"test transition without a forced return", with(enters(11), {"0", E, "7", E}), [] {},
         "Указан период тестового перехода от SIM-A к SIM-B!"},
        {"limits out of range keep the old values; repeats corrected",
         with(enters(15), cat({put("101", 3), put("0", 3), put("11", 3), put("0", 1)})),
         [&] {
             EXPECT_EQ(g.max_ademco_per_seanse, 40);
             EXPECT_EQ(g.max_csd_per_seanse, 41);
             EXPECT_EQ(g.max_voice_per_seanse, 4);
             EXPECT_EQ(g.voice_msg_repts, 1);
         }},
        {"limits within range; repeats 9 become 5",
         with(enters(15), cat({put("100", 3), put("1", 3), put("10", 3), put("9", 1)})),
         [&] {
             EXPECT_EQ(g.max_ademco_per_seanse, 100);
             EXPECT_EQ(g.max_csd_per_seanse, 1);
             EXPECT_EQ(g.max_voice_per_seanse, 10);
             EXPECT_EQ(g.voice_msg_repts, 5);
         }},
        {"no-channel signal 200", with(enters(19), {"200", E}),
         [&] { EXPECT_EQ(g.nocommunications_sound_time, 200); }},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(xml_load_config(nullptr), 0);
        config_state = 1;
        // Each case resets the fields that the cases check, so refusals can be compared with a
        // copy.
        g.max_ademco_per_seanse = 40, g.max_csd_per_seanse = 41, g.max_voice_per_seanse = 4;
        g.gsm_sima_timer = 0, g.gsm_simb_timer = 0, g.pin1 = g.pin2 = 0;
        g.flags_a &= ~(FA_PULSE | FA_RESET_TO_FIRST_PHONE);
        g.flags_b &= ~FB_LAZY_CHECK;
        g.gsm_csd_proto = 0;
        // The copy lets a refused case compare the whole settings structure byte for byte.
        GeneralSettings before = g;
        run(do_dial_cfg, c.keys, c.box ? KeyList{E, K4_ESC, K4_ESC} : KeyList{});
        if (c.box) {
            EXPECT_TRUE(seen(c.box)) << c.what;
            EXPECT_EQ(memcmp(&before, &g, sizeof g), 0) << c.what << ": nothing stored";
        } else {
            c.check();
            EXPECT_FALSE(seen(" Ошибка! ")) << c.what;
        }
    }
    EXPECT_TRUE(seen(" Параметры дозвона и передачи "));
}

// Member pointers let one loop drive fields of the same width. A value is either stored as typed
// or refused, leaving the old one in place.
TEST_F(Comm, DialingFieldRefusals) {
    GeneralSettings &g = general_settings;
    struct Case {
        int field; // Enter presses before it
        const char *value;
        bool factory;
        bool refused;
        uint16_t GeneralSettings::*var;
    };
    using G = GeneralSettings;
    auto sima = &G::gsm_sima_timer;
    // Outside factory mode a SIM-A timer of 29 is refused; 30 and 0 are accepted. Factory mode
    // accepts 29.
    const Case cases[] = {
        {11, "29", false, true, sima},
        {11, "30", false, false, sima},
        {11, "29", true, false, sima},
        {11, "0", false, false, sima},
    };
    for (const Case &c : cases) {
        factory_level = c.factory;
        g.*c.var = 500;
        // F10 leaves the field through its check: a refusal keeps the cursor, and Esc leaves.
        run(do_dial_cfg, with(enters(c.field), {c.value}), {K4_ESC, K4_ESC});
        EXPECT_EQ(g.*c.var, c.refused ? 500 : atoi(c.value)) << c.value;
    }
    struct ByteCase {
        int field;
        const char *value;
        bool refused;
        uint8_t GeneralSettings::*var;
    };
    // A SIM-B timer of 31 is refused and 30 accepted; the signal field accepts 255 and refuses
    // 256.
    const ByteCase bytes[] = {
        {12, "31", true, &G::gsm_simb_timer},
        {12, "30", false, &G::gsm_simb_timer},
        {19, "256", true, &G::nocommunications_sound_time},
        {19, "255", false, &G::nocommunications_sound_time},
    };
    factory_level = 0;
    for (const ByteCase &c : bytes) {
        // Resets the SIM-A timer, which the last case of the first loop left at 0.
        g.gsm_sima_timer = 500;
        g.*c.var = 7;
        run(do_dial_cfg, with(enters(c.field), {c.value}), {K4_ESC, K4_ESC});
        EXPECT_EQ(g.*c.var, c.refused ? 7 : atoi(c.value)) << c.value;
    }
}

TEST_F(Comm, DialingPageTwo) {
    GeneralSettings &g = general_settings;
    expert_level = 1;
    struct Case {
        const char *what;
        std::vector<EditorTest::K> keys; // on page 2
        std::vector<int> stored;         // seconds; empty: unchanged
        const char *box = nullptr;
    };
    // Times are typed in minutes and stored in seconds, e.g. 960 → 57600. F2 loads 2, 30 and 480
    // minutes. The order 10, 5 is refused by the ratio check, and an out-of-range 300 makes F10 do
    // nothing.
    const std::vector<Case> cases = {
        {"10, 5, 480 refused",
         {"10", E, "5", E, "480", E, K4_F10, E, K4_ESC, K4_ESC},
         {},
         "Нарушено отношение времен"},
        {"F2 gives 2, 30, 480", {K4_F2, K4_F10}, {120, 1800, 28800}, nullptr},
        {"out of range: F10 does nothing", {"300", E, K4_F10, K4_ESC, K4_ESC}, {}, nullptr},
        {"5, 10, 960 with PgUp, then page 1 again",
         {"5", E, "10", E, "960", E, K4_PGUP, K4_ESC},
         {300, 600, 57600},
         nullptr},
    };
    for (const Case &c : cases) {
        g.min_active_settle_time = 60, g.min_settle_time = 120, g.max_settle_time = 180;
        script = Script{};
        // PgDn goes first to reach page 2, and the case's keys are appended raw without the
        // helper's F10.
        script.keys.push_back(K4_PGDN);
        for (const auto &k : c.keys)
            script.keys.insert(script.keys.end(), k.k.begin(), k.k.end());
        do_dial_cfg(0);
        std::vector<int> now = {g.min_active_settle_time, g.min_settle_time, g.max_settle_time};
        EXPECT_EQ(now, (c.stored.empty() ? std::vector<int>{60, 120, 180} : c.stored)) << c.what;
        if (c.box) {
            EXPECT_TRUE(seen(c.box)) << c.what;
        }
        EXPECT_TRUE(seen(" Параметры дозвона и передачи 2 ")) << c.what;
        EXPECT_TRUE(seen(" Параметры дозвона и передачи 1 ")) << c.what;
    }
    // Outside expert mode PgDn does nothing and F10 leaves.
    expert_level = 0;
    keys({K4_PGDN, K4_F10});
    do_dial_cfg(0);
    EXPECT_FALSE(seen(" Параметры дозвона и передачи 2 "));
}

TEST_F(Comm, Sms) {
    GeneralSettings &g = general_settings;
    g.flags_a &= ~FA_INVERSE;
    g.flags_b |= FB_REPLYTRANSLIT;
    // A wait time of 255 is stored. 'Y' sets FA_INVERSE and 'N' clears FB_REPLYTRANSLIT.
    run(do_sms_cfg, cat({put("4", 2), put("2", 2), put("6", 2), put("255", 3), {"Y", "N"}}));
    EXPECT_EQ(g.sms_attempts, 4);
    EXPECT_EQ(g.sms_rounds, 2);
    EXPECT_EQ(g.sms_faults, 6);
    EXPECT_EQ(g.waittime, 255);
    EXPECT_TRUE(g.flags_a & FA_INVERSE);
    EXPECT_FALSE(g.flags_b & FB_REPLYTRANSLIT);
    // 256 beeps: the cursor stays and Esc leaves without storing.
    run(do_sms_cfg, {E, E, E, "256", E}, {K4_ESC, K4_ESC});
    EXPECT_EQ(g.waittime, 255);
}

TEST_F(Comm, Balance) {
    GeneralSettings &g = general_settings;
    struct Case {
        const char *what;
        std::vector<EditorTest::K>
            keys; // request A, group A, minimum A, request B, ..., period, sound
        std::function<void()> check;
        const char *box = nullptr;
    };
    const int Y = K4_CTRL('Y');
    // The period is typed as hours and minutes and stored in quarters of an hour, e.g. 48:07 → 192
    // and 12:37 → 50, which reads back as 12:30. 00:05 is raised to one quarter, 48:08 is refused
    // as too long, and 60 minutes as a bad format.
    const std::vector<Case> cases = {
        {"SIM-A request",
         {"*100#", E, "3", Y, "-50", E, E, E, E, Y, "4807", "Y"},
         [&] {
             EXPECT_EQ(pool(g.ussd_req[0]), "*100#");
             EXPECT_EQ(g.ussd_group[0], 3);
             EXPECT_EQ(g.minmoney[0], -50);
             EXPECT_EQ(g.ussd_req[1], 0);
             EXPECT_EQ(g.ussd_period, 192);
             EXPECT_EQ(g.ussd_sound & 1, 1);
         }},
        {"00:05 becomes 00:15",
         {E, E, E, E, E, E, Y, "0005"},
         [&] { EXPECT_EQ(g.ussd_period, 1); }},
        {"12:37 is stored as 12:30",
         {E, E, E, E, E, E, Y, "1237"},
         [&] { EXPECT_EQ(g.ussd_period, 50); }},
        {"48:08 is too long", {E, E, E, E, E, E, Y, "4808"}, [] {}, "Не более 48 часов"},
        {"minutes 60", {E, E, E, E, E, E, Y, "0160"}, [] {}, "Неверный формат времени"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(xml_load_config(nullptr), 0);
        config_state = 1;
        g.ussd_period = 96;
        run(do_ussd_cfg, c.keys, c.box ? KeyList{E, K4_ESC, K4_ESC} : KeyList{});
        if (c.box) {
            EXPECT_TRUE(seen(c.box)) << c.what;
            EXPECT_EQ(g.ussd_period, 96) << c.what;
        } else {
            c.check();
        }
    }
    EXPECT_TRUE(seen("24:00")) << "period 96 shows 24:00";
    // A group of 6 and a minimum beyond 32000 keep the cursor without a sound.
    g.ussd_req[1] = pool_add("*102#");
    g.ussd_group[1] = 2;
    // A group of 6 is refused and the old group 2 stays. A minimum of 32001 is refused likewise.
    run(do_ussd_cfg, {E, E, E, E, "6", E}, {K4_ESC, K4_ESC});
    EXPECT_EQ(g.ussd_group[1], 2);
    run(do_ussd_cfg, {E, E, E, E, E, "32001", E}, {K4_ESC, K4_ESC});
    EXPECT_EQ(pool(g.ussd_req[1]), "*102#");
    // An emptied request leaves no text.
    run(do_ussd_cfg, {E, E, E, Y});
    EXPECT_EQ(g.ussd_req[1], 0);
}

TEST_F(Comm, ControlAndListeningPhones) {
    GeneralSettings &g = general_settings;
    // Row order: control phone, listening phone, its warning.
    const int Y = K4_CTRL('Y');
    // Starting loudmask at 0xFF shows that the form rebuilds it, as bit n for the n-th listening
    // phone.
    g.loudmask = 0xFF;
    run(do_phones_cfg, {"10",
                        E, // the longest listening time
                        "+79001112233",
                        E,
                        E,
                        E, // row 1: a control phone
                        "89002223344",
                        E,
                        E,
                        "N", // row 2: a control phone
                        E,
                        "84951234567",
                        E,
                        "Y", // row 3: a listening phone, warned
                        E,
                        E,
                        E, // row 4: nothing
                        E,
                        "84957654321",
                        E,
                        "Y",
                        "Y"}); // row 5: a listening phone, warned; SMS
    EXPECT_EQ(g.max_tap_time, 10);
    ASSERT_EQ(ctlphones.count(), 2);
    EXPECT_EQ(std::string(ctlphones.get0s(0)), "+79001112233");
    EXPECT_EQ(std::string(ctlphones.get0s(1)), "89002223344");
    ASSERT_EQ(tap_phones.count(), 2);
    EXPECT_EQ(std::string(tap_phones.get0s(0)), "84951234567");
    EXPECT_EQ(std::string(tap_phones.get0s(1)), "84957654321");
    EXPECT_EQ(g.loudmask, 3) << "the listening phones of rows 3 and 5 are positions 0 and 1";
    EXPECT_TRUE(g.flags_a & FA_UNK_SMS_REDIRECT);
    // Without control phones the SMS redirection goes; "ANY" is dropped outside the factory mode.
    run(do_phones_cfg, {E, Y, E, E, E, Y});
    EXPECT_EQ(ctlphones.count(), 0);
    EXPECT_FALSE(g.flags_a & FA_UNK_SMS_REDIRECT);
    ctlphones.clear();
    // Outside factory mode a stored "ANY" is dropped, leaving no control phones.
    ctlphones.add("ANY");
    run(do_phones_cfg, {});
    EXPECT_EQ(ctlphones.count(), 0);
    EXPECT_FALSE(g.flags_a & FA_UNK_SMS_REDIRECT);
    factory_level = 1;
    ctlphones.add("ANY");
    run(do_phones_cfg, {});
    EXPECT_EQ(std::string(ctlphones.get0s(0)), "ANY");
    factory_level = 0;
    // The time: 60 is refused.
    run(do_phones_cfg, {"60", E}, {E, K4_ESC, K4_ESC});
    EXPECT_TRUE(seen("Максимальное время прослушки"));
    EXPECT_EQ(g.max_tap_time, 10);
    // A phone that does not begin with a digit or '+' beeps: the cursor stays.
    ctlphones.clear();
    run(do_phones_cfg, {E, Y, "-12", E}, {K4_ESC, K4_ESC});
    EXPECT_EQ(ctlphones.count(), 0);
}

TEST_F(Comm, CountryCodeAfterShiftF10) {
    GeneralSettings &g = general_settings;
    memset(g.country_code, 0, sizeof g.country_code);
    g.icity = 0;
    // Shift-F10 opens the country code form from the phones form. The typed 7 is stored as "+7",
    // and the digit is stored as the character '8'.
    keys({SHIFT_F10, "7", E, "8", K4_F10});
    do_phones_cfg(0);
    EXPECT_STREQ(g.country_code, "+7");
    EXPECT_EQ(g.icity, '8');
    EXPECT_TRUE(seen("Телефонный код страны:  +"));
    // An emptied code clears both.
    keys({K4_CTRL('Y'), K4_F10});
    do_country_cfg(0);
    EXPECT_EQ(g.country_code[0], 0);
    EXPECT_EQ(g.icity, 0);
    // The digit shows 0 when none is set.
    keys({"375", E, K4_F10});
    do_country_cfg(0);
    EXPECT_STREQ(g.country_code, "+375");
    EXPECT_EQ(g.icity, '0');
}

TEST_F(Comm, SpecialPhones) {
    struct Case {
        const char *what;
        std::vector<EditorTest::K> keys;
        std::vector<std::string> stored; // empty with count 1: the list switched off
        int count;
        const char *box = nullptr;
    };
    // An empty row between phones is skipped, giving a count of 2. 'N' switches the list off,
    // which is stored as count 1 with the first byte still 0xFF. 19 characters fit, and 20 are
    // refused with nothing stored.
    const std::vector<Case> cases = {
        {"two phones, an empty row between",
         {"+7900123", E, E, "8495"},
         {"+7900123", "8495"},
         2,
         nullptr},
        {"N switches the list off", {"+7900123", E, "N"}, {}, 1, nullptr},
        {"19 characters fit", {"1234567890123456789"}, {"1234567890123456789"}, 1, nullptr},
        {"20 characters are refused, not cut",
         {"12345678901234567890", E},
         {},
         0,
         "Номер не может быть длиннее 19 символов"},
    };
    for (const Case &c : cases) {
        // Filling with 0xFF makes it visible which phone slots the form wrote.
        memset(special_phones, 0xFF, sizeof special_phones);
        special_phone_count = 0;
        run(do_sphone_cfg, c.keys, c.box ? KeyList{E, K4_ESC, K4_ESC} : KeyList{});
        EXPECT_EQ(special_phone_count, c.count) << c.what;
        if (c.box) {
            EXPECT_TRUE(seen(c.box)) << c.what;
        }
        if (c.count == 1 && c.stored.empty()) {
            EXPECT_EQ(special_phones[0][0], 0xFF) << c.what;
        }
        for (size_t i = 0; i < c.stored.size(); i++)
            EXPECT_STREQ((const char *)special_phones[i], c.stored[i].c_str()) << c.what;
    }
    // The switched-off list shows N and is stored so again.
    memset(special_phones, 0xFF, sizeof special_phones);
    special_phone_count = 1;
    keys({K4_F10});
    do_sphone_cfg(0);
    EXPECT_EQ(special_phone_count, 1);
    EXPECT_EQ(special_phones[0][0], 0xFF);
    EXPECT_TRUE(seen(" SPhone "));
}

TEST_F(Comm, ConfiguratorServer) {
    GeneralSettings &g = general_settings;
    struct Case {
        const char *what;
        std::vector<EditorTest::K> keys; // address, port, phone 1, phone 2
        std::vector<std::string> texts;  // stored address, act1, act2; empty: refused
        const char *box = nullptr;
    };
    const int Y = K4_CTRL('Y');
    // The host name is stored in lower case and the second phone moves up when the first is
    // emptied. Port 79 and the name my--host are refused. An empty address empties all three
    // texts.
    const std::vector<Case> cases = {
        {"a host name in lower case, phone 2 moves up",
         {Y, "Cfg.Example.ORG", E, "24335", E, Y, E, Y, "+7900"},
         {"cfg.example.org", "+7900", ""},
         nullptr},
        {"port 79 refused", {Y, "10.0.0.1", E, "79", E}, {}, "Ошибочный порт подключения"},
        {"a bad name refused", {Y, "my--host", E}, {}, "Ошибка в адресе/имени сервера"},
        {"an empty address empties the server", {Y}, {"", "", ""}, nullptr},
    };
    for (const Case &c : cases) {
        ecfg_server_texts.clear();
        ecfg_server_texts.set(0, "old.example.org");
        ecfg_server_texts.set(1, "+111");
        // Each case starts from the same address, phone and port, so refused cases compare against
        // them.
        g.port = 24335;
        run(do_ecfg_cfg, c.keys, c.box ? KeyList{E, K4_ESC, K4_ESC} : KeyList{});
        std::vector<std::string> now = {ecfg_server_texts.get0s(0), ecfg_server_texts.get0s(1),
                                        ecfg_server_texts.get0s(2)};
        if (c.texts.empty()) {
            EXPECT_EQ(now, (std::vector<std::string>{"old.example.org", "+111", ""})) << c.what;
            EXPECT_TRUE(seen(c.box)) << c.what;
        } else {
            EXPECT_EQ(now, c.texts) << c.what;
        }
    }
    keys({E, K4_ESC, K4_ESC});
    do_ecfg_cfg(0);
    EXPECT_TRUE(seen("Введите номер порта подключения (обычно 24335)"));
}

} // namespace
