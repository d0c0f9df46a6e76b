/*
 * Carries bytes over a connected socket it owns, with every wait bounded by a deadline on the
 * monotonic clock. Sends and receives are non-blocking, and between tries they wait with poll.
 * Reads wait through link_wait_fd, so Esc ends them. A close or reset by the peer closes the
 * socket, and every later call returns LINK_NOT_OPEN. purge is built on read, and drain watches
 * the kernel's unsent queue.
 */
#include "link/tcp_transport.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock.h"

namespace {
// Used when write gets a negative timeout, since a socket has no line speed to derive a bound
// from.
constexpr int kSendBoundMs = 10000; // a send that cannot go on for this long fails
constexpr int kPurgeQuietMs = 50;
} // namespace

void TcpTransport::attach(int fd) {
    close();
    fd_ = fd;
    last_error = 0;
}

void TcpTransport::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int TcpTransport::write(std::span<const uint8_t> bytes, int timeout_ms) {
    if (fd_ < 0) return last_error = LINK_NOT_OPEN;
    int64_t deadline = mono_ms() + (timeout_ms < 0 ? kSendBoundMs : timeout_ms);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // EPIPE and ECONNRESET mean the panel is gone and become LINK_CLOSED; any other error
            // keeps its errno.
            int e = errno == EPIPE || errno == ECONNRESET ? LINK_CLOSED : errno;
            close();
            return last_error = e;
        }
        int64_t left = deadline - mono_ms();
        if (left <= 0) return last_error = LINK_TIMEOUT;
        struct pollfd p = {fd_, POLLOUT, 0};
        // poll waits only for room in the send buffer; the loop then retries send and checks the
        // deadline again.
        if (poll(&p, 1, (int)left) < 0 && errno != EINTR) return last_error = errno;
    }
    return last_error = 0;
}

int TcpTransport::read(uint8_t *buffer, size_t size, size_t &got, int timeout_ms) {
    got = 0;
    if (fd_ < 0) return last_error = LINK_NOT_OPEN;
    if (size == 0) return 0;
    // A negative timeout counts as 0: one try, no wait.
    int64_t deadline = mono_ms() + (timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        ssize_t n = recv(fd_, buffer, size, MSG_DONTWAIT);
        if (n > 0) {
            got = (size_t)n;
            return last_error = 0;
        }
        if (n < 0 && errno == EINTR) continue;
        // recv returns 0 only on the peer's orderly close.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // Closed by the panel, or reset: the connection is gone.
            close();
            return last_error = LINK_CLOSED;
        }
        int64_t left = deadline - mono_ms();
        // With timeout 0 an empty socket is not an error: the result is 0 with got 0.
        if (left <= 0) return last_error = (timeout_ms == 0 ? 0 : LINK_TIMEOUT);
        int r = link_wait_fd(fd_, POLLIN, (int)left);
        if (r == LINK_ESC) return last_error = LINK_ESC;
        // link_wait_fd gives -errno; it is returned as a positive errno, like the other failures.
        if (r < 0) return last_error = -r;
    }
}

int TcpTransport::purge() {
    if (fd_ < 0) return LINK_NOT_OPEN;
    // A peer that never falls quiet cannot hold the purge: it ends after purge_bound_ms.
    int64_t deadline = mono_ms() + purge_bound_ms;
    uint8_t piece[128];
    for (;;) {
        size_t got = 0;
        // Each 50 ms of silence ends the purge with 0; LINK_CLOSED or any other error is passed
        // on.
        int rc = read(piece, sizeof piece, got, kPurgeQuietMs);
        if (rc == LINK_TIMEOUT) return 0;
        if (rc) return rc;
        if (mono_ms() >= deadline) return 0;
    }
}

int TcpTransport::drain(int timeout_ms) {
    if (fd_ < 0) return LINK_NOT_OPEN;
    int64_t deadline = mono_ms() + timeout_ms;
    for (;;) {
        int pending = 0;
        // TIOCOUTQ gives the bytes still in the socket's send queue; a failed ioctl counts as
        // drained.
        if (ioctl(fd_, TIOCOUTQ, &pending) < 0 || pending <= 0) return 0;
        int64_t left = deadline - mono_ms();
        if (left <= 0) return LINK_TIMEOUT;
        // Sleeps in 10 ms steps, with a shorter last step: 4 ms left sleeps 4.
        link_sleep_ms(left < 10 ? (int)left : 10);
    }
}
