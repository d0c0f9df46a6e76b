// List screens: the menus made again from the model after every action.
#include "editor/listmenu.h"

#include <cstdlib>

#include "base/log.h"
#include "editor/forms.h"
#include "model/config.h"
#include "platform/keycodes.h"
#include "tui/menu.h"
#include "tui/window.h"

namespace {

// Set by every action: the menus showing the model are made again.
bool rebuild = false;

} // namespace

// Counts only while a menu runs, because list_run clears the flag before each run.
void list_changed() {
    rebuild = true;
}

int list_menu(const char *title) {
    int m = w4_create(-1, -1, -1, -1);
    if (m < 0) return -1;
    w4_set_border(W4_BORDER_SINGLE, ED_ATTR_WINDOW);
    if (title) w4_set_title(0, -1, title, ED_ATTR_WINDOW);
    n4_colours(ED_ATTR_WINDOW, 0x70);
    n4_exit_keys(K4_ESC, K4_CTRL('C'), 0, 0);
    return m;
}

int list_item(const char *text, const char *help, int (*fn)(int), int value, int *keep) {
    int item = n4_add_item(text);
    if (item < 0) return -1;
    n4_set_value(value);
    if (help) n4_set_message(help);
    // The action always answers a negative value, fn's own negative result or -1, and sets rebuild
    // even when fn failed.
    n4_set_action([fn, keep](int v) {
        if (keep) *keep = v;
        int r = fn(v);
        rebuild = true;
        return r < 0 ? r : -1;
    });
    return item;
}

void list_gap() {
    int item = n4_add_item("");
    if (item < 0) return;
    n4_set_hotkey(0, 0, -1);
    n4_item_attr(item, ED_ATTR_DISABLED);
    n4_skip(item, 1);
}

int list_run(int menu, int row, int col) {
    n4calc(menu, row, col);
    // Cleared just before activation, so only actions of this run cause a rebuild.
    rebuild = false;
    int r = n4_activate(menu);
    w4_close(menu);
    return r;
}

// Trace: an action sets rebuild with result -1, so the menu is rebuilt and any becomes true. A
// later Esc ends the loop with rebuild false, and the answer is -1. The previously selected window
// is restored after every build and run.
int list_run_rebuilt(int row, int col, const char *trace_menu, const std::function<int()> &build) {
    bool any = false;
    for (;;) {
        int prev = w4_select(-1);
        int menu = build();
        if (menu < 0) {
            w4_select(prev);
            break;
        }
        if (trace_menu) trace_point(trace_menu, 0);
        int r = list_run(menu, row, col);
        w4_select(prev);
        if (!rebuild || r >= 0) {
            any = any || rebuild;
            break;
        }
        any = true;
    }
    return any ? -1 : 0;
}

// ---- Pick lists of forms ------------------------------------------------------------------

void pick_menu_add(int menu, const std::vector<PickItem> &items) {
    if (menu < 0) return;
    // The n4 calls work on the selected window, so the menu is selected while items are added and
    // the old selection is restored afterwards. Adding stops at the first failed item.
    int prev = w4_select(menu);
    for (const PickItem &p : items) {
        int item = n4_add_item(p.text.c_str());
        if (item < 0) break;
        if (p.help) n4_set_message(p.help);
        if (p.disabled) {
            n4_set_hotkey(0, 0, -1);
            n4_item_attr(item, ED_ATTR_DISABLED);
            n4_skip(item, 1);
        }
    }
    w4_select(prev);
}

int pick_menu(Form &f, const std::vector<PickItem> &items) {
    // The selection is restored before pick_menu_add, which selects the menu by itself.
    int prev = w4_select(-1);
    int menu = w4_create(-1, -1, -1, -1);
    if (menu < 0) return -1;
    w4_set_border(W4_BORDER_SINGLE, ED_ATTR_WINDOW);
    n4_colours(ED_ATTR_WINDOW, 0x70);
    w4_select(prev);
    pick_menu_add(menu, items);
    form_keep_menu(f, menu);
    return menu;
}

int type_menu_unused(Form &f, const CSArray &table) {
    int menu = descBasedMenu(table, 0, nullptr);
    // When descBasedMenu yields no menu, the list holds only the "not used" item.
    if (menu < 0) return pick_menu(f, {{"Н е  использовать"}});
    pick_menu_add(menu, {{"", nullptr, true}, {"Н е  использовать"}});
    form_keep_menu(f, menu);
    return menu;
}

int type_of_text(const std::string &text) {
    // Leading blanks are skipped: "  12 …" gives 12, while "Н " gives -1.
    size_t p = text.find_first_not_of(' ');
    if (p == std::string::npos || text[p] < '0' || text[p] > '9') return -1;
    return atoi(text.c_str() + p);
}

std::string type_text(int type) {
    // The inverse of type_of_text: a negative type or EMPTY_TYPE shows as "Н ", which type_of_text
    // reads back as -1.
    if (type < 0 || type == EMPTY_TYPE) return "Н ";
    return std::to_string(type);
}
