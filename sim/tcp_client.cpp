/*
 * Implements the panel as a TCP client. ConnectLine keeps at most one non-blocking socket to an
 * address resolved once, and tick opens a new one whenever none is open and next_try_us_ has
 * passed; due_us tells the engine when that attempt is due. receive and send move bytes, and on a
 * closed or failed socket they call hang_up, which schedules the next attempt reconnect_ms later
 * and records "disconnected". In stranger mode the bytes received are parsed as frames only to
 * report their codes, and every chunk is answered with a fixed line of text. tcp_resolve splits
 * HOST:PORT at the last colon and keeps the first address getaddrinfo returns.
 */
#include "sim/tcp_client.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "protocol/frame.h"

namespace {

constexpr int kConnectWaitMs = 1000; // a connection attempt gives up after this long

class ConnectLine : public SimLine {
public:
    ConnectLine(std::string target, const ConnectSettings &settings)
        : target_(std::move(target)), settings_(settings) {
        frame_rx_reset(rx_);
    }
    // false: destroying the line adds no "disconnected" event.
    ~ConnectLine() override { hang_up(false); }

    int resolve(std::string &error) {
        if (tcp_resolve(target_, address_, address_length_, error) != 0) return -1;
        // The first attempt is due at once, so the first tick already connects.
        next_try_us_ = line_now_us();
        return 0;
    }

    int fd() const override { return sock_; }

    int receive(uint8_t *buf, size_t n) override {
        if (sock_ < 0) return 0;
        ssize_t got = recv(sock_, buf, n, 0);
        // 0 means nothing to read now; -1 is kept for a closed or failed socket.
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        if (got <= 0) {
            hang_up(true); // the server closed the connection: the engine forgets the traffic
            return -1;
        }
        if (!settings_.stranger) return (int)got;
        // A stranger hears the requests and answers with text.
        for (ssize_t i = 0; i < got; i++) {
            FrameStep s = frame_rx_byte(rx_, buf[i]);
            if (s == FRAME_MORE) continue;
            if (s == FRAME_GOOD) {
                char code[8];
                snprintf(code, sizeof code, "%02X", rx_.code);
                events_.add(std::string("heard request ") + code);
            }
            // The receiver is reset after every whole or bad frame, so the next byte starts a new
            // one.
            frame_rx_reset(rx_);
        }
        static const char text[] = "K480 hello, who is there?\r\n";
        // The text goes out once for each chunk received, even a chunk that held no whole frame.
        send((const uint8_t *)text, sizeof text - 1);
        return 0;
    }

    int send(const uint8_t *buf, size_t n) override {
        // With no socket the bytes count as sent, so the engine does not hold them back.
        if (sock_ < 0) return (int)n; // nobody to hear it
        ssize_t put = ::send(sock_, buf, n, MSG_NOSIGNAL);
        if (put < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        if (put < 0) {
            hang_up(true);
            return -1;
        }
        return (int)put;
    }

    bool sends_invite() const override { return false; }
    bool backlogged() override { return false; }

    // The fault "drop": the connection is cut; it is made again later.
    int drop(std::string &) override {
        hang_up(true);
        return 0;
    }

    // The restarting panel drops the connection and makes a new one once it is back.
    void panel_restarted(int64_t back_us) override {
        hang_up(true);
        // Keeps the later of hang_up's reconnect time and the moment the panel is back, so no
        // connection is tried while it restarts.
        if (next_try_us_ < back_us) next_try_us_ = back_us;
    }

    std::string name() const override { return target_; }

    // -1 while connected: the line then has no timed work.
    int64_t due_us() const override { return sock_ < 0 ? next_try_us_ : -1; }

    void tick(int64_t now) override {
        if (sock_ >= 0 || now < next_try_us_) return;
        // Set before the attempt, so any failure below waits a full reconnect_ms before the next
        // try.
        next_try_us_ = now + (int64_t)settings_.reconnect_ms * 1000;
        int s = socket(address_.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0) return;
        int rc = connect(s, (const sockaddr *)&address_, address_length_);
        // A non-blocking connect usually reports EINPROGRESS; the socket becoming writable within
        // kConnectWaitMs, with SO_ERROR 0, counts as connected, and anything else closes it.
        if (rc != 0 && errno == EINPROGRESS) {
            struct pollfd p = {s, POLLOUT, 0};
            int error = 0;
            socklen_t n = sizeof error;
            rc = poll(&p, 1, kConnectWaitMs) == 1 &&
                         getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &n) == 0 && error == 0
                     ? 0
                     : -1;
        }
        if (rc != 0) {
            close(s);
            return;
        }
        int on = 1;
        // Turns off Nagle's delay so small answer frames go out at once.
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sock_ = s;
        // Drops any partial frame left from the previous connection.
        frame_rx_reset(rx_);
        events_.add("connected " + target_);
    }

    std::string take_event() override { return events_.take(); }

private:
    void hang_up(bool tell) {
        if (sock_ < 0) return;
        close(sock_);
        sock_ = -1;
        next_try_us_ = line_now_us() + (int64_t)settings_.reconnect_ms * 1000;
        if (tell) events_.add("disconnected");
    }

    std::string target_;
    ConnectSettings settings_;
    sockaddr_storage address_ = {};
    socklen_t address_length_ = 0;
    int sock_ = -1;
    int64_t next_try_us_ = 0;
    FrameReceiver rx_;
    LineEvents events_;
};

} // namespace

int tcp_resolve(const std::string &target, sockaddr_storage &address, socklen_t &length,
                std::string &error) {
    // The last colon is taken so that "[::1]:5000" splits into "[::1]" and "5000"; the brackets
    // are then stripped. An empty host or port is refused.
    size_t colon = target.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == target.size())
        return error = "bad address \"" + target + "\" (HOST:PORT)", -1;
    std::string host = target.substr(0, colon), port = target.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *list = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0 || !list) return error = target + ": " + gai_strerror(rc), -1;
    // Only the first address in the list is used; later ones are not tried.
    memcpy(&address, list->ai_addr, list->ai_addrlen);
    length = list->ai_addrlen;
    freeaddrinfo(list);
    return 0;
}

std::unique_ptr<SimLine> connect_line_open(const std::string &host_port,
                                           const ConnectSettings &settings, std::string &error) {
    auto line = std::make_unique<ConnectLine>(host_port, settings);
    if (line->resolve(error) != 0) return nullptr;
    return line;
}
