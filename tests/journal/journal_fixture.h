#pragma once
// Shared set-up of the journal tests: a small configuration built straight into the model
// (message names, loops with device identifiers, an X10 module, a named key, a control
// phone, a delivery direction), a protocol window whose lines the tests read back, a
// scratch folder as the working folder, and packed-time helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "journal/events.h"
#include "journal/report.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "platform/codepage.h"
#include "platform/terminal.h"
#include "base/options.h"
#include "base/log.h"
#include "tui/window.h"

inline uint32_t T(int month, int day, int hour, int minute, int second, int year = 2026) {
    return pack_time(year, month, day, hour, minute, second);
}

inline EventRecord ev(int code, int param, int recipients, int partition, int source,
                      uint32_t created, uint32_t delivery = 0) {
    EventRecord e{};
    e.code = (uint8_t)code;
    e.param = (uint8_t)param;
    e.recipients = (uint8_t)recipients;
    e.partition = (uint16_t)partition;
    e.source = (uint16_t)source;
    e.created = created;
    e.delivery = delivery;
    return e;
}

inline std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void put_loop(int n, int type, int partition, const char *devid_cp866 = "") {
    LoopRecord &l = loop_table[n];
    memset(&l, 0, sizeof l);
    l.type = (uint8_t)type;
    l.id = (uint8_t)n;
    l.group = (uint8_t)n;
    l.partition = (uint8_t)partition;
    std::string devid = cp866_to_cp1251(devid_cp866); // the model holds device ids in CP1251
    memcpy(l.devid, devid.data(), std::min(devid.size(), sizeof l.devid - 1));
}

// The configuration the row tests decode through. own_names: a fresh model with the test's
// message names; false keeps the model (the standard settings file loaded) and its names.
inline void journal_model(bool own_names = true) {
    if (own_names) {
        ASSERT_EQ(clearVars(), 0);
    }
    config_state = 1;
    general_settings.id = 0x0480;
    general_settings.flags_c |= FC_HEX_ID;
    struct {
        int code;
        const char *name;
    } names[] = {{61, ""},
                 {0, "Периодический тест"},
                 {1, "Ручной тест"},
                 {2, "Тревога в шлейфе"},
                 {3, "Постановка"},
                 {4, "Тревога входной зоны"},
                 {8, "Пожар, подтвержденный"},
                 {9, "Тревожная кнопка"},
                 {16, "Тревога вход/выход"},
                 {17, "Восст. вход/выход"},
                 {18, "Пожар"},
                 {19, "Восст. пожар"},
                 {20, "Пожар рядом"},
                 {48, "Температура"},
                 {54, "Управление выходом"},
                 {66, "Неисправность расширителя"},
                 {67, "Восст. расширителя"},
                 {70, "Неисправность GSM"},
                 {71, "Восст. GSM"},
                 {79, "Сервис"},
                 {80, "Включение питания"},
                 {89, "Сервис SMS"},
                 {91, "Удаленное управление"},
                 {94, "SIM"},
                 {95, "SIM возврат"},
                 {96, "Клавиатура"},
                 {97, "Восст. клавиатуры"},
                 {98, "Клавиатура КТ-9"}};
    if (own_names) {
        for (auto &n : names)
            desc_set(msg_names, n.code, n.name);
        desc_set(proto_types_short, 7, "SMS");
    }
    put_loop(1, 0, 1);
    put_loop(3, LOOP_TYPE_ADDR, 2, "Склад");
    put_loop(4, LOOP_TYPE_ADDR, 3); // the second loop of the addressable expander
    loop_table[4].id = 3;
    X10Record &x = x10dev[2];
    x.type = 0;
    x.house = 'B';
    x.unit = 5;
    x.own_msg[1] = pool_add("Свет включен");
    keys[4].code = 1234;
    keys[4].name = (uint8_t)key_names.add("Иванов");
    ctlphones.add("+79001234567");
    log_channel[0].recipient = 1;
    log_channel[0].proto = 7;
}

struct JournalTest : ::testing::Test {
    std::string old_dir, dir;

    void SetUp() override {
        options = ProgramOptions{};
        expert_level = factory_level = 0;
        // The memory terminal, and a fresh history of the work log per test.
        w4_reset();
        memterm_open();
        w4_init(10, 40, 10);
        log_history_clear();
        char cwd[4096];
        old_dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
        char pattern[] = "/tmp/k480jrnXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        journal_model();
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        if (chdir(old_dir.c_str()) != 0) ADD_FAILURE() << "chdir back";
        error_log_close(true); // clearVars opened one here; a test program leaves none behind
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    // True when a protocol line logged since the start contains the text.
    static bool logged(const std::string &text) {
        for (const LogLine &l : log_history())
            if (l.text.find(text) != std::string::npos) return true;
        return false;
    }
    // Names in the scratch folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};
