/*
 * Provides the screens for remote calls and for the configurator server. remote_screens_install
 * plugs them into remote_call_ui, server_link_ui and link_hooks before the remote-call and
 * server-link modules install themselves. Each screen saves the current window, makes its own, and
 * makes the saved window current again on leaving. The forms are first read with g4_read and,
 * after g4_release(0), read again with g4_resume until an accepting key or Esc ends them.
 */
#include "shell/remote_screens.h"

#include <algorithm>
#include <cstdio>

#include "link/link.h"
#include "model/config.h"
#include "platform/codepage.h"
#include "platform/keycodes.h"
#include "protocol/remote_call.h"
#include "protocol/server_link.h"
#include "shell/mainmenu.h"
#include "tui/field.h"
#include "tui/menu.h"
#include "tui/window.h"

namespace {

// A centred window with a double border and its title; shown and current. Returns it, or -1.
int dialog_window(int rows, int cols, const char *title) {
    // Example with 2 rows and 40 columns on a 25×80 console: top is (25-4)/2=10 and left is
    // (80-42)/2=19, so the bordered window spans rows 10..13.
    int top = (w4_console_rows() - rows - 2) / 2, left = (w4_console_cols() - cols - 2) / 2;
    int win = w4_create(top, left, top + rows + 1, left + cols + 1);
    if (win < 0) return -1;
    w4_popup();
    w4_attr(ATTR_MAIN);
    w4_set_border(W4_BORDER_DOUBLE, ATTR_MAIN);
    w4_set_title(0, -1, title, ATTR_MAIN | 8);
    w4_show(win);
    return win;
}

void dialog_close(int win, int previous) {
    // The dialog is made current again before its fields are released and the window is closed;
    // the previous window is selected last.
    w4_select(win);
    g4_release(1);
    w4_hide(win);
    w4_close(win);
    if (previous >= 0) w4_select(previous);
}

bool server_configured() {
    return ecfg_server_present;
}

} // namespace

int configured_number() {
    // Returns -1 when no configuration is loaded (config_state 0) or the configuration has no file
    // name; otherwise returns the configuration's device number.
    if (config_state == 0 || config_file_name.empty()) return -1;
    return general_settings.id;
}

// The numbers are zero-padded to four digits, for example panel 17 and configured 5 give "0017"
// and "0005".
std::vector<std::string> other_device_lines(unsigned panel, unsigned configured) {
    char first[64], second[64];
    snprintf(first, sizeof first, "Подключилось устройство %04u,", panel);
    snprintf(second, sizeof second, "а открыта конфигурация устройства %04u.", configured);
    return {first, second, "Продолжить (Y или Д)?"};
}

int remote_access_menu(const std::vector<std::string> &items) {
    constexpr int kPicked = 0x10000; // item values above every key code
    int previous = w4_select(-1);
    int menu = w4_create(-1, -1, -1, -1);
    if (menu < 0) return -1;
    w4_set_border(W4_BORDER_DOUBLE, ATTR_MAIN);
    n4_colours(ATTR_MAIN, ATTR_SELECTED);
    n4_exit_keys(K4_ESC, 0, 0, 0);
    std::vector<std::string> head = {"Выберите вызываемое устройство или",
                                     "нажмите Esc для отказа от соединения", ""};
    // The width is the longest line, header included, and it centres the menu: a 40-wide line on
    // 80 columns gives (80-40-4)/2=18.
    int width = 0;
    for (const std::string &t : head) {
        int item = n4_add_item(t.c_str());
        // The header lines are disabled and skipped, so the cursor lands only on devices.
        n4_item_attr(item, ATTR_DISABLED);
        n4_skip(item, 1);
        width = std::max(width, (int)t.size());
    }
    int first = -1;
    for (size_t i = 0; i < items.size(); i++) {
        int item = n4_add_item(items[i].c_str());
        n4_set_value(kPicked + (int)i);
        if (first < 0) first = item;
        width = std::max(width, (int)items[i].size());
    }
    if (first >= 0) n4_set_start(first);
    n4calc(menu, 3, std::max(0, (w4_console_cols() - width - 4) / 2));
    int r = n4_activate(menu);
    w4_hide(menu);
    w4_close(menu);
    if (previous >= 0) w4_select(previous);
    // Esc or any other result outside the picked values gives -1; otherwise the index into items
    // is returned.
    return r >= kPicked && r < kPicked + (int)items.size() ? r - kPicked : -1;
}

int remote_access_entry(std::string &phone, std::string &password) {
    int previous = w4_select(-1);
    int win = dialog_window(2, 40, " Удаленный доступ (ESC отменяет ввод) ");
    if (win < 0) return 27;
    // The form edits copies, so phone and password change only when the entry is accepted.
    std::string number = phone, secret;
    w4_write(0, 1, "Телефон: ");
    g4_set_attr(0x70);
    g4_add_string(0, 10, &number);
    g4_set_picture("#99999999999999999999999");
    g4_set_width(24, 24);
    g4_set_message("GSM-номер телефона ППКОП K480.'+' допустим только в первой позиции!");
    w4_write(1, 1, "Пароль:  ");
    g4_set_attr(0x70 | G4_PASSWORD);
    g4_add_string(1, 10, &secret);
    g4_set_width(25, 25);
    g4_set_message("Пароль обязателен для удаленного управления. Длина не менее 5");
    g4_release(0); // the form is read again after a refusal
    int result = 27;
    int key = g4_read();
    for (;;) {
        if (key == K4_ESC || key < 0) break;
        // Only F10 and Enter check the form; every other key resumes editing.
        if (key != K4_F10 && key != K4_ENTER) {
            key = g4_resume();
            continue;
        }
        g4_trim(number);
        g4_trim(secret);
        // An empty password passes; only 1 to 4 characters are refused. After the password check,
        // the phone number needs at least 6 characters once trimmed.
        if (!secret.empty() && secret.size() < 5) {
            w4_message_box(" Ошибка! ", "В пароле должно быть не менее", "5 символов.", nullptr);
        } else if (number.size() < 6) {
            w4_message_box(" Ошибка! ", "GSM-номер телефона должен",
                           "содержать не менее 6 символов.", nullptr);
        } else {
            phone = number;
            password = secret;
            result = 0;
            break;
        }
        // After a message box the dialog is made current again, then editing resumes.
        w4_select(win);
        key = g4_resume();
    }
    // The secret copy is zero-filled on every exit, accepted or not.
    std::fill(secret.begin(), secret.end(), '\0');
    dialog_close(win, previous);
    return result;
}

bool remote_repeat_box() {
    // Returns true only when the box is closed with Enter.
    return w4_message_box_lines(" Внимание! ", {"Для повтора дозвона нажмите Enter"}) == K4_ENTER;
}

void csd_format_dialog() {
    static const char *const kChoices[] = {"V.32 - универсальный", "V.110 - быстрый"};
    static const char *const kHelp[] = {
        "У V.32 более медленное подключение, но работает он везде",
        "V.110 обеспечивает более быстрое подключение, но не везде работает"};
    int previous = w4_select(-1);
    int list = w4_create(-1, -1, -1, -1);
    if (list < 0) return;
    w4_attr(ATTR_MAIN);
    w4_set_border(W4_BORDER_SINGLE, ATTR_MAIN);
    n4_colours(ATTR_MAIN, ATTR_SELECTED);
    for (int i = 0; i < 2; i++) {
        n4_add_item(kChoices[i]);
        n4_set_message(kHelp[i]);
    }
    // The list is made before the dialog because the field opens it through g4menu; if the dialog
    // cannot be made, the list is closed.
    int win = dialog_window(1, 30, "Выберите формат CSD модема");
    if (win < 0) {
        w4_close(list);
        return;
    }
    // The field starts with the format currently in use.
    std::string choice = kChoices[csd_v110 ? 1 : 0];
    g4_set_attr(0x70);
    g4_add_string(0, 4, &choice);
    g4_set_width(20, 20);
    g4_set_key_reader(g4menu, list);
    g4_place_menus(win);
    int key = g4_read();
    // Only a confirming key changes csd_v110, which becomes true when the chosen text starts with
    // "V.110".
    if (key != K4_ESC && key >= 0) csd_v110 = choice.rfind("V.110", 0) == 0;
    dialog_close(win, previous);
    w4_close(list);
}

bool server_port_dialog(int &port, std::string &address) {
    int previous = w4_select(-1);
    int win = dialog_window(2, 42, " Порт сервера ");
    if (win < 0) return false;
    int value = port;
    std::string where = address;
    w4_write(0, 1, "Порт сервера: ");
    g4_set_attr(0x70);
    g4_add_int(0, 15, &value);
    g4_set_picture("999999");
    g4_set_message("Выберите порт прослушки 80...65535 или нажмите ESC - оставить прежний");
    w4_write(1, 1, "Адрес:");
    g4_add_string(1, 15, &where);
    g4_set_width(39, 25);
    g4_set_message("IP-адрес прослушки этого компьютера; пусто - все его адреса");
    g4_release(0); // the form is read again until F10 or Esc
    bool accepted = false;
    for (int key = g4_read();; key = g4_resume()) {
        if (key == K4_ESC || key < 0) break;
        // F10 accepts only a port in 80..65535; for example, F10 with 70 resumes the form.
        if (key == K4_F10 && value >= 80 && value <= 65535) {
            accepted = true;
            break;
        }
    }
    dialog_close(win, previous);
    // On Esc or failure, port and address keep their old values.
    if (!accepted) return false;
    g4_trim(where);
    port = value;
    address = where;
    return true;
}

bool other_device_question(unsigned panel, unsigned configured) {
    int key = w4_message_box_lines(" Внимание! ", other_device_lines(panel, configured));
    // Keys 1..255 are upper-cased in CP866, so 'y' and 'д' also count as yes; any other key means
    // no.
    int upper = key > 0 && key < 256 ? cp866_upper((unsigned char)key) : key;
    return upper == 'Y' || upper == (unsigned char)'Д';
}

void remote_screens_install() {
    remote_call_ui.choose = remote_access_menu;
    remote_call_ui.manual_entry = remote_access_entry;
    remote_call_ui.repeat = remote_repeat_box;
    server_link_ui.port_dialog = server_port_dialog;
    // A pointer to server_port is passed, so the server link reads and changes the global
    // directly.
    server_link_ui.port = &server_port;
    server_link_ui.configured_number = configured_number;
    server_link_ui.other_device = other_device_question;
    link_hooks.choose_csd = csd_format_dialog;
    link_hooks.server_configured = server_configured;
    link_hooks.hangup_enabled = set_hangup_enabled;
    // The install calls come after the handlers are assigned.
    remote_call_install();
    server_link_install();
}
