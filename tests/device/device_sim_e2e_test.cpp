// End to end against the k480sim program on a pseudo-terminal: write, read back, a second
// write into the other bank, and a write cut off by a panel that falls silent.
#include <string>

#include "../sim_port.h"
#include "device/device.h"
#include "device_fixture.h"
#include "link/link.h"
#include "link/ports.h"
#include "protocol/exchange.h"
#include "sim/sim_fixture.h"

namespace {

struct DeviceSim : ::testing::Test {
    Captured c;
    SimProcess sim;

    void start(const std::vector<std::string> &extra = {}) { start_sim_as_port1(sim, extra); }
    // The active bank from the simulator's store: 0/1, or -1.
    int active_bank() {
        std::string a = sim_command(sim, "peek 0000 4");
        if (a.rfind("k480sim ok 66634E", 0) != 0) return -1;
        return std::stoi(a.substr(17, 2), nullptr, 16) & 1;
    }
    std::string peek(const char *addr, int n) {
        return sim_command(sim, std::string("peek ") + addr + " " + std::to_string(n));
    }

    void SetUp() override {
        small_config();
        capture_ui(c);
        device_ui.load_standard_settings = [] { return clearVars(); };
        device_ui.ask = [](const std::string &, const std::vector<std::string> &) {
            return (int)'N';
        };
        previous_bank = -1;
        // The panel's waits shrunk: the silent-panel cases give up in a fifth of the time.
        exchange_state.timeout_percent = 20;
    }
    void TearDown() override {
        exchange_state.timeout_percent = 100;
        stop_sim_as_port1(sim);
        device_ui_reset();
        protocol_set_password_prompt(nullptr);
    }
};

TEST_F(DeviceSim, WriteReadBackAndWriteAgain) {
    start();
    ASSERT_EQ(active_bank(), 0);
    ASSERT_EQ(device_write(1), 0);
    EXPECT_EQ(active_bank(), 1) << c.all();
    EXPECT_TRUE(c.any("запись конфигурации 1 окончена")) << c.all();

    config_state = 1;
    ASSERT_EQ(device_read(), 0);
    EXPECT_EQ(config_state, 1) << c.all();
    EXPECT_TRUE(c.any("Прочитана конфигурация 1 от")) << c.all();
    EXPECT_STREQ(phone_lists[0][0].get0s(0), "84951234567");
    EXPECT_EQ(loop_table[2].partition, 2);

    ASSERT_EQ(device_write(1), 0);
    EXPECT_EQ(active_bank(), 0) << c.all();
    EXPECT_TRUE(c.any("запись конфигурации 0 окончена")) << c.all();
}

TEST_F(DeviceSim, SilentPanelLeavesActiveBankUntouched) {
    start({"--fault", "silence,cmd=03,after=3"});
    std::string header_before = peek("0040", 38);
    std::string general_before = peek("00C0", 64);
    ASSERT_EQ(active_bank(), 0);
    ASSERT_EQ(device_write(1), 0);
    EXPECT_TRUE(c.any("Запись конфигурации прервана из-за ошибок")) << c.all();
    EXPECT_EQ(active_bank(), 0);
    EXPECT_EQ(peek("0040", 38), header_before);
    EXPECT_EQ(peek("00C0", 64), general_before);
    EXPECT_EQ(peek("0080", 4), "k480sim ok 00000000"); // the target bank lost its directory
}

// Loop states that fail three times end the view with one error and open the line again;
// the next view works.
TEST_F(DeviceSim, FailedLoopStatesReopenTheLine) {
    start({"--fault", "badcrc,cmd=24,count=3"});
    int64_t opened = link_open_ms;
    EXPECT_EQ(device_read_states(0), 1);
    EXPECT_TRUE(c.any("Ошибка обмена или долго нет ответа от устройства")) << c.all();
    EXPECT_GT(link_open_ms, opened) << "the port was opened again";
    ASSERT_TRUE(link_port.is_open());
    EXPECT_EQ(device_read_states(0), 0) << c.all();
    EXPECT_TRUE(c.any("чтение состояния шлейфов окончено"));
}

// A command the panel refuses because partitions are armed says so, whichever command it is.
TEST_F(DeviceSim, EveryRefusalHasItsLine) {
    struct Case {
        const char *fault;
        int (*command)(int);
    } cases[] = {
        {"refuseU,cmd=29", device_read_power},
        {"refuseU,cmd=3B", device_temperature},
        {"refuseU,cmd=27", device_gsm_level},
        {"refuseU,cmd=26", device_channel_states},
    };
    start();
    for (auto &k : cases) {
        SCOPED_TRACE(k.fault);
        ASSERT_EQ(sim_command(sim, std::string("fault ") + k.fault).rfind("k480sim ok", 0), 0u);
        capture_ui(c);
        EXPECT_EQ(k.command(0), 1);
        EXPECT_TRUE(c.any("Запрещено! Вначале нужно снять с охраны!")) << c.all();
        sim_command(sim, "faults off");
    }
}

// Cancelling the password window ends the read as cancelled by the user, not as failed.
TEST_F(DeviceSim, CancelledPasswordEndsTheReadAsCancelled) {
    start({"--password", "11111"});
    static int prompts;
    prompts = 0;
    protocol_set_password_prompt([](std::string &, const char *) {
        prompts++;
        return 27;
    });
    EXPECT_EQ(device_read(), 0);
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(c.any("Чтение конфигурации отменено пользователем")) << c.all();
    EXPECT_FALSE(c.any("Чтение конфигурации прервано из-за ошибок"));
}

} // namespace
