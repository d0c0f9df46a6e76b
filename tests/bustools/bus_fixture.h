#pragma once
// Shared by the bus tool tests: the standard settings read into the model, the work log
// captured, the toolkit on the memory terminal, and the panel simulator with bus devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sim_port.h"
#include "base/log.h"
#include "base/options.h"
#include "bustools/bustools.h"
#include "link/link.h"
#include "link/ports.h"
#include "model/config.h"
#include "platform/terminal.h"
#include "protocol/exchange.h"
#include "sim/sim_fixture.h"
#include "tui/keyboard.h"
#include "tui/menu.h"
#include "tui/window.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg/xmlload.h"

// Each test program removes its last error log when it ends.
struct RemoveBusErrorLog : ::testing::Environment {
    void TearDown() override { error_log_close(true); }
};
inline ::testing::Environment *const remove_bus_error_log =
    ::testing::AddGlobalTestEnvironment(new RemoveBusErrorLog);

// The model made from the standard settings (the class and loop type names).
inline void standard_model() {
    ASSERT_EQ(clearVars(), 0);
    ASSERT_EQ(loadXML("k480std4.xml"), 0);
    ASSERT_EQ(xml2cfg(0), 0);
    config_state = 1;
}

// Every logged line since the last log_history_clear, and whether one holds a text.
inline std::string logged() {
    std::string s;
    for (auto &l : log_history())
        s += l.text + "\n";
    return s;
}
inline bool logged_has(const std::string &text) {
    return logged().find(text) != std::string::npos;
}
inline int logged_count(const std::string &text) {
    int n = 0;
    for (auto &l : log_history())
        n += l.text.find(text) != std::string::npos;
    return n;
}

// The toolkit on the memory terminal, with the program's pop-up exit keys.
struct BusScreenTest : ::testing::Test {
    void SetUp() override {
        memterm_open();
        w4_reset();
        ASSERT_EQ(w4_init(10, 40, 10), 0);
        n4_default_exit_keys(27, 3, 0, 0);
        standard_model();
        log_history_clear();
        bus_tools = BusToolsState{};
        bus_tools_hooks = BusToolsHooks{};
        expert_level = factory_level = 0;
    }
    void TearDown() override {
        bus_tools = BusToolsState{};
        bus_tools_hooks = BusToolsHooks{};
        expert_level = factory_level = 0;
        options = ProgramOptions{};
        w4_set_key_source(nullptr);
        w4_reset();
        n4_default_exit_keys(0, 0, 0, 0);
        term_close();
    }
    // The screen, for messages of failing checks.
    static std::string screen() { return memterm_dump(); }
    static bool on_screen(const std::string &cp866) {
        for (int r = 0; r < TERM_ROWS; r++)
            if (memterm_row(r).find(cp866) != std::string::npos) return true;
        return false;
    }
};

// With the simulator on a pseudo-terminal as port 1: the panel's waits shrunk, the views'
// seconds a millisecond.
struct BusSimTest : BusScreenTest {
    SimProcess sim;
    void start(const std::vector<std::string> &extra = {}) { start_sim_as_port1(sim, extra); }
    void SetUp() override {
        BusScreenTest::SetUp();
        exchange_state.timeout_percent = 20;
        bus_tools.second_ms = 1;
        bus_tools.retry_wait_ms = 1;
    }
    void TearDown() override {
        exchange_state = ExchangeState{};
        link_port.close();
        link_state = LinkState{};
        options.port_paths.clear();
        port_table_rescan();
        sim_stop(sim);
        BusScreenTest::TearDown();
    }
    std::string command(const std::string &text) { return sim_command(sim, text); }
    // The lines the simulator's write log got in this run, through its "writes" answer.
    int writes() {
        std::string a = command("writes");
        return a.rfind("k480sim ok ", 0) == 0 ? atoi(a.c_str() + 11) : -1;
    }
};
