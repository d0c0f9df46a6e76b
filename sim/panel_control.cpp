/*
 * Carries out the control commands that act on one panel. sim_panel_control compares the verb with
 * each known word in turn and checks the arguments with the local hex parsers. It then changes the
 * Panel's store, login flag or armed partitions, or the caller's fault list, directly, or hands
 * the work to the journal, bus and processor-memory helpers. Every answer is one line starting
 * "k480sim ok" or "k480sim error". An unknown verb yields "", so the caller can try its own
 * commands.
 */
#include "sim/panel_control.h"

#include <algorithm>
#include <cstdlib>

#include "sim/journal_sim.h"
#include "sim/bus_devices.h"
#include "sim/sim_options.h"

namespace {

// Two uppercase hex digits per byte, high nibble first: bytes 66 63 give "6663".
std::string hex_of(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Takes one to eight hex digits with nothing after them and a value up to max. The sign test is
// needed because strtoul would take "-1" and wrap it to a huge value.
bool parse_hex_number(const std::string &s, unsigned long max, unsigned long &out) {
    if (s.empty() || s.size() > 8) return false;
    char *end = nullptr;
    out = strtoul(s.c_str(), &end, 16);
    return *end == '\0' && s[0] != '-' && s[0] != '+' && out <= max;
}

// Cuts s into two-digit pairs, so "0A1B" gives 0A 1B. An empty or odd-length text fails, and on
// failure out keeps the bytes parsed before the bad pair.
bool parse_hex_bytes(const std::string &s, std::vector<uint8_t> &out) {
    if (s.empty() || s.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        unsigned long v;
        if (!parse_hex_number(s.substr(i, 2), 0xFF, v)) return false;
        out.push_back((uint8_t)v);
    }
    return true;
}

} // namespace

std::string sim_panel_control(Panel &panel, std::vector<FaultRule> &faults, const std::string &verb,
                              const std::string &rest) {
    std::string error;
    if (verb == "fault") {
        FaultRule rule;
        if (fault_parse(rest, rule, error) != 0) return "k480sim error " + error;
        faults.push_back(rule);
        return "k480sim ok fault " + rest;
    }
    // Only the exact text "faults off" is known; "faults" with any other argument falls through to
    // the final "" answer.
    if (verb == "faults" && rest == "off") {
        faults.clear();
        return "k480sim ok faults off";
    }
    if (verb == "journal") {
        if (sim_journal_install(panel, rest, error) != 0) return "k480sim error " + error;
        return "k480sim ok journal " + rest;
    }
    if (verb == "logout") {
        panel.logged_in = false;
        return "k480sim ok logout";
    }
    if (verb == "arm") {
        uint32_t armed = 0;
        // "none" leaves armed at 0, disarming every partition. "1,3" sets bits 0 and 2, so armed
        // becomes 5.
        if (rest != "none" && sim_parse_partitions(rest, armed) != 0)
            return "k480sim error bad partitions \"" + rest + "\"";
        panel.settings.armed = armed;
        return "k480sim ok arm " + rest;
    }
    if (verb == "peek" || verb == "poke") {
        // With no space, sp is npos, so the whole rest is the address and arg is empty, which
        // fails both peek and poke.
        size_t sp = rest.find(' ');
        unsigned long addr, n = 0;
        std::vector<uint8_t> bytes;
        std::string arg = sp == std::string::npos ? "" : rest.substr(sp + 1);
        // ADDR is hex inside the store. For peek, LEN is decimal, from 1 to BLOCK_PIECE, and the
        // range must end within STORE_SIZE: "peek 7FA0 13" answers 26 hex digits.
        bool ok = parse_hex_number(rest.substr(0, sp), STORE_SIZE - 1, addr);
        if (ok && verb == "peek") {
            char *end = nullptr;
            n = arg.empty() ? 0 : strtoul(arg.c_str(), &end, 10);
            ok = n >= 1 && n <= BLOCK_PIECE && *end == '\0' && addr + n <= STORE_SIZE;
        } else if (ok) {
            ok = parse_hex_bytes(arg, bytes) && bytes.size() <= BLOCK_PIECE &&
                 addr + bytes.size() <= STORE_SIZE;
        }
        if (!ok) return "k480sim error bad " + verb + " \"" + rest + "\"";
        if (verb == "peek") return "k480sim ok " + hex_of(panel.store.data() + addr, n);
        // poke writes straight into the store without panel_record, so it leaves no line in the
        // write log.
        std::copy(bytes.begin(), bytes.end(), panel.store.begin() + (long)addr);
        return "k480sim ok poke";
    }
    if (verb == "bank") {
        // bank N empty: lay an empty configuration; bank N spoil: break its directory's CRC.
        if ((rest != "0 empty" && rest != "1 empty" && rest != "0 spoil" && rest != "1 spoil"))
            return "k480sim error bad bank \"" + rest + "\"";
        // rest is one of the four exact forms, so rest[0] is '0' or '1' and substr(2) is "empty"
        // or "spoil".
        int bank = rest[0] - '0';
        if (rest.substr(2) == "empty")
            panel_lay_empty_bank(panel, bank);
        else
            panel.store[header_address(bank) + NV_DIRECTORY_SIZE - 1] ^= 0x5A;
        return "k480sim ok bank " + rest;
    }
    if (verb == "serial") {
        bool none = rest == "none";
        if (!none &&
            (rest.size() != 13 || rest.find_first_not_of("0123456789") != std::string::npos))
            return "k480sim error bad serial \"" + rest + "\"";
        uint8_t *at = panel.store.data() + ADDR_SERIAL;
        // "none" writes thirteen 0xFF bytes, the form the store uses for no serial.
        if (none)
            std::fill(at, at + 13, 0xFF);
        else
            std::copy(rest.begin(), rest.end(), at);
        return "k480sim ok serial " + rest;
    }
    if (verb == "bus") {
        std::string answer;
        sim_bus_command(panel, rest, answer);
        return answer;
    }
    if (verb == "cpu") {
        // cpu ADDR LEN: the processor memory as the dumps read it.
        size_t sp = rest.find(' ');
        unsigned long addr = 0, n = 0;
        char *end = nullptr;
        // Testing sp == npos first short-circuits before end, still null, is read. ADDR is hex up
        // to 32 bits and LEN is decimal.
        if (sp != std::string::npos) n = strtoul(rest.c_str() + sp + 1, &end, 10);
        if (sp == std::string::npos || !parse_hex_number(rest.substr(0, sp), 0xFFFFFFFFul, addr) ||
            n < 1 || n > BLOCK_PIECE || *end != '\0')
            return "k480sim error bad cpu \"" + rest + "\"";
        std::vector<uint8_t> bytes;
        for (unsigned long i = 0; i < n; i++)
            bytes.push_back(sim_cpu_byte((uint32_t)(addr + i)));
        return "k480sim ok " + hex_of(bytes.data(), bytes.size());
    }
    if (verb == "writes") {
        // The number of write log lines of this run and the last one.
        const std::vector<std::string> &w = panel.writes;
        // An empty log answers "k480sim ok 0".
        return "k480sim ok " + std::to_string(w.size()) + (w.empty() ? "" : " " + w.back());
    }
    return "";
}
