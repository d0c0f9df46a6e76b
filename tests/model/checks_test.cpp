/*
 * Tests the configuration rebuild: `splitphones` spreads pool runs (a first index and a count)
 * from the records into editing lists, and `joinall` builds a fresh string pool from those lists
 * and records and rewrites every reference. The fixture fills the global tables as a reader leaves
 * them, with `clearVars` first and `splitphones` last, so each test starts from lists that match
 * the records. The tests check the round trip, refusals that must leave all state as it was, and
 * entries dropped by rules such as X10 tampers or the factory-only ANY phone. `parse_ipv4` and
 * `ipv4_text` are tested on their own.
 */
#include "model/checks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "log_capture.h"
#include "model/config.h"
#include "base/options.h"

namespace {

// The texts of a list, empty slots shown as "-".
std::string texts(const CSArray &l) {
    // Indexes are 0-based here. A slot whose `get0` gives null shows as "-", and the entries are
    // joined with commas.
    std::string s;
    for (int i = 0; i < l.count(); i++)
        s += std::string(i ? "," : "") + (l.get0(i) ? l.get0(i) : "-");
    return s;
}

// Joins `count` consecutive pool texts from `first`. For example, `first` 5 and `count` 2 gives
// the texts at 5 and 6. This is how a record's run is read back.
std::string run(int first, int count) {
    std::string s;
    for (int i = 0; i < count; i++)
        s += std::string(i ? "," : "") + pool_text(first + i);
    return s;
}

// A configuration as the reader leaves it: texts in the pool, runs in the records.
class Joinall : public ::testing::Test {
protected:
    // The order of the `pool_add` calls matters: a run is a first index and a count. For instance,
    // "+7222" and "+7333" must follow "+7111" directly for `ctlphones_count` 3 to cover them.
    // Likewise "+7901" must follow "+7900".
    void SetUp() override {
        capture_reset();
        factory_level = 0;
        ASSERT_EQ(clearVars(), 0);
        GeneralSettings &g = general_settings;
        loop_table[1].type = 3;
        loop_table[1].own_msg[2] = pool_add("Окно открыто");
        output_table[0].base_type = 2;
        output_table[0].job_on = pool_add("R3(+2-2)");
        output_table[1].base_type = 2;
        output_table[1].job_on = pool_add("R3(+2-2)");
        output_table[1].job_alarm = pool_add("+");
        g.sound_job_alarm = pool_add("F2400+");
        g.ctlphones_first = pool_add("+7111");
        pool_add("+7222");
        pool_add("+7333");
        g.ctlphones_count = 3;
        // Recipient 1 starts at direction 1, which chains through `altchan` to direction 2. Both
        // directions are therefore reached, which later tests see as a direction count of 2.
        recpt[0].id = 1;
        recpt[0].lfirst = 1;
        DirectionRecord &d1 = log_channel[0];
        d1.recipient = 1;
        d1.proto = 4; // a phone protocol with a list B
        d1.altchan = 2;
        d1.lista_first = pool_add("+7900");
        pool_add("+7901");
        d1.lista_count = 2;
        d1.b.listb_first = pool_add("+7902");
        d1.b.listb_count = 1;
        DirectionRecord &d2 = log_channel[1];
        d2.recipient = 1;
        d2.proto = 11; // network
        server_lists[1].add("10.0.0.1");
        server_lists[1].add("panel.example.org");
        server_lists[1].add("255.255.255.255"); // not an address: kept as a text
        splitphones();
    }
};

} // namespace

// Direction 6 shares direction 0's first phone with a count of 1, so its list holds only "+7900".
// Its protocol 1 has no list B, so the B count of 4 is cleared.
TEST_F(Joinall, SplitphonesFillsTheEditingLists) {
    // A direction of no recipient loses its counts; a phone protocol without list B its B count.
    log_channel[5].lista_count = 3;
    log_channel[5].b.listb_count = 2;
    log_channel[6].recipient = 1;
    log_channel[6].proto = 1;
    log_channel[6].lista_first = log_channel[0].lista_first;
    log_channel[6].lista_count = 1;
    log_channel[6].b.listb_count = 4;
    splitphones();
    EXPECT_EQ(log_channel[5].lista_count, 0);
    EXPECT_EQ(log_channel[5].b.listb_count, 0);
    EXPECT_EQ(log_channel[6].b.listb_count, 0);
    EXPECT_EQ(texts(phone_lists[6][0]), "+7900");
    EXPECT_EQ(texts(phone_lists[0][0]), "+7900,+7901");
    EXPECT_EQ(texts(phone_lists[0][1]), "+7902");
    EXPECT_EQ(texts(ctlphones), "+7111,+7222,+7333");
    EXPECT_EQ(texts(tap_phones), "");
    EXPECT_EQ(texts(server_lists[1]), "10.0.0.1,panel.example.org,255.255.255.255"); // untouched
}

// The rebuild stores each reference's text anew. Shared texts get separate indexes that read the
// same, while a reference never set, such as output 0's alarm program, stays 0.
TEST_F(Joinall, RebuildsThePoolAndRoundTrips) {
    ASSERT_EQ(joinall(), 0);
    EXPECT_TRUE(caught_boxes.empty());
    const GeneralSettings &g = general_settings;
    // A program used by two relays is stored twice; every reference reads the same text.
    EXPECT_NE(output_table[0].job_on, output_table[1].job_on);
    EXPECT_STREQ(pool_text(output_table[0].job_on), "R3(+2-2)");
    EXPECT_STREQ(pool_text(output_table[1].job_on), "R3(+2-2)");
    EXPECT_STREQ(pool_text(output_table[1].job_alarm), "+");
    EXPECT_EQ(output_table[0].job_alarm, 0);
    EXPECT_STREQ(pool_text(g.sound_job_alarm), "F2400+");
    EXPECT_STREQ(pool_text(loop_table[1].own_msg[2]), "Окно открыто");
    EXPECT_EQ(run(log_channel[0].lista_first, log_channel[0].lista_count), "+7900,+7901");
    EXPECT_EQ(run(log_channel[0].b.listb_first, log_channel[0].b.listb_count), "+7902");
    EXPECT_EQ(run(g.ctlphones_first, g.ctlphones_count), "+7111,+7222,+7333");
    // Servers: a dotted address is a number, a host name a pool index.
    EXPECT_EQ(log_channel[1].servers[0], 0x0A000001u);
    EXPECT_STREQ(pool_text((int)log_channel[1].servers[1]), "panel.example.org");
    EXPECT_STREQ(pool_text((int)log_channel[1].servers[2]), "255.255.255.255");
    EXPECT_EQ(log_channel[1].servers[3], 0u);
    // The network direction's list count takes its number of servers, 3, and the unused fourth
    // server slot stays 0.
    EXPECT_EQ(log_channel[1].lista_count, 3);
    EXPECT_EQ(g.recpt_count, 1);
    EXPECT_EQ(g.direction_count, 2);
    EXPECT_EQ(g.string_count, string_pool.count());
    EXPECT_EQ(g.string_bytes, string_pool.total_size());
    // The new pool has no holes.
    for (int i = 1; i <= string_pool.count(); i++)
        EXPECT_NE(*pool_text(i), '\0') << i;
    // And the lists come back the same.
    splitphones();
    EXPECT_EQ(texts(phone_lists[0][0]), "+7900,+7901");
    EXPECT_EQ(texts(phone_lists[0][1]), "+7902");
    EXPECT_EQ(texts(ctlphones), "+7111,+7222,+7333");
    int count = string_pool.count();
    ASSERT_EQ(joinall(), 0);
    EXPECT_EQ(string_pool.count(), count); // stable
}

TEST_F(Joinall, DeletedControlPhoneLeavesNoGap) {
    // Slot 1 is "+7222". The rebuilt run closes the gap and holds two consecutive texts.
    ctlphones.free0(1);
    ASSERT_EQ(joinall(), 0);
    EXPECT_EQ(run(general_settings.ctlphones_first, general_settings.ctlphones_count),
              "+7111,+7333");
    EXPECT_EQ(texts(ctlphones), "+7111,+7333");
}

TEST_F(Joinall, AnyControlPhoneOnlyInTheFactoryMode) {
    // Outside the factory mode, "ANY" is dropped from both the stored run and the editing list.
    // With `factory_level` 1 it is kept as a fourth phone.
    ctlphones.add("ANY");
    ASSERT_EQ(joinall(), 0);
    EXPECT_EQ(general_settings.ctlphones_count, 3);
    EXPECT_EQ(ctlphones.find("ANY"), -1);
    ctlphones.add("ANY");
    factory_level = 1;
    ASSERT_EQ(joinall(), 0);
    factory_level = 0;
    EXPECT_EQ(run(general_settings.ctlphones_first, general_settings.ctlphones_count),
              "+7111,+7222,+7333,ANY");
}

TEST_F(Joinall, X10ModulesRemoveTampers3And4) {
    x10dev[0].type = 1;
    x10_count = 1;
    for (int t = 0; t < 4; t += 1)
        dpin[t].base_type = 1;
    // Tamper 3 is already empty, so only tamper 4 is removed and logged. Its message text is
    // dropped too and no longer appears in the pool.
    dpin[2].base_type = EMPTY_TYPE;
    dpin[3].own_msg[0] = pool_add("Тампер");
    ASSERT_EQ(joinall(), 0);
    EXPECT_EQ(dpin[0].base_type, 1);
    EXPECT_EQ(dpin[1].base_type, 1);
    EXPECT_EQ(dpin[3].base_type, EMPTY_TYPE);
    EXPECT_EQ(dpin[3].own_msg[0], 0);
    EXPECT_TRUE(logged_has("Тампер 4 изъят из конфигурации, т.к. не совместим с X10"));
    EXPECT_FALSE(logged_has("Тампер 3"));
    EXPECT_EQ(string_pool.find("Тампер"), -1);
}

TEST_F(Joinall, PhoneDirectionWithoutPhonesIsRefusedAndNothingChanges) {
    phone_lists[0][0].clear();
    // A list A holding only an empty entry still counts as no phone. `joinall` returns 1 with one
    // box, and the byte compare of the settings, the pool count and the old indexes all show
    // nothing was changed.
    phone_lists[0][0].add(""); // an empty entry is no phone
    GeneralSettings before = general_settings;
    int count = string_pool.count();
    EXPECT_EQ(joinall(), 1);
    ASSERT_EQ(caught_boxes.size(), 1u);
    EXPECT_EQ(caught_boxes[0],
              " Ошибка! |В направлении доставки 1 получателя 1|нет ни одного телефона. Такую "
              "конфигурацию|"
              "запрещается записывать в устройство!");
    EXPECT_EQ(memcmp(&before, &general_settings, sizeof before), 0);
    EXPECT_EQ(string_pool.count(), count);
    EXPECT_STREQ(pool_text(output_table[1].job_on), "R3(+2-2)");
    EXPECT_STREQ(pool_text(log_channel[0].lista_first + 1), "+7901");
}

TEST_F(Joinall, MoreTextsThanTheIndexHoldsIsRefusedAndNothingChanges) {
    char text[16];
    // The fixture adds 11 texts. The 60 loops 10 to 69 bring the pool to the 251 asserted below.
    for (int n = 10; n < 70; n++) {
        loop_table[n].type = 3;
        for (int m = 0; m < OWN_MSGS; m++) {
            snprintf(text, sizeof text, "m%d.%d", n, m);
            loop_table[n].own_msg[m] = pool_add(text);
        }
    }
    // The pool itself holds 251 texts; references used twice make the rebuilt one larger.
    ASSERT_EQ(string_pool.count(), 251);
    // Every output's on and off programs point at one text, and each reference is stored
    // separately. The rebuilt pool would hold 269 texts, more than allowed, so `joinall` refuses
    // and loop 69 and the control phones stay as they were.
    for (auto &o : output_table) {
        o.base_type = 2;
        o.job_on = o.job_off = loop_table[10].own_msg[0];
    }
    LoopRecord l69 = loop_table[69];
    EXPECT_EQ(joinall(), 1);
    ASSERT_EQ(caught_boxes.size(), 1u);
    EXPECT_NE(caught_boxes[0].find("В конфигурации 269 строк, а допустимо"), std::string::npos)
        << caught_boxes[0];
    EXPECT_EQ(memcmp(&l69, &loop_table[69], sizeof l69), 0);
    EXPECT_EQ(texts(ctlphones), "+7111,+7222,+7333");
}

TEST_F(Joinall, CircularChainStopsAndServerWithoutActionsIsKept) {
    // Direction 2 points back to direction 1, and the chain walk stops once it returns, still
    // counting 2 directions.
    log_channel[1].altchan = 1; // 1 -> 2 -> 1
    ecfg_server_present = true;
    // A configuration server with a text in slot 0 but no actions is kept, and its action
    // references stay 0.
    ecfg_server_texts.set(0, "cfg.example.org");
    ASSERT_EQ(joinall(), 0);
    EXPECT_EQ(general_settings.direction_count, 2);
    EXPECT_STREQ(pool_text(general_settings.ecfg_server_ip), "cfg.example.org");
    EXPECT_EQ(general_settings.ecfg_act[0], 0);
    // act2 moves into act1's place when act1 is empty.
    ecfg_server_texts.set(2, "ARM");
    ASSERT_EQ(joinall(), 0);
    EXPECT_STREQ(pool_text(general_settings.ecfg_act[0]), "ARM");
    EXPECT_EQ(general_settings.ecfg_act[1], 0);
}

TEST_F(Joinall, AccessPointsAndKeyNames) {
    // Only non-empty fields get pool texts: set 1's user is empty, so its reference stays 0, as
    // does every field of the empty set 0.
    apn_sets[1].name = "internet";
    apn_sets[1].pass = "gdata";
    apn_sets[2].name = "third";
    keys[2].code = 0x1234;
    // A key name with no key code is dropped. `key_names` is rebuilt to hold only the used name,
    // and key 2's name becomes index 1.
    keys[2].name = (uint8_t)key_names.add("Иванов");
    keys[3].name = (uint8_t)key_names.add("Без кода");
    ASSERT_EQ(joinall(), 0);
    const GeneralSettings &g = general_settings;
    EXPECT_EQ(g.apn_name[0], 0);
    EXPECT_STREQ(pool_text(g.apn_name[1]), "internet");
    EXPECT_EQ(g.apn_user[1], 0);
    EXPECT_STREQ(pool_text(g.apn_pass[1]), "gdata");
    EXPECT_EQ(g.apn3_name, 0); // only with kazakh-style
    EXPECT_EQ(keys[2].name, 1);
    EXPECT_EQ(keys[3].name, 0);
    EXPECT_EQ(key_names.count(), 1);
    EXPECT_STREQ(key_names.get1(1), "Иванов");
}

TEST(ModelIpv4, ParseAndFormat) {
    struct {
        const char *text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"10.0.0.1", true, 0x0A000001},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"1.2.3.4", true, 0x01020304},
        {"0.1.2.3", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1.2.3.256", false, 0},
        {"1.2.3.4 ", false, 0},
        {"a.b.c.d", false, 0},
        {"1..2.3", false, 0},
        {"0001.2.3.4", false, 0},
        {"", false, 0},
    };
    for (auto &c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(parse_ipv4(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(ipv4_text(v), c.text);
        }
    }
}
