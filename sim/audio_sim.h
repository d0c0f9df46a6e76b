#pragma once
// The simulated panel's audio bank reception: prepare (0x0B, the file's first 8 bytes), the
// numbered blocks (0x0D, u16 block number and up to 256 bytes), register (0x0C).
//
// Blocks must come in order from 0; the block just taken may come again (the configurator
// repeats a block whose reply it missed) and replaces itself. Register checks the CRC-32
// residue of all that came and that it starts with the prepared header: a good bank replaces
// the registered one ("audio bank N bytes crc XXXXXXXX" in the write log, the CRC being that
// of the file without its last four bytes, i.e. the one the file carries); otherwise the old
// bank stays ("audio bank refused: WHY"). A reception that is never registered leaves the old
// bank too. Failures are answered with the state reply 0x41 and the panel's state byte:
// 1 wrong block number, 2 writing not prepared, 32 CRC-32 wrong, 81 bank too big.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct Panel;
struct PanelReply;

constexpr size_t SIM_AUDIO_MAX = 16u << 20;

struct SimAudio {
    bool prepared = false;
    std::vector<uint8_t> header; // the 8 bytes of the prepare request
    std::vector<uint8_t> data;   // the blocks taken so far
    size_t blocks = 0;
    size_t last_block_size = 0;
    // The registered bank.
    bool registered = false;
    size_t size = 0;
    uint32_t crc = 0;
};

// The answer to 0x0B, 0x0C or 0x0D (password and armed checks are done before).
PanelReply sim_audio_answer(Panel &panel, uint8_t command, std::span<const uint8_t> payload);
