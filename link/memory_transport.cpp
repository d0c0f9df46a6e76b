/*
 * An in-memory transport for tests: writes collect in `written`, reads drain `incoming`, and flags
 * set by the test act as a closed port, a stalled line, a hung-up peer or an Esc.
 */
#include "link/memory_transport.h"

int MemoryTransport::write(std::span<const uint8_t> bytes, int) {
    if (!open) return LINK_NOT_OPEN;
    if (stalled) return LINK_TIMEOUT;
    written.insert(written.end(), bytes.begin(), bytes.end());
    if (on_write) on_write(*this, bytes);
    return 0;
}

int MemoryTransport::read(uint8_t *buffer, size_t size, size_t &got, int timeout_ms) {
    got = 0;
    if (!open) return LINK_NOT_OPEN;
    // Each read on an open port is counted, so esc_at_read = 3 makes the third read return
    // LINK_ESC before any data is taken.
    if (++reads == esc_at_read) return LINK_ESC;
    while (got < size && !incoming.empty()) {
        buffer[got++] = incoming.front();
        incoming.pop_front();
    }
    if (got || size == 0) return 0;
    if (closed_by_peer) return LINK_CLOSED;
    return timeout_ms == 0 ? 0 : LINK_TIMEOUT;
}

int MemoryTransport::purge() {
    if (!open) return LINK_NOT_OPEN;
    purges++;
    incoming.clear();
    if (on_purge) on_purge(*this);
    return 0;
}

int MemoryTransport::drain(int) {
    if (!open) return LINK_NOT_OPEN;
    return stalled ? LINK_TIMEOUT : 0;
}
