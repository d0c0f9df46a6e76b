#pragma once
// Message boxes and formatting of the configuration file code.
//
// Boxes go through the model's box (model_box_hook, set by the shell to the toolkit's
// message box; without it the lines go into the work log).
#include <string>
#include <vector>

#include "model/config.h"

// Shows a box with the title and lines (CP866).
inline void xml_box(const char *title, const std::vector<std::string> &lines) {
    model_box(title, lines);
}

// printf into a std::string.
std::string xml_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
