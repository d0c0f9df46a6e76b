/*
 * Converts text between CP866, CP1251, Unicode code points, UTF-8 and the locale's code set, and
 * changes case in CP866. Most one-byte conversions pass bytes below 0x80 through, map higher bytes
 * by arithmetic for the contiguous letter blocks or by the tables, and go back by the same
 * arithmetic or a linear search of the tables. The single-character functions return 0 when there
 * is no match, and the string functions put '?' there. CP1251 to and from UTF-8, and CP866 to the
 * locale, use iconv.
 */
#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

namespace {

// CP866 0x80..0xFF.
const char16_t high866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

// Console font pictures of 0x00..0x1F.
const char16_t low866[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                             0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                             0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                             0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// CP1251 0x80..0xFF (0 where the code page has no character).
const char16_t high1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

char16_t cp1251_unicode(unsigned char c) {
    if (c < 0x80) return c;
    // 0xC0..0xFF is one block starting at U+0410, e.g. 0xC1 gives U+0411; so only the first 64
    // table entries, for 0x80..0xBF, are used.
    if (c >= 0xC0) return char16_t(0x0410 + (c - 0xC0));
    return high1251[c - 0x80];
}

unsigned char unicode_to_cp1251(char32_t u) {
    if (u < 0x80) return (unsigned char)u;
    if (u >= 0x0410 && u <= 0x044F) return (unsigned char)(0xC0 + (u - 0x0410));
    // Zero entries are skipped so that a character the code page lacks can never match; 0 means no
    // CP1251 byte.
    for (int i = 0; i < 64; i++)
        if (high1251[i] && high1251[i] == u) return (unsigned char)(0x80 + i);
    return 0;
}

std::string iconv_convert(const char *to, const char *from, std::string_view in, bool from_utf8) {
    std::string out;
    iconv_t cd = iconv_open(to, from);
    // When iconv cannot open the pair, the input is returned unconverted.
    if (cd == (iconv_t)-1) return std::string(in);
    out.reserve(in.size() * 2);
    char *src = const_cast<char *>(in.data());
    size_t left = in.size();
    char buf[512];
    while (left > 0) {
        char *dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        if (r == (size_t)-1) {
            // E2BIG only means buf is full: its contents were appended above, so the loop simply
            // continues.
            if (errno == E2BIG) continue;
            // A character the target lacks, or a bad sequence: one '?' for the whole character.
            size_t skip = 1;
            // For UTF-8 input utf8_next measures the whole faulty sequence so it yields one '?'
            // instead of one per byte; the skip is clamped to the bytes left.
            if (from_utf8) {
                size_t pos = src - in.data();
                utf8_next(in, pos);
                skip = pos - (src - in.data());
            }
            if (skip > left) skip = left;
            src += skip;
            left -= skip;
            out.push_back('?');
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

char32_t cp866_to_unicode(unsigned char c) {
    return c < 0x80 ? c : high866[c - 0x80];
}

char32_t cp866_glyph(unsigned char c) {
    if (c < 0x20) return low866[c];
    // 0x7F is shown as a picture too, like the bytes below 0x20.
    if (c == 0x7F) return 0x2302;
    return cp866_to_unicode(c);
}

unsigned char unicode_to_cp866(char32_t u) {
    if (u < 0x80) return (unsigned char)u;
    // The letter blocks map arithmetically: U+0410..U+043F to 0x80..0xAF and U+0440..U+044F to
    // 0xE0..0xEF, e.g. U+0411 gives 0x81; everything else is searched in the tables.
    if (u >= 0x0410 && u <= 0x043F) return (unsigned char)(0x80 + (u - 0x0410));
    if (u >= 0x0440 && u <= 0x044F) return (unsigned char)(0xE0 + (u - 0x0440));
    for (int i = 0; i < 128; i++)
        if (high866[i] == u) return (unsigned char)(0x80 + i);
    for (int i = 1; i < 32; i++)
        if (low866[i] == u) return (unsigned char)i;
    if (u == 0x2302) return 0x7F;
    return 0;
}

// Needs pos < s.size(). The lead byte gives the count of continuation bytes (110xxxxx: 1,
// 1110xxxx: 2, 11110xxx: 3) and 0x3F >> n keeps its payload bits; a bad lead or continuation byte
// advances one byte and gives U+FFFD. E.g. D0 96: (0x10 << 6) | 0x16 = U+0416.
char32_t utf8_next(std::string_view s, size_t &pos) {
    unsigned char c = (unsigned char)s[pos];
    if (c < 0x80) {
        pos++;
        return c;
    }
    int n = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    if (n == 0 || pos + n >= s.size()) {
        pos++;
        return 0xFFFD;
    }
    char32_t u = c & (0x3F >> n);
    for (int i = 1; i <= n; i++) {
        unsigned char d = (unsigned char)s[pos + i];
        if ((d & 0xC0) != 0x80) {
            pos++;
            return 0xFFFD;
        }
        u = (u << 6) | (d & 0x3F);
    }
    pos += n + 1;
    return u;
}

// E.g. U+0416 is below 0x800, so it is written as 0xC0 | 0x10 = D0 and 0x80 | 0x16 = 96.
void utf8_append(std::string &out, char32_t u) {
    if (u < 0x80) {
        out.push_back((char)u);
    } else if (u < 0x800) {
        out.push_back((char)(0xC0 | (u >> 6)));
        out.push_back((char)(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        out.push_back((char)(0xE0 | (u >> 12)));
        out.push_back((char)(0x80 | ((u >> 6) & 0x3F)));
        out.push_back((char)(0x80 | (u & 0x3F)));
    } else {
        out.push_back((char)(0xF0 | (u >> 18)));
        out.push_back((char)(0x80 | ((u >> 12) & 0x3F)));
        out.push_back((char)(0x80 | ((u >> 6) & 0x3F)));
        out.push_back((char)(0x80 | (u & 0x3F)));
    }
}

std::string cp866_to_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (unsigned char c : s)
        utf8_append(out, cp866_to_unicode(c));
    return out;
}

std::string utf8_to_cp866(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) {
        char32_t u = utf8_next(s, pos);
        unsigned char c = u < 0x80 ? (unsigned char)u : unicode_to_cp866(u);
        // Only a real control character of the source may give a control byte.
        if (u >= 0x20 && (c < 0x20 || c == 0x7F)) c = 0;
        // A real U+0000 stays a NUL byte; any other code point without a byte becomes '?'.
        out.push_back(c ? (char)c : (u == 0 ? '\0' : '?'));
    }
    return out;
}

std::string cp866_to_cp1251(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x80) {
            out.push_back((char)c);
            continue;
        }
        // Bytes above 0x7F go through Unicode; one CP1251 lacks becomes '?'.
        unsigned char d = unicode_to_cp1251(cp866_to_unicode(c));
        out.push_back(d ? (char)d : '?');
    }
    return out;
}

std::string cp1251_to_cp866(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x80) {
            out.push_back((char)c);
            continue;
        }
        char16_t u = cp1251_unicode(c);
        unsigned char d = u ? unicode_to_cp866(u) : 0;
        // Characters that would land on a CP866 control byte, through the control-picture table or
        // 0x2302, are refused like unknown ones.
        if (d < 0x20 || d == 0x7F) d = 0;
        out.push_back(d ? (char)d : '?');
    }
    return out;
}

bool cp866_to_locale(std::string_view cp866, std::string &out) {
    out.clear();
    const char *codeset = nl_langinfo(CODESET);
    if (!codeset || !*codeset) return false;
    iconv_t cd = iconv_open(codeset, "CP866");
    if (cd == (iconv_t)-1) return false;
    char *src = const_cast<char *>(cp866.data());
    size_t left = cp866.size();
    // Unlike iconv_convert, any unconvertible byte fails the whole conversion: out is cleared and
    // false returned.
    bool ok = true;
    while (left > 0 && ok) {
        char buf[512];
        char *dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, (size_t)(dst - buf));
        ok = r != (size_t)-1 || errno == E2BIG;
    }
    iconv_close(cd);
    if (!ok) out.clear();
    return ok;
}

std::string utf8_to_cp1251(std::string_view s) {
    return iconv_convert("CP1251", "UTF-8", s, true);
}
std::string cp1251_to_utf8(std::string_view s) {
    return iconv_convert("UTF-8", "CP1251", s, false);
}

// Lower-case blocks 0xA0..0xAF and 0xE0..0xEF map onto 0x80..0x8F and 0x90..0x9F, e.g. 0xA5 - 0x20
// = 0x85; in 0xF0..0xF7 the odd byte of each pair is the lower case.
unsigned char cp866_upper(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xA0 && c <= 0xAF) return c - 0x20;                        // а..п
    if (c >= 0xE0 && c <= 0xEF) return c - 0x50;                        // р..я
    if (c == 0xF1 || c == 0xF3 || c == 0xF5 || c == 0xF7) return c - 1; // ё є ї ў
    return c;
}

// Inverse of cp866_upper, e.g. 0x90 + 0x50 = 0xE0; bytes that are not upper-case letters come back
// unchanged.
unsigned char cp866_lower(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0x80 && c <= 0x8F) return c + 0x20;
    if (c >= 0x90 && c <= 0x9F) return c + 0x50;
    if (c == 0xF0 || c == 0xF2 || c == 0xF4 || c == 0xF6) return c + 1;
    return c;
}

// The letter bytes are 0x80..0xAF and 0xE0..0xF7, so 0xB0..0xDF and 0xF8..0xFF are not letters.
bool cp866_is_letter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x80 && c <= 0xAF) ||
           (c >= 0xE0 && c <= 0xF7);
}

// Applies the one-byte cp866_upper to each byte of a copy.
std::string cp866_upper(std::string_view s) {
    std::string out(s);
    for (auto &c : out)
        c = (char)cp866_upper((unsigned char)c);
    return out;
}
