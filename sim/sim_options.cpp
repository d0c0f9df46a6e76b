/*
 * Turns the k480sim command line into SimArgs. sim_parse_args walks argv once. It fills SimConfig,
 * with its PanelSettings, for one panel and FleetConfig for many, and checks each value with small
 * local parsers for unsigned numbers, decimals, printable text and partition lists. Rules between
 * options are checked only after the loop: first --connect against --link and --modem, then
 * check_fleet for the fleet's options. The result is 0 to run, 1 with the usage text in message
 * for --help, or -1 with a message.
 */
#include "sim/sim_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"

namespace {

// Limit in bytes of the model text after its conversion to CP1251.
constexpr size_t MODEL_MAX = 200;
constexpr size_t PASSWORD_MAX = PASSW_SIZE - 1; // the store's password field

// Base 0 lets the value be decimal, hex with 0x, or octal with a leading 0: "0x480" gives 1152 and
// "010" gives 8. Signs are refused because strtoul would negate them, and errno catches a value
// beyond unsigned long.
bool parse_unsigned(const std::string &s, unsigned long max, unsigned long &out) {
    if (s.empty() || s[0] == '-' || s[0] == '+' || s.size() > 12) return false;
    char *end = nullptr;
    errno = 0;
    out = strtoul(s.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && out <= max;
}

// Refuses control bytes and DEL only. Bytes from 0x80 up pass, so UTF-8 text such as a Cyrillic
// model name gets through.
bool printable(const std::string &s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// A decimal number (digits, at most one point) from min to max.
bool parse_decimal(const std::string &s, double min, double max, double &out) {
    // Only digits and points reach strtod, which rules out signs, exponents and words such as
    // "inf". A second point stops strtod early, so "1.2.3" fails the end test.
    if (s.empty() || s.size() > 16 || s.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char *end = nullptr;
    errno = 0;
    out = strtod(s.c_str(), &end);
    return errno == 0 && *end == '\0' && out >= min && out <= max;
}

// The lines of a file (at most max_lines), without their line ends. Returns false when it
// cannot be read.
bool read_lines(const std::string &path, size_t max_lines, std::vector<std::string> &lines,
                std::string &error) {
    FILE *f = fopen(path.c_str(), "re");
    if (!f) return error = path + ": " + strerror(errno), false;
    char buf[128];
    lines.clear();
    // Reading stops after max_lines; an empty file yields no lines and still succeeds.
    while (lines.size() < max_lines && fgets(buf, sizeof buf, f)) {
        std::string line = buf;
        // Both line-end bytes are stripped, so a file with CRLF ends gives the same text.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
    }
    fclose(f);
    return true;
}

// The first line of a file, without its line end. Returns false when it cannot be read.
bool read_first_line(const std::string &path, std::string &line, std::string &error) {
    FILE *f = fopen(path.c_str(), "re");
    if (!f) return error = path + ": " + strerror(errno), false;
    char buf[128];
    bool ok = fgets(buf, sizeof buf, f) != nullptr;
    fclose(f);
    // Unlike read_lines, an empty file is an error here.
    if (!ok) return error = path + ": empty", false;
    line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return true;
}

// The fleet's options against the rest. Returns 0, or -1 with a message.
int check_fleet(SimArgs &args, bool reconnect_given, const std::string &fleet_option,
                std::string &message) {
    FleetConfig &f = args.fleet;
    const SimConfig &c = args.config;
    // Without --panels, passwords from --password-file are dropped, leaving only the first line. A
    // fleet option or a second --connect is refused. fleet_option holds the last fleet option
    // given, which the message names.
    if (f.panels == 0) {
        if (!fleet_option.empty()) return message = fleet_option + " needs --panels", -1;
        if (f.servers.size() > 1) return message = "several --connect need --panels", -1;
        f.passwords.clear();
        return 0;
    }
    if (f.servers.empty()) return message = "--panels needs --connect HOST:PORT", -1;
    if (!c.memory_path.empty() || !c.write_log_path.empty() || c.loader.start_in_loader ||
        reconnect_given)
        return message =
                   "--panels excludes --memory, --write-log, --in-loader and "
                   "--reconnect-ms",
               -1;
    // Panels take device numbers from devnum_base on. Base 0xFFF0 with 16 panels ends at 0xFFFF
    // and is accepted; 17 panels are refused. Both terms are at most 65535, so the unsigned sum
    // cannot overflow.
    if (f.devnum_base + (unsigned)f.panels - 1 > 0xFFFF)
        return message = "--devnum-base + --panels - 1 is beyond 65535", -1;
    // Every line of the password file is checked here, as the parse loop checks only the first.
    for (const std::string &password : f.passwords)
        if (password.size() > PASSWORD_MAX || !printable(password))
            return message = "a password of --password-file is too long or not printable", -1;
    // The finished single-panel configuration is copied into the fleet as its base.
    f.base = c;
    f.verbose = c.verbose;
    return 0;
}

} // namespace

const char *sim_usage() {
    return "usage: k480sim [--link PATH] [--baud N] [--memory FILE] [--write-log FILE]\n"
           "               [--password-file FILE | --password TEXT] [--device-number N]\n"
           "               [--id-flags N] [--model TEXT] [--serial DIGITS|none]\n"
           "               [--armed N,N...] [--blank] [--loader-fast] [--invite-ms N]\n"
           "               [--no-invite] [--fault RULE]... [--control]\n"
           "               [--modem [--dial RESULT[:N]] [--dial-ms N]]\n"
           "               [--connect HOST:PORT [--reconnect-ms N] [--stranger]]\n"
           "               [--panels N [--devnum-base D] [--poll-s S] [--journal-rate R]\n"
           "                [--faulty PERCENT] [--seed N]] (--connect repeatable)\n"
           "               [--journal sample|short|full|empty|damaged] [--verbose]\n"
           "               [--loops N:TYPE:PART,...] [--state \"loop 3 alarm\"]...\n"
           "               [--key HEX[,FLAGS]] [--info W0,...,W10] [--bus ADDR:KIND[:N[:M]]]...\n"
           "               [--in-loader] [--loader-nak-ms N] [--loader-fault RULE]...\n"
           "               [--make-firmware FILE [--firmware-size N]]\n"
           "Fault rules: KIND[,cmd=HH][,after=N][,count=N][,ms=N] with KIND one of\n"
           "  silence badcrc badlen oversize refuse0 refuseU oob noise wrongcode delay drop lost\n"
           "See sim/README.txt.\n";
}

// Each comma-separated number from 1 to 32 sets bit n-1: "1,3" gives 5, and repeats are harmless.
// Looping while at <= size turns an empty text or a trailing comma into an empty item, which
// fails. bits is left alone on failure.
int sim_parse_partitions(const std::string &text, uint32_t &bits) {
    uint32_t b = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        unsigned long n;
        if (!parse_unsigned(text.substr(at, comma - at), 32, n) || n < 1) return -1;
        b |= 1u << (n - 1);
        at = comma + 1;
    }
    bits = b;
    return 0;
}

// Options are taken in order, and a later one overwrites an earlier value. Values are stored
// before ok is tested; a bad value then returns -1 at once.
int sim_parse_args(int argc, const char *const *argv, SimArgs &args, std::string &message) {
    SimConfig &c = args.config;
    bool reconnect_given = false;
    std::string fleet_option; // an option of the fleet's, given
    for (int i = 1; i < argc; i++) {
        std::string opt = argv[i];
        // Takes the next argument and moves i past it. It fails when the option is the last
        // argument.
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        unsigned long n = 0;
        bool ok = true;
        if (opt == "--help" || opt == "-h") {
            message = sim_usage();
            return 1;
        } else if (opt == "--link") {
            ok = value(c.link_path) && !c.link_path.empty();
        } else if (opt == "--baud") {
            // The rate must be one that baud_to_speed gives a nonzero result for.
            ok = value(v) && parse_unsigned(v, 1000000, n) && baud_to_speed((unsigned)n) != 0;
            c.baud = (unsigned)n;
        } else if (opt == "--memory") {
            ok = value(c.memory_path) && !c.memory_path.empty();
        } else if (opt == "--write-log") {
            ok = value(c.write_log_path) && !c.write_log_path.empty();
        } else if (opt == "--password") {
            ok = value(v) && v.size() <= PASSWORD_MAX && printable(v);
            c.panel.password = v;
            // --password and --password-file overwrite each other: this option empties the fleet's
            // list, and the file fills both.
            args.fleet.passwords.clear();
        } else if (opt == "--password-file") {
            std::string error;
            // The file is read twice. Its first line becomes the one-panel password, and up to
            // 65536 lines become the fleet's passwords. A read error returns its own message
            // without the usage text.
            if (!value(v)) {
                ok = false;
            } else if (!read_first_line(v, c.panel.password, error) ||
                       !read_lines(v, 65536, args.fleet.passwords, error)) {
                message = error;
                return -1;
            }
            ok = c.panel.password.size() <= PASSWORD_MAX && printable(c.panel.password);
        } else if (opt == "--device-number") {
            ok = value(v) && parse_unsigned(v, 0xFFFF, n);
            c.panel.device_number = (uint16_t)n;
        } else if (opt == "--id-flags") {
            ok = value(v) && parse_unsigned(v, 0xFF, n);
            c.panel.identity_flags = (uint8_t)n;
        } else if (opt == "--model") {
            ok = value(v) && printable(v);
            // Printability is tested on the UTF-8 text and the length on the CP1251 result, where
            // each Cyrillic letter takes one byte instead of two.
            c.panel.model = utf8_to_cp1251(v);
            ok = ok && c.panel.model.size() <= MODEL_MAX;
        } else if (opt == "--serial") {
            ok = value(v);
            // An empty serial stands for none, 0xFF in the store.
            if (ok && v == "none") {
                c.panel.serial.clear();
            } else {
                ok = ok && v.size() == 13 && v.find_first_not_of("0123456789") == std::string::npos;
                c.panel.serial = v;
            }
        } else if (opt == "--armed") {
            ok = value(v) && sim_parse_partitions(v, c.panel.armed) == 0;
        } else if (opt == "--journal") {
            ok = value(v) && !v.empty();
            c.journal = v;
        } else if (opt == "--loops") {
            ok = value(v) && sim_parse_loops(v, c.panel.live.loops) == 0;
            c.panel.live.loops_given = true;
        } else if (opt == "--state") {
            PanelReply unused;
            std::string answer;
            // The text goes through the same state command as at run time, applied to the starting
            // live state; its answer and reply are thrown away.
            ok = value(v) && sim_state_command(c.panel.live, "state", v, answer, unused) == 0;
        } else if (opt == "--key") {
            uint32_t code = 0;
            int flags = -1;
            ok = value(v) && sim_parse_key(v, code, flags) == 0;
            c.panel.live.key_held = ok;
            c.panel.live.key_code = code;
            c.panel.live.key_flags = flags;
        } else if (opt == "--info") {
            ok = value(v) && sim_parse_info(v, c.panel.live.info) == 0;
        } else if (opt == "--bus") {
            SimBusDevice d;
            std::string error;
            if (!value(v)) {
                ok = false;
            } else if (sim_bus_parse(v, d, error) != 0) {
                message = error;
                return -1;
            } else {
                c.panel.bus.push_back(d);
            }
        } else if (opt == "--blank") {
            c.panel.blank = true;
        } else if (opt == "--loader-fast") {
            c.panel.loader_fast = true;
        } else if (opt == "--invite-ms") {
            ok = value(v) && parse_unsigned(v, 60000, n);
            c.invite_ms = (int)n;
        } else if (opt == "--no-invite") {
            c.invite = false;
        } else if (opt == "--fault") {
            FaultRule rule;
            if (!value(v)) {
                ok = false;
            } else if (fault_parse(v, rule, message) != 0) {
                return -1;
            } else {
                c.faults.push_back(rule);
            }
        } else if (opt == "--connect" || opt == "--tcp") {
            ok = value(c.tcp_target) && !c.tcp_target.empty();
            // Every --connect is kept for the fleet, while tcp_target keeps the last one;
            // check_fleet refuses several of them without --panels.
            args.fleet.servers.push_back(c.tcp_target);
        } else if (opt == "--reconnect-ms") {
            ok = value(v) && parse_unsigned(v, 600000, n) && n >= 10;
            c.connect.reconnect_ms = (int)n;
            // Recorded separately because --panels refuses the option even though reconnect_ms
            // always has a value.
            reconnect_given = true;
        } else if (opt == "--panels") {
            ok = value(v) && parse_unsigned(v, 65535, n) && n >= 1;
            args.fleet.panels = (int)n;
        } else if (opt == "--devnum-base") {
            ok = value(v) && parse_unsigned(v, 0xFFFF, n);
            args.fleet.devnum_base = (unsigned)n;
            fleet_option = opt;
        } else if (opt == "--poll-s") {
            double s = 0;
            ok = value(v) && parse_decimal(v, 0.01, 86400, s);
            // Seconds become rounded milliseconds: "2.5" gives 2500, and the minimum 0.01 gives
            // 10.
            args.fleet.poll_ms = (int)(s * 1000 + 0.5);
            fleet_option = opt;
        } else if (opt == "--journal-rate") {
            ok = value(v) && parse_decimal(v, 0, 60000, args.fleet.journal_rate);
            fleet_option = opt;
        } else if (opt == "--faulty") {
            ok = value(v) && parse_unsigned(v, 100, n);
            args.fleet.faulty_percent = (int)n;
            fleet_option = opt;
        } else if (opt == "--seed") {
            ok = value(v) && parse_unsigned(v, 0xFFFFFFFFul, n);
            args.fleet.seed = n;
            fleet_option = opt;
        } else if (opt == "--stranger") {
            c.connect.stranger = true;
        } else if (opt == "--modem") {
            c.modem = true;
        } else if (opt == "--dial") {
            ok = value(v) && modem_parse_dial(v, c.modem_settings) == 0;
        } else if (opt == "--dial-ms") {
            ok = value(v) && parse_unsigned(v, 600000, n);
            c.modem_settings.dial_ms = (int)n;
        } else if (opt == "--control") {
            args.control = true;
        } else if (opt == "--verbose" || opt == "-v") {
            c.verbose = true;
        } else if (int taken = sim_loader_option(opt, argc, argv, i, c.loader, message)) {
            if (taken < 0) return -1;
        } else {
            message = "unknown option \"" + opt + "\"\n" + sim_usage();
            return -1;
        }
        if (!ok) {
            message = "bad or missing value for " + opt + "\n" + sim_usage();
            return -1;
        }
    }
    // Checked after the loop so that the order of the options does not matter.
    if (!c.tcp_target.empty() && (!c.link_path.empty() || c.modem)) {
        message = "--connect excludes --link and --modem";
        return -1;
    }
    // check_fleet returns 0 or -1, so only --help yields 1.
    return check_fleet(args, reconnect_given, fleet_option, message);
}
