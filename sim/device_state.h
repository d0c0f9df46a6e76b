#pragma once
// The simulated panel's live states, as its service commands report them: loops and tampers
// (0x24), communication channels (0x26) and GSM level (0x27), power sources (0x29),
// temperature (0x3B), partitions (0x3C), the key reader (0x2D) and the information block of
// the memory estimate (0x0A); and the write-once serial number at 0x7FA0.
//
// The loops are those of the active configuration (or the ones given with --loops); each
// shows "armed" while its partition is armed and "disarmed" otherwise, unless a state was
// set for it. Everything can be changed while the panel runs with the control commands
//     state loop N STATE [VALUE[?]] | state loop N auto | state loops auto
//     state tamper N open|closed    | state outputs HEX
//     state mains on|off | state battery MV|none | state ext MV|none | state int MV
//     state channel phone|gsm|lan auto|off|ok|fault | state sim a|b | state gsm LEVEL
//     state temperature DEGREES|lost
//     key HEX[,FLAGS] | key hold HEX[,FLAGS] | key none
//     info W0,W1,...,W10
// and the same "state ..." texts given at start with --state (sim/README.txt lists the
// state names and the values chosen for what the panel's documents leave open).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct Panel;
struct PanelReply;

// Reason byte of the refusal (0x43) of a write into a serial number area that is taken.
constexpr uint8_t SIM_REFUSE_SERIAL = 'S';

// A loop given on the command line (--loops N:TYPE:PARTITION,...).
struct SimLoopDef {
    uint8_t number = 0, type = 0, partition = 0;
};

// A state set for one loop.
struct SimLoopSetting {
    uint8_t number = 0;
    int state = 0;         // 0..127
    int value = -1;        // measured value; -1: the value that goes with the state
    bool doubtful = false; // bit 7 of the state byte: the value is not trustworthy
};

enum SimChannel : int {
    SIM_CHANNEL_AUTO = -1,
    SIM_CHANNEL_OFF = 0,
    SIM_CHANNEL_OK = 1,
    SIM_CHANNEL_FAULT = 2
};

struct PanelLive {
    bool loops_given = false; // loops replaces the configuration's loops
    std::vector<SimLoopDef> loops;
    std::vector<SimLoopSetting> loop_states;
    uint8_t tampers_open = 0; // bit i: tamper i + 1 open
    uint16_t outputs = 0;     // external outputs word after the loop records
    bool mains = true;
    int v_int = 13650; // mV, while on mains
    int v_bat = 13200; // mV; -1 no battery
    int v_ext = -1;    // mV of the external supply; -1 none fitted
    int channel[3] = {SIM_CHANNEL_AUTO, SIM_CHANNEL_AUTO, SIM_CHANNEL_AUTO}; // phone, GSM, LAN
    bool sim_b = false;                                                      // SIM B active
    int gsm_signal = 20;                                                     // 0..31 (-73 dBm)
    int temperature = 21;                                                    // degrees Celsius
    bool temperature_lost = false; // the sensor does not answer
    uint16_t info[11] = {9000, 2400, 600, 900, 700, 300, 24, 40, 60, 80, 50};
    // Key reader.
    bool key_held = false; // the key lies at the reader: every read gets it
    bool key_once = false; // a key was presented: the next read gets it
    uint32_t key_code = 0;
    int key_flags = -1;       // fifth reply byte, -1 none
    bool key_waiting = false; // a read request waits for a key
    int64_t key_wait_since_ms = 0;
};

// Answers of the service commands (panel_answer() calls them). Never fail; a malformed
// request gets no reply and an "ignored" line in the write log.
PanelReply sim_loop_states(Panel &panel, std::span<const uint8_t> request);
PanelReply sim_channel_states(const Panel &panel);
PanelReply sim_gsm_level(const Panel &panel);
PanelReply sim_power(const Panel &panel);
PanelReply sim_temperature(Panel &panel, std::span<const uint8_t> request);
PanelReply sim_partition_states(const Panel &panel);
PanelReply sim_information(const Panel &panel);
// The key read: answered at once when a key is at the reader, else no reply now (the
// reply goes out when a key is presented, see sim_state_command).
PanelReply sim_read_key(Panel &panel, std::span<const uint8_t> request);

// Checks a memory write against the serial number area 0x7FA0..0x7FAC: the panel takes a
// number only into an erased area, only 13 digits with a good check digit, and an erase
// (0xFF) always. Returns 0 when the write may go on, or -1 after writing a "serial refused"
// line into the write log (the caller refuses the request). An accepted number is logged
// as "serial DIGITS".
int sim_serial_write(Panel &panel, unsigned address, std::span<const uint8_t> data);

// Runs a state, key or info command (text without its leading verb in rest). Returns 0
// with answer filled ("k480sim ok ..."), or -1 with answer "k480sim error ...". When a
// presented key completes a waiting read, deliver receives the reply to send.
// Works on the live states alone, so --state can use it before the panel exists.
int sim_state_command(PanelLive &live, const std::string &verb, const std::string &rest,
                      std::string &answer, PanelReply &deliver);
// Parses --loops "N:TYPE:PARTITION,...". Returns 0, or -1 when malformed.
int sim_parse_loops(const std::string &text, std::vector<SimLoopDef> &out);
// Parses --key "HEX[,FLAGS]". Returns 0, or -1 when malformed.
int sim_parse_key(const std::string &text, uint32_t &code, int &flags);
// Parses --info "W0,...,W10". Returns 0, or -1 when malformed.
int sim_parse_info(const std::string &text, uint16_t (&words)[11]);
