// The standard settings state of the model for the fuzz targets.
#include "fuzz_model.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "model/checks.h"
#include "model/config.h"
#include "base/options.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg/xmldoc.h"
#include "xmlcfg/xmlload.h"

namespace {

// Message boxes are not shown; with K480_FUZZ_LOG set they go to stderr.
void quiet_box(const char *title, const std::vector<std::string> &lines) {
    static const bool shown = getenv("K480_FUZZ_LOG") != nullptr;
    if (!shown) return;
    fprintf(stderr, "box: %s\n", title);
    for (const std::string &l : lines)
        fprintf(stderr, "box:   %s\n", l.c_str());
}

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        fprintf(stderr, "fuzz: cannot read %s (set K480_DATA_DIR)\n", path.c_str());
        abort();
    }
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Parses text into the document and applies it with mode; stops the program on failure.
void apply(const std::string &text, int mode, const std::string &what) {
    if (OnXML(text.data(), text.size()) != 0 || xml2cfg(mode) != 0) {
        fprintf(stderr, "fuzz: cannot load %s\n", what.c_str());
        abort();
    }
}

} // namespace

std::string fuzz_data_path(const char *name) {
    const char *dir = getenv("K480_DATA_DIR");
    return std::string(dir && *dir ? dir : K480_SOURCE_DIR "/data") + "/" + name;
}

void fuzz_standard_model() {
    static const std::string path = fuzz_data_path(STD_SETTINGS_FILE);
    static const std::string text = slurp(path);
    model_box_hook = quiet_box;
    options.noinvite = true; // one error log for the whole run
    if (clearVars() != 0) abort();
    apply(text, 0, path);
}

void fuzz_load_config(const std::string &path) {
    fuzz_standard_model();
    apply(slurp(path), 1, path);
    splitphones();
    config_state = 1;
}
