// The GSM data call against a scripted modem and panel on the in-memory line: the phone book,
// the panel's greeting, the modem test of the probe, the call and its failures, the hang-up,
// device commands over the call, and a carrier lost in the middle of a read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "link/link.h"
#include "platform/codepage.h"
#include "protocol/blocks.h"
#include "protocol/connect.h"
#include "protocol/exchange.h"
#include "protocol/phonebook.h"
#include "protocol/remote_call.h"
#include "remote_fixture.h"
#include "scripted_modem.h"

namespace {

// The remote-access screens, scripted.
std::vector<std::string> menu_items;
int menu_choice = -1;
std::string typed_phone, typed_password;
int repeats_left = 0;
int hangup_flag = -1;

int choose_item(const std::vector<std::string> &items) {
    menu_items = items;
    return menu_choice;
}
int manual(std::string &phone, std::string &password) {
    if (typed_phone.empty()) return 27;
    phone = typed_phone;
    password = typed_password;
    return 0;
}
bool repeat() {
    return repeats_left-- > 0;
}
void hangup_item(int flag) {
    hangup_flag = flag;
}

// The waits of the call: an in-memory line answers at once, so only the clock's bounds count.
RemoteCallTimes quick_times() {
    RemoteCallTimes t;
    t.modem.drain_extra_ms = 50;
    return t;
}

class Phonebook : public RemoteFixture {};

TEST_F(Phonebook, LinesAndTheirErrors) {
    std::string text =
        "# remote panels\r\n"
        "   # a comment after blanks\n"
        "\n"
        "79161234567;12345\r\n" // 3 valid: phone, semicolon, 5-character password
        "79161234567;1234\n"    // 4 password too short
        "+79160000001 +79160000002 secret1 Склад\n" // 5 two phones, password, name
        "+79160000001 +79160000002\n"               // 6 two phones without a password
        "+79160000001 +79160000002 toolongpw\n"     // 7 third field not a password
        "12345\n"                                   // 8 one field
        "12ab5678 pass5\n"                          // 9 not a phone
        "\t,;+7916555 55555,Дача  \n";              // 10 leading separators, trailing blanks
    size_t at = error_log_contents().size();
    // The file is in the Windows code page.
    std::vector<PhoneEntry> book = phonebook_parse(cp866_to_cp1251(text));
    ASSERT_EQ(book.size(), 3u);
    EXPECT_EQ(book[0].phone, "79161234567");
    EXPECT_EQ(book[0].password, "12345");
    EXPECT_EQ(book[0].line, 4);
    EXPECT_EQ(book[1].phone2, "+79160000002");
    EXPECT_EQ(book[1].password, "secret1");
    EXPECT_EQ(book[1].name, "Склад");
    EXPECT_EQ(book[2].phone, "+7916555");
    EXPECT_EQ(book[2].name, "Дача");
    std::string said = log_since(at);
    for (const char *line :
         {"Ошибка пароля строка 5", "2 телеф. нет пароля строка 7", "Ошибка пароля строка 8",
          "Нет телеф.или пароля строка 9", "Ошибка в номере телефона строка 10"})
        EXPECT_NE(said.find(line), std::string::npos) << line;
    // A password of the file is never shown: neither in the messages nor in the menu's items.
    for (const char *secret : {"1234\n", "toolongpw", "pass5", "secret1", "12345", "55555"})
        EXPECT_EQ(said.find(secret), std::string::npos) << secret;
    EXPECT_EQ(phonebook_item(book[0]), "79161234567");
    EXPECT_EQ(phonebook_item(book[1]), "+79160000001 +79160000002  Склад");
    EXPECT_EQ(phonebook_item(book[2]), "+7916555  Дача");
}

TEST_F(Phonebook, PhonesAndPasswords) {
    struct Case {
        const char *text;
        bool phone, password;
    } cases[] = {{"123456", true, true},
                 {"+12345", true, true},
                 {"12345", false, true},
                 {"1234", false, false},
                 {"+", false, false},
                 {"123456789012345678901234", true, false},
                 {"1234567890123456789012345", false, false},
                 {"12+456", false, true},
                 {"abcdefgh", false, true},
                 {"abcdefghi", false, false}};
    for (const Case &c : cases) {
        EXPECT_EQ(phone_is_valid(c.text), c.phone) << c.text;
        EXPECT_EQ(phone_password_is_valid(c.text), c.password) << c.text;
    }
    EXPECT_TRUE(phonebook_read("/nonexistent/modem().txt").empty());
}

TEST(PanelGreeting, QualifiesAndGivesSignalAndVersion) {
    struct Case {
        const char *line;
        bool ok;
        const char *device, *version;
        int dbm;
    } cases[] = {
        {"K480 CSQ 20 V 4.12", true, "K480", "4.12", -73},
        {"K480 GSM  CSQ:31", true, "K480 GSM", "", -51},
        {"K480 CSQ 0 V 4.12 аудио", true, "K480", "4.12 аудио", -113},
        {"K480 CSQ 20", false, "", "", 0},        // 11 characters
        {"K481 CSQ 20 V 4.12", false, "", "", 0}, // not "K480"
        {"K480CSQ 20 and more", true, "K480", "", -73},
        {"CSQ K480 20 V 4.12", false, "", "", 0},
        {"K480 V 4.12 without", false, "", "", 0}, // no "CSQ"
    };
    for (const Case &c : cases) {
        PanelGreeting g;
        ASSERT_EQ(parse_panel_greeting(c.line, g), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(g.device, c.device) << c.line;
        EXPECT_EQ(g.version, c.version) << c.line;
        EXPECT_EQ(g.dbm, c.dbm) << c.line;
    }
}

class RemoteCall : public RemoteFixture {
protected:
    std::unique_ptr<ScriptedModem> owned = std::make_unique<ScriptedModem>();
    ScriptedModem &modem() { return *owned; }
    // A new modem on the line (the scripted one keeps pointers to itself: it is never copied).
    ScriptedModem &renew() {
        owned = std::make_unique<ScriptedModem>();
        link_attach_transport(&owned->line);
        return *owned;
    }
    RemoteCallTimes times = quick_times();
    void SetUp() override {
        RemoteFixture::SetUp();
        remote_call_ui.choose = choose_item;
        remote_call_ui.manual_entry = manual;
        remote_call_ui.repeat = repeat;
        link_hooks.hangup_enabled = hangup_item;
        menu_items.clear();
        menu_choice = -1;
        typed_phone.clear();
        typed_password.clear();
        repeats_left = 0;
        hangup_flag = -1;
        link_attach_transport(&modem().line);
        link_port_number = 1;
        link_mode = LINK_MODE_MODEM;
    }
    bool sent(const std::string &command) {
        for (auto &c : owned->commands)
            if (c == command) return true;
        return false;
    }
};

TEST_F(RemoteCall, ModemTestTellsModemsAndPanels) {
    struct Case {
        const char *what;
        void (*script)(ScriptedModem &);
        int result;
        const char *logged;
    } cases[] = {
        {"ready modem", [](ScriptedModem &) {}, 1, "Модем. Есть регистрация в сети"},
        {"roaming", [](ScriptedModem &m) { m.creg = 5; }, 1, "Роуминг!"},
        {"searching", [](ScriptedModem &m) { m.creg = 2; }, 0, "Модем - поиск сети"},
        {"SIM PIN", [](ScriptedModem &m) { m.cpin = "+CPIN: SIM PIN"; }, 0,
         "GSM-модем. Есть проблемы с SIM-картой"},
        {"SIM missing", [](ScriptedModem &m) { m.cpin = "+CME ERROR: 10"; }, 0,
         "Возможно GSM-модем, но есть проблемы с SIM-картой"},
        {"no SIM answer", [](ScriptedModem &m) { m.cpin = "ERROR"; }, 0,
         "Возможно GSM-модем, но не отвечает на запрос SIM-карты"},
        {"the panel itself", [](ScriptedModem &m) { m.i3 = "K480 V.4.12"; }, 2, "K480 V.4.12"},
        {"nothing", [](ScriptedModem &m) { m.silent = true; }, -1, ""},
    };
    for (const Case &c : cases) {
        renew();
        c.script(modem());
        dcd_watch = false;
        size_t from = error_log_contents().size();
        int major = -1;
        EXPECT_EQ(modem_test(modem().line, times, true, &major), c.result) << c.what;
        EXPECT_NE(log_since(from).find(c.logged), std::string::npos)
            << c.what << ": " << log_since(from);
        if (c.result == 1) {
            EXPECT_TRUE(dcd_watch) << c.what;
        }
        if (c.result == 2) {
            EXPECT_EQ(major, 4) << c.what;
        }
        if (c.result >= 0) {
            EXPECT_FALSE(modem().echo) << c.what; // the echo is off again
        }
    }
    // Relaxed checks accept a modem that does not answer for its SIM card; -d keeps DCD unwatched.
    renew();
    modem().cpin = "ERROR";
    options.relaxed_modem = true;
    options.ignore_dcd = true;
    int major = 0;
    EXPECT_EQ(modem_test(modem().line, times, true, &major), 1);
    EXPECT_FALSE(dcd_watch);
    // Esc while the modem is tested.
    renew();
    modem().line.esc_at_read = 3;
    EXPECT_EQ(modem_test(modem().line, times, true, &major), LINK_MODE_ABORTED);
}

TEST_F(RemoteCall, DialSendsThePasswordAndChecksTheGreeting) {
    EXPECT_EQ(dial_panel(modem().line, times, "+79161234567", "70968"), 0);
    EXPECT_EQ(modem().dialled, std::vector<std::string>{"+79161234567"});
    EXPECT_EQ(modem().password_lines, std::vector<std::string>{"P70968"});
    EXPECT_TRUE(sent("AT+CPAS"));
    EXPECT_TRUE(sent("AT+CBST=7"));
    EXPECT_TRUE(has("Вызываем +79161234567... (ESC - отменить вызов)"));
    EXPECT_TRUE(has("Соединение установлено. Передаем пароль..."));
    EXPECT_TRUE(has("Подтверждена связь с K480 V4.12 Уровень сигнала -73 дБ"));
    EXPECT_EQ(link_mode, LINK_MODE_CALL);
    EXPECT_TRUE(password_accepted);
    EXPECT_EQ(device_name, "K480 V.4.12");
    EXPECT_EQ(firmware_major, 4);
    EXPECT_EQ(hangup_flag, 1);
    // The password never reaches the protocol.
    EXPECT_EQ(said().find("70968"), std::string::npos);
}

TEST_F(RemoteCall, FailedDialsAreToldAndHungUp) {
    struct Case {
        const char *result;
        const char *logged;
    } cases[] = {
        {"BUSY", "+7916 занят"},
        {"NO CARRIER", "+7916 не отвечает"},
        {"NO DIALTONE", "+7916 не отвечает"},
        {"", "+7916 не отвечает"}, // nothing within the dial's time
        {"ERROR", "Ошибка связи. Попытайтесь связаться еще раз"},
        {"+CME ERROR: 27", "Ошибка в номере <D+7916>"},
        {"+CME ERROR: 30", "Ошибка связи 30. Попытайтесь связаться еще раз"},
    };
    times.dial_ms = 300;
    for (const Case &c : cases) {
        renew();
        modem().dial_results = {c.result};
        size_t from = error_log_contents().size();
        EXPECT_EQ(dial_panel(modem().line, times, "+7916", "70968"), 1) << c.result;
        EXPECT_NE(log_since(from).find(c.logged), std::string::npos)
            << c.result << ": " << log_since(from);
        EXPECT_TRUE(sent("ATH")) << c.result; // left in command mode
        EXPECT_EQ(link_mode, LINK_MODE_MODEM);
        EXPECT_FALSE(password_accepted);
    }
    // The V.110 bearer when it was chosen.
    renew();
    csd_v110 = true;
    EXPECT_EQ(dial_panel(modem().line, times, "+7916", "70968"), 0);
    EXPECT_TRUE(sent("AT+CBST=71"));
}

TEST_F(RemoteCall, AWrongPasswordOrAStrangerEndsTheCall) {
    EXPECT_EQ(dial_panel(modem().line, times, "+7916", "11111"), 1);
    EXPECT_TRUE(has("+7916 соединение прервано"));
    renew();
    modem().greeting = "HELLO THERE, I AM NOT A PANEL";
    EXPECT_EQ(dial_panel(modem().line, times, "+7916", "70968"), 1);
    EXPECT_TRUE(has("HELLO THERE, I AM NOT A PANEL - неизвестное устройство. Прекращаем связь"));
    EXPECT_TRUE(sent("ATH"));
    EXPECT_EQ(link_mode, LINK_MODE_MODEM);
}

TEST_F(RemoteCall, PhoneBookEntrySecondPhoneAndRepeat) {
    char folder[] = "/tmp/k480callXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/modem().txt";
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("+79160000001 +79160000002 70968 Office\n79165550000 xyzw\n", f);
    fclose(f);
    menu_choice = 1;
    modem().dial_results = {"BUSY"};
    EXPECT_EQ(remote_access_call(modem().line, times, path), 0);
    EXPECT_EQ(menu_items, (std::vector<std::string>{"Ввести номер телефона и пароль",
                                                    "+79160000001 +79160000002  Office"}));
    EXPECT_EQ(modem().dialled, (std::vector<std::string>{"+79160000001", "+79160000002"}));
    EXPECT_TRUE(has("Ошибка пароля строка 2"));
    EXPECT_EQ(said().find("xyzw"), std::string::npos);
    // A failed call is repeated with Enter, the same entry without the menu again.
    renew();
    modem().dial_results = {"BUSY", "BUSY", "BUSY"};
    menu_items.clear();
    repeats_left = 1;
    EXPECT_EQ(remote_access_call(modem().line, times, path), 0);
    EXPECT_EQ(modem().dialled.size(), 4u);
    // Any other key gives up.
    renew();
    modem().dial_results = {"BUSY", "BUSY"};
    repeats_left = 0;
    EXPECT_EQ(remote_access_call(modem().line, times, path), 1);
    EXPECT_EQ(modem().dialled.size(), 2u);
    // The typed phone and password; Esc in the menu or in the dialog makes no call.
    renew();
    menu_choice = 0;
    typed_phone = "+79161112233";
    typed_password = "70968";
    EXPECT_EQ(remote_access_call(modem().line, times, path), 0);
    EXPECT_EQ(modem().dialled, std::vector<std::string>{"+79161112233"});
    renew();
    typed_phone.clear();
    EXPECT_EQ(remote_access_call(modem().line, times, path), 1);
    menu_choice = -1;
    EXPECT_EQ(remote_access_call(modem().line, times, path), 1);
    EXPECT_TRUE(modem().dialled.empty());
    unlink(path.c_str());
    rmdir(folder);
}

TEST_F(RemoteCall, HangUpLeavesTheModemInCommandMode) {
    ASSERT_EQ(dial_panel(modem().line, times, "+7916", "70968"), 0);
    modem().raw.clear();
    times.guard_before_ms = 200;
    EXPECT_EQ(close_remote(modem().line, times, false), 0);
    EXPECT_EQ(modem().raw.rfind("\r\nNO CARRIER\r\n", 0), 0u); // the panel hears the hang-up first
    EXPECT_FALSE(modem().data);
    EXPECT_TRUE(has("Соединение разорвано"));
    EXPECT_EQ(link_mode, LINK_MODE_MODEM);
    EXPECT_FALSE(password_accepted);
    EXPECT_EQ(hangup_flag, 0);
    // A panel that does not hear the hang-up text: the modem is put into command mode with
    // "+++" and hung up with "ATH"; quietly.
    ScriptedModem &m = renew();
    ASSERT_EQ(dial_panel(m.line, times, "+7916", "70968"), 0);
    m.raw.clear();
    m.commands.clear();
    m.line.on_write = [&m](MemoryTransport &, std::span<const uint8_t> b) {
        std::string s(b.begin(), b.end());
        if (s.find("NO CARRIER") != std::string::npos) {
            m.raw += s;
            return;
        }
        m.heard(s);
    };
    size_t from = error_log_contents().size();
    EXPECT_EQ(close_remote(m.line, times, true), 0);
    EXPECT_NE(m.raw.find("+++"), std::string::npos);
    EXPECT_FALSE(m.data);
    EXPECT_TRUE(sent("ATH"));
    EXPECT_EQ(log_since(from).find("Соединение разорвано"), std::string::npos);
}

TEST_F(RemoteCall, DeviceCommandsGoOverTheCallAndALostCarrierIsTold) {
    remote_call_install();
    menu_choice = 0;
    typed_phone = "+79161234567";
    typed_password = "70968";
    for (size_t i = 0; i < 0x100; i++)
        modem().panel.store[i] = (uint8_t)(i * 5);
    // The first command calls, then reads over the call.
    std::vector<uint8_t> got;
    EXPECT_EQ(read_memory(0x0010, 16, got), 0);
    EXPECT_EQ(got, std::vector<uint8_t>(modem().panel.store.begin() + 0x10,
                                        modem().panel.store.begin() + 0x20));
    EXPECT_EQ(modem().dialled.size(), 1u);
    EXPECT_EQ(link_mode, LINK_MODE_CALL);
    EXPECT_EQ(read_memory(0x0020, 16, got), 0);
    EXPECT_EQ(modem().dialled.size(), 1u); // the call stays
    // The carrier goes in the middle of a read: told once, the call is over.
    modem().lose_carrier_on_request = true;
    size_t from = error_log_contents().size();
    EXPECT_EQ(read_memory(0x0030, 16, got), 1);
    std::string told = log_since(from);
    EXPECT_NE(told.find("Потеряна связь с удаленным устройством"), std::string::npos);
    EXPECT_EQ(told.find("Потеряна связь с удаленным устройством"),
              told.rfind("Потеряна связь с удаленным устройством"));
    EXPECT_EQ(link_mode, LINK_MODE_MODEM);
    EXPECT_FALSE(password_accepted);
    // The next command calls again.
    EXPECT_EQ(read_memory(0x0040, 16, got), 0);
    EXPECT_EQ(modem().dialled.size(), 2u);
    EXPECT_EQ(got[0], (uint8_t)(0x40 * 5));
}

} // namespace
