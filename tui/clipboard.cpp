// Clipboard: the internal clipboard, the queue of pasted characters and the terminal's
// clipboard (OSC 52).
#include "tui/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/terminal.h"

namespace {

constexpr int PASTE_MAX = 199;

constexpr int HELPER_MS = 1000;          // longest wait for a clipboard program
constexpr size_t SYSTEM_TEXT_MAX = 4096; // bytes read from the system clipboard

std::string clip;
std::deque<unsigned char> queue;

extern "C" char **environ;

// Runs a clipboard program (no shell; found on PATH) with the input on its standard input and,
// when output is given, reads at most SYSTEM_TEXT_MAX bytes of its standard output. Waits at
// most HELPER_MS in poll(); a program that takes longer is killed. Returns 0 when it ran and
// ended with status 0, else -1.
int run_helper(const char *const argv[], std::string_view input, std::string *output) {
    int in[2], out[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0) return -1;
    if (output && pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    if (output)
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    if (output) close(out[1]);
    if (rc != 0) {
        close(in[1]);
        if (output) close(out[0]);
        return -1;
    }
    // A program that ends before reading everything must not stop us with SIGPIPE.
    fcntl(in[1], F_SETFL, O_NONBLOCK); // writes never block past the deadline
    struct sigaction ign {
    }, old{};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &old);
    int64_t deadline = mono_ms() + HELPER_MS;
    size_t sent = 0;
    bool ok = true;
    while (sent < input.size() && ok) {
        struct pollfd p = {in[1], POLLOUT, 0};
        int left = (int)(deadline - mono_ms());
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            ok = false;
            break;
        }
        ssize_t w = write(in[1], input.data() + sent, input.size() - sent);
        if (w < 0)
            ok = errno == EINTR || errno == EAGAIN;
        else
            sent += (size_t)w;
    }
    close(in[1]);
    sigaction(SIGPIPE, &old, nullptr);
    if (output) {
        char buf[512];
        while (ok) {
            struct pollfd p = {out[0], POLLIN, 0};
            int left = (int)(deadline - mono_ms());
            if (left <= 0 || poll(&p, 1, left) <= 0) {
                ok = false;
                break;
            }
            ssize_t r = read(out[0], buf, sizeof buf);
            if (r == 0) break;
            if (r < 0) {
                ok = errno == EINTR || errno == EAGAIN;
                continue;
            }
            if (output->size() < SYSTEM_TEXT_MAX)
                output->append(buf, std::min((size_t)r, SYSTEM_TEXT_MAX - output->size()));
        }
        close(out[0]);
    }
    int status = 0;
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) return -1;
        if (mono_ms() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        poll(nullptr, 0, 10);
    }
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

// The system clipboard programs for the display that is there, or none.
bool have_wayland() {
    return getenv("WAYLAND_DISPLAY") != nullptr;
}
bool have_x11() {
    return getenv("DISPLAY") != nullptr;
}

void system_copy(const std::string &utf8) {
    static const char *const wl[] = {"wl-copy", nullptr};
    static const char *const xc[] = {"xclip", "-selection", "clipboard", "-i", nullptr};
    if (have_wayland() && run_helper(wl, utf8, nullptr) == 0) return;
    if (have_x11()) run_helper(xc, utf8, nullptr);
}

// The system clipboard's text (UTF-8); false when no clipboard program answered.
bool system_paste(std::string &utf8) {
    static const char *const wl[] = {"wl-paste", "-n", nullptr};
    static const char *const xc[] = {"xclip", "-selection", "clipboard", "-o", nullptr};
    utf8.clear();
    if (have_wayland() && run_helper(wl, {}, &utf8) == 0) return true;
    utf8.clear();
    return have_x11() && run_helper(xc, {}, &utf8) == 0;
}

std::string base64(std::string_view in) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v =
            (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    if (i < in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        if (i + 1 < in.size()) v |= (unsigned char)in[i + 1] << 8;
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += i + 1 < in.size() ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace

std::string clipboard_osc52(std::string_view cp866) {
    return "\x1b]52;c;" + base64(cp866_to_utf8(cp866)) + "\x07";
}

int clipboard_copy(const char *text, int length) {
    if (!text || length < 0) return -1;
    clip.assign(text, strnlen(text, (size_t)length));
    term_send(clipboard_osc52(clip));
    if (term_is_open() && !term_is_memory()) system_copy(cp866_to_utf8(clip));
    return 0;
}

int clipboard_paste() {
    // With a display, the system clipboard is the source (it may hold what another program
    // copied); the internal clipboard otherwise.
    std::string utf8;
    if (term_is_open() && !term_is_memory() && system_paste(utf8)) clip = utf8_to_cp866(utf8);
    int n = 0;
    for (unsigned char c : clip) {
        if (n >= PASTE_MAX) break;
        n++;
        if (c < 32 || c == 127) continue;
        queue.push_back(c);
    }
    return (int)queue.size();
}

int clipboard_next_key() {
    if (queue.empty()) return 0;
    int k = queue.front();
    queue.pop_front();
    return k;
}

int clipboard_queued() {
    return (int)queue.size();
}
void clipboard_clear_queue() {
    queue.clear();
}
const std::string &clipboard_text() {
    return clip;
}
