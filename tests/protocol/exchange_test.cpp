// The exchange and the block routines against a scripted panel on the in-memory transport.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/link.h"
#include "protocol/blocks.h"
#include "protocol/exchange.h"
#include "protocol/frame.h"
#include "scripted_panel.h"
#include "base/options.h"
#include "base/log.h"

namespace {

std::string dumped;
void capture_dump(const char *t) {
    dumped += t;
}
std::string typed_password;
int prompt_calls = 0;
std::vector<std::string> prompt_hints; // the hint of every call ("-" for none)
int scripted_prompt(std::string &out, const char *hint) {
    prompt_calls++;
    prompt_hints.push_back(hint ? hint : "-");
    if (typed_password.empty()) return 27;
    out = typed_password;
    return 0;
}
bool hung_up = false;
void hang_up(bool) {
    hung_up = true;
}
// A key hook that reports Esc at its esc_after-th look.
int esc_after = 0;
bool esc_countdown() {
    return esc_after > 0 && --esc_after == 0;
}

// Messages are read back from the error log, where log_line writes each whole line.
std::string error_log_text() {
    return error_log_contents();
}
size_t log_size() {
    return error_log_text().size();
}
bool logged_since(size_t from, const std::string &text) {
    std::string t = error_log_text();
    return t.size() > from && t.find(text, from) != std::string::npos;
}

class Exchange : public ::testing::Test {
protected:
    ScriptedPanel panel;
    size_t log_at = 0;
    void SetUp() override {
        options = ProgramOptions{};
        expert_level = 0;
        factory_level = 0;
        link_port_number = 1;
        link_mode = LINK_MODE_DIRECT;
        link_hooks = LinkHooks{};
        link_hooks.hang_up = hang_up;
        password_accepted = false;
        loader_detected = false;
        configured_password = "70968";
        link_attach_transport(&panel.line);
        protocol_set_error_log_writer(capture_dump);
        protocol_set_password_prompt(nullptr);
        dumped.clear();
        typed_password.clear();
        prompt_calls = 0;
        prompt_hints.clear();
        hung_up = false;
        ASSERT_EQ(error_log_open(), 0);
        log_at = log_size();
    }
    void TearDown() override {
        link_attach_transport(nullptr);
        error_log_close(true);
    }
    bool said(const std::string &t) { return logged_since(log_at, t); }
};

std::vector<uint8_t> pattern(size_t n, int seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (uint8_t)(i * 7 + seed); // 0xFE/0xFF included
    return v;
}

TEST_F(Exchange, PiecesOfBlockTransfers) {
    panel.logged_in = true;
    auto data = pattern(600, 3);
    ASSERT_EQ(send_multi_part(data, 0x1000), 0);
    auto writes = panel.requests_of(0x03);
    ASSERT_EQ(writes.size(), 3u);
    struct Piece {
        unsigned addr, size;
    } expect[] = {{0x1000, 256}, {0x1100, 256}, {0x1200, 88}};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(writes[i].payload[0] | writes[i].payload[1] << 8, (int)expect[i].addr);
        EXPECT_EQ(writes[i].payload.size() - 2, expect[i].size);
    }
    EXPECT_TRUE(std::equal(data.begin(), data.end(), panel.store.begin() + 0x1000));

    std::vector<uint8_t> back(600);
    ASSERT_EQ(recv_part(0x02, back, 600, 0x1000), 0);
    EXPECT_EQ(back, data);
    auto reads = panel.requests_of(0x02);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[2].payload, (std::vector<uint8_t>{0x00, 0x12, 88, 0}));

    panel.requests.clear();
    std::vector<uint8_t> one(256);
    EXPECT_EQ(recv_part(0x02, one, 256, 0x1000), 0);
    EXPECT_EQ(panel.requests.size(), 1u);
    panel.requests.clear();
    EXPECT_EQ(recv_part(0x02, one, 0, 0x1000), 0);
    EXPECT_TRUE(panel.requests.empty());
    // A length the buffer cannot take is refused before anything is sent.
    EXPECT_EQ(recv_part(0x02, one, 300, 0x1000), 1);
    EXPECT_TRUE(panel.requests.empty());

    set_dump_range(0x1010, 20);
    std::vector<uint8_t> dump(20);
    EXPECT_EQ(recv_dump(dump), 0);
    EXPECT_TRUE(std::equal(dump.begin(), dump.end(), data.begin() + 0x10));
}

TEST_F(Exchange, ResultCodesFromFaults) {
    uint8_t buf[REPLY_MAX_STORED];
    int code;
    size_t len;
    struct Case {
        const char *name;
        PanelFault fault;
        int result;
    } cases[] = {
        {"good", PF_NONE, XCHG_OK},
        {"silent", PF_SILENT, XCHG_TIMEOUT},
        {"damaged", PF_BAD_CRC, XCHG_BAD_FRAME},
        {"noise first", PF_NOISE, XCHG_OK},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        panel.faults = {c.fault};
        EXPECT_EQ(exchange_once(0x3F, {}, std::nullopt, 100, buf, code, len), c.result);
    }
    EXPECT_EQ(noise_buffer, "ok"); // the out-of-band block is skipped, the text kept

    panel.line.esc_at_read = panel.line.reads + 2;
    EXPECT_EQ(exchange_once(0x3F, {}, std::nullopt, 100, buf, code, len), XCHG_ESC);
    // A line that never falls quiet (a stream of noise, or invites) never lets a read wait:
    // Esc is still seen between the bytes, by the invite wait and by the reply wait.
    esc_after = 1;
    link_set_key_poll(-1, esc_countdown);
    panel.line.feed(std::vector<uint8_t>(5000, 'x'));
    EXPECT_EQ(wait_invite(false), XCHG_ESC);
    EXPECT_GT(panel.line.incoming.size(), 4900u);
    esc_after = 1;
    EXPECT_EQ(GetReply(60000, code, 0x3F, buf, len), XCHG_ESC);
    EXPECT_GT(panel.line.incoming.size(), 4900u);
    // Esc during the status that opens the password step ends the step: no password is sent.
    esc_after = 1;
    panel.line.incoming.clear();
    panel.requests.clear();
    EXPECT_EQ(open_password(), 27);
    EXPECT_TRUE(panel.requests_of(0x39).empty());
    EXPECT_TRUE(password_cancelled);
    link_set_key_poll(-1, nullptr);

    link_mode = LINK_MODE_CALL;
    panel.line.lines.dcd = false;
    panel.faults = {PF_SILENT};
    EXPECT_EQ(exchange_once(0x3F, {}, std::nullopt, 100, buf, code, len), XCHG_LINK_LOST);
    EXPECT_TRUE(hung_up);
    EXPECT_EQ(link_mode, LINK_MODE_MODEM);
    EXPECT_TRUE(said("Потеряна связь с удаленным устройством"));
    EXPECT_EQ(link_lost_check(true), XCHG_LINK_LOST); // until a new call is made
    link_mode = LINK_MODE_DIRECT;

    link_port_number = LINK_SERVER;
    link_mode = LINK_SERVER;
    EXPECT_EQ(link_lost_check(true), XCHG_LINK_LOST); // server without a panel
}

TEST_F(Exchange, NoInviteNoRequest) {
    panel.send_invite = false;
    uint8_t buf[REPLY_MAX_STORED];
    int code;
    size_t len;
    EXPECT_EQ(putBlock2Com(0x3F, {}), -1);
    EXPECT_TRUE(panel.line.written.empty());
    EXPECT_EQ(exchange_once(0x3F, {}, std::nullopt, 100, buf, code, len), XCHG_TIMEOUT);
    options.noinvite = true; // -noinvite: sent without waiting
    EXPECT_EQ(exchange_once(0x3F, {}, std::nullopt, 100, buf, code, len), XCHG_OK);
}

TEST_F(Exchange, LongReplyNeverPassesTheBuffer) {
    panel.faults = {PF_OVERSIZE};
    uint8_t area[64 + 16];
    std::fill(std::begin(area), std::end(area), 0xCC);
    int code;
    size_t len;
    EXPECT_EQ(exchange_once(0x3F, {}, std::nullopt, 100, std::span<uint8_t>(area, 64), code, len),
              XCHG_BAD_FRAME);
    EXPECT_EQ(len, 270u);
    EXPECT_TRUE(std::all_of(area, area + sizeof area, [](uint8_t b) { return b == 0xCC; }));
    EXPECT_TRUE(said("принял 270 ожидаю 64"));
}

TEST_F(Exchange, RetriesAndRefusals) {
    panel.logged_in = true;
    auto data = pattern(10, 1);
    // Two silent attempts, then an answer: 3 requests, success.
    panel.faults = {PF_SILENT, PF_BAD_CRC};
    EXPECT_EQ(send_part(0x03, data, 0x2000, 2500), 0);
    EXPECT_EQ(panel.requests.size(), 3u);
    // Three failures: the last error.
    panel.requests.clear();
    panel.faults = {PF_SILENT, PF_SILENT, PF_SILENT};
    EXPECT_EQ(send_part(0x03, data, 0x2000, 2500), XCHG_TIMEOUT);
    EXPECT_EQ(panel.requests.size(), 3u);
    // A refusal is not retried and clears the password flag.
    panel.requests.clear();
    password_accepted = true;
    panel.faults = {PF_REFUSE};
    EXPECT_EQ(send_part(0x03, data, 0x2000, 2500), XCHG_REFUSED);
    EXPECT_EQ(panel.requests.size(), 1u);
    EXPECT_FALSE(password_accepted);
    // "U": partitions armed; the password stays accepted.
    password_accepted = true;
    panel.faults = {PF_REFUSE_ARMED};
    EXPECT_EQ(send_part(0x03, data, 0x2000, 2500), XCHG_REFUSED);
    EXPECT_TRUE(password_accepted);
    EXPECT_TRUE(said("Запрещено! Вначале нужно снять с охраны!"));
    // recv_part: a reply of the wrong size is retried and logged; three make a failure.
    panel.requests.clear();
    panel.always = PF_SHORT;
    std::vector<uint8_t> back(10);
    EXPECT_EQ(recv_part(0x02, back, 10, 0x2000), 1);
    EXPECT_EQ(panel.requests.size(), 3u);
    EXPECT_TRUE(said("Команда 02 ответ 02 принял 9 ожидаю 10 байт"));
    EXPECT_TRUE(said("Ошибка обмена или долго нет ответа от устройства"));
    panel.always = PF_NONE;
    // SetProfile.
    EXPECT_EQ(SetProfile(1), 0);
    EXPECT_EQ(panel.store[3] & 1, 1);
    panel.faults = {PF_REFUSE};
    EXPECT_EQ(SetProfile(0), XCHG_REFUSED);
    panel.faults = {PF_SILENT, PF_SILENT, PF_SILENT};
    EXPECT_EQ(SetProfile(0), 1);
}

TEST_F(Exchange, StalledLineIsAnErrorNotAHang) {
    panel.line.stalled = true;
    auto data = pattern(10, 1);
    EXPECT_EQ(send_part(0x03, data, 0x2000, 2500), LINK_TIMEOUT);
    size_t len = 0;
    uint8_t buf[REPLY_MAX_STORED];
    EXPECT_EQ(devXchange(0x3F, 0, buf, &len), 1);
    EXPECT_TRUE(said("Ошибка обмена или долго нет ответа от устройства"));
}

TEST_F(Exchange, DevXchangePasswordStep) {
    uint8_t buf[REPLY_MAX_STORED] = {0x10, 0x20, 0xAA};
    size_t len = 3;
    // The panel wants the password: status, password, then the command.
    EXPECT_EQ(devXchange(0x03, 0, buf, &len), 0);
    ASSERT_GE(panel.requests.size(), 3u);
    EXPECT_EQ(panel.requests[0].code, 0x3F);
    EXPECT_EQ(panel.requests[1].code, 0x39);
    EXPECT_EQ(panel.requests[2].code, 0x03);
    EXPECT_TRUE(password_accepted);
    EXPECT_EQ(panel.store[0x2010], 0xAA);

    // A refusal for the password: the password step again, then the command again.
    panel.requests.clear();
    panel.faults = {PF_NONE, PF_REFUSE}; // status fine, the command refused
    panel.logged_in = true;
    len = 3;
    EXPECT_EQ(devXchange(0x03, 0, buf, &len), 0);
    std::vector<int> codes;
    for (auto &r : panel.requests)
        codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<int>{0x3F, 0x03, 0x3F, 0x39, 0x03}));
    EXPECT_TRUE(password_accepted);

    // "U" does not go round the password step again and again.
    panel.requests.clear();
    panel.always = PF_REFUSE_ARMED;
    len = 3;
    EXPECT_EQ(devXchange(0x03, 0, buf, &len), 1);
    EXPECT_EQ(panel.requests_of(0x03).size(), 0u); // every request refused, status too
    EXPECT_LE(panel.requests.size(), 3u);

    // Endless password refusals end after three rounds.
    panel.requests.clear();
    panel.always = PF_NONE;
    panel.logged_in = true;
    password_accepted = true;
    panel.refuse_code = 0x03;
    len = 3;
    size_t at = log_size();
    EXPECT_EQ(devXchange(0x03, 0, buf, &len), 1);
    EXPECT_TRUE(logged_since(at, "Не выполнено!"));
    EXPECT_EQ(panel.requests_of(0x03).size(), 3u);
    panel.refuse_code = -1;

    // Commands without the password go straight.
    panel.requests.clear();
    password_accepted = false;
    panel.logged_in = false;
    len = 0;
    EXPECT_EQ(devXchange(0x3C, 0, buf, &len), 0);
    ASSERT_EQ(panel.requests.size(), 1u);
    EXPECT_EQ(len, 10u);

    link_port_number = 0;
    EXPECT_EQ(devXchange(0x3C, 0, buf, &len), -1);
    EXPECT_TRUE(said("не выбран порт подключения"));
}

TEST_F(Exchange, PasswordWindowAndLoader) {
    panel.password = "12345";
    protocol_set_password_prompt(scripted_prompt);
    // No window answer: clean failure, told as cancelled by the user.
    EXPECT_EQ(open_password(), 27);
    EXPECT_EQ(prompt_calls, 1);
    EXPECT_FALSE(password_accepted);
    EXPECT_TRUE(password_cancelled);
    // The typed password (trailing blanks removed) is used and not stored.
    typed_password = "12345  ";
    EXPECT_EQ(open_password(), 0);
    EXPECT_TRUE(password_accepted);
    EXPECT_FALSE(password_cancelled);
    EXPECT_EQ(configured_password, "70968");
    // The configuration's password refused: the window opens without a hint; a typed
    // password refused too: it opens again saying so.
    password_accepted = false;
    panel.logged_in = false;
    prompt_hints.clear();
    static int wrong_left;
    wrong_left = 2;
    protocol_set_password_prompt([](std::string &out, const char *hint) {
        if (wrong_left-- <= 0) return scripted_prompt(out, hint);
        prompt_hints.push_back(hint ? hint : "-");
        out = "99999";
        return 0;
    });
    typed_password = "12345";
    EXPECT_EQ(open_password(), 0);
    EXPECT_EQ(prompt_hints, (std::vector<std::string>{"-", "Неверный пароль", "Неверный пароль"}));
    protocol_set_password_prompt(scripted_prompt);
    // No prompt at all: fails cleanly, and nobody cancelled it.
    protocol_set_password_prompt(nullptr);
    password_accepted = false;
    panel.logged_in = false;
    EXPECT_EQ(open_password(), 27);
    EXPECT_FALSE(password_cancelled);
    // The loader's prompt instead of a reply.
    password_accepted = false;
    panel.faults = {PF_NONE, PF_SILENT, PF_SILENT};
    panel.loader_text = "Press 'Y' to upload new firmware";
    EXPECT_EQ(open_password(), 0);
    EXPECT_TRUE(loader_detected);
}

TEST_F(Exchange, SignatureAndHeader) {
    panel.logged_in = true;
    memcpy(panel.store.data(), "fcN\x01", 4);
    EXPECT_EQ(read_signature(), 1);
    memcpy(panel.store.data(), "ab\x01\x00", 4);
    EXPECT_EQ(read_signature(), -2);
    EXPECT_TRUE(said("В памяти устройства нет конфигурации <ab.0>"));
    memset(panel.store.data(), 0, 4); // an erased signature
    EXPECT_EQ(read_signature(), -2);
    EXPECT_TRUE(said("В памяти устройства нет конфигурации <...0>"));

    // A header of bank 1 at 0x80 with its CRC over 38 bytes.
    std::vector<uint8_t> h(38, 0);
    h[0] = '1';
    memcpy(&h[1], "fcN", 3);
    h[4] = 38;
    for (int i = 6; i < 36; i++)
        h[i] = (uint8_t)i;
    uint16_t c = crc16({h.data(), 36});
    h[36] = (uint8_t)(c >> 8);
    h[37] = (uint8_t)c;
    std::copy(h.begin(), h.end(), panel.store.begin() + 0x80);
    memcpy(panel.store.data(), "fcN\x01", 4);
    EXPECT_EQ(check_active_config(), 1);
    EXPECT_TRUE(std::equal(h.begin(), h.end(), nv_directory));
    panel.store[0x80 + 4] = 65; // length 65: damaged
    EXPECT_EQ(read_active_header(1), -1);
    EXPECT_TRUE(said("Нет или испорчена активная конфигурация"));
    panel.store[0x80 + 4] = 38;
    panel.store[0x80 + 10] ^= 1; // CRC wrong
    EXPECT_EQ(read_active_header(1), -1);
    panel.store[0x80 + 10] ^= 1;
    // A refused signature read runs the password step and repeats.
    panel.logged_in = false;
    password_accepted = true;
    EXPECT_EQ(check_active_config(), 1);
    EXPECT_TRUE(password_accepted);
}

TEST_F(Exchange, ArmedCheck) {
    struct Case {
        const char *name;
        uint8_t status;
        std::vector<uint8_t> parts;
        int result;
        const char *text;
    } cases[] = {
        {"not armed", 0, {}, 0, nullptr},
        {"armed 1 and 3", 8, {2, 0, 2, 0}, 1, "Запрещено! Нужно снять с охраны разделы 1,3"},
        {"armed, none named", 8, {0, 0, 0}, 1, "Запрещено! Вначале нужно снять с охраны!"},
        {"only ten looked at", 8, std::vector<uint8_t>(12, 2), 1, "разделы 1,2,3,4,5,6,7,8,9,10"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        panel.status_extra = c.status;
        panel.partitions = c.parts;
        size_t at = log_size();
        EXPECT_EQ(check_not_armed(), c.result);
        if (c.text) {
            EXPECT_TRUE(logged_since(at, c.text));
        }
        EXPECT_FALSE(logged_since(at, "разделы \n"));
    }
    panel.always = PF_SILENT;
    EXPECT_EQ(check_not_armed(), 2);
    factory_level = 1;
    EXPECT_EQ(check_not_armed(), 0); // factory mode: no check
}

TEST_F(Exchange, BusControllerRequest) {
    uint8_t out[200];
    size_t n = 0;
    const uint8_t data_req[4] = {0x02, 7, 8, 9};
    EXPECT_EQ(bus_controller_request(data_req, out, &n), 0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(out[0], 7);
    // A reply whose byte 0 has bit 7: the error number's text.
    struct Fake {
        std::vector<uint8_t> reply;
        int result;
        const char *text;
    } cases[] = {
        {{0x82}, 0x82, "В команде 2 неверные данные"},
        {{0x84, 1}, 0x84, "Команда 2. Контроллер не ответил или ответил неправильно"},
        {{0x85}, 0x85, "Команда 2. Ошибка контроллера 5"}, // told, not passed over
        {{0xFF}, 0xFF, "Команда 2. Ошибка контроллера 127"},
        {{0x55}, 256, "Неизвестный ответ от CSS 55"},
        {{0x02}, 0, nullptr}, // a short reply: one zero data byte
    };
    for (auto &c : cases) {
        panel.bus_reply = c.reply;
        size_t at = log_size();
        n = 99;
        EXPECT_EQ(bus_controller_request(data_req, out, &n), c.result);
        if (c.text) {
            EXPECT_TRUE(logged_since(at, c.text)) << c.text;
        }
    }
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(out[0], 0);
    panel.bus_reply.clear();
    panel.faults = {PF_REFUSE};
    EXPECT_EQ(bus_controller_request(data_req, out, &n), XCHG_REFUSED);
    panel.faults = {PF_SILENT};
    EXPECT_EQ(bus_controller_request(data_req, out, &n), 4096);
}

TEST_F(Exchange, DumpHidesSecrets) {
    options.noinvite = true;
    panel.logged_in = true;
    std::vector<uint8_t> pw = {'7', '0', '9', '6', '8', 0};
    putBlock2Com(0x39, pw);
    // General settings of bank 1 with the password field at 0x3053..0x305B.
    std::vector<uint8_t> gs(64, 'g');
    memcpy(&gs[0x13], "SECRETPW", 8);
    putBlock2Com(0x03, gs, 0x3040);
    std::vector<uint8_t> keys(80, 'K');
    putBlock2Com(0x0F, keys);
    std::vector<uint8_t> plain = {'h', 'e', 'l', 'l', 'o'};
    putBlock2Com(0x2F, plain);
    EXPECT_NE(dumped.find("cmd 39"), std::string::npos);
    EXPECT_EQ(dumped.find("70968"), std::string::npos);
    EXPECT_EQ(dumped.find("37 30 39"), std::string::npos);
    EXPECT_EQ(dumped.find("SECRET"), std::string::npos);
    EXPECT_EQ(dumped.find("53 45 43"), std::string::npos);
    EXPECT_EQ(dumped.find("KKKK"), std::string::npos);
    EXPECT_NE(dumped.find("hello"), std::string::npos);
    EXPECT_NE(dumped.find("gggg"), std::string::npos);
    // Verbose exchanges dump replies too, but never the bytes of store reads.
    options.noinvite = false;
    expert_level = 2;
    dumped.clear();
    memcpy(&panel.store[0xC0 + 0x13], "SECRETPW", 8);
    std::vector<uint8_t> back(64);
    ASSERT_EQ(recv_part(0x02, back, 64, 0xC0), 0);
    EXPECT_NE(dumped.find("reply 02"), std::string::npos);
    EXPECT_EQ(dumped.find("SECRET"), std::string::npos);
    EXPECT_EQ(dumped.find("53 45 43"), std::string::npos);
    dumped.clear();
    uint8_t id[64];
    EXPECT_EQ(identify_device(id, nullptr), 4);
    EXPECT_NE(dumped.find("K480"), std::string::npos); // other replies are dumped
}

TEST_F(Exchange, DumpGoesIntoTheErrorLog) {
    // With -noinvite every request is dumped into the error log; no secret may get there:
    // the password (the step of devXchange and a bare 0x39), the password field of the
    // general settings in store writes (here split over two pieces), the cipher keys.
    protocol_set_error_log_writer(error_log_write);
    options.noinvite = true;
    panel.send_invite = false;
    panel.password = configured_password = "Zq7Wx";
    std::vector<uint8_t> keys(80);
    for (size_t i = 0; i < keys.size(); i++)
        keys[i] = (uint8_t)("CIPHERKEY"[i % 9]);
    size_t n = keys.size();
    ASSERT_EQ(devXchange(0x0F, 0, keys, &n), 0);
    ASSERT_TRUE(password_accepted);
    std::vector<uint8_t> pw = {'Z', 'q', '7', 'W', 'x', 0};
    putBlock2Com(0x39, pw);
    std::vector<uint8_t> image(600, 'g');
    const uint16_t start = GENERAL_SETTINGS_BANK1 + PASSW_OFFSET + 4 - 256; // 4 bytes in piece 1
    memcpy(&image[GENERAL_SETTINGS_BANK1 + PASSW_OFFSET - start], "Pw9Sec8X", 8);
    ASSERT_EQ(send_multi_part(image, start), 0);
    std::vector<uint8_t> plain = {'=', '2', '0', '2', '6'};
    putBlock2Com(0x2F, plain);
    std::string text = error_log_text();
    EXPECT_NE(text.find("\ncmd 39\n"), std::string::npos);
    EXPECT_EQ(text.find("\ncmd 39\n0000"), std::string::npos); // not even masked bytes
    EXPECT_NE(text.find("\ncmd 0F\n"), std::string::npos);
    EXPECT_EQ(text.find("\ncmd 0F\n0000"), std::string::npos);
    EXPECT_NE(text.find("0000: 3D 32 30 32 36"), std::string::npos);
    EXPECT_NE(text.find("gggg"), std::string::npos);
    for (const char *secret : {"Zq7Wx", "5A 71 37", "Pw9S", "Sec8X", "50 77 39", "53 65 63",
                               "CIPHER", "KEY", "43 49 50", "4B 45 59"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// The bytes a store write dump shows as '*': the password and PINs of both banks' general
// settings always, the ranges of the configuration being written while they are set, each
// cut to the piece that the write carries.
TEST(ExchangeDump, SecretBytesMasked) {
    struct Case {
        const char *what;
        uint16_t address;
        size_t length;
        std::vector<StoreRange> ranges;
        std::vector<std::pair<size_t, size_t>> masked; // [from, to) within the data
    } cases[] = {
        {"plain bytes", 0x1000, 32, {}, {}},
        {"password and PINs of bank 0",
         GENERAL_SETTINGS_BANK0,
         0x100,
         {},
         {{0x13, 0x1C}, {0xE0, 0xE4}}},
        {"PINs of bank 1, the piece cut", GENERAL_SETTINGS_BANK1 + 0xE2, 8, {}, {{0, 2}}},
        {"ranges", 0x2000, 40, {{0x2004, 4}, {0x2010, 4}, {0x3000, 9}}, {{4, 8}, {16, 20}}},
        {"a range beyond both ends", 0x2000, 8, {{0x1FFE, 20}}, {{0, 8}}},
        {"a range before", 0x2000, 8, {{0x1FF0, 16}}, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        exchange_set_secret_ranges(k.ranges);
        std::vector<uint8_t> data(k.length, 0x41);
        std::vector<uint8_t> expected = data;
        for (auto [from, to] : k.masked)
            std::fill(expected.begin() + (long)from, expected.begin() + (long)to, '*');
        EXPECT_EQ(exchange_dump(CMD_WRITE_MEMORY, k.address, data), hex_dump_text(expected));
        // Other commands carry no store bytes.
        EXPECT_EQ(exchange_dump(CMD_SET_TIME, std::nullopt, data), hex_dump_text(data));
    }
    exchange_set_secret_ranges({});
    std::vector<uint8_t> data(8, 0x41);
    EXPECT_EQ(exchange_dump(CMD_WRITE_MEMORY, 0x2004, data), hex_dump_text(data)) << "cleared";
}

TEST_F(Exchange, Identity) {
    uint8_t buf[300];
    int number = 0;
    EXPECT_EQ(identify_device(buf, &number), 4);
    EXPECT_EQ(number, 0x1234);
    EXPECT_EQ(identity_model_text({buf, 16}), "K480 V.4.05");
    // A lost or damaged reply is asked again; three of them fail.
    panel.faults = {PF_SILENT, PF_BAD_CRC};
    EXPECT_EQ(identify_device(buf, &number), 4);
    panel.faults = {PF_SILENT, PF_BAD_CRC, PF_SILENT};
    EXPECT_EQ(identify_device(buf, &number), -1);
    // A tiny buffer still ends with a NUL.
    uint8_t tiny[6];
    EXPECT_EQ(identify_device(tiny, &number), 4);
    EXPECT_EQ(tiny[5], 0);
}

} // namespace
