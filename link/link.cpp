/*
 * Holds the shared link state, the serial port and the hook table, and manages the port's life.
 * open_link_port closes and reopens the device. A failed open, or a line-level read or write
 * error, goes through link_port_lost: it closes the port, turns a remote call back into modem mode
 * and shows the "nothing connected" item, keeping the old text in lost_item. The next successful
 * open shows that text again. An attached transport takes the serial port's place for
 * link_transport and link_is_open.
 */
#include "link/link.h"

#include <cerrno>
#include <cstdio>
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

ByteTransport &link_transport() {
    return attached ? *attached : link_port;
}
void link_attach_transport(ByteTransport *t) {
    attached = t;
}
bool link_is_open() {
    return attached ? attached->is_open() : link_port.is_open();
}

void busy_indicator_step() {
    if (link_hooks.busy_step) link_hooks.busy_step();
}
void busy_indicator_end() {
    if (link_hooks.busy_end) link_hooks.busy_end();
}

std::string port_error_text(int code) {
    switch (code) {
    case ENOENT:
    case ENODEV:
        return "Нет такого устройства";
    case ENXIO:
        return "Нет такого устройства или адреса";
    case EACCES:
    case EPERM:
        return "Нет прав доступа к устройству";
    case EBUSY:
        return "Устройство занято другой программой";
    case EIO:
        return "Ошибка ввода-вывода";
    case ENOTTY:
        return "Это не последовательный порт";
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
        return "Неверный путь к устройству";
    case EINVAL:
        return "Недопустимые параметры порта";
    case EAGAIN:
        return "Устройство временно недоступно";
    case EMFILE:
    case ENFILE:
        return "Слишком много открытых файлов";
    case LINK_ALREADY_OPEN:
        return "Порт уже открыт";
    default:
        return "Системная ошибка";
    }
}

int open_link_port(unsigned baud, int handshake) {
    if (link_port.is_open()) {
        int rc = link_port.close();
        if (factory_level > 0 && rc) log_line(ATTR_ERROR, "Close rc = %d", rc);
        link_sleep_ms(link_state.reopen_pause_ms);
    }
    std::string path = port_device_path(link_port_number);
    // A port number with no device path is reported as ENOENT, so the log reads "Нет такого
    // устройства".
    int rc = path.empty() ? ENOENT : link_port.open(path);
    if (!rc) {
        rc = link_port.setup(baud, 8, 'N', 1);
        if (!rc) rc = link_port.set_handshaking(handshake);
    }
    if (rc) {
        std::string shown = path.empty() ? port_name(link_port_number) : utf8_to_cp866(path);
        log_line(ATTR_ERROR, "Устройство %s: %s(%d)", shown.c_str(), port_error_text(rc).c_str(),
                 rc);
        link_port_lost();
        return -1;
    }
    // Bytes left in the ring from before the open are dropped. The open also counts as traffic, so
    // idle time against LINK_REOPEN_IDLE_MS is measured from here.
    ring_clear();
    link_open_ms = link_used_ms = mono_ms();
    if (!link_state.lost_item.empty()) {
        link_set_connection_item(link_state.lost_item);
        link_state.lost_item.clear();
    }
    return 0;
}

void link_port_lost() {
    if (link_port.is_open()) link_port.close();
    if (link_mode == LINK_MODE_CALL) link_mode = LINK_MODE_MODEM;
    std::string none = connection_item_text("...");
    // Already showing nothing: the screen is not redrawn.
    if (connection_item == none) return;
    // Only the first loss is kept, so repeated failures before a reopen still restore the item
    // from before them.
    if (link_state.lost_item.empty()) link_state.lost_item = connection_item;
    link_set_connection_item(none);
}

bool link_line_failed(int rc) {
    // Errors of an attached transport never close the serial port.
    if (&link_transport() != &link_port) return false;
    switch (rc) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOENT:
    case EBADF:
    case EPIPE:
        link_port_lost();
        return true;
    default:
        return false;
    }
}

std::string connection_item_text(const std::string &port) {
    char text[80];
    // %-5.5s pads or cuts the port name to exactly five characters, so "COM1" becomes "COM1 ".
    snprintf(text, sizeof text, "Устройство подключено к %-5.5s", port.c_str());
    return text;
}

void link_set_connection_item(const std::string &text) {
    connection_item = text;
    if (link_hooks.show_connection_item) link_hooks.show_connection_item();
}
