/*
 * Lets the user choose the link. It first closes any open port and stops any running server. It
 * then lists each existing serial port with the value 100 plus its number, and adds "Сервер" when
 * a server is configured and can be started. Both kinds of choice first disable the undo item.
 * Without ports or a server, only a warning box is shown.
 */
#include "shell/portmenu.h"

#include <string>
#include <vector>

#include "link/link.h"
#include "link/ports.h"
#include "platform/codepage.h"
#include "protocol/connect.h"
#include "shell/mainmenu.h"
#include "tui/menu.h"
#include "tui/window.h"

int do_select_port(int) {
    if (link_port.is_open()) link_port.close();
    if (link_hooks.stop_server) link_hooks.stop_server();
    std::vector<int> ports = existing_ports();
    bool server =
        link_hooks.server_configured && link_hooks.server_configured() && link_hooks.start_server;
    if (ports.empty() && !server) {
        w4_message_box_lines(" Внимание! ", {"Нет свободного COM-порта!"});
        return 0;
    }
    int menu = w4_create(-1, -1, -1, -1);
    if (menu < 0) return 0;
    n4_colours(0x17, 0x70);
    n4_exit_keys(27, 0, 0, 0); // Esc leaves the port menu without a choice
    for (int n : ports) {
        n4_add_item(port_name(n).c_str());
        n4_set_value(100 + n);
        std::string path = utf8_to_cp866(port_device_path(n));
        n4_set_message(path.c_str());
    }
    if (server) {
        n4_add_item("Сервер");
        n4_set_value(LINK_SERVER);
        n4_set_message("Активировать сервер и ожидать подключения ППКОП");
    }
    n4calc(menu, 2, (int)connection_item.size() + 22);
    int choice = n4_activate(menu);
    w4_hide(menu);
    w4_close(menu);
    // For example, port 3 gives the value 103 and select_port_number(3). Esc, and values outside
    // 101..100+PORT_MAX, change nothing further.
    if (choice > 100 && choice <= 100 + PORT_MAX) {
        // A new port: the written configuration of another panel cannot be undone here.
        set_undo_write_enabled(-1);
        select_port_number(choice - 100);
    } else if (choice == LINK_SERVER && link_hooks.start_server) {
        set_undo_write_enabled(-1); // the panel that connects may be another one
        link_hooks.start_server();
    }
    return 0;
}
