// Loading and saving the largest configuration (every element, the largest tables).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "model/config.h"
#include "xmlcfg/xmlcfg.h"

namespace {

const std::string fixture = std::string(K480_SOURCE_DIR) + "/tests/xmlcfg/data/full.xml";

void quiet_box(const char *, const std::vector<std::string> &) {}

void prepare() {
    model_box_hook = quiet_box;
    if (chdir(K480_BINARY_DIR) != 0)
        perror(K480_BINARY_DIR); // the standard settings file lies there
}

void BM_LoadLargestConfiguration(benchmark::State &state) {
    prepare();
    for (auto _ : state) {
        int rc = xml_load_config(fixture.c_str());
        if (rc != 0) state.SkipWithError("the fixture does not read clean");
        benchmark::DoNotOptimize(rc);
    }
}
BENCHMARK(BM_LoadLargestConfiguration)->Unit(benchmark::kMillisecond);

void BM_SaveLargestConfiguration(benchmark::State &state) {
    prepare();
    if (xml_load_config(fixture.c_str()) != 0)
        state.SkipWithError("the fixture does not read clean");
    std::string path = std::string(K480_BINARY_DIR) + "/xml_bench_save.xml";
    for (auto _ : state) {
        int rc = CreateCFG_to(path, 1);
        if (rc != 0) state.SkipWithError("save failed");
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveLargestConfiguration)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
