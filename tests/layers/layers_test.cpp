// The folders depend one way: a folder includes only from itself and the folders below it.
// (A lower folder reaches a higher one through a hook it declares, never by an include.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// What each folder may include besides itself.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"platform", {}},
    {"base", {"platform"}},
    {"model", {"base", "platform"}},
    {"xmlcfg", {"model", "base", "platform"}},
    {"link", {"base", "platform"}},
    {"protocol", {"link", "base", "platform"}},
    {"device", {"protocol", "link", "xmlcfg", "model", "base", "platform"}},
    {"journal", {"device", "protocol", "link", "xmlcfg", "model", "base", "platform"}},
    {"tui", {"base", "platform"}},
    {"editor", {"device", "protocol", "link", "tui", "xmlcfg", "model", "base", "platform"}},
    {"firmware", {"device", "protocol", "link", "tui", "model", "base", "platform"}},
    {"bustools", {"device", "protocol", "link", "tui", "xmlcfg", "model", "base", "platform"}},
    {"shell",
     {"editor", "firmware", "bustools", "journal", "device", "protocol", "link", "tui", "xmlcfg",
      "model", "base", "platform"}},
    // The fleet server: the device and journal layers without the screens.
    {"fleet", {"journal", "device", "protocol", "link", "xmlcfg", "model", "base", "platform"}},
    {"apps",
     {"shell", "fleet", "editor", "firmware", "bustools", "journal", "device", "protocol", "link",
      "tui", "xmlcfg", "model", "base", "platform"}},
    // The simulator stands on its own: the frame code and the platform only.
    {"sim", {"protocol", "platform"}},
};

TEST(Layers, IncludesPointDown) {
    const fs::path root = K480_SOURCE_DIR;
    const std::regex include("^\\s*#\\s*include\\s*\"([a-z]+)/[^\"]+\"");
    std::string wrong;
    int files = 0;
    for (const auto &[folder, allowed] : kMayInclude) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto &entry : fs::recursive_directory_iterator(root / folder)) {
            std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            files++;
            std::ifstream in(entry.path());
            std::string line;
            for (int n = 1; std::getline(in, line); n++) {
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                std::string target = m[1];
                if (target == folder || allowed.count(target) || !kMayInclude.count(target))
                    continue;
                wrong += fs::relative(entry.path(), root).string() + ":" + std::to_string(n) +
                         ": " + line + "\n";
            }
        }
    }
    EXPECT_GT(files, 50);
    EXPECT_EQ(wrong, "") << "includes against the direction of the layers";
}

// The check itself: an include from below is caught.
TEST(Layers, PatternSeesAnInclude) {
    const std::regex include("^\\s*#\\s*include\\s*\"([a-z]+)/[^\"]+\"");
    std::smatch m;
    std::string line = "#include \"shell/worklog.h\"";
    ASSERT_TRUE(std::regex_search(line, m, include));
    EXPECT_EQ(m[1], "shell");
}

} // namespace
