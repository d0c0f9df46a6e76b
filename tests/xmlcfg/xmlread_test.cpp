// The configuration reader: the standard settings file, every element of a configuration
// file, and the messages of damaged items.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/checks.h"
#include "model/config.h"
#include "model/contactid.h"
#include "model/descriptors.h"
#include "base/options.h"
#include "base/log.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg/xmldoc.h"
#include "xmlcfg/xmlload.h"
#include "xmlcfg_fixture.h"

TEST_F(XmlRead, StandardFileReadsClean) {
    ASSERT_EQ(clearVars(), 0);
    ASSERT_EQ(loadXML(STD_SETTINGS_FILE), 0);
    EXPECT_EQ(xml2cfg(0), 0) << log_text();
    EXPECT_EQ(xml_document, nullptr);
    EXPECT_STREQ(desc_name(loop_types, 7), "Технологический");
    EXPECT_TRUE(output_type_valid(2));
    EXPECT_FALSE(output_type_valid(13));
    EXPECT_NE(template_find("alarms"), nullptr);
    EXPECT_EQ(template_find("alarms")->mask, 0xEu);
    EXPECT_EQ(x10_known_types, 0xFu);
    EXPECT_EQ(multipanel_mode, 2);
    EXPECT_EQ(general_settings.phone_check_period, 1);
    EXPECT_EQ(general_settings.delay_for_out, 6);
    EXPECT_TRUE(boxes.empty());
}

// Every table the program looks names up in is given by the standard file: all protocols,
// codings, values of the general settings, message groups, and a name for every message
// that has a Contact ID code.
TEST_F(XmlRead, StandardFileHasEveryDescriptorTable) {
    ASSERT_EQ(clearVars(), 0);
    ASSERT_EQ(loadXML(STD_SETTINGS_FILE), 0);
    ASSERT_EQ(xml2cfg(0), 0) << log_text();
    struct {
        const CSArray *table;
        std::vector<int> numbers;
    } tables[] = {
        {&loop_types, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15}},
        {&loop_types_short, {0, 7, 11, 14}},
        {&dpins_types, {0, 1, 3, 4, 5, 6, 7, 8, 9, 14}},
        {&relay_types, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {&proto_types, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {&proto_types_short, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {&sms_codes, {0, 1, 2, 3}},
        {&gsm_switch_texts, {5, 6}},
        {&boot_mode_texts, {1, 2}},
        {&fire_reset_texts, {0, 1, 2, 3}},
        {&sreg_texts, {0, 1}},
    };
    for (auto &t : tables)
        for (int n : t.numbers)
            EXPECT_NE(desc_name(*t.table, n), nullptr) << n;
    for (int g = 0; g < MSG_GROUPS; g++)
        EXPECT_NE(desc_name(msg_group_names, g), nullptr) << g;
    for (int m = 0; m < CONTACT_ID_CODES; m++) {
        EXPECT_NE(desc_name(msg_names, m), nullptr) << m;
        bool member = false;
        for (int g = 0; g < MSG_GROUPS; g++)
            member = member || msg_in_group(g, m);
        EXPECT_TRUE(member) << m; // a recipient's filter can reach it
    }
    EXPECT_GT(recpt_variant_seq.count(), 0);
    EXPECT_EQ(recpt_variant_seq.count(), recpt_variant_desc.count());
    // A variant's sequence is a protocol text: named protocols, each once, a voice protocol
    // (2, 8) only with 2, 7 and 8.
    for (int i = 0; i < recpt_variant_seq.count(); i++) {
        std::string seq = recpt_variant_seq.get0s(i);
        SCOPED_TRACE(seq);
        unsigned used = 0;
        for (char ch : seq) {
            if (ch == ',') continue;
            int p = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'A' && ch <= 'E' ? ch - 'A' + 10 : -1;
            ASSERT_GE(p, 0);
            EXPECT_NE(desc_name(proto_types, p), nullptr);
            EXPECT_FALSE(used >> p & 1);
            used |= 1u << p;
        }
        if (used & (1u << 2 | 1u << 8)) {
            EXPECT_EQ(used & ~(1u << 2 | 1u << 7 | 1u << 8), 0u);
        }
    }
    for (int kind : {16, 17, 18, 20, 22, 23, 48, 49}) // the bus devices and expander kinds
        EXPECT_NE(desc_name(class_types, kind), nullptr) << kind;
    EXPECT_GT(provider_name.count(), 0);
    EXPECT_EQ(provider_name.count(), provider_apn.count());
    EXPECT_GT(heap_size_corrector, 0);
    EXPECT_TRUE(default_autorestore_on);
    for (int t = 0; t < TYPE_RECORDS; t++) // a name and a record go together
        EXPECT_EQ(desc_name(relay_types, t) != nullptr, output_type_valid(t)) << t;
}

// The configurator's own listening port comes from the first configuration file that gives
// one; later files change only the panel's setting.
TEST_F(XmlRead, ServerPortBecomesTheListeningPortOnce) {
    server_port = 0;
    const char *files[] = {"<uop id=\"1\"><ecfg-server port=\"79\"/></uop>",
                           "<uop id=\"1\"><ecfg-server port=\"5000\"/></uop>",
                           "<uop id=\"2\"><ecfg-server port=\"6000\"/></uop>"};
    ASSERT_EQ(clearVars(), 0);
    int reset_port = general_settings.port; // a port out of range keeps it
    int expect_own[] = {0, 5000, 5000}, expect_panel[] = {reset_port, 5000, 6000};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(clearVars(), 0);
        std::string text = files[i];
        ASSERT_EQ(OnXML(text.data(), text.size()), 0);
        xml2cfg(1);
        EXPECT_EQ(server_port, expect_own[i]) << i;
        EXPECT_EQ(general_settings.port, expect_panel[i]) << i;
        EXPECT_TRUE(ecfg_server_present);
    }
    server_port = 0;
}

namespace {

// A configuration file of body over the standard settings, with one loop unless it has its own.
int read_over_standard(const std::string &body) {
    bool loops = body.find("<loops>") != std::string::npos;
    return read_config((loops ? "" : "<loops><loop id=\"1\" type=\"0\" partition=\"1\"/></loops>") +
                       body);
}

} // namespace

// A configuration file laid over the standard settings: what it leaves out keeps the standard
// value, except the settings that a file always resets; and the value rules of single items.
TEST_F(XmlRead, FileOverStandardSettingsAndValueRules) {
    const GeneralSettings &g = general_settings;
    struct Case {
        const char *body;
        std::function<bool()> holds;
        const char *what;
    };
    const Case cases[] = {
        {"", [&] { return g.phone_check_period == 1 && g.take_after_alarm_time == 5; }, "reset"},
        {"", [&] { return g.three_breaks_period == 60 && g.x10_house == 32; }, "reset 2"},
        {"", [&] { return g.voice_msg_repts == 2 && g.max_csd_per_seanse == 100; }, "limits"},
        {"", [&] { return g.max_ademco_per_seanse == 100 && g.max_voice_per_seanse == 10; }, "l2"},
        {"", [&] { return g.gsm_settle_time == 600 && g.boot_mode == 1; }, "kept"},
        {"", [&] { return g.delay_for_out == 6 && g.breaktime == 300; }, "kept 2"},
        {"", [&] { return (g.flags_c & FC_PROTECT) == 0; }, "protect cleared"},
        {"<x10-house>p</x10-house>", [&] { return g.x10_house == 'P'; }, "house letter"},
        {"<gsm-min-level>-40</gsm-min-level>", [&] { return g.gsm_level == 31; }, "gsm level"},
        {"<gsm-min-level>-120</gsm-min-level>", [&] { return g.gsm_level == 3; }, "min level"},
        {"<delay-for-out>3</delay-for-out>", [&] { return g.delay_for_out == 1; }, "delay 3"},
        {"<delay-for-out>7</delay-for-out>", [&] { return g.delay_for_out == 2; }, "delay 7"},
        {"<delay-for-out>9999</delay-for-out>", [&] { return g.delay_for_out == 255; }, "delay"},
        {"<accu-check-time value=\"0\"/>", [&] { return g.accu_check_time == 0x8000; }, "accu 0"},
        {"<accu-check-time value=\"200\"/>", [&] { return g.accu_check_time == 60; }, "accu"},
        {"<gsm-simb-timer>-5</gsm-simb-timer>", [&] { return g.gsm_simb_timer == 0; }, "simb"},
        {"<voice-msg-repts data=\"9\"/>", [&] { return g.voice_msg_repts == 5; }, "repts"},
        {"<max-tap-time>2:05</max-tap-time>", [&] { return g.max_tap_time == 125; }, "tap"},
        {"<phone-numbering-map country-code=\"375123\"/>",
         [&] { return std::string(g.country_code) == "+3751"; }, "country code"},
        {"<multipanel/>", [&] { return g.multipanel == 1; }, "multipanel"},
        {"<loops><loop id=\"2\" type=\"0\" partition=\"1\" autotake=\"Y\" alarm-on-2b=\"N\"/>"
         "</loops>",
         [&] { return (loop_table[2].flags & LF_AUTOTAKE) != 0; }, "flags"},
        {"<recpt id=\"1\"><log-channel id=\"1\" proto=\"3\"><test-period>1:30</test-period>"
         "</log-channel></recpt>",
         [&] {
             return log_channel[0].test_period == 90 && (recpt[0].msgfilter & 0x20001u) == 0x20001u;
         },
         "test period"},
        {"<keys><key id=\"1\" code=\"12345\"/><key id=\"2\" code=\"12345\"/></keys>",
         [&] { return keys[1].code == 0x12345 && keys[2].code == 0; }, "duplicate key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_GE(read_over_standard(c.body), 0);
        EXPECT_TRUE(c.holds()) << log_text();
    }
    // Outside the factory mode a key code must have 4 digits; in it, 0x123 is taken.
    factory_level = 1;
    EXPECT_EQ(read_over_standard("<keys><key id=\"1\" code=\"123\"/></keys>"), 0) << log_text();
    EXPECT_EQ(keys[1].code, 0x123u);
    factory_level = 0;
}
