#pragma once
// The link state shared by the port selection, the frame layer, the GSM call and the
// configurator server, the serial port object `link_port`, and `open_link_port`.
//
// link_transport() is the byte transport the frame layer talks through: an attached
// transport (the server's connection, or a test's in-memory one) when there is one, else
// `link_port`. The GSM call and the server live in other modules and plug in through
// LinkHooks; without them a modem link reports a lost link and the server has no panel.
#include <cstdint>
#include <string>

#include "link/serial.h"

constexpr int LINK_SERVER = 4096; // link_port_number and link_mode of the server link
enum LinkMode {
    LINK_MODE_DIRECT = 0,    // the panel on the serial line
    LINK_MODE_MODEM = 1,     // GSM modem found, call not yet made
    LINK_MODE_CALL = 2,      // remote data call connected
    LINK_MODE_NOTHING = 3,   // the probe found nothing
    LINK_MODE_ABORTED = -19, // probe aborted or refused
};

// The state of the link, in one record so that it is reset with one assignment
// (link_state = LinkState{}); the names below refer into it.
struct LinkState {
    int link_port_number = 0; // 0 none, 1..32 a serial port, LINK_SERVER
    int link_mode = LINK_MODE_DIRECT;
    unsigned link_baud = 115200;    // speed for the next open
    unsigned default_baud = 115200; // from -b, 115200 by default
    std::string device_name;        // model text of the panel (CP866)
    int firmware_major = 0;
    bool csd_v110 = false;
    std::string connection_item; // text of the device menu's first item
    bool dcd_watch = true;       // a low DCD ends a modem call
    int64_t link_open_ms = 0;    // mono_ms() of the last open_link_port
    int64_t link_used_ms = 0;    // mono_ms() of the last traffic (open, request, reply)
    int reopen_pause_ms = 200;   // the pause between closing and opening again
    std::string lost_item;       // connection_item of a lost port, shown again
                                 // when the port opens again ("" none)
};
extern LinkState link_state;
inline int &link_port_number = link_state.link_port_number;
inline int &link_mode = link_state.link_mode;
inline unsigned &link_baud = link_state.link_baud;
inline unsigned &default_baud = link_state.default_baud;
inline std::string &device_name = link_state.device_name;
inline int &firmware_major = link_state.firmware_major;
inline bool &csd_v110 = link_state.csd_v110;
inline std::string &connection_item = link_state.connection_item;
inline bool &dcd_watch = link_state.dcd_watch;
inline int64_t &link_open_ms = link_state.link_open_ms;
inline int64_t &link_used_ms = link_state.link_used_ms;

extern SerialPort link_port;

// Re-open a direct line idle (no request, no reply) for longer than this.
constexpr int LINK_REOPEN_IDLE_MS = 30000;

// Closes link_port if open, waits reopen_pause_ms, opens the device of link_port_number with 8N1
// at baud and the handshaking mode, empties the receive ring and records the opening
// time. Returns 0, or -1 after logging "Устройство %s: %s(%d)" (the device path, the
// program's text for the error and its number); the port is then lost (link_port_lost).
// An open after a loss shows the connection item of before the loss again.
int open_link_port(unsigned baud, int handshake);
// The program's text for an error number of a port's open or set-up ("Системная ошибка"
// for one it has no text of its own for).
std::string port_error_text(int code);
// The port is gone (its line failed, or it would not open again): link_port is closed and
// the connection item says that nothing is connected until the port opens again. The
// selection (link_port_number) stays, so that the next command opens the same device. A
// remote call on it has ended with it.
void link_port_lost();
// True for a read or write result of link_port that says the line is gone rather than
// slow (the device was unplugged or hung up); link_port_lost() has then been done. False
// for every other result, and for a transport other than link_port.
bool link_line_failed(int rc);

// Byte transport of the current link.
ByteTransport &link_transport();
// Attaches a transport that replaces link_port (nullptr detaches).
void link_attach_transport(ByteTransport *t);
// True for the configurator server link.
inline bool link_is_server() {
    return link_port_number == LINK_SERVER;
}
// True when the frame layer's port is usable: a serial port is open, or a transport is
// attached.
bool link_is_open();

// Plug-ins of the GSM call and the server link.
struct LinkHooks {
    int (*remote_call)() = nullptr;        // link_mode 1 -> dial; 0 connected, 1 not
    void (*hang_up)(bool quiet) = nullptr; // end a modem call
    bool (*server_connected)() = nullptr;  // a panel is connected to the server
    void (*busy_step)() = nullptr;         // advance the busy indicator
    void (*busy_end)() = nullptr;          // put the frame corner back
    // Port selection (connect.h):
    // the modem test of the probe: 1 GSM modem ready, 0 modem not usable, -1 nothing, -19 Esc;
    // it may find the panel answering through its own modem port (2, firmware in *major).
    int (*modem_probe)(bool log, int *major) = nullptr;
    void (*choose_csd)() = nullptr;           // the CSD format dialog: sets csd_v110
    std::string (*serial_number)() = nullptr; // the panel's serial number ("" none)
    bool (*server_configured)() = nullptr;    // the configuration has a configurator server
    int (*start_server)() = nullptr;          // the "Сервер" item: LINK_SERVER or 0
    void (*stop_server)() = nullptr;          // shut the server down before a new selection
    // The screen: the device menu shows connection_item anew.
    void (*show_connection_item)() = nullptr;
    // The screen: "Закрыть сеанс удаленного доступа" enabled (1) or greyed (0).
    void (*hangup_enabled)(int flag) = nullptr;
};
extern LinkHooks link_hooks;
// Sets connection_item and has the screen show it.
void link_set_connection_item(const std::string &text);
// The connection item of port (a port name, "..." when none): "Устройство подключено к
// %-5.5s"; a tag may follow.
std::string connection_item_text(const std::string &port);
void busy_indicator_step();
void busy_indicator_end();
