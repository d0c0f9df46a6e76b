#include "shell/devicehooks.h"

#include <algorithm>
#include <cstdio>

#include "bustools/bustools.h"
#include "device/device.h"
#include "device/device_ui.h"
#include "firmware/firmware.h"
#include "protocol/exchange.h"
#include "shell/password_window.h"
#include "link/link.h"
#include "platform/codepage.h"
#include "shell/filecmd.h"
#include "shell/mainmenu.h"
#include "shell/remote_screens.h"
#include "shell/shell.h"
#include "shell/worklog.h"
#include "tui/field.h"
#include "tui/keyboard.h"
#include "tui/progress.h"
#include "tui/window.h"

namespace {

// The rows between the bar and the protocol window.
constexpr int kViewTop = 2;
constexpr int kViewBottom = 27;

int view_window = -1;
int view_rows = 0, view_cols = 0;
std::string view_title, view_footer;
int progress_slot = -1;
long progress_done = 0;
int spinner = 0;

int ask_box(const std::string &title, const std::vector<std::string> &lines) {
    int key = w4_message_box_lines(title.c_str(), lines);
    return key > 0 && key < 256 ? cp866_upper((unsigned char)key) : key;
}

int wait_key_ms(int ms) {
    int timed_out = 0;
    int key = w4_read_key_timeout(0, ms, &timed_out);
    return timed_out || key < 0 ? 0 : key;
}

void progress_open(const std::string &title, int steps) {
    if (progress_slot >= 0) w4_progress_close(progress_slot);
    progress_done = 0;
    progress_slot =
        steps > 0 ? w4_progress_open(steps, title.c_str(), ATTR_MAIN, -1, -1, -1, -1) : -1;
}

void progress_step() {
    if (progress_slot >= 0) w4_progress_step(++progress_done, progress_slot);
}

void progress_close() {
    if (progress_slot >= 0) w4_progress_close(progress_slot);
    progress_slot = -1;
}

// A centred form window with a double border, title and footer; shown and current.
int form_window(int rows, int cols, const char *title, const char *footer) {
    int top = (TERM_ROWS - rows - 2) / 2, left = (TERM_COLS - cols - 2) / 2;
    int win = w4_create(top, left, top + rows + 1, left + cols + 1);
    if (win < 0) return -1;
    w4_set_border(W4_BORDER_DOUBLE, ATTR_MAIN);
    w4_set_title(0, -1, title, ATTR_MAIN | 8);
    if (footer) w4_set_footer(footer, ATTR_MAIN | 8);
    w4_attr(ATTR_MAIN);
    w4_popup();
    w4_show(win);
    return win;
}

void form_close(int win) {
    w4_select(win);
    g4_release(1);
    w4_hide(win);
    w4_close(win);
}

// The recipients' cipher keys: five fields of 32 hexadecimal characters. The keys are secrets:
// the fields show '*' (a pasted or typed key is not shown on the screen). Returns 1 (F10,
// every filled key complete and at least one filled), 2 (F2: the factory keys) or 0 (Esc).
int cipher_keys_form(std::vector<std::string> &keys) {
    constexpr const char *kPicture = "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH";
    int prev = w4_select(-1);
    int win =
        form_window(7, 40, " Ключи шифрования получателей ", " F10 - записать, ESC - отменить ");
    if (win < 0) return 0;
    std::vector<std::string> text(5);
    g4_set_attr(0x70 | G4_PASSWORD);
    for (int i = 0; i < 5; i++) {
        char label[8];
        snprintf(label, sizeof label, "%d:", i + 1);
        w4_write(i, 2, label);
        text[(size_t)i] = i < (int)keys.size() ? keys[(size_t)i] : "";
        g4_add_string(i, 5, &text[(size_t)i]);
        g4_set_picture(kPicture);
        g4_set_message("Введите 32 символа ключа или скопируйте их из буфера обмена");
        g4_set_key_reader(clipboard_key_reader, 0);
    }
    w4_write(6, 2, "F2 - восстановить заводские ключи");
    g4_release(0);
    // Each key that ends a read is decided on before the form is read again: the form reads
    // no key after the one that closes it.
    int result = -1;
    int key = g4_read();
    for (;;) {
        if (key == K4_ESC || key < 0)
            result = 0;
        else if (key == K4_F2)
            result = 2;
        else if (key == K4_F10) {
            bool filled = false, whole = true;
            for (auto &t : text) {
                g4_trim(t);
                filled = filled || !t.empty();
                whole = whole && (t.empty() || t.size() == 32);
            }
            if (filled && whole) result = 1;
        }
        if (result >= 0) break;
        key = g4_resume();
    }
    form_close(win);
    w4_select(prev);
    if (result == 1) keys = text;
    return result;
}

// The panel's serial number: 13 digits. Returns true with them on F10, false on Esc.
bool serial_number_form(std::string &digits) {
    int prev = w4_select(-1);
    int win = form_window(1, 30, " Серийный номер ", nullptr);
    if (win < 0) return false;
    std::string text = digits;
    g4_set_attr(0x70);
    g4_add_string(0, 8, &text);
    g4_set_picture("9999999999999");
    g4_set_message("Введите ровно 13 цифр (12 + контрольная) серийного номера");
    g4_release(0);
    int key = g4_read();
    while (key != K4_ESC && key != K4_F10 && key >= 0)
        key = g4_resume();
    form_close(win);
    w4_select(prev);
    if (key != K4_F10) return false;
    g4_trim(text);
    digits = text;
    return true;
}

// A small pop-up menu below the bar. Returns the chosen position (0-based), -1 for Esc.
int choose_menu(const std::string &title, const std::vector<std::string> &items) {
    constexpr int kPicked = 0x10000; // item values above every key code
    int prev = w4_select(-1);
    int menu = w4_create(-1, -1, -1, -1);
    if (menu < 0) return -1;
    w4_set_border(W4_BORDER_SINGLE, ATTR_MAIN);
    w4_set_title(0, -1, title.c_str(), ATTR_MAIN | 8);
    n4_colours(ATTR_MAIN, ATTR_SELECTED);
    n4_exit_keys(K4_ESC, 3, 0, 0);
    for (size_t i = 0; i < items.size(); i++) {
        n4_add_item(items[i].c_str());
        n4_set_value(kPicked + (int)i);
    }
    int width = (int)title.size();
    for (auto &it : items)
        width = std::max(width, (int)it.size() + 2);
    n4calc(menu, kViewTop, std::max(0, (TERM_COLS - width - 2) / 2));
    int r = n4_activate(menu);
    w4_close(menu);
    w4_select(prev);
    return r >= kPicked && r < kPicked + (int)items.size() ? r - kPicked : -1;
}

// The release step of fatal_stop: hang up a remote call, stop the server, close the port.
void release_link() {
    if (link_mode == LINK_MODE_CALL && link_hooks.hang_up) link_hooks.hang_up(true);
    if (link_is_server() && link_hooks.stop_server) link_hooks.stop_server();
    if (link_port.is_open()) link_port.close();
}

// The save dialog of the configuration image file (kind 3, "*.cfg").
bool image_save_dialog(const std::string &proposed, std::string &chosen) {
    ChosenPath path;
    if (ask_save_file(3, "Сохранить образ конфигурации K480 в файл", proposed, path) != 0)
        return false;
    chosen = path.native;
    return true;
}

// The peripheral firmware file of the bus tools (kind 4, "*.bin").
int choose_peripheral_firmware(std::string &native, std::string &shown) {
    ChosenPath path;
    if (choose_file(4, path) != 0) return 1;
    native = path.native;
    shown = path.shown;
    return 0;
}

// The serial number for the connection; a password step it needs offers the
// configuration's password first.
std::string serial_number_of_panel() {
    bool ok = false;
    sync_panel_password();
    return read_serial_number(&ok);
}

} // namespace

void device_view_show(const DeviceView &v) {
    int width = std::max((int)v.title.size(), (int)v.footer.size());
    for (auto &l : v.lines)
        width = std::max(width, (int)l.size() + 1);
    int cols = std::min(width + 1, TERM_COLS - 2);
    int rows = std::clamp((int)v.lines.size(), 1, kViewBottom - kViewTop - 1);
    // The frame is drawn when the window is shown: a new size, title or footer makes it anew.
    if (view_window >= 0 && (rows != view_rows || cols != view_cols || v.title != view_title ||
                             v.footer != view_footer))
        device_views_close();
    int prev = w4_select(-1);
    if (view_window < 0) {
        int left = (TERM_COLS - cols - 2) / 2;
        view_window = w4_create(kViewTop, left, kViewTop + rows + 1, left + cols + 1);
        if (view_window < 0) return;
        view_rows = rows;
        view_cols = cols;
        view_title = v.title;
        view_footer = v.footer;
        w4_set_border(W4_BORDER_SINGLE, ATTR_MAIN);
        w4_attr(ATTR_MAIN);
        w4_popup();
    }
    w4_select(view_window);
    w4_set_title(0, -1, v.title.c_str(), ATTR_MAIN | 8);
    w4_set_footer(v.footer.c_str(), ATTR_MAIN | 8);
    w4_show(view_window);
    w4_clear(0);
    for (int r = 0; r < rows && r < (int)v.lines.size(); r++)
        w4_write_n(r, 1, v.lines[(size_t)r].data(),
                   std::min((int)v.lines[(size_t)r].size(), cols - 1));
    for (const DeviceViewSpan &sp : v.spans) {
        if (sp.line < 0 || sp.line >= rows || sp.line >= (int)v.lines.size() || sp.col < 0)
            continue;
        const std::string &l = v.lines[(size_t)sp.line];
        int n = std::min({sp.length, (int)l.size() - sp.col, cols - 1 - sp.col});
        if (n > 0) w4_write_attr(sp.line, 1 + sp.col, l.data() + sp.col, n, sp.attr);
    }
    if (prev >= 0 && prev != view_window) w4_select(prev);
}

void device_view_show(const std::string &title, const std::vector<std::string> &lines) {
    DeviceView v;
    v.title = title;
    v.lines = lines;
    device_view_show(v);
}

void device_views_close() {
    if (view_window < 0) return;
    w4_hide(view_window);
    w4_close(view_window);
    view_window = -1;
}

n4_callback device_action(int (*command)(int value)) {
    return [command](int value) {
        command(value);
        device_views_close();
        progress_close();
        busy_spinner_end();
        return 0;
    };
}

void busy_spinner_step() {
    static const char marks[] = {'|', '/', '-', '\\'};
    log_window_corner(log_window.get(), marks[spinner]);
    spinner = (spinner + 1) % 4;
}

void busy_spinner_end() {
    spinner = 0; // the next busy spell starts from the first mark
    log_window_corner(log_window.get(), 0);
}

// The file choice of the firmware and audio bank commands.
static int choose_send_file(int kind, std::string &native, std::string &shown) {
    ChosenPath path;
    if (choose_file(kind, path) != 0) return 1;
    native = path.native;
    shown = path.shown;
    return 0;
}

void shell_device_hooks() {
    firmware_hooks.choose_file = choose_send_file;
    firmware_hooks.screen_covered = [](bool covered) {
        log_window_cover(log_window.get(), covered);
    };
    device_ui.ask = ask_box;
    device_ui.set_title = [](const std::string &t) { set_console_title(t.c_str()); };
    device_ui.file_changed_prompt = file_changed_prompt;
    device_ui.wait_key = wait_key_ms;
    device_ui.view = [](const DeviceView &v) { device_view_show(v); };
    device_ui.view_close = device_views_close;
    device_ui.save_file_dialog = image_save_dialog;
    device_ui.cipher_keys_form = cipher_keys_form;
    device_ui.serial_number_form = serial_number_form;
    device_ui.choose = choose_menu;
    device_ui.progress_open = progress_open;
    device_ui.progress_step = progress_step;
    device_ui.progress_close = progress_close;
    link_hooks.busy_step = busy_spinner_step;
    link_hooks.busy_end = busy_spinner_end;
    link_hooks.serial_number = serial_number_of_panel;
    bus_tools_hooks.choose_firmware_file = choose_peripheral_firmware;
    protocol_set_password_prompt(password_window);
    remote_screens_install();
    exit_add_release(release_link);
}
