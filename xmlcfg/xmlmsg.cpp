#include "xmlcfg/xmlmsg.h"

#include <cstdarg>
#include <cstdio>

#include "shell/worklog.h"

XmlBoxHook xml_box_hook = nullptr;

void xml_box(const char *title, const std::vector<std::string> &lines) {
    if (xml_box_hook) {
        xml_box_hook(title, lines);
        return;
    }
    log_line(ATTR_ERROR, "%s", title);
    for (const std::string &l : lines) log_line(ATTR_ERROR, "%s", l.c_str());
}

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
