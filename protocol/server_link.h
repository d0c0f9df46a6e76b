#pragma once
// The configurator server link: the "Сервер" item of the port menu listens for the panel,
// identifies what connects, and makes the accepted connection the link's byte transport; the
// hang-up closes it and listens again, a restart or a new port selection closes it.
//
// Peers are checked before anything of the panel's is given: only a well-formed identity reply
// of a generation-4 "K480" is taken; when its device number differs from the open
// configuration's the user is asked first; only then the password step runs (with the serial
// number). Whatever is refused is disconnected at once. The loss of the connection during an
// exchange is told once ("Сервер. Соединение закрыто ППКОП"), the command ends with the exchange
// error, and the connection item shows that no panel is connected.
//
// The screens and the open configuration come from the shell through server_link_ui.
#include <string>

#include "link/server.h"

// The screens and the configuration of the server link (texts CP866).
struct ServerLinkUi {
    // The port dialog " Порт сервера ": the port (80..65535) and the listening address ("":
    // every address). Returns false for Esc (both kept as they were).
    bool (*port_dialog)(int &port, std::string &address) = nullptr;
    // The listening port the configuration gives (its `ecfg-server` port; 0 none) and where the
    // dialog's choice is kept.
    int *port = nullptr;
    // The open configuration's device number, or -1 when there is none to compare with.
    int (*configured_number)() = nullptr;
    // Asked when the connected panel's number differs from the configuration's. True: go on.
    bool (*other_device)(unsigned panel, unsigned configured) = nullptr;
};
extern ServerLinkUi server_link_ui;

struct ServerLinkTimes {
    ServerTimes server;
    int identity_ms = 10000; // the identity reply (the modem time-out)
};
// The program's waits: the modem time-out of the options, shrunk like the exchanges'.
ServerLinkTimes server_link_times();

// The sockets of the server link, and the listening address the dialog chose.
extern ServerSockets server_sockets;
extern std::string server_address;

// Why start_server_link selected no port.
enum ServerStartEnd {
    SERVER_NOT_LISTENING = 0, // no port, the port not available, or Esc
    SERVER_WAIT_OVER,         // times.server.wait_ms passed without a connection
    SERVER_NOT_A_PANEL,       // what connected gave no well-formed K480 identity
    SERVER_PANEL_REFUSED,     // another generation, or another device number not accepted
};
// The "Сервер" item: port dialog, listening, the panel's identity and the checks above.
// Returns LINK_SERVER when the link is ready, 0 otherwise (no port selected; why in *ended
// when given).
int start_server_link(const ServerLinkTimes &times, int *ended = nullptr);
// True while a panel is connected.
bool server_has_panel();
// Closes the panel's connection: quiet (a restart, a lost call) leaves the link without a panel;
// otherwise ("Закрыть сеанс удаленного доступа") the server listens again.
void server_hang_up(bool quiet);
// Shuts the server down (a new port selection, the program's end).
void server_shutdown();
// Fills link_hooks.start_server, stop_server and server_connected.
void server_link_install();
