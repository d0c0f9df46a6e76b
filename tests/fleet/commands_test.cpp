// The k480fleet commands end to end on SQLite: the real program in a working folder of its own,
// its exit codes, what it prints, and what it leaves in the database and on the disk. What
// the server would have stored (events, drift, lock-outs) is put in through the store.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include "../device/device_fixture.h"
#include "fleet/configs.h"
#include "fleet/secret.h"
#include "fleet_fixture.h"
#include "platform/codepage.h"
#include "xmlcfg/xmlcfg.h"

using namespace fleet_test;

namespace {

struct Outcome {
    int code = -1;
    std::string out, err; // CP866 (taken back from the program's UTF-8)
};

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

mode_t mode_of(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class Commands : public ::testing::Test {
protected:
    std::string dir;
    std::vector<Outcome> runs; // every run, for the search for secrets in what was printed

    void SetUp() override {
        char name[] = "/tmp/k480fleetcmdXXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    // Runs k480fleet in the test's folder, with its configuration folder there too (the key).
    Outcome run(const std::vector<std::string> &args) {
        std::string out = path(".out"), err = path(".err");
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            setenv("XDG_CONFIG_HOME", path("config").c_str(), 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            std::string program = std::string(K480_BINARY_DIR) + "/k480fleet";
            std::vector<char *> argv = {(char *)program.c_str()};
            for (const std::string &a : args)
                argv.push_back((char *)a.c_str());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Outcome r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = utf8_to_cp866(read_file(out));
        r.err = utf8_to_cp866(read_file(err));
        runs.push_back(r);
        return r;
    }
    // Arguments in the command line's own encoding (UTF-8) from this file's CP866 texts.
    static std::string U(const char *cp866) { return cp866_to_utf8(cp866); }

    // The small configuration of the device tests as a file, with the device number and
    // password given; refuse spoils it for the write checks (two tampers watch the mains).
    std::string config_file(const std::string &name, int devnum, const char *password = "4321",
                            bool refuse = false) {
        small_config();
        general_settings.id = (uint16_t)devnum;
        memset(general_settings.passw, 0, sizeof general_settings.passw);
        strncpy(general_settings.passw, password, sizeof general_settings.passw - 1);
        if (refuse)
            for (int t : {2, 4})
                dpin[t - 1].base_type = 1, dpin[t - 1].type = 1, dpin[t - 1].id = (uint8_t)t;
        std::string p = path(name);
        EXPECT_EQ(CreateCFG_file(p, p, 0), 0);
        return p;
    }
    void secret_file(const std::string &name, const std::string &text, mode_t mode) {
        std::ofstream(path(name)) << text << "\n";
        ASSERT_EQ(chmod(path(name).c_str(), mode), 0);
    }
    std::unique_ptr<Store> store() {
        std::unique_ptr<Store> s;
        std::string error;
        EXPECT_EQ(open_store(path("fleet.db"), StoreOptions{}, s, error), STORE_OK) << error;
        return s;
    }
};

TEST_F(Commands, UsageErrorsExitWithThreeAndTouchNothing) {
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "Не задана команда"},
        {{"frob"}, "Неизвестная команда frob"},
        {{"panel"}, "Неизвестная команда panel"},
        {{"panel", "add", "12"}, "Не задано имя прибора: --name ИМЯ"},
        {{"panel", "add", "x12", "--name", "a"}, "Неверный номер прибора x12"},
        {{"panel", "add", "70000", "--name", "a"}, "Неверный номер прибора 70000"},
        {{"panel", "list", "--name", "a"}, "Параметр --name не для этой команды"},
        {{"panel", "show"}, "Использование: k480fleet panel show НОМЕР"},
        {{"panel", "show", "1", "2"}, "Использование: k480fleet panel show НОМЕР"},
        {{"--password", "secret1", "panel", "list"}, "Пароль в командной строке не задается"},
        {{"panel", "list", "--passw=secret1"}, "Пароль в командной строке не задается"},
        {{"panel", "list", "--db"}, "Нет значения параметра --db"},
        {{"--bogus"}, "Неизвестный параметр --bogus"},
        {{"queue", "12", "frob"}, "Неизвестное задание frob"},
        {{"queue", "12", "write-config"}, "Заданию write-config нужен файл"},
        {{"queue", "12", "read-config", "x.xml"}, "Заданию read-config файл не нужен"},
        {{"events", "--format", "xml"}, "Формат событий: text, csv или json"},
        {{"events", "--since", "2024-13-01"}, "Неверное время 2024-13-01"},
        {{"events", "--since", "2024-05-0112:00"}, "Неверное время"},
        {{"set", "frob", "1"}, "Нет настройки frob"},
        {{"set", "lease-s", "abc"}, "Значение lease-s: целое число 10..86400"},
        {{"set", "default-job", "all"}, "одно из none|read-journal|read-journal+read-config"},
        {{"cancel", "x"}, "Неверный номер задания x"},
        {{"report", "12"}, "Не задан файл отчета: --out ФАЙЛ.html"},
        {{"--db=postgresql://fleet:secret1@localhost/fleet", "panel", "list"},
         "Пароль базы данных в адресе не задается"},
        {{"--", "--help"}, "Неизвестная команда --help"},
    };
    for (const Case &c : cases) {
        Outcome r = run(c.args);
        std::string shown;
        for (const std::string &a : c.args)
            shown += a + " ";
        EXPECT_EQ(r.code, 3) << shown << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "\n" << r.err;
        EXPECT_EQ(r.err.find("secret1"), std::string::npos) << shown << r.err;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_FALSE(exists(path("fleet.db"))) << shown;
    }
}

TEST_F(Commands, OptionsStandAnywhereInBothForms) {
    ASSERT_EQ(run({"--db=a.db", "panel", "add", "12", "--name", "A"}).code, 0);
    ASSERT_EQ(run({"panel", "add", "13", "--db", "b.db", "--name=B"}).code, 0);
    Outcome r = run({"panel", "list", "--db", "a.db"});
    EXPECT_NE(r.out.find("0012   A"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("0013"), std::string::npos) << r.out;
    r = run({"--db=b.db", "panel", "list"});
    EXPECT_NE(r.out.find("0013   B"), std::string::npos) << r.out;
    // After "--" nothing is an option: "--name" is a third argument here.
    r = run({"--db=c.db", "panel", "add", "--", "14", "--name", "C"});
    EXPECT_EQ(r.code, 3);
    EXPECT_FALSE(exists(path("c.db")));
    // A hexadecimal device number.
    EXPECT_EQ(run({"--db=a.db", "panel", "add", "0x0A1F", "--name", "H"}).code, 0);
    EXPECT_NE(run({"--db=a.db", "panel", "show", "2591"}).out.find("Прибор 2591 \"H\""),
              std::string::npos);
}

TEST_F(Commands, DatabaseFilesAreTheOwnersAlone) {
    // Only the commands that make something make the database.
    Outcome r = run({"panel", "list"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Нет базы данных fleet.db: k480fleet db upgrade создаст ее"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(exists(path("fleet.db")));
    r = run({"db", "upgrade"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Схема базы данных (sqlite) обновлена: версия 0 -> 1"), std::string::npos)
        << r.out;
    r = run({"db", "upgrade"});
    EXPECT_NE(r.out.find("уже версии 1"), std::string::npos) << r.out;
    EXPECT_EQ(mode_of(path("fleet.db")), 0600u);
    // The write-ahead log and its index while a connection writes.
    std::unique_ptr<Store> s = store();
    ASSERT_EQ(s->set_setting("lease-s", "900"), STORE_OK);
    EXPECT_EQ(mode_of(path("fleet.db-wal")), 0600u);
    EXPECT_EQ(mode_of(path("fleet.db-shm")), 0600u);
}

// The password never leaves in the clear: not in the database file, not in anything printed;
// the key file is made for the owner alone and a key that is not the database's is refused.
TEST_F(Commands, PanelPasswordsAreSealedWithTheFleetKey) {
    std::string config = config_file("panel.xml", 1152, "4321");
    Outcome r = run({"panel", "add", "1152", "--name", U("Склад"), "--config", config});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Прибор 1152 \"Склад\" добавлен; конфигурация эталона - "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("пароль сохранен"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Создан файл ключа"), std::string::npos) << r.err;
    std::string key_path = path("config/k480fleet/fleet.key");
    EXPECT_EQ(mode_of(key_path), 0600u);
    EXPECT_EQ(mode_of(path("config/k480fleet")), 0700u);

    secret_file("pw", "55555", 0600);
    r = run({"panel", "add", "8", "--name", "B", "--password-file", "pw"});
    ASSERT_EQ(r.code, 0) << r.err;
    secret_file("open.pw", "66666", 0644);
    r = run({"panel", "add", "9", "--name", "C", "--password-file", "open.pw"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("доступен не только владельцу"), std::string::npos) << r.err;
    // Another device number than the configuration's.
    r = run({"panel", "add", "7", "--name", "D", "--config", config});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("для прибора 1152, а не 0007"), std::string::npos) << r.err;
    // A key that is not the database's, a key file others can read, no key at all.
    secret_file("other.key", std::string(64, 'a'), 0600);
    r = run({"--key", "other.key", "panel", "add", "10", "--name", "E", "--password-file", "pw"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("не ключ этой базы"), std::string::npos) << r.err;
    secret_file("open.key", std::string(64, 'a'), 0644);
    r = run({"--key", "open.key", "panel", "add", "10", "--name", "E", "--password-file", "pw"});
    EXPECT_EQ(r.code, 2);
    r = run({"--key", "none.key", "panel", "add", "10", "--name", "E", "--password-file", "pw"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Нет файла ключа"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(path("none.key")));
    // A panel without a password needs no key.
    r = run({"--key", "none.key", "panel", "add", "11", "--name", "F"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("пароль не задан"), std::string::npos) << r.out;

    // The sealed passwords open with the key, each for its own panel only.
    std::unique_ptr<Store> s = store();
    FleetKey key;
    std::string error, password;
    ASSERT_EQ(load_key(key_path, key, error), KEY_OK) << error;
    PanelRecord p;
    ASSERT_EQ(s->find_panel(1152, p), STORE_OK);
    ASSERT_EQ(open_password(key, 1152, p.password_box, password), 0);
    EXPECT_EQ(password, "4321");
    EXPECT_EQ(open_password(key, 8, p.password_box, password), 1);
    ConfigRecord record;
    ASSERT_EQ(s->get_config(p.record_config, record), STORE_OK);
    EXPECT_EQ(record.xml.find("4321"), std::string::npos);
    ASSERT_EQ(open_password(key, 1152, record.password_box, password), 0);
    EXPECT_EQ(password, "4321");
    ASSERT_EQ(s->find_panel(8, p), STORE_OK);
    ASSERT_EQ(open_password(key, 8, p.password_box, password), 0);
    EXPECT_EQ(password, "55555");
    s.reset();

    for (const char *cmd : {"list", "show"}) {
        std::vector<std::string> args = {"panel", cmd};
        if (std::string(cmd) == "show") args.push_back("1152");
        r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
    }
    EXPECT_NE(r.out.find("Пароль:            сохранен"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Эталон:            конфигурация №1"), std::string::npos) << r.out;
    std::string db = read_file(path("fleet.db")) + read_file(path("fleet.db-wal"));
    std::string key_text = read_file(key_path).substr(0, 64);
    for (const std::string &secret : {std::string("4321"), std::string("55555"), key_text}) {
        EXPECT_EQ(db.find(secret), std::string::npos) << secret;
        for (const Outcome &each : runs)
            EXPECT_EQ((each.out + each.err).find(secret), std::string::npos)
                << each.out << each.err;
    }

    r = run({"panel", "remove", "8"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(run({"panel", "show", "8"}).code, 1);
}

TEST_F(Commands, WriteJobsAreCheckedAndKeepTheirFile) {
    ASSERT_EQ(run({"panel", "add", "1152", "--name", "A"}).code, 0);
    std::string refused = config_file("refused.xml", 1152, "4321", true);
    Outcome r = run({"queue", "1152", "write-config", refused});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("У Вас тамперы контроля сети: 2 и 4"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("не прошел проверки перед записью: задание не поставлено"),
              std::string::npos)
        << r.err;
    std::string other = config_file("other.xml", 77);
    r = run({"queue", "1152", "write-config", other});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("для прибора 0077, а не 1152"), std::string::npos) << r.err;
    r = run({"queue", "1152", "compare"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("нет эталона"), std::string::npos) << r.err;
    r = run({"queue", "4444", "read-journal"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Прибора 4444 нет в базе"), std::string::npos) << r.err;
    r = run({"queue", "1152", "write-config", path("missing.xml")});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(run({"jobs"}).out, "Заданий нет\n");

    std::string good = config_file("good.xml", 1152, "2468");
    LoadedConfig loaded;
    ASSERT_EQ(load_config_file(good, loaded), CONFIG_LOADED);
    r = run({"queue", "1152", "write-config", good});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Задание 1 поставлено: прибор 1152, write-config"), std::string::npos);
    ASSERT_EQ(unlink(good.c_str()), 0); // the job does not need the file any more
    ASSERT_EQ(run({"queue", "1152", "read-journal"}).code, 0);
    // The configuration is kept as the program writes it, its password sealed apart.
    JobRecord j;
    ASSERT_EQ(store()->get_job(1, j), STORE_OK);
    EXPECT_EQ(j.argument, loaded.text);
    EXPECT_EQ(j.argument.find("2468"), std::string::npos);
    EXPECT_EQ(j.argument_name, good);
    FleetKey key;
    std::string error, password;
    ASSERT_EQ(load_key(path("config/k480fleet/fleet.key"), key, error), KEY_OK) << error;
    ASSERT_EQ(open_password(key, 1152, j.secret, password), 0);
    EXPECT_EQ(password, "2468");

    r = run({"jobs", "1152"});
    EXPECT_NE(r.out.find("write-config " + good.substr(0, 10)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("в очереди"), std::string::npos) << r.out;
    EXPECT_EQ(run({"cancel", "2"}).code, 0);
    r = run({"cancel", "2"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Задание 2 уже не в очереди"), std::string::npos) << r.err;
    EXPECT_EQ(run({"cancel", "99"}).code, 1);
    r = run({"jobs"});
    EXPECT_EQ(r.out.find("read-journal"), std::string::npos) << r.out;
    r = run({"jobs", "--all"});
    EXPECT_NE(r.out.find("отменено"), std::string::npos) << r.out;
    // A job a worker holds cannot be cancelled.
    ASSERT_EQ(store()->claim_job(j.panel_id, "w1", time(nullptr), 600, j), STORE_OK);
    r = run({"cancel", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("сейчас выполняется"), std::string::npos) << r.err;
    EXPECT_NE(run({"jobs"}).out.find("выполняется"), std::string::npos);
}

// Events as the server stored them, shown decoded through the panel's configuration of
// record, with the gap where the ring came round; the report; the drift.
TEST_F(Commands, EventsReportAndDriftFromTheDatabase) {
    std::string config = config_file("panel.xml", 1152);
    ASSERT_EQ(run({"panel", "add", "1152", "--name", "A", "--config", config}).code, 0);
    std::unique_ptr<Store> s = store();
    PanelRecord p;
    ASSERT_EQ(s->find_panel(1152, p), STORE_OK);
    PanelJournal j;
    j.add(9, 0); // alarm, loop 1
    j.add(9, 0); // loop 2
    j.deliver(0);
    JournalStored st;
    ASSERT_EQ(s->store_journal(j.read(p.id, 100), st), STORE_OK);
    j.add_many(300); // the ring comes round: a gap
    for (int n = 0; n < 250; n++)
        j.deliver(n);
    ASSERT_EQ(s->store_journal(j.read(p.id, 200), st), STORE_OK);
    ASSERT_TRUE(st.gap);
    JobOutcome o;
    o.panel_id = p.id;
    o.at = 300;
    o.has_drift = true;
    o.drift.record_id = p.record_config;
    o.drift.found_at = 300;
    o.drift.lines = {{U("Шлейфы"), U("Шлейф 2: раздел 2 -> 4")}};
    ASSERT_EQ(s->finish_job(o), STORE_OK) << s->error();
    s.reset();

    Outcome r = run({"events", "1152"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> lines;
    for (std::stringstream in(r.out); std::getline(in, r.err);)
        lines.push_back(r.err);
    ASSERT_EQ(lines.size(), 2u + 256u + 1u);
    EXPECT_EQ(lines[0].rfind("1152  01/05/24 00:00:01  1133", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" | P1,1 | 1 | "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" | P1,2 | 1 | "), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("---- пропуск: события между 01/05/24 00:00:02 и 01/05/24 00:00:47"),
              std::string::npos)
        << lines[2];
    r = run({"events", "--since", "2024-05-01 00:05:00"});
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 302 - 299);
    r = run({"events", "--format", "csv"});
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 2 + 256 + 1);
    EXPECT_EQ(r.out.rfind("panel,id,kind,time,created,", 0), 0u);
    EXPECT_NE(r.out.find("\n1152,1,event,2024-05-01T00:00:01,01/05/24 00:00:01,"),
              std::string::npos);
    r = run({"events", "1152", "--format=json", "--since", "2024-05-01T00:05:00"});
    EXPECT_EQ(r.out.front(), '[');
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "]\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '{'), 3);
    EXPECT_NE(r.out.find("\"time\":\"2024-05-01T00:05:00\""), std::string::npos) << r.out;

    r = run({"report", "1152", "--out", "r.html"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string html = cp1251_to_cp866(read_file(path("r.html")));
    EXPECT_NE(html.find("<title>Журнал устройства 1152"), std::string::npos);
    EXPECT_NE(html.find("<h2 align='center'>Журнал событий</h2>"), std::string::npos);
    // Six events of the ring are not delivered yet: they are in sending.
    EXPECT_NE(html.find("<h2 align='center'>Сейчас в отправке</h2>"), std::string::npos);
    size_t rows = 0;
    for (size_t at = html.find("<tr><td"); at != std::string::npos;
         at = html.find("<tr><td", at + 1))
        rows++;
    EXPECT_EQ(rows, 258u);

    r = run({"drift", "1152"});
    EXPECT_NE(r.out.find("Прибор 1152 \"A\": отличий 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Шлейф 2: раздел 2 -> 4"), std::string::npos) << r.out;
    EXPECT_EQ(run({"drift"}).out, r.out);
    r = run({"panel", "show", "1152"});
    EXPECT_NE(r.out.find("событий в базе 258, пропусков 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Отличия от эталона: 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Последние события:\n  1152  01/05/24"), std::string::npos) << r.out;
}

TEST_F(Commands, SettingsAndLockOuts) {
    ASSERT_EQ(run({"db", "upgrade"}).code, 0);
    Outcome r = run({"settings"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("default-job          read-journal"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(по умолчанию)"), std::string::npos);
    EXPECT_EQ(run({"set", "default-job", "read-journal+read-config"}).code, 0);
    // The lease must outlast a call.
    r = run({"set", "lease-s", "300"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("должен быть больше"), std::string::npos) << r.err;
    EXPECT_EQ(run({"set", "call-deadline-s", "120"}).code, 0);
    EXPECT_EQ(run({"set", "lease-s", "300"}).code, 0);
    r = run({"settings"});
    EXPECT_NE(r.out.find("default-job          read-journal+read-config   "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("lease-s              300  "), std::string::npos) << r.out;

    EXPECT_EQ(run({"lockouts"}).out, "Закрытых адресов нет\n");
    bool locked = false;
    ASSERT_EQ(store()->note_failure("192.0.2.5", time(nullptr), LockoutRule{1, 600, 3600}, locked),
              STORE_OK);
    ASSERT_TRUE(locked);
    r = run({"lockouts"});
    EXPECT_NE(r.out.find("192.0.2.5"), std::string::npos) << r.out;
    EXPECT_EQ(run({"unlock", "192.0.2.5"}).code, 0);
    EXPECT_EQ(run({"lockouts"}).out, "Закрытых адресов нет\n");
}

} // namespace
