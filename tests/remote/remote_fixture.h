#pragma once
// Shared by the remote-link tests: a fresh link, exchange and hook state with the work log
// open, what the log got since a point, and a memory read through devXchange (free ports for
// the server: sim_free_port of sim/sim_fixture.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "link/link.h"
#include "protocol/exchange.h"
#include "protocol/remote_call.h"
#include "protocol/server_link.h"
#include "sim/sim_fixture.h"

inline std::string log_since(size_t from) {
    std::string t = error_log_contents();
    return t.size() > from ? t.substr(from) : "";
}

inline size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// A memory read through devXchange: request (address, length), the reply in out.
inline int read_memory(uint16_t address, uint8_t length, std::vector<uint8_t> &out) {
    std::vector<uint8_t> buffer(REPLY_MAX_STORED);
    buffer[0] = (uint8_t)address;
    buffer[1] = (uint8_t)(address >> 8);
    buffer[2] = length;
    size_t n = 4;
    int rc = devXchange(CMD_READ_MEMORY, 0, buffer, &n);
    out.assign(buffer.begin(), buffer.begin() + (ptrdiff_t)n);
    return rc;
}

class RemoteFixture : public ::testing::Test {
protected:
    size_t log_at = 0;
    void SetUp() override {
        reset();
        ASSERT_EQ(error_log_open(), 0);
        log_at = error_log_contents().size();
    }
    void TearDown() override {
        server_shutdown();
        reset();
        error_log_close(true);
    }
    static void reset() {
        link_attach_transport(nullptr);
        options = ProgramOptions{};
        expert_level = factory_level = 0;
        link_state = LinkState{};
        exchange_state = ExchangeState{};
        link_hooks = LinkHooks{};
        remote_call_ui = RemoteCallUi{};
        server_link_ui = ServerLinkUi{};
        link_set_key_poll(-1, nullptr);
    }
    std::string said() { return log_since(log_at); }
    bool has(const std::string &t) { return said().find(t) != std::string::npos; }
};
