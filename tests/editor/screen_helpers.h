#pragma once
// Helpers of the editor tests on the memory terminal: the script of a form read and the item
// texts of a menu.
#include <string>
#include <vector>

#include "tests/editor/editor_fixture.h"

namespace edtest {

// The fixture of the form tests.
class FormTest : public EditorTest {
protected:
    using KeyList = std::vector<EditorTest::K>;
    // Sets the script: the keys before, F10, the keys after.
    static void script_f10(const KeyList &before, const KeyList &after = {}) {
        script = Script{};
        for (const auto &k : before)
            script.keys.insert(script.keys.end(), k.k.begin(), k.k.end());
        script.keys.push_back(K4_F10);
        for (const auto &k : after)
            script.keys.insert(script.keys.end(), k.k.begin(), k.k.end());
    }
    // A value typed into a cleared field of the width: a value that fills the field moves on by
    // itself, a shorter one is ended with Enter.
    static KeyList put(const char *text, int width) {
        KeyList k = {K4_CTRL('Y'), text};
        if ((int)strlen(text) < width) k.push_back(K4_ENTER);
        return k;
    }
    static KeyList cat(std::initializer_list<KeyList> parts) {
        KeyList all;
        for (const KeyList &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }
    static KeyList enters(int n) { return KeyList(n, EditorTest::K(K4_ENTER)); }
    static KeyList with(KeyList a, const KeyList &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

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
