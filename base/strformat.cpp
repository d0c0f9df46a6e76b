/*
 * Measures the text on a copy of the va_list, then formats into a string of that size; an error or
 * empty output gives an empty string.
 */
#include "base/strformat.h"

#include <cstdio>

std::string str_vformat(const char *format, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s;
    if (n > 0) {
        s.resize((size_t)n);
        vsnprintf(s.data(), (size_t)n + 1, format, ap);
    }
    return s;
}

std::string str_format(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = str_vformat(format, ap);
    va_end(ap);
    return s;
}
