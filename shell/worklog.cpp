#include "shell/worklog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>

#include "platform/clock.h"

int last_checkpoint = 0;

namespace {

constexpr size_t kHistory = 400;
constexpr size_t kTrace = 100;

std::deque<LogLine> history;
TracePoint ring[kTrace];
FILE *errlog = nullptr;
std::string errlog_name;

std::string vformat(const char *format, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return {};
    std::string s((size_t)n, '\0');
    vsnprintf(s.data(), (size_t)n + 1, format, ap);
    return s;
}

void add_line(int attr, std::string text) {
    if (errlog) {
        fputs(text.c_str(), errlog);
        fputc('\n', errlog);
        fflush(errlog);
    }
    if (text.size() > 80) text.resize(80);
    if (history.size() == kHistory) history.pop_front();
    history.push_back({attr, std::move(text)});
}

} // namespace

void log_line(int attr, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = vformat(format, ap);
    va_end(ap);
    add_line(attr, std::move(s));
}

void log_status(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = vformat(format, ap);
    va_end(ap);
    (void)s;
}

void log_timed(int attr, const char *text) {
    struct tm t = local_now();
    log_line(attr, "%02d:%02d:%02d - %s", t.tm_hour, t.tm_min, t.tm_sec, text);
}

void trace_point(const char *name, int value) {
    for (size_t i = kTrace - 1; i > 0; i--) ring[i] = ring[i - 1];
    ring[0] = {name, value};
}

std::vector<LogLine> log_history() { return {history.begin(), history.end()}; }

std::vector<TracePoint> trace_ring() {
    std::vector<TracePoint> r;
    for (auto &t : ring)
        if (t.name) r.push_back(t);
    return r;
}

int error_log_open() {
    error_log_close(true);
    char name[32];
    snprintf(name, sizeof name, "err%04x.log", (unsigned)(time(nullptr) & 0xFFFF));
    errlog = fopen(name, "w");
    if (!errlog) return -1;
    errlog_name = name;
    return 0;
}

void error_log_close(bool remove_file) {
    if (errlog) fclose(errlog);
    errlog = nullptr;
    if (remove_file && !errlog_name.empty()) remove(errlog_name.c_str());
    if (remove_file) errlog_name.clear();
}

const std::string &error_log_name() { return errlog_name; }
bool error_log_is_open() { return errlog != nullptr; }

void fatal_stop(int code, const char *text) {
    if (text && *text) fprintf(stderr, "%s code %d\n", text, code);
    error_log_close(code == 0 || code == 1);
    exit(code);
}
