// Scroll view: plain texts, marked lists and single-choice lists.
#include "tui/viewer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/keycodes.h"
#include "platform/terminal.h"
#include "tui/field.h"
#include "tui/keyboard.h"
#include "tui/window.h"

namespace {

constexpr unsigned char MARK = 251;
constexpr int SHIFT_STEP = 8;

// These settings are shared by every viewer call until changed: the area, the list mode and the
// two colours.
struct ViewSettings {
    int top = 0, bottom = 23, left = 0, right = 79;
    int text_attr = 0x17, bar_attr = 0x71;
    int list_mode = 0;
};
ViewSettings V;

// A line of the text: where it starts in the text and how long it is (without CR/LF).
struct Line {
    int start, length;
};

// A positive record gives fixed records of that many characters. A trailing partial record is
// dropped, and each line ends at its first CR or LF. Length 25 with record 10 gives two lines.
// Otherwise lines end at LF and a last piece is kept only if it is not empty, so "ab\n" gives one
// line of length 2. A CR before the LF stays in the length.
std::vector<Line> split(const char *text, int length, int record) {
    std::vector<Line> lines;
    if (record > 0) {
        for (int at = 0; at + record <= length; at += record) {
            int n = 0;
            while (n < record && text[at + n] != '\n' && text[at + n] != '\r')
                n++;
            lines.push_back({at, n});
        }
        return lines;
    }
    int start = 0;
    for (int i = 0; i <= length; i++)
        if (i == length || text[i] == '\n') {
            if (i < length || i > start) lines.push_back({start, i - start});
            start = i + 1;
        }
    return lines;
}

// Opens a 50-column box centred over the view area and waits for one key. The sign of record picks
// the marking or choosing lines.
void show_help(int record, bool list) {
    int width = 50;
    int vcols = V.right - V.left + 1;
    int left = V.left + (vcols - width) / 2;
    if (left < 0) left = 0;
    int previous = w4_select(-1);
    int h = w4_create(8, left, 19, left + width - 1);
    if (h < 0) return;
    w4_set_border(W4_BORDER_SINGLE, 7);
    w4_attr(7);
    w4_popup();
    w4_show(h);
    std::vector<const char *> lines = {"^Home,^End,PgUp,PgDn,\030,\031 перемещение по тексту",
                                       "Home, End, ->, <-        просмотр длинных строк"};
    if (list) {
        lines.push_back("Enter - выход с сохранением");
        lines.push_back("Esc - выход без сохранения");
    } else {
        lines.push_back("Esc - конец");
    }
    if (record > 0) {
        lines.push_back("Insert или Пробел        пометить/отменить");
        lines.push_back("+                        пометить все");
        lines.push_back("-                        отменить все");
        lines.push_back("*                        сменить метки");
    } else if (record < 0) {
        lines.push_back("Enter - выбрать.");
    }
    for (size_t i = 0; i < lines.size(); i++)
        w4_write((int)i, 1, lines[i]);
    w4_get_key();
    w4_hide(h);
    w4_close(h);
    w4_select(previous);
}

} // namespace

// Bottom and right are cut to the terminal size, after negative values get their defaults.
void w4_view_area(int top, int bottom, int left, int right) {
    V.top = top < 0 ? 0 : top;
    V.bottom = bottom < 0 ? 23 : bottom;
    V.left = left < 0 ? 0 : left;
    V.right = right < 0 ? 79 : right;
    V.bottom = std::min(V.bottom, TERM_ROWS - 1);
    V.right = std::min(V.right, TERM_COLS - 1);
}

void w4_view_mode(int flag) {
    V.list_mode = flag ? 1 : 0;
}

void w4_view_colours(int text_attr, int bar_attr) {
    V.text_attr = text_attr;
    V.bar_attr = bar_attr;
}

int w4_view_text(char *text, int length, int record_width, const char *title) {
    if (!text) return 0;
    if (length <= 0) length = (int)strlen(text);
    if (length <= 3) return 0;
    // Interior of at least one row and one column.
    if (V.bottom - V.top < 2 || V.right - V.left < 2) return 0;
    // The sign of record_width picks the mode and its size gives the record length.
    const int record = record_width < 0 ? -record_width : record_width;
    const bool marked = record_width > 0, single = record_width < 0;
    const bool list = V.list_mode != 0;
    // Without a bar, Up and Down move the page rather than a current line.
    const bool bar = record_width != 0 || list;
    // Marks are written at each line's start. For marked lists that is the first character of a
    // record in the caller's text.
    std::vector<Line> lines = split(text, length, record);
    int longest = 0;
    for (auto &l : lines)
        longest = std::max(longest, l.length);
    const int count = (int)lines.size();

    static const char hint[] = "F1 - подсказка";
    int previous = w4_select(-1);
    int h = w4_create(V.top, V.left, V.bottom, V.right);
    if (h < 0) return 0;
    w4_set_border(W4_BORDER_SINGLE, V.text_attr);
    if (title) w4_set_title(0, bar ? 1 : -1, title, V.text_attr | 8);
    w4_attr(V.text_attr);
    w4_popup();
    w4_show(h);
    if (!list) g4_message_line(hint);
    // These are the interior sizes, already reduced by the border.
    const int rows = w4_window(h)->height, cols = w4_window(h)->width;

    int first = 0, cur = 0, shift = 0;
    // Keeps cur within the lines. With a bar it also moves first so that cur is visible. Finally
    // first is held in [0, count - rows]: for 50 lines and 20 rows, first goes no higher than 30.
    auto clamp = [&]() {
        if (cur >= count) cur = count - 1;
        if (cur < 0) cur = 0;
        int max_first = std::max(0, count - rows);
        if (bar) {
            if (cur < first) first = cur;
            if (cur >= first + rows) first = cur - rows + 1;
        }
        first = std::clamp(first, 0, max_first);
    };
    // Draws from line `first` onwards, starting each line at column `shift`. Each row is padded to
    // the full width so that nothing of the previous page stays.
    auto draw = [&]() {
        w4_clear(0);
        for (int r = 0; r < rows && first + r < count; r++) {
            const Line &l = lines[first + r];
            int n = std::clamp(l.length - shift, 0, cols);
            int attr = bar && first + r == cur ? V.bar_attr : V.text_attr;
            // min(shift, length) keeps the start within the line when shift passes its end.
            std::string row(text + l.start + std::min(shift, l.length), (size_t)n);
            std::erase(row, '\r'); // CR is no character of the text
            row.resize((size_t)cols, ' ');
            w4_write_attr(r, 0, row.data(), cols, attr);
        }
        term_cursor(0, 0, false);
    };
    auto set_mark = [&](int i, bool on) { text[lines[i].start] = on ? (char)MARK : ' '; };
    auto is_marked = [&](int i) { return (unsigned char)text[lines[i].start] == MARK; };

    int key = 0;
    for (;;) {
        clamp();
        draw();
        key = w4_get_key();
        if (key < 0 || key == K4_ESC || key == K4_CTRL('P')) break;
        if (single && key == K4_ENTER) {
            if (count > 0) set_mark(cur, true);
            break;
        }
        // In list mode Enter, Tab and Shift+Tab also end the viewer. The key is returned to the
        // caller.
        if (list && (key == K4_ENTER || key == K4_TAB || key == K4_SHIFT_TAB)) break;
        switch (key) {
        case K4_UP:
            if (bar)
                cur--;
            else
                first--;
            break;
        case K4_DOWN:
            if (bar)
                cur++;
            else
                first++;
            break;
        case K4_PGUP:
            first -= rows;
            cur -= rows;
            break;
        case K4_PGDN:
            first += rows;
            cur += rows;
            // PgDn keeps first within the last page. clamp brings back a cur past the end, or a
            // negative first when the text is shorter than the window.
            if (first > count - rows) first = count - rows;
            break;
        case K4_CTRL_HOME:
        case K4_BACKSPACE:
            first = cur = 0;
            break;
        case K4_CTRL_END:
        case K4_CTRL('E'):
            // count - rows can be negative for a short text; clamp raises it to 0.
            first = count - rows;
            cur = count - 1;
            break;
        case K4_LEFT:
            shift = std::max(0, shift - SHIFT_STEP);
            break;
        case K4_RIGHT:
            // Moves right only while the longest line still reaches past the right edge.
            if (shift + cols < longest) shift += SHIFT_STEP;
            break;
        case K4_HOME:
            shift = 0;
            break;
        case K4_END:
            shift = std::max(0, longest - cols);
            break;
        case K4_F1:
            show_help(record_width, list);
            break;
        default:
            // Marking keys work only in marked lists with at least one record. Space or Insert
            // toggles the record and moves the bar down, and clamp stops it on the last record.
            // The signs act on every record: plus marks, minus clears, asterisk inverts.
            if (marked && count > 0) {
                if (key == ' ' || key == K4_INS) {
                    set_mark(cur, !is_marked(cur));
                    cur++;
                } else if (key == '+' || key == '-' || key == '*') {
                    for (int i = 0; i < count; i++)
                        set_mark(i, key == '+' ? true : key == '-' ? false : !is_marked(i));
                }
            }
            break;
        }
    }
    // Clears the hint written when the viewer opened.
    if (!list) g4_message_line("");
    w4_hide(h);
    w4_close(h);
    w4_select(previous);
    return key;
}
