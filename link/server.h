#pragma once
// The configurator server's sockets: the listening socket that waits for the panel, and the
// accepted connection, which the frame layer uses as its byte transport while the server link
// lasts.
//
//     ServerSockets s;
//     if (server_open(s, "", 5000) == 0 && server_accept(s, times) == 1)
//         link_attach_transport(&s.connection);
//     ...
//     server_close(s, times, true);   // the panel hears "NO CARRIER", both sockets closed
//
// The connection reports its own loss: the first read or send that finds it gone (closed or
// reset by the panel, a failed send) closes it and calls on_lost once, so that the loss is told
// to the user whichever routine was talking. Results are the codes of link/transport.h.
#include <string>

#include "link/tcp_transport.h"

struct ServerTimes {
    int accept_step_ms = 1000; // the accept wait's step (the status line's dots move once a step)
    int farewell_ms = 100;     // after "NO CARRIER" before the connection is closed
    int wait_ms = 0;           // the accept wait's end (0: it waits until Esc)
};

// The accepted connection: a TCP transport that tells its loss once.
class ServerConnection : public ByteTransport {
public:
    TcpTransport tcp;
    // Called once per connection when it is lost: code LINK_CLOSED (closed or reset by the
    // panel) or the errno of a failed call; sending tells which way, length is the size of the
    // send that failed.
    void (*on_lost)(int code, bool sending, size_t length) = nullptr;

    // Takes over an accepted socket.
    void attach(int fd);
    void close() { tcp.close(); }
    bool is_open() const override { return tcp.is_open(); }
    int write(std::span<const uint8_t> bytes, int timeout_ms) override;
    int read(uint8_t *buffer, size_t size, size_t &got, int timeout_ms) override;
    int purge() override { return lost(tcp.purge(), false, 0); }
    int drain(int timeout_ms) override { return tcp.drain(timeout_ms); }
    LineState line_state() override { return {}; }

private:
    int lost(int rc, bool sending, size_t length);
    bool told_ = false;
};

struct ServerSockets {
    int listen_fd = -1;
    ServerConnection connection;
    std::string peer; // the panel's address
    int peer_port = 0;
    ServerSockets() = default;
    ServerSockets(const ServerSockets &) = delete;
    ServerSockets &operator=(const ServerSockets &) = delete;
    ~ServerSockets();
};

// Opens the listening socket on address ("" every address of the host; a numeric IPv4 or IPv6
// address) and port (0: one the system chooses, see server_bound_port), backlog 1. Returns 0,
// -2 socket error ("Сервер. Ошибка sock %d"), -3 the address or port is not available
// ("Сервер. Порт приема %u недоступен"), -4 listen error ("Сервер. Ошибка активации %ld"); the
// message is logged with the system's error number.
int server_open(ServerSockets &s, const std::string &address, int port);
// The port the listening socket is bound to (0 none).
int server_bound_port(const ServerSockets &s);
// Waits for the panel: logs "k480cfg4 сервер ждет подключение (ESC - отмена) ........", moves
// the dots of the status line once a step, and accepts the first connection ("Соединение с %s
// порт %d"; a failed accept logs "Сервер. Ошибка подключения %ld" and goes on waiting). Returns
// 1 connected, 0 cancelled with Esc ("k480cfg4 сервер. Отмена ожидания"; both sockets closed),
// -1 when times.wait_ms passed without a panel (the listening socket stays open), -2 when the
// listening socket is not open.
int server_accept(ServerSockets &s, const ServerTimes &times);
// Closes both sockets; with farewell, a connected panel first gets "\r\nNO CARRIER\r\n" and
// times.farewell_ms to take it.
void server_close(ServerSockets &s, const ServerTimes &times, bool farewell);
