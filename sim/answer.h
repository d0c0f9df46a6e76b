#pragma once
// What the simulated panel does about one good request frame: the panel's answer
// (sim/panel.h) with the fault rules (sim/faults.h) applied to it. The single panel's engine
// (sim/engine.h) and the fleet of panels (sim/fleet.h) both answer through it, so a panel
// behaves the same on either.
#include <cstdint>
#include <span>
#include <vector>

#include "sim/faults.h"
#include "sim/panel.h"

enum SimAction {
    SIM_SILENT,  // nothing goes out (no reply awaited, the fault "silence" or "lost")
    SIM_REPLY,   // bytes go out, perhaps delay_ms late
    SIM_DROP,    // the line is hung up instead of a reply (the fault "drop")
    SIM_RESTART, // the panel restarts (0x20/0x21): the traffic is forgotten
};

struct SimAnswer {
    SimAction action = SIM_SILENT;
    std::vector<uint8_t> bytes; // SIM_REPLY: the reply frame, perhaps after out-of-band bytes
                                // or noise
    int delay_ms = 0;           // SIM_REPLY: held back this long (the fault "delay")
    bool power_off = false;     // SIM_RESTART: the accumulator went off while the mains are off
    bool answered = false;      // the panel itself answered (no fault stood in for it) ...
    PanelReply reply;           // ... with this, before any fault changed it
    const FaultRule *rule = nullptr; // the fault rule that applied (nullptr none)
};

// Answers one good request frame of the panel under the rules (their counters move).
SimAnswer sim_answer(Panel &panel, std::vector<FaultRule> &rules, uint8_t code,
                     std::span<const uint8_t> payload);
