// The screens of the remote links on the memory terminal with scripted keys: the remote-access
// menu, the typed phone and password, the repeat box, the CSD format, the server's port dialog
// and the question about another device number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "platform/keycodes.h"
#include "shell/remote_screens.h"
#include "shell_test_util.h"

namespace {

using shelltest::use_script;

// Turns text into key codes, one per byte; the cast keeps bytes above 127 positive rather than
// negative.
std::vector<int> text_keys(const std::string &text) {
    std::vector<int> k;
    for (char c : text)
        k.push_back((unsigned char)c);
    return k;
}
// Joins two key scripts. a is taken by value, so appending to it leaves the caller's vector
// untouched.
std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RemoteScreens : public ::testing::Test {
protected:
    std::vector<std::string> seen; // the screen before each key
    void SetUp() override { shelltest::fresh_toolkit(); }
    // Undoes what a test leaves behind: the scripted key source, the toolkit, the terminal and any
    // link state a screen set.
    void TearDown() override {
        w4_set_key_source(nullptr);
        w4_reset();
        term_close();
        link_state = LinkState{};
    }
    // Queues the keys. Before each key is answered, the probe copies all TERM_ROWS rows into seen,
    // so a screen that opens and closes between keys is still caught. When the script runs out,
    // the scripted source answers 27 (Esc).
    void run_keys(std::vector<int> keys) {
        seen.clear();
        use_script(std::move(keys), [this](size_t) {
            std::string screen;
            for (int r = 0; r < TERM_ROWS; r++)
                screen += memterm_row(r) + "\n";
            seen.push_back(screen);
        });
    }
    // True when any snapshot taken so far contains the text.
    bool shown(const std::string &text) const {
        for (const std::string &s : seen)
            if (s.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(RemoteScreens, RemoteAccessMenu) {
    std::vector<std::string> items = {"Ввести номер телефона и пароль", "+79160000001  Office"};
    // The result is the chosen item's index, or -1 after Esc; Up from the first item stays on it.
    struct Case {
        std::vector<int> keys;
        int result;
    } cases[] = {
        {{K4_ENTER}, 0}, // the first item is current, below the two lines
        {{K4_DOWN, K4_ENTER}, 1},
        {{K4_UP, K4_UP, K4_ENTER}, 0}, // the lines above cannot be chosen
        {{K4_ESC}, -1},
    };
    for (const Case &c : cases) {
        run_keys(c.keys);
        EXPECT_EQ(remote_access_menu(items), c.result);
        EXPECT_TRUE(shown("Выберите вызываемое устройство или"));
        EXPECT_TRUE(shown("нажмите Esc для отказа от соединения"));
        EXPECT_TRUE(shown("+79160000001  Office"));
    }
}

TEST_F(RemoteScreens, TypedPhoneAndPassword) {
    struct Case {
        std::vector<int> keys;
        int result;
        // box is the text of a refusal message, or null when none is expected. A five-character
        // phone is refused, as is a four-character password; both rows close the message with
        // Enter and leave with Esc, which returns 27 and leaves both strings empty.
        const char *phone, *password, *box;
    } cases[] = {
        {text_keys("+79161234567") + std::vector<int>{K4_ENTER} + text_keys("secret7") +
             std::vector<int>{K4_F10},
         0, "+79161234567", "secret7", nullptr},
        {text_keys("+79161234567") + std::vector<int>{K4_F10}, 0, "+79161234567", "",
         nullptr}, // no password
        {text_keys("12345") + std::vector<int>{K4_F10, K4_ENTER, K4_ESC}, 27, "", "",
         "содержать не менее 6 символов."},
        {text_keys("123456") + std::vector<int>{K4_ENTER} + text_keys("wxyz") +
             std::vector<int>{K4_F10, K4_ENTER, K4_ESC},
         27, "", "", "В пароле должно быть не менее"},
        {{K4_ESC}, 27, "", "", nullptr},
    };
    for (const Case &c : cases) {
        run_keys(c.keys);
        std::string phone, password;
        EXPECT_EQ(remote_access_entry(phone, password), c.result);
        EXPECT_EQ(phone, c.phone);
        EXPECT_EQ(password, c.password);
        EXPECT_TRUE(shown(" Удаленный доступ (ESC отменяет ввод) "));
        if (c.box) {
            EXPECT_TRUE(shown(c.box)) << c.box;
        }
        // Neither password may appear on any screen, whatever the row.
        for (const char *secret : {"secret7", "wxyz"})
            EXPECT_FALSE(shown(secret)) << secret;
    }
}

TEST_F(RemoteScreens, RepeatBoxAndTheQuestionAboutAnotherPanel) {
    run_keys({K4_ENTER});
    EXPECT_TRUE(remote_repeat_box());
    EXPECT_TRUE(shown("Для повтора дозвона нажмите Enter"));
    run_keys({K4_ESC});
    EXPECT_FALSE(remote_repeat_box());
    // Each answer is one key: 'y', 'Y' and 'д' agree, while 'n' and Esc refuse.
    struct Case {
        int key;
        bool result;
    } cases[] = {
        {'y', true}, {'Y', true}, {(unsigned char)'д', true}, {'n', false}, {K4_ESC, false}};
    for (const Case &c : cases) {
        run_keys({c.key});
        // Both device numbers appear in the question's text.
        EXPECT_EQ(other_device_question(4660, 1000), c.result) << c.key;
        EXPECT_TRUE(shown("Подключилось устройство 4660,"));
        EXPECT_TRUE(shown("а открыта конфигурация устройства 1000."));
    }
}

TEST_F(RemoteScreens, CsdFormat) {
    struct Case {
        std::vector<int> keys;
        bool v110;
    } cases[] = {{{K4_ENTER}, false}, {{K4_DOWN, K4_ENTER}, true}, {{K4_DOWN, K4_ESC}, false}};
    for (const Case &c : cases) {
        run_keys(c.keys);
        // Cleared before each dialog so that a true left by the previous row cannot pass for this
        // one; Esc after Down keeps it false.
        csd_v110 = false;
        csd_format_dialog();
        EXPECT_EQ(csd_v110, c.v110);
        EXPECT_TRUE(shown("Выберите формат CSD модема"));
        EXPECT_TRUE(shown("V.110 - быстрый"));
    }
}

TEST_F(RemoteScreens, ServerPortDialog) {
    struct Case {
        std::vector<int> keys;
        bool accepted;
        int port;
        const char *address;
    } cases[] = {
        // The port field starts with the old port; Ctrl-Y clears it.
        {std::vector<int>{K4_CTRL('Y')} + text_keys("5000") + std::vector<int>{K4_F10}, true, 5000,
         "10.0.0.1"},
        {std::vector<int>{K4_CTRL('Y')} + text_keys("79") + std::vector<int>{K4_F10, K4_ESC}, false,
         4000, "10.0.0.1"},
        {std::vector<int>{K4_CTRL('Y')} + text_keys("65536") + std::vector<int>{K4_F10, K4_ESC},
         false, 4000, "10.0.0.1"},
        {std::vector<int>{K4_CTRL('Y')} + text_keys("65535") +
             std::vector<int>{K4_ENTER, K4_CTRL('Y')} + text_keys("127.0.0.1") +
             std::vector<int>{K4_F10},
         true, 65535, "127.0.0.1"},
        {{K4_ESC}, false, 4000, "10.0.0.1"},
    };
    for (const Case &c : cases) {
        run_keys(c.keys);
        // The starting values are restored for every row, since an accepted row changes them.
        int port = 4000;
        std::string address = "10.0.0.1";
        EXPECT_EQ(server_port_dialog(port, address), c.accepted);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(address, c.address);
        EXPECT_TRUE(shown(" Порт сервера "));
        EXPECT_TRUE(shown("Порт сервера: "));
    }
}

} // namespace
