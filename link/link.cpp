#include "link/link.h"

#include <cstring>

#include "link/ports.h"
#include "link/ring.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "base/options.h"
#include "base/log.h"

LinkState link_state;
SerialPort link_port;
LinkHooks link_hooks;

namespace {
ByteTransport *attached = nullptr;
}

ByteTransport &link_transport() { return attached ? *attached : link_port; }
void link_attach_transport(ByteTransport *t) { attached = t; }
bool link_is_open() { return attached ? attached->is_open() : link_port.is_open(); }

void busy_indicator_step() {
    if (link_hooks.busy_step) link_hooks.busy_step();
}
void busy_indicator_end() {
    if (link_hooks.busy_end) link_hooks.busy_end();
}

int open_link_port(unsigned baud, int handshake) {
    if (link_port.is_open()) {
        int rc = link_port.close();
        if (factory_level > 0 && rc) log_line(ATTR_ERROR, "Close rc = %d", rc);
        link_sleep_ms(link_state.reopen_pause_ms);
    }
    std::string path = port_device_path(link_port_number);
    int rc = path.empty() ? ENOENT : link_port.open(path);
    if (rc) {
        std::string text = utf8_to_cp866(strerror(rc));
        log_line(ATTR_ERROR, "Устройство %s: %s(%d)", path.empty() ? port_name(link_port_number).c_str() : utf8_to_cp866(path).c_str(),
                 text.c_str(), rc);
        return -1;
    }
    rc = link_port.setup(baud, 8, 'N', 1);
    if (!rc) rc = link_port.set_handshaking(handshake);
    if (rc) {
        log_line(ATTR_ERROR, "Устройство %s: %s(%d)", utf8_to_cp866(path).c_str(),
                 utf8_to_cp866(strerror(rc)).c_str(), rc);
        link_port.close();
        return -1;
    }
    ring_clear();
    link_open_ms = mono_ms();
    return 0;
}

void link_set_connection_item(const std::string &text) {
    connection_item = text;
    if (link_hooks.show_connection_item) link_hooks.show_connection_item();
}
