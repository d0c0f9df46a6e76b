// The configurator server on 127.0.0.1 with a panel (or a stranger) connecting from a thread:
// the listening address, the identity checks before anything of the panel's leaves, device
// commands over the connection, the hang-up, and a connection cut in the middle of a command.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../protocol/scripted_panel.h"
#include "base/log.h"
#include "base/options.h"
#include "link/link.h"
#include "link/server.h"
#include "platform/clock.h"
#include "protocol/exchange.h"
#include "protocol/remote_call.h"
#include "protocol/server_link.h"
#include "remote_fixture.h"

namespace {

// Opens a blocking TCP socket to host and port and returns it connected, or -1 after closing it
// when the connect fails, so a refused address leaks no descriptor.
int connect_to(const char *host, int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    inet_pton(AF_INET, host, &a.sin_addr);
    if (connect(s, (sockaddr *)&a, sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// The frames in bytes a peer received.
std::vector<Frame> frames_in(const std::string &bytes) {
    // Feeds the bytes one at a time through a single receiver. FRAME_MORE keeps collecting, a good
    // frame is kept with its code and payload, and after any other finished step the receiver is
    // reset so the next byte starts a fresh frame.
    std::vector<Frame> out;
    FrameReceiver rx;
    frame_rx_reset(rx, 0);
    for (char c : bytes) {
        FrameStep s = frame_rx_byte(rx, (uint8_t)c);
        if (s == FRAME_MORE) continue;
        if (s == FRAME_GOOD)
            out.push_back(Frame{
                rx.code, std::vector<uint8_t>(rx.stored, rx.stored + frame_rx_payload_length(rx))});
        frame_rx_reset(rx, 0);
    }
    return out;
}

// A peer that connects to the server from a thread: the scripted panel answering frames, or
// a stranger.
struct TcpPeer {
    // PANEL answers through the scripted panel, GARBAGE answers every read with a line of text,
    // and SILENT only records what it reads.
    enum Kind { PANEL, GARBAGE, SILENT } kind = PANEL;
    ScriptedPanel panel;
    std::vector<uint8_t> identity; // the identity reply's payload instead of the panel's
    // Counts requests over the whole connection, across reads, so 2 means the third request the
    // panel decodes.
    int cut_at_request = -1;       // the connection is closed when this request comes (0-based)
    std::string received;          // everything the server sent
    // Atomic because the peer thread sets it while the test thread polls it in closed_soon.
    std::atomic<bool> closed_by_server{false};
    std::thread thread;
    std::atomic<bool> stop{false};

    ~TcpPeer() { finish(); }
    // Invites are turned off before the thread starts, so the panel speaks only in reply to a
    // request.
    void start(int port) {
        panel.send_invite = false;
        thread = std::thread([this, port] { run(port); });
    }
    // run checks stop between connect attempts and after each poll of at most 20 ms, so the join
    // returns soon after stop is set.
    void finish() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    void run(int port) {
        int fd = -1;
        // Retries up to 500 times, 10 ms apart (about 5 s), because the server may not be
        // listening yet when the thread starts.
        for (int i = 0; i < 500 && fd < 0 && !stop; i++) {
            fd = connect_to("127.0.0.1", port);
            if (fd < 0) link_sleep_ms(10);
        }
        if (fd < 0) return;
        int requests = 0;
        while (!stop) {
            pollfd p = {fd, POLLIN, 0};
            // A 20 ms poll lets the loop see stop; a timeout or a poll error just goes round
            // again.
            if (poll(&p, 1, 20) <= 0) continue;
            uint8_t piece[512];
            ssize_t n = read(fd, piece, sizeof piece);
            // A read of zero bytes, or an error, is taken as the server closing the connection.
            if (n <= 0) {
                closed_by_server = true;
                break;
            }
            received.append((const char *)piece, (size_t)n);
            if (kind == SILENT) continue;
            if (kind == GARBAGE) {
                // The line begins with the model name, yet the tests expect the server to reject
                // this peer. The size minus one leaves out the terminating nul.
                static const char junk[] = "K480 hello, who are you?\r\n";
                if (write(fd, junk, sizeof junk - 1) < 0) break;
                continue;
            }
            // Marks how many requests the panel had logged, so the loop below visits only those
            // decoded from this piece.
            size_t before = panel.requests.size();
            panel.line.write(std::vector<uint8_t>(piece, piece + n), -1);
            std::vector<uint8_t> reply(panel.line.incoming.begin(), panel.line.incoming.end());
            panel.line.incoming.clear();
            // If the counter reaches cut_at_request, the socket is closed before any reply, which
            // imitates a connection cut in the middle of a command.
            for (size_t r = before; r < panel.requests.size(); r++, requests++) {
                if (requests == cut_at_request) {
                    close(fd);
                    return;
                }
                // When an identity override is set, the whole reply for this piece is replaced by
                // a frame built from it.
                if (panel.requests[r].code == CMD_IDENTITY && !identity.empty())
                    reply = frame_build(CMD_IDENTITY, identity);
            }
            if (!reply.empty() && write(fd, reply.data(), reply.size()) < 0) break;
        }
        close(fd);
    }
    // Waits up to 2 s for the server to close the connection.
    bool closed_soon() {
        // Polls every 10 ms for up to 2000 ms.
        int64_t t0 = mono_ms();
        while (!closed_by_server && mono_ms() - t0 < 2000)
            link_sleep_ms(10);
        return closed_by_server;
    }
    // Parses everything the server sent into frames and looks for a password frame.
    bool password_sent() const {
        for (const Frame &f : frames_in(received))
            if (f.code == CMD_PASSWORD) return true;
        return false;
    }
};

// These globals back the server_link_ui hooks, and SetUp resets them. dialog always accepts,
// offering chosen_port on the loopback address.
int chosen_port = 0;
bool dialog(int &port, std::string &address) {
    port = chosen_port;
    address = "127.0.0.1";
    return true;
}
int configured = -1;
int configured_number() {
    return configured;
}
bool go_on = false;
int asked = 0;
// Counts how often the user is asked about a different device and answers with go_on.
bool other_device(unsigned, unsigned) {
    asked++;
    return go_on;
}
int hangup_flag = -1;
void hangup_item(int flag) {
    hangup_flag = flag;
}
int kept_port = 0;

// Builds an identity payload: the device number low byte first, then 0x07 and 0, then the model
// text ended by a nul. With the default 0x1234 the payload starts 0x34, 0x12, and 0x1234 is the
// 4660 the log shows.
std::vector<uint8_t> identity_of(const std::string &model, uint16_t number = 0x1234) {
    std::vector<uint8_t> r = {(uint8_t)number, (uint8_t)(number >> 8), 0x07, 0};
    r.insert(r.end(), model.begin(), model.end());
    r.push_back(0);
    return r;
}

class Server : public RemoteFixture {
protected:
    TcpPeer peer;
    ServerLinkTimes times;
    // Each test gets a fresh free port and short waits. The identity wait is 1000 ms, each accept
    // step 50 ms, and the farewell 20 ms.
    void SetUp() override {
        RemoteFixture::SetUp();
        remote_call_install();
        server_link_install();
        link_hooks.hangup_enabled = hangup_item;
        server_link_ui.port_dialog = dialog;
        server_link_ui.port = &kept_port;
        server_link_ui.configured_number = configured_number;
        server_link_ui.other_device = other_device;
        configured = -1;
        go_on = false;
        asked = 0;
        hangup_flag = -1;
        chosen_port = sim_free_port();
        ASSERT_GT(chosen_port, 0);
        times.identity_ms = 1000;
        times.server.accept_step_ms = 50;
        times.server.farewell_ms = 20;
    }
    // The peer thread is joined first, so it no longer touches its socket or panel while the
    // fixture shuts the server down and resets the state.
    void TearDown() override {
        peer.finish();
        RemoteFixture::TearDown();
    }
};

TEST_F(Server, ListensOnTheAddressChosen) {
    ServerSockets s;
    // Port 0 lets the system pick a port, and server_bound_port reads it back.
    ASSERT_EQ(server_open(s, "127.0.0.1", 0), 0);
    int port = server_bound_port(s);
    ASSERT_GT(port, 0);
    int other = connect_to("127.0.0.2", port);
    EXPECT_LT(other, 0); // the server does not listen there
    if (other >= 0) close(other);
    int fd = connect_to("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(server_accept(s, times.server), 1);
    EXPECT_EQ(s.peer, "127.0.0.1");
    EXPECT_TRUE(has("Соединение с 127.0.0.1 порт " + std::to_string(s.peer_port)));
    server_close(s, times.server, true);
    char bye[32] = {};
    // Closing sends the 14-byte hang-up text: 2 for CR LF, 10 for "NO CARRIER", 2 for CR LF.
    EXPECT_EQ(read(fd, bye, sizeof bye), 14);
    EXPECT_STREQ(bye, "\r\nNO CARRIER\r\n");
    close(fd);
    // An address that does not parse gives -3 and is reported as the port being unavailable.
    EXPECT_EQ(server_open(s, "999.1.1.1", 5000), -3);
    EXPECT_TRUE(has("Сервер. Порт приема 5000 недоступен"));
    // Every address of the host by default.
    ASSERT_EQ(server_open(s, "", 0), 0);
    fd = connect_to("127.0.0.2", server_bound_port(s));
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
}

TEST_F(Server, APanelConnectsIdentifiesAndAnswersCommands) {
    peer.start(chosen_port);
    // The server link succeeds only after the identity check, and the chosen port is kept through
    // server_link_ui.port.
    EXPECT_EQ(start_server_link(times), LINK_SERVER);
    EXPECT_EQ(kept_port, chosen_port);
    EXPECT_EQ(link_port_number, LINK_SERVER);
    EXPECT_EQ(link_mode, LINK_SERVER);
    EXPECT_TRUE(has("k480cfg4 сервер ждет подключение (ESC - отмена) ........"));
    EXPECT_TRUE(has("Соединение с 127.0.0.1 порт"));
    EXPECT_TRUE(has("K480 V.4.05 - 4660"));
    EXPECT_EQ(connection_item, "Устройство подключено к IP   (K480)");
    EXPECT_EQ(hangup_flag, 1);
    for (size_t i = 0; i < 0x40; i++)
        peer.panel.store[i] = (uint8_t)(i + 1);
    std::vector<uint8_t> got;
    EXPECT_EQ(read_memory(0x0010, 8, got), 0);
    EXPECT_EQ(got, std::vector<uint8_t>(peer.panel.store.begin() + 0x10,
                                        peer.panel.store.begin() + 0x18));
    EXPECT_TRUE(peer.password_sent()); // the configuration's password, to a panel that identified
    // "Закрыть сеанс удаленного доступа" on the server link closes the connection; the quiet
    // form (after a restart) leaves the link without its panel.
    link_hooks.hang_up(true);
    EXPECT_FALSE(server_has_panel());
    EXPECT_EQ(connection_item, "Устройство подключено к ...  ");
    EXPECT_EQ(hangup_flag, 0);
    size_t at = error_log_contents().size();
    // With the panel gone, the read fails at once with -1 and reports the loss.
    EXPECT_EQ(read_memory(0x0010, 8, got), -1);
    EXPECT_NE(log_since(at).find("Потеряна связь с удаленным устройством"), std::string::npos);
    EXPECT_TRUE(peer.closed_soon());
    peer.finish();
    EXPECT_NE(peer.received.find("\r\nNO CARRIER\r\n"), std::string::npos);
}

TEST_F(Server, PeersThatAreNotPanelsGetNothingAndAreDisconnected) {
    struct Case {
        const char *what;
        TcpPeer::Kind kind;
        std::vector<uint8_t> identity;
    } cases[] = {
        {"garbage", TcpPeer::GARBAGE, {}},
        {"silence", TcpPeer::SILENT, {}},
        {"another model", TcpPeer::PANEL, identity_of("X900 V.4.05")},
        {"no version", TcpPeer::PANEL, identity_of("K480 hello")},
        {"control bytes", TcpPeer::PANEL, identity_of("K480\x01 V.4.05")},
        {"too short", TcpPeer::PANEL, {0x34, 0x12, 0x07, 0}},
        {"older firmware", TcpPeer::PANEL, identity_of("K480 V.3.10")},
    };
    // A 300 ms identity wait keeps the silent case short.
    times.identity_ms = 300;
    for (const Case &c : cases) {
        TcpPeer p;
        p.kind = c.kind;
        p.identity = c.identity;
        chosen_port = sim_free_port();
        p.start(chosen_port);
        size_t at = error_log_contents().size();
        EXPECT_EQ(start_server_link(times), 0) << c.what;
        EXPECT_EQ(link_port_number, 0) << c.what;
        EXPECT_FALSE(server_has_panel()) << c.what;
        EXPECT_TRUE(p.closed_soon()) << c.what; // disconnected at once
        p.finish();
        EXPECT_FALSE(p.password_sent()) << c.what;
        std::vector<Frame> asked_for = frames_in(p.received);
        // Only the identity request reaches a rejected peer, so the password frame is never sent.
        ASSERT_EQ(asked_for.size(), 1u) << c.what; // the identity request, nothing more
        EXPECT_EQ(asked_for[0].code, CMD_IDENTITY) << c.what;
        std::string told = log_since(at);
        // Older firmware is rejected with a different message, so only the other cases check the
        // common one.
        if (std::string(c.what) != "older firmware") {
            EXPECT_NE(told.find("не ППКОП K480. Соединение закрыто"), std::string::npos)
                << c.what << told;
        }
        // The configuration's password never shows in the log, whatever the peer sent.
        EXPECT_EQ(told.find("70968"), std::string::npos) << c.what;
    }
}

TEST_F(Server, APanelOfAnotherDeviceNumberIsTakenOnlyWhenTheUserSaysSo) {
    // 1000 differs from the panel's 4660, so the user is asked, and with go_on false the panel is
    // refused.
    configured = 1000;
    peer.start(chosen_port);
    EXPECT_EQ(start_server_link(times), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(has("Сервер. Устройство 4660 отклонено. Соединение закрыто"));
    EXPECT_TRUE(peer.closed_soon());
    peer.finish();
    EXPECT_FALSE(peer.password_sent());

    TcpPeer again;
    go_on = true;
    chosen_port = sim_free_port();
    again.start(chosen_port);
    EXPECT_EQ(start_server_link(times), LINK_SERVER);
    EXPECT_EQ(asked, 2);
    // Matching the connected panel's number, so the read goes on without another question.
    configured = 4660; // the same panel: no question
    std::vector<uint8_t> got;
    EXPECT_EQ(read_memory(0, 4, got), 0);
    again.finish();
    EXPECT_TRUE(again.password_sent());
}

TEST_F(Server, AConnectionCutInTheMiddleOfACommandIsToldOnce) {
    // The cut comes after identity and password, at the read itself.
    peer.cut_at_request = 2; // identity, password, then the read
    peer.start(chosen_port);
    ASSERT_EQ(start_server_link(times), LINK_SERVER);
    std::vector<uint8_t> got;
    size_t at = error_log_contents().size();
    // The cut read returns 1, and the loss and the exchange error are each logged exactly once.
    EXPECT_EQ(read_memory(0x0010, 8, got), 1);
    std::string told = log_since(at);
    EXPECT_EQ(count_of(told, "Сервер. Соединение закрыто ППКОП"), 1u) << told;
    EXPECT_EQ(count_of(told, "Ошибка обмена или долго нет ответа от устройства"), 1u) << told;
    EXPECT_EQ(connection_item, "Устройство подключено к ...  ");
    EXPECT_EQ(hangup_flag, 0);
    EXPECT_FALSE(server_has_panel());
    // The next command is told that the panel is gone, without a second report of the loss.
    at = error_log_contents().size();
    // Later commands fail with -1 and say the panel is gone without repeating the loss.
    EXPECT_EQ(read_memory(0x0010, 8, got), -1);
    told = log_since(at);
    EXPECT_EQ(count_of(told, "Сервер. Соединение закрыто ППКОП"), 0u);
    EXPECT_NE(told.find("Потеряна связь с удаленным устройством"), std::string::npos);
}

// Always reports Esc, so the wait is cancelled on its first key check.
bool esc_now() {
    return true;
}

TEST_F(Server, EscEndsTheWaitAndBadPortsAreNotListenedOn) {
    link_set_key_poll(-1, esc_now);
    EXPECT_EQ(start_server_link(times), 0);
    EXPECT_TRUE(has("k480cfg4 сервер. Отмена ожидания"));
    // After the cancel the listening socket is closed, so a connect is refused.
    EXPECT_EQ(connect_to("127.0.0.1", chosen_port), -1); // nobody listens any more
    link_set_key_poll(-1, nullptr);
    // The test expects the server to fail to listen on port 79 and to report it.
    chosen_port = 79;
    EXPECT_EQ(start_server_link(times), 0);
    EXPECT_TRUE(has("Сервер. Порт приема 79 недоступен"));
}

} // namespace
