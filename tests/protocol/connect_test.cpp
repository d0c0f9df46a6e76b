// Port selection against the panel simulator: the probe, the connection item, the
// firmware-version check and the speed fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/connect.h"
#include "link/link.h"
#include "protocol/exchange.h"
#include "base/options.h"
#include "base/log.h"
#include "platform/terminal.h"
#include "sim/sim_fixture.h"
#include "tui/keyboard.h"
#include "tui/window.h"

namespace {

std::vector<std::string> boxes;
void capture_box(const char *title, const std::vector<std::string> &lines) {
    std::string all = title;
    for (auto &l : lines) all += "|" + l;
    boxes.push_back(all);
}

std::string read_error_log() { return error_log_contents(); }

size_t occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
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
        link_hooks = LinkHooks{};
        link_attach_transport(nullptr);
        link_set_message_box(capture_box);
        boxes.clear();
        default_baud = link_baud = 115200;
        connection_item.clear();  // the port menu is placed after it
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
    EXPECT_FALSE(password_accepted);  // a new connection asks for the password again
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
    exchange_state.timeout_percent = 10;  // nothing ever answers: the waits shrunk further
    select_port_number(3);
    std::string log = read_error_log();
    EXPECT_NE(log.find("Установлена  скорость порта 115200"), std::string::npos);
    // Outside factory mode the second speed is tried quietly: one connection line, no
    // line naming the speed tried.
    EXPECT_EQ(occurrences(log, "Подключение к устройству... Esc - отмена"), 1u);
    EXPECT_EQ(log.find("Пробуем скорость порта"), std::string::npos);
    EXPECT_EQ(link_port_number, 3);  // stays selected at the default speed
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
    EXPECT_EQ(link_port_number, 0);  // no command may run against that panel
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("        только конфигуратор версии 3 !!!"), std::string::npos);
}


TEST(ConnectText, FirmwareVersion) {
    struct Case {
        const char *model;
        int major;
    } cases[] = {{"K480 V.4.05", 4}, {"K480 V.3", 3}, {"K480", 0}, {"Lite V.12.1 Аудио", 12}};
    for (auto &c : cases) EXPECT_EQ(firmware_version_of(c.model), c.major) << c.model;
}

} // namespace
