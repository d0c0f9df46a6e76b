// The port menu of the device menu against the panel simulator.
#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "base/options.h"
#include "link/link.h"
#include "platform/terminal.h"
#include "protocol/connect.h"
#include "protocol/exchange.h"
#include "shell/portmenu.h"
#include "sim/sim_fixture.h"
#include "tui/keyboard.h"
#include "tui/window.h"

namespace {

TEST(PortMenu, EscAndChoice) {
    SimFixture sim;
    std::string error;
    ASSERT_EQ(sim.start({"--baud", "115200", "--invite-ms", "20"}, error, 60000), 0) << error;
    options = ProgramOptions{};
    options.port_paths = {{32, sim.process.tty}};
    link_hooks = LinkHooks{};
    link_attach_transport(nullptr);
    default_baud = link_baud = 115200;
    connection_item.clear();
    link_port_number = 0;
    memterm_open();
    w4_reset();
    ASSERT_EQ(w4_init(10, 40, 10), 0);
    w4_set_key_source(nullptr); // the memory terminal's keys, whatever an earlier test left
    // Esc leaves the menu: nothing is selected.
    memterm_key(27);
    EXPECT_EQ(do_select_port(0), 0);
    EXPECT_EQ(link_port_number, 0);
    // The last item is COM32 (the simulator); End and Enter pick it.
    memterm_keys({K4_END, K4_ENTER});
    do_select_port(0);
    EXPECT_EQ(memterm_pending(), 0);
    EXPECT_EQ(link_port_number, 32);
    EXPECT_EQ(link_mode, LINK_MODE_DIRECT);
    EXPECT_EQ(connection_item, std::string("Устройство подключено к COM32(K480)"));
    EXPECT_EQ(memterm_dump().find("COM32 "), std::string::npos); // the menu is gone
    w4_reset();
    term_close();
    link_port.close();
    link_port_number = 0;
}

} // namespace
