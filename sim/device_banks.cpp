/*
 * Validates one of the panel store's two configuration banks before it is used. It reads the
 * bank's directory at its header address and checks the tag, the covered length and the CRC. It
 * copies the directory's 19 u16 fields into a SimBank, then checks that the section starts ascend
 * inside the bank and that each section's size matches what the general settings' counts require.
 * sim_active_bank joins panel_active_bank to this check, and the live-state code relies on it
 * before reading loops, directions or the sensor flag.
 */
#include "sim/device_banks.h"

#include <cstring>

#include "protocol/frame.h"
#include "sim/panel.h"

namespace {

// Indexed by bank number; a bank's general settings section must start exactly at this address.
constexpr uint16_t BANK_BASE[2] = {GENERAL_SETTINGS_BANK0, GENERAL_SETTINGS_BANK1};
// Every section start must lie within base..base + BANK_SPAN, and the image length may not exceed
// it.
constexpr unsigned BANK_SPAN = 0x2F80;
// Byte sizes of fixed sections and of one record of each counted section; the maxima below bound
// the counts read from the general settings.
constexpr unsigned GENERAL_BYTES = 352, KEYS_BYTES = 384, TAMPERS_BYTES = 96, SREGS_BYTES = 112;
constexpr unsigned PANIC_BYTES = 48, DS1820_BYTES = 22, LOOP_BYTES = 36, RECIPIENT_BYTES = 16;
constexpr unsigned DIRECTION_BYTES = 40, KEYPAD_BYTES = 16;
constexpr unsigned LOOPS_MAX = 60, RECIPIENTS_MAX = 5, DIRECTIONS_MAX = 9, KEYPADS_MAX = 3;
constexpr unsigned STRINGS_MAX = 3584, KEY_NAMES_MAX = 1532, KEY_NAME_COUNT_MAX = 32;

// Little-endian: bytes 0x34, 0x12 give 0x1234.
unsigned u16_at(const uint8_t *p) {
    return (unsigned)(p[0] | p[1] << 8);
}

// Stores the reason and returns -1, so each check fits in one return statement.
int fail(std::string &why, const std::string &text) {
    why = text;
    return -1;
}

} // namespace

int sim_check_bank(const Panel &panel, int bank, SimBank &out, std::string &why) {
    // Rejected before BANK_BASE is indexed, since that array only has entries 0 and 1.
    if (bank != 0 && bank != 1) return fail(why, "bank " + std::to_string(bank));
    const uint8_t *dir = panel.store.data() + header_address(bank);
    if (dir[0] != '0' + bank || memcmp(dir + 1, "fcN", 3) != 0) return fail(why, "no directory");
    // The length field bounds the CRC range, so it must reach past the directory's own fields yet
    // stay within the bytes read for the header.
    unsigned covered = u16_at(dir + SIMDIR_LENGTH);
    if (covered < NV_DIRECTORY_SIZE || covered > HEADER_READ_SIZE)
        return fail(why, "header length " + std::to_string(covered));
    // A good directory gives a CRC of zero over all the covered bytes.
    if (crc16(std::span<const uint8_t>(dir, covered)) != 0) return fail(why, "directory crc");
    SimBank b;
    b.bank = bank;
    // 19 words cover directory offsets 0..36, which is why SimBank::at takes a byte offset and
    // halves it.
    for (int i = 0; i < 19; i++)
        b.field[i] = (uint16_t)u16_at(dir + 2 * i);

    const unsigned base = BANK_BASE[bank], limit = base + BANK_SPAN;
    if (b.at(SIMDIR_GENERAL) != base) return fail(why, "section general");
    if (b.at(SIMDIR_IMAGE_LEN) > BANK_SPAN)
        return fail(why, "image length " + std::to_string(b.at(SIMDIR_IMAGE_LEN)));
    // Every section lies inside the bank, in the directory's order.
    static const int order[] = {
        SIMDIR_GENERAL,    SIMDIR_KEYS,        SIMDIR_KEY_NAMES, SIMDIR_LOOPS, SIMDIR_TAMPERS,
        SIMDIR_RECIPIENTS, SIMDIR_DIRECTIONS,  SIMDIR_STRINGS,   SIMDIR_SREGS, SIMDIR_PANIC,
        SIMDIR_KEYPADS,    SIMDIR_KEYPADS_END, SIMDIR_DS1820};
    // Equal starts pass, so an empty section may begin where the next one does; SIMDIR_UNUSED is
    // not in the list and goes unchecked.
    for (size_t i = 0; i < sizeof order / sizeof order[0]; i++) {
        unsigned a = b.at(order[i]);
        if (a < base || a > limit || (i > 0 && a < b.at(order[i - 1])))
            return fail(why, "section at offset " + std::to_string(order[i]));
    }
    // The ascending check above means to >= from, so this difference cannot wrap.
    auto size = [&](int from, int to) { return (unsigned)(b.at(to) - b.at(from)); };
    // The general settings are read only now that they are known to lie in the bank.
    const uint8_t *gs = panel.store.data() + base;
    // The format version is the first u16 of the general settings.
    unsigned version = u16_at(gs);
    if (version != 403 && version != 404)
        return fail(why, "format version " + std::to_string(version));
    // The key-name section starts with a u16 name count and a u16 byte total, so its expected size
    // is 4 + that total.
    const uint8_t *names = panel.store.data() + b.at(SIMDIR_KEY_NAMES);
    bool ds1820 = gs[SIMGS_DS1820_FLAG] != 0;
    unsigned name_count = u16_at(names), name_bytes = u16_at(names + 2);
    // got is the measured size, want the size the counts give, and ok tells whether the count is
    // within its maximum.
    struct Check {
        const char *name;
        unsigned got, want;
        bool ok;
    } checks[] = {
        {"general", size(SIMDIR_GENERAL, SIMDIR_KEYS), GENERAL_BYTES, true},
        {"keys", size(SIMDIR_KEYS, SIMDIR_KEY_NAMES), KEYS_BYTES, true},
        {"key names", size(SIMDIR_KEY_NAMES, SIMDIR_LOOPS), 4 + name_bytes,
         name_count <= KEY_NAME_COUNT_MAX && name_bytes <= KEY_NAMES_MAX},
        {"loops", size(SIMDIR_LOOPS, SIMDIR_TAMPERS), LOOP_BYTES * gs[SIMGS_LOOPS],
         gs[SIMGS_LOOPS] <= LOOPS_MAX},
        {"tampers", size(SIMDIR_TAMPERS, SIMDIR_RECIPIENTS), TAMPERS_BYTES, true},
        {"recipients", size(SIMDIR_RECIPIENTS, SIMDIR_DIRECTIONS),
         RECIPIENT_BYTES * gs[SIMGS_RECIPIENTS], gs[SIMGS_RECIPIENTS] <= RECIPIENTS_MAX},
        {"directions", size(SIMDIR_DIRECTIONS, SIMDIR_STRINGS),
         DIRECTION_BYTES * gs[SIMGS_DIRECTIONS], gs[SIMGS_DIRECTIONS] <= DIRECTIONS_MAX},
        {"strings", size(SIMDIR_STRINGS, SIMDIR_SREGS), u16_at(gs + SIMGS_STRING_BYTES),
         u16_at(gs + SIMGS_STRING_BYTES) <= STRINGS_MAX},
        {"s-registers", size(SIMDIR_SREGS, SIMDIR_PANIC), SREGS_BYTES, true},
        {"panic zones", size(SIMDIR_PANIC, SIMDIR_KEYPADS),
         gs[SIMGS_EXPANDER_LOOPS] ? PANIC_BYTES : 0, true},
        {"keypads", size(SIMDIR_KEYPADS, SIMDIR_KEYPADS_END), KEYPAD_BYTES * gs[SIMGS_KEYPADS],
         gs[SIMGS_KEYPADS] <= KEYPADS_MAX},
        {"temperature", size(SIMDIR_KEYPADS_END, SIMDIR_DS1820), 0, true},
        {"image length", b.at(SIMDIR_IMAGE_LEN),
         size(SIMDIR_GENERAL, SIMDIR_DS1820) + (ds1820 ? DS1820_BYTES : 0), true},
    };
    // The first mismatch decides the reason: 3 loops with a 100-byte loop section expect 108 bytes
    // and give "section loops 100".
    for (const Check &c : checks)
        if (!c.ok || c.got != c.want)
            return fail(why, std::string("section ") + c.name + " " + std::to_string(c.got));
    // When the flag is set, the temperature section runs 22 bytes past its start and must still
    // end inside the bank.
    if (b.at(SIMDIR_DS1820) + (ds1820 ? DS1820_BYTES : 0) > limit)
        return fail(why, "section temperature");
    // out is written only after every check has passed.
    out = b;
    return 0;
}

// The reason is discarded; a negative active bank from panel_active_bank gives -1 without any
// check.
int sim_active_bank(const Panel &panel, SimBank &out) {
    int bank = panel_active_bank(panel);
    std::string why;
    return bank < 0 ? -1 : sim_check_bank(panel, bank, out, why);
}
