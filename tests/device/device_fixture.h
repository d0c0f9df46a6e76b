#pragma once
// Shared set-up of the device tests: a small valid configuration built straight into the
// model, and the capture of every message box and log line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device_ui.h"
#include "model/checks.h"
#include "model/config.h"
#include "base/options.h"
#include "base/log.h"

// Each test program removes its last error log when it ends (clearVars makes a new one for
// every configuration; a file left behind would take one of the names of later runs).
struct RemoveErrorLog : ::testing::Environment {
    void TearDown() override { error_log_close(true); }
};
inline ::testing::Environment *const remove_error_log =
    ::testing::AddGlobalTestEnvironment(new RemoveErrorLog);

// Every box and log line as "title|line|line..." / the text of the line.
struct Captured {
    std::vector<std::string> boxes;

    bool any(const std::string &text) const {
        for (auto &b : boxes)
            if (b.find(text) != std::string::npos) return true;
        for (auto &l : log_history())
            if (l.text.find(text) != std::string::npos) return true;
        return false;
    }
    std::string all() const {
        std::string s;
        for (auto &b : boxes)
            s += "[box] " + b + "\n";
        for (auto &l : log_history())
            s += "[log] " + l.text + "\n";
        return s;
    }
};

// The work log without a screen keeps its lines in the history: emptied at every capture.
inline void capture_ui(Captured &c) {
    c.boxes.clear();
    log_history_clear();
    device_ui_reset();
    device_ui.message = [&c](const std::string &title, const std::vector<std::string> &lines) {
        std::string s = title;
        for (auto &l : lines)
            s += "|" + l;
        c.boxes.push_back(s);
    };
}

inline void set_loop(int n, int type, int partition, uint16_t flags = 0) {
    LoopRecord &l = loop_table[n];
    l.type = (uint8_t)type;
    l.id = (uint8_t)n;
    l.group = (uint8_t)(n > 9 ? n / 10 : n);
    l.partition = (uint8_t)partition;
    l.flags = flags;
}

// Recipient r with one direction d of protocol proto; phones go into list A.
inline void set_recipient(int r, int d, int proto,
                          std::vector<std::string> phones = {"+79001112233"}) {
    RecipientRecord &rc = recpt[r - 1];
    rc.id = (uint8_t)r;
    rc.partition = 1;
    rc.lfirst = (uint8_t)d;
    rc.delivery = 5;
    DirectionRecord &dr = log_channel[d - 1];
    dr.recipient = (uint8_t)r;
    dr.proto = (uint8_t)proto;
    phone_lists[d - 1][0].clear();
    for (auto &p : phones)
        phone_lists[d - 1][0].add(p);
}

// A small configuration that passes every check: two loops, one recipient with a PSTN
// direction, a relay program, a sounder program.
inline void small_config() {
    ASSERT_EQ(clearVars(), 0);
    config_state = 1;
    general_settings.phone_check_period = 1; // what the standard settings give
    general_settings.gsm_gain_level = 6;
    set_loop(1, 2, 1);
    set_loop(2, 2, 2);
    set_recipient(1, 1, 0, {"84951234567"});
    OutputRecord &o = output_table[0];
    o.base_type = 6;
    o.type = 6;
    o.partition = 1;
    o.job_on = pool_add("R3(+2-2)");
    general_settings.sound_job_alarm = pool_add("+4-4");
}
