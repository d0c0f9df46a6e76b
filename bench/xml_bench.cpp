// Loading and saving the largest configuration (every element, the largest tables), and the
// load curve of files made large by the lines of a typical project's description.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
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

// A configuration file of about `megabytes` MB: one loop and a typical project's description
// of numbered lines (60 characters, Cyrillic, as such descriptions are).
std::string description_file(int megabytes) {
    std::string path =
        std::string(K480_BINARY_DIR) + "/xml_bench_lines_" + std::to_string(megabytes) + ".xml";
    std::ofstream f(path, std::ios::binary);
    f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<uop id=\"1\" version=\"4.04\">\n"
         "<passw>70968</passw>\n<big-description>\n";
    const std::string line =
        reinterpret_cast<const char *>(u8"Строка типового проекта: шлейф, раздел, помещение ");
    long bytes = 0;
    for (long n = 1; bytes < megabytes * 1048576L; n++) {
        std::string l = line + std::to_string(n) + "\n";
        f << l;
        bytes += (long)l.size();
    }
    f << "</big-description>\n<loops><loop id=\"1\" type=\"1\" partition=\"1\"/></loops>\n</uop>\n";
    return path;
}

void BM_LoadDescriptionLines(benchmark::State &state) {
    prepare();
    std::string path = description_file((int)state.range(0));
    for (auto _ : state) {
        int rc = xml_load_config(path.c_str());
        if (rc != 0) state.SkipWithError("the file does not read clean");
        benchmark::DoNotOptimize(rc);
    }
    state.counters["lines"] = big_description.count();
    state.SetBytesProcessed(state.iterations() * state.range(0) * 1048576L);
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadDescriptionLines)
    ->Arg(1)
    ->Arg(2)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
