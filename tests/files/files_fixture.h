#pragma once
// Fixture of the file command tests: the toolkit on the memory terminal with a protocol
// window, a temporary working folder holding the standard settings file and the stylesheet,
// and the command line given per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../shell/shell_test_util.h"
#include "model/config.h"
#include "shell/filecmd.h"
#include "base/options.h"
#include "shell/worklog.h"

namespace filestest {

namespace fs = std::filesystem;

// UTF-8 text from a u8 literal (the screen dump and files are UTF-8).
inline std::string U(const char8_t *s) {
    return reinterpret_cast<const char *>(s);
}

inline std::string read_file(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
inline void write_file(const fs::path &p, const std::string &text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

struct FileCommands : ::testing::Test {
    std::unique_ptr<shelltest::TempFolder> folder;

    void SetUp() override {
        shelltest::fresh_toolkit();
        log_history_clear();
        filecmd_forget_files();
        folder = std::make_unique<shelltest::TempFolder>();
        for (const char *f : {"k480std4.xml", "lumicor4.xsl"})
            fs::copy_file(fs::path(K480_SOURCE_DIR) / "data" / f, folder->dir / f);
        args({});
        log_window = log_window_create(29, 0, 41, 79, nullptr, 7, 400, 7);
        worklog_attach_screen();
        config_state = 0;
        config_file_name.clear();
    }
    void TearDown() override {
        error_log_close(true);
        log_window.reset();
        folder.reset();
        unsetenv("BROWSER");
    }
    // Sets the command line (after the program name).
    static void args(std::vector<std::string> list) {
        std::vector<char *> argv;
        std::string prog = "k480cfg4";
        argv.push_back(prog.data());
        for (auto &a : list)
            argv.push_back(a.data());
        parse_options((int)argv.size(), argv.data(), EDITION_CONFIGURATOR);
    }
    static void keys(std::initializer_list<int> k) { memterm_keys(k); }
    static void type(const std::string &cp866) { memterm_type(cp866); }
    static std::string last_log() {
        auto h = log_history();
        return h.empty() ? "" : h.back().text;
    }
    static bool logged(const std::string &part) {
        for (auto &l : log_history())
            if (l.text.find(part) != std::string::npos) return true;
        return false;
    }
    // A new configuration saved under name (CP866) with the plain name field.
    void saved_config(const std::string &name) {
        ASSERT_EQ(load_cfg(0), 0);
        options.file_dialogs = false;
        keys({K4_CTRL('Y')});
        type(name);
        keys({K4_ENTER});
        ASSERT_EQ(save_cfg(0), 0) << memterm_dump();
        options.file_dialogs = true;
        ASSERT_EQ(config_state, 1);
    }
};

} // namespace filestest
