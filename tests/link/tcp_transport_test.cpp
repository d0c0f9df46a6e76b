// The TCP byte transport on a connected socket pair, and a frame exchange through it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "link/link.h"
#include "link/tcp_transport.h"
#include "platform/clock.h"
#include "protocol/exchange.h"
#include "protocol/frame.h"

namespace {

// Gives a connected Unix stream socket pair: `ours` goes to the transport under test and `panel`
// plays the far end. If `socketpair` fails, both stay -1. Only the first test asserts on that.
struct Pair {
    int ours = -1, panel = -1;
    Pair() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
            ours = sv[0];
            panel = sv[1];
        }
    }
    // Closes only the panel end; the `ours` end is not closed here. Tests that close the panel
    // themselves set it to -1 so it is not closed a second time.
    ~Pair() {
        if (panel >= 0) close(panel);
    }
};

TEST(TcpTransport, ReadWritePurgeAndClose) {
    Pair s;
    ASSERT_GE(s.ours, 0);
    TcpTransport t(s.ours);
    ASSERT_TRUE(t.is_open());
    uint8_t b[16];
    size_t got = 9;
    // A zero wait returns at once with success and no bytes, while a 30 ms wait on the empty
    // socket ends with `LINK_TIMEOUT`.
    EXPECT_EQ(t.read(b, sizeof b, got, 0), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(t.read(b, sizeof b, got, 30), LINK_TIMEOUT);
    ASSERT_EQ(::write(s.panel, "abc", 3), 3);
    EXPECT_EQ(t.read(b, sizeof b, got, 1000), 0);
    EXPECT_EQ(std::string((char *)b, got), "abc");
    const uint8_t out[] = {0xFE, 0x38, 0xB7, 0x5B, 0xFE};
    EXPECT_EQ(t.write(out, 1000), 0);
    // The five bytes sit unread in the panel's receive buffer, so drain runs out its 50 ms. Once
    // the panel reads them, the same drain succeeds.
    EXPECT_EQ(t.drain(50), LINK_TIMEOUT); // the panel has not taken them yet
    char in[8];
    EXPECT_EQ(::read(s.panel, in, sizeof in), 5);
    EXPECT_EQ(t.drain(1000), 0);
    ASSERT_EQ(::write(s.panel, "junk", 4), 4);
    // Purge drops the four bytes already waiting, so the following zero-wait read finds nothing.
    EXPECT_EQ(t.purge(), 0);
    EXPECT_EQ(t.read(b, sizeof b, got, 0), 0);
    EXPECT_EQ(got, 0u);
    LineState l = t.line_state();
    EXPECT_TRUE(l.dcd);
    // The panel goes away: the connection is closed, and stays closed.
    close(s.panel);
    s.panel = -1;
    // A read on a socket whose peer has closed reports `LINK_CLOSED` and marks the transport not
    // open. Later writes then fail with `LINK_NOT_OPEN` instead of touching the socket.
    EXPECT_EQ(t.read(b, sizeof b, got, 1000), LINK_CLOSED);
    EXPECT_FALSE(t.is_open());
    EXPECT_EQ(t.write(out, 100), LINK_NOT_OPEN);
}

TEST(TcpTransport, SendToAClosedPeerFails) {
    Pair s;
    TcpTransport t(s.ours);
    close(s.panel);
    s.panel = -1;
    const uint8_t out[] = {1, 2, 3};
    int rc = t.write(out, 100);
    EXPECT_EQ(rc, LINK_CLOSED); // no SIGPIPE
    EXPECT_FALSE(t.is_open());
}

TEST(TcpTransport, StalledPeerEndsWithTimeOut) {
    Pair s;
    TcpTransport t(s.ours);
    // Eight megabytes is far more than the socket buffers take, and nobody reads. The write must
    // give up at its 200 ms bound, yet the connection counts as still open.
    std::vector<uint8_t> big(8 << 20, 0x55);
    EXPECT_EQ(t.write(big, 200), LINK_TIMEOUT);
    EXPECT_TRUE(t.is_open());
}

TEST(TcpTransport, PurgeEndsWhileThePeerKeepsSending) {
    Pair s;
    TcpTransport t(s.ours);
    // Caps the purge at 200 ms. The talker sends 64 bytes every 5 ms, so the input never falls
    // empty, and only this bound ends the purge; the 1500 ms check leaves slack for scheduling.
    t.purge_bound_ms = 200;
    std::atomic<bool> stop{false};
    std::thread talker([&] {
        char piece[64] = {};
        while (!stop && ::write(s.panel, piece, sizeof piece) > 0)
            link_sleep_ms(5);
    });
    int64_t t0 = mono_ms();
    EXPECT_EQ(t.purge(), 0);
    EXPECT_LT(mono_ms() - t0, 1500);
    stop = true;
    talker.join();
}

TEST(TcpTransport, ASendLargerThanTheSocketTakesGoesOutWhole) {
    Pair s;
    // Shrinking both buffers to 4096 bytes makes each send move only part of the data. The write
    // must loop over short sends until all 256 KiB are out within its 20 s bound.
    int small = 4096;
    setsockopt(s.ours, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(s.panel, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    TcpTransport t(s.ours);
    std::vector<uint8_t> big(256 * 1024);
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (uint8_t)(i * 13);
    std::vector<uint8_t> heard;
    std::thread reader([&] {
        uint8_t piece[1000];
        while (heard.size() < big.size()) {
            ssize_t n = ::read(s.panel, piece, sizeof piece);
            if (n <= 0) break;
            heard.insert(heard.end(), piece, piece + n);
            link_sleep_ms(1); // a slow reader: the sends come back short
        }
    });
    EXPECT_EQ(t.write(big, 20000), 0);
    reader.join();
    EXPECT_EQ(heard, big);
    EXPECT_TRUE(t.is_open());
}

// Read by the `server_connected` hook. The last exchange clears it after closing the panel socket,
// so the loss is reported as a lost link.
bool connected = true;
bool panel_connected() {
    return connected;
}

TEST(TcpTransport, ServerLinkExchange) {
    Pair s;
    TcpTransport t(s.ours);
    link_attach_transport(&t);
    link_port_number = LINK_SERVER;
    link_mode = LINK_SERVER;
    link_hooks = LinkHooks{};
    link_hooks.server_connected = panel_connected;
    // The panel's reply is already on its way: no purge, no invite on the server link.
    auto reply = frame_build(0x3F, std::vector<uint8_t>{0x08});
    ASSERT_EQ(::write(s.panel, reply.data(), reply.size()), (ssize_t)reply.size());
    uint8_t buf[REPLY_MAX_STORED];
    int code = 0;
    size_t len = 0;
    // Code 0x3F with no data and a 1000 ms wait. The reply built above carries one data byte,
    // 0x08, and the buffer gets it back with the same code.
    EXPECT_EQ(exchange_once(0x3F, {}, std::nullopt, 1000, buf, code, len), XCHG_OK);
    EXPECT_EQ(code, 0x3F);
    ASSERT_EQ(len, 1u);
    EXPECT_EQ(buf[0], 0x08);
    char in[16];
    EXPECT_EQ(::read(s.panel, in, sizeof in), 5); // the request went out as it is
    // The panel closes the connection: the exchange reports a lost link.
    close(s.panel);
    s.panel = -1;
    connected = false;
    EXPECT_EQ(exchange_once(0x3F, {}, std::nullopt, 1000, buf, code, len), XCHG_LINK_LOST);
    // Resets the shared link globals and hooks so later tests start from the direct mode with no
    // transport attached.
    link_attach_transport(nullptr);
    link_port_number = 0;
    link_mode = LINK_MODE_DIRECT;
    link_hooks = LinkHooks{};
}

} // namespace
