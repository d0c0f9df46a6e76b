#pragma once
// Shared test fixture of the configuration file tests: boxes are captured, the protocol
// lines of the test can be read back, and the model starts cleared.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "model/config.h"
#include "platform/codepage.h"
#include "base/options.h"
#include "base/log.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg/xmldoc.h"
#include "xmlcfg/xmlload.h"

struct CapturedBox {
    std::string title;
    std::vector<std::string> lines;
};
inline std::vector<CapturedBox> boxes;
inline void capture_box(const char *title, const std::vector<std::string> &lines) {
    boxes.push_back({title, lines});
}

// UTF-8 source text from a u8 literal.
inline std::string U(const char8_t *s) {
    return reinterpret_cast<const char *>(s);
}

struct XmlRead : ::testing::Test {
    void SetUp() override {
        boxes.clear();
        model_box_hook = capture_box;
        options.xml_line_numbers = false;
        options.templates_from_file = false;
    }
    void TearDown() override {
        model_box_hook = nullptr;
        options.xml_line_numbers = false;
        xml_document.reset();
        error_log_close(true); // every test process would leave one behind otherwise
    }
    // The lines of the error list file (started anew by every clearVars), as CP866 (the file
    // itself is UTF-8).
    std::vector<std::string> lines() const {
        std::vector<std::string> r;
        std::ifstream f(error_log_name());
        for (std::string l; std::getline(f, l);)
            r.push_back(utf8_to_cp866(l));
        return r;
    }
    std::string log_text() const {
        std::string s;
        for (auto &l : lines())
            s += l + "\n";
        return s;
    }
};

// Reads the standard settings file, then a configuration made of the root and body (UTF-8;
// a password is added when the body has none). Returns xml2cfg(1), or -1 when it does not parse.
inline int read_config(const std::string &body,
                       const std::string &root_attrs = "id=\"1\" type=\"K480\"") {
    EXPECT_EQ(clearVars(), 0);
    EXPECT_EQ(loadXML("k480std4.xml"), 0);
    EXPECT_EQ(xml2cfg(0), 0);
    std::string passw = body.find("<passw>") == std::string::npos ? "<passw>1</passw>" : "";
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<uop " + root_attrs + ">\n" +
                       passw + "\n" + body + "\n</uop>\n";
    if (OnXML(text.data(), text.size()) != 0) return -1;
    return xml2cfg(1);
}
