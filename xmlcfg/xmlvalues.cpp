// Value forms of the configuration files and the reader's messages.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "model/checks.h"
#include "model/partitions.h"
#include "model/descriptors.h"
#include "platform/codepage.h"
#include "base/options.h"
#include "base/log.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg/xmlread_int.h"

// rs is the one reading state that all parts of the reader share, and rd_error raises its result.
ReadState rs;

namespace {

// The message is formatted into 512 bytes, so vsnprintf cuts longer text. The line number is
// prefixed only when the option is on and el is non-null.
void report(const XmlElement *el, int attr, const char *format, va_list ap) {
    char buf[512];
    vsnprintf(buf, sizeof buf, format, ap);
    if (options.xml_line_numbers && el)
        log_line(attr, " Строка %d. %s", el->line, buf);
    else
        log_line(attr, "%s", buf);
}

// skip_sign moves past spaces, tabs, CR and LF and then one sign, and returns true for '-'. xtime
// and xmask skip only spaces.
bool skip_sign(const char *&p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        p++;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    return neg;
}

} // namespace

void rd_error(const XmlElement *el, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    report(el, ATTR_ERROR, format, ap);
    va_end(ap);
    // Only a result of 0 becomes 1; a result already above 0 is left as it is.
    if (rs.result == 0) rs.result = 1;
}

void rd_note(const XmlElement *el, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    report(el, ATTR_NORMAL, format, ap);
    va_end(ap);
}

long xnum(const char *text) {
    if (!text) return 0;
    const char *p = text;
    bool neg = skip_sign(p);
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        // v stops growing once it reaches 2^31, so long digit runs cannot overflow; the remaining
        // digits are still consumed. Examples: "99999999999" gives 2147483647, "-99999999999"
        // gives -2147483648, "12abc" gives 12.
        if (v < 0x80000000LL) v = v * 10 + (*p - '0');
        p++;
    }
    if (v > 0x7FFFFFFFLL) v = neg ? 0x80000000LL : 0x7FFFFFFFLL;
    return (long)(neg ? -v : v);
}

bool xhas_num(const char *text) {
    if (!text) return false;
    const char *p = text;
    skip_sign(p);
    return *p >= '0' && *p <= '9';
}

// For example, "1" (0x31) is true, while "0", an empty text and null are false.
bool xflag(const char *text) {
    return text && (((unsigned char)text[0]) & 1);
}

// The first field takes up to 9 digits and seconds take 1 or 2. Only spaces may surround the
// value. "2:05" and "2:5" both give 125, and "90" gives 90, while "1000:00" and "2:60" fail. On
// failure, seconds is left unchanged.
bool xtime(const char *text, long &seconds) {
    if (!text) return false;
    const char *p = text;
    while (*p == ' ')
        p++;
    if (!isdigit((unsigned char)*p)) return false;
    long a = 0;
    int digits = 0;
    while (isdigit((unsigned char)*p)) {
        if (++digits > 9) return false;
        a = a * 10 + (*p++ - '0');
    }
    if (*p == ':') {
        p++;
        if (!isdigit((unsigned char)*p)) return false;
        long s = 0;
        digits = 0;
        while (isdigit((unsigned char)*p)) {
            if (++digits > 2) return false;
            s = s * 10 + (*p++ - '0');
        }
        while (*p == ' ')
            p++;
        if (*p || a >= 1000 || s >= 60) return false;
        seconds = a * 60 + s;
        return true;
    }
    while (*p == ' ')
        p++;
    if (*p) return false;
    seconds = a;
    return true;
}

int xmask(const char *text, uint32_t &mask) {
    if (!text) return 2;
    const char *p = text;
    while (*p == ' ')
        p++;
    // The hex form takes 1 to 8 digits, optionally followed by spaces, e.g. "0x1F" gives 0x1F.
    // Anything longer or trailing text returns 1, and mask is unchanged on every error.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (!isxdigit((unsigned char)*p)) return 1;
        unsigned long long v = 0;
        int digits = 0;
        while (isxdigit((unsigned char)*p)) {
            if (++digits > 8) return 1;
            v = v * 16 + (unsigned long long)(isdigit((unsigned char)*p)
                                                  ? *p - '0'
                                                  : (toupper(*p) - 'A' + 10));
            p++;
        }
        while (*p == ' ')
            p++;
        if (*p) return 1;
        mask = (uint32_t)v;
        return 0;
    }
    // A sign is refused here, although xnum ignores trailing text, so "5abc" gives bit 5, i.e.
    // mask 0x20.
    if (!isdigit((unsigned char)*p)) return 2;
    long n = xnum(p);
    if (n < 0 || n > 31) return 2;
    mask = 1u << n;
    return 0;
}

bool xipv4(const char *text, uint32_t &value, bool allow_broadcast) {
    if (!text) return false;
    uint32_t v = 0;
    if (!parse_ipv4(text, v)) return false;
    // value is left untouched whenever false is returned.
    if (!allow_broadcast && v == 0xFFFFFFFFu) return false;
    value = v;
    return true;
}

XmlElement *xchild(const XmlElement *el, const char *name) {
    return find_child(el, name);
}

const char *xchild_text(const XmlElement *el, const char *name) {
    XmlElement *c = find_child(el, name);
    return c ? c->text() : nullptr;
}

bool has_children(const XmlElement *el) {
    return el && !el->children.empty();
}

// The field is zero-filled and then at most size - 1 bytes are copied, e.g. "ABCDEF" into 4 bytes
// gives "ABC" plus NUL.
void copy_field(char *field, size_t size, std::string_view text) {
    if (size == 0) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memset(field, 0, size);
    memcpy(field, text.data(), n);
}

void read_devid(const XmlElement *el, char (&field)[12]) {
    const char *v = xml_attr(el, "devid");
    if (!v) return;
    // devid is cut to DEVID_MAX bytes before the code page conversion, and copy_field then cuts
    // the result to 11 bytes.
    copy_field(field, cp866_to_cp1251(std::string_view(v).substr(0, DEVID_MAX)));
}

uint8_t rd_pool_add(std::string_view text) {
    // An empty text returns 0 without calling pool_add and is not counted as a refusal; only a 0
    // from pool_add is counted.
    if (text.empty()) return 0;
    uint8_t i = pool_add(text);
    if (i == 0) rs.pool_refused++;
    return i;
}

int read_phone_run(const XmlElement *el, bool list_b, uint8_t &first) {
    int count = 0;
    first = 0;
    const char *names[2] = {list_b ? "phoneb" : "phone", list_b ? nullptr : "phonea"};
    for (const char *name : names) {
        if (!name) continue;
        for (XmlElement *p : find_children(el, name)) {
            const char *t = p->text();
            if (!t || !*t) continue;
            uint8_t i = rd_pool_add(t);
            if (!i) continue;
            // Each phone must land right after the run in the pool. With first 7 and count 2, the
            // next index must be 9; any other index is reported and left out. Pool refusals above
            // are skipped silently.
            if (count == 0)
                first = i;
            else if (i != first + count) { // the run must stay contiguous
                rd_error(p, "Телефон %s не помещается в список", t);
                continue;
            }
            count++;
        }
    }
    return count;
}

bool read_own_msgs(const XmlElement *el, uint8_t *slots, int n) {
    bool faulty = false;
    for (XmlElement *m : find_children(el, "own-msg")) {
        const char *id = xml_attr(m, "id");
        if (!id) {
            rd_error(m, "own-msg: Нет номера собств.извещения");
            faulty = true;
            continue;
        }
        long i = xnum(id);
        // Slots named by no own-msg are untouched. A repeated id overwrites the slot, and a pool
        // refusal stores 0.
        if (i < 0 || i >= n) {
            rd_error(m, "own-msg: Номер собств.извещения %ld ошибочен", i);
            faulty = true;
            continue;
        }
        const char *t = m->text();
        if (!t || !*t) {
            rd_error(m, "own-msg: Нет текста собств.извещения %ld", i);
            faulty = true;
            continue;
        }
        slots[i] = rd_pool_add(t);
    }
    return faulty;
}

partition_set xparts(const XmlElement *el) {
    partition_set s = 0;
    const char *v = xml_attr(el, "partition");
    if (v) list2tyed_part(v, s, true);
    // Bits outside ALL_PARTITIONS are dropped, and a missing attribute gives an empty set.
    return s & ALL_PARTITIONS;
}

// For example, -3 to 5 give 1, 6 gives 2, 1275 gives 255, and anything above 1275 also gives 255.
uint8_t delay_units(long seconds) {
    if (seconds <= 4) return 1;
    if (seconds > 1275) return 255;
    return (uint8_t)((seconds + 4) / 5);
}

bool read_msg_filter(const XmlElement *el, uint32_t &mask) {
    bool faulty = false;
    // Group bits are ORed in during the first pass and nogroup bits are cleared in the second, so
    // nogroup wins whatever the element order. Valid parts of a faulty element are still applied.
    // The incoming mask is not reset.
    for (int pass = 0; pass < 2; pass++) {
        const char *name = pass ? "nogroup" : "group";
        for (XmlElement *g : find_children(el, name)) {
            uint32_t m = 0;
            if (const char *use = xml_attr(g, "use")) {
                const MsgTemplate *t = template_find(use);
                if (!t) {
                    rd_error(g,
                             pass ? "nomsg не найден шаблон извещений <%s>"
                                  : "msg не найден шаблон извещений <%s>",
                             use);
                    faulty = true;
                } else {
                    m |= t->mask;
                }
            }
            if (const char *text = g->text()) {
                uint32_t bits = 0;
                int rc = xmask(text, bits);
                if (rc == 1) rd_error(g, "Ошибка в записи маски %s", text);
                if (rc == 2) rd_error(g, "Ошибочный номер группы %s", text);
                if (rc)
                    faulty = true;
                else
                    m |= bits;
            }
            if (pass)
                mask &= ~m;
            else
                mask |= m;
        }
    }
    return faulty;
}

bool check_server_address(std::string_view text, std::string &out) {
    // Only the text before the first blank is checked. Four dot-separated digit fields must form
    // an IPv4 address, broadcast allowed. Any other text is lowercased and must be 3 to 63
    // characters of a-z, 0-9, '-' and '.', with no '.' or '-' at either end and no two of them
    // next to each other. So "Node-1.local x" gives "node-1.local", and "1.2.3" passes as a host
    // name.
    size_t blank = text.find(' ');
    std::string s(text.substr(0, blank));
    int dots = 0;
    bool digits_dots = !s.empty();
    for (char c : s) {
        if (c == '.')
            dots++;
        else if (!isdigit((unsigned char)c))
            digits_dots = false;
    }
    if (digits_dots && dots == 3) {
        uint32_t v;
        if (!xipv4(s.c_str(), v, true)) return false;
        out = s;
        return true;
    }
    for (char &c : s)
        c = (char)cp866_lower((unsigned char)c);
    if (s.size() < 3 || s.size() > 63) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    auto edge = [](char c) { return c == '.' || c == '-'; };
    if (edge(s.front()) || edge(s.back())) return false;
    for (const char *bad : {"..", "--", ".-", "-."})
        if (s.find(bad) != std::string::npos) return false;
    out = s;
    return true;
}

namespace {
const uint8_t key_mask[4] = {0x5A, 0xC3, 0x96, 0x3C};
const int key_order[4] = {2, 0, 3, 1}; // byte i of the code goes to byte key_order[i]
} // namespace

// Each byte i is XORed with key_mask[i] and moved to byte key_order[i]. key_unscramble reads the
// bytes back from the same positions and applies the same XOR, and since key_order is a
// permutation, unscrambling a scrambled code returns the code.
uint32_t key_scramble(uint32_t code) {
    uint32_t out = 0;
    for (int i = 0; i < 4; i++)
        out |= (uint32_t)(((code >> (8 * i)) & 0xFF) ^ key_mask[i]) << (8 * key_order[i]);
    return out;
}

uint32_t key_unscramble(uint32_t code) {
    uint32_t out = 0;
    for (int i = 0; i < 4; i++)
        out |= (uint32_t)(((code >> (8 * key_order[i])) & 0xFF) ^ key_mask[i]) << (8 * i);
    return out;
}
