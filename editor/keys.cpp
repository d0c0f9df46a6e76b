// The keys and codes pages.
#include "editor/keys.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "device/device.h"
#include "editor/fields.h"
#include "editor/forms.h"
#include "editor/listmenu.h"
#include "model/config.h"
#include "model/partitions.h"
#include "platform/keycodes.h"
#include "tui/clipboard.h"
#include "tui/keyboard.h"
#include "tui/menu.h"
#include "tui/window.h"

namespace {

long read_from_panel() {
    return device_read_key(1);
}

} // namespace

// The reader key_code_reader calls on F2; it may be swapped through the header's extern, and a
// null pointer here is treated like a failed read (-1).
long (*key_code_read)() = read_from_panel;

// Compares only the first strlen(r.text) characters, so a rights field padded with blanks to 70
// still matches. The first entry of key_rights that matches wins. A text matching none of them
// gives 0x03.
int rights_code(const std::string &text) {
    for (const KeyRight &r : key_rights)
        if (text.compare(0, strlen(r.text), r.text) == 0) return r.value;
    return 0x03;
}

const char *rights_text(int code) {
    return key_right_text(code);
}

namespace {

constexpr int PAGE = 8;
// Integer division: with the header's 32 keys this gives 4 pages, and a remainder of KEYS not
// divisible by 8 would get no page.
constexpr int PAGES = KEYS / PAGE;
// Used only in the error text; the check itself rejects codes below 0x1000, which have at most
// three hex digits.
constexpr int CODE_DIGITS_MIN = 4;
constexpr uint8_t OUTPUT_BY_KEYS = 6; // output type "driven by keys"

// The strings are the edit buffers the page's fields point to. The field indexes stay -1 until the
// field is added; key 0 never gets a linked or rights field, and default_rights relies on
// rights_field < 0 for it.
struct Row {
    std::string code, linked, rights, name;
    int code_field = -1, linked_field = -1, rights_field = -1;
};

// The working rows of the page being edited (the key readers reach them through the row index).
Row *page_rows = nullptr;

std::string code_text(uint32_t code) {
    // A code of 0 shows as eight blanks, the same blank field that check_page and store_page treat
    // as an unused key.
    return code ? hex8(code) : std::string(8, ' ');
}

// The program's texts are in the console code page: a one-letter literal is its byte.
bool is_letter(char c, const char *letter) {
    return c == letter[0];
}
// The first letter of a relay (R, P, Cyrillic Р) or an OK output (O, Cyrillic О).
bool relay_letter(char c) {
    return c == 'R' || c == 'P' || is_letter(c, "Р");
}
bool output_letter(char c) {
    return c == 'O' || is_letter(c, "О");
}
// Only the first letter decides: "OK3" or "R2" count as output links, while "1-10" or a blank text
// do not.
bool drives_output(const std::string &linked) {
    return !linked.empty() && (relay_letter(linked[0]) || output_letter(linked[0]));
}

bool blank_from(const std::string &t, size_t i) {
    // Also true when i is past the end, so an empty string counts as blank.
    return t.find_first_not_of(' ', i) == std::string::npos;
}

// "R2" / "OK5": the relay 1..3 or OK output 1..6 the text names, or 0 when it is wrong.
int output_number(const std::string &t, bool output) {
    size_t digit = 1;
    if (output) {
        if (t.size() < 2 || !(t[1] == 'K' || is_letter(t[1], "К"))) return 0;
        digit = 2;
    }
    if (t.size() <= digit || !blank_from(t, digit + 1)) return 0;
    int n = t[digit] - '0';
    return n >= 1 && n <= (output ? 6 : RELAYS) ? n : 0;
}

// A partition list as list2tyed_part reads it: numbers 1..10 or ranges separated by commas; a
// blank ends it.
bool partition_text_ok(const std::string &text) {
    size_t i = 0, n = text.size();
    auto number = [&]() {
        size_t start = i;
        int v = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9' && i - start < 3)
            v = v * 10 + (text[i++] - '0');
        return i > start && v >= 1 && v <= PARTITIONS;
    };
    for (;;) {
        if (!number()) return false;
        if (i < n && text[i] == '-') {
            i++;
            if (!number()) return false;
        }
        if (i >= n || text[i] == ' ') return true;
        if (text[i++] != ',') return false;
    }
}

// Blanks the rights text, keeping its width, and hides the field when the link is a relay or OK
// output. Otherwise the field is shown again, and default_rights later refills a blank text.
void show_rights(Row &r) {
    bool output = drives_output(r.linked);
    if (output) r.rights = std::string(r.rights.size(), ' ');
    form_show_field(r.rights_field, !output);
}

// A blank rights text of a key that does not drive an output shows full access.
void default_rights(Row &r) {
    // Pads to 70 so the text keeps the width load_row gives the rights buffer.
    if (r.rights_field >= 0 && !drives_output(r.linked) && blank_from(r.rights, 0)) {
        r.rights = key_rights[0].text; // full access
        r.rights.resize(70, ' ');
    }
}

// The code field's key reader: F2 reads the key at the panel's reader; with hidden codes the
// first character typed replaces the whole code.
int key_code_reader(int, std::string &edit, int row) {
    int key = w4_get_key();
    if (key == K4_F2) {
        long code = key_code_read ? key_code_read() : -1;
        if (code < 0) return -1;
        // Returning Enter after filling the edit accepts the read code as if it had been typed.
        edit = code_text((uint32_t)code);
        return K4_ENTER;
    }
    // While the edit still equals the row's code, the first printable key (33..255) blanks the
    // whole text, so a hidden code is replaced rather than appended to.
    if (hidekeys && page_rows && key > ' ' && key < 256 && edit == page_rows[row].code)
        edit.assign(edit.size(), ' ');
    return key;
}

// Saves and restores the selected window around a pop-up that waits for any single key.
void linked_help() {
    int prev = w4_select(-1);
    int w = w4_create(4, 6, 19, 76);
    if (w < 0) return;
    w4_set_border(W4_BORDER_DOUBLE, ED_ATTR_BORDER);
    w4_set_title(0, -1, " Связанные объекты ", 15);
    w4_attr(ED_ATTR_WINDOW);
    w4_popup();
    form_labels({{1, 5, "В этом поле нужно выбрать, на что будет действовать ключ"},
                 {2, 5, "ТМ или код, вводимый с клавиатуры или радиокнопки:"},
                 {4, 1, "- разделы (перечисляются через запятую или знак минус);"},
                 {5, 1, "- ЕДИНСТВЕННОЕ реле или выход с открытым коллектором, которые"},
                 {6, 1, "  будут включаться или выключаться при касании ключом ТМ или"},
                 {7, 1, "  при вводе кода (права при этом игнорируются)."},
                 {8, 1, "  Номеру реле предшествует буква R или Р, выходу с открытым"},
                 {9, 1, "  коллектором - буквы ОК;"},
                 {10, 1, "- пустое поле означает, что код используется для КОНТРОЛЯ НАРЯДА."}});
    const char *careful = "Будьте внимательны! Эти варианты ВЗАИМОИСКЛЮЧАЮЩИЕ!";
    w4_write_attr(12, 8, careful, (int)strlen(careful), 15);
    w4_show(w);
    w4_get_key();
    w4_hide(w);
    w4_close(w);
    w4_select(prev);
}

// The linked-objects field's key reader: F1 or Ctrl-L opens the row's list; a chosen item
// leaves its short form ("1-10", "R2", "OK3"), "Подсказка" the help window.
int linked_reader(int field, std::string &edit, int menu) {
    // g4_menu_on_f1 replaces the edit with the chosen item's text. An unchanged edit means nothing
    // was chosen, so the key passes through untouched.
    std::string before = edit;
    int key = g4_menu_on_f1(field, edit, menu);
    if (edit == before) return key;
    if (edit.compare(0, strlen("Подсказка"), "Подсказка") == 0) {
        edit = before;
        linked_help();
        return -1;
    }
    // Cuts at " - ": "R2 - реле 2" becomes "R2", padded with blanks to the length of the chosen
    // text.
    std::string t = edit.substr(0, edit.find(" - "));
    t.resize(edit.size(), ' ');
    edit = t;
    return key;
}

int linked_list(Form &f) {
    const PickItem gap{"", nullptr, true};
    // The item texts follow the "short - description" shape that linked_reader cuts, and the gaps
    // are disabled empty items.
    return pick_menu(f, {{"Подсказка"},
                         gap,
                         {"1-10 - все разделы"},
                         gap,
                         {"R1 - реле 1"},
                         {"R2 - реле 2"},
                         {"R3 - реле 3"},
                         gap,
                         {"OK1 - выход 1"},
                         {"OK2 - выход 2"},
                         {"OK3 - выход 3"},
                         {"OK4 - выход 4"},
                         {"OK5 - выход 5"},
                         {"OK6 - выход 6"}});
}

int rights_list(Form &f) {
    std::vector<PickItem> texts;
    // Same order as key_rights, so a picked text maps back through rights_code.
    for (const KeyRight &r : key_rights)
        texts.push_back({r.text});
    return pick_menu(f, texts);
}

// Always passes three arguments in the order int, unsigned, int, so a format must use them in that
// order. The result is cut to 127 characters.
std::string fmt_key(const char *format, int a, unsigned b, int c) {
    char buf[128];
    snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

// The checks of a page, before anything changes. Answers 0 when the page may be stored.
int check_page(int first, Row *rows) {
    uint32_t codes[PAGE];
    for (int i = 0; i < PAGE; i++)
        codes[i] = hex_value(rows[i].code);
    if (factory_level <= 0)
        for (int i = 0; i < PAGE; i++)
            if (codes[i] && codes[i] < 0x1000)
                return error_box({fmt_key("Ключ %d:%X должен содержать не менее %d цифр", first + i,
                                          codes[i], CODE_DIGITS_MIN)});
    for (int i = 0; i < PAGE; i++) {
        if (!codes[i]) continue;
        for (int j = 0; j < i; j++)
            if (codes[j] == codes[i])
                return error_box({fmt_key("Ключ %d:%X повторно указан в позиции %d", first + j,
                                          codes[i], first + i)});
        for (int k = 0; k < KEYS; k++)
            if ((k < first || k >= first + PAGE) && keys[k].code == codes[i])
                return error_box(
                    {fmt_key("Ключ %d:%X повторно указан в позиции %d", k, codes[i], first + i)});
    }
    for (int i = 0; i < PAGE; i++) {
        // Key 0 and unused rows are skipped, and a text starting with a blank counts as no link.
        if (!codes[i] || first + i == 0) continue;
        const std::string &t = rows[i].linked;
        if (t.empty() || t[0] == ' ') continue;
        if (output_letter(t[0])) {
            if (!output_number(t, true)) return error_box({"Неправильно указан номер выхода ОК"});
        } else if (relay_letter(t[0])) {
            if (!output_number(t, false)) return error_box({"Неправильно указан номер реле"});
        } else if (t[0] >= '0' && t[0] <= '9') {
            if (!partition_text_ok(t)) {
                partition_set ignored = 0;
                // The result is discarded; the call is made only for the message box it shows, and
                // the page is refused with 1.
                list2tyed_part(t, ignored, false); // its box tells what is wrong
                return 1;
            }
        } else {
            return error_box({"Есть ошибки в списке разделов"});
        }
    }
    return 0;
}

// An output that a key takes over and that is not in use becomes "driven by keys".
void take_output(int number) {
    // number is 1-based over relays first and OK outputs after them, so OK n arrives as n +
    // RELAYS. The output is taken over when its type or its base type is EMPTY_TYPE.
    OutputRecord &o = output_table[number - 1];
    if (o.type != EMPTY_TYPE && o.base_type != EMPTY_TYPE) return;
    o.type = OUTPUT_BY_KEYS;
    o.base_type = OUTPUT_BY_KEYS;
    o.partition = 0;
}

// Runs only after check_page answered 0, so output_number here yields a valid number. The first
// pass clears all eight records and frees their names before the second pass adds the new names.
void store_page(int first, Row *rows) {
    for (int i = 0; i < PAGE; i++) {
        KeyRecord &k = keys[first + i];
        if (k.name) key_names.free1(k.name);
        k = KeyRecord{};
    }
    for (int i = 0; i < PAGE; i++) {
        KeyRecord &k = keys[first + i];
        Row &r = rows[i];
        k.code = hex_value(r.code);
        if (!k.code) continue;
        // Key 0 (master key) only gets its code and name.
        if (first + i != 0) {
            const std::string &t = r.linked;
            if (!t.empty() && output_letter(t[0])) {
                int n = output_number(t, true);
                k.partition = (uint32_t)(n + RELAYS);
                k.keytype = KT_OUTPUT;
                take_output(n + RELAYS);
            } else if (!t.empty() && relay_letter(t[0])) {
                int n = output_number(t, false);
                k.partition = (uint32_t)n;
                k.keytype = KT_OUTPUT;
                take_output(n);
            } else {
                partition_set set = 0;
                if (!blank_from(t, 0)) list2tyed_part(t, set, false);
                // A blank rights text is turned into full access before being coded.
                default_rights(r);
                k.keytype = (uint8_t)rights_code(r.rights);
                // For rights codes 0x20 and 0x40 the partition set is dropped to 0.
                k.partition = k.keytype == 0x20 || k.keytype == 0x40 ? 0 : set;
            }
        }
        std::string name = trim_text(r.name);
        if (!name.empty() && name[0] != ' ') k.name = (uint8_t)key_names.add(name);
    }
    config_changed();
}

void load_row(int key, Row &r) {
    KeyRecord &k = keys[key];
    r.code = code_text(k.code);
    bool output = (k.keytype & KT_OUTPUT) != 0;
    // Output keys store their number in partition. For example, partition 5 with RELAYS 3 shows as
    // "OK2", and partition 2 shows as "R2".
    if (key != 0) {
        if (output && k.partition > RELAYS)
            r.linked = "OK" + std::to_string(k.partition - RELAYS);
        else if (output)
            r.linked = "R" + std::to_string(k.partition);
        else
            r.linked = tyed_part_list(k.partition, false);
        const char *rights = nullptr;
        if (k.code && !output) {
            rights = rights_text(k.keytype & ~KT_OUTPUT);
            // An unknown rights code is rewritten to 0x03 in the model and the config marked
            // changed, so merely opening a page can change the configuration.
            if (!rights) {
                k.keytype = 0x03;
                config_changed();
                rights = rights_text(0x03);
            }
        }
        r.rights = rights ? rights : "";
    }
    // The widths 48, 70 and 32 are the buffer sizes the page's fields are given. The name is cut
    // to 31 characters before padding.
    r.linked.resize(48, ' ');
    r.rights.resize(70, ' ');
    r.name = std::string(key_names.get1(k.name)).substr(0, 31);
    r.name.resize(32, ' ');
}

} // namespace

std::string keys_page_title(int first) {
    char buf[96];
    // The first page offers only PgDn and the last only PgUp. For example, first 24 gives " Ключи
    // и коды 24...31 (PgUp - пред.) ".
    snprintf(buf, sizeof buf, " Ключи и коды %d...%d %s", first, first + PAGE - 1,
             first == 0             ? "(PgDn - след.) "
             : first + PAGE >= KEYS ? "(PgUp - пред.) "
                                    : "(PgDn - след., PgUp - пред.) ");
    return buf;
}

int keys_page(int first, const std::string &title) {
    // The rows live on this stack frame, and the fields and page_rows point into them only while
    // form_run is going.
    Row rows[PAGE];
    for (int i = 0; i < PAGE; i++)
        load_row(first + i, rows[i]);
    Form f;
    if (form_open(f, 1, 1, 26, 79, title, nullptr, nullptr) != 0) return K4_ESC;
    form_label(1, 1, "NN Ключ    Связанные объекты  Права               Название хозоргана");
    form_labels({{19, 4, "Для реле и выходов ОК содержание поля 'Права' ИГНОРИРУЕТСЯ."},
                 {20, 4, "Если разделы не указаны и в правах выбран 'ПОЛНЫЙ ДОСТУП',"},
                 {21, 4, "ключ понимается как 'Контроль наряда'"},
                 {22, 4, "Нажмите F3, чтобы все ключи были записаны подряд, без пропусков"}});
    for (int i = 0; i < PAGE; i++) {
        Row &r = rows[i];
        // Rows 3, 5, …, 17 keep the eight keys above the notes, which start at row 19.
        int row = 3 + 2 * i, key = first + i;
        char number[8];
        snprintf(number, sizeof number, "%2d", key);
        form_label(row, 1, number);
        g4_set_attr(ED_ATTR_FIELD | (hidekeys ? G4_PASSWORD : 0));
        r.code_field = add_text_field(
            row, 4, &r.code, 8, 8,
            "Введите код или последние 8 знаков ключа Touch Memory. F2 - прочитать из ППКОП");
        g4_set_picture("HHHHHHHH");
        g4_set_upper();
        g4_set_key_reader(key_code_reader, i);
        g4_set_attr(ED_ATTR_FIELD);
        g4_set_valid([&r](int) {
            if (!blank_from(r.code, 0)) {
                default_rights(r);
                g4_show_all();
            }
            return 0;
        });
        if (key == 0) {
            form_label(row, 14, "Мастер-ключ");
        } else {
            r.linked_field =
                add_text_field(row, 14, &r.linked, 48, 14, "F1 - подсказка и варианты настройки");
            g4_set_upper();
            int list = linked_list(f);
            g4_set_key_reader(linked_reader, list);
            place_pick_list(list, row, 14);
            g4_set_valid([&r](int) {
                show_rights(r);
                g4_show_all();
                return 0;
            });
            r.rights_field = add_text_field(row, 29, &r.rights, 70, 21, nullptr);
            g4_set_key_reader(g4menu, rights_list(f));
            g4_set_valid([&r](int) {
                default_rights(r);
                g4_show_all();
                return 0;
            });
            // A key already linked to an output starts with its rights hidden.
            if (drives_output(r.linked)) show_rights(r);
        }
        add_text_field(row, 51, &r.name, 32, 26, nullptr);
        g4_set_key_reader(clipboard_key_reader, 0);
    }
    g4_place_menus(f.window);
    // Reset to nullptr after the run, so key_code_reader never sees the dead array.
    page_rows = rows;
    FormHandlers h;
    h.store = [&] {
        if (check_page(first, rows)) return 1;
        store_page(first, rows);
        return 0;
    };
    h.key = [&](int key) {
        // PgUp, PgDn and F3 store the page first and leave only when check_page passes; a failed
        // check keeps the form open.
        if (key != K4_PGUP && key != K4_PGDN && key != K4_F3) return FORM_STAY;
        return h.store() == 0 ? FORM_LEAVE : FORM_STAY;
    };
    int key = form_run(f, h);
    page_rows = nullptr;
    return key;
}

// Key 0 never moves, and order is kept. For example, used keys 1, 4 and 5 become 1, 2 and 3, and
// positions 4 and 5 are cleared.
bool compact_keys() {
    bool moved = false;
    int to = 1;
    for (int k = 1; k < KEYS; k++) {
        if (!keys[k].code) continue;
        if (k != to) {
            keys[to] = keys[k];
            keys[k] = KeyRecord{};
            moved = true;
        }
        to++;
    }
    if (moved) config_changed();
    return moved;
}

int do_keys_cfg(int) {
    if (!editor_guard()) return 0;
    trace_point("do_keys_cfg", 0);
    int page = 0;
    for (;;) {
        // The page was already stored by keys_page before it returned PgUp, PgDn or F3.
        int key = keys_page(page * PAGE, keys_page_title(page * PAGE));
        if (key == K4_PGUP && page > 0)
            page--;
        else if (key == K4_PGDN && page < PAGES - 1)
            page++;
        else if (key == K4_F3) {
            if (compact_keys()) page = 0;
        } else if (key != K4_PGUP && key != K4_PGDN)
            break;
    }
    trace_point("do_keys_cfg end", 0);
    return 0;
}
