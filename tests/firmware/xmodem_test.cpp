// The XMODEM sender against a scripted receiver on the in-memory transport: the blocks as they
// go on the wire, the start on the receiver's NAK only, repeats, the receiver's cancel, the
// acknowledged end, Esc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/xmodem.h"
#include "link/memory_transport.h"

namespace {

std::vector<uint8_t> bytes(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}
const std::string ACK(1, XMODEM_ACK), NAK(1, XMODEM_NAK), CAN(1, XMODEM_CAN);

// A receiver that gives the n-th answer to the n-th thing sent (nothing once they run out).
struct Receiver {
    MemoryTransport line;
    std::vector<std::string> answers;
    std::vector<std::vector<uint8_t>> sent;
    explicit Receiver(std::vector<std::string> a) : answers(std::move(a)) {
        line.on_write = [this](MemoryTransport &t, std::span<const uint8_t> b) {
            if (sent.size() < answers.size()) t.feed(bytes(answers[sent.size()]));
            sent.emplace_back(b.begin(), b.end());
        };
    }
};

std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; i++)
        data[i] = (uint8_t)(i * 7 + 1);
    return data;
}

TEST(Xmodem, BlocksAsOnTheWire) {
    std::vector<uint8_t> data = counting(300);
    EXPECT_EQ(xmodem_block_count(300), 3u);
    EXPECT_EQ(xmodem_block_count(256), 2u);
    EXPECT_EQ(xmodem_block_count(0), 0u);
    auto b = xmodem_block(data, 2);
    ASSERT_EQ(b.size(), 132u);
    EXPECT_EQ(b[0], XMODEM_SOH);
    EXPECT_EQ(b[1], 3);
    EXPECT_EQ(b[2], 0xFC);
    uint8_t sum = 0;
    for (size_t i = 0; i < XMODEM_DATA; i++) {
        uint8_t expected = i < 44 ? data[256 + i] : XMODEM_PAD; // 44 data bytes, 84 of padding
        EXPECT_EQ(b[3 + i], expected) << i;
        sum = (uint8_t)(sum + b[3 + i]);
    }
    EXPECT_EQ(b[XMODEM_BLOCK - 1], sum);

    // Block numbers after 255 wrap to 0.
    std::vector<uint8_t> big = counting(300 * XMODEM_DATA);
    struct {
        size_t index;
        uint8_t number;
    } wraps[] = {{0, 1}, {254, 255}, {255, 0}, {256, 1}, {299, 44}};
    for (auto w : wraps) {
        auto blk = xmodem_block(big, w.index);
        EXPECT_EQ(blk[1], w.number) << w.index;
        EXPECT_EQ(blk[2], (uint8_t)~w.number) << w.index;
        EXPECT_EQ(blk[3], big[w.index * XMODEM_DATA]) << w.index;
    }
}

TEST(Xmodem, StartsOnTheReceiversNakOnly) {
    XmodemTimes times{50, 50, 4};
    struct {
        const char *name;
        std::string incoming;
        int esc_at_read;
        int result;
    } cases[] = {
        // The loader's text before its NAK does not start the transfer.
        {"text only", "Press 'Y' to upload new firmware\r\nY\r\nWaiting...\r\n", 0,
         XMODEM_NO_START},
        {"text then NAK", "Waiting...\r\n" + NAK, 0, XMODEM_OK},
        {"silence", "", 0, XMODEM_NO_START},
        {"two CANs", "\r\n" + CAN + CAN, 0, XMODEM_REMOTE_CANCEL},
        {"one CAN then NAK", CAN + NAK, 0, XMODEM_OK},
        {"Esc", "", 1, XMODEM_NO_START},
    };
    for (const auto &c : cases) {
        MemoryTransport line;
        line.feed(bytes(c.incoming));
        line.esc_at_read = c.esc_at_read;
        EXPECT_EQ(xmodem_wait_start(line, times), c.result) << c.name;
        EXPECT_TRUE(line.written.empty()) << c.name;
    }
}

TEST(Xmodem, AnswersToBlocksAndToTheEnd) {
    XmodemTimes times{50, 50, 4};
    struct {
        const char *name;
        size_t size;
        std::vector<std::string> answers;
        int result;
        size_t sendings;
    } cases[] = {
        {"all acknowledged", 300, {ACK, ACK, ACK, ACK}, XMODEM_OK, 4},
        {"NAK repeats the block", 300, {NAK, ACK, ACK, ACK, ACK}, XMODEM_OK, 5},
        {"another byte repeats it", 300, {"x", ACK, ACK, ACK, ACK}, XMODEM_OK, 5},
        {"one CAN is not a cancel", 300, {CAN + ACK, ACK, ACK, ACK}, XMODEM_OK, 4},
        // Two CANs end the transfer: the block is not sent again.
        {"two CANs end it", 300, {ACK, CAN + CAN}, XMODEM_REMOTE_CANCEL, 2},
        {"silence fails", 128, {}, XMODEM_FAILED, 4},
        // Success only once the receiver has acknowledged EOT.
        {"EOT unanswered", 128, {ACK}, XMODEM_EOT_UNCONFIRMED, 1 + 4},
        {"EOT refused", 128, {ACK, NAK, NAK, NAK, NAK}, XMODEM_EOT_UNCONFIRMED, 1 + 4},
        {"EOT acknowledged late", 128, {ACK, NAK, ACK}, XMODEM_OK, 3},
        {"empty file: EOT only", 0, {ACK}, XMODEM_OK, 1},
    };
    for (const auto &c : cases) {
        Receiver r(c.answers);
        std::vector<uint8_t> data = counting(c.size);
        std::vector<size_t> progress;
        int rc =
            xmodem_send_blocks(r.line, data, times, [&](size_t done) { progress.push_back(done); });
        EXPECT_EQ(rc, c.result) << c.name;
        ASSERT_EQ(r.sent.size(), c.sendings) << c.name;
        if (c.result == XMODEM_OK) {
            EXPECT_EQ(r.sent.back(), std::vector<uint8_t>{XMODEM_EOT}) << c.name;
            EXPECT_EQ(progress.size(), xmodem_block_count(c.size)) << c.name;
            if (!progress.empty()) {
                EXPECT_EQ(progress.back(), c.size) << c.name;
            }
        }
        for (size_t i = 0; i + 1 < r.sent.size(); i++) {
            if (r.sent[i].size() == XMODEM_BLOCK) {
                EXPECT_EQ(r.sent[i][0], XMODEM_SOH) << c.name;
            }
        }
    }
}

// The receiver repeats its NAK while the user picks the file: the NAKs that came before are
// not answers to the first block, nor is the second ACK of a block sent twice the answer to
// the next.
TEST(Xmodem, EarlierAnswersAreDropped) {
    XmodemTimes times{50, 50, 4};
    Receiver r({NAK + ACK, ACK, ACK, ACK});
    r.line.feed(bytes(NAK + NAK + NAK + NAK));
    ASSERT_EQ(xmodem_wait_start(r.line, times), XMODEM_OK);
    std::vector<uint8_t> data = counting(300);
    // Block 1 goes twice (its first answer a NAK), and its second ACK is not block 2's answer.
    r.answers = {NAK, ACK + ACK, ACK, ACK, ACK};
    EXPECT_EQ(xmodem_send_blocks(r.line, data, times), XMODEM_OK);
    ASSERT_EQ(r.sent.size(), 5u);
    EXPECT_EQ(r.sent[0], r.sent[1]);
    EXPECT_EQ(r.sent[2][1], 2);
    EXPECT_EQ(r.sent[3][1], 3);
}

TEST(Xmodem, EscCancelsAndTheCancelSequence) {
    std::vector<uint8_t> data = counting(200);
    for (int at : {1, 2, 3}) { // while the earlier answers are dropped, or while waiting
        Receiver r({});
        r.line.esc_at_read = at;
        EXPECT_EQ(xmodem_send_blocks(r.line, data, {50, 50, 4}), XMODEM_CANCELLED) << at;
        EXPECT_LE(r.sent.size(), 1u) << at;
    }

    MemoryTransport line;
    xmodem_cancel(line);
    EXPECT_EQ(line.written, std::vector<uint8_t>(XMODEM_CANCEL_COUNT, XMODEM_CAN));

    MemoryTransport stalled;
    stalled.stalled = true;
    EXPECT_EQ(xmodem_send_blocks(stalled, data, {50, 50, 4}), XMODEM_LINK_ERROR);
}

} // namespace
