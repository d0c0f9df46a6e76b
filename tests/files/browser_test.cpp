// The browser view of the configuration, the help viewer, and the page that the stylesheet
// makes of an exported file in a real browser.
#include "files_fixture.h"

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/browser.h"
#include "tui/keyboard.h"

using namespace filestest;

namespace {

// A viewer stand-in: a script that reports its argument through a FIFO, then (if asked) stays.
struct FakeViewer {
    fs::path fifo, script;
    int fd = -1;
    explicit FakeViewer(const fs::path &dir, bool stays) {
        fifo = dir / "viewer.fifo";
        script = dir / "viewer.sh";
        mkfifo(fifo.c_str(), 0600);
        write_file(script, "#!/bin/sh\necho \"$1\" > " + fifo.string() + "\n" +
                               (stays ? "exec sleep 60\n" : ""));
        chmod(script.c_str(), 0700);
        fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        setenv("BROWSER", script.c_str(), 1);
    }
    ~FakeViewer() {
        if (fd >= 0) close(fd);
    }
    // The next argument the viewer reported ("" when none came within the wait). The FIFO is
    // open for reading only from the constructor or a call of next() to its end, so a later
    // viewer waits in its open until it is asked for.
    std::string next() {
        if (fd < 0) fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        std::string line;
        struct pollfd p = {fd, POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
            char buf[512];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, (size_t)n);
        }
        close(fd);
        fd = -1;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
};

// The process ids of this process's children.
std::vector<pid_t> children() {
    std::vector<pid_t> out;
    std::unique_ptr<DIR, int (*)(DIR *)> d(opendir("/proc"), closedir);
    while (struct dirent *e = readdir(d.get())) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string stat = read_file(std::string("/proc/") + e->d_name + "/stat");
        size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == getpid() && state != 'Z')
            out.push_back(atoi(e->d_name));
    }
    return out;
}

void end_child(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

TEST_F(FileCommands, ShowConfigurationInTheBrowser) {
    FakeViewer viewer(folder->dir, false);
    ShowCFG(0);
    EXPECT_NE(last_log().find("Нет конфигурации"), std::string::npos);
    EXPECT_FALSE(fs::exists(BROWSER_TEMP_PAGE));

    saved_config("shown");
    ShowCFG(0);
    EXPECT_EQ(viewer.next(), (folder->dir / BROWSER_TEMP_PAGE).string());
    EXPECT_EQ(config_file_name, "shown.xml") << "the view keeps the current name";
    std::string xml = read_file(BROWSER_TEMP_FILE);
    EXPECT_NE(xml.find("lumicor4.xsl"), std::string::npos);
    EXPECT_NE(xml.find("loop-types-desc"), std::string::npos) << "export form";
    std::string page = read_file(BROWSER_TEMP_PAGE);
    EXPECT_NE(page.find("<h1>"), std::string::npos) << page.substr(0, 400);
    EXPECT_NE(page.find(U(u8"Общие настройки")), std::string::npos);

    // The temporary file is never offered in a list: 'q' finds nothing to jump to.
    for (bool dialog : {true, false}) {
        options.file_dialogs = dialog;
        keys({'q', K4_ENTER});
        EXPECT_EQ(load_cfg(1), 0);
        EXPECT_NE(config_file_name, BROWSER_TEMP_FILE) << dialog;
        EXPECT_EQ(config_state, 1);
    }

    // Without the stylesheet there is no page and no browser.
    fs::remove(BROWSER_TEMP_PAGE);
    fs::remove("lumicor4.xsl");
    ShowCFG(0);
    EXPECT_NE(last_log().find("lumicor4.xsl"), std::string::npos) << last_log();
    EXPECT_EQ(log_history().back().attr, ATTR_ERROR);
    EXPECT_FALSE(fs::exists(BROWSER_TEMP_PAGE));
}

TEST_F(FileCommands, HelpOpensOneViewer) {
    fs::copy_file(fs::path(K480_SOURCE_DIR) / "data" / HELP_FILE, folder->dir / HELP_FILE);
    FakeViewer viewer(folder->dir, true);
    ASSERT_TRUE(children().empty());
    show_help(0);
    EXPECT_EQ(viewer.next(), (folder->dir / HELP_FILE).string()) << last_log();
    std::vector<pid_t> first = children();
    ASSERT_EQ(first.size(), 1u);
    show_help(0); // the viewer still runs: nothing new
    EXPECT_EQ(children(), first);
    // Once it has ended, "Помощь" starts it again.
    end_child(first[0]);
    show_help(0);
    EXPECT_EQ(viewer.next(), (folder->dir / HELP_FILE).string());
    std::vector<pid_t> second = children();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
    end_child(second[0]);
}

// The help page is a guide to the program: it tells every item of the File, Settings and
// Device menus, the connection, writing, reading and the journal.
TEST_F(FileCommands, HelpGuideCoversTheMenus) {
    std::string help = read_file(fs::path(K480_SOURCE_DIR) / "data" / HELP_FILE);
    for (const char8_t *item : {u8"Новая конфигурация",
                                u8"Открыть...",
                                u8"Сохранить Как...",
                                u8"Сохранить Образ конфигурации...",
                                u8"Экспорт...",
                                u8"Посмотреть в IE",
                                u8"Помощь",
                                u8"Конец Работы",
                                u8"Общие настройки",
                                u8"Шлейфы...",
                                u8"Клавиатуры...",
                                u8"Модули X10...",
                                u8"Тамперная группа...",
                                u8"Реле, выходы OK, сигнал...",
                                u8"Датчик температуры",
                                u8"Ключи и коды",
                                u8"Настройки связи...",
                                u8"Получатели...",
                                u8"Эксперт",
                                u8"Устройство подключено к",
                                u8"Закрыть сеанс удаленного доступа",
                                u8"Передать Время в устройство",
                                u8"Записать конфигурацию в устройство",
                                u8"Отменить записанную конфигурацию",
                                u8"Прочитать конфигурацию из устройства",
                                u8"Прочитать Ключ TM",
                                u8"Прочитать Cостояние шлейфов и тамперов",
                                u8"Устройства на Шине...",
                                u8"Прочитать состояние Источников питания",
                                u8"ПерезаГрузить устройство",
                                u8"Прочитать Журнал извещений из устройства",
                                u8"Каналы связи...",
                                u8"Обновить прошивку K480",
                                u8"Записать Аудиобанк",
                                u8"Терминал наладчика c блокировкой шины",
                                u8"Загрузка прошивки",
                                u8"Запись аудиобанка",
                                u8"Оценка потребности в памяти",
                                u8"Протокол работы",
                                u8"Подключение к прибору",
                                u8"Запись конфигурации в прибор",
                                u8"Чтение из прибора",
                                u8"Журнал событий",
                                u8"k480std4.xml",
                                u8"lumicor4.xsl"})
        EXPECT_NE(help.find(U(item)), std::string::npos) << U(item);
}

TEST_F(FileCommands, ViewerThatCannotStart) {
    setenv("BROWSER", "/nonexistent/viewer", 1);
    pid_t pid = 0;
    EXPECT_EQ(viewer_start("/tmp/x.html", &pid), ENOENT);
    EXPECT_EQ(pid, 0);
    EXPECT_EQ(viewer_start("/tmp/x.html", nullptr), ENOENT);
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(viewer_start("", nullptr), EINVAL);
    EXPECT_FALSE(viewer_running(0));

    // The help viewer that does not start is reported, not remembered.
    fs::copy_file(fs::path(K480_SOURCE_DIR) / "data" / HELP_FILE, folder->dir / HELP_FILE);
    show_help(0);
    EXPECT_NE(last_log().find("/nonexistent/viewer"), std::string::npos) << last_log();
    EXPECT_EQ(log_history().back().attr, ATTR_ERROR);
}

TEST_F(FileCommands, TransformFailures) {
    saved_config("t");
    std::string why;
    write_file("broken.xsl", "<xsl:stylesheet");
    EXPECT_EQ(xslt_transform("t.xml", "broken.xsl", "out.html", why), 1);
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(fs::exists("out.html"));
    // A stylesheet may not read other files.
    write_file("peek.xsl",
               "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
               "<xsl:template match=\"/\"><xsl:copy-of "
               "select=\"document('k480std4.xml')\"/></xsl:template>"
               "</xsl:stylesheet>");
    EXPECT_EQ(xslt_transform("t.xml", "peek.xsl", "out.html", why), 1) << why;
    EXPECT_FALSE(fs::exists("out.html"));
    EXPECT_EQ(xslt_transform("missing.xml", "lumicor4.xsl", "out.html", why), 1);
    EXPECT_EQ(xslt_transform("t.xml", "lumicor4.xsl", "out.html", why), 0) << why;
    EXPECT_TRUE(fs::exists("out.html"));
}

// An exported file with the stylesheet, as someone who received both would see it.
TEST_F(FileCommands, ExportedFileInARealBrowser) {
    const char *chromium = "/usr/bin/chromium";
    if (access(chromium, X_OK) != 0 || system("command -v xsltproc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "chromium or xsltproc missing";
    saved_config("plain");
    options.file_dialogs = false;
    keys({K4_CTRL('Y')});
    type("export");
    keys({K4_ENTER});
    ASSERT_EQ(save_cfg(-1), 0);
    ASSERT_EQ(system("xsltproc --nonet lumicor4.xsl export.xml > export.html 2>xsltproc.err"), 0)
        << read_file("xsltproc.err");
    fs::path profile = folder->dir / "profile";
    fs::create_directory(profile);
    std::string cmd = std::string(chromium) +
                      " --headless --no-sandbox --disable-gpu --disable-background-networking"
                      " --disable-component-update --disable-sync --no-first-run --user-data-dir=" +
                      profile.string() + " --dump-dom file://" +
                      (folder->dir / "export.html").string() + " > dom.html 2>/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::string dom = read_file("dom.html");
    for (const std::string &text :
         {U(u8"Конфигурация ППКОП"), U(u8"Общие настройки"), U(u8"Шлейфы")})
        EXPECT_NE(dom.find(text), std::string::npos) << text << "\n" << dom.substr(0, 600);
}

} // namespace

// A data file is taken from the first folder that has it; a folder entry of that name that is
// not a regular file does not count.
TEST_F(FileCommands, DataFileFromTheFirstFolderThatHasIt) {
    for (const char *d : {"a", "b", "c"})
        fs::create_directory(folder->dir / d);
    const std::vector<std::string> folders = {"", (folder->dir / "a/").string(),
                                              (folder->dir / "b/").string(),
                                              (folder->dir / "c/").string()};
    struct Case {
        std::vector<const char *> files; // where the file lies ("." the working folder)
        std::vector<const char *> dirs;  // where a folder of that name lies
        const char *expected;            // "" none, "." the working folder
    };
    const Case cases[] = {
        {{}, {}, ""},          {{"."}, {}, "."}, {{".", "a", "c"}, {}, "."},
        {{"b", "c"}, {}, "b"}, {{"c"}, {}, "c"}, {{"c"}, {".", "a"}, "c"},
        {{}, {"b"}, ""},
    };
    auto in = [&](const char *where) {
        return *where == '.' ? std::string("data.xml")
                             : (folder->dir / where / "data.xml").string();
    };
    for (const Case &c : cases) {
        for (const std::string &f : folders)
            fs::remove_all(f + "data.xml");
        for (const char *f : c.files)
            write_file(in(f), "x");
        for (const char *d : c.dirs)
            fs::create_directory(in(d));
        EXPECT_EQ(find_file_in("data.xml", folders), *c.expected ? in(c.expected) : "")
            << c.expected;
    }
    EXPECT_EQ(find_file_in("", folders), "");
}

// The working folder, the program's folder, then the installed data folders: each once.
TEST_F(FileCommands, DataFoldersInOrder) {
    std::vector<std::string> f = data_folders();
    ASSERT_GE(f.size(), 3u);
    EXPECT_EQ(f[0], "");
    EXPECT_EQ(f[1], program_folder());
    for (size_t i = 1; i < f.size(); i++) {
        EXPECT_EQ(f[i].back(), '/') << f[i];
        EXPECT_EQ(f[i].find("/../"), std::string::npos) << f[i];
        for (size_t j = 0; j < i; j++)
            EXPECT_NE(f[i], f[j]);
    }
    for (size_t i = 2; i < f.size(); i++)
        EXPECT_TRUE(f[i].ends_with("/k480cfg4/")) << f[i];
    // The standard settings file of the working folder comes first.
    EXPECT_EQ(find_data_file("k480std4.xml"), "k480std4.xml");
}
