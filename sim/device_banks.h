#pragma once
// The simulated panel's two configuration banks: the checks the panel makes on a bank's
// directory and sections before it switches to that bank, and where the sections of the
// active configuration lie (the live states read the loops and counts from there).
//
// A bank is good when its directory names the bank ("0fcN" / "1fcN"), covers at least its
// own 38 bytes and at most the 64 bytes read, has a good CRC over what it covers, and lays
// out sections that follow each other inside the bank with the sizes that the general
// settings' counts give (format version 403 or 404).
#include <cstdint>
#include <string>

struct Panel;

// Reason byte of the refusal (0x43) of a switch to a bank that is not good.
constexpr uint8_t SIM_REFUSE_BANK = 'D';

// Offsets of the directory's u16 fields, in their order in the directory.
enum SimDirField : int {
    SIMDIR_LENGTH = 4,
    SIMDIR_IMAGE_LEN = 6,
    SIMDIR_GENERAL = 8,
    SIMDIR_KEYS = 10,
    SIMDIR_KEY_NAMES = 12,
    SIMDIR_UNUSED = 14,
    SIMDIR_LOOPS = 16,
    SIMDIR_TAMPERS = 18,
    SIMDIR_RECIPIENTS = 20,
    SIMDIR_DIRECTIONS = 22,
    SIMDIR_STRINGS = 24,
    SIMDIR_SREGS = 26,
    SIMDIR_PANIC = 28,
    SIMDIR_KEYPADS = 30,
    SIMDIR_KEYPADS_END = 32,
    SIMDIR_DS1820 = 34,
};

// General settings offsets the panel reads itself.
constexpr size_t SIMGS_STRING_BYTES = 0x0BA;   // u16
constexpr size_t SIMGS_LOOPS = 0x0D5;          // u8 packed loop count
constexpr size_t SIMGS_RECIPIENTS = 0x0D6;     // u8
constexpr size_t SIMGS_DIRECTIONS = 0x0D7;     // u8
constexpr size_t SIMGS_KEYPADS = 0x0DB;        // u8
constexpr size_t SIMGS_EXPANDER_LOOPS = 0x0DC; // u8
constexpr size_t SIMGS_DS1820_FLAG = 0x13B;    // u8

// A checked bank: its number and the directory's u16 fields.
struct SimBank {
    int bank = -1;
    uint16_t field[19] = {}; // field[offset / 2] for the directory offsets 0..36
    uint16_t at(int offset) const { return field[offset / 2]; }
};

// Checks bank (0 or 1) of the panel's store. Returns 0 with out filled, or -1 with a short
// reason in why ("directory crc", "header length 20", "section loops", ...).
int sim_check_bank(const Panel &panel, int bank, SimBank &out, std::string &why);
// The active bank, checked. Returns 0 with out filled, or -1 when the store holds no
// signature or the active bank is not good.
int sim_active_bank(const Panel &panel, SimBank &out);
