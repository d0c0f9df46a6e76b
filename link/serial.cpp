/*
 * Drives a POSIX tty as a ByteTransport. open() locks the device, saves its termios and switches
 * to raw mode, and close() flushes and restores; before open most operations fail with
 * LINK_NOT_OPEN. Reads go through ahead_, filled by one non-blocking read() and emptied by input
 * purges; reads and writes wait with link_wait_fd or poll against a clock deadline. Line errors
 * come from the driver's interrupt counters: clear_errors compares them with the snapshot in
 * icount_.
 */
#include "link/serial.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/clock.h"

namespace {

struct SpeedEntry {
    unsigned baud;
    speed_t code;
};
constexpr SpeedEntry speeds[] = {{1200, B1200},   {2400, B2400},     {4800, B4800},
                                 {9600, B9600},   {19200, B19200},   {38400, B38400},
                                 {57600, B57600}, {115200, B115200}, {230400, B230400}};

// ioctl failures that mean "this device has no such line" (pseudo-terminals).
bool unsupported(int e) {
    return e == ENOTTY || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP;
}

int retry_ioctl(int fd, unsigned long req, void *arg) {
    int r;
    do
        r = ioctl(fd, req, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

} // namespace

SerialPort::~SerialPort() {
    close();
}

int SerialPort::open(const std::string &device) {
    last_error = 0;
    if (fd_ >= 0) return fail(LINK_ALREADY_OPEN);
    int fd;
    do
        fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(errno);
    if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
        int e = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return fail(e);
    }
    // Devices without TIOCEXCL, such as pseudo-terminals, still open.
    if (retry_ioctl(fd, TIOCEXCL, nullptr) < 0 && !unsupported(errno)) {
        int e = errno;
        ::close(fd);
        return fail(e);
    }
    termios t{};
    if (tcgetattr(fd, &t) < 0) {
        int e = errno;
        ::close(fd);
        return fail(e);
    }
    // Saved before cfmakeraw, so close() restores what the device had before open.
    original_ = t;
    have_original_ = true;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1; // with O_NONBLOCK: EAGAIN when empty, 0 only at end of file
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) < 0) {
        int e = errno;
        ::close(fd);
        return fail(e);
    }
    fd_ = fd;
    device_ = device;
    ahead_len_ = ahead_pos_ = 0;
    read_mode_ = 0;
    handshake_ = 0;
    baud_ = 0;
    // baud_ starts as the device's current output speed when it is in the table, else 0.
    speed_t s = cfgetospeed(&t);
    for (auto &e : speeds)
        if (e.code == s) baud_ = e.baud;
    line_errors = 0;
    // Takes a fresh snapshot of the counters; the returned flags are discarded so older errors are
    // not reported for this session.
    clear_errors();
    return 0;
}

int SerialPort::close() {
    last_error = 0;
    if (fd_ < 0) return fail(LINK_NOT_OPEN);
    int r = 0;
    if (have_original_) {
        tcflush(fd_, TCIOFLUSH);
        if (tcsetattr(fd_, TCSANOW, &original_) < 0 && !unsupported(errno)) r = errno;
    }
    retry_ioctl(fd_, TIOCNXCL, nullptr);
    // EINTR from close is not reported, fd_ becomes -1 either way, and the first error found is
    // returned.
    if (::close(fd_) < 0 && errno != EINTR && !r) r = errno;
    fd_ = -1;
    ahead_len_ = ahead_pos_ = 0;
    have_original_ = false;
    return fail(r);
}

int SerialPort::setup(unsigned baud, int data_bits, char parity, int stop_bits) {
    last_error = 0;
    if (fd_ < 0) return fail(LINK_NOT_OPEN);
    const SpeedEntry *sp = nullptr;
    for (auto &e : speeds)
        if (e.baud == baud) sp = &e;
    // All arguments are checked before any setting changes, so a bad one leaves the port
    // untouched.
    if (!sp || data_bits < 5 || data_bits > 8 || (stop_bits != 1 && stop_bits != 2) ||
        (parity != 'N' && parity != 'E' && parity != 'O'))
        return fail(EINVAL);
    termios t{};
    if (tcgetattr(fd_, &t) < 0) return fail(errno);
    cfsetispeed(&t, sp->code);
    cfsetospeed(&t, sp->code);
    t.c_cflag &= ~(tcflag_t)(CSIZE | PARENB | PARODD | CSTOPB);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[data_bits - 5];
    if (stop_bits == 2) t.c_cflag |= CSTOPB;
    // With IGNPAR and PARMRK off, POSIX delivers a byte with a parity or framing error as a single
    // NUL.
    t.c_iflag &= ~(tcflag_t)(INPCK | PARMRK | IGNPAR);
    if (parity != 'N') {
        t.c_cflag |= PARENB;
        if (parity == 'O') t.c_cflag |= PARODD;
        t.c_iflag |= INPCK;
    }
    if (tcsetattr(fd_, TCSANOW, &t) < 0) return fail(errno);
    termios check{};
    if (tcgetattr(fd_, &check) < 0) return fail(errno);
    // tcsetattr can succeed with only part of a change applied, so the speed is read back; a
    // refused speed gives EINVAL.
    if (cfgetospeed(&check) != sp->code) return fail(EINVAL);
    baud_ = baud;
    data_bits_ = data_bits;
    parity_ = parity;
    stop_bits_ = stop_bits;
    return 0;
}

int SerialPort::set_handshaking(int mode) {
    last_error = 0;
    if (fd_ < 0) return fail(LINK_NOT_OPEN);
    if (mode < 0 || mode > 2) return fail(EINVAL);
    termios t{};
    if (tcgetattr(fd_, &t) < 0) return fail(errno);
    t.c_cflag &= ~(tcflag_t)CRTSCTS;
    t.c_iflag &= ~(tcflag_t)(IXON | IXOFF | IXANY);
    if (mode == 1) t.c_cflag |= CRTSCTS;
    if (mode == 2) {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = 0x11;
        t.c_cc[VSTOP] = 0x13;
    }
    if (tcsetattr(fd_, TCSANOW, &t) < 0) return fail(errno);
    // Without hardware handshake DTR and RTS are held inactive; with it the driver drives
    // RTS and DTR stays raised.
    int bits = TIOCM_DTR | TIOCM_RTS;
    if (mode == 1) {
        bits = TIOCM_DTR;
        retry_ioctl(fd_, TIOCMBIS, &bits);
    } else {
        // Line ioctl results are not checked, so a pseudo-terminal still takes the mode.
        retry_ioctl(fd_, TIOCMBIC, &bits);
    }
    handshake_ = mode;
    return 0;
}

int SerialPort::set_read_mode(int mode) {
    last_error = 0;
    if (fd_ < 0) return fail(LINK_NOT_OPEN);
    if (mode != 0 && mode != 1) return fail(EINVAL);
    read_mode_ = mode;
    return 0;
}

int SerialPort::escape(SerialEscape function) {
    last_error = 0;
    if (fd_ < 0) return fail(LINK_NOT_OPEN);
    int r = 0, bits = 0;
    switch (function) {
    case ESC_SETDTR:
        bits = TIOCM_DTR;
        r = retry_ioctl(fd_, TIOCMBIS, &bits);
        break;
    case ESC_CLRDTR:
        bits = TIOCM_DTR;
        r = retry_ioctl(fd_, TIOCMBIC, &bits);
        break;
    case ESC_SETRTS:
        bits = TIOCM_RTS;
        r = retry_ioctl(fd_, TIOCMBIS, &bits);
        break;
    case ESC_CLRRTS:
        bits = TIOCM_RTS;
        r = retry_ioctl(fd_, TIOCMBIC, &bits);
        break;
    case ESC_SETBREAK:
        r = retry_ioctl(fd_, TIOCSBRK, nullptr);
        break;
    case ESC_CLRBREAK:
        r = retry_ioctl(fd_, TIOCCBRK, nullptr);
        break;
    }
    // Pseudo-terminals lack modem lines and break; their unsupported-request errors count as
    // success.
    if (r < 0 && !unsupported(errno)) return fail(errno);
    return 0;
}

int SerialPort::write_text(const char *text, int timeout_ms) {
    if (!text) return 0;
    return write({reinterpret_cast<const uint8_t *>(text), strlen(text)}, timeout_ms);
}

int SerialPort::send_break() {
    int r = escape(ESC_SETBREAK);
    // If the break cannot be set no clear is tried; otherwise the line stays in break for 100 ms.
    if (r) return r;
    link_sleep_ms(100);
    return escape(ESC_CLRBREAK);
}

unsigned SerialPort::clear_errors() {
    if (fd_ < 0) return 0;
    serial_icounter_struct c{};
    // Without TIOCGICOUNT only flags already accumulated by read() are returned.
    if (retry_ioctl(fd_, TIOCGICOUNT, &c) == 0) {
        unsigned long now[4] = {(unsigned long)c.frame, (unsigned long)c.overrun,
                                (unsigned long)c.parity, (unsigned long)c.brk};
        static const unsigned flags[4] = {LINE_FRAMING, LINE_OVERRUN, LINE_PARITY, LINE_BREAK};
        for (int i = 0; i < 4; i++) {
            // A changed counter sets its flag and the snapshot moves on, so each error is reported
            // once.
            if (now[i] != icount_[i]) line_errors |= flags[i];
            icount_[i] = now[i];
        }
    }
    unsigned r = line_errors;
    line_errors = 0;
    return r;
}

int SerialPort::purge_flags(int flags) {
    last_error = 0;
    if (fd_ < 0) return fail(LINK_NOT_OPEN);
    int q = (flags & PURGE_RX) && (flags & PURGE_TX) ? TCIOFLUSH
            : (flags & PURGE_RX)                     ? TCIFLUSH
            : (flags & PURGE_TX)                     ? TCOFLUSH
                                                     : -1;
    // Bytes already read ahead count as received input and go with it.
    if (flags & PURGE_RX) ahead_len_ = ahead_pos_ = 0;
    if (q >= 0 && tcflush(fd_, q) < 0 && !unsupported(errno)) return fail(errno);
    clear_errors();
    return 0;
}

int SerialPort::write_bound_ms(size_t n) const {
    unsigned baud = baud_ ? baud_ : 9600;
    // Twice the wire time at 10 bits a byte: 600 bytes at 9600 baud give 1000 + 1250 = 2250 ms; an
    // unknown speed counts as 9600, and the 64-bit product avoids overflow.
    return 1000 + (int)((uint64_t)n * 20000 / baud);
}

int SerialPort::write(std::span<const uint8_t> bytes, int timeout_ms) {
    last_error = 0;
    if (fd_ < 0) return fail(LINK_NOT_OPEN);
    if (timeout_ms < 0) timeout_ms = write_bound_ms(bytes.size());
    int64_t deadline = mono_ms() + timeout_ms;
    size_t done = 0;
    while (done < bytes.size()) {
        // A non-blocking tty may take part of the block; done advances and the loop sends the
        // rest.
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return fail(errno);
        int64_t left = deadline - mono_ms();
        if (left <= 0) {
            // Unsent bytes are flushed so they do not go out after the caller has given up.
            tcflush(fd_, TCOFLUSH);
            return fail(LINK_TIMEOUT);
        }
        // Esc is not looked at here: a write always ends within its bound.
        struct pollfd p = {fd_, POLLOUT, 0};
        int r = poll(&p, 1, (int)left);
        if (r < 0 && errno != EINTR) return fail(errno);
    }
    return 0;
}

int SerialPort::drain(int timeout_ms) {
    last_error = 0;
    if (fd_ < 0) return fail(LINK_NOT_OPEN);
    int64_t deadline = mono_ms() + timeout_ms;
    for (;;) {
        int pending = 0;
        // A tty without TIOCOUTQ counts as having nothing queued.
        if (retry_ioctl(fd_, TIOCOUTQ, &pending) < 0) return 0; // not known: nothing waits
        if (pending <= 0) return 0;
        int64_t left = deadline - mono_ms();
        if (left <= 0) {
            tcflush(fd_, TCOFLUSH);
            return fail(LINK_TIMEOUT);
        }
        // Checks the output queue every 10 ms, never sleeping past the deadline.
        link_sleep_ms(left < 10 ? (int)left : 10);
    }
}

int SerialPort::read(uint8_t *buffer, size_t size, size_t &got, int timeout_ms) {
    last_error = 0;
    got = 0;
    if (fd_ < 0) return fail(LINK_NOT_OPEN);
    if (size == 0) return 0;
    int64_t deadline = mono_ms() + (timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        if (ahead_pos_ < ahead_len_) {
            size_t n = std::min(size - got, ahead_len_ - ahead_pos_);
            memcpy(buffer + got, ahead_ + ahead_pos_, n);
            ahead_pos_ += n;
            got += n;
            // In non-blocking mode the first copy ends the read even when fewer than size bytes
            // came; blocking mode goes on until size is reached.
            if (got == size || read_mode_ != 1) return 0;
            continue;
        }
        // What the caller did not ask for stays in ahead_ for the next read.
        ssize_t n = ::read(fd_, ahead_, sizeof ahead_);
        if (n > 0) {
            ahead_len_ = (size_t)n;
            ahead_pos_ = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
            // End of file or a failed line (a hung-up pseudo-terminal gives EIO).
            int e = n == 0 ? EIO : errno;
            // clear_errors returns and resets line_errors, so OR-ing its result back keeps older
            // flags and adds new ones until a caller collects them.
            line_errors |= clear_errors();
            return got && read_mode_ != 1 ? 0 : fail(e);
        }
        int64_t left = deadline - mono_ms();
        if (left <= 0) {
            // Example: time-out 0 on an empty line in non-blocking mode returns 0 with got 0, not
            // LINK_TIMEOUT.
            if (timeout_ms == 0 && read_mode_ != 1) return 0;
            line_errors |= clear_errors();
            // In blocking mode got may already hold part of the count when LINK_TIMEOUT is
            // returned.
            return fail(LINK_TIMEOUT);
        }
        int r = link_wait_fd(fd_, POLLIN, (int)left);
        if (r == LINK_ESC) return fail(LINK_ESC);
        if (r < 0) return fail(-r);
    }
}

LineState SerialPort::line_state() {
    LineState s;
    // A closed port gives a default-constructed LineState.
    if (fd_ < 0) return s;
    int bits = 0;
    if (retry_ioctl(fd_, TIOCMGET, &bits) < 0) return s; // pseudo-terminal: lines present
    s.dcd = bits & TIOCM_CD;
    s.cts = bits & TIOCM_CTS;
    s.dsr = bits & TIOCM_DSR;
    s.ring = bits & TIOCM_RI;
    return s;
}
