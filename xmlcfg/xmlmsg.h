#pragma once
// Message boxes and report lines of the configuration file code.
//
// The loader and the writer show their failures in message boxes. The shell points
// xml_box_hook at the toolkit's message box; while it is not set (tests, tools) a box is
// written into the work log instead: the title, then each line, in the error colour.
// The reader's per-item messages go through xml_report: one line into the protocol window
// and the error list file, with " Строка %d. " in front when -X asked for line numbers.
#include <string>
#include <vector>

struct XmlElement;

using XmlBoxHook = void (*)(const char *title, const std::vector<std::string> &lines);
extern XmlBoxHook xml_box_hook;

// Shows a box with the title and lines (CP866).
void xml_box(const char *title, const std::vector<std::string> &lines);

// printf into a std::string.
std::string xml_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
