// What a fleet of simulated panels costs: k480sim --panels N (1,000 by default) calling every
// 60 s a trivial server on 127.0.0.1 that accepts, asks the identity and closes. The run lasts
// K480_FLEET_BENCH_S seconds (default 180) each; a second run has the server give the password
// and read the whole journal at every call, as the journal job does. The first poll interval is the
// ramp (every panel makes its first call), the measure is taken over the rest: calls served per
// minute, the simulator's CPU time against the wall time (percent of one core), its resident memory
// now and at its peak, and from the simulator's own counts the calls that reached no server.
//
//     K480_FLEET_BENCH_S=180 build/bench/sim_fleet_bench
//
// (With K480SIM naming another k480sim, e.g. one built without the sanitizers, that one runs.)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "sim/sim_fixture.h"

namespace {

// CPU seconds (user + system) of a process, from /proc/PID/stat; -1 when unreadable.
double cpu_seconds(pid_t pid) {
    FILE *f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (!f) return -1;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    const char *p = strrchr(buf, ')'); // the command may hold spaces
    unsigned long utime = 0, stime = 0;
    if (!p ||
        sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// A field of /proc/PID/status in kB (VmRSS, VmHWM); -1 when unreadable.
long status_kb(pid_t pid, const char *field) {
    FILE *f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    size_t len = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, len) == 0 && line[len] == ':') kb = atol(line + len + 1);
    fclose(f);
    return kb;
}

// The trivial server: accepts every connection, asks the identity, closes after the reply
// (or after 5 s without one). With journal set it gives the password and reads the whole
// journal first (26 reads of 160 bytes, as the journal job does).
struct TrivialServer {
    int fd = -1, port = 0;
    bool journal = false;
    struct Conn {
        FrameReceiver rx;
        long since_ms;
        int step = 0; // 0 identity, 1 password, 2 + k the journal's piece k
    };
    std::map<int, Conn> conns;
    long served = 0, unanswered = 0;

    TrivialServer() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (bind(fd, (sockaddr *)&a, sizeof a) == 0 && listen(fd, 1024) == 0 &&
            getsockname(fd, (sockaddr *)&a, &n) == 0)
            port = ntohs(a.sin_port);
    }
    ~TrivialServer() {
        for (auto &[c, _] : conns)
            close(c);
        if (fd >= 0) close(fd);
    }

    // The request after a reply: false when the conversation is over.
    bool next_request(int c, Conn &conn) {
        int step = ++conn.step;
        if (!journal || step >= 2 + 26) {
            served++;
            return false;
        }
        std::vector<uint8_t> frame;
        if (step == 1) {
            static const uint8_t password[] = {'7', '0', '9', '6', '8', 0};
            frame = frame_build(CMD_PASSWORD, password);
        } else {
            unsigned at = 0x6A40 + 160 * (step - 2), n = std::min(160u, 0x7A40 - at);
            const uint8_t read[] = {(uint8_t)at, (uint8_t)(at >> 8), (uint8_t)n, 0};
            frame = frame_build(CMD_READ_MEMORY, read);
        }
        return send(c, frame.data(), frame.size(), MSG_NOSIGNAL) == (ssize_t)frame.size();
    }

    void end(int c) {
        close(c);
        conns.erase(c);
    }

    // Serves for ms milliseconds.
    void run_for(long ms) {
        static const std::vector<uint8_t> identity = frame_build(CMD_IDENTITY, {});
        long deadline = sim_now_ms() + ms;
        std::vector<struct pollfd> fds;
        while (sim_now_ms() < deadline) {
            fds.assign(1, {fd, POLLIN, 0});
            for (auto &[c, _] : conns)
                fds.push_back({c, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) return;
            long now = sim_now_ms();
            for (size_t k = 1; k < fds.size(); k++) {
                int c = fds[k].fd;
                Conn &conn = conns[c];
                if (fds[k].revents) {
                    uint8_t buf[512];
                    ssize_t got = recv(c, buf, sizeof buf, MSG_DONTWAIT);
                    bool done = got <= 0;
                    for (ssize_t i = 0; i < got && !done; i++) {
                        if (frame_rx_byte(conn.rx, buf[i]) != FRAME_GOOD) continue;
                        frame_rx_reset(conn.rx);
                        done = !next_request(c, conn);
                    }
                    if (done) end(c);
                } else if (now - conn.since_ms > 5000) {
                    unanswered++;
                    end(c);
                }
            }
            for (;;) {
                int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c < 0) break;
                Conn conn;
                frame_rx_reset(conn.rx);
                conn.since_ms = now;
                conns[c] = conn;
                if (send(c, identity.data(), identity.size(), MSG_NOSIGNAL) < 0) end(c);
            }
        }
    }
};

void BM_FleetOfPanels(benchmark::State &state) {
    const int panels = (int)state.range(0), poll_s = (int)state.range(1);
    const bool journal = state.range(2) != 0;
    const char *env = getenv("K480_FLEET_BENCH_S");
    long seconds = env && atol(env) > poll_s ? atol(env) : 3L * poll_s;
    for (auto _ : state) {
        TrivialServer server;
        server.journal = journal;
        if (server.port == 0) return state.SkipWithError("no listening port");
        SimProcess sim;
        std::string error;
        if (sim_start(
                sim,
                {"--connect", "127.0.0.1:" + std::to_string(server.port), "--panels",
                 std::to_string(panels), "--poll-s", std::to_string(poll_s), "--journal-rate", "1"},
                error) != 0)
            return state.SkipWithError(error.c_str());
        server.run_for(poll_s * 1000L); // the ramp: every panel calls once
        long served_before = server.served;
        double cpu_before = cpu_seconds(sim.pid);
        long t0 = sim_now_ms();
        server.run_for((seconds - poll_s) * 1000L);
        double wall = (double)(sim_now_ms() - t0) / 1000.0;
        double cpu = cpu_seconds(sim.pid) - cpu_before;
        long rss = status_kb(sim.pid, "VmRSS"), peak = status_kb(sim.pid, "VmHWM");
        std::string totals;
        // The totals after the counts: the last "k480sim fleet" line (the others are the
        // summaries said once a minute).
        if (sim_command(sim, "counts", 30000).rfind("k480sim ok counts", 0) == 0)
            for (std::string line; !(line = sim_wait_line(sim, "k480sim fleet ", 100)).empty();)
                totals = line;
        sim_stop(sim);
        state.counters["panels"] = panels;
        state.counters["calls_per_min"] = (double)(server.served - served_before) * 60.0 / wall;
        state.counters["unanswered"] = (double)server.unanswered;
        state.counters["sim_cpu_pct"] = cpu * 100.0 / wall;
        state.counters["sim_rss_MB"] = (double)rss / 1024.0;
        state.counters["sim_peak_MB"] = (double)peak / 1024.0;
        state.counters["kB_per_panel"] = (double)rss / panels;
        size_t failed = totals.find(" failed=");
        if (failed != std::string::npos)
            state.counters["failed_calls"] = atof(totals.c_str() + failed + 8);
        state.SetLabel(totals);
    }
}

} // namespace

BENCHMARK(BM_FleetOfPanels)
    ->ArgNames({"panels", "poll_s", "journal"})
    ->Args({1000, 60, 0})
    ->Args({1000, 60, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK_MAIN();
