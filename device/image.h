#pragma once
// The panel's configuration image: the directory of a bank and its sections, built from the
// model and taken back into it, as pure functions over bytes.
//
// The panel keeps two banks of configuration in its 32 KB store; a 38-byte directory at
// (bank + 1) * 64 tells where each section of the bank lies. build_image() turns the model
// (after joinall() and write_checks()) into the sections and the directory of a bank;
// image_to_model() takes an image read from the panel back into the model, checking every
// count and address before it is used. The configuration image file (".cfg") stores the
// same sections with a directory of file offsets.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/exchange.h"

constexpr int BANK_COUNT = 2;
constexpr uint16_t BANK_BASE[BANK_COUNT] = {0x00C0, 0x3040};
constexpr int IMAGE_MAX = 0x2F80; // 12160 bytes of sections per bank
constexpr int DIRECTORY_SIZE = 38;
constexpr int GENERAL_SIZE = 352;
constexpr int DS1820_SIZE = 22;
constexpr int LOOP_SIZE = 36;
constexpr int KEYS_SIZE = 384;
constexpr int TAMPERS_SIZE = 96;
constexpr int RECIPIENT_SIZE = 16;
constexpr int DIRECTION_SIZE = 40;
constexpr int SREGS_SIZE = 112;
constexpr int PANIC_SIZE = 48;
constexpr int KEYPAD_SIZE = 16;
constexpr int SPECIAL_PHONES_SIZE = 60;

// Offsets of the directory's u16 fields.
enum DirField {
    DIR_LENGTH = 4,    // 38, the length covered by the CRC
    DIR_IMAGE_LEN = 6, // length of the sections
    DIR_GENERAL = 8,
    DIR_KEYS = 10,
    DIR_KEY_NAMES = 12,
    DIR_UNUSED = 14,
    DIR_LOOPS = 16,
    DIR_TAMPERS = 18,
    DIR_RECIPIENTS = 20,
    DIR_DIRECTIONS = 22,
    DIR_STRINGS = 24,
    DIR_SREGS = 26,
    DIR_PANIC = 28,
    DIR_KEYPADS = 30,
    DIR_KEYPADS_END = 32,
    DIR_DS1820 = 34,
    DIR_CRC = 36,
};

// The sections of one configuration, each exactly as the panel stores it.
struct ConfigImage {
    std::array<uint8_t, DIRECTORY_SIZE> directory{};
    std::vector<uint8_t> general;    // 352
    std::vector<uint8_t> ds1820;     // 22, or empty when the temperature block is not written
    std::vector<uint8_t> loops;      // 36 x loop count
    std::vector<uint8_t> strings;    // the string pool block
    std::vector<uint8_t> key_names;  // u16 count, u16 bytes, the names
    std::vector<uint8_t> keys;       // 384
    std::vector<uint8_t> tampers;    // 96
    std::vector<uint8_t> recipients; // 16 x count
    std::vector<uint8_t> directions; // 40 x count
    std::vector<uint8_t> sregs;      // 112
    std::vector<uint8_t> panic;      // 48, or empty without expander loops
    std::vector<uint8_t> keypads;    // 16 x keypad count
};

uint16_t dir_get(const uint8_t *dir, int field);
void dir_set(uint8_t *dir, int field, uint16_t value);

// Fills the directory from the section sizes. base: the general settings address (the
// bank's base, or 0 in the image file); gap: bytes between sections (0 in the store, 4 in
// the file: the length word and the CRC). Returns the image length written at offset 6.
int image_directory(ConfigImage &img, int bank_char, uint16_t base, int gap);

// Builds the sections and the directory of bank (0 or 1) from the model. Returns 0, or 1
// after logging "Размер конфигурации %d > допустимого %d !!!" when the sections do not fit.
int build_image(int bank, ConfigImage &img);
// Total bytes of the sections.
int image_length(const ConfigImage &img);

// A section of the image and its address in the store; a run of sections that lie one
// after another, joined.
struct ImageSection {
    const std::vector<uint8_t> *data;
    uint16_t address;
};
struct ImageRun {
    uint16_t address = 0;
    std::vector<uint8_t> bytes;
};
// The sections that have bytes, in the order of their addresses, those that lie next to each
// other joined into one run (overlapping ones are never joined).
std::vector<ImageRun> image_runs(const std::vector<ImageSection> &sections);

// Where the image, written at its directory's addresses, holds secrets the exchange dumps
// must not show besides the password and the PINs of the general settings: the code of every
// key and the texts of the access points' users and passwords in the string pool.
std::vector<StoreRange> image_secret_ranges(const ConfigImage &img);

// The 60-byte special-phone block as sent (mask applied), or empty when none is configured.
std::vector<uint8_t> special_phones_block();
constexpr uint8_t SPECIAL_PHONE_MASK = 0x5A;

// Checks a directory read from the panel: its length field must be 38..64 (below its own
// size, 0 included, it is damaged), the CRC over the covered bytes must hold, and every
// section must lie inside its bank. Returns 0, or 1 with a reason in why.
int check_directory(const uint8_t *dir, int bank, std::string &why);

// Counts and sizes a read needs, taken from the directory and the general settings read
// first; every value is checked against the model's limits before anything is read.
struct ImagePlan {
    int loops = 0, recipients = 0, directions = 0, string_bytes = 0, keypads = 0;
    bool ds1820 = false, panic = false;
};
// Returns 0, or 1 after logging what is out of range.
int plan_image_read(const std::vector<uint8_t> &general, ImagePlan &plan);

// Reads length bytes of the panel's store at address into out (resized to length).
// Returns 0, or a code that ends the read.
using SectionReader =
    std::function<int(std::vector<uint8_t> &out, size_t length, uint16_t address)>;
// Reads the sections of a bank through read, in the panel's order, from the addresses of
// its directory dir (already checked by check_directory): the general settings (a version
// other than 4.03 and 4.04 is refused), then, unless general_only, the sections sized by
// plan_image_read; the key names' texts only when their header is in range (else the
// header is zeroed). read may be called with a length of 0. Returns 0, 1 after logging a
// bad version or count, or the first code of read.
int read_image_sections(ConfigImage &img, const uint8_t *dir, bool general_only,
                        const SectionReader &read);

// Takes an image back into the model (after clearVars and the standard settings): general
// settings with their repairs, loops back into their slots, texts out of the pool. Every
// count, loop number and index is checked before it indexes the model. Returns 0, or 1
// after logging the first bad value (the model may then hold part of the image; the caller
// clears it).
int image_to_model(const ConfigImage &img, int active_bank);
