#include "firmware/xmodem.h"

#include <algorithm>

#include "platform/clock.h"

namespace {

// What the receiver said, besides its bytes 0..255.
constexpr int GOT_NOTHING = -1, GOT_CANCEL = -2, GOT_ESC = -3, GOT_BROKEN = -4;

// The receiver's next byte before the deadline: 0..255, GOT_CANCEL for two CANs in a row,
// GOT_NOTHING on silence, GOT_ESC or GOT_BROKEN. A single CAN followed by another byte counts
// as that byte.
int next_signal(ByteTransport &t, int64_t deadline) {
    bool can = false;
    for (;;) {
        int64_t left = deadline - mono_ms();
        if (left <= 0) return GOT_NOTHING;
        uint8_t b = 0;
        size_t got = 0;
        int rc = t.read(&b, 1, got, (int)left);
        if (got != 1) {
            if (rc == 0 || rc == LINK_TIMEOUT) return GOT_NOTHING;
            return rc == LINK_ESC ? GOT_ESC : GOT_BROKEN;
        }
        if (b != XMODEM_CAN) return b;
        if (can) return GOT_CANCEL;
        can = true;
    }
}

int write_all(ByteTransport &t, std::span<const uint8_t> bytes) {
    return t.write(bytes, -1) == 0 ? 0 : XMODEM_LINK_ERROR;
}

// Drops what the receiver said before: its NAKs of the wait for the start and the answers to
// a block sent twice would else be taken for the answer to what is sent next.
// Returns LINK_ESC when the user pressed Esc meanwhile, else 0.
int drop_input(ByteTransport &t) {
    uint8_t junk[64];
    size_t got = 0;
    do {
        if (t.read(junk, sizeof junk, got, 0) == LINK_ESC) return LINK_ESC;
    } while (got > 0);
    return 0;
}

// Sends bytes until the receiver acknowledges them, up to times.tries sendings.
int send_until_ack(ByteTransport &t, std::span<const uint8_t> bytes, const XmodemTimes &times,
                   int failure) {
    for (int n = 0; n < times.tries; n++) {
        if (drop_input(t) == LINK_ESC) return XMODEM_CANCELLED;
        if (write_all(t, bytes)) return XMODEM_LINK_ERROR;
        switch (next_signal(t, mono_ms() + times.answer_ms)) {
        case XMODEM_ACK:
            return XMODEM_OK;
        case GOT_CANCEL:
            return XMODEM_REMOTE_CANCEL;
        case GOT_ESC:
            return XMODEM_CANCELLED;
        case GOT_BROKEN:
            return XMODEM_LINK_ERROR;
        default:
            break; // NAK, another byte or nothing: send it again
        }
    }
    return failure;
}

} // namespace

size_t xmodem_block_count(size_t size) {
    return (size + XMODEM_DATA - 1) / XMODEM_DATA;
}

std::array<uint8_t, XMODEM_BLOCK> xmodem_block(std::span<const uint8_t> data, size_t index) {
    std::array<uint8_t, XMODEM_BLOCK> b{};
    uint8_t number = (uint8_t)((index + 1) & 0xFF);
    b[0] = XMODEM_SOH;
    b[1] = number;
    b[2] = (uint8_t)~number;
    size_t from = index * XMODEM_DATA;
    size_t n = from < data.size() ? std::min(XMODEM_DATA, data.size() - from) : 0;
    std::copy(data.begin() + (ptrdiff_t)from, data.begin() + (ptrdiff_t)(from + n), b.begin() + 3);
    std::fill(b.begin() + 3 + (ptrdiff_t)n, b.begin() + 3 + (ptrdiff_t)XMODEM_DATA, XMODEM_PAD);
    uint8_t sum = 0;
    for (size_t i = 0; i < XMODEM_DATA; i++)
        sum = (uint8_t)(sum + b[3 + i]);
    b[XMODEM_BLOCK - 1] = sum;
    return b;
}

int xmodem_wait_start(ByteTransport &t, const XmodemTimes &times) {
    int64_t deadline = mono_ms() + times.start_ms;
    for (;;) {
        switch (next_signal(t, deadline)) {
        case XMODEM_NAK:
            return XMODEM_OK;
        case GOT_CANCEL:
            return XMODEM_REMOTE_CANCEL;
        case GOT_BROKEN:
            return XMODEM_LINK_ERROR;
        case GOT_NOTHING:
        case GOT_ESC:
            return XMODEM_NO_START;
        default:
            break; // the loader's text is passed over
        }
    }
}

int xmodem_send_blocks(ByteTransport &t, std::span<const uint8_t> data, const XmodemTimes &times,
                       const std::function<void(size_t)> &progress) {
    size_t blocks = xmodem_block_count(data.size());
    for (size_t i = 0; i < blocks; i++) {
        std::array<uint8_t, XMODEM_BLOCK> block = xmodem_block(data, i);
        if (int rc = send_until_ack(t, block, times, XMODEM_FAILED)) return rc;
        if (progress) progress(std::min(data.size(), (i + 1) * XMODEM_DATA));
    }
    const uint8_t eot = XMODEM_EOT;
    return send_until_ack(t, {&eot, 1}, times, XMODEM_EOT_UNCONFIRMED);
}

void xmodem_cancel(ByteTransport &t) {
    uint8_t cancel[XMODEM_CANCEL_COUNT];
    std::fill(std::begin(cancel), std::end(cancel), XMODEM_CAN);
    t.write(cancel, -1);
}
