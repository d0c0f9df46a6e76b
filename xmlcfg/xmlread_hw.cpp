// The configuration reader: loops and expander groups, keys, the temperature sensor,
// tampers, X10 modules, relays and OK outputs, the sounder.
#include <cstring>

#include "model/descriptors.h"
#include "model/partitions.h"
#include "model/program.h"
#include "base/options.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg/xmlread_int.h"

namespace {

// Short alias for general_settings; every reader below writes panel-wide settings through it.
GeneralSettings &gs = general_settings;

// Sets or clears `bit` of flags when attribute `name` is there.
void flag_attr(const XmlElement *el, const char *name, uint16_t &flags, uint16_t bit) {
    const char *v = xml_attr(el, name);
    if (!v) return;
    if (xflag(v))
        flags |= bit;
    else
        flags &= (uint16_t)~bit;
}

// Parses the text of child `name` into v and returns true; when the child is absent it returns
// false and leaves v untouched, so callers must not read v unless the call succeeded.
bool child_num(const XmlElement *el, const char *name, long &v) {
    XmlElement *c = xchild(el, name);
    if (!c) return false;
    v = xnum(c->text());
    return true;
}

bool is_css_type(int t) {
    return t == LOOP_TYPE_AURELIO || t == LOOP_TYPE_RADIO || t == LOOP_TYPE_ADDR;
}
bool has_break_times(int t) {
    return (t >= 1 && t <= 6) || t == 8 || t == 10;
}

// Fills the sensor counts, the gs.radio[n - 1] parameters and the entry/pass zones of a
// LOOP_TYPE_RADIO or LOOP_TYPE_ADDR loop n. loops2cfg calls it only after checking that n is an
// odd panel loop, so the n - 1 indexes stay in range.
void read_radio_expander(const XmlElement *el, LoopRecord &lp, int n) {
    long f = xnum(xml_attr(el, "num-fire-sensors"));
    long g = xnum(xml_attr(el, "num-guard-sensors"));
    // Negative counts count as zero, so a pair such as -3 and 0 still trips the "no zones" error
    // below.
    if (f < 0) f = 0;
    if (g < 0) g = 0;
    if (f + g == 0) rd_error(el, "loop: Не указано число зон РР. Шлейф %d", n);
    // Guard zones of a radio loop always start at 50; on the other type they follow the fire
    // zones, e.g. f = 10 makes the first guard zone 11.
    long first_guard = lp.type == LOOP_TYPE_RADIO ? 50 : f + 1;
    // A radio loop passes if each count is at most 50 even when their sum exceeds 64, e.g. f = 40,
    // g = 30 passes for radio but fails for the other type because 70 > 64.
    bool ok = (first_guard == 50 && f <= 50 && g <= 50) || f + g <= 64;
    if (!ok) rd_error(el, "loop: Неверное число зон РР %ld. Шлейф %d", f + g, n);
    // Errors above do not stop processing, so the counts are still stored, clamped to 16 bits.
    lp.num_fire_sensors = (uint16_t)(f > 0xFFFF ? 0xFFFF : f);
    lp.num_guard_sensors = (uint16_t)(g > 0xFFFF ? 0xFFFF : g);
    RadioParams &rp = gs.radio[n - 1];
    if (lp.type == LOOP_TYPE_RADIO) {
        const char *st = xml_attr(el, "subtype");
        // Subtype defaults to 20 when the attribute is missing.
        rp.subtype = (uint8_t)(st ? xnum(st) : 20);
        long net = xnum(xml_attr(el, "net-id"));
        // net-id outside 0..254 falls back to 0.
        rp.net_id = (uint8_t)(net < 0 || net >= 255 ? 0 : net);
        const char *per = xml_attr(el, "radio-period");
        // For subtype 23 the period is kept as the raw value 1..30, with anything else becoming 7;
        // other subtypes convert the value (default 60) through radio_period_code.
        if (rp.subtype == 23) {
            if (per) rp.radio_period = (uint8_t)(xnum(per) < 0 || xnum(per) > 255 ? 0 : xnum(per));
            if (rp.radio_period == 0 || rp.radio_period > 30) rp.radio_period = 7;
        } else {
            rp.radio_period = (uint8_t)radio_period_code(per ? (int)xnum(per) : 60);
        }
        long fr = xnum(xml_attr(el, "freq-id"));
        // freq-id outside 1..4, including a missing attribute, becomes 1.
        rp.freq_id = (uint8_t)(fr >= 1 && fr <= 4 ? fr : 1);
        int k = 0;
        // Panic zones are cleared first so a loop read with fewer elements leaves no stale ids; at
        // most PANIC_ZONES are kept and later ones are dropped without an error.
        memset(panic_zones[n - 1], 0, PANIC_ZONES);
        for (XmlElement *pz : find_children(el, "panic-zone")) {
            if (k >= PANIC_ZONES) break;
            long z = xnum(xml_attr(pz, "id"));
            // Accepted ids run from 1 up to 49 + g, e.g. g = 3 allows 1..52; rejected ids do not
            // take a slot.
            if (z != 0 && z > 0 && z < 50 + g)
                panic_zones[n - 1][k++] = (uint8_t)z;
            else
                rd_error(pz, "loop: Неверная зона %ld трев.кнопки РР %d", z, n);
        }
    } else {
        const char *st = xml_attr(el, "subtype");
        rp.subtype = (uint8_t)(st ? xnum(st) : 16);
    }
    long v;
    // Entry and pass zones are read only when delay-for-out is present; without it the delays and
    // zones stay zero.
    if (child_num(el, "delay-for-out", v)) {
        lp.delay_for_out = delay_units(v);
        if (child_num(el, "delay-for-in", v)) lp.delay_for_in = delay_units(v);
        XmlElement *pe = xchild(el, "pe-zone");
        uint8_t zone[4] = {0, 0, 0, 0};
        const char *names[4] = {"e1", "e2", "p1", "p2"};
        const char *msgs[4] = {"loop: Неверная входная зона1 РР %ld. Шлейф %d",
                               "loop: Неверная входная зона2 РР %ld. Шлейф %d",
                               "loop: Неверная проходная зона1 РР %ld. Шлейф %d",
                               "loop: Неверная проходная зона2 РР %ld. Шлейф %d"};
        bool valid[4] = {false, false, false, false};
        for (int i = 0; pe && i < 4; i++) {
            // e2 and p1 are taken only if e1 was valid, and p2 only if p1 was valid, so a rejected
            // zone also drops the ones that depend on it.
            if ((i == 1 || i == 2) && !valid[0]) continue;
            if (i == 3 && !valid[2]) continue;
            const char *a = xml_attr(pe, names[i]);
            if (!a) continue;
            long z = xnum(a);
            // A zone must be one of the guard zones, i.e. first_guard <= z < first_guard + g; for
            // a radio loop with g = 5 that is 50..54. It must also differ from every zone already
            // accepted.
            bool ok = z >= first_guard && z < first_guard + g;
            for (int j = 0; j < i && ok; j++)
                if (valid[j] && zone[j] == z) ok = false;
            if (!ok) {
                rd_error(pe, msgs[i], z, n);
                continue;
            }
            zone[i] = (uint8_t)z;
            valid[i] = true;
        }
        // Zones that were skipped or rejected are stored as 0.
        lp.set_entry_zones(zone[0], zone[1]);
        lp.set_pass_zones(zone[2], zone[3]);
    }
}

// One loop of the panel (group 0) or of expander group g.
void loops2cfg(const XmlElement *el, int g, bool onbus) {
    const char *id = xml_attr(el, "id");
    if (!id) {
        rd_error(el, "loop: Отсутствует номер шлейфа");
        return;
    }
    // Without a valid partition the loop is still read, with partition 10 as the fallback.
    long n = xnum(id);
    long part = 10;
    if (const char *p = xml_attr(el, "partition")) {
        part = xnum(p);
        if (part < 1 || part > PARTITIONS) {
            rd_error(el, "loop: Неверный раздел %ld шлейфа %ld", part, n);
            part = 10;
        }
    } else {
        rd_error(el, "loop: Отсутствует раздел шлейфа %ld", n);
    }
    // Panel loops (g == 0) must be 1..PANEL_LOOPS and their position must not be taken by an
    // expander; read_loops reads groups first, so this bit is already cleared for every declared
    // expander.
    if (g == 0) {
        if (n < 1 || n > PANEL_LOOPS) {
            rd_error(el, "loop: Неверный номер шлейфа %ld", n);
            return;
        }
        if (!(gs.free_expander_positions >> (n - 1) & 1)) {
            rd_error(el, "Место шлейфа %ld занято расширителем", n);
            return;
        }
    } else if (onbus) {
        // Bus expander g owns loops g*10..g*10+9 (e.g. 20..29 for g = 2); a plain expander owns
        // g*10+1..g*10+8, and position 6 only loop 61.
        if (n < g * 10 || n > g * 10 + 9) {
            rd_error(el, "loop: Номер шлейфа %ld не соответствует расширителю %d", n, g);
            return;
        }
    } else {
        if (n < g * 10 + 1 || n > g * 10 + 8) {
            rd_error(el, "loop: Номер шлейфа %ld не соответствует расширителю %d", n, g);
            return;
        }
        if (g == 6 && n != 61) {
            rd_error(el, "loop: в позиции %d нельзя использовать шлейф %ld (нет расширителя)", 6,
                     n);
            return;
        }
    }
    // loop_table[n] is indexed by the loop number itself, so panel and expander loops share one
    // table; a filled slot means a duplicate.
    if (loop_table[n].type != EMPTY_TYPE) {
        rd_error(el, "loop: Повторно описан шлейф %ld", n);
        return;
    }
    // The record is built locally and copied into loop_table only at the end, so any early return
    // leaves the slot EMPTY_TYPE.
    LoopRecord lp{};
    memset(&lp, 0, sizeof lp);
    lp.id = (uint8_t)n;
    // Expander loops carry their expander number as group; panel loops use their own number.
    lp.group = (uint8_t)(g ? g : n);
    const char *t = xml_attr(el, "type");
    if (!t) {
        rd_error(el, "loop: Отсутствует тип шлейфа %ld", n);
        return;
    }
    long type = xnum(t);
    if (type < 0 || type >= LOOP_TYPES) {
        rd_error(el, "loop: Неверный тип %ld шлейфа %ld", type, n);
        return;
    }
    // Bus expanders accept only types 0..6 and 10.
    if (onbus && !(type <= 6 || type == 10)) {
        rd_error(el, "loop: недопустимый тип шлейфа на шинном проводном %ld", type);
        return;
    }
    lp.flags = onbus ? LF_ONBUS : 0;
    if (type == LOOP_TYPE_TECH) lp.set_loops_on(xparts(xchild(el, "loops-on")));
    if (type == LOOP_TYPE_NOTIFY && n > 5) {
        rd_error(el, "loop: Контроль цепи оповещения не может быть на %ld", n);
        return;
    }
    if (is_css_type((int)type)) {
        if (n > PANEL_LOOPS) {
            rd_error(el, "loop: Адресные извещатели не могут быть на %ld", n);
            return;
        }
        // rs.css_loops is raised only when a loop is finally stored, so rejected loops do not use
        // up the max_css_per_panel limit.
        if (rs.css_loops >= max_css_per_panel) {
            rd_error(el, "loop: Много шлейфов с адресными извещателями %ld", n);
            return;
        }
        if (type == LOOP_TYPE_RADIO && n % 2 == 0) {
            rd_error(el, "loop: Расширитель с радиодатчиками не может быть на %ld", n);
            return;
        }
        if (type == LOOP_TYPE_ADDR && n % 2 == 0) {
            rd_error(el, "loop: Расширитель с адресными не может быть на %ld", n);
            return;
        }
        // Radio and addressable expanders occupy two adjacent slots, n and n + 1; both the table
        // slot and the expander-position bit of n + 1 (bit n) must be free.
        if ((type == LOOP_TYPE_RADIO || type == LOOP_TYPE_ADDR) &&
            (loop_table[n + 1].type != EMPTY_TYPE || !(gs.free_expander_positions >> n & 1))) {
            rd_error(el, "loop: Повторно описан шлейф %ld", n + 1);
            return;
        }
    }
    lp.type = (uint8_t)type;
    read_devid(el, lp.devid);
    if (const char *d = xchild_text(el, "description")) loop_descriptions.set((int)n, d);
    // Each flag changes only when its attribute is present; the starting value is just LF_ONBUS or
    // zero.
    flag_attr(el, "autotake", lp.flags, LF_AUTOTAKE);
    flag_attr(el, "armonly", lp.flags, LF_ARMONLY);
    flag_attr(el, "autorestore", lp.flags, LF_AUTORESTORE);
    flag_attr(el, "passthrough", lp.flags, LF_PASSTHROUGH);
    flag_attr(el, "fire-reset", lp.flags, LF_FIRE_RESET);
    flag_attr(el, "alarm-on-2b", lp.flags, LF_ALARM_ON_2B);
    flag_attr(el, "lock3b", lp.flags, LF_LOCK3B);
    flag_attr(el, "autobypass", lp.flags, LF_AUTOBYPASS);
    flag_attr(el, "skip", lp.flags, LF_SKIP);
    lp.partition = (uint8_t)part;
    long v;
    if (has_break_times((int)type)) {
        // A missing or zero breaktime takes gs.breaktime, then the value is clamped to 200..5000.
        long bt = child_num(el, "breaktime", v) ? v : 0;
        if (bt == 0) bt = gs.breaktime;
        lp.breaktime = (uint16_t)(bt < 200 ? 200 : bt > 5000 ? 5000 : bt);
        long rt = child_num(el, "restoretime", v) ? v : 0;
        // The default restoretime is loop_settle_time divided by 50, rounded to nearest, e.g. 1000
        // gives 1025 / 50 = 20; the result is clamped to 10..1300.
        if (rt == 0) rt = (gs.loop_settle_time + 25) / 50;
        lp.restoretime = (uint16_t)(rt < 10 ? 10 : rt > 1300 ? 1300 : rt);
    }
    if (type == LOOP_TYPE_AURELIO) {
        // n is at most PANEL_LOOPS here, since CSS types were checked above, so bit n - 1 marks
        // this loop as addressable.
        gs.addressable_loops |= (uint8_t)(1 << (n - 1));
        const char *f = xml_attr(el, "num-fire-sensors");
        if (!f)
            rd_error(el, "loop: Не указано число извещателей Aurelio. Шлейф %ld", n);
        else if (xnum(f) < 1 || xnum(f) > 99)
            rd_error(el, "loop: Неверное число извещателей Aurelio %ld. Шлейф %ld", xnum(f), n);
        else
            lp.num_fire_sensors = (uint16_t)xnum(f);
        // The subtype is set even when the sensor count was rejected.
        gs.radio[n - 1].subtype = 16;
    }
    if (type == LOOP_TYPE_RADIO || type == LOOP_TYPE_ADDR) {
        gs.addressable_loops |= (uint8_t)(1 << (n - 1));
        read_radio_expander(el, lp, (int)n);
    }
    if (type == LOOP_TYPE_NOTIFY) {
        if (child_num(el, "lowlevel", v))
            lp.num_fire_sensors = (uint16_t)(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
        if (child_num(el, "highlevel", v))
            lp.num_guard_sensors = (uint16_t)(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
    }
    if (type == 2) {
        // Delays missing on a type 2 loop take the panel-wide gs delays, which are already in
        // stored units.
        lp.delay_for_out = child_num(el, "delay-for-out", v) ? delay_units(v) : gs.delay_for_out;
        lp.delay_for_in = child_num(el, "delay-for-in", v) ? delay_units(v) : gs.delay_for_in;
    }
    if (read_own_msgs(el, lp.own_msg, OWN_MSGS))
        rd_error(el, "loop: Есть ошибки собств.извещений шлейфа %ld", n);
    if (is_css_type((int)type)) rs.css_loops++;
    // Only now does the loop become visible to later duplicate checks and to the counting in
    // read_loops.
    loop_table[n] = lp;
    // The paired slot n + 1 gets a blank record of the same type with the next partition, capped
    // at PARTITIONS, e.g. partition 3 gives 4.
    if (type == LOOP_TYPE_RADIO || type == LOOP_TYPE_ADDR) {
        LoopRecord &second = loop_table[n + 1];
        second = LoopRecord{};
        second.type = lp.type;
        second.id = (uint8_t)(n + 1);
        second.group = (uint8_t)(n + 1);
        second.partition = (uint8_t)(part < PARTITIONS ? part + 1 : PARTITIONS);
    }
}

} // namespace

// Reads expander groups first, so their position bits are cleared before panel loops are checked,
// then reads panel loops and validates the totals across loop_table.
void read_loops(const XmlElement *root) {
    XmlElement *loops = xchild(root, "loops");
    if (loops) {
        if (const char *a = xml_attr(loops, "alternate-ind")) {
            if (xflag(a))
                gs.flags_b |= FB_ALTERNATE_IND;
            else
                gs.flags_b &= (uint8_t)~FB_ALTERNATE_IND;
        }
        for (XmlElement *grp : find_children(loops, "group")) {
            bool onbus = xflag(xml_attr(grp, "onbus"));
            const char *id = xml_attr(grp, "id");
            if (!id) {
                rd_error(grp, "group: Отсутствует номер расширителя");
                continue;
            }
            long g = xnum(id);
            if (g < 1 || g > EXPANDER_GROUPS) {
                rd_error(grp, "group: Неверный номер расширителя %ld", g);
                continue;
            }
            // A set bit in free_expander_positions means the position is free; a group number may
            // appear only once.
            if (!(gs.free_expander_positions >> (g - 1) & 1)) {
                rd_error(grp, "group: Расширитель %ld уже есть", g);
                continue;
            }
            // A group with no loops is only noted and does not claim its position.
            if (find_children(grp, "loop").empty()) {
                rd_note(grp, "group: К расширителю %ld не подключены шлейфы", g);
                continue;
            }
            if (loop_table[g].type != EMPTY_TYPE) {
                rd_error(grp, "Место расширителя уже занято шлейфом %ld", g);
                continue;
            }
            if (const char *d = xchild_text(grp, "description"))
                group_descriptions.set((int)g - 1, d);
            // Clearing bit g - 1 reserves the position before the group's loops are read, which
            // also blocks panel loop g afterwards.
            gs.free_expander_positions &= (uint8_t) ~(1 << (g - 1));
            // group_kind records g*10 for a bus expander and 0 otherwise.
            group_kind[g - 1] = onbus ? (uint8_t)(g * 10) : 0;
            for (XmlElement *lp : find_children(grp, "loop"))
                loops2cfg(lp, (int)g, onbus);
        }
        for (XmlElement *lp : find_children(loops, "loop"))
            loops2cfg(lp, 0, false);
    }
    int count = 0;
    expander_kinds = 0;
    // This scan covers everything in loop_table, including records kept from earlier reads, not
    // just this document.
    for (int n = 0; n < LOOP_SLOTS; n++) {
        const LoopRecord &lp = loop_table[n];
        if (lp.type == EMPTY_TYPE) continue;
        count++;
        // Slots above 9 belong to expanders; bit 1 marks a plain expander loop and bit 2 a bus
        // one, so 3 means both kinds are present.
        if (n > 9) expander_kinds |= (lp.flags & LF_ONBUS) ? 2 : 1;
    }
    if (expander_kinds == 3)
        rd_note(loops, "Ошибка! Подключены и шинный QB-7, и обычный расширитель QW-4");
    if (count > MAX_LOOPS)
        rd_error(loops, "Всего шлейфов %d, а может быть не более %d", count, MAX_LOOPS);
    // Each technological loop's loops_on set is passed to collect2bits under a name that carries
    // its slot number.
    for (int n = 0; n < LOOP_SLOTS; n++) {
        if (loop_table[n].type != LOOP_TYPE_TECH) continue;
        std::string name = xml_format("Технологический %d", n);
        collect2bits(loop_table[n].loops_on(), name.c_str(), false);
    }
    // In mode 1 a configuration with no loops at all is an error; other modes accept it.
    if (rs.mode == 1 && count == 0) rd_error(loops ? loops : root, "Нет ни одного шлейфа!");
}

// Reads key records into keys[], with slot 0 reserved for the "master" id.
void read_keys(const XmlElement *root) {
    XmlElement *ks = xchild(root, "keys");
    if (!ks) return;
    if (const char *s = xml_attr(ks, "singletouch")) {
        if (xnum(s) != 0)
            gs.flags_a |= FA_SINGLETOUCH;
        else
            gs.flags_a &= (uint8_t)~FA_SINGLETOUCH;
    }
    for (XmlElement *k : find_children(ks, "key")) {
        const char *id = xml_attr(k, "id");
        if (!id) {
            rd_error(k, "Нет атрибута id ключа");
            continue;
        }
        // "master" maps to slot 0; numeric ids must be 1..KEYS-1.
        long n = strcmp(id, "master") == 0 ? 0 : xnum(id);
        if (strcmp(id, "master") != 0 && (n < 1 || n >= KEYS)) {
            rd_error(k, "Недопустимый номер ключа %ld (разрешены 1...%d)", n, KEYS - 1);
            continue;
        }
        const char *c = xml_attr(k, "code");
        uint32_t as_read = 0;
        // The code attribute is read as hexadecimal by prefixing "0x", e.g. "1A2B" becomes 0x1A2B;
        // xmask returning 0 means the parse succeeded.
        bool ok = c && xmask((std::string("0x") + c).c_str(), as_read) == 0;
        // With a cipher attribute present, the parsed value goes through key_unscramble; a zero
        // result is treated like a missing code.
        uint32_t code = ok ? (xml_attr(k, "cipher") ? key_unscramble(as_read) : as_read) : 0;
        if (code == 0) {
            rd_error(k, "Нет или ошибочен атрибут code ключа %ld", n);
            continue;
        }
        // In mode 0 a second definition of a filled slot is ignored; other modes overwrite it.
        if (rs.mode == 0 && keys[n].code != 0) {
            rd_note(k, "Повторно описан ключ id %ld - игнорируем", n);
            continue;
        }
        // Codes up to 0xFFF, i.e. fewer than four hex digits, are refused unless factory_level is
        // nonzero.
        if (code <= 0xFFF && factory_level == 0) {
            rd_error(k, "Ключ %ld должен содержать не менее %d цифр", n, 4);
            continue;
        }
        // On a code clash with another slot the record is still cleared and its name kept, but it
        // is stored with code 0 and no type or partitions.
        for (int i = 0; i < KEYS; i++) {
            if (i != n && keys[i].code == code) {
                rd_error(k, "Повторно описан ключ с кодом %08X (позиция %d)", as_read, i);
                code = 0;
                break;
            }
        }
        KeyRecord &key = keys[n];
        key = KeyRecord{};
        if (const char *name = xml_attr(k, "name")) key.name = (uint8_t)key_names.add(name);
        key.code = code;
        if (code == 0) continue;
        key.keytype = (uint8_t)xnum(xml_attr(k, "keytype"));
        // For output keys the partition field holds an output number instead of partitions: relay
        // r stays r, open-collector output k becomes RELAYS + k, matching the numbering used by
        // read_output_group.
        if (key.keytype & KT_OUTPUT) {
            const char *r = xml_attr(k, "relay");
            const char *o = xml_attr(k, "openc");
            long out = 0;
            if (r) {
                out = xnum(r);
                if (out < 1 || out > RELAYS) {
                    rd_note(k, "Ключ %ld - недопустимый номер реле %ld", n, out);
                    out = 0;
                }
            } else if (o) {
                out = xnum(o);
                if (out < 1 || out > OUTPUTS - RELAYS) {
                    rd_note(k, "Ключ %ld - недопустимый номер ОК %ld", n, out);
                    out = 0;
                } else {
                    out += RELAYS;
                }
            } else {
                rd_note(k, "Ключ %ld - не указано реле или ОК", n);
            }
            // Without a usable output the key is disabled by zeroing both its code and its type.
            if (out == 0) {
                key.code = 0;
                key.keytype = 0;
            }
            key.partition = (uint32_t)out;
        } else {
            if (!key_right_text(key.keytype)) {
                rd_error(k, "Ключ %ld - недопустимые права %02X. Блокирован", n, key.keytype);
                // An unknown rights value is replaced with 3.
                key.keytype = 3;
            }
            key.partition = xparts(k);
            std::string name = xml_format("Ключ %ld", n);
            collect2bits(key.partition, name.c_str(), true);
        }
    }
}

// Reads the temperature sensor settings; everything except relay-hyst needs the DS_CONFIGURED bit
// of lowflag, which may come from this element or from an earlier value.
void read_ds1820(const XmlElement *root) {
    XmlElement *d = xchild(root, "ds1820");
    if (!d) return;
    if (const char *f = xml_attr(d, "lowflag")) ds1820.lowflag = (uint8_t)xnum(f);
    if (ds1820.lowflag & DS_CONFIGURED) {
        struct {
            const char *name;
            int16_t *field;
        } temps[] = {{"lowalarm", &ds1820.lowalarm},
                     {"lowlevel", &ds1820.lowlevel},
                     {"highalarm", &ds1820.highalarm},
                     {"highlevel", &ds1820.highlevel}};
        // Thresholds are clamped to the int16 range; missing attributes keep their earlier value.
        for (auto &t : temps)
            if (const char *v = xml_attr(d, t.name)) {
                long x = xnum(v);
                *t.field = (int16_t)(x < -32768 ? -32768 : x > 32767 ? 32767 : x);
            }
        // A relay number outside 0..OUTPUTS becomes 0.
        for (auto [name, field] :
             {std::pair{"lowrelay", &ds1820.lowrelay}, std::pair{"highrelay", &ds1820.highrelay}})
            if (const char *v = xml_attr(d, name)) {
                long x = xnum(v);
                *field = (uint8_t)(x >= 0 && x <= OUTPUTS ? x : 0);
            }
        if (const char *v = xml_attr(d, "highflag")) ds1820.highflag = (uint8_t)xnum(v);
        if (read_own_msgs(d, ds1820.own_msg, OWN_MSGS))
            rd_error(d, "Есть ошибки собств.извещений термодатчика");
        if (const char *p = xml_attr(d, "phone")) ds1820.phone = rd_pool_add(p);
        int k = 0;
        // Times are "h:m" with h 0..24 and m 0..59, stored as h*8 + m/10, e.g. "13:45" gives 13*8
        // + 4 = 108. Missing attributes are skipped without leaving a gap, and the first bad time
        // stops the loop.
        for (const char *name : {"t1", "t2", "t3"}) {
            const char *v = xml_attr(d, name);
            if (!v) continue;
            long h = xnum(v);
            const char *colon = strchr(v, ':');
            // Without a colon m is -1, so a bare hour is rejected.
            long m = colon ? xnum(colon + 1) : -1;
            if (!xhas_num(v) || h < 0 || h > 24 || m < 0 || m > 59) {
                rd_error(d, "Ошибка времени передачи СМС термодатчика");
                break;
            }
            ds1820.t[k++] = (uint8_t)(h * 8 + m / 10);
        }
        gs.ds1820_flag = 1;
    }
    // relay-hyst is read whether or not the sensor is configured; its value is clamped to 1..5,
    // with zero, negative or missing values giving 1.
    if (XmlElement *h = xchild(d, "relay-hyst")) {
        long v = xnum(xml_attr(h, "value"));
        ds1820.relay_hyst = (uint8_t)(v <= 0 ? 1 : v > 5 ? 5 : v);
        if (const char *m = xml_attr(h, "minus")) ds1820_minus = (int)xnum(m);
    }
}

namespace {

// Old (version 3) tamper types: new type, dpflags and parm set before the file's own.
struct OldTamper {
    int type, dpflags;
    uint32_t parm;
};
const OldTamper old_tampers[14] = {{1, 0, 0},    {3, 0, 0},    {0, 2, 0}, {4, 0, 0},    {6, 0, 0},
                                   {14, 4, 199}, {5, 0, 0},    {8, 2, 0}, {15, 4, 198}, {9, 4, 1},
                                   {10, 4, 2},   {16, 4, 299}, {7, 0, 0}, {2, 2, 0}};

} // namespace

// Reads tampers 1..TAMPERS into dpin[n - 1]; each record is built locally and stored only after
// all checks pass.
void read_dpins(const XmlElement *root) {
    XmlElement *dp = xchild(root, "dpins");
    if (!has_children(dp)) return;
    for (XmlElement *el : find_children(dp, "dpin")) {
        const char *id = xml_attr(el, "id");
        if (!id) {
            rd_error(el, "dpin: Отсутствует номер тампера");
            continue;
        }
        long n = xnum(id);
        if (n < 1 || n > TAMPERS) {
            rd_error(el, "dpin: Неверный номер тампера %ld", n);
            continue;
        }
        TamperRecord &t = dpin[n - 1];
        // In mode 0 a redefinition is an error; other modes replace the record.
        if (rs.mode == 0 && t.base_type != EMPTY_TYPE) {
            rd_error(el, "dpin: Повторное описание тампера %ld", n);
            continue;
        }
        const char *ty = xml_attr(el, "type");
        if (!ty) {
            rd_error(el, "dpin: Отсутствует тип тампера %ld", n);
            continue;
        }
        long type = xnum(ty);
        TamperRecord rec{};
        memset(&rec, 0, sizeof rec);
        // Only version 3 files translate the type, and only for values inside the table.
        if (rs.version == '3' && type >= 0 && type < 14) {
            rec.dpflags = (uint8_t)old_tampers[type].dpflags;
            rec.partition = old_tampers[type].parm;
            type = old_tampers[type].type;
        }
        const TamperType *tt = tamper_type(type);
        if (!tt) {
            rd_error(el, "dpin: Неверный тип %ld тампера %ld", type, n);
            continue;
        }
        read_devid(el, rec.devid);
        if (const char *f = xml_attr(el, "dpflags")) rec.dpflags = (uint8_t)xnum(f);
        // parm is read only when DP_PARM is set, either by the dpflags attribute or by the table
        // row.
        if (rec.dpflags & DP_PARM)
            if (const char *p = xml_attr(el, "parm")) rec.partition = (uint32_t)xnum(p);
        // For a technological base type, the partitions read by xparts replace any parm value.
        if (tt->base_type == TAMPER_BASE_TECH) {
            rec.partition = xparts(el);
            std::string name = xml_format("Тампер %ld", n);
            collect2bits(rec.partition, name.c_str(), false);
        }
        if (const char *d = xchild_text(el, "description")) dpin_descriptions.set((int)n - 1, d);
        rec.type = (uint8_t)type;
        rec.base_type = tt->base_type;
        rec.id = (uint8_t)n;
        // Tampers keep only 2 own messages, not OWN_MSGS.
        if (read_own_msgs(el, rec.own_msg, 2))
            rd_error(el, "dpin: Есть ошибки собств.извещений тампера %ld", n);
        t = rec;
    }
}

// Appends modules to x10dev in document order; x10_count advances only after a module is fully
// accepted, so rejected elements do not take a slot.
void read_x10devs(const XmlElement *root) {
    XmlElement *xs = xchild(root, "x10devs");
    // Nothing is read when x10_known_types is zero.
    if (!x10_known_types || !has_children(xs)) return;
    for (XmlElement *el : find_children(xs, "x10dev")) {
        if (x10_count >= X10_SLOTS) {
            rd_error(el, "x10: Обслуживается не более %d модулей", X10_SLOTS);
            break;
        }
        int num = x10_count;
        const char *ty = xml_attr(el, "type");
        if (!ty) {
            rd_error(el, "x10: Отсутствует тип модуля %d", num);
            continue;
        }
        long type = xnum(ty);
        const X10Type *xt = x10_type(type);
        if (!xt) {
            rd_error(el, "x10: Неверный тип %ld модуля %d", type, num);
            continue;
        }
        const char *addr = xchild_text(el, "addr");
        if (!addr) {
            rd_error(el, "x10: Отсутствует адрес модуля с типом %ld", type);
            continue;
        }
        // The address is a house letter A..P followed by a unit 1..16, e.g. "C7" is house C unit
        // 7, tracked as bit 6 of x10_used_units[2].
        unsigned char house = (unsigned char)addr[0];
        long unit = xnum(addr + 1);
        if (house < 'A' || house > 'P' || unit < 1 || unit > 16) {
            // Control characters in the house position are shown as '?'.
            rd_error(el, "x10: Неверный адрес модуля %c %ld", house >= 32 ? house : '?', unit);
            continue;
        }
        if (x10_used_units[house - 'A'] >> (unit - 1) & 1) {
            rd_error(el, "x10: Адрес %c %ld уже используется", house, unit);
            continue;
        }
        X10Record &m = x10dev[num];
        memset(&m, 0, sizeof m);
        read_devid(el, m.devid);
        m.type = (uint8_t)type;
        m.house = house;
        m.unit = (uint8_t)unit;
        x10_used_units[house - 'A'] |= (uint16_t)(1 << (unit - 1));
        // ldmode occupies bits 0-1 and parload bits 4-5, e.g. ldmode 2 with parload 1 gives 0x12.
        m.ldmode = (uint8_t)((xnum(xml_attr(el, "ldmode")) & 3) |
                             (xnum(xml_attr(el, "parload")) & 3) << 4);
        if (const char *d = xchild_text(el, "description")) x10_descriptions.set(num, d);
        if (const char *f = xchild_text(el, "flags")) m.flags = (uint8_t)xnum(f);
        for (XmlElement *v : find_children(el, "value")) {
            const char *vid = xml_attr(v, "id");
            if (!vid) {
                rd_note(v, "x10: Нет id в описании value");
                continue;
            }
            long k = xnum(vid);
            // A value id must be below X10_VALUES and enabled in the type's values mask.
            if (k < 0 || k >= X10_VALUES || !(xt->values >> k & 1)) {
                rd_note(v, "x10: Данные %ld для типа %ld не предусмотрены", k, type);
                continue;
            }
            // Reads a child's text, or its data attribute when the text is absent; a missing child
            // gives 0.
            auto byte = [v](const char *name) -> uint8_t {
                XmlElement *c = xchild(v, name);
                if (!c) return 0;
                return (uint8_t)xnum(c->text() ? c->text() : xml_attr(c, "data"));
            };
            m.def[k] = byte("def");
            m.low[k] = byte("low");
            m.high[k] = byte("high");
            if (XmlElement *p = xchild(v, "parm")) {
                m.parm_data[k] = (uint8_t)xnum(xml_attr(p, "data"));
                m.parm_defmode[k] = (uint8_t)xnum(xml_attr(p, "defmode"));
            }
        }
        if (read_own_msgs(el, m.own_msg, OWN_MSGS))
            rd_error(el, "x10: Есть ошибки собств.извещений %d", num + 1);
        x10_count = num + 1;
    }
    gs.x10_count = (uint8_t)x10_count;
}

namespace {

// Reads either relays or open-collector outputs into the shared output_table; both use "relay"
// elements, and open-collector output n maps to output RELAYS + n.
void read_output_group(const XmlElement *root, bool openc) {
    XmlElement *grp = xchild(root, openc ? "openc" : "relays");
    if (!has_children(grp)) return;
    const int count = openc ? OUTPUTS - RELAYS : RELAYS;
    const int base = openc ? RELAYS : 0;
    for (XmlElement *el : find_children(grp, "relay")) {
        const char *id = xml_attr(el, "id");
        if (!id) {
            rd_error(el,
                     openc ? "openc: Отсутствует номер выхода" : "relay: Отсутствует номер реле");
            continue;
        }
        long n = xnum(id);
        if (n < 1 || n > count) {
            rd_error(el,
                     openc ? "openc: Неверный номер выхода %ld" : "relay: Неверный номер реле %ld",
                     n);
            continue;
        }
        int out = base + (int)n; // output number 1..9
        OutputRecord &o = output_table[out - 1];
        if (rs.mode == 0 && o.base_type != EMPTY_TYPE) {
            rd_error(el,
                     openc ? "openc: Повторное описание выхода %ld"
                           : "relay: Повторное описание реле %ld",
                     n);
            continue;
        }
        const char *ty = xml_attr(el, "type");
        if (!ty) {
            rd_error(
                el, openc ? "openc: Отсутствует тип выхода %ld" : "relay: Отсутствует тип реле %ld",
                n);
            continue;
        }
        long type = xnum(ty);
        // Version 3 type 1 is rewritten to type 2; type 8 keeps its number and only gets a note.
        if (rs.version == '3' && type == 1) {
            rd_note(el,
                    openc ? "Выход ОК %ld \"Квитанция\" заменено на реле \"Лампа\""
                          : "Реле %ld \"Квитанция\" заменено на реле \"Лампа\"",
                    n);
            type = 2;
        } else if (rs.version == '3' && type == 8) {
            rd_note(el,
                    openc ? "Выход ОК %ld \"Доставка\" -> \"Лампа - старая тактика\""
                          : "Реле %ld \"Доставка\" -> \"Лампа - старая тактика\"",
                    n);
        }
        const OutputType *ot = output_type(type);
        if (!ot) {
            rd_error(
                el,
                openc ? "openc: Неверный тип %ld выход %ld" : "relay: Неверный тип %ld реле %ld",
                type, n);
            continue;
        }
        // Only one output may have PATROL_OUTPUT_TYPE; redefining the same output is allowed, and
        // giving that output another type clears gs.patrol_output.
        if (type == PATROL_OUTPUT_TYPE) {
            if (gs.patrol_output != 0 && gs.patrol_output != out) {
                rd_error(el,
                         openc ? "openc: Повторно описано реле/выход \"Контроль наряда\" %ld"
                               : "relay: Повторно описано реле \"Контроль наряда\" %ld",
                         n);
                continue;
            }
            gs.patrol_output = (uint8_t)out;
        } else if (gs.patrol_output == out) {
            gs.patrol_output = 0;
        }
        // The record is cleared only after every check, so a rejected element leaves the earlier
        // record as it was.
        memset(&o, 0, sizeof o);
        o.base_type = ot->base_type;
        o.type = (uint8_t)type;
        if (const char *f = xml_attr(el, "jjflags")) o.jjflags = (uint8_t)xnum(f);
        // alarmonly adds JJ_ALARMONLY on top of whatever the jjflags attribute gave.
        if (const char *a = xml_attr(el, "alarmonly"); a && xnum(a) == 1) o.jjflags |= JJ_ALARMONLY;
        if (const char *d = xchild_text(el, "description")) output_descriptions.set(out - 1, d);
        struct {
            const char *name;
            uint8_t *field;
            uint8_t bit;
        } jobs[] = {{"job-on", &o.job_on, JJ_ON_PERMANENT},
                    {"job-off", &o.job_off, JJ_OFF_PERMANENT},
                    {"job-alarm", &o.job_alarm, JJ_ALARM_PERMANENT}};
        for (auto &j : jobs) {
            XmlElement *p = xchild(el, j.name);
            if (!p) continue;
            // The permanent attribute of each job sets or clears that job's bit after jjflags has
            // been read.
            if (const char *perm = xml_attr(p, "permanent")) {
                if (xflag(perm))
                    o.jjflags |= j.bit;
                else
                    o.jjflags &= (uint8_t)~j.bit;
            }
            const char *text = p->text() ? p->text() : "";
            // A nonzero check_program result rejects the program and leaves the job at 0; a valid
            // one is stored as its rd_pool_add result.
            if (check_program(text, false)) {
                rd_error(p, openc ? "ОК %ld ошибка программы %s" : "Реле %ld ошибка программы %s",
                         n, text);
                continue;
            }
            *j.field = rd_pool_add(text);
        }
        o.partition = xparts(el);
        std::string name = xml_format(openc ? "Выход %ld" : "Реле %ld", n);
        collect2bits(o.partition, name.c_str(), true);
    }
}

} // namespace

// Reads relays, then open-collector outputs, then fills jobs the file left empty from each output
// type's defaults.
void read_outputs(const XmlElement *root) {
    read_output_group(root, false);
    read_output_group(root, true);
    for (int i = 0; i < OUTPUTS; i++) {
        OutputRecord &o = output_table[i];
        if (o.base_type == EMPTY_TYPE) continue;
        const OutputType *ot = output_type(o.type);
        if (!ot) continue;
        struct {
            uint8_t *field;
            const std::string *prog;
            uint8_t mand, perm;
        } jobs[] = {{&o.job_on, &ot->on, MAND_ON, JJ_ON_PERMANENT},
                    {&o.job_alarm, &ot->alarm, MAND_ALARM, JJ_ALARM_PERMANENT},
                    {&o.job_off, &ot->off, MAND_OFF, JJ_OFF_PERMANENT}};
        for (auto &j : jobs) {
            // A default program is used only when the job is still 0, the type's program is not
            // empty and the type marks that job as mandatory; its permanent bit is then copied
            // from the type.
            if (*j.field || j.prog->empty() || !(ot->mandatory & j.mand)) continue;
            *j.field = rd_pool_add(*j.prog);
            o.jjflags |= (uint8_t)(ot->permanent & j.perm);
        }
    }
}

// Reads the sounder programs, partitions and timing; nothing changes when the sound element is
// missing or has no children.
void read_sound(const XmlElement *root) {
    XmlElement *s = xchild(root, "sound");
    if (!has_children(s)) return;
    struct {
        const char *name;
        uint8_t *field;
    } progs[] = {{"job-alarm", &gs.sound_job_alarm},
                 {"fire-alarm", &gs.sound_fire_alarm},
                 {"call-alarm", &gs.sound_call_alarm}};
    for (auto &p : progs) {
        XmlElement *e = xchild(s, p.name);
        if (!e) continue;
        // Only job-alarm carries the permanent attribute, and it both sets and clears
        // FB_SOUND_PERMANENT.
        if (p.field == &gs.sound_job_alarm) {
            if (xflag(xml_attr(e, "permanent")))
                gs.flags_b |= FB_SOUND_PERMANENT;
            else
                gs.flags_b &= (uint8_t)~FB_SOUND_PERMANENT;
        }
        const char *text = e->text() ? e->text() : "";
        // check_program is called with true here, unlike the output jobs; a rejected program
        // leaves its field unchanged.
        if (check_program(text, true)) {
            rd_error(e, "Звук. Ошибка программы %s", text);
            continue;
        }
        *p.field = rd_pool_add(text);
    }
    gs.sound_partition = xparts(s);
    collect2bits(gs.sound_partition, "sound", true);
    long v;
    // The time is clamped to 0..255.
    if (child_num(s, "nocommunications-sound-time", v))
        gs.nocommunications_sound_time = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    // The presence of entry-sound sets FA_ENTRY_SOUND; this code never clears it.
    if (xchild(s, "entry-sound")) gs.flags_a |= FA_ENTRY_SOUND;
}
