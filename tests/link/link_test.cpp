// The serial port on real pseudo-terminals, the port numbering, the receive ring and the
// in-memory transport.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "link/link.h"
#include "link/memory_transport.h"
#include "link/ports.h"
#include "link/ring.h"
#include "base/log.h"
#include "base/options.h"

namespace {

// A pseudo-terminal pair: the master side plays the panel.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) || unlockpt(master)) return;
        slave = ptsname(master);
        // Raw on the master side too, so bytes pass unchanged.
        int s = open(slave.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
        close(s);
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
    void send(const std::string &s) {
        ASSERT_EQ(write(master, s.data(), s.size()), (ssize_t)s.size());
    }
    std::string take(size_t n) {
        std::string r;
        while (r.size() < n) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            char b[256];
            ssize_t k = read(master, b, std::min(sizeof b, n - r.size()));
            if (k <= 0) break;
            r.append(b, (size_t)k);
        }
        return r;
    }
};

TEST(SerialPort, OpenCloseAndExclusiveUse) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    SerialPort a, b;
    size_t none = 0;
    EXPECT_EQ(a.read(nullptr, 0, none, 0), LINK_NOT_OPEN);
    ASSERT_EQ(a.open(pty.slave), 0);
    EXPECT_EQ(a.open(pty.slave), LINK_ALREADY_OPEN);
    EXPECT_TRUE(a.is_open());        // the open port is untouched
    EXPECT_NE(b.open(pty.slave), 0); // taken by a
    EXPECT_FALSE(b.is_open());
    EXPECT_EQ(a.close(), 0);
    EXPECT_EQ(a.close(), LINK_NOT_OPEN);
    EXPECT_EQ(b.open(pty.slave), 0);
    EXPECT_NE(a.open("/nonexistent/tty"), 0);
    EXPECT_EQ(a.last_error, ENOENT);
}

TEST(SerialPort, SettingsAndHandshake) {
    Pty pty;
    SerialPort p;
    ASSERT_EQ(p.open(pty.slave), 0);
    for (unsigned baud : {9600u, 19200u, 57600u, 115200u, 230400u}) {
        EXPECT_EQ(p.setup(baud), 0) << baud;
        EXPECT_EQ(p.get_baud_rate(), baud);
    }
    EXPECT_EQ(p.setup(9600, 7, 'E', 2), 0);
    EXPECT_EQ(p.get_data_bits(), 7);
    EXPECT_EQ(p.get_parity(), 'E');
    EXPECT_EQ(p.get_stop_bits(), 2);
    EXPECT_EQ(p.setup(115200), 0);
    EXPECT_EQ(p.setup(12345), EINVAL);
    EXPECT_EQ(p.set_handshaking(1), 0);
    EXPECT_EQ(p.get_handshaking(), 1);
    termios before{};
    tcgetattr(p.fd(), &before);
    EXPECT_EQ(p.set_handshaking(3), EINVAL);
    EXPECT_EQ(p.get_handshaking(), 1);
    termios after{};
    tcgetattr(p.fd(), &after);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(p.set_handshaking(2), 0);
    tcgetattr(p.fd(), &after);
    EXPECT_TRUE(after.c_iflag & IXON);
    EXPECT_FALSE(after.c_cflag & CRTSCTS);
    // Pseudo-terminals have no modem lines: they read as present.
    LineState s = p.line_state();
    EXPECT_TRUE(s.dcd && s.cts && s.dsr);
    EXPECT_EQ(p.send_break(), 0);
    EXPECT_EQ(p.escape(ESC_SETDTR), 0);
}

TEST(SerialPort, ReadsWritesAndTimeOuts) {
    Pty pty;
    SerialPort p;
    ASSERT_EQ(p.open(pty.slave), 0);
    ASSERT_EQ(p.setup(115200), 0);
    uint8_t b[16];
    size_t got = 99;
    EXPECT_EQ(p.read(b, 1, got, 0), 0); // nothing there: at once, no bytes
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(p.read(b, 1, got, 50), LINK_TIMEOUT);
    EXPECT_EQ(got, 0u);
    pty.send("hello");
    EXPECT_EQ(p.read(b, sizeof b, got, 1000), 0);
    EXPECT_GE(got, 1u);
    EXPECT_EQ(b[0], 'h');
    const uint8_t out[] = {0xFE, 0x00, 0xFF, 'x'};
    EXPECT_EQ(p.write(out, 1000), 0);
    EXPECT_EQ(p.drain(1000), 0);
    EXPECT_EQ(pty.take(4), std::string("\xFE\x00\xFF"
                                       "x",
                                       4));
    EXPECT_EQ(p.write_text("AT\r"), 0);
    EXPECT_EQ(pty.take(3), "AT\r");
    // Blocking read mode waits for the whole count.
    ASSERT_EQ(p.set_read_mode(1), 0);
    EXPECT_EQ(p.set_read_mode(5), EINVAL);
    pty.send("ab");
    EXPECT_EQ(p.read(b, 3, got, 50), LINK_TIMEOUT);
    EXPECT_EQ(got, 2u); // what came is handed over with the time-out
    pty.send("c");
    pty.send("de");
    EXPECT_EQ(p.read(b, 3, got, 1000), 0);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::string((char *)b, 3), "cde");
    // The port stays usable after a time-out; purge drops what waits.
    pty.send("zz");
    ASSERT_EQ(p.set_read_mode(0), 0);
    poll(nullptr, 0, 50);
    EXPECT_EQ(p.purge(), 0);
    EXPECT_EQ(p.read(b, 1, got, 0), 0);
    EXPECT_EQ(got, 0u);
}

TEST(SerialPort, StalledLineEndsWithTimeOut) {
    Pty pty; // the other side never reads: the line's buffers fill up
    SerialPort p;
    ASSERT_EQ(p.open(pty.slave), 0);
    ASSERT_EQ(p.setup(115200), 0);
    std::vector<uint8_t> big(1 << 20, 0x55);
    EXPECT_EQ(p.write(big, 300), LINK_TIMEOUT); // what waits is dropped
    // (A pseudo-terminal hands written bytes straight to the other side, so its output
    // queue always reads empty: drain's bound is tested on the in-memory transport.)
    EXPECT_EQ(p.drain(300), 0);
    EXPECT_TRUE(p.is_open());
    // The bound from the line speed: twice the wire time and a second.
    EXPECT_EQ(p.write_bound_ms(11520), 1000 + 2000);
}

int esc_pipe[2];
bool esc_seen() {
    char c;
    bool esc = false;
    while (read(esc_pipe[0], &c, 1) == 1)
        esc |= c == 27;
    return esc;
}

TEST(SerialPort, EscEndsAWait) {
    Pty pty;
    SerialPort p;
    ASSERT_EQ(p.open(pty.slave), 0);
    ASSERT_EQ(pipe2(esc_pipe, O_NONBLOCK), 0);
    link_set_key_poll(esc_pipe[0], esc_seen);
    ASSERT_EQ(write(esc_pipe[1], "a", 1), 1); // another key: the wait goes on
    uint8_t b;
    size_t got;
    EXPECT_EQ(p.read(&b, 1, got, 100), LINK_TIMEOUT);
    ASSERT_EQ(write(esc_pipe[1], "\x1b", 1), 1);
    EXPECT_EQ(p.read(&b, 1, got, 60000), LINK_ESC);
    link_set_key_poll(-1, nullptr);
    close(esc_pipe[0]);
    close(esc_pipe[1]);
}

TEST(SerialPort, HungUpLineIsAnError) {
    auto pty = std::make_unique<Pty>();
    SerialPort p;
    ASSERT_EQ(p.open(pty->slave), 0);
    pty.reset(); // the panel side goes away
    uint8_t b;
    size_t got;
    int rc = p.read(&b, 1, got, 200);
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, LINK_ESC);
}

TEST(Ports, ScanOrderAndGivenPaths) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("k480_tty_" + std::to_string(getpid()));
    fs::remove_all(root);
    struct Entry {
        const char *name;
        int type; // -1: no type file
    } entries[] = {{"ttyS1", 4},    {"ttyS0", 4},    {"ttyS2", 0}, {"ttyS10", 4},  {"ttyUSB0", -1},
                   {"ttyACM1", -1}, {"ttyACM0", -1}, {"tty0", -1}, {"ttyUSBx", -1}};
    for (auto &e : entries) {
        fs::create_directories(root / e.name);
        if (e.type >= 0) std::ofstream(root / e.name / "type") << e.type << "\n";
    }
    auto found = scan_serial_devices(root.string(), "/dev");
    std::vector<std::string> expect = {"/dev/ttyS0",   "/dev/ttyS1",   "/dev/ttyS10",
                                       "/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyACM1"};
    EXPECT_EQ(found, expect);
    auto table = build_port_table(found, {{2, "/tmp/sim"}, {32, "/x"}, {33, "/bad"}, {0, "/bad"}});
    ASSERT_EQ(table.size(), 33u);
    EXPECT_EQ(table[1], "/dev/ttyS0");
    EXPECT_EQ(table[2], "/tmp/sim");
    EXPECT_EQ(table[3], "/dev/ttyS10");
    EXPECT_EQ(table[32], "/x");
    EXPECT_EQ(table[7], "");
    EXPECT_EQ(port_name(7), "COM7");
    EXPECT_EQ(port_name(33), "");
    fs::remove_all(root);
}

TEST(Link, OpenLinkPortByNumber) {
    Pty pty;
    options = ProgramOptions{};
    options.port_paths = {{9, pty.slave}};
    link_port_number = 9;
    EXPECT_EQ(open_link_port(19200, 0), 0);
    EXPECT_TRUE(link_port.is_open());
    EXPECT_EQ(link_port.get_baud_rate(), 19200u);
    EXPECT_EQ(open_link_port(115200, 2), 0); // re-open
    EXPECT_EQ(link_port.get_handshaking(), 2);
    link_port_number = 10; // no device behind it
    EXPECT_EQ(open_link_port(115200, 0), -1);
    EXPECT_FALSE(link_port.is_open());
    link_port_number = 0;
    options = ProgramOptions{};
}

// A port that will not open is told in the program's own words with its path and number,
// and the connection item stops naming it until it opens again.
TEST(Link, FailedOpenIsToldAndTheItemFollows) {
    Pty pty;
    SerialPort other;
    ASSERT_EQ(other.open(pty.slave), 0); // another program holds the device
    options = ProgramOptions{};
    options.port_paths = {{5, pty.slave}};
    link_state = LinkState{};
    link_port_number = 5;
    const std::string connected = "Устройство подключено к COM5 (K480)";
    link_set_connection_item(connected);
    ASSERT_EQ(error_log_open(), 0);
    EXPECT_EQ(open_link_port(115200, 0), -1);
    EXPECT_NE(error_log_contents().find("Устройство " + pty.slave +
                                        ": Устройство занято другой программой(16)"),
              std::string::npos)
        << error_log_contents();
    EXPECT_EQ(connection_item, connection_item_text("..."));
    EXPECT_EQ(link_port_number, 5); // the choice stays
    other.close();
    EXPECT_EQ(open_link_port(115200, 0), 0);
    EXPECT_EQ(connection_item, connected);
    // A line that fails while open: the port is given up, the item follows; a time-out or
    // Esc is not a lost line.
    for (int rc : {LINK_TIMEOUT, LINK_ESC, 0})
        EXPECT_FALSE(link_line_failed(rc)) << rc;
    EXPECT_TRUE(link_port.is_open());
    EXPECT_TRUE(link_line_failed(EIO));
    EXPECT_FALSE(link_port.is_open());
    EXPECT_EQ(connection_item, connection_item_text("..."));
    struct Case {
        int code;
        const char *text;
    } cases[] = {{ENOENT, "Нет такого устройства"},
                 {EACCES, "Нет прав доступа к устройству"},
                 {EBUSY, "Устройство занято другой программой"},
                 {ENOTTY, "Это не последовательный порт"},
                 {9999, "Системная ошибка"}};
    for (auto &c : cases)
        EXPECT_EQ(port_error_text(c.code), c.text) << c.code;
    error_log_close(true);
    link_state = LinkState{};
    options = ProgramOptions{};
}

TEST(Ring, KeepsAtMost2048Bytes) {
    MemoryTransport m;
    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)i;
    m.feed(data);
    link_attach_transport(&m);
    ring_clear();
    EXPECT_EQ(ring_pump(100), 0);
    EXPECT_EQ(ring_count(), RING_SIZE);
    EXPECT_EQ(ring_get_byte(0), 0);
    EXPECT_EQ(ring_get_byte(0), 1);
    ring_clear();
    EXPECT_EQ(ring_poll_byte(), 0xFFFF);
    EXPECT_EQ(ring_get_byte(10), -1);
    m.feed(std::vector<uint8_t>{'A'});
    EXPECT_EQ(ring_get_byte(10), 'A');
    m.feed(std::vector<uint8_t>{'B', 'C'});
    EXPECT_EQ(ring_drain(300), -1);
    EXPECT_EQ(ring_count(), 0u);
    // Esc ends a drain at once instead of counting as a quiet step.
    m.esc_at_read = m.reads + 2;
    EXPECT_EQ(ring_drain(60000), LINK_ESC);
    EXPECT_EQ(m.reads, m.esc_at_read);
    link_attach_transport(nullptr);
}

TEST(MemoryTransport, StalledLineTimesOut) {
    MemoryTransport m;
    const uint8_t b[2] = {1, 2};
    EXPECT_EQ(m.write(b, 100), 0);
    m.stalled = true;
    EXPECT_EQ(m.write(b, 100), LINK_TIMEOUT);
    EXPECT_EQ(m.drain(100), LINK_TIMEOUT);
    m.open = false;
    EXPECT_EQ(m.purge(), LINK_NOT_OPEN);
}

} // namespace
