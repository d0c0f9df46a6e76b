#include <cerrno>
#include <poll.h>

#include "link/transport.h"
#include "platform/clock.h"
#include "platform/stopsignal.h"
#include "platform/terminal.h"

namespace {
int key_fd = -1;
EscPendingFn key_esc = nullptr;
constexpr int kKeySliceMs = 50;
} // namespace

// Without a hook, a real terminal's keys are watched: a key that is not Esc is dropped (the
// program waits for the panel; typing ahead is not kept). The memory terminal of the tests is
// left alone, so that scripted keys reach the dialogs they are meant for.
static bool terminal_keys() {
    return !key_esc && term_is_open() && !term_is_memory() && term_input_fd() >= 0;
}

void link_set_key_poll(int fd, EscPendingFn esc_pending) {
    key_fd = fd;
    key_esc = esc_pending;
}

bool link_esc_pending() {
    if (key_esc) return key_esc();
    if (!terminal_keys()) return false;
    while (term_peek_key())
        if (term_read_key(0) == 27) return true;
    return false;
}

static int wait_with_terminal(int fd, short events, int64_t deadline) {
    for (;;) {
        int64_t left = deadline - mono_ms();
        if (left < 0) left = 0;
        short revents = 0;
        int r = term_wait_key_or_fd(fd, events, (int)left, &revents);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -EIO;
        }
        if (r & 2) return 1;
        if (r & 1) {
            int key = term_read_key(0);
            if (key == 27) return LINK_ESC;
            if (key == -2) break;             // the keyboard is gone: wait for the line alone
            if (key == -1) link_sleep_ms(10); // half a sequence: let it complete
            continue;
        }
        if (mono_ms() >= deadline) return 0;
    }
    for (;;) {
        stop_check();
        int64_t left = deadline - mono_ms();
        struct pollfd p[2] = {{fd, events, 0}, {stop_poll_fd(), POLLIN, 0}};
        int r = poll(p, p[1].fd >= 0 ? 2 : 1, left > 0 ? (int)left : 0);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -errno;
        if (p[0].revents) return 1;
        if (r == 0 || mono_ms() >= deadline) return 0;
    }
}

int link_wait_fd(int fd, short events, int timeout_ms) {
    int64_t deadline = mono_ms() + (timeout_ms < 0 ? 0 : timeout_ms);
    if (terminal_keys()) return wait_with_terminal(fd, events, deadline);
    for (;;) {
        stop_check();
        int64_t left = deadline - mono_ms();
        if (left < 0) left = 0;
        struct pollfd p[3] = {{fd, events, 0}, {key_fd, POLLIN, 0}, {stop_poll_fd(), POLLIN, 0}};
        int n = key_esc && key_fd >= 0 ? 2 : 1;
        if (p[2].fd >= 0) p[n++] = p[2]; // a recorded signal wakes the wait
        int wait = (int)left;
        if (key_esc && key_fd < 0 && wait > kKeySliceMs) wait = kKeySliceMs;
        int r = poll(p, (nfds_t)n, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        if (p[0].revents) return 1;
        bool key_slot = key_esc && key_fd >= 0;
        if (key_esc && (key_slot ? (p[1].revents != 0) : true) && key_esc()) return LINK_ESC;
        if (mono_ms() >= deadline) return 0;
    }
}

void link_sleep_ms(int ms) {
    int64_t deadline = mono_ms() + ms;
    for (int64_t left = ms; left > 0; left = deadline - mono_ms()) {
        stop_check();
        struct pollfd p = {stop_poll_fd(), POLLIN, 0};
        poll(&p, p.fd >= 0 ? 1 : 0, (int)left);
    }
}
