#include "xmlcfg/xmlmsg.h"

#include <cstdarg>
#include <cstdio>

std::string xml_format(const char *format, ...) {
    va_list ap, copy;
    va_start(ap, format);
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s;
    if (n > 0) {
        s.resize((size_t)n);
        vsnprintf(s.data(), (size_t)n + 1, format, ap);
    }
    va_end(ap);
    return s;
}
