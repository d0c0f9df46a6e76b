// The modem dialogue: the result matcher from tables of modem output, lines, commands, and the
// drains, which end in time even when the modem never falls quiet.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/memory_transport.h"
#include "link/modem.h"
#include "link/ring.h"
#include "platform/clock.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string &s) {
    return {s.begin(), s.end()};
}

// The first result the matcher finds in text, and how many bytes it took.
int first_result(const std::string &text, size_t *used = nullptr) {
    ModemMatcher m;
    for (size_t i = 0; i < text.size(); i++) {
        int r = modem_match(m, (uint8_t)text[i]);
        if (r != MODEM_NONE) {
            if (used) *used = i + 1;
            return r;
        }
    }
    return MODEM_NONE;
}

TEST(ModemMatcher, FindsTheFirstCompletedResult) {
    struct Case {
        const char *output;
        int result;
    } cases[] = {
        {"\r\nOK\r\n", MODEM_OK},
        {"\r\nERROR\r\n", MODEM_ERROR},
        {"\r\n+CME ERROR: 27\r\n", MODEM_CME_ERROR},
        {"\r\nNO DIALTONE\r\n", MODEM_NO_DIALTONE},
        {"\r\nBUSY\r\n", MODEM_BUSY},
        {"\r\nNO CARRIER\r\n", MODEM_NO_CARRIER},
        {"\r\nCONNECT 9600\r\n", MODEM_CONNECT},
        {"\r\n+CSQ: 20,0\r\n", MODEM_CSQ},
        {"\r\n+CPIN: READY\r\n\r\nOK\r\n", MODEM_CPIN},
        {"\r\n+CREG: 0,1\r\n", MODEM_CREG},
        {"\r\n+CPAS: 0\r\n", MODEM_CPAS},
        // An echo and other lines before the result.
        {"AT+CPAS\r\r\n+CPAS: 3\r\n", MODEM_CPAS},
        {"ATI3\r\r\nSIM800 R14\r\n\r\nOK\r\n", MODEM_OK},
        // A repeated first character starts the entry again.
        {"\n\nOK\r", MODEM_OK},
        {"\nNO\nBUSY\r", MODEM_BUSY},
        // Texts that are not results.
        {"OK\r\n", MODEM_NONE},
        {"\r\nOKAY\r\n", MODEM_NONE},
        {"\r\nCONNEC", MODEM_NONE},
        {"\r\nNO ANSWER\r\n", MODEM_NONE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(first_result(c.output), c.result) << c.output;
}

TEST(ModemMatcher, EndsAtTheResultAndGoesOnAfterIt) {
    std::string out = "\r\n+CPIN: READY\r\n\r\nOK\r\n";
    size_t used = 0;
    EXPECT_EQ(first_result(out, &used), MODEM_CPIN);
    EXPECT_EQ(out.substr(used), "READY\r\n\r\nOK\r\n");
    EXPECT_EQ(first_result(out.substr(used)), MODEM_OK);
    EXPECT_STREQ(modem_result_text(MODEM_CONNECT), "\nCONNECT");
    EXPECT_STREQ(modem_result_text(MODEM_RESULTS), "");
}

// A modem on the in-memory line that answers each command line from a table.
struct TableModem {
    MemoryTransport line;
    std::vector<std::pair<std::string, std::string>> answers; // command line -> output
    std::vector<std::string> commands;
    std::string partial;
    TableModem() {
        line.on_write = [this](MemoryTransport &t, std::span<const uint8_t> b) {
            partial.append(b.begin(), b.end());
            size_t cr;
            while ((cr = partial.find('\r')) != std::string::npos) {
                std::string cmd = partial.substr(0, cr);
                partial.erase(0, cr + 1);
                commands.push_back(cmd);
                for (auto &a : answers)
                    if (a.first == cmd) t.feed(bytes_of(a.second));
            }
        };
    }
};

TEST(ModemDialogue, CommandsResultsAndLines) {
    TableModem modem;
    modem.answers = {{"ATE0", "\r\nOK\r\n"},
                     {"AT+CPIN?", "\r\n+CPIN: READY\r\n\r\nOK\r\n"},
                     {"AT", "\r\nOK\r\n"},
                     {"ATI3", "\r\nK480 V.4.12\r\n\r\nOK\r\n"}};
    ModemDialogue d(modem.line);
    EXPECT_EQ(modem_command(d, "E0", 500), MODEM_OK);
    EXPECT_EQ(modem_command(d, "+CPIN?", 500), MODEM_CPIN);
    std::string line;
    EXPECT_EQ(modem_line(d, line, 256, 500), 5);
    EXPECT_EQ(line, "READY");
    EXPECT_EQ(modem_result(d, 500), MODEM_OK);
    EXPECT_EQ(modem_command(d, nullptr, 500), MODEM_OK);
    // Without a wait the command only goes out.
    EXPECT_EQ(modem_command(d, "I3", 0), MODEM_NONE);
    EXPECT_EQ(modem_line(d, line, 256, 500), 0); // the empty line before the answer
    EXPECT_EQ(modem_line(d, line, 5, 500), 4);   // at most size - 1 kept, the rest dropped
    EXPECT_EQ(line, "K480");
    EXPECT_EQ(modem_result(d, 500), MODEM_OK);
    EXPECT_EQ(modem.commands, (std::vector<std::string>{"ATE0", "AT+CPIN?", "AT", "ATI3"}));
    // Nothing more: the waits end with MODEM_NONE.
    EXPECT_EQ(modem_result(d, 300), MODEM_NONE);
    EXPECT_EQ(modem_line(d, line, 256, 300), MODEM_NONE);
    // Esc and a failed line.
    modem.line.esc_at_read = modem.line.reads + 1;
    EXPECT_EQ(modem_result(d, 300), MODEM_ESC);
    modem.line.open = false;
    EXPECT_EQ(modem_command(d, "H", 300), MODEM_PORT_FAILED);
    EXPECT_EQ(d.last_error, LINK_NOT_OPEN);
}

TEST(ModemDialogue, ResetSendsE0AndForgetsWhatCame) {
    TableModem modem;
    modem.answers = {{"ATE0", "\r\nOK\r\nRING\r\n"}};
    ModemDialogue d(modem.line);
    modem.line.feed(bytes_of("\r\nNO CAR")); // half a result: the matcher is in the middle
    ModemMatcher fresh;
    modem_reset(d, nullptr);
    EXPECT_EQ(modem.commands, (std::vector<std::string>{"ATE0"}));
    EXPECT_EQ(d.matcher.position, fresh.position);
    EXPECT_TRUE(d.pending.empty());
    EXPECT_TRUE(modem.line.incoming.empty());
}

// A modem that never falls quiet: every read brings a line, a little later.
class TalkingLine : public ByteTransport {
public:
    bool is_open() const override { return true; }
    int write(std::span<const uint8_t>, int) override { return 0; }
    int read(uint8_t *buffer, size_t size, size_t &got, int) override {
        link_sleep_ms(2);
        static const char text[] = "\r\nRING\r\n";
        got = std::min(size, sizeof text - 1);
        std::copy(text, text + got, buffer);
        return 0;
    }
    int purge() override { return 0; }
    int drain(int) override { return 0; }
    LineState line_state() override { return {}; }
};

TEST(ModemDialogue, WaitsEndInTimeWhileTheModemKeepsTalking) {
    TalkingLine line;
    ModemTimes times;
    times.drain_quiet_ms = 100;
    times.drain_extra_ms = 200;
    ModemDialogue d(line, times);
    struct Case {
        const char *what;
        std::function<int()> run;
        int result;
        int most_ms;
    } cases[] = {
        {"drain", [&] { return modem_drain(d); }, 0, 300},
        {"drain 200", [&] { return modem_drain(d, 200); }, 0, 400},
        {"result", [&] { return modem_result(d, 150); }, MODEM_NONE, 150},
    };
    for (auto &c : cases) {
        int64_t t0 = mono_ms();
        EXPECT_EQ(c.run(), c.result) << c.what;
        int64_t took = mono_ms() - t0;
        EXPECT_GE(took + 5, c.result == MODEM_NONE ? c.most_ms : 0) << c.what;
        EXPECT_LT(took, c.most_ms + 500) << c.what;
    }
}

TEST(Ring, DrainEndsWhileTheLineKeepsTalking) {
    TalkingLine line;
    link_attach_transport(&line);
    int64_t t0 = mono_ms();
    EXPECT_EQ(ring_drain(100), -1);
    EXPECT_LT(mono_ms() - t0, 3000);
    link_attach_transport(nullptr);
}

TEST(ModemDialogue, QuietStepsOfAnInMemoryLineCostNoTime) {
    MemoryTransport line;
    ModemDialogue d(line); // the program's waits: 500 ms results, 500 ms drains
    int64_t t0 = mono_ms();
    EXPECT_EQ(modem_result(d, 120000), MODEM_NONE);
    EXPECT_EQ(modem_drain(d, 3500), 0);
    EXPECT_LT(mono_ms() - t0, 1000);
}

} // namespace
