/*
 * Builds the reflected-polynomial lookup table at compile time, so each byte costs one table step
 * on the register.
 */
#include "protocol/crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> make_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> kTable = make_table();

} // namespace

uint32_t crc32_register(std::span<const uint8_t> bytes, uint32_t reg) {
    for (uint8_t b : bytes)
        reg = kTable[(reg ^ b) & 0xFF] ^ (reg >> 8);
    return reg;
}

bool crc32_residue_ok(std::span<const uint8_t> bytes) {
    return bytes.size() >= 4 && crc32_register(bytes) == CRC32_RESIDUE;
}
