// The journal command end to end against the k480sim program over a pseudo-terminal and the
// real serial port: the wrapped sample journal with its queues becomes a complete report.
#include "journal/journal.h"
#include "journal_fixture.h"
#include "link/link.h"
#include "protocol/exchange.h"
#include "sim/sim_fixture.h"
#include "xmlcfg/xmlcfg.h"

namespace {

std::vector<std::string> opened;
int fake_browser(const std::string &path) {
    opened.push_back(path);
    return 0;
}

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

} // namespace

TEST_F(JournalTest, AgainstTheSimulatorProgram) {
    // The message and protocol names of the standard settings file, with the test's loops,
    // modules, keys and directions.
    std::string settings = slurp(std::string(K480_SOURCE_DIR) + "/data/" + STD_SETTINGS_FILE);
    ASSERT_FALSE(settings.empty());
    std::ofstream(dir + "/" + STD_SETTINGS_FILE, std::ios::binary) << settings;
    ASSERT_EQ(xml_load_config(nullptr), 0);
    journal_model(false);
    log_channel[1] = log_channel[0];
    log_channel[1].proto = 3;
    x10dev[0] = x10dev[2]; // the simulated panel's X10 events come from slot 0
    SimFixture sim;
    std::string error;
    ASSERT_EQ(sim.start({"--baud", "115200", "--invite-ms", "20", "--journal", "sample"}, error), 0)
        << error;
    options.port_paths = {{3, sim.process.tty}};
    link_attach_transport(nullptr);
    link_hooks = LinkHooks{};
    link_port_number = 3;
    link_mode = LINK_MODE_DIRECT;
    password_accepted = false;
    configured_password = "70968";
    ASSERT_EQ(open_link_port(115200, 0), 0);
    opened.clear();
    journal_browser = fake_browser;

    journal_command(0);

    journal_browser = nullptr;
    link_port.close();
    link_port_number = 0;
    EXPECT_TRUE(logged("чтение журнала окончено"));
    ASSERT_EQ(opened, std::vector<std::string>{dir + "/jrn_0480.html"});
    std::string page = cp1251_to_cp866(slurp(dir + "/jrn_0480.html"));
    EXPECT_EQ(count_of(page, "<table"), 3u);
    // 253 delivered, 3 in sending, 5 waiting in the queues, and the three heads.
    EXPECT_EQ(count_of(page, "<tr>"), 253u + 3u + 5u + 3u);
    for (const char *text : {"Исходящий звонок", "<b>1305&#160;&#160;<font color=\"#ff0000\">",
                             "1 (SMS)", "2 (GPRS)", "Отчет"})
        EXPECT_NE(page.find(text), std::string::npos) << text;
    EXPECT_EQ(page.find("N сообщ. 2?"), std::string::npos); // the names are the standard file's
    EXPECT_EQ(page.rfind("</body></html>\n"), page.size() - 15);
    // The page stays in the build folder for a look in a browser.
    std::ofstream(std::string(K480_BINARY_DIR) + "/jrn_sample.html", std::ios::binary)
        << slurp(dir + "/jrn_0480.html");

    // The control command lays another journal into the running panel.
    EXPECT_EQ(sim_command(sim.process, "journal empty"), "k480sim ok journal empty");
    EXPECT_EQ(sim_command(sim.process, "journal nonsense").rfind("k480sim error", 0), 0u);
}
