/*
 * Turns a configuration into a flat list of entries and finds the differences between two such
 * lists. Each entry has a label, a compared value and optional masked text. The Describer collects
 * entries. Each describe_* function moves it to an item with item_begin, and each add bumps the
 * field number, so every entry gets the rank area<<48 | item<<16 | field. describe_model runs the
 * areas in enum order over one shared Describer. model_differences joins two lists by rank and
 * prints one "label first -> second" line for each changed value. It drops the fields of an item
 * that exists on one side only.
 */
#include "model/compare.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "base/options.h"
#include "base/strformat.h"
#include "model/checks.h"
#include "model/config.h"
#include "model/partitions.h"
#include "platform/codepage.h"

namespace {

// Indexed by CompareArea, so the order must follow the enum; compare_area_title returns "" for any
// index outside it.
const char *const kAreaTitles[AREA_COUNT] = {
    "Общие настройки",    "Шлейфы",     "Тамперы",    "Выходы и сирена",
    "Датчик температуры", "Ключи",      "Клавиатуры", "Получатели и направления доставки",
    "Телефоны и серверы", "S-регистры",
};

std::string num(long v) {
    return std::to_string(v);
}
std::string hex(unsigned long v) {
    // Pads to at least two hex digits: 5 gives "0x05", 0x1FF gives "0x1FF".
    return str_format("0x%02lX", v);
}
// A fixed text field up to its first NUL.
template <size_t N>
std::string field_text(const char (&f)[N]) {
    // strnlen is bounded by N, so a field filled to the end with no NUL yields all N characters
    // and never reads past the array.
    return std::string(f, strnlen(f, N));
}
// A device identifier (CP1251 in the records).
template <size_t N>
std::string devid_text(const char (&f)[N]) {
    return cp1251_to_cp866(field_text(f));
}
std::string parts(partition_set s) {
    // An empty partition set shows as "нет" rather than as an empty list.
    return s ? tyed_part_list(s, true) : "нет";
}
std::string pool(const Configuration &c, int index) {
    return c.string_pool.get1(index);
}
// A secret: only whether it is set, and a change of it, are seen.
std::string masked(const std::string &v) {
    // Only the display is masked: model_differences compares value, so a change between two
    // secrets of equal length is still found, though both sides print the same stars.
    return v.empty() ? "" : std::string(v.size(), '*');
}

// Builds the entries of one model.
struct Describer {
    // Keeps a reference to the configuration, which must outlive the Describer; out grows in call
    // order.
    explicit Describer(const Configuration &config) : c(config) {}
    const Configuration &c;
    std::vector<ModelEntry> out;
    // The parts of the rank of the next entry; field 0 is reserved for an item's presence line,
    // and add increments first, so the first value of an item is field 1.
    int area = 0, item = 0, field = 0;
    std::string prefix;

    // Starts an item (prefix "Шлейф 21") and describes its presence.
    void item_begin(int a, int i, const std::string &name, const std::string &presence) {
        area = a;
        item = i;
        field = 0;
        prefix = name;
        out.push_back({compare_rank(area, item, field), prefix + ": ", presence, ""});
    }
    // A value: "Шлейф 21: раздел 2 -> 4", "Телефон управления 2: ... -> ...", "Пароль: ... -> ...".
    void add(const std::string &label, const std::string &value, const std::string &shown = "") {
        // Ranks come from call order, so a branch that leaves out a value must still advance field
        // by the same amount, or every later field of the item is paired with the wrong one.
        ++field;
        // Three label forms: with no prefix the first byte is upper-cased in CP866 ("номер
        // устройства" -> "Номер устройства: "); a label starting with a digit joins the prefix
        // with a space ("Телефон управления" + "2" -> "Телефон управления 2: "); otherwise "Шлейф
        // 21: раздел ".
        std::string line = prefix.empty()
                               ? std::string(1, (char)cp866_upper((unsigned char)label[0])) +
                                     label.substr(1) + ": "
                           : label[0] >= '0' && label[0] <= '9' ? prefix + " " + label + ": "
                                                                : prefix + ": " + label + " ";
        out.push_back({compare_rank(area, item, field), line, value, shown});
    }
    void secret(const std::string &label, const std::string &value) {
        add(label, value, masked(value));
    }
};

// ---- General settings ---------------------------------------------------------------------

// The values the write or the read repairs, in their repaired form.
GeneralSettings repaired_general(const GeneralSettings &general) {
    // Works on a copy and applies defaults and clamps, so zero or out-of-range values compare
    // equal to what the panel reports, e.g. gsm_gain_level 0 or 20 both become 6,
    // max_voice_per_seanse 40 becomes 10; the FB_WRITING bit is always cleared.
    GeneralSettings g = general;
    if (!g.min_active_settle_time) g.min_active_settle_time = 120;
    if (!g.min_settle_time) g.min_settle_time = 1800;
    if (!g.max_settle_time) g.max_settle_time = 28800;
    if (!g.gsm_gain_level || g.gsm_gain_level > 15) g.gsm_gain_level = 6;
    if (!g.phone_check_period) g.phone_check_period = 1;
    if (!g.max_csd_per_seanse || g.max_csd_per_seanse > 100) g.max_csd_per_seanse = 100;
    if (!g.max_ademco_per_seanse || g.max_ademco_per_seanse > 100) g.max_ademco_per_seanse = 100;
    if (!g.max_voice_per_seanse || g.max_voice_per_seanse > 10) g.max_voice_per_seanse = 10;
    g.flags_b &= (uint8_t)~FB_WRITING;
    return g;
}

// General settings form a single item 0 with no presence line; the fields are numbered by their
// order below, which matches on both sides because both descriptions come from this same code.
void describe_general(Describer &d) {
    const Configuration &c = d.c;
    const GeneralSettings g = repaired_general(c.general);
    d.area = AREA_GENERAL;
    d.item = 0;
    d.field = 0;
    d.prefix.clear();
    // With FC_HEX_ID the number shows as four hex digits (4660 -> "1234"), otherwise in decimal,
    // so toggling the flag alone also changes this value.
    d.add("номер устройства", (g.flags_c & FC_HEX_ID) ? str_format("%04X", g.id) : num(g.id));
    d.add("тип устройства", field_text(g.type));
    d.secret("пароль", field_text(g.passw));
    // A zero PIN counts as unset and shows empty; otherwise only the low 15 bits are shown, so
    // 0x8000 | 1234 reads as "1234".
    d.secret("PIN 1", g.pin1 ? num(g.pin1 & 0x7FFF) : "");
    d.secret("PIN 2", g.pin2 ? num(g.pin2 & 0x7FFF) : "");
    d.add("флаги A", hex(g.flags_a));
    d.add("флаги B", hex(g.flags_b));
    d.add("флаги C", hex(g.flags_c));
    d.add("режим после загрузки", num(g.boot_mode));
    d.add("нижний порог, Ом", num(g.lowlevel_om));
    d.add("верхний порог, Ом", num(g.highlevel_om));
    d.add("КЗ пожарного шлейфа, Ом", num(g.fire_short_om));
    d.add("обрыв пожарного шлейфа, Ом", num(g.fire_break_om));
    d.add("время нарушения, мс", num(g.breaktime));
    d.add("время установления шлейфа, мс", num(g.loop_settle_time));
    d.add("стабилизация шлейфов", num(g.loop_stabilization));
    // The stored delay is in 5-second steps: 6 shows as 30.
    d.add("задержка на выход, с", num(g.delay_for_out * 5));
    d.add("задержка на вход, с", num(g.delay_for_in * 5));
    d.add("период трех нарушений", num(g.three_breaks_period));
    d.add("время взятия после тревоги", num(g.take_after_alarm_time));
    d.add("период повтора тревоги, с", num(g.alarm_repeat_period * 10));
    d.add("раздел системных извещений", num(g.system_partition));
    d.add("время сброса пожарных", num(g.fire_off_time));
    d.add("задержка сброса пожарных", num(g.fire_off_delay));
    d.add("контроль сети 220 В", num(g.arm220only));
    d.add("проверка аккумулятора", num(g.accu_check_time));
    d.add("мин. время активного установления", num(g.min_active_settle_time));
    d.add("мин. время установления", num(g.min_settle_time));
    d.add("макс. время установления", num(g.max_settle_time));
    d.add("дрейф часов", num(g.drift));
    d.add("многопанельный режим", num(g.multipanel));
    d.add("сенсорная клавиатура", num(g.touch_keypad));
    d.add("адресные шлейфы", hex(g.addressable_loops));
    d.add("код страны", field_text(g.country_code));
    // icity holds a single character; zero gives an empty value.
    d.add("код межгорода", g.icity ? std::string(1, (char)g.icity) : "");
    d.add("установление GSM, с", num(g.gsm_settle_time));
    d.add("установление телефонной линии, с", num(g.phone_settle_time));
    d.add("период проверки линии, с", num(g.phone_check_period * 10));
    d.add("мин. уровень GSM", num(g.gsm_level));
    d.add("усиление GSM", num(g.gsm_gain_level));
    d.add("переключение GSM", num(g.gsm_switch));
    d.add("таймер SIM-A", num(g.gsm_sima_timer));
    d.add("таймер SIM-B", num(g.gsm_simb_timer));
    d.add("протокол CSD", num(g.gsm_csd_proto));
    d.add("регистр GSM 0x13E", num(g.gsm_reg_13e));
    d.add("SMS: попыток", num(g.sms_attempts));
    d.add("SMS: кругов", num(g.sms_rounds));
    d.add("SMS: ожидание", num(g.waittime));
    d.add("SMS: ошибок", num(g.sms_faults));
    d.add("дозвон: попыток", num(g.dial_attempts));
    d.add("дозвон: кругов", num(g.dial_rounds));
    d.add("дозвон: ошибок", num(g.dial_faults));
    d.add("дозвон: пауза", num(g.dial_delay));
    d.add("время прослушивания", num(g.max_tap_time));
    d.add("повторы голосовых сообщений", num(g.voice_msg_repts));
    d.add("громкая связь", hex(g.loudmask));
    d.add("подтверждение входящего звонка", num(g.incoming_call_cfm_time));
    d.add("звук при отсутствии связи", num(g.nocommunications_sound_time));
    d.add("CSD за сеанс", num(g.max_csd_per_seanse));
    d.add("Ademco за сеанс", num(g.max_ademco_per_seanse));
    d.add("голосовых за сеанс", num(g.max_voice_per_seanse));
    d.add("период TCP", num(g.tcp_period));
    d.add("период UDP", num(g.udp_period));
    d.add("тайм-аут подтверждения", num(g.cfm_tiot));
    d.add("удержание TCP", num(g.tcp_hold_time));
    d.add("повторы UDP", num(g.udp_retryes));
    d.add("время APN", num(g.apn_time));
    d.add("DNS 1 GPRS", pool(c, g.gprs_dns1));
    d.add("DNS 2 GPRS", pool(c, g.gprs_dns2));
    // A zero address shows empty rather than as a dotted zero address.
    d.add("Ethernet: IP", g.eth_ip ? ipv4_text(g.eth_ip) : "");
    d.add("Ethernet: маска", g.eth_mask ? ipv4_text(g.eth_mask) : "");
    d.add("Ethernet: шлюз", g.eth_gate ? ipv4_text(g.eth_gate) : "");
    d.add("Ethernet: DNS 1", g.eth_dns1 ? ipv4_text(g.eth_dns1) : "");
    d.add("Ethernet: DNS 2", g.eth_dns2 ? ipv4_text(g.eth_dns2) : "");
    for (int s = 0; s < 2; s++) {
        const char *sim = s ? "SIM-B" : "SIM-A";
        // Three values each for SIM-A and SIM-B, in a fixed order, which keeps the field numbers
        // the same on both sides.
        d.add(str_format("APN %s: имя", sim), c.apn_sets[s].name);
        d.secret(str_format("APN %s: пользователь", sim), c.apn_sets[s].user);
        d.secret(str_format("APN %s: пароль", sim), c.apn_sets[s].pass);
        d.add(str_format("USSD %s: запрос", sim), pool(c, g.ussd_req[s]));
        d.add(str_format("USSD %s: группа", sim), num(g.ussd_group[s]));
        d.add(str_format("USSD %s: минимум денег", sim), num(g.minmoney[s]));
    }
    // Without kazakh_style a default ApnSet is used, so the three APN 3 fields still take their
    // ranks and compare as empty.
    ApnSet third = c.kazakh_style ? c.apn_sets[2] : ApnSet{};
    d.add("APN 3: имя", third.name);
    d.secret("APN 3: пользователь", third.user);
    d.secret("APN 3: пароль", third.pass);
    // Stored in 15-unit steps: 4 shows as 60.
    d.add("USSD: период", num(g.ussd_period * 15));
    d.add("USSD: звук", num(g.ussd_sound));
}

// ---- Loops --------------------------------------------------------------------------------

bool configured(const LoopRecord &l) {
    return l.type != EMPTY_TYPE;
}

// The second loop of a radio or addressable expander on panel loops b and b + 1: the write
// gives it the first loop's sensor counts.
bool second_of_pair(const Configuration &c, int n) {
    // Only even panel loops 2..PANEL_LOOPS qualify, paired with loop n - 1; e.g. n = 2 checks
    // whether loops[1] is radio or addressable and loop 2 is configured.
    if (n < 2 || n > PANEL_LOOPS || n % 2) return false;
    int t = c.loops[n - 1].type;
    return (t == LOOP_TYPE_RADIO || t == LOOP_TYPE_ADDR) && configured(c.loops[n]);
}

void describe_loops(Describer &d) {
    const Configuration &c = d.c;
    const GeneralSettings &g = c.general;
    bool expander_loops = false;
    // Only configured slots become items, each with item number n, so adding or removing a loop
    // shows as one presence line.
    for (int n = 0; n < LOOP_SLOTS; n++) {
        const LoopRecord &l = c.loops[n];
        if (!configured(l)) continue;
        // The second-of-pair types count as their base type, so a pair and its second loop show
        // the same type number.
        int type = l.type == LOOP_TYPE_RADIO_2ND  ? LOOP_TYPE_RADIO
                   : l.type == LOOP_TYPE_ADDR_2ND ? LOOP_TYPE_ADDR
                                                  : l.type;
        // Records whether any panel loop has an expander type; this decides below whether the
        // panic zones are described.
        if (n >= 1 && n <= PANEL_LOOPS &&
            (type == LOOP_TYPE_AURELIO || type == LOOP_TYPE_RADIO || type == LOOP_TYPE_ADDR))
            expander_loops = true;
        d.item_begin(AREA_LOOPS, n, str_format("Шлейф %d", n), str_format("тип %d", type));
        d.add("раздел", num(l.partition));
        if (type == LOOP_TYPE_TECH) {
            d.add("включаемые разделы", parts(l.loops_on()));
        } else if (!second_of_pair(c, n)) {
            d.add("параметр 1", num(l.num_fire_sensors));
            d.add("параметр 2", num(l.num_guard_sensors));
        } else {
            // The two sensor counts are not described for the second loop of a pair, but their two
            // field numbers are still used so that the later fields keep their ranks.
            d.field += 2;
        }
        d.add("время нарушения", num(l.breaktime));
        d.add("время восстановления", num(l.restoretime));
        d.add("задержка на вход, с", num(l.delay_for_in * 5));
        d.add("задержка на выход, с", num(l.delay_for_out * 5));
        d.add("группа", num(l.group));
        d.add("флаги", hex(l.flags));
        // One line per own message, numbered from 1, each resolved through the string pool.
        for (int m = 0; m < OWN_MSGS; m++)
            d.add(str_format("извещение %d", m + 1), pool(c, l.own_msg[m]));
        d.add("идентификатор", devid_text(l.devid));
    }
    for (int b = 0; b < PANEL_LOOPS; b++) {
        const RadioParams &r = g.radio[b];
        // A subtype outside 16..31 shows as 20, the default that reset_general sets, so a zero
        // read back equals a fresh configuration.
        int subtype = r.subtype < 16 || r.subtype > 31 ? 20 : r.subtype;
        // Radio parameters use items 100 + b, labelled by the 1-based loop; they stay apart from
        // the loop items only while LOOP_SLOTS stays below 100.
        d.item_begin(AREA_LOOPS, 100 + b, str_format("Шлейф %d", b + 1), "");
        d.add("радиосеть", num(r.net_id));
        d.add("частота", num(r.freq_id));
        d.add("период радиоконтроля", num(r.radio_period));
        d.add("подтип", num(subtype));
    }
    // The panic zones go to the panel only with expander loops.
    if (expander_loops) {
        for (int row = 0; row < PANIC_ROWS; row++) {
            std::string zones;
            for (int z = 0; z < PANIC_ZONES; z++)
                zones += (z ? "," : "") + num(c.panic_zones[row][z]);
            // Rows with no prefix and no presence line, so each row is compared on its own and
            // "Тревожные зоны 1: " is printed as given.
            d.item_begin(AREA_LOOPS, 200 + row, "", "");
            d.add(str_format("Тревожные зоны %d", row + 1), zones);
        }
    }
}

// ---- Tampers, outputs, sounder, temperature --------------------------------------------------

void describe_tampers(Describer &d) {
    const Configuration &c = d.c;
    // Tampers 3 and 4 do not go to the panel together with X10 modules.
    bool x10 = false;
    // Only the first x10_count slots are checked, capped at X10_SLOTS.
    for (int i = 0; i < c.x10_count && i < X10_SLOTS; i++)
        x10 |= c.x10[i].type != EMPTY_TYPE;
    for (int t = 0; t < TAMPERS; t++) {
        const TamperRecord &r = c.tampers[t];
        // t >= 2 is tampers 3 and 4 (0-based t); item numbers are 1-based.
        if (r.base_type == EMPTY_TYPE || (x10 && t >= 2)) continue;
        d.item_begin(AREA_TAMPERS, t + 1, str_format("Тампер %d", t + 1),
                     str_format("тип %d", r.type));
        d.add("базовый тип", num(r.base_type));
        // DP_PARM picks both the label and the value; when the flag differs between the two sides,
        // the printed label is taken from the first side.
        d.add((r.dpflags & DP_PARM) ? "параметр" : "разделы",
              (r.dpflags & DP_PARM) ? num((long)r.parm()) : parts(r.partition));
        d.add("флаги", hex(r.dpflags));
        for (int m = 0; m < OWN_MSGS; m++)
            d.add(str_format("извещение %d", m + 1), pool(c, r.own_msg[m]));
        d.add("идентификатор", devid_text(r.devid));
    }
}

std::string output_name(int o) {
    // Relays are numbered from 1, and the other outputs restart at 1 after the relays: o = RELAYS
    // gives "Выход ОК 1".
    return o < RELAYS ? str_format("Реле %d", o + 1) : str_format("Выход ОК %d", o + 1 - RELAYS);
}

void describe_outputs(Describer &d) {
    const Configuration &c = d.c;
    const GeneralSettings &g = c.general;
    bool sensor = c.ds1820.lowflag & DS_CONFIGURED;
    for (int o = 0; o < OUTPUTS; o++) {
        // A copy, so the adjustments below change only the description, never the configuration.
        OutputRecord r = c.general.output_table[o];
        // Outputs switched by the temperature sensor lose their programs and partitions,
        // outputs for incoming calls their partitions.
        bool taken = sensor && (o + 1 == c.ds1820.lowrelay || o + 1 == c.ds1820.highrelay);
        if (taken) {
            r.jjflags = 0;
            r.job_on = r.job_alarm = r.job_off = 0;
        }
        if (r.base_type != EMPTY_TYPE && (r.base_type == 7 || taken)) r.partition = 0;
        // Outputs switched by c.keys become plain outputs.
        for (const KeyRecord &k : c.keys) {
            // For a key with KT_OUTPUT, partition holds a 1-based output number, not a partition
            // set.
            if (!k.code || !(k.keytype & KT_OUTPUT) || k.partition != (uint32_t)(o + 1)) continue;
            if (r.base_type == EMPTY_TYPE) r.partition = 0;
            // An empty output, or one left with no partitions, is described as type and base type
            // 6 once a key switches it.
            if (r.base_type == EMPTY_TYPE || !r.partition) r.type = r.base_type = 6;
        }
        if (r.base_type == EMPTY_TYPE) continue;
        d.item_begin(AREA_OUTPUTS, o + 1, output_name(o), str_format("тип %d", r.type));
        d.add("базовый тип", num(r.base_type));
        // Power outputs of expanders keep only the partitions of the expanders' fire loops.
        if (r.base_type != 9)
            d.add("разделы", parts(r.partition));
        else
            d.field++;
        d.add("включение", pool(c, r.job_on));
        d.add("тревога", pool(c, r.job_alarm));
        d.add("выключение", pool(c, r.job_off));
        d.add("флаги", hex(r.jjflags));
    }
    // Sounder and patrol output use fixed items 20 and 21; item 21 has no prefix, so its single
    // value prints as its own capitalised label.
    d.item_begin(AREA_OUTPUTS, 20, "Сирена", "");
    d.add("разделы", parts(g.sound_partition));
    d.add("охранная тревога", pool(c, g.sound_job_alarm));
    d.add("пожарная тревога", pool(c, g.sound_fire_alarm));
    d.add("вызов", pool(c, g.sound_call_alarm));
    d.item_begin(AREA_OUTPUTS, 21, "", "");
    d.add("Выход контроля наряда", num(g.patrol_output));
}

void describe_temperature(Describer &d) {
    const Configuration &c = d.c;
    // Nothing is described when the flag is off, so turning the sensor on or off shows as the
    // "есть" presence line.
    if (!c.general.ds1820_flag) return;
    const Ds1820Record &t = c.ds1820;
    d.item_begin(AREA_TEMPERATURE, 1, "Датчик температуры", "есть");
    d.add("нижняя тревога", num(t.lowalarm));
    d.add("нижний порог", num(t.lowlevel));
    d.add("верхняя тревога", num(t.highalarm));
    d.add("верхний порог", num(t.highlevel));
    d.add("реле нижнего порога", num(t.lowrelay));
    d.add("реле верхнего порога", num(t.highrelay));
    // Bit 7 of each flag byte is left out of the compared value.
    d.add("флаги нижнего порога", hex(t.lowflag & 0x7F));
    d.add("флаги верхнего порога", hex(t.highflag & 0x7F));
    d.add("телефон", pool(c, t.phone));
    for (int i = 0; i < 3; i++)
        d.add(str_format("время %d", i + 1), str_format("%02d:%02d", t.t[i] / 8, t.t[i] % 8 * 10));
    for (int m = 0; m < OWN_MSGS; m++)
        d.add(str_format("извещение %d", m + 1), pool(c, t.own_msg[m]));
    d.add("гистерезис реле", num(t.relay_hyst));
}

// ---- Keys and keypads ------------------------------------------------------------------------

void describe_keys(Describer &d) {
    const Configuration &c = d.c;
    for (int k = 0; k < KEYS; k++) {
        const KeyRecord &r = c.keys[k];
        // A zero code means an empty slot.
        if (!r.code) continue;
        // Slot 0 is the master key; the other keys keep their slot number as both item and label.
        d.item_begin(AREA_KEYS, k, k ? str_format("Ключ %d", k) : std::string("Мастер-ключ"),
                     "есть");
        // The code is a secret: its last two digits tell codes apart.
        d.add("код", str_format("%08X", r.code), str_format("...%02X", r.code & 0xFF));
        d.add("права", hex(r.keytype));
        d.add((r.keytype & KT_OUTPUT) ? "выход" : "разделы",
              (r.keytype & KT_OUTPUT) ? num((long)r.partition) : parts(r.partition));
        d.add("имя", c.key_names.get1(r.name));
    }
}

void describe_keypads(Describer &d) {
    const Configuration &c = d.c;
    for (int i = 0; i < LCD_KEYPADS; i++) {
        const KeypadRecord &k = c.keypads[i];
        // A zero address means the keypad is absent; the label uses the bus address, so i = 2
        // reads "Клавиатура 11".
        if (!k.addr) continue;
        d.item_begin(AREA_KEYPADS, i, str_format("Клавиатура %d", keypad_addresses[i]), "есть");
        d.add("разделы", parts(k.partition));
        d.add("время подсветки", num((long)k.standbytime));
        d.add("тип", num(k.kind));
        // The KBD_FIXED bit is masked out before comparing.
        d.add("флаги", hex(k.kbdflags & (uint16_t)~KBD_FIXED));
    }
}

// ---- Recipients, directions, phones and servers -----------------------------------------------

int chain_length(const Configuration &c, const RecipientRecord &r) {
    // Follows altchan links from lfirst and counts distinct directions; it stops at a number
    // outside 1..DIRECTIONS or at one already seen. E.g. lfirst 2 -> altchan 5 -> altchan 2 gives
    // 2.
    bool seen[DIRECTIONS + 1] = {};
    int n = 0;
    for (int x = r.lfirst; x >= 1 && x <= DIRECTIONS && !seen[x]; x = c.directions[x - 1].altchan) {
        seen[x] = true;
        n++;
    }
    return n;
}

void describe_recipients(Describer &d) {
    const Configuration &c = d.c;
    for (int r = 0; r < RECIPIENTS; r++) {
        const RecipientRecord &rc = c.recipients[r];
        if (!rc.id) continue;
        d.item_begin(AREA_RECIPIENTS, r + 1, str_format("Получатель %d", r + 1), "есть");
        d.add("разделы", parts(rc.partition));
        d.add("группы извещений", str_format("0x%08X", rc.msgfilter));
        d.add("извещения X10", str_format("0x%08X", rc.x10msg));
        d.add("первое направление", num(rc.lfirst));
        // More than one direction makes the delivery mandatory.
        d.add("доставка", hex(rc.delivery | (chain_length(c, rc) > 1 ? 1 : 0)));
    }
    for (int x = 0; x < DIRECTIONS; x++) {
        const DirectionRecord &dr = c.directions[x];
        if (!dr.recipient) continue;
        // Direction items start at 10 and stay apart from recipient items 1..RECIPIENTS only while
        // RECIPIENTS stays below 10.
        d.item_begin(AREA_RECIPIENTS, 10 + x, str_format("Направление %d", x + 1),
                     str_format("получатель %d", dr.recipient));
        d.add("протокол", num(dr.proto));
        d.add("следующее направление", num(dr.altchan));
        d.add("период теста", num(dr.test_period));
        // Network protocols describe eight ports, in pairs of UDP then TCP; list-B phone protocols
        // describe the SMS code; other protocols describe neither.
        if (is_network_proto(dr.proto)) {
            for (int i = 0; i < 4; i++) {
                d.add(str_format("порт UDP %d", i + 1), num(dr.uport[i]));
                d.add(str_format("порт TCP %d", i + 1), num(dr.tport[i]));
            }
        } else if (has_list_b(dr.proto)) {
            d.add("код SMS", num(dr.b.smscode));
        }
    }
}

// A list is one item with no presence line; each entry is a field labelled by its 1-based index,
// so entry 2 reads "<name> 2: ".
void describe_list(Describer &d, int item, const std::string &name, const CSArray &list) {
    d.item_begin(AREA_PHONES, item, name, "");
    for (int i = 0; i < list.count(); i++)
        d.add(num(i + 1), list.get0s(i));
}

void describe_phones(Describer &d) {
    const Configuration &c = d.c;
    for (int x = 0; x < DIRECTIONS; x++) {
        const DirectionRecord &dr = c.directions[x];
        if (!dr.recipient) continue;
        if (is_network_proto(dr.proto)) {
            // Direction x uses item 10 * (x + 1) for its server or phone A list and the next item
            // for phone B, so each direction owns a block of ten items.
            describe_list(d, 10 * (x + 1), str_format("Направление %d: сервер", x + 1),
                          c.server_lists[x]);
        } else if (is_phone_proto(dr.proto)) {
            describe_list(d, 10 * (x + 1), str_format("Направление %d: телефон A", x + 1),
                          c.phone_lists[x][0]);
            if (has_list_b(dr.proto))
                describe_list(d, 10 * (x + 1) + 1, str_format("Направление %d: телефон B", x + 1),
                              c.phone_lists[x][1]);
        }
    }
    // The control phone "ANY" goes to the panel in the factory mode only.
    CSArray control(STRING_POOL_MAX);
    // A filtered copy is described, so the configuration's own list is left untouched.
    for (int i = 0; i < c.ctlphones.count(); i++)
        if (factory_level > 0 || strcmp(c.ctlphones.get0s(i), "ANY") != 0)
            control.add(c.ctlphones.get0s(i));
    describe_list(d, 100, "Телефон управления", control);
    describe_list(d, 101, "Телефон прослушивания", c.tap_phones);
    d.item_begin(AREA_PHONES, 102, "Сервер конфигуратора", "");
    // The first three texts are taken as address and two actions, by fixed position.
    d.add("адрес", c.ecfg_server_texts.get0s(0));
    d.add("действие 1", c.ecfg_server_texts.get0s(1));
    d.add("действие 2", c.ecfg_server_texts.get0s(2));
    d.add("порт", num(c.general.port));
    d.add("период опроса", num(c.general.polltime));
}

void describe_sregs(Describer &d) {
    const Configuration &c = d.c;
    for (int s = 0; s < SREG_SETS; s++) {
        // Set 0 is the phone set and set 1 the GSM set; numeric labels give "S-регистр GSM 0: ".
        d.item_begin(AREA_SREGS, s, s ? "S-регистр GSM" : "S-регистр телефона", "");
        for (int i = 0; i < SREG_COUNT; i++)
            d.add(num(i), num(c.sregs[s][i]));
    }
}

} // namespace

const char *compare_area_title(int area) {
    return area >= 0 && area < AREA_COUNT ? kAreaTitles[area] : "";
}

uint64_t compare_rank(int area, int item, int field) {
    // Area sits in bits 48 and up, item as 32 bits in bits 16..47, and field in the low 16 bits:
    // area 1, item 21, field 3 gives (1<<48)|(21<<16)|3. Sorting by rank therefore sorts by area,
    // then item, then field.
    return (uint64_t)area << 48 | (uint64_t)(uint32_t)item << 16 | (uint16_t)field;
}

int compare_rank_area(uint64_t rank) {
    return (int)(rank >> 48);
}

std::vector<ModelEntry> describe_model(const Configuration &c) {
    // The areas run in CompareArea order over one Describer, so out comes out ordered by area;
    // each function sets its own item before adding.
    Describer d(c);
    describe_general(d);
    describe_loops(d);
    describe_tampers(d);
    describe_outputs(d);
    describe_temperature(d);
    describe_keys(d);
    describe_keypads(d);
    describe_recipients(d);
    describe_phones(d);
    describe_sregs(d);
    return d.out;
}

std::vector<ModelDifference> model_differences(const std::vector<ModelEntry> &first,
                                               const std::vector<ModelEntry> &second) {
    // Joins the two lists by rank; the map's ordering puts each item's presence line (field 0)
    // before its fields, which the missing_item logic below relies on. If a list repeats a rank,
    // its later entry wins.
    std::map<uint64_t, std::pair<const ModelEntry *, const ModelEntry *>> all;
    for (const ModelEntry &e : first)
        all[e.rank].first = &e;
    for (const ModelEntry &e : second)
        all[e.rank].second = &e;
    // Prefers the masked text; an absent entry or an empty value prints as "нет".
    auto shown = [](const ModelEntry *e) {
        if (!e) return std::string("нет");
        const std::string &s = e->shown.empty() ? e->value : e->shown;
        return s.empty() ? std::string("нет") : s;
    };
    std::vector<ModelDifference> out;
    uint64_t missing_item = ~0ull; // an item present on one side only: its fields are not listed
    for (const auto &[rank, pair] : all) {
        auto [a, b] = pair;
        // The rank without its field, i.e. area and item together, so items of different areas
        // never match.
        uint64_t item = rank >> 16;
        if ((rank & 0xFFFF) == 0) {
            // An item that is always there (a list, a block) has no line of its own.
            if ((a ? a : b)->value.empty()) continue;
            // An item present on one side only prints its presence line, for example "Шлейф 5: тип
            // 3 -> нет", and marks the item so that its fields are skipped.
            if (!a || !b) missing_item = item;
        } else if (item == missing_item) {
            continue;
        }
        // Equal values produce no line; the comparison uses value, not the masked text.
        if (a && b && a->value == b->value) continue;
        const ModelEntry *named = a ? a : b;
        // The label comes from the first side when it has the entry, otherwise from the second.
        out.push_back({compare_rank_area(rank), named->label + shown(a) + " -> " + shown(b)});
    }
    return out;
}
