// Clipboard: the internal clipboard, the queue of pasted characters and the terminal's
// clipboard (OSC 52).
#include "tui/clipboard.h"

#include <cstring>
#include <deque>

#include "platform/codepage.h"
#include "platform/terminal.h"

namespace {

constexpr int PASTE_MAX = 199;

std::string clip;
std::deque<unsigned char> queue;

std::string base64(std::string_view in) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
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

}  // namespace

std::string clipboard_osc52(std::string_view cp866) {
    return "\x1b]52;c;" + base64(cp866_to_utf8(cp866)) + "\x07";
}

int clipboard_copy(const char *text, int length) {
    if (!text || length < 0) return -1;
    clip.assign(text, strnlen(text, (size_t)length));
    term_send(clipboard_osc52(clip));
    return 0;
}

int clipboard_paste() {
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

int clipboard_queued() { return (int)queue.size(); }
void clipboard_clear_queue() { queue.clear(); }
const std::string &clipboard_text() { return clip; }
