/*
 * Answers the panel's bus commands from the devices and loader state kept in panel.bus.
 * sim_bus_answer picks a handler by command code. For 0x06, bus_controller finds the target
 * device, counts the packet, applies a planned error, and handles identify, renumbering and touch
 * sub-addresses itself. All other sub-commands go to device_request, which checks the kind and
 * changes the device or sends its state block. The loader keeps one firmware transfer across
 * start, block and end requests. sim_bus_parse and sim_bus_command build and change the devices
 * and the planned replies from text.
 */
#include "sim/bus_devices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sim/panel.h"

namespace {

struct KindName {
    const char *name;
    uint8_t cls;
    const char *label; // for the version text
};
// sim_bus_parse matches a spec name here. initial_state takes the label of the last entry with the
// device's class, and "DEV" for a class not listed.
constexpr KindName KINDS[] = {
    {"qa3l", BUS_CLASS_QA3L, "QA-3L"},
    {"qa3r", BUS_CLASS_QA3R, "QA-3R"},
    {"qb7", BUS_CLASS_QB7, "QB-7"},
    {"qr5", BUS_CLASS_QR5, "QR-5"},
    {"qr5s", BUS_CLASS_QR5_SOLVANE, "QR-5 SOLVANE"},
    {"qr6", BUS_CLASS_QR6, "QR-6"},
    {"kp", BUS_CLASS_KEYPAD, "KP-40/50"},
    {"kt9", BUS_CLASS_TOUCH, "KT-9"},
    {"anon", BUS_CLASS_UNREPORTED, "ISO-485"},
};
// The text an unreported class answers the identify request with.
constexpr const char *UNREPORTED_TEXT = "ISO-485";
constexpr uint8_t QR5_LEVEL = 0xC0; // -64 dBm
constexpr uint8_t QR6_LEVEL = 80;   // per cent
constexpr uint8_t ZONE_ARMED = 0x02;
constexpr uint8_t ZONE_BOUND = 0x10;
constexpr size_t QR6_SPECIALS = 2;

// Every class code from BUS_CLASS_QR5 to 24 inclusive is treated as radio. That choice decides the
// state layout, the accepted sub-commands and the parse limits.
bool is_radio(uint8_t cls) {
    return cls >= BUS_CLASS_QR5 && cls <= 24;
}

// strtoul with base 0 takes decimal, "0x" hex and leading-zero octal. Signs are refused outright,
// and trailing characters fail through the end check. For example, "0x80" with max 0xFF gives 128.
bool parse_number(const std::string &s, unsigned long max, unsigned long &out) {
    if (s.empty() || s.size() > 10 || s[0] == '-' || s[0] == '+') return false;
    char *end = nullptr;
    out = strtoul(s.c_str(), &end, 0);
    return *end == '\0' && out <= max;
}

// An odd length fails. Each two characters become one byte through a hex parse, so "A0ff" gives A0
// FF.
bool parse_hex_bytes(const std::string &s, std::vector<uint8_t> &out) {
    if (s.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        unsigned long v;
        if (!parse_number("0x" + s.substr(i, 2), 0xFF, v) || s[i] == 'x' || s[i + 1] == 'x')
            return false;
        out.push_back((uint8_t)v);
    }
    return true;
}

// With the space separator, empty pieces from repeated spaces are dropped. With ':' they are kept,
// so "5::3" gives three fields and the empty one later fails to parse.
std::vector<std::string> words(const std::string &text, char sep) {
    std::vector<std::string> out;
    std::string w;
    std::istringstream in(text);
    while (std::getline(in, w, sep))
        if (!w.empty() || sep != ' ') out.push_back(w);
    return out;
}

// Fills the device's state for its kind with n and m (0: the default counts).
void initial_state(SimBusDevice &d, unsigned n, unsigned m) {
    // A count of 0 picks the kind's default. Zone vectors list fire zones first, then guard zones.
    const char *label = "DEV";
    for (const KindName &k : KINDS)
        if (k.cls == d.cls) label = k.label;
    d.version = std::string(label) + " 1.07";
    if (d.cls == BUS_CLASS_QA3L) {
        d.fire = (uint8_t)(n ? n : 8);
        d.zones.assign(d.fire, 0);
    } else if (d.cls == BUS_CLASS_QA3R) {
        d.fire = (uint8_t)(n ? n : 4);
        d.guard = (uint8_t)(m ? m : 4);
        d.zones.assign(d.fire, 0);
        d.zones.resize((size_t)d.fire + d.guard, 0x10); // guard detectors armed
    } else if (is_radio(d.cls)) {
        d.fire = (uint8_t)(n ? n : 4);
        d.guard = (uint8_t)(m ? m : 4);
        size_t all = (size_t)d.fire + d.guard;
        d.zones.assign(all, ZONE_ARMED);
        if (d.cls == BUS_CLASS_QR6) d.specials.assign(QR6_SPECIALS, ZONE_ARMED);
        d.levels.assign(all + d.specials.size(), d.cls == BUS_CLASS_QR6 ? QR6_LEVEL : QR5_LEVEL);
        d.bound.assign(all + d.specials.size(), 1);
    } else if (d.cls == BUS_CLASS_QB7) {
        // QB-7 loops are numbered from 1, four by default.
        for (unsigned k = 1; k <= (n ? n : 4); k++) {
            SimBusLoop l;
            l.number = (uint8_t)k;
            d.loops.push_back(l);
        }
    } else if (d.cls == BUS_CLASS_TOUCH) {
        // For a touch keypad, n is its sub-address behind the shared address.
        d.sub = (uint8_t)n;
    }
}

// The sub-address only tells devices apart at BUS_TOUCH_ADDRESS, and only when sub is given.
// Otherwise the first device with the address matches.
SimBusDevice *find(SimBus &bus, unsigned address, int sub = -1) {
    for (SimBusDevice &d : bus.devices)
        if (d.address == address && (sub < 0 || address != BUS_TOUCH_ADDRESS || d.sub == sub))
            return &d;
    return nullptr;
}

// The sub-command byte is put in front of the data. bus_error sets the top bit, so error 4 goes
// out as 0x84.
PanelReply bus_reply(uint8_t sub, std::vector<uint8_t> data = {}) {
    data.insert(data.begin(), sub);
    return panel_reply(CMD_BUS_CONTROLLER, std::move(data));
}

PanelReply bus_error(int n) {
    return panel_reply(CMD_BUS_CONTROLLER, {(uint8_t)(0x80 | n)});
}

// Bus error numbers (the panel's texts in protocol/blocks.cpp).
constexpr int ERR_NOT_ACCEPTED = 0, ERR_CANNOT = 1, ERR_BAD_DATA = 2, ERR_NO_ANSWER = 4;

void record(Panel &panel, const char *format, unsigned a, unsigned b, unsigned c, unsigned d) {
    char line[64];
    snprintf(line, sizeof line, format, a, b, c, d);
    panel_record(panel, line);
}

// The layout depends on the kind. A default QA-3L sends 4 header bytes plus 8 detector bytes. Its
// first byte merges testing (0x10) and programming (0x20) into the flags.
std::vector<uint8_t> state_block(const SimBusDevice &d, uint8_t sub) {
    std::vector<uint8_t> out;
    if (d.cls == BUS_CLASS_QA3L) {
        out = {(uint8_t)(d.flags | (d.testing ? 0x10 : 0) | (d.programming ? 0x20 : 0)), d.fire, 0,
               d.tamper};
        out.insert(out.end(), d.zones.begin(), d.zones.end());
    } else if (d.cls == BUS_CLASS_QA3R) {
        out = {d.flags, d.fire, d.guard, d.tamper};
        out.insert(out.end(), d.zones.begin(), d.zones.end());
    } else if (is_radio(d.cls)) {
        // A radio device reports binding while in bind mode, or whenever the bind state is asked.
        // Each zone byte is then its signal level, 0x10 if bound, or its zone state, depending on
        // the sub-command.
        bool binding = d.binding || sub == BUS_BIND_STATE;
        out = {(uint8_t)(d.flags | (binding ? 0x10 : 0)), d.fire, d.guard, d.tamper};
        size_t all = d.zones.size();
        for (size_t i = 0; i < all; i++)
            out.push_back(sub == BUS_SIGNAL_LEVELS ? d.levels[i]
                          : binding                ? (d.bound[i] ? ZONE_BOUND : 0)
                                                   : d.zones[i]);
        // QR-6 appends the special device count, then one byte per special chosen the same way.
        // Their levels and bound entries follow the zones in those vectors.
        if (d.cls == BUS_CLASS_QR6) {
            out.push_back((uint8_t)d.specials.size());
            for (size_t i = 0; i < d.specials.size(); i++)
                out.push_back(sub == BUS_SIGNAL_LEVELS ? d.levels[all + i]
                              : binding                ? (d.bound[all + i] ? ZONE_BOUND : 0)
                                                       : d.specials[i]);
        }
    } else if (d.cls == BUS_CLASS_QB7) {
        // QB-7 sends flags and tamper, then 6 bytes per loop with the resistance value
        // little-endian.
        out = {d.flags, d.tamper};
        for (const SimBusLoop &l : d.loops)
            out.insert(out.end(), {(uint8_t)(l.value & 0xFF), (uint8_t)(l.value >> 8), l.number,
                                   l.type, l.state, l.partition});
    }
    // A state block longer than one bus reply allows is cut to BUS_REPLY_MAX.
    if (out.size() > BUS_REPLY_MAX) out.resize(BUS_REPLY_MAX);
    return out;
}

// Whether the device's kind answers the sub-command.
bool kind_answers(const SimBusDevice &d, uint8_t sub) {
    // Reset and version work on every kind. Any sub-command not listed, or a kind not listed for
    // it, is refused with ERR_NOT_ACCEPTED.
    switch (sub) {
    case BUS_RESET:
    case BUS_VERSION:
        return true;
    case BUS_READ_STATE:
        return d.cls == BUS_CLASS_QA3L || d.cls == BUS_CLASS_QA3R || d.cls == BUS_CLASS_QB7 ||
               is_radio(d.cls);
    case BUS_PROGRAMMING:
    case BUS_TEST_MODE:
        return d.cls == BUS_CLASS_QA3L;
    case BUS_RESET_ALARMS:
        return d.cls == BUS_CLASS_QA3L || d.cls == BUS_CLASS_QA3R;
    case BUS_FIRE_RESET:
    case BUS_CALIBRATE:
        return d.cls == BUS_CLASS_QB7;
    case BUS_UNBIND:
    case BUS_BIND:
    case BUS_BIND_STATE:
    case BUS_SIGNAL_LEVELS:
    case BUS_INDICATION:
        return is_radio(d.cls);
    case BUS_SOLVANE_CONFIRM:
    case BUS_SOLVANE_BIND:
        return d.cls == BUS_CLASS_QR5_SOLVANE;
    case BUS_POWER_RESET:
        return d.cls == BUS_CLASS_QA3R;
    default:
        return false;
    }
}

// A request to one device (sub-commands other than identify, renumbering and the touch keypads'
// sub-address).
PanelReply device_request(Panel &panel, SimBusDevice &d, std::span<const uint8_t> p) {
    // bus_controller has already checked that the payload has 4 bytes, so p[1] and p[2] exist.
    uint8_t sub = p[0], p1 = p[1], p2 = p[2];
    if (!kind_answers(d, sub)) return bus_error(ERR_NOT_ACCEPTED);
    switch (sub) {
    case BUS_READ_STATE:
    case BUS_BIND_STATE:
    case BUS_SIGNAL_LEVELS:
        // Bytes planned by the "reply" control command answer the next state read of any of these
        // three sub-commands, once.
        if (d.raw_next) {
            d.raw_next = false;
            return bus_reply(sub, d.raw);
        }
        return bus_reply(sub, state_block(d, sub));
    case BUS_VERSION:
        return bus_reply(sub, std::vector<uint8_t>(d.version.begin(), d.version.end()));
    case BUS_RESET:
        // Programming mode survives a reset. Only binding and test mode end.
        d.binding = d.testing = false;
        break;
    case BUS_PROGRAMMING:
        d.programming = p1 != 0;
        break;
    case BUS_TEST_MODE:
        d.testing = p1 != 0;
        break;
    case BUS_RESET_ALARMS:
        // Any alarm bits in the low nibble are cleared and the high nibble is kept, so 0x13
        // becomes 0x10.
        for (uint8_t &z : d.zones)
            if ((z & 0x0F) != 0) z &= 0xF0;
        break;
    case BUS_FIRE_RESET:
        if (p1 > p2) return bus_error(ERR_BAD_DATA);
        break;
    case BUS_UNBIND:
        // 0 unbinds everything. 1..50 are fire zones, and 51 and up are guard zones stored after
        // the fire ones. With 4 fire zones, p1 52 clears bound[5]. Numbers beyond the device's
        // zones get ERR_BAD_DATA.
        if (p1 == 0)
            std::fill(d.bound.begin(), d.bound.end(), 0);
        else if (p1 - 1 < 50 && (size_t)(p1 - 1) < d.fire)
            d.bound[(size_t)(p1 - 1)] = 0;
        else if (p1 - 1 >= 50 && (size_t)(p1 - 51) < d.guard)
            d.bound[(size_t)(d.fire + p1 - 51)] = 0;
        else
            return bus_error(ERR_BAD_DATA);
        break;
    case BUS_BIND:
    case BUS_SOLVANE_BIND:
        // Binding stays on until BUS_RESET, and meanwhile state reads show bound markers.
        d.binding = true;
        break;
    case BUS_INDICATION:
        // Only the value 9 turns indication on; any other value turns it off.
        d.indication = p1 == 9;
        break;
    default:
        break;
    }
    // Each sub-command that returns no data is logged and answered with the sub-command byte
    // alone.
    record(panel, "bus %u %02X %u %u", d.address, sub, p1, p2);
    return bus_reply(sub);
}

PanelReply bus_controller(Panel &panel, std::span<const uint8_t> p) {
    if (p.size() != 4) return panel_ignore(panel, CMD_BUS_CONTROLLER, "bad length");
    SimBus &bus = panel.bus;
    // The payload is the sub-command, two parameters and the device address.
    uint8_t sub = p[0], p1 = p[1], p2 = p[2], dev = p[3];
    // The device the request goes to (for the renumbering the device byte is the class).
    SimBusDevice *d = nullptr;
    // For renumbering, the device is found by its current address in p2 and its class in the
    // device byte. The last match wins.
    if (sub == BUS_WRITE_NUMBER) {
        for (SimBusDevice &x : bus.devices)
            if (x.address == p2 && x.cls == dev) d = &x;
    } else if (sub == BUS_IDENTIFY) {
        // At the touch keypads' address, identify picks the keypad by the sub-address in p1.
        d = find(bus, dev, p1);
    } else {
        d = find(bus, dev);
    }
    // Counter 0 counts every request that passes the filter, which compares the target address (p2
    // for renumbering). A planned error counts in 3. Otherwise counter 1 counts when the device
    // exists or the sub-command is a sub-address one, and counter 2 counts the rest.
    unsigned counted = sub == BUS_WRITE_NUMBER ? p2 : dev;
    bool counts = bus.filter == 0 || bus.filter == counted;
    if (counts) bus.counters[0]++;
    // A planned error is used once and goes before any handling, identify included.
    if (d && d->error_next >= 0) {
        int n = d->error_next;
        d->error_next = -1;
        if (counts) bus.counters[3]++;
        return bus_error(n);
    }
    if (counts) bus.counters[d || sub >= BUS_SUBADDR_ALLOW ? 1 : 2]++;
    switch (sub) {
    case BUS_IDENTIFY: {
        // An empty address is not an error here. It identifies as BUS_CLASS_NONE.
        if (!d) return bus_reply(sub, {dev, BUS_CLASS_NONE});
        std::vector<uint8_t> out = {dev, d->cls};
        if (d->cls == BUS_CLASS_UNREPORTED)
            out.insert(out.end(), UNREPORTED_TEXT, UNREPORTED_TEXT + 7);
        return bus_reply(sub, out);
    }
    case BUS_WRITE_NUMBER:
        if (!d) return bus_error(ERR_NO_ANSWER);
        // The new number must be 1..127 and not held by another device. Keeping the same number is
        // allowed.
        if (p1 == 0 || p1 > 127 || (p1 != p2 && find(bus, p1))) return bus_error(ERR_BAD_DATA);
        record(panel, "bus number %u %u class %u", p2, p1, dev, 0);
        d->address = p1;
        return bus_reply(sub);
    case BUS_SUBADDR_ALLOW:
    case BUS_SUBADDR_FORBID:
        if (dev != BUS_TOUCH_ADDRESS) return bus_error(ERR_NOT_ACCEPTED);
        // One open or closed state is shared by all touch keypads.
        bus.subaddress_open = sub == BUS_SUBADDR_ALLOW;
        record(panel, "bus %u %02X %u %u", dev, sub, p1, p2);
        return bus_reply(sub);
    case BUS_SUBADDR_CHANGE: {
        if (dev != BUS_TOUCH_ADDRESS) return bus_error(ERR_NOT_ACCEPTED);
        if (!bus.subaddress_open) return bus_error(ERR_CANNOT);
        SimBusDevice *k = find(bus, BUS_TOUCH_ADDRESS, p1);
        if (!k) return bus_error(ERR_NO_ANSWER);
        // A keypad may keep its own sub-address, but it may not take one held by another keypad.
        if (p1 != p2 && find(bus, BUS_TOUCH_ADDRESS, p2)) return bus_error(ERR_BAD_DATA);
        k->sub = p2;
        record(panel, "bus %u %02X %u %u", dev, sub, p1, p2);
        return bus_reply(sub);
    }
    default:
        if (!d) return bus_error(ERR_NO_ANSWER);
        return device_request(panel, *d, p);
    }
}

PanelReply bus_counters(Panel &panel, std::span<const uint8_t> p) {
    // The reply is the four counters, each 4 bytes little-endian. They are taken before mode 1
    // zeroes them, so the reply holds the old values.
    if (p.size() != 2) return panel_ignore(panel, CMD_BUS_QUERY, "bad length");
    SimBus &bus = panel.bus;
    std::vector<uint8_t> out;
    for (uint32_t c : bus.counters)
        for (int i = 0; i < 4; i++)
            out.push_back((uint8_t)(c >> (8 * i)));
    uint8_t mode = p[1];
    if (mode == 1) std::fill(std::begin(bus.counters), std::end(bus.counters), 0u);
    if (mode & 0x80) {
        // A mode with the top bit set sets the filter to its low 7 bits, so 0x80 counts all
        // addresses again.
        bus.filter = mode & 0x7F;
        record(panel, "bus filter %u", bus.filter, 0, 0, 0);
    }
    return panel_reply(CMD_BUS_QUERY, out);
}

PanelReply bus_list(const Panel &panel) {
    std::vector<uint8_t> out;
    // Unreported-class devices and unnumbered ones (address 0) are left out. Each listed device
    // takes 3 bytes.
    for (const SimBusDevice &d : panel.bus.devices)
        if (d.cls != BUS_CLASS_UNREPORTED && d.address != 0)
            out.insert(out.end(), {d.address, d.cls, d.status});
    return panel_reply(CMD_BUS_QUERY_ALL, out);
}

// A status of the loader that a control command has put in for this request, or -1.
int planned_loader_status(SimBus &bus) {
    // loader_after counts down once per request, and the status is used and cleared once it is
    // already 0. "loader 64 2" lets two requests pass and answers the third with 0x64. The
    // end-of-transfer request does not take part.
    if (bus.loader_status < 0) return -1;
    if (bus.loader_after-- > 0) return -1;
    int s = bus.loader_status;
    bus.loader_status = -1;
    return s;
}

PanelReply loader(Panel &panel, uint8_t command, std::span<const uint8_t> p) {
    SimBus &bus = panel.bus;
    // Start carries a 3-byte size and a device. A block carries a 2-byte number and data, and an
    // empty block ends the transfer, so a single byte is malformed.
    if (command == CMD_XTENDER_START && p.size() != 4)
        return panel_ignore(panel, command, "bad length");
    if (command == CMD_XTENDER_BLOCK && p.size() == 1)
        return panel_ignore(panel, command, "bad length");
    auto status = [&](uint8_t s, const std::string &text = "") {
        std::vector<uint8_t> out = {s};
        out.insert(out.end(), text.begin(), text.end());
        return panel_reply(command, out);
    };
    bool end = command == CMD_XTENDER_BLOCK && p.empty();
    int planned = end ? -1 : planned_loader_status(bus);
    if (planned >= 0) return status((uint8_t)planned);
    if (command == CMD_XTENDER_START) {
        uint8_t dev = p[3];
        // Device 0 is accepted without a lookup and answered without text. An unknown device gets
        // status 0x03.
        if (dev != 0 && !find(bus, dev)) return status(0x03);
        bus.loading = true;
        bus.load_size = (uint32_t)(p[0] | p[1] << 8 | p[2] << 16);
        bus.load_device = dev;
        bus.load_next = 0;
        bus.load_data.clear();
        if (dev == 0) return status(XTENDER_ACCEPTED);
        return status(XTENDER_ACCEPTED_TEXT, "BOOT 1.2");
    }
    if (end) {
        if (bus.loading) {
            char line[80];
            // A complete transfer is logged with the byte sum modulo 2^32, and a short one with
            // its count. An end is answered as accepted even when no transfer was running.
            if (bus.load_data.size() == bus.load_size) {
                uint32_t sum = 0;
                for (uint8_t b : bus.load_data)
                    sum += b;
                snprintf(line, sizeof line, "xfirmware %u %u sum=%08X", bus.load_device,
                         bus.load_size, sum);
            } else {
                snprintf(line, sizeof line, "xfirmware %u cut %zu/%u", bus.load_device,
                         bus.load_data.size(), bus.load_size);
            }
            panel_record(panel, line);
        }
        bus.loading = false;
        return status(XTENDER_ACCEPTED);
    }
    uint32_t n = (uint32_t)(p[0] | p[1] << 8);
    size_t len = p.size() - 2;
    // The block number must match the low 16 bits of load_next, so numbering wraps after 65535 and
    // a repeated block is refused with 0x68. A block that is too long, or that goes past the
    // announced size, gets 0x64.
    if (!bus.loading || n != (bus.load_next & 0xFFFF)) return status(0x68);
    if (len > XTENDER_BLOCK_DATA || bus.load_data.size() + len > bus.load_size) return status(0x64);
    bus.load_data.insert(bus.load_data.end(), p.begin() + 2, p.end());
    bus.load_next++;
    return status(XTENDER_ACCEPTED);
}

PanelReply cpu_memory(Panel &panel, std::span<const uint8_t> p) {
    if (p.size() != 8) return panel_ignore(panel, CMD_READ_CPU_MEMORY, "bad length");
    // Address and count are 32-bit little-endian, and the count must be 1..DUMP_BLOCK.
    uint32_t a = (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24);
    uint32_t n = (uint32_t)(p[4] | p[5] << 8 | p[6] << 16 | (uint32_t)p[7] << 24);
    if (n < 1 || n > DUMP_BLOCK) return panel_ignore(panel, CMD_READ_CPU_MEMORY, "bad length");
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < n; i++)
        out.push_back(sim_cpu_byte(a + i));
    return panel_reply(CMD_READ_CPU_MEMORY, out);
}

} // namespace

uint8_t sim_cpu_byte(uint32_t a) {
    // The low byte of the sum equals the sum of the address's four bytes modulo 256, XORed with
    // 0x5A. Address 0x0102 gives 0x03 ^ 0x5A = 0x59.
    return (uint8_t)((a + (a >> 8) + (a >> 16) + (a >> 24)) ^ 0x5A);
}

// The error text is set first, so every -1 return carries it. out is written only on success.
// "5:qa3r:6:2" gives a QA-3R at 5 with 6 fire and 2 guard zones.
int sim_bus_parse(const std::string &spec, SimBusDevice &out, std::string &error) {
    std::vector<std::string> f = words(spec, ':');
    unsigned long address = 0, n = 0, m = 0;
    error = "bad bus device \"" + spec + "\" (ADDR:KIND[:N[:M]])";
    if (f.size() < 2 || f.size() > 4 || !parse_number(f[0], 127, address) || address == 0)
        return -1;
    SimBusDevice d;
    d.address = (uint8_t)address;
    unsigned long code = 0;
    bool known = false;
    for (const KindName &k : KINDS)
        if (f[1] == k.name) {
            d.cls = k.cls;
            known = true;
        }
    // A field that is not a kind name is taken as a class code 0..255.
    if (!known) {
        if (!parse_number(f[1], 255, code)) return -1;
        d.cls = (uint8_t)code;
    }
    if (f.size() > 2 && !parse_number(f[2], 255, n)) return -1;
    if (f.size() > 3 && !parse_number(f[3], 255, m)) return -1;
    if (d.cls == BUS_CLASS_QA3L && n > 99) return -1;
    if (d.cls == BUS_CLASS_QA3R && n + m > 64) return -1;
    if (is_radio(d.cls) && (n > 50 || m > 50)) return -1;
    if (d.cls == BUS_CLASS_QB7 && n > 10) return -1;
    // A touch keypad must sit at BUS_TOUCH_ADDRESS, and its N is the sub-address 0..9.
    if (d.cls == BUS_CLASS_TOUCH && (address != BUS_TOUCH_ADDRESS || n > 9)) return -1;
    initial_state(d, (unsigned)n, (unsigned)m);
    out = d;
    return 0;
}

PanelReply sim_bus_answer(Panel &panel, uint8_t command, std::span<const uint8_t> p) {
    switch (command) {
    case CMD_BUS_CONTROLLER:
        return bus_controller(panel, p);
    case CMD_BUS_QUERY:
        return bus_counters(panel, p);
    case CMD_BUS_QUERY_ALL:
        return bus_list(panel);
    case CMD_XTENDER_START:
    case CMD_XTENDER_BLOCK:
        return loader(panel, command, p);
    default:
        // Any command not named above is answered as a processor memory read.
        return cpu_memory(panel, p);
    }
}

int sim_bus_command(Panel &panel, const std::string &rest, std::string &answer) {
    SimBus &bus = panel.bus;
    std::vector<std::string> w = words(rest, ' ');
    auto fail = [&](const std::string &why) {
        answer = "k480sim error " + why;
        return -1;
    };
    auto ok = [&](const std::string &what) {
        answer = "k480sim ok bus " + what;
        return 0;
    };
    if (w.empty()) return fail("bus what?");
    if (w[0] == "add" && w.size() == 2) {
        SimBusDevice d;
        std::string error;
        if (sim_bus_parse(w[1], d, error) != 0) return fail(error);
        // An address already in use is refused. At the touch keypads' address, only the same
        // sub-address counts as taken.
        if (find(bus, d.address, d.sub)) return fail("bus address taken");
        bus.devices.push_back(d);
        return ok(rest);
    }
    if (w[0] == "list") {
        std::string s;
        for (const SimBusDevice &d : bus.devices)
            s += " " + std::to_string(d.address) +
                 (d.address == BUS_TOUCH_ADDRESS ? "/" + std::to_string(d.sub) : "") + ":" +
                 std::to_string(d.cls);
        return ok("list" + s);
    }
    if (w[0] == "counters") {
        char t[64];
        snprintf(t, sizeof t, "counters %u %u %u %u filter %u", bus.counters[0], bus.counters[1],
                 bus.counters[2], bus.counters[3], bus.filter);
        return ok(t);
    }
    unsigned long v = 0, k = 0;
    // "loader STATUS [AFTER]" takes STATUS as hex without "0x" and AFTER as decimal up to 100000.
    if (w[0] == "loader" && (w.size() == 2 || w.size() == 3)) {
        if (!parse_number("0x" + w[1], 0xFF, v) ||
            (w.size() == 3 && !parse_number(w[2], 100000, k)))
            return fail("bad loader status");
        bus.loader_status = (int)v;
        bus.loader_after = (int)k;
        return ok(rest);
    }
    unsigned long address = 0;
    if (w.size() < 2 || !parse_number(w[0], 127, address))
        return fail("bad bus command \"" + rest + "\"");
    // Per-device commands are "ADDR WHAT ...". The lookup ignores sub-addresses, so at the touch
    // address it reaches the first keypad.
    SimBusDevice *d = find(bus, address);
    if (!d) return fail("no bus device at " + w[0]);
    const std::string &what = w[1];
    auto hex = [&](size_t i, unsigned long max, unsigned long &out) {
        return i < w.size() && parse_number("0x" + w[i], max, out);
    };
    auto num = [&](size_t i, unsigned long max, unsigned long &out) {
        return i < w.size() && parse_number(w[i], max, out);
    };
    if (what == "remove" && w.size() == 2) {
        // The element is erased by its index, worked out from the pointer into the vector.
        bus.devices.erase(bus.devices.begin() + (d - bus.devices.data()));
    } else if ((what == "flags" || what == "tamper") && w.size() == 3 && hex(2, 0xFF, v)) {
        (what == "flags" ? d->flags : d->tamper) = (uint8_t)v;
    } else if (what == "status" && w.size() == 3 && num(2, 255, v)) {
        d->status = (uint8_t)v;
    } else if (what == "error" && w.size() == 3 && num(2, 127, v)) {
        d->error_next = (int)v;
    } else if (what == "version" && w.size() >= 3) {
        // The version is the whole text after "version ", spaces included.
        d->version = rest.substr(rest.find("version ") + 8);
    } else if ((what == "zone" || what == "level" || what == "special") && w.size() == 4 &&
               num(2, 255, k) && hex(3, 0xFF, v)) {
        std::vector<uint8_t> &list = what == "zone"    ? d->zones
                                     : what == "level" ? d->levels
                                                       : d->specials;
        // The index must lie inside the chosen list, whose length was set by the device's kind and
        // counts.
        if (k >= list.size()) return fail("no " + what + " " + w[2]);
        list[k] = (uint8_t)v;
    } else if (what == "loop" && (w.size() == 4 || w.size() == 5) && num(2, 255, k) &&
               num(3, 255, v)) {
        unsigned long value = 0;
        if (k >= d->loops.size() || (w.size() == 5 && !num(4, 0xFFFF, value)))
            return fail("bad loop");
        d->loops[k].state = (uint8_t)v;
        if (w.size() == 5) d->loops[k].value = (uint16_t)value;
    } else if (what == "reply" && w.size() <= 3) {
        std::vector<uint8_t> bytes;
        // With no bytes given, the next state read sends the sub-command byte alone.
        if (w.size() == 3 && !parse_hex_bytes(w[2], bytes)) return fail("bad reply bytes");
        if (bytes.size() > BUS_REPLY_MAX) return fail("a bus reply carries at most 120 bytes");
        d->raw = bytes;
        d->raw_next = true;
    } else {
        return fail("bad bus command \"" + rest + "\"");
    }
    return ok(rest);
}
