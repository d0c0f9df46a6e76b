#pragma once
// The serial port on a POSIX tty (termios and poll): the object behind `link_port`.
//
// open() takes the device for this process alone (O_NOCTTY, TIOCEXCL and flock), puts it
// into raw mode and remembers the original settings, which close() restores. setup() sets
// speed and framing, set_handshaking() the flow control: 0 none, 1 hardware (CRTSCTS),
// 2 software (IXON|IXOFF). Every operation first clears last_error and records its result
// there. Results: 0, LINK_NOT_OPEN (6), LINK_ALREADY_OPEN (1247), LINK_TIMEOUT (1460),
// EINVAL for a value outside the allowed ones, or the errno of the failed system call.
//
// Reads: in non-blocking read mode (the default after open) a read waits up to its time-out
// for the first byte and returns what has arrived (a time-out of 0 returns at once, maybe
// with nothing); in blocking read mode it waits until the whole count is in. On a
// pseudo-terminal the modem-line ioctls are not supported; the lines then read as present.
#include <string>
#include <termios.h>

#include "link/transport.h"

enum SerialEscape { ESC_SETDTR, ESC_CLRDTR, ESC_SETRTS, ESC_CLRRTS, ESC_SETBREAK, ESC_CLRBREAK };
enum SerialPurge { PURGE_RX = 1, PURGE_TX = 2, PURGE_ABORT = 4 };
// Line error flags collected by clear_errors().
enum SerialLineError { LINE_FRAMING = 1, LINE_OVERRUN = 2, LINE_PARITY = 4, LINE_BREAK = 8 };

class SerialPort : public ByteTransport {
public:
    SerialPort() = default;
    ~SerialPort() override;
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    int open(const std::string &device);
    int close();
    // baud 9600..230400 (also 1200..4800), data bits 5..8, parity 'N','E','O', stop 1 or 2.
    int setup(unsigned baud, int data_bits = 8, char parity = 'N', int stop_bits = 1);
    int set_handshaking(int mode);
    int set_read_mode(int mode); // 0 non-blocking, 1 blocking
    unsigned get_baud_rate() const { return baud_; }
    int get_data_bits() const { return data_bits_; }
    char get_parity() const { return parity_; }
    int get_stop_bits() const { return stop_bits_; }
    int get_handshaking() const { return handshake_; }
    int get_read_mode() const { return read_mode_; }
    int escape(SerialEscape function);
    // Writes a NUL-terminated text without its terminator (timeout as write()).
    int write_text(const char *text, int timeout_ms = -1);
    int send_break();
    unsigned clear_errors();
    int purge_flags(int flags);
    bool cts() { return line_state().cts; }
    bool dsr() { return line_state().dsr; }
    bool ring() { return line_state().ring; }
    bool dcd() { return line_state().dcd; }
    int fd() const { return fd_; }
    const std::string &device() const { return device_; }

    int last_error = 0;
    unsigned line_errors = 0;

    // ByteTransport
    bool is_open() const override { return fd_ >= 0; }
    int write(std::span<const uint8_t> bytes, int timeout_ms) override;
    int read(uint8_t *buffer, size_t size, size_t &got, int timeout_ms) override;
    int purge() override { return purge_flags(PURGE_RX | PURGE_TX | PURGE_ABORT); }
    int drain(int timeout_ms) override;
    LineState line_state() override;

    // Time a write of n bytes may take at the current speed (twice the wire time plus 1 s).
    int write_bound_ms(size_t n) const;

private:
    int fail(int code) { return last_error = code; }
    int fd_ = -1;
    std::string device_;
    termios original_{};
    bool have_original_ = false;
    unsigned baud_ = 0;
    int data_bits_ = 8;
    char parity_ = 'N';
    int stop_bits_ = 1;
    int handshake_ = 0;
    int read_mode_ = -1;
    unsigned long icount_[4] = {};
    // Read ahead: one system call takes what the line has (up to a stuffed piece); the frame
    // layer then takes it byte by byte from here. A purge of the input empties it.
    uint8_t ahead_[600] = {};
    size_t ahead_len_ = 0, ahead_pos_ = 0;
};
