// The loop form (do_loop_cfg) and the loop clipboard.
#include "editor/loops.h"

#include <cstring>
#include <vector>

#include "base/log.h"
#include "editor/attach.h"
#include "editor/forms.h"
#include "editor/radio.h"
#include "model/descriptors.h"
#include "model/partitions.h"
#include "platform/keycodes.h"
#include "tui/window.h"

// The clipboard is empty until the first F5 (full stays false), so F6 does nothing before a loop
// has been copied.
LoopClip loop_clip;

namespace {

// Working copies of the form.
struct LoopWork {
    // Yes/no fields hold 'Y' or 'N'; yn_of fills them from flag bits and yn_set reads them back.
    char skip = 'N', double_trigger = 'N', fire_reset = 'N', autorestore = 'N';
    char autotake = 'N', lock3b = 'N', autobypass = 'N', armonly = 'N';
    std::string description, name, parts;
    // Times are in the units the form shows: entry_s and exit_s in seconds and restore_ms in
    // milliseconds, while the record keeps steps of 5 s and 50 ms (see load_work and store). type
    // and partition are edited directly.
    int type = 0, partition = 0, entry_s = 0, exit_s = 0, break_ms = 0, restore_ms = 0;
};

// Field handles after the type field, in reading order.
struct LoopFields {
    // Each handle stays -1 until do_loop_cfg adds the field. apply_visibility passes these handles
    // to form_show_field.
    int partition = -1, entry = -1, exit = -1, double_trigger = -1, fire_reset = -1;
    int autorestore = -1, break_ms = -1, restore_ms = -1, autotake = -1, lock3b = -1;
    int autobypass = -1, parts = -1, armonly = -1;
};

// The state of one open form, shared by reference with the valid callbacks and the key and store
// handlers. It lives for one pass of do_loop_cfg's loop.
struct LoopForm {
    int loop = 0;
    bool fire_offered = false;
    LoopWork w;
    LoopFields fld;
    // These are the type and auto-restore values that the current layout was drawn for. The valid
    // callbacks compare the edited values against them, so the form is redrawn only on a real
    // change.
    int type_in_force = 0;
    char autorestore_in_force = 'N';
};

// This fills the working copy from the stored record but leaves description alone. The description
// is read once before the form loop, and a paste puts the clipboard's text there, so it survives
// the reopen.
void load_work(LoopForm &s) {
    const LoopRecord &lp = loop_table[s.loop];
    LoopWork &w = s.w;
    w.type = lp.type;
    // Record steps are converted to form units: delay_for_in 12 gives 60 s, and restoretime 80
    // gives 4000 ms.
    w.entry_s = lp.delay_for_in * 5;
    w.exit_s = lp.delay_for_out * 5;
    w.break_ms = lp.breaktime;
    w.restore_ms = lp.restoretime * 50;
    w.partition = lp.partition;
    w.skip = yn_of(lp.flags, LF_SKIP);
    w.autotake = yn_of(lp.flags, LF_AUTOTAKE);
    w.autorestore = yn_of(lp.flags, LF_AUTORESTORE);
    w.lock3b = yn_of(lp.flags, LF_LOCK3B);
    w.autobypass = yn_of(lp.flags, LF_AUTOBYPASS);
    w.double_trigger = yn_of(lp.flags, LF_ALARM_ON_2B);
    // The fire-reset mark is shown only when the mode is offered, so otherwise it is read as 'N'.
    w.fire_reset = s.fire_offered ? yn_of(lp.flags, LF_FIRE_RESET) : 'N';
    // The arm-only mark and the linked partitions mean something only for the technological type.
    // For any other type they load empty.
    w.armonly = lp.type == LOOP_TYPE_TECH ? yn_of(lp.flags, LF_ARMONLY) : 'N';
    w.name = name_to_field(lp.devid);
    w.parts = lp.type == LOOP_TYPE_TECH ? tyed_part_list(lp.loops_on(), false) : "";
    // Recording what was loaded as "in force" keeps the first valid call on the type or
    // auto-restore field from redrawing the form.
    s.type_in_force = w.type;
    s.autorestore_in_force = w.autorestore;
}

// Labels depend on the type in force, so each call first blanks rows 7..17 and the part of row 5
// after the type field. Without that, labels of the previous type would stay on screen.
void write_labels(const LoopForm &s) {
    int t = s.w.type;
    int width = w4_set_width(0);
    for (int r = 7; r <= 17; r++)
        w4_repeat(r, 0, ' ', width);
    w4_repeat(5, 15, ' ', 62);
    form_label(1, 1, "Исключить из работы: ");
    form_label(3, 1, "Описание: ");
    form_label(3, 56, "Имя: ");
    form_label(5, 1, "Тип шлейфа: ");
    // The type's name is written next to its number, cut to 39 characters so that it stops before
    // the partition label at column 54.
    if (const char *text = desc_name(loop_types, t))
        w4_write_n(5, 16, text, (int)std::min<size_t>(39, strlen(text)));
    // Type 1 shows only the skip, description, name and type lines.
    if (t == 1) return;
    if (t == LOOP_TYPE_TECH) {
        form_label(17, 1,
                   "Связанные разделы:                                          Только брать:");
        return;
    }
    form_label(5, 54, "Номер раздела:");
    if (t == 2) form_label(7, 1, "Время, сек. на вход:       на выход:");
    if (t == 6) {
        form_label(7, 1, "Двойная сработка:");
        if (s.fire_offered) form_label(7, 27, "Сброс отключением питания после тревоги:");
    }
    form_label(9, 1, "Автоматически брать под охрану при возврате сопротивления к норме:");
    form_label(11, 1, "Время, мсек.: срабатывания");
    if (s.w.autorestore == 'Y') form_label(11, 47, "восстановления");
    if (!loop_type_in(LOOP_TYPES_AUTORESTORE, t))
        form_label(13, 1, "Брать под охрану после возникновения тревоги в других шлейфах (БПТ):");
    form_label(15, 1, "Блокировать передачу тревожных извещений после 3-х тревог:");
}

// Which fields after the type field are visited for the type in force. Each field is set once
// (a field hidden on a shown window leaves a blank place, so labels are written afterwards).
void apply_visibility(const LoopForm &s) {
    int t = s.w.type;
    const LoopFields &f = s.fld;
    // Type 1 and the technological type show none of the common fields. The technological type
    // shows only the partition list and the arm-only mark.
    bool common = t != 1 && t != LOOP_TYPE_TECH;
    form_show_field(f.partition, common);
    form_show_field(f.entry, common && t == 2);
    form_show_field(f.exit, common && t == 2);
    form_show_field(f.double_trigger, common && t == 6);
    form_show_field(f.fire_reset, common && t == 6 && s.fire_offered);
    form_show_field(f.autorestore, common);
    form_show_field(f.break_ms, common);
    form_show_field(f.restore_ms, common && s.w.autorestore == 'Y');
    form_show_field(f.autotake, common && !loop_type_in(LOOP_TYPES_AUTORESTORE, t));
    form_show_field(f.lock3b, common);
    // The auto-bypass field is never visited. w.autobypass keeps its loaded value, and store keeps
    // it only for types in LOOP_TYPES_BYPASS.
    form_show_field(f.autobypass, false);
    form_show_field(f.parts, t == LOOP_TYPE_TECH);
    form_show_field(f.armonly, t == LOOP_TYPE_TECH);
}

// Visibility comes first because a field hidden on a shown window leaves a blank place. The labels
// are then written over it, and the fields are shown last.
void redraw(LoopForm &s) {
    apply_visibility(s);
    write_labels(s);
    g4_show_all();
}

// This is the type field's valid callback. Returning 0 accepts the value.
int type_changed(LoopForm &s) {
    if (s.w.type == s.type_in_force) return 0;
    s.type_in_force = s.w.type;
    // Types of the auto-restore set force auto-restore on. Marking 'Y' as in force as well stops
    // autorestore_changed from redrawing a second time.
    if (loop_type_in(LOOP_TYPES_AUTORESTORE, s.w.type)) {
        s.w.autorestore = 'Y';
        s.autorestore_in_force = 'Y';
    }
    redraw(s);
    return 0;
}

// This is the auto-restore field's valid callback. A change shows or hides the restore time field
// and its label.
int autorestore_changed(LoopForm &s) {
    if (s.w.autorestore == s.autorestore_in_force) return 0;
    s.autorestore_in_force = s.w.autorestore;
    redraw(s);
    return 0;
}

// The type pick list: every type but the devices' own (8, 9, 11, 14) and the second loops of
// the expanders (12, 15); on a bus expander only the types a bus loop may have.
int type_menu(int loop) {
    std::vector<int> excluded = {8, 9, 11, 12, 14, 15};
    // For a loop with the bus flag, every type outside LOOP_TYPES_ON_BUS is added to the
    // exclusions.
    if (loop_table[loop].flags & LF_ONBUS)
        for (int t = 0; t < LOOP_TYPES; t++)
            if (!loop_type_in(LOOP_TYPES_ON_BUS, t)) excluded.push_back(t);
    return descBasedMenu(loop_types, (int)excluded.size(), excluded.data());
}

// Store of F10, F5 and Shift-F10.
int store(LoopForm &s) {
    // All three callers come here (F10 through h.store, F5 directly). The record is rebuilt from
    // the working copy whatever changed.
    LoopRecord &lp = loop_table[s.loop];
    LoopWork &w = s.w;
    int t = w.type;
    config_changed();
    lp.type = (uint8_t)t;
    // A type 2 loop with no exit delay gets the general exit delay. For example, a general
    // delay_for_out of 6 gives 30 s, which is stored back as 6.
    if (t == 2 && w.exit_s == 0) w.exit_s = general_settings.delay_for_out * 5;
    // Dividing by 5 truncates. The field validators round entry and exit up to multiples of 5, so
    // nothing is lost for values typed in.
    lp.delay_for_in = (uint8_t)(w.entry_s / 5);
    lp.delay_for_out = (uint8_t)(w.exit_s / 5);
    if (loop_type_in(LOOP_TYPES_OWN_TIMES, t)) {
        lp.breaktime = (uint16_t)w.break_ms;
        lp.restoretime = (uint16_t)ms_to_50ms(w.restore_ms);
    } else {
        lp.breaktime = 200;
        lp.restoretime = 4000;
    }
    lp.partition = (uint8_t)w.partition;
    // The flags are built from scratch. Only the bus flag of the old record survives, and each
    // other bit is set only for the types that allow it.
    uint16_t flags = lp.flags & LF_ONBUS;
    if (yn_set(w.autotake) && !loop_type_in(LOOP_TYPES_AUTORESTORE, t)) flags |= LF_AUTOTAKE;
    if (yn_set(w.armonly) && t == LOOP_TYPE_TECH) flags |= LF_ARMONLY;
    if (yn_set(w.autorestore)) flags |= LF_AUTORESTORE;
    if (yn_set(w.lock3b)) flags |= LF_LOCK3B;
    if (yn_set(w.autobypass) && loop_type_in(LOOP_TYPES_BYPASS, t)) flags |= LF_AUTOBYPASS;
    if (t == 6) {
        if (yn_set(w.fire_reset)) flags |= LF_FIRE_RESET;
        if (yn_set(w.double_trigger)) flags |= LF_ALARM_ON_2B;
    }
    if (yn_set(w.skip)) flags |= LF_SKIP;
    lp.flags = flags;
    std::string d = trim_text(w.description);
    // A description that is empty after trimming is stored as nullptr.
    loop_descriptions.set(s.loop, d.empty() ? nullptr : d.c_str());
    field_to_name(w.name, lp.devid);
    if (t == LOOP_TYPE_TECH) {
        partition_set set = 0;
        // The partition list is parsed into a set and stored even when it names no partition. In
        // that case the warning is shown, but the store still goes ahead.
        int n = list2tyed_part(w.parts, set, false);
        lp.set_loops_on(set);
        if (n == 0) warning_box({"С технологическим шлейфом не связан", "ни один раздел!"});
    }
    return 0;
}

// F5: the stored loop, its description and its notification texts into the clipboard.
void copy_to_clip(int loop) {
    // The caller stores the loop first, so the clipboard receives the record as just saved.
    const LoopRecord &lp = loop_table[loop];
    loop_clip.record = lp;
    loop_clip.description = loop_descriptions.get0s(loop);
    for (int i = 0; i < OWN_MSGS; i++)
        loop_clip.msgs[i] = lp.own_msg[i] ? pool_text(lp.own_msg[i]) : "";
    loop_clip.full = true;
    // This puts a mark at column 79 to show that the clipboard is full.
    screen_marker(79, (char)(unsigned char)'К');
}

// F6: the clipboard over the loop, which keeps its number, group and bus flag; its own
// notification texts are replaced by copies of the clipboard's. Returns false when the
// clipboard's type cannot go on this loop (a bus expander's loop).
bool paste_clip(LoopForm &s) {
    LoopRecord &lp = loop_table[s.loop];
    LoopRecord rec = loop_clip.record;
    // A refused paste changes nothing; the caller beeps.
    if ((lp.flags & LF_ONBUS) && !loop_type_in(LOOP_TYPES_ON_BUS, rec.type)) return false;
    // A record with id 0 gets the loop number as its id.
    rec.id = lp.id ? lp.id : (uint8_t)s.loop;
    rec.group = lp.group;
    rec.flags = (uint16_t)((rec.flags & ~LF_ONBUS) | (lp.flags & LF_ONBUS));
    // The loop's own texts are freed before the clipboard's copies are added, so the old
    // references are not left in the pool. One told flag is shared across all the adds.
    free_own_msgs(lp.own_msg, OWN_MSGS);
    bool told = false;
    for (int i = 0; i < OWN_MSGS; i++)
        rec.own_msg[i] = form_pool_add(loop_clip.msgs[i], &told);
    lp = rec;
    // The description goes only into the working copy. It is stored with the next F10 of the
    // reopened form.
    s.w.description = loop_clip.description;
    config_changed();
    return true;
}

} // namespace

int do_loop_cfg(int loop) {
    // Accepted loop numbers are 1..LOOP_SLOTS-1, except PANEL_LOOPS+1..9, which are rejected with
    // 0.
    if (loop < 1 || loop >= LOOP_SLOTS || (loop > PANEL_LOOPS && loop < 10)) return 0;
    LoopRecord &lp = loop_table[loop];
    switch (lp.type) {
    case LOOP_TYPE_NOTIFY:
        // The notification type has a form only on loops 1..5. Loops 6 and up with that type open
        // nothing.
        return loop < 6 ? do_ctl_loop_cfg(loop) : 0;
    case LOOP_TYPE_AURELIO:
        return do_css_loop_cfg(loop);
    case LOOP_TYPE_RADIO:
        return do_radio_loop_cfg(loop);
    case LOOP_TYPE_ADDR:
        return do_addrwire_cfg(loop);
    case EMPTY_TYPE:
        return 0;
    default:
        break;
    }
    trace_point("do_loop_cfg", loop);
    LoopForm s;
    s.loop = loop;
    // The fire-reset field is offered only in the general fire-reset mode, and never on loop 6.
    s.fire_offered = (general_settings.flags_b & FB_FIRE_RESET_MODE) != 0 && loop != 6;
    // A loop with no partition gets a default: its own number for a panel loop, otherwise its
    // group. This is written to the table before anything is stored.
    if (lp.partition == 0) lp.partition = (uint8_t)(loop < 10 ? loop : lp.group);
    s.w.description = loop_descriptions.get0s(loop);
    LoopWork &w = s.w;
    // The form is reopened only after a successful F6 paste. load_work then reads the pasted
    // record.
    for (;;) {
        load_work(s);
        Form f;
        char title[32];
        snprintf(title, sizeof title, "Шлейф %d", loop);
        if (form_open(f, 1, 0, 21, 79, title, nullptr, "do_loop_cfg end") != 0) return 0;
        int types = type_menu(loop);
        // The type pick menu is kept with the form so that the type field can use it for as long
        // as the form runs.
        form_keep_menu(f, types);
        add_yn_field(
            1, 22, &w.skip,
            "Введите Y, если шлейф нужно исключить из работы, но сохранить в конфигурации");
        add_description_field(3, 11, &w.description, 43);
        add_name_field(3, 61, &w.name);
        add_pick_number(5, 13, &w.type, "99", types);
        // Each g4_set_* call, including this valid callback, applies to the field added just
        // before it. The order of the add and set calls must therefore stay paired.
        g4_set_valid([&s](int) { return type_changed(s); });
        LoopFields &fl = s.fld;
        fl.partition = add_number_field(5, 69, &w.partition, "999",
                                        "Номер раздела, к которому приписан шлейф - 1...10");
        g4_set_valid(beep_outside(&w.partition, 1, PARTITIONS));
        fl.entry = add_number_field(
            7, 22, &w.entry_s, "9999",
            "Введите задержку тревоги при входе 0...600 сек (кратна 5, 0 - снять ДО ВХОДА)");
        // The entry time is rounded up to a multiple of 5 within 0..600 (for example 12 becomes
        // 15). The exit time below is kept within 5..600.
        g4_set_valid(round_up_within(&w.entry_s, 5, 0, 600));
        fl.exit = add_number_field(
            7, 39, &w.exit_s, "9999",
            "Введите задержку взятия под охрану при выходе 5...600 сек (кратна 5)");
        g4_set_valid(round_up_within(&w.exit_s, 5, 5, 600));
        fl.double_trigger =
            add_yn_field(7, 20, &w.double_trigger,
                         "Введите Y, если извещение о пожаре передается только после 2-х сработок");
        fl.fire_reset =
            add_yn_field(7, 71, &w.fire_reset,
                         "Введите Y, если сброс нужен (параметры сброса см. в общих настройках)");
        fl.autorestore = add_yn_field(9, 71, &w.autorestore, nullptr);
        g4_set_valid([&s](int) { return autorestore_changed(s); });
        fl.break_ms =
            add_number_field(11, 29, &w.break_ms, "9999",
                             "При устойчивой сработке шлейфа через это время передастся извещение");
        // The break time is clamped to 200..5000 ms, and the restore time below to
        // 500..RESTORE_MS_MAX.
        g4_set_valid(clamp_into(&w.break_ms, 200, 5000));
        fl.restore_ms = add_number_field(
            11, 64, &w.restore_ms, "99999999",
            "При норм.сопротивлении ПОСЛЕ ТРЕВОГИ через это время шлейф берем под охрану");
        g4_set_valid(clamp_into(&w.restore_ms, 500, RESTORE_MS_MAX));
        fl.autotake = add_yn_field(
            13, 71, &w.autotake,
            "Введите Y, если шлейф нужно брать под охрану после сработки ДРУГИХ шлейфов");
        fl.lock3b = add_yn_field(
            15, 71, &w.lock3b,
            "Введите Y, если после 3-х сработок в течение часа НЕ НУЖНО сообщать о тревоге");
        fl.autobypass =
            add_yn_field(17, 28, &w.autobypass,
                         "Введите Y, если неготовую зону при взятии под охрану можно исключить");
        fl.parts = add_partition_field(
            17, 20, &w.parts, "Перечислите УЖЕ ПОДКЛЮЧЕННЫЕ, берущиеся под охрану разделы");
        fl.armonly = add_yn_field(
            17, 75, &w.armonly,
            "Введите Y,если технологическим можно взять под охрану,но НЕЛЬЗЯ СНЯТЬ С ОХРАНЫ!");
        // The first layout is made the same way as a redraw, but before the form is shown, so
        // g4_show_all is not needed here.
        apply_visibility(s);
        write_labels(s);

        bool reopen = false;
        FormHandlers h;
        h.store = [&s] { return store(s); };
        offer_notifications(h, lp.own_msg, OWN_MSGS, loop_msg_labels);
        h.key = [&](int key) {
            if (key == K4_F5) {
                // F5 stores the form, copies the stored loop, and marks the form unchanged. The
                // form stays open.
                store(s);
                g4_show_all();
                copy_to_clip(loop);
                f.changed = 0;
                return FORM_STAY;
            }
            // F6 with an empty clipboard falls through to FORM_STAY and does nothing.
            if (key == K4_F6 && loop_clip.full) {
                if (!paste_clip(s)) {
                    form_beep();
                    return FORM_STAY;
                }
                // After a paste the form is left and opened again, so every field shows the pasted
                // record.
                reopen = true;
                return FORM_LEAVE;
            }
            return FORM_STAY;
        };
        form_run(f, h);
        if (!reopen) break;
    }
    return 0;
}
