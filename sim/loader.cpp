/*
 * Emulates the panel's firmware loader on the engine's line. The engine passes each received byte
 * to sim_loader_byte, calls sim_loader_after_answer after every reply, and runs sim_loader_tick
 * when sim_loader_wake says it is due. A request to enter only sets enter_pending; the tick acts
 * on it once the engine's transmit queue is empty, and from then on the loader answers XMODEM
 * checksum blocks instead of frames. State lives in sim.loader and the fault rules in
 * sim.config.loader. An upload is checked in the same image format that sim_firmware_image builds.
 */
#include "sim/loader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "protocol/crc32.h"
#include "sim/engine.h"

namespace {

constexpr uint8_t SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;
// A block is SOH, the block number, its one's complement, 128 data bytes and an 8-bit sum of the
// data, so take_block reads the number at [1], the complement at [2] and the sum at [131].
constexpr size_t BLOCK_SIZE = 132, BLOCK_DATA = 128; // SOH, number, complement, data, sum
constexpr unsigned LOADER_BAUD = 19200;
// With the default nak_ms of 1000, the loader waits about a minute for the first block before it
// goes back to the prompt.
constexpr int MAX_NAKS = 60; // NAKs without a block before the loader gives up
// Without force, prompt() prints at most once per 200 ms. A frame starts and ends with a flag, so
// it gets one prompt, not two.
constexpr int64_t PROMPT_GAP_US = 200000;
constexpr int64_t BOOT_US = 100000; // from the last byte of the loader to the restart
constexpr const char *RAW_ENTRY = "at&^";
constexpr const char *PROMPT = "\r\nK480 loader V1.0\r\nPress 'Y' to upload new firmware\r\n";
constexpr char IMAGE_MAGIC[8] = {'K', '4', '8', '0', 'F', 'M', 'W', '1'};
constexpr size_t IMAGE_HEADER = 16;

// Eight upper-case hex digits. The 12-byte buffer holds them with room to spare.
std::string hex8(uint32_t x) {
    char t[12];
    snprintf(t, sizeof t, "%08X", x);
    return t;
}

// Little-endian read of four bytes. The caller must ensure at + 3 is inside p; sim_firmware_check
// does this by first requiring the 16-byte header.
uint32_t get_u32(std::span<const uint8_t> p, size_t at) {
    return (uint32_t)p[at] | (uint32_t)p[at + 1] << 8 | (uint32_t)p[at + 2] << 16 |
           (uint32_t)p[at + 3] << 24;
}

void put_u32(std::vector<uint8_t> &v, uint32_t x) {
    for (int i = 0; i < 4; i++)
        v.push_back((uint8_t)(x >> (8 * i)));
}

void send_text(SimEngine &sim, const std::string &text, int64_t now) {
    sim_send(sim, {(const uint8_t *)text.data(), text.size()}, now);
}

void send_byte(SimEngine &sim, uint8_t b, int64_t now) {
    sim_send(sim, {&b, 1}, now);
}

void say_if(const SimSay &say, const std::string &line) {
    if (say) say(line);
}

bool fast(const SimEngine &sim) {
    return sim.panel.settings.loader_fast;
}

// A forced prompt, as on a carriage return or entry, ignores the gap but still restarts it.
void prompt(SimEngine &sim, int64_t now, bool always) {
    SimLoader &l = sim.loader;
    if (!always && now - l.last_prompt_us < PROMPT_GAP_US) return;
    l.last_prompt_us = now;
    send_text(sim, PROMPT, now);
}

// Clears the per-block and per-upload state but keeps have_image and the image figures, so "loader
// status" still reports the last upload.
void back_to_prompt(SimEngine &sim, const char *why, int64_t now) {
    SimLoader &l = sim.loader;
    l.state = SIM_LOADER_PROMPT;
    l.block.clear();
    l.can_seen = false;
    l.silent = false;
    l.fault = nullptr;
    l.answer = -1;
    send_text(sim, std::string("\r\n") + why + "\r\n", now);
    prompt(sim, now, true);
}

// The fault that spoils this upload, if any (each spoils count uploads).
const SimLoaderFault *pick_fault(SimEngine &sim) {
    for (SimLoaderFault &f : sim.config.loader.faults) {
        if (f.used >= f.count) continue;
        f.used++;
        return &f;
    }
    return nullptr;
}

// A noeot fault applies at the EOT, which has no block number, so its block is ignored and callers
// pass 0.
bool fault_at(const SimLoader &l, SimLoaderFaultKind kind, int block) {
    return l.fault && l.fault->kind == kind &&
           (kind == LOADER_FAULT_NO_EOT || l.fault->block == block);
}

void start_upload(SimEngine &sim, int64_t now, const SimSay &say) {
    SimLoader &l = sim.loader;
    l.state = SIM_LOADER_WAIT_START;
    l.image.clear();
    l.block.clear();
    l.blocks = 0;
    l.can_seen = false;
    l.silent = false;
    l.naks = 0;
    l.fault = pick_fault(sim);
    l.next_nak_us = now;
    send_text(sim, "Y\r\nWaiting for the firmware (XMODEM)...\r\n", now);
    say_if(say, "k480sim loader upload");
}

void finish_upload(SimEngine &sim, int64_t now, const SimSay &say) {
    SimLoader &l = sim.loader;
    size_t length = 0;
    bool good = sim_firmware_check(l.image, length);
    l.have_image = true;
    l.image_good = good;
    l.image_size = good ? length : l.image.size();
    l.image_crc = crc32({l.image.data(), l.image_size});
    say_if(say, "k480sim loader received " + std::to_string(l.image_size) + " bytes crc " +
                    hex8(l.image_crc) + (good ? " good" : " bad"));
    if (!good) {
        back_to_prompt(sim, "Firmware check failed", now);
        return;
    }
    send_text(sim, "\r\nFirmware OK. Starting the application...\r\n", now);
    l.state = SIM_LOADER_BOOTING;
    l.boot_at_us = -1; // once the text is out
}

// A whole block came: its answer.
// The answer to a block leaves once the block could have come over the wire at the line's
// speed (the pseudo-terminal hands it over at once).
void answer_block(SimEngine &sim, uint8_t answer) {
    // 132 bytes at 10 bits each (start, 8 data, stop). At 19200 baud, 132 * 10000000 / 19200 =
    // 68750 µs after the block's first byte.
    SimLoader &l = sim.loader;
    l.answer = answer;
    l.answer_due_us = l.block_start_us + (int64_t)BLOCK_SIZE * 10000000 / sim_line_baud(sim);
}

void take_block(SimEngine &sim, int64_t now) {
    SimLoader &l = sim.loader;
    // A silenced loader still collects each 132 bytes so that framing stays aligned, but it throws
    // them away unanswered.
    if (l.silent) {
        l.block.clear();
        return;
    }
    const std::vector<uint8_t> &b = l.block;
    uint8_t sum = 0;
    for (size_t i = 0; i < BLOCK_DATA; i++)
        sum = (uint8_t)(sum + b[3 + i]);
    // Block numbers wrap modulo 256, so after 255 blocks the expected number is 0. The fault's
    // number is counted in full over the upload and does not wrap.
    uint8_t expected = (uint8_t)(l.blocks + 1);
    bool sound = b[2] == (uint8_t)~b[1] && b[BLOCK_SIZE - 1] == sum;
    int number = l.blocks + 1; // counted over the upload
    // Faults fire only on a block that would otherwise be taken, so a damaged or repeated block
    // never uses them up.
    if (sound && b[1] == expected && fault_at(l, LOADER_FAULT_SILENCE, number)) {
        l.silent = true;
    } else if (sound && b[1] == expected && fault_at(l, LOADER_FAULT_CANCEL, number)) {
        const uint8_t cancel[2] = {CAN, CAN};
        sim_send(sim, cancel, now);
        back_to_prompt(sim, "Upload cancelled", now);
        return;
    } else if (sound && b[1] == expected && fault_at(l, LOADER_FAULT_NAK, number)) {
        answer_block(sim, NAK);
        // Clearing the fault lets the sender's retry of the same block be accepted.
        l.fault = nullptr; // refused once
    } else if (sound && b[1] == expected) {
        l.image.insert(l.image.end(), b.begin() + 3, b.begin() + 3 + BLOCK_DATA);
        l.blocks++;
        answer_block(sim, ACK);
    } else if (sound && b[1] == (uint8_t)(expected - 1) && l.blocks > 0) {
        answer_block(sim, ACK); // the sender missed the ACK: the block again
    } else {
        answer_block(sim, NAK);
    }
    l.block.clear();
}

void loader_byte(SimEngine &sim, uint8_t c, int64_t now, const SimSay &say) {
    SimLoader &l = sim.loader;
    l.last_byte_us = now;
    // At the prompt, all bytes other than 'Y', carriage return and the flag are ignored.
    if (l.state == SIM_LOADER_PROMPT) {
        if (c == 'Y' || c == 'y')
            start_upload(sim, now, say);
        else if (c == '\r' || c == 0xFE)
            prompt(sim, now, c == '\r'); // a frame's two flags ask once
        return;
    }
    // While booting, bytes are swallowed: sim_loader_byte still reports them as taken.
    if (l.state != SIM_LOADER_WAIT_START && l.state != SIM_LOADER_RECEIVING) return;
    // Only an SOH starts a block; after that, the next 131 bytes are taken whatever their values,
    // including CAN and EOT.
    if (!l.block.empty() || c == SOH) {
        // Inside a block every byte is data (a silenced loader takes blocks without answers).
        if (l.block.empty()) l.block_start_us = now;
        l.state = SIM_LOADER_RECEIVING;
        l.can_seen = false;
        l.block.push_back(c);
        if (l.block.size() == BLOCK_SIZE) take_block(sim, now);
        return;
    }
    // Only two CANs in a row outside a block cancel. Any other byte in between clears can_seen
    // below.
    if (c == CAN) {
        if (!l.can_seen) {
            l.can_seen = true;
            return;
        }
        say_if(say, "k480sim loader cancelled by the sender");
        back_to_prompt(sim, "Upload cancelled", now);
        return;
    }
    l.can_seen = false;
    // An EOT counts only after at least one block has started. In WAIT_START it is ignored, and
    // the NAKs go on.
    if (c == EOT && l.state == SIM_LOADER_RECEIVING && !l.silent) {
        // With noeot the EOT is dropped unanswered; the receiving time-out then returns the loader
        // to the prompt.
        if (fault_at(l, LOADER_FAULT_NO_EOT, 0)) return;
        send_byte(sim, ACK, now);
        finish_upload(sim, now, say);
    }
}

bool parse_int(const std::string &s, long lo, long hi, long &out) {
    // Rejects signs, empty text and more than ten characters before strtol. errno, the end pointer
    // and the range then catch overflow, trailing characters and out-of-range values.
    if (s.empty() || s.size() > 10 || s[0] == '-' || s[0] == '+') return false;
    char *end = nullptr;
    errno = 0;
    out = strtol(s.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && out >= lo && out <= hi;
}

} // namespace

bool sim_loader_active(const SimEngine &sim) {
    return sim.loader.state != SIM_LOADER_OFF;
}

unsigned sim_line_baud(const SimEngine &sim) {
    // The loader runs at LOADER_BAUD unless loader_fast keeps the working speed. answer_block and
    // the engine's pacing both depend on this.
    return sim_loader_active(sim) && !fast(sim) ? LOADER_BAUD : sim.config.baud;
}

void sim_loader_enter(SimEngine &sim, int64_t now, const SimSay &say) {
    SimLoader &l = sim.loader;
    l.enter_pending = false;
    l.raw_match = 0;
    l.state = SIM_LOADER_PROMPT;
    l.block.clear();
    l.silent = false;
    sim.panel.logged_in = false;
    // The speed is switched before the prompt so that the prompt already goes out at the loader's
    // speed.
    sim_restart_quiet(sim, now, 0);
    if (!fast(sim)) sim.line->set_speed(LOADER_BAUD);
    prompt(sim, now, true);
    say_if(say, "k480sim loader");
}

bool sim_loader_byte(SimEngine &sim, uint8_t byte, int64_t now, const SimSay &say) {
    SimLoader &l = sim.loader;
    if (l.state != SIM_LOADER_OFF) {
        loader_byte(sim, byte, now, say);
        return true;
    }
    // Inside a frame, or with entry already pending, a partial "at&^" match is dropped, so the
    // sequence counts only as raw bytes between frames.
    if (l.enter_pending || sim.rx.state != 0) {
        l.raw_match = 0;
        return false;
    }
    // The raw line "at&^" outside frames restarts a panel in a password session into its loader.
    if (byte == (uint8_t)RAW_ENTRY[l.raw_match]) {
        if (++l.raw_match == strlen(RAW_ENTRY)) {
            l.raw_match = 0;
            if (sim.panel.logged_in) {
                // The panel restarts into its loader once what it is sending is out.
                panel_record(sim.panel, "loader by the line");
                l.enter_pending = true;
                return false;
            }
            panel_record(sim.panel, "ignored at&^ without password");
        }
    } else {
        // On a mismatch, an 'a' can itself start a new match. For example, "aat&^" still matches,
        // because the second 'a' leaves raw_match at 1.
        l.raw_match = byte == (uint8_t)RAW_ENTRY[0] ? 1 : 0;
    }
    // The bytes of "at&^" are still passed on to the frame receiver, because the function returns
    // false.
    return false;
}

void sim_loader_after_answer(SimEngine &sim, uint8_t command, std::span<const uint8_t> payload,
                             const PanelReply &reply, int64_t now) {
    // Entry happens only when the panel actually sent the start-loader reply. It is deferred so
    // that the reply goes out at the working speed first.
    if (command == CMD_START_LOADER && reply.send && reply.code == CMD_START_LOADER) {
        sim.loader.enter_pending = true;
        return;
    }
    if (command == CMD_TERMINAL_LINE && sim.panel.logged_in) {
        std::string line;
        // Only printable ASCII (0x20 to 0x7E) is echoed; control and high bytes are dropped.
        for (uint8_t c : payload)
            if (c >= 0x20 && c < 0x7F) line += (char)c;
        panel_record(sim.panel, "terminal " + line);
        send_text(sim, line + "\r\nOK\r\n", now);
    }
}

void sim_loader_tick(SimEngine &sim, int64_t now, const SimSay &say) {
    SimLoader &l = sim.loader;
    // tx_done at or past tx.size() means the engine has written everything it queued.
    bool sent_all = sim.tx_done >= sim.tx.size();
    if (l.enter_pending && sent_all) sim_loader_enter(sim, now, say);
    // The answer to a block is sent before the state is handled, so a NAK from the tick below
    // never goes ahead of a due ACK.
    if (l.answer >= 0 && now >= l.answer_due_us) {
        send_byte(sim, (uint8_t)l.answer, now);
        l.answer = -1;
    }
    switch (l.state) {
    case SIM_LOADER_WAIT_START:
        // start_upload sets next_nak_us to now, so the first NAK leaves on the very next tick.
        if (now < l.next_nak_us) return;
        if (++l.naks > MAX_NAKS) {
            back_to_prompt(sim, "Timeout", now);
            return;
        }
        send_byte(sim, NAK, now);
        l.next_nak_us = now + (int64_t)sim.config.loader.nak_ms * 1000;
        return;
    case SIM_LOADER_RECEIVING: {
        int64_t idle = now - l.last_byte_us, nak_us = (int64_t)sim.config.loader.nak_ms * 1000;
        // With nak_ms 1000, a partial block is asked for again after 1 s of quiet. After 10 s of
        // quiet the upload ends, even when silent.
        if (idle >= 10 * nak_us) {
            back_to_prompt(sim, "Timeout", now);
        } else if (!l.silent && !l.block.empty() && idle >= nak_us) {
            // A block left unfinished: asked for again.
            l.block.clear();
            send_byte(sim, NAK, now);
            // Resetting the idle time spaces further NAKs nak_ms apart and keeps the 10-times
            // time-out from running out while NAKs are being sent.
            l.last_byte_us = now;
        }
        return;
    }
    case SIM_LOADER_BOOTING:
        if (!sent_all) return;
        // BOOT_US is counted from when the final text has left, not from the EOT.
        if (l.boot_at_us < 0) l.boot_at_us = now + BOOT_US;
        if (now < l.boot_at_us) return;
        l.state = SIM_LOADER_OFF;
        l.boot_at_us = -1;
        sim.line->set_speed(sim.config.baud);
        sim_restart_quiet(sim, now, sim.config.restart_ms);
        say_if(say, "k480sim restart");
        return;
    default:
        return;
    }
}

int64_t sim_loader_wake(const SimEngine &sim, int64_t now) {
    const SimLoader &l = sim.loader;
    auto until = [now](int64_t t) { return t > now ? t - now : 0; };
    // The transmit queue drains without a timer of the loader's own, so pending entry and booting
    // are checked every millisecond.
    if (l.enter_pending) return 1000;
    if (l.answer >= 0) return until(l.answer_due_us);
    switch (l.state) {
    case SIM_LOADER_WAIT_START:
        return until(l.next_nak_us);
    case SIM_LOADER_RECEIVING: {
        int64_t nak_us = (int64_t)sim.config.loader.nak_ms * 1000;
        // Mirrors the tick: a partial block, when not silent, wakes at nak_ms; otherwise only the
        // 10-times time-out is due.
        return until(l.last_byte_us + (l.silent || l.block.empty() ? 10 * nak_us : nak_us));
    }
    case SIM_LOADER_BOOTING:
        return l.boot_at_us < 0 ? 1000 : until(l.boot_at_us);
    default:
        return -1;
    }
}

std::string sim_loader_control(SimEngine &sim, const std::string &verb, const std::string &rest,
                               int64_t now) {
    SimLoader &l = sim.loader;
    if (verb == "audio") {
        const SimAudio &a = sim.panel.audio;
        if (!a.registered) return "k480sim ok audio none";
        return "k480sim ok audio " + std::to_string(a.size) + " " + hex8(a.crc);
    }
    if (verb != "loader") return "";
    if (rest.empty()) {
        // "loader" while already in the loader answers ok without restarting.
        if (l.state == SIM_LOADER_OFF) sim_loader_enter(sim, now, nullptr);
        return "k480sim ok loader";
    }
    if (rest == "status") {
        std::string s = "k480sim ok ";
        s += l.state == SIM_LOADER_OFF ? "app" : "loader";
        if (!l.have_image) return s + " image none";
        return s + " image " + std::to_string(l.image_size) + " crc " + hex8(l.image_crc) +
               (l.image_good ? " good" : " bad");
    }
    if (rest == "leave") {
        if (l.state == SIM_LOADER_OFF) return "k480sim error not in the loader";
        l.state = SIM_LOADER_OFF;
        sim.line->set_speed(sim.config.baud);
        sim_restart_quiet(sim, now, sim.config.restart_ms);
        return "k480sim ok loader leave";
    }
    if (rest == "faults off") {
        sim.config.loader.faults.clear();
        l.fault = nullptr;
        return "k480sim ok loader faults off";
    }
    // A rule is stored only when it parses. It applies to later uploads, because the fault for the
    // current upload was picked when it started.
    if (rest.rfind("fault ", 0) == 0) {
        SimLoaderFault f;
        std::string error;
        if (sim_loader_fault_parse(rest.substr(6), f, error) != 0) return "k480sim error " + error;
        sim.config.loader.faults.push_back(f);
        return "k480sim ok loader " + rest;
    }
    return "k480sim error bad loader command \"" + rest + "\"";
}

int sim_loader_fault_parse(const std::string &text, SimLoaderFault &fault, std::string &error) {
    SimLoaderFault f;
    size_t comma = text.find(',');
    // The kind is everything before the first comma. Each further comma-separated part must be
    // block=N or count=N, in the range 1 to 1000000. For example, "nak,block=3,count=2".
    std::string kind = text.substr(0, comma);
    if (kind == "cancel")
        f.kind = LOADER_FAULT_CANCEL;
    else if (kind == "silence")
        f.kind = LOADER_FAULT_SILENCE;
    else if (kind == "nak")
        f.kind = LOADER_FAULT_NAK;
    else if (kind == "noeot")
        f.kind = LOADER_FAULT_NO_EOT;
    else
        return error = "unknown loader fault \"" + kind + "\"", -1;
    while (comma != std::string::npos) {
        size_t at = comma + 1;
        comma = text.find(',', at);
        std::string part =
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t eq = part.find('=');
        std::string key = part.substr(0, eq),
                    value = eq == std::string::npos ? "" : part.substr(eq + 1);
        long v = 0;
        // A key without '=' gets an empty value, which parse_int rejects, so "block" alone is an
        // error.
        if (key == "block" && parse_int(value, 1, 1000000, v))
            f.block = (int)v;
        else if (key == "count" && parse_int(value, 1, 1000000, v))
            f.count = (int)v;
        else
            return error = "bad loader fault setting \"" + part + "\"", -1;
    }
    // The caller's fault is written only when the whole rule parsed.
    fault = f;
    return 0;
}

int sim_loader_option(const std::string &opt, int argc, const char *const *argv, int &i,
                      SimLoaderConfig &config, std::string &message) {
    // Advances i over the value only when there is one, so a missing value leaves i at the option.
    auto value = [&](std::string &out) {
        if (i + 1 >= argc) return false;
        out = argv[++i];
        return true;
    };
    std::string v;
    long n = 0;
    if (opt == "--in-loader") {
        config.start_in_loader = true;
        return 1;
    }
    if (opt == "--loader-nak-ms") {
        if (value(v) && parse_int(v, 10, 60000, n)) return config.nak_ms = (int)n, 1;
    } else if (opt == "--loader-fault") {
        SimLoaderFault f;
        if (!value(v)) {
            message = "bad or missing value for " + opt;
            return -1;
        }
        if (sim_loader_fault_parse(v, f, message) != 0) return -1;
        config.faults.push_back(f);
        return 1;
    } else if (opt == "--make-firmware") {
        if (value(config.make_firmware) && !config.make_firmware.empty()) return 1;
    } else if (opt == "--firmware-size") {
        // The body can be at most 16 << 20 = 16777216 bytes. A size of 0 gives an image that is
        // only the 16-byte header.
        if (value(v) && parse_int(v, 0, 16 << 20, n)) return config.firmware_size = (size_t)n, 1;
    } else {
        return 0;
    }
    message = "bad or missing value for " + opt;
    return -1;
}

std::vector<uint8_t> sim_firmware_image(size_t size) {
    std::vector<uint8_t> body(size);
    // The body is a fixed pseudo-random sequence seeded from the size, so the same size always
    // gives the same bytes and the same CRC.
    uint32_t x = 0x480u + (uint32_t)size;
    for (uint8_t &b : body) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 16);
    }
    std::vector<uint8_t> image(IMAGE_MAGIC, IMAGE_MAGIC + sizeof IMAGE_MAGIC);
    put_u32(image, (uint32_t)size);
    put_u32(image, crc32(body));
    image.insert(image.end(), body.begin(), body.end());
    return image;
}

bool sim_firmware_check(std::span<const uint8_t> image, size_t &length) {
    length = 0;
    if (image.size() < IMAGE_HEADER || memcmp(image.data(), IMAGE_MAGIC, sizeof IMAGE_MAGIC) != 0)
        return false;
    uint32_t body = get_u32(image, 8);
    // Bytes after the body are allowed, as XMODEM pads the last block. A 4096-byte body plus the
    // 16-byte header is 4112 bytes, sent as 33 blocks (4224 bytes); the check still finds 4112.
    if (body > image.size() - IMAGE_HEADER) return false;
    if (crc32(image.subspan(IMAGE_HEADER, body)) != get_u32(image, 12)) return false;
    length = IMAGE_HEADER + body;
    return true;
}

int sim_make_firmware(const SimLoaderConfig &config, std::string &line) {
    std::vector<uint8_t> image = sim_firmware_image(config.firmware_size);
    const std::string &path = config.make_firmware;
    std::string tmp = path + ".tmp";
    // The image is written to path.tmp and renamed over path only after a complete write and
    // fsync, so path never holds a partial image.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return line = tmp + ": " + strerror(errno), -1;
    size_t done = 0;
    while (done < image.size()) {
        ssize_t n = write(fd, image.data() + done, image.size() - done);
        // Writes interrupted by a signal are retried, and short writes continue from where they
        // stopped.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (size_t)n;
    }
    bool ok = done == image.size() && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        line = path + ": " + strerror(errno);
        unlink(tmp.c_str());
        return -1;
    }
    line = "k480sim firmware " + path + " " + std::to_string(image.size()) + " bytes crc " +
           hex8(crc32(image));
    return 0;
}
