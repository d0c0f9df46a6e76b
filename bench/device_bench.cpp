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

// The largest configuration of the XML tests, changed where the write checks refuse it (as
// the end-to-end test of the device commands does): the expanders of panel loops 1 and 3 get
// partitions of their own, group 6 is an ordinary expander (the panel takes either bus or
// ordinary expanders), the multi-number mode is off. The reader then reports the loops of
// group 6 that an ordinary expander in that position cannot have and leaves them out (result
// 1); everything else is taken.
const char *const kFullEdits[][2] = {
    {"<loop id=\"1\" type=\"11\" partition=\"1\"", "<loop id=\"1\" type=\"11\" partition=\"7\""},
    {"<loop id=\"3\" type=\"9\" partition=\"3\"", "<loop id=\"3\" type=\"9\" partition=\"10\""},
    {"<group id=\"6\" onbus=\"Y\">", "<group id=\"6\">"},
    {"<multipanel>5</multipanel>", "<multipanel>0</multipanel>"},
};

std::vector<std::string> messages;  // the boxes of the commands, shown when a run fails

void keep_box(const char *title, const std::vector<std::string> &lines) {
    std::string s = title;
    for (auto &l : lines) s += " | " + l;
    messages.push_back(s);
}

// The simulated panel with the configuration loaded into the model: the panel takes the
// configuration's password (given through a file in a private scratch folder, kept out of
// `ps`) and device number. Every
// question of the commands is answered "no" (no restart after the write), a wrong password
// fails without a window.
struct DeviceBench {
    std::string error, dir;
    std::unique_ptr<SimBench> sim;
    int invite_ms;

    explicit DeviceBench(int invite) : invite_ms(invite) {
        model_box_hook = keep_box;
        // The work log's history without a screen tells why a run failed.
        if (chdir(K480_BINARY_DIR) != 0) {  // the standard settings file lies there
            error = "no build folder";
            return;
        }
        char pattern[] = "/tmp/k480dbenchXXXXXX";
        if (!mkdtemp(pattern)) {
            error = "no scratch folder";
            return;
        }
        dir = pattern;
        std::ifstream in(std::string(K480_SOURCE_DIR) + "/tests/xmlcfg/data/full.xml", std::ios::binary);
        std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (auto &edit : kFullEdits) {
            size_t at = xml.find(edit[0]);
            if (at == std::string::npos) {
                error = std::string("full.xml lacks ") + edit[0];
                return;
            }
            xml.replace(at, strlen(edit[0]), edit[1]);
        }
        std::string path = dir + "/panel.xml";
        std::ofstream(path, std::ios::binary) << xml;
        if (int rc = xml_load_config(path.c_str()); rc != 0 && rc != 1) {
            error = why("the configuration did not load (" + std::to_string(rc) + ")");
            return;
        }
        config_state = 1;  // a configuration from a file, as the file command leaves it
        const char *passw = general_settings.passw;
        std::string password(passw, strnlen(passw, sizeof general_settings.passw));
        std::ofstream(dir + "/password", std::ios::binary) << password << "\n";
        char id[16];
        snprintf(id, sizeof id, "0x%04X", general_settings.id);
        sim = std::make_unique<SimBench>(
            invite, std::vector<std::string>{"--password-file", dir + "/password", "--device-number", id}, false);
        if (!sim->ready) {
            error = sim->error;
            return;
        }
        device_ui_reset();
        device_ui.message = [](const std::string &title, const std::vector<std::string> &lines) {
            keep_box(title.c_str(), lines);
        };
        device_ui.ask = [](const std::string &, const std::vector<std::string> &) { return (int)'N'; };
        device_ui.file_changed_prompt = [] {};
        protocol_set_password_prompt(nullptr);
        password_accepted = false;
    }
    ~DeviceBench() {
        sim.reset();
        if (!dir.empty()) {
            std::remove((dir + "/panel.xml").c_str());
            std::remove((dir + "/password").c_str());
            rmdir(dir.c_str());
        }
    }
    // The active bank from the simulator's store: 0/1, or -1.
    int active_bank() {
        std::string a = sim_command(sim->sim, "peek 0000 4");
        if (a.rfind("k480sim ok 66634E", 0) != 0) return -1;
        return std::stoi(a.substr(17, 2), nullptr, 16) & 1;
    }
    // The boxes and the error lines of the protocol of the failed run as one text (for
    // SkipWithError).
    std::string why(const std::string &what) {
        std::string s = what;
        for (auto &m : messages) s += "; " + m;
        for (auto &l : log_history())
            if (l.attr == ATTR_ERROR) s += "; " + l.text;
        return s;
    }
};

std::unique_ptr<DeviceBench> device_slot;
DeviceBench &device_bench(int invite_ms) {
    return bench_for_invite(device_slot, invite_ms);
}

// One command timed (the iteration's time, added up in elapsed_ms) with the line counted;
// the result says whether it worked.
template <class Command>
bool timed_run(benchmark::State &state, Command command, double &elapsed_ms) {
    messages.clear();
    log_history_clear();
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool ok = command();
    clock_gettime(CLOCK_MONOTONIC, &end);
    double took_s = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    state.SetIterationTime(took_s);
    elapsed_ms += took_s * 1000.0;
    return ok;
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
        bool ok = timed_run(state, [] { return device_write(1) == 0; }, elapsed_ms);
        if (!ok || before < 0 || b.active_bank() != 1 - before)
            return state.SkipWithError(b.why("the write did not switch the bank").c_str());
    }
    sim_report(state, b.sim->counter, b.invite_ms, elapsed_ms);
    state.counters["image"] = (double)image_length(prepared_image);  // bytes of the image itself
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
        bool ok = timed_run(state, [] { return device_read() == 0 && config_state == 1; }, elapsed_ms);
        if (!ok || general_settings.id != id) return state.SkipWithError(b.why("the read failed").c_str());
    }
    sim_report(state, b.sim->counter, b.invite_ms, elapsed_ms);
}

}  // namespace

BENCHMARK(BM_DeviceWriteFull)->SIM_INVITE_ARGS->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_DeviceReadFull)->SIM_INVITE_ARGS->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The error log that clearVars opened is removed at the end.
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    device_slot.reset();
    error_log_close(true);
    return 0;
}
