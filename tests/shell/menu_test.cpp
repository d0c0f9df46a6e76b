// The main menu tree: which items exist and which can be chosen for the options and levels,
// the expert switch, the enable operations, and runs of the tree with scripted keys.
#include <gtest/gtest.h>

#include "link/link.h"
#include "model/config.h"
#include "shell/mainmenu.h"
#include "base/options.h"
#include "shell/worklog.h"
#include "shell_test_util.h"
#include "tui/menu.h"

using namespace shelltest;

namespace {

class MenuTree : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_toolkit();
        connection_item.clear();
    }
    void TearDown() override {
        close_main_menu();
        log_window.reset();
    }
    void build(std::vector<std::string> args, int edition = EDITION_CONFIGURATOR) {
        std::vector<char *> argv;
        std::string prog = "k480cfg4";
        argv.push_back(prog.data());
        for (auto &a : args)
            argv.push_back(a.data());
        parse_options((int)argv.size(), argv.data(), edition);
        log_history_clear();
        log_window = log_window_create(29, 0, 41, 79, nullptr, 7, 400, 7);
        worklog_attach_screen();
        ASSERT_GE(build_main_menu(), 0);
    }
    // True when the menu has a selectable item with the text.
    static bool selectable(int menu, const char *text) {
        if (menu < 0) return false;
        int prev = w4_select(menu);
        int item = n4_find_item(text);
        w4_select(prev);
        return item >= 0;
    }
    static std::string last_log() {
        auto h = log_history();
        return h.empty() ? "" : h.back().text;
    }
    // Runs a menu with the keys; returns its result.
    static int run(int menu, std::initializer_list<int> keys) {
        memterm_keys(keys);
        return n4_activate(menu);
    }
};

const char *const kExpert[] = {"Терминал", "Обновить прошивку K480", "Записать Аудиобанк",
                               "Записать ключи Шифрования", "Оценка потребности в памяти"};

TEST_F(MenuTree, ItemsForOptionsAndLevels) {
    struct Case {
        std::vector<std::string> args;
        bool expert, serial, factory, naladka, image;
    };
    const std::vector<Case> cases = {
        {{}, false, false, false, false, false},
        {{"-e"}, true, false, false, false, false},
        {{"-zavod"}, false, false, false, false, false},
        {{"-e", "-zavod"}, true, false, false, false, false},
        {{"-e", "-e", "-zavod"}, true, true, false, false, false},
        {{"-e", "-e", "-zavod", "-zavod"}, true, true, true, false, false},
        {{"-naladka", "-imag"}, false, false, false, true, true},
    };
    for (const Case &c : cases) {
        fresh_toolkit();
        build(c.args);
        std::string what;
        for (auto &a : c.args)
            what += a + " ";
        for (const char *t : kExpert)
            EXPECT_EQ(selectable(device_menu, t), c.expert) << what << t;
        EXPECT_EQ(selectable(device_menu, "Записать серийный номер"), c.serial) << what;
        EXPECT_EQ(selectable(main_bar, "4sup"), c.factory) << what;
        EXPECT_EQ(factory_menu >= 0, c.factory) << what;
        EXPECT_EQ(selectable(device_menu, "Терминал наладчика c блокировкой шины"), c.naladka)
            << what;
        EXPECT_EQ(selectable(file_menu, "Сохранить Образ конфигурации..."), c.image) << what;
        // Disabled at start whatever the options.
        EXPECT_FALSE(selectable(device_menu, "Отменить записанную конфигурацию")) << what;
        EXPECT_FALSE(selectable(device_menu, "Закрыть сеанс удаленного доступа")) << what;
        EXPECT_TRUE(selectable(main_bar, "Протокол работы")) << what;
        close_main_menu();
    }
}

TEST_F(MenuTree, ExpertChosenTwiceReturnsToTheFirstState) {
    for (int start : {0, 1, 2}) {
        fresh_toolkit();
        std::vector<std::string> args(start, "-e");
        build(args);
        bool first = start != 0;
        // "Эксперт" is the last item of the settings menu; Alt-Ф leaves the pull-down.
        EXPECT_EQ(run(settings_menu, {K4_END, K4_ENTER, K4_ALT_A}), K4_ALT_A);
        EXPECT_EQ(expert_level, first ? 0 : 1);
        EXPECT_EQ(selectable(device_menu, "Терминал"), !first);
        EXPECT_EQ(run(settings_menu, {K4_END, K4_ENTER, K4_ALT_A}), K4_ALT_A);
        EXPECT_EQ(expert_level, first ? 1 : 0) << "never 2 again";
        for (const char *t : kExpert)
            EXPECT_EQ(selectable(device_menu, t), first) << start << t;
        close_main_menu();
    }
}

TEST_F(MenuTree, DisabledItemsAreSkippedWhenMoving) {
    build({});
    const int sha = (unsigned char)'Ш';
    // 'Ш' is the hot key of "Устройства на Шине..." and of the expert item "Записать ключи
    // Шифрования": a second press goes on to the next item with it, unless that is disabled.
    // The answer: how many of the two presses ran the bus survey.
    auto two_presses = [&] {
        trace_clear();
        EXPECT_EQ(run(device_menu, {sha, sha, K4_ALT_A}), K4_ALT_A);
        int surveys = 0;
        for (const TracePoint &t : trace_ring())
            surveys += std::string(t.name) == "bus_survey";
        return surveys;
    };
    EXPECT_EQ(two_presses(), 2);
    toggle_expert(0);
    EXPECT_EQ(two_presses(), 1) << "the cipher keys command ran";
    toggle_expert(0);
    EXPECT_EQ(two_presses(), 2);
    // The hang-up item is the second one: Down from the first lands on it only when enabled.
    // Its command goes through the call's hook (a test of the GSM call may have installed the
    // real one: this test puts its own in).
    static int hangups;
    hangups = 0;
    auto saved_hang_up = link_hooks.hang_up;
    link_hooks.hang_up = [](bool quiet) { hangups += quiet ? 100 : 1; };
    EXPECT_EQ(run(device_menu, {K4_HOME, K4_DOWN, K4_ENTER, K4_ALT_A}), K4_ALT_A);
    EXPECT_EQ(hangups, 0);
    set_hangup_enabled(1);
    EXPECT_EQ(run(device_menu, {K4_HOME, K4_DOWN, K4_ENTER, K4_ALT_A}), K4_ALT_A);
    EXPECT_EQ(hangups, 1) << "the user's hang-up is not quiet";
    link_hooks.hang_up = saved_hang_up;
    set_undo_write_enabled(0);
    EXPECT_TRUE(selectable(device_menu, "Отменить записанную конфигурацию"));
    EXPECT_EQ(undo_write_bank, 0);
    set_undo_write_enabled(-1);
    EXPECT_FALSE(selectable(device_menu, "Отменить записанную конфигурацию"));
}

TEST_F(MenuTree, SettingsItemsOpenTheEditorOrSayNotYet) {
    build({});
    int saved = config_state;
    config_state = 0;
    // "Шлейфы..." is the editor's: without a configuration it writes the guard line.
    EXPECT_EQ(run(settings_menu, {K4_HOME, K4_DOWN, K4_ENTER, K4_ALT_A}), K4_ALT_A);
    EXPECT_NE(last_log().find("Нет конфигурации - ни новой, ни из файла, ни из устройства!"),
              std::string::npos)
        << last_log();
    // So do "Общие настройки" and "Клавиатуры...".
    for (std::initializer_list<int> keys :
         {std::initializer_list<int>{K4_HOME, K4_ENTER, K4_ALT_A},
          std::initializer_list<int>{K4_HOME, K4_DOWN, K4_DOWN, K4_ENTER, K4_ALT_A}}) {
        size_t before = log_history().size();
        EXPECT_EQ(run(settings_menu, keys), K4_ALT_A);
        EXPECT_EQ(log_history().size(), before + 1);
        EXPECT_NE(last_log().find("Нет конфигурации - ни новой, ни из файла, ни из устройства!"),
                  std::string::npos)
            << last_log();
    }
    config_state = saved;
}

TEST_F(MenuTree, HotKeysOfTheDeviceMenu) {
    build({});
    size_t before = log_history().size();
    // The Latin C does not pick "Прочитать Cостояние..."; the Cyrillic С does (no other item
    // has it; without a chosen port the command says so in the protocol).
    EXPECT_EQ(run(device_menu, {'C', K4_ALT_A}), K4_ALT_A);
    EXPECT_EQ(log_history().size(), before);
    EXPECT_EQ(run(device_menu, {(unsigned char)'с', K4_ALT_A}), K4_ALT_A);
    EXPECT_EQ(log_history().size(), before + 1);
    before = log_history().size();
    EXPECT_EQ(run(device_menu, {(unsigned char)'ж', K4_ALT_A}), K4_ALT_A);
    EXPECT_GT(log_history().size(), before) << "the journal command has reported";
}

// "Сравнить с устройством" follows the read, with its hot key Н, and needs no expert mode.
TEST_F(MenuTree, CompareItemAfterTheRead) {
    build({});
    int prev = w4_select(device_menu);
    int read = n4_find_item("Прочитать конфигурацию из устройства");
    ASSERT_GE(read, 0);
    int next = n4_item_next(read);
    w4_select(prev);
    ASSERT_GE(next, 0);
    EXPECT_EQ(std::string(n4_item_get_text(next)).substr(0, 22), "Сравнить с устройством");
    size_t before = log_history().size();
    EXPECT_EQ(run(device_menu, {(unsigned char)'н', K4_ALT_A}), K4_ALT_A);
    ASSERT_EQ(log_history().size(), before + 1);
    EXPECT_NE(last_log().find("не выбран порт подключения"), std::string::npos);
}

// A pull-down that reaches into the protocol window is out of the way while its command runs,
// so that hiding it afterwards does not bring back the lines that were there before.
TEST_F(MenuTree, CommandsOfAPullDownOverTheProtocol) {
    build({});
    for (int top : {29, 10}) { // below the device menu, and reaching up under it
        log_window = log_window_create(top, 0, 41, 79, nullptr, 7, 400, 7);
        ASSERT_TRUE(log_window);
        for (int i = 0; i < 40; i++) // lines that differ all along
            log_line(0, "%02d %s", i, std::string(70, (char)('a' + i % 26)).c_str());
        EXPECT_EQ(run(device_menu, {(unsigned char)'Ш', K4_ALT_A}), K4_ALT_A);
        EXPECT_NE(last_log().find("не выбран порт подключения"), std::string::npos);
        auto history = log_history();
        int rows = 41 - top - 1;
        for (int r = 0; r < rows; r++) {
            std::string row = memterm_text(top + 1 + r, 2, 77);
            row.erase(row.find_last_not_of(' ') + 1);
            EXPECT_EQ(row, history[history.size() - (size_t)(rows - r)].text) << memterm_dump();
        }
    }
}

TEST_F(MenuTree, EndOfWorkThroughTheBar) {
    build({});
    // Esc is ignored; Alt-У opens "Устройство", Left goes to "Настройки", Alt-Ф back to
    // "Файл", then "Конец Работы" by its hot key.
    memterm_keys({K4_ESC, 0x1200, K4_LEFT, K4_ALT_A, (unsigned char)'Р'});
    EXPECT_EQ(n4_activate(main_bar), MENU_END);
    // The same with End and Enter in the File pull-down.
    EXPECT_EQ(run(main_bar, {K4_END, K4_ENTER}), MENU_END);
}

TEST_F(MenuTree, ConnectionItemText) {
    build({});
    EXPECT_EQ(connection_item, "Устройство подключено к ...  ");
    EXPECT_TRUE(selectable(device_menu, "Устройство подключено к ..."));
    set_connection_item("Устройство подключено к COM3 (K480)");
    EXPECT_EQ(connection_item, "Устройство подключено к COM3 (K480)");
    EXPECT_TRUE(selectable(device_menu, "Устройство подключено к COM3 (K480)"));
    EXPECT_FALSE(selectable(device_menu, "Устройство подключено к ..."));
}

TEST_F(MenuTree, TreeMenusIgnoreEscLaterPopupsLeaveWithIt) {
    build({});
    EXPECT_EQ(w4_window(device_menu)->exit_key1, 0);
    EXPECT_EQ(w4_window(device_menu)->exit_high, K4_ALT_LAST);
    int popup = w4_create(-1, -1, -1, -1);
    ASSERT_GE(popup, 0);
    n4_add_item("one");
    n4calc(popup, 2, 2);
    EXPECT_EQ(run(popup, {K4_ALT_A, K4_ESC}), K4_ESC);
    w4_close(popup);
}

TEST_F(MenuTree, ReadingEdition) {
    build({"-e", "-e", "-zavod", "-zavod"}, EDITION_READER);
    EXPECT_EQ(settings_menu, -1);
    EXPECT_EQ(factory_menu, -1);
    EXPECT_FALSE(selectable(main_bar, "Настройки"));
    EXPECT_TRUE(selectable(file_menu, "Открыть..."));
    EXPECT_FALSE(selectable(file_menu, "Сохранить"));
    EXPECT_FALSE(selectable(device_menu, "Записать конфигурацию в устройство"));
    EXPECT_FALSE(selectable(device_menu, "Терминал"));
    EXPECT_TRUE(selectable(device_menu, "Прочитать Журнал извещений из устройства"));
    set_undo_write_enabled(1); // no such item here: nothing happens
    EXPECT_EQ(run(main_bar, {K4_END, K4_ENTER}), MENU_END);
}

// The reading edition's menus hold exactly its own items, in their order: nothing that edits
// the configuration or writes into the panel.
TEST_F(MenuTree, ReadingEditionItems) {
    build({"-e", "-zavod", "-zavod", "-naladka", "-imag"}, EDITION_READER);
    auto items = [](int menu) {
        std::vector<std::string> out;
        for (int it = w4_window(menu)->first_item; it >= 0; it = n4_item_next(it)) {
            std::string t = n4_item_get_text(it);
            t.erase(t.find_last_not_of(' ') + 1);
            out.push_back(t);
        }
        return out;
    };
    EXPECT_EQ(items(main_bar), (std::vector<std::string>{"Файл", "Устройство", "Протокол работы"}));
    EXPECT_EQ(items(file_menu), (std::vector<std::string>{"Открыть...", "Конец Работы"}));
    EXPECT_EQ(items(device_menu),
              (std::vector<std::string>{
                  "Устройство подключено к ...", "Закрыть сеанс удаленного доступа",
                  "Прочитать конфигурацию из устройства", "Прочитать Cостояние шлейфов и тамперов",
                  "Устройства на Шине...", "Прочитать состояние Источников питания",
                  "Прочитать Журнал извещений из устройства", "Датчик температуры"}));
    EXPECT_EQ(expert_level, 0);
    EXPECT_EQ(factory_level, 0);
    EXPECT_FALSE(selectable(device_menu, "Закрыть сеанс удаленного доступа"));
}

} // namespace
