#pragma once
// The fleet's secrets: the panels' passwords are sealed (libsodium's secretbox: XSalsa20 and
// Poly1305) with a key kept in a file outside the database, so that a copy of the database
// alone gives no password away. The password must reach the panel as it is, so it cannot be
// hashed; it is opened only in the worker that gives it to the panel, and never written into
// any output, log or message.
//
// The key file: 64 hexadecimal digits and a line end, a regular file of the user readable by
// no one else (0600); default $XDG_CONFIG_HOME/k480fleet/fleet.key (~/.config/... without
// XDG_CONFIG_HOME), made at the first `panel add`. Servers of one fleet share one key file.
// The database keeps a check value sealed with the key, so that another key is told at once
// instead of sealing passwords no server of the fleet could open.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t FLEET_KEY_SIZE = 32;

// The key; wiped when it goes.
struct FleetKey {
    std::array<uint8_t, FLEET_KEY_SIZE> bytes{};
    FleetKey() = default;
    FleetKey(const FleetKey &) = delete;
    FleetKey &operator=(const FleetKey &) = delete;
    ~FleetKey();
};

enum KeyResult { KEY_OK = 0, KEY_MISSING = 1, KEY_BAD = 2 };

// The default key file (native path; "" when neither XDG_CONFIG_HOME nor HOME is set).
std::string default_key_path();
// Reads the key file. KEY_MISSING: there is none; KEY_BAD: it is not a regular file of the
// user readable by it alone, or holds no key (the reason in error, CP866).
KeyResult load_key(const std::string &path, FleetKey &key, std::string &error);
// Makes a new key file (and its folder, 0700) with a random key. KEY_BAD when it cannot
// (a file is there already, or the folder cannot be made).
KeyResult create_key(const std::string &path, FleetKey &key, std::string &error);

// The check value of a key, and whether a check value belongs to the key.
std::vector<uint8_t> key_check(const FleetKey &key);
bool key_matches(const FleetKey &key, const std::vector<uint8_t> &check);

// Seals a panel's password (the device number is sealed with it, so that a box moved to
// another panel does not open there).
std::vector<uint8_t> seal_password(const FleetKey &key, int devnum, const std::string &password);
// Opens it. Returns 0 with the password, or 1 (a box of another key or panel, or damaged).
int open_password(const FleetKey &key, int devnum, const std::vector<uint8_t> &box,
                  std::string &password);

// Wipes a text that held a secret.
void wipe(std::string &secret);

// Reads the first line of a file that holds a secret: a regular file of the user readable by
// no one else, at most 4096 bytes. Returns 0 with the line (without its end and trailing
// blanks), or 1 with the reason (CP866) in error.
int read_secret_first_line(const std::string &path, std::string &line, std::string &error);

// Bytes as lower-case hexadecimal, and back (false for a text that is not pairs of digits).
std::string to_hex(const uint8_t *bytes, size_t n);
bool from_hex(const std::string &text, std::vector<uint8_t> &bytes);

// SHA-256 of a text, lower-case hexadecimal.
std::string sha256_hex(const std::string &text);
