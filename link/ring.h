#pragma once
// The receive ring buffer of the link: 2048 bytes that the key reader and the terminal read
// from (the frame layer reads the port directly; the modem dialogue, link/modem.h, keeps its
// own buffer). Bytes that arrive while the ring is full are dropped.
#include <cstddef>

constexpr size_t RING_SIZE = 2048;

// Waits up to timeout_ms for bytes on link_transport() and stores what came (read in
// pieces of 128). Returns 0 when bytes came, -1 time-out, -2 link error, LINK_ESC.
int ring_pump(int timeout_ms);
// Next byte 0..255; pumps once with timeout_ms when empty; -1 nothing, -2 error (the ring
// is then emptied), LINK_ESC.
int ring_get_byte(int timeout_ms);
// Next stored byte without waiting, or 0xFFFF when the ring is empty.
int ring_poll_byte();
// Discards what arrives until ms pass in quiet 100 ms steps, at most 2 s longer while bytes
// keep coming. Returns -1, -2 on error, or LINK_ESC at once when Esc is pressed.
int ring_drain(int ms);
// Drains 100 ms, purges both directions and empties the ring.
void ring_reset();
// Empties the ring without touching the port.
void ring_clear();
size_t ring_count();
