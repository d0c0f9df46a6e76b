// The call and the server against the simulator in a thread of the test: a GSM modem on a
// pseudo-terminal found by the probe, called, carrying reads, losing its carrier and hung up;
// the panel as a TCP client of the server, restarting, cut in the middle of a write, and a
// stranger that never gets the password. The waits are shrunk to a tenth.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "protocol/connect.h"
#include "remote_fixture.h"
#include "sim/sim_thread.h"

namespace {

int typed(std::string &phone, std::string &password) {
    phone = "+79161234567";
    password = "70968";
    return 0;
}
int first_item(const std::vector<std::string> &) {
    return 0;
}

int sim_port = 0;
bool port_of_sim(int &port, std::string &address) {
    port = sim_port;
    address = "127.0.0.1";
    return true;
}

class SimRemote : public RemoteFixture {
protected:
    SimThread sim;
    void SetUp() override {
        RemoteFixture::SetUp();
        exchange_state.timeout_percent = 10;
        link_state.reopen_pause_ms = 10;
        remote_call_install();
        server_link_install();
    }
    void TearDown() override {
        link_port.close();
        RemoteFixture::TearDown();
        sim.stop();
    }
};

TEST_F(SimRemote, ModemFoundCalledReadLostAndHungUp) {
    SimConfig config;
    config.modem = true;
    config.modem_settings.dial_ms = 20;
    config.modem_settings.guard_ms = 100;
    std::string error;
    ASSERT_EQ(sim.start(config, error), 0) << error;
    options.port_paths = {{1, sim.tty()}};
    remote_call_ui.choose = first_item;
    remote_call_ui.manual_entry = typed;
    link_port_number = 1;
    link_baud = 115200;
    EXPECT_EQ(connect_link(1), LINK_MODE_MODEM);
    EXPECT_EQ(connection_item, "Устройство подключено к COM1 (модем,V.32)");
    EXPECT_TRUE(has("Модем. Есть регистрация в сети"));
    // The first read calls.
    std::vector<uint8_t> got;
    ASSERT_EQ(read_memory(0x7FA0, 13, got), 0) << said();
    EXPECT_EQ(std::string(got.begin(), got.end()), "1234567890128");
    EXPECT_TRUE(has("Подтверждена связь с K480 V4.12 Уровень сигнала -73 дБ"));
    EXPECT_FALSE(sim.wait_line("k480sim call connected", 1000).empty());
    EXPECT_EQ(link_mode, LINK_MODE_CALL);
    // The carrier goes in the middle of a read.
    EXPECT_EQ(sim.command("fault drop,cmd=02,count=1"), "k480sim ok fault drop,cmd=02,count=1");
    size_t at = error_log_contents().size();
    EXPECT_EQ(read_memory(0x0000, 4, got), 1);
    EXPECT_EQ(count_of(log_since(at), "Потеряна связь с удаленным устройством"), 1u);
    EXPECT_FALSE(sim.wait_line("k480sim carrier lost", 1000).empty());
    EXPECT_EQ(link_mode, LINK_MODE_MODEM);
    // The next command calls again.
    EXPECT_EQ(read_memory(0x0000, 4, got), 0);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 3), "fcN");
    EXPECT_FALSE(sim.wait_line("k480sim call connected", 1000).empty());
    // "Закрыть сеанс удаленного доступа".
    link_hooks.hang_up(false);
    EXPECT_TRUE(has("Соединение разорвано"));
    EXPECT_FALSE(sim.wait_line("k480sim call ended", 1000).empty());
    EXPECT_EQ(link_mode, LINK_MODE_MODEM);
}

class SimServer : public SimRemote {
protected:
    ServerLinkTimes times;
    void SetUp() override {
        SimRemote::SetUp();
        sim_port = sim_free_port();
        ASSERT_GT(sim_port, 0);
        server_link_ui.port_dialog = port_of_sim;
        times = server_link_times();
        times.server.accept_step_ms = 50;
    }
    void start_sim(bool stranger) {
        SimConfig config;
        config.tcp_target = "127.0.0.1:" + std::to_string(sim_port);
        config.connect.reconnect_ms = 50;
        config.connect.stranger = stranger;
        std::string error;
        ASSERT_EQ(sim.start(config, error), 0) << error;
    }
};

TEST_F(SimServer, PanelConnectsAnswersRestartsAndIsCutInTheMiddleOfAWrite) {
    start_sim(false);
    ASSERT_EQ(start_server_link(times), LINK_SERVER) << said();
    EXPECT_TRUE(has("K480 V.4.12 - 1152"));
    std::vector<uint8_t> got;
    ASSERT_EQ(read_memory(0x0000, 4, got), 0);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 3), "fcN");
    // A restart: the panel and the server close the connection.
    std::vector<uint8_t> none(REPLY_MAX_STORED);
    size_t n = 0;
    EXPECT_EQ(devXchange(CMD_RESTART, 0, none, &n), 0);
    EXPECT_FALSE(server_has_panel());
    EXPECT_FALSE(sim.wait_line("k480sim restart", 2000).empty());
    EXPECT_EQ(read_memory(0x0000, 4, got), -1);
    EXPECT_TRUE(has("Потеряна связь с удаленным устройством"));
    // Listening again: the panel comes back; a write is cut in the middle.
    ASSERT_EQ(start_server_link(times), LINK_SERVER) << said();
    EXPECT_EQ(sim.command("fault drop,cmd=03,count=1"), "k480sim ok fault drop,cmd=03,count=1");
    std::vector<uint8_t> write = {0x00, 0x01, 0xAA, 0xBB};
    write.resize(REPLY_MAX_STORED);
    n = 4;
    size_t at = error_log_contents().size();
    EXPECT_EQ(devXchange(CMD_WRITE_MEMORY, 0, write, &n), 1);
    std::string told = log_since(at);
    EXPECT_EQ(count_of(told, "Сервер. Соединение закрыто ППКОП"), 1u) << told;
    EXPECT_EQ(count_of(told, "Ошибка обмена или долго нет ответа от устройства"), 1u) << told;
    EXPECT_EQ(connection_item, "Устройство подключено к ...  ");
    EXPECT_EQ(sim.command("peek 0100 2"), "k480sim ok 0000"); // the cut write did not happen
}

TEST_F(SimServer, AStrangerNeverGetsThePassword) {
    start_sim(true);
    times.identity_ms = 1000;
    EXPECT_EQ(start_server_link(times), 0);
    EXPECT_TRUE(has("не ППКОП K480. Соединение закрыто"));
    EXPECT_FALSE(sim.wait_line("k480sim heard request 38", 1000).empty());
    EXPECT_FALSE(sim.wait_line("k480sim disconnected", 2000).empty());
    EXPECT_TRUE(sim.wait_line("k480sim heard request 39", 300).empty());
    EXPECT_EQ(link_port_number, 0);
}

} // namespace
