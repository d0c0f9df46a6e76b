// libFuzzer target of the configuration file code: any bytes go through the Expat loader
// and the reader (after the standard settings file); whatever was read must be written back
// as a document that the loader takes again. Memory faults are caught by the sanitizers.
//
// Built with clang (fuzz/build.sh), which cannot make CP866 literals: nothing here compares
// message texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/checks.h"
#include "model/config.h"
#include "base/options.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg/xmldoc.h"
#include "xmlcfg/xmlload.h"

namespace {

void quiet_box(const char *, const std::vector<std::string> &) {}

// The standard settings file is read once; each input starts from that state.
bool load_standard() {
    model_box_hook = quiet_box;
    options.noinvite = true; // one error log for the whole run
    const char *dir = getenv("K480_DATA_DIR");
    std::string path = std::string(dir ? dir : "data") + "/k480std4.xml";
    if (clearVars() != 0 || loadXML(path.c_str()) != 0 || xml2cfg(0) != 0) {
        fprintf(stderr, "xml_fuzz: cannot read %s (set K480_DATA_DIR)\n", path.c_str());
        abort();
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = load_standard();
    (void)ready;
    static const std::string std_path =
        std::string(getenv("K480_DATA_DIR") ? getenv("K480_DATA_DIR") : "data") + "/k480std4.xml";
    clearVars();
    loadXML(std_path.c_str());
    xml2cfg(0);
    if (OnXML(reinterpret_cast<const char *>(data), size) != 0) return 0;
    xml2cfg(1);
    splitphones();
    std::string text;
    if (CreateCFG_text(text, 1) != 0) abort();         // whatever was read can be written
    if (OnXML(text.data(), text.size()) != 0) abort(); // and the written text is well formed
    xml_document.reset();
    return 0;
}
