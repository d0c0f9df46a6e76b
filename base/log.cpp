#include "base/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

#include "base/options.h"
#include "platform/clock.h"

int last_checkpoint = 0;

namespace {

constexpr size_t kTrace = 100;
constexpr size_t kScreenLine = 80;
constexpr size_t kHistoryText = 512; // a history line keeps this much of its text

TracePoint ring[kTrace];
FILE *errlog = nullptr;
std::string errlog_name;
std::string errlog_folder;
LogScreen screen;
std::deque<LogLine> history;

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

} // namespace

void log_set_screen(const LogScreen &s) {
    screen = s;
}

void log_line(int attr, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = vformat(format, ap);
    va_end(ap);
    if (errlog) {
        fputs(s.c_str(), errlog);
        fputc('\n', errlog);
        fflush(errlog);
    }
    if (history.size() >= (size_t)LOG_HISTORY_LINES) history.pop_front();
    history.push_back({attr, s.substr(0, kHistoryText)});
    if (s.size() > kScreenLine) s.resize(kScreenLine);
    if (screen.line) screen.line(attr, s.c_str());
}

void log_status(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = vformat(format, ap);
    va_end(ap);
    if (s.size() > kScreenLine) s.resize(kScreenLine);
    if (screen.status) screen.status(s.c_str());
}

void log_timed(int attr, const char *text) {
    struct tm t = local_now();
    log_line(attr, "%02d:%02d:%02d - %s", t.tm_hour, t.tm_min, t.tm_sec, text);
}

void trace_point(const char *name, int value) {
    for (size_t i = kTrace - 1; i > 0; i--)
        ring[i] = ring[i - 1];
    ring[0] = {name, value};
}

std::vector<LogLine> log_history() {
    return {history.begin(), history.end()};
}

void log_history_clear() {
    history.clear();
}

std::vector<TracePoint> trace_ring() {
    std::vector<TracePoint> r;
    for (auto &t : ring) {
        if (!t.name) break;
        r.push_back(t);
    }
    return r;
}

void trace_clear() {
    for (auto &t : ring)
        t = {};
}

// --- Error log -----------------------------------------------------------------------------------

int error_log_open() {
    if (errlog && options.noinvite) return 0; // one log for the whole run
    error_log_close(true);
    // A file of that name left by another run (a post-mortem) is never overwritten: the next
    // free number is taken instead.
    unsigned base = (unsigned)(time(nullptr) & 0xFFFF);
    for (unsigned i = 0; i < 16; i++) {
        char name[32];
        snprintf(name, sizeof name, "err%04x.log", (base + i) & 0xFFFF);
        std::string path = errlog_folder + name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        errlog = fdopen(fd, "w");
        if (!errlog) {
            close(fd);
            remove(path.c_str());
            return -1;
        }
        errlog_name = path;
        return 0;
    }
    return -1;
}

void error_log_close(bool remove_file) {
    if (errlog) fclose(errlog);
    errlog = nullptr;
    if (remove_file && !errlog_name.empty()) remove(errlog_name.c_str());
    if (remove_file) errlog_name.clear();
}

void error_log_set_folder(const std::string &folder) {
    errlog_folder = folder;
    if (!errlog_folder.empty() && errlog_folder.back() != '/') errlog_folder += '/';
}

const std::string &error_log_name() {
    return errlog_name;
}

bool error_log_is_open() {
    return errlog != nullptr;
}

void error_log_write(const char *text) {
    if (!errlog || !text) return;
    fputs(text, errlog);
    fflush(errlog);
}

std::string error_log_contents() {
    std::string text;
    if (errlog) fflush(errlog);
    if (FILE *f = errlog_name.empty() ? nullptr : fopen(errlog_name.c_str(), "rb")) {
        char b[4096];
        size_t n;
        while ((n = fread(b, 1, sizeof b, f)) > 0) text.append(b, n);
        fclose(f);
    }
    return text;
}

void error_log_postmortem(const std::string &line) {
    if (!errlog) return;
    fprintf(errlog, "\n------- Посмертное состояние ---------\n%s\n", line.c_str());
    for (size_t i = kTrace; i-- > 0;)
        if (ring[i].name) fprintf(errlog, "%s - %d\n", ring[i].name, ring[i].value);
    fflush(errlog);
}

void error_log_flush() {
    if (errlog) fflush(errlog);
}
