#pragma once
// Shared by the benchmarks of whole device commands: the largest configuration of the XML tests
// (tests/xmlcfg/data/full.xml), changed where the write checks refuse it as the end-to-end test
// of the device commands does - the expanders of panel loops 1 and 3 get partitions of their
// own, group 6 is an ordinary expander, the multi-number mode is off - loaded into the model,
// with its password in a private scratch folder for the simulator's --password-file (kept out
// of `ps`); the device commands' screens answered quietly (every question "no", a wrong
// password fails without a window); one command timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "base/log.h"
#include "device/device_ui.h"
#include "model/config.h"
#include "protocol/exchange.h"
#include "xmlcfg/xmlcfg.h"

inline const char *const kFullEdits[][2] = {
    {"<loop id=\"1\" type=\"11\" partition=\"1\"", "<loop id=\"1\" type=\"11\" partition=\"7\""},
    {"<loop id=\"3\" type=\"9\" partition=\"3\"", "<loop id=\"3\" type=\"9\" partition=\"10\""},
    {"<group id=\"6\" onbus=\"Y\">", "<group id=\"6\">"},
    {"<multipanel>5</multipanel>", "<multipanel>0</multipanel>"},
};

// The boxes of the commands, shown when a run fails.
inline std::vector<std::string> bench_messages;

inline void bench_keep_box(const char *title, const std::vector<std::string> &lines) {
    std::string s = title;
    for (auto &l : lines)
        s += " | " + l;
    bench_messages.push_back(s);
}

// The boxes and the error lines of the protocol of a failed run as one text (for SkipWithError).
inline std::string bench_why(const std::string &what) {
    std::string s = what;
    for (auto &m : bench_messages)
        s += "; " + m;
    for (auto &l : log_history())
        if (l.attr == ATTR_ERROR) s += "; " + l.text;
    return s;
}

struct FullConfig {
    std::string dir, error;

    // Loads the configuration (the standard settings file lies in the build folder, which
    // becomes the current one). Returns true, or false with error.
    bool load() {
        model_box_hook = bench_keep_box;
        if (chdir(K480_BINARY_DIR) != 0) return error = "no build folder", false;
        char pattern[] = "/tmp/k480dbenchXXXXXX";
        if (!mkdtemp(pattern)) return error = "no scratch folder", false;
        dir = pattern;
        std::ifstream in(std::string(K480_SOURCE_DIR) + "/tests/xmlcfg/data/full.xml",
                         std::ios::binary);
        std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (auto &edit : kFullEdits) {
            size_t at = xml.find(edit[0]);
            if (at == std::string::npos)
                return error = std::string("full.xml lacks ") + edit[0], false;
            xml.replace(at, strlen(edit[0]), edit[1]);
        }
        std::string path = dir + "/panel.xml";
        std::ofstream(path, std::ios::binary) << xml;
        if (int rc = xml_load_config(path.c_str()); rc != 0 && rc != 1)
            return error = bench_why("the configuration did not load (" + std::to_string(rc) + ")"),
                   false;
        config_state = 1; // a configuration from a file, as the file command leaves it
        const char *passw = general_settings.passw;
        std::string password(passw, strnlen(passw, sizeof general_settings.passw));
        std::ofstream(password_file(), std::ios::binary) << password << "\n";
        return true;
    }
    std::string password_file() const { return dir + "/password"; }
    // The configuration's device number as the simulator's --device-number takes it.
    std::string device_number() const {
        char id[16];
        snprintf(id, sizeof id, "0x%04X", general_settings.id);
        return id;
    }
    ~FullConfig() {
        if (dir.empty()) return;
        std::remove((dir + "/panel.xml").c_str());
        std::remove(password_file().c_str());
        rmdir(dir.c_str());
    }
};

// The device commands' screens for a benchmark: boxes kept, every question "no".
inline void bench_quiet_device_ui() {
    device_ui_reset();
    device_ui.message = [](const std::string &title, const std::vector<std::string> &lines) {
        bench_keep_box(title.c_str(), lines);
    };
    device_ui.ask = [](const std::string &, const std::vector<std::string> &) { return (int)'N'; };
    device_ui.file_changed_prompt = [] {};
    protocol_set_password_prompt(nullptr);
    password_accepted = false;
}

// One command timed (the iteration's time, added up in elapsed_ms); the result says whether it
// worked.
template <class Command>
bool timed_run(benchmark::State &state, Command command, double &elapsed_ms) {
    bench_messages.clear();
    log_history_clear();
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool ok = command();
    clock_gettime(CLOCK_MONOTONIC, &end);
    double took_s =
        (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    state.SetIterationTime(took_s);
    elapsed_ms += took_s * 1000.0;
    return ok;
}
