// The curses backend on a real pseudo-terminal: a child process opens it as its terminal, the
// test plays the terminal emulator on the master side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "platform/keycodes.h"
#include "platform/terminal.h"

// Literals in this file are CP866 (the compiler converts them); u8 literals stay UTF-8.
namespace {

struct Pty {
    int master = -1;
    int held = -1; // the slave side held open so that the master never reads a hang-up
    std::string slave;
    ~Pty() {
        if (master >= 0) close(master);
        if (held >= 0) close(held);
    }
    bool open() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        slave = ptsname(master);
        struct winsize ws = {43, 80, 0, 0};
        int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        if (s < 0) return false;
        ioctl(s, TIOCSWINSZ, &ws);
        held = s;
        return true;
    }
};

// Reads what the child writes until the text appears or the time is up.
bool read_until(int fd, std::string &seen, const std::string &what, int ms) {
    int64_t deadline = mono_ms() + ms;
    while (seen.find(what) == std::string::npos) {
        int left = (int)(deadline - mono_ms());
        if (left <= 0) return false;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return false;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, (size_t)n);
    }
    return true;
}

// The child: opens the terminal on the pty, shows a text, reports keys through the pipe.
[[noreturn]] void child(const std::string &slave, int held, int report) {
    close(held);
    setsid();
    int s = open(slave.c_str(), O_RDWR);
    if (s < 0) _exit(2);
    dup2(s, 0);
    dup2(s, 1);
    setenv("TERM", "xterm-256color", 1);
    if (term_open() != 0) _exit(3);
    term_set_title("Тест");
    term_put_text(0, 0, "Привет \xC9\xCD", 9, 0x1F);
    term_flush();
    int keys[3];
    keys[0] = term_read_key(5000);
    int pipefd[2];
    if (pipe(pipefd) != 0) _exit(4);
    // Waiting on a descriptor together with the keyboard: the descriptor answers first.
    if (write(pipefd[1], "x", 1) != 1) _exit(4);
    keys[1] = term_wait_key_or_fd(pipefd[0], POLLIN, 5000);
    keys[2] = term_read_key(5000);
    if (write(report, keys, sizeof keys) != (ssize_t)sizeof keys) _exit(5);
    term_restore();
    _exit(0);
}

} // namespace

TEST(RealTerminal, DrawsTitleAndDecodesKeysOnPseudoTerminal) {
    Pty pty;
    ASSERT_TRUE(pty.open());
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) child(pty.slave, pty.held, report[1]);
    close(report[1]);

    std::string seen;
    EXPECT_TRUE(read_until(pty.master, seen, "\x1b[?2004h", 5000)) << "bracketed paste not enabled";
    EXPECT_TRUE(read_until(pty.master, seen, (const char *)u8"\x1b]2;Тест\x07", 5000));
    EXPECT_NE(seen.find((const char *)u8"Привет"), std::string::npos);
    EXPECT_NE(seen.find((const char *)u8"\u2554\u2550"),
              std::string::npos); // box drawing as Unicode
    ASSERT_EQ(write(pty.master, "\x1b[A", 3), 3);
    std::string rest;
    read_until(pty.master, rest, "\x1b[?2004l", 200); // nothing more is expected yet
    ASSERT_EQ(write(pty.master, (const char *)u8"\x1b\u0444", 3), 3); // Alt-Ф

    int keys[3] = {0, 0, 0};
    struct pollfd p = {report[0], POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 10000), 0);
    ASSERT_EQ(read(report[0], keys, sizeof keys), (ssize_t)sizeof keys);
    EXPECT_EQ(keys[0], K4_UP);
    EXPECT_EQ(keys[1] & 2, 2);
    EXPECT_EQ(keys[2], K4_ALT_A);
    EXPECT_TRUE(read_until(pty.master, rest, "\x1b[?2004l", 5000)) << "terminal not restored";
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(report[0]);
}
