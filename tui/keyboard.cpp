// Keyboard: key reading with waiting, peeking and time-outs, and the key alias.
#include "tui/keyboard.h"

#include <poll.h>

#include "platform/terminal.h"

namespace {

int alias_from = 0, alias_to = 0;
W4KeySource key_source = nullptr;

int map_alias(int key) {
    return alias_from != 0 && key == alias_from ? alias_to : key;
}

} // namespace

int w4_read_key() {
    int k = term_read_key(-1);
    return k < 0 ? -1 : map_alias(k);
}

int w4_key_waiting() {
    return term_peek_key() != 0 ? 1 : 0;
}

int w4_read_key_timeout(int default_key, int ms, int *timed_out) {
    if (ms < 0) ms = 0;
    int k = term_read_key(ms);
    if (k == -2) {
        // The input is gone: wait out the time anyway so that polling callers do not spin.
        poll(nullptr, 0, ms);
        k = -1;
    }
    if (timed_out) *timed_out = k < 0 ? 1 : 0;
    return k < 0 ? default_key : map_alias(k);
}

void w4_map_key(int from, int to) {
    alias_from = from;
    alias_to = to;
}

int w4_wait_key_or_fd(int fd, short events, int timeout_ms) {
    return term_wait_key_or_fd(fd, events, timeout_ms);
}

W4KeySource w4_set_key_source(W4KeySource source) {
    W4KeySource old = key_source;
    key_source = source;
    return old;
}

int w4_get_key() {
    return key_source ? key_source() : w4_read_key();
}
