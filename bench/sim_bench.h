#pragma once
// Shared set-up of the benchmarks that run against the panel simulator: k480sim started as a
// child on a pseudo-terminal at 115200 baud with the invite interval of the benchmark's
// argument (0, 10 or 50 ms), the program's link pointed at it (port 1, direct line) through a
// transport that counts what crosses the line, and the report of a measured time beside the
// floor the line sets.
//
// The floor of a job is the wire time of every byte that crossed the line in either direction
// (frames with their stuffing, replies, the invites read while waiting: bytes x 10 bits /
// 115200) plus one invite interval for each exchange, since the panel answers a request only
// after its next invite. Each run reports the exchange count, the wire time, the floor and
// the ratio of the measured time to the floor.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/options.h"
#include "link/link.h"
#include "protocol/blocks.h"
#include "protocol/exchange.h"
#include "sim/sim_fixture.h"

constexpr unsigned kSimBaud = 115200;

// Counts every byte that passes a transport (link_port unless told otherwise) in either
// direction, and the frames sent (one write a request). The frame layer talks through
// link_transport(), so attaching this in place of the port sees the whole exchange. Bytes
// that a purge drops before they were read are not counted. With a transport attached the
// frame layer leaves the port as it is.
struct CountingTransport : ByteTransport {
    ByteTransport *inner = &link_port;
    size_t sent = 0, received = 0, requests = 0;
    bool is_open() const override { return inner->is_open(); }
    int write(std::span<const uint8_t> bytes, int timeout_ms) override {
        int rc = inner->write(bytes, timeout_ms);
        if (rc == 0) {
            sent += bytes.size();
            requests++;
        }
        return rc;
    }
    int read(uint8_t *buffer, size_t size, size_t &got, int timeout_ms) override {
        int rc = inner->read(buffer, size, got, timeout_ms);
        received += got;
        return rc;
    }
    int purge() override { return inner->purge(); }
    int drain(int timeout_ms) override { return inner->drain(timeout_ms); }
    LineState line_state() override { return inner->line_state(); }
    void reset() { sent = received = requests = 0; }
};

struct SimBench {
    SimProcess sim;
    CountingTransport counter;
    int invite_ms = 10;
    bool ready = false;
    std::string error;

    // Starts k480sim with the invite interval and the extra options, opens the link to it
    // and, when asked, opens the password session with the configured password. On failure
    // ready stays false and error says why.
    SimBench(int invite, const std::vector<std::string> &extra, bool password) : invite_ms(invite) {
        std::vector<std::string> opts = {"--baud", std::to_string(kSimBaud), "--invite-ms",
                                         std::to_string(invite)};
        opts.insert(opts.end(), extra.begin(), extra.end());
        if (sim_start(sim, opts, error) != 0) return;
        options = ProgramOptions{};
        options.port_paths = {{1, sim.tty}};
        link_port_number = 1;
        link_mode = LINK_MODE_DIRECT;
        password_accepted = false;
        if (open_link_port(kSimBaud, 0) != 0) {
            error = "the port did not open";
            return;
        }
        link_attach_transport(&counter);
        ready = !password || open_password() == 0;
        if (!ready) error = "the password was not accepted";
    }
    ~SimBench() {
        link_attach_transport(nullptr);
        link_port.close();
        sim_stop(sim);
    }
    SimBench(const SimBench &) = delete;
    SimBench &operator=(const SimBench &) = delete;
};

// One simulator per invite interval at a time: the bench of another interval replaces it.
template <class Bench>
Bench &bench_for_invite(std::unique_ptr<Bench> &slot, int invite_ms) {
    if (!slot || slot->invite_ms != invite_ms) {
        slot.reset();
        slot = std::make_unique<Bench>(invite_ms);
    }
    return *slot;
}

// The active bank from the simulator's store: 0/1, or -1.
inline int sim_active_bank(SimProcess &sim) {
    std::string a = sim_command(sim, "peek 0000 4");
    if (a.rfind("k480sim ok 66634E", 0) != 0) return -1;
    return std::stoi(a.substr(17, 2), nullptr, 16) & 1;
}

// Wire time of bytes at the simulator's speed, in ms.
inline double sim_wire_ms(size_t bytes) {
    return (double)bytes * 10.0 * 1000.0 / kSimBaud;
}

// The counters of the runs: the bytes and requests of one run (the counter's totals divided
// by the iterations), elapsed_ms the time of all the iterations.
inline void sim_report(benchmark::State &state, const CountingTransport &total, int invite_ms,
                       double elapsed_ms) {
    double runs = state.iterations() ? (double)state.iterations() : 1.0;
    double bytes = (double)(total.sent + total.received) / runs;
    double exchanges = (double)total.requests / runs;
    double wire_ms = bytes * 10.0 * 1000.0 / kSimBaud;
    double floor_ms = wire_ms + exchanges * invite_ms;
    state.counters["exchanges"] = exchanges;
    state.counters["wire_ms"] = wire_ms;
    state.counters["floor_ms"] = floor_ms;
    if (floor_ms > 0) state.counters["ratio"] = elapsed_ms / runs / floor_ms;
    state.SetBytesProcessed((int64_t)(bytes * runs));
}

// The three invite intervals every line benchmark runs at.
#define SIM_INVITE_ARGS ArgName("invite_ms")->Arg(0)->Arg(10)->Arg(50)
