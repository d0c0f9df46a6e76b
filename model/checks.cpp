#include "model/checks.h"

#include <cstdio>
#include <vector>

#include "model/config.h"
#include "base/options.h"
#include "base/log.h"

namespace {

// The non-empty texts of a list, in order.
std::vector<std::string> texts_of(const CSArray &list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); i++) {
        const char *t = list.get0(i);
        if (t && *t) out.emplace_back(t);
    }
    return out;
}

void fill_list(CSArray &list, const std::vector<std::string> &texts) {
    list.clear();
    for (auto &t : texts)
        list.add(t);
}

// Fills a list from a run of pool positions first .. first + count - 1 (empty texts skipped).
void list_from_run(CSArray &list, int first, int count) {
    list.clear();
    for (int i = 0; i < count; i++) {
        const char *t = string_pool.get1(first + i);
        if (*t) list.add(t);
    }
}

// Builds the new pool. The first pass (apply false) only counts the texts; the second pass
// stores every new index into the model. References are read from the old pool, which stays
// in place until the end.
class PoolBuilder {
public:
    explicit PoolBuilder(bool apply) : apply_(apply) {}

    int count() const { return pool_.count(); }

    uint8_t add(std::string_view text) {
        if (text.empty()) return 0;
        int i = pool_.add(text);
        return i <= STRING_POOL_MAX ? (uint8_t)i : 0; // the first pass may count beyond
    }
    template <class T>
    void set(T &field, T value) {
        if (apply_) field = value;
    }
    // Re-adds the text of an old pool index and gives the field its new index.
    void ref(uint8_t &field) { set(field, add(string_pool.get1(field))); }
    void refs(uint8_t *fields, int n) {
        for (int i = 0; i < n; i++)
            ref(fields[i]);
    }
    void zero(uint8_t *fields, int n) {
        for (int i = 0; i < n; i++)
            set(fields[i], (uint8_t)0);
    }
    // Adds a run of texts; returns the first index (the next pool position).
    uint8_t add_run(const std::vector<std::string> &texts) {
        int first = pool_.count() + 1;
        for (auto &t : texts)
            add(t);
        return first <= STRING_POOL_MAX ? (uint8_t)first : 0;
    }
    // Adds a run and stores its first index and count; the list is compacted too.
    void run(CSArray &list, std::vector<std::string> texts, uint8_t &first, uint8_t &count) {
        uint8_t f = add_run(texts);
        set(count, (uint8_t)texts.size());
        set(first, texts.empty() ? (uint8_t)0 : f);
        if (apply_) fill_list(list, texts);
    }
    bool apply() const { return apply_; }
    CSArray &pool() { return pool_; }

private:
    bool apply_;
    CSArray pool_;
};

void build_pool(PoolBuilder &b) {
    GeneralSettings &g = general_settings;
    // 2. GPRS access points of SIM A and SIM B.
    for (int s = 0; s < 2; s++) {
        const ApnSet &a = apn_sets[s];
        uint8_t name = b.add(a.name);
        b.set(g.apn_name[s], name);
        b.set(g.apn_user[s], name ? b.add(a.user) : (uint8_t)0);
        b.set(g.apn_pass[s], name ? b.add(a.pass) : (uint8_t)0);
    }
    // 3. The third access point.
    uint8_t apn3 = kazakh_style ? b.add(apn_sets[2].name) : 0;
    b.set(g.apn3_name, apn3);
    b.set(g.apn3_user, apn3 ? b.add(apn_sets[2].user) : (uint8_t)0);
    b.set(g.apn3_pass, apn3 ? b.add(apn_sets[2].pass) : (uint8_t)0);
    // 4. GPRS DNS names; USSD request texts.
    b.ref(g.gprs_dns1);
    b.ref(g.gprs_dns2);
    b.refs(g.ussd_req, 2);
    // 5. Output programs.
    for (auto &o : output_table) {
        if (o.base_type == EMPTY_TYPE) {
            b.set(o.job_on, (uint8_t)0), b.set(o.job_off, (uint8_t)0),
                b.set(o.job_alarm, (uint8_t)0);
            continue;
        }
        b.ref(o.job_on);
        b.ref(o.job_off);
        b.ref(o.job_alarm);
    }
    // 6. Sounder programs.
    b.ref(g.sound_job_alarm);
    b.ref(g.sound_fire_alarm);
    b.ref(g.sound_call_alarm);
    // 7. Control phones "ANY" only in the factory mode.
    std::vector<std::string> ctl = texts_of(ctlphones);
    if (factory_level <= 0) std::erase(ctl, std::string("ANY"));
    // 8. Delivery directions.
    for (int d = 0; d < DIRECTIONS; d++) {
        DirectionRecord &r = log_channel[d];
        if (!r.recipient) {
            b.set(r.lista_count, (uint8_t)0);
            b.set(r.b.listb_count, (uint8_t)0);
        } else if (is_network_proto(r.proto)) {
            uint32_t servers[4] = {0, 0, 0, 0};
            int n = 0;
            for (int i = 0; i < 4; i++) {
                const char *t = server_lists[d].get0s(i);
                if (!*t) continue;
                uint32_t ip;
                servers[i] = parse_ipv4(t, ip) && ip != 0xFFFFFFFFu ? ip : b.add(t);
                n = i + 1;
            }
            for (int i = 0; i < 4; i++)
                b.set(r.servers[i], servers[i]);
            b.set(r.lista_count, (uint8_t)n);
        } else if (is_phone_proto(r.proto)) {
            b.run(phone_lists[d][0], texts_of(phone_lists[d][0]), r.lista_first, r.lista_count);
            std::vector<std::string> list_b = texts_of(phone_lists[d][1]);
            if (has_list_b(r.proto) && !list_b.empty())
                b.run(phone_lists[d][1], list_b, r.b.listb_first, r.b.listb_count);
            else
                b.set(r.b.listb_count, (uint8_t)0);
        }
    }
    // 9. The temperature sensor's phone.
    if (ds1820.lowflag & DS_CONFIGURED)
        b.ref(ds1820.phone);
    else
        b.set(ds1820.phone, (uint8_t)0);
    // 10. The configurator server: its address whenever it is set, then the action texts.
    b.set(g.ecfg_server_ip, b.add(ecfg_server_texts.get0s(0)));
    uint8_t act1 = b.add(ecfg_server_texts.get0s(1));
    uint8_t act2 = b.add(ecfg_server_texts.get0s(2));
    if (!act1) act1 = act2, act2 = 0;
    b.set(g.ecfg_act[0], act1);
    b.set(g.ecfg_act[1], act2);
    // 11. Own messages of loops.
    for (auto &l : loop_table) {
        if (l.type != EMPTY_TYPE)
            b.refs(l.own_msg, OWN_MSGS);
        else
            b.zero(l.own_msg, OWN_MSGS);
    }
    // 12. Tampers 3 and 4 do not work together with X10 modules.
    bool x10 = false;
    for (int i = 0; i < x10_count && i < X10_SLOTS; i++)
        x10 |= x10dev[i].type != EMPTY_TYPE;
    bool drop_tamper[TAMPERS] = {};
    for (int t = 2; t < TAMPERS && x10; t++) {
        if (dpin[t].base_type == EMPTY_TYPE) continue;
        drop_tamper[t] = true;
        if (b.apply()) {
            dpin[t].base_type = EMPTY_TYPE;
            log_line(ATTR_NORMAL, "Тампер %d изъят из конфигурации, т.к. не совместим с X10",
                     t + 1);
        }
    }
    // 13. Own messages of tampers, X10 modules and the temperature sensor.
    for (int t = 0; t < TAMPERS; t++) {
        if (dpin[t].base_type != EMPTY_TYPE && !drop_tamper[t])
            b.refs(dpin[t].own_msg, OWN_MSGS);
        else
            b.zero(dpin[t].own_msg, OWN_MSGS);
    }
    for (int i = 0; i < X10_SLOTS; i++) {
        if (i < x10_count && x10dev[i].type != EMPTY_TYPE)
            b.refs(x10dev[i].own_msg, OWN_MSGS);
        else
            b.zero(x10dev[i].own_msg, OWN_MSGS);
    }
    b.refs(ds1820.own_msg, OWN_MSGS);
    // 14. Listening phones, then control phones.
    b.run(tap_phones, texts_of(tap_phones), g.tap_phones_first, g.tap_phones_count);
    b.run(ctlphones, ctl, g.ctlphones_first, g.ctlphones_count);
}

// A recipient's phone direction without phones, as (direction, recipient); {0, 0} when none.
std::pair<int, int> direction_without_phones() {
    for (int d = 0; d < DIRECTIONS; d++) {
        const DirectionRecord &r = log_channel[d];
        if (r.recipient && is_phone_proto(r.proto) && texts_of(phone_lists[d][0]).empty())
            return {d + 1, r.recipient};
    }
    return {0, 0};
}

} // namespace

void splitphones() {
    trace_point("splitphones", 0);
    for (int d = 0; d < DIRECTIONS; d++) {
        DirectionRecord &r = log_channel[d];
        if (!r.recipient) {
            r.lista_count = 0;
            r.b.listb_count = 0;
        } else if (is_phone_proto(r.proto)) {
            list_from_run(phone_lists[d][0], r.lista_first, r.lista_count);
            phone_lists[d][1].clear();
            if (has_list_b(r.proto))
                list_from_run(phone_lists[d][1], r.b.listb_first, r.b.listb_count);
            else
                r.b.listb_count = 0;
        }
    }
    const GeneralSettings &g = general_settings;
    list_from_run(ctlphones, g.ctlphones_first, g.ctlphones_count);
    list_from_run(tap_phones, g.tap_phones_first, g.tap_phones_count);
    trace_point("splitphones end", 0);
}

int joinall() {
    trace_point("joinall", 0);
    // 1. Every recipient's phone direction needs a phone.
    auto [dir, rcp] = direction_without_phones();
    if (dir) {
        char line[80];
        snprintf(line, sizeof line, "В направлении доставки %d получателя %d", dir, rcp);
        model_box(TITLE_ERROR, {line, "нет ни одного телефона. Такую конфигурацию",
                                "запрещается записывать в устройство!"});
        trace_point("joinall end", 1);
        return 1;
    }
    // The texts must fit the 1-byte indexes: count them before anything changes.
    {
        PoolBuilder dry(false);
        build_pool(dry);
        if (dry.count() > STRING_POOL_MAX) {
            char line[80];
            snprintf(line, sizeof line, "В конфигурации %d строк, а допустимо", dry.count());
            model_box(TITLE_ERROR, {line, "не более 255. Такую конфигурацию",
                                    "запрещается записывать в устройство!"});
            trace_point("joinall end", 2);
            return 1;
        }
    }
    PoolBuilder b(true);
    build_pool(b);
    // 15. The new pool replaces the old one.
    string_pool.copy(b.pool());
    general_settings.string_count = (uint16_t)string_pool.count();
    general_settings.string_bytes = (uint16_t)string_pool.total_size();
    // 16. Key names.
    CSArray names(STRING_POOL_MAX);
    for (auto &k : keys) {
        const char *n = key_names.get1(k.name);
        k.name = k.code && *n ? (uint8_t)names.add(n) : 0;
    }
    key_names.copy(names);
    // 17. Recipient and direction counts; a chain that runs in a circle stops where it
    // meets a direction already visited.
    int recipients = 0, directions = 0;
    for (int r = 0; r < RECIPIENTS; r++) {
        if (!recpt[r].id) continue;
        recipients = r + 1;
        bool seen[DIRECTIONS + 1] = {};
        for (int d = recpt[r].lfirst; d >= 1 && d <= DIRECTIONS && !seen[d];
             d = log_channel[d - 1].altchan) {
            seen[d] = true;
            if (d > directions) directions = d;
        }
    }
    general_settings.recpt_count = (uint8_t)recipients;
    general_settings.direction_count = (uint8_t)directions;
    trace_point("joinall end", 0);
    return 0;
}

bool parse_ipv4(std::string_view text, uint32_t &value) {
    uint32_t v = 0;
    size_t pos = 0;
    for (int part = 0; part < 4; part++) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            pos++;
        }
        size_t start = pos;
        unsigned n = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3)
            n = n * 10 + (unsigned)(text[pos++] - '0');
        if (pos == start || n > 255 || (part == 0 && n == 0)) return false;
        v = v << 8 | n;
    }
    if (pos != text.size()) return false;
    value = v;
    return true;
}

std::string ipv4_text(uint32_t value) {
    char buf[20];
    snprintf(buf, sizeof buf, "%u.%u.%u.%u", value >> 24, value >> 16 & 255, value >> 8 & 255,
             value & 255);
    return buf;
}
