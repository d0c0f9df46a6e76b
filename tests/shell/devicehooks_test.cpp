// The device commands' screen hooks: the busy spinner on the protocol frame, the view window,
// the question box's key.
#include <gtest/gtest.h>

#include "device/device_ui.h"
#include "shell/devicehooks.h"
#include "shell/worklog.h"
#include "shell_test_util.h"

using namespace shelltest;

namespace {

TEST(DeviceHooks, SpinnerViewAndQuestion) {
    fresh_toolkit();
    log_window = log_window_create(29, 0, 41, 79, nullptr, 7, 400, 7);
    ASSERT_TRUE(log_window);
    shell_device_hooks();

    std::string marks;
    for (int i = 0; i < 5; i++) {
        busy_spinner_step();
        marks += (char)term_get(41, 0).ch;
    }
    EXPECT_EQ(marks.substr(1, 4), "/-\\|");
    busy_spinner_end();
    EXPECT_EQ(term_get(41, 0).ch, 192);

    std::string before = memterm_row(5);
    device_view_show(" Состояние ", {"one", "two"});
    device_view_show(" Состояние ", {"three", "four"});
    std::string screen = memterm_dump();
    EXPECT_NE(screen.find("three"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("one"), std::string::npos) << "each call redraws";
    device_views_close();
    EXPECT_EQ(memterm_row(5), before) << "closing puts the screen back";

    use_script({(unsigned char)'д'});
    EXPECT_EQ(device_ui.ask(" Внимание! ", {"Продолжить?"}), (unsigned char)'Д');
    use_script({K4_ESC});
    EXPECT_EQ(device_ui.ask(" Внимание! ", {"Продолжить?"}), K4_ESC);
    device_ui_reset();
    log_window.reset();
}

} // namespace
