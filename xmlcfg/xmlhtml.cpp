/*
 * Turns a configuration XML file into an HTML page through an XSLT stylesheet with libxslt. The
 * stylesheet is read first, then the document, then the transform is applied; each failure shows
 * an error box and returns 1. The page is saved to a temporary file beside the target and renamed
 * over it. The unique_ptr deleters free the stylesheet and both documents on every return.
 */
#include "xmlcfg/xmlhtml.h"

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/codepage.h"
#include "shell/worklog.h"
#include "xmlcfg/xmlmsg.h"

namespace {

struct StyleFree {
    void operator()(xsltStylesheetPtr p) const { xsltFreeStylesheet(p); }
};
struct DocFree {
    void operator()(xmlDocPtr p) const { xmlFreeDoc(p); }
};

// libxml2 and libxslt would print their complaints on the terminal under the full-screen
// program; the boxes below tell the user instead.
void quiet(void *, const char *, ...) {}

} // namespace

int cfg_to_html(const std::string &xml_path, const std::string &xsl_path,
                const std::string &html_path) {
    trace_point("cfg_to_html", 0);
    // These handlers are process-wide and stay in effect after the function returns.
    xmlSetGenericErrorFunc(nullptr, quiet);
    xsltSetGenericErrorFunc(nullptr, quiet);
    std::unique_ptr<xsltStylesheet, StyleFree> style(
        xsltParseStylesheetFile(reinterpret_cast<const xmlChar *>(xsl_path.c_str())));
    if (!style) {
        xml_box(TITLE_ERROR, {"Не могу прочитать таблицу стилей", utf8_to_cp866(xsl_path)});
        return 1;
    }
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadFile(xml_path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING));
    if (!doc) {
        xml_box(TITLE_ERROR, {"Не могу прочитать файл", utf8_to_cp866(xml_path)});
        return 1;
    }
    std::unique_ptr<xmlDoc, DocFree> page(xsltApplyStylesheet(style.get(), doc.get(), nullptr));
    std::string tmp = html_path + ".tmp";
    // A failed transform, save or rename all lead to the same box; unlink removes a partly written
    // temporary file so it is not left beside the target.
    if (!page || xsltSaveResultToFilename(tmp.c_str(), page.get(), style.get(), 0) < 0 ||
        rename(tmp.c_str(), html_path.c_str()) != 0) {
        unlink(tmp.c_str());
        xml_box(TITLE_ERROR,
                {"Не могу создать или открыть на запись файл", utf8_to_cp866(html_path)});
        return 1;
    }
    trace_point("cfg_to_html end", 0);
    return 0;
}
