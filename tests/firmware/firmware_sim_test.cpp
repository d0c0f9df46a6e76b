// The terminal and the firmware update against the k480sim program on a pseudo-terminal: the
// panel's text and typed lines, the masked password line, the upload through the loader with
// the panel identified afterwards, uploads cut by the loader, and leaving before the upload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "protocol/crc32.h"
#include "sim/loader.h"
#include "sim/sim_fixture.h"

using namespace fwtest;

namespace {

struct TerminalSim : FirmwareTest {
    SimFixture sim;
    std::vector<uint8_t> image;

    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> opts = {"--invite-ms",     "20",
                                         "--loader-nak-ms", "100",
                                         "--write-log",     in_folder(folder, "writes.log")};
        opts.insert(opts.end(), extra.begin(), extra.end());
        std::string error;
        ASSERT_EQ(sim.start(opts, error), 0) << error;
        options.port_paths = {{1, sim.process.tty}};
        port_table_rescan();
        link_port_number = 1;
        link_mode = LINK_MODE_DIRECT;
        ASSERT_EQ(open_link_port(115200, 0), 0);
        image = sim_firmware_image(3000);
        chosen = in_folder(folder, "k480.fmw");
        write_file(chosen, image);
    }
    std::string writes() { return file_text(in_folder(folder, "writes.log")); }
    std::string sim_says(const std::string &prefix, int ms = 8000) {
        return sim_wait_line(sim.process, prefix, ms);
    }
    std::string loader_status() { return sim_command(sim.process, "loader status"); }
    std::string crc_text() {
        char t[12];
        snprintf(t, sizeof t, "%08X", crc32(image));
        return t;
    }
    // The firmware update, the loader's 'Y' and F5 as the screen asks for them.
    KeyScript update_keys() {
        KeyScript k;
        k.then("Press 'Y' to upload new firmware", 'Y').then("Waiting for the firmware", K4_F5);
        return k;
    }
};

TEST_F(TerminalSim, ShowsThePanelsTextAndSendsTypedLines) {
    start();
    options.service_pass = "70968";
    expert_level = 2; // every frame goes into the error log
    ASSERT_EQ(error_log_open(), 0);
    KeyScript keys;
    keys.type("hello").then("", K4_ENTER).then("OK", 0);
    keys.type("=note Ж").then("", K4_ENTER).then("=note Ж", 0);
    // A password line is shown masked, sent as the password command and never kept.
    keys.type("pass:secretword1").then("pass:***********", K4_ENTER);
    keys.type("pass:").then("", K4_ENTER);
    keys.then("", K4_UP).then("=note Ж", K4_UP).then("hello", K4_ESC);
    EXPECT_EQ(terminal_command(TERM_LOG, quick_setup(keys)), 0);
    EXPECT_TRUE(keys.stuck.empty()) << keys.stuck << "\n" << memterm_dump();

    std::string w = writes();
    EXPECT_NE(w.find("terminal hello\n"), std::string::npos) << w;
    EXPECT_EQ(w.find("note"), std::string::npos) << "a comment is not sent";
    EXPECT_NE(w.find("password wrong"), std::string::npos) << w; // pass:secretword1
    EXPECT_NE(w.find("password accepted"), std::string::npos)
        << w; // pass: with the service pass phrase
    std::string log = file_text("terminal1.log");
    EXPECT_NE(log.find("hello\r\nOK\r\n"), std::string::npos)
        << "the panel's text is logged as it came";
    EXPECT_NE(log.find(cp866_to_cp1251("=note Ж")), std::string::npos);
    EXPECT_EQ(log.find("secretword1"), std::string::npos);
    std::string errors = error_log_contents();
    error_log_close(true);
    EXPECT_NE(errors.find("cmd 09"), std::string::npos);
    EXPECT_EQ(errors.find("secretword1"), std::string::npos);
    EXPECT_EQ(terminal_history.lines, (std::vector<std::string>{"hello", "=note Ж"}));
    for (const std::string &l : terminal_history.lines)
        EXPECT_EQ(l.find("secret"), std::string::npos);
}

TEST_F(TerminalSim, FirmwareUpdateThroughTheLoader) {
    start();
    KeyScript keys = update_keys();
    EXPECT_EQ(terminal_command(TERM_LOG | TERM_FIRMWARE, quick_setup(keys)), 0);
    EXPECT_TRUE(keys.stuck.empty()) << keys.stuck << "\n" << memterm_dump();
    EXPECT_EQ(chosen_calls, 1);
    EXPECT_EQ(sim_says("k480sim loader received"), "k480sim loader received " +
                                                       std::to_string(image.size()) +
                                                       " bytes crc " + crc_text() + " good");
    EXPECT_EQ(loader_status(), "k480sim ok app image " + std::to_string(image.size()) + " crc " +
                                   crc_text() + " good");
    // Back at the working speed, and the panel answers its identity again.
    EXPECT_EQ(link_port.get_baud_rate(), 115200u);
    EXPECT_NE(logged().find("Прошивка обновлена: K480 V.4.12"), std::string::npos) << logged();
    EXPECT_NE(writes().find("command 0E 0"), std::string::npos);
}

TEST_F(TerminalSim, LoaderAtTheWorkingSpeedStaysThere) {
    start({"--loader-fast"});
    KeyScript keys = update_keys();
    EXPECT_EQ(terminal_command(TERM_FIRMWARE, quick_setup(keys)), 0);
    EXPECT_TRUE(keys.stuck.empty()) << keys.stuck << "\n" << memterm_dump();
    EXPECT_NE(sim_says("k480sim loader received").find(" good"), std::string::npos);
    EXPECT_NE(logged().find("Прошивка обновлена"), std::string::npos) << logged();
}

// An upload cut by the loader is reported as failed, and the panel stays in its loader until
// a good upload.
TEST_F(TerminalSim, CutUploadsFailAndThePanelWaitsInItsLoader) {
    start();
    struct {
        const char *fault;
        const char *message;
    } cases[] = {
        {"cancel,block=3", "Загрузчик прервал передачу"},
        {"silence,block=2", "Ошибка передачи"},
        {"noeot", "Загрузчик не подтвердил конец передачи"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(sim_command(sim.process, std::string("loader fault ") + c.fault),
                  std::string("k480sim ok loader fault ") + c.fault);
        log_history_clear();
        KeyScript keys = update_keys();
        EXPECT_EQ(terminal_command(TERM_FIRMWARE, quick_setup(keys)), 0) << c.fault;
        EXPECT_TRUE(keys.stuck.empty()) << c.fault << ": " << keys.stuck << "\n" << memterm_dump();
        EXPECT_NE(logged().find(c.message), std::string::npos) << c.fault << "\n" << logged();
        EXPECT_EQ(logged().find("Прошивка обновлена"), std::string::npos) << c.fault;
        EXPECT_EQ(loader_status().rfind("k480sim ok loader", 0), 0u) << c.fault;
        EXPECT_EQ(link_port.get_baud_rate(), 115200u) << c.fault;
    }
    // The panel answers no frames in its loader; the update finds it there and goes on.
    log_history_clear();
    KeyScript keys = update_keys();
    EXPECT_EQ(terminal_command(TERM_FIRMWARE, quick_setup(keys)), 0);
    EXPECT_TRUE(keys.stuck.empty()) << keys.stuck << "\n" << memterm_dump();
    EXPECT_EQ(loader_status().rfind("k480sim ok app", 0), 0u);
    EXPECT_NE(logged().find("Прошивка обновлена"), std::string::npos) << logged();
}

TEST_F(TerminalSim, LeavingBeforeTheUploadPutsTheWorkingSpeedBack) {
    start();
    KeyScript keys;
    keys.then("Press 'Y' to upload new firmware", K4_F10);
    EXPECT_EQ(terminal_command(TERM_LOG | TERM_FIRMWARE, quick_setup(keys)), 0);
    EXPECT_TRUE(keys.stuck.empty()) << keys.stuck;
    EXPECT_EQ(chosen_calls, 0);
    EXPECT_EQ(link_port.get_baud_rate(), 115200u);
    EXPECT_EQ(loader_status(), "k480sim ok loader image none");
    EXPECT_EQ(logged().find("Прошивка обновлена"), std::string::npos);
}

// The plain terminal: F4 restarts the panel into its loader with the raw line "at&^"; the
// terminal goes on after an upload.
TEST_F(TerminalSim, PlainTerminalReachesTheLoaderWithF4) {
    start();
    KeyScript keys;
    keys.then("F10 - выйти из терминала", K4_F4).then("Press 'Y' to upload new firmware", 'Y');
    keys.then("Waiting for the firmware", K4_F5);
    EXPECT_EQ(terminal_command(TERM_LOG, quick_setup(keys)), 0);
    EXPECT_TRUE(keys.stuck.empty()) << keys.stuck << "\n" << memterm_dump();
    EXPECT_NE(writes().find("loader by the line"), std::string::npos) << writes();
    EXPECT_NE(sim_says("k480sim loader received").find(" good"), std::string::npos);
    EXPECT_EQ(link_port.get_baud_rate(), 115200u);
}

// A direct line without traffic for more than 30 s is opened again first; when that fails the
// terminal does not start.
TEST_F(TerminalSim, IdleLineIsOpenedAgain) {
    start();
    link_used_ms = mono_ms() - LINK_REOPEN_IDLE_MS - 1000;
    int64_t opened = link_open_ms;
    KeyScript keys;
    keys.then("F10 - выйти из терминала", K4_F10);
    EXPECT_EQ(terminal_command(0, quick_setup(keys)), 0);
    EXPECT_GT(link_open_ms, opened);

    link_used_ms = mono_ms() - LINK_REOPEN_IDLE_MS - 1000;
    options.port_paths = {{1, in_folder(folder, "gone.tty")}};
    port_table_rescan();
    log_history_clear();
    EXPECT_EQ(terminal_command(0, quick_setup(keys)), -1);
    EXPECT_NE(logged().find("Сбой. Подключите порт повторно"), std::string::npos) << logged();
}

// A panel found waiting in its loader at the working speed (after a broken update): the
// password step sees the loader's prompt, and the update goes on at that speed.
TEST_F(TerminalSim, PanelStuckInItsLoader) {
    start({"--in-loader", "--loader-fast"});
    EXPECT_EQ(loader_status(), "k480sim ok loader image none");
    uint8_t id[REPLY_MAX_STORED];
    EXPECT_EQ(identify_device(id, nullptr), -1) << "the loader answers no frames";
    EXPECT_EQ(open_password(), 0);
    EXPECT_TRUE(loader_detected);
    KeyScript keys = update_keys();
    EXPECT_EQ(terminal_command(TERM_FIRMWARE, quick_setup(keys)), 0);
    EXPECT_TRUE(keys.stuck.empty()) << keys.stuck << "\n" << memterm_dump();
    EXPECT_EQ(loader_status().rfind("k480sim ok app", 0), 0u);
    EXPECT_FALSE(loader_detected);
    EXPECT_NE(logged().find("Прошивка обновлена"), std::string::npos) << logged();
}

} // namespace
