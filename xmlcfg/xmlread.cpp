// The configuration reader: root, general settings, descriptor tables, limits, templates.
#include <cctype>
#include <cstring>

#include "model/checks.h"
#include "model/descriptors.h"
#include "model/partitions.h"
#include "model/program.h"
#include "platform/browser.h"
#include "platform/codepage.h"
#include "base/options.h"
#include "base/log.h"
#include "xmlcfg/desctables.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg/xmlload.h"
#include "xmlcfg/xmlmsg.h"
#include "xmlcfg/xmlread_int.h"

namespace {

// Short alias: every reader below writes into the same global general_settings.
GeneralSettings &gs = general_settings;

// The number of a child's text when the child is there.
bool child_num(const XmlElement *root, const char *name, long &v) {
    // Returns false only when the child is absent; a present child with no number still gives
    // whatever xnum yields for its text.
    XmlElement *c = xchild(root, name);
    if (!c) return false;
    v = xnum(c->text());
    return true;
}

uint16_t clamp16(long v) {
    // Saturates instead of wrapping: -5 gives 0 and 70000 gives 65535.
    return (uint16_t)(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
}
uint8_t clamp8(long v) {
    return (uint8_t)(v < 0 ? 0 : v > 0xFF ? 0xFF : v);
}

// A u16 child: kept when missing, then a resulting 0 becomes def.
void u16_child(const XmlElement *root, const char *name, uint16_t &field, uint16_t zero_gives) {
    long v;
    if (child_num(root, name, v)) field = clamp16(v);
    if (field == 0) field = zero_gives;
}
void u8_child(const XmlElement *root, const char *name, uint8_t &field, uint8_t zero_gives) {
    long v;
    if (child_num(root, name, v)) field = clamp8(v);
    if (field == 0) field = zero_gives;
}

// id is never null here, because xml2cfg returns before reading when the root has no id. An id
// starting with "tmpl" leaves gs.id and the hex flag untouched.
void read_device_id(const XmlElement *root, const char *id) {
    if (strncmp(id, "tmpl", 4) == 0) return;
    std::string t = cp866_upper(id);
    bool all_digits = !t.empty();
    for (char c : t)
        if (!isdigit((unsigned char)c)) all_digits = false;
    // Leading zeros do not count towards the size of the number.
    const char *p = t.c_str();
    // A string made only of digits is decimal; anything else is read as hex, with or without "0X".
    // Since the text is upper-cased first, "0x1a" becomes "0X1A" and gives 26.
    bool hex_prefix = !all_digits && p[0] == '0' && p[1] == 'X';
    if (hex_prefix) p += 2;
    bool ok = *p != 0;
    // Leading zeros are skipped but the last character is kept, so "0000" still reads as "0" and
    // "0012" as "12".
    while (p[0] == '0' && p[1])
        p++;
    unsigned long v = 0;
    for (; ok && *p; p++) {
        if (!isxdigit((unsigned char)*p))
            ok = false;
        else
            v = v * (all_digits ? 10 : 16) +
                (unsigned long)(isdigit((unsigned char)*p) ? *p - '0' : *p - 'A' + 10);
        // The value must fit 16 bits: "10000" read as hex is 65536 and fails.
        if (v > 0xFFFF) ok = false;
    }
    // A decimal id must also be at most 9999. "12345" is all digits, so it is not retried as hex
    // and goes to the error branch.
    if (ok && all_digits && v <= 9999) {
        gs.id = (uint16_t)v;
        gs.flags_c &= (uint8_t)~FC_HEX_ID;
        return;
    }
    // Hexadecimal, with or without "0X" in front (the writer puts it before a number made
    // only of decimal digits, so that it reads back as the same number).
    if (ok && !all_digits) {
        gs.id = (uint16_t)v;
        gs.flags_c |= FC_HEX_ID;
        return;
    }
    // An id that cannot be read sets gs.id to 0 and clears the hex flag.
    rd_error(root, "Ошибка в номере устройства: <%s>", id);
    gs.id = 0;
    gs.flags_c &= (uint8_t)~FC_HEX_ID;
}

void read_big_description(const XmlElement *root) {
    XmlElement *b = xchild(root, "big-description");
    if (!b) return;
    // The old description is replaced only when the element is present.
    big_description.clear();
    for (const std::string &chunk : b->chunks) {
        std::string_view line = chunk;
        // Each stored chunk loses one leading space, if it has one.
        if (!line.empty() && line[0] == ' ') line.remove_prefix(1);
        big_description.add(line);
    }
}

// ---- Descriptor tables (standard settings file) -----------------------------------------

// A faulty entry of a name or type table is left out (or given the fallback base type) with a
// note: the rest of the standard settings file stays usable, and its result stays clean.
void load_std_desc(const XmlElement *root, const char *element, CSArray &names, CSArray *shorts,
                   DescKind kind) {
    XmlElement *table = xchild(root, element);
    if (!table) return;
    for (XmlElement *c : find_children(table, "code")) {
        const char *id = xml_attr(c, "id");
        const char *text = c->text();
        if (!id || !text) {
            rd_note(c, "Не указан id или расшифровка %s", element);
            continue;
        }
        long n = xnum(id);
        // Relay and tamper ids index the type tables, so they are limited to TYPE_RECORDS - 1; the
        // other tables use DESC_MAX_ID.
        long max_id =
            (kind == DescKind::Relay || kind == DescKind::Tamper) ? TYPE_RECORDS - 1 : DESC_MAX_ID;
        // The short name is stored only once the full name has been accepted for the same id.
        if (!xhas_num(id) || desc_set(names, n, text, max_id) != 0) {
            rd_note(c, "Неверный id %s в %s", id, element);
            continue;
        }
        if (shorts)
            if (const char *s = xml_attr(c, "short")) desc_set(*shorts, n, s, max_id);
        if (kind == DescKind::Relay) {
            OutputType *t = output_type_slot(n);
            *t = OutputType{};
            const char *b = xml_attr(c, "base-id");
            // base-id defaults to the entry's own id, and an out-of-range base falls back to base
            // 6.
            long base = b ? xnum(b) : n;
            if (base < 0 || base > OUTPUT_BASE_MAX) {
                rd_note(c, "Базовый тип реле %u?", (unsigned)base);
                base = 6;
            }
            t->base_type = (uint8_t)base;
            // Only the low three bits of mandatory are kept.
            t->mandatory = (uint8_t)(xnum(xml_attr(c, "mandatory")) & 7);
            struct {
                const char *prog, *flag;
                std::string *field;
                uint8_t bit;
            } jobs[] = {{"on", "on-flag", &t->on, JJ_ON_PERMANENT},
                        {"off", "off-flag", &t->off, JJ_OFF_PERMANENT},
                        {"alarm", "alarm-flag", &t->alarm, JJ_ALARM_PERMANENT}};
            for (auto &j : jobs) {
                const char *p = xml_attr(c, j.prog);
                if (!p) continue;
                if (check_program(p, false)) {
                    rd_note(c, "Реле %ld ошибка программы %s", n, p);
                    // A program that fails check_program is not stored; the note sets the result
                    // to 1 unless a result is already set.
                    rs.result = rs.result ? rs.result : 1;
                    continue;
                }
                *j.field = p;
                const char *f = xml_attr(c, j.flag);
                // The permanent bit is set only for a stored program whose flag starts with 'Y' or
                // 'y'.
                if (f && (f[0] == 'Y' || f[0] == 'y')) t->permanent |= j.bit;
            }
        } else if (kind == DescKind::Tamper) {
            TamperType *t = tamper_type_slot(n);
            *t = TamperType{};
            const char *b = xml_attr(c, "base-id");
            long base = b ? xnum(b) : n;
            if (!tamper_base_allowed((int)base)) {
                rd_note(c, "Базовый тип тампера %u?", (unsigned)base);
                // A base that tamper_base_allowed refuses is replaced by base 0.
                base = 0;
            }
            t->base_type = (uint8_t)base;
            const char *s = xml_attr(c, "short");
            if (s && (s[0] == 'Y' || s[0] == 'y')) t->flags |= TT_SHORT;
            if (const char *p = xml_attr(c, "param")) {
                t->flags |= TT_PARAM;
                t->param = (uint32_t)xnum(p);
            }
        }
    }
}

// Logs a note and marks the read as faulty (1) without overwriting a worse result already set.
void note_faulty(const XmlElement *el, const char *format, long a) {
    rd_note(el, format, a);
    if (rs.result == 0) rs.result = 1;
}

void load_grp_desc(const XmlElement *root) {
    XmlElement *table = xchild(root, "msg-group-desc");
    if (!table) return;
    // group is -1 for codes directly under the table: their names are stored, but they join no
    // group.
    auto read_code = [](XmlElement *c, long group) {
        const char *id = xml_attr(c, "id");
        const char *text = c->text();
        if (!id || !text) {
            rd_note(c, "Не указан id или расшифровка msg %s", text ? text : (id ? id : ""));
            if (rs.result == 0) rs.result = 1;
            return;
        }
        long m = xnum(id);
        if (m < 0) {
            note_faulty(c, "Ошибочный номер извещ. %ld", m);
            return;
        }
        // A number at or beyond MSG_MEMBERS is noted but still offered to desc_set; it is never
        // added to a group.
        if (m >= MSG_MEMBERS) note_faulty(c, "Ошибочный номер извещ. %ld", m);
        if (desc_set(msg_names, m, text) != 0) return;
        if (group >= 0 && m < MSG_MEMBERS) msg_group_add(group, m);
    };
    for (const auto &child : table->children) {
        XmlElement *c = child.get();
        if (c->name == "code") {
            read_code(c, -1);
            continue;
        }
        if (c->name != "group") continue;
        const char *id = xml_attr(c, "id");
        const char *desc = xml_attr(c, "desc");
        if (!id || !desc) {
            rd_note(c, "Не указан id или desc %s", id ? id : (desc ? desc : ""));
            if (rs.result == 0) rs.result = 1;
            continue;
        }
        long g = xnum(id);
        if (g < 0 || g >= MSG_GROUPS) {
            note_faulty(c, "Ошибочная группа %ld", g);
            continue;
        }
        // The group's name is stored before its codes, and each nested code joins group g through
        // read_code.
        desc_set(msg_group_names, g, desc);
        for (XmlElement *code : find_children(c, "code"))
            read_code(code, g);
    }
}

void load_variants(const XmlElement *root) {
    XmlElement *table = xchild(root, "recpt-variant-desc");
    if (!table) return;
    // Both arrays are rebuilt together, only when the table is present.
    recpt_variant_seq.clear();
    recpt_variant_desc.clear();
    for (XmlElement *v : find_children(table, "recpt-variant")) {
        const char *seq = xml_attr(v, "seq");
        const char *desc = xml_attr(v, "desc");
        if (!seq || !desc) {
            rd_note(v, !seq ? "recpt-variant нет seq" : "recpt-variant нет desc");
            if (rs.result == 0) rs.result = 1;
            continue;
        }
        // seq and desc are appended at the same index, so the two arrays stay parallel; a faulty
        // entry takes no slot.
        int pos = recpt_variant_seq.count();
        recpt_variant_seq.set(pos, seq);
        recpt_variant_desc.set(pos, desc);
    }
}

void load_providers(const XmlElement *root) {
    XmlElement *table = xchild(root, "provider-desc");
    if (!table) return;
    // The four provider arrays are parallel and are cleared together, only when provider-desc is
    // present.
    for (CSArray *a : {&provider_name, &provider_apn, &provider_user, &provider_pass})
        a->clear();
    for (XmlElement *p : find_children(table, "provider")) {
        const char *name = xml_attr(p, "name");
        const char *apn = xml_attr(p, "apn");
        if (!name || !apn) {
            rd_error(p, "provider нет %s", !name ? "name" : "apn");
            continue;
        }
        int pos = provider_name.count();
        const char *user = xml_attr(p, "user");
        const char *pass = xml_attr(p, "pass");
        provider_name.set(pos, name);
        provider_apn.set(pos, apn);
        // A missing user or password is stored as an empty string, so every index still lines up
        // across the arrays.
        provider_user.set(pos, user ? user : "");
        provider_pass.set(pos, pass ? pass : "");
    }
}

// A byte of an X10 value: the child's text, or its attribute `data`, else 0.
uint8_t x10_byte(const XmlElement *v, const char *name) {
    XmlElement *c = xchild(v, name);
    if (!c) return 0;
    // The element's text wins over its data attribute.
    const char *t = c->text() ? c->text() : xml_attr(c, "data");
    return (uint8_t)xnum(t);
}

void load_x10_types(const XmlElement *root) {
    XmlElement *table = xchild(root, "x10-types");
    if (!table) return;
    for (XmlElement *xt : find_children(table, "x10-type")) {
        const char *id = xml_attr(xt, "id");
        const char *def = xml_attr(xt, "def");
        if (!id || !def) {
            rd_note(xt, "Нет id или def в описании модуля X10");
            if (rs.result == 0) rs.result = 1;
            continue;
        }
        long t = xnum(id);
        if (t < 0 || t >= X10_TYPES) {
            rd_note(xt, "Неверный id %ld. Допустимо не более %d", t, X10_TYPES);
            if (rs.result == 0) rs.result = 1;
            continue;
        }
        // x10_known_types has one bit per type id; a second definition of the same id is refused.
        if (x10_known_types >> t & 1) {
            note_faulty(xt, "Модуль с кодом %ld описан повторно", t);
            continue;
        }
        X10Type &rec = *x10_type_slot(t);
        // The record is reset before filling, so nothing is left from earlier data in the slot.
        rec = X10Type{};
        rec.id = (uint8_t)t;
        copy_field(rec.def, def);
        if (const char *d = xchild_text(xt, "description")) copy_field(rec.description, d);
        for (XmlElement *v : find_children(xt, "value")) {
            const char *vid = xml_attr(v, "id");
            const char *vtext = xml_attr(v, "text");
            if (!vid || !vtext) {
                rd_note(v, "Нет id или text в описании value X10");
                if (rs.result == 0) rs.result = 1;
                // A value without id or text stops reading this type's values, but the type is
                // still marked known below.
                break;
            }
            long n = xnum(vid);
            if (n < 0 || n >= X10_VALUES) {
                rd_note(v, "Неверный value id %ld. Допустимо не более %d", n, X10_VALUES);
                if (rs.result == 0) rs.result = 1;
                continue;
            }
            // rec.values has one bit per value id; a repeated value id keeps the first definition.
            if (rec.values >> n & 1) {
                note_faulty(v, "Повторно описан value id %ld", n);
                continue;
            }
            rec.values |= (uint8_t)(1 << n);
            X10Value &val = rec.value[n];
            copy_field(val.text, vtext);
            val.def = x10_byte(v, "def");
            val.low = x10_byte(v, "low");
            val.high = x10_byte(v, "high");
            val.noedit = xml_attr(v, "noedit") ? 1 : 0;
            XmlElement *parm = xchild(v, "parm");
            if (!parm) continue;
            const char *ptext = xml_attr(parm, "text");
            if (!ptext) {
                rd_note(parm, "Нет text в описании value parm X10");
                if (rs.result == 0) rs.result = 1;
                continue;
            }
            copy_field(val.parm_text, ptext);
            val.parm_data = (uint8_t)xnum(xml_attr(parm, "data"));
            val.defmode = (uint8_t)xnum(xml_attr(parm, "defmode"));
            for (XmlElement *m : find_children(parm, "mode")) {
                const char *mid = xml_attr(m, "id");
                const char *mtext = xml_attr(m, "text");
                if (!mid || !mtext) {
                    rd_note(m, "Нет id или text в описании mode parm value X10");
                    if (rs.result == 0) rs.result = 1;
                    continue;
                }
                long k = xnum(mid);
                if (k < 0 || k >= X10_MODES) {
                    rd_note(m, "Неверный value id %ld. Допустимо не более %d", k, X10_MODES);
                    if (rs.result == 0) rs.result = 1;
                    continue;
                }
                // parm_modes is the same kind of per-id bitmask for the modes of one value.
                if (val.parm_modes >> k & 1) {
                    note_faulty(m, "Повторно описан value id %ld", k);
                    continue;
                }
                val.parm_modes |= (uint8_t)(1 << k);
                copy_field(val.mode_text[k], mtext);
            }
        }
        // Marked only after all its values are read, so the duplicate check above sees types from
        // earlier entries only.
        mark_x10_type_known(t);
    }
}

} // namespace

void read_root_attrs(const XmlElement *root) {
    const char *id = xml_attr(root, "id");
    read_device_id(root, id);
    // protect is changed only when given, except in mode 1, where a missing attribute clears it.
    if (const char *p = xml_attr(root, "protect")) {
        if (xflag(p))
            gs.flags_c |= FC_PROTECT;
        else
            gs.flags_c &= (uint8_t)~FC_PROTECT;
    } else if (rs.mode == 1) {
        gs.flags_c &= (uint8_t)~FC_PROTECT;
    }
    if (const char *a = xml_attr(root, "arm-with-tamper")) {
        if (xflag(a))
            gs.flags_a |= FA_ARM_WITH_TAMPER;
        else
            gs.flags_a &= (uint8_t)~FA_ARM_WITH_TAMPER;
    }
    // Only the first character of version counts, and '4' is assumed when it is missing. '3' and
    // any other value each show a warning, and loading goes on.
    rs.version = '4';
    if (const char *v = xml_attr(root, "version")) {
        rs.version = v[0];
        if (v[0] == '3') {
            model_box(
                TITLE_WARNING,
                {xml_format("Вы загружаете файл конфигурации версии %c!", v[0]),
                 "Конфигуратор выполнит нужные преобразования, но",
                 "необходимо внимательно проверить результат его", "работы до записи в ППКОП!"});
        } else if (v[0] != '4') {
            model_box(TITLE_WARNING,
                      {xml_format("Вы загружаете файл конфигурации версии %c!", v[0]),
                       "Конфигуратор НЕ СМОЖЕТ выполнить все нужные преобразования",
                       "данных, поэтому НЕОБХОДИМО ВНИМАТЕЛЬНО ПРОВЕРИТЬ результат",
                       "его работы до записи в ППКОП!"});
        }
    }
    // The type is cut to DEVICE_TYPE_MAX characters. A note is written only when the file has none
    // and no type was set before.
    if (const char *t = xml_attr(root, "type"))
        copy_field(gs.type, std::string_view(t).substr(0, DEVICE_TYPE_MAX));
    else if (!gs.type[0])
        rd_note(root, "Не указан тип устройства");
    read_big_description(root);
}

void read_std_tables(const XmlElement *root) {
    if (XmlElement *h = xchild(root, "heap-size-corrector")) {
        // A value outside 0..1023 is noted and the old corrector is kept.
        long v = xnum(xml_attr(h, "value"));
        if (v >= 0 && v <= 1023)
            heap_size_corrector = (int)v;
        else
            rd_note(h, "hsc %ld error", v);
    }
    // Each entry of desc_tables names an element and the arrays it fills, so the list of standard
    // tables is kept in one place.
    for (const DescTable &t : desc_tables)
        load_std_desc(root, t.element, *t.names, t.shorts, t.kind);
    load_grp_desc(root);
    load_variants(root);
    // These switches are only ever set here: a file without the element leaves an earlier true
    // value as it was.
    if (xchild(root, "kazakh-style")) kazakh_style = true;
    load_providers(root);
    load_x10_types(root);
    if (xchild(root, "reduce-xml-cfg")) reduce_xml_cfg = true;
    if (xchild(root, "default-autorestore-on")) default_autorestore_on = true;
    multipanel_mode = 2;
}

namespace {

void read_keyboards(const XmlElement *root) {
    // In mode 1 the keypad table and its count start from zero, so only keypads named in the file
    // remain.
    if (rs.mode == 1) {
        memset(keyboard, 0, sizeof keyboard);
        gs.lcd_keypad_count = 0;
    }
    for (XmlElement *k : find_children(root, "keyboard")) {
        const char *a = xml_attr(k, "addr");
        // A keyboard without addr is taken as address 8.
        long addr = a ? xnum(a) : 8;
        // The touch keypad is only recorded in gs.touch_keypad and takes no keypad record.
        if (addr == TOUCH_KEYPAD_ADDR) {
            gs.touch_keypad = TOUCH_KEYPAD_ADDR;
            continue;
        }
        int r = keypad_record((int)addr);
        if (r < 0) {
            rd_error(k, "Адрес %ld для клавиатуры недопустим", addr);
            continue;
        }
        KeypadRecord &kp = keyboard[r];
        // A record with address 0 is free: claiming it raises the count, which stops at
        // LCD_KEYPADS.
        if (kp.addr == 0) {
            if (gs.lcd_keypad_count < LCD_KEYPADS) gs.lcd_keypad_count++;
            kp.addr = (uint8_t)addr;
        }
        if (xml_attr(k, "type")) kp.kind = '0';
        if (const char *s = xml_attr(k, "standbytime")) {
            long m = xnum(s);
            // Minutes are stored as milliseconds. The cap of 71582 minutes is the largest that
            // fits 32 bits: 71582 × 60000 = 4,294,920,000.
            kp.standbytime = m <= 0 ? 0 : m > 71582 ? 71582u * 60000u : (uint32_t)m * 60000u;
        }
        if (const char *f = xml_attr(k, "kbdflags"))
            kp.kbdflags = (uint16_t)((kp.kbdflags & KBD_FIXED) | (xnum(f) & 0x7F));
        kp.partition = xml_attr(k, "partition") ? xparts(k) : ALL_PARTITIONS;
    }
}

void read_ecfg_server(const XmlElement *root) {
    XmlElement *e = xchild(root, "ecfg-server");
    if (!e) return;
    ecfg_server_present = true;
    if (const char *p = xml_attr(e, "port")) {
        long v = xnum(p);
        // The port attribute must be 80..65535; server_port takes it only when it is not set yet.
        if (v >= 80 && v <= 65535) {
            gs.port = (uint16_t)v;
            if (server_port == 0) server_port = (int)v;
        }
    }
    // An element without children sets only the port.
    if (!has_children(e)) return;
    const char *ip = xchild_text(e, "ip");
    if (!ip || !*ip) {
        rd_error(e, "Нет IP сервера конфигуратора");
        return;
    }
    std::string addr;
    if (!check_server_address(ip, addr)) {
        rd_error(e, "Ошибка IP адреса %s", ip);
        return;
    }
    ecfg_server_texts.set(0, addr);
    long v;
    // A port child, limited to 1001..65535, overrides the attribute port.
    if (child_num(e, "port", v) && v >= 1001 && v <= 65535) gs.port = (uint16_t)v;
    if (child_num(e, "polltime", v) && v >= 0 && v <= 65535) gs.polltime = (uint16_t)v;
    if (const char *a = xml_attr(e, "act1")) ecfg_server_texts.set(1, a);
    if (const char *a = xml_attr(e, "act2")) ecfg_server_texts.set(2, a);
}

void read_sregs(const XmlElement *root) {
    for (XmlElement *s : find_children(root, "sregs")) {
        const char *type = xml_attr(s, "type");
        int set = -1;
        // Set 1 holds the gsm registers and set 0 the phone registers.
        if (type && strcmp(type, "gsm") == 0) set = 1;
        if (type && strcmp(type, "phone") == 0) set = 0;
        if (set < 0) {
            rd_error(s, "sregs: Неверный канал %s", type ? type : "");
            continue;
        }
        for (XmlElement *r : find_children(s, "sreg")) {
            const char *id = xml_attr(r, "id");
            if (!id) {
                rd_error(r, "sreg: Отсутствует номер S-регистра");
                continue;
            }
            long n = xnum(id);
            if (n < 0 || n >= SREG_COUNT) {
                rd_error(r, "sreg: Неверный номер S-регистра %ld", n);
                continue;
            }
            // A register without value keeps its old setting.
            if (const char *v = xml_attr(r, "value")) sregs[set][n] = clamp16(xnum(v));
        }
    }
}

void read_pin(const XmlElement *root) {
    XmlElement *p = xchild(root, "pin-code");
    if (!p) return;
    struct {
        const char *attr, *msg;
        uint16_t *field;
    } pins[] = {{"pin1", "Неверный PIN-код %s SIM-A", &gs.pin1},
                {"pin2", "Неверный PIN-код %s SIM-B", &gs.pin2}};
    for (auto &pin : pins) {
        const char *v = xml_attr(p, pin.attr);
        if (!v) continue;
        long n = xnum(v);
        // A bad PIN clears the field. A good one is stored with bit 15 set, so "1234" becomes
        // 0x84D2.
        if (!xhas_num(v) || n < 0 || n > 9999) {
            rd_error(p, pin.msg, v);
            *pin.field = 0;
        } else {
            *pin.field = (uint16_t)(n | 0x8000);
        }
    }
}

} // namespace

void read_general(const XmlElement *root) {
    long v;
    if (child_num(root, "max-css-per-panel", v) && v >= 1 && v <= 3) max_css_per_panel = (int)v;
    if (xchild(root, "hidekeys")) hidekeys = true;
    // The description is cut to DESCRIPTION_MAX characters.
    if (const char *d = xchild_text(root, "description"))
        config_description = std::string(d).substr(0, DESCRIPTION_MAX);
    if (XmlElement *b = xchild(root, "boot-mode")) {
        v = xnum(b->text());
        if (v >= 1 && v <= 2)
            gs.boot_mode = (uint8_t)v;
        else
            rd_note(b, "Неверный режим взятия под охрану после загрузки %ld", v);
    }
    if (const char *t = xchild_text(root, "resistance-name"))
        resistance_name = std::string(t).substr(0, RESISTANCE_NAME_MAX);
    if (const char *t = xchild_text(root, "voltage-name"))
        voltage_name = std::string(t).substr(0, VOLTAGE_NAME_MAX);
    // A missing password matters only in mode 1, where it is erased and protection is switched off
    // with a note.
    if (const char *p = xchild_text(root, "passw")) {
        copy_field(gs.passw, std::string_view(p).substr(0, PASSW_MAX));
    } else if (rs.mode == 1) {
        memset(gs.passw, 0, sizeof gs.passw);
        gs.flags_c &= (uint8_t)~FC_PROTECT;
        rd_note(root, "Пароль отсутствует, управление невозможно");
    }
    if (XmlElement *m = xchild(root, "phone-numbering-map")) {
        if (const char *cc = xml_attr(m, "country-code")) {
            // "+" and up to 4 more characters: 5 in all.
            char code[6];
            size_t n = 0;
            // A '+' is added when the code lacks one. At most five characters are copied in all:
            // "7" gives "+7", "380123" gives "+3801".
            if (cc[0] != '+') code[n++] = '+';
            for (const char *p = cc; *p && n < 5; p++)
                code[n++] = *p;
            copy_field(gs.country_code, std::string_view(code, n));
        }
        const char *ic = xml_attr(m, "icity");
        // icity keeps the digit's character code, not its number.
        if (ic && isdigit((unsigned char)ic[0])) gs.icity = (uint8_t)ic[0];
    }
    if (XmlElement *a = xchild(root, "accu-check-time")) {
        const char *val = xml_attr(a, "value");
        v = xnum(val);
        // A missing value gives 60, 0 gives 0x8000, values 3..120 are kept, and any other value
        // gives 60.
        gs.accu_check_time = !val ? 60 : v == 0 ? 0x8000 : (v >= 3 && v <= 120) ? (uint16_t)v : 60;
    }
    read_keyboards(root);
    read_ecfg_server(root);
    u16_child(root, "gsm-settle-time", gs.gsm_settle_time, 600);
    u16_child(root, "phone-settle-time", gs.phone_settle_time, 120);
    u16_child(root, "min-active-settle-time", gs.min_active_settle_time, 120);
    u16_child(root, "min-settle-time", gs.min_settle_time, 1800);
    u16_child(root, "max-settle-time", gs.max_settle_time, 28800);
    if (XmlElement *m = xchild(root, "multipanel"))
        gs.multipanel = m->text() ? (uint8_t)(xnum(m->text()) & 0x1F) : 1;
    if (child_num(root, "gsm-min-level", v)) {
        // The level is forced into -113..-51 and stored as (v + 113) / 2: -85 gives 14. -113 gives
        // 0, which the next check turns into 3.
        if (v >= -50) v = -51;
        if (v < -113) v = -113;
        gs.gsm_level = (uint8_t)((v + 113) / 2);
    }
    if (gs.gsm_level == 0) gs.gsm_level = 3;
    if (XmlElement *c = xchild(root, "gsm-csd-proto")) {
        v = xnum(xml_attr(c, "val"));
        if (xml_attr(c, "val") && v >= 0 && v <= 3) gs.gsm_csd_proto = (uint8_t)v;
    }
    if (child_num(root, "gsm-gain-level", v)) gs.gsm_gain_level = clamp8(v);
    // Gain must be 1..15, else 6; gsm-switch must be 5 or 6, else 6; the SIM-A timer must be
    // 30..9999, else 30.
    if (gs.gsm_gain_level == 0 || gs.gsm_gain_level > 15) gs.gsm_gain_level = 6;
    if (child_num(root, "gsm-switch", v)) gs.gsm_switch = clamp8(v);
    if (gs.gsm_switch != 5 && gs.gsm_switch != 6) gs.gsm_switch = 6;
    if (child_num(root, "gsm-sima-timer", v)) gs.gsm_sima_timer = clamp16(v);
    if (gs.gsm_sima_timer < 30 || gs.gsm_sima_timer > 9999) gs.gsm_sima_timer = 30;
    if (child_num(root, "gsm-simb-timer", v))
        gs.gsm_simb_timer = (uint8_t)(v < 0 ? 0 : v > 30 ? 30 : v);
    if (gs.gsm_simb_timer > 30) gs.gsm_simb_timer = 30;
    bool low_given = child_num(root, "lowlevel-om", v);
    // lowlevel-om is clamped to 0..32767, and 0 turns into 180.
    if (low_given) gs.lowlevel_om = (int16_t)clamp16(v < 0 ? 0 : v > 32767 ? 32767 : v);
    if (gs.lowlevel_om == 0) gs.lowlevel_om = 180;
    struct {
        const char *name;
        int16_t *field;
        int16_t def;
    } ohms[] = {{"highlevel-om", &gs.highlevel_om, 1650},
                {"fire-short-om", &gs.fire_short_om, 20},
                {"fire-break-om", &gs.fire_break_om, 4960}};
    for (auto &o : ohms) {
        // The other resistances are read from the file only when lowlevel-om was given; otherwise
        // each keeps its earlier value, or its default when that value is 0.
        if (low_given && child_num(root, o.name, v))
            *o.field = (int16_t)(v < 0 ? 0 : v > 32767 ? 32767 : v);
        if (*o.field == 0) *o.field = o.def;
    }
    // The whole of flags_b is overwritten, so the single flags set below must come after this line
    // or they would be lost.
    if (child_num(root, "fire-reset-mode", v)) gs.flags_b = clamp8(v);
    u8_child(root, "fire-off-delay", gs.fire_off_delay, 30);
    u8_child(root, "fire-off-time", gs.fire_off_time, 30);
    if (xchild(root, "lazy-check")) gs.flags_b |= FB_LAZY_CHECK;
    if (XmlElement *l = xchild(root, "lock-arm-when-nocomm")) {
        const char *val = xml_attr(l, "value");
        if (val && val[0] == 'Y')
            gs.flags_b |= FB_LOCK_ARM_WHEN_NOCOMM;
        else
            gs.flags_b &= (uint8_t)~FB_LOCK_ARM_WHEN_NOCOMM;
    }
    if (XmlElement *a = xchild(root, "arm220only")) {
        const char *val = xml_attr(a, "value");
        // Only a value starting with 'Y' or '1' turns arm220only on.
        gs.arm220only = val && (val[0] == 'Y' || val[0] == '1') ? 1 : 0;
    }
    {
        const char *t = xchild_text(root, "phone-check-period");
        // The period is stored in tenths of the file's number, so "600" gives 60; without the
        // element it is 1.
        gs.phone_check_period = t ? clamp8(xnum(t) / 10) : 1;
    }
    if (child_num(root, "breaktime", v)) gs.breaktime = clamp16(v);
    if (child_num(root, "loop-settle-time", v)) gs.loop_settle_time = clamp16(v);
    if (child_num(root, "loop-stabilization", v) && v >= 5 && v <= 255)
        gs.loop_stabilization = (uint8_t)v;
    if (child_num(root, "delay-for-out", v)) gs.delay_for_out = delay_units(v);
    if (child_num(root, "delay-for-in", v)) gs.delay_for_in = delay_units(v);
    gs.take_after_alarm_time = child_num(root, "take-after-alarm-time", v) ? clamp16(v) : 5;
    // Stored six times larger and capped at 255: 10 gives 60, and 50 gives 255.
    if (child_num(root, "alarm-repeat-period", v)) gs.alarm_repeat_period = clamp8(v * 6);
    if (XmlElement *s = xchild(root, "system-partition")) {
        v = xnum(s->text());
        if (v >= 0 && v <= 99)
            gs.system_partition = (uint8_t)v;
        else
            rd_error(s, "Неверный раздел системных извещений %ld", v);
    }
    gs.three_breaks_period =
        child_num(root, "three-breaks-period", v) && v >= 1 && v <= 255 ? (uint8_t)v : 60;
    {
        const char *h = xchild_text(root, "x10-house");
        gs.x10_house = 32;
        if (h) {
            unsigned char c = cp866_upper((unsigned char)h[0]);
            long n = xnum(h);
            // A single letter A..P is kept as it is; a number 1..16 maps to a letter, so "3" gives
            // 'C'. Any other text leaves 32.
            if (c >= 'A' && c <= 'P' && h[1] == 0)
                gs.x10_house = c;
            else if (xhas_num(h) && n >= 1 && n <= 16)
                gs.x10_house = (uint8_t)('A' + n - 1);
        }
    }
    read_pin(root);
    read_sregs(root);
    // drift is set only when the drifts element has children, and then a missing or out-of-range
    // value gives 10.
    if (XmlElement *d = xchild(root, "drifts"); has_children(d)) {
        gs.drift = child_num(d, "drift", v) && v >= 1 && v <= 255 ? (uint8_t)v : 10;
    }
    if (XmlElement *s = xchild(root, "sms")) {
        if (xnum(xml_attr(s, "inverse")) == 1) gs.flags_a |= FA_INVERSE;
        if (xnum(xml_attr(s, "replytranslit")) == 1) gs.flags_b |= FB_REPLYTRANSLIT;
        if (has_children(s)) {
            // The defaults 2, 6 and 3 apply only when sms has children; waittime is changed only
            // when it is given.
            gs.sms_attempts = child_num(s, "sms-attempts", v) ? clamp8(v) : 2;
            gs.sms_faults = child_num(s, "sms-faults", v) ? clamp8(v) : 6;
            gs.sms_rounds = child_num(s, "sms-rounds", v) ? clamp8(v) : 3;
            if (child_num(s, "waittime", v)) gs.waittime = clamp8(v);
        }
    }
    if (xchild(root, "entry-siren")) gs.flags_a |= FA_ENTRY_SIREN;
    if (XmlElement *d = xchild(root, "dial"); has_children(d)) {
        gs.dial_attempts = child_num(d, "dial-attempts", v) ? clamp8(v) : 2;
        gs.dial_faults = child_num(d, "dial-faults", v) ? clamp8(v) : 6;
        gs.dial_rounds = child_num(d, "dial-rounds", v) ? clamp8(v) : 3;
        gs.dial_delay = child_num(d, "dial-delay", v) ? clamp8(v) : 20;
        if (xchild(d, "reset_to_first_phone")) gs.flags_a |= FA_RESET_TO_FIRST_PHONE;
        // pulse wins when both pulse and tone are present.
        if (xchild(d, "pulse"))
            gs.flags_a |= FA_PULSE;
        else if (xchild(d, "tone"))
            gs.flags_a &= (uint8_t)~FA_PULSE;
    }
}

void read_ussd(const XmlElement *root) {
    XmlElement *u = xchild(root, "ussd-req");
    if (!u) return;
    // The period is counted in 15-second steps and defaults to 96 steps (1440 s) when the element
    // is present.
    gs.ussd_period = 96;
    if (const char *p = xml_attr(u, "period")) {
        long s;
        // A period that xtime rejects gives 0. Seconds are rounded up, so 100 s gives 7 steps. A
        // result above 255 steps, from 3826 s on, keeps the default of 96.
        if (!xtime(p, s))
            gs.ussd_period = 0;
        else if ((s + 14) / 15 <= 255)
            gs.ussd_period = (uint8_t)((s + 14) / 15);
    }
    if (xflag(xml_attr(u, "sound"))) gs.ussd_sound = 1;
    for (XmlElement *r : find_children(u, "req")) {
        const char *id = xml_attr(r, "id");
        if (!id) {
            rd_error(r, "ussd-req: Отсутствует id");
            continue;
        }
        long sim = xnum(id);
        // id picks the SIM: 0 for SIM-A and 1 for SIM-B.
        if (!xhas_num(id) || sim < 0 || sim > 1) {
            rd_error(r, "ussd-req: Неверный id %u", (unsigned)sim);
            continue;
        }
        const char *str = xml_attr(r, "str");
        if (!str) {
            rd_error(r, "ussd-req: Отсутствует строка запроса SIM-%c", sim ? 'B' : 'A');
            continue;
        }
        // The request is stored through the string pool, and its slot is what gs keeps.
        gs.ussd_req[sim] = rd_pool_add(str);
        long g = xnum(xml_attr(r, "group"));
        // A group outside 1..4 becomes 1, and minmoney is 10 unless a value in -31999..31999 is
        // given.
        gs.ussd_group[sim] = (uint8_t)(g >= 1 && g <= 4 ? g : 1);
        gs.minmoney[sim] = 10;
        if (const char *m = xml_attr(r, "minmoney")) {
            long mm = xnum(m);
            if (mm >= -31999 && mm <= 31999) gs.minmoney[sim] = (int16_t)mm;
        }
    }
}

void read_limits(const XmlElement *root) {
    if (XmlElement *m = xchild(root, "max-tap-time")) {
        long s;
        // The time must be below 256 seconds; a bad entry is reported, and a resulting 0 becomes
        // 5.
        if (xtime(m->text(), s) && s < 256)
            gs.max_tap_time = (uint8_t)s;
        else
            rd_error(m, "Неверная запись предельного времени связи/прослушки");
    }
    if (gs.max_tap_time == 0) gs.max_tap_time = 5;
    long v;
    if (child_num(root, "incoming-call-cfm-time", v) && v >= 6 && v <= 255)
        gs.incoming_call_cfm_time = (uint8_t)v;
    // Values outside 6..255 are ignored, and a resulting 0 gives 60.
    if (gs.incoming_call_cfm_time == 0) gs.incoming_call_cfm_time = 60;
    struct {
        const char *name;
        uint8_t *field;
        uint8_t def, max;
    } counts[] = {{"voice-msg-repts", &gs.voice_msg_repts, 2, 5},
                  {"max-csd-per-seanse", &gs.max_csd_per_seanse, 100, 255},
                  {"max-ademco-per-seanse", &gs.max_ademco_per_seanse, 100, 255},
                  {"max-voice-per-seanse", &gs.max_voice_per_seanse, 10, 255}};
    for (auto &c : counts) {
        XmlElement *e = xchild(root, c.name);
        if (!e) {
            *c.field = c.def;
            continue;
        }
        // A missing element takes the default. A present one is clamped to 0..max: voice-msg-repts
        // "9" gives 5.
        v = xnum(e->text() ? e->text() : xml_attr(e, "data"));
        *c.field = v < 0 ? 0 : v > c.max ? c.max : (uint8_t)v;
    }
}

int read_templates(const XmlElement *root) {
    // In mode 1, templates come from the file only when options.templates_from_file is set;
    // otherwise the current ones stay.
    if (rs.mode == 1 && !options.templates_from_file) return 0;
    // Templates beyond what the table holds are left out: the first ones stay, the file is
    // read on, and the count left out is told once.
    const XmlElement *first_left_out = nullptr;
    int left_out = 0;
    for (XmlElement *t : find_children(root, "msg-template")) {
        const char *id = xml_attr(t, "id");
        if (!id || !xchild(t, "group")) {
            rd_error(t,
                     "Нет обязательного элемента шаблона фильтра извещений (идентификатора, msg)");
            continue;
        }
        uint32_t mask = 0;
        // The filter mask is built from the template's group children by read_msg_filter.
        read_msg_filter(t, mask);
        std::string desc;
        const char *d = xchild_text(t, "description");
        if (d) desc = d;
        int rc = template_put(id, d ? &desc : nullptr, mask);
        if (rc >= 0) continue;
        if (rc == TEMPLATE_TABLE_FULL) {
            // Only the first template left out is remembered, so the note points at the line where
            // the table ran full.
            if (left_out++ == 0) first_left_out = t;
            continue;
        }
        // Memory is short: the reading stops here.
        if (rc == TEMPLATE_NO_MEMORY)
            rd_error(t, "Мало памяти для %d шаблонов фильтров", (int)msg_templates.size() + 5);
        else if (rc == TEMPLATE_NO_NAME)
            rd_error(t, "Мало памяти для шаблона фильтра %s", id);
        else
            rd_error(t, "Мало памяти для описания фильтра %s", id);
        // Result 2 tells xml2cfg to stop reading the rest of the file.
        rs.result = 2;
        return 2;
    }
    if (left_out > 0)
        rd_note(first_left_out, "Допустимо не более %d шаблонов фильтров: %d не загружено",
                MSG_TEMPLATES_MAX, left_out);
    return 0;
}

int xml2cfg(int mode) {
    trace_point("xml2cfg", mode);
    // Each run starts with fresh read state; rs.mode tells the readers whether this is the
    // standard settings file (0) or a user file (1).
    rs = ReadState{};
    rs.mode = mode;
    // The document is taken out of the global, so xml_document is empty from here on and the tree
    // is freed when doc goes out of scope.
    std::unique_ptr<XmlDocument> doc = std::move(xml_document);
    const XmlElement *root = doc ? doc->root.get() : nullptr;
    if (!root || !xml_attr(root, "id")) {
        rd_error(root, "Разрушен документ. Нет номера устройства");
        return 1;
    }
    read_root_attrs(root);
    // The descriptor tables come only from the standard settings file, and USSD requests only from
    // a user file.
    if (mode == 0) read_std_tables(root);
    read_general(root);
    if (mode == 1) read_ussd(root);
    read_loops(root);
    read_keys(root);
    read_ds1820(root);
    read_dpins(root);
    read_x10devs(root);
    read_outputs(root);
    read_sound(root);
    read_ctlphones(root);
    read_special_phones(root);
    read_limits(root);
    read_tap_phones(root);
    // A shortage in read_templates ends the read with 2 before the network and recipient sections.
    if (read_templates(root) == 2) { // the remaining elements stay unread
        trace_point("xml2cfg end", 2);
        return 2;
    }
    read_ethernet(root);
    read_gprs(root);
    read_recipients(root);
    doc.reset();
    if (rs.pool_refused > 0) {
        // Counts the stored strings plus the ones the pool refused, to show how many the
        // configuration really holds.
        unsigned total = (unsigned)(string_pool.count() + rs.pool_refused);
        log_line(ATTR_ERROR, "Общее число %u строк превышает допустимое (255)", total);
        model_box(TITLE_ERROR,
                  {xml_format("В конфигурации %u строк, а допустимо", total),
                   "не более 255. Сейчас некоторые строки", "испорчены и не могут быть правильно",
                   "отредактированы, т.к. на одну строку", "есть 2 или более ссылок"});
        if (rs.result == 0) rs.result = 1;
    }
    trace_point("xml2cfg end", rs.result);
    return rs.result;
}

std::string std_settings_path() {
    std::string found = find_data_file(STD_SETTINGS_FILE);
    // A path found in the data directories is turned into CP866, because loadXML expects CP866
    // paths. When nothing is found, the bare file name is used.
    return found.empty() ? STD_SETTINGS_FILE : utf8_to_cp866(found);
}

int xml_load_config(const char *path) {
    trace_point("xml_load_config", 0);
    // Every setting is cleared before the standard file is read, so both files build on a known
    // base.
    if (clearVars() != 0) return -2;
    // The standard settings are read first (mode 0). Any nonzero result from them counts as a
    // damaged standard file.
    if (loadXML(std_settings_path().c_str()) != 0 || xml2cfg(0) != 0) {
        xml_document.reset();
        model_box(TITLE_ERROR,
                  {"Испорчен файл типовых настроек.", "Восстановите его и повторите работу."});
        return -1;
    }
    int rc = 0;
    if (path) {
        if (loadXML(path) != 0) {
            // A user file that cannot be loaded clears everything again, including the standard
            // settings just read.
            clearVars();
            return -1;
        }
        rc = xml2cfg(1);
    }
    // Runs after every successful load, with or without a user file.
    splitphones();
    trace_point("xml_load_config end", rc);
    return rc;
}
