// Starting the browser: fork, a second fork so the browser is not our child, exec.
#include "journal/browser.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

std::string browser_program() {
    const char *env = getenv("BROWSER");
    std::string program = env ? env : "";
    program = program.substr(0, program.find(':'));
    return program.empty() ? "xdg-open" : program;
}

int open_in_browser(const std::string &path) {
    if (path.empty()) return EINVAL;
    std::string program = browser_program();
    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    pid_t child = fork();
    if (child < 0) {
        int e = errno;
        close(report[0]);
        close(report[1]);
        return e;
    }
    if (child == 0) {
        setsid();
        pid_t grandchild = fork();
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            if (null > STDERR_FILENO) close(null);
        }
        // Descriptors of the program (the serial port, sockets) must not stay open in the browser.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        std::vector<char *> argv = {program.data(), const_cast<char *>(path.c_str()), nullptr};
        execvp(program.c_str(), argv.data());
        int e = errno;
        ssize_t w = write(report[1], &e, sizeof e);
        (void)w;
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int result = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result = ECHILD;
    // EOF within the wait: the exec went through. A value: the exec's errno.
    struct pollfd p = {report[0], POLLIN, 0};
    int e = 0;
    if (result == 0 && poll(&p, 1, 5000) > 0 && read(report[0], &e, sizeof e) == (ssize_t)sizeof e) result = e ? e : ENOENT;
    close(report[0]);
    return result;
}
