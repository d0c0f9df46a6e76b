/*
 * Turns fault rule text into FaultRule values and, for each request, picks the rule that applies.
 * KIND_NAMES links each kind to its written name for both parsing and printing. fault_pick updates
 * the seen and used counters inside the caller's rules, so which rule fires depends on rule order
 * and on how many matching requests came before.
 */
#include "sim/faults.h"

#include <cstdlib>
#include <cstring>

namespace {

struct KindName {
    FaultKind kind;
    const char *name;
};

// fault_name and fault_parse both search this table: a kind left out here prints as "?" and cannot
// be written in a rule.
constexpr KindName KIND_NAMES[] = {
    {FAULT_SILENCE, "silence"},
    {FAULT_BAD_CRC, "badcrc"},
    {FAULT_BAD_LENGTH, "badlen"},
    {FAULT_OVERSIZE, "oversize"},
    {FAULT_REFUSE_PASSWORD, "refuse0"},
    {FAULT_REFUSE_ARMED, "refuseU"},
    {FAULT_OUT_OF_BAND, "oob"},
    {FAULT_NOISE, "noise"},
    {FAULT_WRONG_CODE, "wrongcode"},
    {FAULT_DELAY, "delay"},
    {FAULT_DROP, "drop"},
    {FAULT_LOST, "lost"},
};

// A whole number in the given base within lo..hi. Returns false otherwise.
bool parse_number(const std::string &s, int base, long lo, long hi, int &out) {
    if (s.empty() || s.size() > 9) return false;
    char *end = nullptr;
    long v = strtol(s.c_str(), &end, base);
    // strtol would accept a sign and stop at the first bad character; both are refused here, so
    // "1F" in base 16 gives 31 while "1F!" and "+5" fail.
    if (*end != '\0' || s[0] == '-' || s[0] == '+' || v < lo || v > hi) return false;
    out = (int)v;
    return true;
}

} // namespace

const char *fault_name(FaultKind kind) {
    for (const KindName &k : KIND_NAMES)
        if (k.kind == kind) return k.name;
    return "?";
}

int fault_parse(const std::string &text, FaultRule &rule, std::string &error) {
    // Starts from the defaults: every command, nothing let through first, applied always, 3000 ms.
    FaultRule r;
    size_t at = 0;
    bool first = true;
    // "delay,cmd=1A,ms=500" delays replies to command 0x1A by 500 ms; an empty part, an unknown
    // key or a key without a value fails, and a repeated key keeps its last value.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        std::string part = text.substr(at, comma - at);
        at = comma + 1;
        if (first) {
            first = false;
            bool known = false;
            for (const KindName &k : KIND_NAMES)
                if (part == k.name) {
                    r.kind = k.kind;
                    known = true;
                }
            if (!known) {
                error = "unknown fault \"" + part + "\"";
                return -1;
            }
            continue;
        }
        size_t eq = part.find('=');
        std::string key = part.substr(0, eq),
                    value = eq == std::string::npos ? "" : part.substr(eq + 1);
        bool ok = false;
        if (key == "cmd")
            ok = parse_number(value, 16, 0, 0xFD, r.command);
        else if (key == "after")
            ok = parse_number(value, 10, 0, 1000000, r.after);
        else if (key == "count")
            ok = parse_number(value, 10, 1, 1000000, r.count);
        else if (key == "ms")
            ok = parse_number(value, 10, 0, 600000, r.delay_ms);
        if (!ok) {
            error = "bad fault setting \"" + part + "\" in \"" + text + "\"";
            return -1;
        }
    }
    // rule is written only when every part parsed.
    rule = r;
    return 0;
}

const FaultRule *fault_pick(std::vector<FaultRule> &rules, uint8_t command) {
    const FaultRule *picked = nullptr;
    for (FaultRule &r : rules) {
        // Each matching rule counts the request even after an earlier one was picked, so after and
        // count stay tied to matching requests; with after=2,count=1 the third matching request is
        // picked and later ones pass.
        if (r.command >= 0 && r.command != command) continue;
        r.seen++;
        if (picked || r.seen <= r.after || (r.count > 0 && r.used >= r.count)) continue;
        r.used++;
        picked = &r;
    }
    return picked;
}
