// Frames: CRC, stuffing, building and the receiver's step machine, from tables of bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/frame.h"

using Bytes = std::vector<uint8_t>;

static Bytes text_bytes(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// Writes each byte as two uppercase hex digits and a space, so failures show readable bytes and
// frames can be compared as strings; the 4-byte buffer holds "XX " plus the terminator.
static std::string hex(const Bytes &b) {
    std::string s;
    char c[4];
    for (uint8_t x : b) {
        snprintf(c, sizeof c, "%02X ", x);
        s += c;
    }
    return s;
}

// The sums start from 0, so empty input and a single zero byte give 0, and a lone 0x01 gives
// 0x1021; together with 0x31C3 for "123456789", these fit the CRC-16 with polynomial 0x1021 and
// zero start (XMODEM).
TEST(Crc16, KnownValues) {
    struct Case {
        Bytes in;
        uint16_t crc;
    } cases[] = {
        {text_bytes("123456789"), 0x31C3},
        {{}, 0x0000},
        {{0x00}, 0x0000},
        {{0x01}, 0x1021},
        {{0x00, 0x01, 0x02, 0x03, 0x02, 0x01, 0x00}, 0xC7AE}, // the invite's sum
    };
    for (auto &c : cases)
        EXPECT_EQ(crc16(c.in), c.crc) << hex(c.in);
    // Running the sum over the data and its check bytes (high first) gives 0.
    Bytes d = text_bytes("123456789");
    d.push_back(0x31);
    d.push_back(0xC3);
    EXPECT_EQ(crc16(d), 0);
    // Split computation equals the whole one.
    EXPECT_EQ(crc16(Bytes{'6', '7', '8', '9'}, crc16(Bytes{'1', '2', '3', '4', '5'})), 0x31C3);
}

// The escape byte 0xFF is followed by 0x45 for a flag byte 0xFE and by 0x46 for itself; the fourth
// row shows that 0x45 and 0x46 on their own pass through unchanged. Every row is checked in both
// directions.
TEST(Stuffing, RoundTripTable) {
    struct Case {
        Bytes plain, stuffed;
    } cases[] = {
        {{0x01, 0x02}, {0x01, 0x02}},
        {{0xFE}, {0xFF, 0x45}},
        {{0xFF}, {0xFF, 0x46}},
        {{0xFE, 0xFF, 0x45, 0x46}, {0xFF, 0x45, 0xFF, 0x46, 0x45, 0x46}},
        {{}, {}},
    };
    for (auto &c : cases) {
        EXPECT_EQ(stuff_bytes(c.plain), c.stuffed) << hex(c.plain);
        Bytes back;
        EXPECT_TRUE(unstuff_bytes(c.stuffed, back));
        EXPECT_EQ(back, c.plain) << hex(c.stuffed);
    }
    // out is reused, and after the two failing calls its contents are not checked.
    Bytes out;
    // After an escape any other byte is taken unchanged.
    EXPECT_TRUE(unstuff_bytes(Bytes{0xFF, 0x10}, out));
    EXPECT_EQ(out, Bytes{0x10});
    EXPECT_FALSE(unstuff_bytes(Bytes{0x10, 0xFF}, out)); // dangling escape
    EXPECT_FALSE(unstuff_bytes(Bytes{0x10, 0xFE}, out)); // a flag inside
}

// Rows with an empty wire check only that the frame parses back; their leading bytes are checked
// by prefix after the loop.
TEST(FrameBuild, Table) {
    struct Case {
        uint8_t code;
        Bytes data;
        std::optional<uint16_t> addr;
        Bytes wire;
    } cases[] = {
        // The invite is an ordinary frame.
        {0x00, {1, 2, 3, 2, 1, 0}, {}, Bytes(INVITE_FRAME, INVITE_FRAME + 11)},
        // No data: code and check sum only.
        {0x38, {}, {}, {0xFE, 0x38, 0xB7, 0x5B, 0xFE}},
        // A data byte 0xFE is sent as FF 45.
        {0x05, {0xFE}, {}, {}},
        // An address goes first, little-endian.
        {0x03, {0xAA}, 0x1234, {}},
    };
    for (auto &c : cases) {
        Bytes f = frame_build(c.code, c.data, c.addr);
        // Comparing the hex strings shows the whole frame when they differ.
        if (!c.wire.empty()) {
            EXPECT_EQ(hex(f), hex(c.wire));
        }
        Frame parsed;
        ASSERT_EQ(frame_parse(f, parsed), FRAME_GOOD) << hex(f);
        EXPECT_EQ(parsed.code, c.code);
        Bytes expect;
        // The parsed payload starts with the address, low byte first, so 0x1234 gives 0x34 0x12
        // before the data.
        if (c.addr) {
            expect.push_back((uint8_t)(*c.addr & 0xFF));
            expect.push_back((uint8_t)(*c.addr >> 8));
        }
        expect.insert(expect.end(), c.data.begin(), c.data.end());
        EXPECT_EQ(parsed.payload, expect);
    }
    // Twelve characters cover four bytes: flag, code and the stuffed data byte; the check sum and
    // closing flag are not compared.
    EXPECT_EQ(hex(frame_build(0x05, Bytes{0xFE})).substr(0, 12), "FE 05 FF 45 ");
    EXPECT_EQ(hex(frame_build(0x03, Bytes{0xAA}, 0x1234)).substr(0, 15), "FE 03 34 12 AA ");
    // A code equal to the flag byte makes the builder return an empty frame.
    EXPECT_TRUE(frame_build(0xFE, {}).empty());
}

TEST(FrameBuild, CheckSumBytesAreStuffed) {
    // Find a one-byte payload whose CRC has 0xFF as its high byte: sent as FF 46.
    bool seen = false;
    for (int b = 0; b < 256 && !seen; b++) {
        uint8_t code = 0x02, d = (uint8_t)b;
        // The sum covers the code and then the data, byte by byte from 0, as the builder computes
        // it.
        uint16_t crc = crc16_update(crc16_update(0, code), d);
        if ((crc >> 8) != 0xFF) continue;
        Bytes f = frame_build(code, Bytes{d});
        // Layout is flag, code, data, check high, check low, flag, so the high check byte sits at
        // index 3, or 4 when the data byte is itself sent as two bytes.
        size_t at = (d == 0xFE || d == 0xFF) ? 4 : 3;
        ASSERT_GT(f.size(), at + 1);
        EXPECT_EQ(f[at], 0xFF);
        EXPECT_EQ(f[at + 1], 0x46);
        Frame p;
        EXPECT_EQ(frame_parse(f, p), FRAME_GOOD);
        seen = true;
    }
    // Without this, the test would pass even if no byte in the search gave a high check byte of
    // 0xFF.
    EXPECT_TRUE(seen);
}

static Bytes reply(uint8_t code, Bytes payload) {
    return frame_build(code, payload);
}

static Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (auto &p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

TEST(FrameReceiver, Table) {
    Bytes big(271, 0x11); // 271 + 2 check bytes = 273 stored bytes: overflow
    Bytes max(270, 0x22); // 270 + 2 = 272: the largest good reply
    Bytes damaged = reply(0x38, {1, 2, 3});
    // Byte 3 is the second payload byte (FE 38 01 02 03 ...), so the stored data no longer matches
    // the check sum.
    damaged[3] ^= 0x01;
    struct Case {
        const char *name;
        Bytes wire;
        int expected;
        FrameStep step;
        uint8_t code;
        Bytes payload;
        Bytes noise; // {0xEE}: not compared (a dropped frame's bytes become noise)
    } cases[] = {
        {"plain", reply(0x38, {1, 2}), 0, FRAME_GOOD, 0x38, {1, 2}, {}},
        {"empty payload", reply(0x05, {}), 0x05, FRAME_GOOD, 0x05, {}, {}},
        {"extra start flags",
         cat({{0xFE, 0xFE}, reply(0x05, {7})}),
         0x05,
         FRAME_GOOD,
         0x05,
         {7},
         {}},
        {"stuffed payload",
         reply(0x02, {0xFE, 0xFF, 0x00}),
         0x02,
         FRAME_GOOD,
         0x02,
         {0xFE, 0xFF, 0x00},
         {}},
        {"refusal passes the filter", reply(0x43, {'U'}), 0x03, FRAME_GOOD, 0x43, {'U'}, {}},
        {"other code dropped",
         cat({reply(0x3F, {1}), reply(0x05, {})}),
         0x05,
         FRAME_GOOD,
         0x05,
         {},
         {0xEE}},
        {"other code only", reply(0x3F, {1}), 0x05, FRAME_MORE, 0, {}, {0xEE}},
        {"code 0 with one byte ignored",
         cat({reply(0x00, {9}), reply(0x00, {1, 2})}),
         0,
         FRAME_GOOD,
         0x00,
         {1, 2},
         {}},
        {"out-of-band skipped",
         cat({{0xAB, 0xBA, 0x03, 0x55, 0xFE}, {'h', 'i'}, reply(0x38, {})}),
         0x38,
         FRAME_GOOD,
         0x38,
         {},
         {'h', 'i'}},
        {"AB not followed by BA",
         cat({{0xAB, 'x'}, reply(0x38, {})}),
         0x38,
         FRAME_GOOD,
         0x38,
         {},
         {'x'}},
        {"zero-length out-of-band",
         cat({{0xAB, 0xBA, 0x00, 'y'}, reply(0x38, {})}),
         0x38,
         FRAME_GOOD,
         0x38,
         {},
         {'y'}},
        {"bad check sum", damaged, 0x38, FRAME_BAD_CRC, 0x38, {}, {}},
        {"shorter than check sum", {0xFE, 0x00, 0xFE}, 0, FRAME_BAD_CRC, 0, {}, {}},
        {"largest reply", reply(0x02, max), 0x02, FRAME_GOOD, 0x02, max, {}},
        {"overflow", reply(0x02, big), 0x02, FRAME_OVERFLOW, 0x02, {}, {}},
        // Any byte after the start byte is the code, the stuffing prefix too (found by fuzzing).
        {"code 0xFF",
         {0xFE, 0xFF, 0x31, 0x00, 0x00, 0x00, 0x00, 0xF2, 0xFE},
         0,
         FRAME_GOOD,
         0xFF,
         {0x31, 0, 0, 0},
         {}},
    };
    // With expected 0 the rows accept any code except a code-0 frame with one payload byte; with
    // another expected code, frames of other codes are dropped into noise, except refusal 0x43
    // when 0x03 is expected.
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameReceiver rx;
        frame_rx_reset(rx, c.expected);
        FrameStep step = FRAME_MORE;
        // Feeding stops at the first result other than FRAME_MORE, so in the dropped-code rows it
        // is the following frame that finishes the loop.
        for (size_t i = 0; i < c.wire.size() && step == FRAME_MORE; i++)
            step = frame_rx_byte(rx, c.wire[i]);
        EXPECT_EQ(step, c.step);
        if (step == FRAME_GOOD) {
            EXPECT_EQ(rx.code, c.code);
            // stored holds the payload followed by the two check bytes; the payload length leaves
            // them out.
            EXPECT_EQ(Bytes(rx.stored, rx.stored + frame_rx_payload_length(rx)), c.payload);
        }
        if (c.noise != Bytes{0xEE}) {
            EXPECT_EQ(Bytes(rx.noise, rx.noise + rx.noise_length), c.noise);
        }
        // The bound holds for every row, overflow included.
        EXPECT_LE(rx.length, REPLY_MAX_STORED);
    }
}

// Noise is capped at NOISE_MAX; restart keeps it, while reset clears it.
TEST(FrameReceiver, NoiseIsBoundedAndRestartKeepsIt) {
    FrameReceiver rx;
    frame_rx_reset(rx, 0);
    for (int i = 0; i < 1000; i++)
        EXPECT_EQ(frame_rx_byte(rx, 'n'), FRAME_MORE);
    EXPECT_EQ(rx.noise_length, NOISE_MAX);
    frame_rx_restart(rx);
    EXPECT_EQ(rx.noise_length, NOISE_MAX);
    frame_rx_reset(rx, 0);
    EXPECT_EQ(rx.noise_length, 0u);
    // A long run of junk inside a frame never stores past the bound.
    frame_rx_byte(rx, 0xFE);
    frame_rx_byte(rx, 0x02);
    FrameStep s = FRAME_MORE;
    int n = 0;
    while (s == FRAME_MORE && n < 5000)
        s = frame_rx_byte(rx, (uint8_t)(n++ & 0x7F));
    EXPECT_EQ(s, FRAME_OVERFLOW);
    // n counts bytes after the code, so the byte that would go past REPLY_MAX_STORED stored bytes
    // is the one that reports overflow.
    EXPECT_EQ(n, (int)REPLY_MAX_STORED + 1);
}

// Bytes 0 and 13 are shown as dots in the text column.
TEST(HexDump, Format) {
    Bytes b;
    for (int i = 0; i < 18; i++)
        b.push_back((uint8_t)('A' + i));
    b[1] = 0;
    b[2] = 13;
    std::string d = hex_dump_text(b);
    std::string first =
        "0000: 41 00 0D 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   A..DEFGHIJKLMNOP\n";
    std::string second = "0010: 51 52";
    ASSERT_GE(d.size(), first.size());
    EXPECT_EQ(d.substr(0, first.size()), first);
    EXPECT_EQ(d.substr(first.size(), second.size()), second);
    // Each line is a 4-digit offset, a colon, 16 hex bytes and three spaces, so the text column
    // starts at offset 56; the short last line is padded to reach it and is followed by an extra
    // newline.
    EXPECT_EQ(d.substr(first.size() + 56), "QR\n\n");
    EXPECT_EQ(hex_dump_text(Bytes(16, 'z')).back(), '\n');
    // A single full line is 56 + 16 text characters + a newline = 73, with no extra blank line.
    EXPECT_EQ(hex_dump_text(Bytes(16, 'z')).size(), 57u + 16 - 16 + 16);
    // Empty input returns a message ending in the length 0 instead of a dump.
    EXPECT_EQ(hex_dump_text({}), std::string("Ошибочная длина hexdump 0"));
}
