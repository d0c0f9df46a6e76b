// X10 modules: the list, connecting, the module form, deleting and sorting.
#include "editor/x10.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "base/log.h"
#include "editor/forms.h"
#include "editor/listmenu.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "platform/keycodes.h"
#include "tui/menu.h"
#include "tui/window.h"

namespace {

const char *const HELP_HOUSE = "Введите букву дома/группы A...P латинские";
const char *const HELP_UNIT = "Введите номер устройства 1...16";

bool address_valid(char house, int unit) {
    return house >= 'A' && house <= 'P' && unit >= 1 && unit <= 16;
}

bool address_used(char house, int unit) {
    return address_valid(house, unit) && (x10_used_units[house - 'A'] >> (unit - 1) & 1);
}

void mark_unit(char house, int unit, bool used) {
    if (!address_valid(house, unit)) return;
    uint16_t bit = (uint16_t)(1u << (unit - 1));
    uint16_t &set = x10_used_units[house - 'A'];
    set = used ? (uint16_t)(set | bit) : (uint16_t)(set & ~bit);
}

// The checks of an address typed into a form; `own`: the address the module has now (always
// allowed). Shows the box and answers 1 when refused.
int check_address(char house, int unit, char own_house = 0, int own_unit = 0) {
    // Validity is tested first, so a bad letter or unit gets "Неправильный адрес" rather than the
    // occupied message. The value of error_box is passed on as the refusal.
    if (!address_valid(house, unit)) return error_box({"Неправильный адрес"});
    // The default own_house of 0 never matches a valid letter, so when a module is connected every
    // used address is refused.
    bool own = house == own_house && unit == own_unit;
    if (!own && address_used(house, unit)) return error_box({"Этот адрес уже занят"});
    return 0;
}

// The house letter of a field's text (upper case), 0 when blank.
char house_of(const std::string &field) {
    // An empty or blank field gives 0, which address_valid rejects, so a blank house letter is
    // refused like a wrong one.
    size_t p = field.find_first_not_of(' ');
    return p == std::string::npos ? 0 : field[p];
}

// Validator of a value byte: a number the record cannot hold is refused with the range.
g4_validator byte_value(int *var) {
    // The validator keeps the pointer, so the working int must outlive the form. The range is the
    // byte range because store narrows each value to uint8_t, where 300 would become 44.
    return [var](int) {
        if (*var >= 0 && *var <= X10_BYTE_MAX) return 0;
        char line[64];
        snprintf(line, sizeof line, "Значение должно быть в пределах 0...%d", X10_BYTE_MAX);
        return error_box({line});
    };
}

// The lowest known type number, -1 when none is known.
int first_known_type() {
    // x10_known_types is a bit set of type numbers, so the lowest set bit is the lowest type:
    // 0b10100 gives 2.
    return x10_known_types ? std::countr_zero(x10_known_types) : -1;
}

// The house and unit a new module is offered: the first house with a free unit, its lowest
// free unit. False when every address is taken.
bool free_address(char &house, int &unit) {
    // A row of 0xFFFF has all 16 units in use. countr_one counts the used units from unit 1 up to
    // the first free one: row 0b0101 gives unit 2, row 0b0111 gives unit 4.
    for (int h = 0; h < X10_HOUSES; h++) {
        if (x10_used_units[h] == 0xFFFF) continue;
        house = (char)('A' + h);
        unit = std::countr_one(x10_used_units[h]) + 1;
        return true;
    }
    return false;
}

} // namespace

// A house byte below a space, as in a zeroed record, is shown as '?'. An unknown type is shown as
// "(?)".
std::string x10_item_text(int slot) {
    if (slot < 0 || slot >= X10_SLOTS) return "";
    const X10Record &m = x10dev[slot];
    const X10Type *t = x10_type(m.type);
    char buf[80];
    snprintf(buf, sizeof buf, "%c%2d   %s (%s)", m.house >= ' ' ? m.house : '?', m.unit,
             name_to_field(m.devid).c_str(), t ? t->def : "?");
    return buf;
}

// ---- The list ---------------------------------------------------------------------------------

int x10_module_list(int) {
    if (!editor_guard()) return 0;
    // Without a known type a module could not be given one, so the list is not opened. The message
    // depends on whether the type table describes any type at all.
    if (!x10_known_types) {
        // A type table without known types: the panel read said it has no X10.
        bool described = false;
        for (const X10Type &t : x10_type_table)
            described = described || t.description[0] || t.def[0];
        log_timed(ATTR_ERROR, described ? "Извините, устройство не поддерживает X10"
                                        : "Нет известных типов модулей X10");
        return 0;
    }
    int start = -1;
    // The lambda builds the menu anew on each round, so connects, deletes and address changes show
    // at once. The item values are slot indexes, so they are built after the sort. start is handed
    // to list_item by pointer, and the slot it names becomes the menu's start item.
    list_run_rebuilt(3, 24, nullptr, [&] {
        if (x10_count > 1) x10_sort_modules();
        int menu = list_menu(" Модули X10 ");
        if (menu < 0) return -1;
        // The connect item appears only while a slot is free, which keeps x10dev[x10_count] inside
        // the array when x10_connect_module fills it.
        if (x10_count < X10_SLOTS)
            list_item("Подключить модуль X10", nullptr, x10_connect_module, 0);
        if (x10_count > 0) list_item("Удалить модуль X10...", nullptr, x10_delete_menu, 0);
        list_gap();
        for (int i = 0; i < x10_count; i++) {
            int item =
                list_item(x10_item_text(i).c_str(), "Enter - настройки модуля. ESC - выход из меню",
                          x10_module_form, i, &start);
            if (i == start) n4_set_start(item);
        }
        list_gap();
        return menu;
    });
    return 0;
}

// ---- Sorting and deleting -------------------------------------------------------------------

void x10_sort_modules() {
    // The sort orders slot indexes rather than records, so each description, kept apart in
    // x10_descriptions, moves with its record. stable_sort keeps records with equal addresses in
    // their former order.
    int n = std::clamp(x10_count, 0, X10_SLOTS);
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // The house byte compares first, then the unit: A 7 comes before B 1, and A 2 before A 10.
    std::stable_sort(order.begin(), order.end(), [](int a, int b) {
        const X10Record &x = x10dev[a], &y = x10dev[b];
        return x.house != y.house ? x.house < y.house : x.unit < y.unit;
    });
    // Records and descriptions are gathered into copies first, because writing into x10dev in
    // place would overwrite records still to be read.
    std::vector<X10Record> records(n);
    CSArray descriptions;
    for (int i = 0; i < n; i++) {
        records[i] = x10dev[order[i]];
        descriptions.set(i, x10_descriptions.get0(order[i]));
    }
    std::copy(records.begin(), records.end(), x10dev);
    x10_descriptions.copy(descriptions);
}

int x10_delete_menu(int) {
    int menu = list_menu(nullptr);
    if (menu < 0) return -1;
    list_gap();
    for (int i = 0; i < x10_count; i++)
        list_item(x10_item_text(i).c_str(), "Enter - удалить модуль, ESC - выход из удаления",
                  x10_delete_module, i);
    list_gap();
    list_run(menu, 5, 24);
    return -1;
}

// The address bit and the own messages are released while the record still holds them. Then the
// description and the record at s are removed and the later ones move down by one, so the slots
// stay without gaps. Example: with 3 modules, deleting slot 0 moves slots 1 and 2 down, clears
// slot 2 and leaves the count at 2.
int x10_delete_module(int s) {
    if (s < 0 || s >= x10_count) return -1;
    X10Record &m = x10dev[s];
    mark_unit((char)m.house, m.unit, false);
    free_own_msgs(m.own_msg, OWN_MSGS);
    x10_descriptions.free0(s);
    x10_descriptions.remove_at(s);
    std::copy(x10dev + s + 1, x10dev + x10_count, x10dev + s);
    x10_count--;
    memset(&x10dev[x10_count], 0, sizeof x10dev[x10_count]);
    x10dev[x10_count].type = EMPTY_TYPE;
    config_changed();
    return -1;
}

// ---- Connecting ------------------------------------------------------------------------------

int x10_connect_module(int) {
    // Without a known type no module can be connected, and no form is opened.
    int type = first_known_type();
    if (type < 0) return 0;
    char house = 'A';
    int unit = 1;
    if (!free_address(house, unit)) {
        log_timed(ATTR_ERROR, "Нет свободного адреса для подключения");
        return 0;
    }
    std::string house_text(1, house), name(NAME_FIELD, ' ');
    Form f;
    if (form_open(f, 5, 20, 9, 63, " Подключить модуль X10 ", "", nullptr) != 0) return 0;
    g4_message_line(std::string(80, ' ').c_str());
    std::vector<PickItem> types;
    for (int t = 0; t < X10_TYPES; t++) {
        const X10Type *xt = x10_type(t);
        if (!xt) continue;
        char buf[40];
        snprintf(buf, sizeof buf, "%2d %s", t, xt->def);
        types.push_back({buf, xt->description});
    }
    // The pick menu is made before the fields because add_pick_number takes its handle.
    int menu = pick_menu(f, types);
    form_label(1, 1, "Адрес:       Имя:              Тип: ");
    g4_add_string(1, 8, &house_text);
    g4_set_picture("N");
    g4_set_upper();
    g4_set_message(HELP_HOUSE);
    add_number_field(1, 10, &unit, "99", HELP_UNIT);
    add_name_field(1, 19, &name);
    add_pick_number(1, 37, &type, "999", menu);
    // Esc or a read error leaves without a module. Any other key ends the loop only when
    // check_address accepts the typed address; otherwise the form is read again.
    for (;;) {
        int key = form_read(f);
        if (key == K4_ESC || key < 0) {
            form_close(f);
            return 0;
        }
        if (check_address(house_of(house_text), unit) == 0) break;
    }
    // A typed number need not be a known type. Then the lowest known type is used, which exists
    // because it was checked on entry.
    const X10Type *xt = x10_type(type);
    if (!xt) {
        type = first_known_type();
        xt = x10_type(type);
    }
    house = house_of(house_text);
    // The slot filled is x10dev[x10_count]. Its description is reset before the count grows, and
    // the record is zeroed before its fields are set.
    config_changed();
    mark_unit(house, unit, true);
    X10Record &m = x10dev[x10_count];
    x10_descriptions.set(x10_count, nullptr);
    x10_count++;
    memset(&m, 0, sizeof m);
    field_to_name(name, m.devid);
    m.type = (uint8_t)type;
    m.house = (uint8_t)house;
    m.unit = (uint8_t)unit;
    // Only the values set in the type's values bits get the type's default, range, parameter and
    // mode; the other values stay zero.
    for (int v = 0; v < X10_VALUES; v++) {
        if (!(xt->values >> v & 1)) continue;
        const X10Value &tv = xt->value[v];
        m.def[v] = tv.def;
        m.low[v] = tv.low;
        m.high[v] = tv.high;
        m.parm_data[v] = tv.parm_data;
        m.parm_defmode[v] = tv.defmode;
    }
    form_close(f);
    return -1;
}

// ---- The module form -------------------------------------------------------------------------

namespace {

// The form edits these copies, so Esc leaves the record untouched. The values are int so the byte
// validators can see numbers above 255 before store narrows them.
struct ModuleWork {
    std::string house, name, description;
    int unit = 0;
    char notify = 'N';
    int action = 0, setup = 0;
    int def[X10_VALUES] = {}, parm[X10_VALUES] = {}, mode[X10_VALUES] = {};
};

// ldmode holds the after-start action in bits 0 and 1 and the setup in bits 4 and 5: 0x21 gives
// action 1 and setup 2. Bit 0 of flags is the notification, shown as Y or N.
void load(ModuleWork &w, int s) {
    const X10Record &m = x10dev[s];
    w.house = std::string(1, m.house >= ' ' ? (char)m.house : ' ');
    w.unit = m.unit;
    w.name = name_to_field(m.devid);
    w.description = x10_descriptions.get0s(s);
    w.notify = yn_of(m.flags, 1);
    w.action = m.ldmode & 3;
    w.setup = m.ldmode >> 4 & 3;
    for (int v = 0; v < X10_VALUES; v++) {
        w.def[v] = m.def[v];
        w.parm[v] = m.parm_data[v];
        w.mode[v] = m.parm_defmode[v];
    }
}

// The address bits move only when the address changed, the old bit cleared before the new one is
// set. This relies on check_address having accepted the new address. A blank description is stored
// as null. Values outside the type's bits keep their old bytes.
void store(const ModuleWork &w, int s, const X10Type &t) {
    X10Record &m = x10dev[s];
    char house = house_of(w.house);
    if (house != (char)m.house || w.unit != m.unit) {
        mark_unit((char)m.house, m.unit, false);
        mark_unit(house, w.unit, true);
        m.house = (uint8_t)house;
        m.unit = (uint8_t)w.unit;
    }
    config_changed();
    std::string d = trim_text(w.description);
    x10_descriptions.set(s, d.empty() ? nullptr : d.c_str());
    field_to_name(w.name, m.devid);
    // Packs setup and action back: setup 2 with action 1 gives 2*16+1 = 0x21. Only bit 0 of flags
    // is replaced.
    m.ldmode = (uint8_t)((w.setup & 3) * 16 + (w.action & 3));
    m.flags = (uint8_t)((m.flags & ~1u) | (yn_set(w.notify) ? 1u : 0u));
    for (int v = 0; v < X10_VALUES; v++) {
        if (!(t.values >> v & 1)) continue;
        m.def[v] = (uint8_t)w.def[v];
        m.parm_data[v] = (uint8_t)w.parm[v];
        m.parm_defmode[v] = (uint8_t)w.mode[v];
    }
}

} // namespace

int x10_module_form(int s) {
    // For an unknown type an all-zero X10Type is used, so there are no value rows, no setup field
    // and no description.
    if (s < 0 || s >= x10_count) return 0;
    X10Record &m = x10dev[s];
    X10Type none{};
    const X10Type *tp = x10_type(m.type);
    const X10Type &t = tp ? *tp : none;
    ModuleWork w;
    load(w, s);
    // The height is 12 rows plus two per value, two more for a parameter text and two for a mode
    // choice. A type with one value that has a parameter and modes 0b101 gives 12+2+2+2 = 18 rows.
    int rows = 12;
    for (int v = 0; v < X10_VALUES; v++) {
        if (!(t.values >> v & 1)) continue;
        rows += 2;
        if (t.value[v].parm_text[0]) rows += 2;
        if (std::popcount((unsigned)t.value[v].parm_modes) > 1) rows += 2;
    }
    // The description is a fixed array that need not end in a zero, so strnlen bounds it. Text
    // over 40 characters takes two rows, which moves every field down one row.
    size_t dlen = strnlen(t.description, sizeof t.description);
    bool two_rows = dlen > 40;
    Form f;
    if (form_open(f, 5, 20, 5 + rows + (two_rows ? 1 : 0), 63, " Изменить настройки модуля X10 ",
                  nullptr, nullptr) != 0)
        return 0;
    int after_start = pick_menu(f, {{"0 - Ничего не делать", "Модуль остается в текущем состоянии"},
                                    {"1 - Включить", "Подать на модуль команду включения"},
                                    {"2 - Выключить", "Подать на модуль команду выключения"}});
    int setup_menu = -1;
    // The setup field exists only when the type has value 0 or 1; otherwise w.setup keeps its
    // loaded value.
    if (t.values & 3)
        setup_menu = pick_menu(
            f,
            {{"0 - Ничего не делать", "Настройки в модуле и ППКОП не изменяются (м.б. разными!)"},
             {"1 - Прочитать", "Настройки из модуля считываются в память ППКОП"},
             {"2 - Записать", "Настройки из ППКОП записываются в модуль"}});
    w4_write_attr(1, 1, t.description, (int)std::min<size_t>(dlen, 40), ED_ATTR_WINDOW);
    if (two_rows) w4_write_attr(2, 1, t.description + 40, (int)(dlen - 40), ED_ATTR_WINDOW);
    int r = two_rows ? 4 : 3;
    form_label(r, 1, "Адрес:       Имя:");
    g4_add_string(r, 8, &w.house);
    g4_set_picture("N");
    g4_set_upper();
    g4_set_message(HELP_HOUSE);
    add_number_field(r, 10, &w.unit, "99", HELP_UNIT);
    add_name_field(r, 19, &w.name);
    form_label(r + 2, 1, "Описание: ");
    add_description_field(r + 2, w4_col(), &w.description, 30);
    form_label(r + 4, 1, "Извещения:      ");
    add_yn_field(r + 4, w4_col(), &w.notify,
                 "Введите Y, если нужно передавать извещения о включении и выключении");
    form_label(r + 6, 1, "После загрузки: ");
    add_pick_number(r + 6, w4_col(), &w.action, "9", after_start);
    if (setup_menu >= 0) {
        form_label(r + 6, 21, "Настройка модуля: ");
        add_pick_number(r + 6, w4_col(), &w.setup, "9", setup_menu);
    }
    // Value rows start 8 rows below the address row and advance by two, matching the height
    // counted above.
    r += 8;
    for (int v = 0; v < X10_VALUES; v++) {
        if (!(t.values >> v & 1)) continue;
        const X10Value &tv = t.value[v];
        char help[96];
        snprintf(help, sizeof help, "Введите значение по умолчанию в пределах %d...%d", tv.low,
                 tv.high);
        form_label(r, 1, tv.text);
        // The help names the type's range, while the validator attached next refuses only numbers
        // that a byte cannot hold.
        add_number_field(r, w4_col() + 1, &w.def[v], "999", help);
        g4_set_valid(byte_value(&w.def[v]));
        r += 2;
        if (!tv.parm_text[0]) continue;
        form_label(r, 1, tv.parm_text);
        add_number_field(r, w4_col() + 1, &w.parm[v], "999", nullptr);
        g4_set_valid(byte_value(&w.parm[v]));
        r += 2;
        // With one mode or none there is nothing to choose, and w.mode keeps its loaded value.
        if (std::popcount((unsigned)tv.parm_modes) <= 1) continue;
        std::vector<PickItem> modes;
        for (int k = 0; k < X10_MODES; k++) {
            if (!(tv.parm_modes >> k & 1)) continue;
            char buf[80];
            snprintf(buf, sizeof buf, "%d %s", k, tv.mode_text[k]);
            modes.push_back({buf});
        }
        int mode_menu = pick_menu(f, modes);
        form_label(r, 1, "Режим работы: ");
        add_pick_number(r, w4_col(), &w.mode[v], "9", mode_menu);
        r += 2;
    }
    // Esc is looked at before the address check, so the form can be left with an address that
    // would be refused. Every other key is followed by the address check, which allows the
    // module's present address. Only F10 and Shift-F10 store.
    for (;;) {
        int key = form_read(f);
        if (key < 0) {
            form_close(f);
            return 0;
        }
        if (key == K4_ESC && ask_leave_unsaved(&f.changed)) {
            form_close(f);
            return 0;
        }
        if (check_address(house_of(w.house), w.unit, (char)m.house, m.unit) != 0) continue;
        if (key != K4_F10 && key != KEY_SHIFT_F10) continue;
        store(w, s, t);
        form_close(f);
        // The record is stored and the form closed before the module's own messages are edited.
        if (key == KEY_SHIFT_F10) edit_own_msgs(m.own_msg, OWN_MSGS, x10_msg_labels);
        return -1;
    }
}
