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

#include "fuzz_model.h"
#include "model/checks.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg/xmldoc.h"
#include "xmlcfg/xmlload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_standard_model();
    if (OnXML(reinterpret_cast<const char *>(data), size) != 0) return 0;
    xml2cfg(1);
    splitphones();
    std::string text;
    if (CreateCFG_text(text, 1) != 0) abort();         // whatever was read can be written
    if (OnXML(text.data(), text.size()) != 0) abort(); // and the written text is well formed
    xml_document.reset();
    return 0;
}
