/*
 * Builds the panel's replies to its live-state service commands from PanelLive and the active
 * configuration bank, and parses the control texts that change PanelLive. Loop replies merge the
 * watched loops (the command-line list or the configuration's loop records) with per-loop
 * settings, falling back to automatic states and default measured values. Channel replies combine
 * the channels the configuration's directions use with per-channel overrides. The key reader works
 * in two steps: sim_read_key records a waiting read when no key is presented, and
 * sim_state_command answers it through deliver if a key arrives within a minute. sim_serial_write
 * decides whether a memory write that touches the serial number area may proceed.
 */
#include "sim/device_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "sim/device_banks.h"
#include "sim/panel.h"

namespace {

// Byte offsets inside one 36-byte loop record of the configuration.
constexpr size_t LOOP_RECORD = 36, LOOP_TYPE = 0x08, LOOP_NUMBER = 0x0A, LOOP_PARTITION = 0x0F,
                 LOOP_FLAGS = 0x10;
// A loop record whose little-endian flags word has this bit set is reported as bypass.
constexpr unsigned LOOP_FLAG_SKIP = 0x0100;
constexpr size_t DIRECTION_RECORD = 40, DIRECTION_PROTO = 0x02, DIRECTION_RECIPIENT = 0x03;
// The reply's first byte counts its records and stops at this number.
constexpr size_t LOOPS_PER_REPLY = 32; // the configurator pages through more with PgDn
constexpr int64_t KEY_WAIT_MS = 60000; // the reader waits this long for a key
// Fixed words sent in place of a temperature when no sensor is configured or it does not answer.
constexpr uint16_t TEMPERATURE_NO_SENSOR = 0xADEC, TEMPERATURE_LOST = 0xEDEC;
// Length of the serial number area; each byte holds one ASCII digit of a 13-digit number.
constexpr size_t SERIAL_BYTES = 13;

// Loop states by name, in the panel's numbering.
constexpr const char *STATE_NAMES[] = {"disarmed", "notready",  "notarmed",   "tech",  "arming",
                                       "exit",     "exitdelay", "waiting",    "armed", "firemaybe",
                                       "entry",    "prealarm",  "intrusion",  "alarm", "blocked",
                                       "short",    "break",     "powerreset", "bypass"};
// Indices into STATE_NAMES; STATE_MAX keeps numeric states inside the 7 low bits of the state
// byte.
constexpr int STATE_DISARMED = 0, STATE_ARMED = 8, STATE_SHORT = 15, STATE_BREAK = 16,
              STATE_BYPASS = 18, STATE_MAX = 127;
// Index i matches live.channel[i] and bit i of the channel masks.
const char *CHANNEL_NAMES[] = {"phone", "gsm", "lan"};

// Appends low byte first: 0x1234 becomes 0x34, 0x12.
void append_u16(std::vector<uint8_t> &v, unsigned x) {
    v.push_back((uint8_t)(x & 0xFF));
    v.push_back((uint8_t)((x >> 8) & 0xFF));
}

// Partition p maps to bit p - 1 of settings.armed; partition 0 or above 32 is never armed.
bool armed(const Panel &panel, unsigned partition) {
    return partition >= 1 && partition <= 32 && (panel.settings.armed >> (partition - 1) & 1);
}

// Value measured on a loop of type in state: loop resistance in units of 10 ohm, for
// type 8 the voltage in mV; addressable and radio loops report no value.
int state_value(int type, int state) {
    switch (type) {
    case 9:
    case 11:
    case 12:
    case 14:
    case 15:
        return 0;
    case 8:
        // Type 8 reports 0 on short, 26000 on break and 12300 otherwise.
        return state == STATE_SHORT ? 0 : state == STATE_BREAK ? 26000 : 12300;
    default:
        break;
    }
    // Other types: for example, state 12 on type 6 gives 250, on type 1 gives 1100, and state 8
    // gives 470.
    switch (state) {
    case STATE_SHORT:
        return 5;
    case STATE_BREAK:
        return 9999;
    case 1:
    case 2:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
        return type == 6 ? 250 : 1100; // a fire detector lowers, a guard contact raises it
    default:
        return 470;
    }
}

struct LoopNow {
    unsigned number, type, partition;
    bool skipped;
};

// The loops the panel watches: those given on the command line, else the packed loops of
// the active configuration (none without a good one).
std::vector<LoopNow> watched_loops(const Panel &panel) {
    std::vector<LoopNow> out;
    // Loops from the command line are never flagged as skipped.
    if (panel.live.loops_given) {
        for (const SimLoopDef &d : panel.live.loops)
            out.push_back({d.number, d.type, d.partition, false});
        return out;
    }
    SimBank b;
    // Without a good active bank no loops are watched.
    if (sim_active_bank(panel, b) != 0) return out;
    // Records follow one another 36 bytes apart, so loop i starts at the loop section plus 36 * i.
    unsigned count = panel.store[b.at(SIMDIR_GENERAL) + SIMGS_LOOPS];
    for (unsigned i = 0; i < count; i++) {
        const uint8_t *rec = panel.store.data() + b.at(SIMDIR_LOOPS) + i * LOOP_RECORD;
        // Records whose type byte is 0xFF are left out.
        if (rec[LOOP_TYPE] == 0xFF) continue;
        unsigned flags = (unsigned)(rec[LOOP_FLAGS] | rec[LOOP_FLAGS + 1] << 8);
        out.push_back(
            {rec[LOOP_NUMBER], rec[LOOP_TYPE], rec[LOOP_PARTITION], (flags & LOOP_FLAG_SKIP) != 0});
    }
    return out;
}

// The state of a loop that nobody set: fire loops, the notification circuit, addressable
// detectors and 24-hour loops are always on guard; the others follow their partition.
int auto_state(const Panel &panel, const LoopNow &l) {
    switch (l.type) {
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
    case 10:
        return STATE_ARMED;
    default:
        return armed(panel, l.partition) ? STATE_ARMED : STATE_DISARMED;
    }
}

// Returns the first match; apply_state keeps at most one setting per loop number.
const SimLoopSetting *setting_of(const PanelLive &live, unsigned number) {
    for (const SimLoopSetting &s : live.loop_states)
        if (s.number == number) return &s;
    return nullptr;
}

// Channels in use by the active configuration's delivery directions: bit 0 telephone line,
// bit 1 GSM, bit 2 LAN.
uint8_t configured_channels(const Panel &panel) {
    SimBank b;
    if (sim_active_bank(panel, b) != 0) return 0;
    unsigned count = panel.store[b.at(SIMDIR_GENERAL) + SIMGS_DIRECTIONS];
    uint8_t bits = 0;
    for (unsigned i = 0; i < count; i++) {
        const uint8_t *rec = panel.store.data() + b.at(SIMDIR_DIRECTIONS) + i * DIRECTION_RECORD;
        // Directions whose recipient byte is zero are not counted.
        if (rec[DIRECTION_RECIPIENT] == 0) continue;
        // Protocols 0..2 mark the telephone line, 11 and 14 LAN, and the other values up to 14
        // except 9 GSM; 9 and values above 14 mark nothing. Protocol 5, for example, sets bit 1.
        unsigned proto = rec[DIRECTION_PROTO];
        if (proto <= 2)
            bits |= 1;
        else if (proto == 11 || proto == 14)
            bits |= 4;
        else if (proto != 9 && proto <= 14)
            bits |= 2;
    }
    return bits;
}

// In-use and not-ready bits of the three channels.
void channel_bits(const Panel &panel, uint8_t &in_use, uint8_t &not_ready) {
    uint8_t configured = configured_channels(panel);
    in_use = not_ready = 0;
    for (int i = 0; i < 3; i++) {
        int c = panel.live.channel[i];
        // A channel left at auto follows the configuration; otherwise it is in use unless off. For
        // example, "gsm fault" with no GSM direction gives in_use 2 and not_ready 2.
        bool used = c == SIM_CHANNEL_AUTO ? (configured >> i & 1) : c != SIM_CHANNEL_OFF;
        if (used) in_use |= (uint8_t)(1 << i);
        if (used && c == SIM_CHANNEL_FAULT) not_ready |= (uint8_t)(1 << i);
    }
}

bool parse_number(const std::string &s, int base, long min, long max, long &out) {
    // Rejects empty text, more than 12 characters, a leading '+', and a minus sign where negatives
    // are not allowed; base 0 also accepts a 0x prefix.
    if (s.empty() || s.size() > 12 || s[0] == '+' || (s[0] == '-' && min >= 0)) return false;
    char *end = nullptr;
    errno = 0;
    out = strtol(s.c_str(), &end, base);
    // errno catches overflow, and end must reach the terminator, so trailing text fails.
    return errno == 0 && *end == '\0' && out >= min && out <= max;
}

// Splits on single spaces; runs of spaces leave empty pieces, which are dropped.
std::vector<std::string> words_of(const std::string &text) {
    std::vector<std::string> w;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) w.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return w;
}

int parse_state(const std::string &s, int &state) {
    // Names are tried first, then a decimal number 0..127.
    for (int i = 0; i < (int)(sizeof STATE_NAMES / sizeof STATE_NAMES[0]); i++)
        if (s == STATE_NAMES[i]) return state = i, 0;
    long n;
    if (!parse_number(s, 10, 0, STATE_MAX, n)) return -1;
    state = (int)n;
    return 0;
}

// millivolts, or "none" (-1) when allowed.
int parse_mv(const std::string &s, bool none_allowed, int &mv) {
    long n;
    // "none" stores -1, which marks the source as absent.
    if (none_allowed && s == "none") return mv = -1, 0;
    if (!parse_number(s, 10, 0, 32767, n)) return -1;
    mv = (int)n;
    return 0;
}

int apply_state(PanelLive &live, const std::vector<std::string> &w) {
    if (w.empty()) return -1;
    const std::string &what = w[0];
    long n;
    if (what == "loops" && w.size() == 2 && w[1] == "auto") {
        live.loop_states.clear();
        return 0;
    }
    if (what == "loop" && w.size() >= 3 && w.size() <= 4 && parse_number(w[1], 10, 1, 99, n)) {
        uint8_t number = (uint8_t)n;
        // Any earlier setting for this loop is removed first, so "auto" alone returns the loop to
        // its automatic state.
        live.loop_states.erase(
            std::remove_if(live.loop_states.begin(), live.loop_states.end(),
                           [&](const SimLoopSetting &s) { return s.number == number; }),
            live.loop_states.end());
        if (w[2] == "auto" && w.size() == 3) return 0;
        SimLoopSetting s;
        s.number = number;
        if (parse_state(w[2], s.state) != 0) return -1;
        if (w.size() == 4) {
            std::string v = w[3];
            // A trailing '?' sets the doubtful bit: "470?" stores value 470, doubtful.
            if (!v.empty() && v.back() == '?') {
                s.doubtful = true;
                v.pop_back();
            }
            if (!parse_number(v, 10, 0, 65535, n)) return -1;
            s.value = (int)n;
        }
        live.loop_states.push_back(s);
        return 0;
    }
    if (what == "tamper" && w.size() == 3 && parse_number(w[1], 10, 1, 4, n) &&
        (w[2] == "open" || w[2] == "closed")) {
        // Tamper n maps to bit n - 1: tamper 3 is 0x04.
        uint8_t bit = (uint8_t)(1 << (n - 1));
        live.tampers_open =
            (uint8_t)(w[2] == "open" ? live.tampers_open | bit : live.tampers_open & ~bit);
        return 0;
    }
    // The word is read as hex: "outputs 1f" stores 0x001F.
    if (what == "outputs" && w.size() == 2 && parse_number(w[1], 16, 0, 0xFFFF, n)) {
        live.outputs = (uint16_t)n;
        return 0;
    }
    if (what == "mains" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
        live.mains = w[1] == "on";
        return 0;
    }
    if (w.size() == 2 && (what == "battery" || what == "ext" || what == "int")) {
        // Battery and external supply accept "none"; the internal voltage does not.
        int &target = what == "battery" ? live.v_bat : what == "ext" ? live.v_ext : live.v_int;
        return parse_mv(w[1], what != "int", target);
    }
    if (what == "channel" && w.size() == 3) {
        static const char *modes[] = {"off", "ok", "fault"};
        for (int i = 0; i < 3; i++) {
            if (w[1] != CHANNEL_NAMES[i]) continue;
            // The positions in modes equal SIM_CHANNEL_OFF, OK and FAULT (0..2).
            if (w[2] == "auto") return live.channel[i] = SIM_CHANNEL_AUTO, 0;
            for (int m = 0; m < 3; m++)
                if (w[2] == modes[m]) return live.channel[i] = m, 0;
        }
        return -1;
    }
    if (what == "sim" && w.size() == 2 && (w[1] == "a" || w[1] == "b")) {
        live.sim_b = w[1] == "b";
        return 0;
    }
    if (what == "gsm" && w.size() == 2 && parse_number(w[1], 10, 0, 31, n)) {
        live.gsm_signal = (int)n;
        return 0;
    }
    if (what == "temperature" && w.size() == 2) {
        if (w[1] == "lost") return live.temperature_lost = true, 0;
        // A number within -55..125 also clears the lost state.
        if (!parse_number(w[1], 10, -55, 125, n)) return -1;
        live.temperature = (int)n;
        live.temperature_lost = false;
        return 0;
    }
    return -1;
}

// Four bytes of the code, low byte first (0x12345678 gives 78 56 34 12), then the flags byte only
// when flags are set.
std::vector<uint8_t> key_payload(const PanelLive &live) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(live.key_code >> (8 * i)));
    if (live.key_flags >= 0) out.push_back((uint8_t)live.key_flags);
    return out;
}

// EAN-13 check digit of the first 12 digits.
int check_digit(const uint8_t *d) {
    int sum = 0;
    for (int i = 0; i < 12; i++)
        sum += (d[i] - '0') * (i % 2 ? 3 : 1);
    return (10 - sum % 10) % 10;
}

} // namespace

PanelReply sim_loop_states(Panel &panel, std::span<const uint8_t> request) {
    // The request holds the first and last loop numbers, each as a little-endian u16.
    if (request.size() != 4) return panel_ignore(panel, CMD_LOOP_STATES, "bad length");
    unsigned first = (unsigned)(request[0] | request[1] << 8),
             last = (unsigned)(request[2] | request[3] << 8);
    // The configurator's order: a panel input (1..9) stands where its expander group would,
    // so that it pages on with "last shown + 1" and sees every loop once.
    auto order = [](unsigned n) { return n < 10 ? n * 10 : n; };
    std::vector<LoopNow> loops = watched_loops(panel);
    // The stable sort keeps the configuration's order among equal keys.
    std::stable_sort(loops.begin(), loops.end(), [&](const LoopNow &a, const LoopNow &b) {
        return order(a.number) < order(b.number);
    });
    // Layout: record count, tamper bits, 6-byte loop records, then the outputs word.
    std::vector<uint8_t> out = {0, panel.live.tampers_open};
    for (const LoopNow &l : loops) {
        // Loops before first in the configurator's order, or numbered above last, are skipped.
        if (order(l.number) < order(first) || l.number > last) continue;
        if (out[0] == LOOPS_PER_REPLY) break;
        const SimLoopSetting *set = setting_of(panel.live, l.number);
        // An explicit setting wins, then the skip flag (bypass), then the automatic state.
        int state = set ? set->state : l.skipped ? STATE_BYPASS : auto_state(panel, l);
        // A value given with the setting wins over the one that goes with the state.
        int value = set && set->value >= 0 ? set->value : state_value((int)l.type, state);
        append_u16(out, (unsigned)value);
        out.push_back((uint8_t)l.number);
        out.push_back((uint8_t)l.type);
        // Bit 7 carries the doubtful mark and the low 7 bits the state.
        out.push_back((uint8_t)((set && set->doubtful ? 0x80 : 0) | (state & 0x7F)));
        out.push_back((uint8_t)l.partition);
        out[0]++;
    }
    append_u16(out, panel.live.outputs);
    return panel_reply(CMD_LOOP_STATES, std::move(out));
}

PanelReply sim_channel_states(const Panel &panel) {
    uint8_t in_use, not_ready;
    channel_bits(panel, in_use, not_ready);
    // Reply: not-ready bits, in-use bits, then 1 when SIM B is active.
    return panel_reply(CMD_CHANNEL_STATES,
                       {not_ready, in_use, (uint8_t)(panel.live.sim_b ? 1 : 0)});
}

PanelReply sim_gsm_level(const Panel &panel) {
    uint8_t in_use, not_ready;
    channel_bits(panel, in_use, not_ready);
    // When GSM is not in use, the reply is level 0 with 0xFF in the second byte.
    if (!(in_use & 2)) return panel_reply(CMD_GSM_LEVEL, {0, 0xFF});
    // A faulty GSM channel reports level 0.
    uint8_t signal = (not_ready & 2) ? 0 : (uint8_t)panel.live.gsm_signal;
    return panel_reply(CMD_GSM_LEVEL, {signal, (uint8_t)(panel.live.sim_b ? 1 : 0)});
}

PanelReply sim_power(const Panel &panel) {
    const PanelLive &l = panel.live;
    // Without a battery, 0 mV is reported and flag 0x40 is raised.
    int bat = l.v_bat < 0 ? 0 : l.v_bat;
    // Off the mains the panel runs from its battery, a diode drop below it.
    int internal = l.mains ? l.v_int : std::max(0, bat - 300);
    uint8_t flags = 0;
    // Flags: 0x01 off the mains, 0x02 external supply below 10000 mV, 0x04 above 15000 mV, 0x08
    // battery below 10800 mV, 0x10 above 13800 mV.
    if (!l.mains) flags |= 0x01;
    if (l.v_ext >= 0 && l.v_ext < 10000) flags |= 0x02;
    if (l.v_ext > 15000) flags |= 0x04;
    if (l.v_bat < 0)
        flags |= 0x40;
    else if (l.v_bat < 10800)
        flags |= 0x08;
    else if (l.v_bat > 13800)
        flags |= 0x10;
    std::vector<uint8_t> out;
    append_u16(out, (unsigned)internal);
    append_u16(out, (unsigned)bat);
    append_u16(out, (unsigned)(l.v_ext < 0 ? 0 : l.v_ext));
    out.push_back(flags);
    return panel_reply(CMD_POWER, std::move(out));
}

PanelReply sim_temperature(Panel &panel, std::span<const uint8_t> request) {
    if (request.size() != 1) return panel_ignore(panel, CMD_TEMPERATURE, "bad length");
    SimBank b;
    // A sensor counts as configured only when a good active bank has the sensor flag set.
    bool configured = sim_active_bank(panel, b) == 0 &&
                      panel.store[b.at(SIMDIR_GENERAL) + SIMGS_DS1820_FLAG] != 0;
    uint16_t v = !configured                   ? TEMPERATURE_NO_SENSOR
                 : panel.live.temperature_lost ? TEMPERATURE_LOST
                                               : (uint16_t)(int16_t)panel.live.temperature;
    return panel_reply(CMD_TEMPERATURE, {(uint8_t)(v & 0xFF), (uint8_t)(v >> 8)});
}

PanelReply sim_partition_states(const Panel &panel) {
    // Bit 0: the partition holds loops; bit 1: armed; bit 2: one of its loops is in alarm.
    std::vector<uint8_t> out(PARTITIONS_CHECKED, 0);
    for (const LoopNow &l : watched_loops(panel)) {
        if (l.partition < 1 || l.partition > PARTITIONS_CHECKED) continue;
        out[l.partition - 1] |= 0x01;
        const SimLoopSetting *set = setting_of(panel.live, l.number);
        // Only explicitly set states 9, 12, 13 and 14 raise the alarm bit; automatic states never
        // do.
        if (set && (set->state == 9 || (set->state >= 12 && set->state <= 14)))
            out[l.partition - 1] |= 0x04;
    }
    for (int i = 0; i < PARTITIONS_CHECKED; i++)
        if (armed(panel, (unsigned)i + 1)) out[i] |= PARTITION_ARMED;
    return panel_reply(CMD_PARTITION_STATES, std::move(out));
}

PanelReply sim_information(const Panel &panel) {
    std::vector<uint8_t> out;
    // The 11 words go out low byte first, 22 bytes in all.
    for (uint16_t w : panel.live.info)
        append_u16(out, w);
    return panel_reply(CMD_READ_INFO, std::move(out));
}

PanelReply sim_read_key(Panel &panel, std::span<const uint8_t> request) {
    // Only a single zero byte is accepted.
    if (request.size() != 1 || request[0] != 0)
        return panel_ignore(panel, CMD_READ_KEY, "bad request");
    PanelLive &l = panel.live;
    // A held key answers every read and stays at the reader; a presented key is cleared after one
    // read.
    if (l.key_held || l.key_once) {
        l.key_once = false;
        l.key_waiting = false;
        return panel_reply(CMD_READ_KEY, key_payload(l));
    }
    // No reply now; the timestamp opens the KEY_WAIT_MS window in which a presented key answers
    // this read.
    l.key_waiting = true;
    l.key_wait_since_ms = mono_ms();
    return PanelReply{};
}

int sim_serial_write(Panel &panel, unsigned address, std::span<const uint8_t> data) {
    // A write that ends before the area or starts after it passes untouched.
    unsigned end = address + (unsigned)data.size();
    if (end <= ADDR_SERIAL || address >= ADDR_SERIAL + SERIAL_BYTES) return 0;
    uint8_t now[SERIAL_BYTES], after[SERIAL_BYTES];
    memcpy(now, panel.store.data() + ADDR_SERIAL, SERIAL_BYTES);
    memcpy(after, now, SERIAL_BYTES);
    // Only the overlapping bytes are overlaid: a 4-byte write starting 2 bytes before the area
    // puts data[2] and data[3] into area bytes 0 and 1.
    for (unsigned a = std::max(address, (unsigned)ADDR_SERIAL);
         a < std::min(end, ADDR_SERIAL + (unsigned)SERIAL_BYTES); a++)
        after[a - ADDR_SERIAL] = data[a - address];
    // A result of all 0xFF counts as an erase and always passes.
    if (std::all_of(after, after + SERIAL_BYTES, [](uint8_t c) { return c == 0xFF; }))
        return 0; // erase
    const char *why = nullptr;
    // The first failing test gives the reason: the area already holds a number (first byte not
    // 0xFF), a byte is not a digit, or the check digit differs.
    if (now[0] != 0xFF)
        why = "already set";
    else if (!std::all_of(after, after + SERIAL_BYTES,
                          [](uint8_t c) { return c >= '0' && c <= '9'; }))
        why = "not 13 digits";
    else if (check_digit(after) != after[12] - '0')
        why = "check digit";
    if (why) {
        panel_record(panel, std::string("serial refused: ") + why);
        return -1;
    }
    panel_record(panel, "serial " + std::string((const char *)after, SERIAL_BYTES));
    return 0;
}

int sim_state_command(PanelLive &live, const std::string &verb, const std::string &rest,
                      std::string &answer_line, PanelReply &deliver) {
    std::vector<std::string> w = words_of(rest);
    int rc = -1;
    if (verb == "state") {
        rc = apply_state(live, w);
    } else if (verb == "info") {
        // info takes exactly one word: the comma list.
        rc = w.size() == 1 ? sim_parse_info(w[0], live.info) : -1;
    } else if (verb == "key" && w.size() == 1 && w[0] == "none") {
        live.key_held = live.key_once = false;
        rc = 0;
    } else if (verb == "key" && (w.size() == 1 || (w.size() == 2 && w[0] == "hold"))) {
        uint32_t code;
        int flags;
        rc = sim_parse_key(w.back(), code, flags);
        if (rc == 0) {
            live.key_code = code;
            live.key_flags = flags;
            live.key_held = w.size() == 2;
            live.key_once = false;
            // A read only counts as waiting within KEY_WAIT_MS of its request; an older wait is
            // dropped.
            bool waiting = live.key_waiting && mono_ms() - live.key_wait_since_ms <= KEY_WAIT_MS;
            live.key_waiting = false;
            // The waiting read is answered now through deliver, so key_once stays false and the
            // next read does not get the same key again.
            if (waiting) {
                deliver = panel_reply(CMD_READ_KEY, key_payload(live));
            } else if (!live.key_held) {
                live.key_once = true;
            }
        }
    }
    if (rc != 0) {
        // On failure, the error line quotes the rest of the command text.
        answer_line = "k480sim error bad " + verb + " \"" + rest + "\"";
        return -1;
    }
    answer_line = "k480sim ok " + verb + " " + rest + (deliver.send ? " (read answered)" : "");
    return 0;
}

// Items separated by commas take the form N:TYPE:PARTITION; an empty text or a trailing comma
// yields an empty item, which fails to parse.
int sim_parse_loops(const std::string &text, std::vector<SimLoopDef> &out) {
    std::vector<SimLoopDef> loops;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(at, comma - at);
        size_t c1 = item.find(':'), c2 = c1 == std::string::npos ? c1 : item.find(':', c1 + 1);
        long n, t, p;
        if (c2 == std::string::npos || !parse_number(item.substr(0, c1), 10, 1, 99, n) ||
            !parse_number(item.substr(c1 + 1, c2 - c1 - 1), 10, 0, 15, t) ||
            !parse_number(item.substr(c2 + 1), 10, 0, 255, p))
            return -1;
        // A repeated loop number rejects the whole list.
        for (const SimLoopDef &d : loops)
            if (d.number == n) return -1;
        loops.push_back({(uint8_t)n, (uint8_t)t, (uint8_t)p});
        at = comma + 1;
    }
    // At most 60 loops; out is left unchanged whenever parsing fails.
    if (loops.size() > 60) return -1;
    out = std::move(loops);
    return 0;
}

int sim_parse_key(const std::string &text, uint32_t &code, int &flags) {
    size_t comma = text.find(',');
    long f = -1;
    std::string hex = text.substr(0, comma);
    if (hex.empty() || hex.size() > 8 ||
        hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return -1;
    // Base 0 lets the flags be written as "16", "0x10" or "020", all of which give 16.
    if (comma != std::string::npos && !parse_number(text.substr(comma + 1), 0, 0, 255, f))
        return -1;
    // The text is already known to hold 1..8 hex digits, so it fits in 32 bits.
    code = (uint32_t)strtoul(hex.c_str(), nullptr, 16);
    flags = (int)f;
    return 0;
}

int sim_parse_info(const std::string &text, uint16_t (&words)[11]) {
    uint16_t w[11];
    size_t at = 0;
    for (int i = 0; i < 11; i++) {
        size_t comma = text.find(',', at);
        // A comma must follow each of the first ten numbers and none may follow the eleventh, so
        // ten or twelve items fail.
        if ((comma == std::string::npos) != (i == 10)) return -1;
        if (comma == std::string::npos) comma = text.size();
        long n;
        if (!parse_number(text.substr(at, comma - at), 10, 0, 65535, n)) return -1;
        w[i] = (uint16_t)n;
        at = comma + 1;
    }
    // words changes only after all 11 numbers have parsed.
    std::copy(w, w + 11, words);
    return 0;
}
