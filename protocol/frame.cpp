/*
 * Implements the frame layer declared in the header: a table-driven CRC-16, byte stuffing and
 * unstuffing, frame building, and a receiver fed one byte at a time, which frame_parse wraps for
 * whole buffers. frame_build and frame_rx_byte share one check-sum rule. The sender appends the
 * sum high byte first, so a receiver that sums the code, the payload and both sum bytes gets 0 on
 * an intact frame. All receive state lives in FrameReceiver. frame_rx_reset starts a reception and
 * frame_rx_restart drops one frame. Bytes outside frames go through the out-of-band skipper before
 * they reach the noise buffer.
 */
#include "protocol/frame.h"

#include <array>
#include <cstdio>

namespace {

// Entry i is byte i shifted through eight MSB-first steps of polynomial 0x1021. For i = 1, the 1
// bit reaches bit 15 after seven shifts, and the eighth shift gives 0x1021.
constexpr std::array<uint16_t, 256> make_crc_table() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; i++) {
        uint16_t c = (uint16_t)(i << 8);
        for (int k = 0; k < 8; k++)
            c = (uint16_t)((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint16_t, 256> crc_table = make_crc_table();

} // namespace

uint16_t crc16_update(uint16_t crc, uint8_t byte) {
    // Indexes the table by the high byte of the sum XOR the new byte, then folds in the low byte
    // shifted up. For example, crc16_update(0, 0x01) is table[1] ^ 0 = 0x1021.
    return (uint16_t)(crc_table[((crc >> 8) ^ byte) & 0xFF] ^ (uint16_t)(crc << 8));
}

uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc) {
    for (uint8_t b : bytes)
        crc = crc16_update(crc, b);
    return crc;
}

void stuff_append(std::vector<uint8_t> &out, uint8_t byte) {
    // An escaped byte gets FRAME_STUFF_ADD added with 8-bit wrap. With the header's values, 0xFE
    // goes out as FF 45 and 0xFF as FF 46, and neither second byte equals a flag or an escape.
    if (byte == FRAME_FLAG || byte == FRAME_ESCAPE) {
        out.push_back(FRAME_ESCAPE);
        out.push_back((uint8_t)(byte + FRAME_STUFF_ADD));
    } else {
        out.push_back(byte);
    }
}

std::vector<uint8_t> stuff_bytes(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> out;
    out.reserve(bytes.size() + 8);
    for (uint8_t b : bytes)
        stuff_append(out, b);
    return out;
}

static uint8_t unstuff_one(uint8_t b) {
    // Any other escaped byte comes back unchanged, so an escape in front of an ordinary byte just
    // disappears.
    if (b == (uint8_t)(FRAME_ESCAPE + FRAME_STUFF_ADD)) return FRAME_ESCAPE;
    if (b == (uint8_t)(FRAME_FLAG + FRAME_STUFF_ADD)) return FRAME_FLAG;
    return b;
}

bool unstuff_bytes(std::span<const uint8_t> stuffed, std::vector<uint8_t> &out) {
    out.clear();
    bool escape = false;
    for (uint8_t b : stuffed) {
        // A flag can never occur inside stuffed data, so meeting one ends the decode at once.
        if (b == FRAME_FLAG) return false;
        // Two escapes in a row leave only one escape pending; the first one is lost.
        if (b == FRAME_ESCAPE) {
            escape = true;
            continue;
        }
        out.push_back(escape ? unstuff_one(b) : b);
        escape = false;
    }
    return !escape;
}

std::vector<uint8_t> frame_build(uint8_t code, std::span<const uint8_t> data,
                                 std::optional<uint16_t> address) {
    // The code is sent unstuffed, so a code equal to the flag or escape byte could not be told
    // apart from them.
    if (code == FRAME_FLAG || code == FRAME_ESCAPE) return {};
    std::vector<uint8_t> out;
    out.reserve(data.size() + 16);
    out.push_back(FRAME_FLAG);
    out.push_back(code);
    // The sum starts at 0 with the code and takes the address and data in unstuffed form, in the
    // order they are sent.
    uint16_t crc = crc16_update(0, code);
    if (address) {
        uint8_t lo = (uint8_t)(*address & 0xFF), hi = (uint8_t)(*address >> 8);
        stuff_append(out, lo);
        stuff_append(out, hi);
        crc = crc16_update(crc16_update(crc, lo), hi);
    }
    for (uint8_t b : data) {
        stuff_append(out, b);
        crc = crc16_update(crc, b);
    }
    // Sending the sum high byte first is what makes the receiver's sum over the whole frame come
    // out 0.
    stuff_append(out, (uint8_t)(crc >> 8));
    stuff_append(out, (uint8_t)(crc & 0xFF));
    out.push_back(FRAME_FLAG);
    return out;
}

void frame_rx_reset(FrameReceiver &rx, int expected) {
    frame_rx_restart(rx);
    rx.expected = expected;
    rx.skip_state = 0;
    rx.skip_count = 0;
    rx.noise_length = 0;
}

void frame_rx_restart(FrameReceiver &rx) {
    rx.state = 0;
    rx.stuffing = false;
    rx.crc = 0;
    rx.code = 0;
    rx.length = 0;
}

size_t frame_rx_payload_length(const FrameReceiver &rx) {
    // The last two stored bytes are the check sum, so fewer than two gives a payload length of 0.
    return rx.length >= 2 ? rx.length - 2 : 0;
}

// Out-of-band skipper, outside frames only. Returns true when the byte belongs to a
// skipped block.
static bool skip_out_of_band(FrameReceiver &rx, uint8_t b) {
    // For example, AB BA 03 x y: AB moves to state 1, BA to state 2, and the length 3 leaves two
    // more bytes to count in state 3. All five bytes are swallowed. A length of 0 or 1 ends the
    // block right after the length byte.
    switch (rx.skip_state) {
    case 1:
        if (b == 0xBA) {
            rx.skip_state = 2;
            return true;
        }
        // The AB that led here has already been swallowed; only the current byte is handled
        // normally.
        rx.skip_state = 0;
        return false; // handled normally
    case 2:
        rx.skip_count = b > 1 ? b - 1 : 0;
        rx.skip_state = rx.skip_count ? 3 : 0;
        return true;
    case 3:
        if (--rx.skip_count <= 0) rx.skip_state = 0;
        return true;
    default:
        if (b == 0xAB) {
            rx.skip_state = 1;
            return true;
        }
        return false;
    }
}

FrameStep frame_rx_byte(FrameReceiver &rx, uint8_t b) {
    switch (rx.state) {
    case 0:
        // Skipping happens only between frames, so an AB inside a frame is data.
        if (skip_out_of_band(rx, b)) return FRAME_MORE;
        if (b == FRAME_FLAG) {
            rx.state = 1;
        } else if (rx.noise_length < NOISE_MAX) {
            rx.noise[rx.noise_length++] = b;
        }
        return FRAME_MORE;
    case 1:
        // Repeated flags are idle fill, such as a previous frame's closing flag followed by this
        // frame's start flag.
        if (b == FRAME_FLAG) return FRAME_MORE;
        rx.code = b;
        // REPLY_REFUSED always passes the filter. After a drop, the dropped frame's remaining
        // bytes are handled as bytes outside frames.
        if (rx.expected != 0 && b != rx.expected && b != REPLY_REFUSED) {
            frame_rx_restart(rx);
            return FRAME_MORE;
        }
        rx.crc = crc16_update(0, b);
        rx.length = 0;
        rx.stuffing = false;
        rx.state = 2;
        return FRAME_MORE;
    default:
        if (b == FRAME_ESCAPE) {
            rx.stuffing = true;
            return FRAME_MORE;
        }
        if (b != FRAME_FLAG) {
            if (rx.stuffing) {
                b = unstuff_one(b);
                rx.stuffing = false;
            }
            // The check comes before storing, so stored never holds more than REPLY_MAX_STORED
            // bytes.
            if (rx.length >= REPLY_MAX_STORED) return FRAME_OVERFLOW;
            rx.stored[rx.length++] = b;
            rx.crc = crc16_update(rx.crc, b);
            return FRAME_MORE;
        }
        // The two sum bytes were summed together with the rest, so an intact frame leaves 0. A
        // frame shorter than two bytes counts as a bad check sum.
        if (rx.crc == 0 && rx.length >= 2) {
            // A frame with code 0x00 and a one-byte payload is dropped here, and reception goes on
            // in state 0.
            if (rx.length - 2 == 1 && rx.code == 0x00) {
                frame_rx_restart(rx);
                return FRAME_MORE;
            }
            return FRAME_GOOD;
        }
        return FRAME_BAD_CRC;
    }
}

FrameStep frame_parse(std::span<const uint8_t> bytes, Frame &frame, size_t *consumed,
                      int expected) {
    FrameReceiver rx;
    frame_rx_reset(rx, expected);
    size_t i = 0;
    FrameStep step = FRAME_MORE;
    // The loop stops at the first step that is not FRAME_MORE. i then counts that ending byte too.
    while (i < bytes.size() && step == FRAME_MORE)
        step = frame_rx_byte(rx, bytes[i++]);
    if (consumed) *consumed = i;
    if (step == FRAME_GOOD) {
        frame.code = rx.code;
        // Copies only the payload and leaves out the two check-sum bytes.
        frame.payload.assign(rx.stored, rx.stored + frame_rx_payload_length(rx));
    }
    return step;
}

std::string hex_dump_text(std::span<const uint8_t> bytes) {
    char cell[48];
    if (bytes.empty()) {
        // An empty input gives only this message, with no line end.
        snprintf(cell, sizeof cell, "Ошибочная длина hexdump %d", 0);
        return cell;
    }
    std::string out;
    for (size_t at = 0; at < bytes.size(); at += 16) {
        size_t n = bytes.size() - at < 16 ? bytes.size() - at : 16;
        // The offset wraps at 0x10000, so a dump longer than 64 KiB repeats offsets.
        snprintf(cell, sizeof cell, "%04X: ", (unsigned)(at & 0xFFFF));
        std::string line = cell;
        for (size_t k = 0; k < n; k++) {
            snprintf(cell, sizeof cell, "%02X ", bytes[at + k]);
            line += cell;
        }
        // The offset takes 6 columns and a full row of hex 48 more. Padding to 56 puts the
        // character column at the same place on short lines as well.
        line.resize(56, ' ');
        for (size_t k = 0; k < n; k++) {
            uint8_t c = bytes[at + k];
            // Only these six codes are masked. Every other byte, high bytes included, is copied as
            // it is.
            bool hidden = c == 0 || c == 7 || c == 9 || c == 10 || c == 11 || c == 13;
            line += hidden ? '.' : (char)c;
        }
        out += line;
        out += '\n';
        // For example, 20 bytes give a 16-byte line, a 4-byte line and then an empty line. 32
        // bytes give no empty line.
        if (n < 16) out += '\n';
    }
    return out;
}
