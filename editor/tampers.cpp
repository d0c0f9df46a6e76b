// The tamper group: the menu and the tamper form.
#include "editor/tampers.h"

#include <cstdio>
#include <string>

#include "base/log.h"
#include "editor/forms.h"
#include "editor/listmenu.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "model/partitions.h"
#include "platform/keycodes.h"
#include "tui/menu.h"
#include "tui/window.h"

namespace {

// The form edits this copy, not dpin[t]; the record is written only through store, from F10 or
// Shift-F10.
struct TamperWork {
    std::string type, description, name, parts;
    char armonly = 'N';
    // The handles of the row-3 fields, -1 until do_dpin_cfg adds them; show_tech_row shows or
    // hides both by them.
    int parts_field = -1, armonly_field = -1;
};

// A type whose tamper arms partitions (the technological tamper).
bool technological(const std::string &type_text) {
    // A type text with no entry in the tamper type table counts as not technological.
    const TamperType *tt = tamper_type(type_of_text(type_text));
    return tt && tt->base_type == TAMPER_BASE_TECH;
}

// Row 3 (partitions and arm-only) for the type in the type field.
void show_tech_row(const TamperWork &w) {
    bool tech = technological(w.type);
    form_show_field(w.parts_field, tech);
    form_show_field(w.armonly_field, tech);
    // Row 3 is blanked over the whole window width before the label is drawn again, so a change
    // away from a technological type leaves no stale label.
    w4_repeat(3, 0, ' ', w4_set_width(0));
    if (tech)
        form_label(3, 1,
                   "Связанные разделы:                                          Только брать:");
    g4_show_all();
}

// Store of F10 and Shift-F10. Answers whether the tamper is used.
bool store(TamperWork &w, int t) {
    TamperRecord &d = dpin[t];
    // A description of blanks only is stored as none (nullptr), not as an empty text.
    std::string desc = trim_text(w.description);
    dpin_descriptions.set(t, desc.empty() ? nullptr : desc.c_str());
    int type = type_of_text(w.type);
    const TamperType *tt = tamper_type(type);
    bool used = tt != nullptr;
    // Not used: type and base type become EMPTY_TYPE and both own messages are freed; name, flags
    // and partition keep their old values.
    if (!used) {
        d.type = d.base_type = EMPTY_TYPE;
        free_own_msgs(d.own_msg, 2);
    } else {
        d.type = (uint8_t)type;
        d.base_type = tt->base_type;
        // Flags and partition come from the type table first; a technological type then replaces
        // the partition with the typed set and may add DP_ARMONLY.
        d.dpflags = tt->flags;
        d.partition = tt->param;
        field_to_name(w.name, d.devid);
        if (tt->base_type == TAMPER_BASE_TECH) {
            partition_set set = 0;
            // A result of 0 brings the warning below, but the store still goes through with the
            // empty set.
            int n = list2tyed_part(w.parts, set, false);
            d.partition = set;
            if (yn_set(w.armonly)) d.dpflags |= DP_ARMONLY;
            if (n == 0) warning_box({"С этим тампером не связан", "ни один раздел!"});
        }
        // The id is the tamper's number from 1: index 2 gets id 3.
        d.id = (uint8_t)(t + 1);
    }
    // Marked changed whether the tamper ends up used or not.
    config_changed();
    return used;
}

} // namespace

int do_dpin_cfg(int t) {
    // An index outside 0..TAMPERS-1 opens nothing and returns 0.
    if (t < 0 || t >= TAMPERS) return 0;
    trace_point("do_dpin_cfg", t);
    TamperRecord &d = dpin[t];
    TamperWork w;
    bool used = d.base_type != EMPTY_TYPE;
    w.type = type_text(used ? d.type : EMPTY_TYPE);
    w.description = dpin_descriptions.get0s(t);
    w.name = name_to_field(d.devid);
    bool tech = used && d.base_type == TAMPER_BASE_TECH;
    // A tamper that is not technological starts with no partitions and 'N', so the hidden row-3
    // fields hold nothing stale.
    w.parts = tech ? tyed_part_list(d.partition, false) : "";
    w.armonly = tech ? yn_of(d.dpflags, DP_ARMONLY) : 'N';
    char title[32];
    snprintf(title, sizeof title, "Тампер %d", t + 1);
    Form f;
    if (form_open(f, 8, 0, 14, 79, title, nullptr, "do_dpin_cfg end") != 0) return 0;
    int types = type_menu_unused(f, dpins_types);
    form_label(1, 1, "Тип:    Описание:");
    add_pick_text(1, 6, &w.type, "NN", types);
    // type_in_force is the type row 3 was last drawn for; the check redraws only when the type
    // really changes, e.g. from a plain type to a technological one.
    int type_in_force = type_of_text(w.type);
    g4_set_valid([&](int) {
        if (type_of_text(w.type) != type_in_force) show_tech_row(w);
        type_in_force = type_of_text(w.type);
        return 0;
    });
    add_description_field(1, 19, &w.description, 41);
    form_label(1, 61, "Имя: ");
    add_name_field(1, w4_col(), &w.name);
    w.parts_field = add_partition_field(
        3, 20, &w.parts, "Перечислите УЖЕ ПОДКЛЮЧЕННЫЕ, берущиеся под охрану разделы");
    w.armonly_field = add_yn_field(
        3, 75, &w.armonly,
        "Введите Y,если технологическим можно взять под охрану,но НЕЛЬЗЯ СНЯТЬ С ОХРАНЫ!");
    // Row 3 is set for the starting type before the form runs; afterwards only the check above
    // changes it.
    show_tech_row(w);
    bool notify = false;
    FormHandlers h;
    h.store = [&] {
        store(w, t);
        return 0;
    };
    // Any key other than Shift-F10 keeps the form. Shift-F10 stores and leaves, and notify takes
    // store's answer, so the notifications open only for a tamper left in use.
    h.key = [&](int key) {
        if (key != KEY_SHIFT_F10) return FORM_STAY;
        notify = store(w, t);
        return FORM_LEAVE;
    };
    form_run(f, h);
    // This runs after form_run has returned, so the notification editor opens once the tamper form
    // is closed.
    if (notify) edit_own_msgs(d.own_msg, 2, tamper_msg_labels);
    return 0;
}

int do_drypins(int) {
    trace_point("do_drypins", 0);
    // When editor_guard refuses, the function returns 0 without showing the menu.
    if (!editor_guard()) {
        trace_point("do_drypins end 0", 0);
        return 0;
    }
    // start reaches each item through its address; on every rebuild the item whose index equals
    // start becomes the menu's starting item.
    int start = 0;
    list_run_rebuilt(5, 24, nullptr, [&] {
        int menu = list_menu(" Тамперы ");
        // A failed menu is passed on as -1 to list_run_rebuilt.
        if (menu < 0) return -1;
        for (int t = 0; t < TAMPERS; t++) {
            char text[16];
            snprintf(text, sizeof text, "%d тампер", t + 1);
            // The X10 warning goes on tampers 3 and 4 only (t 2 and 3), and only when
            // x10_known_types is set.
            const char *help =
                t >= 2 && x10_known_types
                    ? "Внимание! Если используется X10, этот тампер будет недоступен."
                    : nullptr;
            int item = list_item(text, help, do_dpin_cfg, t, &start);
            if (t == start) n4_set_start(item);
        }
        return menu;
    });
    trace_point("do_drypins end", 0);
    return 0;
}
