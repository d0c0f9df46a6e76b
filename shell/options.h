#pragma once
// Program-wide settings made from the command line, and the edition switch.
//
// These are plain globals owned by the shell; other modules read them.
#include <string>
#include <utility>
#include <vector>

enum Edition { EDITION_CONFIGURATOR = 0, EDITION_READER = 1 };

struct ProgramOptions {
    int edition = EDITION_CONFIGURATOR;
    bool protocol_from_24 = false;      // -43
    bool file_dialogs = true;           // -W toggles: true = the full file dialog
    bool xml_line_numbers = false;      // -X
    bool autocalibre = false;           // -autocalibre
    unsigned baud = 115200;             // -b...
    int dump = 0;                       // count of -dump (bit 0 save, bit 1 read journal.dmp)
    bool ignore_dcd = false;            // -d...
    int f10_alias = 0x2D00;             // -f10=0xHHHH
    bool relaxed_modem = false;         // -f...
    int handshake = 0;                  // -h1 / -h2
    bool image_item = false;            // -imag
    bool modem_ifc = false;             // -l
    bool templates_from_file = false;   // -mt
    int modem_timeout_ms = 10000;       // -modemtiot=N
    bool naladka = false;               // -naladka
    bool noinvite = false;              // -noinvite
    bool keep_console = false;          // -n...
    std::string service_pass;           // factory word=...
    bool sph = false;                   // -sph
    bool udb = false;                   // -udb
    std::vector<std::pair<int, std::string>> port_paths;  // -port=N:PATH
};

extern ProgramOptions options;
extern int expert_level;
extern int factory_level;
