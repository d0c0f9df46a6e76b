#pragma once
// The control commands that concern the panel alone (its memory, rules, partitions, bus and
// write log), shared by the single panel's engine (sim/engine.h) and the fleet's "panel
// DEVNUM COMMAND" (sim/fleet.h):
//     fault RULE | faults off | journal KIND | logout | arm N,N... | arm none
//     peek ADDR LEN | poke ADDR HEX | bank N empty | bank N spoil | serial DIGITS|none
//     bus ... | cpu ADDR LEN | writes
// (ADDR in hexadecimal).
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/panel.h"

// Runs the command verb with its arguments rest on the panel and its fault rules. Returns the
// answer ("k480sim ok ..." or "k480sim error ..."), or "" when verb is not one of these.
std::string sim_panel_control(Panel &panel, std::vector<FaultRule> &faults, const std::string &verb,
                              const std::string &rest);
