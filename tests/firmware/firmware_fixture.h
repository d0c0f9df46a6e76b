#pragma once
// Shared set-up of the firmware tests: a fresh toolkit on the memory terminal in a temporary
// working folder, every state the commands touch reset, and keys handed to the terminal one
// at a time as the screen shows what each waits for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "firmware/firmware.h"
#include "firmware/terminal.h"
#include "link/link.h"
#include "link/ports.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/terminal.h"
#include "protocol/blocks.h"
#include "protocol/exchange.h"
#include "tui/keyboard.h"
#include "tui/window.h"

#include "../shell/shell_test_util.h"

namespace fwtest {

using shelltest::TempFolder;

inline std::string in_folder(const TempFolder &f, const std::string &name) {
    return (f.dir / name).string();
}

inline std::string file_text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

// The file the choice hook hands out ("" none).
inline std::string chosen;
inline int chosen_calls = 0;
inline int choose(int, std::string &native, std::string &shown) {
    chosen_calls++;
    if (chosen.empty()) return 1;
    native = chosen;
    shown = std::filesystem::path(chosen).filename().string();
    return 0;
}

// Every line of the work log as one text.
inline std::string logged() {
    std::string s;
    for (const LogLine &l : log_history())
        s += l.text + "\n";
    return s;
}

inline bool on_screen(const std::string &cp866) {
    for (int r = 0; r < TERM_ROWS; r++)
        if (memterm_row(r).find(cp866) != std::string::npos) return true;
    return false;
}

// Keys for the terminal: each step's key goes out once the screen shows its text (at once
// for an empty text). A step that waits longer than limit_ms ends the terminal with F10 and
// is reported; after the last step the terminal gets F10 as well.
struct KeyScript {
    struct Step {
        std::string wait; // CP866
        int key;
    };
    std::vector<Step> steps;
    size_t next = 0;
    int limit_ms = 8000;
    int64_t since = 0;
    std::string stuck; // the text a step waited for in vain

    KeyScript &then(const std::string &wait, int key) {
        steps.push_back({wait, key});
        return *this;
    }
    KeyScript &type(const std::string &text) {
        for (unsigned char c : text)
            steps.push_back({"", c});
        return *this;
    }
    int operator()(int) {
        if (!since) since = mono_ms();
        if (next >= steps.size() || !stuck.empty()) return K4_F10;
        const Step &s = steps[next];
        if (!s.wait.empty() && !on_screen(s.wait)) {
            if (mono_ms() - since < limit_ms) return 0;
            stuck = s.wait;
            return K4_F10;
        }
        next++;
        since = mono_ms();
        return s.key;
    }
};

// A terminal setup with short waits and the script's keys.
inline TerminalSetup quick_setup(KeyScript &keys) {
    TerminalSetup s;
    s.times.loader_switch_ms = 50;
    s.times.settle_ms = 20;
    s.times.start_loader_ms = 300;
    s.times.restart_ms = 5000;
    s.times.xmodem = {3000, 300, 4};
    s.read_key = [&keys](int ms) { return keys(ms); };
    return s;
}

// The states the commands touch, as at start, on a fresh toolkit in a temporary folder.
struct FirmwareTest : ::testing::Test {
    TempFolder folder;
    void SetUp() override {
        shelltest::fresh_toolkit();
        options = ProgramOptions{};
        expert_level = factory_level = 0;
        link_state = LinkState{};
        link_hooks = LinkHooks{};
        link_attach_transport(nullptr);
        exchange_state = ExchangeState{};
        exchange_state.timeout_percent = 10;
        terminal_history = TerminalHistory{};
        firmware_hooks = FirmwareHooks{};
        firmware_hooks.choose_file = choose;
        chosen.clear();
        chosen_calls = 0;
        log_history_clear();
    }
    void TearDown() override {
        link_port.close();
        link_attach_transport(nullptr);
        link_state = LinkState{};
        exchange_state = ExchangeState{};
        options = ProgramOptions{};
        port_table_rescan();
        firmware_hooks = FirmwareHooks{};
        w4_reset();
    }
};

} // namespace fwtest
