/*
 * Keeps the work log's state in file-level globals. log_line sends each formatted text to the open
 * error log, to the bounded line history and to the registered screen. trace_point pushes named
 * steps into a fixed ring that both post-mortem writers dump. The error log is a FILE stream whose
 * raw descriptor is mirrored in errlog_fd, so the fault path can write with write() alone. Until
 * error_log_open succeeds, every file write is skipped.
 */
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
#include "platform/codepage.h"
#include "platform/stopsignal.h"

int last_checkpoint = 0;

namespace {

constexpr size_t kTrace = 100;
constexpr size_t kScreenLine = 80;
constexpr size_t kHistoryText = 512; // a history line keeps this much of its text

TracePoint ring[kTrace];
FILE *errlog = nullptr;
volatile int errlog_fd = -1; // the descriptor of errlog, for the post-mortem of a fault
std::string errlog_name;
std::string errlog_folder;
LogScreen screen;
std::deque<LogLine> history;

std::string vformat(const char *format, va_list ap) {
    va_list copy;
    // The first vsnprintf consumes its va_list, so the length is measured on a copy and ap stays
    // usable for the real write.
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format error gives an empty text instead of a negative size.
    if (n < 0) return {};
    std::string s((size_t)n, '\0');
    vsnprintf(s.data(), (size_t)n + 1, format, ap);
    return s;
}

// The error log is UTF-8 (it is read with the system's tools); texts inside are CP866.
void write_log_text(const std::string &cp866) {
    std::string utf8 = cp866_to_utf8(cp866);
    fputs(utf8.c_str(), errlog);
}

// Async-signal-safe: writes the CP866 text as UTF-8 with write() alone.
void write_utf8_signal_safe(int fd, const char *cp866) {
    char out[256];
    size_t n = 0;
    for (const char *p = cp866; *p; p++) {
        char32_t u = cp866_to_unicode((unsigned char)*p);
        // Each character takes at most three bytes here. The buffer is sent early once fewer than
        // four bytes are left, so text of any length passes through 256 bytes. Example: U+0410
        // takes the second branch and gives 0xD0 0x90.
        if (n + 4 > sizeof out) {
            [[maybe_unused]] ssize_t w = write(fd, out, n);
            n = 0;
        }
        if (u < 0x80) {
            out[n++] = (char)u;
        } else if (u < 0x800) {
            out[n++] = (char)(0xC0 | (u >> 6));
            out[n++] = (char)(0x80 | (u & 0x3F));
        } else {
            out[n++] = (char)(0xE0 | (u >> 12));
            out[n++] = (char)(0x80 | ((u >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (u & 0x3F));
        }
    }
    [[maybe_unused]] ssize_t w = write(fd, out, n);
}

// Async-signal-safe: the decimal digits of v.
void write_number_signal_safe(int fd, int v) {
    char digits[16];
    size_t n = sizeof digits;
    // Digits fill from the back, and negating through unsigned keeps INT_MIN representable.
    // Stopping at n > 1 leaves a slot for the sign. Example: -42 ends as "-42" starting at
    // digits[13].
    unsigned u = v < 0 ? 0u - (unsigned)v : (unsigned)v;
    do {
        digits[--n] = (char)('0' + u % 10);
        u /= 10;
    } while (u && n > 1);
    if (v < 0) digits[--n] = '-';
    [[maybe_unused]] ssize_t w = write(fd, digits + n, sizeof digits - n);
}

constexpr const char *kPostmortemHead = "\n------- Посмертное состояние ---------\n";

} // namespace

void log_set_screen(const LogScreen &s) {
    screen = s;
}

void log_line(int attr, const char *format, ...) {
    stop_check();
    va_list ap;
    va_start(ap, format);
    std::string s = vformat(format, ap);
    va_end(ap);
    // The file gets the whole, uncut text and is flushed at once, so the line is on disk even if
    // the process dies right after.
    if (errlog) {
        write_log_text(s);
        fputc('\n', errlog);
        fflush(errlog);
    }
    // At the limit the oldest line goes first, so the history never exceeds LOG_HISTORY_LINES.
    // Stored texts are cut to 512 bytes, the screen copy to 80.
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
    stop_check();
    // Moves all 99 older entries one place back and drops the one at index 99, so the newest point
    // is always at index 0 and empty slots stay at the tail.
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
    // Any earlier log of this run is closed and deleted before a new name is chosen.
    error_log_close(true);
    // A file of that name left by another run (a post-mortem) is never overwritten: the next
    // free number is taken instead.
    unsigned base = (unsigned)(time(nullptr) & 0xFFFF);
    // Tries up to 16 consecutive names, wrapping past ffff: a base of 0xfffe tries fffe, ffff,
    // 0000 and so on. Only EEXIST moves on; any other open error returns -1.
    for (unsigned i = 0; i < 16; i++) {
        char name[32];
        snprintf(name, sizeof name, "err%04x.log", (base + i) & 0xFFFF);
        std::string path = errlog_folder + name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        errlog = fdopen(fd, "w");
        // If the stream cannot be made, the just-created empty file is removed so no stray log
        // stays behind.
        if (!errlog) {
            close(fd);
            remove(path.c_str());
            return -1;
        }
        errlog_name = path;
        errlog_fd = fd;
        return 0;
    }
    return -1;
}

void error_log_close(bool remove_file) {
    // The descriptor mirror is cleared before fclose, so the fault path never writes to a
    // descriptor that is being closed.
    errlog_fd = -1;
    if (errlog) fclose(errlog);
    errlog = nullptr;
    if (remove_file && !errlog_name.empty()) remove(errlog_name.c_str());
    // Without removal the name is kept, so error_log_contents can still read the closed file.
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
    // Dumps show raw bytes: control bytes other than the line end become the glyphs the
    // console showed for them, so that the file stays plain text.
    std::string utf8;
    for (const char *p = text; *p; p++)
        utf8_append(utf8, *p == '\n' ? U'\n' : cp866_glyph((unsigned char)*p));
    fputs(utf8.c_str(), errlog);
    fflush(errlog);
}

std::string error_log_contents() {
    std::string text;
    if (errlog) fflush(errlog);
    if (FILE *f = errlog_name.empty() ? nullptr : fopen(errlog_name.c_str(), "rb")) {
        char b[4096];
        size_t n;
        while ((n = fread(b, 1, sizeof b, f)) > 0)
            text.append(b, n);
        fclose(f);
    }
    // Back to CP866, the glyphs of the dumps to their bytes.
    std::string cp866;
    for (size_t pos = 0; pos < text.size();) {
        char32_t u = utf8_next(text, pos);
        unsigned char c = unicode_to_cp866(u);
        // Characters with no CP866 byte become '?'. Only a real U+0000 may give a zero byte.
        cp866.push_back(c || u == 0 ? (char)c : '?');
    }
    return cp866;
}

void error_log_postmortem(const std::string &line) {
    if (!errlog) return;
    write_log_text(kPostmortemHead + line + "\n");
    // Walks from index 99 down, so the trace ring comes out oldest first, skipping empty slots.
    for (size_t i = kTrace; i-- > 0;)
        if (ring[i].name) {
            write_log_text(ring[i].name);
            fprintf(errlog, " - %d\n", ring[i].value);
        }
    fflush(errlog);
}

void error_log_postmortem_signal_safe(const char *line) {
    int fd = errlog_fd;
    if (fd < 0) return;
    write_utf8_signal_safe(fd, kPostmortemHead);
    write_utf8_signal_safe(fd, line);
    write_utf8_signal_safe(fd, "\n");
    for (size_t i = kTrace; i-- > 0;) {
        TracePoint t = ring[i];
        if (!t.name) continue;
        write_utf8_signal_safe(fd, t.name);
        write_utf8_signal_safe(fd, " - ");
        write_number_signal_safe(fd, t.value);
        write_utf8_signal_safe(fd, "\n");
    }
}

void error_log_flush() {
    if (errlog) fflush(errlog);
}
