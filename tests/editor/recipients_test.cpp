// Recipients and delivery directions: the chain walks (circular and out-of-range links), the
// list, deleting, the protocol check, the general form's store (the chain rebuilt, a refused
// store that changes nothing) and the direction form's fields and checks.
#include "device/device.h"
#include "editor/comm.h"
#include "editor/recipients.h"
#include "model/descriptors.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/screen_helpers.h"

using namespace edtest;

namespace {

const int E = K4_ENTER;
const int Y = K4_CTRL('Y');

class Recipients : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        operator_choice_pause_ms = direction_choice_pause_ms = 0;
        test_period_warning_shown = false;
    }
    void TearDown() override {
        expert_level = 0;
        FormTest::TearDown();
    }
    // Recipient r with the directions (number, protocol) chained in this order.
    static void recipient(int r, std::vector<std::pair<int, int>> dirs, uint8_t delivery = 5) {
        RecipientRecord &rc = recpt[r - 1];
        rc = RecipientRecord{};
        rc.id = (uint8_t)r;
        rc.delivery = delivery;
        rc.lfirst = dirs.empty() ? 0 : (uint8_t)dirs[0].first;
        for (size_t i = 0; i < dirs.size(); i++) {
            DirectionRecord &d = log_channel[dirs[i].first - 1];
            d = DirectionRecord{};
            d.number = (uint8_t)(dirs[i].first - 1);
            d.recipient = (uint8_t)r;
            d.proto = (uint8_t)dirs[i].second;
            d.altchan = i + 1 < dirs.size() ? (uint8_t)dirs[i + 1].first : 0;
            phone_lists[dirs[i].first - 1][0].clear();
            phone_lists[dirs[i].first - 1][1].clear();
            server_lists[dirs[i].first - 1].clear();
            if (is_network_proto(dirs[i].second))
                for (int k = 0; k < 4; k++)
                    d.uport[k] = d.tport[k] = DEFAULT_SERVER_PORT;
        }
    }
    static std::string list_text(const CSArray &l) {
        std::string s;
        for (int i = 0; i < l.count(); i++)
            s += std::string(i ? "," : "") + l.get0s(i);
        return s;
    }
    // Protocols of a recipient's chain, as digits.
    static std::string chain_protocols(int r) {
        std::string s;
        for (int d : direction_chain(r))
            s += "0123456789ABCDEF"[log_channel[d - 1].proto & 15];
        return s;
    }
    // Keys from the start of the general form to its protocol field: description, mandatory
    // delivery, the filter (its list of groups opens: Enter keeps it), the template (its list
    // opens: Enter keeps it), the partitions, the encryption (its list opens: Tab leaves it).
    static KeyList to_protocols() { return {E, E, E, E, E, K4_TAB}; }
};

TEST_F(Recipients, ChainWalksStopAtCirclesAndStrangers) {
    struct Case {
        const char *what;
        int lfirst;
        std::vector<std::pair<int, int>> links; // direction, altchan (owned by recipient 1)
        std::vector<int> chain;
    };
    const Case cases[] = {
        {"a plain chain", 2, {{2, 5}, {5, 0}}, {2, 5}},
        {"a circle of two", 1, {{1, 2}, {2, 1}}, {1, 2}},
        {"a direction pointing at itself", 3, {{3, 3}}, {3}},
        {"a circle back to the middle", 1, {{1, 2}, {2, 3}, {3, 2}}, {1, 2, 3}},
        {"altchan 10", 4, {{4, 10}}, {4}},
        {"altchan 255", 4, {{4, 255}}, {4}},
        {"lfirst 0", 0, {{1, 0}}, {}},
        {"lfirst 12", 12, {{1, 0}}, {}},
        {"into another recipient's direction", 1, {{1, 6}}, {1}},
        {"lfirst at another recipient's direction", 6, {{1, 0}}, {}},
    };
    for (const Case &c : cases) {
        for (auto &d : log_channel)
            d = DirectionRecord{};
        recpt[0] = RecipientRecord{};
        recpt[0].id = 1;
        recpt[0].lfirst = (uint8_t)c.lfirst;
        for (auto [d, alt] : c.links) {
            log_channel[d - 1].recipient = 1;
            log_channel[d - 1].altchan = (uint8_t)alt;
        }
        log_channel[5].recipient = 2; // direction 6 is recipient 2's
        log_channel[5].altchan = 1;
        EXPECT_EQ(direction_chain(1), c.chain) << c.what;
    }
    EXPECT_TRUE(direction_chain(0).empty());
    EXPECT_TRUE(direction_chain(6).empty());
}

TEST_F(Recipients, DeletingACircularChainClearsOnlyItsOwn) {
    recipient(1, {{1, 7}, {2, 3}});
    log_channel[1].altchan = 1; // 2 -> 1: a circle
    recipient(2, {{3, 4}});
    phone_lists[0][0].add("+7900");
    phone_lists[2][0].add("+7911");
    recpt_descriptions.set(0, "Первый");
    // Enter is "no"; the Cyrillic д is "yes".
    keys({E});
    EXPECT_EQ(recpt_delete(0), 0);
    EXPECT_EQ(recpt[0].id, 1);
    EXPECT_TRUE(seen("Вы действительно хотите удалить получателя 1?"));
    EXPECT_TRUE(seen("(y/Y или д/Н. Enter = Нет)"));
    keys({"д"});
    EXPECT_EQ(recpt_delete(0), -1);
    EXPECT_EQ(recpt[0].id, 0);
    EXPECT_EQ(log_channel[0].recipient, 0);
    EXPECT_EQ(log_channel[1].recipient, 0);
    EXPECT_EQ(phone_lists[0][0].count(), 0);
    EXPECT_EQ(std::string(recpt_descriptions.get0s(0)), "");
    EXPECT_EQ(log_channel[2].recipient, 2) << "recipient 2's direction stays";
    EXPECT_EQ(list_text(phone_lists[2][0]), "+7911");
    // A link out of range ends the walk too.
    recipient(1, {{1, 7}});
    log_channel[0].altchan = 200;
    keys({"Y"});
    EXPECT_EQ(recpt_delete(0), -1);
    EXPECT_EQ(log_channel[0].recipient, 0);
    EXPECT_GE(config_state, 2);
}

TEST_F(Recipients, ListAndMenu) {
    recipient(2, {{1, 7}});
    EXPECT_EQ(first_menu_items(do_recpts),
              (std::vector<std::string>{"1 получатель  ", "2 получатель +", "3 получатель  ",
                                        "4 получатель  ", "5 получатель  "}));
    EXPECT_EQ(general_settings.recpt_count, 2);
    EXPECT_TRUE(traced("do_recpts") && traced("do_recpts end"));
    // Recipient 2's menu; its delete goes back to the list, which shows the blank marker.
    std::vector<std::string> items;
    keys({K4_DOWN, E, K4_DOWN, K4_DOWN, E, "Y", K4_ESC});
    probe_menu(&items, 6);
    do_recpts(0);
    EXPECT_TRUE(seen(" Получатель 2 "));
    EXPECT_TRUE(seen("Направления доставки"));
    EXPECT_EQ(recpt[1].id, 0);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[1], "2 получатель  ");
    EXPECT_EQ(general_settings.recpt_count, 0);
}

TEST_F(Recipients, ProtocolCheck) {
    struct Case {
        const char *text;
        int available;
        bool accepted;
        int free;
        std::vector<const char *> box; // nothing: a silent refusal or an acceptance
    };
    const Case cases[] = {
        {"4,5", 9, true, 7, {}},
        {"5,6",
         9,
         false,
         7,
         {"Можно использовать только один протокол из", "CSD, резерв Contact ID",
          "SMS в формате Contact ID", "Пейджинговое сообщение"}},
        {"6,A", 9, false, 7, {"Можно использовать только один протокол из"}},
        {"2,7", 9, true, 7, {}},
        {"2,8", 9, true, 7, {}},
        {"2,4",
         9,
         false,
         7,
         {"Речевые извещения не могут использоваться",
          "совместно с цифровыми протоколами передачи!"}},
        {"0,1",
         9,
         false,
         7,
         {"Можно использовать только один протокол из", "Голосовое сообщение",
          "Contact ID по телефонной линии"}},
        {"3,3", 9, false, 8, {" Внимание! ", "Повторно указан протокол", "GPRS (пульт)"}},
        {"3,F", 9, false, 0, {}},
        {"3,x", 9, false, 0, {}},
        {" , , ", 9, false, 9, {"Нет ни одного протокола"}},
        {"3,7", 1, false, -1, {}},
        {"3,7", 2, true, 0, {}},
        {"E", 9, true, 8, {}},
    };
    for (const Case &c : cases) {
        keys({E});
        int free = 0;
        EXPECT_EQ(check_protocol_text(c.text, c.available, &free) == 0, c.accepted) << c.text;
        if (!c.box.empty() || c.accepted || c.free) {
            EXPECT_EQ(free, c.free) << c.text;
        }
        for (const char *b : c.box)
            EXPECT_TRUE(seen(b)) << c.text << ": " << b;
        EXPECT_EQ(script.screens.size(), c.box.empty() ? 0u : 1u) << c.text << ": one box or none";
    }
}

TEST_F(Recipients, NewRecipientFromATypicalVariant) {
    // The variants: 0 "3", 1 "3,6", 2 "B,3", 3 "1", 4 "4,6", 5 "7", 6 "8,7".
    struct Case {
        int variant;
        std::string chain;
        uint8_t delivery;
    };
    const Case cases[] = {{5, "7", 0}, {1, "36", 5}, {6, "87", 5}};
    for (const Case &c : cases) {
        ASSERT_EQ(xml_load_config(nullptr), 0);
        config_state = 1;
        KeyList k(c.variant, K4_DOWN);
        k.push_back(E);
        script_f10(k);
        recpt_general_cfg(0);
        EXPECT_TRUE(seen("Выберите типовой вариант связи"));
        EXPECT_TRUE(seen("ESC - отказаться от ввода получателя"));
        EXPECT_EQ(recpt[0].id, 1) << c.variant;
        EXPECT_EQ(chain_protocols(1), c.chain) << c.variant;
        EXPECT_EQ(recpt[0].delivery, c.delivery) << c.variant;
        EXPECT_EQ(recpt[0].msgfilter & (1u | 1u << 17), 1u | 1u << 17);
    }
    // The GPRS direction of variant 1 got the standard ports; the chain's links and numbers.
    std::vector<int> chain = direction_chain(1);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(recpt[0].lfirst, chain[0]);
    EXPECT_EQ(log_channel[chain[0] - 1].altchan, chain[1]);
    EXPECT_EQ(log_channel[chain[1] - 1].altchan, 0);
    EXPECT_EQ(log_channel[chain[0] - 1].number, chain[0] - 1);
    // Esc in the variants: no recipient.
    ASSERT_EQ(xml_load_config(nullptr), 0);
    config_state = 1;
    keys({K4_ESC});
    recpt_general_cfg(2);
    EXPECT_EQ(recpt[2].id, 0);
}

TEST_F(Recipients, NetworkDirectionsGetStandardPorts) {
    recpt_variant_desc.clear();
    recpt_variant_seq.clear();
    script_f10({E, E, E, E, E, K4_TAB, "3"});
    recpt_general_cfg(0);
    std::vector<int> chain = direction_chain(1);
    ASSERT_EQ(chain.size(), 1u);
    const DirectionRecord &d = log_channel[chain[0] - 1];
    EXPECT_EQ(d.proto, 3);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(d.uport[k], DEFAULT_SERVER_PORT);
        EXPECT_EQ(d.tport[k], DEFAULT_SERVER_PORT);
    }
}

TEST_F(Recipients, ReorderingKeepsEachProtocolsSettings) {
    recipient(1, {{2, 3}, {4, 7}});
    server_lists[1].add("10.0.0.1");
    log_channel[1].test_period = 60;
    log_channel[1].tport[0] = 5000;
    phone_lists[3][0].add("+79001234567");
    log_channel[3].b.smscode = 2;
    recipient(2, {{1, 8}});
    script_f10(with(to_protocols(), {Y, "7,3"}));
    recpt_general_cfg(0);
    EXPECT_EQ(chain_protocols(1), "73");
    std::vector<int> chain = direction_chain(1);
    ASSERT_EQ(chain.size(), 2u);
    const DirectionRecord &sms = log_channel[chain[0] - 1], &gprs = log_channel[chain[1] - 1];
    EXPECT_EQ(list_text(phone_lists[chain[0] - 1][0]), "+79001234567");
    EXPECT_EQ(sms.b.smscode, 2);
    EXPECT_EQ(list_text(server_lists[chain[1] - 1]), "10.0.0.1");
    EXPECT_EQ(gprs.test_period, 60);
    EXPECT_EQ(gprs.tport[0], 5000);
    EXPECT_EQ(log_channel[0].recipient, 2) << "recipient 2's direction 1 stays";
    for (int d : chain)
        EXPECT_NE(d, 1);
}

TEST_F(Recipients, RefusedStoreKeepsTheDirections) {
    // Without the Ethernet protocols in the standard settings, a text naming only B makes no
    // direction: the store is refused, and the recipient keeps its chain and lists.
    recipient(1, {{3, 3}, {5, 7}});
    server_lists[2].add("panel.example.org");
    phone_lists[4][0].add("+79001112233");
    proto_types.set(11, nullptr);
    proto_types.set(14, nullptr);
    DirectionRecord before[DIRECTIONS];
    memcpy(before, log_channel, sizeof before);
    script_f10(with(to_protocols(), {"B", Y}), {E, K4_ESC, K4_ESC});
    recpt_general_cfg(0);
    EXPECT_TRUE(seen("Нет ни одного протокола"));
    EXPECT_EQ(recpt[0].lfirst, 3);
    EXPECT_EQ(memcmp(before, log_channel, sizeof before), 0);
    EXPECT_EQ(list_text(server_lists[2]), "panel.example.org");
    EXPECT_EQ(list_text(phone_lists[4][0]), "+79001112233");
    EXPECT_EQ(chain_protocols(1), "37");
}

TEST_F(Recipients, MissingDirections) {
    std::vector<std::pair<int, int>> all;
    for (int d = 1; d <= DIRECTIONS; d++)
        all.push_back({d, 7});
    recipient(2, all);
    // Variant "7" (the sixth): one direction missing; F10 does nothing; Esc leaves.
    keys({K4_DOWN, K4_DOWN, K4_DOWN, K4_DOWN, K4_DOWN, E, K4_F10, K4_ESC});
    recpt_general_cfg(0);
    EXPECT_TRUE(seen("Не хватает направлений:  1"));
    EXPECT_EQ(recpt[0].id, 0);
}

TEST_F(Recipients, GeneralFormFields) {
    recipient(1, {{1, 3}, {2, 7}}, 4); // delivery not mandatory, encryption 1
    recpt[0].msgfilter = 0x2;
    recpt[0].partition = 0x4;
    general_settings.flags_c |= FC_HEX_ID;
    general_settings.id = 9;
    multipanel_mode = 2;
    // Description, mandatory N (two protocols make it Y), the filter's list: Space marks the
    // first group, Enter; the template list: Enter; partition 1; encryption kept (Tab);
    // protocols; multi-number Y; test counting Y.
    script_f10({"Пульт", E, "N", " ", E, E, Y, "1", E, K4_TAB, E, "Y", "Y"}, {E});
    recpt_general_cfg(0);
    const RecipientRecord &rc = recpt[0];
    EXPECT_EQ(std::string(recpt_descriptions.get0s(0)), "Пульт");
    EXPECT_TRUE(seen("У получателя более одного протокола, поэтому"));
    EXPECT_EQ(rc.delivery, 1 | 2 | 1 << 2);
    EXPECT_EQ(rc.msgfilter, 0x3u | 1u << 17);
    EXPECT_EQ(rc.partition, 0x1u);
    EXPECT_EQ(general_settings.multipanel, 0x81);
    EXPECT_TRUE(seen("─ Получатель 1 ─")) << "a single border";
    EXPECT_TRUE(seen(" Отметьте разрешенные к передаче группы извещений "));
    EXPECT_TRUE(seen("Из каждой колонки можно выбрать ТОЛЬКО ОДИН протокол (4 совместим с 5,6,A)"));
    EXPECT_TRUE(seen(" 0 - Ademco │ B - Ethernet │ 3 - GPRS    │ 4 - Ademco      │ 7 - SMS"));
    // Partition 2 makes the number 9 + 1 = 000A: the box, and nothing of the form is stored.
    DirectionRecord before[DIRECTIONS];
    memcpy(before, log_channel, sizeof before);
    script_f10({"Другой", E, E, E, E, Y, "1,2", E, K4_TAB, E}, {E, K4_ESC, K4_ESC});
    recpt_general_cfg(0);
    EXPECT_TRUE(seen("Мультиномер раздела 2 нарушает"));
    EXPECT_TRUE(seen("правила нумерации Ademco (содержит A)"));
    EXPECT_EQ(std::string(recpt_descriptions.get0s(0)), "Пульт");
    EXPECT_EQ(rc.partition, 0x1u);
    EXPECT_EQ(memcmp(before, log_channel, sizeof before), 0);
    // Multi-number N clears the bit, and a mask left with 0x80 alone becomes 0.
    script_f10({E, E, E, E, E, K4_TAB, E, "N"});
    recpt_general_cfg(0);
    EXPECT_EQ(general_settings.multipanel, 0);
    // SMS alone never has multi-number.
    recipient(3, {{5, 7}});
    script_f10({E, E, E, E, E, K4_TAB, E, "Y"});
    recpt_general_cfg(2);
    EXPECT_EQ(general_settings.multipanel, 0);
    multipanel_mode = 0;
}

TEST_F(Recipients, TemplatesAndTheFilter) {
    recipient(1, {{1, 7}});
    recpt[0].msgfilter = 0;
    // The template list opens on its field: "Все извещения" is the first template.
    ASSERT_FALSE(msg_templates.empty());
    const MsgTemplate &first = msg_templates[0];
    script_f10({E, E, E, K4_HOME, E});
    recpt_general_cfg(0);
    EXPECT_EQ(recpt[0].msgfilter, first.mask | 1u | 1u << 17);
    EXPECT_TRUE(traced("buildmtmenu") && traced("buildmtmenu end"));
    EXPECT_TRUE(seen("Определен пользователем"));
}

TEST_F(Recipients, DirectionList) {
    config_state = 1;
    keys({});
    do_log(0);
    EXPECT_TRUE(logged("С получателем не связан ни один протокол!"));
    recipient(1, {{4, 3}, {2, 7}});
    log_channel[1].altchan = 4; // a circle: listed once
    EXPECT_EQ(first_menu_items(do_log),
              (std::vector<std::string>{"4 направление - основное", "2 направление - резервное"}));
    config_state = 0;
    log_history_clear();
    keys({});
    do_log(0);
    EXPECT_TRUE(logged(MSG_NO_CONFIG));
}

class Directions : public Recipients {
protected:
    // Runs the form of direction d with the keys, F10 and the keys after.
    static void form(int d, const KeyList &before, const KeyList &after = {}) {
        script_f10(before, after);
        do_log_cfg(d - 1);
    }
};

TEST_F(Directions, PhoneChecks) {
    struct Case {
        const char *what;
        KeyList keys; // period, then SIM-A 1, SIM-B 1, SIM-A 2, ...
        const char *box;
        std::string a, b;
    };
    const Case cases[] = {
        {"SIM-B first, though SIM-A row 2 has a phone",
         {E, E, "+7911", E, "8900"},
         "Если используется только одна SIM-карта, вносить",
         "",
         ""},
        {"no phone", {}, "Для этого протокола обязательно", "", ""},
        {"phones compacted",
         {E, "8-900-1", E, "+7911", E, "8-800"},
         nullptr,
         "89001,8800",
         "+7911"},
    };
    for (const Case &c : cases) {
        recipient(1, {{1, 4}});
        form(1, c.keys, c.box ? KeyList{E, K4_ESC, K4_ESC} : KeyList{});
        if (c.box) {
            EXPECT_TRUE(seen(c.box)) << c.what;
            EXPECT_EQ(phone_lists[0][0].count(), 0) << c.what;
        } else {
            EXPECT_EQ(list_text(phone_lists[0][0]), c.a) << c.what;
            EXPECT_EQ(list_text(phone_lists[0][1]), c.b) << c.what;
            EXPECT_EQ(log_channel[0].lista_count, 2) << c.what;
        }
    }
    EXPECT_TRUE(seen("─ Получатель 1  Направление 1 ─"));
    EXPECT_TRUE(seen("Телефоны SIM-A:              Телефоны SIM-B:"));
    EXPECT_TRUE(seen("Если используется одна SIM-карта, вносите телефоны"));
}

TEST_F(Directions, SmsEncodingAndPeriod) {
    recipient(1, {{2, 7}});
    phone_lists[1][0].add("+7900");
    // The encoding's list opens on entering: Down, Enter takes code 1; the period 12:34.
    form(2, {K4_DOWN, E, "01234"});
    EXPECT_EQ(log_channel[1].b.smscode, 1);
    EXPECT_EQ(log_channel[1].test_period, 12 * 60 + 34);
    EXPECT_TRUE(seen("Приоритет 1  Протокол SMS текстом"));
    EXPECT_TRUE(seen("Кодировка: "));
    // 12:75 is refused.
    form(2, {K4_TAB, "01275", E}, {E, K4_ESC, K4_ESC});
    EXPECT_TRUE(seen("Неверный формат времени"));
    EXPECT_EQ(log_channel[1].test_period, 12 * 60 + 34);
}

TEST_F(Directions, ZeroTestPeriodWarning) {
    recipient(1, {{1, 3}, {2, 7}});
    log_channel[0].test_period = 60;
    phone_lists[1][0].add("+7900");
    form(2, {K4_TAB, "00000"}, {E});
    EXPECT_TRUE(seen("Для направления доставки 2 задан период теста 0."));
    EXPECT_TRUE(seen("для получателя 1 передаваться не будут!!!"));
    EXPECT_TRUE(test_period_warning_shown);
    EXPECT_EQ(log_channel[1].test_period, 0);
}

TEST_F(Directions, Servers) {
    struct Case {
        const char *what;
        bool expert;
        KeyList keys; // period, server 1, [ports], server 2, ...
        std::string servers;
        std::vector<int> tcp;
    };
    const Case cases[] = {
        {"a name in lower case, an address; 0.0.0.0 dropped",
         false,
         {E, Y, "Host.Example", E, Y, "0.0.0.0", E, Y, "10.0.0.2"},
         "host.example,10.0.0.2",
         {24333, 24333}},
        {"two blanks become 0.0.0.0", false, {E, Y, "  ", E, Y, "10.0.0.3"}, "10.0.0.3", {24333}},
        {"ports in expert mode",
         true,
         {E, Y, "10.0.0.4", E, Y, "5000", E, Y, "0", E},
         "10.0.0.4",
         {5000}},
    };
    for (const Case &c : cases) {
        recipient(1, {{3, 3}}, 1);
        expert_level = c.expert;
        form(3, c.keys);
        EXPECT_EQ(list_text(server_lists[2]), c.servers) << c.what;
        EXPECT_EQ(log_channel[2].lista_count, (int)c.tcp.size()) << c.what;
        for (size_t i = 0; i < c.tcp.size(); i++)
            EXPECT_EQ(log_channel[2].tport[i], c.tcp[i]) << c.what;
    }
    EXPECT_EQ(log_channel[2].uport[0], 0) << "UDP port 0 typed";
    // A bad name and a port below 1000 beep: the cursor stays, Esc leaves.
    expert_level = 1;
    recipient(1, {{3, 3}}, 1);
    form(3, {E, Y, "my--host", E}, {K4_ESC, K4_ESC});
    EXPECT_EQ(server_lists[2].count(), 0);
    form(3, {E, E, Y, "999", E}, {K4_ESC, K4_ESC});
    EXPECT_EQ(log_channel[2].tport[0], DEFAULT_SERVER_PORT);
    EXPECT_TRUE(seen("Порт 1000...65535, если он отличен от стандартного"));
}

TEST_F(Directions, ApnWarningForANewDirection) {
    for (auto &a : apn_sets)
        a = ApnSet{};
    // A recipient made in the form (variant "3": GPRS) gets a server: the APN warning comes,
    // the operators are chosen for SIM-A and SIM-B.
    script_f10({E});
    recpt_general_cfg(0);
    std::vector<int> chain = direction_chain(1);
    ASSERT_EQ(chain.size(), 1u);
    form(chain[0], {E, Y, "10.0.0.1"}, {E, E, E});
    EXPECT_TRUE(seen("Нет APN для подключения к GPRS!"));
    EXPECT_TRUE(seen("Выберите оператора SIM-A"));
    EXPECT_EQ(apn_sets[0].name, "internet.mts.ru");
    EXPECT_EQ(apn_sets[1].name, "internet.beeline.ru");
    // With an access point named, no warning.
    form(chain[0], {});
    EXPECT_FALSE(seen("Нет APN для подключения к GPRS!"));
}

TEST_F(Directions, OptionalDeliveryAndPstnHeading) {
    recipient(1, {{1, 1}}, 0);
    general_settings.flags_a |= FA_PULSE;
    form(1, {E, "84951234567"});
    EXPECT_TRUE(seen("Внимание! Необязательная доставка!"));
    EXPECT_TRUE(seen("Телефоны (номера ТфОП, импульсный набор):"));
    EXPECT_EQ(list_text(phone_lists[0][0]), "84951234567");
    EXPECT_TRUE(traced("do_log_cfg") && traced("do_log_cfg end"));
}

} // namespace
