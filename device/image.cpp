/*
 * Packs the model's global tables into the byte sections of a panel configuration image and takes
 * an image read from the panel back into those tables. build_image serialises the globals and
 * calls image_directory to lay out addresses from a base; image_runs joins sections that follow
 * each other for writing, and image_secret_ranges marks key codes and access-point credential
 * texts. On the read side, check_directory screens a directory, read_image_sections pulls the
 * sections through a caller's reader sized by plan_image_read, and image_to_model checks every
 * count and index before copying anything into the globals. Sections are raw record bytes;
 * directory words are little-endian, except the CRC, which is stored high byte first.
 */
#include "device/image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "device/device_ui.h"
#include "model/checks.h"
#include "model/config.h"
#include "model/partitions.h"
#include "protocol/frame.h"
#include "base/log.h"
#include "base/options.h"

namespace {

// Replaces out with the raw bytes of count records, so the record layout of T is what reaches the
// panel.
template <class T>
void put_records(std::vector<uint8_t> &out, const T *records, size_t count) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(records);
    out.assign(p, p + sizeof(T) * count);
}

// Copies at most count records; when in is shorter only its bytes are copied and the rest of
// records keeps its old contents; an empty in copies nothing.
template <class T>
void get_records(T *records, const std::vector<uint8_t> &in, size_t count) {
    size_t n = sizeof(T) * count;
    if (in.size() < n) n = in.size();
    if (n) memcpy(reinterpret_cast<void *>(records), in.data(), n);
}

// Little-endian: bytes 0x34, 0x12 give 0x1234.
uint16_t get_u16(const uint8_t *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

// The LCD keypad records with an address, in record order.
std::vector<uint8_t> packed_keypads() {
    // Keypads with address 0 are skipped; build_image derives the keypad count by dividing this
    // length by KEYPAD_SIZE.
    std::vector<uint8_t> out;
    for (auto &k : keyboard) {
        if (!k.addr) continue;
        const uint8_t *p = reinterpret_cast<const uint8_t *>(&k);
        out.insert(out.end(), p, p + sizeof k);
    }
    return out;
}

void bad_value(const char *what, long value) {
    log_line(ATTR_ERROR, "Неверное значение в конфигурации устройства: %s %ld", what, value);
}

} // namespace

// Reads the little-endian word at byte offset field, one of the DirField values.
uint16_t dir_get(const uint8_t *dir, int field) {
    return get_u16(dir + field);
}

void dir_set(uint8_t *dir, int field, uint16_t value) {
    dir[field] = (uint8_t)value;
    dir[field + 1] = (uint8_t)(value >> 8);
}

// The running address a starts at base and each place() stores it, then advances it by the section
// size plus gap. With base 0x00C0 and gap 0: general at 0x00C0, keys at 0x0220 (192 + 352), key
// names at 0x03A0 (544 + 384). The layout order here differs from the order of the directory
// fields. General, keys, tampers and sregs use their fixed sizes, not the vectors' sizes.
int image_directory(ConfigImage &img, int bank_char, uint16_t base, int gap) {
    uint8_t *d = img.directory.data();
    memset(d, 0, DIRECTORY_SIZE);
    d[0] = (uint8_t)bank_char;
    memcpy(d + 1, "fcN", 3);
    dir_set(d, DIR_LENGTH, DIRECTORY_SIZE);
    long a = base;
    auto place = [&](int field, size_t size) {
        dir_set(d, field, (uint16_t)a);
        a += (long)size + gap;
    };
    place(DIR_GENERAL, GENERAL_SIZE);
    place(DIR_KEYS, KEYS_SIZE);
    place(DIR_KEY_NAMES, img.key_names.size());
    place(DIR_LOOPS, img.loops.size());
    place(DIR_TAMPERS, TAMPERS_SIZE);
    place(DIR_RECIPIENTS, img.recipients.size());
    place(DIR_DIRECTIONS, img.directions.size());
    place(DIR_STRINGS, img.strings.size());
    place(DIR_SREGS, SREGS_SIZE);
    place(DIR_PANIC, img.panic.size());
    place(DIR_KEYPADS, img.keypads.size());
    // The end of the keypads and the DS1820 address are the same word, so the temperature block
    // sits right after the keypads.
    dir_set(d, DIR_KEYPADS_END, (uint16_t)a);
    dir_set(d, DIR_DS1820, (uint16_t)a);
    // With gap 0 the length is the summed section sizes; with a gap it is the end address from
    // base plus one more gap.
    long length = gap ? a + gap : a - base; // the file counts the last length word too
    // The DS1820 bytes count only when the block is present, though its address is always written.
    if (!img.ds1820.empty()) length += DS1820_SIZE;
    dir_set(d, DIR_IMAGE_LEN, (uint16_t)length);
    // The CRC covers the first 36 bytes; check_directory expects crc16 over all 38 bytes, CRC
    // included, to be 0.
    uint16_t crc = crc16({d, DIR_CRC});
    d[DIR_CRC] = (uint8_t)(crc >> 8);
    d[DIR_CRC + 1] = (uint8_t)crc;
    return (int)length;
}

// Sections with a null or empty vector are dropped. stable_sort keeps equal addresses in input
// order. A section joins the last run only when it starts exactly where that run ends: 16 bytes at
// 0x0100 followed by a section at 0x0110 form one run, while one at 0x0120 starts a new run. The
// long sums avoid 16-bit wrap.
std::vector<ImageRun> image_runs(const std::vector<ImageSection> &sections) {
    std::vector<ImageSection> sorted;
    for (const ImageSection &s : sections)
        if (s.data && !s.data->empty()) sorted.push_back(s);
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const ImageSection &a, const ImageSection &b) { return a.address < b.address; });
    std::vector<ImageRun> runs;
    for (const ImageSection &s : sorted) {
        if (runs.empty() ||
            (long)runs.back().address + (long)runs.back().bytes.size() != (long)s.address)
            runs.push_back({s.address, {}});
        runs.back().bytes.insert(runs.back().bytes.end(), s.data->begin(), s.data->end());
    }
    return runs;
}

// The directory is not counted.
int image_length(const ConfigImage &img) {
    return (int)(img.general.size() + img.ds1820.size() + img.loops.size() + img.strings.size() +
                 img.key_names.size() + img.keys.size() + img.tampers.size() +
                 img.recipients.size() + img.directions.size() + img.sregs.size() +
                 img.panic.size() + img.keypads.size());
}

// Before serialising, it writes the keypad count and the string pool's count and size back into
// general_settings, so the model itself changes. The keypads are packed first because their count
// must be in the general settings when those are copied. Loop, recipient and direction counts are
// clamped to their table sizes. Even when 1 is returned, img holds the full build.
int build_image(int bank, ConfigImage &img) {
    GeneralSettings &g = general_settings;
    img = ConfigImage{};
    img.keypads = packed_keypads();
    g.lcd_keypad_count = (uint8_t)(img.keypads.size() / KEYPAD_SIZE);
    g.string_count = (uint16_t)string_pool.count();
    g.string_bytes = (uint16_t)string_pool.total_size();
    put_records(img.general, &g, 1);
    if (g.ds1820_flag) put_records(img.ds1820, &ds1820, 1);
    int loops = g.loop_count <= MAX_LOOPS ? g.loop_count : MAX_LOOPS;
    put_records(img.loops, packed_loops, (size_t)loops);
    std::string pool = string_pool.to_block();
    img.strings.assign(pool.begin(), pool.end());
    std::string names = key_names.to_block();
    uint16_t name_count = (uint16_t)key_names.count(), name_bytes = (uint16_t)names.size();
    // The key-name header is two little-endian words, count then byte length, followed by the
    // names block.
    img.key_names = {(uint8_t)name_count, (uint8_t)(name_count >> 8), (uint8_t)name_bytes,
                     (uint8_t)(name_bytes >> 8)};
    img.key_names.insert(img.key_names.end(), names.begin(), names.end());
    put_records(img.keys, keys, KEYS);
    put_records(img.tampers, dpin, TAMPERS);
    put_records(img.recipients, recpt, g.recpt_count <= RECIPIENTS ? g.recpt_count : RECIPIENTS);
    put_records(img.directions, log_channel,
                g.direction_count <= DIRECTIONS ? g.direction_count : DIRECTIONS);
    put_records(img.sregs, &sregs[0][0], SREG_SETS * SREG_COUNT);
    if (g.expander_loop_count) put_records(img.panic, &panic_zones[0][0], PANIC_ROWS * PANIC_ZONES);
    // bank indexes BANK_BASE directly, so only 0 and 1 are valid; the directory's first byte is
    // '0' or '1'.
    int length = image_directory(img, '0' + bank, BANK_BASE[bank], 0);
    if (length > IMAGE_MAX) {
        log_line(ATTR_ERROR, "Размер конфигурации %d > допустимого %d !!!", length, IMAGE_MAX);
        return 1;
    }
    return 0;
}

// Each whole KeyRecord in the keys section gives a range at the keys address plus the record's
// offset plus offsetof(code). When the general section is too short to hold GeneralSettings, only
// the key ranges come back.
std::vector<StoreRange> image_secret_ranges(const ConfigImage &img) {
    const uint8_t *d = img.directory.data();
    std::vector<StoreRange> ranges;
    uint16_t keys = dir_get(d, DIR_KEYS);
    for (size_t at = 0; at + sizeof(KeyRecord) <= img.keys.size(); at += sizeof(KeyRecord))
        ranges.push_back(
            {(uint16_t)(keys + at + offsetof(KeyRecord, code)), sizeof(KeyRecord::code)});
    if (img.general.size() < sizeof(GeneralSettings)) return ranges;
    GeneralSettings g;
    memcpy(&g, img.general.data(), sizeof g);
    // These are 1-based pool text numbers; a 0 never matches because n starts at 1.
    const uint8_t secret_texts[] = {g.apn_user[0], g.apn_user[1], g.apn_pass[0],
                                    g.apn_pass[1], g.apn3_user,   g.apn3_pass};
    // Text n (1-based) of the pool block starts after the NUL of text n - 1.
    uint16_t strings = dir_get(d, DIR_STRINGS);
    size_t start = 0;
    // For a block "ab\0cde\0", text 1 starts at offset 0 with length 2 and text 2 starts at 3 with
    // length 3. Empty texts give no range, and a final text without a NUL runs to the end of the
    // block.
    for (int n = 1; start < img.strings.size(); n++) {
        size_t end = start;
        while (end < img.strings.size() && img.strings[end] != 0)
            end++;
        if (end > start && std::find(std::begin(secret_texts), std::end(secret_texts), n) !=
                               std::end(secret_texts))
            ranges.push_back({(uint16_t)(strings + start), (uint16_t)(end - start)});
        start = end + 1;
    }
    return ranges;
}

// When special_phone_count is at most 0 the result is empty. Otherwise every byte except 0x00 and
// 0xFF is XORed with the mask, so zero and erased bytes stay as they are; 0x31 becomes 0x6B.
std::vector<uint8_t> special_phones_block() {
    if (special_phone_count <= 0) return {};
    std::vector<uint8_t> out(&special_phones[0][0], &special_phones[0][0] + SPECIAL_PHONES_SIZE);
    for (auto &b : out)
        if (b != 0x00 && b != 0xFF) b ^= SPECIAL_PHONE_MASK;
    return out;
}

// The CRC is checked only when the covered length is exactly 38. The image length is bounded only
// from above. Each section address must lie from the bank base to base + IMAGE_MAX, both included:
// for bank 1 that is 0x3040 to 0x5FC0. Only the start addresses are tested, not where the sections
// end.
int check_directory(const uint8_t *dir, int bank, std::string &why) {
    int covered = dir_get(dir, DIR_LENGTH);
    if (covered < DIRECTORY_SIZE || covered > (int)HEADER_READ_SIZE) {
        why = "длина заголовка " + std::to_string(covered);
        return 1;
    }
    if (covered == DIRECTORY_SIZE && crc16({dir, DIRECTORY_SIZE}) != 0) {
        why = "КС заголовка";
        return 1;
    }
    if (memcmp(dir + 1, "fcN", 3) != 0) {
        why = "подпись заголовка";
        return 1;
    }
    long base = BANK_BASE[bank & 1], end = base + IMAGE_MAX;
    int length = dir_get(dir, DIR_IMAGE_LEN);
    if (length > IMAGE_MAX) {
        why = "размер " + std::to_string(length);
        return 1;
    }
    static const int fields[] = {DIR_GENERAL, DIR_KEYS,       DIR_KEY_NAMES,  DIR_LOOPS,
                                 DIR_TAMPERS, DIR_RECIPIENTS, DIR_DIRECTIONS, DIR_STRINGS,
                                 DIR_SREGS,   DIR_PANIC,      DIR_KEYPADS,    DIR_KEYPADS_END,
                                 DIR_DS1820};
    for (int f : fields) {
        long a = dir_get(dir, f);
        if (a < base || a > end) {
            why = "адрес раздела " + std::to_string(a);
            return 1;
        }
    }
    return 0;
}

// It requires exactly GENERAL_SIZE bytes. plan is reset before the checks, so on failure it stays
// zeroed. Only upper limits are checked, and the first one exceeded is the one logged.
int plan_image_read(const std::vector<uint8_t> &general, ImagePlan &plan) {
    if (general.size() != GENERAL_SIZE) return 1;
    GeneralSettings g;
    memcpy(&g, general.data(), sizeof g);
    plan = ImagePlan{};
    struct Limit {
        const char *what;
        int value, max;
    } limits[] = {
        {"число шлейфов", g.loop_count, MAX_LOOPS},
        {"число получателей", g.recpt_count, RECIPIENTS},
        {"число направлений доставки", g.direction_count, DIRECTIONS},
        {"число строк", g.string_count, STRING_POOL_MAX},
        {"длина строк", g.string_bytes, STRING_POOL_BYTES},
        {"число клавиатур", g.lcd_keypad_count, LCD_KEYPADS},
        {"число X10", g.x10_count, X10_SLOTS},
    };
    for (auto &l : limits) {
        if (l.value > l.max) {
            bad_value(l.what, l.value);
            return 1;
        }
    }
    plan.loops = g.loop_count;
    plan.recipients = g.recpt_count;
    plan.directions = g.direction_count;
    plan.string_bytes = g.string_bytes;
    plan.keypads = g.lcd_keypad_count;
    plan.ds1820 = g.ds1820_flag != 0;
    plan.panic = g.expander_loop_count != 0;
    return 0;
}

int read_image_sections(ConfigImage &img, const uint8_t *d, bool general_only,
                        const SectionReader &read) {
    // img is reset here, so on any early return it holds only what was read so far.
    img = ConfigImage{};
    memcpy(img.directory.data(), d, DIRECTORY_SIZE);
    int rc = read(img.general, GENERAL_SIZE, dir_get(d, DIR_GENERAL));
    if (rc) return rc;
    // The version is the little-endian first word of the general settings; for 402 the log shows
    // 4.04 against 4.02.
    int version = img.general[0] | img.general[1] << 8;
    if (version != 404 && version != 403) {
        log_line(ATTR_ERROR, "Версия ПО %d.%02d не соотв. устройству %d.%02d. Чтение отменено", 4,
                 4, version / 100, version % 100);
        return 1;
    }
    if (general_only) return 0;
    ImagePlan plan;
    if (plan_image_read(img.general, plan)) return 1;
    // Sections are read in this fixed order, not in address order, and each stops the read on the
    // first nonzero code.
    if (plan.ds1820 && (rc = read(img.ds1820, DS1820_SIZE, dir_get(d, DIR_DS1820)))) return rc;
    if ((rc = read(img.loops, (size_t)plan.loops * LOOP_SIZE, dir_get(d, DIR_LOOPS)))) return rc;
    if ((rc = read(img.tampers, TAMPERS_SIZE, dir_get(d, DIR_TAMPERS)))) return rc;
    if ((rc = read(img.keys, KEYS_SIZE, dir_get(d, DIR_KEYS)))) return rc;
    if ((rc = read(img.recipients, (size_t)plan.recipients * RECIPIENT_SIZE,
                   dir_get(d, DIR_RECIPIENTS))))
        return rc;
    if ((rc = read(img.directions, (size_t)plan.directions * DIRECTION_SIZE,
                   dir_get(d, DIR_DIRECTIONS))))
        return rc;
    if ((rc = read(img.strings, (size_t)plan.string_bytes, dir_get(d, DIR_STRINGS)))) return rc;
    // Key names: the header first; the texts only when it is in range.
    std::vector<uint8_t> head;
    if ((rc = read(head, 4, dir_get(d, DIR_KEY_NAMES)))) return rc;
    // Indexing head relies on read having resized it to 4 bytes.
    int count = head[0] | head[1] << 8, bytes = head[2] | head[3] << 8;
    img.key_names = head;
    if (count >= 1 && count <= KEYS && bytes >= 1 && bytes <= KEY_NAMES_BYTES) {
        std::vector<uint8_t> names;
        if ((rc = read(names, (size_t)bytes, (uint16_t)(dir_get(d, DIR_KEY_NAMES) + 4)))) return rc;
        img.key_names.insert(img.key_names.end(), names.begin(), names.end());
    } else {
        // An out-of-range header is zeroed so that image_to_model finds no names.
        img.key_names = {0, 0, 0, 0};
    }
    if ((rc = read(img.sregs, SREGS_SIZE, dir_get(d, DIR_SREGS)))) return rc;
    if (plan.panic && (rc = read(img.panic, PANIC_SIZE, dir_get(d, DIR_PANIC)))) return rc;
    return read(img.keypads, (size_t)plan.keypads * KEYPAD_SIZE, dir_get(d, DIR_KEYPADS));
}

// active_bank is unused. Every check below runs before any global is written, so a return of 1
// leaves the model untouched.
int image_to_model(const ConfigImage &img, int active_bank) {
    (void)active_bank;
    ImagePlan plan;
    if (plan_image_read(img.general, plan)) return 1;
    auto sized = [](const std::vector<uint8_t> &v, size_t want, const char *what) {
        if (v.size() == want) return true;
        bad_value(what, (long)v.size());
        return false;
    };
    if (!sized(img.loops, (size_t)plan.loops * LOOP_SIZE, "размер шлейфов") ||
        !sized(img.recipients, (size_t)plan.recipients * RECIPIENT_SIZE, "размер получателей") ||
        !sized(img.directions, (size_t)plan.directions * DIRECTION_SIZE, "размер направлений") ||
        !sized(img.strings, (size_t)plan.string_bytes, "длина строк") ||
        !sized(img.keypads, (size_t)plan.keypads * KEYPAD_SIZE, "размер клавиатур") ||
        !sized(img.keys, KEYS_SIZE, "размер ключей") ||
        !sized(img.tampers, TAMPERS_SIZE, "размер тамперов") ||
        !sized(img.sregs, SREGS_SIZE, "размер S-регистров") ||
        (plan.ds1820 && !sized(img.ds1820, DS1820_SIZE, "размер датчика температуры")) ||
        (plan.panic && !sized(img.panic, PANIC_SIZE, "размер тревожных зон")))
        return 1;
    // The pool block may not hold more texts than 1-byte indexes reach.
    long texts = std::count(img.strings.begin(), img.strings.end(), 0);
    // For "a\0b", one NUL plus the unterminated tail gives 2 texts.
    if (!img.strings.empty() && img.strings.back() != 0) texts++;
    if (texts > STRING_POOL_MAX) {
        bad_value("число строк", texts);
        return 1;
    }
    // Check what indexes the model before anything is taken over.
    LoopRecord loops[MAX_LOOPS];
    get_records(loops, img.loops, (size_t)plan.loops);
    for (int i = 0; i < plan.loops; i++) {
        int n = loops[i].id;
        // n must also be below LOOP_SLOTS because it later indexes loop_table.
        if (loop2pos(n, dev_format("Восст.шлейф %d ", n).c_str()) < 0 || n >= LOOP_SLOTS) return 1;
    }
    RecipientRecord rec[RECIPIENTS] = {};
    get_records(rec, img.recipients, (size_t)plan.recipients);
    for (int r = 0; r < plan.recipients; r++) {
        // A recipient id must be 0 or its own 1-based position.
        if (rec[r].id && rec[r].id != r + 1) {
            bad_value("номер получателя", rec[r].id);
            return 1;
        }
    }
    DirectionRecord dirs[DIRECTIONS] = {};
    get_records(dirs, img.directions, (size_t)plan.directions);
    for (int d = 0; d < plan.directions; d++) {
        if (dirs[d].recipient > RECIPIENTS) {
            bad_value("получатель направления", dirs[d].recipient);
            return 1;
        }
        if (dirs[d].recipient && is_network_proto(dirs[d].proto)) {
            if (dirs[d].lista_count > 4) {
                bad_value("число серверов", dirs[d].lista_count);
                return 1;
            }
            for (int s = 0; s < dirs[d].lista_count; s++) {
                uint32_t w = dirs[d].servers[s];
                // A server word from 1 to STRING_POOL_MAX is a pool text number and one from
                // 0x1000 up is an IPv4 address; anything strictly between the two is refused.
                if (w > STRING_POOL_MAX && w < 0x1000) {
                    bad_value("сервер", (long)w);
                    return 1;
                }
            }
        }
    }

    // General settings and the records.
    GeneralSettings &g = general_settings;
    // From here on the globals are overwritten and the function returns only 0.
    memcpy(&g, img.general.data(), sizeof g);
    if (plan.ds1820) get_records(&ds1820, img.ds1820, 1);
    get_records(dpin, img.tampers, TAMPERS);
    get_records(keys, img.keys, KEYS);
    // All entries of recpt and log_channel are copied, so entries past the image's counts become
    // zero.
    memcpy(recpt, rec, sizeof rec);
    memcpy(log_channel, dirs, sizeof dirs);
    get_records(&sregs[0][0], img.sregs, SREG_SETS * SREG_COUNT);
    if (plan.panic) get_records(&panic_zones[0][0], img.panic, PANIC_ROWS * PANIC_ZONES);
    for (auto &k : keyboard)
        k = KeypadRecord{};
    // Each keypad goes to the slot keypad_record gives for its address; a negative slot drops the
    // keypad.
    for (int i = 0; i < plan.keypads; i++) {
        KeypadRecord k;
        memcpy(&k, img.keypads.data() + i * KEYPAD_SIZE, sizeof k);
        int slot = keypad_record(k.addr);
        if (slot >= 0) keyboard[slot] = k;
    }

    // Repairs.
    for (auto &r : g.radio)
        if (r.subtype < 16 || r.subtype > 31) r.subtype = 20;
    if (!g.min_active_settle_time) g.min_active_settle_time = 120;
    if (!g.min_settle_time) g.min_settle_time = 1800;
    if (!g.max_settle_time) g.max_settle_time = 28800;
    ds1820.lowflag &= 0x7F;
    ds1820.highflag &= 0x7F;
    if (!g.gsm_gain_level || g.gsm_gain_level > 15) g.gsm_gain_level = 6;

    // Texts.
    string_pool.from_block(reinterpret_cast<const char *>(img.strings.data()), img.strings.size());
    ecfg_server_texts.clear();
    ecfg_server_present = false;
    if (g.ecfg_server_ip) {
        ecfg_server_texts.set(0, pool_text(g.ecfg_server_ip));
        ecfg_server_texts.set(1, pool_text(g.ecfg_act[0]));
        ecfg_server_texts.set(2, pool_text(g.ecfg_act[1]));
        ecfg_server_present = true;
    }
    g.ecfg_server_ip = g.ecfg_act[0] = g.ecfg_act[1] = 0;
    // APN sets 0 and 1 are filled or cleared. Set 2 and kazakh_style are only ever set here, never
    // cleared.
    for (int s = 0; s < 2; s++) {
        ApnSet &a = apn_sets[s];
        if (g.apn_name[s])
            a = {pool_text(g.apn_name[s]), pool_text(g.apn_user[s]), pool_text(g.apn_pass[s])};
        else
            a = {};
    }
    if (g.apn3_name) {
        kazakh_style = true;
        apn_sets[2] = {pool_text(g.apn3_name), pool_text(g.apn3_user), pool_text(g.apn3_pass)};
    }
    // Pool numbers below 0x1000 become pool texts and larger words become IPv4 text. Each word is
    // zeroed after expansion. Entries past the image's count have recipient 0 and are skipped.
    for (int d = 0; d < DIRECTIONS; d++) {
        DirectionRecord &dr = log_channel[d];
        server_lists[d].clear();
        if (!dr.recipient || !is_network_proto(dr.proto)) continue;
        for (int s = 0; s < dr.lista_count; s++) {
            uint32_t w = dr.servers[s];
            server_lists[d].set(s, w < 0x1000 ? std::string(pool_text((int)w)) : ipv4_text(w));
            dr.servers[s] = 0;
        }
    }
    // Key names: a header out of range leaves the configuration without names.
    key_names.clear();
    if (img.key_names.size() >= 4) {
        int count = get_u16(img.key_names.data()), bytes = get_u16(img.key_names.data() + 2);
        // The names are taken only when the header is in range and the vector holds all the
        // declared bytes.
        if (count >= 1 && count <= KEYS && bytes >= 1 && bytes <= KEY_NAMES_BYTES &&
            (size_t)bytes + 4 <= img.key_names.size())
            key_names.from_block(reinterpret_cast<const char *>(img.key_names.data()) + 4,
                                 (size_t)bytes);
    }

    // Phones into their lists, loops back into their slots.
    trace_point("device_read before before split phones", 0);
    splitphones();
    for (int i = 0; i < plan.loops; i++) {
        LoopRecord l = loops[i];
        int n = l.id;
        // A bus loop above 9 marks its group of ten: loop 23 sets group_kind[1] to 20.
        if (n > 9 && (l.flags & LF_ONBUS)) group_kind[n / 10 - 1] = (uint8_t)(n / 10 * 10);
        if (l.type == LOOP_TYPE_RADIO_2ND) l.type = LOOP_TYPE_RADIO;
        if (l.type == LOOP_TYPE_ADDR_2ND) l.type = LOOP_TYPE_ADDR;
        // loop_table gets the copy with second-kind types folded; packed_loops keeps the record as
        // read.
        loop_table[n] = l;
        packed_loops[i] = loops[i];
    }

    // X10 units in use (the reading edition only shows the configuration: it checks no
    // addresses).
    x10_count = g.x10_count;
    // House C, unit 5 sets bit 4 (0x10) in x10_used_units[2]. An invalid address is logged, with
    // '?' for a house below a space. The reader edition skips this loop entirely.
    for (int i = 0; i < x10_count && options.edition != EDITION_READER; i++) {
        const X10Record &x = x10dev[i];
        if (x.house >= 'A' && x.house <= 'P' && x.unit >= 1 && x.unit <= 16)
            x10_used_units[x.house - 'A'] |= (uint16_t)(1u << (x.unit - 1));
        else
            log_line(ATTR_ERROR, "Неверный адрес X10: %c%d подлежит корректировке!",
                     x.house >= ' ' ? x.house : '?', x.unit);
    }
    // A check period of 0 becomes 1.
    if (!g.phone_check_period) g.phone_check_period = 1;
    return 0;
}
