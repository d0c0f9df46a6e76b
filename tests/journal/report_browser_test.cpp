// The report as a browser sees it: headless Chromium loads the page and dumps its DOM, in
// which the Russian texts must read right (the page declares its code page) and the tables
// must have their rows and cells. Skipped when Chromium is not installed.
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include "journal_fixture.h"
#include "platform/clock.h"

namespace {

const char *const CHROMIUM = "/usr/bin/chromium";

int no_browser(const std::string &) {
    return 0;
}

// Runs Chromium on the file and returns the DOM it dumps (UTF-8), "" on failure. Waits at
// most timeout_ms (then kills it).
std::string dump_dom(const std::string &file, const std::string &profile, int timeout_ms = 60000) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return "";
    std::vector<std::string> args = {CHROMIUM,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--no-first-run",
                                     "--user-data-dir=" + profile,
                                     "--dump-dom",
                                     "file://" + file};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return "";
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDERR_FILENO);
        setpgid(0, 0); // its helper processes go with it when it is killed
        execv(CHROMIUM, argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string dom;
    int64_t deadline = mono_ms() + timeout_ms;
    for (;;) {
        int64_t left = deadline - mono_ms();
        if (left <= 0) break;
        struct pollfd p = {out[0], POLLIN, 0};
        int r = poll(&p, 1, (int)left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[8192];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        dom.append(buf, (size_t)n);
    }
    close(out[0]);
    kill(-pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    return dom;
}

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

std::string U(const char *cp866) {
    return cp866_to_utf8(cp866);
}

} // namespace

TEST_F(JournalTest, ReportInHeadlessChromium) {
    if (access(CHROMIUM, X_OK) != 0) GTEST_SKIP() << "no " << CHROMIUM;
    uint32_t t = T(12, 14, 10, 20, 30);
    std::vector<EventRecord> journal = {
        ev(9, 0, 3, 2, 305, t, 0x01000000 | (T(12, 14, 10, 21, 0) & 0x3FFFFF)),
        ev(80, 1, 0, 0, 0, t), make_call_record(0, "+79001112233", 13, t),
        ev(48, 0xFB, 1, 1, 0, t, DELIVERY_EXHAUSTED)};
    std::vector<EventRecord> sending = {ev(2, 4, 1, 1, 1, T(12, 15, 1, 0, 0))};
    std::vector<EventRecord> ring(4, ev(91, 1, 1, 0, 0, T(12, 15, 2, 0, 0)));
    {
        JournalReport r;
        r.browser = no_browser;
        r.ctx.loops = report_packed_loops();
        r.ctx.now = T(12, 20, 12, 0, 0);
        r.info.device_number = 0x0480;
        r.info.hex_number = true;
        r.info.config_time = "???";
        r.info.today = " 20/12/2026";
        ASSERT_EQ(report_section(r, journal, "Журнал событий", true), 0);
        ASSERT_EQ(report_section(r, sending, "Сейчас в отправке", false), 0);
        ASSERT_EQ(report_queue(r, ring, 3, 2, 4, "Очередь ожидающих отправки"), 0);
        report_end_queues(r);
        ASSERT_EQ(report_finish(r, {}), 0);
    }
    std::string dom = dump_dom(dir + "/jrn_0480.html", dir + "/profile");
    ASSERT_NE(dom.find("</html>"), std::string::npos)
        << "Chromium gave no page: " << dom.substr(0, 300);
    for (const char *text :
         {"Журнал устройства 0480 от  20/12/2026 (конф. ?\?\?)", "Журнал событий",
          "Сейчас в отправке", "Очередь ожидающих отправки", "Тревожная кнопка",
          "Включение питания", "1 Вкл.питания", "Входящий звонок", "-5°C",
          "Исчерпаны попытки передачи. Удалено (тест или необяз.доставка)", "удаленно +79001234567",
          "Отсутствие получателя", "№№", "Хозорган/Диагностика"})
        EXPECT_NE(dom.find(U(text)), std::string::npos) << U(text);
    EXPECT_EQ(count_of(dom, "<table"), 3u);
    // Rows: a head and 4 in the journal, a head and 1 in sending, a head and 2 in the queues.
    EXPECT_EQ(count_of(dom, "<tr>"), 10u);
    EXPECT_EQ(count_of(dom, "<th"), 8u + 6u + 6u);
    EXPECT_EQ(count_of(dom, "<td"), 4u * 8u + 1u * 6u + 2u * 6u);
}
