// The configuration writer: the model -> a document -> a UTF-8 XML file.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "model/checks.h"
#include "model/contactid.h"
#include "model/descriptors.h"
#include "model/partitions.h"
#include "platform/codepage.h"
#include "base/log.h"
#include "base/options.h"
#include "platform/safefile.h"
#include "xmlcfg/desctables.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg/xmldoc.h"
#include "xmlcfg/xmlmsg.h"

namespace {

// Short alias for the global general settings that every section writer reads. write_general also
// writes to it: it masks gsm_csd_proto, and that change stays in the global settings after the
// save.
GeneralSettings &gs = general_settings;

// Building helpers on the writer's own document. Empty attribute values are left out: an
// optional text that is not set (a device type, a city code) must not make the whole save
// fail.
struct Writer {
    // The document under construction. Each helper below adds to whatever element is currently
    // open, so the open/close calls must stay balanced for the nesting to come out right.
    XmlDocument doc;
    XmlElement *cur() { return doc.current; }
    void open(const char *name) { AddElement(&doc, name); }
    void close() { EndElement(&doc); }
    // Only empty text is skipped here. attr_num and attr_hex always write, even when the number is
    // zero.
    void attr(const char *name, std::string_view value) {
        if (!value.empty()) AddAttribute(cur(), name, value);
    }
    void attr_num(const char *name, long v) { AddAttributeNumber(cur(), name, v); }
    void attr_hex(const char *name, unsigned long v) { AddAttributeHex(cur(), name, v); }
    // Reads at most size bytes, so the fixed-size cp1251 field does not need a terminating NUL. A
    // field that starts with NUL writes nothing.
    void attr_win(const char *name, const char *cp1251, size_t size) {
        std::string s(cp1251, strnlen(cp1251, size));
        if (!s.empty()) AddAttributeWin(cur(), name, s);
    }
    // A zero partition set writes no attribute at all. Otherwise tyed_part_list renders the set as
    // text.
    void attr_list(partition_set set) {
        if (set) attr("partition", tyed_part_list(set, true));
    }
    // AddTextElement leaves the new element open, which is why close follows it. After the close,
    // cur() is the enclosing element again, so callers can keep adding attributes to the parent
    // after this child.
    void text_el(const char *name, std::string_view text) {
        if (text.empty()) return;
        AddTextElement(&doc, name, text);
        close();
    }
    // Unlike text_el, this always writes the element, even for zero. Callers wrap it in their own
    // checks where zero should be omitted.
    void num_el(const char *name, long v) {
        AddNumberElement(&doc, name, v);
        close();
    }
    void empty_el(const char *name) {
        open(name);
        close();
    }
    // The id is the slot position, not the pool index it holds. Slots whose pool text is empty are
    // skipped, so the ids that are written can have gaps.
    void own_msgs(const uint8_t *slots, int n) {
        for (int i = 0; i < n; i++) {
            const char *t = pool_text(slots[i]);
            if (!*t) continue;
            open("own-msg");
            attr_num("id", i);
            AddText(cur(), t);
            close();
        }
    }
};

// Values under a minute stay plain seconds, and longer ones become minutes:seconds. For example,
// 45 gives "45" and 125 gives "02:05".
std::string time_text(long seconds) {
    if (seconds < 60) return std::to_string(seconds);
    return xml_format("%02ld:%02ld", seconds / 60, seconds % 60);
}

// ---- Descriptor tables ------------------------------------------------------------------

void createXMLdesc(Writer &w, const char *element, const CSArray &names, const CSArray *shorts,
                   DescKind kind) {
    // The first pass only checks whether any entry is named. This way a table with no names
    // produces no wrapper element at all.
    bool any = false;
    for (int i = 0; i < names.count() && !any; i++)
        any = names.get0(i) != nullptr;
    if (!any) return;
    w.open(element);
    for (int id = 0; id < names.count(); id++) {
        const char *name = names.get0(id);
        if (!name) continue;
        w.open("code");
        w.attr_num("id", id);
        // The element's position in the names array is its id. The short name is optional and
        // written only when the shorts table has this id.
        if (shorts && shorts->get0(id)) w.attr("short", shorts->get0(id));
        if (kind == DescKind::Relay) {
            if (const OutputType *t = output_type(id)) {
                // base-id is written only when the type derives from another one. For example, a
                // type 7 whose base_type is 7 gets no base-id.
                if (t->base_type != id) w.attr_num("base-id", t->base_type);
                if (t->mandatory) w.attr_num("mandatory", t->mandatory);
                struct {
                    const char *prog, *flag;
                    const std::string &text;
                    uint8_t bit;
                } jobs[] = {{"on", "on-flag", t->on, JJ_ON_PERMANENT},
                            {"off", "off-flag", t->off, JJ_OFF_PERMANENT},
                            {"alarm", "alarm-flag", t->alarm, JJ_ALARM_PERMANENT}};
                // Each job text that is set becomes an attribute. Its matching "-flag" attribute
                // is written only when that job's permanent bit is set in t->permanent.
                for (auto &j : jobs) {
                    if (j.text.empty()) continue;
                    w.attr(j.prog, j.text);
                    if (t->permanent & j.bit) w.attr(j.flag, "Y");
                }
            }
        } else if (kind == DescKind::Tamper) {
            if (const TamperType *t = tamper_type(id)) {
                if (t->base_type != id) w.attr_num("base-id", t->base_type);
                if (t->flags & TT_SHORT) w.attr("short", "Y");
                // The param attribute exists only for tamper types that have TT_PARAM set.
                if (t->flags & TT_PARAM) w.attr_num("param", (long)t->param);
            }
        }
        AddText(w.cur(), name);
        w.close();
    }
    w.close();
}

void createGRPdesc(Writer &w) {
    bool any = false;
    // Same pre-check as createXMLdesc: with no named groups, the msg-group-desc element is left
    // out.
    for (int g = 0; g < MSG_GROUPS; g++)
        any = any || msg_group_names.get0(g);
    if (!any) return;
    w.open("msg-group-desc");
    for (int g = 0; g < MSG_GROUPS; g++) {
        const char *gname = msg_group_names.get0(g);
        if (!gname) continue;
        w.open("group");
        w.attr_num("id", g);
        // The mask is the group's single bit. For example, group 3 gives 1ul << 3 = 0x8.
        w.attr_hex("mask", 1ul << g);
        w.attr("desc", gname);
        for (int m = 0; m < MSG_MEMBERS; m++) {
            const char *mname = msg_names.get0(m);
            // A message is listed under every group that msg_in_group places it in. Unnamed
            // messages are never listed.
            if (!mname || !msg_in_group(g, m)) continue;
            w.open("code");
            w.attr_num("id", m);
            if (const EventCode *e = event_code(m)) w.attr_hex("ademco", e->cid);
            AddText(w.cur(), mname);
            w.close();
        }
        w.close();
    }
    w.close();
}

void createX10types(Writer &w) {
    // Nothing is written unless x10_known_types is nonzero.
    if (!x10_known_types) return;
    w.open("x10-types");
    for (int t = 0; t < X10_TYPES; t++) {
        const X10Type *xt = x10_type(t);
        if (!xt) continue;
        w.open("x10-type");
        w.attr_num("id", t);
        // def is a fixed-size char field, so strnlen bounds it by its size instead of relying on a
        // terminating NUL.
        w.attr("def", std::string_view(xt->def, strnlen(xt->def, sizeof xt->def)));
        // Only modes 1 and 128 write a mode attribute, and ctlnum goes with mode 1 only. Any other
        // mode value writes neither.
        if (xt->mode == 1) {
            w.attr("mode", "S");
            w.attr_num("ctlnum", xt->ctlnum);
        } else if (xt->mode == 128) {
            w.attr("mode", "A");
        }
        w.text_el(
            "description",
            std::string_view(xt->description, strnlen(xt->description, sizeof xt->description)));
        for (int v = 0; v < X10_VALUES; v++) {
            // Bit v of xt->values selects which of the X10_VALUES entries are present.
            if (!(xt->values >> v & 1)) continue;
            const X10Value &val = xt->value[v];
            w.open("value");
            w.attr_num("id", v);
            w.attr("text", std::string_view(val.text, strnlen(val.text, sizeof val.text)));
            if (val.defmode) w.attr_num("defmode", val.defmode);
            if (val.noedit) w.attr("noedit", "1");
            // def, low and high are written as a trio when any of them is nonzero. For example,
            // def 0, low 0, high 5 still writes all three, including the zeros.
            if (val.def || val.low || val.high) {
                w.num_el("def", val.def);
                w.num_el("low", val.low);
                w.num_el("high", val.high);
            }
            std::string_view ptext(val.parm_text, strnlen(val.parm_text, sizeof val.parm_text));
            // A value without parameter text gets no parm element, even if parm_data or parm_modes
            // are set.
            if (!ptext.empty()) {
                w.open("parm");
                w.attr("text", ptext);
                if (val.parm_data) w.attr_num("data", val.parm_data);
                // Each set bit in parm_modes gives one mode child, carrying its own text from
                // mode_text[m].
                for (int m = 0; m < X10_MODES; m++) {
                    if (!(val.parm_modes >> m & 1)) continue;
                    w.open("mode");
                    w.attr_num("id", m);
                    w.attr("text",
                           std::string_view(val.mode_text[m],
                                            strnlen(val.mode_text[m], sizeof val.mode_text[m])));
                    w.close();
                }
                w.close();
            }
            w.close();
        }
        w.close();
    }
    w.close();
}

// Writes the descriptive tables in a fixed order: unit names, then every entry of desc_tables,
// then X10 types, message groups and message templates. multipanel-enable comes last.
void write_tables(Writer &w) {
    w.text_el("resistance-name", resistance_name);
    w.text_el("voltage-name", voltage_name);
    for (const DescTable &t : desc_tables)
        createXMLdesc(w, t.element, *t.names, t.shorts, t.kind);
    createX10types(w);
    createGRPdesc(w);
    for (const MsgTemplate &t : msg_templates) {
        w.open("msg-template");
        w.attr("id", t.name);
        // The template's description is written only when has_description is set. Its group mask
        // is always written, in hex.
        if (t.has_description) w.text_el("description", t.description);
        w.text_el("group", xml_format("0x%X", t.mask));
        w.close();
    }
    w.num_el("multipanel-enable", multipanel_mode);
}

// ---- General settings -------------------------------------------------------------------

void write_root(Writer &w) {
    w.open("uop");
    w.attr("type", std::string_view(gs.type, strnlen(gs.type, sizeof gs.type)));
    // With FC_HEX_ID the id is written as hex text. Otherwise it is a plain decimal number
    // attribute.
    if (gs.flags_c & FC_HEX_ID) {
        // A hexadecimal number made only of decimal digits gets "0x" in front, so that it
        // is not read back as a decimal number.
        std::string hex = xml_format("%X", gs.id);
        // For example, id 0x1234 gives "1234", which is all digits and so becomes "0x1234". Id
        // 0x1A gives "1A", which is kept as it is.
        bool digits_only = hex.find_first_not_of("0123456789") == std::string::npos;
        w.attr("id", digits_only ? "0x" + hex : hex);
    } else {
        w.attr_num("id", gs.id);
    }
    // This always produces the fixed text "4.04"; it does not depend on any settings.
    w.attr("version", xml_format("%d.%02d", 4, 4));
    w.attr_num("protect", gs.flags_c & FC_PROTECT ? 1 : 0);
    if (gs.flags_a & FA_ARM_WITH_TAMPER) w.attr("arm-with-tamper", "1");
}

// Writes the bulk of the general settings. The full flag decides, together with reduce_xml_cfg,
// whether the descriptor tables are embedded as well.
void write_general(Writer &w, bool full) {
    w.text_el("description", config_description);
    if (big_description.count() > 0) { // a typical project stays one through every save
        w.open("big-description");
        // big_description is read 1-based with get1. Each line is added raw and followed by its
        // own newline, so the line breaks survive in one text element.
        for (int i = 1; i <= big_description.count(); i++) {
            const char *line = big_description.get1(i);
            AddText(w.cur(), line, strlen(line), false);
            AddText(w.cur(), "\n", 1, true);
        }
        w.close();
    }
    if (kazakh_style) w.empty_el("kazakh-style");
    w.num_el("boot-mode", gs.boot_mode);
    if (hidekeys) w.num_el("hidekeys", 1);
    // The tables are written when full is set or when reduce_xml_cfg is off. They are omitted only
    // for a non-full save with reduction turned on.
    if (full || !reduce_xml_cfg) write_tables(w);
    w.text_el("passw", std::string_view(gs.passw, strnlen(gs.passw, sizeof gs.passw)));
    if (gs.country_code[0]) {
        w.open("phone-numbering-map");
        w.attr("country-code",
               std::string_view(gs.country_code, strnlen(gs.country_code, sizeof gs.country_code)));
        // icity is stored as a single character code and written as a one-character string.
        if (gs.icity) w.attr("icity", std::string(1, (char)gs.icity));
        w.close();
    }
    if (gs.accu_check_time) {
        w.open("accu-check-time");
        // Only the low 15 bits are written; the top bit of the field is masked off.
        w.attr_num("value", gs.accu_check_time & 0x7FFF);
        w.close();
    }
    // Keypad records with address 0 are skipped. standbytime is divided by 60000, so 180000 is
    // written as 3.
    for (const KeypadRecord &k : keyboard) {
        if (!k.addr) continue;
        w.open("keyboard");
        w.attr_num("standbytime", (long)(k.standbytime / 60000));
        w.attr("type", "KP-40");
        w.attr_num("kbdflags", k.kbdflags & 0x7FFF);
        w.attr_num("addr", k.addr);
        w.attr_list(k.partition);
        w.close();
    }
    // The touch keypad is written as a separate keyboard element, and only when touch_keypad holds
    // exactly TOUCH_KEYPAD_ADDR.
    if (gs.touch_keypad == TOUCH_KEYPAD_ADDR) {
        w.open("keyboard");
        w.attr_num("addr", TOUCH_KEYPAD_ADDR);
        w.attr("type", "KT-9");
        w.close();
    }
    if (gs.pin1 || gs.pin2) {
        w.open("pin-code");
        if (gs.pin1) w.attr_num("pin1", gs.pin1 & 0x7FFF);
        if (gs.pin2) w.attr_num("pin2", gs.pin2 & 0x7FFF);
        w.close();
    }
    // Any value other than 1 or 2 leaves the element out.
    if (max_css_per_panel == 1 || max_css_per_panel == 2)
        w.num_el("max-css-per-panel", max_css_per_panel);
    // The ecfg-server section depends on text 0, the ip. Texts 1 and 2 become the act1 and act2
    // attributes, and only when they are non-empty.
    if (*ecfg_server_texts.get0s(0)) {
        w.open("ecfg-server");
        for (int i = 1; i <= 2; i++)
            if (*ecfg_server_texts.get0s(i))
                w.attr(i == 1 ? "act1" : "act2", ecfg_server_texts.get0s(i));
        w.text_el("ip", ecfg_server_texts.get0s(0));
        w.num_el("port", gs.port);
        if (gs.polltime) w.num_el("polltime", gs.polltime);
        w.close();
    }
    // The write time is written only when config_state is 1, and as local time in
    // day/month/two-digit-year order. For example, 3 March 2021 at 14:05:09 becomes "03/03/21
    // 14:05:09".
    if (config_state == 1 && gs.cfgwritetime) {
        time_t t = (time_t)gs.cfgwritetime;
        struct tm tm {};
        localtime_r(&t, &tm);
        w.text_el("cfgwritetime",
                  xml_format("%02d/%02d/%02d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                             tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec));
    }
    w.num_el("gsm-settle-time", gs.gsm_settle_time);
    w.num_el("phone-settle-time", gs.phone_settle_time);
    w.num_el("min-active-settle-time", gs.min_active_settle_time);
    w.num_el("min-settle-time", gs.min_settle_time);
    w.num_el("max-settle-time", gs.max_settle_time);
    // The stored level is converted before writing. For example, a stored 10 is written as
    // 10*2-113 = -93.
    w.num_el("gsm-min-level", gs.gsm_level * 2 - 113);
    w.num_el("gsm-gain-level", gs.gsm_gain_level);
    w.num_el("gsm-switch", gs.gsm_switch);
    if (gs.gsm_sima_timer) w.num_el("gsm-sima-timer", gs.gsm_sima_timer);
    if (gs.gsm_simb_timer) w.num_el("gsm-simb-timer", gs.gsm_simb_timer);
    if (gs.flags_b & FB_LAZY_CHECK) w.empty_el("lazy-check");
    w.open("lock-arm-when-nocomm");
    w.attr("value", gs.flags_b & FB_LOCK_ARM_WHEN_NOCOMM ? "Y" : "N");
    w.close();
    w.open("arm220only");
    w.attr("value", gs.arm220only ? "Y" : "N");
    w.close();
    // Reduces the stored value to two bits in the global settings, not just in the output. Bit 0
    // then chooses the namea text and bit 1 the nameb text.
    gs.gsm_csd_proto &= 3;
    w.open("gsm-csd-proto");
    w.attr_num("val", gs.gsm_csd_proto);
    w.attr("namea", gs.gsm_csd_proto & 1 ? "V.110 - быстрый     " : "V.32 - универсальный");
    w.attr("nameb", gs.gsm_csd_proto & 2 ? "V.110 - быстрый     " : "V.32 - универсальный");
    w.close();
    // The stored period is multiplied by 10, so 6 is written as 60.
    w.num_el("phone-check-period", gs.phone_check_period * 10);
    w.num_el("lowlevel-om", gs.lowlevel_om);
    w.num_el("highlevel-om", gs.highlevel_om);
    w.num_el("fire-short-om", gs.fire_short_om);
    w.num_el("fire-break-om", gs.fire_break_om);
    // This writes the masked bit's own value, not 0 or 1. It is nonzero exactly when
    // FB_FIRE_RESET_MODE is set.
    w.num_el("fire-reset-mode", gs.flags_b & FB_FIRE_RESET_MODE);
    w.num_el("fire-off-delay", gs.fire_off_delay);
    w.num_el("fire-off-time", gs.fire_off_time);
    w.num_el("breaktime", gs.breaktime);
    w.num_el("loop-settle-time", gs.loop_settle_time);
    w.num_el("loop-stabilization", gs.loop_stabilization);
    // Both entry and exit delays are stored in steps of 5, so 6 is written as 30.
    w.num_el("delay-for-out", gs.delay_for_out * 5);
    w.num_el("delay-for-in", gs.delay_for_in * 5);
    w.num_el("take-after-alarm-time", gs.take_after_alarm_time);
    w.num_el("three-breaks-period", gs.three_breaks_period);
    // Converted with integer arithmetic. For example, 18 gives 18*10/60 = 3, while a nonzero 5
    // gives 0 and is still written.
    if (gs.alarm_repeat_period) w.num_el("alarm-repeat-period", gs.alarm_repeat_period * 10 / 60);
    if (gs.system_partition) w.num_el("system-partition", gs.system_partition);
    w.num_el("multipanel", gs.multipanel);
    if (gs.x10_house) w.text_el("x10-house", std::string(1, (char)gs.x10_house));
    w.open("drifts");
    // The single drift value is nested inside a drifts wrapper element.
    w.num_el("drift", gs.drift);
    w.close();
    if (gs.flags_a & FA_ENTRY_SIREN) w.empty_el("entry-siren");
    w.open("sms");
    if (gs.flags_a & FA_INVERSE) w.attr("inverse", "1");
    if (gs.flags_b & FB_REPLYTRANSLIT) w.attr("replytranslit", "1");
    w.num_el("sms-attempts", gs.sms_attempts);
    w.num_el("sms-faults", gs.sms_faults);
    w.num_el("sms-rounds", gs.sms_rounds);
    w.num_el("waittime", gs.waittime);
    w.close();
    w.open("dial");
    if (gs.flags_a & FA_RESET_TO_FIRST_PHONE) w.empty_el("reset_to_first_phone");
    w.num_el("dial-attempts", gs.dial_attempts);
    w.num_el("dial-faults", gs.dial_faults);
    w.num_el("dial-rounds", gs.dial_rounds);
    w.num_el("dial-delay", gs.dial_delay);
    // Exactly one of pulse or tone is always written, chosen by FA_PULSE.
    w.empty_el(gs.flags_a & FA_PULSE ? "pulse" : "tone");
    w.close();
    // Uses time_text, so short times stay plain seconds and longer ones become mm:ss.
    w.text_el("max-tap-time", time_text(gs.max_tap_time));
    w.num_el("incoming-call-cfm-time", gs.incoming_call_cfm_time);
    w.num_el("voice-msg-repts", gs.voice_msg_repts);
    w.num_el("max-csd-per-seanse", gs.max_csd_per_seanse);
    w.num_el("max-ademco-per-seanse", gs.max_ademco_per_seanse);
    w.num_el("max-voice-per-seanse", gs.max_voice_per_seanse);
}

// Phones of a run as elements `name` with their position as id. A run may be longer than
// the eight bits of loudmask (a panel or a file can give up to 255 phones).
void write_phone_run(Writer &w, const char *name, int first, int count, uint8_t loudmask = 0) {
    // Positions with empty pool text are skipped, but their index still counts. A run with texts
    // at positions 0 and 2 writes ids 0 and 2.
    for (int i = 0; i < count; i++) {
        const char *t = pool_text(first + i);
        if (!*t) continue;
        w.open(name);
        w.attr_num("id", i);
        // loudmask covers only positions 0 to 7, so a phone at position 8 or later is never marked
        // loud.
        if (i < 8 && (loudmask >> i & 1)) w.attr("loud", "1");
        AddText(w.cur(), t);
        w.close();
    }
}

void write_phones(Writer &w) {
    // Each list is written only when its count is nonzero; the first/count pair indexes
    // consecutive pool texts.
    if (gs.ctlphones_count) {
        w.open("ctlphones");
        if (gs.flags_a & FA_UNK_SMS_REDIRECT) w.attr("unk-sms-redirect", "1");
        write_phone_run(w, "phone", gs.ctlphones_first, gs.ctlphones_count);
        w.close();
    }
    if (gs.tap_phones_count) {
        w.open("tap-phones");
        if (gs.loudmask) w.attr_num("loudmask", gs.loudmask);
        write_phone_run(w, "phone", gs.tap_phones_first, gs.tap_phones_count, gs.loudmask);
        w.close();
    }
    // The section is skipped when the count is zero or the first entry starts with 0xFF.
    if (special_phone_count && special_phones[0][0] != 0xFF) {
        w.open("regenerate-mode");
        for (int i = 0; i < special_phone_count && i < SPECIAL_PHONES; i++) {
            std::string s;
            // A phone ends at a 0 byte, at a 0xFF byte, or after SPECIAL_PHONE_SIZE-1 bytes. Every
            // byte is shifted by RMODE_SHIFT into a character, and a phone with no bytes gives an
            // empty string that text_el drops.
            for (int k = 0;
                 k < SPECIAL_PHONE_SIZE - 1 && special_phones[i][k] && special_phones[i][k] != 0xFF;
                 k++)
                s.push_back((char)(special_phones[i][k] + RMODE_SHIFT));
            w.text_el("rmode", s);
        }
        w.close();
    }
}

// ---- Loops ------------------------------------------------------------------------------

void write_loop(Writer &w, int n) {
    const LoopRecord &lp = loop_table[n];
    int t = lp.type;
    // Radio and addressable loops fill two slots. The second-slot types are never written, and a
    // first-slot type on an even slot number is skipped too, so for example slot 4 is dropped
    // while slot 5 is written.
    if (t == LOOP_TYPE_RADIO_2ND || t == LOOP_TYPE_ADDR_2ND) return;
    if ((t == LOOP_TYPE_RADIO || t == LOOP_TYPE_ADDR) && n % 2 == 0) return;
    w.open("loop");
    w.attr_num("id", n);
    w.attr_num("type", t);
    if (lp.partition) w.attr_num("partition", lp.partition);
    // The description child is added before the devid attribute. This works because text_el closes
    // its child and cur() is the loop element again.
    w.text_el("description", loop_descriptions.get0s(n));
    w.attr_win("devid", lp.devid, sizeof lp.devid);
    // The group number is written only when expert_level is above 2.
    if (expert_level > 2) w.attr_num("grp", lp.group);
    w.own_msgs(lp.own_msg, OWN_MSGS);
    struct {
        const char *name;
        uint16_t bit;
    } flags[] = {{"autotake", LF_AUTOTAKE},
                 {"autorestore", LF_AUTORESTORE},
                 {"skip", LF_SKIP},
                 {"passthrough", 0},
                 {"lock3b", LF_LOCK3B},
                 {"fire-reset", LF_FIRE_RESET},
                 {"alarm-on-2b", LF_ALARM_ON_2B},
                 {"autobypass", LF_AUTOBYPASS}};
    for (auto &f : flags) {
        // passthrough has no bit of its own in this table. It counts as on only for type 3 loops
        // with LF_PASSTHROUGH set, and the other entries test their own bit directly.
        bool on = f.bit ? (lp.flags & f.bit) != 0 : (t == 3 && (lp.flags & LF_PASSTHROUGH));
        if (on) w.attr(f.name, "Y");
    }
    // Panel loops 1 to PANEL_LOOPS use their own radio entry, n-1. Every other slot number,
    // including expander loops, reads radio[0].
    const RadioParams &rp = gs.radio[n >= 1 && n <= PANEL_LOOPS ? n - 1 : 0];
    if (t == LOOP_TYPE_AURELIO) {
        w.attr_num("num-fire-sensors", lp.num_fire_sensors);
        w.attr("subtype", "16");
    } else if (t == LOOP_TYPE_RADIO || t == LOOP_TYPE_ADDR) {
        w.attr_num("num-fire-sensors", lp.num_fire_sensors);
        w.attr_num("num-guard-sensors", lp.num_guard_sensors);
        if (rp.subtype) w.attr_num("subtype", rp.subtype);
        if (t == LOOP_TYPE_RADIO && rp.subtype == 20) {
            w.attr_num("net-id", rp.net_id);
            // An out-of-range radio_period falls back to text index 4. An freq_id outside 1 to 4
            // falls back to index 0, so for example freq_id 3 gives index 2.
            w.attr("radio-period",
                   radio_period_texts[rp.radio_period < RADIO_PERIODS ? rp.radio_period : 4]);
            w.attr("freq-id",
                   radio_freq_texts[rp.freq_id >= 1 && rp.freq_id <= 4 ? rp.freq_id - 1 : 0]);
        } else if (t == LOOP_TYPE_RADIO && rp.subtype == 23) {
            w.attr("radio-period", xml_format("%d мин", rp.radio_period));
        }
        // The panic zone list for panel loop n is read up to its first zero entry or PANIC_ZONES
        // entries. Expander slots beyond PANEL_LOOPS have no such list.
        if (t == LOOP_TYPE_RADIO && n <= PANEL_LOOPS)
            for (int k = 0; k < PANIC_ZONES && panic_zones[n - 1][k]; k++) {
                w.open("panic-zone");
                w.attr_num("id", panic_zones[n - 1][k]);
                w.close();
            }
        // Entry delay and the pe-zone are written only when an exit delay is set. Inside pe-zone,
        // e2 and p1 need e1, and p2 needs p1.
        if (lp.delay_for_out) {
            w.num_el("delay-for-out", lp.delay_for_out * 5);
            if (lp.delay_for_in) w.num_el("delay-for-in", lp.delay_for_in * 5);
            if (lp.e1()) {
                w.open("pe-zone");
                w.attr_num("e1", lp.e1());
                if (lp.e2()) w.attr_num("e2", lp.e2());
                if (lp.p1()) {
                    w.attr_num("p1", lp.p1());
                    if (lp.p2()) w.attr_num("p2", lp.p2());
                }
                w.close();
            }
        }
    } else if (t == LOOP_TYPE_TECH) {
        if (lp.flags & LF_ARMONLY) w.attr("armonly", "Y");
        // The loops-on element is always written for technical loops. Its partition attribute
        // appears only when the loop set is non-empty.
        w.open("loops-on");
        w.attr_list(lp.loops_on());
        w.close();
    } else {
        // Breaktime and restoretime are written only when they differ from the general defaults.
        // The default restoretime is loop_settle_time/50 rounded to nearest: for example, 1000
        // gives 20, 1024 gives 20 and 1025 gives 21.
        if (lp.breaktime != gs.breaktime) w.num_el("breaktime", lp.breaktime);
        if (lp.restoretime != (gs.loop_settle_time + 25) / 50)
            w.num_el("restoretime", lp.restoretime);
        if (t == LOOP_TYPE_NOTIFY) {
            w.num_el("lowlevel", lp.lowlevel());
            w.num_el("highlevel", lp.highlevel());
        }
        // Only type 2 loops override the general entry and exit delays here. Differences are
        // tested on the stored steps and written multiplied by 5.
        if (t == 2) {
            if (lp.delay_for_out != gs.delay_for_out)
                w.num_el("delay-for-out", lp.delay_for_out * 5);
            if (lp.delay_for_in != gs.delay_for_in) w.num_el("delay-for-in", lp.delay_for_in * 5);
        }
    }
    w.close();
}

void write_loops(Writer &w) {
    w.open("loops");
    if (gs.flags_b & FB_ALTERNATE_IND) w.attr("alternate-ind", "Y");
    // Expander loops start at slot 10 and are grouped by their group number. A group element
    // appears only when at least one non-empty slot carries that number, and its onbus flag is
    // taken from the first such slot.
    for (int g = 1; g <= EXPANDER_GROUPS; g++) {
        int first = -1;
        for (int n = 10; n < LOOP_SLOTS; n++)
            if (loop_table[n].type != EMPTY_TYPE && loop_table[n].group == g) {
                first = n;
                break;
            }
        if (first < 0) continue;
        w.open("group");
        w.attr_num("id", g);
        if (loop_table[first].flags & LF_ONBUS) w.attr("onbus", "Y");
        w.text_el("description", group_descriptions.get0s(g - 1));
        for (int n = 10; n < LOOP_SLOTS; n++)
            if (loop_table[n].type != EMPTY_TYPE && loop_table[n].group == g) write_loop(w, n);
        w.close();
    }
    // Panel loops 1 to PANEL_LOOPS come after all expander groups and are not wrapped in a group
    // element.
    for (int n = 1; n <= PANEL_LOOPS; n++)
        if (loop_table[n].type != EMPTY_TYPE) write_loop(w, n);
    w.close();
}

void write_dpins(Writer &w) {
    bool any = false;
    // The dpins wrapper is written only when at least one tamper record is non-empty.
    for (const TamperRecord &t : dpin)
        any = any || t.base_type != EMPTY_TYPE;
    if (!any) return;
    w.open("dpins");
    for (int i = 0; i < TAMPERS; i++) {
        const TamperRecord &t = dpin[i];
        if (t.base_type == EMPTY_TYPE) continue;
        w.open("dpin");
        // dpin ids are 1-based, so record i is written as id i+1.
        w.attr_num("id", i + 1);
        w.attr_num("type", t.type);
        // dpflags and its derived attributes are written only when nonzero. parm is written only
        // when DP_PARM is set.
        if (t.dpflags) {
            if (t.dpflags & DP_ARMONLY) w.attr("armonly", "Y");
            w.attr_num("dpflags", t.dpflags);
            if (t.dpflags & DP_PARM) w.attr_num("parm", (long)t.parm());
        }
        w.attr_win("devid", t.devid, sizeof t.devid);
        w.text_el("description", dpin_descriptions.get0s(i));
        w.own_msgs(t.own_msg, 2);
        // A partition list is written only for records whose base type is TAMPER_BASE_TECH.
        if (t.base_type == TAMPER_BASE_TECH) w.attr_list(t.partition);
        w.close();
    }
    w.close();
}

void write_gprs(Writer &w) {
    w.open("gprs");
    // Two APN sets are written normally, and all APN_SETS when kazakh_style is on. Sets with an
    // empty name are skipped.
    for (int s = 0; s < (kazakh_style ? APN_SETS : 2); s++) {
        const ApnSet &a = apn_sets[s];
        if (a.name.empty()) continue;
        w.open("apn");
        w.attr_num("id", s);
        w.attr("name", a.name);
        w.attr("user", a.user);
        w.attr("pass", a.pass);
        // apn-time belongs only to set 2, so it can appear only in kazakh_style. The stored value
        // is multiplied by 10.
        if (s == 2) w.attr_num("apn-time", gs.apn_time * 10L);
        w.close();
    }
    w.text_el("dns1", pool_text(gs.gprs_dns1));
    w.text_el("dns2", pool_text(gs.gprs_dns2));
    struct {
        const char *name;
        long value;
    } nums[] = {{"udp-retryes", gs.udp_retryes},
                {"tcp-period", gs.tcp_period},
                {"cfm-tiot", gs.cfm_tiot},
                {"udp-period", gs.udp_period},
                {"tcp-hold-time", gs.tcp_hold_time}};
    // These five values are always written, each as an element with a value attribute, even when
    // zero.
    for (auto &n : nums) {
        w.open(n.name);
        w.attr_num("value", n.value);
        w.close();
    }
    w.close();
}

void write_ethernet(Writer &w) {
    // The ethernet section exists only when the proto_types table names entry 11 or entry 14.
    if (!desc_name(proto_types, 11) && !desc_name(proto_types, 14)) return;
    w.open("ethernet");
    // Address, mask and gateway are written only as a group, when the IP is nonzero. A second DNS
    // server is written only alongside a first one.
    if (gs.eth_ip) {
        w.text_el("ip", ipv4_text(gs.eth_ip));
        w.text_el("mask", ipv4_text(gs.eth_mask));
        w.text_el("gate", ipv4_text(gs.eth_gate));
    }
    if (gs.eth_dns1) {
        w.text_el("dns1", ipv4_text(gs.eth_dns1));
        if (gs.eth_dns2) w.text_el("dns2", ipv4_text(gs.eth_dns2));
    }
    w.close();
}

void write_x10devs(Writer &w) {
    // At most X10_SLOTS devices are written, even if x10_count is larger.
    if (x10_count <= 0) return;
    w.open("x10devs");
    for (int i = 0; i < x10_count && i < X10_SLOTS; i++) {
        const X10Record &m = x10dev[i];
        if (m.type == EMPTY_TYPE) continue;
        w.open("x10dev");
        w.attr_num("type", m.type);
        w.attr_win("devid", m.devid, sizeof m.devid);
        // ldmode packs two 2-bit fields. For example, 0x23 writes ldmode 3 and parload 2.
        if (m.ldmode & 3) w.attr_num("ldmode", m.ldmode & 3);
        if (m.ldmode >> 4 & 3) w.attr_num("parload", m.ldmode >> 4 & 3);
        // The address is the house letter followed by the unit number, for example 'A' and 3 give
        // "A3".
        w.text_el("addr", xml_format("%c%u", m.house, m.unit));
        w.text_el("description", x10_descriptions.get0s(i));
        if (m.flags) w.num_el("flags", m.flags);
        const X10Type *xt = x10_type(m.type);
        // Per-value settings follow the device type's value mask. A device whose type has no
        // x10_type entry writes no value elements, and zero def, low and high are omitted.
        for (int v = 0; xt && v < X10_VALUES; v++) {
            if (!(xt->values >> v & 1)) continue;
            w.open("value");
            w.attr_num("id", v);
            if (m.def[v]) w.num_el("def", m.def[v]);
            if (m.low[v]) w.num_el("low", m.low[v]);
            if (m.high[v]) w.num_el("high", m.high[v]);
            if (xt->value[v].parm_text[0] || xt->value[v].parm_modes) {
                w.open("parm");
                if (m.parm_data[v]) w.attr_num("data", m.parm_data[v]);
                if (xt->value[v].parm_modes) w.attr_num("defmode", m.parm_defmode[v]);
                w.close();
            }
            w.close();
        }
        w.own_msgs(m.own_msg, OWN_MSGS);
        w.close();
    }
    w.close();
}

void write_outputs(Writer &w, bool openc) {
    w.open(openc ? "openc" : "relays");
    // Relays are outputs 0 to RELAYS-1 and open collectors are RELAYS to OUTPUTS-1. Ids restart at
    // 1 in each list, so output RELAYS+1 is written as openc id 2.
    int first = openc ? RELAYS : 0, last = openc ? OUTPUTS : RELAYS;
    for (int i = first; i < last; i++) {
        const OutputRecord &o = output_table[i];
        if (o.base_type == EMPTY_TYPE) continue;
        w.open("relay");
        w.attr_num("id", i - first + 1);
        w.attr_num("type", o.type);
        w.attr_num("jjflags", o.jjflags);
        if (o.jjflags & JJ_ALARMONLY) w.attr("alarmonly", "1");
        w.text_el("description", output_descriptions.get0s(i));
        w.attr_list(o.partition);
        struct {
            const char *name;
            uint8_t index, bit;
        } jobs[] = {{"job-on", o.job_on, JJ_ON_PERMANENT},
                    {"job-off", o.job_off, JJ_OFF_PERMANENT},
                    {"job-alarm", o.job_alarm, JJ_ALARM_PERMANENT}};
        // A job element is written only when its pool text is non-empty. It is marked permanent
        // when the matching jjflags bit is set.
        for (auto &j : jobs) {
            if (!*pool_text(j.index)) continue;
            w.open(j.name);
            if (o.jjflags & j.bit) w.attr("permanent", "Y");
            AddText(w.cur(), pool_text(j.index));
            w.close();
        }
        w.close();
    }
    w.close();
}

void write_sound(Writer &w) {
    w.open("sound");
    w.attr_list(gs.sound_partition);
    bool perm = gs.flags_b & FB_SOUND_PERMANENT;
    // job-alarm is written when its text is set or when the permanent flag is on. In the second
    // case it can be an empty element carrying just permanent="Y".
    if (perm || *pool_text(gs.sound_job_alarm)) {
        w.open("job-alarm");
        if (perm) w.attr("permanent", "Y");
        AddText(w.cur(), pool_text(gs.sound_job_alarm));
        w.close();
    }
    w.text_el("fire-alarm", pool_text(gs.sound_fire_alarm));
    w.text_el("call-alarm", pool_text(gs.sound_call_alarm));
    w.num_el("nocommunications-sound-time", gs.nocommunications_sound_time);
    if (gs.flags_a & FA_ENTRY_SOUND) w.empty_el("entry-sound");
    w.close();
}

void write_keys(Writer &w) {
    w.open("keys");
    w.attr_num("singletouch", gs.flags_a & FA_SINGLETOUCH ? 1 : 0);
    // Keys with code 0 are skipped. Key 0 is written with id "master" and the rest with their
    // index.
    for (int n = 0; n < KEYS; n++) {
        const KeyRecord &k = keys[n];
        if (!k.code) continue;
        w.open("key");
        if (n == 0)
            w.attr("id", "master");
        else
            w.attr_num("id", n);
        // With hidekeys the code goes through key_scramble as 8 hex digits and is flagged
        // cipher="1". Otherwise the raw code is written in hex.
        if (hidekeys) {
            w.attr("cipher", "1");
            w.attr("code", xml_format("%08X", key_scramble(k.code)));
        } else {
            w.attr_hex("code", k.code);
        }
        if (k.name) w.attr("name", key_names.get1(k.name));
        w.attr_num("keytype", k.keytype);
        // For output keys the partition field holds an output number. Numbers 1 to RELAYS name a
        // relay, and anything else names an open collector counted from RELAYS, so RELAYS+2 gives
        // openc 2.
        if (k.keytype & KT_OUTPUT) {
            if (k.partition >= 1 && k.partition <= RELAYS)
                w.attr_num("relay", (long)k.partition);
            else
                w.attr_num("openc", (long)k.partition - RELAYS);
            w.attr("rights", "-");
        } else {
            w.attr_list(k.partition);
            const char *r = key_right_text(k.keytype);
            // The master key always gets "-". Other keys get "-" when key_right_text has no text
            // for their type.
            w.attr("rights", n == 0 ? "-" : (r ? r : "-"));
        }
        w.close();
    }
    w.close();
}

void write_ds1820(Writer &w) {
    const Ds1820Record &d = ds1820;
    // Nothing is written unless the DS_CONFIGURED bit is set in lowflag.
    if (!(d.lowflag & DS_CONFIGURED)) return;
    w.open("ds1820");
    w.attr_num("lowalarm", d.lowalarm);
    w.attr_num("lowlevel", d.lowlevel);
    w.attr_num("highalarm", d.highalarm);
    w.attr_num("highlevel", d.highlevel);
    // Builds the readable rule text. Output numbers up to RELAYS are named as relays, and higher
    // ones as open collectors counted from RELAYS.
    auto relay_text = [](bool low, int out, int level, bool off) {
        const char *how = off ? "выключить" : "включить";
        if (out <= RELAYS)
            return xml_format(low ? "Реле %d при понижении температуры до %d°C %s"
                                  : "Реле %d при повышении температуры до %d°C %s",
                              out, level, how);
        return xml_format(low ? "Выход %d ОК при понижении температуры до %d°C %s"
                              : "Выход %d ОК при повышении температуры до %d°C %s",
                          out - RELAYS, level, how);
    };
    if (d.lowrelay) {
        w.attr_num("lowrelay", d.lowrelay);
        w.attr("lowtext", relay_text(true, d.lowrelay, d.lowlevel, d.lowflag & DS_LOW_OFF));
    }
    w.attr_num("lowflag", d.lowflag);
    if (d.highrelay) {
        w.attr_num("highrelay", d.highrelay);
        // The low rule takes its off choice from DS_LOW_OFF in lowflag, while the high rule uses
        // bit 0 of highflag.
        w.attr("hightext", relay_text(false, d.highrelay, d.highlevel, d.highflag & 1));
    }
    w.attr_num("highflag", d.highflag);
    w.own_msgs(d.own_msg, OWN_MSGS);
    w.attr("phone", pool_text(d.phone));
    const char *names[3] = {"t1", "t2", "t3"};
    // Times 0 and 255 are skipped. Each other time packs hours in t/8 and tens of minutes in t%8,
    // so 100 is written as "12:40".
    for (int i = 0; i < 3; i++)
        if (d.t[i] && d.t[i] != 255)
            w.attr(names[i], xml_format("%02u:%u0", d.t[i] / 8u, d.t[i] % 8u));
    w.open("relay-hyst");
    w.attr_num("value", d.relay_hyst);
    if (ds1820_minus) w.attr_num("minus", ds1820_minus);
    w.close();
    w.close();
}

void write_sregs(Writer &w) {
    // Set 0 is written as type "phone" and every later set as "gsm". Only registers that have a
    // name in sreg_texts are listed.
    for (int set = 0; set < SREG_SETS; set++) {
        w.open("sregs");
        w.attr("type", set ? "gsm" : "phone");
        for (int r = 0; r < SREG_COUNT; r++) {
            if (!sreg_texts.get0(r)) continue;
            w.open("sreg");
            w.attr_num("id", r);
            w.attr_num("value", sregs[set][r]);
            w.close();
        }
        w.close();
    }
}

void write_filter(Writer &w, uint32_t filter) {
    // Bit 0 is ignored. Templates are taken greedily in msg_templates order whenever all of their
    // bits are still uncovered.
    uint32_t left = filter & ~1u;
    if (!left) return;
    std::vector<const MsgTemplate *> used;
    for (const MsgTemplate &t : msg_templates) {
        if (t.mask && (t.mask & left) == t.mask) {
            left &= ~t.mask;
            used.push_back(&t);
        }
    }
    // The filter is written as named references only when the templates cover it completely with
    // at most four of them; otherwise the raw mask goes out in hex. For example, with templates
    // 0x6 and 0x18, a filter of 0x1F is written as two references, while 0x21 is written as
    // "0x20".
    if (left == 0 && used.size() <= 4) {
        for (const MsgTemplate *t : used) {
            w.open("group");
            w.attr("use", t->name);
            w.close();
        }
    } else {
        w.text_el("group", xml_format("0x%X", filter & ~1u));
    }
}

void write_direction(Writer &w, int d) {
    // d is 1-based, so log_channel[d-1] is its record.
    const DirectionRecord &dc = log_channel[d - 1];
    w.open("log-channel");
    w.attr_num("id", d);
    w.attr_num("proto", dc.proto);
    if (dc.altchan) w.attr_num("altchan", dc.altchan);
    if (dc.proto == PROTO_SMS) w.attr_num("smscode", dc.b.smscode);
    if (dc.test_period) w.text_el("test-period", time_text(dc.test_period));
    int p = dc.proto;
    // Protocols up to 2 use one phone list. Protocols with a list B write both lists under
    // separate names, and network protocols list servers instead.
    if (p <= 2) {
        write_phone_run(w, "phone", dc.lista_first, dc.lista_count);
    } else if (has_list_b(p)) {
        write_phone_run(w, "phonea", dc.lista_first, dc.lista_count);
        write_phone_run(w, "phoneb", dc.b.listb_first, dc.b.listb_count);
    } else if (is_network_proto(p)) {
        // Protocol 12 is a network protocol too: its servers are written like the others'.
        int written = 0;
        // At most four servers are written. Text from server_lists comes first; otherwise a stored
        // value above 255 is formatted as an IPv4 address and a smaller one is looked up as a pool
        // index.
        for (int i = 0; i < dc.lista_count && i < 4; i++) {
            std::string text = server_lists[d - 1].get0s(i);
            if (text.empty())
                text =
                    dc.servers[i] > 255 ? ipv4_text(dc.servers[i]) : pool_text((int)dc.servers[i]);
            if (text.empty()) continue;
            w.open("server");
            w.attr_num("id", i);
            w.attr("ip", text);
            if (dc.tport[i] != DEFAULT_SERVER_PORT) w.attr_num("tport", dc.tport[i]);
            if (dc.uport[i] != DEFAULT_SERVER_PORT) w.attr_num("uport", dc.uport[i]);
            w.close();
            written++;
        }
        // When no server has text, a bare server element with id 0 is still written, so the
        // channel always has at least one server.
        if (!written) {
            w.open("server");
            w.attr_num("id", 0);
            w.close();
        }
    }
    w.close();
}

void write_recipients(Writer &w) {
    // Recipients are 1-based and limited by both recpt_count and RECIPIENTS. Records with a zero
    // id are skipped.
    for (int r = 1; r <= gs.recpt_count && r <= RECIPIENTS; r++) {
        const RecipientRecord &rec = recpt[r - 1];
        if (!rec.id) continue;
        w.open("recpt");
        w.attr_num("id", r);
        if (rec.lfirst) w.attr_num("lfirst", rec.lfirst);
        w.attr_num("delivery", rec.delivery);
        // The multipanel flag uses bit r-1 of gs.multipanel and only applies when multipanel_mode
        // is 2.
        if (multipanel_mode == 2 && (gs.multipanel >> (r - 1) & 1)) w.attr("multipanel", "1");
        w.text_el("description", recpt_descriptions.get0s(r - 1));
        write_filter(w, rec.msgfilter);
        w.text_el("x10msg", xml_format("0x%X", rec.x10msg));
        w.attr_list(rec.partition);
        unsigned seen = 0; // a chain that runs in a circle is written once
        // Follows the altchan chain from lfirst. It stops at a number outside 1 to DIRECTIONS, at
        // a channel already visited, or at a channel that belongs to another recipient.
        for (int d = rec.lfirst; d >= 1 && d <= DIRECTIONS && !(seen >> d & 1);
             d = log_channel[d - 1].altchan) {
            seen |= 1u << d;
            if (log_channel[d - 1].recipient != r) break;
            write_direction(w, d);
        }
        w.close();
    }
}

void write_ussd(Writer &w) {
    // The section is written only when at least one SIM has a request text index set.
    if (!gs.ussd_req[0] && !gs.ussd_req[1]) return;
    w.open("ussd-req");
    // The period is stored in 15-second steps, so 10 is written as 150 seconds, "02:30".
    int secs = gs.ussd_period * 15;
    w.attr("period", xml_format("%02d:%02d", secs / 60, secs % 60));
    if (gs.ussd_sound) w.attr("sound", "Y");
    for (int sim = 0; sim < 2; sim++) {
        if (!gs.ussd_req[sim]) continue;
        w.open("req");
        w.attr_num("group", gs.ussd_group[sim]);
        w.attr_num("minmoney", gs.minmoney[sim]);
        w.attr("str", pool_text(gs.ussd_req[sim]));
        w.attr_num("id", sim);
        w.close();
    }
    w.close();
}

// Builds the document; returns 0, or the document's error code.
int build(Writer &w, bool full) {
    // Sections are written in this fixed order, all inside the root element opened by write_root.
    write_root(w);
    write_general(w, full);
    write_phones(w);
    write_loops(w);
    write_dpins(w);
    write_gprs(w);
    write_ethernet(w);
    write_x10devs(w);
    write_outputs(w, false);
    write_outputs(w, true);
    write_sound(w);
    write_keys(w);
    write_ds1820(w);
    write_sregs(w);
    write_recipients(w);
    write_ussd(w);
    // An error from EndDocument takes precedence; without one, any error the document recorded
    // while building is returned.
    int rc = EndDocument(&w.doc);
    return rc ? rc : w.doc.error;
}

} // namespace

// Builds and serializes the document with the stylesheet name, then converts the cp866 text to
// UTF-8. On failure it shows a message and returns 1, leaving utf8 untouched.
int CreateCFG_text(std::string &utf8, int full) {
    Writer w;
    int rc = build(w, full != 0);
    if (rc) {
        xml_box(xml_format("Ошибка %d", rc).c_str(), {"При закрытии документа конфигурации"});
        return 1;
    }
    std::string text;
    if (xml_serialize(text, w.doc, STYLESHEET_NAME) < 0) {
        xml_box(TITLE_ERROR, {"Не хватило памяти для создания документа"});
        return 1;
    }
    utf8 = cp866_to_xml_utf8(text);
    return 0;
}

// native is the path actually written to, and shown is used only in the error message.
// safe_file_write is given mode 0644.
int CreateCFG_file(const std::string &native, const std::string &shown, int full) {
    trace_point("CreateCFG", full);
    std::string utf8;
    if (CreateCFG_text(utf8, full) != 0) return 1;
    if (safe_file_write(native, utf8.data(), utf8.size(), 0644) != 0) {
        xml_box(TITLE_ERROR,
                {"Не могу создать или открыть на запись файл", shown,
                 "Если этот файл уже существует, возможно", "он защищен от записи (Read Only)."});
        return 1;
    }
    trace_point("CreateCFG end", 0);
    return 0;
}

int CreateCFG_to(const std::string &path, int full) {
    // The stored cp866 path is converted for the file system, while the original text is kept for
    // display.
    return CreateCFG_file(cp866_to_utf8(path), path, full);
}

int CreateCFG(long size_hint, int full) {
    (void)size_hint; // the text grows as needed: a saved file is never cut
    // An empty configuration file name is reported without building the document.
    if (config_file_name.empty()) {
        xml_box(TITLE_ERROR,
                {"Не могу создать или открыть на запись файл", "(имя файла не задано)"});
        return 1;
    }
    return CreateCFG_to(config_file_name, full);
}
