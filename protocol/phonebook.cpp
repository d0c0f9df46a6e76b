/*
 * Turns the phone book text into entries. The file is read whole and split at line ends. Each line
 * is cleaned and cut into separator-delimited fields, and the fields are checked before an entry
 * is kept. A bad line is logged by its line number and skipped. An entry's menu text is built from
 * its phones and name only.
 */
#include "protocol/phonebook.h"

#include <cstdio>

#include "base/log.h"
#include "platform/codepage.h"

namespace {

constexpr size_t kLineMax = 199;

bool separator(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == ';';
}

// The fields of a line; rest[i] is the line from field i on.
void split(const std::string &line, std::vector<std::string> &fields, std::vector<size_t> &starts) {
    size_t i = 0;
    for (;;) {
        while (i < line.size() && separator(line[i]))
            i++;
        if (i >= line.size()) return;
        size_t from = i;
        while (i < line.size() && !separator(line[i]))
            i++;
        fields.push_back(line.substr(from, i - from));
        starts.push_back(from);
    }
}

// One line as the file gives it: at most 199 characters, one trailing control character and
// then the trailing blanks taken off.
std::string clean_line(std::string line) {
    if (line.size() > kLineMax) line.resize(kLineMax);
    // Only one control character is removed, so the CR left by a CRLF line end goes before the
    // trailing blanks do.
    if (!line.empty() && (unsigned char)line.back() < 0x20) line.pop_back();
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

} // namespace

bool phone_is_valid(const std::string &text) {
    if (text.size() < 6 || text.size() > 24) return false;
    // Allows an optional leading '+' and then digits only. '+12345' passes at 6 characters;
    // '12345' fails on length.
    for (size_t i = text[0] == '+' ? 1 : 0; i < text.size(); i++)
        if (text[i] < '0' || text[i] > '9') return false;
    return text != "+";
}

bool phone_password_is_valid(const std::string &text) {
    // Only the length is checked. The characters can be anything a field can hold, that is
    // anything but separators.
    return text.size() >= 5 && text.size() <= 8;
}

std::vector<PhoneEntry> phonebook_parse(const std::string &text) {
    std::vector<PhoneEntry> entries;
    size_t at = 0;
    int number = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = clean_line(text.substr(at, end - at));
        at = end + 1;
        // Every line is counted, comments and blank lines included, so the logged numbers match
        // the file.
        number++;
        std::vector<std::string> f;
        std::vector<size_t> starts;
        split(line, f, starts);
        // split never yields an empty field, so f[0][0] always exists.
        if (f.empty() || f[0][0] == '#') continue;
        if (f.size() < 2) {
            log_line(ATTR_ERROR, "Нет телеф.или пароля строка %d", number);
            continue;
        }
        if (!phone_is_valid(f[0])) {
            log_line(ATTR_ERROR, "Ошибка в номере телефона строка %d", number);
            continue;
        }
        PhoneEntry e;
        e.phone = f[0];
        e.line = number;
        size_t password_field = 1;
        // A second field that starts with '+' and is a valid phone is taken as phone2. A password
        // shaped like '+123456' is therefore read as a phone.
        if (f[1][0] == '+' && phone_is_valid(f[1])) {
            e.phone2 = f[1];
            if (f.size() < 3) {
                log_line(ATTR_ERROR, "2 телеф. нет пароля строка %d", number);
                continue;
            }
            password_field = 2;
        }
        if (!phone_password_is_valid(f[password_field])) {
            log_line(ATTR_ERROR, "Ошибка пароля строка %d", number);
            continue;
        }
        e.password = f[password_field];
        // The name is the rest of the line from the field after the password, with its inner
        // separators kept, converted to CP866.
        if (f.size() > password_field + 1)
            e.name = cp1251_to_cp866(line.substr(starts[password_field + 1]));
        entries.push_back(e);
    }
    return entries;
}

std::vector<PhoneEntry> phonebook_read(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return {};
    std::string text;
    char piece[4096];
    size_t n;
    // The size is checked before each append. The text stops growing once it holds 1 MiB, which it
    // can exceed by at most 4095 bytes.
    while ((n = fread(piece, 1, sizeof piece, f)) > 0 && text.size() < (1u << 20))
        text.append(piece, n);
    fclose(f);
    return phonebook_parse(text);
}

std::string phonebook_item(const PhoneEntry &entry) {
    std::string item = entry.phone;
    if (!entry.phone2.empty()) item += " " + entry.phone2;
    if (!entry.name.empty()) item += "  " + entry.name;
    return item;
}
