/*
 * Shows a centred window with one hidden field, reads the password and returns it trimmed, then
 * makes the previously current window current again. The local copy is zero-filled on each return
 * after the field is read.
 */
#include "shell/password_window.h"

#include <algorithm>

#include "platform/terminal.h"
#include "tui/field.h"
#include "tui/window.h"

int password_window(std::string &typed, const char *hint) {
    typed.clear();
    if (!term_is_open()) return 27; // no screen: the step fails cleanly
    const char *title = " Пароль (ESC отменяет ввод) ";
    int width = 32;
    // For example, on a 25×80 console the window starts at row 11 and column 23.
    int top = (w4_console_rows() - 3) / 2, left = (w4_console_cols() - width - 2) / 2;
    int previous = w4_select(-1);
    int win = w4_create(top, left, top + 2, left + width + 1);
    if (win < 0) return 27;
    w4_popup();
    w4_attr(0x17);
    w4_set_border(W4_BORDER_DOUBLE, 0x17);
    w4_set_title(0, -1, title, 0x1F);
    w4_show(win);
    std::string value;
    g4_set_attr(0x70 | G4_PASSWORD);
    int field = g4_add_string(0, 2, &value);
    int key = 27;
    if (field >= 0) {
        g4_set_picture("NNNNNXXXXXXXXXXXXXXXXXXXXXXX");
        g4_set_width(28, 28);
        g4_set_key_reader(clipboard_key_reader, 0);
        if (hint) g4_set_message(hint);
        key = g4_read();
    }
    w4_hide(win);
    w4_close(win);
    if (previous >= 0) w4_select(previous);
    // Esc or a negative key gives 27 and leaves typed empty.
    if (key == 27 || key < 0) {
        std::fill(value.begin(), value.end(), '\0');
        return 27;
    }
    g4_trim(value);
    typed = value;
    std::fill(value.begin(), value.end(), '\0');
    return 0;
}
