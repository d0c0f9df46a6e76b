/*
 * Runs the configurator's server link: it listens on a port chosen in a dialog, accepts one peer
 * and makes that socket the link's byte transport. The peer is then asked for its identity, and
 * every check runs before anything of the panel's is sent. A peer that fails a check is
 * disconnected at once by refuse. An accepted panel gets the lost-connection handler and the
 * hang-up item. server_sockets, server_address, link_mode, link_port_number and password_accepted
 * are shared with the rest of the link, and this code resets them on every start, refusal and
 * loss.
 */
#include "protocol/server_link.h"

#include "base/log.h"
#include "link/link.h"
#include "protocol/connect.h"
#include "protocol/exchange.h"

ServerLinkUi server_link_ui;
ServerSockets server_sockets;
std::string server_address;

namespace {

void hangup_item(int flag) {
    if (link_hooks.hangup_enabled) link_hooks.hangup_enabled(flag);
}

// The connection item without a panel, the hang-up item greyed.
void no_panel_shown() {
    link_set_connection_item(connection_item_text("..."));
    hangup_item(0);
}

// The panel's connection is gone in the middle of an exchange: told once, the command ends
// with the exchange error, the screen shows that no panel is connected.
void connection_lost(int code, bool sending, size_t length) {
    if (code == LINK_CLOSED)
        log_line(ATTR_ERROR, "Сервер. Соединение закрыто ППКОП");
    else if (sending)
        log_line(ATTR_ERROR, "Сервер. Ошибка передачи. %d (%d)", code, (int)length);
    else
        log_line(ATTR_ERROR, "Сервер. Ошибка приема %d", code);
    server_close(server_sockets, ServerTimes{}, false);
    password_accepted = false;
    no_panel_shown();
    report_exchange_error();
}

// A peer that is not taken: disconnected at once, no port selected.
int refuse(const ServerLinkTimes &times) {
    server_close(server_sockets, times.server, false);
    if (&link_transport() == &server_sockets.connection) link_attach_transport(nullptr);
    link_port_number = 0;
    link_mode = LINK_MODE_DIRECT;
    password_accepted = false;
    no_panel_shown();
    return 0;
}

// The identity reply of a panel: the device number, the flags, a byte, and a model text of
// printable characters up to its NUL that names a "K480" and its firmware version "V.n".
bool identity_well_formed(const uint8_t *reply, size_t length, std::string &model) {
    if (length < 5) return false;
    for (size_t i = 4; i < length && reply[i]; i++)
        if (reply[i] < 0x20 || reply[i] == 0x7F) return false;
    model = identity_model_text({reply, length});
    return model.rfind("K480", 0) == 0 && firmware_version_of(model) > 0;
}

int start_hook() {
    return start_server_link(server_link_times());
}

} // namespace

ServerLinkTimes server_link_times() {
    ServerLinkTimes t;
    t.identity_ms = modem_timeout(); // GetReply shrinks it like every reply wait
    t.server.farewell_ms = xchg_ms(t.server.farewell_ms);
    return t;
}

bool server_has_panel() {
    return server_sockets.connection.is_open();
}

int start_server_link(const ServerLinkTimes &times, int *ended) {
    int end_unused = 0;
    // end refers to the caller's *ended or a local, so later writes need no null check.
    int &end = ended ? *ended : end_unused;
    end = SERVER_NOT_LISTENING;
    // Closes any earlier listener and connection first, so that only one server link is ever open.
    server_shutdown();
    link_mode = LINK_MODE_DIRECT;
    link_port_number = 0;
    password_accepted = false;
    no_panel_shown();

    int port = server_link_ui.port ? *server_link_ui.port : 0;
    std::string address = server_address;
    if (server_link_ui.port_dialog && server_link_ui.port_dialog(port, address)) {
        if (server_link_ui.port) *server_link_ui.port = port;
        server_address = address;
    }
    // A port of 0 (none configured and no dialog) fails here. It is logged, and end stays
    // SERVER_NOT_LISTENING.
    if (port < 80 || port > 65535) {
        log_line(ATTR_ERROR, "Сервер. Порт приема %u недоступен", (unsigned)port);
        return 0;
    }
    if (server_open(server_sockets, address, port) != 0) return 0;
    // Only a result of 1 is a connection. A result of -1 means the wait ran out, and any other
    // value keeps SERVER_NOT_LISTENING.
    if (int accepted = server_accept(server_sockets, times.server); accepted != 1) {
        if (accepted == -1) end = SERVER_WAIT_OVER;
        server_close(server_sockets, times.server, false);
        return 0;
    }
    link_attach_transport(&server_sockets.connection);
    // Both values are set before the identity exchange, so that the exchange goes through the
    // accepted socket.
    link_port_number = link_mode = LINK_SERVER;

    // Nothing of the panel's goes out before the peer has shown itself a panel.
    uint8_t reply[REPLY_MAX_STORED] = {};
    int code = 0;
    size_t length = 0;
    // The reply counts only when its command code echoes CMD_IDENTITY.
    int rc = exchange_once(CMD_IDENTITY, {}, std::nullopt, times.identity_ms, reply, code, length);
    busy_indicator_end();
    std::string model;
    if (rc != 0 || code != CMD_IDENTITY || !identity_well_formed(reply, length, model)) {
        log_line(ATTR_ERROR, "Сервер. %s порт %d не ППКОП K480. Соединение закрыто",
                 server_sockets.peer.c_str(), server_sockets.peer_port);
        end = SERVER_NOT_A_PANEL;
        return refuse(times);
    }
    device_name = model;
    device_title = model;
    size_t audio = device_title.find(" Аудио");
    if (audio != std::string::npos) device_title.resize(audio);
    firmware_major = firmware_version_of(model);
    // The device number is little-endian. For example, bytes 0x34 and 0x12 give 0x1234, which is
    // logged as 4660.
    unsigned number = (unsigned)(reply[0] | reply[1] << 8);
    log_line(0, "%s - %04u", device_name.c_str(), number);
    if (firmware_major != 4) {
        firmware_version_message(firmware_major);
        end = SERVER_PANEL_REFUSED;
        return refuse(times);
    }
    // A value of -1 skips the comparison. On a mismatch without the other_device hook, the panel
    // is refused.
    int configured = server_link_ui.configured_number ? server_link_ui.configured_number() : -1;
    if (configured >= 0 && (unsigned)configured != number &&
        !(server_link_ui.other_device &&
          server_link_ui.other_device(number, (unsigned)configured))) {
        log_line(ATTR_ERROR, "Сервер. Устройство %04u отклонено. Соединение закрыто", number);
        end = SERVER_PANEL_REFUSED;
        return refuse(times);
    }

    // Set only after every check, so a refused peer never triggers the loss report.
    server_sockets.connection.on_lost = connection_lost;
    link_set_connection_item(connection_item_text("IP") + "(K480)");
    hangup_item(1);
    log_serial_number(firmware_major);
    // Returns 0 if the connection closed during the serial-number step.
    return server_has_panel() ? LINK_SERVER : 0;
}

void server_hang_up(bool quiet) {
    ServerLinkTimes times = server_link_times();
    server_close(server_sockets, times.server, true);
    password_accepted = false;
    no_panel_shown();
    // Not quiet: start_server_link shows the port dialog and listens again.
    if (!quiet) start_server_link(times);
}

void server_shutdown() {
    server_close(server_sockets, server_link_times().server, true);
    if (&link_transport() == &server_sockets.connection) link_attach_transport(nullptr);
    if (link_is_server()) link_mode = LINK_MODE_DIRECT;
}

void server_link_install() {
    link_hooks.start_server = start_hook;
    link_hooks.stop_server = server_shutdown;
    link_hooks.server_connected = server_has_panel;
}
