// Field entry: field records, pictures, conversions, the editing loop and the key readers.
#include "tui/field.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/codepage.h"
#include "platform/terminal.h"
#include "tui/clipboard.h"
#include "tui/keyboard.h"
#include "tui/menu.h"
#include "tui/window.h"

namespace {

// One entry field, held in the fields pool and chained to the other fields of its window through
// next, which window_fields follows from the window's first_field. var points at the caller's
// variable, whose C++ type the type letter fixes: 'i' int, 'l' int64_t, 'h' uint32_t, 'H'
// uint64_t, 'd' double, 'L' bool, 'C' a char array or std::string, 'N' and 'D' std::string. The
// variable is read at each draw and written when the field is left.
struct G4Field {
    int next = -1, prev = -1;
    int row = 0, col = 0;
    int stored_req = 0, shown_req = 0; // asked for with g4_set_width (0: default)
    int window = -1;
    bool has_picture = false;
    std::string picture;
    int decimals = -1; // -1: from the picture
    int upper = 0;
    // Null means the editing loop reads the keyboard directly; otherwise get_key asks this reader
    // first, passing reader_data.
    g4_key_reader reader = nullptr;
    int reader_data = -1;
    g4_validator valid;
    char type = 'C';
    void *var = nullptr;
    int capacity = 0; // 'C' fields on a char array: its size; 0 for std::string
    // Only the low byte becomes the screen attribute (console_attr); the G4_HIDDEN and G4_PASSWORD
    // bits are tested on the whole word. add_field replaces this default with the window's
    // field_attr.
    int attr = 0x70;
    bool has_message = false;
    std::string message;
};

// The completed geometry of a field and its edit picture.
struct Layout {
    // stored is the number of positions edited and written back; shown is how many are on screen.
    // When shown is smaller, Editor::show scrolls the text.
    int stored = 1;
    int shown = 1;
    int decimals = 0;
    std::string pic; // edit picture ("" : every position takes any character)
};

Pool<G4Field> fields;
bool release_registered = false;
int field_msg_len = 0;
// Shared by every field and every read, so a mode chosen in one field carries into the next;
// show() also uses it to pick the cursor size.
bool insert_mode = false;
// When nonzero, read_fields rings the bell on each key that leaves a field.
int beep_on = 0;
int last_stop = -1; // field where the last read stopped; -1: past the last field

// Upper bound on a field's stored width, applied both by g4_set_width and by layout.
constexpr int kMaxStored = 4096;
constexpr const char *kDatePicture = "DD.MM.CCCC";

// Called by the window layer (registered in ensure_pool). A negative window frees the whole pool;
// otherwise only that window's chain is returned. next is read before each record is given back,
// and last_stop is dropped if it pointed into the chain, so g4_resume cannot restart on a freed
// handle.
void release_fields(int window) {
    if (window < 0) {
        pool_free(fields);
        last_stop = -1;
        return;
    }
    W4Window *w = w4_window(window);
    if (!w || !pool_exists(fields)) return;
    int h = w->first_field;
    while (h >= 0) {
        G4Field *f = pool_get(fields, h);
        if (!f) break;
        int next = f->next;
        if (h == last_stop) last_stop = -1;
        pool_give(fields, h);
        h = next;
    }
    // The window record is looked up again before its field chain is marked empty.
    w = w4_window(window);
    if (w) w->first_field = w->last_field = -1;
}

// Creates the pool on first use, with 20 records when w4_field_pool_size is not positive, and
// registers release_fields with the window layer only once.
bool ensure_pool() {
    if (pool_exists(fields)) return true;
    if (!release_registered) {
        w4_register_release(release_fields);
        release_registered = true;
    }
    int size = w4_field_pool_size > 0 ? w4_field_pool_size : 20;
    return pool_init(fields, size, 10) == 0;
}

G4Field *field(int h) {
    return pool_get(fields, h);
}

// The last field added to the current window. Every g4_set_* call applies to this field, so
// setters must follow the g4_add_* call they belong to.
G4Field *last_field() {
    W4Window *w = w4_window(w4_select(-1));
    return w ? field(w->last_field) : nullptr;
}

std::vector<int> window_fields(int window) {
    std::vector<int> out;
    W4Window *w = w4_window(window);
    if (!w) return out;
    // The walk stops after the pool's capacity of handles, so it ends even if the next links form
    // a loop.
    for (int h = w->first_field; h >= 0 && out.size() < (size_t)fields.capacity;) {
        G4Field *f = field(h);
        if (!f) break;
        out.push_back(h);
        h = f->next;
    }
    return out;
}

// Returns -1 when there is no current window, var is null or the pool cannot be made; a failed
// take also reports W4_ERR_MEMORY. Negative row or col become 0, and the attribute is copied from
// the window at this moment, so g4_set_attr affects only fields added after it.
int add_field(int row, int col, char type, void *var, int capacity) {
    int cur = w4_select(-1);
    W4Window *w = w4_window(cur);
    if (!w || !var || !ensure_pool()) return -1;
    int h = pool_take(fields, w->last_field);
    if (h < 0) {
        w4_error(W4_ERR_MEMORY, nullptr);
        return -1;
    }
    w = w4_window(cur);
    G4Field &f = fields.recs[h];
    f.row = std::max(row, 0);
    f.col = std::max(col, 0);
    f.window = cur;
    f.type = type;
    f.var = var;
    f.capacity = capacity;
    f.attr = w->field_attr;
    if (w->first_field < 0) w->first_field = h;
    w->last_field = h;
    return h;
}

// Numeric fields start in replace mode (edit_field) and get a generated picture when none was set.
bool is_numeric(char type) {
    return type == 'i' || type == 'h' || type == 'd' || type == 'l' || type == 'H' || type == 'N';
}
bool is_hex(char type) {
    return type == 'h' || type == 'H';
}
bool has_decimal_type(char type) {
    return type == 'd' || type == 'N';
}

// --- Variables ----------------------------------------------------------------------------------

// The current text of a 'C' field's variable.
std::string string_var(const G4Field &f) {
    if (f.capacity > 0) {
        const char *p = static_cast<const char *>(f.var);
        return std::string(p, strnlen(p, f.capacity));
    }
    return *static_cast<std::string *>(f.var);
}

// Derives the widths and picture. Without a picture, the default width is 4 for 'i', 8 for 'h', 11
// for 'l', 16 for 'H', the current text length for 'C' and 8 otherwise. Example: an 'i' field with
// g4_set_width(10, 0) and no picture has stored 10 and shown 10; with picture "999" it has stored
// 10 and shown 3.
Layout layout(const G4Field &f) {
    Layout L;
    std::string pic = f.has_picture ? f.picture : "";
    if (pic.empty() && f.type == 'D') pic = kDatePicture;
    if (pic.empty() && f.type == 'L') pic = "L";
    int piclen = (int)pic.size();
    int def;
    switch (f.type) {
    case 'C':
        def = piclen ? piclen : (int)string_var(f).size();
        break;
    case 'i':
        def = piclen ? piclen : 4;
        break;
    case 'h':
        def = piclen ? piclen : 8;
        break;
    case 'l':
        def = piclen ? piclen : 11;
        break;
    case 'H':
        def = piclen ? piclen : 16;
        break;
    default:
        def = piclen ? piclen : 8;
        break;
    }
    L.stored = f.stored_req > 0 ? f.stored_req : def;
    // A 'C' field on a char array never stores more than the array holds. An empty std::string
    // with no picture gives 0, which the clamp raises to 1.
    if (f.type == 'C' && f.capacity > 0) L.stored = std::min(L.stored, f.capacity);
    L.stored = std::clamp(L.stored, 1, kMaxStored);
    L.shown = f.shown_req > 0 ? f.shown_req : (f.stored_req > 0 && !piclen ? L.stored : def);
    L.shown = std::clamp(L.shown, 1, L.stored);
    if (has_decimal_type(f.type)) {
        if (f.decimals >= 0) {
            L.decimals = f.decimals;
        } else if (!f.has_picture) {
            L.decimals = 2;
        } else {
            size_t dot = pic.find('.');
            L.decimals = dot == std::string::npos ? 0 : (int)(pic.size() - dot - 1);
        }
        // Keeps at least one integer position before the point. Example: stored 3 with 4 decimals
        // gives 1 decimal.
        if (L.decimals >= L.stored - 1) L.decimals = std::max(0, L.stored - 2);
    }
    if (!pic.empty()) {
        L.pic = pic;
    } else if (is_numeric(f.type)) {
        // Example: a 'd' field with default width 8 and 2 decimals gets "#####.##", the point at
        // index 8-2-1 = 5. Hex fields get all 'H'.
        L.pic.assign(L.stored, is_hex(f.type) ? 'H' : '#');
        if (L.decimals > 0) L.pic[L.stored - L.decimals - 1] = '.';
    }
    return L;
}

// Picture characters that mark an input position; every other character is a literal copied into
// the text. C, D and M are input positions only in date fields.
bool is_placeholder(char p, char type) {
    switch (p) {
    case '!':
    case 'X':
    case 'A':
    case 'N':
    case '9':
    case '#':
    case '$':
    case 'H':
    case 'Y':
    case 'L':
        return true;
    case 'C':
    case 'D':
    case 'M':
        return type == 'D';
    default:
        return false;
    }
}

// ASCII letters and the Cyrillic letters of CP866.
bool is_picture_letter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x80 && c <= 0xAF) ||
           (c >= 0xE0 && c <= 0xF1);
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
bool is_hex_digit(int c) {
    return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Whether the picture character takes the (already upper-cased where needed) character.
bool picture_accepts(char p, int c, bool decimals) {
    // '9' takes a point only in fields with decimals. Each following case widens the one before
    // it: '#' adds signs and a blank, '$' adds a comma. The default branch is reached only for
    // literal positions, which settle() skips.
    switch (p) {
    case '!':
    case 'X':
        return true;
    case 'A':
        return is_picture_letter((unsigned char)c);
    case 'N':
        return is_picture_letter((unsigned char)c) || is_digit(c);
    case '9':
        return is_digit(c) || (c == '.' && decimals);
    case '#':
        return picture_accepts('9', c, decimals) || c == '+' || c == '-' || c == ' ';
    case '$':
        return picture_accepts('#', c, decimals) || c == ',';
    case 'H':
        return is_hex_digit(c);
    case 'Y':
        return c == 'Y' || c == 'N';
    case 'L':
        return c == 'Y' || c == 'N' || c == 'T' || c == 'F';
    case 'C':
    case 'D':
    case 'M':
        return is_digit(c);
    default:
        return true;
    }
}

std::string stars(int n) {
    return std::string(n, '*');
}

// A text wider than the field becomes all stars rather than being cut. Example: "12345" in width 4
// gives "****".
std::string right_aligned(const std::string &s, int width) {
    if ((int)s.size() > width) return stars(width);
    return std::string(width - s.size(), ' ') + s;
}

// Values that are not finite or are beyond 1e300 give "*", which right_aligned then pads.
std::string fixed(double v, int decimals) {
    char buf[400];
    if (!std::isfinite(v) || std::fabs(v) > 1e300) return "*";
    snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Reads a decimal integer: blanks, a sign, digits up to the first other character. Clamped.
long long parse_decimal(const std::string &s, long long lo, long long hi) {
    // Example: "  -12a" gives -12. The digits saturate at the largest long long before the clamp,
    // so "99999999999" in an 'i' field stores INT_MAX.
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        i++;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    unsigned long long v = 0;
    const unsigned long long cap = (unsigned long long)std::numeric_limits<long long>::max();
    for (; i < s.size() && is_digit(s[i]); i++)
        v = std::min(cap, v * 10 + (s[i] - '0'));
    long long r = neg ? -(long long)v : (long long)v;
    return std::clamp(r, lo, hi);
}

// Reads a hexadecimal number: leading '0', 'x', 'X' and blanks skipped, up to the first
// non-hexadecimal character. Clamped to the maximum.
unsigned long long parse_hex(const std::string &s, unsigned long long hi) {
    // Leading zeros, x and blanks may come in any mix, so "0x1F" and " 001F" both give 0x1F.
    size_t i = 0;
    while (i < s.size() && (s[i] == '0' || s[i] == 'x' || s[i] == 'X' || s[i] == ' '))
        i++;
    unsigned long long v = 0;
    for (; i < s.size() && is_hex_digit(s[i]); i++) {
        int d = is_digit(s[i]) ? s[i] - '0' : (s[i] | 0x20) - 'a' + 10;
        // Saturates before shifting would overflow. Example with the 32-bit maximum: after
        // "12345678" v is 0x12345678, which is above 0x0FFFFFFF, so a ninth digit gives
        // 0xFFFFFFFF.
        v = v > (hi >> 4) ? hi : std::min(hi, v * 16 + d);
    }
    return v;
}

// Reads a real number from at most 49 characters; blanks inside are dropped (a number typed
// over a cleared field keeps no gap before its decimals). Not a finite number: 0.
double parse_real(const std::string &s) {
    std::string t;
    for (char c : s.substr(0, 49))
        if (c != ' ') t += c;
    // Example: "1 .50" becomes "1.50", giving 1.5. Trailing text that strtod does not take is
    // ignored.
    double v = strtod(t.c_str(), nullptr);
    return std::isfinite(v) ? v : 0.0;
}

// Date 'D' fields: the characters of the variable (CCYYMMDD) laid into the picture.
std::string date_text(const std::string &var, const std::string &pic, int stored) {
    // The variable is padded to 8 characters so that a short or empty value shows as blanks.
    std::string v = var;
    v.resize(8, ' ');
    int nc = (int)std::count(pic.begin(), pic.end(), 'C');
    // Year digits are taken from the right of the four, so a picture with two C's shows the last
    // two. Example: variable "12345678" in "DD.MM.CCCC" gives "78.56.1234", and in "DD.MM.CC"
    // gives "78.56.34".
    int ic = 4 - std::min(nc, 4), im = 4, id = 6;
    std::string out(stored, ' ');
    for (int i = 0; i < stored && i < (int)pic.size(); i++) {
        char p = pic[i];
        if (p == 'C')
            out[i] = ic < 4 ? v[ic++] : ' ';
        else if (p == 'M')
            out[i] = im < 6 ? v[im++] : ' ';
        else if (p == 'D')
            out[i] = id < 8 ? v[id++] : ' ';
        else
            out[i] = p;
    }
    return out;
}

// Reverses date_text. Missing leading year digits come from the old value, and an all-blank field
// stores an empty string.
std::string date_store(const std::string &old, const std::string &edit, const std::string &pic) {
    std::string year, month, day;
    for (size_t i = 0; i < edit.size() && i < pic.size(); i++) {
        if (pic[i] == 'C')
            year += edit[i];
        else if (pic[i] == 'M')
            month += edit[i];
        else if (pic[i] == 'D')
            day += edit[i];
    }
    std::string prev = old;
    prev.resize(8, ' ');
    if (year.size() < 4) year = prev.substr(0, 4 - year.size()) + year;
    // A year whose two leading characters are still blank gets "20" in front. Example: picture
    // "DD.MM.CC", old value blank, typed "45" gives year "2045".
    if (year.find_first_not_of(' ') != std::string::npos && year.substr(0, 2) == "  ")
        year.replace(0, 2, "20");
    year.resize(4, ' ');
    month.resize(2, ' ');
    day.resize(2, ' ');
    std::string out = year + month + day;
    return out.find_first_not_of(' ') == std::string::npos ? "" : out;
}

// The field's text from its variable, stored-length characters, not masked.
std::string value_text(const G4Field &f, const Layout &L) {
    char buf[64];
    switch (f.type) {
    case 'i':
        return right_aligned(std::to_string(*static_cast<int *>(f.var)), L.stored);
    case 'l':
        return right_aligned(std::to_string(*static_cast<int64_t *>(f.var)), L.stored);
    case 'h':
        snprintf(buf, sizeof buf, "%X", (unsigned)*static_cast<uint32_t *>(f.var));
        return right_aligned(buf, L.stored);
    case 'H':
        snprintf(buf, sizeof buf, "%llX", (unsigned long long)*static_cast<uint64_t *>(f.var));
        return right_aligned(buf, L.stored);
    case 'd':
        return right_aligned(fixed(*static_cast<double *>(f.var), L.decimals), L.stored);
    case 'N': {
        const std::string &v = *static_cast<std::string *>(f.var);
        // An empty numeric string shows as blanks, with the point at its position so the decimals
        // remain visible.
        if (v.find_first_not_of(' ') == std::string::npos) {
            std::string out(L.stored, ' ');
            if (L.decimals > 0) out[L.stored - L.decimals - 1] = '.';
            return out;
        }
        return right_aligned(fixed(parse_real(v), L.decimals), L.stored);
    }
    case 'L': {
        std::string out(L.stored, ' ');
        out[0] = *static_cast<bool *>(f.var) ? 'Y' : 'N';
        return out;
    }
    case 'D':
        return date_text(*static_cast<std::string *>(f.var), L.pic, L.stored);
    default: {
        // NUL bytes from a char array show as blanks, and picture literals overwrite the text at
        // their positions.
        std::string out = string_var(f);
        for (char &c : out)
            if (c == 0) c = ' ';
        out.resize(L.stored, ' ');
        for (int i = 0; i < L.stored && i < (int)L.pic.size(); i++)
            if (!is_placeholder(L.pic[i], f.type)) out[i] = L.pic[i];
        return out;
    }
    }
}

// Converts the edit text into the variable.
void store(const G4Field &f, const Layout &L, const std::string &edit) {
    // Each type is parsed into its own variable type. Out-of-range numbers are clamped, never
    // wrapped.
    switch (f.type) {
    case 'i':
        *static_cast<int *>(f.var) = (int)parse_decimal(edit, std::numeric_limits<int>::min(),
                                                        std::numeric_limits<int>::max());
        break;
    case 'l':
        *static_cast<int64_t *>(f.var) = parse_decimal(edit, std::numeric_limits<long long>::min(),
                                                       std::numeric_limits<long long>::max());
        break;
    case 'h':
        *static_cast<uint32_t *>(f.var) = (uint32_t)parse_hex(edit, 0xFFFFFFFFull);
        break;
    case 'H':
        *static_cast<uint64_t *>(f.var) = parse_hex(edit, ~0ull);
        break;
    case 'd':
        *static_cast<double *>(f.var) = parse_real(edit);
        break;
    case 'N': {
        // A text with no digit stores an empty string, so a cleared 'N' field stays empty instead
        // of becoming 0.
        bool digits = std::any_of(edit.begin(), edit.end(), [](char c) { return is_digit(c); });
        *static_cast<std::string *>(f.var) =
            digits ? right_aligned(fixed(parse_real(edit), L.decimals), L.stored) : "";
        break;
    }
    case 'L': {
        size_t i = edit.find_first_not_of(' ');
        // Only the first non-blank character counts: Y or T gives true; anything else, or all
        // blanks, gives false.
        char c = i == std::string::npos ? 'N' : (char)cp866_upper((unsigned char)edit[i]);
        *static_cast<bool *>(f.var) = c == 'Y' || c == 'T';
        break;
    }
    case 'D': {
        auto *v = static_cast<std::string *>(f.var);
        *v = date_store(*v, edit, L.pic);
        break;
    }
    default:
        // The char array receives at most its capacity; the std::string receives at most stored
        // characters.
        if (f.capacity > 0) {
            memcpy(f.var, edit.data(), std::min((int)edit.size(), f.capacity));
        } else {
            *static_cast<std::string *>(f.var) = edit.substr(0, L.stored);
        }
        break;
    }
}

// Decides password masking for the numeric types: a zero value is drawn as its digits, any other
// value as stars.
bool numeric_nonzero(const G4Field &f) {
    switch (f.type) {
    case 'i':
        return *static_cast<int *>(f.var) != 0;
    case 'l':
        return *static_cast<int64_t *>(f.var) != 0;
    case 'h':
        return *static_cast<uint32_t *>(f.var) != 0;
    case 'H':
        return *static_cast<uint64_t *>(f.var) != 0;
    case 'd':
        return *static_cast<double *>(f.var) != 0.0;
    default:
        return true;
    }
}

int console_attr(int word) {
    return word & 0xFF;
}

// Draws a field from its variable in the current window.
void draw_field(const G4Field &f) {
    // A password field is masked only when it has something to hide. Text-like types need a
    // non-blank character; numeric types need a nonzero value.
    if (f.attr & G4_HIDDEN) return;
    Layout L = layout(f);
    std::string t = value_text(f, L).substr(0, L.shown);
    if (f.attr & G4_PASSWORD) {
        bool any = t.find_first_not_of(' ') != std::string::npos;
        if (f.type == 'C' || f.type == 'N' || f.type == 'D' || f.type == 'L' ? any
                                                                             : numeric_nonzero(f))
            t = stars(L.shown);
    }
    w4_write_attr(f.row, f.col, t.data(), (int)t.size(), console_attr(f.attr));
}

// Writes nothing when the terminal is a memory terminal.
void bell() {
    if (term_is_memory()) return;
    fputc(7, stdout);
    fflush(stdout);
}

// --- The editing of one field -------------------------------------------------------------------

struct Editor {
    int handle;
    // Pool records may move while reader and validator callbacks run, so the editor works on a
    // copy and stores through a fresh field(h).
    G4Field f; // copy: the pool may grow while callbacks run
    Layout L;
    std::string edit;
    // Index into edit in stored positions; offset is the first stored position drawn on screen.
    int pos = 0;
    int offset = 0;
    // True only until the first key of a numeric field has been seen (edit_field).
    bool replace = false;
    bool changed = false;

    // Positions beyond the picture are input positions that take any character.
    bool literal(int i) const {
        return i >= 0 && i < (int)L.pic.size() && !is_placeholder(L.pic[i], f.type);
    }
    char pic_at(int i) const { return i < (int)L.pic.size() ? L.pic[i] : 0; }
    bool decimals() const { return L.decimals > 0; }
    // End (exclusive) of the run of input positions starting at i; deleting and inserting shift
    // text only within this run, never across a literal.
    int run_end(int i) const {
        while (i < L.stored && !literal(i))
            i++;
        return i;
    }
    int next_placeholder(int i) const {
        for (int j = i + 1; j < L.stored; j++)
            if (!literal(j)) return j;
        return -1;
    }
    int prev_placeholder(int i) const {
        for (int j = i - 1; j >= 0; j--)
            if (!literal(j)) return j;
        return -1;
    }
    int last_placeholder() const { return prev_placeholder(L.stored); }

    // Copies literals under the cursor and moves on; false when the end is reached.
    bool settle() {
        // Returning false makes edit_field act as if Enter were pressed, which produces the
        // automatic move to the next field.
        while (pos < L.stored && literal(pos)) {
            edit[pos] = L.pic[pos];
            pos++;
        }
        return pos < L.stored;
    }

    void show() {
        // Scrolls so pos stays inside the shown window of shown positions, then clamps the offset
        // so the window never passes the end of the text.
        if (pos < offset) offset = pos;
        if (pos >= offset + L.shown) offset = pos - L.shown + 1;
        offset = std::clamp(offset, 0, L.stored - L.shown);
        std::string t = edit.substr(offset, L.shown);
        if (f.attr & G4_PASSWORD)
            for (char &c : t)
                if (c != ' ') c = '*';
        w4_write_attr(f.row, f.col, t.data(), (int)t.size(), console_attr(f.attr));
        // Cursor size 3 in insert mode, 1 in overwrite mode.
        w4_cursor_size(0, insert_mode ? 3 : 1);
        w4_cursor(f.row, f.col + std::min(pos, L.stored - 1) - offset);
    }

    void delete_at(int i) {
        // Example: run "12345" with a delete at index 1 becomes "1345 ". Deleting on a literal
        // does nothing.
        int end = run_end(i);
        if (i >= end) return;
        edit.erase(i, 1);
        edit.insert(end - 1, 1, ' ');
        changed = true;
    }

    // The replace-mode clearing by the first key.
    void replace_clear(int key) {
        // A number that does not fill the start of the field (a blank in one of its first two
        // positions) is replaced by what is typed; a full one is typed over.
        bool room = edit[0] == ' ' || L.stored < 2 || edit[1] == ' ';
        // A hex digit includes every decimal digit, so digits clear in all numeric fields.
        // Example: an 'i' field holding 5 shows "   5"; typing 7 clears the field and stores 7. A
        // field holding 1234 has no blank in its first two positions and is typed over.
        bool clear = (is_hex_digit(key) && room) ||
                     ((key == '+' || key == '-' || key == ' ') && pic_at(0) == '#' && room) ||
                     (key == '.' && decimals());
        if (!clear) return;
        int start = 0;
        while (start < L.stored && literal(start))
            start++;
        for (int i = start; i < run_end(start); i++)
            edit[i] = ' ';
        if (decimals()) { // the decimals too, so that the typed number stands alone
            int dot = L.stored - L.decimals - 1;
            for (int i = dot + 1; i < L.stored; i++)
                if (!literal(i)) edit[i] = ' ';
        }
    }

    // '.' in a field with decimals. Returns false when the picture has no point.
    bool decimal_point() {
        // Only a point that is a picture literal counts. Without one, '.' goes on to type_char,
        // where a '9' or '#' position may take it.
        int dp = -1;
        for (int i = 0; i < L.stored; i++)
            if (literal(i) && L.pic[i] == '.') {
                dp = i;
                break;
            }
        if (dp < 0) return false;
        int start = dp;
        while (start > 0 && !literal(start - 1))
            start--;
        // Right-aligns the integer digits against the point and fills the decimals with zeros.
        // Example: picture "#####.##" with edit "12   .  " becomes "   12.00", with the cursor at
        // index 6.
        std::string digits;
        for (int i = start; i < dp; i++)
            if (edit[i] != ' ') digits += edit[i];
        std::string part = std::string(dp - start - digits.size(), ' ') + digits;
        edit.replace(start, dp - start, part);
        for (int i = dp + 1; i < run_end(dp + 1); i++)
            edit[i] = '0';
        pos = dp + 1;
        changed = true;
        return true;
    }

    void type_char(int key) {
        char p = pic_at(pos);
        // Logical positions take Y or N typed in either case.
        if (p == 'Y' || p == 'L') key = cp866_upper((unsigned char)key);
        if (!picture_accepts(p, key, decimals())) {
            bell();
            return;
        }
        if (insert_mode) {
            // In insert mode the run shifts right from the cursor and its last character is lost;
            // a single remaining position is simply typed over.
            int end = run_end(pos);
            if (end - pos > 1) {
                edit.erase(end - 1, 1);
                edit.insert(pos, 1, ' ');
            }
        }
        edit[pos] = (char)key;
        pos++;
        changed = true;
    }

    // Applies an editing key. Returns false when the key is not one (a moving key).
    bool editing_key(int key) {
        switch (key) {
        case K4_HOME:
        case K4_CTRL('A'):
            pos = 0;
            return true;
        case K4_RIGHT:
        case K4_CTRL('D'): {
            int j = next_placeholder(pos);
            // At the last input position the cursor stays there instead of leaving the field.
            pos = j >= 0 ? j : std::max(last_placeholder(), 0);
            return true;
        }
        case K4_END:
        case K4_CTRL('F'): {
            size_t j = edit.find_last_not_of(' ');
            pos = j == std::string::npos ? 0 : (int)j + 1;
            // Moves just past the last non-blank character, or to the last input position when
            // that spot is beyond the field or a literal.
            if (pos >= L.stored || literal(pos)) pos = std::max(last_placeholder(), 0);
            return true;
        }
        case K4_LEFT:
        case K4_CTRL('S'): {
            int j = prev_placeholder(pos);
            if (j >= 0) pos = j;
            return true;
        }
        case K4_BACKSPACE: {
            int j = prev_placeholder(pos);
            if (j >= 0) {
                pos = j;
                delete_at(pos);
            }
            return true;
        }
        case K4_DEL:
        case K4_CTRL('G'):
            delete_at(pos);
            return true;
        case K4_CTRL('Y'):
            for (int i = pos; i < run_end(pos); i++)
                edit[i] = ' ';
            changed = true;
            return true;
        case K4_INS:
        case K4_CTRL('V'):
            insert_mode = !insert_mode;
            return true;
        default:
            break;
        }
        // When decimal_point finds no literal point, the '.' falls through to type_char.
        if (key == '.' && decimals() && decimal_point()) return true;
        if (key >= 32 && key <= 255) {
            type_char(key);
            return true;
        }
        // Other control characters are swallowed with a bell; only moving keys end the edit.
        if (key < 256 && !is_moving_key(key)) {
            bell();
            return true;
        }
        return false;
    }

    // Besides the listed keys, every code outside 0 to 255 counts as moving, so arrows, function
    // keys and negative codes leave the field.
    static bool is_moving_key(int key) {
        switch (key) {
        case K4_ENTER:
        case K4_TAB:
        case K4_CTRL('B'):
        case K4_CTRL('Z'):
        case K4_CTRL('E'):
        case K4_ESC:
        case K4_CTRL('Q'):
        case K4_CTRL('W'):
            return true;
        default:
            return key > 255 || key < 0;
        }
    }
};

int get_key(Editor &e, int window) {
    for (;;) {
        int key = 0;
        if (e.f.reader) {
            // The reader may change edit and select another window, so the window is selected
            // again and edit is brought back to stored length. -1 means redraw and ask again.
            // Enter from a reader marks the field changed, because the reader may have filled in
            // the text. A 0 result falls back to the keyboard.
            key = e.f.reader(e.handle, e.edit, e.f.reader_data);
            w4_select(window);
            if ((int)e.edit.size() != e.L.stored) e.edit.resize(e.L.stored, ' ');
            if (key == -1) {
                e.show();
                continue;
            }
            if (key == K4_ENTER) e.changed = true;
        }
        if (key == 0) key = w4_get_key();
        return key;
    }
}

// kEnd stops the whole read; the other values choose the next field.
enum Move { kStay, kNext, kPrev, kFirst, kLast, kEnd };

Move move_of(int key) {
    switch (key) {
    case K4_ENTER:
    case K4_TAB:
    case K4_CTRL('B'):
    case K4_DOWN:
        return kNext;
    case K4_UP:
    case K4_SHIFT_TAB:
    case K4_CTRL('Z'):
        return kPrev;
    case K4_CTRL_HOME:
        return kFirst;
    case K4_CTRL_END:
    case K4_CTRL('E'):
        return kLast;
    default:
        return kEnd;
    }
}

// A handle that no longer has a record counts as hidden, so it is skipped.
bool hidden(int h) {
    G4Field *f = field(h);
    return !f || (f->attr & G4_HIDDEN);
}

// Index of the first enterable field from i in the direction dir, or -1.
int enterable(const std::vector<int> &list, int i, int dir) {
    for (; i >= 0 && i < (int)list.size(); i += dir)
        if (!hidden(list[i])) return i;
    return -1;
}

// Edits one field. Returns the key that left it; the field has been stored.
int edit_field(int h, int window) {
    // Starts from the variable's current text; numeric fields begin in replace mode.
    Editor e;
    e.handle = h;
    e.f = *field(h);
    e.L = layout(e.f);
    e.edit = value_text(e.f, e.L);
    e.replace = is_numeric(e.f.type);
    g4_message_line(e.f.has_message ? e.f.message.c_str() : "");
    // A paste into a field that uses clipboard_key_reader keeps its queue, so characters left over
    // after an automatic advance go on into the next such field; any other field drops them.
    if (e.f.reader != clipboard_key_reader) clipboard_clear_queue();
    int key;
    for (;;) {
        if (!e.settle()) {
            key = K4_ENTER; // automatic advance at the end of the field
            break;
        }
        e.show();
        key = get_key(e, window);
        if (key < 0) break;
        // Upper-casing happens before replace_clear and type_char, so both see the final
        // character.
        if (key >= 32 && key <= 255 && (e.f.upper || e.pic_at(e.pos) == '!'))
            key = cp866_upper((unsigned char)key);
        if (e.replace) {
            // Only the first key can clear; a first key that is not a character just ends replace
            // mode.
            e.replace = false;
            if (key >= 32 && key <= 255) e.replace_clear(key);
        }
        if (!e.editing_key(key)) break;
    }
    // The field is stored whatever key ended the edit, Esc included. If its record was released
    // meanwhile, nothing is written.
    if (G4Field *f = field(h)) store(*f, e.L, e.edit);
    if (e.changed)
        if (W4Window *w = w4_window(window)) w->changed = 1;
    return key;
}

// Edits the current window's fields from start, or from the first field when start is not in the
// window, until a stopping key or a move past the last field. Returns the key that ended the read,
// or Enter when no field could be entered.
int read_fields(int start) {
    int window = w4_select(-1);
    W4Window *w = w4_window(window);
    if (!w) return -1;
    std::vector<int> list = window_fields(window);
    g4_show_all();
    // The changed flag covers this read only; edit_field sets it again.
    w->changed = 0;
    int idx = 0;
    for (int i = 0; i < (int)list.size(); i++)
        if (list[i] == start) idx = i;
    idx = enterable(list, idx, 1);
    int key = K4_ENTER;
    last_stop = -1;
    while (idx >= 0) {
        int h = list[idx];
        key = edit_field(h, window);
        w4_select(window);
        G4Field *f = field(h);
        if (!f) break;
        // Esc, Ctrl-Q and negative keys leave without the validator. A nonzero validator result
        // keeps the same field and edits it again.
        if (key != K4_ESC && key != K4_CTRL('Q') && key >= 0 && f->valid) {
            // The validator is copied before the call so it stays alive even if the call releases
            // or changes this field's record.
            g4_validator valid = f->valid;
            int bad = valid(h);
            w4_select(window);
            // Redrawn from the variable, which the validator may have changed.
            if ((f = field(h)) && !(f->attr & G4_HIDDEN)) draw_field(*f);
            if (bad) continue;
        } else {
            draw_field(*f);
        }
        if (key < 0) {
            // Recorded so g4_resume can continue in this field.
            last_stop = h;
            break;
        }
        Move mv = move_of(key);
        if (beep_on) bell();
        int next = -1;
        switch (mv) {
        case kNext:
            next = enterable(list, idx + 1, 1);
            break;
        case kPrev:
            next = enterable(list, idx - 1, -1);
            // Moving back from the first enterable field keeps the cursor in that field.
            if (next < 0) next = enterable(list, idx, 1); // the first field stays
            break;
        case kFirst:
            next = enterable(list, 0, 1);
            break;
        case kLast:
            next = enterable(list, (int)list.size() - 1, -1);
            break;
        default:
            break;
        }
        if (mv == kEnd) {
            last_stop = h;
            break;
        }
        // A move past the last field leaves last_stop at -1, so g4_resume starts over at the first
        // field.
        if (next < 0) break; // past the last field
        idx = next;
    }
    w = w4_window(window);
    if (w && w->release_after_read) release_fields(window);
    g4_message_line("");
    // Puts the terminal cursor at 0,0 with the flag false.
    term_cursor(0, 0, false);
    clipboard_clear_queue();
    return key;
}

} // namespace

// --- Adding -------------------------------------------------------------------------------------

int g4_add_string(int row, int col, std::string *var) {
    return add_field(row, col, 'C', var, 0);
}
// A char array needs a positive capacity; otherwise no field is added and -1 is returned.
int g4_add_string(int row, int col, char *var, int capacity) {
    if (capacity <= 0) return -1;
    return add_field(row, col, 'C', var, capacity);
}
int g4_add_int(int row, int col, int *var) {
    return add_field(row, col, 'i', var, 0);
}
int g4_add_hex(int row, int col, uint32_t *var) {
    return add_field(row, col, 'h', var, 0);
}
int g4_add_double(int row, int col, double *var) {
    return add_field(row, col, 'd', var, 0);
}
int g4_add_long(int row, int col, int64_t *var) {
    return add_field(row, col, 'l', var, 0);
}
int g4_add_hex64(int row, int col, uint64_t *var) {
    return add_field(row, col, 'H', var, 0);
}
int g4_add_logical(int row, int col, bool *var) {
    return add_field(row, col, 'L', var, 0);
}
int g4_add_numeric(int row, int col, std::string *var) {
    return add_field(row, col, 'N', var, 0);
}
int g4_add_date(int row, int col, std::string *var) {
    return add_field(row, col, 'D', var, 0);
}

// --- Setters ------------------------------------------------------------------------------------

void g4_set_picture(const char *picture) {
    if (G4Field *f = last_field()) {
        // A null or empty picture brings back the type's default layout.
        f->has_picture = picture && *picture;
        f->picture = picture ? picture : "";
    }
}
void g4_set_message(const char *text) {
    if (G4Field *f = last_field()) {
        f->has_message = text != nullptr;
        f->message = text ? text : "";
    }
}
void g4_set_width(int stored, int shown) {
    G4Field *f = last_field();
    if (!f) return;
    // A width that is not positive leaves that request unchanged; both are capped at kMaxStored.
    if (stored > 0) f->stored_req = std::min(stored, kMaxStored);
    if (shown > 0) f->shown_req = std::min(shown, kMaxStored);
}
void g4_set_decimals(int decimals) {
    // A negative value brings back the rule of layout(): from the picture, or 2 when there is
    // none.
    if (G4Field *f = last_field()) f->decimals = decimals;
}
void g4_set_valid(g4_validator valid) {
    if (G4Field *f = last_field()) f->valid = std::move(valid);
}
void g4_set_key_reader(g4_key_reader reader, int data) {
    if (G4Field *f = last_field()) {
        f->reader = reader;
        f->reader_data = data;
    }
}
void g4_set_upper() {
    if (G4Field *f = last_field()) f->upper = 1;
}
void g4_set_attr(int word) {
    // Sets the current window's attribute for fields added later; existing fields keep theirs (see
    // g4_field_attr).
    if (W4Window *w = w4_window(w4_select(-1))) w->field_attr = word;
}

// Prepares each menu that a field of the window opens through g4menu or g4_menu_on_f1: it sets the
// exit keys, encodes the item values and places the menu one row below the field in screen
// coordinates. Menus that are the window itself, or that do not exist, are skipped, and the
// previous selection is restored.
void g4_place_menus(int window) {
    W4Window *w = w4_window(window);
    if (!w) return;
    int prev = w4_select(-1);
    for (int h : window_fields(window)) {
        G4Field *f = field(h);
        if (!f || (f->reader != g4menu && f->reader != g4_menu_on_f1)) continue;
        int menu = f->reader_data;
        if (menu == window || !w4_window(menu)) continue;
        w = w4_window(window);
        int row = w->top + f->row + 1, col = w->left + f->col;
        w4_select(menu);
        n4_exit_keys(K4_ESC, K4_SHIFT_TAB, 0, 127);
        for (int it = w4_window(menu)->first_item; it >= 0; it = n4_item_next(it))
            n4_item_set_value(it, it == 0 ? 0x7FFF : -it);
        n4calc(menu, row, col);
    }
    w4_select(prev);
}

// --- Running ------------------------------------------------------------------------------------

int g4_read() {
    W4Window *w = w4_window(w4_select(-1));
    return read_fields(w ? w->first_field : -1);
}

int g4_resume() {
    int window = w4_select(-1);
    std::vector<int> list = window_fields(window);
    // Restarts in the field where the last read stopped, if it still belongs to this window;
    // otherwise at the first field.
    int start = std::find(list.begin(), list.end(), last_stop) != list.end() ? last_stop : -1;
    return read_fields(start);
}

void g4_release(int flag) {
    int window = w4_select(-1);
    W4Window *w = w4_window(window);
    if (!w) return;
    // With a nonzero flag the fields are released now and again after every read of this window.
    w->release_after_read = flag;
    if (flag) release_fields(window);
}

int g4_changed() {
    W4Window *w = w4_window(w4_select(-1));
    return w ? w->changed : 0;
}

void g4_show_all() {
    for (int h : window_fields(w4_select(-1)))
        if (G4Field *f = field(h)) draw_field(*f);
}

void g4_message_line(const char *text) {
    W4Window *w = w4_window(w4_select(-1));
    w4_message_row(w4_field_msg_row, field_msg_len, text, w ? w->item_attr : 7);
}

void g4_trim(char *text, int length) {
    if (!text || length < 0) return;
    // Blanks are cut only from the end; leading blanks stay.
    int n = (int)strnlen(text, length);
    while (n > 0 && text[n - 1] == ' ')
        n--;
    text[n] = 0;
}

void g4_trim(std::string &text) {
    size_t n = text.find_last_not_of(' ');
    text.resize(n == std::string::npos ? 0 : n + 1);
}

int g4_beep_enable(int flag) {
    int old = beep_on;
    beep_on = flag;
    return old;
}

// --- Field access -------------------------------------------------------------------------------

int g4_field_attr(int h, int word) {
    G4Field *f = field(h);
    if (!f) return -1;
    int old = f->attr;
    // A negative word only returns the current attribute.
    if (word < 0) return old;
    f->attr = word;
    W4Window *w = w4_window(f->window);
    // Unhiding does not redraw; the field reappears at the next draw_field or g4_show_all.
    if ((word & G4_HIDDEN) && !(old & G4_HIDDEN) && w && w->shown) {
        // A field that is hidden now leaves a blank place, not its last text.
        std::string blank(layout(*f).shown, ' ');
        int prev = w4_select(f->window);
        w4_write_attr(f->row, f->col, blank.data(), (int)blank.size(), w->attr);
        w4_select(prev);
    }
    return old;
}

void g4_field_set_message(int h, const char *text) {
    if (G4Field *f = field(h)) {
        f->has_message = text != nullptr;
        f->message = text ? text : "";
    }
}

std::string g4_field_text(int h) {
    G4Field *f = field(h);
    // The full stored-length text, with picture literals and without password masking.
    return f ? value_text(*f, layout(*f)) : std::string();
}

int g4_field_window(int h) {
    G4Field *f = field(h);
    return f ? f->window : -1;
}

int g4_last_field() {
    return last_stop;
}

// --- Key readers --------------------------------------------------------------------------------

int g4menu(int h, std::string &edit, int menu) {
    g4_message_line("");
    G4Field *f = field(h);
    if (!f) return K4_ESC;
    Layout L = layout(*f);
    // Rejects a field wider than 511 positions with W4_ERR_OVERWRITE and returns Esc, which ends
    // the field.
    if (L.stored < 0 || L.stored > 511) {
        w4_error(W4_ERR_OVERWRITE, "g4menu", nullptr);
        return K4_ESC;
    }
    std::string message = f->has_message ? f->message : "";
    int window = f->window;
    if (!w4_window(menu)) return K4_ESC;
    int prev = w4_select(menu);
    // The menu opens on the item that matches the field's current text.
    n4_set_start(n4_find_item(edit.c_str()));
    w4_select(prev);
    int r = n4_activate(menu);
    w4_select(window);
    // A pick counts only if the item belongs to this menu. Its text, cut or padded to the field's
    // length, replaces the edit text, and the field's message is shown again.
    if (r == 0x7FFF || r < 0) {
        int item = r == 0x7FFF ? 0 : -r;
        if (n4_item_window(item) == menu) {
            std::string t = n4_item_get_text(item);
            t.resize(edit.size(), ' ');
            edit = t;
            g4_message_line(message.c_str());
            return K4_ENTER;
        }
    }
    // Keys that leave the menu are mapped to field moves: forward keys to Tab, backward keys to
    // Shift-Tab. A listed set passes through unchanged, and anything else counts as Enter.
    switch (r) {
    case K4_CTRL('B'):
    case K4_CTRL('C'):
    case K4_CTRL('E'):
    case K4_BACKSPACE:
    case K4_CTRL('N'):
    case K4_CTRL('Q'):
    case K4_CTRL('R'):
    case K4_ESC:
    case K4_PGUP:
    case K4_PGDN:
    case K4_CTRL_END:
    case K4_CTRL_HOME:
        return r;
    case K4_TAB:
    case K4_RIGHT:
        return K4_TAB;
    case K4_CTRL('S'):
    case K4_CTRL('Z'):
    case K4_SHIFT_TAB:
    case K4_UP:
    case K4_LEFT:
        return K4_SHIFT_TAB;
    default:
        return K4_ENTER;
    }
}

int g4_menu_on_f1(int h, std::string &edit, int menu) {
    int key = w4_get_key();
    // Other keys go on to the editor, so the field can also be typed into; only F1 or Ctrl-L opens
    // the menu.
    if (key != K4_F1 && key != K4_CTRL('L')) return key;
    int r = g4menu(h, edit, menu);
    // Closing the menu with Esc or Ctrl-Q gives -1, so get_key redraws and the cursor stays in the
    // field.
    return r == K4_ESC || r == K4_CTRL('Q') ? -1 : r;
}

int clipboard_key_reader(int, std::string &edit, int) {
    // Queued pasted characters come before the keyboard; they pass through type_char, so the
    // picture still filters them.
    if (clipboard_queued() > 0) return clipboard_next_key();
    int key = w4_get_key();
    if (key == K4_CTRL('C') || key == K4_CTRL_INS) {
        // Copies the whole stored-length text, padding blanks and literals included; -1 keeps the
        // field open and redraws it.
        clipboard_copy(edit.data(), (int)edit.size());
        return -1;
    }
    // In these fields Ctrl-V pastes instead of toggling insert mode, because the reader takes it
    // before editing_key does; Ins still toggles. -1 is returned when the paste queued nothing.
    if (key == K4_CTRL('V') || key == K4_SHIFT_INS) {
        clipboard_paste();
        int c = clipboard_next_key();
        return c > 0 ? c : -1;
    }
    return key;
}
