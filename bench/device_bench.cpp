// The configuration image as pure functions: the write checks with the image build, and the
// image taken back into the model, for a large configuration (60 loops with own messages,
// keys with names, five recipients with phones).
//
// Then the whole commands against the panel simulator at 115200 baud over a pseudo-terminal:
// device_write and device_read of the largest configuration (tests/xmlcfg/data/full.xml), at
// invite intervals of 0, 10 and 50 ms. Beside the measured time of one command each run
// reports its exchanges, the wire time of every byte that crossed the line and the floor
// (bench/sim_bench.h), and the ratio of the time to the floor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "bench/full_config.h"
#include "bench/sim_bench.h"
#include "device/device.h"
#include "device/device_ui.h"
#include "device/image.h"
#include "device/write_checks.h"
#include "model/checks.h"
#include "model/config.h"
#include "base/log.h"
#include "xmlcfg/xmlcfg.h"

namespace {

void large_config() {
    clearVars();
    config_state = 1;
    general_settings.phone_check_period = 1;
    general_settings.gsm_gain_level = 6;
    for (int n = 10; n < 70; n++) {
        LoopRecord &l = loop_table[n];
        l.type = 2;
        l.id = (uint8_t)n;
        l.group = (uint8_t)(n / 10);
        l.partition = (uint8_t)(1 + n % 10);
        l.flags = LF_ONBUS;
        l.own_msg[0] = pool_add("Шлейф " + std::to_string(n));
    }
    for (int k = 0; k < KEYS; k++) {
        keys[k].code = 0x100000u + (uint32_t)k;
        keys[k].partition = ALL_PARTITIONS;
        keys[k].name = (uint8_t)key_names.add("Ключ " + std::to_string(k));
    }
    for (int r = 1; r <= RECIPIENTS; r++) {
        recpt[r - 1] = {ALL_PARTITIONS, 0, 0, (uint8_t)r, (uint8_t)r, 5, 0};
        DirectionRecord &d = log_channel[r - 1];
        d.recipient = (uint8_t)r;
        d.proto = 0;
        for (int i = 0; i < 4; i++)
            phone_lists[r - 1][0].add("8495000000" + std::to_string(r * 10 + i));
    }
}

void BM_CheckAndBuild(benchmark::State &state) {
    large_config();
    ConfigImage img;
    for (auto _ : state) {
        joinall();
        write_checks();
        build_image(1, img);
        benchmark::DoNotOptimize(img.loops.data());
    }
    state.SetBytesProcessed(state.iterations() * image_length(img));
}
BENCHMARK(BM_CheckAndBuild);

void BM_ImageToModel(benchmark::State &state) {
    large_config();
    ConfigImage img;
    joinall();
    write_checks();
    build_image(1, img);
    for (auto _ : state)
        benchmark::DoNotOptimize(image_to_model(img, 1));
    state.SetBytesProcessed(state.iterations() * image_length(img));
}
BENCHMARK(BM_ImageToModel);

// The simulated panel with the configuration (bench/full_config.h) loaded into the model: the
// panel takes the configuration's password and device number. Every question of the commands
// is answered "no" (no restart after the write), a wrong password fails without a window.
struct DeviceBench {
    FullConfig config;
    std::string error;
    std::unique_ptr<SimBench> sim;
    int invite_ms;

    explicit DeviceBench(int invite) : invite_ms(invite) {
        if (!config.load()) {
            error = config.error;
            return;
        }
        sim = std::make_unique<SimBench>(
            invite,
            std::vector<std::string>{"--password-file", config.password_file(), "--device-number",
                                     config.device_number()},
            false);
        if (!sim->ready) {
            error = sim->error;
            return;
        }
        bench_quiet_device_ui();
    }
    ~DeviceBench() { sim.reset(); }
    int active_bank() { return sim_active_bank(sim->sim); }
    std::string why(const std::string &what) { return bench_why(what); }
};

std::unique_ptr<DeviceBench> device_slot;
DeviceBench &device_bench(int invite_ms) {
    return bench_for_invite(device_slot, invite_ms);
}

// The whole write: identity, password, memory estimate, signature, the image into the other
// bank, the bank switch and the clock. Each run switches the panel to the other bank.
void BM_DeviceWriteFull(benchmark::State &state) {
    DeviceBench &b = device_bench((int)state.range(0));
    if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
    double elapsed_ms = 0;
    b.sim->counter.reset();
    for (auto _ : state) {
        int before = b.active_bank();
        bool ok = timed_run(
            state, [] { return device_write(1) == 0; }, elapsed_ms);
        if (!ok || before < 0 || b.active_bank() != 1 - before)
            return state.SkipWithError(b.why("the write did not switch the bank").c_str());
    }
    sim_report(state, b.sim->counter, b.invite_ms, elapsed_ms);
    state.counters["image"] = (double)image_length(prepared_image); // bytes of the image itself
}

// The whole read of the active configuration into the model (after the writes above).
void BM_DeviceReadFull(benchmark::State &state) {
    DeviceBench &b = device_bench((int)state.range(0));
    if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
    // A read follows a write of this configuration (the panel of a new interval has none).
    if (b.active_bank() < 0 || device_write(1) != 0)
        return state.SkipWithError(b.why("the configuration was not written first").c_str());
    uint16_t id = general_settings.id;
    double elapsed_ms = 0;
    b.sim->counter.reset();
    for (auto _ : state) {
        bool ok = timed_run(
            state, [] { return device_read() == 0 && config_state == 1; }, elapsed_ms);
        if (!ok || general_settings.id != id)
            return state.SkipWithError(b.why("the read failed").c_str());
    }
    sim_report(state, b.sim->counter, b.invite_ms, elapsed_ms);
}

} // namespace

BENCHMARK(BM_DeviceWriteFull)
    ->SIM_INVITE_ARGS->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK(BM_DeviceReadFull)
    ->SIM_INVITE_ARGS->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

// The error log that clearVars opened is removed at the end.
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    device_slot.reset();
    error_log_close(true);
    return 0;
}
