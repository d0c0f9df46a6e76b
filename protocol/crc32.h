#pragma once
// The CRC-32 of the panel's audio bank files and of the firmware images of the simulator:
// IEEE 802.3 / zlib (reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF, final XOR
// 0xFFFFFFFF). Pure functions, shared by the configurator and the panel simulator.
//
// A file that carries its CRC-32 in its last four bytes (least significant byte first) has
// the residue CRC32_RESIDUE: the register, run over the whole file without the final XOR.
#include <cstdint>
#include <span>

constexpr uint32_t CRC32_RESIDUE = 0xDEBB20E3;

// The register after bytes, starting from reg (0xFFFFFFFF for a new sum); no final XOR.
uint32_t crc32_register(std::span<const uint8_t> bytes, uint32_t reg = 0xFFFFFFFF);
// The CRC-32 of bytes (with the final XOR): crc32("123456789") == 0xCBF43926.
inline uint32_t crc32(std::span<const uint8_t> bytes) {
    return crc32_register(bytes) ^ 0xFFFFFFFF;
}
// True when the last four bytes of bytes are the CRC-32 of the bytes before them (the
// residue check); false for fewer than four bytes.
bool crc32_residue_ok(std::span<const uint8_t> bytes);
