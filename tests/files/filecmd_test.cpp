// The File menu's commands on the memory terminal with scripted keys: new, open (file dialog
// and plain list), save, save as, export, the change prompt, and the names of the files.
#include "files_fixture.h"

#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>

#include "model/descriptors.h"
#include "platform/terminal.h"
#include "tui/keyboard.h"

using namespace filestest;

namespace {

TEST_F(FileCommands, NewConfiguration) {
    EXPECT_EQ(load_cfg(0), 0);
    EXPECT_EQ(config_state, 1);
    EXPECT_TRUE(config_file_name.empty());
    EXPECT_NE(last_log().find("Создана новая конфигурация"), std::string::npos) << last_log();
    EXPECT_EQ(term_title(), "K480 4.04. - Новая");
}

TEST_F(FileCommands, DamagedStandardSettings) {
    write_file("k480std4.xml", "<uop id=\"1\"><broken");
    keys({K4_ENTER, K4_ENTER}); // the loader's box and ours
    EXPECT_EQ(load_cfg(0), 1);
    EXPECT_EQ(config_state, 0);
}

TEST_F(FileCommands, SaveAsProposesTheDeviceNumber) {
    struct Case {
        bool hex, dialog;
        const char *file;
    };
    for (const Case &c : {Case{false, false, "0012.xml"}, Case{true, false, "000C.xml"},
                          Case{false, true, "0012.xml"}, Case{true, true, "000C.xml"}}) {
        ASSERT_EQ(load_cfg(0), 0);
        general_settings.id = 12;
        if (c.hex)
            general_settings.flags_c |= FC_HEX_ID;
        else
            general_settings.flags_c &= (uint8_t)~FC_HEX_ID;
        options.file_dialogs = c.dialog;
        keys({K4_ENTER});
        EXPECT_EQ(save_cfg(0), 0) << c.file;
        EXPECT_EQ(config_file_name, c.file);
        EXPECT_TRUE(fs::exists(c.file)) << c.file;
        EXPECT_EQ(config_state, 1);
        EXPECT_EQ(term_title(),
                  "K480 4.04. - " + std::string(c.file) + std::string(70 - strlen(c.file), ' '));
        EXPECT_NE(last_log().find("Сохранен " + std::string(c.file)), std::string::npos);
        fs::remove(c.file);
    }
}

TEST_F(FileCommands, TypedNamesGetTheExtension) {
    struct Case {
        const char *typed, *file;
    };
    for (bool dialog : {false, true}) {
        for (const Case &c :
             {Case{"plan", "plan.xml"}, Case{"PLAN.XML", "PLAN.XML"}, Case{"a.xml", "a.xml"}}) {
            ASSERT_EQ(load_cfg(0), 0);
            options.file_dialogs = dialog;
            keys({K4_CTRL('Y')});
            type(c.typed);
            keys({K4_ENTER});
            EXPECT_EQ(save_cfg(0), 0);
            EXPECT_EQ(config_file_name, c.file) << c.typed;
            EXPECT_TRUE(fs::exists(c.file)) << c.typed;
            fs::remove(c.file);
        }
    }
}

TEST_F(FileCommands, SaveAskedOnlyWithoutAName) {
    saved_config("first");
    ASSERT_EQ(config_file_name, "first.xml");
    config_changed();
    EXPECT_EQ(save_cfg(1), 0); // no keys: the name is known
    EXPECT_EQ(config_state, 1);
    EXPECT_EQ(memterm_pending(), 0);
}

TEST_F(FileCommands, ExportTakesTheNewName) {
    saved_config("plain");
    options.file_dialogs = false;
    keys({K4_CTRL('Y')});
    type("exported");
    keys({K4_ENTER});
    EXPECT_EQ(save_cfg(-1), 0);
    EXPECT_EQ(config_file_name, "exported.xml");
    // The export form carries the descriptor tables and the stylesheet instruction.
    std::string text = read_file("exported.xml");
    EXPECT_NE(text.find("lumicor4.xsl"), std::string::npos);
    EXPECT_NE(text.find("loop-types-desc"), std::string::npos);
    EXPECT_NE(read_file("plain.xml").find("lumicor4.xsl"), std::string::npos);
}

TEST_F(FileCommands, SaveCancelledAndWithoutConfiguration) {
    saved_config("keep");
    config_changed();
    keys({K4_ESC});
    EXPECT_EQ(save_cfg(0), 0);
    EXPECT_EQ(config_file_name, "keep.xml");
    EXPECT_GE(config_state, 2);

    config_state = 0;
    EXPECT_EQ(save_cfg(1), 0);
    EXPECT_NE(last_log().find("Нет конфигурации - ни новой, ни из файла, ни из устройства!"),
              std::string::npos);
    EXPECT_EQ(log_history().back().attr, ATTR_ERROR);
}

// A save that fails says so and keeps the old file, the current name and the change state.
TEST_F(FileCommands, FailedSaveKeepsEverything) {
    saved_config("old");
    std::string before = read_file("old.xml");
    config_changed();
    int state = config_state;

    // A folder that does not exist.
    options.file_dialogs = false;
    keys({K4_CTRL('Y')});
    type("nofolder/x");
    keys({K4_ENTER, K4_ENTER}); // the name, then the writer's box
    EXPECT_EQ(save_cfg(0), 1);
    EXPECT_EQ(config_state, state);
    EXPECT_EQ(config_file_name, "old.xml");
    EXPECT_FALSE(fs::exists("nofolder"));

    // The disk refuses the data (a file size limit): the old file stays whole.
    struct rlimit old_limit {};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit small = old_limit;
    small.rlim_cur = 64;
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    keys({K4_ENTER}); // the writer's box
    int rc = save_cfg(1);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(config_state, state);
    EXPECT_EQ(read_file("old.xml"), before);
    for (auto &e : fs::directory_iterator(folder->dir))
        EXPECT_EQ(e.path().filename().string().find("old.xml."), std::string::npos)
            << "temporary file left";
}

TEST_F(FileCommands, OpenWithThePlainList) {
    saved_config("b_second");
    saved_config("a_first");
    write_file("notes.txt", "x");
    ASSERT_EQ(load_cfg(0), 0);
    args({"-W"});
    std::vector<std::string> rows;
    keys({K4_DOWN, K4_ENTER}); // the second file of the list
    EXPECT_EQ(load_cfg(1), 0);
    EXPECT_EQ(config_file_name, "b_second.xml");
    EXPECT_EQ(config_state, 1);
    EXPECT_NE(last_log().find("Загружен b_second.xml"), std::string::npos) << last_log();
    EXPECT_EQ(term_title().substr(0, 25), "K480 4.04. - b_second.xml");

    // Type-ahead picks by the first letter.
    keys({'a', K4_ENTER});
    EXPECT_EQ(load_cfg(1), 0);
    EXPECT_EQ(config_file_name, "a_first.xml");
}

TEST_F(FileCommands, PlainListWithoutFiles) {
    args({"-W"});
    ASSERT_EQ(load_cfg(0), 0);
    std::string seen;
    shelltest::use_script({K4_ENTER}, [&](size_t) { seen = memterm_dump(); });
    EXPECT_EQ(select_file("*.fmw"), 1);
    EXPECT_NE(seen.find(U(u8"Не найдено ни одного")), std::string::npos) << seen;
    EXPECT_EQ(config_state, 1) << "the configuration is kept";
}

// Cancelling "Открыть..." keeps the configuration that was open, changes and all.
TEST_F(FileCommands, OpenCancelledKeepsTheConfiguration) {
    saved_config("current");
    for (bool dialog : {true, false}) {
        options.file_dialogs = dialog;
        config_changed();
        keys({'n', K4_ESC}); // do not save; cancel the choice
        EXPECT_EQ(load_cfg(1), 0);
        EXPECT_GE(config_state, 2) << dialog;
        EXPECT_EQ(config_file_name, "current.xml") << dialog;
        EXPECT_EQ(memterm_pending(), 0);
    }
    // And the configuration is still there to be saved.
    EXPECT_EQ(save_cfg(1), 0);
    EXPECT_EQ(config_state, 1);
}

TEST_F(FileCommands, OpenBrokenFileLeavesNoConfiguration) {
    saved_config("good");
    write_file("bad.xml", "<?xml version=\"1.0\"?><uop id=\"1\"><general>");
    keys({K4_ENTER}); // bad.xml is first in the list
    keys({K4_ENTER}); // the loader's box
    args({"-W"});
    EXPECT_EQ(load_cfg(1), 0);
    EXPECT_EQ(config_state, 0);
    EXPECT_TRUE(config_file_name.empty());
    EXPECT_EQ(save_cfg(1), 0);
    EXPECT_NE(last_log().find("Нет конфигурации"), std::string::npos);
}

// A file with more message filter templates than the table takes (with -mt) is loaded: the
// first templates are kept, the protocol says once how many were left out, and the rest of
// the file is read.
TEST_F(FileCommands, FileWithTooManyTemplatesLoads) {
    saved_config("good");
    std::string text =
        "<?xml version=\"1.0\"?><uop id=\"7\"><passw>1</passw><loops><loop id=\"1\" "
        "type=\"0\" partition=\"1\"/></loops>";
    for (int i = 0; i < 40; i++)
        text += "<msg-template id=\"t" + std::to_string(i) + "\"><group>1</group></msg-template>";
    write_file("a_many.xml", text + "<recpt id=\"1\"><group>1</group></recpt></uop>");
    args({"-W", "-mt"});
    keys({K4_ENTER}); // the file is first in the list
    EXPECT_EQ(load_cfg(1), 0);
    EXPECT_EQ(memterm_pending(), 0);
    EXPECT_EQ(config_state, 1);
    EXPECT_EQ(config_file_name, "a_many.xml");
    EXPECT_EQ(last_load_result, 0);
    EXPECT_EQ(msg_templates.size(), (size_t)MSG_TEMPLATES_MAX);
    EXPECT_EQ(recpt[0].id, 1);
    int notes = 0;
    for (auto &l : log_history()) {
        if (l.text.find("Допустимо не более 32 шаблонов фильтров") != std::string::npos) notes++;
        EXPECT_EQ(l.text.find("Мало памяти"), std::string::npos) << l.text;
    }
    EXPECT_EQ(notes, 1);
    // Without -mt the same file loads: its templates are not read.
    args({"-W"});
    shelltest::use_script({K4_ENTER});
    EXPECT_EQ(load_cfg(1), 0);
    EXPECT_EQ(config_state, 1);
    EXPECT_EQ(config_file_name, "a_many.xml");
}

TEST_F(FileCommands, ChangedPromptAnswers) {
    struct Case {
        int key;
        bool saves;
    };
    const Case cases[] = {{K4_ENTER, true},
                          {'Y', true},
                          {'y', true},
                          {(unsigned char)'Д', true},
                          {(unsigned char)'д', true},
                          {'N', false},
                          {(unsigned char)'Н', false},
                          {K4_ESC, false},
                          {' ', false}};
    saved_config("changed");
    for (const Case &c : cases) {
        config_changed();
        std::string box;
        shelltest::use_script({c.key}, [&](size_t i) {
            if (i == 0) box = memterm_dump();
        });
        file_changed_prompt();
        w4_set_key_source(nullptr);
        EXPECT_EQ(config_state == 1, c.saves) << c.key;
        EXPECT_NE(box.find(U(u8"Файл был изменен:")), std::string::npos);
        EXPECT_NE(box.find("changed.xml"), std::string::npos);
        EXPECT_NE(box.find(U(u8"завершить работу (Y/n или Д/н. Enter = Да)?")), std::string::npos);
    }
    // A new configuration is shown as "Новая" and saved with a name asked for.
    ASSERT_EQ(load_cfg(0), 0);
    config_changed();
    std::string box;
    shelltest::use_script({'Y', K4_ENTER}, [&](size_t i) {
        if (i == 0) box = memterm_dump();
    });
    general_settings.id = 7;
    file_changed_prompt();
    w4_set_key_source(nullptr);
    EXPECT_NE(box.find(U(u8"\"Новая\"")), std::string::npos);
    EXPECT_EQ(config_file_name, "0007.xml");
}

// The file dialog: folders, the filter, the name field and the question before replacing.
TEST_F(FileCommands, DialogFoldersAndFilter) {
    saved_config("top");
    fs::create_directory("sub");
    fs::copy_file("top.xml", "sub/inner.xml");
    write_file("sub/readme.txt", "x");
    std::string listed, all;
    // List: [..], [sub], top.xml (the current file, selected). Home, Down to [sub], Enter; in
    // sub the first file is selected.
    shelltest::use_script({K4_HOME, K4_DOWN, K4_ENTER, K4_F2, K4_F2, K4_ENTER}, [&](size_t i) {
        if (i == 3) listed = memterm_dump();
        if (i == 4) all = memterm_dump();
    });
    EXPECT_EQ(load_cfg(1), 0);
    w4_set_key_source(nullptr);
    EXPECT_EQ(config_file_name, "sub/inner.xml");
    EXPECT_EQ(config_state, 1);
    EXPECT_NE(listed.find("inner.xml"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("readme.txt"), std::string::npos) << listed;
    EXPECT_NE(listed.find(U(u8"Файлы конфигурации (*.xml)")), std::string::npos) << listed;
    EXPECT_NE(all.find("readme.txt"), std::string::npos) << all;
    EXPECT_NE(all.find(U(u8"Все файлы (*.*)")), std::string::npos) << all;

    // Typing a folder name goes into it; ".." comes back; the file is then found by name.
    keys({K4_TAB, K4_CTRL('Y')});
    type("..");
    keys({K4_ENTER});
    type("top.xml");
    keys({K4_ENTER});
    EXPECT_EQ(load_cfg(1), 0);
    EXPECT_EQ(config_file_name, "top.xml");

    // A name that does not exist is refused and the dialog stays.
    keys({K4_TAB, K4_CTRL('Y')});
    type("missing.xml");
    keys({K4_ENTER, K4_ENTER, K4_ESC});
    EXPECT_EQ(load_cfg(1), 0);
    EXPECT_EQ(config_file_name, "top.xml");
    EXPECT_EQ(memterm_pending(), 0);
}

TEST_F(FileCommands, DialogAsksBeforeReplacing) {
    saved_config("plan");
    write_file("plan.xml", "old text");
    config_changed();
    // "plan" names plan.xml, which exists: 'n' keeps the dialog open, Esc leaves it.
    keys({K4_CTRL('Y')});
    type("plan");
    keys({K4_ENTER, 'n', K4_ESC});
    EXPECT_EQ(save_cfg(0), 0);
    EXPECT_EQ(read_file("plan.xml"), "old text");
    EXPECT_GE(config_state, 2);
    // Enter replaces it.
    keys({K4_CTRL('Y')});
    type("plan");
    keys({K4_ENTER, K4_ENTER});
    EXPECT_EQ(save_cfg(0), 0);
    EXPECT_NE(read_file("plan.xml"), "old text");
    EXPECT_EQ(config_state, 1);
}

// Names from the folder are shown in CP866 but opened and saved in their own bytes.
TEST_F(FileCommands, NativeNamesAreKept) {
    saved_config("src");
    const std::string cafe = "caf\xc3\xa9.xml"; // "café": CP866 has no é
    fs::rename("src.xml", cafe);
    write_file("raw\xff.xml", read_file(cafe)); // not UTF-8 at all
    std::string listed;
    shelltest::use_script({K4_ENTER}, [&](size_t) { listed = memterm_dump(); });
    EXPECT_EQ(load_cfg(1), 0); // the first file: café.xml
    w4_set_key_source(nullptr);
    EXPECT_EQ(config_file_name, "caf?.xml");
    EXPECT_EQ(config_state, 1);
    EXPECT_NE(listed.find("caf?.xml"), std::string::npos) << listed;
    // Saving goes back into café.xml, not into a file named "caf?.xml".
    std::string before = read_file(cafe);
    config_description = "changed";
    config_changed();
    EXPECT_EQ(save_cfg(1), 0);
    EXPECT_FALSE(fs::exists("caf?.xml"));
    EXPECT_NE(read_file(cafe), before);
    EXPECT_EQ(config_state, 1);

    args({"-W"});
    keys({K4_DOWN, K4_DOWN, K4_ENTER}); // caf?.xml, k480std4.xml, raw?.xml
    EXPECT_EQ(load_cfg(1), 0);
    EXPECT_EQ(config_file_name, "raw?.xml");
    EXPECT_EQ(config_state, 1);
}

TEST_F(FileCommands, TypicalProjectNotice) {
    saved_config("typical");
    std::string text = read_file("typical.xml");
    size_t end = text.rfind("</uop>");
    ASSERT_NE(end, std::string::npos);
    text.insert(end,
                U(u8"<big-description>Строка один\nВторая строка проекта\n</big-description>\n"));
    write_file("typical.xml", text);
    std::string shown;
    shelltest::use_script({K4_ENTER, K4_ENTER}, [&](size_t i) {
        if (i == 1) shown = memterm_dump();
    });
    EXPECT_EQ(load_cfg(1), 0);
    w4_set_key_source(nullptr);
    ASSERT_GE(big_description.count(), 2);
    EXPECT_NE(shown.find(U(u8" Вы открыли типовой проект ")), std::string::npos) << shown;
    EXPECT_NE(shown.find(U(u8"Вторая строка проекта")), std::string::npos) << shown;
    EXPECT_EQ(memterm_pending(), 0);

    // From the plain list (-W) the notice comes after the list has closed.
    args({"-W"});
    shown.clear();
    shelltest::use_script({K4_DOWN, K4_ENTER, K4_ENTER}, [&](size_t i) {
        if (i == 2) shown = memterm_dump();
    });
    EXPECT_EQ(load_cfg(1), 0);
    w4_set_key_source(nullptr);
    EXPECT_EQ(config_file_name, "typical.xml");
    EXPECT_NE(shown.find(U(u8" Вы открыли типовой проект ")), std::string::npos) << shown;
    EXPECT_EQ(shown.find(U(u8"Выберите файл")), std::string::npos) << shown;
    EXPECT_EQ(memterm_pending(), 0);
}

// The typical-project lines belong to the file that carries them: "Сохранить" keeps them, and
// a file opened afterwards without them shows no notice.
TEST_F(FileCommands, TypicalProjectLinesBelongToTheirFile) {
    saved_config("plain");
    saved_config("typical");
    std::string text = read_file("typical.xml");
    text.insert(text.rfind("</uop>"), U(u8"<big-description>Строка один\n</big-description>\n"));
    write_file("typical.xml", text);
    keys({K4_ENTER, K4_ENTER}); // the dialog's proposal (typical.xml), then the notice
    ASSERT_EQ(load_cfg(1), 0);
    ASSERT_EQ(config_file_name, "typical.xml");
    ASSERT_EQ(big_description.count(), 1);
    EXPECT_EQ(memterm_pending(), 0);

    config_changed();
    EXPECT_EQ(save_cfg(1), 0);
    std::string saved = read_file("typical.xml");
    EXPECT_NE(saved.find("<big-description>"), std::string::npos) << saved;
    EXPECT_NE(saved.find(U(u8"Строка один")), std::string::npos);

    args({"-W"});
    size_t asked = 0;
    shelltest::use_script({K4_DOWN, K4_ENTER}, [&](size_t i) { asked = std::max(asked, i + 1); });
    EXPECT_EQ(load_cfg(1), 0); // k480std4.xml, plain.xml, typical.xml
    w4_set_key_source(nullptr);
    EXPECT_EQ(config_file_name, "plain.xml");
    EXPECT_EQ(big_description.count(), 0);
    EXPECT_EQ(asked, 2u); // the list's keys; no notice waited for another
}

} // namespace

namespace {

TEST_F(FileCommands, TooManyLoopsAreSavedWithAWarning) {
    saved_config("many");
    const LoopRecord model = loop_table[1];
    for (int n = 1; n <= 61 && n < LOOP_SLOTS; n++) {
        loop_table[n] = model;
        loop_table[n].type = 0;
        loop_table[n].id = (uint8_t)n;
    }
    config_changed();
    std::string box;
    shelltest::use_script({K4_ENTER}, [&](size_t i) {
        if (i == 0) box = memterm_dump();
    });
    EXPECT_EQ(save_cfg(1), 0);
    w4_set_key_source(nullptr);
    EXPECT_NE(box.find(U(u8"Число шлейфов в конфигурации 61")), std::string::npos) << box;
    EXPECT_NE(box.find(U(u8"но невозможно записать в устройство!")), std::string::npos);
    EXPECT_EQ(config_state, 1) << "saved all the same";
}

TEST_F(FileCommands, PlainNameFieldCancelled) {
    saved_config("named");
    config_changed();
    options.file_dialogs = false;
    for (std::initializer_list<int> k :
         {std::initializer_list<int>{K4_ESC}, std::initializer_list<int>{K4_CTRL('Y'), K4_ENTER}}) {
        keys(k);
        EXPECT_EQ(save_cfg(0), 0);
        EXPECT_EQ(config_file_name, "named.xml");
        EXPECT_GE(config_state, 2);
        EXPECT_EQ(memterm_pending(), 0);
    }
}

// A file taken from a plain list long enough to cover the protocol window is loaded once the
// list has closed: the protocol rows show the lines of the load, not what lay under the list.
TEST_F(FileCommands, LongPlainListClosesBeforeTheLoad) {
    saved_config("a_first");
    for (int i = 0; i < 30; i++)
        fs::copy_file("a_first.xml", "file" + std::to_string(10 + i) + ".xml");
    for (int i = 0; i < 12; i++)
        log_line(0, "line %d before the list", i);
    args({"-W"});
    keys({K4_ENTER}); // a_first.xml, the first file
    EXPECT_EQ(load_cfg(1), 0);
    ASSERT_EQ(config_file_name, "a_first.xml");
    ASSERT_TRUE(logged("Загружен a_first.xml"));
    // The eleven rows of the protocol window hold its eleven last lines.
    auto history = log_history();
    ASSERT_GE(history.size(), 11u);
    for (int r = 0; r < 11; r++) {
        std::string row = memterm_text(30 + r, 2, 76);
        std::string line = history[history.size() - 11 + (size_t)r].text.substr(0, 76);
        row.erase(row.find_last_not_of(' ') + 1);
        line.erase(line.find_last_not_of(' ') + 1);
        EXPECT_EQ(row, line) << memterm_dump();
    }
}

// "Сохранить Как..." asks before replacing a file with the plain name field too; 'n' asks for
// another name.
TEST_F(FileCommands, SaveAsAsksBeforeReplacing) {
    saved_config("plan");
    for (bool dialog : {false, true}) {
        options.file_dialogs = dialog;
        write_file("plan.xml", "old text");
        config_changed();
        keys({K4_CTRL('Y')});
        type("plan");
        keys({K4_ENTER, 'n', K4_ESC}); // keep it, then give up
        EXPECT_EQ(save_cfg(0), 0);
        EXPECT_EQ(read_file("plan.xml"), "old text") << dialog;
        EXPECT_GE(config_state, 2);
        EXPECT_EQ(memterm_pending(), 0) << dialog;
        // 'n', another name; then the same name again and Enter replaces it.
        keys({K4_CTRL('Y')});
        type("plan");
        keys({K4_ENTER, 'n', K4_CTRL('Y')});
        type("other");
        keys({K4_ENTER});
        EXPECT_EQ(save_cfg(0), 0);
        EXPECT_EQ(config_file_name, "other.xml") << dialog;
        EXPECT_EQ(read_file("plan.xml"), "old text");
        keys({K4_CTRL('Y')});
        type("plan");
        keys({K4_ENTER, K4_ENTER});
        EXPECT_EQ(save_cfg(0), 0);
        EXPECT_EQ(config_file_name, "plan.xml") << dialog;
        EXPECT_NE(read_file("plan.xml"), "old text");
        EXPECT_EQ(config_state, 1);
        EXPECT_EQ(memterm_pending(), 0) << dialog;
        fs::remove("other.xml");
    }
}

// No save command replaces the standard settings file: not under its name, not through a
// link, not when it was opened as the configuration ("Сохранить" then asks for a name).
TEST_F(FileCommands, StandardSettingsAreNeverReplaced) {
    const std::string standard = read_file("k480std4.xml");
    saved_config("plan");
    fs::create_symlink("k480std4.xml", "std_link.xml");
    for (bool dialog : {false, true}) {
        for (int mode : {0, -1}) {
            for (const char *name : {"k480std4", "k480std4.xml", "std_link"}) {
                options.file_dialogs = dialog;
                config_changed();
                keys({K4_CTRL('Y')});
                type(name);
                keys({K4_ENTER, K4_ENTER, K4_ESC}); // the name, the box, give up
                EXPECT_EQ(save_cfg(mode), 0);
                EXPECT_EQ(read_file("k480std4.xml"), standard) << dialog << mode << name;
                EXPECT_TRUE(fs::is_symlink("std_link.xml"));
                EXPECT_EQ(config_file_name, "plan.xml");
                EXPECT_GE(config_state, 2);
                EXPECT_EQ(memterm_pending(), 0) << dialog << mode << name;
            }
        }
    }
    // Opened as a configuration: the box, then the name.
    options.file_dialogs = true;
    keys({'n', K4_TAB, K4_CTRL('Y')}); // not saved first
    type("k480std4.xml");
    keys({K4_ENTER});
    ASSERT_EQ(load_cfg(1), 0);
    ASSERT_EQ(config_file_name, "k480std4.xml");
    config_changed();
    std::string box;
    shelltest::use_script({K4_ENTER, K4_CTRL('Y'), 'm', 'i', 'n', 'e', K4_ENTER}, [&](size_t i) {
        if (i == 0) box = memterm_dump();
    });
    EXPECT_EQ(save_cfg(1), 0);
    w4_set_key_source(nullptr);
    EXPECT_NE(box.find(U(u8"Файл k480std4.xml - это файл типовых настроек.")), std::string::npos)
        << box;
    EXPECT_EQ(read_file("k480std4.xml"), standard);
    EXPECT_EQ(config_file_name, "mine.xml");
    EXPECT_TRUE(fs::exists("mine.xml"));
    EXPECT_EQ(config_state, 1);
}

// With the standard settings installed and none in the working folder, a configuration saved
// there under that name would be taken for them at the next start: refused as well.
TEST_F(FileCommands, StandardSettingsAreNotShadowed) {
    saved_config("plan");
    fs::remove("k480std4.xml");
    for (bool dialog : {false, true}) {
        for (const char *name : {"k480std4", "k480std4.xml"}) {
            options.file_dialogs = dialog;
            config_changed();
            keys({K4_CTRL('Y')});
            type(name);
            keys({K4_ENTER, K4_ENTER, K4_ESC}); // the name, the box, give up
            EXPECT_EQ(save_cfg(0), 0);
            EXPECT_FALSE(fs::exists("k480std4.xml")) << dialog << name;
            EXPECT_EQ(config_file_name, "plan.xml");
            EXPECT_EQ(memterm_pending(), 0) << dialog << name;
        }
    }
    // Elsewhere the name is free.
    fs::create_directory("sub");
    options.file_dialogs = false;
    keys({K4_CTRL('Y')});
    type("sub/k480std4.xml");
    keys({K4_ENTER});
    EXPECT_EQ(save_cfg(0), 0);
    EXPECT_TRUE(fs::exists("sub/k480std4.xml"));
}

// A save killed while it writes (here by the file size limit, whose signal ends the process)
// leaves the old file whole and no other name in the folder.
TEST_F(FileCommands, KilledSaveLeavesNothingBehind) {
    saved_config("plan");
    const std::string before = read_file("plan.xml");
    auto names = [&] {
        std::set<std::string> out;
        for (auto &e : fs::directory_iterator(folder->dir))
            out.insert(e.path().filename().string());
        return out;
    };
    const std::set<std::string> listed = names();
    config_description = "changed";
    config_changed();
    options.file_dialogs = false;
    for (int mode : {1, -1}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (mode == -1) {
                keys({K4_CTRL('Y')});
                type("plan");
                keys({K4_ENTER, K4_ENTER}); // the name, replace it
            }
            struct rlimit none = {0, 0};
            struct rlimit small = {256, 256};
            setrlimit(RLIMIT_CORE, &none);
            signal(SIGXFSZ, SIG_DFL);
            setrlimit(RLIMIT_FSIZE, &small);
            save_cfg(mode);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        EXPECT_EQ(read_file("plan.xml"), before);
        EXPECT_EQ(names(), listed) << mode;
    }
    // The next save goes through.
    EXPECT_EQ(save_cfg(1), 0);
    EXPECT_NE(read_file("plan.xml"), before);
    EXPECT_EQ(names(), listed);
}

// A name that is a symbolic link is saved through it: the link stays, its file changes.
TEST_F(FileCommands, SaveThroughASymbolicLink) {
    saved_config("plan");
    fs::create_directory("real");
    fs::rename("plan.xml", "real/plan.xml");
    fs::create_symlink("real/plan.xml", "plan.xml");
    // Opened through the link, changed and saved.
    keys({K4_TAB, K4_CTRL('Y')});
    type("plan.xml");
    keys({K4_ENTER});
    ASSERT_EQ(load_cfg(1), 0);
    ASSERT_EQ(config_file_name, "plan.xml");
    config_description = "first change";
    config_changed();
    EXPECT_EQ(save_cfg(1), 0);
    EXPECT_TRUE(fs::is_symlink("plan.xml"));
    EXPECT_NE(read_file("real/plan.xml").find("first change"), std::string::npos);
    EXPECT_NE(last_log().find("Сохранен plan.xml"), std::string::npos) << last_log();
    // "Сохранить Как..." onto the link (plain field: the question, Enter replaces).
    options.file_dialogs = false;
    config_description = "second change";
    config_changed();
    keys({K4_CTRL('Y')});
    type("plan");
    keys({K4_ENTER, K4_ENTER});
    EXPECT_EQ(save_cfg(0), 0);
    EXPECT_TRUE(fs::is_symlink("plan.xml"));
    EXPECT_NE(read_file("real/plan.xml").find("second change"), std::string::npos);
    EXPECT_EQ(config_state, 1);
}

// The name field of the file dialog: the first character typed replaces the proposal, the
// cursor keys move inside the name, and a name picked in one folder does not follow the user
// into another.
TEST_F(FileCommands, DialogNameField) {
    ASSERT_EQ(load_cfg(0), 0);
    general_settings.id = 12; // proposes 0012.xml
    struct Case {
        std::vector<int> keys;
        const char *file;
    };
    auto k = [](std::initializer_list<int> list, const std::string &typed = "") {
        std::vector<int> out(list);
        for (unsigned char c : typed)
            out.push_back(c);
        return out;
    };
    auto cat = [](std::vector<int> a, const std::vector<int> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {k({}, "plan"), "plan.xml"},                                 // replaces 0012.xml
        {cat(k({}, "pan"), k({K4_LEFT, K4_LEFT}, "l")), "plan.xml"}, // inserted at the cursor
        {cat(k({K4_HOME}, "x"), k({K4_END}, "2")), "x0012.xml2"},    // moving keeps it
        {cat(k({}, "abc"), k({K4_HOME, K4_DEL, K4_RIGHT, K4_BACKSPACE})), "c.xml"},
        {k({K4_RIGHT, K4_BACKSPACE, K4_BACKSPACE, K4_BACKSPACE, K4_BACKSPACE}, "9"), "00129.xml"},
    };
    for (const Case &c : cases) {
        config_changed();
        shelltest::use_script(cat(c.keys, {K4_ENTER}));
        EXPECT_EQ(save_cfg(0), 0) << c.file;
        w4_set_key_source(nullptr);
        EXPECT_EQ(config_file_name, c.file);
        EXPECT_TRUE(fs::exists(c.file)) << c.file;
        fs::remove(c.file);
    }

    // A name picked in the list stays behind when the user goes into a folder; a typed name
    // goes along.
    saved_config("top");
    fs::create_directory("sub");
    config_changed();
    // List: [..], [sub], top.xml. End picks top.xml; Home, Down to [sub], Enter.
    shelltest::use_script(
        cat(k({K4_TAB, K4_END, K4_HOME, K4_DOWN, K4_ENTER, K4_TAB}, "x"), {K4_ENTER}));
    EXPECT_EQ(save_cfg(0), 0);
    w4_set_key_source(nullptr);
    EXPECT_EQ(config_file_name, "sub/x.xml");
    EXPECT_TRUE(fs::exists("sub/x.xml"));
    config_changed();
    shelltest::use_script(
        cat(k({K4_CTRL('Y')}, "keep"), {K4_TAB, K4_HOME, K4_DOWN, K4_ENTER, K4_TAB, K4_ENTER}));
    EXPECT_EQ(save_cfg(0), 0);
    w4_set_key_source(nullptr);
    EXPECT_EQ(config_file_name, "sub/keep.xml");
    EXPECT_TRUE(fs::exists("sub/keep.xml"));
}

// A list longer than its window says how many names lie above and below it.
TEST_F(FileCommands, DialogListShowsMoreNames) {
    saved_config("a");
    for (int i = 0; i < 30; i++)
        fs::copy_file("a.xml", "f" + std::to_string(10 + i) + ".xml");
    // [..], a.xml, f10..f39, k480std4.xml: 33 names, 17 rows.
    std::string first, last;
    shelltest::use_script({K4_END, K4_ESC},
                          [&](size_t i) { (i == 0 ? first : last) = memterm_dump(); });
    EXPECT_EQ(load_cfg(1), 0);
    w4_set_key_source(nullptr);
    const std::string down = U(u8"↓ ещё"), up = U(u8"↑ ещё");
    EXPECT_NE(first.find(down + " 16"), std::string::npos) << first;
    EXPECT_EQ(first.find(up), std::string::npos) << first;
    EXPECT_NE(last.find(up + " 16"), std::string::npos) << last;
    EXPECT_EQ(last.find(down), std::string::npos) << last;
}

} // namespace
