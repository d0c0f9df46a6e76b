// The whole write and read of the largest configuration over the configurator server: k480sim
// started as the panel's TCP client of the server on 127.0.0.1, found with "Сервер" (the port
// dialog answered by the bench), and device_write / device_read run over the accepted
// connection. Each run reports its exchanges, the bytes that crossed the connection, their time
// at the 9600 baud of a GSM data call (10 bits a byte) and the ratio of the measured time to it:
// how the frame layer and the server fare against the line the same job takes over a call.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/full_config.h"
#include "bench/sim_bench.h"
#include "device/device.h"
#include "link/link.h"
#include "protocol/server_link.h"

namespace {

constexpr unsigned kCallBaud = 9600;

int bench_port = 0;

bool bench_port_dialog(int &port, std::string &address) {
    port = bench_port;
    address = "127.0.0.1";
    return true;
}

// The panel connected to the server with the configuration loaded, the connection counted.
struct RemoteBench {
    FullConfig config;
    std::string error;
    SimProcess sim;
    bool started = false;
    CountingTransport counter;

    RemoteBench() {
        if (!config.load()) {
            error = config.error;
            return;
        }
        bench_port = sim_free_port();
        std::string target = "127.0.0.1:" + std::to_string(bench_port);
        if (sim_start(sim,
                      {"--connect", target, "--reconnect-ms", "20", "--password-file",
                       config.password_file(), "--device-number", config.device_number()},
                      error) != 0)
            return;
        started = true;
        options = ProgramOptions{};
        server_link_install();
        server_link_ui = ServerLinkUi{};
        server_link_ui.port_dialog = bench_port_dialog;
        ServerLinkTimes times = server_link_times();
        times.server.accept_step_ms = 50;
        if (start_server_link(times) != LINK_SERVER) {
            error = bench_why("the panel did not connect");
            return;
        }
        counter.inner = &server_sockets.connection;
        link_attach_transport(&counter);
        bench_quiet_device_ui();
    }
    ~RemoteBench() {
        link_attach_transport(nullptr);
        server_shutdown();
        if (started) sim_stop(sim);
    }
};

std::unique_ptr<RemoteBench> remote_slot;
RemoteBench &remote_bench() {
    if (!remote_slot) remote_slot = std::make_unique<RemoteBench>();
    return *remote_slot;
}

// The counters of the runs: exchanges and bytes of one run, their wire time at the call's
// 9600 baud, and the ratio of the measured time of one run to it.
void remote_report(benchmark::State &state, const CountingTransport &total, double elapsed_ms) {
    double runs = state.iterations() ? (double)state.iterations() : 1.0;
    double bytes = (double)(total.sent + total.received) / runs;
    double call_ms = bytes * 10.0 * 1000.0 / kCallBaud;
    state.counters["exchanges"] = (double)total.requests / runs;
    state.counters["bytes"] = bytes;
    state.counters["call_wire_ms"] = call_ms;
    if (call_ms > 0) state.counters["ratio_to_call"] = elapsed_ms / runs / call_ms;
    state.SetBytesProcessed((int64_t)(bytes * runs));
}

// The whole write over TCP; each run switches the panel to the other bank.
void BM_ServerWriteFull(benchmark::State &state) {
    RemoteBench &b = remote_bench();
    if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
    double elapsed_ms = 0;
    b.counter.reset();
    for (auto _ : state) {
        int before = sim_active_bank(b.sim);
        bool ok = timed_run(
            state, [] { return device_write(1) == 0; }, elapsed_ms);
        if (!ok || before < 0 || sim_active_bank(b.sim) != 1 - before)
            return state.SkipWithError(bench_why("the write did not switch the bank").c_str());
    }
    remote_report(state, b.counter, elapsed_ms);
}

// The whole read of the active configuration over TCP (after the writes above).
void BM_ServerReadFull(benchmark::State &state) {
    RemoteBench &b = remote_bench();
    if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
    if (sim_active_bank(b.sim) < 0 || device_write(1) != 0)
        return state.SkipWithError(bench_why("the configuration was not written first").c_str());
    uint16_t id = general_settings.id;
    double elapsed_ms = 0;
    b.counter.reset();
    for (auto _ : state) {
        bool ok = timed_run(
            state, [] { return device_read() == 0 && config_state == 1; }, elapsed_ms);
        if (!ok || general_settings.id != id)
            return state.SkipWithError(bench_why("the read failed").c_str());
    }
    remote_report(state, b.counter, elapsed_ms);
}

} // namespace

BENCHMARK(BM_ServerWriteFull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_ServerReadFull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The error log that clearVars opened is removed at the end.
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remote_slot.reset();
    error_log_close(true);
    return 0;
}
