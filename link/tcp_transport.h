#pragma once
// The byte transport over a connected TCP socket: the panel's connection to the configurator
// server. It owns the socket and closes it when closed or destroyed.
//
// Reads wait with poll together with the keyboard (Esc stays live); a closed connection or a
// reset by the peer closes the socket and every later call answers LINK_CLOSED / LINK_NOT_OPEN.
// Sends use MSG_NOSIGNAL, go on after a short send until every byte is out, and are bounded in
// time. purge() discards what the connection holds (pieces read with a 50 ms wait until none
// comes, at most purge_bound_ms). There are no modem lines: every line reads as present.
#include "link/transport.h"

class TcpTransport : public ByteTransport {
public:
    TcpTransport() = default;
    // Takes over a connected socket (-1: none).
    explicit TcpTransport(int fd) : fd_(fd) {}
    ~TcpTransport() override { close(); }
    TcpTransport(const TcpTransport &) = delete;
    TcpTransport &operator=(const TcpTransport &) = delete;

    // Takes over a connected socket, closing the previous one.
    void attach(int fd);
    void close();
    int fd() const { return fd_; }
    // 0 or the errno of the last failed call; LINK_CLOSED after the peer closed.
    int last_error = 0;
    // The longest purge, for a peer that keeps sending.
    int purge_bound_ms = 1000;

    bool is_open() const override { return fd_ >= 0; }
    int write(std::span<const uint8_t> bytes, int timeout_ms) override;
    int read(uint8_t *buffer, size_t size, size_t &got, int timeout_ms) override;
    int purge() override;
    int drain(int timeout_ms) override;
    LineState line_state() override { return {}; }

private:
    int fd_ = -1;
};
