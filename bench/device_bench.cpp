// The configuration image as pure functions: the write checks with the image build, and the
// image taken back into the model, for a large configuration (60 loops with own messages,
// keys with names, five recipients with phones).
#include <benchmark/benchmark.h>

#include <string>

#include "device/image.h"
#include "device/write_checks.h"
#include "model/checks.h"
#include "model/config.h"
#include "shell/worklog.h"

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
        for (int i = 0; i < 4; i++) phone_lists[r - 1][0].add("8495000000" + std::to_string(r * 10 + i));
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
    for (auto _ : state) benchmark::DoNotOptimize(image_to_model(img, 1));
    state.SetBytesProcessed(state.iterations() * image_length(img));
}
BENCHMARK(BM_ImageToModel);

}  // namespace

// The error log that clearVars opened is removed at the end.
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    error_log_close(true);
    return 0;
}
