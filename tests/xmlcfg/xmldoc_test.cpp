// The document tree, its serializer and the Expat loader.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "xmlcfg/xmldoc.h"
#include "xmlcfg/xmlload.h"
#include "xmlcfg/xmlmsg.h"

namespace {

// Copies of the box capture, kept in the anonymous namespace because this file does not include
// the configuration fixture.
struct Box {
    std::string title;
    std::vector<std::string> lines;
};
std::vector<Box> boxes;
void capture(const char *title, const std::vector<std::string> &lines) {
    boxes.push_back({title, lines});
}

// The fixture routes model boxes into boxes. TearDown removes the hook, so boxes from later tests
// no longer land in this vector.
struct XmlLoader : ::testing::Test {
    void SetUp() override {
        boxes.clear();
        model_box_hook = capture;
    }
    void TearDown() override { model_box_hook = nullptr; }
    // Parses UTF-8 source text; returns OnXML's result.
    int parse(const std::string &utf8) { return OnXML(utf8.data(), utf8.size()); }
};

// UTF-8 source text from a u8 literal.
std::string U(const char8_t *s) {
    // A u8 literal holds UTF-8 bytes. They are copied into a std::string up to the terminating
    // zero.
    return reinterpret_cast<const char *>(s);
}

// Passing nullptr as the stylesheet name writes no stylesheet line. Dropping everything up to the
// first newline removes the declaration. If there were no newline, npos + 1 wraps to 0 and the
// whole text is kept.
std::string serialize(const XmlDocument &doc) {
    std::string out;
    xml_serialize(out, doc, nullptr);
    return out.substr(out.find('\n') + 1); // without the declaration
}

} // namespace

// The writer emits attributes in reverse order of adding (c, b, a). It indents four spaces per
// level and writes an element without content as <e/>. The five special characters are escaped.
TEST(XmlDoc, BuildsAndWritesAsTheFormatSays) {
    XmlDocument doc;
    ASSERT_EQ(AddElement(&doc, "uop"), 0);
    XmlElement *root = doc.current;
    EXPECT_EQ(AddAttribute(root, "a", "1"), 0);
    EXPECT_EQ(AddAttribute(root, "b", "2"), 0);
    EXPECT_EQ(AddAttribute(root, "c", "3"), 0);
    EXPECT_EQ(AddNumberElement(&doc, "n", 5), 0);
    // EndElement with a name closes the current element only if the names match. Without a name,
    // as two lines below, it closes whatever is open.
    EXPECT_EQ(EndElement(&doc, "n"), 0);
    EXPECT_EQ(AddTextElement(&doc, "v", "<\"&'>"), 0);
    EXPECT_EQ(EndElement(&doc), 0);
    EXPECT_EQ(AddElement(&doc, "e"), 0);
    EXPECT_EQ(EndElement(&doc, "e"), 0);
    EXPECT_EQ(AddElement(&doc, "x"), 0);
    EXPECT_EQ(AddElement(&doc, "y"), 0);
    EXPECT_EQ(AddElement(&doc, "z"), 0);
    // x, y and z are still open here. EndDocument closes all three and the root, bringing depth
    // back to 0.
    EXPECT_EQ(EndDocument(&doc), 0); // three open elements are closed
    EXPECT_EQ(doc.depth, 0);
    EXPECT_EQ(serialize(doc),
              "<uop c=\"3\" b=\"2\" a=\"1\">\n"
              "    <n>5</n>\n"
              "    <v>&lt;&quot;&amp;&apos;&gt;</v>\n"
              "    <e/>\n"
              "    <x>\n        <y>\n            <z/>\n        </y>\n    </x>\n"
              "</uop>\n");
}

// Each case makes one failing call. The code and the function name are recorded in error and
// error_source. After that, every later call gives -1 and the document can no longer be
// serialized.
TEST(XmlDoc, ErrorsAreStickyWithTheirSource) {
    struct Case {
        const char *what;
        int expected;
        const char *source;
    } cases[] = {{"empty value", -3, "AddAttribute"},
                 {"repeated attribute", -4, "AddAttribute"},
                 {"wrong end name", -3, "EndElement"},
                 {"second root", -3, "AddElement"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        XmlDocument doc;
        ASSERT_EQ(AddElement(&doc, "uop"), 0);
        // The id added here gives the repeated-attribute case a name to repeat.
        AddAttribute(doc.current, "id", "1");
        int rc = 0;
        std::string w = c.what;
        if (w == "empty value") rc = AddAttribute(doc.current, "type", "");
        if (w == "repeated attribute") rc = AddAttribute(doc.current, "id", "2");
        if (w == "wrong end name") rc = EndElement(&doc, "loop");
        if (w == "second root") {
            // Closing the root first makes the next AddElement a second root rather than a child.
            EndElement(&doc, "uop");
            rc = AddElement(&doc, "uop");
        }
        EXPECT_EQ(rc, c.expected);
        EXPECT_EQ(doc.error, c.expected);
        EXPECT_EQ(doc.error_source, c.source);
        EXPECT_EQ(AddElement(&doc, "more"), -1);
        std::string out;
        EXPECT_EQ(xml_serialize(out, doc, "lumicor4"), -1);
    }
}

// Blank-only text is dropped. The first chunk loses blanks on both sides, "    first  " becoming
// "first". Each later chunk keeps a single leading blank, "        second" becoming " second".
// With the last argument true, the newline is kept as given.
TEST(XmlDoc, TextTrimmingKeepsOneBlankAfterTheFirstLine) {
    XmlDocument doc;
    AddElement(&doc, "d");
    XmlElement *d = doc.current;
    AddText(d, "   \n  ", 6, false); // only blanks: nothing
    EXPECT_TRUE(d->chunks.empty());
    AddText(d, "    first  ", 11, false);
    AddText(d, "        second", 14, false);
    AddText(d, " third", 6, false);
    AddText(d, "\n", 1, true);
    ASSERT_EQ(d->chunks.size(), 4u);
    EXPECT_EQ(d->chunks[0], "first");
    EXPECT_EQ(d->chunks[1], " second");
    EXPECT_EQ(d->chunks[2], " third");
    EXPECT_EQ(d->chunks[3], "\n");
}

// The control byte 0x01 becomes '?'. Tab and newline pass through. The one CP866 byte 0xFC becomes
// the three UTF-8 bytes E2 84 96.
TEST(XmlDoc, ControlBytesNeverReachTheFile) {
    std::string s = std::string(
                        "a\x01"
                        "b\tc\n") +
                    "\xFC"; // "\xFC" is CP866 No sign
    EXPECT_EQ(cp866_to_xml_utf8(s), std::string("a?b\tc\n") + "\xE2\x84\x96");
}

TEST_F(XmlLoader, ReadsTreeAttributesTextsAndLines) {
    ASSERT_EQ(parse(U(u8"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      u8"<uop id=\"1234\" empty=\"\">\n"
                      u8"  <description>Офис &quot;Центр&quot; &amp; склад</description>\n"
                      u8"  <big-description>\n    строка 1\n    строка 2\n  </big-description>\n"
                      u8"  <loop id=\"1\"\n        type=\"0\"\n        partition=\"1\"/>\n"
                      u8"</uop>\n")),
              0);
    ASSERT_TRUE(xml_document && xml_document->root);
    XmlElement *root = xml_document->root.get();
    EXPECT_STREQ(xml_attr(root, "id"), "1234");
    EXPECT_EQ(xml_attr(root, "empty"), nullptr); // an empty value is dropped
    EXPECT_EQ(root->line, 2);
    XmlElement *d = find_child(root, "description");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->line, 3);
    EXPECT_STREQ(d->text(), "Офис \"Центр\" & склад"); // pieces around entities are joined
    XmlElement *big = find_child(root, "big-description");
    ASSERT_EQ(big->chunks.size(), 2u);
    EXPECT_EQ(big->chunks[0], "строка 1");
    EXPECT_EQ(big->chunks[1], " строка 2");
    EXPECT_EQ(find_child(root, "loop")->line, 10); // the line where its start tag ends
    EXPECT_TRUE(boxes.empty());
}

// Expat may hand text over in several pieces, split by buffers or by the entity. The loader joins
// them, so 70000 characters plus "<" still make one chunk.
TEST_F(XmlLoader, LongTextIsOneChunk) {
    std::string longtext(70000, 'x');
    ASSERT_EQ(parse("<uop id=\"1\"><description>" + longtext + "&lt;</description></uop>"), 0);
    EXPECT_EQ(find_child(xml_document->root.get(), "description")->chunks.size(), 1u);
    EXPECT_EQ(std::string(find_child(xml_document->root.get(), "description")->text()),
              longtext + "<");
}

// An element with very many attributes loads in time that grows with their number (the
// parser refuses repeated names, so none is looked up while loading); each keeps its value.
TEST_F(XmlLoader, ManyAttributesOnOneElement) {
    // Each value is seven times the index, so n99999 holds 699993. The highest name is n99999, so
    // n100000 must be absent.
    const int count = 100000;
    std::string s = "<uop id=\"1\"><a";
    for (int i = 0; i < count; i++)
        s += " n" + std::to_string(i) + "=\"" + std::to_string(i * 7) + "\"";
    s += "/></uop>";
    ASSERT_EQ(parse(s), 0);
    XmlElement *a = find_child(xml_document->root.get(), "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->attributes.size(), (size_t)count);
    EXPECT_STREQ(xml_attr(a, "n0"), "0");
    EXPECT_STREQ(xml_attr(a, "n99999"), "699993");
    EXPECT_EQ(xml_attr(a, "n100000"), nullptr);
    // A repeated name is still refused, by the parser.
    EXPECT_EQ(parse(s.substr(0, s.size() - 8) + " n5=\"1\"/></uop>"), 1);
    EXPECT_EQ(xml_document, nullptr);
}

TEST_F(XmlLoader, UnknownCharactersBecomeQuestionMarks) {
    // U+00E9, U+0100 (low byte 0) and U+010A (low byte a line end) have no CP866 letter.
    ASSERT_EQ(parse(U(u8"<uop id=\"1\" type=\"\u00e9\u0100\u010a\u2116\"/>")), 0);
    EXPECT_STREQ(xml_attr(xml_document->root.get(), "type"), "??\?№");
}

TEST_F(XmlLoader, BrokenFilesGiveTheirBoxes) {
    struct Case {
        const char *text;
        std::vector<std::string> titles;
        std::string line0;
    } cases[] = {
        {"<config id=\"1\"/>",
         {" Ошибка: -199 ", " Разрушен документ! "},
         "Источник: Корневой элемент? config"},
        {"<uop><a/></uop>",
         {" Ошибка: -199 ", " Разрушен документ! "},
         "Источник: Корневой элемент без id"},
        {"<uop id=\"1\">\n<a>\n</b></uop>",
         {" Разрушен документ! "},
         "Ошибка в XML файле. Строка 3. Текст:"},
        {"<uop id=\"1\" a=\"1\" a=\"2\"/>",
         {" Разрушен документ! "},
         "Ошибка в XML файле. Строка 1. Текст:"},
        {"", {" Разрушен документ! "}, "Ошибка в XML файле. Строка 1. Текст:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        boxes.clear();
        EXPECT_EQ(parse(c.text), 1);
        EXPECT_EQ(xml_document, nullptr);
        // The count is asserted first, so boxes[0] is never read when no box was raised.
        ASSERT_EQ(boxes.size(), c.titles.size());
        for (size_t i = 0; i < boxes.size(); i++)
            EXPECT_EQ(boxes[i].title, c.titles[i]);
        EXPECT_EQ(boxes[0].lines[0], c.line0);
    }
}

// 5000 nested elements are refused, and the document is reset just as for broken syntax.
TEST_F(XmlLoader, DeepNestingIsRefused) {
    std::string s = "<uop id=\"1\">";
    for (int i = 0; i < 5000; i++)
        s += "<a>";
    for (int i = 0; i < 5000; i++)
        s += "</a>";
    s += "</uop>";
    EXPECT_EQ(parse(s), 1);
    EXPECT_EQ(xml_document, nullptr);
}

// A missing file returns -1 with a single box. A loaded file raises xml_largest_file to at least
// its size.
TEST_F(XmlLoader, FileErrors) {
    EXPECT_EQ(loadXML("/nonexistent/k480/none.xml"), -1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].lines[0], "Не могу найти файл");
    std::string path = std::string(K480_BINARY_DIR) + "/xmlload_test.xml";
    {
        // The stream is closed at the end of the block, so the 13 bytes are on disk before loadXML
        // reads them.
        std::ofstream f(path);
        f << "<uop id=\"7\"/>";
    }
    long before = xml_largest_file;
    EXPECT_EQ(loadXML(path.c_str()), 0);
    // The file "<uop id="7"/>" is 13 bytes long. The maximum only grows, so the value is also
    // never below what it was before.
    EXPECT_GE(xml_largest_file, std::max(before, 13L));
    std::remove(path.c_str());
}
