// Stored events as text.
#include "fleet/eventtext.h"

#include <cstdio>
#include <cstring>

#include "base/strformat.h"

std::string plain_cell(const std::string &html) {
    static const struct {
        const char *name;
        char c;
    } refs[] = {{"&#160;", ' '}, {"&nbsp;", ' '}, {"&amp;", '&'}, {"&lt;", '<'},
                {"&gt;", '>'},   {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (size_t i = 0; i < html.size(); i++) {
        // A tag is dropped from '<' through the next '>'. An unclosed '<' ends the output there,
        // and the rest of the cell is lost.
        if (html[i] == '<') {
            size_t end = html.find('>', i);
            if (end == std::string::npos) break;
            i = end;
            continue;
        }
        bool replaced = false;
        // Only the listed references are decoded, and any other '&' is kept as it is. For example,
        // "&amp;lt;" gives "&lt;", because i skips past the matched reference.
        if (html[i] == '&')
            for (const auto &r : refs)
                if (html.compare(i, strlen(r.name), r.name) == 0) {
                    out += r.c;
                    i += strlen(r.name) - 1;
                    replaced = true;
                    break;
                }
        if (!replaced) out += html[i];
    }
    return out;
}

std::vector<std::string> event_text_cells(const EventRecord &e, const RowContext &ctx) {
    std::vector<std::string> cells = event_cells(e, true, ctx);
    for (std::string &c : cells) {
        c = plain_cell(c);
        // This also trims the blanks that &nbsp; and &#160; became.
        while (!c.empty() && c.front() == ' ')
            c.erase(c.begin());
        while (!c.empty() && c.back() == ' ')
            c.pop_back();
    }
    return cells;
}

std::string iso_time(uint32_t packed) {
    PackedTime t = unpack_time(packed);
    // A time with no year or no month shows as "".
    if (t.year == 0 || t.month == 0) return "";
    return str_format("%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
}

int parse_time_key(const std::string &text, uint32_t &key) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    std::string t = text;
    // A 'T' or 't' at position 10 becomes a blank so that one pattern serves both forms. Any other
    // character there is refused below.
    if (t.size() > 10 && (t[10] == 'T' || t[10] == 't')) t[10] = ' ';
    if (t.size() > 10 && t[10] != ' ') return 1;
    // Each %n records how much was consumed after the date, the minutes and the seconds. used
    // equals the size only when nothing trails: "2020-01-02 10:30:5x" gives 6 fields but a used of
    // 18 against a size of 19, so it is refused.
    int fields = sscanf(t.c_str(), "%4d-%2d-%2d%n %2d:%2d%n:%2d%n", &y, &mo, &d, &used, &h, &mi,
                        &used, &s, &used);
    if ((fields != 3 && fields != 5 && fields != 6) || (size_t)used != t.size()) return 1;
    if (y < 2012 || y > 2043 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
        s > 59 || h < 0 || mi < 0 || s < 0)
        return 1;
    // Clearing bit 31, the unconfirmed mark, makes the key compare with event_time_key.
    key = pack_time(y, mo, d, h, mi, s) & 0x7FFFFFFF;
    return 0;
}
