// The terminal's parts on their own (what is shown of the panel's bytes, the history, the
// masked input line) and the adjuster's terminal against a scripted panel on the in-memory
// transport, on the memory terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../protocol/scripted_panel.h"
#include "firmware_fixture.h"

using namespace fwtest;

namespace {

std::string invite() {
    return std::string((const char *)INVITE_FRAME, sizeof INVITE_FRAME);
}

std::string shown_of(const std::string &in, bool oob_on = true) {
    TerminalFilter f;
    f.oob_on = oob_on;
    std::string out;
    for (unsigned char c : in)
        terminal_filter(f, c, out);
    return out;
}

TEST(TerminalFilter, InvitesAndOutOfBandBlocksAreNotShown) {
    std::string inv = invite();
    std::string doubled = "\xFE" + inv; // a 12-byte invite with a doubled leading 0xFE
    std::string oob7 = std::string("\xAB\xBA\x07", 3) + "123456";
    struct {
        const char *name;
        std::string in;
        bool oob_on;
        std::string out;
    } cases[] = {
        {"plain text", "OK\r\n", true, "OK\r\n"},
        {"invite", "a" + inv + "b", true, "ab"},
        {"doubled leading 0xFE", "a" + doubled + "b", true, "ab"},
        {"two invites", inv + inv + "z", true, "z"},
        {"broken invite is shown", inv.substr(0, 5) + "x", true, inv.substr(0, 5) + "x"},
        {"a flag after a broken start", std::string("\xFE\x00\x07", 3) + inv + "!", true,
         std::string("\xFE\x00\x07", 3) + "!"},
        {"out-of-band block", "a" + oob7 + "b", true, "ab"},
        {"the filter off", "a" + oob7 + "b", false, "a" + oob7 + "b"},
        {"a short length ends the block", std::string("\xAB\xBA\x03", 3) + "xy", true, "xy"},
        {"AB alone is shown", std::string("\xAB", 1) + "q", true, std::string("\xAB", 1) + "q"},
        {"invite inside the filter's reach", oob7 + inv + "k", true, "k"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shown_of(c.in, c.oob_on), c.out) << c.name;
}

TEST(TerminalHistory, KeepsTwentyLinesAndSkipsPasswords) {
    TerminalHistory h;
    EXPECT_EQ(history_step(h, true), "");
    history_add(h, "one");
    history_add(h, "one"); // equal to the most recent: not kept again
    history_add(h, "two");
    history_add(h, "pass:secret123"); // a password never goes into the history
    history_add(h, "pass:");
    history_add(h, std::string(100, 'x'));
    ASSERT_EQ(h.lines.size(), 3u);
    EXPECT_EQ(h.lines[2], std::string(TERMINAL_LINE_MAX, 'x'));
    // Older from the newest, wrapping; newer wraps the other way.
    EXPECT_EQ(history_step(h, true), std::string(TERMINAL_LINE_MAX, 'x'));
    EXPECT_EQ(history_step(h, true), "two");
    EXPECT_EQ(history_step(h, true), "one");
    EXPECT_EQ(history_step(h, true), std::string(TERMINAL_LINE_MAX, 'x'));
    EXPECT_EQ(history_step(h, false), "one");
    for (int i = 0; i < 30; i++)
        history_add(h, "line " + std::to_string(i));
    EXPECT_EQ(h.lines.size(), TERMINAL_HISTORY_LINES);
    EXPECT_EQ(h.lines.front(), "line 10");
    EXPECT_EQ(history_step(h, false), "line 10");

    EXPECT_EQ(input_shown("pass:abc"), "pass:***");
    EXPECT_EQ(input_shown("pas"), "pas");
    EXPECT_EQ(input_shown("=pass:abc"), "=pass:abc");
}

// The adjuster's terminal: the panel locks its bus (0x23), the terminal says "ate1", F10 says
// "atq512" and the bus is given back (0x22).
struct AdjusterTerminal : FirmwareTest {
    ScriptedPanel panel;
    void SetUp() override {
        FirmwareTest::SetUp();
        link_attach_transport(&panel.line);
        link_port_number = 1;
    }
};

TEST_F(AdjusterTerminal, LocksTheBusTalksAndGivesItBack) {
    // n_terminal runs the panel's terminal with its own keys: F10 at once.
    link_set_key_poll(-1, nullptr);
    memterm_keys({K4_F10});
    n_terminal(0);
    std::string raw(panel.line.written.begin(), panel.line.written.end());
    size_t ate = raw.find("ate1\r\r"), atq = raw.find("atq512\r\r");
    EXPECT_NE(ate, std::string::npos);
    ASSERT_NE(atq, std::string::npos);
    EXPECT_LT(ate, atq);
    ASSERT_EQ(panel.requests_of(0x23).size(), 1u);
    ASSERT_EQ(panel.requests_of(0x22).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists("terminal1.log"));
    EXPECT_EQ(file_text("terminal1.log").find(cp866_to_cp1251("Выход из терминала: ")) !=
                  std::string::npos,
              true);
    EXPECT_FALSE(on_screen("F10 - выйти из терминала")) << "the terminal's windows are gone";
}

TEST_F(AdjusterTerminal, NotOverTheServerAndNotWithoutAPort) {
    link_port_number = 0;
    n_terminal(0);
    EXPECT_NE(logged().find("не выбран порт подключения"), std::string::npos);
    link_port_number = LINK_SERVER;
    link_mode = LINK_SERVER;
    log_history_clear();
    KeyScript keys;
    EXPECT_EQ(terminal_command(TERM_LOG | TERM_ADJUSTER, quick_setup(keys)), 0);
    EXPECT_NE(logged().find("Терминал наладчика через сервер недоступен"), std::string::npos);
    log_history_clear();
    EXPECT_EQ(terminal_command(TERM_LOG | TERM_FIRMWARE, quick_setup(keys)), 0);
    EXPECT_NE(logged().find("Обновление прошивки через сервер невозможно"), std::string::npos);
    link_port_number = 1;
    link_mode = LINK_MODE_CALL;
    log_history_clear();
    EXPECT_EQ(terminal_command(TERM_LOG | TERM_FIRMWARE, quick_setup(keys)), 0);
    EXPECT_NE(logged().find("Подключен модем. Обновление прошивки невозможно"), std::string::npos);
    EXPECT_TRUE(panel.requests.empty());
}

// On a modem or server link typed lines go raw; F6/F8 send their service texts; "/" sends the
// rest raw on any link; "=" is a comment.
TEST_F(AdjusterTerminal, LinesOnARemoteLink) {
    link_mode = LINK_MODE_CALL;
    panel.line.lines.dcd = true;
    KeyScript keys;
    keys.type("status")
        .then("", K4_ENTER)
        .then("", K4_F6)
        .then("", K4_F8)
        .type("/raw")
        .then("", K4_ENTER);
    keys.type("=note").then("", K4_ENTER);
    EXPECT_EQ(terminal_command(0, quick_setup(keys)), 0);
    EXPECT_TRUE(keys.stuck.empty()) << keys.stuck;
    std::string raw(panel.line.written.begin(), panel.line.written.end());
    EXPECT_EQ(raw, "status\ratq50\ratq51\rraw\r");
    EXPECT_EQ(terminal_history.lines, (std::vector<std::string>{"status", "/raw", "=note"}));
    EXPECT_FALSE(std::filesystem::exists("terminal1.log")) << "no log file without bit 0";
}

} // namespace
