#pragma once
// Program-wide settings made from the command line, and the edition switch.
//
// These are plain globals owned by the shell; other modules read them. parse_options fills
// them once at start-up: options are read left to right, each starts with '-', and anything
// else (an argument without '-', an option not known) is ignored. Matching is by leading
// characters, as each option describes.
#include <string>
#include <utility>
#include <vector>

enum Edition { EDITION_CONFIGURATOR = 0, EDITION_READER = 1 };

constexpr int KEY_F10_CODE = 0x4400;
constexpr int KEY_F11_CODE = 0x8500;
constexpr int DEFAULT_F10_ALIAS = 0x2D00; // Alt-X

// The factory option word: "-" FACTORY_WORD, optionally "=pass phrase".
constexpr const char *FACTORY_WORD = "zavod";

struct ProgramOptions {
    int edition = EDITION_CONFIGURATOR;
    bool protocol_from_24 = false;     // -43
    bool file_dialogs = true;          // -W toggles: true = the full file dialog
    bool xml_line_numbers = false;     // -X
    bool autocalibre = false;          // -autocalibre
    unsigned baud = 115200;            // -b...
    int dump = 0;                      // count of -dump (bit 0 save, bit 1 read journal.dmp)
    bool ignore_dcd = false;           // -d...
    int f10_alias = DEFAULT_F10_ALIAS; // -f10=0xHHHH
    bool relaxed_modem = false;        // -f...
    int handshake = 0;                 // -h1 / -h2
    bool image_item = false;           // -imag
    bool modem_ifc = false;            // -l
    bool templates_from_file = false;  // -mt
    int modem_timeout_ms = 10000;      // -modemtiot=N
    bool naladka = false;              // -naladka
    bool noinvite = false;             // -noinvite
    bool keep_console = false;         // -n...
    std::string service_pass;          // factory word=...
    bool sph = false;                  // -sph
    bool udb = false;                  // -udb
    std::vector<std::pair<int, std::string>> port_paths; // -port=N:PATH
    bool help = false;                                   // -h or --help: the usage, then the end
    bool version = false; // --version: the version line, then the end
    // Options that looked meant but were malformed (e.g. "-port=40:x"); the shell logs them
    // once the protocol window exists. Texts are CP866-safe (control bytes replaced).
    std::vector<std::string> rejected;
};

extern ProgramOptions options;
extern int expert_level;
extern int factory_level;

// Resets `options`, expert_level and factory_level to their defaults for the edition, then
// reads argv[1..argc-1]. The reading edition knows only -43, -W, -imag, -l and -udb (and
// -port=N:PATH); every other option is ignored there. Both know exactly "-h" and "--help"
// (the handshake options -h1 and -h2 stay what they are) and "--version". Never fails.
void parse_options(int argc, char **argv, int edition);

// The device path given for port number n (1..32) with -port=N:PATH, or empty.
std::string port_path_for(int n);
