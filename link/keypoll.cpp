#include <cerrno>
#include <poll.h>

#include "link/transport.h"
#include "platform/clock.h"

namespace {
int key_fd = -1;
EscPendingFn key_esc = nullptr;
constexpr int kKeySliceMs = 50;
} // namespace

void link_set_key_poll(int fd, EscPendingFn esc_pending) {
    key_fd = fd;
    key_esc = esc_pending;
}

bool link_esc_pending() { return key_esc && key_esc(); }

int link_wait_fd(int fd, short events, int timeout_ms) {
    int64_t deadline = mono_ms() + (timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        int64_t left = deadline - mono_ms();
        if (left < 0) left = 0;
        struct pollfd p[2] = {{fd, events, 0}, {key_fd, POLLIN, 0}};
        int n = key_esc && key_fd >= 0 ? 2 : 1;
        int wait = (int)left;
        if (key_esc && key_fd < 0 && wait > kKeySliceMs) wait = kKeySliceMs;
        int r = poll(p, (nfds_t)n, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        if (p[0].revents) return 1;
        if (key_esc && (n == 2 ? (p[1].revents != 0) : true) && key_esc()) return LINK_ESC;
        if (mono_ms() >= deadline) return 0;
    }
}

void link_sleep_ms(int ms) {
    int64_t deadline = mono_ms() + ms;
    for (int64_t left = ms; left > 0; left = deadline - mono_ms()) poll(nullptr, 0, (int)left);
}
