// The work log for the fuzz targets: the protocol window and the error log are not needed.
// With K480_FUZZ_LOG set, the lines go to stderr (CP866 texts as they are).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "shell/worklog.h"

int last_checkpoint = 0;
void log_line(int, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    char buf[256];
    vsnprintf(buf, sizeof buf, format, ap); // formats are still exercised
    va_end(ap);
    static const bool shown = getenv("K480_FUZZ_LOG") != nullptr;
    if (shown) fprintf(stderr, "log: %s\n", buf);
}
void log_status(const char *, ...) {}
void log_timed(int, const char *) {}
void trace_point(const char *, int) {}
void fatal_stop(int code, const char *) {
    exit(code);
}
std::vector<LogLine> log_history() {
    return {};
}
std::vector<TracePoint> trace_ring() {
    return {};
}
static std::string name = "fuzz.log";
int error_log_open() {
    return 0;
}
void error_log_close(bool) {}
const std::string &error_log_name() {
    return name;
}
bool error_log_is_open() {
    return true;
}
void error_log_write(const char *) {}
