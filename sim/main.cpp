// k480sim: a simulated K480 panel on a pseudo-terminal (or dialling a configurator server),
// for demonstrations and for the end-to-end tests of the configurator.
//
// Prints "k480sim ready tty=PATH ... pid=N" on standard output when it answers, and further
// event and control lines there; errors go to standard error. SIGTERM, SIGINT and SIGHUP stop
// it (the memory file is saved), SIGUSR1 saves the memory file. With --panels it is a fleet of
// panels (sim/fleet.h), which says every panel's counts when it stops.
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "sim/engine.h"
#include "sim/sim_options.h"

namespace {

SimEngine *running = nullptr;
SimFleet *running_fleet = nullptr;

void on_stop(int) {
    if (running) sim_request_stop(*running);
    if (running_fleet) fleet_request_stop(*running_fleet);
}

void on_save(int) {
    if (running) sim_request_save(*running);
}

void say(const std::string &line) {
    fprintf(stdout, "%s\n", line.c_str());
    fflush(stdout);
}

void on_signals() {
    struct sigaction sa = {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = on_save;
    sigaction(SIGUSR1, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Many panels in one process (--panels): the counts come at the end.
int run_fleet(const SimArgs &args) {
    SimFleet fleet;
    std::string error;
    if (fleet_open(fleet, args.fleet, error) != 0) {
        fprintf(stderr, "k480sim: %s\n", error.c_str());
        return 1;
    }
    running_fleet = &fleet;
    on_signals();
    int rc = fleet_run(fleet, args.control ? STDIN_FILENO : -1, say);
    running_fleet = nullptr;
    return rc;
}

} // namespace

int main(int argc, char **argv) {
    SimArgs args;
    std::string message;
    int parsed = sim_parse_args(argc, argv, args, message);
    if (parsed != 0) {
        fprintf(parsed > 0 ? stdout : stderr, "%s\n", message.c_str());
        return parsed > 0 ? 0 : 2;
    }
    if (!args.config.loader.make_firmware.empty()) {
        std::string line;
        int made = sim_make_firmware(args.config.loader, line);
        fprintf(made == 0 ? stdout : stderr, "%s\n", line.c_str());
        return made == 0 ? 0 : 1;
    }
    if (args.fleet.panels > 0) return run_fleet(args);
    SimEngine sim;
    std::string error;
    if (sim_open(sim, args.config, error) != 0) {
        fprintf(stderr, "k480sim: %s\n", error.c_str());
        return 1;
    }
    running = &sim;
    on_signals();
    int rc = sim_run(sim, args.control ? STDIN_FILENO : -1, say);
    running = nullptr;
    return rc;
}
