/*
 * Runs the checks that must pass before a configuration is written to the device. write_checks
 * goes through numbered steps over the global tables: general settings, loops, recipients,
 * directions, outputs, tampers, keys and the string pool. It reports problems in the log or in
 * message boxes and returns 1 to refuse the write. Several steps also fix or fill fields of those
 * tables, such as SIM flags, output types, second loops and counter limits, so the tables can
 * change even when the write is refused. Most errors of steps 6 to 12 are counted and refuse the
 * write together at step 13; other failing checks stop at once. for_each_pool_ref visits the
 * fields holding string-pool indexes, which remove_pool_texts renumbers after deleting texts.
 */
#include "device/write_checks.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "device/device.h"
#include "device/device_ui.h"
#include "model/checks.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "model/partitions.h"
#include "base/options.h"
#include "base/log.h"

namespace {

// Protocol classes of the write checks (bit p = protocol p).
constexpr uint32_t bits(std::initializer_list<int> l) {
    uint32_t m = 0;
    for (int p : l)
        m |= 1u << p;
    return m;
}
constexpr uint32_t P_GSM = PROTO_GSM;
constexpr uint32_t P_NETWORK = PROTO_NETWORK;
constexpr uint32_t P_ETHERNET = bits({11, 14});
constexpr uint32_t P_GPRS = bits({3, 12, 13});
constexpr uint32_t P_IP_REQUEST = bits({1, 6});
constexpr uint32_t P_VOICE = bits({2, 8});
// All protocols below PROTOCOLS except 2, 7 and 8, so it shares no bit with P_VOICE (2, 8); step 6
// relies on this when it tests voice against digital protocols.
constexpr uint32_t P_DIGITAL = ((1u << PROTOCOLS) - 1) & ~bits({2, 7, 8});
constexpr uint32_t P_PSTN_PAIR = bits({0, 1});
constexpr uint32_t P_GSM_DIGITAL = bits({5, 6, 10});

// A negative proto or one at or beyond PROTOCOLS is never a member; the && stops before the shift
// for those values.
bool in(uint32_t cls, int proto) {
    return proto >= 0 && proto < PROTOCOLS && (cls >> proto & 1);
}

const char *TITLE_ERRORS = " Есть ошибки! ";

void log_error(const std::string &text) {
    log_line(ATTR_ERROR, "%s", text.c_str());
}

// Box errors stop the user with a message box, while log_error only adds a line; step 6 logs its
// findings so that many problems can be listed before the single refusal box of step 13.
void box_error(const std::vector<std::string> &lines) {
    ui_message(TITLE_ERROR, lines);
}

void box_warning(const std::vector<std::string> &lines) {
    ui_message(TITLE_WARNING, lines);
}

// A phone of the pool that is a real number (not the placeholder "+" of a SIM without one).
bool real_phone(int index) {
    const char *t = pool_text(index);
    // An empty text also counts as no real number.
    return *t && strcmp(t, "+") != 0;
}

// APN sets 0 and 1 belong to SIM-A and SIM-B, as the warnings of step 7 use them.
bool apn_a() {
    return !apn_sets[0].name.empty();
}
bool apn_b() {
    return !apn_sets[1].name.empty();
}

int count_bits(uint32_t v) {
    return std::popcount(v);
}

// A slot whose type is EMPTY_TYPE is unused and is skipped by every loop scan below.
bool loop_configured(const LoopRecord &l) {
    return l.type != EMPTY_TYPE;
}

// The chain of a recipient's directions from lfirst along altchan: direction numbers 1..9,
// each at most once (a chain that runs in a circle or names a number beyond 9 stops there).
std::vector<int> chain_of(const RecipientRecord &r) {
    std::vector<int> chain;
    bool seen[DIRECTIONS + 1] = {};
    // The seen flags stop the walk when a direction repeats, and lfirst 0 gives an empty chain;
    // for example, lfirst 3 with altchan 3→5 and 5→3 gives {3, 5}.
    for (int d = r.lfirst; d >= 1 && d <= DIRECTIONS && !seen[d]; d = log_channel[d - 1].altchan) {
        seen[d] = true;
        chain.push_back(d);
    }
    return chain;
}

// ---- Step 1: outputs switched by the temperature sensor lose their programs ------------
void release_sensor_outputs() {
    // Does nothing unless the sensor is marked configured; low and high relays outside 1..OUTPUTS
    // are skipped, and a relay named twice only collects duplicate indexes, which
    // remove_pool_texts accepts.
    if (!(ds1820.lowflag & DS_CONFIGURED)) return;
    std::vector<int> texts;
    for (int out : {(int)ds1820.lowrelay, (int)ds1820.highrelay}) {
        if (out < 1 || out > OUTPUTS) continue;
        OutputRecord &o = output_table[out - 1];
        for (uint8_t *f : {&o.job_on, &o.job_alarm, &o.job_off}) {
            if (*f) texts.push_back(*f);
        }
        // The output loses its partition and jjflags here; its job fields are zeroed afterwards by
        // the renumbering.
        o.partition = 0;
        o.jjflags = 0;
    }
    remove_pool_texts(texts); // the three indexes become 0 there
}

// ---- Step 4: addressable and radio expanders -------------------------------------------
int check_expander_partitions() {
    const GeneralSettings &g = general_settings;
    if (!g.addressable_loops) return 0;
    for (int b = 1; b <= PANEL_LOOPS; b++) {
        if (!(g.addressable_loops >> (b - 1) & 1)) continue;
        const LoopRecord &lb = loop_table[b];
        if (lb.type == LOOP_TYPE_AURELIO) {
            for (int n = 0; n < LOOP_SLOTS; n++) {
                const LoopRecord &l = loop_table[n];
                // The expander's own slot is skipped; an Aurelio expander reserves its whole
                // partition.
                if (n == b || !loop_configured(l) || l.partition != lb.partition) continue;
                box_error({dev_format("Шлейф %d находится в одном разделе %d", n, l.partition),
                           dev_format("с расширителем QA-3L Aurelio (шлейф %d)", b),
                           "         Это запрещено!"});
                return 1;
            }
        } else if (lb.type == LOOP_TYPE_RADIO || lb.type == LOOP_TYPE_ADDR) {
            // Fire sensors occupy the loop's partition and guard sensors the next one; -1 stands
            // for a sensor class the expander lacks.
            int p1 = lb.num_fire_sensors ? lb.partition : -1;
            int p2 = lb.num_guard_sensors ? lb.partition + 1 : -1;
            for (int n = 0; n < LOOP_SLOTS; n++) {
                const LoopRecord &l = loop_table[n];
                // Slot b+1 is the expander's second loop (see mark_second_loops), so it may share
                // those partitions.
                if (n == b || n == b + 1 || !loop_configured(l)) continue;
                if (l.partition != p1 && l.partition != p2) continue;
                box_error({dev_format("Шлейф %d находится в одном разделе %d с расширителем", n,
                                      l.partition),
                           dev_format("адресных датчиков QR-5/6 или QA-3R (шлейф %d)", b),
                           "         Это запрещено!"});
                return 1;
            }
        }
    }
    // Only loops 1, 3 and 5 are compared, each pair once, and only when both are radio loops whose
    // radio parameters have subtype 20.
    static const int pairs[3][2] = {{1, 3}, {1, 5}, {3, 5}};
    for (auto &p : pairs) {
        const LoopRecord &a = loop_table[p[0]], &b = loop_table[p[1]];
        const RadioParams &ra = g.radio[p[0] - 1], &rb = g.radio[p[1] - 1];
        if (a.type != LOOP_TYPE_RADIO || b.type != LOOP_TYPE_RADIO || ra.subtype != 20 ||
            rb.subtype != 20)
            continue;
        if (ra.net_id == rb.net_id) {
            box_error({dev_format("Расширители QR-5 %u и %u находяся в одной сети", p[0], p[1]),
                       "         Это запрещено!"});
            return 1;
        }
        if (ra.freq_id == rb.freq_id) {
            box_error({dev_format("Расширители QR-5 %u и %u работают на одной частоте", p[0], p[1]),
                       "         Это запрещено!"});
            return 1;
        }
    }
    return 0;
}

// ---- Step 6: recipients and their delivery directions ----------------------------------
struct RecipientScan {
    uint32_t used = 0; // protocols used by every recipient
    int errors = 0;
    bool gprs_apn_reported = false;
    bool optional_delivery = false;
};

// A server word of an Ethernet direction is a numeric IPv4 address.
bool server_numeric(uint32_t word) {
    // Words from 0x1000 up count as numeric without lookup; for_each_pool_ref likewise treats only
    // nonzero words below 0x1000 as pool indexes.
    if (word >= 0x1000) return true;
    uint32_t ip;
    return parse_ipv4(pool_text((int)word), ip);
}

// Walks one recipient's chain, stores each direction's zero-based number, and checks it by
// protocol class. It gathers the protocols used, then checks IP sources, mandatory delivery,
// protocol mix and test periods. It also writes g.gprs_flags, rc.chain_length and rc.delivery.
void check_recipient(int r, RecipientScan &scan) {
    RecipientRecord &rc = recpt[r - 1];
    GeneralSettings &g = general_settings;
    // A recipient without a first direction counts one error and adds nothing to scan.used.
    if (!rc.lfirst) {
        log_error(dev_format("Получатель %d. Нет направлений доставки", r));
        scan.errors++;
        return;
    }
    std::vector<int> chain = chain_of(rc);
    uint32_t used = 0;
    bool with_test = false, without_test = false;
    std::vector<int> no_server; // positions in the chain of network directions without servers
    int network_no_server = 0;
    for (size_t i = 0; i < chain.size(); i++) {
        int d = chain[i];
        DirectionRecord &dr = log_channel[d - 1];
        dr.number = (uint8_t)(d - 1);
        // A bad protocol adds an error but neither a used bit nor a serverless entry; it still
        // counts in chain.size(), which affects the all-serverless test below.
        if (dr.proto >= PROTOCOLS) {
            log_error(dev_format("Получатель %d. Направление %d. Ошибочный протокол", r, d));
            scan.errors++;
            continue;
        }
        used |= 1u << dr.proto;
        (dr.test_period ? with_test : without_test) = true;
        // At most four server words are examined, the same limit for_each_pool_ref uses.
        int servers = dr.lista_count < 4 ? dr.lista_count : 4;
        if (in(P_NETWORK, dr.proto)) {
            // With both DNS servers zero and eth_ip set, each server given as a name instead of a
            // numeric IPv4 address adds its own error, so one direction can add up to four.
            if (in(P_ETHERNET, dr.proto) && !g.eth_dns1 && !g.eth_dns2 && g.eth_ip) {
                for (int s = 0; s < servers; s++) {
                    if (server_numeric(dr.servers[s])) continue;
                    log_error(
                        dev_format("Получатель %d. НД Ethernet. DHCP выключен. Нужен DNS", r));
                    scan.errors++;
                }
            } else if (in(P_GPRS, dr.proto) && !apn_a() && !apn_b() && !scan.gprs_apn_reported) {
                log_error(dev_format("Получатель %d. Есть GPRS, но APN отсутствует", r));
                scan.errors++;
                scan.gprs_apn_reported = true;
            }
            if (servers == 0) {
                no_server.push_back((int)i);
                network_no_server++;
            }
        } else if (is_phone_proto(dr.proto)) {
            if (!dr.lista_count) {
                log_error(dev_format("Получатель %d. Нет телефонов в направлении %d", r, d));
                scan.errors++;
            } else if (in(P_GSM, dr.proto)) {
                g.gprs_flags |= 1;
                if (has_list_b(dr.proto) && dr.b.listb_count) g.gprs_flags |= 2;
            }
        }
    }
    // IP of GPRS/Ethernet directions without servers comes from an IP-request direction
    // next to them in the chain.
    if (network_no_server && network_no_server == (int)chain.size()) {
        log_error(dev_format("Получатель %d. Нет протокола получения IP для GPRS/Ethernet", r));
        scan.errors++;
    } else {
        for (int i : no_server) {
            auto ip_request = [&](int j) {
                return j >= 0 && j < (int)chain.size() &&
                       in(P_IP_REQUEST, log_channel[chain[j] - 1].proto);
            };
            if (ip_request(i + 1) || ip_request(i - 1)) continue;
            log_error(dev_format(
                "Получатель %d. IP = 0! Добавьте протокол Lum-M или Lum-T для запроса IP", r));
            scan.errors++;
            break;
        }
    }
    rc.chain_length = (uint8_t)chain.size();
    // A chain of two or more directions gets delivery bit 0 forced on; this is logged as a normal
    // line, not an error.
    if (chain.size() > 1 && !(rc.delivery & 1)) {
        rc.delivery |= 1;
        log_line(ATTR_NORMAL, "У получ.%d более одного протокола. Установлена обяз.доставка", r);
    }
    // After forcing, only recipients with one direction, or with a chain cut short, can remain
    // optional.
    if (!(rc.delivery & 1)) scan.optional_delivery = true;
    // Protocol mix.
    bool bad_mix = false;
    // Three rules: voice with any digital protocol; both protocols 0 and 1; more than one of 5, 6
    // and 10. Each broken rule logs a line, but the recipient adds one error in total after its
    // used protocols are listed by name.
    if ((used & P_VOICE) && (used & P_DIGITAL)) {
        log_error(
            dev_format("Получ.%d. Речевые извещения не совместимы с цифровыми протоколами", r));
        bad_mix = true;
    }
    if ((used & P_PSTN_PAIR) == P_PSTN_PAIR) {
        log_error(
            dev_format("Получ.%d. В ТфОП можно использовать только один цифровой протокол", r));
        bad_mix = true;
    }
    if (count_bits(used & P_GSM_DIGITAL) > 1) {
        log_error(dev_format(
            "Получ.%d. В GSM можно использовать только один цифровой протокол + GPRS", r));
        bad_mix = true;
    }
    if (bad_mix) {
        for (int p = 0; p < PROTOCOLS; p++) {
            if (!(used >> p & 1)) continue;
            const char *name = desc_name(proto_types, p);
            if (name)
                log_line(ATTR_ERROR, "%s", name);
            else
                log_line(ATTR_ERROR, "Ошибка! У протокола %X нет описания", p);
        }
        log_error(dev_format("Получатель %d. Есть несовместимые протоколы!", r));
        scan.errors++;
    }
    // Test messages that stop at a reserve direction.
    if (factory_level >= 3 && scan.errors == 0 && !test_period_warning_shown && with_test &&
        without_test) {
        std::string list;
        for (int d : chain) {
            const DirectionRecord &dr = log_channel[d - 1];
            if (dr.test_period) continue;
            if (!list.empty()) list += ", ";
            const char *name = desc_name(proto_types, dr.proto);
            list += name ? dev_format("%d (%s)", d, name) : dev_format("%d", d);
        }
        box_warning({dev_format("Извещение ТЕСТ не будет передаваться получателю %d", r),
                     "при переходе на НД " + list});
    }
    // The recipient's protocols join the total even when it had errors.
    scan.used |= used;
}

// ---- Step 8: SIM reach of each recipient ------------------------------------------------
int check_sim_reach(int r) {
    const GeneralSettings &g = general_settings;
    // True only when step 7 reduced the flags to exactly 2, that is when bit 1 was set by APN-B or
    // by a GSM direction with a B list.
    bool sim_b = g.gprs_flags == 2;
    int value = 0, gsm_dirs = 0, last_gsm = 0;
    for (int d : chain_of(recpt[r - 1])) {
        const DirectionRecord &dr = log_channel[d - 1];
        if (!in(P_GSM, dr.proto)) continue;
        gsm_dirs++;
        last_gsm = d;
        if (in(P_GPRS, dr.proto)) {
            if (apn_a() && apn_b())
                value |= 3;
            else if (apn_a())
                value |= sim_b ? 9 : 1;
            else if (apn_b())
                value |= sim_b ? 6 : 2;
        } else {
            bool real_a = dr.lista_count && real_phone(dr.lista_first);
            // A direction without a real first number on list A can only be marked unusable on
            // SIM-A.
            value |= real_a ? 1 : 4;
            bool list_b = has_list_b(dr.proto) && dr.b.listb_count;
            if (!list_b) {
                // Without a B list, a real A number also covers SIM-B once SIM-B is in use.
                if (real_a && sim_b) value |= 2;
            } else {
                value |= real_phone(dr.b.listb_first) ? 2 : 8;
            }
        }
    }
    std::vector<std::string> lines;
    switch (value) {
    case 2:
        lines = {"Указаны телефоны только для SIM-B.", "Это запрещено."};
        break;
    case 4:
    case 8:
    case 12:
        lines = {"В направлениях доставки GSM, не задан", "ни один реальный номер телефона."};
        break;
    case 5:
    case 10:
        lines = {"Есть направления доставки GSM, которые невозможно",
                 "использовать, так как для них не задан ни один", "реальный номер телефона."};
        break;
    case 6:
    case 9:
    case 13:
    case 14:
        lines = {"Протоколы GSM работают только на одной из SIM-карт.",
                 "Это может заблокировать доставку извещений получа-",
                 "телю при работе с другой SIM-картой."};
        break;
    default:
        return 0;
    }
    // The title names the direction only when the recipient has exactly one GSM direction.
    std::string title = gsm_dirs == 1
                            ? dev_format(" Ошибка! Получатель %d, НД %u ", r, (unsigned)last_gsm)
                            : dev_format(" Ошибка! Получатель %d ", r);
    ui_message(title, lines);
    return 1;
}

// ---- Step 10: tampers -------------------------------------------------------------------
int check_tampers() {
    GeneralSettings &g = general_settings;
    int errors = 0;
    g.tamper_tap_phones = 0;
    g.tamper_b8 = 0;
    // At most one entry per tamper is added, so TAMPERS slots suffice.
    int network[TAMPERS], n_network = 0;
    bool has8 = false, has9 = false;
    for (int t = 1; t <= TAMPERS; t++) {
        const TamperRecord &tp = dpin[t - 1];
        int base = tp.base_type;
        if ((base == 8 || base == 9) && !g.tap_phones_count) {
            log_error("Есть звонковый тампер, но нет телефона прослушки");
            return 1;
        }
        if (base == 9 && tp.parm() > g.tap_phones_count) {
            log_error(dev_format("Есть звонковый тампер %u, но нет телефона прослушки",
                                 (unsigned)tp.parm()));
            return 1;
        }
        if (base == 9) {
            // Only parameters 1..8 map onto the eight bits; parameter p sets bit p-1.
            if (tp.parm() >= 1 && tp.parm() <= 8)
                g.tamper_tap_phones |= (uint8_t)(1u << (tp.parm() - 1));
            has9 = true;
        }
        if (base == 8) {
            g.tamper_b8 = (uint8_t)t;
            has8 = true;
        }
        if (base == 1) network[n_network++] = t;
    }
    if (n_network > 1) {
        box_error({"Разрешен ТОЛЬКО ОДИН тампер контроля сети!",
                   dev_format("У Вас тамперы контроля сети: %d и %d", network[0], network[1])});
        errors++;
    }
    if (has9 && !has8) {
        // Names a base type by the descriptor of the first type record with that base, or an empty
        // text when none exists.
        auto type_text = [](int base) -> std::string {
            for (int ty = 0; ty < TYPE_RECORDS; ty++) {
                const TamperType *tt = tamper_type(ty);
                if (tt && tt->base_type == base) {
                    const char *n = desc_name(dpins_types, ty);
                    return n ? n : "";
                }
            }
            return "";
        };
        log_error(dev_format("Есть тампер \"%s\", но нет \"%s\"", type_text(9).c_str(),
                             type_text(8).c_str()));
        errors++;
    }
    return errors;
}

// ---- Step 11: keys that drive outputs ---------------------------------------------------
int check_key_outputs() {
    int errors = 0;
    for (int k = 0; k < KEYS; k++) {
        const KeyRecord &key = keys[k];
        if (!key.code || !(key.keytype & KT_OUTPUT)) continue;
        uint32_t out = key.partition;
        if (out < 1 || out > OUTPUTS) {
            box_error({dev_format("Хозорган %d ошибочный номер реле %d", k + 1, (int)out)});
            errors++;
            continue;
        }
        OutputRecord &o = output_table[out - 1];
        if (o.base_type == EMPTY_TYPE) {
            o.type = o.base_type = 6;
            o.partition = 0;
        } else if (o.base_type != 6 && o.partition) {
            std::string first =
                out <= RELAYS ? dev_format("Хозорган %d реле %d", k + 1, (int)out)
                              : dev_format("Хозорган %d выход ОК %d", k + 1, (int)out - RELAYS);
            box_error({first, "должны быть общего типа", "и не могут быть связаны с разделами"});
            errors++;
        } else if (o.base_type != 6) {
            o.type = o.base_type = 6;
        }
    }
    return errors;
}

// ---- Steps 14..20: loops, expanders and partitions --------------------------------------
struct LoopScan {
    partition_set loop_parts = 0;    // partitions of loops other than types 1 and 7
    int highest_part = 0;            // highest partition used by loops
    partition_set fire_expander = 0; // partitions of fire loops (type 6) of expanders
};

// Counts configured loops; slots 10 and up belong to expander group n/10. Each used group clears
// bit group-1 of free_pos, starting from 0x3F; for example, slot 23 turns 0x3F into 0x3D. A notify
// panel loop n clears bit n-1. The count and free positions are stored before the limit checks, so
// they are set even when this returns 1.
int check_loops(LoopScan &ls, int *loops_out) {
    GeneralSettings &g = general_settings;
    uint8_t free_pos = 0x3F;
    bool bus = false, wired = false;
    int loops = 0;
    for (int n = 0; n < LOOP_SLOTS; n++) {
        const LoopRecord &l = loop_table[n];
        if (!loop_configured(l)) continue;
        loops++;
        if (n > 9) {
            free_pos &= (uint8_t) ~(1u << (n / 10 - 1));
            (l.flags & LF_ONBUS ? bus : wired) = true;
        }
        if (l.type == LOOP_TYPE_NOTIFY && n >= 1 && n <= PANEL_LOOPS)
            free_pos &= (uint8_t) ~(1u << (n - 1));
        if (l.type != 1 && l.type != LOOP_TYPE_TECH && l.partition >= 1 &&
            l.partition <= PARTITIONS) {
            ls.loop_parts |= 1u << (l.partition - 1);
            if (l.partition > ls.highest_part) ls.highest_part = l.partition;
        }
    }
    g.free_expander_positions = free_pos;
    *loops_out = loops;
    if (loops > MAX_LOOPS) {
        box_error({dev_format("Число шлейфов в конфигурации %d", loops),
                   "превышает максимально допустимое.", "Такая конфигурация не может быть",
                   "записана в устройство!"});
        return 1;
    }
    if (bus && wired) {
        box_error({"Подключены и шинный (QB-7), и обычный расширитель (QW-4)!",
                   "Такая конфигурация не может быть записана в устройство!"});
        return 1;
    }
    return 0;
}

// Multi-number check A: with a hexadecimal device number the number of a partition must
// not contain the digit A.
int check_multinumber_a(const LoopScan &ls) {
    const GeneralSettings &g = general_settings;
    if (!(g.flags_c & FC_HEX_ID) || !(g.multipanel & 0x80)) return 0;
    for (int r = 1; r <= RECIPIENTS; r++) {
        const RecipientRecord &rc = recpt[r - 1];
        if (!rc.id || !(g.multipanel >> (r - 1) & 1)) continue;
        for (int p = 2; p <= PARTITIONS; p++) {
            uint32_t bit = 1u << (p - 1);
            if (!(rc.partition & bit) || !(ls.loop_parts & bit)) continue;
            std::string hex = dev_format("%04X", (unsigned)(g.id + p - 1));
            if (hex.find('A') == std::string::npos) continue;
            box_error({dev_format("Получатель %d", r),
                       dev_format("Мультиномер раздела %d нарушает", p),
                       "правила нумерации Ademco (содержит A)"});
            return 1;
        }
    }
    return 0;
}

// The second loops of radio and addressable expanders, and the expander-loop count.
void mark_second_loops() {
    GeneralSettings &g = general_settings;
    int n = g.loop_count;
    int expander_loops = 0;
    for (int i = 0; i < n; i++) {
        LoopRecord &l = packed_loops[i];
        if (l.id > PANEL_LOOPS) continue;
        if (l.type == LOOP_TYPE_AURELIO || l.type == LOOP_TYPE_RADIO || l.type == LOOP_TYPE_ADDR)
            expander_loops++;
        if ((l.type == LOOP_TYPE_RADIO || l.type == LOOP_TYPE_ADDR) && i + 1 < n &&
            packed_loops[i + 1].id == l.id + 1) {
            LoopRecord &second = packed_loops[i + 1];
            second.num_guard_sensors = l.num_guard_sensors;
            second.type = l.type == LOOP_TYPE_RADIO ? LOOP_TYPE_RADIO_2ND : LOOP_TYPE_ADDR_2ND;
            second.num_fire_sensors = 0;
            i++; // the second loop is not a panel expander of its own
        }
    }
    g.expander_loop_count = (uint8_t)expander_loops;
}

// Class marks of the partitions of packed loops: 1 disarmable, 2 never disarmed.
int mark_partition_classes(partition_set &class1, partition_set &class2, LoopScan &ls) {
    for (int i = 0; i < general_settings.loop_count; i++) {
        const LoopRecord &l = packed_loops[i];
        if (l.partition > PARTITIONS) {
            box_error({dev_format("Ошибочный раздел %d у шлейфа %d?", l.partition, l.id)});
            return 1;
        }
        if (l.partition == 0) continue; // a loop outside the partitions marks none
        uint32_t bit = 1u << (l.partition - 1);
        switch (l.type) {
        case 2:
        case 3:
        case 10:
            class1 |= bit;
            break;
        case LOOP_TYPE_RADIO_2ND:
        case LOOP_TYPE_ADDR_2ND:
            if (l.num_guard_sensors) class1 |= bit;
            break;
        case 4:
        case 5:
        case 6:
        case LOOP_TYPE_NOTIFY:
        case LOOP_TYPE_AURELIO:
            class2 |= bit;
            break;
        case LOOP_TYPE_RADIO:
        case LOOP_TYPE_ADDR:
            if (l.num_fire_sensors) class2 |= bit;
            break;
        default:
            break;
        }
        // Type-6 loops with ids above 9 are expander fire loops; check_power_outputs uses their
        // partitions.
        if (l.type == 6 && l.id > 9) ls.fire_expander |= bit;
    }
    return 0;
}

// Outputs that power expanders (base type 9).
int check_power_outputs(const LoopScan &ls) {
    uint8_t powered = 0;
    for (auto &o : output_table) {
        if (o.base_type != 9) continue;
        o.partition &= ls.fire_expander;
        uint8_t groups = 0;
        for (int n = 10; n < LOOP_SLOTS; n++) {
            const LoopRecord &l = loop_table[n];
            if (!loop_configured(l) || l.partition < 1 || l.partition > PARTITIONS) continue;
            if (o.partition >> (l.partition - 1) & 1) groups |= (uint8_t)(1u << (n / 10 - 1));
        }
        o.expander_groups = groups;
        powered |= groups;
    }
    bool bad = false;
    for (int grp = 1; grp <= 5; grp++) {
        if (!(powered >> (grp - 1) & 1)) continue;
        for (int n = grp * 10; n < grp * 10 + 10; n++) {
            const LoopRecord &l = loop_table[n];
            if (!loop_configured(l) || l.type == 6) continue;
            box_error({dev_format("К расширителю %u, питаемому от реле,", (unsigned)grp),
                       dev_format("подключен не пожарный шлейф %u.", (unsigned)n),
                       "Это запрещено!"});
            bad = true;
        }
    }
    return bad ? 1 : 0;
}

// Multi-number check B: every partition number of a multi-number recipient must exist.
int check_multinumber_b(const LoopScan &ls) {
    const GeneralSettings &g = general_settings;
    if (!g.multipanel) return 0;
    for (int r = 1; r <= RECIPIENTS; r++) {
        const RecipientRecord &rc = recpt[r - 1];
        if (!rc.id || !((g.multipanel & 1) || (g.multipanel >> r & 1))) continue;
        if (g.flags_c & FC_HEX_ID) {
            // Stops as soon as the recipient has no partition at bit k or above.
            for (int k = 0; k < ls.highest_part && (rc.partition >> k) != 0; k++) {
                unsigned number = g.id + k;
                if (number <= 0xFFFF && dev_format("%04X", number).find('A') == std::string::npos)
                    continue;
                box_error({dev_format("Получатель %d. Включен мультиномер, но", r),
                           dev_format("у раздела %d номер %X(hex) недопустим", k + 1, number)});
                return 1;
            }
        } else {
            int highest = 32 - std::countl_zero(rc.partition & ALL_PARTITIONS);
            if (highest && g.id + highest > 10000) {
                box_error(
                    {dev_format("Получатель %d. Включен мультиномер, но", r),
                     dev_format("у раздела %d номер %d недопустим", highest, g.id + highest - 1)});
                return 1;
            }
        }
    }
    return 0;
}

} // namespace

// Calls visit on each byte field it knows to hold a string-pool index. It calls visit_server on
// the nonzero server words below 0x1000 of network directions. Only directions bound to a
// recipient, configured loops and the heads of phone lists are visited. A new field holding a pool
// index must be added here, or remove_pool_texts leaves it pointing at another text.
void for_each_pool_ref(const std::function<void(uint8_t &)> &visit,
                       const std::function<void(uint32_t &)> &visit_server) {
    GeneralSettings &g = general_settings;
    for (int s = 0; s < 2; s++)
        visit(g.apn_name[s]), visit(g.apn_user[s]), visit(g.apn_pass[s]);
    visit(g.apn3_name), visit(g.apn3_user), visit(g.apn3_pass);
    visit(g.gprs_dns1), visit(g.gprs_dns2);
    visit(g.ussd_req[0]), visit(g.ussd_req[1]);
    for (auto &o : output_table)
        visit(o.job_on), visit(o.job_alarm), visit(o.job_off);
    visit(g.sound_job_alarm), visit(g.sound_fire_alarm), visit(g.sound_call_alarm);
    for (auto &d : log_channel) {
        if (!d.recipient) continue;
        if (is_network_proto(d.proto)) {
            for (int s = 0; s < 4 && s < d.lista_count; s++) {
                if (d.servers[s] && d.servers[s] < 0x1000) visit_server(d.servers[s]);
            }
        } else if (is_phone_proto(d.proto)) {
            if (d.lista_count) visit(d.lista_first);
            if (has_list_b(d.proto) && d.b.listb_count) visit(d.b.listb_first);
        }
    }
    visit(ds1820.phone);
    visit(g.ecfg_server_ip), visit(g.ecfg_act[0]), visit(g.ecfg_act[1]);
    for (auto &l : loop_table) {
        if (l.type != EMPTY_TYPE)
            for (auto &m : l.own_msg)
                visit(m);
    }
    for (auto &t : dpin)
        for (auto &m : t.own_msg)
            visit(m);
    for (auto &x : x10dev)
        for (auto &m : x.own_msg)
            visit(m);
    for (auto &m : ds1820.own_msg)
        visit(m);
    if (g.tap_phones_count) visit(g.tap_phones_first);
    if (g.ctlphones_count) visit(g.ctlphones_first);
}

// Indexes are 1-based; those outside 1..count are ignored and duplicates do no harm. Surviving
// nonempty slots get consecutive new indexes, and removed or empty ones map to 0. For example,
// with count 4, index 2 removed and slot 3 empty: 1→1, 4→2, and 2 and 3 become 0. References are
// rewritten first, while get0 still sees the old slots; the texts are freed and the pool compacted
// afterwards.
void remove_pool_texts(const std::vector<int> &indexes) {
    int count = string_pool.count();
    std::vector<bool> removed(count + 1, false);
    for (int i : indexes) {
        if (i >= 1 && i <= count) removed[i] = true;
    }
    // New index of every old one: texts keep their order, removed and empty slots vanish.
    std::vector<int> remap(count + 1, 0);
    int next = 0;
    for (int i = 1; i <= count; i++) {
        if (removed[i]) continue;
        if (string_pool.get0(i - 1)) remap[i] = ++next;
    }
    // remap[0] is 0, so a zero reference stays zero, and an index beyond count also becomes 0.
    auto apply = [&](uint8_t &ref) { ref = ref <= count ? (uint8_t)remap[ref] : 0; };
    auto apply_server = [&](uint32_t &word) {
        word = (int)word <= count ? (uint32_t)remap[word] : 0;
    };
    for_each_pool_ref(apply, apply_server);
    for (int i = 1; i <= count; i++) {
        if (removed[i]) string_pool.free1(i);
    }
    string_pool.compact();
}

// Returns 0 to allow the write and 1 to refuse it. When report is null, the results go to a local
// object and are dropped; the report is reset first either way.
int write_checks(WriteCheckReport *report) {
    trace_point("write_checks", 0);
    GeneralSettings &g = general_settings;
    WriteCheckReport local;
    WriteCheckReport &rep = report ? *report : local;
    rep = WriteCheckReport{};

    // 1. Outputs switched by the temperature sensor.
    release_sensor_outputs();

    // 2. The string pool.
    string_pool.compact();
    // Measured after compaction, so the texts freed in step 1 no longer count.
    int strings = string_pool.count(), bytes = string_pool.total_size();
    if (strings > STRING_POOL_MAX) {
        log_line(ATTR_ERROR, "Общее число строк %d, допустимо 255.", strings);
        box_error({"Число строк больше допустимого.", "Запись конфигурации прекращена"});
        return 1;
    }
    if (bytes > STRING_POOL_BYTES) {
        log_line(ATTR_ERROR, "Общая длина строк %d превышает %d байт", bytes, STRING_POOL_BYTES);
        box_error({"Длина строк больше допустимой.", "Запись конфигурации прекращена"});
        return 1;
    }
    // Stored only after both limits pass.
    g.string_count = (uint16_t)strings;
    g.string_bytes = (uint16_t)bytes;

    // 3. Key names.
    int name_bytes = key_names.total_size();
    if (name_bytes > KEY_NAMES_BYTES) {
        log_line(ATTR_ERROR, "Общая длина названий хозорганов %d превышает %d байт", name_bytes,
                 KEY_NAMES_BYTES);
        box_error({"Сумма длин названий больше допустимой.", "Запись конфигурации прекращена"});
        return 1;
    }

    // 4. Addressable and radio expanders.
    if (check_expander_partitions()) return 1;

    // 5. Partition sets; their findings are warnings (logged by the re-check itself).
    rebuild2bits(true);

    // 6. Recipients; the SIM usage starts with the APN bits.
    g.gprs_flags = (uint8_t)((apn_a() ? 1 : 0) | (apn_b() ? 2 : 0));
    // The SIM usage starts as bit 0 for APN-A and bit 1 for APN-B; check_recipient adds the GSM
    // phone bits.
    RecipientScan scan;
    for (int r = 1; r <= RECIPIENTS; r++) {
        if (recpt[r - 1].id) check_recipient(r, scan);
    }
    rep.optional_delivery = scan.optional_delivery;

    // 7. SIM usage; GPRS needs an access point.
    g.gprs_flags = g.gprs_flags & 2 ? 2 : g.gprs_flags & 1 ? 1 : g.tap_phones_count ? 1 : 0;
    // GPRS without any APN refuses at once; one missing APN only warns which SIM cannot use GPRS.
    if (scan.used & P_GPRS) {
        if (!apn_a() && !apn_b()) {
            box_error(
                {"Для протокола GPRS необходимо задать", "хотя бы одно APN (имя точки доступа)"});
            return 1;
        }
        if (apn_a() && !apn_b())
            box_warning({"GPRS может работать только на SIM-A.",
                         "На SIM-B GPRS НЕ БУДЕТ ИСПОЛЬЗОВАТЬСЯ!!!"});
        else if (apn_b() && !apn_a())
            box_warning({"GPRS может работать только на SIM-B.",
                         "На SIM-A GPRS НЕ БУДЕТ ИСПОЛЬЗОВАТЬСЯ!!!"});
    }

    // 8. Each recipient must be reachable over both SIM cards.
    if (scan.errors == 0) {
        // Runs only when step 6 found no errors, for recipients with an id and a first direction.
        for (int r = 1; r <= RECIPIENTS; r++) {
            if (recpt[r - 1].id && recpt[r - 1].lfirst) scan.errors += check_sim_reach(r);
        }
    }

    // 9. Configurator server and the service use of GSM.
    bool ecfg = *ecfg_server_texts.get0s(0) != 0;
    if (ecfg && !apn_a() && !apn_b()) {
        log_error("Не задан APN для доступа к серверу конфигуратора (GPRS)");
        scan.errors++;
    }
    if (!(scan.used & P_GSM) && (ecfg || g.ctlphones_count || g.tap_phones_count))
        box_warning(
            {"Канал GSM используется только для служебных", "целей - управление или прослушка."});

    // 10. Tampers; 11. keys that drive outputs.
    scan.errors += check_tampers();
    scan.errors += check_key_outputs();

    // 12. Outputs for incoming voice calls need a phone for them.
    if (!g.loudmask) {
        for (int o = 0; o < RELAYS; o++) {
            if (output_table[o].base_type != 7) continue;
            box_warning({dev_format("Есть реле %d входящего голосового звонка,", o + 1),
                         "но нет телефона для голосовой связи"});
            break;
        }
        for (int o = RELAYS; o < OUTPUTS; o++) {
            if (output_table[o].base_type != 7) continue;
            box_warning({dev_format("Есть выход %d входящего голосового звонка,", o + 1 - RELAYS),
                         "но нет телефона для голосовой связи"});
            break;
        }
    }

    // 13. Any error refuses the write.
    rep.errors = scan.errors;
    if (scan.errors) {
        ui_message(TITLE_ERRORS, {"Конфигурация не может быть записана в устройство!"});
        return 1;
    }
    if (scan.optional_delivery)
        box_warning({"Вы записываете конфигурацию, в которой есть",
                     "получатели с необязательной доставкой!"});

    // 14. Loops and expanders.
    LoopScan ls;
    // rep.loops is filled even when this check refuses the write.
    if (check_loops(ls, &rep.loops)) return 1;
    // 15. Multi-number check A.
    if (check_multinumber_a(ls)) return 1;
    // 16. Second loops of expanders.
    mark_second_loops();
    // 17. Partition classes.
    partition_set class1 = 0, class2 = 0;
    if (mark_partition_classes(class1, class2, ls)) return 1;
    // 18. Outputs that power expanders.
    if (check_power_outputs(ls)) return 1;
    // 19. Multi-number check B.
    if (check_multinumber_b(ls)) return 1;
    // 20. Disarmable and never-disarmed loops in one partition.
    if (partition_set both = class1 & class2) {
        std::string line = "В разделах ";
        for (int p = 1; p <= PARTITIONS; p++) {
            if (!(both >> (p - 1) & 1)) continue;
            if (line.back() != ' ') line += ",";
            line += std::to_string(p);
        }
        box_error({line, "присутствуют и снимаемые,", "и не снимаемые с охраны шлейфы.",
                   "Такая конфигурация не может быть", "записана в устройство!"});
        return 1;
    }
    // 21. Figures for the expert.
    if (expert_level >= 3) {
        std::string a = dev_format("Размер строк %d", g.string_bytes);
        std::string b = dev_format("Биты ключей питания %04X", g.free_expander_positions);
        log_line(ATTR_NORMAL, "%s", a.c_str());
        log_line(ATTR_NORMAL, "%s", b.c_str());
        ui_message("Info", {a, b});
    }
    // 22. X10 modules.
    int x10 = 0;
    // X10 modules count only when their types are known, among the first x10_count slots up to
    // X10_SLOTS.
    if (x10_known_types) {
        for (int i = 0; i < x10_count && i < X10_SLOTS; i++)
            x10 += x10dev[i].type != EMPTY_TYPE;
    }
    if (x10) {
        g.x10_count = (uint8_t)x10;
        // With X10 devices present, tampers 3 and 4 (dpin[2] and dpin[3]) must be empty.
        if (dpin[2].base_type != EMPTY_TYPE || dpin[3].base_type != EMPTY_TYPE) {
            box_error(
                {"Тамперы 3 и 4 не могут использоваться,", "т.к. подключены устройства X10."});
            return 1;
        }
    } else {
        g.x10_count = 0;
        // Without X10 devices, house codes below 'I' are cleared and others are kept.
        if (g.x10_house < 'I') g.x10_house = 0;
    }
    // 23. Limits of the call counters.
    if (!g.max_csd_per_seanse || g.max_csd_per_seanse > 100) g.max_csd_per_seanse = 100;
    if (!g.max_ademco_per_seanse || g.max_ademco_per_seanse > 100) g.max_ademco_per_seanse = 100;
    if (!g.max_voice_per_seanse || g.max_voice_per_seanse > 10) g.max_voice_per_seanse = 10;
    trace_point("write_checks end", 0);
    return 0;
}
