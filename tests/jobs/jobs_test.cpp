// Jobs from the command line, run in-process against the k480sim program: the files they
// make, their exit codes, their messages, and the password file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../device/device_fixture.h"
#include "base/log.h"
#include "base/options.h"
#include "device/device.h"
#include "link/link.h"
#include "link/ports.h"
#include "platform/codepage.h"
#include "protocol/exchange.h"
#include "protocol/server_link.h"
#include "shell/jobs.h"
#include "sim/sim_fixture.h"
#include "xmlcfg/xmlcfg.h"

namespace {

struct JobRun {
    int code = -1;
    std::string out, err; // CP866 (taken back from the locale's UTF-8)
};

// Runs `k480cfg4 args...` as a job in this process.
JobRun run_job(const std::vector<std::string> &args, int edition = EDITION_CONFIGURATOR) {
    // argv[0] follows the edition: "deks4" for EDITION_READER and "k480cfg4" for any other value.
    // job_main therefore sees the program name of the edition it runs as.
    std::vector<std::string> all = {edition == EDITION_READER ? "deks4" : "k480cfg4"};
    all.insert(all.end(), args.begin(), args.end());
    // The argv pointers point into the strings of `all`, so `all` must stay alive and unchanged
    // until job_main returns. The trailing nullptr gives the usual null-terminated argv, while
    // argc counts only the strings.
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    char *out = nullptr, *err = nullptr;
    size_t out_n = 0, err_n = 0;
    // open_memstream gives FILE streams that grow in memory. The job writes its standard output
    // and standard error into them instead of the terminal.
    FILE *o = open_memstream(&out, &out_n);
    FILE *e = open_memstream(&err, &err_n);
    JobRun r;
    r.code = job_main((int)all.size(), argv.data(), edition, o, e);
    // Both streams must be closed before out/out_n and err/err_n are read. Only after fclose are
    // the buffer pointer and length final.
    fclose(o);
    fclose(e);
    // The length is taken from out_n and not from a terminator. The text is then converted to
    // CP866 so the searches in the tests run on the converted text.
    r.out = utf8_to_cp866(std::string(out, out_n));
    r.err = utf8_to_cp866(std::string(err, err_n));
    // After fclose the memstream buffers belong to the caller, so they are freed here.
    free(out);
    free(err);
    return r;
}

// Reads the whole file in binary mode. A file that cannot be opened yields an empty string, so a
// size or find check fails instead of throwing.
std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// F_OK tests only that the path exists, not that it can be read.
bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// Each test gets a fresh temporary directory and a simulator handle. The exchange, link and option
// globals a job may change are restored in TearDown.
struct Jobs : ::testing::Test {
    SimProcess sim;
    std::string dir;

    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array, not a
        // pointer to a string literal.
        char name[] = "/tmp/k480jobsXXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        // Timeouts shrink to 20 percent and the reopen pause is dropped so the jobs run quickly.
        // Both are globals, which is why TearDown resets them.
        exchange_state.timeout_percent = 20;
        link_state.reopen_pause_ms = 0;
    }
    void TearDown() override {
        // The simulator is stopped first. Then every global is reset to a default-constructed
        // value and the port table is rescanned, so the next test starts from the same state
        // whatever a job left behind.
        sim_stop(sim);
        exchange_state = ExchangeState{};
        link_state = LinkState{};
        options = ProgramOptions{};
        port_table_rescan();
        // A job that failed keeps its error log: not here.
        if (!error_log_name().empty()) remove(error_log_name().c_str());
        // The directory from mkdtemp has no quote characters, so single quotes are enough for the
        // shell. The command must exit with 0.
        std::string rm = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(rm.c_str()), 0);
    }
    void start(const std::vector<std::string> &extra = {}) {
        // Every simulator gets "--invite-ms 20" first; a test's own options follow it.
        std::vector<std::string> opts = {"--invite-ms", "20"};
        opts.insert(opts.end(), extra.begin(), extra.end());
        std::string error;
        // On failure the error text from sim_start is printed with the assertion.
        ASSERT_EQ(sim_start(sim, opts, error), 0) << error;
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    // The active bank from the simulator's store: 0/1, or -1.
    int active_bank() {
        // The reply to this peek is tested for its fixed prefix. rfind(..., 0) == 0 checks only
        // whether the reply starts with it; any other reply gives -1.
        std::string a = sim_command(sim, "peek 0000 4");
        if (a.rfind("k480sim ok 66634E", 0) != 0) return -1;
        // The prefix is 17 characters long, so the next two characters are read as hex and the low
        // bit is kept. For example "…4E01…" gives stoi("01") = 1, and 1 & 1 = 1.
        return std::stoi(a.substr(17, 2), nullptr, 16) & 1;
    }
    // The small configuration of the device tests as a file, the panel's device number in
    // it; refuse spoils it for the write checks (two tampers watch the mains).
    std::string config_file(const std::string &name, bool refuse = false,
                            int device_number = 0x0480) {
        // small_config fills the global configuration first. The device number and the tamper
        // entries are then changed in those globals, and CreateCFG_file writes the result, so this
        // order must stay.
        small_config();
        general_settings.id = (uint16_t)device_number;
        // With refuse set, entries 2 and 4 (indices 1 and 3) get base_type 1, type 1 and their own
        // number as id.
        if (refuse)
            for (int t : {2, 4})
                dpin[t - 1].base_type = 1, dpin[t - 1].type = 1, dpin[t - 1].id = (uint8_t)t;
        std::string p = path(name);
        // A failed write is recorded with EXPECT, but the path is still returned so the test goes
        // on.
        EXPECT_EQ(CreateCFG_file(p, p, 0), 0);
        return p;
    }
    void write_password_file(const std::string &name, const char *text, mode_t mode) {
        // The temporary ofstream is closed at the end of this statement, so chmod acts on the
        // complete file.
        std::ofstream(path(name)) << text << "\n";
        // The caller picks the mode: 0600 leaves the file to its owner only, while 0644 lets
        // others read it.
        ASSERT_EQ(chmod(path(name).c_str(), mode), 0);
    }
};

// Every case must end with JOB_USAGE, contain its message on standard error and write nothing to
// standard output. The "=" form of --job is accepted. All three password spellings, including the
// single dash, are refused. The reader edition cannot write. --port and --server together are an
// error.
TEST_F(Jobs, UsageErrorsExitWithThree) {
    struct Case {
        std::vector<std::string> args;
        const char *message;
        int edition = EDITION_CONFIGURATOR;
    } cases[] = {
        {{"--job"}, "Нет значения параметра --job"},
        {{"--job", "frob"}, "Неизвестное задание frob"},
        {{"--job=read-config", "--port", "/dev/null"}, "Не задан файл результата"},
        {{"--job", "read-config", "--out", "x.xml"}, "Не задан порт"},
        {{"--job", "read-config", "--port", "p", "--out", "x", "extra.xml"},
         "нужно файлов: 0, а задано: 1"},
        {{"--job", "write-config", "--port", "p"}, "нужно файлов: 1, а задано: 0"},
        {{"--job", "write-config", "--port", "p", "a.xml", "--out", "b"}, "--out не нужен"},
        {{"--job", "image", "a.xml", "--port", "p", "--out", "a.cfg"}, "порт не нужен"},
        {{"--job", "compare", "a.xml", "b.xml", "c.xml"}, "Не задан порт"},
        {{"--job", "compare", "--port", "p", "a.xml", "b.xml"}, "нужно файлов: 1, а задано: 2"},
        {{"--job", "compare", "a.xml"}, "Не задан порт"},
        {{"--job", "read-config", "--port", "p", "--out", "x", "--restart"},
         "только для задания write-config"},
        {{"--job", "read-config", "--port", "p", "--out", "x", "--password=70968"},
         "Пароль в командной строке"},
        {{"--job", "read-config", "--port", "p", "--out", "x", "--password", "70968"},
         "Пароль в командной строке"},
        {{"--job", "read-config", "--port", "p", "--out", "x", "-password"},
         "Пароль в командной строке"},
        {{"--job", "read-config", "--port", "p", "--out", "x", "--frob"},
         "Неизвестный параметр --frob"},
        {{"--job", "write-config", "--port", "p", "a.xml"},
         "выполняет только k480cfg4",
         EDITION_READER},
        {{"--job", "read-config", "--port", "p", "--server", "5000", "--out", "x"}, "но не оба"},
        {{"--job", "read-config", "--out", "x", "--wait", "5"}, "Не задан порт"},
        {{"--job", "read-config", "--port", "p", "--out", "x", "--wait", "5"},
         "--wait - только с --server"},
        {{"--job", "read-config", "--server", "79", "--out", "x"}, "Неверный адрес сервера 79"},
        {{"--job", "read-config", "--server", "65536", "--out", "x"}, "Неверный адрес сервера"},
        {{"--job", "read-config", "--server", "localhost:5000", "--out", "x"},
         "Неверный адрес сервера"},
        {{"--job", "read-config", "--server", "127.0.0.1:", "--out", "x"},
         "Неверный адрес сервера"},
        {{"--job", "read-config", "--server", "", "--out", "x"}, "Нет значения параметра --server"},
        {{"--job", "read-config", "--server", "5000", "--wait", "0", "--out", "x"},
         "Неверное время ожидания 0"},
        {{"--job", "read-config", "--server", "5000", "--wait", "5s", "--out", "x"},
         "Неверное время ожидания"},
        {{"--job", "read-config", "--server", "5000", "--wait", "nan", "--out", "x"},
         "Неверное время ожидания"},
        {{"--job", "image", "a.xml", "--server", "5000", "--out", "a.cfg"}, "порт не нужен"},
        {{"--job", "compare", "a.xml", "b.xml", "--server", "5000"},
         "нужно файлов: 1, а задано: 2"},
        {{"--job", "write-config", "--server", "5000", "a.xml"},
         "выполняет только k480cfg4",
         EDITION_READER},
    };
    // EXPECT, not ASSERT, so every failing case is reported in one run.
    for (const Case &c : cases) {
        JobRun r = run_job(c.args, c.edition);
        EXPECT_EQ(r.code, JOB_USAGE) << r.err;
        // On failure both the expected message and the actual error text are shown.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << " | " << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// In the reader edition the program options -b9600 and -e are accepted beside the job options.
// read-journal is a job of that edition too.
TEST_F(Jobs, ProgramOptionsAndTheReaderJobAreNoUsageError) {
    std::string error;
    JobArgs a;
    std::vector<std::string> all = {"deks4",        "-b9600",        "-e",    "--job",
                                    "read-journal", "--port=/dev/x", "--out", "j.html"};
    std::vector<char *> argv;
    for (auto &s : all)
        argv.push_back(s.data());
    // This argv has no trailing nullptr. The count comes from argv.size(), which equals
    // all.size().
    EXPECT_EQ(parse_job_args((int)argv.size(), argv.data(), EDITION_READER, a, error), 0) << error;
    EXPECT_EQ(a.port, "/dev/x");
    EXPECT_EQ(a.out, "j.html");
    EXPECT_TRUE(a.files.empty());
}

// A bare number is a port with an empty address. IPv6 works in brackets, and without them
// "::1:5002" still splits into address "::1" and port 5002.
TEST_F(Jobs, TheServerOptionTakesAnAddressAndAPort) {
    struct Case {
        const char *server;
        const char *address;
        int port;
    } cases[] = {
        {"5000", "", 5000},
        {"0.0.0.0:80", "0.0.0.0", 80},
        {"127.0.0.1:65535", "127.0.0.1", 65535},
        {"[::1]:5001", "::1", 5001},
        {"::1:5002", "::1", 5002},
    };
    for (const Case &c : cases) {
        std::vector<std::string> all = {"deks4",  "--job",    "read-journal", "--out",
                                        "j.html", "--server", c.server};
        std::vector<char *> argv;
        for (auto &s : all)
            argv.push_back(s.data());
        std::string error;
        JobArgs a;
        ASSERT_EQ(parse_job_args((int)argv.size(), argv.data(), EDITION_READER, a, error), 0)
            << c.server << error;
        EXPECT_EQ(a.server_address, c.address) << c.server;
        EXPECT_EQ(a.server_port, c.port) << c.server;
        EXPECT_TRUE(a.port.empty());
        // Without --wait the wait is 600000 ms.
        EXPECT_EQ(a.wait_ms, 600000) << "the wait when --wait is not given";
    }
    // --wait takes fractional seconds in the "=" form as well: 0.25 s is 250 ms.
    std::vector<std::string> all = {"k480cfg4",      "--job",       "compare",
                                    "--server=5000", "--wait=0.25", "a.xml"};
    std::vector<char *> argv;
    for (auto &s : all)
        argv.push_back(s.data());
    std::string error;
    JobArgs a;
    ASSERT_EQ(parse_job_args((int)argv.size(), argv.data(), EDITION_CONFIGURATOR, a, error), 0)
        << error;
    EXPECT_EQ(a.wait_ms, 250);
}

TEST_F(Jobs, ReadConfigWritesTheFile) {
    start();
    // The job reaches the simulator through the terminal path it reports in sim.tty.
    JobRun r = run_job({"--job", "read-config", "--port", sim.tty, "--out", path("panel.xml")});
    ASSERT_EQ(r.code, JOB_OK) << r.out << r.err;
    std::string xml = read_file(path("panel.xml"));
    EXPECT_NE(xml.find("<?xml"), std::string::npos);
    EXPECT_NE(r.out.find("Конфигурация прочитана"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Чтение конфигурации: 100%"), std::string::npos) << r.err;
    // At most a line per tenth.
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 10) << r.err;
    // After the job the link port is closed and its number is back to 0.
    EXPECT_FALSE(link_port.is_open());
    EXPECT_EQ(link_port_number, 0);
}

TEST_F(Jobs, WriteConfigWritesThePanelAndAnswersNoToTheRestart) {
    start();
    std::string file = config_file("good.xml");
    // A fresh simulator starts with bank 0 active, so the change to 1 proves that the write
    // happened.
    ASSERT_EQ(active_bank(), 0);
    JobRun r = run_job({"--job", "write-config", "--port", sim.tty, file});
    ASSERT_EQ(r.code, JOB_OK) << r.out << r.err;
    EXPECT_EQ(active_bank(), 1);
    EXPECT_NE(r.out.find("запись конфигурации 1 окончена"), std::string::npos) << r.out;
    // Without --restart the restart question is answered "no" and a notice is printed.
    EXPECT_NE(r.out.find("Ответ: нет"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Вы не выполнили перезагрузку."), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Запись конфигурации: 100%"), std::string::npos) << r.err;

    // The same file again with --restart: this time the answer is "yes" and the device restarts.
    r = run_job({"--job", "write-config", "--restart", "--port", sim.tty, file});
    ASSERT_EQ(r.code, JOB_OK) << r.out << r.err;
    EXPECT_NE(r.out.find("Ответ: да"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("перезагрузка устройства"), std::string::npos) << r.out;
}

// The write checks refuse: exit 1 with the message of the screen, nothing written.
TEST_F(Jobs, RefusedWriteExitsWithOne) {
    // With refuse set, the file carries two mains tampers, which the write checks reject.
    start();
    std::string file = config_file("refused.xml", true);
    // A snapshot of the header area before the job. Equality afterwards shows the refused write
    // changed nothing, and the bank stays 0.
    std::string header_before = sim_command(sim, "peek 0040 38");
    JobRun r = run_job({"--job", "write-config", "--port", sim.tty, file});
    EXPECT_EQ(r.code, JOB_REFUSED) << r.out << r.err;
    EXPECT_NE(r.out.find("У Вас тамперы контроля сети: 2 и 4"), std::string::npos) << r.out;
    EXPECT_EQ(active_bank(), 0);
    EXPECT_EQ(sim_command(sim, "peek 0040 38"), header_before);

    // The image file runs the same checks.
    r = run_job({"--job", "image", file, "--out", path("refused.cfg")});
    EXPECT_EQ(r.code, JOB_REFUSED) << r.out;
    EXPECT_NE(r.out.find("У Вас тамперы контроля сети: 2 и 4"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(path("refused.cfg")));
}

TEST_F(Jobs, ImageWritesTheFile) {
    std::string file = config_file("good.xml");
    // The output name has no extension; the job adds ".cfg", so the file read is panel.cfg.
    JobRun r = run_job({"--job", "image", file, "--out", path("panel")});
    ASSERT_EQ(r.code, JOB_OK) << r.out << r.err;
    EXPECT_GT(read_file(path("panel.cfg")).size(), 100u); // ".cfg" added as the menu item does
    EXPECT_NE(r.out.find("Сохранен образ"), std::string::npos) << r.out;
}

TEST_F(Jobs, ReadJournalWritesTheReport) {
    // The simulator runs with "--journal short", and the journal is read only after a successful
    // write to the same simulator.
    start({"--journal", "short"});
    ASSERT_EQ(run_job({"--job", "write-config", "--port", sim.tty, config_file("good.xml")}).code,
              JOB_OK);
    JobRun r = run_job({"--job", "read-journal", "--port", sim.tty, "--out", path("journal.html")});
    ASSERT_EQ(r.code, JOB_OK) << r.out << r.err;
    std::string html = read_file(path("journal.html"));
    EXPECT_NE(html.find("</body></html>"), std::string::npos);
    EXPECT_NE(html.find("<tr>"), std::string::npos);
    EXPECT_NE(r.out.find("чтение журнала окончено"), std::string::npos) << r.out;
    // The reading edition has this job too.
    r = run_job({"--job", "read-journal", "--port", sim.tty, "--out", path("deks.html")},
                EDITION_READER);
    EXPECT_EQ(r.code, JOB_OK) << r.out << r.err;
    EXPECT_TRUE(exists(path("deks.html")));
}

// Files and links that fail: exit 2.
TEST_F(Jobs, MissingFilesAndPortsExitWithTwo) {
    // Each case must end with JOB_FAILED, and x.xml must not exist after any of them. The cases
    // are: missing input files, an output folder that does not exist, a port path that does not
    // exist, and a missing password file.
    start();
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"--job", "write-config", "--port", sim.tty, path("missing.xml")}},
        {{"--job", "image", path("missing.xml"), "--out", path("x.cfg")}},
        {{"--job", "compare", path("missing.xml"), path("missing2.xml")}},
        {{"--job", "read-config", "--port", sim.tty, "--out", path("no/such/folder/x.xml")}},
        {{"--job", "read-config", "--port", path("no-port"), "--out", path("x.xml")}},
        {{"--job", "read-config", "--port", sim.tty, "--out", path("x.xml"), "--password-file",
          path("none")}},
    };
    for (const Case &c : cases) {
        JobRun r = run_job(c.args);
        // The failure message names the job and the last argument, which tells the cases apart.
        EXPECT_EQ(r.code, JOB_FAILED) << c.args[1] << " " << c.args.back() << "\n"
                                      << r.out << r.err;
        EXPECT_FALSE(exists(path("x.xml")));
    }
}

// The panel's own password differs: without one the job is refused (the window never
// opens); the password file gives it and is never printed; a file others can read is refused.
TEST_F(Jobs, PasswordFromTheFileOrTheSetting) {
    // The simulator is started with its own password.
    start({"--password", "31337"});
    // No password source is given, so the job is refused with "Неверный пароль" and no file.
    JobRun r = run_job({"--job", "read-config", "--port", sim.tty, "--out", path("a.xml")});
    EXPECT_EQ(r.code, JOB_REFUSED) << r.out << r.err;
    EXPECT_NE(r.out.find("Неверный пароль"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(path("a.xml")));

    write_password_file("pw", "31337", 0600);
    r = run_job({"--job", "read-config", "--port", sim.tty, "--out", path("a.xml"),
                 "--password-file", path("pw")});
    EXPECT_EQ(r.code, JOB_OK) << r.out << r.err;
    EXPECT_TRUE(exists(path("a.xml")));
    // The password from the file must not appear in either stream or in the error log. After the
    // job the exchange must hold no given password.
    EXPECT_EQ((r.out + r.err).find("31337"), std::string::npos);
    EXPECT_EQ(error_log_contents().find("31337"), std::string::npos);
    EXPECT_TRUE(exchange_state.given_password.empty());

    // Mode 0644 lets others read the file: the job fails with exit 2 and writes nothing.
    write_password_file("open", "31337", 0644);
    r = run_job({"--job", "read-config", "--port", sim.tty, "--out", path("b.xml"),
                 "--password-file", path("open")});
    EXPECT_EQ(r.code, JOB_FAILED);
    EXPECT_NE(r.err.find("доступен не только владельцу"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(path("b.xml")));

    // The setting `password=` of the settings file.
    std::ofstream(path(JOB_SETTINGS_FILE)) << "# jobs\npassword = 31337\n";
    ASSERT_EQ(chmod(path(JOB_SETTINGS_FILE).c_str(), 0600), 0);
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", dir.c_str(), 1), 0);
    r = run_job({"--job", "read-config", "--port", sim.tty, "--out", path("c.xml")});
    EXPECT_EQ(r.code, JOB_OK) << r.out << r.err;
    // Group read access (0640) is enough for the same refusal as with 0644.
    ASSERT_EQ(chmod(path(JOB_SETTINGS_FILE).c_str(), 0640), 0);
    r = run_job({"--job", "read-config", "--port", sim.tty, "--out", path("d.xml")});
    EXPECT_EQ(r.code, JOB_FAILED);
    EXPECT_NE(r.err.find("доступен не только владельцу"), std::string::npos) << r.err;
    // Unsetting XDG_CONFIG_HOME keeps the settings file out of later tests.
    unsetenv("XDG_CONFIG_HOME");
}

// A wrong password in the file: refused by the panel, exit 1.
TEST_F(Jobs, WrongPasswordInTheFileIsRefused) {
    // The simulator expects 31337 while the file gives 11111.
    start({"--password", "31337"});
    write_password_file("pw", "11111", 0600);
    JobRun r = run_job({"--job", "write-config", "--port", sim.tty, config_file("good.xml"),
                        "--password-file", path("pw")});
    EXPECT_EQ(r.code, JOB_REFUSED) << r.out << r.err;
    EXPECT_NE(r.out.find("Неверный пароль"), std::string::npos) << r.out;
    // Bank 0 remains active: nothing was written.
    EXPECT_EQ(active_bank(), 0);
}

// The comparison with the panel and between two files: the differences on standard output,
// their count on standard error, exit 0 either way; a panel that refuses the password exits 1.
TEST_F(Jobs, CompareWithThePanelAndBetweenFiles) {
    // good.xml is written to the panel first, so comparing the same file finds "Отличий: 0".
    start();
    std::string good = config_file("good.xml");
    ASSERT_EQ(run_job({"--job", "write-config", "--port", sim.tty, good}).code, JOB_OK);
    JobRun r = run_job({"--job", "compare", "--port", sim.tty, good});
    ASSERT_EQ(r.code, JOB_OK) << r.out << r.err;
    EXPECT_NE(r.err.find("Отличий: 0"), std::string::npos) << r.err;

    // One value changed in a copy of the file.
    std::string xml = read_file(good);
    // The text between <fire-off-time> and the next '<' is the old value. It becomes 78 if it was
    // 77 and 77 otherwise, so exactly one value differs.
    size_t at = xml.find("<fire-off-time>");
    ASSERT_NE(at, std::string::npos);
    at += strlen("<fire-off-time>");
    size_t end = xml.find('<', at);
    std::string old_value = xml.substr(at, end - at), new_value = old_value == "77" ? "78" : "77";
    xml.replace(at, end - at, new_value);
    std::ofstream(path("changed.xml")) << xml;

    r = run_job({"--job", "compare", "--port", sim.tty, path("changed.xml")});
    ASSERT_EQ(r.code, JOB_OK) << r.out << r.err;
    // (The panel holds the value as the write put it: a 0 there is its default.)
    EXPECT_NE(r.out.find("Время сброса пожарных: " + new_value + " -> "), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("Отличий: 1"), std::string::npos) << r.err;
    // The comparison only reads, so the bank is still the 1 left by the write.
    EXPECT_EQ(active_bank(), 1) << "a comparison writes nothing";

    // Between two files, the second file's value follows " -> " at the end of its line.
    r = run_job({"--job", "compare", good, path("changed.xml")});
    ASSERT_EQ(r.code, JOB_OK) << r.out << r.err;
    EXPECT_NE(r.out.find(" -> " + new_value + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Отличий: 1"), std::string::npos) << r.err;
}

TEST_F(Jobs, CompareWithAPanelThatRefusesThePasswordExitsWithOne) {
    start({"--password", "31337"});
    // Even a comparison needs the password; the wrong one gives JOB_REFUSED.
    JobRun r = run_job({"--job", "compare", "--port", sim.tty, config_file("good.xml")});
    EXPECT_EQ(r.code, JOB_REFUSED) << r.out << r.err;
    EXPECT_NE(r.out.find("Неверный пароль"), std::string::npos) << r.out;
}

// Each job must start its own line as "\n  --job <name>". The reader's text lacks write-config,
// and both texts list the --server syntax.
TEST(JobsHelp, UsageListsTheJobs) {
    std::string usage = job_usage(EDITION_CONFIGURATOR);
    for (const char *job : {"read-config", "write-config", "read-journal", "compare --port",
                            "compare ФАЙЛ1", "image"})
        EXPECT_NE(usage.find(std::string("\n  --job ") + job), std::string::npos) << job;
    std::string reader = job_usage(EDITION_READER);
    EXPECT_NE(reader.find("read-journal"), std::string::npos);
    EXPECT_EQ(reader.find("write-config"), std::string::npos);
    for (const std::string &text : {usage, reader})
        EXPECT_NE(text.find("\n  --server [АДРЕС:]ПОРТ [--wait СЕКУНДЫ]"), std::string::npos)
            << text;
}

} // namespace

namespace {

// The panel as a TCP client of the job's server (k480sim --connect) on a free port of 127.0.0.1.
struct ServerJobs : Jobs {
    // A free port is chosen per test by sim_free_port and must be positive.
    int port = 0;
    void SetUp() override {
        Jobs::SetUp();
        port = sim_free_port();
        ASSERT_GT(port, 0);
    }
    void start_panel(const std::vector<std::string> &extra = {}) {
        std::vector<std::string> opts = {"--connect", "127.0.0.1:" + std::to_string(port),
                                         "--reconnect-ms", "50"};
        opts.insert(opts.end(), extra.begin(), extra.end());
        start(opts);
    }
    // Another panel process in place of the running one (nothing of what the last one said).
    void restart_panel(const std::vector<std::string> &extra = {}) {
        // The handle is replaced by a fresh SimProcess after the stop, so start_panel begins from
        // an empty handle.
        sim_stop(sim);
        sim = SimProcess{};
        start_panel(extra);
    }
    std::string server() const { return "127.0.0.1:" + std::to_string(port); }
    // The job left no server, no link and no hooks behind.
    void expect_closed() {
        EXPECT_FALSE(server_has_panel());
        EXPECT_EQ(server_sockets.listen_fd, -1);
        EXPECT_EQ(link_port_number, 0);
        EXPECT_EQ(link_hooks.start_server, nullptr);
        EXPECT_EQ(server_link_ui.port, nullptr);
    }
};

// Three jobs run in a row against one simulator, each waiting up to 20 seconds for it to connect.
TEST_F(ServerJobs, ReadConfigWriteConfigAndReadJournalOverTheServer) {
    start_panel({"--journal", "short"});
    JobRun r = run_job(
        {"--job", "read-config", "--server", server(), "--wait", "20", "--out", path("panel.xml")});
    ASSERT_EQ(r.code, JOB_OK) << r.out << r.err;
    EXPECT_NE(read_file(path("panel.xml")).find("<?xml"), std::string::npos);
    EXPECT_NE(r.err.find("Ожидание подключения прибора к порту " + std::to_string(port) + "...\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Соединение с 127.0.0.1 порт"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("K480 V.4.12 - 1152"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Конфигурация прочитана"), std::string::npos) << r.out;
    // The simulator must report the disconnect within 5000 ms.
    EXPECT_FALSE(sim_wait_line(sim, "k480sim disconnected", 5000).empty())
        << "the job closes the connection";
    expect_closed();

    // The panel connects again for the next job: the file of its own device number is written.
    r = run_job(
        {"--job", "write-config", "--server", server(), "--wait", "20", config_file("good.xml")});
    ASSERT_EQ(r.code, JOB_OK) << r.out << r.err;
    EXPECT_EQ(active_bank(), 1);
    EXPECT_EQ(r.out.find("Подключилось устройство"), std::string::npos) << r.out;
    expect_closed();

    r = run_job({"--job", "read-journal", "--server", server(), "--wait", "20", "--out",
                 path("journal.html")});
    ASSERT_EQ(r.code, JOB_OK) << r.out << r.err;
    std::string html = read_file(path("journal.html"));
    EXPECT_NE(html.find("</body></html>"), std::string::npos);
    EXPECT_NE(html.find("<tr>"), std::string::npos);
    expect_closed();
}

// The file is of another device: the question is answered "no", the panel refused, exit 1.
TEST_F(ServerJobs, APanelOfAnotherDeviceNumberIsRefused) {
    start_panel();
    // 1153 differs from the panel's 1152, which triggers the question that the job answers "no".
    std::string other = config_file("other.xml", false, 1153);
    std::string header_before = sim_command(sim, "peek 0040 38");
    JobRun r = run_job({"--job", "write-config", "--server", server(), "--wait", "20", other});
    EXPECT_EQ(r.code, JOB_REFUSED) << r.out << r.err;
    EXPECT_NE(r.out.find("Подключилось устройство 1152,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("а открыта конфигурация устройства 1153."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Ответ: нет"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Сервер. Устройство 1152 отклонено. Соединение закрыто"),
              std::string::npos)
        << r.out;
    // The header and bank are unchanged: the refused panel got nothing.
    EXPECT_EQ(sim_command(sim, "peek 0040 38"), header_before);
    EXPECT_EQ(active_bank(), 0);
    expect_closed();

    // A job without a file has no device number to check: the last job's file is forgotten.
    r = run_job(
        {"--job", "read-config", "--server", server(), "--wait", "20", "--out", path("panel.xml")});
    EXPECT_EQ(r.code, JOB_OK) << r.out << r.err;
    EXPECT_EQ(r.out.find("Подключилось устройство"), std::string::npos) << r.out;
}

// A stranger is refused and the job goes on waiting: to the end of the wait (exit 2), or until
// a panel connects.
TEST_F(ServerJobs, AStrangerIsRefusedAndTheWaitGoesOn) {
    // 5 percent shortens the wait for the stranger's identity, so the 1.5 s wait is enough for the
    // refusal.
    exchange_state.timeout_percent = 5; // the identity wait
    start_panel({"--stranger"});
    JobRun r = run_job(
        {"--job", "read-config", "--server", server(), "--wait", "1.5", "--out", path("a.xml")});
    EXPECT_EQ(r.code, JOB_FAILED) << r.out << r.err;
    EXPECT_NE(r.out.find("не ППКОП K480. Соединение закрыто"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Прибор не подключился к порту " + std::to_string(port)),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(exists(path("a.xml")));
    // The simulator must not log that request within 100 ms; otherwise the password went out to a
    // client that is not a K480.
    EXPECT_TRUE(sim_wait_line(sim, "k480sim heard request 39", 100).empty())
        << "the password went out";
    expect_closed();

    // The stranger first, then the panel, within one wait.
    restart_panel({"--stranger"});
    // The job blocks while waiting for a connection, so it runs on its own thread. r is written
    // only there and read after join.
    std::thread job([&] {
        r = run_job(
            {"--job", "read-config", "--server", server(), "--wait", "30", "--out", path("b.xml")});
    });
    // Once the stranger has been disconnected, a real panel replaces it inside the job's 30 s
    // wait.
    bool refused = !sim_wait_line(sim, "k480sim disconnected", 10000).empty();
    restart_panel();
    job.join();
    // The assertion comes after join: an early fatal return would destroy a joinable std::thread.
    ASSERT_TRUE(refused);
    EXPECT_EQ(r.code, JOB_OK) << r.out << r.err;
    EXPECT_NE(r.out.find("не ППКОП K480. Соединение закрыто"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Конфигурация прочитана"), std::string::npos) << r.out;
    EXPECT_TRUE(exists(path("b.xml")));
    expect_closed();
}

// No panel within the wait, or a port that cannot be had: exit 2 with the message.
TEST_F(ServerJobs, NoPanelOrNoPortExitsWithTwo) {
    // No simulator is started, so nothing connects within 0.2 s.
    JobRun r = run_job(
        {"--job", "read-journal", "--server", server(), "--wait", "0.2", "--out", path("j.html")});
    EXPECT_EQ(r.code, JOB_FAILED) << r.out << r.err;
    EXPECT_NE(r.out.find("Прибор не подключился к порту " + std::to_string(port)),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(exists(path("j.html")));
    expect_closed();

    // The port is another's.
    int busy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(busy, (sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    r = run_job(
        {"--job", "read-journal", "--server", server(), "--wait", "5", "--out", path("j.html")});
    // The blocking socket is closed only after the job has failed.
    close(busy);
    EXPECT_EQ(r.code, JOB_FAILED) << r.out << r.err;
    EXPECT_NE(r.out.find("Сервер. Порт приема " + std::to_string(port) + " недоступен"),
              std::string::npos)
        << r.out;
    expect_closed();
}

} // namespace
