// The simulated bus: the devices' identity, versions, state blocks, renumbering, errors, the
// counters and the bus list, the peripheral loader and the processor memory.
#include <gtest/gtest.h>

#include "sim/panel.h"
#include "test_line.h"

namespace {

// Parses one device spec for the fixture. A parse failure is recorded as a non-fatal failure
// carrying the parser's error text, and the test goes on with whatever d then holds.
SimBusDevice dev(const std::string &spec) {
    SimBusDevice d;
    std::string error;
    EXPECT_EQ(sim_bus_parse(spec, d, error), 0) << error;
    return d;
}

// Seven devices sit at addresses 1, 3, 5, 10, 8, 127 and 2, so addresses 4, 6 and 9 stay empty for
// the tests that need an absent device.
struct SimBusTest : ::testing::Test {
    Panel p;
    void SetUp() override {
        PanelSettings s;
        s.bus = {dev("1:qa3l:5"), dev("3:qr6:2:3"), dev("5:qa3r:2:2"), dev("10:qb7:3"),
                 dev("8:kp"),     dev("127:kt9:2"), dev("2:anon")};
        panel_init(p, s);
        // A fatal failure here stops the test body from running, so no test runs without a
        // logged-in panel.
        ASSERT_EQ(panel_answer(p, CMD_PASSWORD, password_of("70968")).payload, Bytes{1});
        // Clearing the writes means each test's checks on p.writes see only what its own requests
        // logged.
        p.writes.clear();
    }
    // Packs the sub-command, its two parameters and the device address into the four-byte payload
    // of one bus-controller request.
    PanelReply bus(uint8_t sub, uint8_t p1, uint8_t p2, uint8_t device) {
        return panel_answer(p, CMD_BUS_CONTROLLER, Bytes{sub, p1, p2, device});
    }
    // The return value of sim_bus_command is ignored, so success or refusal is judged only by the
    // prefix of the answer text.
    std::string command(const std::string &text) {
        std::string answer;
        sim_bus_command(p, text, answer);
        return answer;
    }
};

// Address 4 is empty and still answers, with 255 as the third byte. Device 127 answers its class
// only for sub 2, its configured sub-address. The anon device at 2 answers 254 followed by text.
TEST_F(SimBusTest, IdentifyAnswersClassOrNothing) {
    struct Case {
        uint8_t address, sub;
        Bytes reply;
    } cases[] = {
        {1, 0, {0x7F, 1, 16}},
        {3, 0, {0x7F, 3, 23}},
        {10, 0, {0x7F, 10, 18}},
        {4, 0, {0x7F, 4, 255}},
        {127, 2, {0x7F, 127, 49}},
        {127, 1, {0x7F, 127, 255}},
        {2, 0, {0x7F, 2, 254, 'I', 'S', 'O', '-', '4', '8', '5'}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.address);
        PanelReply r = bus(BUS_IDENTIFY, c.sub, 0, c.address);
        EXPECT_EQ(r.code, CMD_BUS_CONTROLLER);
        EXPECT_EQ(r.payload, c.reply);
    }
    // Identification must not log any write.
    EXPECT_TRUE(p.writes.empty());
}

TEST_F(SimBusTest, StateBlocksOfEachKind) {
    // QA-3L: flags, count, a spare byte, tamper, the detectors.
    EXPECT_EQ(bus(BUS_READ_STATE, 0, 0, 1).payload, (Bytes{2, 0, 5, 0, 0, 0, 0, 0, 0, 0}));
    // Test and programming modes show in the flags.
    bus(BUS_TEST_MODE, 1, 0, 1);
    // With both modes switched on, the flags byte reads 0x30; the test does not separate the two
    // bits.
    bus(BUS_PROGRAMMING, 1, 0, 1);
    EXPECT_EQ(bus(BUS_READ_STATE, 0, 0, 1).payload[1], 0x30);
    // QR-6: flags, fire, guard, tamper, the zones, the special devices.
    EXPECT_EQ(bus(BUS_READ_STATE, 0, 0, 3).payload, (Bytes{2, 0, 2, 3, 0, 2, 2, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(bus(BUS_SIGNAL_LEVELS, 0, 0, 3).payload,
              (Bytes{0x20, 0, 2, 3, 0, 80, 80, 80, 80, 80, 2, 80, 80}));
    bus(BUS_UNBIND, 0x33, 0, 3); // guard zone 50
    EXPECT_EQ(bus(BUS_BIND_STATE, 0, 0, 3).payload,
              (Bytes{0x13, 0x10, 2, 3, 0, 0x10, 0x10, 0, 0x10, 0x10, 2, 0x10, 0x10}));
    // QA-3R and QB-7.
    EXPECT_EQ(bus(BUS_READ_STATE, 0, 0, 5).payload, (Bytes{2, 0, 2, 2, 0, 0, 0, 0x10, 0x10}));
    EXPECT_EQ(bus(BUS_READ_STATE, 0, 0, 10).payload,
              (Bytes{2, 0, 0, 0xD6, 1, 1, 0, 0, 1, 0xD6, 1, 2, 0, 0, 1, 0xD6, 1, 3, 0, 0, 1}));
    // A keypad has no state block; an empty address does not answer.
    EXPECT_EQ(bus(BUS_READ_STATE, 0, 0, 8).payload, Bytes{0x80});
    EXPECT_EQ(bus(BUS_READ_STATE, 0, 0, 6).payload, Bytes{0x84});
    EXPECT_EQ(bus(BUS_VERSION, 0, 0, 8).payload,
              (Bytes{0x70, 'K', 'P', '-', '4', '0', '/', '5', '0', ' ', '1', '.', '0', '7'}));
}

TEST_F(SimBusTest, RenumberingAndWhatItRefuses) {
    // The first parameter is the new number, the second the old one, and the device field carries
    // the class. Success answers 3 and logs the move.
    EXPECT_EQ(bus(BUS_WRITE_NUMBER, 20, 10, BUS_CLASS_QB7).payload, Bytes{3});
    EXPECT_EQ(p.writes, std::vector<std::string>{"bus number 10 20 class 18"});
    EXPECT_EQ(bus(BUS_IDENTIFY, 0, 0, 20).payload, (Bytes{0x7F, 20, 18}));
    EXPECT_EQ(bus(BUS_WRITE_NUMBER, 30, 10, BUS_CLASS_QB7).payload, Bytes{0x84}); // gone from 10
    EXPECT_EQ(bus(BUS_WRITE_NUMBER, 1, 20, BUS_CLASS_QB7).payload, Bytes{0x82});  // 1 taken
    // Device 1 is not a QB-7, and a class mismatch gives the same 0x84 as an empty address.
    EXPECT_EQ(bus(BUS_WRITE_NUMBER, 3, 1, BUS_CLASS_QB7).payload, Bytes{0x84});   // class differs
    // Touch keypads change their sub-address only while it is allowed.
    EXPECT_EQ(bus(BUS_SUBADDR_CHANGE, 2, 4, 127).payload, Bytes{0x81});
    bus(BUS_SUBADDR_ALLOW, 0, 0, 127);
    EXPECT_EQ(bus(BUS_SUBADDR_CHANGE, 2, 4, 127).payload, Bytes{0xF4});
    EXPECT_EQ(bus(BUS_IDENTIFY, 4, 0, 127).payload, (Bytes{0x7F, 127, 49}));
}

TEST_F(SimBusTest, ControlCommandsShapeTheReplies) {
    EXPECT_EQ(command("1 error 6"), "k480sim ok bus 1 error 6");
    // The injected error 6 turns up in the reply as 0x86.
    EXPECT_EQ(bus(BUS_READ_STATE, 0, 0, 1).payload, Bytes{0x86});
    EXPECT_EQ(command("1 reply 0001"), "k480sim ok bus 1 reply 0001");
    EXPECT_EQ(bus(BUS_READ_STATE, 0, 0, 1).payload, (Bytes{2, 0, 1}));
    // The injected reply is served only once. The next read is back to the ten-byte QA-3L block.
    EXPECT_EQ(bus(BUS_READ_STATE, 0, 0, 1).payload.size(), 10u); // once only
    EXPECT_EQ(command("1 zone 2 4F"), "k480sim ok bus 1 zone 2 4F");
    EXPECT_EQ(bus(BUS_READ_STATE, 0, 0, 1).payload[7], 0x4F);
    EXPECT_EQ(command("10 loop 1 13 250"), "k480sim ok bus 10 loop 1 13 250");
    EXPECT_EQ(bus(BUS_READ_STATE, 0, 0, 10).payload[9], 250);
    EXPECT_EQ(command("1 zone 9 00").rfind("k480sim error", 0), 0u);
    EXPECT_EQ(command("4 flags 70").rfind("k480sim error", 0), 0u);
    EXPECT_EQ(command("add 4:qr5"), "k480sim ok bus add 4:qr5");
    // Adding at an address that is already taken is refused.
    EXPECT_EQ(command("add 4:qa3l").rfind("k480sim error", 0), 0u);
    EXPECT_EQ(command("4 remove"), "k480sim ok bus 4 remove");
    // A reply longer than a bus reply carries is refused.
    EXPECT_EQ(command("1 reply " + std::string(242, '0')).rfind("k480sim error", 0), 0u);
}

TEST_F(SimBusTest, CountersFilterAndBusList) {
    bus(BUS_READ_STATE, 0, 0, 1);
    bus(BUS_READ_STATE, 0, 0, 6);
    PanelReply r = panel_answer(p, CMD_BUS_QUERY, Bytes{0, 1});
    // The two requests were counted, including the one to the empty address 6. The second query
    // shows zeros, so this read cleared the counters.
    EXPECT_EQ(r.payload, (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(panel_answer(p, CMD_BUS_QUERY, Bytes{0, 0}).payload, Bytes(16, 0)); // cleared
    // 0x81 sets a filter on device 1. Afterwards only the read of device 1 is counted, which gives
    // the 1 checked below.
    panel_answer(p, CMD_BUS_QUERY, Bytes{0, 0x81});
    EXPECT_EQ(p.writes.back(), "bus filter 1");
    bus(BUS_READ_STATE, 0, 0, 3);
    bus(BUS_READ_STATE, 0, 0, 1);
    EXPECT_EQ(panel_answer(p, CMD_BUS_QUERY, Bytes{0, 0}).payload[0], 1);
    // The list holds one address-class-1 triple per device, in configuration order. The anon
    // device at 2 is left out.
    EXPECT_EQ(panel_answer(p, CMD_BUS_QUERY_ALL, Bytes{}).payload,
              (Bytes{1, 16, 1, 3, 23, 1, 5, 17, 1, 10, 18, 1, 8, 48, 1, 127, 49, 1}));
}

TEST_F(SimBusTest, LoaderTakesBlocksInOrder) {
    // The 449 bytes are two full 224-byte blocks plus one single byte. Each byte equals its index
    // modulo 256.
    Bytes file(449);
    for (size_t i = 0; i < file.size(); i++)
        file[i] = (uint8_t)i;
    auto block = [&](uint16_t n, size_t from, size_t len) {
        // Each block starts with its number, low byte first.
        Bytes b = {(uint8_t)n, (uint8_t)(n >> 8)};
        b.insert(b.end(), file.begin() + (long)from, file.begin() + (long)(from + len));
        return panel_answer(p, CMD_XTENDER_BLOCK, b);
    };
    EXPECT_EQ(panel_answer(p, CMD_XTENDER_START, Bytes{0xC1, 1, 0, 9}).payload,
              Bytes{0x03}); // no device 9
    PanelReply r = panel_answer(p, CMD_XTENDER_START, Bytes{0xC1, 1, 0, 1});
    EXPECT_EQ(r.payload, (Bytes{0x73, 'B', 'O', 'O', 'T', ' ', '1', '.', '2'}));
    EXPECT_EQ(block(0, 0, 224).payload, Bytes{0x61});
    // A block out of order is refused without moving the expected number on, so block 1 is still
    // accepted next.
    EXPECT_EQ(block(2, 224, 224).payload, Bytes{0x68}); // out of order
    EXPECT_EQ(block(1, 224, 224).payload, Bytes{0x61});
    EXPECT_EQ(block(2, 448, 1).payload, Bytes{0x61});
    // An empty block ends the transfer. The log then records the device, the length and the 32-bit
    // byte sum.
    EXPECT_EQ(panel_answer(p, CMD_XTENDER_BLOCK, Bytes{}).payload, Bytes{0x61});
    uint32_t sum = 0;
    for (uint8_t b : file)
        sum += b;
    char line[64];
    snprintf(line, sizeof line, "xfirmware 1 449 sum=%08X", sum);
    EXPECT_EQ(p.writes.back(), line);
    // A status put in by the control command, for the second request from now.
    EXPECT_EQ(command("loader 65 1"), "k480sim ok bus loader 65 1");
    EXPECT_EQ(panel_answer(p, CMD_XTENDER_START, Bytes{4, 0, 0, 0}).payload, Bytes{0x61});
    // The status 65 injected by the control command comes back as 0x65 on this block. The closing
    // log line then records a cut transfer instead of a sum.
    EXPECT_EQ(block(0, 0, 4).payload, Bytes{0x65});
    panel_answer(p, CMD_XTENDER_BLOCK, Bytes{});
    EXPECT_EQ(p.writes.back(), "xfirmware 0 cut 0/4");
}

TEST_F(SimBusTest, ProcessorMemoryIsAFixedPattern) {
    // The address 0x1FFFE is given low byte first, and the four bytes read run across the 0x1FFFF
    // to 0x20000 boundary.
    PanelReply r = panel_answer(p, CMD_READ_CPU_MEMORY, Bytes{0xFE, 0xFF, 1, 0, 4, 0, 0, 0});
    ASSERT_EQ(r.payload.size(), 4u);
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(r.payload[i], sim_cpu_byte(0x1FFFE + i));
    // For the first byte, the three address bytes are summed and the sum is XORed with 0x5A.
    EXPECT_EQ(sim_cpu_byte(0x1FFFE), (uint8_t)((0xFE + 0xFF + 1) ^ 0x5A));
    // A request for 161 bytes gets no reply at all.
    EXPECT_FALSE(panel_answer(p, CMD_READ_CPU_MEMORY, Bytes{0, 0, 0, 0, 161, 0, 0, 0}).send);
}

TEST(SimBusParse, RefusesWhatTheKindsCannotHold) {
    // Each spec is refused with -1: addresses 0 and 128, counts larger than the kind takes, a kt9
    // without its sub-address, a bare address, an unknown kind and one field too many.
    for (const char *bad : {"0:qa3l", "128:kp", "1:qa3l:100", "1:qr5:51", "5:qa3r:40:30",
                            "10:qb7:11", "8:kt9", "1", "1:what", "1:qa3l:1:2:3"}) {
        SimBusDevice d;
        std::string error;
        EXPECT_EQ(sim_bus_parse(bad, d, error), -1) << bad;
    }
}

} // namespace
