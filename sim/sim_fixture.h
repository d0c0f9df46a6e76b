#pragma once
// Test helper: runs the k480sim program as a child process for end-to-end tests.
//
//     SimProcess sim;
//     std::string error;
//     ASSERT_EQ(sim_start(sim, {"--baud", "115200", "--invite-ms", "20"}, error), 0) << error;
//     ... open sim.tty (or sim.link) like a serial port and talk to the panel ...
//     sim_command(sim, "peek 0000 4");   // "k480sim ok 66634E00"
//     sim_stop(sim);                     // SIGTERM by process id, waits for the end
//
// sim_start adds --control, so the child reads control commands (sim/engine.h) from a pipe,
// and waits for its readiness line (never a fixed sleep). The program is $K480SIM when set,
// else k480sim in the build folder (K480_BINARY_DIR); the test target must depend on the
// k480sim target. The child's standard error goes to the test's. SimFixture stops the child
// when it goes out of scope.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

struct SimProcess {
    pid_t pid = -1;
    int to_sim = -1;                 // the child's standard input: control commands
    int from_sim = -1;               // the child's standard output: readiness, events, answers
    std::string tty;                 // the pseudo-terminal from the readiness line
    std::string link;                // the --link name when one was given
    std::string ready;               // the whole readiness line
    std::vector<std::string> events; // lines that arrived while waiting for something else
    std::string buffer;              // output not yet split into lines
};

// Path of the k480sim program.
inline std::string sim_program() {
    const char *env = getenv("K480SIM");
    if (env && *env) return env;
#ifdef K480_BINARY_DIR
    return std::string(K480_BINARY_DIR) + "/k480sim";
#else
    return "k480sim";
#endif
}

// A port on 127.0.0.1 that nobody listens on now, for --connect (0 when none could be had).
inline int sim_free_port() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (s < 0 || bind(s, (sockaddr *)&a, sizeof a) != 0 || getsockname(s, (sockaddr *)&a, &n) != 0)
        a.sin_port = 0;
    if (s >= 0) close(s);
    return ntohs(a.sin_port);
}

inline long sim_now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// The next line of the child's output (without its line end), waiting up to timeout_ms.
// Returns "" on time-out or when the child's output ended.
inline std::string sim_next_line(SimProcess &sim, int timeout_ms) {
    long deadline = sim_now_ms() + timeout_ms;
    for (;;) {
        size_t eol = sim.buffer.find('\n');
        if (eol != std::string::npos) {
            std::string line = sim.buffer.substr(0, eol);
            sim.buffer.erase(0, eol + 1);
            return line;
        }
        long left = deadline - sim_now_ms();
        if (sim.from_sim < 0 || left <= 0) return "";
        struct pollfd p = {sim.from_sim, POLLIN, 0};
        int r = poll(&p, 1, (int)left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return "";
        char buf[512];
        ssize_t n = read(sim.from_sim, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "";
        sim.buffer.append(buf, (size_t)n);
    }
}

// Waits for a line that starts with prefix; other lines go to sim.events. Returns the line,
// or "" on time-out or end of output. Lines already in sim.events are looked at first (and
// taken out).
inline std::string sim_wait_line(SimProcess &sim, const std::string &prefix, int timeout_ms) {
    for (size_t i = 0; i < sim.events.size(); i++)
        if (sim.events[i].compare(0, prefix.size(), prefix) == 0) {
            std::string line = sim.events[i];
            sim.events.erase(sim.events.begin() + (long)i);
            return line;
        }
    long deadline = sim_now_ms() + timeout_ms;
    for (;;) {
        long left = deadline - sim_now_ms();
        if (left <= 0) return "";
        std::string line = sim_next_line(sim, (int)left);
        if (line.empty()) return "";
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
        sim.events.push_back(line);
    }
}

// Sends one control command and returns its answer ("k480sim ok ..." or "k480sim error
// ..."), or "" when none came within timeout_ms.
inline std::string sim_command(SimProcess &sim, const std::string &command, int timeout_ms = 5000) {
    std::string line = command + "\n";
    if (sim.to_sim < 0 || write(sim.to_sim, line.data(), line.size()) != (ssize_t)line.size())
        return "";
    long deadline = sim_now_ms() + timeout_ms;
    for (;;) {
        long left = deadline - sim_now_ms();
        if (left <= 0) return "";
        std::string answer = sim_next_line(sim, (int)left);
        if (answer.empty()) return "";
        if (answer.rfind("k480sim ok", 0) == 0 || answer.rfind("k480sim error", 0) == 0)
            return answer;
        sim.events.push_back(answer);
    }
}

// Value of "key=" in a readiness line ("" when absent).
inline std::string sim_field(const std::string &line, const std::string &key) {
    size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    return line.substr(at, line.find(' ', at) - at);
}

// Stops the child: SIGTERM by its process id, then waits up to timeout_ms for its end
// (SIGKILL after that); what it printed last stays in sim.buffer. Returns its exit status
// (0 clean), 128 + signal number when a signal ended it, or -1 when there was no child.
inline int sim_stop(SimProcess &sim, int timeout_ms = 5000) {
    if (sim.pid <= 0) return -1;
    // A process descriptor becomes readable when the child ends: wait in poll() for it.
    int pidfd = (int)syscall(SYS_pidfd_open, sim.pid, 0);
    kill(sim.pid, SIGTERM);
    if (pidfd >= 0) {
        struct pollfd p = {pidfd, POLLIN, 0};
        while (poll(&p, 1, timeout_ms) < 0 && errno == EINTR) {}
        if (!(p.revents & POLLIN)) kill(sim.pid, SIGKILL);
        close(pidfd);
    }
    int status = 0;
    pid_t done;
    while ((done = waitpid(sim.pid, &status, 0)) < 0 && errno == EINTR) {}
    if (sim.from_sim >= 0) { // keep what the child said last
        char buf[512];
        ssize_t n;
        while ((n = read(sim.from_sim, buf, sizeof buf)) > 0)
            sim.buffer.append(buf, (size_t)n);
    }
    if (sim.to_sim >= 0) close(sim.to_sim);
    if (sim.from_sim >= 0) close(sim.from_sim);
    sim.to_sim = sim.from_sim = -1;
    sim.pid = -1;
    if (done <= 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Starts k480sim with the given options (plus --control) and waits up to timeout_ms for
// its readiness line. Returns 0 with sim.tty (and sim.link) set, or -1 with a message in
// error (the child is then stopped).
inline int sim_start(SimProcess &sim, const std::vector<std::string> &options, std::string &error,
                     int timeout_ms = 10000) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return error = strerror(errno), -1;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return error = strerror(errno), -1;
    }
    std::string program = sim_program();
    std::vector<std::string> args = {program, "--control"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        error = strerror(errno);
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        return -1;
    }
    if (pid == 0) {
        // A test that aborts must not leave its panel running.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    sim.pid = pid;
    sim.to_sim = in[1];
    sim.from_sim = out[0];
    sim.ready = sim_wait_line(sim, "k480sim ready", timeout_ms);
    if (sim.ready.empty()) {
        error = "k480sim (" + program + ") did not get ready";
        sim_stop(sim);
        return -1;
    }
    sim.tty = sim_field(sim.ready, "tty");
    sim.link = sim_field(sim.ready, "link");
    return 0;
}

// Stops the simulator when the test leaves the scope.
struct SimFixture {
    SimProcess process;
    SimFixture() = default;
    SimFixture(const SimFixture &) = delete;
    SimFixture &operator=(const SimFixture &) = delete;
    ~SimFixture() { sim_stop(process); }
    int start(const std::vector<std::string> &options, std::string &error, int timeout_ms = 10000) {
        return sim_start(process, options, error, timeout_ms);
    }
};
