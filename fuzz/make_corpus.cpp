// Makes the seed corpus of the fuzz targets with the program's own builders:
//   make_corpus <folder>   writes <folder>/frame, image, journal and xml
// frame: good replies, a refusal, stuffed bytes, noise and an out-of-band block, two frames
// in a row, a bad check sum; image: panel stores with a configuration file written into
// bank 0 or 1 (each read back here before it is kept); journal: the store from the queue
// header on with delivered, sending and queued events of many kinds, and a dump without
// queues; xml: small configuration files.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "device/image.h"
#include "device/write_checks.h"
#include "fuzz_model.h"
#include "journal/events.h"
#include "model/checks.h"
#include "model/config.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "xmlcfg/xmlcfg.h"

namespace {

std::string out_dir;
int failures = 0;

void put_file(const std::string &target, const std::string &name,
              const std::vector<uint8_t> &bytes) {
    std::string folder = out_dir + "/" + target;
    mkdir(folder.c_str(), 0755);
    std::string path = folder + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
        exit(1);
    }
}

void fail(const char *what) {
    fprintf(stderr, "make_corpus: %s\n", what);
    failures++;
}

// ---- frame: the first byte chooses the awaited code (odd: code = byte >> 1), then the line.
std::vector<uint8_t> line(int expected, std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out = {(uint8_t)(expected ? expected << 1 | 1 : 0)};
    for (auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

void frames() {
    std::vector<uint8_t> block(160);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = (uint8_t)(i * 7);
    std::vector<uint8_t> identity = {0x80, 0x04, 0x01, 0x81};
    for (char c : std::string("K480 V4.04.011"))
        identity.push_back((uint8_t)c);
    identity.push_back(0);
    std::vector<uint8_t> stuffed = {0xFE, 0xFF, 0x45, 0x46, 0xFE, 0xFE, 0xFF, 0x00};
    std::vector<uint8_t> bad = frame_build(CMD_READ_MEMORY, {block.data(), 16});
    bad[5] ^= 0x01;
    put_file("frame", "memory_block", line(CMD_READ_MEMORY, {frame_build(CMD_READ_MEMORY, block)}));
    put_file("frame", "identity", line(CMD_IDENTITY, {frame_build(CMD_IDENTITY, identity)}));
    put_file("frame", "refused",
             line(CMD_READ_MEMORY, {frame_build(REPLY_REFUSED, std::vector<uint8_t>{1})}));
    put_file("frame", "stuffed", line(0, {frame_build(0x05, stuffed, 0xFEFF)}));
    put_file("frame", "noise_and_block",
             line(0, {{'>', '>', 0x0D, 0x0A, 0xAB, 0xBA, 0x04, 1, 2, 3},
                      frame_build(0x06, {block.data(), 5})}));
    put_file("frame", "keepalive_then_reply",
             line(0, {frame_build(0x00, std::vector<uint8_t>{0}),
                      frame_build(0x01, {block.data(), 3})}));
    put_file(
        "frame", "two_frames",
        line(0, {frame_build(0x07, {block.data(), 2}), frame_build(0x02, {block.data(), 40})}));
    put_file("frame", "bad_crc", line(0, {bad}));
}

// ---- image: the panel store with the configuration of path written into bank.
// The rich test configuration has what the panel does not take: wired and bus expanders
// together (the bus ones become wired), loops in the partitions of the radio and the
// Aurelio expanders (1 to 3; they go to 7, 8 and 10), loops that are never disarmed in
// partitions with others (they go to 9 with the notification loop), a hexadecimal device number
// with the multi-number delivery (the number becomes decimal).
void writable() {
    for (auto &l : loop_table)
        l.flags = (uint16_t)(l.flags & ~LF_ONBUS);
    memset(group_kind, 0, sizeof group_kind);
    general_settings.flags_c &= (uint8_t)~FC_HEX_ID;
    for (int n = 0; n < LOOP_SLOTS; n++) {
        LoopRecord &l = loop_table[n];
        bool expander =
            n >= 1 && n <= PANEL_LOOPS && (general_settings.addressable_loops >> (n - 1) & 1);
        static const uint8_t moved[4] = {0, 7, 8, 10};
        if (expander || l.partition == 0) continue;
        if (l.type == 4 || l.type == 5 || l.type == 6)
            l.partition = 9;
        else if (l.partition <= 3)
            l.partition = moved[l.partition];
    }
}

void image_seed(const std::string &path, int bank, const std::string &name) {
    if (path.empty())
        fuzz_standard_model();
    else
        fuzz_load_config(path);
    writable();
    config_state = 1;
    if (joinall() != 0 || write_checks() != 0) return fail(("write checks of " + name).c_str());
    ConfigImage img;
    if (build_image(bank, img) != 0) return fail(("image of " + name).c_str());
    std::vector<uint8_t> store(STORE_SIZE, 0xFF);
    memcpy(store.data(), "fcN", 3);
    store[3] = (uint8_t)('0' + bank);
    const uint8_t *dir = img.directory.data();
    memcpy(store.data() + header_address(bank), dir, DIRECTORY_SIZE);
    size_t end = 0;
    auto place = [&](int field, const std::vector<uint8_t> &bytes) {
        size_t at = dir_get(dir, field);
        if (bytes.empty()) return;
        memcpy(store.data() + at, bytes.data(), bytes.size());
        if (at + bytes.size() > end) end = at + bytes.size();
    };
    const std::pair<int, const std::vector<uint8_t> *> sections[] = {
        {DIR_GENERAL, &img.general},       {DIR_KEYS, &img.keys},
        {DIR_KEY_NAMES, &img.key_names},   {DIR_LOOPS, &img.loops},
        {DIR_TAMPERS, &img.tampers},       {DIR_RECIPIENTS, &img.recipients},
        {DIR_DIRECTIONS, &img.directions}, {DIR_STRINGS, &img.strings},
        {DIR_SREGS, &img.sregs},           {DIR_PANIC, &img.panic},
        {DIR_KEYPADS, &img.keypads},       {DIR_DS1820, &img.ds1820}};
    for (auto &[field, bytes] : sections)
        place(field, *bytes);
    store.resize(end);
    // The seed must be read back whole.
    fuzz_standard_model();
    std::string why;
    ConfigImage back;
    auto read = [&](std::vector<uint8_t> &out, size_t length, uint16_t address) {
        out.assign(length, 0);
        if (address + length > STORE_SIZE) return 1;
        for (size_t i = 0; i < length; i++)
            out[i] = address + i < store.size() ? store[address + i] : 0xFF;
        return 0;
    };
    if (check_directory(store.data() + header_address(bank), bank, why) != 0 ||
        read_image_sections(back, store.data() + header_address(bank), false, read) != 0 ||
        image_to_model(back, bank) != 0)
        return fail(("read back of " + name).c_str());
    put_file("image", name, store);
}

// ---- journal: the store from 0x6000 on.
uint32_t T(int day, int hour, int minute, int month = 3) {
    return pack_time(2026, month, day, hour, minute, 0);
}

struct JournalStore {
    std::vector<uint8_t> bytes =
        std::vector<uint8_t>(JOURNAL_ADDR - QUEUE_HEADER_ADDR + JOURNAL_SIZE, 0xFF);
    void header(const QueueHeader &h, uint32_t now, uint8_t modes) {
        build_queue_header(h, bytes.data());
        for (int i = 0; i < 4; i++)
            bytes[0x28 + i] = (uint8_t)(now >> (8 * i));
        bytes[0x2C] = modes;
    }
    void journal(const std::vector<EventRecord> &list) {
        for (size_t i = 0; i < list.size(); i++)
            event_to_bytes(list[i],
                           bytes.data() + (JOURNAL_ADDR - QUEUE_HEADER_ADDR) + i * EVENT_SIZE);
    }
    void ring(const QueueInfo &q, const std::vector<EventRecord> &list) {
        for (size_t i = 0; i < list.size() && (int)i < q.capacity; i++)
            event_to_bytes(list[i], bytes.data() + (QUEUE_AREA_ADDR - QUEUE_HEADER_ADDR) +
                                        q.offset + i * EVENT_SIZE);
    }
    // Without the erased tail.
    std::vector<uint8_t> trimmed() const {
        size_t n = bytes.size();
        while (n > 0 && bytes[n - 1] == 0xFF)
            n--;
        return {bytes.begin(), bytes.begin() + (long)n};
    }
};

void journals() {
    std::vector<EventRecord> list = {
        EventRecord{EV_POWER_ON, 1, 0, 0, 0, 0, T(1, 8, 0), 0},
        EventRecord{3, 0, 0, 1, 1, 41, T(1, 8, 5), T(1, 8, 6) | 1u << 24},
        EventRecord{2, 0, 0, 3, 2, 4203, T(1, 9, 0), 0},
        EventRecord{EV_GSM_PROBLEM, 5, 0, 1, 0, 0, T(1, 9, 1), T(1, 9, 2) | 2u << 24},
        EventRecord{EV_GSM_RESTORE, 1, 0, 1, 0, 0, T(1, 9, 3), DELIVERY_EXHAUSTED},
        EventRecord{EV_REMOTE_CONTROL, 1, 0, 1, 0, 0, T(2, 10, 0),
                    T(2, 10, 1) | (uint32_t)DELIVERY_SMS_ANSWER << 24},
        make_call_record(0, "+79001234567", 6, T(2, 11, 0)),
        make_call_record(4, "?123", 0, T(2, 11, 5) | 0x80000000u),
        EventRecord{EV_X10_FIRST, 0, 0, 1, 0, 0, T(3, 12, 0), T(3, 12, 1) | 1u << 24},
        EventRecord{EV_X10_REPORT, 0, 0, 1, 0, 0, T(3, 12, 2), 0},
        EventRecord{EV_OUTPUT, 0x81, 0, 0, 1, 0, T(3, 13, 0), 0},
        EventRecord{48, (uint8_t)(int8_t)-5, 0, 1, 0, 1, T(3, 14, 0) | 0x80000000u, 0},
        EventRecord{EV_KEYPAD_A, 72, 0, 0, 0, 0, T(4, 15, 0), 0},
        EventRecord{EV_SERVICE_A, 3, 0, 0, 2, 0, T(4, 16, 0), 0},
        EventRecord{EV_SIM_B, 1, 0, 2, 0, 0, pack_time(0, 0, 4, 17, 0, 0), 0},
        EventRecord{200, 9, 0, 0, 1, 2, T(5, 18, 0), 0},
        EventRecord{EV_EXPANDER_A, 21, 0, 4, 0, 0, T(5, 19, 0), 0},
        EventRecord{8, 2, 0, 1, 3, 4801, T(6, 20, 0), 0},
    };
    QueueHeader h;
    h.queue[0] = {2, 3, 4, 0};    // wraps round the end of its ring
    h.queue[1] = {8, 0, 8, 64};   // full
    h.queue[4] = {1, 0, 1, 2544}; // the last record of the area
    JournalStore full;
    full.header(h, T(7, 12, 0), 1);
    full.journal(list);
    full.ring(h.queue[0],
              {EventRecord{2, 0, 0, 1, 1, 41, T(6, 1, 0), 0},
               EventRecord{3, 0, 0, 1, 1, 0, T(6, 1, 1), 0}, EventRecord{0, 0, 0, 0, 0, 0, 0, 0},
               EventRecord{18, 0, 0, 1, 2, 4401, T(6, 1, 2), 0}});
    full.ring(h.queue[1],
              std::vector<EventRecord>(8, EventRecord{9, 0, 0, 2, 1, 901, T(6, 2, 0), 0}));
    full.ring(h.queue[4], {EventRecord{4, 0, 0, 16, 3, 971, T(6, 3, 0), 0}});
    put_file("journal", "journal_and_queues", full.trimmed());

    JournalStore dump; // no signature: the journal alone
    dump.journal({list.begin(), list.begin() + 6});
    put_file("journal", "dump", dump.trimmed());

    JournalStore empty;
    h = QueueHeader{};
    h.queue[2] = {3, 1, 160, 0};
    empty.header(h, T(1, 0, 0, 12), 2);
    empty.ring(h.queue[2], {EventRecord{1, 0, 0, 4, 0, 0, T(30, 23, 59, 11), 0},
                            EventRecord{2, 0, 0, 4, 1, 42, T(30, 23, 59, 11), 0},
                            EventRecord{3, 0, 0, 4, 1, 43, T(31, 0, 0, 11), 0}});
    put_file("journal", "queues_only", empty.trimmed());
}

// ---- xml: small configurations (the standard settings file and the test configurations,
// which run.sh adds, are large).
void xml_seeds() {
    const char *docs[][2] = {
        {"loops",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<uop id=\"1\"><loops><group id=\"4\">"
         "<loop id=\"41\" type=\"2\" "
         "partition=\"1\"><description>Дверь</description></loop></group>"
         "<loop id=\"1\" type=\"11\" partition=\"1\" num-fire-sensors=\"2\"/></loops></uop>\n"},
        {"keys",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<uop id=\"2\"><keys>"
         "<key id=\"1\" code=\"12345\" keytype=\"8\" relay=\"1\" name=\"Ключ\"/></keys></uop>\n"},
        {"recipients",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<uop id=\"3\"><recpt id=\"1\" lfirst=\"1\">"
         "<log-channel id=\"1\" proto=\"11\" altchan=\"2\"><server id=\"0\" ip=\"10.0.0.1\"/>"
         "</log-channel></recpt><ctlphones><phone>+79001234567</phone></ctlphones></uop>\n"},
    };
    for (auto &d : docs)
        put_file("xml", d[0], {d[1], d[1] + strlen(d[1])});
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_corpus <folder>\n");
        return 2;
    }
    out_dir = argv[1];
    mkdir(out_dir.c_str(), 0755);
    std::string full = std::string(K480_SOURCE_DIR) + "/tests/xmlcfg/data/full.xml";
    frames();
    image_seed(full, 0, "full_bank0");
    image_seed(full, 1, "full_bank1");
    image_seed("", 0, "standard_bank0");
    journals();
    xml_seeds();
    return failures ? 1 : 0;
}
