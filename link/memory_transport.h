#pragma once
// An in-memory byte transport for tests: what is written is kept and handed to a
// scripted peer, which answers by feeding bytes that the next reads return.
//
// Nothing here waits: a read with nothing to deliver returns LINK_TIMEOUT at once (the
// time-out "has passed"), so exchanges run as fast as the script answers. A stalled line
// (stalled = true) makes writes and drains fail with LINK_TIMEOUT; esc_at_read makes the
// n-th read (counted from 1) report Esc.
#include <deque>
#include <functional>
#include <vector>

#include "link/transport.h"

class MemoryTransport : public ByteTransport {
public:
    // Called with each written block; the peer answers with feed().
    std::function<void(MemoryTransport &, std::span<const uint8_t>)> on_write;
    // Called after each purge (a panel on a direct line sends its invite when idle).
    std::function<void(MemoryTransport &)> on_purge;
    std::vector<uint8_t> written;
    std::deque<uint8_t> incoming;
    LineState lines;
    bool open = true;
    bool stalled = false;
    bool closed_by_peer = false; // reads return LINK_CLOSED once incoming is empty
    int esc_at_read = 0;
    int reads = 0;
    int purges = 0;

    void feed(std::span<const uint8_t> bytes) {
        incoming.insert(incoming.end(), bytes.begin(), bytes.end());
    }

    bool is_open() const override { return open; }
    int write(std::span<const uint8_t> bytes, int timeout_ms) override;
    int read(uint8_t *buffer, size_t size, size_t &got, int timeout_ms) override;
    int purge() override;
    int drain(int timeout_ms) override;
    LineState line_state() override { return lines; }
};
