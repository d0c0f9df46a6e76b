#pragma once
// The simulated panel itself: its 32 KB configuration store, identity, password, status and
// partitions, and the answer to one request. Nothing here knows about lines or timing; the
// engine (sim/engine.h) receives request frames, asks panel_answer() what to send back and
// sends it.
//
// Usage: fill PanelSettings, call panel_init(), then panel_answer() for every good request
// frame. The store can be loaded from and saved to a file of exactly 32768 bytes. Every
// change that the configurator makes (memory writes, profile switch, time, keys, restart)
// is recorded in Panel::writes as one line of text, and appended to the write log file
// when one is open.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "protocol/commands.h"
#include "sim/audio_sim.h"
#include "sim/bus_devices.h"
#include "sim/device_state.h"

// Settings of the panel, from the command line.
struct PanelSettings {
    std::string password = "70968";  // password of the default store and of a panel
                                     // without a valid configuration (at most 8)
    uint16_t device_number = 0x0480; // identity u16 at offset 0
    uint8_t identity_flags =
        0x07; // identity byte 2: firmware generation 4, every feature (bit 2: hex number)
    std::string model = "K480 V.4.12";    // identity model text, CP1251
    std::string serial = "1234567890128"; // 13 digits at 0x7FA0; empty = none (0xFF)
    uint32_t armed = 0;                   // bit n-1: partition n armed
    bool blank = false;                   // store erased: no "fcN", no directory
    bool loader_fast = false;             // status bit 2: the loader runs at the working speed
    PanelLive live;                       // loops, power, channels, key reader... at start
    std::vector<SimBusDevice> bus;        // the devices on the panel's bus at start
};

// What the panel sends back for one request.
struct PanelReply {
    bool send = false; // false: the panel stays silent (no reply awaited or unknown)
    uint8_t code = 0;  // reply code: the command, or REPLY_REFUSED
    std::vector<uint8_t> payload;
    bool restart = false;   // the request restarted the panel (0x20/0x21)
    bool power_off = false; // ... and the panel stays off until the mains come back
};

struct Panel {
    PanelSettings settings;
    std::vector<uint8_t> store;       // STORE_SIZE bytes
    bool logged_in = false;           // a good password was given since the last restart
    PanelLive live;                   // live states (sim/device_state.h)
    SimBus bus;                       // the devices on its bus (sim/bus_devices.h)
    std::vector<uint8_t> cipher_keys; // last keys written with 0x0F (empty: factory keys)
    std::string clock_text;           // last text of the set-time command
    std::vector<std::string> writes;  // the write log of this run
    SimAudio audio;                   // the audio bank reception (sim/audio_sim.h)
    FILE *write_log = nullptr;        // appended to when open (not owned)
};

// Directory (header) of an empty configuration in bank 0 or 1, with its CRC (38 bytes).
// Never fails (the bank number is taken modulo 2).
std::vector<uint8_t> panel_empty_directory(int bank);
// Lays an empty configuration into bank (0 or 1): its directory, and general settings
// with the format version, device number, type, password and protection; the other
// sections zero. The signature is left alone. Never fails.
void panel_lay_empty_bank(Panel &panel, int bank);
// Resets the panel: the store to its default contents (signature "fcN", bank 0 active with
// an empty configuration whose general settings hold the format version 404, the device
// number, the password and protection; the serial number) or erased (0xFF) when
// settings.blank is set.
void panel_init(Panel &panel, const PanelSettings &settings);
// Answers one good request frame (command code and payload as received). Never fails; a
// malformed request gets no reply and a line on the write log.
PanelReply panel_answer(Panel &panel, uint8_t command, std::span<const uint8_t> payload);

// A reply with code and payload, for the answers of sim/device_state.cpp.
PanelReply panel_reply(uint8_t code, std::vector<uint8_t> payload = {});
// No reply to a malformed request, with "ignored HH why" in the write log.
PanelReply panel_ignore(Panel &panel, uint8_t command, const char *why);
// Adds line to the write log (Panel::writes and the write log file when one is open).
void panel_record(Panel &panel, const std::string &line);

// Loads the store from path. Returns 0, or -1 with a message in error (the store is then
// unchanged) when the file cannot be read or is not exactly STORE_SIZE bytes.
int panel_load_store(Panel &panel, const std::string &path, std::string &error);
// Saves the store to path through a temporary file and rename. Returns 0 or -1 with error.
int panel_save_store(const Panel &panel, const std::string &path, std::string &error);

// The password the panel asks for: `passw` of the active configuration's general
// settings when the active bank's directory is good, else settings.password.
std::string panel_password(const Panel &panel);
// The active bank from the signature: 0 or 1, or -1 when the store holds no "fcN".
int panel_active_bank(const Panel &panel);
// True when any partition is armed.
inline bool panel_armed(const Panel &panel) {
    return panel.settings.armed != 0;
}
