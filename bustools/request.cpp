// The bus request and the requests of the menu items; the key waits and the small windows the
// tools share.
#include <algorithm>
#include <cstdio>

#include "bustools/internal.h"
#include "base/log.h"
#include "device/device.h"
#include "device/device_xchg.h"
#include "link/link.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "protocol/blocks.h"
#include "protocol/exchange.h"
#include "tui/field.h"
#include "tui/keyboard.h"
#include "tui/menu.h"
#include "tui/window.h"

// Shared with the other tool files: the current device, class, context, search sub-address and
// whether the last bus request succeeded.
BusToolsState bus_tools;
// Optional replacements for the firmware file chooser and the key reader; when a hook is empty the
// built-in behaviour is used.
BusToolsHooks bus_tools_hooks;

namespace {

// Filled by bus_body during devXchange and read back by bus_request after it returns, so both must
// run on the same call path.
std::vector<uint8_t> body_reply; // the data of the last bus request's body

// The body of the bus request: the request is the 4 bytes in buffer; a refusal goes back to
// devXchange, which gives the password and asks again.
int bus_body(int, int, std::span<uint8_t> buffer, size_t *length) {
    uint8_t request[4] = {};
    // Takes at most 4 bytes; a shorter buffer leaves the rest of the request zero.
    std::copy_n(buffer.begin(), std::min<size_t>(4, buffer.size()), request);
    uint8_t reply[BUS_REPLY_MAX];
    size_t n = 0;
    body_reply.clear();
    int rc = bus_controller_request(request, reply, &n);
    if (rc == 0) body_reply.assign(reply, reply + n);
    // The reply goes back through body_reply, not through the buffer, so devXchange is told that
    // no data came back.
    if (length) *length = 0;
    return rc;
}

// The body is set for this command only for the duration of the exchange and is then removed, so a
// later devXchange with the same command does not reuse it.
int run_with_body(int command, DevCommandFn body, std::span<uint8_t> buffer, size_t *length) {
    sync_panel_password();
    devxchange_set_body(command, body);
    int rc = devXchange(command, 0, buffer, length);
    devxchange_set_body(command, nullptr);
    return rc;
}

} // namespace

int bus_request(uint8_t sub, uint8_t p1, uint8_t p2, uint8_t device, std::vector<uint8_t> *reply) {
    // done is cleared first so that it reports only this request; it is set again only when rc is
    // 0.
    bus_tools.done = false;
    uint8_t request[4] = {sub, p1, p2, device};
    size_t length = sizeof request;
    body_reply.clear();
    int rc = run_with_body(CMD_BUS_CONTROLLER, bus_body, request, &length);
    // On failure the caller's reply is emptied instead of being given a partial body.
    if (reply) *reply = rc == 0 ? body_reply : std::vector<uint8_t>{};
    if (rc == 0) bus_tools.done = true;
    return rc;
}

int panel_query(int command, const std::vector<uint8_t> &data, std::vector<uint8_t> &reply) {
    // The buffer is at least REPLY_MAX_STORED bytes so that the reply can be longer than the
    // request.
    std::vector<uint8_t> buf(std::max(data.size(), REPLY_MAX_STORED));
    std::copy(data.begin(), data.end(), buf.begin());
    size_t length = data.size();
    sync_panel_password();
    int rc = devXchange(command, 0, buf, &length);
    // The reply is cut to the length devXchange reports, never past the buffer, and is empty on
    // failure.
    reply.assign(buf.begin(),
                 buf.begin() + (ptrdiff_t)(rc == 0 ? std::min(length, buf.size()) : 0));
    return rc;
}

std::string bus_class_text(int cls) {
    const char *name = desc_name(class_types, cls);
    char text[128];
    if (name)
        snprintf(text, sizeof text, "%s", name);
    else
        snprintf(text, sizeof text, "Tип %02X?", (unsigned)cls & 0xFF);
    return text;
}

std::string bus_class_name(int cls) {
    const char *name = desc_name(class_types, cls);
    return name ? name : "???";
}

bool bus_port_chosen() {
    // Port number 0 means no port was chosen; the message is logged and every tool that checks
    // this stops.
    if (link_port_number != 0) return true;
    log_timed(ATTR_ERROR, "не выбран порт подключения");
    return false;
}

// Values of the menu items: 0 general reset; 1 reset alarms; 2 and 3 programming mode off and
// on; 17 delete every binding; 18, 21, 22 the sub-command of that number; 65 the reset with
// the address loop's power off; 101..200 delete the binding of zone value - 101; 1000 and 1001
// the detector state indication on and off; 4096 and above identify the address value - 4096
// (with the current search sub-address). The device is the current one (identify: the
// address). Other values do nothing.
int bus_simple_command(int value) {
    uint8_t sub = 0, p1 = 0, p2 = 0, device = (uint8_t)bus_tools.device;
    if (value == 0)
        sub = BUS_RESET;
    else if (value == 1)
        sub = BUS_RESET_ALARMS, p1 = 255;
    else if (value == 2 || value == 3)
        sub = BUS_PROGRAMMING, p1 = (uint8_t)(value - 2);
    else if (value == 17)
        sub = BUS_UNBIND;
    else if (value == 18 || value == 21 || value == 22)
        sub = (uint8_t)value;
    else if (value == 65)
        sub = BUS_POWER_RESET;
    else if (value >= 101 && value <= 200)
        sub = BUS_UNBIND, p1 = (uint8_t)(value - 100);
    else if (value == 1000 || value == 1001)
        sub = BUS_INDICATION, p1 = (uint8_t)(value == 1000 ? 9 : 10), p2 = 255;
    else if (value >= 4096 && value < 4096 + 256)
        sub = BUS_IDENTIFY, p1 = (uint8_t)bus_tools.search_sub, device = (uint8_t)(value - 4096);
    else
        return 0;
    bus_tools.done = false;
    // An identify request logs nothing here, since its answer is printed by its caller.
    if (bus_request(sub, p1, p2, device) == 0 && sub != BUS_IDENTIFY)
        log_timed(ATTR_NORMAL, "Выполнено!");
    return 0;
}

int bus_version(int device) {
    std::vector<uint8_t> reply;
    if (bus_request(BUS_VERSION, 0, 0, (uint8_t)device, &reply) != 0) return 0;
    std::string text = panel_text(reply, reply.size());
    log_line(ATTR_NORMAL, "%d: версия прошивки: %s", device, text.c_str());
    return 0;
}

int bus_wait_key(int ms) {
    // A hook, when set, takes over key reading entirely.
    if (bus_tools_hooks.wait_key) return bus_tools_hooks.wait_key(ms);
    int timed_out = 0;
    int key = w4_read_key_timeout(0, ms, &timed_out);
    // A timeout or read error is returned as 0, so callers cannot tell it from no key.
    return timed_out || key < 0 ? 0 : key;
}

bool bus_esc_waiting() {
    if (bus_tools_hooks.wait_key) return bus_tools_hooks.wait_key(0) == K4_ESC;
    // The waiting key is consumed even when it is not Esc, so a key other than Esc pressed during
    // a long operation is lost.
    if (!w4_key_waiting()) return false;
    return w4_read_key() == K4_ESC;
}

int bus_form(int top, int left, int bottom, int right, const char *border, int border_attr,
             const char *title, int title_attr, const char *footer, int attr) {
    // On failure -1 is returned and no border, title or popup is applied.
    int win = w4_create(top, left, bottom, right);
    if (win < 0) return -1;
    w4_set_border(border, border_attr);
    w4_set_title(0, -1, title, title_attr);
    if (footer) w4_set_footer(footer, title_attr);
    w4_attr(attr);
    w4_popup();
    w4_show(win);
    w4_clear(0);
    return win;
}

void bus_form_close(int window, int prev) {
    w4_hide(window);
    w4_close(window);
    // The previous selection is restored only when there was one and it is not the window just
    // closed.
    if (prev >= 0 && prev != window) w4_select(prev);
}

void bus_int_field(int row, int col, const char *label, int *value, const char *picture,
                   const char *help) {
    w4_write(row, col, label);
    // The input field starts right after the label, so the label's length sets the field's column.
    g4_add_int(row, col + (int)std::string(label).size(), value);
    g4_set_picture(picture);
    if (help) g4_set_message(help);
}

bool bus_read_form(const std::function<bool()> &accept) {
    // The first key comes from g4_read and each later one from g4_resume, so the fields are edited
    // again after a rejected F10.
    for (int key = g4_read();; key = g4_resume()) {
        // Esc or a read error cancels the form; F10 closes it only when accept agrees, and any
        // other key goes on reading.
        if (key == K4_ESC || key < 0) return false;
        if (key == K4_F10 && accept()) return true;
    }
}

int bus_number_dialog(int top, int left, int bottom, int right, const char *title,
                      const char *label, const char *help,
                      const std::function<std::string(int)> &problem) {
    int prev = w4_select(-1);
    int win = bus_form(top, left, bottom, right, W4_BORDER_SINGLE, BUS_ATTR_MAIN, title,
                       BUS_ATTR_MAIN | 8, " F10 - сохранить, ESC - отменить ", BUS_ATTR_MAIN);
    if (win < 0) return -1;
    int number = 0;
    g4_set_attr(BUS_ATTR_ERROR);
    bus_int_field(1, 2, label, &number, "999", help);
    g4_release(0);
    // Each F10 checks the number; a message is shown in a box and the form stays open until it
    // passes or Esc is pressed.
    bool ok = bus_read_form([&] {
        std::string why = problem(number);
        if (!why.empty()) bus_error_box({why});
        return why.empty();
    });
    g4_release(1);
    bus_form_close(win, prev);
    // -1 means cancelled or the window could not be made, so callers cannot receive -1 as a
    // number.
    return ok ? number : -1;
}

void bus_error_box(const std::vector<std::string> &lines) {
    w4_message_box_lines(" Ошибка! ", lines);
}

int bus_new_menu(const char *title) {
    int menu = w4_create(-1, -1, -1, -1);
    if (menu < 0) return -1;
    w4_set_border(W4_BORDER_SINGLE, BUS_ATTR_MAIN);
    if (title) w4_set_title(0, -1, title, BUS_ATTR_MAIN | 8);
    n4_colours(BUS_ATTR_MAIN, BUS_ATTR_SELECTED);
    // Both Esc and Ctrl-C leave the menu; bus_survey treats Ctrl-C as a request to rebuild it.
    n4_exit_keys(K4_ESC, K4_CTRL('C'), 0, 0);
    return menu;
}

int bus_add_item(const char *text, int (*action)(int), int value, const char *help) {
    int item = n4_add_item(text);
    if (item < 0) return -1;
    // The action's result is dropped and the busy indicator is ended after every action, so
    // actions need not end it themselves.
    n4_set_action([action](int v) {
        action(v);
        busy_indicator_end();
        return 0;
    });
    n4_set_value(value);
    if (help) n4_set_message(help);
    return item;
}

void bus_add_line(const char *text) {
    int item = n4_add_item(text);
    // A skipped item is shown but cannot be selected, which makes it a heading or divider line.
    if (item >= 0) n4_skip(item, 1);
}
