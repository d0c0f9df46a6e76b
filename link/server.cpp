/*
 * Opens a listening TCP socket, waits for one panel on a status line that Esc can cancel, and
 * hands the accepted socket to a ServerConnection for the frame layer to read and write.
 * server_open must succeed first, or server_accept returns -2. server_close ends both sockets and
 * can send a farewell first. ServerConnection wraps TcpTransport and passes each result through
 * lost(), which closes the socket and calls on_lost only for the first fatal code since the last
 * attach.
 */
#include "link/server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/log.h"
#include "link/link.h"
#include "platform/clock.h"

namespace {

// %-8.8s pads or cuts the dots to eight columns, so the status line keeps its width while the dot
// count changes.
constexpr const char *kWaiting = "k480cfg4 сервер ждет подключение (ESC - отмена) %-8.8s";

void close_fd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The address and port of a socket address as text and number.
void describe(const sockaddr_storage &a, std::string &host, int &port) {
    // An address family other than IPv4 or IPv6 leaves the host "?" and the port 0.
    char text[INET6_ADDRSTRLEN] = "?";
    port = 0;
    if (a.ss_family == AF_INET) {
        const auto *v4 = (const sockaddr_in *)&a;
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto *v6 = (const sockaddr_in6 *)&a;
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    host = text;
}

} // namespace

void ServerConnection::attach(int fd) {
    tcp.attach(fd);
    told_ = false;
}

int ServerConnection::lost(int rc, bool sending, size_t length) {
    // Time-outs, Esc and a closed transport are not losses; any other non-zero code is, whether
    // LINK_CLOSED or a raw errno from a failed call. Because LINK_NOT_OPEN is left out, later
    // calls on the closed socket stay silent.
    bool gone = rc == LINK_CLOSED ||
                (rc != 0 && rc != LINK_TIMEOUT && rc != LINK_ESC && rc != LINK_NOT_OPEN);
    if (!gone) return rc;
    tcp.close();
    // told_ is cleared only by attach, so each accepted connection reports at most one loss,
    // whichever routine meets it first.
    if (!told_) {
        told_ = true;
        if (on_lost) on_lost(rc, sending, length);
    }
    return rc;
}

int ServerConnection::write(std::span<const uint8_t> bytes, int timeout_ms) {
    return lost(tcp.write(bytes, timeout_ms), true, bytes.size());
}

int ServerConnection::read(uint8_t *buffer, size_t size, size_t &got, int timeout_ms) {
    return lost(tcp.read(buffer, size, got, timeout_ms), false, 0);
}

ServerSockets::~ServerSockets() {
    close_fd(listen_fd);
}

int server_open(ServerSockets &s, const std::string &address, int port) {
    close_fd(s.listen_fd);
    sockaddr_storage where = {};
    // Defaults to the IPv4 wildcard address; length must match the family that bind receives.
    socklen_t length = sizeof(sockaddr_in);
    auto *v4 = (sockaddr_in *)&where;
    v4->sin_family = AF_INET;
    v4->sin_port = htons((uint16_t)port);
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.empty()) {
        addrinfo hints = {};
        hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        // AI_NUMERICHOST rejects host names, so no name lookup can block here; a failure is logged
        // like an unavailable port and returns -3.
        if (getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || !found) {
            log_line(ATTR_ERROR, "Сервер. Порт приема %u недоступен", (unsigned)port);
            return -3;
        }
        memcpy(&where, found->ai_addr, found->ai_addrlen);
        length = found->ai_addrlen;
        freeaddrinfo(found);
        // getaddrinfo got no service, so the port is written into the port field of whichever
        // family came back.
        if (where.ss_family == AF_INET6)
            ((sockaddr_in6 *)&where)->sin6_port = htons((uint16_t)port);
        else
            v4->sin_port = htons((uint16_t)port);
    }
    int fd = socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_line(ATTR_ERROR, "Сервер. Ошибка sock %d", errno);
        return -2;
    }
    int on = 1;
    // SO_REUSEADDR lets a restarted server bind the port while earlier connections on it linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, (const sockaddr *)&where, length) != 0) {
        log_line(ATTR_ERROR, "Сервер. Порт приема %u недоступен", (unsigned)port);
        ::close(fd);
        return -3;
    }
    // Backlog 1: only one pending panel is queued.
    if (listen(fd, 1) != 0) {
        log_line(ATTR_ERROR, "Сервер. Ошибка активации %ld", (long)errno);
        ::close(fd);
        return -4;
    }
    s.listen_fd = fd;
    return 0;
}

int server_bound_port(const ServerSockets &s) {
    if (s.listen_fd < 0) return 0;
    sockaddr_storage a = {};
    socklen_t n = sizeof a;
    // getsockname reports the port the system chose when server_open was given port 0.
    if (getsockname(s.listen_fd, (sockaddr *)&a, &n) != 0) return 0;
    std::string host;
    int port = 0;
    describe(a, host, port);
    return port;
}

int server_accept(ServerSockets &s, const ServerTimes &times) {
    if (s.listen_fd < 0) return -2;
    log_line(0, kWaiting, "........");
    int dots = 2;
    // An end of 0 means no deadline. Otherwise each step is cut to the time left: wait_ms 2500
    // with 1000 ms steps waits 1000, 1000 and 500, then returns -1.
    int64_t end = times.wait_ms > 0 ? mono_ms() + times.wait_ms : 0;
    for (;;) {
        int step = times.accept_step_ms;
        if (end) {
            int64_t left = end - mono_ms();
            if (left <= 0) return -1;
            step = (int)std::min<int64_t>(step, left);
        }
        int r = link_wait_fd(s.listen_fd, POLLIN, step);
        if (r == LINK_ESC) {
            log_line(0, "k480cfg4 сервер. Отмена ожидания");
            // Both sockets close, so a later server_accept returns -2 until server_open runs
            // again.
            server_close(s, times, false);
            return 0;
        }
        if (r == 0 || r == -EINTR) {
            log_status(kWaiting, std::string((size_t)dots, '.').c_str());
            // Cycles the dot count 2, 3, ... 8, 1, 2: at 8, 8 % 8 + 1 gives 1.
            dots = dots % 8 + 1;
            continue;
        }
        sockaddr_storage peer = {};
        socklen_t n = sizeof peer;
        int fd = accept4(s.listen_fd, (sockaddr *)&peer, &n, SOCK_CLOEXEC);
        if (fd < 0) {
            // A connection that vanished between poll and accept gives EAGAIN; the wait goes on
            // without a message.
            if (errno == EAGAIN || errno == EINTR) continue;
            log_line(ATTR_ERROR, "Сервер. Ошибка подключения %ld", (long)errno);
            log_line(0, "%s", "");
            continue;
        }
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); // frames go out at once
        describe(peer, s.peer, s.peer_port);
        log_line(0, "Соединение с %s порт %d", s.peer.c_str(), s.peer_port);
        // attach clears the loss flag, so the new connection can report its own loss.
        s.connection.attach(fd);
        return 1;
    }
}

void server_close(ServerSockets &s, const ServerTimes &times, bool farewell) {
    if (farewell && s.connection.is_open()) {
        static const char bye[] = "\r\nNO CARRIER\r\n";
        // Written through tcp rather than the connection, so a panel already gone does not trigger
        // on_lost; sizeof bye - 1 leaves out the terminating NUL.
        s.connection.tcp.write({(const uint8_t *)bye, sizeof bye - 1}, times.farewell_ms);
        // The pause gives the panel time to take the text before the socket closes.
        link_sleep_ms(times.farewell_ms);
    }
    s.connection.close();
    close_fd(s.listen_fd);
}
