// A termination request during long work: the handler only records it, and every kind of
// wait or long step notices it within a second (in child processes, with a timer that sends
// SIGTERM while the work runs).
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "base/exit.h"
#include "base/log.h"
#include "link/transport.h"
#include "platform/clock.h"
#include "platform/stopsignal.h"
#include "platform/terminal.h"
#include "shell_test_util.h"
#include "xmlcfg/xmlload.h"

using namespace shelltest;

namespace {

constexpr int kSignalAfterMs = 100;
constexpr int kWorkMs = 5000; // what each wait would take without the request

// Sends SIGTERM to this process after ms.
void term_after(int ms) {
    struct sigevent ev {};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGTERM;
    timer_t id;
    if (timer_create(CLOCK_MONOTONIC, &ev, &id) != 0) _exit(90);
    struct itimerspec when {};
    when.it_value.tv_sec = ms / 1000;
    when.it_value.tv_nsec = (long)(ms % 1000) * 1000000L;
    if (timer_settime(id, 0, &when, nullptr) != 0) _exit(91);
}

// A document of many elements: parsing it takes far longer than a second here.
std::string big_document() {
    std::string text = "<uop id=\"1\">";
    for (int i = 0; i < 400000; i++)
        text += "<x a=\"1\" b=\"2\"/>";
    return text + "</uop>";
}

struct Work {
    const char *what;
    std::function<void()> run;
};

// The child: the toolkit on the memory terminal, the program's signal handling, the timer,
// then the work. Returning from the work is a failure (code 3).
void run_child(const Work &w) {
    fresh_toolkit();
    fatal_signals_install();
    term_after(kSignalAfterMs);
    w.run();
    _exit(3);
}

TEST(StopRequest, LongWorkEndsWithinASecond) {
    int never[2];
    ASSERT_EQ(pipe(never), 0); // nothing is ever written into it
    static std::string document;
    document = big_document();
    const std::vector<Work> works = {
        {"a wait for the panel's line", [&] { link_wait_fd(never[0], POLLIN, kWorkMs); }},
        {"a pause of the protocol", [] { link_sleep_ms(kWorkMs); }},
        {"a wait for a key or a descriptor",
         [&] { term_wait_key_or_fd(never[0], POLLIN, kWorkMs); }},
        {"loading a big file", [] { OnXML(document.data(), document.size()); }},
    };
    for (const Work &w : works) {
        SCOPED_TRACE(w.what);
        TempFolder tmp;
        int64_t start = mono_ms();
        EXPECT_EXIT(run_child(w), ::testing::ExitedWithCode(SIGTERM), "^$");
        EXPECT_LT(mono_ms() - start, 1000);
    }
    close(never[0]);
    close(never[1]);
}

// Without an action (the program's exit path not installed) a recorded signal leaves the waits
// alone: they neither end early nor spin on the wake pipe.
TEST(StopRequest, NoActionNoEffect) {
    stop_reset();
    stop_record(SIGTERM);
    EXPECT_EQ(stop_pending(), SIGTERM);
    EXPECT_EQ(stop_poll_fd(), -1);
    int64_t start = mono_ms();
    link_sleep_ms(150);
    EXPECT_GE(mono_ms() - start, 150);
    stop_check();
    stop_reset();
    EXPECT_EQ(stop_pending(), 0);
}

// The action runs once, taken off before it runs.
int action_runs = 0;
void count_action(int) {
    action_runs++;
}

TEST(StopRequest, ActionRunsOnce) {
    stop_reset();
    action_runs = 0;
    stop_set_action(count_action);
    stop_check();
    EXPECT_EQ(action_runs, 0);
    stop_record(SIGHUP);
    stop_record(SIGTERM); // the first one recorded stays
    EXPECT_EQ(stop_pending(), SIGHUP);
    struct pollfd p = {stop_poll_fd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1);
    stop_check();
    stop_check();
    EXPECT_EQ(action_runs, 1);
    EXPECT_EQ(stop_poll_fd(), -1);
    stop_reset();
}

} // namespace
