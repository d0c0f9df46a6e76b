#pragma once
// The fleet's configurations and the model: a configuration file or a text from the database
// is loaded into the model (the standard settings first, as every load), for the write checks
// and for decoding events through a panel's own loops, keys and modules. This is all the fleet
// commands need of the configuration layers; everything they show goes through the work log.
#include <string>

// A configuration file as the fleet keeps it: as the program writes it, with an empty panel
// password (the password is sealed apart, fleet/store.h).
struct LoadedConfig {
    int devnum = 0;
    bool hex_number = false; // the device number is written in hexadecimal
    std::string password;    // the configuration's panel password (CP866, "" none)
    std::string text;        // UTF-8, without the password
};

// Results of the loads.
constexpr int CONFIG_LOADED = 0;
constexpr int CONFIG_REFUSED = 1; // not a configuration the program can take (reported)
constexpr int CONFIG_FAILED = 2;  // the file or the standard settings cannot be read

// Loads a configuration file (native path) into the model (with its password). Messages go
// to the work log.
int load_config_file(const std::string &path, LoadedConfig &out);
// Loads a configuration text the fleet keeps (UTF-8 XML) into the model and gives it its panel
// password (CP866); "" loads the standard settings alone.
int load_config_text(const std::string &utf8, const std::string &password = "");
// True when the configuration in the model writes its device number in hexadecimal.
bool model_hex_number();
// Runs the write checks on the model, as a write into the panel runs them before it sends
// anything. Returns 0 when the configuration may be written, 1 when refused (reported).
int run_write_checks();
// True when the text is well-formed UTF-8.
bool is_utf8(const std::string &text);
