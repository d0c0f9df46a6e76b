// Port selection against the panel simulator: the probe, the connection item, the
// firmware-version check and the speed fallback.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "protocol/connect.h"
#include "link/link.h"
#include "platform/clock.h"
#include "protocol/blocks.h"
#include "protocol/exchange.h"
#include "base/options.h"
#include "base/log.h"
#include "platform/terminal.h"
#include "sim/sim_fixture.h"
#include "tui/keyboard.h"
#include "tui/window.h"

namespace {

// The connection item without a port.
const std::string NO_DEVICE = "Устройство подключено к ...  ";

std::vector<std::string> boxes;
void capture_box(const char *title, const std::vector<std::string> &lines) {
    std::string all = title;
    for (auto &l : lines)
        all += "|" + l;
    boxes.push_back(all);
}

std::string read_error_log() {
    return error_log_contents();
}

size_t occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

class Connect : public ::testing::Test {
protected:
    SimFixture sim;
    // Starts the simulator as port 3. A test goes no further without it (ASSERT_TRUE):
    // otherwise it would go on probing a port that is not there.
    bool start(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--baud", "115200", "--invite-ms", "20"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        // A loaded machine may take long to start the child: its readiness line is awaited
        // longer than usual.
        if (sim.start(args, error, 60000) != 0) {
            ADD_FAILURE() << error;
            return false;
        }
        options.port_paths = {{3, sim.process.tty}};
        return true;
    }
    void SetUp() override {
        options = ProgramOptions{};
        expert_level = factory_level = 0;
        link_state = LinkState{};
        exchange_state = ExchangeState{};
        link_hooks = LinkHooks{};
        link_attach_transport(nullptr);
        link_set_message_box(capture_box);
        boxes.clear();
        default_baud = link_baud = 115200;
        connection_item.clear(); // the port menu is placed after it
        link_port_number = 3;
        link_mode = LINK_MODE_DIRECT;
        // The panel's waits shrunk: the silent-panel cases give up in a fifth of the time.
        exchange_state.timeout_percent = 20;
        link_state.reopen_pause_ms = 20;
        ASSERT_EQ(error_log_open(), 0);
    }
    void TearDown() override {
        exchange_state.timeout_percent = 100;
        link_state.reopen_pause_ms = 200;
        link_port.close();
        link_port_number = 0;
        link_set_message_box(nullptr);
        error_log_close(true);
    }
};

TEST_F(Connect, PanelFound) {
    ASSERT_TRUE(start({}));
    password_accepted = true;
    EXPECT_EQ(connect_link(1), 0);
    EXPECT_FALSE(password_accepted); // a new connection asks for the password again
    EXPECT_EQ(link_mode, LINK_MODE_DIRECT);
    EXPECT_EQ(connection_item, std::string("Устройство подключено к COM3 (K480)"));
    EXPECT_EQ(device_name.rfind("K480", 0), 0u);
    EXPECT_EQ(firmware_major, 4);
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(read_error_log().find("Подключение к устройству... Esc - отмена"), std::string::npos);
}

TEST_F(Connect, OtherFirmwareGenerationIsRefused) {
    ASSERT_TRUE(start({"--model", "K480 V.3.10"}));
    select_port_number(3);
    EXPECT_EQ(link_port_number, 0);
    EXPECT_EQ(connection_item, NO_DEVICE); // the item names no port either
    EXPECT_EQ(firmware_major, 3);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("        только конфигуратор версии 3 !!!"), std::string::npos);
    // With -noinvite the panel is taken, without the message.
    boxes.clear();
    options.noinvite = true;
    link_port_number = 3;
    EXPECT_EQ(connect_link(1), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(connection_item, std::string("Устройство подключено к COM3 (K480)"));
}

TEST_F(Connect, SpeedFallback) {
    // The invite comes (-noinvite: not awaited) but the panel never answers the identity.
    ASSERT_TRUE(start({"--fault", "silence,cmd=38"}));
    options.noinvite = true;
    exchange_state.timeout_percent = 10; // nothing ever answers: the waits shrunk further
    select_port_number(3);
    std::string log = read_error_log();
    EXPECT_NE(log.find("Установлена  скорость порта 115200"), std::string::npos);
    // Outside factory mode the second speed is tried quietly: one connection line, no
    // line naming the speed tried.
    EXPECT_EQ(occurrences(log, "Подключение к устройству... Esc - отмена"), 1u);
    EXPECT_EQ(log.find("Пробуем скорость порта"), std::string::npos);
    EXPECT_EQ(link_port_number, 3); // stays selected at the default speed
    EXPECT_EQ(link_baud, 115200u);
    EXPECT_EQ(link_port.get_baud_rate(), 115200u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Связь не установлена. Если был сбой при"), std::string::npos);
    // With 9600 as the default no second speed is tried.
    boxes.clear();
    default_baud = 9600;
    size_t before = read_error_log().size();
    select_port_number(3);
    EXPECT_EQ(read_error_log().find("скорость порта", before), std::string::npos);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(link_mode, LINK_MODE_NOTHING);
}

TEST_F(Connect, OtherGenerationAtTheSecondSpeedIsRefused) {
    // The panel answers at 19200 only; factory mode: 3 attempts per speed, every step logged.
    ASSERT_TRUE(start({"--baud", "19200", "--model", "K480 V.3.10"}));
    factory_level = 1;
    select_port_number(3);
    std::string log = read_error_log();
    EXPECT_EQ(occurrences(log, "Подключение к устройству... Esc - отмена"), 2u);
    EXPECT_NE(log.find("Пробуем скорость порта 19200"), std::string::npos);
    EXPECT_EQ(log.find("Установлена"), std::string::npos);
    EXPECT_EQ(firmware_major, 3);
    EXPECT_EQ(link_port_number, 0); // no command may run against that panel
    EXPECT_EQ(connection_item, NO_DEVICE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("        только конфигуратор версии 3 !!!"), std::string::npos);
}

// Esc while the probe waits ends the whole attempt: no second speed, no fallback box, one
// line, and no port stays selected.
TEST_F(Connect, EscEndsTheWholeAttempt) {
    ASSERT_TRUE(start({}));
    link_set_key_poll(-1, [] { return true; }); // Esc is pressed all the time
    int64_t started = mono_ms();
    select_port_number(3);
    link_set_key_poll(-1, nullptr);
    EXPECT_LT(mono_ms() - started, 5000);
    std::string log = read_error_log();
    EXPECT_EQ(occurrences(log, "Подключение к устройству отменено"), 1u) << log;
    EXPECT_EQ(occurrences(log, "Подключение к устройству... Esc - отмена"), 1u);
    EXPECT_EQ(log.find("Установлена"), std::string::npos);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(link_port_number, 0);
    EXPECT_EQ(connection_item, NO_DEVICE);
}

// The serial number of a panel that wants the password is read after the password step;
// a panel of another generation is not given the password.
std::string serial_by_read() {
    uint8_t serial[13] = {};
    if (recv_part(CMD_READ_MEMORY, serial, sizeof serial, ADDR_SERIAL) != 0) return "";
    return std::string((const char *)serial, sizeof serial);
}

TEST_F(Connect, SerialNumberAfterThePasswordStep) {
    struct Case {
        const char *model;
        bool serial_shown;
    } cases[] = {{"K480 V.4.12", true}, {"K480 V.3.10", false}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.model);
        ASSERT_TRUE(start({"--model", c.model}));
        link_hooks.serial_number = serial_by_read;
        size_t before = read_error_log().size();
        connect_link(1);
        std::string log = read_error_log().substr(before);
        EXPECT_EQ(log.find("Серийный номер: 1234567890128") != std::string::npos, c.serial_shown)
            << log;
        std::string writes = sim_command(sim.process, "writes");
        EXPECT_EQ(writes.find("password") != std::string::npos, c.serial_shown) << writes;
        link_port.close();
        sim_stop(sim.process);
        sim.process = SimProcess{};
    }
}

// The line of the panel is lost (unplugged: the pseudo-terminal hangs up and comes back
// behind the same name). The connection item says so, and the next command opens the same
// device again without a new choice; while the device is missing, the command says why in
// the program's words.
TEST_F(Connect, LostPortIsOpenedAgain) {
    char dir_template[] = "/tmp/k480-connect-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string dir = dir_template, tty = dir + "/panel.tty";
    ASSERT_TRUE(start({"--link", tty}));
    options.port_paths = {{3, tty}};
    select_port_number(3);
    ASSERT_EQ(connection_item, std::string("Устройство подключено к COM3 (K480)"));
    uint8_t reply[REPLY_MAX_STORED];
    size_t n = 0;
    ASSERT_EQ(sim_command(sim.process, "fault drop,cmd=3F,count=1").rfind("k480sim ok", 0), 0u);
    EXPECT_NE(devXchange(CMD_STATUS, 0, reply, &n), 0);
    EXPECT_EQ(connection_item, NO_DEVICE);
    ASSERT_FALSE(sim_wait_line(sim.process, "k480sim line ", 5000).empty());
    // The device is missing: the command fails, saying what the device is and why.
    options.port_paths = {{3, dir + "/gone.tty"}};
    n = 0;
    EXPECT_EQ(devXchange(CMD_STATUS, 0, reply, &n), -1);
    std::string log = read_error_log();
    EXPECT_NE(log.find("Устройство " + dir + "/gone.tty: Нет такого устройства(2)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Сбой. Подключите порт повторно"), std::string::npos);
    EXPECT_EQ(log.find("не выбран порт подключения"), std::string::npos);
    EXPECT_EQ(log.find("No such file"), std::string::npos);
    EXPECT_EQ(connection_item, NO_DEVICE);
    EXPECT_EQ(link_port_number, 3); // still the choice
    // Back behind the same path: the next command opens it again and runs.
    options.port_paths = {{3, tty}};
    n = 0;
    EXPECT_EQ(devXchange(CMD_STATUS, 0, reply, &n), 0) << read_error_log();
    EXPECT_EQ(connection_item, std::string("Устройство подключено к COM3 (K480)"));
    link_port.close();
    sim_stop(sim.process);
    unlink(tty.c_str());
    rmdir(dir.c_str());
}

TEST(ConnectText, FirmwareVersion) {
    struct Case {
        const char *model;
        int major;
    } cases[] = {{"K480 V.4.05", 4}, {"K480 V.3", 3}, {"K480", 0}, {"Lite V.12.1 Аудио", 12}};
    for (auto &c : cases)
        EXPECT_EQ(firmware_version_of(c.model), c.major) << c.model;
}

} // namespace
