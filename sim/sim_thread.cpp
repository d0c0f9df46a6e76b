/*
 * Runs one panel engine or a fleet of panels on a background thread, and lets the calling test
 * drive it through a pipe and a queue of output lines. start opens the engine or fleet, then run
 * creates the control pipe, launches the loop and blocks until a line starting "k480sim ready"
 * arrives, taking the tty path from it. The loop's lines are appended to lines_ under mutex_ and
 * signalled on changed_; take_line removes the first wanted one, and command writes to the pipe,
 * then waits for an ok or error answer. stop asks the engine or fleet to end, joins the thread and
 * closes both pipe ends.
 */
#include "sim/sim_thread.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int SimThread::start(const SimConfig &config, std::string &error, int timeout_ms) {
    if (thread_.joinable()) return error = "already running", -1;
    if (sim_open(engine_, config, error) != 0) return -1;
    return run([this](int control, const auto &say) { return sim_run(engine_, control, say); },
               error, timeout_ms);
}

int SimThread::start(const FleetConfig &config, std::string &error, int timeout_ms) {
    if (thread_.joinable()) return error = "already running", -1;
    // fleet_ is created only here, so its being set is what makes stop call fleet_request_stop
    // rather than sim_request_stop.
    fleet_ = std::make_unique<SimFleet>();
    if (fleet_open(*fleet_, config, error) != 0) return -1;
    return run([this](int control, const auto &say) { return fleet_run(*fleet_, control, say); },
               error, timeout_ms);
}

int SimThread::run(
    const std::function<int(int, const std::function<void(const std::string &)> &)> &loop,
    std::string &error, int timeout_ms) {
    // The loop reads commands from control_[0] and command writes to control_[1]; O_CLOEXEC keeps
    // both ends from being inherited across exec.
    if (pipe2(control_, O_CLOEXEC) != 0) return error = strerror(errno), -1;
    thread_ = std::thread([this, loop] {
        int rc = loop(control_[0], [this](const std::string &line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
            changed_.notify_all();
        });
        // finished_ is set under the same lock as the lines, so a take_line already waiting wakes
        // and returns "" at once instead of sitting out its whole timeout.
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = rc;
        finished_ = true;
        changed_.notify_all();
    });
    ready_ = wait_line("k480sim ready", timeout_ms);
    if (ready_.empty()) {
        error = "the simulator did not get ready";
        stop();
        return -1;
    }
    size_t at = ready_.find(" tty=");
    // For "k480sim ready tty=/dev/pts/5 x" this takes "/dev/pts/5"; with no space after it, find
    // gives npos, and substr takes the rest of the line.
    if (at != std::string::npos) tty_ = ready_.substr(at + 5, ready_.find(' ', at + 5) - at - 5);
    return 0;
}

int SimThread::stop() {
    if (!thread_.joinable()) return -1;
    if (fleet_)
        fleet_request_stop(*fleet_);
    else
        sim_request_stop(engine_);
    thread_.join();
    for (int &fd : control_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    return result_;
}

// Waits for the first kept line that is_wanted accepts, takes it out and returns it ("" on
// time-out or when the engine has ended).
std::string SimThread::take_line(const std::function<bool(const std::string &)> &is_wanted,
                                 int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    auto match = [&] {
        for (auto it = lines_.begin(); it != lines_.end(); ++it)
            if (is_wanted(*it)) {
                found = *it;
                lines_.erase(it);
                return true;
            }
        return finished_;
    };
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), match);
    return found;
}

std::string SimThread::wait_line(const std::string &prefix, int timeout_ms) {
    return take_line([&](const std::string &l) { return l.compare(0, prefix.size(), prefix) == 0; },
                     timeout_ms);
}

std::string SimThread::command(const std::string &text, int timeout_ms) {
    std::string line = text + "\n";
    if (control_[1] < 0 || write(control_[1], line.data(), line.size()) != (ssize_t)line.size())
        return "";
    return take_line(
        [](const std::string &l) {
            return l.rfind("k480sim ok", 0) == 0 || l.rfind("k480sim error", 0) == 0;
        },
        timeout_ms);
}
