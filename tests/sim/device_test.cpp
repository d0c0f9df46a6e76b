// The simulated panel's configuration banks and service commands: the checks before a bank
// switch (in process), and every service command, the key reader and the serial number
// over a real pseudo-terminal with the shared frame code.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "sim/device_banks.h"
#include "sim/panel.h"
#include "sim/sim_fixture.h"
#include "test_line.h"

namespace {

uint16_t u16(const uint8_t *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
void set16(uint8_t *p, unsigned v) {
    p[0] = (uint8_t)(v & 0xFF);
    p[1] = (uint8_t)(v >> 8);
}

void fix_crc(uint8_t *dir) {
    uint16_t crc = crc16(std::span<const uint8_t>(dir, 36));
    dir[36] = (uint8_t)(crc >> 8);
    dir[37] = (uint8_t)(crc & 0xFF);
}

// Moves every directory field from offset `from` on by `by` bytes (a section grew).
void grow(uint8_t *dir, int from, unsigned by) {
    for (int off = from; off <= SIMDIR_DS1820; off += 2)
        set16(dir + off, u16(dir + off) + by);
    set16(dir + SIMDIR_IMAGE_LEN, u16(dir + SIMDIR_IMAGE_LEN) + by);
}

std::string hex(const uint8_t *p, size_t n) {
    std::string s;
    char t[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(t, sizeof t, "%02X", p[i]);
        s += t;
    }
    return s;
}

Panel logged_in() {
    Panel p;
    panel_init(p, PanelSettings{});
    EXPECT_EQ(panel_answer(p, CMD_PASSWORD, password_of("70968")).payload, Bytes{1});
    return p;
}

TEST(SimBanks, SwitchOnlyToAGoodBank) {
    // Bank 1 with two loops: the directory moves everything after the loops by 72 bytes.
    auto two_loops = [](Panel &p) {
        uint8_t *dir = p.store.data() + header_address(1);
        uint8_t *gs = p.store.data() + GENERAL_SETTINGS_BANK1;
        gs[SIMGS_LOOPS] = 2;
        grow(dir, SIMDIR_TAMPERS, 72);
        fix_crc(dir);
    };
    struct Case {
        const char *why; // "" accepted
        std::function<void(uint8_t *dir, uint8_t *gs)> spoil;
    } cases[] = {
        {"", [](uint8_t *, uint8_t *) {}},
        {"directory crc", [](uint8_t *dir, uint8_t *) { dir[SIMDIR_LOOPS] ^= 4; }},
        {"header length 20",
         [](uint8_t *dir, uint8_t *) { set16(dir + SIMDIR_LENGTH, 20), fix_crc(dir); }},
        {"header length 65",
         [](uint8_t *dir, uint8_t *) { set16(dir + SIMDIR_LENGTH, 65), fix_crc(dir); }},
        {"no directory", [](uint8_t *dir, uint8_t *) { dir[0] = '0', fix_crc(dir); }},
        {"section loops 72", [](uint8_t *, uint8_t *gs) { gs[SIMGS_LOOPS] = 3; }},
        {"section recipients 0", [](uint8_t *, uint8_t *gs) { gs[SIMGS_RECIPIENTS] = 1; }},
        {"section key names 4", [](uint8_t *, uint8_t *gs) { set16(gs + 352 + 384 + 2, 10); }},
        {"section at offset 34",
         [](uint8_t *dir, uint8_t *) {
             set16(dir + SIMDIR_DS1820, 0x3040 + 0x2F80 + 2), fix_crc(dir);
         }},
        {"section image length 1020",
         [](uint8_t *, uint8_t *gs) { gs[SIMGS_DS1820_FLAG] = 1; }}, // no room for the sensor block
        {"format version 405", [](uint8_t *, uint8_t *gs) { set16(gs, 405); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Panel p = logged_in();
        panel_lay_empty_bank(p, 1);
        two_loops(p);
        c.spoil(p.store.data() + header_address(1), p.store.data() + GENERAL_SETTINGS_BANK1);
        std::vector<uint8_t> before = p.store;
        PanelReply r = panel_answer(p, CMD_SET_PROFILE, Bytes{1});
        if (!*c.why) {
            EXPECT_EQ(r.code, CMD_SET_PROFILE);
            EXPECT_EQ(panel_active_bank(p), 1);
            EXPECT_EQ(p.writes.back(), "profile 1");
            continue;
        }
        EXPECT_EQ(r.code, REPLY_REFUSED);
        EXPECT_EQ(r.payload, Bytes{SIM_REFUSE_BANK});
        EXPECT_EQ(p.store, before); // the active bank stays
        EXPECT_EQ(p.writes.back(), std::string("profile 1 refused: ") + c.why);
    }
}

TEST(SimBanks, LoopStatesComeFromTheActiveConfiguration) {
    Panel p = logged_in();
    uint8_t *dir = p.store.data() + header_address(0);
    uint8_t *gs = p.store.data() + GENERAL_SETTINGS_BANK0;
    gs[SIMGS_LOOPS] = 2;
    grow(dir, SIMDIR_TAMPERS, 72);
    fix_crc(dir);
    uint8_t *loops = p.store.data() + u16(dir + SIMDIR_LOOPS);
    loops[0x08] = 4, loops[0x0A] = 12, loops[0x0F] = 2; // loop 12, type 4, partition 2
    loops[36 + 0x08] = 2, loops[36 + 0x0A] = 3, loops[36 + 0x0F] = 1;
    loops[36 + 0x11] = 0x01; // loop 3 skipped (flag bit 8)
    p.settings.armed = 1u << 1;
    PanelReply r = panel_answer(p, CMD_LOOP_STATES, Bytes{1, 0, 0xE7, 3});
    // Panel input 3 stands at 30, after loop 12; loop 12 armed with its partition, loop 3
    // bypassed.
    EXPECT_EQ(r.payload, (Bytes{2, 0, 0xD6, 0x01, 12, 4, 8, 2, 0xD6, 0x01, 3, 2, 18, 1, 0, 0}));
    // A damaged configuration has no loops to watch.
    dir[SIMDIR_LOOPS] ^= 1;
    EXPECT_EQ(panel_answer(p, CMD_LOOP_STATES, Bytes{1, 0, 0xE7, 3}).payload, (Bytes{0, 0, 0, 0}));
}

TEST(SimBanks, LoopStatesPageLikeTheConfigurator) {
    // Panel input 6 and four bus expanders (loops 10..49): 41 loops, 32 per reply.
    Panel p = logged_in();
    p.live.loops_given = true;
    p.live.loops.push_back({6, 4, 1});
    for (uint8_t n = 10; n < 50; n++)
        p.live.loops.push_back({n, 2, 2});
    std::set<int> seen;
    unsigned first = 1;
    for (int page = 0; page < 4; page++) {
        Bytes r = panel_answer(p, CMD_LOOP_STATES, Bytes{(uint8_t)first, 0, 0xE7, 3}).payload;
        ASSERT_GE(r.size(), 4u);
        if (r[0] == 0) break;
        EXPECT_LE(r[0], 32);
        // The configurator sorts with panel inputs at ten times their number and goes on
        // from the last one shown.
        unsigned last_key = 0, last = 0;
        for (int i = 0; i < r[0]; i++) {
            unsigned n = r[2 + 6 * i + 2], key = n < 10 ? n * 10 : n;
            EXPECT_TRUE(seen.insert((int)n).second) << n;
            if (key >= last_key) last_key = key, last = n;
        }
        first = last + 1;
    }
    EXPECT_EQ(seen.size(), 41u);
}

// k480sim on a pseudo-terminal, logged in.
struct SimDevice : ::testing::Test {
    SimFixture sim;
    TestLine line;
    Frame r;

    void start(std::vector<std::string> options) {
        options.insert(options.end(), {"--invite-ms", "20"});
        std::string error;
        ASSERT_EQ(sim.start(options, error), 0) << error;
        ASSERT_EQ(line.open_at(sim.process.tty, 115200), 0);
        ASSERT_EQ(line.exchange(CMD_PASSWORD, password_of("70968"), r), FRAME_GOOD);
    }
    std::string command(const std::string &text) { return sim_command(sim.process, text); }
    Bytes ask(uint8_t code, const Bytes &data = {}) {
        Frame f;
        EXPECT_EQ(line.exchange(code, data, f), FRAME_GOOD);
        return f.code == code ? f.payload : Bytes{0xEE, f.code};
    }
};

TEST_F(SimDevice, LoopsTampersAndPartitionsFollowTheStates) {
    start({"--loops", "3:6:2,1:4:1,2:2:1,11:1:3", "--armed", "1", "--state", "loop 3 alarm"});
    const Bytes all = {1, 0, 0xE7, 3};
    EXPECT_EQ(ask(CMD_LOOP_STATES, all),
              (Bytes{4,    0,                                          // four loops, tampers closed
                     0xD6, 0x01, 1, 4, 8, 1, 0xD6, 0x01, 11, 1, 0,  3, // partition 1 armed
                     0xD6, 0x01, 2, 2, 8, 1, 0xFA, 0x00, 3,  6, 13, 2, // fire loop in alarm
                     0,    0}));
    EXPECT_EQ(ask(CMD_PARTITION_STATES), (Bytes{0x03, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0}));

    for (const char *c : {"state loop 3 auto", "state loop 2 break", "state loop 11 short 7?",
                          "state tamper 2 open", "state outputs 8002", "arm none"})
        EXPECT_EQ(command(c), std::string("k480sim ok ") + c);
    EXPECT_EQ(
        ask(CMD_LOOP_STATES, {11, 0, 0xE7, 3}), // from loop 11 on: panel input 1 stands at 10
        (Bytes{3,    0x02, 7, 0,    11,   1, 0x80 | 15, 3, 0x0F, 0x27, 2,
               2,    16,   1, 0xD6, 0x01, 3, 6,         8, 2, // a fire loop is always on guard
               0x02, 0x80}));
    EXPECT_EQ(ask(CMD_PARTITION_STATES), (Bytes{0x01, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0}));
    for (const char *c : {"state loop 0 alarm", "state loop 3 dancing", "state tamper 5 open",
                          "state loop 3 alarm x"})
        EXPECT_EQ(command(c).rfind("k480sim error", 0), 0u) << c;
}

TEST_F(SimDevice, PowerChannelsGsmTemperatureAndInformation) {
    start({"--state", "mains off", "--state", "battery 10500", "--info",
           "8000,1,2,3,4,5,6,7,8,9,10"});
    // Off the mains: the panel runs from its low battery; no external supply is fitted.
    EXPECT_EQ(ask(CMD_POWER), (Bytes{0xD8, 0x27, 0x04, 0x29, 0, 0, 0x09}));
    EXPECT_EQ(command("state mains on"), "k480sim ok state mains on");
    EXPECT_EQ(command("state battery none"), "k480sim ok state battery none");
    EXPECT_EQ(command("state ext 16000"), "k480sim ok state ext 16000");
    EXPECT_EQ(ask(CMD_POWER), (Bytes{0x52, 0x35, 0, 0, 0x80, 0x3E, 0x44}));

    // The default configuration has no delivery directions: no channel in use.
    EXPECT_EQ(ask(CMD_CHANNEL_STATES), (Bytes{0, 0, 0}));
    EXPECT_EQ(ask(CMD_GSM_LEVEL), (Bytes{0, 0xFF}));
    command("state channel gsm fault");
    command("state channel phone ok");
    command("state sim b");
    EXPECT_EQ(ask(CMD_CHANNEL_STATES), (Bytes{0x02, 0x03, 1}));
    EXPECT_EQ(ask(CMD_GSM_LEVEL), (Bytes{0, 1}));
    command("state channel gsm ok");
    command("state gsm 31");
    EXPECT_EQ(ask(CMD_GSM_LEVEL), (Bytes{31, 1}));

    // Temperature: no sensor in the configuration, then a configuration with one.
    EXPECT_EQ(ask(CMD_TEMPERATURE, {0}), (Bytes{0xEC, 0xAD}));
    Bytes dir = panel_empty_directory(0);
    set16(dir.data() + SIMDIR_IMAGE_LEN, u16(dir.data() + SIMDIR_IMAGE_LEN) + 22);
    fix_crc(dir.data());
    EXPECT_EQ(command("poke 0040 " + hex(dir.data(), dir.size())), "k480sim ok poke");
    EXPECT_EQ(command("poke 01FB 01"), "k480sim ok poke"); // general settings 0x13B
    EXPECT_EQ(ask(CMD_TEMPERATURE, {0}), (Bytes{21, 0}));
    command("state temperature -5");
    EXPECT_EQ(ask(CMD_TEMPERATURE, {0}), (Bytes{0xFB, 0xFF}));
    command("state temperature lost");
    EXPECT_EQ(ask(CMD_TEMPERATURE, {0}), (Bytes{0xEC, 0xED}));

    EXPECT_EQ(ask(CMD_READ_INFO),
              (Bytes{0x40, 0x1F, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0}));
    EXPECT_EQ(command("info 1,2,3"), "k480sim error bad info \"1,2,3\"");
}

TEST_F(SimDevice, StopWithoutMainsKeepsThePanelOffUntilTheyReturn) {
    start({"--state", "mains off"});
    ASSERT_TRUE(line.wait_invite(2500));
    ASSERT_TRUE(line.send(CMD_RESTART | 1));
    EXPECT_EQ(sim_wait_line(sim.process, "k480sim off", 2500), "k480sim off");
    EXPECT_FALSE(line.wait_invite(300));
    EXPECT_EQ(command("state mains on"), "k480sim ok state mains on (panel starts)");
    // Back again: a new session, and the accumulator stays switched off.
    ASSERT_EQ(line.exchange(CMD_STATUS, {}, r), FRAME_GOOD);
    EXPECT_EQ(r.payload, Bytes{STATUS_PASSWORD_NEEDED});
    EXPECT_EQ(ask(CMD_POWER), (Bytes{0x52, 0x35, 0, 0, 0, 0, 0x40}));
    EXPECT_EQ(command("writes"), "k480sim ok 2 restart 21");
}

TEST_F(SimDevice, KeyIsAnsweredWhenPresented) {
    start({});
    ASSERT_TRUE(line.wait_invite(2500));
    ASSERT_TRUE(line.send(CMD_READ_KEY, {0}));
    Frame f;
    EXPECT_EQ(line.receive(f, 300, CMD_READ_KEY), FRAME_MORE); // nobody touched the reader
    EXPECT_EQ(command("key 12AB34CD,1"), "k480sim ok key 12AB34CD,1 (read answered)");
    ASSERT_EQ(line.receive(f, 2500, CMD_READ_KEY), FRAME_GOOD);
    EXPECT_EQ(f.payload, (Bytes{0xCD, 0x34, 0xAB, 0x12, 1}));

    // Presented before the read: the next read gets it, once.
    EXPECT_EQ(command("key 7"), "k480sim ok key 7");
    EXPECT_EQ(ask(CMD_READ_KEY, {0}), (Bytes{7, 0, 0, 0}));
    // Left at the reader: every read gets it, until it is taken away.
    command("key hold FFFFFFFE");
    EXPECT_EQ(ask(CMD_READ_KEY, {0}), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(ask(CMD_READ_KEY, {0}), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
    command("key none");
    ASSERT_TRUE(line.wait_invite(2500));
    ASSERT_TRUE(line.send(CMD_READ_KEY, {0}));
    EXPECT_EQ(line.receive(f, 300, CMD_READ_KEY), FRAME_MORE);
    // Another request ends the wait: a key presented afterwards answers nothing.
    EXPECT_EQ(ask(CMD_STATUS), Bytes{0});
    EXPECT_EQ(command("key 5"), "k480sim ok key 5");
    for (const char *c : {"key", "key 123456789", "key 12,300", "key hold"})
        EXPECT_EQ(command(c).rfind("k480sim error", 0), 0u) << c;
}

TEST_F(SimDevice, SerialNumberIsWrittenOnceAndBankSwitchIsChecked) {
    start({"--serial", "none"});
    auto write_serial = [&](const std::string &digits) {
        Bytes w = {0xA0, 0x7F};
        w.insert(w.end(), digits.begin(), digits.end());
        return ask(CMD_WRITE_MEMORY, w);
    };
    const Bytes refused = {0xEE, REPLY_REFUSED};
    EXPECT_EQ(write_serial("1234567890127"), refused); // wrong check digit
    EXPECT_EQ(command("writes"), "k480sim ok 2 serial refused: check digit");
    EXPECT_EQ(command("peek 7FA0 1"), "k480sim ok FF");
    EXPECT_EQ(write_serial("4006381333931"), Bytes{});
    EXPECT_EQ(command("peek 7FA0 2"), "k480sim ok 3430");
    EXPECT_EQ(write_serial("1234567890128"), refused); // the panel has one
    EXPECT_EQ(command("writes"), "k480sim ok 5 serial refused: already set");
    // An erase of the whole area is always taken.
    Bytes erase = {0x80, 0x7F};
    erase.insert(erase.end(), 128, 0xFF);
    EXPECT_EQ(ask(CMD_WRITE_MEMORY, erase), Bytes{});
    EXPECT_EQ(command("peek 7FA0 1"), "k480sim ok FF");
    EXPECT_EQ(command("serial 4006381333931"), "k480sim ok serial 4006381333931");
    EXPECT_EQ(command("peek 7FAC 1"), "k480sim ok 31");
    for (const char *c : {"serial 123", "serial 400638133393x", "bank 2 empty", "bank 1 melt"})
        EXPECT_EQ(command(c).rfind("k480sim error", 0), 0u) << c;

    // A bank whose directory CRC is broken is not taken; the active bank stays.
    EXPECT_EQ(command("bank 1 empty"), "k480sim ok bank 1 empty");
    EXPECT_EQ(command("bank 1 spoil"), "k480sim ok bank 1 spoil");
    Frame f;
    ASSERT_EQ(line.exchange(CMD_SET_PROFILE, {1}, f, TIMEOUT_PROFILE), FRAME_GOOD);
    EXPECT_EQ(f.code, REPLY_REFUSED);
    EXPECT_EQ(f.payload, Bytes{SIM_REFUSE_BANK});
    EXPECT_EQ(command("writes"), "k480sim ok 7 profile 1 refused: directory crc");
    EXPECT_EQ(command("peek 0000 4"), "k480sim ok 66634E00");
    EXPECT_EQ(command("bank 1 empty"), "k480sim ok bank 1 empty");
    EXPECT_EQ(ask(CMD_SET_PROFILE, {1}), Bytes{});
    EXPECT_EQ(command("peek 0000 4"), "k480sim ok 66634E01");
}

// A lost reply: the panel carries the request out and nobody hears the answer.
TEST_F(SimDevice, LostReplyStillSwitchesTheBank) {
    start({"--fault", "lost,cmd=05,count=1"});
    EXPECT_EQ(command("bank 1 empty"), "k480sim ok bank 1 empty");
    ASSERT_TRUE(line.wait_invite(2500));
    ASSERT_TRUE(line.send(CMD_SET_PROFILE, {1}));
    Frame f;
    EXPECT_EQ(line.receive(f, 500, CMD_SET_PROFILE), FRAME_MORE) << "no answer";
    EXPECT_EQ(command("peek 0000 4"), "k480sim ok 66634E01") << "but the switch was made";
    std::string writes = command("writes");
    EXPECT_EQ(writes.substr(writes.size() - 10), " profile 1") << writes;
    EXPECT_EQ(ask(CMD_SET_PROFILE, {0}), Bytes{}) << "the next switch is answered";
    EXPECT_EQ(command("peek 0000 4"), "k480sim ok 66634E00");
}

} // namespace
