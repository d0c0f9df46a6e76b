// The simulator's remote sides, in-process: the GSM modem in front of the panel (AT commands,
// dial results, the password line and greeting, frames over the call, "+++", hang-ups and a
// lost carrier) and the panel as a TCP client of a server (connecting again, a restart, a
// stranger).
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "sim/sim_thread.h"
#include "test_line.h"

namespace {

// What the line says within ms (until it has been quiet for 100 ms after the first byte).
std::string hear(TestLine &line, int ms) {
    std::string out;
    long deadline = TestLine::now_ms() + ms;
    for (;;) {
        int b =
            line.get_byte(out.empty() ? deadline : std::min(deadline, TestLine::now_ms() + 100));
        if (b < 0) return out;
        out += (char)b;
    }
}

std::string say_and_hear(TestLine &line, const std::string &text, int ms = 500) {
    if (write(line.fd, text.data(), text.size()) != (ssize_t)text.size()) return "(write failed)";
    return hear(line, ms);
}

class SimModem : public ::testing::Test {
protected:
    SimThread sim;
    TestLine line;
    void SetUp() override {
        SimConfig config;
        config.modem = true;
        config.modem_settings.dial_ms = 50;
        config.modem_settings.guard_ms = 200;
        std::string error;
        ASSERT_EQ(sim.start(config, error), 0) << error;
        EXPECT_NE(sim.ready().find(" modem "), std::string::npos) << sim.ready();
        ASSERT_EQ(line.open_at(sim.tty(), 115200), 0);
    }
    // Dials and gives the password; returns what the modem and the panel said.
    std::string call(const std::string &password = "70968") {
        std::string said = say_and_hear(line, "ATD+79161234567\r", 1000);
        if (said.find("CONNECT") == std::string::npos) return said;
        return said + say_and_hear(line, "P" + password + "\r", 1000);
    }
};

TEST_F(SimModem, AnswersTheCommandsOfTheModemTest) {
    EXPECT_EQ(hear(line, 300), ""); // no invite on a modem line
    struct Case {
        const char *command, *answer;
    } cases[] = {
        {"ATE0\r", "ATE0\r\r\nOK\r\n"}, // echoed while the echo was on
        {"AT\r", "\r\nOK\r\n"},
        {"ATE1\r", "\r\nOK\r\n"},
        {"ATI3\r", "ATI3\r\r\nSIMCOM GSM MODEM SIMULATOR R1.0\r\n\r\nOK\r\n"},
        {"ATE0\r", "ATE0\r\r\nOK\r\n"},
        {"AT&C1\r", "\r\nOK\r\n"},
        {"AT&D0\r", "\r\nOK\r\n"},
        {"AT+CPIN?\r", "\r\n+CPIN: READY\r\n\r\nOK\r\n"},
        {"AT+CREG?\r", "\r\n+CREG: 0,1\r\n\r\nOK\r\n"},
        {"AT+CPAS\r", "\r\n+CPAS: 0\r\n\r\nOK\r\n"},
        {"AT+CBST=71\r", "\r\nOK\r\n"},
        {"AT+CSQ\r", "\r\n+CSQ: 20,0\r\n\r\nOK\r\n"},
        {"ATG0\r", "\r\nOK\r\n"},
        {"ATV0\r", "0\r"},
        {"ATQ\r", "0\r"},
        {"ATV1\r", "\r\nOK\r\n"},
        {"AT+XYZ\r", "\r\nERROR\r\n"},
        {"ATY\r", "\r\nERROR\r\n"},
        {"hello\r", ""}, // not a command
    };
    for (const Case &c : cases)
        EXPECT_EQ(say_and_hear(line, c.command), c.answer) << c.command;
}

TEST_F(SimModem, ACallCarriesFramesWithoutInvites) {
    say_and_hear(line, "ATE0\r");
    std::string said = call();
    EXPECT_NE(said.find("\r\nCONNECT 9600\r\n"), std::string::npos) << said;
    EXPECT_NE(said.find("K480 CSQ 20 V 4.12\r\n"), std::string::npos) << said;
    EXPECT_FALSE(sim.wait_line("k480sim call +79161234567", 1000).empty());
    EXPECT_FALSE(sim.wait_line("k480sim call connected", 1000).empty());
    // The password line logged the panel in: a memory read needs no password frame.
    Frame r;
    ASSERT_TRUE(line.send(CMD_READ_MEMORY, read_request(0x7FA0, 13)));
    ASSERT_EQ(line.receive(r, 1000, 0, nullptr, false), FRAME_GOOD);
    EXPECT_EQ(r.code, CMD_READ_MEMORY);
    EXPECT_EQ(std::string(r.payload.begin(), r.payload.end()), "1234567890128");
    // "+++" after a quiet moment: command mode, the call kept; "ATH" ends it.
    EXPECT_EQ(hear(line, 300), "");
    EXPECT_EQ(say_and_hear(line, "+++"), "\r\nOK\r\n");
    EXPECT_EQ(say_and_hear(line, "AT+CPAS\r"), "\r\n+CPAS: 4\r\n\r\nOK\r\n");
    EXPECT_EQ(say_and_hear(line, "ATH\r"), "\r\nOK\r\n");
    EXPECT_FALSE(sim.wait_line("k480sim call ended", 1000).empty());
    EXPECT_EQ(say_and_hear(line, "AT+CPAS\r"), "\r\n+CPAS: 0\r\n\r\nOK\r\n");
    // A new call needs the password again; the configurator's hang-up text ends it.
    EXPECT_NE(call().find("K480 CSQ"), std::string::npos);
    EXPECT_EQ(say_and_hear(line, "\r\nNO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(say_and_hear(line, "AT\r"), "\r\nOK\r\n");
}

TEST_F(SimModem, DialResultsWrongPasswordAndALostCarrier) {
    say_and_hear(line, "ATE0\r");
    struct Case {
        const char *dial, *result;
    } cases[] = {{"busy", "\r\nBUSY\r\n"},
                 {"noanswer", "\r\nNO CARRIER\r\n"},
                 {"nodialtone", "\r\nNO DIALTONE\r\n"},
                 {"error", "\r\nERROR\r\n"},
                 {"cme27", "\r\n+CME ERROR: 27\r\n"},
                 {"silent", ""}};
    for (const Case &c : cases) {
        EXPECT_EQ(sim.command(std::string("dial ") + c.dial),
                  std::string("k480sim ok dial ") + c.dial);
        EXPECT_EQ(say_and_hear(line, "ATD123456\r", 500), c.result) << c.dial;
    }
    // A result for the next dial only.
    EXPECT_EQ(sim.command("dial busy:1"), "k480sim ok dial busy:1");
    EXPECT_EQ(say_and_hear(line, "ATD123456\r"), "\r\nBUSY\r\n");
    EXPECT_NE(call("11111").find("\r\nNO CARRIER\r\n"), std::string::npos); // a wrong password
    EXPECT_FALSE(sim.wait_line("k480sim call refused (password)", 1000).empty());
    EXPECT_EQ(sim.command("dial nonsense"), "k480sim error bad dial \"nonsense\"");
    // The carrier goes instead of a reply.
    EXPECT_NE(call().find("K480 CSQ"), std::string::npos);
    EXPECT_EQ(sim.command("fault drop,cmd=02,count=1"), "k480sim ok fault drop,cmd=02,count=1");
    ASSERT_TRUE(line.send(CMD_READ_MEMORY, read_request(0, 4)));
    EXPECT_EQ(hear(line, 1000), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(sim.wait_line("k480sim carrier lost", 1000).empty());
    EXPECT_EQ(say_and_hear(line, "AT\r"), "\r\nOK\r\n"); // the modem is in command mode
}

TEST(SimConnect, ConnectsAgainAfterTheConnectionEnds) {
    TestListener server;
    ASSERT_GT(server.port, 0);
    SimConfig config;
    config.tcp_target = "127.0.0.1:" + std::to_string(server.port);
    config.connect.reconnect_ms = 50;
    SimThread sim;
    std::string error;
    ASSERT_EQ(sim.start(config, error), 0) << error;
    EXPECT_FALSE(sim.wait_line("k480sim connected 127.0.0.1:", 2000).empty());
    TestLine panel;
    panel.fd = server.take();
    ASSERT_GE(panel.fd, 0);
    EXPECT_EQ(hear(panel, 200), ""); // the panel sends nothing first
    Frame r;
    ASSERT_TRUE(panel.send(CMD_IDENTITY));
    ASSERT_EQ(panel.receive(r, 1000, 0, nullptr, false), FRAME_GOOD);
    EXPECT_EQ(r.code, CMD_IDENTITY);
    // The server closes: the panel connects again.
    close(panel.fd);
    panel.fd = -1;
    EXPECT_FALSE(sim.wait_line("k480sim disconnected", 2000).empty());
    EXPECT_FALSE(sim.wait_line("k480sim connected", 2000).empty());
    panel.fd = server.take();
    ASSERT_GE(panel.fd, 0);
    // A restart ends the connection from the panel's side.
    ASSERT_TRUE(panel.send(CMD_PASSWORD, password_of("70968")));
    ASSERT_EQ(panel.receive(r, 1000, 0, nullptr, false), FRAME_GOOD);
    ASSERT_TRUE(panel.send(CMD_RESTART));
    EXPECT_FALSE(sim.wait_line("k480sim restart", 2000).empty());
    EXPECT_EQ(panel.get_byte(TestLine::now_ms() + 2000), -2); // closed
    EXPECT_FALSE(sim.wait_line("k480sim connected", 3000).empty());
}

TEST(SimConnect, AStrangerAnswersTextAndTellsWhatItHeard) {
    TestListener server;
    SimConfig config;
    config.tcp_target = "127.0.0.1:" + std::to_string(server.port);
    config.connect.stranger = true;
    SimThread sim;
    std::string error;
    ASSERT_EQ(sim.start(config, error), 0) << error;
    TestLine peer;
    peer.fd = server.take();
    ASSERT_GE(peer.fd, 0);
    ASSERT_TRUE(peer.send(CMD_IDENTITY));
    EXPECT_EQ(hear(peer, 1000), "K480 hello, who is there?\r\n");
    EXPECT_FALSE(sim.wait_line("k480sim heard request 38", 1000).empty());
}

} // namespace
