// The list screens' menus.
#include "editor/menus.h"

#include "base/log.h"
#include "editor/forms.h"
#include "platform/keycodes.h"
#include "tui/menu.h"
#include "tui/window.h"

namespace {

// Set by every action and every change: the menus showing the model are made again.
bool rebuild = false;

} // namespace

int menu_new(const char *title) {
    int m = w4_create(-1, -1, -1, -1);
    if (m < 0) return -1;
    w4_set_border(W4_BORDER_SINGLE, ED_ATTR_WINDOW);
    if (title) w4_set_title(0, -1, title, ED_ATTR_WINDOW);
    n4_colours(ED_ATTR_WINDOW, 0x70);
    n4_exit_keys(K4_ESC, K4_CTRL('C'), 0, 0);
    return m;
}

// The action records the value in *keep, runs fn, and sets rebuild. It returns fn's result only
// when that result is negative, otherwise -1.
int menu_item(const char *text, const char *help, std::function<int(int)> fn, int value, int *keep) {
    int item = n4_add_item(text);
    if (item < 0) return -1;
    n4_set_value(value);
    if (help) n4_set_message(help);
    n4_set_action([fn = std::move(fn), keep](int v) {
        if (keep) *keep = v;
        int r = fn(v);
        rebuild = true;
        return r < 0 ? r : -1;
    });
    return item;
}

int menu_text(const char *text) {
    int item = n4_add_item(text);
    if (item < 0) return -1;
    // The item is given no hotkey, drawn with the disabled attribute, and skipped, so the cursor
    // never lands on it.
    n4_set_hotkey(0, 0, -1);
    n4_item_attr(item, ED_ATTR_DISABLED);
    n4_skip(item, 1);
    return item;
}

void menu_gap() {
    menu_text("");
}

void menu_changed() {
    rebuild = true;
}

int menu_run(int menu, int row, int col) {
    n4calc(menu, row, col);
    // rebuild is cleared before the run, so after the run it reports only the actions and changes
    // made during it.
    rebuild = false;
    int r = n4_activate(menu);
    w4_close(menu);
    return r;
}

// The window that was current before each build is selected again afterwards, whether build fails
// or the menu runs.
int menu_run_rebuilt(int row, int col, const char *trace_menu, const std::function<int()> &build) {
    bool any = false;
    for (;;) {
        int prev = w4_select(-1);
        int menu = build();
        if (menu < 0) {
            w4_select(prev);
            break;
        }
        if (trace_menu) trace_point(trace_menu, 0);
        int r = menu_run(menu, row, col);
        w4_select(prev);
        // The loop stops when nothing called for a rebuild, or when the menu returned a
        // non-negative result. any remembers whether any pass asked for a rebuild.
        if (!rebuild || r >= 0) {
            any = any || rebuild;
            break;
        }
        any = true;
    }
    return any ? -1 : 0;
}
