#pragma once
// Test helper: k480sim as the program's port 1 (a direct line at 115200 baud, 20 ms invites),
// opened, with no password accepted yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/options.h"
#include "link/link.h"
#include "link/ports.h"
#include "protocol/exchange.h"
#include "sim/sim_fixture.h"

inline void start_sim_as_port1(SimProcess &sim, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> opts = {"--invite-ms", "20"};
    opts.insert(opts.end(), extra.begin(), extra.end());
    std::string error;
    ASSERT_EQ(sim_start(sim, opts, error), 0) << error;
    options.port_paths = {{1, sim.tty}};
    port_table_rescan();
    link_port_number = 1;
    link_mode = LINK_MODE_DIRECT;
    password_accepted = false;
    ASSERT_EQ(open_link_port(115200, 0), 0);
}

// Closes the port, forgets the simulator's path and stops the simulator.
inline void stop_sim_as_port1(SimProcess &sim) {
    link_port.close();
    link_port_number = 0;
    options.port_paths.clear();
    port_table_rescan();
    sim_stop(sim);
}
