// The comparison with the panel (k480sim in-process on a pseudo-terminal) and of two files: the
// configuration in memory is never touched, what the panel keeps of a written file compares
// equal to the file, and each change shows as one line.
#include "device/compare.h"

#include <fstream>
#include <sstream>

#include "../model/config_difference.h"
#include "../sim_port.h"
#include "device/device.h"
#include "device_fixture.h"
#include "platform/codepage.h"
#include "xmlcfg/xmlcfg.h"

namespace {

// The largest configuration of the XML tests, changed where the write checks refuse it.
std::string writable_full_xml() {
    std::ifstream in(std::string(K480_SOURCE_DIR) + "/tests/xmlcfg/data/full.xml",
                     std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string xml = ss.str();
    const std::pair<const char *, const char *> changes[] = {
        {"<loop id=\"1\" type=\"11\" partition=\"1\"",
         "<loop id=\"1\" type=\"11\" partition=\"7\""},
        {"<loop id=\"3\" type=\"9\" partition=\"3\"", "<loop id=\"3\" type=\"9\" partition=\"10\""},
        {"<group id=\"6\" onbus=\"Y\">", "<group id=\"6\">"},
        {"<multipanel>5</multipanel>", "<multipanel>0</multipanel>"},
    };
    for (auto [from, to] : changes) {
        size_t at = xml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) xml.replace(at, strlen(from), to);
    }
    return xml;
}

// Replaces the first from by to in a UTF-8 text (the texts here are CP866).
std::string replaced(std::string text, const std::string &from866, const std::string &to866) {
    std::string from = cp866_to_utf8(from866), to = cp866_to_utf8(to866);
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string texts(const std::vector<CompareDiff> &diffs) {
    std::string s;
    for (auto &d : diffs)
        s += d.area + " | " + d.text + "\n";
    return s;
}

struct Compare : ::testing::Test {
    Captured c;
    SimProcess sim;
    std::string folder;
    int titles = 0, prompts = 0, undo_calls = 0;

    std::string file(const char *name, const std::string &text) {
        std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Loads a file as the File menu does (state 1, its name).
    void load(const std::string &path) {
        ASSERT_GE(xml_load_config(path.c_str()), 0) << c.all();
        config_state = 1;
        config_file_name = path;
    }
    void SetUp() override {
        char tmpl[] = "/tmp/k480-compare-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder = tmpl;
        hooks();
    }
    // Every message captured; the hooks a read must leave alone count their calls.
    void hooks() {
        capture_ui(c);
        device_ui.ask = [](const std::string &, const std::vector<std::string> &) {
            return (int)'N';
        };
        device_ui.set_title = [this](const std::string &) { titles++; };
        device_ui.file_changed_prompt = [this] { prompts++; };
        device_ui.undo_write = [this](int) { undo_calls++; };
        previous_bank = -1;
        exchange_state.timeout_percent = 20;
    }
    void TearDown() override {
        exchange_state.timeout_percent = 100;
        stop_sim_as_port1(sim);
        device_ui_reset();
        ASSERT_EQ(clearVars(), 0);
        config_state = 0;
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    // Writes the file into the simulator, then opens it again as the configuration in memory.
    void write_to_panel(const std::string &path) {
        load(path);
        log_history_clear();
        ASSERT_EQ(device_write(1), 0);
        ASSERT_TRUE(c.any("окончена")) << c.all();
        load(path);
    }
};

TEST_F(Compare, WrittenFileThenThreeChanges) {
    start_sim_as_port1(sim, {"--password", "12345678"});
    std::string a = writable_full_xml();
    write_to_panel(file("a.xml", a));

    std::vector<CompareDiff> diffs;
    ASSERT_EQ(device_compare(diffs), 0) << c.all();
    EXPECT_EQ(texts(diffs), "") << "a file read back from the panel is the file";

    // Three changes, one of them also in a description; the memory's value comes first.
    std::string b =
        replaced(a, "<fire-off-time>50</fire-off-time>", "<fire-off-time>55</fire-off-time>");
    b = replaced(b,
                 "<loop id=\"42\" type=\"2\" partition=\"1\" autotake=\"Y\">\n                "
                 "<description>Входная дверь",
                 "<loop id=\"42\" type=\"2\" partition=\"3\" autotake=\"Y\">\n                "
                 "<description>Парадная дверь");
    b = replaced(b, "keytype=\"16\" partition=\"2\"", "keytype=\"16\" partition=\"3\"");
    b = replaced(b, "склад №2", "склад №3"); // the configuration's description
    load(file("b.xml", b));
    ASSERT_EQ(device_compare(diffs), 0) << c.all();
    EXPECT_EQ(texts(diffs),
              "Общие настройки | Время сброса пожарных: 55 -> 50\n"
              "Шлейфы | Шлейф 42: раздел 3 -> 1\n"
              "Ключи | Ключ 1: разделы 3 -> 2\n");

    // Written, the file is what the panel holds.
    write_to_panel(file("b.xml", b));
    ASSERT_EQ(device_compare(diffs), 0) << c.all();
    EXPECT_EQ(texts(diffs), "");
}

// Nothing of memory changes, after a comparison and after a read that fails: the model, the
// file name and state, the title, the save question, the undo item, the password offered.
TEST_F(Compare, MemoryIsLeftAsItWas) {
    struct Case {
        const char *name;
        const char *fault; // nullptr, or the panel's fault: the read fails
    } cases[] = {
        {"read", nullptr},
        {"failed read", "fault silence,cmd=02,after=2"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        small_config();
        start_sim_as_port1(sim);
        ASSERT_EQ(device_write(1), 0);
        ASSERT_TRUE(c.any("запись конфигурации 1 окончена")) << c.all();
        if (k.fault) {
            ASSERT_EQ(sim_command(sim, k.fault).rfind("k480sim ok", 0), 0u);
        }
        loop_table[2].partition = 3; // one difference
        config_state = 3;            // changed and not saved
        config_file_name = "office.xml";
        configured_password = "4242";
        previous_bank = 0;
        titles = prompts = undo_calls = 0;
        const Configuration before = current_config;
        std::vector<CompareDiff> diffs;
        int rc = device_compare(diffs);
        EXPECT_EQ(rc != 0, k.fault != nullptr) << c.all();
        EXPECT_TRUE(current_config == before) << config_difference(before, current_config);
        EXPECT_EQ(config_state, 3);
        EXPECT_EQ(config_file_name, "office.xml");
        EXPECT_EQ(configured_password, "4242");
        EXPECT_EQ(previous_bank, 0);
        EXPECT_EQ(titles + prompts + undo_calls, 0);
        EXPECT_TRUE(device_ui.set_title && device_ui.file_changed_prompt && device_ui.undo_write)
            << "the hooks are given back";
        if (rc) {
            EXPECT_TRUE(diffs.empty());
            EXPECT_TRUE(c.any("конфигурация в памяти не изменена")) << c.all();
        } else {
            EXPECT_EQ(texts(diffs), "Шлейфы | Шлейф 2: раздел 3 -> 2\n");
        }
        stop_sim_as_port1(sim);
        hooks();
    }
}

// Without a configuration or a port nothing is read.
TEST_F(Compare, NeedsConfigurationAndPort) {
    std::vector<CompareDiff> diffs = {{"x", "y"}};
    ASSERT_EQ(clearVars(), 0);
    config_state = 0;
    link_port_number = 1;
    EXPECT_EQ(device_compare(diffs), 1);
    EXPECT_TRUE(c.any("Нет конфигурации - ни новой, ни из файла, ни из устройства!")) << c.all();
    EXPECT_TRUE(diffs.empty());
    config_state = 1;
    link_port_number = 0;
    EXPECT_EQ(device_compare(diffs), 1);
    EXPECT_TRUE(c.any("не выбран порт подключения")) << c.all();
}

// Two files: their differences, the memory untouched; a file that cannot be loaded gives 2.
TEST_F(Compare, TwoFiles) {
    std::string a = writable_full_xml();
    std::string first = file("a.xml", a);
    std::string second = file("b.xml", replaced(a, "<fire-off-time>50</fire-off-time>",
                                                "<fire-off-time>55</fire-off-time>"));
    small_config();
    config_file_name = "office.xml";
    const Configuration before = current_config;
    std::vector<CompareDiff> diffs;
    ASSERT_EQ(files_compare(first, second, diffs), 0) << c.all();
    EXPECT_EQ(texts(diffs), "Общие настройки | Время сброса пожарных: 50 -> 55\n");
    EXPECT_TRUE(current_config == before) << config_difference(before, current_config);
    ASSERT_EQ(files_compare(first, first, diffs), 0);
    EXPECT_TRUE(diffs.empty());
    EXPECT_EQ(files_compare(first, folder + "/missing.xml", diffs), 2);
    EXPECT_EQ(files_compare(folder + "/missing.xml", first, diffs), 2);
    EXPECT_TRUE(diffs.empty());
    EXPECT_TRUE(current_config == before) << config_difference(before, current_config);
    EXPECT_EQ(config_file_name, "office.xml");
}

// The result as the view and the protocol show it: headings, lines, the summary.
TEST_F(Compare, ViewLinesAndSummary) {
    std::vector<CompareDiff> diffs = {{"Шлейфы", "Шлейф 21: раздел 2 -> 4"},
                                      {"Шлейфы", "Шлейф 22: нет -> тип 2"},
                                      {"Ключи", "Ключ 1: права 0x03 -> 0x01"}};
    EXPECT_EQ(
        compare_view_lines(diffs),
        (std::vector<std::string>{"Шлейфы", "  Шлейф 21: раздел 2 -> 4", "  Шлейф 22: нет -> тип 2",
                                  "Ключи", "  Ключ 1: права 0x03 -> 0x01"}));
    EXPECT_EQ(compare_summary(diffs), "Отличий: 3");
    EXPECT_EQ(compare_summary({}), "Отличий нет");
    log_compare_result(diffs);
    EXPECT_TRUE(c.any("Отличий: 3"));
    EXPECT_TRUE(c.any("  Шлейф 22: нет -> тип 2"));
}

} // namespace
