/*
 * Builds printf-style strings for the XML messages through str_vformat.
 */
#include "xmlcfg/xmlmsg.h"

#include <cstdarg>

#include "base/strformat.h"

std::string xml_format(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = str_vformat(format, ap);
    va_end(ap);
    return s;
}
