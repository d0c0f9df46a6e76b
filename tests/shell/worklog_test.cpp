// The work log: the protocol window's history and browsing on the memory terminal, the
// error log, and the post-mortem of fatal_stop (in child processes).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "shell/filecmd.h"
#include "shell/worklog.h"
#include "shell_test_util.h"
#include "tui/menu.h"

using namespace shelltest;

namespace {

// The protocol window of the program: outer rows 29-41, 11 interior rows 30-40.
constexpr int kTop = 29, kBottom = 41, kFirstRow = 30, kLastRow = 40;

std::string row_text(int row) {
    std::string s = memterm_row(row).substr(1, 78);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string read_all(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A UTF-8 literal as bytes (the other literals of this file are CP866).
std::string utf8(const char8_t *s) {
    return reinterpret_cast<const char *>(s);
}

std::string line_name(int n) {
    return "line " + std::to_string(n);
}

class LogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_toolkit();
        log_history_clear();
        log_window = log_window_create(kTop, 0, kBottom, 79, nullptr, 7, 400, 7);
        ASSERT_TRUE(log_window);
        log_window->flags = LOGW_COLUMN0 | LOGW_WAIT;
        worklog_attach_screen();
    }
    void TearDown() override {
        log_set_screen({});
        log_window.reset();
        w4_set_key_source(nullptr);
    }
    void add_lines(int from, int to) {
        for (int i = from; i <= to; i++)
            log_line(0, "%s", line_name(i).c_str());
    }
};

TEST_F(LogWindowTest, GeometryAndRefusedSizes) {
    EXPECT_EQ(log_window->line_width, 78);
    EXPECT_EQ(log_window->last_row, 10);
    // The interior must be smaller than the history.
    EXPECT_FALSE(log_window_create(0, 0, 12, 79, nullptr, 7, 11, 7));
    EXPECT_TRUE(log_window_create(0, 0, 12, 79, nullptr, 7, 12, 7));
}

TEST_F(LogWindowTest, FourHundredAndFirstLinePushesOutTheFirst) {
    add_lines(1, 401);
    std::vector<LogLine> h = log_history();
    ASSERT_EQ(h.size(), 400u);
    EXPECT_EQ(h.front().text, line_name(2));
    EXPECT_EQ(h.back().text, line_name(401));
    EXPECT_EQ(row_text(kLastRow), line_name(401));
    EXPECT_EQ(row_text(kFirstRow), line_name(391));
    // Browsing reaches the second line of the run as the oldest.
    std::string oldest;
    use_script({K4_HOME, K4_ESC}, [&](size_t i) {
        if (i == 1) oldest = row_text(kFirstRow);
    });
    EXPECT_EQ(log_window_browse(log_window.get()), 0);
    EXPECT_EQ(oldest, line_name(2));
}

TEST_F(LogWindowTest, LinesAreCutAndColoured) {
    std::string long_text(120, 'x');
    log_line(ATTR_ERROR, "%s", long_text.c_str());
    log_line(-1, "plain");
    // The work log's history keeps the whole line; the window keeps what fits its width, and
    // a line without its own colour takes the window's.
    std::vector<LogLine> h = log_history();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].text, long_text);
    ASSERT_EQ(log_window->count, 2);
    const LogRecord &first = log_window->ring[(size_t)log_window->first];
    const LogRecord &second = log_window->ring[(size_t)(log_window->first + 1) % 400];
    EXPECT_EQ(first.text, std::string(77, 'x'));
    EXPECT_EQ(first.attr, ATTR_ERROR);
    EXPECT_EQ(second.attr, 7);
    EXPECT_EQ(memterm_attr(kLastRow - 1, 1), ATTR_ERROR);
    EXPECT_EQ(memterm_attr(kLastRow, 1), 7);
}

TEST_F(LogWindowTest, BrowsingKeys) {
    add_lines(1, 40); // pages: newest starts at line 30, oldest at line 1
    struct Step {
        int key;
        int first_line; // the line on the first interior row after the key
    };
    const std::vector<Step> steps = {
        {K4_UP, 29},  {K4_UP, 28},       {K4_DOWN, 29},     {K4_PGUP, 18},      {K4_PGUP, 7},
        {K4_PGUP, 1}, {K4_UP, 1},        {K4_PGDN, 12},     {K4_END, 30},       {K4_DOWN, 30},
        {K4_HOME, 1}, {K4_CTRL_END, 30}, {K4_CTRL_HOME, 1}, {K4_CTRL('E'), 30}, {K4_CTRL('A'), 1},
        {'x', 1},     {K4_F5, 1},        {K4_PGDN, 12},     {K4_BACKSPACE, 1},
    };
    std::vector<int> keys;
    for (auto &s : steps)
        keys.push_back(s.key);
    keys.push_back(K4_ESC);
    std::vector<std::string> seen;
    std::vector<int> up_arrow, down_arrow;
    use_script(keys, [&](size_t) {
        seen.push_back(row_text(kFirstRow));
        up_arrow.push_back(term_get(kTop, 1).ch);
        down_arrow.push_back(term_get(kBottom, 1).ch);
    });
    EXPECT_EQ(log_window_browse(log_window.get()), 0);
    ASSERT_EQ(seen.size(), steps.size() + 1);
    EXPECT_EQ(seen[0], line_name(30)) << "browsing starts at the newest page";
    EXPECT_EQ(up_arrow[0], 24);
    EXPECT_EQ(down_arrow[0], 205);
    for (size_t i = 0; i < steps.size(); i++) {
        EXPECT_EQ(seen[i + 1], line_name(steps[i].first_line)) << "after key " << i;
        bool older = steps[i].first_line > 1, newer = steps[i].first_line < 30;
        EXPECT_EQ(up_arrow[i + 1], older ? 24 : 205) << "after key " << i;
        EXPECT_EQ(down_arrow[i + 1], newer ? 25 : 205) << "after key " << i;
    }
    // The end: newest page, single border, help line erased.
    EXPECT_EQ(row_text(kFirstRow), line_name(30));
    EXPECT_EQ(term_get(kTop, 0).ch, 218);
    EXPECT_EQ(term_get(kTop, 1).ch, 196);
    EXPECT_EQ(memterm_text(42, 0, 10), std::string(10, ' '));
    EXPECT_FALSE(log_window->flags & LOGW_BROWSING);
}

TEST_F(LogWindowTest, BrowsingFrameHelpLineAndTab) {
    add_lines(1, 20);
    int corner = 0, attr = 0;
    std::string help;
    use_script({K4_HOME, K4_TAB}, [&](size_t i) {
        if (i > 0) return;
        corner = term_get(kTop, 0).ch;
        attr = term_get(kTop, 0).attr;
        help = memterm_text(42, 0, 61);
    });
    EXPECT_EQ(log_window_browse(log_window.get()), 9);
    EXPECT_EQ(corner, 201);
    EXPECT_EQ(attr, 7 | 8);
    EXPECT_EQ(help, "Можно листать окно вверх и вниз. ESC - завершение просмотра  ");
    EXPECT_EQ(row_text(kLastRow), line_name(20)) << "Tab leaves on the newest page";
}

TEST_F(LogWindowTest, LinesDuringBrowsingAreStoredNotDrawn) {
    add_lines(1, 30);
    std::string bottom_while_browsing;
    use_script({K4_HOME, K4_ESC}, [&](size_t i) {
        if (i == 1) {
            log_line(0, "during");
            bottom_while_browsing = row_text(kLastRow);
        }
    });
    log_window_browse(log_window.get());
    EXPECT_EQ(bottom_while_browsing, line_name(11));
    EXPECT_EQ(log_history().back().text, "during");
    EXPECT_EQ(row_text(kLastRow), "during");
    EXPECT_EQ(row_text(kLastRow - 1), line_name(30));
}

TEST_F(LogWindowTest, WholeProtocolOnScreen) {
    add_lines(1, 11);
    std::string screen;
    use_script({K4_ENTER}, [&](size_t) { screen = memterm_dump(); });
    EXPECT_EQ(show_scroll_window(0), 0);
    EXPECT_NE(screen.find((const char *)u8"Весь протокол на экране"), std::string::npos) << screen;
    EXPECT_FALSE(log_window->flags & LOGW_BROWSING);
    EXPECT_EQ(log_window_browse(log_window.get()), 1);
    add_lines(12, 12);
    use_script({K4_ESC});
    EXPECT_EQ(log_window_browse(log_window.get()), 0);
}

TEST_F(LogWindowTest, StatusLineCornerAndDeadObjects) {
    log_status("nothing yet");
    EXPECT_EQ(row_text(kLastRow), "") << "no status line without history";
    log_line(ATTR_ERROR, "abcdefgh");
    log_status("XYZ");
    EXPECT_EQ(row_text(kLastRow), "XYZdefgh");
    EXPECT_EQ(memterm_attr(kLastRow, 1), ATTR_ERROR) << "status keeps the attribute";
    EXPECT_EQ(log_history().size(), 1u);
    log_window_corner(log_window.get(), '/');
    EXPECT_EQ(term_get(kBottom, 0).ch, '/');
    log_window_corner(log_window.get(), 0);
    EXPECT_EQ(term_get(kBottom, 0).ch, 192);

    // A destroyed object is refused by its tag.
    LogWindow dead;
    memset(dead.tag, 0, sizeof dead.tag);
    log_window_add(&dead, "x", 0);
    EXPECT_EQ(dead.count, 0);
    EXPECT_EQ(log_window_browse(&dead), -1);
    log_window_add(nullptr, "x", 0);

    // An object without a toolkit window keeps its history and draws nothing.
    std::string before = memterm_dump();
    LogWindow bare;
    bare.max_lines = 3;
    bare.line_width = 10;
    bare.ring.resize(3);
    for (const char *t : {"a", "b", "c", "d"})
        log_window_add(&bare, t, 0);
    EXPECT_EQ(bare.count, 3);
    EXPECT_EQ(bare.ring[(size_t)bare.first].text, "b");
    EXPECT_EQ(log_window_browse(&bare), -1);
    EXPECT_EQ(memterm_dump(), before);
}

TEST(ErrorLog, WholeLinesInTheFileNoWindowNeeded) {
    TempFolder tmp;
    log_window.reset();
    ASSERT_EQ(error_log_open(), 0);
    std::string name = error_log_name();
    EXPECT_EQ(tmp.error_logs(), std::vector<std::string>{name});
    std::string long_text(150, 'y');
    log_line(0, "%s", long_text.c_str());
    log_timed(0, "done");
    error_log_close(false);
    std::ifstream f(name);
    std::string l1, l2;
    std::getline(f, l1);
    std::getline(f, l2);
    EXPECT_EQ(l1, long_text);
    ASSERT_EQ(l2.size(), 15u);
    EXPECT_EQ(l2.substr(2, 1) + l2.substr(5, 1), "::");
    EXPECT_EQ(l2.substr(8), " - done");
    // A new log replaces (deletes) the previous one.
    ASSERT_EQ(error_log_open(), 0);
    error_log_close(true);
    EXPECT_TRUE(tmp.error_logs().empty());
}

// The file is UTF-8 and readable by its owner alone; the program reads it back as CP866. Raw
// bytes of a dump stay readable: control bytes become the console's glyphs, the line ends
// stay, and reading back gives the bytes again.
TEST(ErrorLog, Utf8ForTheOwnerOnly) {
    TempFolder tmp;
    ASSERT_EQ(error_log_open(), 0);
    std::string name = error_log_name();
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    log_line(0, "Ошибка обмена %d", 5);
    const char dump[] = {'\n', 'c', 'm', 'd', ' ', '\x1b', '\x01', '\x80', '\xef', '\xff', '\n', 0};
    error_log_write(dump);
    // (Kept out of the macro: its text would be converted to CP866, which lacks the glyphs.)
    std::string expected = utf8(u8"Ошибка обмена 5\n\ncmd ←☺Ая\u00a0\n");
    EXPECT_EQ(read_all(name), expected);
    EXPECT_EQ(error_log_contents(), std::string("Ошибка обмена 5\n") + dump);
    error_log_close(true);
}

TEST(ErrorLog, AnExistingLogOfAnotherRunIsKept) {
    TempFolder tmp;
    unsigned base = (unsigned)(time(nullptr) & 0xFFFF);
    std::vector<std::string> old;
    for (unsigned i = 0; i < 4; i++) {
        char name[32];
        snprintf(name, sizeof name, "err%04x.log", (base + i) & 0xFFFF);
        std::ofstream(name) << "post-mortem " << i;
        old.push_back(name);
    }
    ASSERT_EQ(error_log_open(), 0);
    std::string name = error_log_name();
    error_log_close(true);
    for (unsigned i = 0; i < 4; i++) {
        EXPECT_NE(name, old[i]);
        EXPECT_EQ(read_all(old[i]), "post-mortem " + std::to_string(i));
    }
    EXPECT_EQ(tmp.error_logs().size(), 4u);
}

// --- fatal_stop in a child process ------------------------------------------------------------

// Prints the screen to standard error (for the parent's pattern) and answers a key.
int dump_and_answer() {
    fprintf(stderr, "%s", memterm_dump().c_str());
    return K4_ENTER;
}

void child_setup() {
    fresh_toolkit();
    worklog_attach_screen();
    w4_set_key_source(dump_and_answer);
    error_log_open();
    for (int i = 0; i < 98; i++)
        trace_point("older", i); // with the two below: a full ring
    trace_point("step_a", 1);
    trace_point("step_b", 2);
    last_checkpoint = 7;
}

TEST(FatalStop, PostMortemKeptForACodeAboveOne) {
    TempFolder tmp;
    EXPECT_EXIT((child_setup(), fatal_stop(5, "Broken")), ::testing::ExitedWithCode(5),
                "Broken code 5 Check 7.*step_b.*step_a.*older");
    std::vector<std::string> logs = tmp.error_logs();
    ASSERT_EQ(logs.size(), 1u);
    std::string text = read_all(logs[0]);
    std::string expected =
        utf8(u8"\n------- Посмертное состояние ---------\nBroken code 5 Check 7\n");
    size_t at = text.find(expected);
    ASSERT_NE(at, std::string::npos) << text;
    std::string trace = text.substr(at + expected.size());
    EXPECT_EQ(trace.rfind("older - 0\n", 0), 0u) << "oldest first: " << trace;
    EXPECT_NE(trace.find("older - 97\nstep_a - 1\nstep_b - 2\n"), std::string::npos) << trace;
}

TEST(FatalStop, CodeOneDeletesTheLogAndTheBrowserFile) {
    TempFolder tmp;
    { std::ofstream("q47iuoka7nosi1gned9nogat2ta.xml") << "x"; }
    EXPECT_EXIT((child_setup(), fatal_stop(1, "Не загружены настройки")),
                ::testing::ExitedWithCode(1), "code 1 Check 7");
    EXPECT_TRUE(tmp.error_logs().empty());
    EXPECT_FALSE(std::filesystem::exists("q47iuoka7nosi1gned9nogat2ta.xml"));
}

// The handler of a termination request only records it (it says nothing: "recorded" is the
// first output); the next trace point ends the program without a box or a key, with the
// signal number, and the error log keeps the post-mortem.
TEST(FatalStop, TerminationRequestEndsAtTheNextStepWithoutABox) {
    TempFolder tmp;
    EXPECT_EXIT((child_setup(), fatal_signals_install(), raise(SIGTERM), fputs("recorded", stderr),
                 trace_point("next", 0), fputs(" and went on", stderr), exit(0)),
                ::testing::ExitedWithCode(SIGTERM), "^recorded$");
    std::vector<std::string> logs = tmp.error_logs();
    ASSERT_EQ(logs.size(), 1u);
    std::string text = read_all(logs[0]);
    EXPECT_NE(text.find(utf8(u8"Посмертное состояние ---------\nAbterm code 15 Check 7\n")),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("step_b - 2\n"), std::string::npos) << text;
}

// Closing the terminal (SIGHUP) ends the same way and leaves nothing of the run behind: no
// error log, no temporary file or page of the browser view.
TEST(FatalStop, HangUpRemovesWhatTheRunMade) {
    TempFolder tmp;
    for (const char *name : {BROWSER_TEMP_FILE, BROWSER_TEMP_PAGE})
        std::ofstream(name) << "x";
    EXPECT_EXIT(
        (child_setup(), fatal_signals_install(), raise(SIGHUP), trace_point("next", 0), exit(0)),
        ::testing::ExitedWithCode(SIGHUP), "^$");
    EXPECT_TRUE(tmp.error_logs().empty());
    EXPECT_FALSE(std::filesystem::exists(BROWSER_TEMP_FILE));
    EXPECT_FALSE(std::filesystem::exists(BROWSER_TEMP_PAGE));
}

// A termination request while the box of a fatal stop waits for its key ends the box: the
// stop goes on with its own code and post-mortem.
int terminate_then_wait() {
    raise(SIGTERM);
    return w4_read_key();
}

TEST(FatalStop, TerminationRequestEndsTheWaitOfTheBox) {
    TempFolder tmp;
    EXPECT_EXIT((child_setup(), fatal_signals_install(), w4_set_key_source(terminate_then_wait),
                 fatal_stop(5, "Broken")),
                ::testing::ExitedWithCode(5), "^$");
    std::vector<std::string> logs = tmp.error_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(read_all(logs[0]).find("Broken code 5 Check 7"), std::string::npos);
}

// A fault writes the post-mortem with async-signal-safe calls alone (UTF-8 like every line of
// the log), says its line on standard error and ends with the signal number.
TEST(FatalStop, FaultsWriteThePostMortemInTheHandler) {
    for (int sig : {SIGSEGV, SIGILL, SIGABRT}) {
        SCOPED_TRACE(sig);
        TempFolder tmp;
        std::string line = "Abterm code " + std::to_string(sig) + " Check 7";
        EXPECT_EXIT((child_setup(), trace_point("шаг", -3), fatal_signals_install(), raise(sig)),
                    ::testing::ExitedWithCode(sig), "^" + line + "\n$");
        std::vector<std::string> logs = tmp.error_logs();
        ASSERT_EQ(logs.size(), 1u);
        std::string text = read_all(logs[0]);
        EXPECT_NE(text.find(utf8(u8"\n------- Посмертное состояние ---------\n") + line +
                            "\nolder - 1\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(utf8(u8"step_b - 2\nшаг - -3\n")), std::string::npos) << text;
    }
}

TEST(FatalStop, NormalEndShowsNothingAndDeletesTheLog) {
    TempFolder tmp;
    EXPECT_EXIT((child_setup(), log_line(0, "x"), fatal_stop(0, nullptr)),
                ::testing::ExitedWithCode(0), "^$");
    EXPECT_TRUE(tmp.error_logs().empty());
}

} // namespace
