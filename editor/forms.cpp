// Editor conventions: the guard, the form skeleton, the recurring fields and their checks, the
// individual notifications and the descriptor-based menus.
#include "editor/forms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "model/checks.h"
#include "model/config.h"
#include "platform/codepage.h"
#include "platform/keycodes.h"
#include "platform/terminal.h"
#include "tui/clipboard.h"
#include "tui/menu.h"
#include "tui/window.h"
#include "xmlcfg/xmlcfg.h"

// Titles of the message boxes that error_box, warning_box and ask_leave_unsaved show.
const char *const ED_TITLE_ERROR = " Ошибка! ";
const char *const ED_TITLE_SEVERE = " Серьезная ошибка! ";
const char *const ED_TITLE_WARNING = " Внимание! ";
const char *const PIC_YN = "Y";
const char *const PIC_UPPER1 = "!";
const char *const HELP_YN_M = "Введите: Y - разрешен, N - запрещен";
const char *const HELP_YN_F = "Введите: Y - разрешена, N - запрещена";
const char *const HELP_YN_N = "Введите: Y - разрешено, N - запрещено";
const char *const HELP_YN_ON = "Введите: Y - включен, N - выключен";
const char *const HELP_YN_YES = "Введите: Y - да, N - нет";
const char *const HELP_3STATE = "Y - разрешен, N - запрещен, '-' - без изменений, ESC - отмена";
const char *const HELP_FREE = "Начинайте ввод. ESC в любой позиции отменит операцию";
const char *const HELP_IP =
    "Введите правильный IP-адрес - четыре числа, разделенные точками без пробелов";
const char *const HELP_IP_OPT =
    "Введите IP-адрес (0 - не используется или адрес получается через DHCP)";
const char *const HELP_NAME =
    "Введите имя (групповое имя) для управления или оставьте это поле пустым";
const char *const MSG_NO_CONFIG = "Нет конфигурации - ни новой, ни из файла, ни из устройства!";
const char *const FORM_FOOTER = " F10 - сохранить и выйти, ESC - выйти ";

// Texts copied by F5 in edit_own_msgs and pasted by F6. count is the number of non-empty texts; a
// marker at column 78 of the top row shows whether any are held.
OwnMsgClip own_msg_clip;

// Help lines for edit_own_msgs, one per text in order.
const char *const loop_msg_labels[4] = {
    "Извещение о тревоге в шлейфе", "Извещение отмены тревоги в шлейфе",
    "Извещение о взятии шлейфа под охрану", "Извещение о снятии шлейфа с охраны"};
const char *const temperature_msg_labels[4] = {
    "Извещение о критически высокой температуре", "Извещение о понижении температуры до нормальной",
    "Извещение о критически низкой температуре", "Извещение о повышении температуры до нормальной"};
const char *const tamper_msg_labels[2] = {"Извещение включения (сработки) тампера",
                                          "Извещение выключения (отмены сработки) тампера"};
const char *const x10_msg_labels[4] = {"Отчет о состоянии", "Расширенный отчет о состоянии",
                                       "Ниже нижней границы, сработка, включение",
                                       "Выше верхней границы, отмена, выключение"};

// ---- Guard and validation styles ---------------------------------------------------------

bool editor_guard() {
    // A config_state of 0 means no configuration; every editor entry point that calls this stops
    // there.
    if (config_state != 0) return true;
    log_timed(ED_ATTR_FIELD, MSG_NO_CONFIG);
    return false;
}

// Answers 1 so that a validator can reject with "return form_beep()". No bell is written when the
// terminal is in memory.
int form_beep() {
    if (!term_is_memory()) {
        fputc(7, stdout);
        fflush(stdout);
    }
    return 1;
}

// Also answers 1, so a store handler can reject and keep the form open in one statement.
int error_box(const std::vector<std::string> &lines) {
    w4_message_box_lines(ED_TITLE_ERROR, lines);
    return 1;
}

void warning_box(const std::vector<std::string> &lines) {
    w4_message_box_lines(ED_TITLE_WARNING, lines);
}

// Corrects silently and always accepts. Example: with lo 1 and hi 60, an entry of 75 becomes 60.
g4_validator clamp_into(int *var, int lo, int hi) {
    return [var, lo, hi](int) {
        int v = *var < lo ? lo : *var > hi ? hi : *var;
        if (v != *var) {
            *var = v;
            g4_show_all();
        }
        return 0;
    };
}

g4_validator beep_outside(int *var, int lo, int hi) {
    // Rejects out-of-range values without changing them.
    return [var, lo, hi](int) { return *var < lo || *var > hi ? form_beep() : 0; };
}

g4_validator round_up_within(int *var, int step, int lo, int hi) {
    // Rounds first, redraws if the value moved, and only then rejects if it is out of range.
    // Example: step 5 turns 12 into 15.
    return [var, step, lo, hi](int) {
        int v = round_up_to(*var, step);
        if (v != *var) {
            *var = v;
            g4_show_all();
        }
        return *var < lo || *var > hi ? 1 : 0;
    };
}

// ---- Units -----------------------------------------------------------------------------------

int round_up_to(int value, int step) {
    // A value or step of zero or below is returned as it is. Example: (12+4)/5*5 = 15.
    if (step <= 0 || value <= 0) return value;
    return (value + step - 1) / step * step;
}

long scale_round(double value, int factor) {
    // lround rounds halves away from zero; for example 1.25 times 10 gives 13.
    return std::lround(value * factor);
}

int ms_to_50ms(long ms) {
    // Rounds to the nearest 50 ms unit: 74 gives 1 and 75 gives 2.
    return (int)((ms + 25) / 50);
}

// ---- Form skeleton -----------------------------------------------------------------------

void form_title(const char *title, const char *footer) {
    w4_set_title(0, -1, title ? title : "", ED_ATTR_BRIGHT);
    w4_set_footer(footer ? footer : FORM_FOOTER, ED_ATTR_BRIGHT);
}

int form_open(Form &f, int top, int left, int bottom, int right, const std::string &title,
              const char *footer, const char *trace_end) {
    // The form is reset first. The window is recorded only after all setup succeeds.
    f = Form{};
    f.trace_end = trace_end;
    int w = w4_create(top, left, bottom, right);
    if (w < 0) return -1;
    w4_set_border(W4_BORDER_DOUBLE, ED_ATTR_BORDER);
    form_title(title.c_str(), footer);
    w4_attr(ED_ATTR_BRIGHT);
    w4_popup();
    w4_show(w);
    g4_set_attr(ED_ATTR_FIELD);
    g4_release(0);
    f.window = w;
    return 0;
}

void form_label(int row, int col, const char *text) {
    w4_write(row, col, text);
}

// A negative menu, one that failed to open, is ignored.
void form_keep_menu(Form &f, int menu) {
    if (menu >= 0) f.menus.push_back(menu);
}

namespace {

int collect_read(Form &f, int key) {
    w4_select(f.window);
    // Changes are ORed in, so changed stays set once any read has reported one.
    f.changed |= g4_changed();
    return key;
}

} // namespace

int form_read(Form &f) {
    w4_select(f.window);
    return collect_read(f, g4_read());
}

int form_resume(Form &f) {
    w4_select(f.window);
    return collect_read(f, g4_resume());
}

void form_close(Form &f) {
    // Setting window to -1 below makes a second close do nothing.
    if (f.window < 0) return;
    w4_select(f.window);
    g4_release(1);
    w4_hide(f.window);
    w4_close(f.window);
    for (int m : f.menus) {
        w4_hide(m);
        w4_close(m);
    }
    f.menus.clear();
    f.window = -1;
    // An 80-blank line wipes the help text the fields left.
    g4_message_line(std::string(80, ' ').c_str());
    if (f.trace_end) trace_point(f.trace_end, 0);
}

// Loops until the form is left. F10, or Shift-F10 when notifications are offered, runs store; a
// nonzero answer resumes editing. A missing store handler counts as success. Esc leaves only with
// ask_leave_unsaved's consent, a key handler leaves by answering FORM_LEAVE, and a negative key
// closes the form and answers -1.
int form_run(Form &f, const FormHandlers &h) {
    int key = form_read(f);
    for (;;) {
        if (key < 0) {
            form_close(f);
            return -1;
        }
        bool notify = key == KEY_SHIFT_F10 && h.own_msgs;
        if (key == K4_F10 || notify) {
            if (h.store && h.store() != 0) {
                key = form_resume(f);
                continue;
            }
            form_close(f);
            // The notification editor opens after the form is closed, so both windows are never
            // shown together.
            if (notify) edit_own_msgs(h.own_msgs, h.own_count, h.own_labels);
            return key;
        }
        if (key == K4_ESC) {
            if (ask_leave_unsaved(&f.changed)) {
                form_close(f);
                return key;
            }
        } else if (h.key && h.key(key) == FORM_LEAVE) {
            form_close(f);
            return key;
        }
        key = form_resume(f);
    }
}

// A non-null refs enables Shift-F10 in form_run.
void offer_notifications(FormHandlers &h, uint8_t *refs, int n, const char *const *labels) {
    h.own_msgs = refs;
    h.own_count = n;
    h.own_labels = labels;
}

int ask_leave_unsaved(int *changed) {
    *changed |= g4_changed();
    // Answers 1 to leave, which happens at once when nothing changed. Enter answers 0 to keep
    // editing; Esc or a failed box answers 1; any other key asks again.
    if (!*changed) return 1;
    for (;;) {
        int key = w4_message_box(ED_TITLE_WARNING, "Выход по Esc приведет к потере изменений.", "",
                                 "Enter - продолжить редактирование,",
                                 "Esc - завершить, не сохраняя изменения.", nullptr);
        if (key == K4_ENTER) return 0;
        if (key == K4_ESC || key < 0) return 1;
    }
}

// ---- Recurring fields ----------------------------------------------------------------------

int add_yn_field(int row, int col, char *var, const char *help) {
    int h = g4_add_string(row, col, var, 1);
    g4_set_picture(PIC_YN);
    if (help) g4_set_message(help);
    return h;
}

int add_number_field(int row, int col, int *var, const char *picture, const char *help) {
    int h = g4_add_int(row, col, var);
    g4_set_picture(picture);
    if (help) g4_set_message(help);
    return h;
}

namespace {

// The key reader of add_pick_number: g4menu, opened on the item whose leading number is the
// field's value (g4menu starts on the item whose text equals the edit text).
int numbered_pick(int field, std::string &edit, int menu) {
    // Moves edit to the full text of the first item whose number, after leading blanks, equals the
    // field's value. If none matches, edit is left unchanged. atoi reads the whole number, so a
    // value of 1 does not match "12 - ...".
    int value = atoi(edit.c_str());
    int prev = w4_select(menu);
    for (int item = w4_window(menu) ? w4_window(menu)->first_item : -1; item >= 0;
         item = n4_item_next(item)) {
        const char *text = n4_item_get_text(item);
        const char *p = text;
        while (*p == ' ')
            p++;
        if (*p >= '0' && *p <= '9' && atoi(p) == value) {
            edit = text;
            break;
        }
    }
    w4_select(prev);
    return g4menu(field, edit, menu);
}

// Lays out the pick list of a field at (row, col) of the current window as g4_place_menus
// does for the lists of g4menu fields.
void place_pick(int menu, int row, int col) {
    W4Window *w = w4_window(w4_select(-1));
    if (!w) return;
    // The list opens one row below the field, at the field's column.
    int top = w->top + row + 1, left = w->left + col;
    int prev = w4_select(menu);
    n4_exit_keys(K4_ESC, K4_SHIFT_TAB, 0, 127);
    for (int it = w4_window(menu)->first_item; it >= 0; it = n4_item_next(it))
        n4_item_set_value(it, it == 0 ? 0x7FFF : -it);
    n4calc(menu, top, left);
    w4_select(prev);
}

// The key reader of add_pick_text: g4menu, opened on the item whose text is the field's text;
// failing that on the item whose leading number is the field's number, or (a field without a
// number) whose text begins with the field's text.
int text_pick(int field, std::string &edit, int menu) {
    // An item equal to the field's trimmed text ends the search with edit unchanged, since g4menu
    // will already find it. Otherwise the first numeric or prefix match is taken. An empty field
    // searches for nothing.
    std::string have = trim_text(edit);
    size_t first = have.find_first_not_of(' ');
    have = first == std::string::npos ? "" : have.substr(first);
    bool number = !have.empty() && have[0] >= '0' && have[0] <= '9';
    int prev = w4_select(menu);
    int found = -1;
    for (int item = w4_window(menu) ? w4_window(menu)->first_item : -1; item >= 0;
         item = n4_item_next(item)) {
        std::string text = trim_text(n4_item_get_text(item));
        if (text == trim_text(edit)) {
            found = -1;
            break;
        }
        if (found >= 0 || have.empty()) continue;
        size_t p = text.find_first_not_of(' ');
        if (p == std::string::npos) continue;
        if (number
                ? (text[p] >= '0' && text[p] <= '9' && atoi(text.c_str() + p) == atoi(have.c_str()))
                : text.compare(p, have.size(), have) == 0)
            found = item;
    }
    if (found >= 0) edit = n4_item_get_text(found);
    w4_select(prev);
    return g4menu(field, edit, menu);
}

} // namespace

int add_pick_number(int row, int col, int *var, const char *picture, int menu) {
    int h = add_number_field(row, col, var, picture, nullptr);
    // Without a valid menu or a current window, the field stays a plain number field with no pick
    // list.
    if (menu < 0 || !w4_window(menu) || !w4_window(w4_select(-1))) return h;
    g4_set_key_reader(numbered_pick, menu);
    place_pick(menu, row, col);
    return h;
}

int add_pick_text(int row, int col, std::string *var, const char *picture, int menu) {
    int h = g4_add_string(row, col, var);
    g4_set_picture(picture);
    if (menu < 0 || !w4_window(menu) || !w4_window(w4_select(-1))) return h;
    g4_set_key_reader(text_pick, menu);
    place_pick(menu, row, col);
    return h;
}

void place_pick_list(int menu, int row, int col) {
    if (menu >= 0 && w4_window(menu)) place_pick(menu, row, col);
}

void form_show_field(int field, bool shown) {
    int word = g4_field_attr(field, -1);
    // A negative attribute word means no such field, and nothing changes.
    if (word < 0) return;
    g4_field_attr(field, shown ? (word & ~G4_HIDDEN) : (word | G4_HIDDEN));
}

std::string name_to_field(const char *devid, int size) {
    // Reads at most size bytes, stopping at a NUL, converts to cp866 and pads or cuts the result
    // to NAME_FIELD.
    std::string s = cp1251_to_cp866(std::string_view(devid, strnlen(devid, size)));
    s.resize(NAME_FIELD, ' ');
    return s;
}

void field_to_name(const std::string &field, char *devid, int size) {
    memset(devid, 0, size);
    // A field that begins with a blank yields an empty name.
    if (field.empty() || field[0] == ' ') return;
    std::string name = cp866_to_cp1251(trim_text(field));
    // At most size - 1 bytes are copied after the zero fill, so the name always ends with a NUL.
    size_t n = std::min(name.size(), (size_t)std::min(NAME_FIELD, size - 1));
    memcpy(devid, name.data(), n);
}

int add_name_field(int row, int col, std::string *var) {
    int h = g4_add_string(row, col, var);
    g4_set_picture("NNNNNNNNNNN");
    g4_set_upper();
    g4_set_message(HELP_NAME);
    return h;
}

std::string trim_text(std::string_view text) {
    size_t n = text.find_last_not_of(' ');
    // Cuts trailing blanks only; an all-blank text gives "".
    return std::string(n == std::string_view::npos ? std::string_view() : text.substr(0, n + 1));
}

int add_description_field(int row, int col, std::string *var, int shown) {
    int h = g4_add_string(row, col, var);
    g4_set_width(DESCRIPTION_FIELD, shown);
    g4_set_key_reader(clipboard_key_reader, 0);
    return h;
}

int add_partition_field(int row, int col, std::string *var, const char *help) {
    int h = g4_add_string(row, col, var);
    // Ninety-nine '$' positions, stored as 96 characters and shown 40 wide.
    g4_set_picture(std::string(99, '$').c_str());
    g4_set_width(96, 40);
    if (help) g4_set_message(help);
    return h;
}

// ---- Times of day ------------------------------------------------------------------------

std::string format_packed_time(uint8_t packed) {
    // The hour is in the upper five bits and the tens of minutes in the low three; 255 shows as
    // "00:00". Example: 101 gives 101>>3 = 12 and 101&7 = 5, so "12:50".
    if (packed == 255) return "00:00";
    char buf[16];
    snprintf(buf, sizeof buf, "%02u:%u0", (unsigned)(packed >> 3), (unsigned)(packed & 7));
    return buf;
}

namespace {

// The digits of text[from..from+n) as a number (blanks skipped), -1 when there are none.
int digits_at(const std::string &text, size_t from, size_t n) {
    int v = -1;
    for (size_t i = from; i < from + n && i < text.size(); i++) {
        char c = text[i];
        // Digits are gathered across any blanks; for example " 5" gives 5 and "  " gives -1.
        if (c >= '0' && c <= '9') v = (v < 0 ? 0 : v * 10) + (c - '0');
    }
    return v;
}

} // namespace

uint8_t packed_time_of(const std::string &text) {
    // Missing digits count as 0 and the units of minutes are dropped. Example: "12:57" gives
    // 12*8+5 = 101.
    int h = std::max(digits_at(text, 0, 2), 0), m = std::max(digits_at(text, 3, 2), 0);
    return (uint8_t)(h * 8 + m / 10);
}

int time_text_check(std::string &text) {
    int h = std::max(digits_at(text, 0, 2), 0), m = std::max(digits_at(text, 3, 2), 0);
    // 24:00 is accepted but any other time at 24 is not.
    if (m > 59 || h > 24 || (h == 24 && m != 0)) return 1;
    // Minutes are rounded down to tens in the first five characters; for example "08:37" becomes
    // "08:30".
    if (m % 10) {
        char buf[32];
        snprintf(buf, sizeof buf, "%02d:%02d", h, m / 10 * 10);
        text.replace(0, std::min<size_t>(5, text.size()), buf);
    }
    return 0;
}

g4_validator check_time_field(std::string *var) {
    return [var](int) {
        std::string before = *var;
        if (time_text_check(*var)) return error_box({"Неверный формат времени"});
        // Redraws only when the check rewrote the text.
        if (*var != before) g4_show_all();
        return 0;
    };
}

// ---- IPv4 ------------------------------------------------------------------------------------

std::string format_ipv4(uint32_t a) {
    return ipv4_text(a);
}

namespace {

bool only_blanks(std::string_view s, size_t from) {
    for (size_t i = from; i < s.size(); i++)
        if (s[i] != ' ') return false;
    return true;
}

bool empty_ip(std::string_view text) {
    return text.empty() || text[0] == ' ' || trim_text(text) == "0.0.0.0";
}

} // namespace

uint32_t parse_ipv4(std::string_view text, bool address) {
    uint32_t a = 0;
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos || !parse_ipv4(trim_text(text.substr(first)), a)) return 0;
    if (address && a == 0xFFFFFFFFu) return 0;
    return a;
}

bool ip_address_ok(std::string_view text) {
    return empty_ip(text) || parse_ipv4(text, true) != 0;
}

bool ip_mask_ok(std::string_view text) {
    if (empty_ip(text)) return true;
    uint32_t m = parse_ipv4(text, false);
    uint32_t inv = ~m;
    return m != 0 && (inv & (inv + 1)) == 0;
}

int check_ip_address(int field) {
    return ip_address_ok(g4_field_text(field)) ? 0 : form_beep();
}

int check_ip_mask(int field) {
    return ip_mask_ok(g4_field_text(field)) ? 0 : form_beep();
}

// ---- Phones and servers ------------------------------------------------------------------

int phone_text_check(std::string &text) {
    // Only the first 25 characters are checked. A blank number is filled with blanks and accepted.
    size_t n = std::min<size_t>(text.size(), 25);
    if (only_blanks(std::string_view(text).substr(0, n), 0)) {
        text.assign(text.size(), ' ');
        return 0;
    }
    char first = text[0];
    if (!(first == '+' || (first >= '0' && first <= '9'))) return 1;
    for (size_t i = 1; i < n; i++) {
        char c = text[i];
        // After the first blank, only blanks may follow.
        if (c == ' ') return only_blanks(std::string_view(text).substr(0, n), i) ? 0 : 1;
        // strchr matches the terminating NUL, so c == 0 must be rejected separately.
        if (!strchr("-,tTpPwW1234567890+", c) || c == 0) return 1;
    }
    return 0;
}

g4_validator check_phone_field(std::string *var) {
    return [var](int) {
        std::string before = *var;
        if (phone_text_check(*var)) return form_beep();
        if (*var != before) g4_show_all();
        return 0;
    };
}

uint32_t check_server_address(std::string &text) {
    std::string stored;
    // 0 means rejected. Otherwise the stored form replaces text, and the answer is the parsed
    // address or 1 for a name.
    if (!check_server_address(text, stored)) return 0;
    text = stored;
    uint32_t a = 0;
    return parse_ipv4(stored, a) ? a : 1;
}

// ---- Individual notifications --------------------------------------------------------------

void screen_marker(int col, char ch) {
    // Writes one character on the top row of the whole screen and then restores the selected
    // window.
    int prev = w4_select(w4_full_screen());
    w4_write_attr(0, col, &ch, 1, ED_ATTR_FIELD);
    w4_select(prev);
}

uint8_t form_pool_add(const std::string &text, bool *told) {
    // An empty text takes no pool entry and answers 0. A pool answer of 0 shows the error once for
    // each told flag.
    if (text.empty()) return 0;
    uint8_t ref = pool_add(text);
    if (ref == 0 && told && !*told) {
        *told = true;
        error_box({"Слишком много текстов в конфигурации"});
    }
    return ref;
}

void free_own_msgs(uint8_t *refs, int n) {
    for (int i = 0; i < n; i++) {
        // Every ref is left 0, freed or not.
        if (refs[i]) string_pool.free1(refs[i]);
        refs[i] = 0;
    }
}

int edit_own_msgs(uint8_t *refs, int n, const char *const *labels) {
    // n is clamped to 1..OWN_MSG_CLIP, so the work array and the clip are never overrun.
    n = std::clamp(n, 1, OWN_MSG_CLIP);
    std::string work[OWN_MSG_CLIP];
    for (int i = 0; i < n; i++)
        work[i] = refs[i] ? pool_text(refs[i]) : "";
    bool pasted = false;
    for (;;) {
        Form f;
        if (form_open(f, 8, 11, 2 * n + 10, 54, " Индивидуальные извещения ", nullptr, nullptr) !=
            0)
            return -1;
        // After a paste the form is reopened as changed, so Esc still asks before dropping the
        // pasted texts.
        f.changed = pasted;
        for (int i = 0; i < n; i++) {
            g4_add_string(1 + 2 * i, 1, &work[i]);
            g4_set_width(OWN_MSG_TEXT, 40);
            g4_set_key_reader(clipboard_key_reader, 0);
            if (labels) g4_set_message(labels[i]);
        }
        int key = form_read(f);
        for (;;) {
            if (key < 0) {
                form_close(f);
                return key;
            }
            if (key == K4_F10 || key == K4_F5) {
                bool told = false;
                // Old texts are freed before the new ones are added. A text the pool cannot take
                // ends as ref 0, with a single error box for the whole store.
                free_own_msgs(refs, n);
                for (int i = 0; i < n; i++)
                    refs[i] = form_pool_add(trim_text(work[i]), &told);
                if (key == K4_F5) {
                    own_msg_clip = OwnMsgClip{};
                    for (int i = 0; i < n; i++) {
                        own_msg_clip.texts[i] = trim_text(work[i]);
                        if (!own_msg_clip.texts[i].empty()) own_msg_clip.count++;
                    }
                    screen_marker(78, own_msg_clip.count ? 'S' : ' ');
                }
                config_changed();
                form_close(f);
                return key;
            }
            if (key == K4_F6 && own_msg_clip.count > 0) {
                form_close(f);
                for (int i = 0; i < n; i++) {
                    // Only texts without a stored ref take the clip's text; the others are
                    // reloaded from the pool, discarding unsaved edits.
                    work[i] = refs[i] ? pool_text(refs[i]) : own_msg_clip.texts[i];
                    pasted = pasted || (!refs[i] && !own_msg_clip.texts[i].empty());
                }
                break;
            }
            if (key == K4_ESC && ask_leave_unsaved(&f.changed)) {
                form_close(f);
                return key;
            }
            key = form_resume(f);
        }
    }
}

// ---- Descriptor-based menus ----------------------------------------------------------------

namespace {

// Builds the menu: entries of the table with text for which keep(index) holds.
int desc_menu(const char *name, const char *end, const char *end0, const CSArray &table,
              const std::function<bool(int)> &keep, bool numbered, bool index_value) {
    trace_point(name, 0);
    int prev = w4_select(-1);
    // An item window of up to DESC_MENU_ITEMS entries. Null or empty table texts are skipped,
    // texts are cut to 70 characters, and numbered items read "i - text". With index_value set,
    // each item's value is its table index.
    int menu = w4_create(-1, -1, -1, -1);
    if (menu < 0) {
        trace_point(end0, 0);
        return -1;
    }
    w4_set_border(W4_BORDER_SINGLE, ED_ATTR_WINDOW);
    n4_colours(ED_ATTR_WINDOW, 0x70);
    n4_exit_keys(K4_ESC, K4_CTRL('C'), 0, 0);
    int added = 0;
    for (int i = 0; i < table.count() && added < DESC_MENU_ITEMS; i++) {
        const char *text = table.get0(i);
        if (!text || !*text || !keep(i)) continue;
        char buf[96];
        if (numbered)
            snprintf(buf, sizeof buf, "%d - %-70.70s", i, text);
        else
            snprintf(buf, sizeof buf, "%-70.70s", text);
        if (n4_add_item(trim_text(buf).c_str()) < 0) break;
        if (index_value) n4_set_value(i);
        added++;
    }
    // With no items the window is closed and -1 answered, so callers never get an empty menu.
    if (added == 0) {
        w4_close(menu);
        w4_select(prev);
        trace_point(end0, 0);
        return -1;
    }
    w4_select(prev);
    trace_point(end, 0);
    return menu;
}

bool among(int value, int n, const int *list) {
    // A null list matches nothing.
    for (int i = 0; i < n && list; i++)
        if (list[i] == value) return true;
    return false;
}

} // namespace

int descBasedMenu(const CSArray &table, int n, const int *excluded) {
    // A negative n lists every entry unnumbered, with index values. Otherwise the excluded entries
    // are left out, and the rest are numbered without index values.
    return desc_menu(
        "descBasedMenu", "descBasedMenu end", "descBasedMenu end 0", table,
        [&](int i) { return n < 0 || !among(i, n, excluded); }, n >= 0, n < 0);
}

int descBasedMenu1(const CSArray &table) {
    // Every entry, numbered and without index values.
    return desc_menu(
        "descBasedMenu1", "descBasedMenu1 end", "descBasedMenu1 end 0", table,
        [](int) { return true; }, true, false);
}

int descBasedMenu2(const CSArray &table, int n, const int *included) {
    // Only the listed entries, unnumbered and with index values.
    return desc_menu(
        "descBasedMenu2", "descBasedMenu2 end", "descBasedMenu2 end 0", table,
        [&](int i) { return among(i, n, included); }, false, true);
}
