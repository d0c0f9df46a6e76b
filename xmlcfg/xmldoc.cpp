/*
 * Builds, queries and serializes the in-memory XML tree. Building runs through the document's
 * current pointer and depth: AddElement opens an element under the current one and makes it
 * current, AddText and the attribute functions fill an element, and EndElement steps back to the
 * parent, so every open needs a matching close (EndDocument closes the rest). xml_set_error keeps
 * only the first error, and in_error then makes every later building call return -1. xml_serialize
 * writes the finished tree through write_element, which recurses into children one indent level
 * deeper each time.
 */
#include "xmlcfg/xmldoc.h"

#include <cstdio>

#include "platform/codepage.h"

std::unique_ptr<XmlDocument> xml_document;

namespace {

bool is_blank(char c) {
    // Every byte up to the space counts as blank, control bytes included; the unsigned cast keeps
    // bytes above 127 (CP866 letters) from counting as blank.
    return (unsigned char)c <= 32;
}

bool in_error(const XmlDocument *doc) {
    return !doc || doc->error != 0;
}

// Escapes the five XML special characters and appends the text.
void append_escaped(std::string &out, std::string_view s) {
    for (char c : s) {
        switch (c) {
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
}

bool ends_with_newline(const std::string &s) {
    return !s.empty() && s.back() == '\n';
}

// Four spaces of pad per depth when indenting. An element with neither text nor children becomes a
// self-closing tag, one with exactly one chunk and no children stays on one line, and any other
// has its chunks and children between separate open and close lines.
void write_element(std::string &out, const XmlElement &el, int depth, bool indent) {
    std::string pad = indent ? std::string((size_t)depth * 4, ' ') : std::string();
    const char *nl = indent ? "\n" : "";
    out += pad;
    out += '<';
    out += el.name;
    // Reverse order, so attributes come out newest first, the same order find_attribute searches
    // in.
    for (auto it = el.attributes.rbegin(); it != el.attributes.rend(); ++it) {
        out += ' ';
        out += it->name;
        out += "=\"";
        append_escaped(out, it->value);
        out += '"';
    }
    if (el.chunks.empty() && el.children.empty()) {
        out += "/>";
        out += nl;
        return;
    }
    if (el.chunks.size() == 1 && el.children.empty()) {
        out += '>';
        append_escaped(out, el.chunks.front());
        out += "</";
        out += el.name;
        out += '>';
        out += nl;
        return;
    }
    out += '>';
    out += nl;
    for (const std::string &chunk : el.chunks) {
        // A chunk that follows a line break is indented to this element's depth; one that
        // continues a line is not.
        if (ends_with_newline(out)) out += pad;
        append_escaped(out, chunk);
    }
    // Children always begin on a line of their own, even when the last chunk did not end with a
    // line break.
    if (!el.children.empty() && indent && !ends_with_newline(out)) out += nl;
    for (const auto &child : el.children)
        write_element(out, *child, depth + 1, indent);
    // The closing tag gets the pad only when it starts a line; with indent off out never ends here
    // in a newline added by this function.
    if (ends_with_newline(out)) out += pad;
    out += "</";
    out += el.name;
    out += '>';
    out += nl;
}

} // namespace

int xml_set_error(XmlDocument *doc, int code, std::string_view source) {
    // Only the first error is stored; later codes are returned but leave error and error_source
    // naming the first failing operation.
    if (doc && doc->error == 0) {
        doc->error = code;
        doc->error_source = std::string(source.substr(0, 99));
    }
    return code;
}

int AddElement(XmlDocument *doc, const char *name) {
    // This -1 is returned without being stored in the document.
    if (in_error(doc) || !name || !*name) return -1;
    // A root with no current element means the root has been closed, so a second top-level element
    // is refused with -3.
    if (doc->root && !doc->current) return xml_set_error(doc, -3, "AddElement");
    auto el = std::make_unique<XmlElement>();
    el->name = name;
    el->doc = doc;
    el->parent = doc->current;
    XmlElement *raw = el.get();
    if (doc->current) {
        doc->current->flags |= XML_HAS_CHILDREN;
        doc->current->children.push_back(std::move(el));
    } else {
        doc->root = std::move(el);
    }
    // The new element becomes current and depth counts the open elements; the caller must close it
    // with EndElement.
    doc->current = raw;
    doc->depth++;
    return 0;
}

int AddTextElement(XmlDocument *doc, const char *name, std::string_view text) {
    int rc = AddElement(doc, name);
    if (rc) return rc;
    // The text goes into the element just opened, which stays open.
    return AddText(doc->current, text.data(), text.size(), false);
}

int AddNumberElement(XmlDocument *doc, const char *name, long value) {
    return AddTextElement(doc, name, std::to_string(value));
}

static int end_current(XmlDocument *doc, const char *name) {
    if (in_error(doc)) return -1;
    if (!doc->current) return -2;
    if (name && doc->current->name != name) return xml_set_error(doc, -3, "EndElement");
    if (doc->depth == 0) return xml_set_error(doc, -4, "EndElement");
    // Closing the root leaves current nullptr, after which AddElement refuses any further element.
    doc->current = doc->current->parent;
    doc->depth--;
    return 0;
}

int EndElement(XmlDocument *doc, const char *name) {
    // A null name is refused with -1 here; EndElement(doc) is the form that closes without
    // comparing.
    if (!name) return -1;
    return end_current(doc, name);
}

int EndElement(XmlDocument *doc) {
    return end_current(doc, nullptr);
}

int AddAttribute(XmlElement *el, const char *name, std::string_view value) {
    if (!el || !name || in_error(el->doc)) return -1;
    if (find_attribute(el, name)) return xml_set_error(el->doc, -4, "AddAttribute");
    return AddNewAttribute(el, name, value);
}

int AddNewAttribute(XmlElement *el, const char *name, std::string_view value) {
    if (!el || !name || in_error(el->doc)) return -1;
    // An empty value is refused as well, so no attribute can be stored with the value "".
    if (!*name || value.empty()) return xml_set_error(el->doc, -3, "AddAttribute");
    el->attributes.push_back({name, std::string(value)});
    return 0;
}

int AddAttributeNumber(XmlElement *el, const char *name, long value) {
    return AddAttribute(el, name, std::to_string(value));
}

int AddAttributeHex(XmlElement *el, const char *name, unsigned long value) {
    char buf[24];
    // Upper-case hex without a prefix, e.g. 255 gives "FF".
    snprintf(buf, sizeof buf, "%lX", value);
    return AddAttribute(el, name, buf);
}

int AddAttributeWin(XmlElement *el, const char *name, std::string_view cp1251) {
    return AddAttribute(el, name, cp1251_to_cp866(cp1251));
}

int AddText(XmlElement *el, const char *text, size_t length, bool keep_trailing) {
    if (!el || in_error(el->doc)) return -1;
    if (!text) return 0;
    size_t b = 0, e = length;
    // Until the element has seen a non-blank character, leading blanks are dropped and an
    // all-blank chunk adds nothing, leaving text_started false for the next chunk.
    if (!el->text_started) {
        while (b < e && is_blank(text[b]))
            b++;
        if (b == e) return 0;
        el->text_started = true;
    } else {
        size_t run = 0;
        while (b + run < e && is_blank(text[b + run]))
            run++;
        // A run of two or more leading blanks keeps only its last blank, e.g. "   ab" becomes "
        // ab"; a single blank is kept as it is.
        if (run >= 2) b += run - 1;
    }
    if (!keep_trailing)
        while (e > b && is_blank(text[e - 1]))
            e--;
    // A chunk that trimming empties adds nothing and sets no flag.
    if (e == b) return 0;
    el->chunks.emplace_back(text + b, e - b);
    el->flags |= XML_HAS_TEXT;
    return 0;
}

int AddText(XmlElement *el, const char *text) {
    // A null text gives length 0, and AddText returns 0 without change.
    return AddText(el, text, text ? std::char_traits<char>::length(text) : 0, false);
}

int AddUTF8Text(XmlElement *el, const char *utf8, size_t length) {
    if (!el || in_error(el->doc)) return -1;
    // Conversion comes first, so the blank tests in AddText look at CP866 bytes.
    std::string s = utf8_to_cp866(std::string_view(utf8, length));
    return AddText(el, s.data(), s.size(), false);
}

int EndDocument(XmlDocument *doc) {
    if (in_error(doc)) return -1;
    while (doc->depth > 0) {
        // EndElement's own code is replaced by -2 or -3, but since only the first error is stored,
        // a -4 that EndElement recorded stays the document's error.
        if (!doc->current) return xml_set_error(doc, -2, "EndDocument");
        if (EndElement(doc) != 0) return xml_set_error(doc, -3, "EndDocument");
    }
    return 0;
}

const XmlAttribute *find_attribute(const XmlElement *el, const char *name) {
    if (!el || !name) return nullptr;
    // Newest first, so when a name was added twice (possible through AddNewAttribute) the latest
    // value is found.
    for (auto it = el->attributes.rbegin(); it != el->attributes.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

const char *xml_attr(const XmlElement *el, const char *name) {
    const XmlAttribute *a = find_attribute(el, name);
    // The pointer lives inside the attribute vector; adding an attribute to the element may
    // reallocate it and leave the pointer dangling.
    return a ? a->value.c_str() : nullptr;
}

XmlElement *find_child(const XmlElement *el, const char *name, const XmlElement *after) {
    if (!el || !name) return nullptr;
    size_t i = 0;
    // Searching resumes just past `after`, so a caller can walk all matches by passing the
    // previous result; an `after` that is not a child gives nullptr.
    if (after) {
        while (i < el->children.size() && el->children[i].get() != after)
            i++;
        if (i == el->children.size()) return nullptr;
        i++;
    }
    for (; i < el->children.size(); i++)
        if (el->children[i]->name == name) return el->children[i].get();
    return nullptr;
}

std::vector<XmlElement *> find_children(const XmlElement *el, const char *name) {
    std::vector<XmlElement *> r;
    if (!el) return r;
    for (const auto &c : el->children)
        if (c->name == name) r.push_back(c.get());
    return r;
}

long xml_serialize(std::string &out, const XmlDocument &doc, const char *stylesheet, bool indent) {
    // Cleared first, so out is empty whenever -1 is returned.
    out.clear();
    if (doc.error || !doc.root) return -1;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    // The name is given without extension and ".xsl" is appended, e.g. "lumicor4" becomes href
    // "lumicor4.xsl".
    if (stylesheet) {
        out += "<?xml-stylesheet type=\"text/xsl\" href=\"";
        out += stylesheet;
        out += ".xsl\"?>\n";
    }
    write_element(out, *doc.root, 0, indent);
    return (long)out.size();
}

std::string cp866_to_xml_utf8(std::string_view cp866) {
    std::string clean(cp866);
    for (char &c : clean) {
        unsigned char u = (unsigned char)c;
        // Control bytes are replaced before conversion, e.g. 0x07 becomes '?', while tab, line
        // feed and carriage return pass through.
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') c = '?';
    }
    return cp866_to_utf8(clean);
}
