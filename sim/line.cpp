#include "sim/line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// Unread bytes on the slave beyond which the listener is taken as absent.
constexpr int BACKLOG_LIMIT = 64;

// A byte as it arrives at the wrong speed: never a frame flag, stuffing or out-of-band
// byte, so garbage can never make a frame.
uint8_t garble(uint8_t b) {
    return (uint8_t)((b * 7 + 3) & 0x7F);
}

std::string sys_error(const std::string &what) {
    return what + ": " + strerror(errno);
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

class PtyLine : public SimLine {
public:
    PtyLine(unsigned baud, std::string link) : baud_(baud), link_(std::move(link)) {}
    ~PtyLine() override { unlink_if_ours(); }

    int make(std::string &error) {
        master_.reset(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (master_.get() < 0) return error = sys_error("posix_openpt"), -1;
        char path[128];
        if (grantpt(master_.get()) != 0 || unlockpt(master_.get()) != 0 ||
            ptsname_r(master_.get(), path, sizeof path) != 0)
            return error = sys_error("pseudo-terminal"), -1;
        path_ = path;
        // The panel keeps the slave open itself so that the line stays up while the
        // configurator closes and re-opens its port.
        slave_.reset(open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (slave_.get() < 0) return error = sys_error(path_), -1;
        struct termios t;
        if (tcgetattr(slave_.get(), &t) != 0) return error = sys_error(path_), -1;
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&t, speed_);
        cfsetospeed(&t, speed_);
        if (tcsetattr(slave_.get(), TCSANOW, &t) != 0) return error = sys_error(path_), -1;
        // A configurator that opened the line for exclusive use (TIOCEXCL) could not open it
        // again: the flag stays on a pseudo-terminal as long as its master is open. Each
        // time the other side closes the slave, the panel clears the flag.
        watch_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (watch_.get() < 0 ||
            inotify_add_watch(watch_.get(), path, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
            return error = sys_error("inotify " + path_), -1;
        return link_.empty() ? 0 : make_link(error);
    }

    bool init(std::string &error) {
        speed_ = (speed_t)baud_to_speed(baud_);
        if (speed_ == 0) return error = "unsupported speed " + std::to_string(baud_), false;
        return make(error) == 0;
    }

    int fd() const override { return master_.get(); }

    int receive(uint8_t *buf, size_t n) override {
        ssize_t got = read(master_.get(), buf, n);
        // The panel holds the slave open, so the master never sees the end of the line;
        // if it does all the same, the line is made again.
        if (got < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
        if (got == 0) return -1;
        if (!speed_matches())
            for (ssize_t i = 0; i < got; i++)
                buf[i] = garble(buf[i]);
        return (int)got;
    }

    int send(const uint8_t *buf, size_t n) override {
        uint8_t out[512];
        if (n > sizeof out) n = sizeof out;
        bool garbled = !speed_matches();
        for (size_t i = 0; i < n; i++)
            out[i] = garbled ? garble(buf[i]) : buf[i];
        ssize_t put = write(master_.get(), out, n);
        if (put < 0) return errno == EAGAIN || errno == EINTR ? (int)n : -1;
        return (int)n; // what the pty did not take went down the wire unheard
    }

    bool sends_invite() const override { return true; }

    bool backlogged() override {
        int unread = 0;
        return ioctl(slave_.get(), FIONREAD, &unread) == 0 && unread > BACKLOG_LIMIT;
    }

    int drop(std::string &error) override {
        watch_.reset();
        slave_.reset();
        master_.reset(); // the configurator's side sees the hang-up
        return make(error);
    }

    std::string name() const override { return path_; }

    void set_speed(unsigned baud) override {
        if (speed_t s = (speed_t)baud_to_speed(baud)) {
            baud_ = baud;
            speed_ = s;
        }
    }

    int watch_fd() const override { return watch_.get(); }

    void watch_ready() override {
        char events[1024];
        while (read(watch_.get(), events, sizeof events) > 0) {}
        ioctl(slave_.get(), TIOCNXCL);
    }

private:
    // The speed that the other side set on the slave.
    bool speed_matches() const {
        struct termios t;
        if (tcgetattr(master_.get(), &t) != 0) return true;
        return cfgetospeed(&t) == speed_;
    }

    int make_link(std::string &error) {
        struct stat st;
        if (lstat(link_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
            return error = link_ + ": exists and is not a symbolic link", -1;
        std::string tmp = link_ + ".new" + std::to_string(getpid());
        unlink(tmp.c_str());
        if (symlink(path_.c_str(), tmp.c_str()) != 0) return error = sys_error(tmp), -1;
        if (rename(tmp.c_str(), link_.c_str()) != 0) {
            error = sys_error(link_);
            unlink(tmp.c_str());
            return -1;
        }
        return 0;
    }

    // Removes the link when it still points at this line.
    void unlink_if_ours() {
        if (link_.empty() || path_.empty()) return;
        char target[256];
        ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
        if (n <= 0) return;
        target[n] = '\0';
        if (path_ == target) unlink(link_.c_str());
    }

    unsigned baud_;
    speed_t speed_ = 0;
    std::string link_;
    std::string path_;
    Fd master_, slave_, watch_;
};

} // namespace

int64_t line_now_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

unsigned baud_to_speed(unsigned baud) {
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return 0;
    }
}

std::unique_ptr<SimLine> pty_line_open(unsigned baud, const std::string &link_path,
                                       std::string &error) {
    auto line = std::make_unique<PtyLine>(baud, link_path);
    if (!line->init(error)) return nullptr;
    return line;
}
