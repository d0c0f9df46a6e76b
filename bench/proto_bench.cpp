// Block transfers of the whole 32 KB store through recv_part and send_multi_part against
// the panel simulator at 115200 baud over a pseudo-terminal. Beside the measured time each
// run reports the wire time of the payload (bytes x 10 bits / 115200) and the ratio of the
// two: the cost of framing and stuffing, the invite wait before each request and the reply
// turnarounds. The simulator paces what it sends at the line speed; what it receives over
// the pseudo-terminal is not slowed down, so a write can take less than its wire time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/clock.h"
#include "protocol/blocks.h"
#include "protocol/exchange.h"
#include "shell/options.h"
#include "sim/sim_fixture.h"

namespace {

constexpr unsigned kBaud = 115200;
constexpr size_t kBytes = STORE_SIZE;  // 32 KB

struct Bench {
    SimProcess sim;
    bool ready = false;
    std::string error;
    Bench() {
        if (sim_start(sim, {"--baud", std::to_string(kBaud), "--invite-ms", "10"}, error) != 0) return;
        options = ProgramOptions{};
        options.port_paths = {{1, sim.tty}};
        link_port_number = 1;
        link_mode = LINK_MODE_DIRECT;
        if (open_link_port(kBaud, 0) != 0) {
            error = "the port did not open";
            return;
        }
        ready = open_password() == 0;
        if (!ready) error = "the password was not accepted";
    }
    ~Bench() {
        link_port.close();
        sim_stop(sim);
    }
};

Bench &bench() {
    static Bench b;
    return b;
}

// Wire time of one transfer and measured time / wire time.
void report(benchmark::State &state, size_t bytes, int64_t elapsed_ms) {
    double wire = (double)bytes * 10.0 / kBaud;
    state.counters["wire_s"] = wire;
    if (state.iterations()) state.counters["ratio"] = elapsed_ms / 1000.0 / (double)state.iterations() / wire;
    state.SetBytesProcessed((int64_t)(bytes * state.iterations()));
}

void BM_RecvPart32K(benchmark::State &state) {
    Bench &b = bench();
    if (!b.ready) return state.SkipWithError(b.error.c_str());
    std::vector<uint8_t> buf(kBytes);
    int64_t start = mono_ms();
    for (auto _ : state) {
        int rc = recv_part(CMD_READ_MEMORY, buf, kBytes, 0);
        if (rc) return state.SkipWithError("recv_part failed");
    }
    report(state, kBytes, mono_ms() - start);
}

void BM_SendMultiPart32K(benchmark::State &state) {
    Bench &b = bench();
    if (!b.ready) return state.SkipWithError(b.error.c_str());
    std::vector<uint8_t> data(kBytes);
    for (size_t i = 0; i < kBytes; i++) data[i] = (uint8_t)(i * 31);
    int64_t start = mono_ms();
    for (auto _ : state) {
        int rc = send_multi_part(data, 0);
        if (rc) return state.SkipWithError("send_multi_part failed");
    }
    report(state, kBytes, mono_ms() - start);
}

} // namespace

// The write goes first, so that the read moves the same bytes (few of them need stuffing).
BENCHMARK(BM_SendMultiPart32K)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RecvPart32K)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK_MAIN();
