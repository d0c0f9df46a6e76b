#pragma once
// Helpers of the shell tests: a fresh toolkit on the memory terminal, a scripted key source
// that can look at the screen between keys, and a temporary working folder.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "tui/keyboard.h"
#include "tui/window.h"

namespace shelltest {

// Keys answered by the scripted source; before each key the probe (if any) runs.
inline std::vector<int> script;
inline size_t script_pos = 0;
inline std::function<void(size_t)> probe;

inline int scripted_key() {
    if (probe) probe(script_pos);
    if (script_pos < script.size()) return script[script_pos++];
    return 27;
}

inline void use_script(std::vector<int> keys, std::function<void(size_t)> p = nullptr) {
    script = std::move(keys);
    script_pos = 0;
    probe = std::move(p);
    w4_set_key_source(scripted_key);
}

inline void fresh_toolkit() {
    w4_reset();
    memterm_open();
    w4_init(10, 40, 10);
    w4_set_key_source(nullptr);
}

// A temporary folder made current for the life of the object.
struct TempFolder {
    std::filesystem::path old, dir;
    TempFolder() {
        old = std::filesystem::current_path();
        std::string tmpl = (std::filesystem::temp_directory_path() / "k480shellXXXXXX").string();
        dir = mkdtemp(tmpl.data());
        std::filesystem::current_path(dir);
    }
    ~TempFolder() {
        std::filesystem::current_path(old);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::vector<std::string> error_logs() const {
        std::vector<std::string> out;
        for (auto &e : std::filesystem::directory_iterator(dir)) {
            std::string n = e.path().filename().string();
            if (n.rfind("err", 0) == 0 && n.size() == 11 && n.substr(7) == ".log") out.push_back(n);
        }
        return out;
    }
};

} // namespace shelltest
