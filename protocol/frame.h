#pragma once
// Frames of the panel protocol as pure functions over bytes: the CRC-16, byte stuffing,
// building a frame, and the step machine that takes a received frame apart.
//
// A frame is 0xFE, the command (reply) code unstuffed, an optional 16-bit address
// (little-endian) and the data, both stuffed, the CRC-16 high byte first, stuffed, and
// 0xFE. The CRC (polynomial 0x1021, initial 0, no reflection, no final XOR) runs over the
// code, the address and the data before stuffing.
//
// Receiving: FrameReceiver is fed one byte at a time with frame_rx_byte(); it never
// stores more than REPLY_MAX_STORED bytes of payload and check sum nor more than
// NOISE_MAX bytes received outside frames. Both the configurator and the panel simulator
// use these functions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/commands.h"

// CRC-16 of one byte on top of crc.
uint16_t crc16_update(uint16_t crc, uint8_t byte);
// CRC-16 of bytes, starting from crc (0 for a new sum).
uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc = 0);

// Appends byte to out, stuffed (0xFE -> FF 45, 0xFF -> FF 46).
void stuff_append(std::vector<uint8_t> &out, uint8_t byte);
// The stuffed form of bytes.
std::vector<uint8_t> stuff_bytes(std::span<const uint8_t> bytes);
// The bytes of a stuffed sequence (no frame flags inside). A 0xFF takes the next byte:
// 0x46 gives 0xFF, 0x45 gives 0xFE, any other byte is taken unchanged. Returns false
// (out holds what was decoded) when the sequence ends on a lone 0xFF or holds a 0xFE.
bool unstuff_bytes(std::span<const uint8_t> stuffed, std::vector<uint8_t> &out);

// A whole frame: flag, code, stuffed address (when given), stuffed data, stuffed CRC
// (high byte first), flag. The code must be at most FRAME_MAX_COMMAND for requests; the
// function itself takes any code below 0xFE and returns an empty vector for 0xFE/0xFF.
std::vector<uint8_t> frame_build(uint8_t code, std::span<const uint8_t> data,
                                 std::optional<uint16_t> address = std::nullopt);

// Outcome of feeding one byte to the receiver.
enum FrameStep {
    FRAME_MORE = 0,     // go on feeding bytes
    FRAME_GOOD = 1,     // a good frame is complete: code, payload
    FRAME_BAD_CRC = 2,  // frame ended with a bad check sum or shorter than its check sum
    FRAME_OVERFLOW = 3, // more than REPLY_MAX_STORED bytes of payload and check sum
};

// Receive state of one reply. State 0 outside a frame, 1 after a start byte, 2 inside.
struct FrameReceiver {
    int state = 0;
    bool stuffing = false;
    uint16_t crc = 0;
    int expected = 0; // reply code awaited, 0 = any
    uint8_t code = 0; // reply code of the frame being received (0 none yet)
    uint8_t stored[REPLY_MAX_STORED] = {};
    size_t length = 0; // bytes of payload and check sum stored
    // Out-of-band blocks (AB BA L and L-1 further bytes) between frames are skipped.
    int skip_state = 0;
    int skip_count = 0;
    // Bytes received outside frames, at most NOISE_MAX.
    uint8_t noise[NOISE_MAX] = {};
    size_t noise_length = 0;
};

// Starts a new reception: clears everything, the noise buffer included. expected is the
// awaited reply code (0 any); when given, frames with another code than it or 0x43 are
// dropped and reception goes on.
void frame_rx_reset(FrameReceiver &rx, int expected = 0);
// Feeds one received byte. After FRAME_GOOD the payload is stored[0 .. payload_length)
// and code holds the reply code; the receiver must be reset (frame_rx_restart) before it
// is fed again. A frame with code 0x00 and a 1-byte payload is ignored (FRAME_MORE).
FrameStep frame_rx_byte(FrameReceiver &rx, uint8_t byte);
// Payload length of a frame completed with FRAME_GOOD.
size_t frame_rx_payload_length(const FrameReceiver &rx);
// Forgets the current frame but keeps the noise buffer and the expected code.
void frame_rx_restart(FrameReceiver &rx);

// A parsed frame, for tests and for the simulator.
struct Frame {
    uint8_t code = 0;
    std::vector<uint8_t> payload;
};
// Takes the first good frame out of bytes. Returns the step that ended the search:
// FRAME_GOOD with frame filled, FRAME_BAD_CRC or FRAME_OVERFLOW on a damaged frame, or
// FRAME_MORE when the bytes end before a frame is complete. consumed tells how many
// bytes were used.
FrameStep frame_parse(std::span<const uint8_t> bytes, Frame &frame, size_t *consumed = nullptr,
                      int expected = 0);

// Hex dump of the work log: one line per 16 bytes, "%04X: ", "XX " per byte, the bytes
// as characters from column 56 (control characters 0, 7, 9, 10, 11, 13 as '.'), a line
// end; one more line end after a last short line. A length of 0 gives the text
// "Ошибочная длина hexdump 0".
std::string hex_dump_text(std::span<const uint8_t> bytes);
