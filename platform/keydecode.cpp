// Decoding of terminal input bytes into the program's key codes.
//
// Understood: plain and UTF-8 characters (Cyrillic becomes CP866), control characters, the Esc
// prefix of Alt, CSI and SS3 sequences of xterm-like terminals and of the Linux console
// (cursor block, function keys, modifiers in the second parameter), and bracketed paste.
#include <cstring>

#include "platform/codepage.h"
#include "platform/keycodes.h"
#include "platform/terminal.h"

namespace {

// Time allowed between the bytes of one sequence, and inside a bracketed paste.
constexpr int SEQ_BYTE_MS = 200;
constexpr int PASTE_BYTE_MS = 1000;
constexpr size_t MAX_PARAMS = 32;

// Modifier bits of xterm's modifier parameter minus one.
constexpr int MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4, MOD_META = 8;

struct ModCodes {
    int none, shift, ctrl, alt;
};

int with_mods(const ModCodes &c, int mods) {
    if (mods & (MOD_ALT | MOD_META)) return c.alt;
    if (mods & MOD_CTRL) return c.ctrl;
    if (mods & MOD_SHIFT) return c.shift;
    return c.none;
}

// The grey cursor block.
enum Block { HOME, UP, PGUP, LEFT, RIGHT, END, DOWN, PGDN, INS, DEL };
const ModCodes block_codes[] = {
    {0x4700, 0x47E1, 0x7700, 0x9700}, // Home
    {0x4800, 0x48E1, 0x8D00, 0x9800}, // Up
    {0x4900, 0x49E1, 0x8400, 0x9900}, // PgUp
    {0x4B00, 0x4BE1, 0x7300, 0x9B00}, // Left
    {0x4D00, 0x4DE1, 0x7400, 0x9D00}, // Right
    {0x4F00, 0x4FE1, 0x7500, 0x9F00}, // End
    {0x5000, 0x50E1, 0x9100, 0xA000}, // Down
    {0x5100, 0x51E1, 0x7600, 0xA100}, // PgDn
    {0x5200, 0x52E1, 0x9200, 0xA200}, // Ins
    {0x5300, 0x53E1, 0x9300, 0xA300}, // Del
};

// Function key n (1..12) with modifiers.
int fkey(int n, int mods) {
    if (n == 11) return with_mods({0x8500, 0x8700, 0x8900, 0x8B00}, mods);
    if (n == 12) return with_mods({0x8600, 0x8800, 0x8A00, 0x8C00}, mods);
    int i = n - 1;
    return with_mods({(0x3B + i) << 8, (0x54 + i) << 8, (0x5E + i) << 8, (0x68 + i) << 8}, mods);
}

int block(Block b, int mods) {
    return with_mods(block_codes[b], mods);
}

// Scan codes of the Latin letter keys.
const unsigned char letter_scan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, // a..m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, // n..z
};

// The Latin key under each Cyrillic letter of the standard Russian layout, lower case
// U+0430..U+044F (а..я).
const char cyrillic_key[33] = "f,dult;pbqrkvyjghcnea[wxio]sm'.z";

void push_char(char32_t u, std::vector<int> &out) {
    unsigned char c = unicode_to_cp866(u);
    // Glyph pictures such as arrows map back to control bytes: typed, they are no key.
    if (c < 32 || c == 127) return;
    out.push_back(c);
}

// Reads the continuation bytes of a UTF-8 character whose lead byte is given. A byte that is
// not a continuation ends the character as broken and is handed back in *leftover.
char32_t read_utf8(int lead, const TermByteSource &src, int *leftover) {
    *leftover = -1;
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    std::string s(1, (char)lead);
    for (int i = 0; i < more; i++) {
        int b = src(SEQ_BYTE_MS);
        if (b < 0x80 || b > 0xBF) {
            *leftover = b;
            return 0xFFFD;
        }
        s.push_back((char)b);
    }
    size_t pos = 0;
    return utf8_next(s, pos);
}

void decode_paste(const TermByteSource &src, std::vector<int> &out) {
    static const char end_mark[] = "\x1b[201~";
    const size_t mark_len = sizeof end_mark - 1;
    std::string text;
    for (;;) {
        int b = src(PASTE_BYTE_MS);
        if (b < 0) break;
        text.push_back((char)b);
        if (text.size() >= mark_len &&
            text.compare(text.size() - mark_len, mark_len, end_mark) == 0) {
            text.resize(text.size() - mark_len);
            break;
        }
    }
    size_t pos = 0;
    while (pos < text.size())
        push_char(utf8_next(text, pos), out);
}

// The keys that CSI and SS3 sequences end with a letter: arrows, Home, End, F1-F4. Returns
// false for other final bytes.
bool letter_key(int final, int mods, std::vector<int> &out) {
    static const struct {
        char final;
        Block key;
    } blocks[] = {{'A', UP}, {'B', DOWN}, {'C', RIGHT}, {'D', LEFT}, {'H', HOME}, {'F', END}};
    for (auto &b : blocks)
        if (final == b.final) {
            out.push_back(block(b.key, mods));
            return true;
        }
    if (final >= 'P' && final <= 'S') {
        out.push_back(fkey(final - 'P' + 1, mods));
        return true;
    }
    return false;
}

// The key of "CSI n ~" with modifiers; 0 for an unknown n.
int tilde_key(int n, int mods) {
    static const struct {
        int n;
        Block key;
    } blocks[] = {{1, HOME}, {7, HOME}, {2, INS},  {3, DEL},
                  {4, END},  {8, END},  {5, PGUP}, {6, PGDN}};
    for (auto &b : blocks)
        if (n == b.n) return block(b.key, mods);
    if (n >= 11 && n <= 15) return fkey(n - 10, mods);
    if (n >= 17 && n <= 21) return fkey(n - 11, mods);
    if (n == 23 || n == 24) return fkey(n - 12, mods);
    // The Linux console sends Shift-F1..F8 as F13..F20.
    static const int shift_f[] = {25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < 8; i++)
        if (n == shift_f[i]) return fkey(i + 1, mods | MOD_SHIFT);
    return 0;
}

// Parameters of a CSI sequence: up to two numbers (missing ones are 0).
struct Csi {
    int p[2] = {0, 0};
    int count = 0;
    int final = -1;
    bool private_mark = false;
};

// Reads the rest of a CSI sequence. Returns false on a time-out inside it.
bool read_csi(const TermByteSource &src, Csi &c, int first) {
    int b = first;
    size_t n = 0;
    bool any_digit = false;
    for (;; b = src(SEQ_BYTE_MS)) {
        if (b < 0) return false;
        if (++n > MAX_PARAMS * 8) return false; // runaway garbage: give up on it
        if (b >= '0' && b <= '9') {
            if (c.count < 2 && c.p[c.count] < 100000) c.p[c.count] = c.p[c.count] * 10 + (b - '0');
            any_digit = true;
        } else if (b == ';' || b == ':') {
            if (c.count < 2) c.count++;
            any_digit = false;
        } else if (b >= 0x3C && b <= 0x3F) {
            c.private_mark = true;
        } else if (b == '$' && any_digit) {
            c.final = b; // rxvt's Shift form of "CSI n ~"
            c.count++;
            return true;
        } else if (b >= 0x20 && b <= 0x2F) {
            // intermediate bytes: nothing of ours uses them
        } else if (b >= 0x40 && b <= 0x7E) {
            c.final = b;
            if (any_digit || c.count > 0) c.count++;
            return true;
        } else {
            return false; // not a CSI byte: drop the sequence
        }
    }
}

int csi_mods(const Csi &c) {
    return c.count >= 2 && c.p[1] > 1 ? c.p[1] - 1 : 0;
}

void decode_csi(const TermByteSource &src, std::vector<int> &out, int extra_mods) {
    int b = src(SEQ_BYTE_MS);
    if (b < 0) {
        // "Esc [" alone is Alt-[.
        out.push_back(term_alt_key('['));
        return;
    }
    if (b == '[') { // Linux console F1..F5: Esc [ [ A..E
        int f = src(SEQ_BYTE_MS);
        if (f >= 'A' && f <= 'E') out.push_back(fkey(f - 'A' + 1, extra_mods));
        return;
    }
    Csi c;
    if (!read_csi(src, c, b) || c.private_mark) return;
    int mods = csi_mods(c) | extra_mods;
    if (letter_key(c.final, mods, out)) return;
    if (c.final == 'Z') out.push_back(K4_SHIFT_TAB);
    if (c.final >= 'a' && c.final <= 'd') { // rxvt: Shift with an arrow
        letter_key(c.final - 'a' + 'A', mods | MOD_SHIFT, out);
        return;
    }
    // "CSI n ~"; rxvt sends "CSI n ^" with Ctrl and "CSI n $" with Shift.
    if (c.final == '^') mods |= MOD_CTRL;
    if (c.final == '$') mods |= MOD_SHIFT;
    if (c.final != '~' && c.final != '^' && c.final != '$') return; // focus reports and the like
    if (c.p[0] == 200) {
        decode_paste(src, out);
        return;
    }
    if (int k = tilde_key(c.p[0], mods)) out.push_back(k);
}

void decode_ss3(const TermByteSource &src, std::vector<int> &out, int extra_mods) {
    int b = src(SEQ_BYTE_MS);
    if (b < 0) {
        out.push_back(term_alt_key('O')); // "Esc O" alone is Alt-O
        return;
    }
    int mods = extra_mods;
    while (b >= '0' && b <= '9') { // some terminals put the modifier here: Esc O 2 P
        mods |= b > '1' ? b - '1' : 0;
        b = src(SEQ_BYTE_MS);
    }
    if (letter_key(b, mods, out)) return;
    if (b >= 'a' && b <= 'd') letter_key(b - 'a' + 'A', mods | MOD_CTRL, out); // rxvt: Ctrl-arrow
    if (b == 'M') out.push_back(K4_ENTER);
    if (b >= 'j' && b <= 'y') out.push_back("*+,-./0123456789"[b - 'j']); // keypad
}

void decode_alt(int b, const TermByteSource &src, std::vector<int> &out) {
    if (b == 0x7F || b == 8) {
        out.push_back(K4_ALT_BACKSPACE);
    } else if (b == 13) {
        out.push_back(K4_ALT_ENTER);
    } else if (b == 9) {
        out.push_back(0xA500); // Alt-Tab
    } else if (b >= 1 && b <= 26) {
        out.push_back(term_alt_key(U'a' + b - 1)); // Ctrl-Alt-letter: Alt-letter
    } else if (b >= 0xC0 && b <= 0xF7) {
        int leftover;
        int k = term_alt_key(read_utf8(b, src, &leftover));
        if (k) out.push_back(k);
        if (leftover >= 0) term_decode_key(leftover, src, out);
    } else if (b < 0x80) {
        int k = term_alt_key((char32_t)b);
        if (k) out.push_back(k);
    }
}

} // namespace

int term_alt_key(char32_t ch) {
    if (ch >= 'A' && ch <= 'Z') ch += 32;
    if (ch >= 'a' && ch <= 'z') return letter_scan[ch - 'a'] << 8;
    if (ch >= '1' && ch <= '9') return (0x78 + (ch - '1')) << 8;
    if (ch == '0') return 0x8100;
    switch (ch) {
    case '-':
        return 0x8200;
    case '=':
        return 0x8300;
    case '[':
        return 0x1A00;
    case ']':
        return 0x1B00;
    case ';':
        return 0x2700;
    case '\'':
        return 0x2800;
    case '`':
        return 0x2900;
    case '\\':
        return 0x2B00;
    case ',':
        return 0x3300;
    case '.':
        return 0x3400;
    case '/':
        return 0x3500;
    default:
        break;
    }
    // Cyrillic: by the key on the standard Russian layout.
    if (ch >= 0x0410 && ch <= 0x042F) ch += 0x20;
    if (ch == 0x0401 || ch == 0x0451) return term_alt_key('`'); // Ё
    if (ch >= 0x0430 && ch <= 0x044F) return term_alt_key((unsigned char)cyrillic_key[ch - 0x0430]);
    return 0;
}

void term_decode_key(int first, const TermByteSource &src, std::vector<int> &out) {
    if (first < 0 || first > 255) return;
    if (first == 0x1B) {
        int b = src(TERM_ESC_DELAY_MS);
        if (b < 0) {
            out.push_back(K4_ESC);
        } else if (b == '[') {
            decode_csi(src, out, 0);
        } else if (b == 'O') {
            decode_ss3(src, out, 0);
        } else if (b == 0x1B) {
            // Esc Esc: Alt-Esc, or an Alt-modified sequence (Esc Esc [ A is Alt-Up).
            int c = src(TERM_ESC_DELAY_MS);
            if (c == '[') {
                decode_csi(src, out, MOD_ALT);
            } else if (c == 'O') {
                decode_ss3(src, out, MOD_ALT);
            } else {
                out.push_back(K4_ALT_ESC);
                if (c >= 0) term_decode_key(c, src, out);
            }
        } else {
            decode_alt(b, src, out);
        }
        return;
    }
    if (first == 0x7F || first == 8) {
        out.push_back(K4_BACKSPACE);
    } else if (first == 0) {
        // Ctrl-Space and the like: no code
    } else if (first < 0x80) {
        out.push_back(first);
    } else if (first >= 0xC0 && first <= 0xF7) {
        int leftover;
        char32_t u = read_utf8(first, src, &leftover);
        // xterm's default eight-bit meta sends Alt with a Latin letter as that letter + 0x80
        // (Alt-f arrives as U+00E6); CP866 has none of these characters, so nothing typed is lost.
        if ((u >= 0xC1 && u <= 0xDA) || (u >= 0xE1 && u <= 0xFA))
            out.push_back(term_alt_key(u - 0x80));
        else
            push_char(u, out);
        if (leftover >= 0) term_decode_key(leftover, src, out);
    }
    // stray continuation bytes and invalid leads give no key
}

std::vector<int> term_decode_string(std::string_view bytes) {
    size_t pos = 0;
    TermByteSource src = [&](int) { return pos < bytes.size() ? (unsigned char)bytes[pos++] : -1; };
    std::vector<int> out;
    while (pos < bytes.size())
        term_decode_key((unsigned char)bytes[pos++], src, out);
    return out;
}
