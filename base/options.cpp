/*
 * Parses the command line into the global options by prefix tests on each argument. parse_options
 * resets the globals, then hands each dash argument to common_option. Only in the configurator
 * edition, and only when the argument was not a common one, does it go on to configurator_option.
 * Malformed -port values are kept in options.rejected as printable text; most other bad values
 * leave the setting unchanged.
 */
#include "base/options.h"

#include <cstring>

ProgramOptions options;
int expert_level = 0;
int factory_level = 0;

namespace {

constexpr int kMaxPort = 32;
constexpr size_t kMaxPath = 259;

bool starts(const char *arg, const char *prefix) {
    return strncmp(arg, prefix, strlen(prefix)) == 0;
}

// A decimal number made of digits only (1..9 digits); -1 otherwise.
long digits_value(const char *s) {
    size_t n = strlen(s);
    // At most nine digits keep the value below 10^9, so the sum cannot overflow a long.
    if (n == 0 || n > 9) return -1;
    long v = 0;
    for (size_t i = 0; i < n; i++) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// A hexadecimal number with an optional "0x"/"0X"; -1 when malformed or above 0xFFFF.
long hex_value(const char *s) {
    // A bare "0x" leaves nothing and fails. Up to eight digits are read, and any result above
    // 0xFFFF is refused.
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
    size_t n = strlen(s);
    if (n == 0 || n > 8) return -1;
    long v = 0;
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v > 0xFFFF ? -1 : v;
}

std::string printable(const char *arg) {
    // Cut to 80 bytes.
    std::string s(arg, strnlen(arg, 80));
    for (char &c : s)
        if ((unsigned char)c < 32 || c == 127) c = '?';
    return s;
}

// -port=N:PATH: N 1..32, a path without control bytes. Returns false when malformed.
bool parse_port(const char *arg) {
    // Skips "-port="; "-port=3:/dev/ttyUSB0" gives port 3. A repeated number replaces its path in
    // place and keeps its first position.
    const char *p = arg + 6;
    const char *colon = strchr(p, ':');
    if (!colon) return false;
    std::string num(p, (size_t)(colon - p));
    long n = digits_value(num.c_str());
    std::string path(colon + 1);
    if (n < 1 || n > kMaxPort || path.empty() || path.size() > kMaxPath) return false;
    for (char c : path)
        if ((unsigned char)c < 32 || c == 127) return false;
    for (auto &pp : options.port_paths)
        if (pp.first == n) {
            pp.second = path; // the last one given wins
            return true;
        }
    options.port_paths.emplace_back((int)n, path);
    return true;
}

// The options known to both editions. Returns true when the argument was one of them.
bool common_option(const char *a) {
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
        options.help = true;
    } else if (strcmp(a, "--version") == 0) {
        options.version = true;
    } else if (a[1] == '4' && a[2] == '3') {
        options.protocol_from_24 = true;
    } else if (a[1] == 'W') {
        options.file_dialogs = !options.file_dialogs;
    } else if (a[1] == 'i' && a[2] == 'm' && a[3] == 'a' && a[4] == 'g') {
        options.image_item = true;
    } else if (strcmp(a, "-l") == 0) {
        options.modem_ifc = true;
    } else if (a[1] == 'u' && a[2] == 'd' && a[3] == 'b') {
        options.udb = true;
    } else if (starts(a, "-port=")) {
        if (!parse_port(a)) options.rejected.push_back(printable(a));
    } else {
        return false;
    }
    return true;
}

void configurator_option(const char *a) {
    size_t wlen = strlen(FACTORY_WORD);
    // Order matters: whole words such as "-dump", "-naladka", "-noinvite" and "-f10=" are tested
    // before the single-letter matches "-d", "-n" and "-f" that would otherwise take them.
    if (a[1] == 'X') {
        options.xml_line_numbers = true;
    } else if (strcmp(a, "-autocalibre") == 0) {
        options.autocalibre = true;
    } else if (a[1] == 'b') {
        // A speed that matches none of these, such as "-b1", leaves the baud rate unchanged.
        if (a[2] == '1' && a[3] == '1')
            options.baud = 115200;
        else if (a[2] == '1' && a[3] == '9')
            options.baud = 19200;
        else if (a[2] == '2')
            options.baud = 230400;
        else if (a[2] == '5')
            options.baud = 57600;
        else if (a[2] == '9')
            options.baud = 9600;
    } else if (strcmp(a, "-dump") == 0) {
        options.dump++;
    } else if (a[1] == 'd') {
        options.ignore_dcd = true;
    } else if (a[1] == 'e') {
        expert_level++;
    } else if (starts(a, "-f10=") || starts(a, "-F10=")) {
        long v = hex_value(a + 5);
        // Only values above 0x100 are used: "-f10=0x2D00" gives 0x2D00, while a malformed or small
        // value falls back to the F11 code.
        options.f10_alias = v > 0x100 ? (int)v : KEY_F11_CODE;
    } else if (a[1] == 'f') {
        options.relaxed_modem = true;
    } else if (a[1] == 'h' && (a[2] == '1' || a[2] == '2')) {
        options.handshake = a[2] - '0';
    } else if (a[1] == 'm' && a[2] == 't') {
        options.templates_from_file = true;
    } else if (starts(a, "-modemtiot=")) {
        long n = digits_value(a + 11);
        // Seconds 2..199 become milliseconds, so 30 gives 30000; any other value keeps the
        // default.
        if (n >= 2 && n <= 199) options.modem_timeout_ms = (int)n * 1000;
    } else if (strcmp(a, "-naladka") == 0) {
        options.naladka = true;
    } else if (strcmp(a, "-noinvite") == 0) {
        options.noinvite = true;
    } else if (a[1] == 'n') {
        options.keep_console = true;
    } else if (strncmp(a + 1, FACTORY_WORD, wlen) == 0) {
        // Counts only after at least two "-e" options earlier on the line. The pass phrase is kept
        // only when it is longer than four characters.
        if (expert_level > 1) {
            factory_level++;
            const char *rest = a + 1 + wlen;
            if (rest[0] == '=' && strlen(rest + 1) > 4) options.service_pass = rest + 1;
        }
    } else if (a[1] == 's' && a[2] == 'p' && a[3] == 'h') {
        // Honoured only after an accepted factory word.
        if (factory_level > 0) options.sph = true;
    }
}

} // namespace

void parse_options(int argc, char **argv, int edition) {
    // Resetting first makes a repeated call start from the defaults instead of adding to earlier
    // results.
    options = ProgramOptions{};
    options.edition = edition;
    expert_level = 0;
    factory_level = 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!a || a[0] != '-') continue;
        if (common_option(a)) continue;
        if (edition == EDITION_CONFIGURATOR) configurator_option(a);
    }
}

std::string port_path_for(int n) {
    for (auto &pp : options.port_paths)
        if (pp.first == n) return pp.second;
    return {};
}
