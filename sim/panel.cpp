/*
 * Answers the simulated panel's requests against a byte store of STORE_SIZE. panel_answer first
 * checks the login and the armed state, then dispatches by command to local handlers or to sim_*
 * functions. Each handler returns a PanelReply with a send flag, code, payload and
 * restart/power-off flags. Changes are noted through panel_record in memory and in the write log.
 * panel_init fills the store and lays an empty bank 0 from the settings, and panel_password reads
 * the password from the active bank once its directory passes the CRC, falling back to the
 * settings. Loading and saving move the whole store to and from a file.
 */
#include "sim/panel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/safefile.h"
#include "protocol/frame.h"
#include "sim/device_banks.h"

namespace {

// Address of each bank's general settings section; callers mask the bank with & 1 to index it.
constexpr uint16_t BANK_SECTIONS[2] = {GENERAL_SETTINGS_BANK0, GENERAL_SETTINGS_BANK1};
constexpr size_t GENERAL_SIZE = 352;
constexpr uint16_t FORMAT_VERSION = 404;
// Offsets inside the 352-byte general settings section.
constexpr size_t GS_ID = 0x002, GS_TYPE = 0x004, GS_FREE_EXPANDERS = 0x0B3, GS_FLAGS_C = 0x0FB;
constexpr uint8_t FLAGS_C_PROTECT = 0x01, FLAGS_C_HEX_NUMBER = 0x04;
constexpr size_t SECTIONS_MAX = 0x2F80;
constexpr size_t SERIAL_SIZE = 13;

// Little-endian; the caller must ensure at + 1 is inside the span.
uint16_t get_u16(std::span<const uint8_t> p, size_t at) {
    return (uint16_t)(p[at] | (p[at + 1] << 8));
}

void put_u16(std::vector<uint8_t> &v, size_t at, uint16_t x) {
    v[at] = (uint8_t)(x & 0xFF);
    v[at + 1] = (uint8_t)(x >> 8);
}

void append_u16(std::vector<uint8_t> &v, uint16_t x) {
    v.push_back((uint8_t)(x & 0xFF));
    v.push_back((uint8_t)(x >> 8));
}

// Uses only the low byte: 0x1A5 gives "A5".
std::string hex2(unsigned x) {
    char t[8];
    snprintf(t, sizeof t, "%02X", x & 0xFF);
    return t;
}

// Commands that the panel answers without a password.
bool free_of_password(uint8_t command) {
    switch (command) {
    case CMD_IDENTITY:
    case CMD_PASSWORD:
    case CMD_STATUS:
    case CMD_READ_INFO:
    case CMD_READ_KEY:
    case CMD_TEMPERATURE:
    case CMD_GSM_LEVEL:
    case CMD_POWER:
    case CMD_PARTITION_STATES:
        return true;
    default:
        return false;
    }
}

// Commands that change the configuration store or the panel's programs: refused while a
// partition is armed.
bool refused_when_armed(uint8_t command) {
    switch (command) {
    case CMD_WRITE_MEMORY:
    case CMD_SET_PROFILE:
    case CMD_AUDIO_PREPARE:
    case CMD_AUDIO_REGISTER:
    case CMD_AUDIO_WRITE:
    case CMD_START_LOADER:
    case CMD_WRITE_CIPHER_KEYS:
        return true;
    default:
        return false;
    }
}

// Sets send; a default PanelReply{} sends nothing at all.
PanelReply reply(uint8_t code, std::vector<uint8_t> payload = {}) {
    PanelReply r;
    r.send = true;
    r.code = code;
    r.payload = std::move(payload);
    return r;
}

// A refusal is REPLY_REFUSED carrying a single reason byte.
PanelReply refuse(uint8_t reason) {
    return reply(REPLY_REFUSED, {reason});
}

// Malformed request: no reply, a line in the write log.
PanelReply ignore(Panel &panel, uint8_t command, const char *why) {
    panel_record(panel, "ignored " + hex2(command) + " " + why);
    return PanelReply{};
}

// Store range check for a read or write of n bytes at addr.
bool in_store(unsigned addr, size_t n) {
    // Rejects zero length and anything over BLOCK_PIECE; both values come from 16-bit fields, so
    // the sum cannot wrap. At addr STORE_SIZE-4, n 4 passes and n 5 fails.
    return n >= 1 && n <= BLOCK_PIECE && addr + n <= STORE_SIZE;
}

PanelReply read_memory(Panel &panel, uint8_t command, std::span<const uint8_t> p) {
    // The payload is exactly an address and a count, each a little-endian u16; the reply code
    // repeats the command, so signature reads answer from the same store.
    if (p.size() != 4) return ignore(panel, command, "bad length");
    unsigned addr = get_u16(p, 0), n = get_u16(p, 2);
    if (!in_store(addr, n)) return ignore(panel, command, "bad range");
    return reply(command,
                 std::vector<uint8_t>(panel.store.begin() + addr, panel.store.begin() + addr + n));
}

PanelReply write_memory(Panel &panel, std::span<const uint8_t> p) {
    // An address plus at least one data byte; the data length is the payload size minus 2.
    if (p.size() < 3) return ignore(panel, CMD_WRITE_MEMORY, "bad length");
    unsigned addr = get_u16(p, 0);
    size_t n = p.size() - 2;
    if (!in_store(addr, n)) return ignore(panel, CMD_WRITE_MEMORY, "bad range");
    // The serial check comes before the copy, so a refused write leaves the store untouched.
    if (sim_serial_write(panel, addr, p.subspan(2)) != 0) return refuse(SIM_REFUSE_SERIAL);
    memcpy(panel.store.data() + addr, p.data() + 2, n);
    char line[48];
    snprintf(line, sizeof line, "write %04X %zu", addr, n);
    panel_record(panel, line);
    return reply(CMD_WRITE_MEMORY);
}

PanelReply set_profile(Panel &panel, std::span<const uint8_t> p) {
    if (p.size() != 1 || p[0] > 1) return ignore(panel, CMD_SET_PROFILE, "bad bank");
    // The panel checks the bank before it takes it; a refused switch changes nothing.
    SimBank bank;
    std::string why;
    if (sim_check_bank(panel, p[0], bank, why) != 0) {
        panel_record(panel, "profile " + std::to_string(p[0]) + " refused: " + why);
        return refuse(SIM_REFUSE_BANK);
    }
    // Without a valid "fcN" mark, the flags start from 0; otherwise the other bits of byte 3 are
    // kept and only bit 0 becomes the bank: 0x06 with bank 1 gives 0x07.
    uint8_t flags = panel_active_bank(panel) < 0 ? 0 : panel.store[3];
    memcpy(panel.store.data(), "fcN", 3);
    panel.store[3] = (uint8_t)((flags & ~1u) | p[0]);
    panel_record(panel, "profile " + std::to_string(p[0]));
    return reply(CMD_SET_PROFILE);
}

PanelReply password(Panel &panel, std::span<const uint8_t> p) {
    // The password runs up to the first NUL, and later bytes are ignored; a wrong one logs out a
    // panel that was logged in.
    const uint8_t *nul = (const uint8_t *)memchr(p.data(), 0, p.size());
    if (!nul) return ignore(panel, CMD_PASSWORD, "no terminator");
    std::string given((const char *)p.data(), (size_t)(nul - p.data()));
    panel.logged_in = given == panel_password(panel);
    // The password itself is never written down.
    panel_record(panel, panel.logged_in ? "password accepted" : "password wrong");
    return reply(CMD_PASSWORD, {(uint8_t)(panel.logged_in ? 1 : 0)});
}

// Layout: device number (u16 LE), identity flags, a zero byte, the model text and a NUL, cut at
// REPLY_MAX_PAYLOAD, which can drop the NUL.
PanelReply identity(const Panel &panel) {
    std::vector<uint8_t> out;
    append_u16(out, panel.settings.device_number);
    out.push_back(panel.settings.identity_flags);
    out.push_back(0);
    out.insert(out.end(), panel.settings.model.begin(), panel.settings.model.end());
    out.push_back(0);
    if (out.size() > REPLY_MAX_PAYLOAD) out.resize(REPLY_MAX_PAYLOAD);
    return reply(CMD_IDENTITY, std::move(out));
}

// The set-time text "=YYYY-MM-DD hh:mm:ss" with a date and time that exist.
bool good_time_text(const std::string &t) {
    // 'd' stands for a digit and every other character must match exactly, so the text is 20
    // characters long.
    static const char shape[] = "=dddd-dd-dd dd:dd:dd";
    if (t.size() != sizeof shape - 1) return false;
    for (size_t i = 0; i < t.size(); i++)
        if (shape[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != shape[i]) return false;
    auto num = [&](size_t at, size_t n) { return atoi(t.substr(at, n).c_str()); };
    int year = num(1, 4), month = num(6, 2), day = num(9, 2);
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap years, with February's 29 reduced by one otherwise: 2024-02-29 passes, while
    // 2100-02-29 fails because 2100 is divisible by 100 but not by 400. Years before 2012 fail.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return year >= 2012 && month >= 1 && month <= 12 && day >= 1 &&
           day <= days[month - 1] - (month == 2 && !leap) && num(12, 2) <= 23 && num(15, 2) <= 59 &&
           num(18, 2) <= 59;
}

PanelReply set_time(Panel &panel, std::span<const uint8_t> p) {
    std::string text(p.begin(), p.end());
    if (!good_time_text(text)) return ignore(panel, CMD_SET_TIME, "bad text");
    panel.clock_text = text;
    panel_record(panel, "time " + text);
    return reply(CMD_SET_TIME);
}

PanelReply cipher_keys(Panel &panel, std::span<const uint8_t> p) {
    // An empty payload means factory keys; otherwise exactly 80 bytes, five 16-byte keys. The
    // record names the 1-based keys that are not all zero, so nonzero bytes only in 16..31 give
    // "keys 80 set 2".
    if (!p.empty() && p.size() != 80) return ignore(panel, CMD_WRITE_CIPHER_KEYS, "bad length");
    panel.cipher_keys.assign(p.begin(), p.end());
    // The keys themselves are never written down, only which of them were given.
    std::string given;
    for (size_t k = 0; k < p.size() / 16; k++)
        if (std::any_of(p.begin() + 16 * k, p.begin() + 16 * (k + 1),
                        [](uint8_t b) { return b != 0; }))
            given += (given.empty() ? "" : ",") + std::to_string(k + 1);
    panel_record(panel,
                 p.empty() ? "keys factory" : "keys 80 set " + (given.empty() ? "none" : given));
    return reply(CMD_WRITE_CIPHER_KEYS);
}

} // namespace

// Lets the other sim files build replies and ignores the same way.
PanelReply panel_reply(uint8_t code, std::vector<uint8_t> payload) {
    return reply(code, std::move(payload));
}

PanelReply panel_ignore(Panel &panel, uint8_t command, const char *why) {
    return ignore(panel, command, why);
}

// Builds an empty directory: byte 0 is the bank digit, then "fcN", the directory size at 4, the
// total section length at 6, fourteen section addresses from 8, and a big-endian CRC16 of the
// first 36 bytes at 36-37. Only general (352), keys (384), key names (4), tampers (96) and sregs
// (112) take space, and the others share addresses, so the total is 948.
std::vector<uint8_t> panel_empty_directory(int bank) {
    std::vector<uint8_t> d(NV_DIRECTORY_SIZE, 0);
    uint16_t general = BANK_SECTIONS[bank & 1];
    d[0] = (uint8_t)('0' + (bank & 1));
    memcpy(&d[1], "fcN", 3);
    put_u16(d, 4, NV_DIRECTORY_SIZE);
    uint16_t keys = (uint16_t)(general + 352), key_names = (uint16_t)(keys + 384);
    uint16_t loops = (uint16_t)(key_names + 4); // no key names: count and total only
    uint16_t tampers = loops, recipients = (uint16_t)(tampers + 96);
    uint16_t strings = recipients, sregs = strings, panic = (uint16_t)(sregs + 112);
    uint16_t end = panic;
    uint16_t at[] = {general,    keys,    key_names, 0,     loops, tampers, recipients,
                     recipients, strings, sregs,     panic, end,   end,     end};
    for (size_t i = 0; i < sizeof at / sizeof at[0]; i++)
        put_u16(d, 8 + 2 * i, at[i]);
    put_u16(d, 6, (uint16_t)(end - general));
    uint16_t crc = crc16(std::span<const uint8_t>(d.data(), 36));
    d[36] = (uint8_t)(crc >> 8);
    d[37] = (uint8_t)(crc & 0xFF);
    return d;
}

// Zeroes the whole header before copying the directory, then zeroes the general section and the
// empty sections after it for the total from the directory. The password is cut to PASSW_SIZE-1
// bytes so a zero always ends it. Protection is always set, and the hex-number bit comes from the
// identity flags.
void panel_lay_empty_bank(Panel &panel, int bank) {
    bank &= 1;
    std::vector<uint8_t> dir = panel_empty_directory(bank);
    uint8_t *header = panel.store.data() + header_address(bank);
    std::fill(header, header + HEADER_READ_SIZE, 0);
    std::copy(dir.begin(), dir.end(), header);
    uint8_t *gs = panel.store.data() + BANK_SECTIONS[bank];
    std::fill(gs, gs + get_u16(dir, 6), 0);
    // General settings: format version, device number, type, password, protection.
    const PanelSettings &settings = panel.settings;
    gs[0] = FORMAT_VERSION & 0xFF;
    gs[1] = FORMAT_VERSION >> 8;
    gs[GS_ID] = (uint8_t)(settings.device_number & 0xFF);
    gs[GS_ID + 1] = (uint8_t)(settings.device_number >> 8);
    memcpy(gs + GS_TYPE, "K480", 4);
    memcpy(gs + PASSW_OFFSET, settings.password.data(),
           std::min(settings.password.size(), (size_t)PASSW_SIZE - 1));
    gs[GS_FREE_EXPANDERS] = 0x3F;
    gs[GS_FLAGS_C] = FLAGS_C_PROTECT | (settings.identity_flags & FLAGS_C_HEX_NUMBER);
    static_assert(0x00C0 + SECTIONS_MAX == 0x3040, "bank 1 follows bank 0");
}

// The store starts all 0xFF. Unless blank, the bytes before bank 0's general section are zeroed,
// the mark is set with flags 0, bank 0 is laid, and bank 1's header is set to 0xFF so it has no
// directory. The serial number is copied only when exactly 13 bytes long. The write history is not
// cleared.
void panel_init(Panel &panel, const PanelSettings &settings) {
    panel.settings = settings;
    panel.live = settings.live;
    panel.bus = SimBus{};
    panel.bus.devices = settings.bus;
    panel.store.assign(STORE_SIZE, 0xFF);
    panel.logged_in = false;
    panel.cipher_keys.clear();
    panel.clock_text.clear();
    if (!settings.blank) {
        std::fill(panel.store.begin(), panel.store.begin() + BANK_SECTIONS[0], 0);
        memcpy(panel.store.data(), "fcN", 3); // flags 0: bank 0 active
        panel_lay_empty_bank(panel, 0);
        // Bank 1 holds nothing yet.
        std::fill(panel.store.begin() + header_address(1),
                  panel.store.begin() + header_address(1) + HEADER_READ_SIZE, 0xFF);
    }
    if (settings.serial.size() == SERIAL_SIZE)
        memcpy(panel.store.data() + ADDR_SERIAL, settings.serial.data(), SERIAL_SIZE);
}

// Each line is kept in memory and, when a log is open, flushed at once so a reader sees it
// straight away.
void panel_record(Panel &panel, const std::string &line) {
    panel.writes.push_back(line);
    if (panel.write_log) {
        fprintf(panel.write_log, "%s\n", line.c_str());
        fflush(panel.write_log);
    }
}

// Falls back to the settings password when no bank is active, the covered length is out of range,
// the CRC check fails, or the field would run past the store. The field's address is the first
// section address (directory offset 8) plus PASSW_OFFSET, read up to a NUL or PASSW_SIZE-1 bytes.
std::string panel_password(const Panel &panel) {
    int bank = panel_active_bank(panel);
    if (bank < 0) return panel.settings.password;
    std::span<const uint8_t> dir(panel.store.data() + header_address(bank), HEADER_READ_SIZE);
    uint16_t covered = get_u16(dir, 4);
    if (covered < NV_DIRECTORY_SIZE || covered > HEADER_READ_SIZE ||
        crc16(dir.subspan(0, covered)) != 0)
        return panel.settings.password;
    size_t at = (size_t)get_u16(dir, 8) + PASSW_OFFSET;
    if (at + PASSW_SIZE > STORE_SIZE) return panel.settings.password;
    const char *text = (const char *)panel.store.data() + at;
    return std::string(text, strnlen(text, PASSW_SIZE - 1));
}

// The active bank is bit 0 of the byte after the "fcN" mark; no mark means -1.
int panel_active_bank(const Panel &panel) {
    if (memcmp(panel.store.data(), "fcN", 3) != 0) return -1;
    return panel.store[3] & 1;
}

PanelReply panel_answer(Panel &panel, uint8_t command, std::span<const uint8_t> p) {
    if (command != CMD_READ_KEY) panel.live.key_waiting = false; // another request ends a key read
    // Every read of the store wants the password, the serial number's too.
    if (!panel.logged_in && !free_of_password(command)) return refuse(REFUSE_PASSWORD);
    if (panel_armed(panel) && refused_when_armed(command)) return refuse(REFUSE_ARMED);
    switch (command) {
    case CMD_READ_MEMORY:
    case CMD_READ_SIGNATURE:
        return read_memory(panel, command, p);
    case CMD_WRITE_MEMORY:
        return write_memory(panel, p);
    case CMD_SET_PROFILE:
        return set_profile(panel, p);
    case CMD_BUS_CONTROLLER:
    case CMD_BUS_QUERY:
    case CMD_BUS_QUERY_ALL:
    case CMD_XTENDER_START:
    case CMD_XTENDER_BLOCK:
    case CMD_READ_CPU_MEMORY:
        return sim_bus_answer(panel, command, p);
    case CMD_READ_INFO:
        return sim_information(panel);
    case CMD_AUDIO_PREPARE:
    case CMD_AUDIO_REGISTER:
    case CMD_AUDIO_WRITE:
        return sim_audio_answer(panel, command, p);
    case CMD_START_LOADER:
        panel_record(panel, "command " + hex2(command) + " " + std::to_string(p.size()));
        return reply(command);
    case CMD_WRITE_CIPHER_KEYS:
        return cipher_keys(panel, p);
    case CMD_RESTART:
    // Both restart codes log out and send no reply; the odd one also cuts the battery and powers
    // off when the mains are down.
    case CMD_RESTART | 1: {
        panel_record(panel, "restart " + hex2(command));
        panel.logged_in = false;
        PanelReply r;
        r.restart = true;
        if (command & 1) {
            // The accumulator is switched off: off the mains the panel stops.
            panel.live.v_bat = -1;
            r.power_off = !panel.live.mains;
        }
        return r;
    }
    case CMD_TERMINAL_LINE:
    case CMD_LEAVE_ADJUSTER:
    case CMD_ENTER_ADJUSTER:
        return PanelReply{}; // no reply awaited
    case CMD_LOOP_STATES:
        return sim_loop_states(panel, p);
    case CMD_CHANNEL_STATES:
        return sim_channel_states(panel);
    case CMD_GSM_LEVEL:
        return sim_gsm_level(panel);
    case CMD_POWER:
        return sim_power(panel);
    case CMD_TEMPERATURE:
        return sim_temperature(panel, p);
    case CMD_READ_KEY:
        return sim_read_key(panel, p);
    case CMD_SET_TIME:
        return set_time(panel, p);
    case CMD_IDENTITY:
        return identity(panel);
    case CMD_PASSWORD:
        return password(panel, p);
    case CMD_PARTITION_STATES:
        return sim_partition_states(panel);
    case CMD_STATUS:
        // One status byte combining the password-needed, fast-loader and armed bits.
        return reply(command, {(uint8_t)((panel.logged_in ? 0 : STATUS_PASSWORD_NEEDED) |
                                         (panel.settings.loader_fast ? STATUS_LOADER_FAST : 0) |
                                         (panel_armed(panel) ? STATUS_ARMED : 0))});
    default:
        return ignore(panel, command, "unknown");
    }
}

// Reads up to STORE_SIZE+1 bytes so a longer file is caught; only a file of exactly STORE_SIZE
// replaces the store, and on any error the store is left as it was. EINTR is retried.
int panel_load_store(Panel &panel, const std::string &path, std::string &error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + strerror(errno);
        return -1;
    }
    std::vector<uint8_t> data(STORE_SIZE + 1);
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path + ": " + strerror(errno);
            close(fd);
            return -1;
        }
        if (n == 0) break;
        got += (size_t)n;
    }
    close(fd);
    if (got != STORE_SIZE) {
        error =
            path + ": not a panel memory file (" + std::to_string(STORE_SIZE) + " bytes expected)";
        return -1;
    }
    data.resize(STORE_SIZE);
    panel.store = std::move(data);
    return 0;
}

// A nonzero result from safe_file_write is used as an errno value for the message; the file is
// written with mode 0644.
int panel_save_store(const Panel &panel, const std::string &path, std::string &error) {
    if (int e = safe_file_write(path, panel.store.data(), panel.store.size(), 0644)) {
        error = path + ": " + strerror(e);
        return -1;
    }
    return 0;
}
