#pragma once
// Fixture of the editor tests: the toolkit on the memory terminal, the model made from the
// standard settings file, and a scripted key source that looks at the screen before each key
// (so that a test can tell which boxes, help lines and labels were shown on the way).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "editor/attach.h"
#include "editor/forms.h"
#include "editor/loops.h"
#include "platform/codepage.h"
#include "platform/keycodes.h"
#include "platform/terminal.h"
#include "tui/keyboard.h"
#include "tui/menu.h"
#include "tui/window.h"
#include "xmlcfg/xmlcfg.h"

namespace edtest {

// clearVars makes a new error log for every configuration: the last one goes when the program
// ends.
struct RemoveErrorLog : ::testing::Environment {
    void TearDown() override { error_log_close(true); }
};
inline ::testing::Environment *const remove_error_log =
    ::testing::AddGlobalTestEnvironment(new RemoveErrorLog);

// Shift-F10 as the terminal decodes what xterm sends for it.
inline const int SHIFT_F10 = term_decode_string("\x1b[21;2~").at(0);

// The CP866 key codes of a text.
inline std::vector<int> text_keys(const std::string &cp866) {
    std::vector<int> k;
    for (char c : cp866)
        k.push_back((unsigned char)c);
    return k;
}

// Keys given to the program: each read from the script, the screen kept before it.
struct Script {
    std::vector<int> keys;
    size_t pos = 0;
    int extra = 0; // keys asked for after the script ended
    std::vector<std::string> screens;
    std::function<void(size_t)> probe; // called with the key's index before it is given
};
inline Script script;

inline int scripted_key() {
    script.screens.push_back(memterm_dump());
    if (script.probe) script.probe(script.screens.size() - 1);
    if (script.pos < script.keys.size()) return script.keys[script.pos++];
    // Past the script: Esc leaves every screen; a screen that never leaves ends the test.
    return ++script.extra > 40 ? -1 : K4_ESC;
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        memterm_open();
        w4_reset();
        ASSERT_EQ(w4_init(10, 40, 10), 0);
        n4_default_exit_keys(K4_ESC, 3, 0, 0);
        log_history_clear();
        trace_clear();
        expert_level = factory_level = 0;
        ASSERT_EQ(xml_load_config(nullptr), 0) << "the standard settings file in the build folder";
        config_state = 1;
        loop_clip = LoopClip{};
        own_msg_clip = OwnMsgClip{};
        forget_pending_expanders();
        script = Script{};
        w4_set_key_source(scripted_key);
    }
    void TearDown() override {
        EXPECT_EQ(script.extra, 0) << "the script ended before the screens did\n" << memterm_dump();
        w4_set_key_source(nullptr);
        w4_reset();
        n4_default_exit_keys(0, 0, 0, 0);
        term_close();
    }

    // Sets the keys of the next run: a mix of key codes and CP866 texts.
    struct K {
        std::vector<int> k;
        K(int key) : k{key} {}
        K(const char *cp866) : k(text_keys(cp866)) {}
    };
    static void keys(std::initializer_list<K> list) {
        script = Script{};
        script.keys = seq(list);
    }
    // The key codes of a mix of keys and texts.
    static std::vector<int> seq(std::initializer_list<K> list) {
        std::vector<int> out;
        for (const K &x : list)
            out.insert(out.end(), x.k.begin(), x.k.end());
        return out;
    }
    // True when some screen shown before a key held the text (CP866).
    static bool seen(const std::string &cp866) {
        std::string utf8 = cp866_to_utf8(cp866);
        for (auto &s : script.screens)
            if (s.find(utf8) != std::string::npos) return true;
        return false;
    }
    static bool logged(const std::string &text) {
        for (auto &l : log_history())
            if (l.text.find(text) != std::string::npos) return true;
        return false;
    }
    static bool traced(const char *name) {
        for (auto &t : trace_ring())
            if (strcmp(t.name, name) == 0) return true;
        return false;
    }
    // Texts of the model in CP866.
    static std::string description(int loop) { return loop_descriptions.get0s(loop); }
    static std::string pool(int ref) { return pool_text(ref); }
    // The name of a loop in CP866.
    static std::string name_of(const char *devid) { return trim_text(name_to_field(devid)); }
};

} // namespace edtest
