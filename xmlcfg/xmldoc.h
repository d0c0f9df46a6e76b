#pragma once
// The small XML document tree shared by the loader, the configuration reader and the
// configuration writer, its building operations, its queries and its text serializer.
//
// Every text inside the tree is CP866. The loader builds one global document per load
// (xml_document, freed by the reader); the writer builds a document of its own. A document
// keeps the first error of any operation (code and source); from then on every operation on
// it fails with -1, and the caller reports the code with the source text.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct XmlDocument;

struct XmlAttribute {
    std::string name;
    std::string value;
};

enum : unsigned { XML_HAS_TEXT = 1, XML_HAS_CHILDREN = 2 };

struct XmlElement {
    std::string name;
    XmlDocument *doc = nullptr;
    XmlElement *parent = nullptr;
    std::vector<std::unique_ptr<XmlElement>> children;
    std::vector<std::string> chunks;      // the element's text, chunk by chunk
    std::vector<XmlAttribute> attributes; // in order of addition; written newest first
    unsigned flags = 0;                   // XML_HAS_TEXT, XML_HAS_CHILDREN
    bool text_started = false;            // a non-blank character has been seen
    int line = 0;                         // source line of the start tag (loader)

    // The element's text: its first chunk, or nullptr when it has none.
    const char *text() const { return chunks.empty() ? nullptr : chunks.front().c_str(); }
};

struct XmlDocument {
    std::unique_ptr<XmlElement> root;
    XmlElement *current = nullptr;
    int depth = 0;
    int error = 0;
    std::string error_source; // at most 99 characters
};

// The document of the last load (loader and reader).
extern std::unique_ptr<XmlDocument> xml_document;

// Records an error in the document (code and source, the source cut to 99 characters).
// Returns code.
int xml_set_error(XmlDocument *doc, int code, std::string_view source);

// Building. Each returns 0 or a negative code; every code but -1 is also kept in the
// document with the operation's name as the error source. -1 always means: missing
// arguments, or the document is already in error.
// AddElement: opens a new element under the current one (or the root); -3 a second root,
// -2 no memory.
int AddElement(XmlDocument *doc, const char *name);
// AddElement and AddText of the whole text / of the number "%d"; the element is left open.
int AddTextElement(XmlDocument *doc, const char *name, std::string_view text);
int AddNumberElement(XmlDocument *doc, const char *name, long value);
// Closes the current element: -2 nothing open, -3 the name differs, -4 depth already 0.
int EndElement(XmlDocument *doc, const char *name);
int EndElement(XmlDocument *doc); // without comparing names
// -4 the element has such an attribute already, -3 the name or the value is empty.
int AddAttribute(XmlElement *el, const char *name, std::string_view value);
// AddAttribute for a caller that knows the name is new on the element (the loader: Expat
// refuses a repeated name itself). The name is not looked up, so that an element with very
// many attributes loads in time that grows with their number. -3 as AddAttribute.
int AddNewAttribute(XmlElement *el, const char *name, std::string_view value);
int AddAttributeNumber(XmlElement *el, const char *name, long value);       // "%d"
int AddAttributeHex(XmlElement *el, const char *name, unsigned long value); // "%X"
int AddAttributeWin(XmlElement *el, const char *name,
                    std::string_view cp1251); // converted to CP866
// Adds a text chunk: blanks before the element's first non-blank character are skipped, a run
// of leading blanks after it shortened to one, trailing blanks removed unless keep_trailing.
int AddText(XmlElement *el, const char *text, size_t length, bool keep_trailing);
int AddText(XmlElement *el, const char *text);
// AddText of a UTF-8 text converted to CP866 (a character CP866 lacks becomes '?').
int AddUTF8Text(XmlElement *el, const char *utf8, size_t length);
// Closes every open element: 0, -2 an open element is missing, -3 closing failed.
int EndDocument(XmlDocument *doc);

// Queries.
const XmlAttribute *find_attribute(const XmlElement *el, const char *name);
// The value of an attribute, or nullptr.
const char *xml_attr(const XmlElement *el, const char *name);
// The first child named name after the child `after` (from the first child when after is
// nullptr); nullptr when there is none or `after` is not a child of el.
XmlElement *find_child(const XmlElement *el, const char *name, const XmlElement *after = nullptr);
// All children named name, in document order.
std::vector<XmlElement *> find_children(const XmlElement *el, const char *name);

// Serializes the document (CP866) into out: the XML declaration, the stylesheet instruction
// when stylesheet is given, and the tree with an indentation of 4 when indent is set.
// Returns the length of the text, or -1 when the document is in error or has no root.
long xml_serialize(std::string &out, const XmlDocument &doc, const char *stylesheet,
                   bool indent = true);

// CP866 -> UTF-8 for files: control bytes other than tab, line feed and carriage return
// (which XML cannot carry) become '?'. Never fails.
std::string cp866_to_xml_utf8(std::string_view cp866);
