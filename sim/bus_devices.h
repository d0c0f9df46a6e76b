#pragma once
// The devices on the simulated panel's internal bus, as the panel's bus manager reports them:
// addressable expanders QA-3L and QA-3R, radio expanders QR-5 (SOLVANE too) and QR-6, the bus
// loop expander QB-7, LCD keypads and touch keypads. Each device has an address, a class code,
// a firmware version and the state block its kind sends; it can be renumbered and it answers
// the bus sub-commands of its kind (0x06). Beside the requests to the devices the panel keeps
// the packet counters of its bus manager (0x2A), lists the devices it has on its bus (0x3E),
// passes peripheral firmware to a device through its loader (0x07 / 0x08), and lets its
// processor memory be read (0x37).
//
// Devices come from --bus ADDR:KIND[:N[:M]] (repeatable) and the control command "bus ...";
// sim/README.txt lists both.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct Panel;
struct PanelReply;

// One loop of a QB-7 bus expander (the 6-byte record of its state block).
struct SimBusLoop {
    uint16_t value = 470; // hundredths of a kilo-ohm
    uint8_t number = 0, type = 0, state = 0, partition = 1;
};

struct SimBusDevice {
    uint8_t address = 0;           // 1..127 (0: a "clean" device without a number)
    uint8_t sub = 0;               // touch keypads: the sub-address behind address 127
    uint8_t cls = 0;               // class code (protocol/commands.h BUS_CLASS_*)
    uint8_t status = 1;            // in the bus list (0x3E): 1 works, 2 problems, else not
    std::string version;           // firmware version text
    uint8_t flags = 0;             // controller flags of the state block
    uint8_t tamper = 0;            // tamper byte
    uint8_t fire = 0, guard = 0;   // detectors / zones: fire ones first
    std::vector<uint8_t> zones;    // one state byte per detector or zone
    std::vector<uint8_t> levels;   // radio: signal level per zone (and special device)
    std::vector<uint8_t> bound;    // radio: 1 per zone (and special device) that is bound
    std::vector<uint8_t> specials; // QR-6: the special devices' state bytes
    std::vector<SimBusLoop> loops; // QB-7
    bool programming = false, testing = false, binding = false, indication = false;
    int error_next = -1;   // the next request gets the error byte 0x80 + this
    bool raw_next = false; // the next state read answers raw as it is
    std::vector<uint8_t> raw;
};

struct SimBus {
    std::vector<SimBusDevice> devices;
    bool subaddress_open = false; // touch keypads take a new sub-address (0xF2 .. 0xF3)
    uint32_t counters[4] = {};    // sent, answered, not answered in time, bad
    uint8_t filter = 0;           // count only this address (0: all)
    // The peripheral loader.
    bool loading = false;
    uint32_t load_size = 0;
    uint8_t load_device = 0;
    uint32_t load_next = 0;
    std::vector<uint8_t> load_data;
    int loader_status = -1; // a status for a later loader request (-1 none)
    int loader_after = 0;   // ... after this many more
};

// Parses "ADDR:KIND[:N[:M]]" (KIND qa3l, qa3r, qb7, qr5, qr5s, qr6, kp, kt9, anon, or a class
// code). Returns 0 with the device in its initial state, or -1 with a message in error.
int sim_bus_parse(const std::string &spec, SimBusDevice &out, std::string &error);
// The byte of the processor memory at address (a fixed pattern; sim/README.txt gives it).
uint8_t sim_cpu_byte(uint32_t address);

// Answers of the bus commands (panel_answer() calls them): 0x06, 0x2A, 0x3E, 0x07, 0x08 and
// 0x37. Never fail; a malformed request gets no reply and an "ignored" line in the write log.
PanelReply sim_bus_answer(Panel &panel, uint8_t command, std::span<const uint8_t> request);

// Runs a control command "bus ..." (rest without "bus "). Returns 0 with answer
// "k480sim ok ...", or -1 with "k480sim error ...".
int sim_bus_command(Panel &panel, const std::string &rest, std::string &answer);
