#pragma once
// Shared set-up of the benchmarks that run against the panel simulator: k480sim started as a
// child on a pseudo-terminal at 115200 baud with a short invite interval, the program's link
// pointed at it (port 1, direct line), and the report of a measured time beside the wire time
// of the bytes moved (10 bits a byte at 115200) with the ratio of the two.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "protocol/blocks.h"
#include "protocol/exchange.h"
#include "base/options.h"
#include "sim/sim_fixture.h"

constexpr unsigned kSimBaud = 115200;

struct SimBench {
    SimProcess sim;
    bool ready = false;
    std::string error;

    // Starts k480sim with the extra options, opens the link to it and, when asked, opens the
    // password session with the configured password. On failure ready stays false and error
    // says why.
    SimBench(const std::vector<std::string> &extra, bool password) {
        std::vector<std::string> opts = {"--baud", std::to_string(kSimBaud), "--invite-ms", "10"};
        opts.insert(opts.end(), extra.begin(), extra.end());
        if (sim_start(sim, opts, error) != 0) return;
        options = ProgramOptions{};
        options.port_paths = {{1, sim.tty}};
        link_port_number = 1;
        link_mode = LINK_MODE_DIRECT;
        if (open_link_port(kSimBaud, 0) != 0) {
            error = "the port did not open";
            return;
        }
        ready = !password || open_password() == 0;
        if (!ready) error = "the password was not accepted";
    }
    ~SimBench() {
        link_port.close();
        sim_stop(sim);
    }
    SimBench(const SimBench &) = delete;
    SimBench &operator=(const SimBench &) = delete;
};

// Wire time of bytes at the simulator's speed (or at baud), in ms.
inline double sim_wire_ms(size_t bytes, unsigned baud = kSimBaud) { return (double)bytes * 10.0 * 1000.0 / baud; }

// Beside the Time column: the wire time of one run in ms and time / wire time; elapsed_ms is
// the time of all the iterations, bytes those of one, baud the line's speed.
inline void sim_report(benchmark::State &state, size_t bytes, double elapsed_ms, unsigned baud = kSimBaud) {
    double wire_ms = sim_wire_ms(bytes, baud);
    state.counters["wire_ms"] = wire_ms;
    if (state.iterations() && wire_ms > 0)
        state.counters["ratio"] = elapsed_ms / (double)state.iterations() / wire_ms;
    state.SetBytesProcessed((int64_t)(bytes * state.iterations()));
}
