// Field helpers of the communication, key and recipient forms.
#include "editor/fields.h"

#include <cstdio>

#include "editor/listmenu.h"
#include "tui/clipboard.h"
#include "tui/menu.h"
#include "tui/window.h"

// A '#' followed by 23 '9's, which gives 24 positions, the same as PHONE_FIELD.
const char *const PIC_PHONE = "#99999999999999999999999";

int add_text_field(int row, int col, std::string *var, int stored, int shown, const char *help) {
    // The g4_set_ calls that follow act on the field just added.
    int h = g4_add_string(row, col, var);
    g4_set_width(stored, shown);
    if (help) g4_set_message(help);
    return h;
}

int add_phone_field(int row, int col, std::string *var, int shown, const char *picture,
                    const char *help, bool free_text) {
    // The stored length is always PHONE_FIELD; only the shown width comes from the caller.
    int h = add_text_field(row, col, var, PHONE_FIELD, shown, help);
    g4_set_upper();
    g4_set_key_reader(clipboard_key_reader, 0);
    if (picture) g4_set_picture(picture);
    if (!free_text) g4_set_valid(check_phone_field(var));
    return h;
}

void add_number_rows(std::initializer_list<NumberRow> rows) {
    for (const NumberRow &r : rows) {
        form_label(r.row, r.col, r.label);
        // A negative field_col puts the field at the cursor column left by the label.
        add_number_field(r.row, r.field_col < 0 ? w4_col() : r.field_col, r.var, r.picture, r.help);
        if (r.valid) g4_set_valid(r.valid);
    }
}

void form_labels(std::initializer_list<Label> labels) {
    for (const Label &l : labels)
        form_label(l.row, l.col, l.text);
}

std::string hex8(uint32_t value) {
    char buf[16];
    // Eight upper-case digits with zero padding; for example 255 gives "000000FF".
    snprintf(buf, sizeof buf, "%08X", value);
    return buf;
}

uint32_t hex_value(const std::string &text) {
    uint32_t v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        // Each digit shifts the earlier ones left, so only the last eight count. Example: "1 2A"
        // gives 0x12A and "123456789" gives 0x23456789.
        if (d >= 0) v = v << 4 | (uint32_t)d;
    }
    return v;
}

std::string blank_trim(const std::string &text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    // Leading blanks are cut here; trim_text then cuts the trailing ones.
    return trim_text(std::string_view(text).substr(first));
}

int form_open_single(Form &f, int top, int left, int bottom, int right, const std::string &title,
                     const char *trace_end) {
    // The double border set by form_open is replaced by a single one. The window is hidden and
    // shown again around the change.
    if (form_open(f, top, left, bottom, right, title, nullptr, trace_end) != 0) return -1;
    w4_hide(f.window);
    w4_select(f.window);
    w4_set_border(W4_BORDER_SINGLE, ED_ATTR_BORDER);
    w4_show(f.window);
    return 0;
}

int full_screen_choice(const char *title, int row, int col, const std::vector<std::string> &heading,
                       const std::vector<Choice> &choices, const std::vector<std::string> &tail) {
    int prev = w4_select(-1);
    int back = w4_create(0, 0, w4_console_rows() - 1, w4_console_cols() - 1);
    // Answers 27, the same as Esc, when the background window cannot be made or no menu opens. The
    // previously selected window is restored on every path.
    if (back < 0) return 27;
    w4_set_border(W4_BORDER_SINGLE, ED_ATTR_BORDER);
    if (title) w4_set_title(0, -1, title, 15);
    w4_attr(ED_ATTR_WINDOW);
    w4_popup();
    w4_show(back);
    int result = 27;
    int menu = list_menu(nullptr);
    if (menu >= 0) {
        std::vector<PickItem> lines;
        for (const std::string &t : heading)
            lines.push_back({t, nullptr, true});
        pick_menu_add(menu, lines);
        for (const Choice &c : choices) {
            n4_add_item(c.text.c_str());
            n4_set_value(c.value);
        }
        lines.clear();
        for (const std::string &t : tail)
            lines.push_back({t, nullptr, true});
        pick_menu_add(menu, lines);
        result = list_run(menu, row, col);
    }
    w4_hide(back);
    w4_close(back);
    w4_select(prev);
    return result;
}
