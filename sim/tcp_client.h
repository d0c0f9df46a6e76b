#pragma once
// The panel as a TCP client of the configurator's server (k480sim --connect HOST:PORT): it
// connects, sends nothing first, and answers the frames that come (no invite, no pacing).
// When the connection ends (the server closed it, the panel restarted, or the fault "drop" cut
// it) the panel connects again after reconnect_ms, as a panel told to call its configurator
// would; until a server listens it keeps trying at that interval.
//
// A stranger (ConnectSettings::stranger) is a peer that does not identify as a panel: to every
// piece it hears it answers a line of text and never a frame; the requests it heard are told as
// events ("heard request HH"), so that a test sees what the server gave away.
//
// Events (take_event): "connected HOST:PORT", "disconnected", "heard request HH".
#include <memory>
#include <string>
#include <sys/socket.h>

#include "sim/line.h"

struct ConnectSettings {
    int reconnect_ms = 2000; // a new connection this long after one ended (or failed)
    bool stranger = false;
};

// Prepares the client of host:port (the first connection is tried at once). Returns nullptr
// with error when the address is bad.
std::unique_ptr<SimLine> connect_line_open(const std::string &host_port,
                                           const ConnectSettings &settings, std::string &error);
// The address of "HOST:PORT" ("[V6ADDRESS]:PORT" too). Returns 0, or -1 with error.
int tcp_resolve(const std::string &host_port, sockaddr_storage &address, socklen_t &length,
                std::string &error);
