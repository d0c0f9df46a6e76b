#pragma once
// The simulator engine in a thread of the calling program, for tests that want the panel
// in-process (no child process). The thread ends when the object goes out of scope.
//
//     SimThread sim;
//     SimConfig config;
//     config.invite_ms = 20;
//     ASSERT_EQ(sim.start(config, error), 0) << error;   // returns when the panel answers
//     ... open sim.tty() ...
//     sim.command("peek 0000 4");                        // "k480sim ok 66634E00"
//
// Control commands go through a pipe to the engine's loop, so they are safe while it runs.
// A fleet of panels (sim/fleet.h) runs the same way: start(FleetConfig) instead.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/engine.h"
#include "sim/fleet.h"

class SimThread {
public:
    SimThread() = default;
    SimThread(const SimThread &) = delete;
    SimThread &operator=(const SimThread &) = delete;
    ~SimThread() { stop(); }

    // Opens the panel and runs it in a new thread; waits up to timeout_ms for its readiness.
    // Returns 0, or -1 with a message in error.
    int start(const SimConfig &config, std::string &error, int timeout_ms = 10000);
    int start(const FleetConfig &config, std::string &error, int timeout_ms = 10000);
    // Stops the thread (the memory file is saved). Returns the engine's result (0 clean),
    // or -1 when it was not running.
    int stop();
    // Sends a control command; returns its answer line, or "" when none came in time.
    std::string command(const std::string &text, int timeout_ms = 5000);
    // Waits for an output line starting with prefix (lines are kept in order and taken out
    // when matched). Returns it, or "" on time-out.
    std::string wait_line(const std::string &prefix, int timeout_ms);
    const std::string &tty() const { return tty_; }
    const std::string &ready() const { return ready_; }

private:
    std::string take_line(const std::function<bool(const std::string &)> &is_wanted,
                          int timeout_ms);
    int run(const std::function<int(int, const std::function<void(const std::string &)> &)> &loop,
            std::string &error, int timeout_ms);

    SimEngine engine_;
    std::unique_ptr<SimFleet> fleet_;
    std::thread thread_;
    int control_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    bool finished_ = false;
    int result_ = -1;
    std::string tty_, ready_;
};
