#pragma once
// The XMODEM sender (the checksum variant) of the firmware update: the panel's loader is the
// receiver. A block is 132 bytes: SOH, the block number (1, 2, ... modulo 256), its
// complement, 128 data bytes (the last block padded with 0x1A) and the 8-bit sum of the data.
//
// The transfer starts on the receiver's NAK only (text that the loader printed before is
// passed over), each block waits for ACK (NAK or any other byte sends it again, silence too,
// up to `tries` sendings), two CANs in a row from the receiver end it, and it succeeds only
// when the receiver acknowledges the closing EOT. Before each sending what the receiver said
// earlier is dropped, so that a NAK it repeated while waiting for the start, or the second
// answer to a block sent twice, is not taken for the answer to the next one. Esc (the
// transport's LINK_ESC) cancels.
//
//     if (xmodem_wait_start(t, times) == XMODEM_OK) rc = xmodem_send_blocks(t, data, times, step);
//     if (rc != XMODEM_OK) xmodem_cancel(t);
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "link/transport.h"

constexpr uint8_t XMODEM_SOH = 0x01, XMODEM_EOT = 0x04, XMODEM_ACK = 0x06, XMODEM_NAK = 0x15,
                  XMODEM_CAN = 0x18, XMODEM_PAD = 0x1A;
constexpr size_t XMODEM_DATA = 128;
constexpr size_t XMODEM_BLOCK = 3 + XMODEM_DATA + 1;
// The cancel sequence: five CANs.
constexpr int XMODEM_CANCEL_COUNT = 5;

struct XmodemTimes {
    int start_ms = 60000;  // wait for the receiver's first NAK
    int answer_ms = 10000; // wait for the answer to a block or to EOT
    int tries = 10;        // sendings of one block (of EOT)
};

enum XmodemResult {
    XMODEM_OK = 0,
    XMODEM_NO_START,        // no NAK within start_ms, or Esc while waiting for it
    XMODEM_CANCELLED,       // Esc during the transfer
    XMODEM_REMOTE_CANCEL,   // the receiver sent two CANs
    XMODEM_FAILED,          // a block was not accepted after `tries` sendings
    XMODEM_EOT_UNCONFIRMED, // the receiver never acknowledged EOT
    XMODEM_LINK_ERROR,      // the transport failed
};

// Number of blocks of size bytes (a partial block counts; 0 bytes give 0 blocks).
size_t xmodem_block_count(size_t size);
// Block index (0-based) of data as it goes on the wire.
std::array<uint8_t, XMODEM_BLOCK> xmodem_block(std::span<const uint8_t> data, size_t index);
// Waits for the receiver's NAK. Returns XMODEM_OK, XMODEM_NO_START, XMODEM_REMOTE_CANCEL or
// XMODEM_LINK_ERROR.
int xmodem_wait_start(ByteTransport &t, const XmodemTimes &times);
// Sends the blocks and EOT; progress gets the bytes accepted so far after each block.
// Returns an XmodemResult.
int xmodem_send_blocks(ByteTransport &t, std::span<const uint8_t> data, const XmodemTimes &times,
                       const std::function<void(size_t done)> &progress = nullptr);
// Sends the cancel sequence (five CANs).
void xmodem_cancel(ByteTransport &t);
