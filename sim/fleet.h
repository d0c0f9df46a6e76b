#pragma once
// A fleet of simulated panels in one process (k480sim --connect HOST:PORT --panels N): each
// panel has its own memory, banks, journal, password, serial number and device number, and
// calls its configurator server every poll interval by TCP, answering the frames that come
// exactly as the single --connect panel does (sim/panel.h through sim/answer.h).
//
// It is built to be light: one poll() loop for every connection (no thread per panel), one
// ordered queue of timers (each panel has one entry: its next call, the end of a connection
// attempt, a delayed reply or the end of a silent connection), and nothing done for a panel
// between its calls: its journal (sim/journal_sim.h, SimJournalLive) is brought up to date
// when somebody looks at it (a request, a control command, the counts).
//
// The calls are spread over the poll interval: panel i first calls i / N of the interval after
// the start, then every interval on that schedule. A panel's home server is the one of its
// device number (device number modulo the number of servers); when it cannot be reached
// (refused, unreachable, no answer within connect_timeout_ms) the panel tries the next one in
// the list, and so on once round the list; a call that reaches none counts as failed. A
// connection ends when the server closes it, when the panel restarts or cuts it (faults), or
// when nothing came for idle_ms.
//
// Faulty panels: faulty_percent of the panels (exactly round(N * percent / 100), chosen by seed
// the same way every run) misbehave. With fault rules given (SimConfig::faults) they apply
// them, a stranger (ConnectSettings::stranger) answers text; otherwise they take, in turn, one
// of three faults: "cut" (every other call the connection is cut in the middle of the job, at
// the 3rd to 12th request), "silence" (the panel connects and answers nothing) and "stranger".
// With fault rules or a stranger but no faulty_percent, every panel is faulty.
//
// Output (say): the readiness line "k480sim ready tcp=HOST:PORT[,HOST:PORT...] panels=N
// devnum=FIRST-LAST faulty=K pid=P"; every summary_ms, when something happened, "k480sim fleet
// ..." with the totals below; with verbose one line per connection: "k480sim panel D connected
// HOST:PORT", "... refused HOST:PORT", "... cut", "... disconnected", "... heard request HH"
// (a stranger). The counts (control command "counts", and at the end) give one line per
// panel,
//     k480sim counts D fault=none calls=N connected=N failed=N failovers=N cuts=N requests=N
//         passwords=N events=N overwritten=N writes=N bank=B server=HOST:PORT
// (one line; fault none|rules|cut|silence|stranger; calls: calls begun; connected: calls
// that reached a server; failovers: of those, calls that reached another than the home
// server; cuts: connections the panel cut; requests: good request frames heard; passwords:
// password requests heard (0 is right for a stranger); events: journal records the panel
// wrote; overwritten: of those, records written over before a memory read covered them;
// writes: memory writes taken; bank: the active bank (-1 none); server: the last one
// reached, "-" none) and then the totals "k480sim fleet panels=N calls=N connected=N
// failed=N failovers=N cuts=N events=N overwritten=N".
//
// Control commands (one per line on control_fd): counts | quit | panel D COMMAND, where
// COMMAND is one of the panel's own control commands (sim/panel_control.h) or "state ...",
// "key ...", "info ..." (sim/device_state.h), run on the panel with device number D.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/engine.h"

struct FleetConfig {
    SimConfig base;                   // what every panel is (settings, rules, stranger, journal)
    std::vector<std::string> servers; // HOST:PORT, at least one
    int panels = 0;
    unsigned devnum_base = 1;           // panel i has the device number devnum_base + i
    int poll_ms = 60000;                // between two calls of a panel
    double journal_rate = 1;            // events a minute per panel
    int faulty_percent = -1;            // -1: not given
    uint64_t seed = 1;                  // the choice of the faulty panels, the events
    std::vector<std::string> passwords; // per panel: line i for panel i, the last one for the
                                        // rest; empty: base.panel.password for all
    int connect_timeout_ms = 5000;      // a connection attempt gives up after this long
    int idle_ms = 120000;               // the panel ends a connection silent this long
    int summary_ms = 60000;             // between two "k480sim fleet" lines
    bool verbose = false;               // a line per connection
};

// The counts of one panel, as its counts line gives them.
struct FleetCounts {
    unsigned devnum = 0;
    std::string fault = "none";
    int64_t calls = 0, connected = 0, failed = 0, failovers = 0, cuts = 0, requests = 0,
            passwords = 0, events = 0, overwritten = 0, writes = 0;
    int bank = -1;
    std::string server = "-";
};

struct FleetPanel;

struct SimFleet {
    FleetConfig config;
    std::vector<FleetPanel> panels;
    int wake[2] = {-1, -1}; // self-pipe: 'q' stop
    SimFleet();
    ~SimFleet();
    SimFleet(const SimFleet &) = delete;
    SimFleet &operator=(const SimFleet &) = delete;
};

// Checks the configuration, resolves the servers and makes the panels. Returns 0, or -1 with
// a message in error.
int fleet_open(SimFleet &fleet, const FleetConfig &config, std::string &error);
// Runs the fleet until a stop request or "quit"; then says the counts. control_fd (-1 none) is
// read for commands. Returns 0, or 1 when the loop failed.
int fleet_run(SimFleet &fleet, int control_fd, const std::function<void(const std::string &)> &say);
// Asks a running fleet to stop; safe from a signal handler and from another thread.
void fleet_request_stop(SimFleet &fleet);
// The counts of every panel (their journals brought up to date first).
std::vector<FleetCounts> fleet_counts(SimFleet &fleet);
// A counts line and back. fleet_parse_counts returns false when line is not a panel's counts
// line.
std::string fleet_counts_line(const FleetCounts &c);
bool fleet_parse_counts(const std::string &line, FleetCounts &out);
