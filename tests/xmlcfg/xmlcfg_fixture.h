#pragma once
// Shared test fixture of the configuration file tests: boxes are captured, the protocol
// lines of the test can be read back, and the model starts cleared.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "model/config.h"
#include "shell/options.h"
#include "shell/worklog.h"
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
    // The lines of the error list file (started anew by every clearVars).
    std::vector<std::string> lines() const {
        std::vector<std::string> r;
        std::ifstream f(error_log_name());
        for (std::string l; std::getline(f, l);)
            r.push_back(l);
        return r;
    }
    std::string log_text() const {
        std::string s;
        for (auto &l : lines())
            s += l + "\n";
        return s;
    }
};
