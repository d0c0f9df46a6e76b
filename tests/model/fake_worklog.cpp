/*
 * Gives the model's tests in-memory versions of the logging calls and the shared option globals.
 * log_line formats each line and appends it to fake_log, fake_reset empties the log and the boxes
 * and routes model boxes to catch_box, and error_log_open fails while fake_error_log_fails is set.
 */
#include "fake_worklog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "model/config.h"
#include "shell/options.h"
#include "shell/worklog.h"

std::vector<std::string> fake_log;
bool fake_error_log_fails = false;
std::vector<std::string> fake_boxes;

ProgramOptions options;
int expert_level = 0;
int factory_level = 0;

namespace {
// Set by the last error_log_open: a failed open also makes the log read as closed.
bool log_open = false;

void catch_box(const char *title, const std::vector<std::string> &lines) {
    std::string s = title;
    for (auto &l : lines) s += "|" + l;
    fake_boxes.push_back(s);
}
}  // namespace

void fake_reset() {
    fake_log.clear();
    fake_boxes.clear();
    model_box_hook = catch_box;
}

bool fake_logged(const std::string &part) {
    for (auto &l : fake_log)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

void log_line(int, const char *format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    // Lines longer than the buffer are cut to 511 characters.
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    fake_log.push_back(buf);
}

void trace_point(const char *, int) {}

void fatal_stop(int, const char *text) {
    fprintf(stderr, "fatal_stop: %s\n", text ? text : "");
    abort();
}

int error_log_open() {
    log_open = !fake_error_log_fails;
    return log_open ? 0 : -1;
}

bool error_log_is_open() { return log_open; }
