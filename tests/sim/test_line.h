#pragma once
// A minimal configurator side for the simulator tests: opens the pseudo-terminal like a
// serial port (raw, 8N1, a given speed), waits for the invite, sends requests built with the
// shared frame code and receives replies with the shared frame receiver.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "protocol/frame.h"
#include "sim/line.h"

using Bytes = std::vector<uint8_t>;

// Data of a memory read: address and length, little-endian.
inline Bytes read_request(uint16_t addr, uint16_t n) {
    return {(uint8_t)(addr & 0xFF), (uint8_t)(addr >> 8), (uint8_t)(n & 0xFF), (uint8_t)(n >> 8)};
}

// Data of the password command: the text and its NUL.
inline Bytes password_of(const std::string &text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

struct TestLine {
    int fd = -1;
    std::vector<uint8_t> raw; // every byte received by the last receive()

    TestLine() = default;
    TestLine(const TestLine &) = delete;
    TestLine &operator=(const TestLine &) = delete;
    ~TestLine() {
        if (fd >= 0) close(fd);
    }

    static long now_ms() {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return (long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
    }

    // Opens path at baud. Returns 0 or -1.
    int open_at(const std::string &path, unsigned baud) {
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return -1;
        return set_speed(baud);
    }

    int set_speed(unsigned baud) {
        struct termios t;
        if (tcgetattr(fd, &t) != 0) return -1;
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&t, (speed_t)baud_to_speed(baud));
        cfsetospeed(&t, (speed_t)baud_to_speed(baud));
        return tcsetattr(fd, TCSANOW, &t);
    }

    // One byte within the deadline: 0..255, -1 time-out, -2 line error or hang-up.
    int get_byte(long deadline) {
        for (;;) {
            long left = deadline - now_ms();
            if (left <= 0) return -1;
            struct pollfd p = {fd, POLLIN, 0};
            int r = poll(&p, 1, (int)left);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return -1;
            uint8_t b;
            ssize_t n = read(fd, &b, 1);
            if (n == 1) return b;
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return -2;
        }
    }

    // Purges and waits for the 11-byte invite. Returns true when it came within ms.
    bool wait_invite(int ms) {
        tcflush(fd, TCIOFLUSH);
        long deadline = now_ms() + ms;
        size_t index = 0;
        for (;;) {
            int b = get_byte(deadline);
            if (b < 0) return false;
            if (index == 1 && b == FRAME_FLAG) continue;
            if (b == INVITE_FRAME[index])
                index++;
            else
                index = b == FRAME_FLAG ? 1 : 0;
            if (index == sizeof INVITE_FRAME) return true;
        }
    }

    bool send(uint8_t code, const std::vector<uint8_t> &data = {}) {
        std::vector<uint8_t> f = frame_build(code, data);
        return write(fd, f.data(), f.size()) == (ssize_t)f.size();
    }

    // Receives one reply with the shared receiver: FRAME_GOOD (frame filled), FRAME_BAD_CRC,
    // FRAME_OVERFLOW, or FRAME_MORE on time-out. rx keeps the noise that came before it.
    // Invites are skipped unless skip_invites is false.
    FrameStep receive(Frame &frame, int ms, int expected = 0, FrameReceiver *keep = nullptr,
                      bool skip_invites = true) {
        FrameReceiver local;
        FrameReceiver &rx = keep ? *keep : local;
        frame_rx_reset(rx, expected);
        raw.clear();
        long deadline = now_ms() + ms;
        for (;;) {
            int b = get_byte(deadline);
            if (b < 0) return FRAME_MORE;
            raw.push_back((uint8_t)b);
            FrameStep step = frame_rx_byte(rx, (uint8_t)b);
            if (step == FRAME_GOOD) {
                // An invite is not a reply: go on waiting.
                if (rx.code == CMD_INVITE && expected == 0 && skip_invites) {
                    frame_rx_restart(rx);
                    continue;
                }
                frame.code = rx.code;
                frame.payload.assign(rx.stored, rx.stored + frame_rx_payload_length(rx));
                return step;
            }
            if (step != FRAME_MORE) return step;
        }
    }

    // Invite, request, reply. Returns the receive step.
    FrameStep exchange(uint8_t code, const std::vector<uint8_t> &data, Frame &reply,
                       int ms = 2500) {
        if (!wait_invite(2500) || !send(code, data)) return FRAME_MORE;
        return receive(reply, ms, code);
    }
};

// A listening socket on 127.0.0.1 (a port of its own) for the panels that connect.
struct TestListener {
    int fd = -1;
    int port = 0;
    explicit TestListener(int backlog = 1) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (bind(fd, (sockaddr *)&a, sizeof a) == 0 && listen(fd, backlog) == 0 &&
            getsockname(fd, (sockaddr *)&a, &n) == 0)
            port = ntohs(a.sin_port);
    }
    TestListener(const TestListener &) = delete;
    TestListener &operator=(const TestListener &) = delete;
    ~TestListener() {
        if (fd >= 0) close(fd);
    }
    std::string target() const { return "127.0.0.1:" + std::to_string(port); }
    int take() { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
    // A connection within ms, or -1.
    int take_within(int ms) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return -1;
        return take();
    }
};
