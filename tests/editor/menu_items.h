#pragma once
// The item texts of a menu as the editor tests see it on the memory terminal.
#include <string>
#include <vector>

#include "tests/editor/editor_fixture.h"

namespace edtest {

// Sets the probe of the script: *items gets the item texts of the current menu when key
// number `at` is asked for.
inline void probe_menu(std::vector<std::string> *items, size_t at = 0) {
    script.probe = [items, at](size_t i) {
        if (i != at) return;
        items->clear();
        for (int it = w4_window(w4_select(-1))->first_item; it >= 0; it = n4_item_next(it))
            items->push_back(n4_item_get_text(it));
    };
}

// The item texts of the first menu a screen shows (Esc then leaves it).
inline std::vector<std::string> first_menu_items(int (*screen)(int), int value = 0) {
    std::vector<std::string> items;
    script = Script{};
    script.keys = {K4_ESC};
    probe_menu(&items);
    screen(value);
    return items;
}

} // namespace edtest
