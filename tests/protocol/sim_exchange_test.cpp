// The exchange against the panel simulator k480sim over a pseudo-terminal, through the
// real serial port: result codes from the simulator's faults, retries, refusals and the
// password step.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "link/link.h"
#include "link/ports.h"
#include "platform/clock.h"
#include "protocol/blocks.h"
#include "protocol/exchange.h"
#include "base/options.h"
#include "base/log.h"
#include "sim/sim_fixture.h"

namespace {

std::string read_error_log() {
    return error_log_contents();
}

int esc_pipe[2] = {-1, -1};
bool esc_from_pipe() {
    char c;
    bool esc = false;
    while (read(esc_pipe[0], &c, 1) == 1)
        esc |= c == 27;
    return esc;
}

class SimExchange : public ::testing::Test {
protected:
    SimFixture sim;
    void SetUp() override {
        std::string error;
        ASSERT_EQ(sim.start({"--baud", "115200", "--invite-ms", "20"}, error), 0) << error;
        options = ProgramOptions{};
        options.port_paths = {{3, sim.process.tty}};
        // The panel's waits shrunk: the silent-panel cases give up in a fifth of the time.
        exchange_state.timeout_percent = 20;
        expert_level = factory_level = 0;
        link_state = LinkState{}; // the speed of an earlier test is not this panel's
        exchange_state = ExchangeState{};
        link_hooks = LinkHooks{};
        link_attach_transport(nullptr);
        link_port_number = 3;
        link_mode = LINK_MODE_DIRECT;
        password_accepted = false;
        configured_password = "70968";
        ASSERT_EQ(error_log_open(), 0);
        ASSERT_EQ(open_link_port(115200, 0), 0);
    }
    void TearDown() override {
        exchange_state.timeout_percent = 100;
        link_port.close();
        link_port_number = 0;
        error_log_close(true);
    }
    std::string fault(const std::string &rule) { return sim_command(sim.process, "fault " + rule); }
};

TEST_F(SimExchange, IdentityPasswordAndBlocks) {
    uint8_t id[REPLY_MAX_STORED];
    int number = -1;
    EXPECT_EQ(identify_device(id, &number), 7); // the simulator's default: every feature
    EXPECT_EQ(identity_model_text(id).rfind("K480", 0), 0u);
    ASSERT_EQ(open_password(), 0);
    EXPECT_TRUE(password_accepted);

    std::vector<uint8_t> data(600);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)(i * 13 + 0xF0);
    ASSERT_EQ(send_multi_part(data, 0x6000), 0);
    EXPECT_EQ(
        sim_command(sim.process, "peek 6200 4"), "k480sim ok " + [&] {
            char h[16];
            snprintf(h, sizeof h, "%02X%02X%02X%02X", data[0x200], data[0x201], data[0x202],
                     data[0x203]);
            return std::string(h);
        }());
    std::vector<uint8_t> back(600);
    ASSERT_EQ(recv_part(CMD_READ_MEMORY, back, back.size(), 0x6000), 0);
    EXPECT_EQ(back, data);
    int bank = read_signature();
    EXPECT_TRUE(bank == 0 || bank == 1);
    EXPECT_EQ(check_active_config(), bank);
    EXPECT_EQ(SetProfile(bank), 0);

    // A direct line opened long ago but in use is left open...
    int64_t opened = link_open_ms = mono_ms() - 2 * LINK_REOPEN_IDLE_MS;
    link_used_ms = mono_ms() - 1000;
    EXPECT_EQ(identify_device(id, &number), 7);
    EXPECT_EQ(link_open_ms, opened);
    EXPECT_GT(link_used_ms, mono_ms() - 1000);
    // ...one idle for more than 30 s is opened again before the exchange...
    link_used_ms = mono_ms() - LINK_REOPEN_IDLE_MS - 1000;
    EXPECT_EQ(identify_device(id, &number), 7);
    EXPECT_GT(link_open_ms, mono_ms() - LINK_REOPEN_IDLE_MS);
    // ...and when that fails the command stops with the message.
    options.port_paths = {{3, "/nonexistent/k480-tty"}};
    link_used_ms = mono_ms() - LINK_REOPEN_IDLE_MS - 1000;
    EXPECT_EQ(identify_device(id, &number), -1);
    EXPECT_FALSE(link_port.is_open());
    std::string log = read_error_log();
    EXPECT_NE(log.find("Устройство /nonexistent/k480-tty: "), std::string::npos);
    EXPECT_NE(log.find("Сбой. Подключите порт повторно"), std::string::npos);
}

// A damaged identity reply is asked again, as block replies are.
TEST_F(SimExchange, IdentityIsAskedAgain) {
    uint8_t id[REPLY_MAX_STORED];
    int number = -1;
    struct Case {
        const char *rule;
        int result;
    } cases[] = {
        {"badcrc,cmd=38,count=1", 7},
        {"badcrc,cmd=38,count=2", 7},
        {"badcrc,cmd=38,count=3", -1}, // three damaged replies: failed, reported
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_EQ(fault(c.rule).rfind("k480sim ok", 0), 0u);
        EXPECT_EQ(identify_device(id, &number), c.result);
        sim_command(sim.process, "faults off");
    }
    EXPECT_NE(read_error_log().find("Ошибка обмена или долго нет ответа от устройства"),
              std::string::npos);
}

TEST_F(SimExchange, ResultCodesFromFaults) {
    uint8_t reply[REPLY_MAX_STORED];
    int code;
    size_t len;
    struct Case {
        const char *rule;
        int result;
    } cases[] = {
        {"silence,cmd=3F,count=1", XCHG_TIMEOUT},
        {"badcrc,cmd=3F,count=1", XCHG_BAD_FRAME},
        {"oversize,cmd=3F,count=1", XCHG_BAD_FRAME},
        {"oob,cmd=3F,count=1", XCHG_OK},
        {"noise,cmd=3F,count=1", XCHG_OK},
        {"wrongcode,cmd=3F,count=1", XCHG_TIMEOUT}, // another code: ignored to the deadline
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_EQ(fault(c.rule).rfind("k480sim ok", 0), 0u);
        EXPECT_EQ(exchange_once(CMD_STATUS, {}, std::nullopt, 500, reply, code, len), c.result);
    }
    // Esc while waiting.
    ASSERT_EQ(pipe2(esc_pipe, O_NONBLOCK), 0);
    link_set_key_poll(esc_pipe[0], esc_from_pipe);
    ASSERT_EQ(write(esc_pipe[1], "\x1b", 1), 1);
    EXPECT_EQ(exchange_once(CMD_STATUS, {}, std::nullopt, 5000, reply, code, len), XCHG_ESC);
    link_set_key_poll(-1, nullptr);
    close(esc_pipe[0]);
    close(esc_pipe[1]);
    // The line is usable again after Esc.
    EXPECT_EQ(exchange_once(CMD_STATUS, {}, std::nullopt, 500, reply, code, len), XCHG_OK);
}

TEST_F(SimExchange, RetriesAndRefusals) {
    ASSERT_EQ(open_password(), 0);
    std::vector<uint8_t> buf(32);
    // One lost reply is made good by the next attempt.
    fault("silence,cmd=02,count=1");
    EXPECT_EQ(recv_part(CMD_READ_MEMORY, buf, 32, 0x6000), 0);
    // Three damaged replies: failure, reported.
    fault("badcrc,cmd=02,count=3");
    EXPECT_EQ(recv_part(CMD_READ_MEMORY, buf, 32, 0x6000), 1);
    EXPECT_NE(read_error_log().find("Ошибка обмена или долго нет ответа от устройства"),
              std::string::npos);
    // A short reply is a wrong-size reply.
    fault("badlen,cmd=02,count=1");
    EXPECT_EQ(recv_part(CMD_READ_MEMORY, buf, 32, 0x6000), 0);
    EXPECT_NE(read_error_log().find("принял 31 ожидаю 32 байт"), std::string::npos);
    // A refusal is not retried by send_part.
    fault("refuse0,cmd=03,count=1");
    EXPECT_EQ(send_part(CMD_WRITE_MEMORY, std::vector<uint8_t>(8, 1), 0x6000, TIMEOUT_BLOCK),
              XCHG_REFUSED);
    EXPECT_FALSE(password_accepted);
    // devXchange: the password again, then the command again.
    size_t n = 0;
    uint8_t reply[REPLY_MAX_STORED];
    fault("refuse0,cmd=3C,count=1");
    EXPECT_EQ(devXchange(CMD_PARTITION_STATES, 0, reply, &n), 0);
    EXPECT_TRUE(password_accepted);
    EXPECT_EQ(n, 10u);
    // "U" ends the command at once.
    ASSERT_EQ(open_password(), 0) << read_error_log();
    fault("refuseU,cmd=05");
    std::vector<uint8_t> bank = {0};
    n = 1;
    std::copy(bank.begin(), bank.end(), reply);
    EXPECT_EQ(devXchange(CMD_SET_PROFILE, 0, reply, &n), 1);
    EXPECT_NE(read_error_log().find("Запрещено! Вначале нужно снять с охраны!"), std::string::npos);
    sim_command(sim.process, "faults off");
}

TEST_F(SimExchange, ArmedPartitions) {
    ASSERT_EQ(sim_command(sim.process, "arm 2,4").rfind("k480sim ok", 0), 0u);
    EXPECT_EQ(check_not_armed(), 1);
    EXPECT_NE(read_error_log().find("Запрещено! Нужно снять с охраны разделы 2,4"),
              std::string::npos);
    ASSERT_EQ(sim_command(sim.process, "arm none").rfind("k480sim ok", 0), 0u);
    EXPECT_EQ(check_not_armed(), 0);
    fault("silence,cmd=3F");
    EXPECT_EQ(check_not_armed(), 2);
}

} // namespace
