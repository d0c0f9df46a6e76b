#pragma once
// The panel simulator's engine: one panel (sim/panel.h) behind one line (sim/line.h).
//
// The engine receives request frames with the shared frame receiver, answers them through
// panel_answer(), applies the fault rules (sim/faults.h), sends the invite while the line is
// idle (never between a request and its reply) and paces everything it sends at the line
// speed (one byte per 10 bit times). It runs in one loop that waits in poll(); nothing spins.
//
// Usage (the k480sim program, or a test in a thread):
//     SimEngine sim;
//     if (sim_open(sim, config, error) != 0) ...;       // loads the memory, opens the line
//     sim_run(sim, control_fd, say);                     // until sim_request_stop() or "quit"
// sim_run first says the readiness line "k480sim ready link=PATH baud=N pid=P" and then one
// line per event ("k480sim line PATH" after a dropped line, the events of a modem or a TCP
// connection (sim/modem.h, sim/tcp_client.h) as "k480sim EVENT", "k480sim restart" after a restart
// command, when the memory file has been saved; "k480sim off" when 0x21 stopped a panel
// that has no mains) and per control command
// ("k480sim ok ..." / "k480sim error ..."). Control commands, one per line on control_fd:
//     save | fault RULE | faults off | arm N,N... | arm none | logout
//     peek ADDR LEN | poke ADDR HEX | journal KIND | quit
//     state ... | key ... | info ... (sim/device_state.h)
//     bank N empty | bank N spoil | serial DIGITS|none | writes | dial RESULT[:N] (modem)
//     loader | loader status | loader leave | loader fault RULE | loader faults off | audio
//     (sim/loader.h)
// (ADDR in hexadecimal). On its way out sim_run saves the memory when a memory file is set.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "sim/faults.h"
#include "sim/line.h"
#include "sim/loader.h"
#include "sim/modem.h"
#include "sim/panel.h"
#include "sim/tcp_client.h"

struct SimConfig {
    PanelSettings panel;
    unsigned baud = 115200;  // the panel's line speed
    std::string link_path;   // symbolic link to the pseudo-terminal ("" none)
    std::string tcp_target;  // HOST:PORT: connect to a configurator server instead
    ConnectSettings connect; // ... how (sim/tcp_client.h)
    bool modem = false;      // a GSM modem in front of the panel (sim/modem.h)
    ModemSettings modem_settings;
    std::string memory_path;    // memory file: loaded at start when it exists, saved at end
    std::string journal;        // event journal to lay into the memory (sim/journal_sim.h), "" none
    std::string write_log_path; // write log file, appended to ("" none)
    int invite_ms = 100;        // interval of the invite while idle
    bool invite = true;         // false: the panel never sends the invite
    int restart_ms = 500;       // after a restart command the panel hears and sends
                                // nothing for this long
    std::vector<FaultRule> faults;
    SimLoaderConfig loader; // the firmware loader (sim/loader.h)
    bool verbose = false;   // one line per request on stderr
};

struct SimEngine {
    SimConfig config;
    Panel panel;
    std::unique_ptr<SimLine> line;
    FILE *write_log = nullptr;
    int wake[2] = {-1, -1}; // self-pipe: 'q' stop, 's' save

    FrameReceiver rx;
    int64_t last_rx_us = 0;  // time of the last byte of a frame in progress
    std::vector<uint8_t> tx; // bytes waiting to go out
    size_t tx_done = 0;
    int64_t tx_start_us = 0;      // pacing: when the current burst began
    size_t tx_burst = 0;          // pacing: bytes sent in the current burst
    bool replying = false;        // tx holds a reply: no invite until it is out
    std::vector<uint8_t> delayed; // a reply held back by a delay fault
    int64_t delayed_due_us = -1;
    int64_t next_invite_us = 0;
    int64_t quiet_until_us = 0; // restarting: the panel hears nothing before this
    bool off = false;           // stopped with its accumulator off and no mains: hears
                                // and sends nothing until "state mains on"
    std::string control_buffer;
    SimLoader loader; // the firmware loader (sim/loader.h)

    SimEngine();
    ~SimEngine();
    SimEngine(const SimEngine &) = delete;
    SimEngine &operator=(const SimEngine &) = delete;
};

// Sets the panel up from config (the memory file is loaded when it exists), opens the write
// log and the line. Returns 0, or -1 with a message in error.
int sim_open(SimEngine &sim, const SimConfig &config, std::string &error);
// Runs until a stop request, a "quit" command or a line that cannot be made again. say gets
// every line for the controlling side (without line end). control_fd (-1 none) is read for
// commands. Returns 0, or 1 when the line failed or the memory could not be saved.
int sim_run(SimEngine &sim, int control_fd, const std::function<void(const std::string &)> &say);
// Asks a running engine to stop / to save its memory; safe from a signal handler and from
// another thread.
void sim_request_stop(SimEngine &sim);
void sim_request_save(SimEngine &sim);
// Runs one control command. Returns the answer line ("k480sim ok ..." or "k480sim error ...");
// sets stop for "quit".
std::string sim_control(SimEngine &sim, const std::string &command, bool &stop);
// Reads what came on the control descriptor fd and runs each whole line of it (without its
// line end; empty lines skipped); buffer keeps a line not yet ended. Returns 0, or -1 when the
// controlling side went away.
int sim_read_control(int fd, std::string &buffer,
                     const std::function<void(const std::string &)> &run);
// Queues bytes to go out at the line speed (the loader's answers and the console's text).
void sim_send(SimEngine &sim, std::span<const uint8_t> bytes, int64_t now_us);
// Forgets the traffic in both directions; the panel then hears nothing for quiet_ms and sends
// its invite again after that (a restart).
void sim_restart_quiet(SimEngine &sim, int64_t now_us, int quiet_ms);
// Saves the memory to the memory file. Returns 0 or -1 with error (also when none is set).
int sim_save(SimEngine &sim, std::string &error);
