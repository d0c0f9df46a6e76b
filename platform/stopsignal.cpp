/*
 * Keeps the first terminating signal in a flag and wakes poll() waits by writing one byte into a
 * non-blocking pipe. stop_check runs the action registered by stop_set_action once, outside the
 * handler; the pipe is made at the first registration.
 */
#include "platform/stopsignal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t recorded = 0;
int wake[2] = {-1, -1};
void (*stop_action)(int) = nullptr;

void make_pipe() {
    if (wake[0] >= 0) return;
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
}

void drain_pipe() {
    if (wake[0] < 0) return;
    char b[64];
    while (read(wake[0], b, sizeof b) > 0) {}
}

} // namespace

void stop_record(int sig) {
    // The handler's write() may change errno, which the interrupted code still reads.
    int saved = errno;
    if (recorded == 0) recorded = sig;
    if (wake[1] >= 0) {
        char b = 1;
        // A full pipe already wakes every wait: a failed write changes nothing.
        [[maybe_unused]] ssize_t w = write(wake[1], &b, 1);
    }
    errno = saved;
}

int stop_pending() {
    return recorded;
}

int stop_poll_fd() {
    return stop_action ? wake[0] : -1;
}

void stop_set_action(void (*action)(int)) {
    if (action) make_pipe();
    stop_action = action;
}

void stop_check() {
    if (recorded == 0 || !stop_action) return;
    void (*action)(int) = stop_action;
    // Taken off before the call, so a stop_check reached from inside the action does not run it
    // again.
    stop_action = nullptr;
    action(recorded);
}

void stop_reset() {
    recorded = 0;
    drain_pipe();
}
