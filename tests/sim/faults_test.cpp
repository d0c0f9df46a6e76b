// Fault rules and the command line of the simulator.
#include <gtest/gtest.h>

#include "sim/faults.h"
#include "sim/sim_options.h"

namespace {

// Each case must parse to 0 or -1, and every rejection must leave a message. The expected fields
// show the defaults: with no cmd the rule has command -1, and with no ms it has delay_ms 3000.
TEST(Faults, RulesParse) {
    struct Case {
        const char *text;
        bool ok;
        FaultKind kind = FAULT_SILENCE;
        int command = 0, after = 0, count = 0, delay_ms = 0;
    } cases[] = {
        {"silence", true, FAULT_SILENCE, -1, 0, 0, 3000},
        {"badcrc,cmd=02", true, FAULT_BAD_CRC, 0x02, 0, 0, 3000},
        {"badlen,cmd=3F,after=2,count=1", true, FAULT_BAD_LENGTH, 0x3F, 2, 1, 3000},
        {"delay,ms=250", true, FAULT_DELAY, -1, 0, 0, 250},
        {"refuseU,count=3", true, FAULT_REFUSE_ARMED, -1, 0, 3, 3000},
        {"drop", true, FAULT_DROP, -1, 0, 0, 3000},
        {"lost,cmd=05", true, FAULT_LOST, 0x05, 0, 0, 3000},
        {"", false},
        {"loud", false},
        {"badcrc,cmd=FE", false}, // not a request code
        {"badcrc,cmd=", false},
        {"badcrc,cmd=xy", false},
        {"badcrc,count=0", false},
        {"badcrc,count=-1", false},
        {"badcrc,bogus=1", false},
        {"badcrc,", false},
        {"delay,ms=1e3", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        FaultRule r;
        std::string error;
        ASSERT_EQ(fault_parse(c.text, r, error), c.ok ? 0 : -1);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.command, c.command);
        EXPECT_EQ(r.after, c.after);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.delay_ms, c.delay_ms);
        // The kind's name must equal the text before the first comma, so
        // "badlen,cmd=3F,after=2,count=1" gives "badlen". With no comma, as in "silence", find
        // returns npos and substr keeps the whole text.
        EXPECT_STREQ(fault_name(r.kind),
                     std::string(c.text).substr(0, std::string(c.text).find(',')).c_str());
    }
}

// fault_pick is called on the same rules vector each time, so each rule's after and count carry
// over from one call to the next.
TEST(Faults, PickCountsPerCommandAfterAndCount) {
    std::vector<FaultRule> rules(2);
    std::string error;
    ASSERT_EQ(fault_parse("badcrc,cmd=02,after=1,count=2", rules[0], error), 0);
    // Traced for 0x02 with after=1,count=2: the first request passes, the second and third get a
    // bad check sum, and the fourth passes again.
    ASSERT_EQ(fault_parse("silence,count=1", rules[1], error), 0);
    // The silence rule takes the first request of any command.
    const FaultRule *f = fault_pick(rules, 0x38);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, FAULT_SILENCE);
    // 0x02: first passes, then two bad check sums, then normal again.
    EXPECT_EQ(fault_pick(rules, 0x02), nullptr);
    const FaultKind expected[] = {FAULT_BAD_CRC, FAULT_BAD_CRC};
    for (FaultKind k : expected) {
        f = fault_pick(rules, 0x02);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->kind, k);
    }
    // Both of the badcrc rule's counts are used up, so 0x02 gets no fault.
    EXPECT_EQ(fault_pick(rules, 0x02), nullptr);
    // The silence rule's single count was spent on the first 0x38 request, so no rule is left for
    // 0x38.
    EXPECT_EQ(fault_pick(rules, 0x38), nullptr);
}

TEST(Options, CommandLine) {
    // The lambda inserts the program name as argv[0], so every list below holds only options.
    auto parse = [](std::vector<const char *> argv, SimArgs &args, std::string &message) {
        argv.insert(argv.begin(), "k480sim");
        return sim_parse_args((int)argv.size(), argv.data(), args, message);
    };
    SimArgs a;
    std::string m;
    ASSERT_EQ(parse({"--link",          "/tmp/x.tty",
                     "--baud",          "19200",
                     "--memory",        "m.bin",
                     "--password",      "1234",
                     "--device-number", "0x1A2B",
                     "--armed",         "2,10",
                     "--fault",         "badcrc",
                     "--fault",         "silence,cmd=38",
                     "--serial",        "none",
                     "--model",         (const char *)u8"K480 V.4.1 \u0410\u0443\u0434\u0438\u043E",
                     "--no-invite",     "--control",
                     "--loops",         "1:4:1,12:2:3",
                     "--state",         "loop 12 alarm",
                     "--state",         "battery none",
                     "--key",           "ABCDEF01,3",
                     "--info",          "1,2,3,4,5,6,7,8,9,10,11"},
                    a, m),
              0)
        << m;
    EXPECT_EQ(a.config.link_path, "/tmp/x.tty");
    EXPECT_EQ(a.config.baud, 19200u);
    EXPECT_EQ(a.config.memory_path, "m.bin");
    EXPECT_EQ(a.config.panel.password, "1234");
    EXPECT_EQ(a.config.panel.device_number, 0x1A2B);
    // "--armed 2,10" sets bits 1 and 9, so partition n maps to bit n-1.
    EXPECT_EQ(a.config.panel.armed, (1u << 1) | (1u << 9));
    EXPECT_EQ(a.config.faults.size(), 2u);
    // The value "none" leaves the serial empty rather than storing the word.
    EXPECT_TRUE(a.config.panel.serial.empty());
    // The model text goes to the panel in CP1251: "Аудио" is C0 F3 E4 E8 EE.
    EXPECT_EQ(a.config.panel.model, "K480 V.4.1 \xC0\xF3\xE4\xE8\xEE");
    EXPECT_FALSE(a.config.invite);
    EXPECT_TRUE(a.control);
    const PanelLive &live = a.config.panel.live;
    ASSERT_EQ(live.loops.size(), 2u);
    EXPECT_TRUE(live.loops_given);
    EXPECT_EQ(live.loops[1].number, 12);
    EXPECT_EQ(live.loops[1].partition, 3);
    ASSERT_EQ(live.loop_states.size(), 1u);
    EXPECT_EQ(live.loop_states[0].state, 13);
    // "battery none" is stored as v_bat -1.
    EXPECT_EQ(live.v_bat, -1);
    EXPECT_TRUE(live.key_held);
    // The key's first field is read as hex and the part after the comma becomes the flags.
    EXPECT_EQ(live.key_code, 0xABCDEF01u);
    EXPECT_EQ(live.key_flags, 3);
    // All eleven info values are kept, so the last one lands at index 10. The bad list shows that
    // ten values, or a value of 70000, are rejected.
    EXPECT_EQ(live.info[10], 11);

    // Each of these argument lists on its own must return -1 with a non-empty message. The cases
    // include a wrong count, an empty item, a duplicate loop, a missing value and an unknown
    // option.
    const std::vector<std::vector<const char *>> bad = {
        {"--baud", "12345"},
        {"--baud"},
        {"--armed", "0"},
        {"--armed", "1,,2"},
        {"--armed", "33"},
        {"--serial", "12345"},
        {"--fault", "nope"},
        {"--device-number", "65536"},
        {"--invite-ms", "60001"},
        {"--password", "123456789"},
        {"--frobnicate"},
        {"--tcp", "h:1", "--link", "/tmp/x"},
        {"--password-file", "/nonexistent/pw"},
        {"--loops", "1:4"},
        {"--loops", "1:4:1,1:2:1"},
        {"--loops", "1:16:1"},
        {"--state", "loop 3"},
        {"--state", "mains maybe"},
        {"--key", "xyz"},
        {"--info", "1,2,3,4,5,6,7,8,9,10"},
        {"--info", "1,2,3,4,5,6,7,8,9,10,70000"},
    };
    for (const auto &b : bad) {
        // A fresh SimArgs for every case keeps values from an earlier case from affecting the next
        // one.
        SimArgs x;
        // The trace names only the first option of the case.
        SCOPED_TRACE(b[0]);
        EXPECT_EQ(parse(b, x, m), -1);
        EXPECT_FALSE(m.empty());
    }
    SimArgs h;
    // "--help" returns 1, which sets it apart from success (0) and error (-1).
    EXPECT_EQ(parse({"--help"}, h, m), 1);
}

} // namespace
