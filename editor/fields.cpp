// Field helpers of the communication, key and recipient forms.
#include "editor/fields.h"

#include "tui/clipboard.h"
#include "tui/menu.h"
#include "tui/window.h"

const char *const PIC_PHONE = "#99999999999999999999999";

int add_text_field(int row, int col, std::string *var, int stored, int shown, const char *help) {
    int h = g4_add_string(row, col, var);
    g4_set_width(stored, shown);
    if (help) g4_set_message(help);
    return h;
}

int add_phone_field(int row, int col, std::string *var, int shown, const char *picture, const char *help,
                    bool free_text) {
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
        add_number_field(r.row, r.field_col < 0 ? w4_col() : r.field_col, r.var, r.picture, r.help);
        if (r.valid) g4_set_valid(r.valid);
    }
}

void form_labels(std::initializer_list<Label> labels) {
    for (const Label &l : labels)
        form_label(l.row, l.col, l.text);
}

int pick_list(Form &f, const char *heading, const std::vector<const char *> &items) {
    int prev = w4_select(-1);
    int menu = w4_create(-1, -1, -1, -1);
    if (menu < 0) return -1;
    w4_set_border(W4_BORDER_SINGLE, ED_ATTR_WINDOW);
    n4_colours(ED_ATTR_WINDOW, 0x70);
    if (heading) {
        int item = n4_add_item(heading);
        n4_set_hotkey(0, 0, -1);
        n4_skip(item, 1);
    }
    for (const char *t : items)
        n4_add_item(t);
    w4_select(prev);
    form_keep_menu(f, menu);
    return menu;
}

std::string blank_trim(const std::string &text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return trim_text(std::string_view(text).substr(first));
}
