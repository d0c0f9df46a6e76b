/*
 * Reads a configuration file whole and builds the global xml_document from it with Expat's
 * callbacks. loadXML checks the file with stat, reads it into a buffer and hands it to OnXML.
 * OnXML points the parser's user data at a LoadState and parses the whole text in one final call.
 * on_start, on_text and on_end build the tree on the XmlDocument held there, and character data
 * waits in LoadState::pending until the next tag. The first failure stops the parser through
 * report, and the new document replaces xml_document only after a clean parse and EndDocument.
 */
#include "xmlcfg/xmlload.h"

#include <expat.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/codepage.h"
#include "platform/stopsignal.h"
#include "base/log.h"
#include "xmlcfg/xmldoc.h"
#include "xmlcfg/xmlmsg.h"

// Only grows: loadXML raises it before reading, so a file that then fails to read or parse still
// counts.
long xml_largest_file = 0;

namespace {

// Deeper files are refused: the tree is walked recursively.
constexpr int kMaxDepth = 200;

// Shared by every callback through the parser's user data; it lives on OnXML's stack for one
// parse.
struct LoadState {
    XML_Parser parser = nullptr;
    XmlDocument *doc = nullptr;
    // text and length are kept so on_start can count the newlines inside a start tag.
    const char *text = nullptr; // the whole text being parsed
    size_t length = 0;
    std::string pending; // character data (UTF-8) not yet stored
    // Set by report; every handler returns early once it is true, so nothing more is added after
    // the first failure.
    bool stopped = false;
};

// Shows only the first failure. XML_StopParser with XML_FALSE makes the stop final, so XML_Parse
// then returns an error status.
void report(LoadState &st) {
    if (st.stopped) return;
    st.stopped = true;
    XML_StopParser(st.parser, XML_FALSE);
    xml_box(
        xml_format(" Ошибка: %d ", st.doc->error).c_str(),
        {xml_format("Источник: %s", st.doc->error_source.c_str()), "Вероятно испорчен XML-файл"});
}

// Stores the joined character data into the current element, one text line at a time.
void flush_text(LoadState &st) {
    if (st.pending.empty()) return;
    XmlElement *el = st.doc->current;
    size_t b = 0;
    int rc = 0;
    // The pieces between newlines each become one text line. For "a\nb", the pieces are "a" (bytes
    // 0-0) and "b" (from byte 2). A text that ends in '\n' also adds a final empty piece, because
    // b then equals size(). The loop stops at the first nonzero rc.
    while (b <= st.pending.size() && el && rc == 0) {
        size_t e = st.pending.find('\n', b);
        if (e == std::string::npos) e = st.pending.size();
        rc = AddUTF8Text(el, st.pending.data() + b, e - b);
        b = e + 1;
    }
    st.pending.clear();
    if (rc) {
        // An error already set by AddUTF8Text is kept; the generic source is used only when none
        // was recorded.
        if (st.doc->error == 0) xml_set_error(st.doc, rc, "AddUTF8Text");
        report(st);
    }
}

void XMLCALL on_start(void *user, const XML_Char *name, const XML_Char **atts) {
    LoadState &st = *static_cast<LoadState *>(user);
    // Checked before the stopped test, so a termination request is seen even after a failure.
    stop_check(); // a big file takes a while: a termination request ends it here
    if (st.stopped) return;
    // Text gathered so far belongs to the element that is still open, so it must be stored before
    // the new child becomes current.
    flush_text(st);
    if (st.stopped) return;
    // depth counts the open elements; a start tag at depth 200 would open the 201st level.
    if (st.doc->depth >= kMaxDepth) {
        xml_set_error(st.doc, -5, "AddElement: слишком глубокая вложенность");
        report(st);
        return;
    }
    if (AddElement(st.doc, name) != 0) {
        if (st.doc->error == 0) xml_set_error(st.doc, -1, "AddElement");
        report(st);
        return;
    }
    XmlElement *el = st.doc->current;
    // Expat has refused repeated names already.
    for (int i = 0; atts[i] && atts[i + 1]; i += 2) {
        // Attribute values are stored in CP866, and a value that converts to an empty string is
        // not stored.
        std::string value = utf8_to_cp866(atts[i + 1]);
        if (value.empty()) continue;
        // A failure leaves the loop; the stopped check below then skips the line number and the
        // root test.
        if (AddNewAttribute(el, atts[i], value) != 0) {
            report(st);
            break;
        }
    }
    if (st.stopped) return;
    // The line on which the start tag ends: the parser tells where the tag begins.
    long line = (long)XML_GetCurrentLineNumber(st.parser);
    XML_Index at = XML_GetCurrentByteIndex(st.parser);
    int count = XML_GetCurrentByteCount(st.parser);
    // The byte range is used only when it lies inside the parsed text.
    if (at >= 0 && count > 0 && (size_t)at + (size_t)count <= st.length)
        line += std::count(st.text + at, st.text + at + count, '\n');
    el->line = (int)line;
    // At depth 1 the element just opened is the root.
    if (st.doc->depth == 1 && el->name != "uop") {
        xml_set_error(st.doc, -199, std::string("Корневой элемент? ") + utf8_to_cp866(el->name));
        report(st);
    }
}

void XMLCALL on_end(void *user, const XML_Char *name) {
    LoadState &st = *static_cast<LoadState *>(user);
    if (st.stopped) return;
    flush_text(st);
    if (st.stopped) return;
    // At depth 1 the element being closed is the root, and its id is required here, when all its
    // attributes are known.
    if (st.doc->depth == 1 && !find_attribute(st.doc->current, "id")) {
        xml_set_error(st.doc, -199, "Корневой элемент без id");
        report(st);
        return;
    }
    // Text is flushed before EndElement so that it still lands in the element being closed.
    if (EndElement(st.doc, name) != 0) {
        if (st.doc->error == 0) xml_set_error(st.doc, -1, "EndElement");
        report(st);
    }
}

void XMLCALL on_text(void *user, const XML_Char *s, int len) {
    LoadState &st = *static_cast<LoadState *>(user);
    if (st.stopped || len <= 0) return;
    // Text outside any element is ignored.
    if (!st.doc->current) return; // nothing open: the parser refuses such text anyway
    // Expat may deliver one text in several calls (around entity references or buffer edges), so
    // the pieces are joined here and stored at the next tag.
    st.pending.append(s, (size_t)len);
}

} // namespace

int OnXML(const char *text, size_t length) {
    trace_point("OnXML", 0);
    // The old document is dropped first, so every failure below leaves no document at all.
    xml_document.reset();
    LoadState st;
    st.parser = XML_ParserCreate(nullptr);
    if (!st.parser) {
        xml_box(" Ошибка! ",
                {"Нет памяти для разборки текста.", "Попробуйте снова загрузить программу"});
        return 1;
    }
    auto doc = std::make_unique<XmlDocument>();
    st.doc = doc.get();
    st.text = text;
    st.length = length;
    XML_SetUserData(st.parser, &st);
    XML_SetElementHandler(st.parser, on_start, on_end);
    XML_SetCharacterDataHandler(st.parser, on_text);
    // XML_Parse takes an int length; loadXML refuses larger files before calling.
    if (length > (size_t)INT_MAX) length = (size_t)INT_MAX; // refused by the caller already
    XML_Status status = XML_Parse(st.parser, text, (int)length, XML_TRUE);
    // A parse stopped through report also ends up in the error branch below, with Expat's error
    // for the stop.
    if (status == XML_STATUS_OK && !st.stopped) {
        XML_ParserFree(st.parser);
        int rc = EndDocument(doc.get());
        // A parse with no root element counts as an internal error, shown with code -2 when
        // EndDocument itself returned 0.
        if (rc != 0 || !doc->root) {
            xml_box(" Внутренняя ошибка ", {xml_format("Ошибка %d EndDocument", rc ? rc : -2)});
            return 1;
        }
        // The document is published only after the whole chain has succeeded; on any earlier
        // return, doc is freed with its unique_ptr.
        xml_document = std::move(doc);
        trace_point("OnXML end", 0);
        return 0;
    }
    unsigned long line = XML_GetCurrentLineNumber(st.parser);
    const XML_LChar *etext = XML_ErrorString(XML_GetErrorCode(st.parser));
    std::string why = utf8_to_cp866(etext ? etext : "");
    XML_ParserFree(st.parser);
    xml_box(" Разрушен документ! ",
            {xml_format("Ошибка в XML файле. Строка %lu. Текст:", line), why});
    return 1;
}

int loadXML(const char *path) {
    trace_point("loadXML", 0);
    // The caller's path is CP866, and the file system is reached through its UTF-8 form.
    std::string native = cp866_to_utf8(path ? path : "");
    struct stat sb {};
    if (stat(native.c_str(), &sb) != 0 || S_ISDIR(sb.st_mode)) {
        xml_box(" Ошибка! ", {"Не могу найти файл", path ? path : ""});
        return -1;
    }
    // The size must fit the int length that OnXML hands to XML_Parse, with the two spare bytes of
    // the buffer added.
    if (sb.st_size > INT_MAX - 2) {
        xml_box(" Ошибка! ", {"Мало памяти для загрузки файла", path});
        return -4;
    }
    std::string buf;
    try {
        buf.resize((size_t)sb.st_size + 2);
    } catch (const std::bad_alloc &) {
        xml_box(" Ошибка! ", {"Мало памяти для загрузки файла", path});
        return -4;
    }
    if (sb.st_size > xml_largest_file) xml_largest_file = (long)sb.st_size;
    FILE *f = fopen(native.c_str(), "rb");
    if (!f) {
        xml_box(" Ошибка! ", {"Не могу открыть файл", path});
        return -2;
    }
    size_t got = fread(buf.data(), 1, (size_t)sb.st_size, f);
    // Any byte after st_size means the file grew after stat, and the read is then refused like a
    // short one.
    int extra = fgetc(f);
    fclose(f);
    if (got != (size_t)sb.st_size || extra != EOF) {
        xml_box(" Ошибка! ", {"Ошибка чтения файла", path});
        return -3;
    }
    // Only got bytes are parsed; the two spare bytes stay outside the text.
    int rc = OnXML(buf.data(), got);
    trace_point("loadXML end", rc);
    return rc;
}
