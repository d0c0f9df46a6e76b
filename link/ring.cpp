/*
 * Keeps the link's receive ring: head is the write index, tail the read index, both masked with
 * RING_SIZE - 1, which needs a power of two. ring_pump is the only writer and reads
 * link_transport(); ring_get_byte and ring_poll_byte take bytes out.
 */
#include "link/ring.h"

#include "link/link.h"
#include "platform/clock.h"

namespace {
unsigned char ring[RING_SIZE];
size_t head = 0, tail = 0, count = 0;
constexpr size_t kPiece = 128;
} // namespace

void ring_clear() {
    head = tail = count = 0;
}
size_t ring_count() {
    return count;
}

int ring_pump(int timeout_ms) {
    ByteTransport &t = link_transport();
    unsigned char piece[kPiece];
    size_t got = 0;
    int rc = t.read(piece, kPiece, got, timeout_ms);
    if (rc == LINK_TIMEOUT || (rc == 0 && got == 0)) return -1;
    if (rc == LINK_ESC) return LINK_ESC;
    if (rc) return -2;
    for (;;) {
        for (size_t i = 0; i < got; i++) {
            // Bytes beyond capacity are dropped, but the transport is still emptied.
            if (count >= RING_SIZE) continue;
            ring[head] = piece[i];
            head = (head + 1) & (RING_SIZE - 1);
            count++;
        }
        // A full piece means more may be queued, so reads with time-out 0 continue until a short
        // or failed one.
        if (got < kPiece) return 0;
        rc = t.read(piece, kPiece, got, 0);
        if (rc || got == 0) return 0;
    }
}

int ring_get_byte(int timeout_ms) {
    if (!count) {
        int rc = ring_pump(timeout_ms);
        if (rc == -2) ring_clear();
        if (rc < 0 && !count) return rc == LINK_ESC ? LINK_ESC : rc;
    }
    if (!count) return -1;
    int b = ring[tail];
    tail = (tail + 1) & (RING_SIZE - 1);
    count--;
    return b;
}

int ring_poll_byte() {
    if (!count) {
        ring_clear();
        return 0xFFFF;
    }
    int b = ring[tail];
    tail = (tail + 1) & (RING_SIZE - 1);
    count--;
    return b;
}

int ring_drain(int ms) {
    // A line that never falls quiet ends the drain 2 s after its quiet time.
    int64_t deadline = mono_ms() + ms + 2000;
    int quiet = 0;
    while (quiet < ms && mono_ms() < deadline) {
        // Clearing before each pump keeps discarded bytes from filling the ring.
        ring_clear();
        int rc = ring_pump(100);
        if (rc == -2 || rc == LINK_ESC) {
            ring_clear();
            return rc;
        }
        // Only empty steps count: ms 250 ends after three quiet steps, 300 ms.
        if (rc != 0) quiet += 100; // a quiet step
    }
    ring_clear();
    return -1;
}

void ring_reset() {
    ring_drain(100);
    link_transport().purge();
    ring_clear();
}
