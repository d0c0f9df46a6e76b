// The communication settings: the menu, the TCP, Ethernet, GPRS, SMS, balance, phone, country
// code, special phone and configurator server forms, and the operator choice.
#include "editor/comm.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "editor/fields.h"
#include "editor/forms.h"
#include "editor/keypads.h"
#include "editor/listmenu.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "platform/keycodes.h"
#include "tui/clipboard.h"
#include "tui/menu.h"
#include "tui/window.h"

// Builds the communication-settings menu and the forms it opens. Each form copies values from the
// global settings, the string pool and the phone and text lists into local working variables, lets
// the user edit those locals, and writes them back only in its store handler. The store handler
// clamps, rounds or rejects values and then calls config_changed. Every form function keeps the
// same order: load the locals, call form_open and return if it fails, add labels and fields, set a
// validator right after the field it checks, then build FormHandlers and call form_run.
// choose_operator fills APN credentials from the provider lists for the GPRS form, and
// operator_choice_pause_ms is the pause between its SIM-A and SIM-B choice screens.
int operator_choice_pause_ms = 200;

namespace {

GeneralSettings &gs = general_settings;

// Fifteen characters is the width of the longest dotted IPv4 text, such as 255.255.255.255.
constexpr int IP_FIELD = 15;

void pause_ms(int ms) {
    // poll with no descriptors works only as a millisecond sleep. Zero or negative values skip the
    // pause.
    if (ms > 0) poll(nullptr, 0, ms);
}

// Output longer than the 160-byte buffer is truncated by snprintf. Both ints are always passed, so
// a format with a single %d simply ignores b.
std::string fmt(const char *format, int a, int b = 0) {
    char buf[160];
    snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

// Shift-F10 stores as F10 does, then the form closes.
void store_on_shift_f10(FormHandlers &h) {
    // The handler captures h by reference, so h must stay alive until form_run returns; both
    // callers keep it on their stack. This replaces any earlier key handler. A nonzero store
    // result, such as a rejected value, keeps the form open.
    h.key = [&h](int key) {
        if (key != KEY_SHIFT_F10) return FORM_STAY;
        return h.store() == 0 ? FORM_LEAVE : FORM_STAY;
    };
}

uint8_t set_bit(uint8_t flags, uint8_t bit, bool on) {
    // Example: flags 0x05, bit 0x04, on false gives 0x01; on true with bit 0x02 gives 0x07.
    return (uint8_t)(on ? (flags | bit) : (flags & ~bit));
}

} // namespace

// ---- The menu ------------------------------------------------------------------------------

int do_comm_cfg(int) {
    // When the guard refuses, the menu is not shown at all.
    if (!editor_guard()) return 0;
    // list_item reports the chosen value through start, and the item whose value matches it is
    // passed to n4_set_start. The builder lambda reruns on every rebuild, so the entry last chosen
    // is marked again.
    int start = -1;
    list_run_rebuilt(3, 5, nullptr, [&] {
        int menu = list_menu(" Настройки связи ");
        // A negative result from list_menu stops the builder before any items are added.
        if (menu < 0) return -1;
        const char *careful = "ИСПОЛЬЗОВАТЬ С ОСТОРОЖНОСТЬЮ";
        struct Item {
            const char *text, *help;
            int (*action)(int);
            int value;
            bool shown;
        };
        // The value fields 0 to 10 identify entries for start, and each entry is added only when
        // its shown flag holds. The Ethernet entry depends on desc_name finding a name for either
        // of two proto_types entries. The expert entries need a nonzero expert_level.
        const Item items[] = {
            {"Параметры дозвона и передачи", nullptr, do_dial_cfg, 0, true},
            {"Настройки TCP-обмена", nullptr, do_tcp_cfg, 1, true},
            {"Настройки Ethernet", "Эти настройки нужны только если используется модуль Ethernet",
             do_ether_cfg, 2, desc_name(proto_types, 11) || desc_name(proto_types, 14)},
            {"Настройки GPRS",
             "Обязательно выполните до настройки получателей, использующих GPRS!!!", do_gprs_cfg, 3,
             true},
            {"Параметры передачи SMS", nullptr, do_sms_cfg, 4, true},
            {"Контроль остатка средств", nullptr, do_ussd_cfg, 5, true},
            {"Телефоны управления и прослушки GSM", nullptr, do_phones_cfg, 6, true},
            {"SPhone", nullptr, do_sphone_cfg, 7, options.sph && factory_level > 0},
            {"S-регистры канала ТфОП", careful, [](int) { return do_sregs_cfg(0); }, 8,
             expert_level != 0},
            {"S-регистры канала GSM", careful, [](int) { return do_sregs_cfg(1); }, 9,
             expert_level != 0},
            {"Сервер конфигуратора", careful, do_ecfg_cfg, 10,
             expert_level != 0 && ecfg_server_present},
        };
        for (const Item &it : items) {
            if (!it.shown) continue;
            int item = list_item(it.text, it.help, it.action, it.value, &start);
            if (start == it.value) n4_set_start(item);
        }
        return menu;
    });
    return 0;
}

// ---- Operator choice -----------------------------------------------------------------------

int choose_operator(std::string &name, std::string &user, std::string &pass, const char *sim,
                    int excluded, bool with_cancel) {
    int count = provider_name.count();
    // With no providers, no choice screen is shown.
    if (count == 0) return OPERATOR_NONE;
    std::vector<Choice> choices;
    // The excluded provider is left out, for example the one already taken for SIM A. Each
    // remaining choice still carries its original list index in its value, so the index that comes
    // back addresses the provider lists directly.
    for (int i = 0; i < count; i++)
        if (i != excluded) choices.push_back({provider_name.get0s(i), OPERATOR_CHOSEN | i});
    std::vector<std::string> tail;
    if (with_cancel) tail = {"", "ESC - отказаться от выбора", "(можно ввести данные вручную)"};
    int r = full_screen_choice(nullptr, 6, 7, {std::string("Выберите оператора SIM-") + sim, ""},
                               choices, tail);
    // A result of zero or less, a result without OPERATOR_CHOSEN, or an index at or past count all
    // count as no choice. Example: count 3 and r equal to OPERATOR_CHOSEN | 2 selects index 2.
    if (r <= 0 || !(r & OPERATOR_CHOSEN) || (r & ~OPERATOR_CHOSEN) >= count) return OPERATOR_NONE;
    int i = r & ~OPERATOR_CHOSEN;
    // The caller's name receives the provider's APN, not its display name.
    name = provider_apn.get0s(i);
    user = provider_user.get0s(i);
    pass = provider_pass.get0s(i);
    return r;
}

// ---- TCP exchange ----------------------------------------------------------------------------

int do_tcp_cfg(int) {
    trace_point("do_tcp_cfg", 0);
    // The form edits these copies, so leaving without storing leaves gs unchanged.
    int period = gs.tcp_period, cfm = gs.cfm_tiot, hold = gs.tcp_hold_time,
        retries = gs.udp_retryes, udp = gs.udp_period;
    Form f;
    if (form_open(f, 5, 0, 13, 79, " Настройки TCP-обмена ", nullptr, "do_tcp_cfg end") != 0)
        return 0;
    add_number_rows({
        {1, 1, "Период служебных сессий, мин.", 34, &period, "99999",
         "Введите период принудительной проверки TCP-соединения (0 - не проверять)"},
        {3, 1, "Макс. время подтверждения, сек", 37, &cfm, "99",
         "Время ожидания подтверждения приема извещения (не менее 5 сек)"},
        {5, 1, "Время удержания TCP-сессии, мсек", 34, &hold, "99999",
         "Время удержания соединения, если нет извещений для передачи"},
        {3, 41, "Кол-во повторов UDP-передачи", 76, &retries, "9",
         "Введите количество попыток передачи извещений при UDP соединении"},
        {5, 41, "Период передачи UDP-тестов, сек", 73, &udp, "9999",
         "Введите период \"прогрева\" канала связи от 10 сек. 0 - не использовать"},
    });
    FormHandlers h;
    h.store = [&] {
        // Store bounds: confirmation time at least 5, hold time 100 to 50000, retries at least 1,
        // session period 0 to 50000. For the UDP period, values 1 to 9 become 10 and negatives
        // become 0. Example: udp 7 stores 10, while udp 0 stays 0 and is kept as off.
        gs.cfm_tiot = (uint16_t)std::max(cfm, 5);
        gs.tcp_hold_time = (uint16_t)std::clamp(hold, 100, 50000);
        gs.udp_retryes = (uint8_t)std::max(retries, 1);
        gs.udp_period = (uint16_t)(udp >= 1 && udp <= 9 ? 10 : std::max(udp, 0));
        gs.tcp_period = (uint16_t)std::clamp(period, 0, 50000);
        config_changed();
        return 0;
    };
    form_run(f, h);
    return 0;
}

// ---- Ethernet --------------------------------------------------------------------------------

namespace {

struct EtherWork {
    // Holds 'Y' or 'N', as read by yn_set.
    char dhcp = 'N';
    std::string ip, mask, gate, dns1, dns2;
    // Handles of the address, mask and gateway fields stay -1 until added. ether_rows hides these
    // three handles when DHCP is on.
    int fields[3] = {-1, -1, -1}; // address, mask, gateway
};

std::string ip_text(uint32_t a) {
    std::string s = a ? format_ipv4(a) : "0.0.0.0";
    s.resize(IP_FIELD, ' ');
    return s;
}

void ether_rows(const EtherWork &w) {
    bool dhcp = yn_set(w.dhcp);
    // The three address fields are shown only without DHCP.
    for (int h : w.fields)
        form_show_field(h, !dhcp);
    int width = w4_set_width(0);
    // Rows 3 to 5 are blanked across the whole window width before either the single DHCP line or
    // the three address labels are drawn, so no text from the other layout remains.
    for (int r = 3; r <= 5; r++)
        w4_repeat(r, 0, ' ', width);
    if (dhcp) {
        form_label(4, 1, "IP адрес модуля, маска подсети, IP адрес шлюза получаются автоматически");
    } else {
        form_label(3, 1, "IP адрес модуля: ");
        form_label(3, 36, "Маска подсети:");
        form_label(5, 1, "IP адрес шлюза:");
    }
    g4_show_all();
}

} // namespace

int do_ether_cfg(int) {
    trace_point("do_ether_cfg", 0);
    EtherWork w;
    w.dhcp = gs.eth_ip == 0 ? 'Y' : 'N';
    w.ip = ip_text(gs.eth_ip);
    w.mask = ip_text(w.dhcp == 'Y' ? 0 : gs.eth_mask);
    w.gate = ip_text(w.dhcp == 'Y' ? 0 : gs.eth_gate);
    w.dns1 = ip_text(gs.eth_dns1);
    w.dns2 = ip_text(gs.eth_dns2);
    Form f;
    if (form_open(f, 5, 0, 15, 79, " Настройки Ethernet ", nullptr, "do_ether_cfg end") != 0)
        return 0;
    form_label(1, 1, "Получить адрес модуля автоматически (DHCP): ");
    add_yn_field(1, 45, &w.dhcp,
                 "Введите Y, если используется протокол динамической конфигурации (DHCP)");
    // dhcp_before remembers the last value the validator saw. The layout is redrawn only when the
    // yes/no state actually flips, not on every pass through the field. Both variables are
    // captured by reference and outlive form_run.
    char dhcp_before = w.dhcp;
    g4_set_valid([&w, &dhcp_before](int) {
        if (yn_set(w.dhcp) != yn_set(dhcp_before)) ether_rows(w);
        dhcp_before = w.dhcp;
        return 0;
    });
    w.fields[0] = add_text_field(3, 18, &w.ip, IP_FIELD, IP_FIELD, HELP_IP);
    // As with every g4_set_valid call here, it follows the field it checks.
    g4_set_valid(check_ip_address);
    w.fields[1] =
        add_text_field(3, 53, &w.mask, IP_FIELD, IP_FIELD,
                       "Введите правильную маску - четыре числа, разделенные точками без пробелов");
    g4_set_valid(check_ip_mask);
    w.fields[2] = add_text_field(5, 18, &w.gate, IP_FIELD, IP_FIELD,
                                 "Введите IP-адрес шлюза (0 или пусто - не используется)");
    g4_set_valid(check_ip_address);
    form_label(7, 1, "DNS сервер 1:");
    add_text_field(7, 18, &w.dns1, IP_FIELD, IP_FIELD, HELP_IP_OPT);
    g4_set_valid(check_ip_address);
    form_label(7, 36, "DNS сервер 2:");
    add_text_field(7, 53, &w.dns2, IP_FIELD, IP_FIELD, HELP_IP_OPT);
    g4_set_valid(check_ip_address);
    // The first draw must come after all three address fields exist, because ether_rows shows or
    // hides them through w.fields.
    ether_rows(w);
    FormHandlers h;
    h.store = [&] {
        std::string ip = trim_text(w.ip), mask = trim_text(w.mask), gate = trim_text(w.gate);
        std::string dns[2] = {trim_text(w.dns1), trim_text(w.dns2)};
        for (std::string &d : dns) {
            size_t first = d.find_first_not_of(' ');
            if (first == std::string::npos) d = "0.0.0.0";
        }
        bool dhcp = yn_set(w.dhcp);
        // Without DHCP, an address or mask that parse_ipv4 turns into 0 is refused, and nothing is
        // written.
        if (!dhcp && (parse_ipv4(ip, true) == 0 || parse_ipv4(mask, false) == 0))
            return error_box({"Если не используется DHCP, нужно обязательно указать",
                              "правильные IP адрес модуля и маску подсети"});
        uint32_t d[2];
        for (int i = 0; i < 2; i++) {
            d[i] = dns[i] == "0.0.0.0" ? 0 : parse_ipv4(dns[i], true);
            if (dns[i] != "0.0.0.0" && d[i] == 0)
                return error_box({fmt("Неправильный адрес DNS сервера %d", i + 1)});
        }
        // When only the second server is set, it moves to the first slot. Example: {0, x} becomes
        // {x, 0}.
        if (d[0] == 0) std::swap(d[0], d[1]);
        gs.eth_dns1 = d[0];
        gs.eth_dns2 = d[1];
        // Under DHCP, address, mask and gateway are stored as 0. The zero address is what makes
        // the form show DHCP on the next open.
        gs.eth_ip = dhcp ? 0 : parse_ipv4(ip, true);
        gs.eth_mask = dhcp ? 0 : parse_ipv4(mask, false);
        gs.eth_gate = dhcp ? 0 : parse_ipv4(gate, true);
        config_changed();
        return 0;
    };
    form_run(f, h);
    return 0;
}

// ---- GPRS ------------------------------------------------------------------------------------

namespace {

struct GprsWork {
    // The work struct holds two or three APN sets, with the third used as the SIM-A reserve.
    // minutes holds apn_time times 10.
    int sets = 2;
    std::string name[APN_SETS], user[APN_SETS], pass[APN_SETS];
    int minutes = 0;
    std::string dns[2];
};

// Validator of the GPRS DNS fields.
g4_validator check_dns_text(std::string *var) {
    return [var](int) {
        if (var->compare(0, 7, "0.0.0.0") == 0) return 0;
        if (var->compare(0, 2, "  ") == 0) {
            *var = "0.0.0.0";
            g4_show_all();
            return 0;
        }
        return parse_ipv4(trim_text(*var), true) ? 0 : form_beep();
    };
}

} // namespace

int do_gprs_cfg(int) {
    trace_point("do_gprs_cfg", 0);
    GprsWork w;
    // The third, reserve, set exists only in kazakh_style.
    w.sets = kazakh_style ? 3 : 2;
    for (int i = 0; i < w.sets; i++) {
        w.name[i] = apn_sets[i].name;
        w.user[i] = apn_sets[i].user;
        w.pass[i] = apn_sets[i].pass;
    }
    // apn_time is kept in units of 10 minutes.
    w.minutes = gs.apn_time * 10;
    uint8_t refs[2] = {gs.gprs_dns1, gs.gprs_dns2};
    for (int i = 0; i < 2; i++) {
        // A zero reference means no DNS text in the pool. Missing or blank text is shown as
        // 0.0.0.0.
        w.dns[i] = refs[i] ? pool_text(refs[i]) : "";
        if (trim_text(w.dns[i]).empty()) w.dns[i] = "0.0.0.0";
    }
    bool chosen = false;
    // Operators are offered only when both of the first two APNs are blank. SIM B's list leaves
    // out SIM A's choice. The reserve set gets its own list with nothing excluded.
    if (trim_text(w.name[0]).empty() && trim_text(w.name[1]).empty()) {
        int a = choose_operator(w.name[0], w.user[0], w.pass[0], "A", -1, true);
        pause_ms(operator_choice_pause_ms);
        int b = choose_operator(w.name[1], w.user[1], w.pass[1], "B",
                                a == OPERATOR_NONE ? -1 : a & ~OPERATOR_CHOSEN, true);
        int c = OPERATOR_NONE;
        if (w.sets == 3) c = choose_operator(w.name[2], w.user[2], w.pass[2], "A-резерв", -1, true);
        chosen = a != OPERATOR_NONE || b != OPERATOR_NONE || c != OPERATOR_NONE;
    }
    bool reserve = w.sets == 3, expert = expert_level != 0;
    Form f;
    // The window height starts at 15, adds 4 rows for the reserve set and return time, and loses 4
    // rows without the expert DNS fields. Example: three sets and a non-expert user give 15.
    if (form_open(f, 5, 5, 15 + (reserve ? 4 : 0) - (expert ? 0 : 4), 73, " Настройки GPRS ",
                  nullptr, "do_gprs_cfg end") != 0)
        return 0;
    // When an operator was picked, the form starts out marked as changed.
    f.changed = chosen;
    const char *labels[APN_SETS] = {"SIM A осн: APN                       USER           PASS",
                                    "SIM B:     APN                       USER           PASS",
                                    "SIM A рез: APN                       USER           PASS"};
    for (int i = 0; i < w.sets; i++) {
        // The sets use rows 1, 3 and 5, so the next free row is 1 + 2 * sets.
        int row = 1 + 2 * i;
        form_label(row, 1, labels[i]);
        add_text_field(
            row, 12, &w.name[i], APN_TEXT_MAX, 24,
            i == 2 ? "Если для SIM-A можно использовать 2 APN, введите имя резервной точки доступа"
                   : "Если используется GPRS, ОБЯЗАТЕЛЬНО (!) укажите APN - имя точки доступа");
        add_text_field(row, 43, &w.user[i], APN_TEXT_MAX, 8,
                       "Введите имя подключения, если это указано оператором");
        add_text_field(row, 58, &w.pass[i], APN_TEXT_MAX, 8,
                       "Введите пароль подключения, если это указано оператором");
    }
    int row = 1 + 2 * w.sets;
    if (reserve) {
        form_label(row, 1, "Время возврата от резервной APN SIM-A к основной, мин.: ");
        add_number_field(
            row, w4_col(), &w.minutes, "99999",
            "Введите время: 0 - 2500 (округление до 10 минут). 0 - нет принуд.возврата");
        row += 2;
    }
    if (expert) {
        const char *dns_labels[2] = {"Предпочитаемый DNS-сервер: ", "Альтернативный DNS-сервер: "};
        for (int i = 0; i < 2; i++, row += 2) {
            form_label(row, 1, dns_labels[i]);
            add_text_field(
                row, w4_col(), &w.dns[i], 31, 15,
                "IP адрес DNS-сервера или 0.0.0.0, если используется DNS-сервер оператора");
            g4_set_valid(check_dns_text(&w.dns[i]));
        }
    }
    FormHandlers h;
    h.store = [&] {
        for (int i = 0; i < w.sets; i++) {
            w.name[i] = trim_text(w.name[i]);
            // A blank APN also clears that set's user and password, so no credentials are stored
            // without an APN.
            bool empty = w.name[i].find_first_not_of(' ') == std::string::npos;
            if (empty) w.name[i].clear();
            w.user[i] = empty ? "" : trim_text(w.user[i]);
            w.pass[i] = empty ? "" : trim_text(w.pass[i]);
        }
        g4_show_all();
        // A reserve APN without a main SIM-A APN is refused before anything is written.
        if (reserve && !w.name[2].empty() && w.name[0].empty())
            return error_box({"Нельзя задавать резервную APN", "без указания основной APN!"});
        for (int i = 0; i < w.sets; i++)
            apn_sets[i] = ApnSet{w.name[i], w.user[i], w.pass[i]};
        // Minutes are clamped to 0 to 2500 and rounded to the nearest ten. Example: 1234 becomes
        // (1234 + 5) / 10 = 123, which shows as 1230 next time, and 2500 becomes 250.
        if (reserve) gs.apn_time = (uint16_t)((std::clamp(w.minutes, 0, 2500) + 5) / 10);
        if (expert) {
            bool told = false;
            uint8_t *refs[2] = {&gs.gprs_dns1, &gs.gprs_dns2};
            for (int i = 0; i < 2; i++) {
                // The old pool entry is freed before the new one is added. Text that parse_ipv4
                // rejects stores reference 0.
                if (*refs[i]) string_pool.free1(*refs[i]);
                std::string text = trim_text(w.dns[i]);
                *refs[i] = parse_ipv4(text, true) ? form_pool_add(text, &told) : 0;
            }
            // A lone second DNS server moves to the first slot.
            if (!gs.gprs_dns1) std::swap(gs.gprs_dns1, gs.gprs_dns2);
        }
        config_changed();
        return 0;
    };
    form_run(f, h);
    return 0;
}

// ---- SMS ---------------------------------------------------------------------------------------

int do_sms_cfg(int) {
    int attempts = gs.sms_attempts, rounds = gs.sms_rounds, faults = gs.sms_faults,
        wait = gs.waittime;
    // yn_of turns each flag bit into the 'Y' or 'N' the yes/no fields edit.
    char inverse = yn_of(gs.flags_a, FA_INVERSE), translit = yn_of(gs.flags_b, FB_REPLYTRANSLIT);
    Form f;
    if (form_open(f, 5, 5, 19, 61, " Параметры передачи SMS ", nullptr, nullptr) != 0) return 0;
    // Only the wait time has a range check, 0 to 255 through beep_outside, which matches its
    // uint8_t setting. The other three values are cast to uint8_t on store.
    add_number_rows({
        {1, 1, "Количество попыток отправки по одному номеру:", 47, &attempts, "99",
         "При неудаче столько раз ПОДРЯД будет делаться отправка SMS на один номер"},
        {3, 1, "Количество проходов по списку отправки SMS:", 47, &rounds, "99",
         "При неудаче столько раз проходим по всему списку телефонов"},
        {5, 1, "Ограничение числа неудачных подряд попыток:", 47, &faults, "99",
         "При превышении этого числа направление считается неработоспособным"},
        {7, 1, "Время ожидания подтверждения доставки SMS:       сек.", 46, &wait, "999",
         "Введите число 0...255. 0 - не ожидать подтверждения.", beep_outside(&wait, 0, 255)},
    });
    form_label(9, 1, "Альтернативный формат SMS:");
    add_yn_field(9, 48, &inverse,
                 "Введите Y, если номер устройства и время должны быть в конце SMS");
    form_label(11, 1, "Транслитерация ответов:");
    add_yn_field(11, 48, &translit,
                 "Введите Y, если нужна транслитерация ответов на управляющие SMS");
    FormHandlers h;
    h.store = [&] {
        gs.sms_attempts = (uint8_t)attempts;
        gs.sms_rounds = (uint8_t)rounds;
        gs.sms_faults = (uint8_t)faults;
        gs.waittime = (uint8_t)wait;
        // Only the two named bits change; other bits of flags_a and flags_b are kept.
        gs.flags_a = set_bit(gs.flags_a, FA_INVERSE, yn_set(inverse));
        gs.flags_b = set_bit(gs.flags_b, FB_REPLYTRANSLIT, yn_set(translit));
        config_changed();
        return 0;
    };
    form_run(f, h);
    return 0;
}

// ---- Balance requests ------------------------------------------------------------------------

namespace {

// Hours and minutes of a "HH:MM" text (blanks are no digits).
void hours_minutes(const std::string &text, int &h, int &m) {
    // Positions 0 and 1 give the hours, position 2 (the colon) is skipped, and positions 3 and 4
    // give the minutes. Non-digits are skipped, so " 2:3 " yields 2 and 3, and "12:30" yields 12
    // and 30.
    h = m = 0;
    for (size_t i = 0; i < text.size() && i < 5; i++) {
        char c = text[i];
        if (c < '0' || c > '9') continue;
        if (i < 2) h = h * 10 + (c - '0');
        if (i > 2) m = m * 10 + (c - '0');
    }
}

} // namespace

int do_ussd_cfg(int) {
    std::string req[2];
    int group[2], money[2];
    for (int s = 0; s < 2; s++) {
        // A zero request reference means no request for that SIM. In that case the group and the
        // minimum start at 1 and 10.
        bool has = gs.ussd_req[s] != 0;
        req[s] = has ? pool_text(gs.ussd_req[s]) : "";
        group[s] = has ? gs.ussd_group[s] : 1;
        money[s] = has ? gs.minmoney[s] : 10;
    }
    // ussd_period counts 15-minute steps, and 0 is shown as 24:00. Example: 6 gives 90 minutes,
    // shown as "01:30".
    int minutes = gs.ussd_period ? gs.ussd_period * 15 : 24 * 60;
    std::string period = fmt("%02d:%02d", minutes / 60, minutes % 60);
    char sound = yn_of(gs.ussd_sound, 1);
    Form f;
    if (form_open(f, 7, 13, 21, 57, " Контроль остатка средств ", nullptr, nullptr) != 0) return 0;
    form_labels({{1, 15, "SIM-A          SIM-B"},
                 {3, 1, "Запрос"},
                 {5, 1, "Группа цифр"},
                 {7, 1, "Миним. остаток"},
                 {9, 1, "Период запроса"},
                 {11, 1, "Звуковая индикация"}});
    for (int s = 0; s < 2; s++) {
        int o = 15 * s;
        add_text_field(3, 15 + o, &req[s], 20, 12,
                       "Введите текст запроса остатка средств (обычно *1XY#, где XY - цифры)");
        add_number_field(
            5, 26 + o, &group[s], "9",
            "Введите номер группы цифр в ответе, соответствующей остатку средств 1...5");
        // A group outside 1 to 5 makes the validator return 1. The arrays are captured by
        // reference and s by value, so each closure checks its own SIM column.
        g4_set_valid([&group, s](int) { return group[s] < 1 || group[s] > 5 ? 1 : 0; });
        add_number_field(7, 20 + o, &money[s], "#999999",
                         "Введите минимально допустимый остаток средств (до +/- 32000 единиц)");
        g4_set_valid([&money, s](int) { return money[s] < -32000 || money[s] > 32000 ? 1 : 0; });
    }
    add_text_field(
        9, 30, &period, 5, 5,
        "Часы (не более 48!) и минуты периода запроса остатка (округляется до 15 минут)");
    g4_set_picture("99:99");
    // Minutes of 60 or more are refused. Totals above 48:07 are refused, because 48:08 would round
    // up to 48:15 in store. Totals under 15 minutes become 00:15.
    g4_set_valid([&period](int) {
        int h, m;
        hours_minutes(period, h, m);
        if (m >= 60) return error_box({"Неверный формат времени"});
        if (h * 60 + m > 48 * 60 + 7) return error_box({"Не более 48 часов"});
        if (h * 60 + m < 15) {
            period = "00:15";
            g4_show_all();
        }
        return 0;
    });
    add_yn_field(11, 32, &sound, "Y - нужен сигнал, если остаток ниже минимального");
    FormHandlers h;
    h.store = [&] {
        bool told = false;
        for (int s = 0; s < 2; s++) {
            // Each SIM's old request text is freed and its trimmed text added again. Group and
            // minimum are written only when the add gives a nonzero reference, so a cleared
            // request keeps its old values.
            if (gs.ussd_req[s]) string_pool.free1(gs.ussd_req[s]);
            std::string text = trim_text(req[s]);
            if (text.find_first_not_of(' ') == std::string::npos) text.clear();
            gs.ussd_req[s] = form_pool_add(text, &told);
            if (gs.ussd_req[s]) {
                gs.ussd_group[s] = (uint8_t)group[s];
                gs.minmoney[s] = (int16_t)money[s];
            }
        }
        int hh, mm;
        hours_minutes(period, hh, mm);
        // Minutes round to the nearest quarter hour: 0 to 7 give 0 steps and 53 to 59 give 4
        // steps. Example: 01:53 gives 4 + 4 = 8 steps, or 02:00. The 48:07 limit gives at most 192
        // steps, which fits uint8_t.
        gs.ussd_period = (uint8_t)((mm + 7) / 15 + hh * 4);
        // The sound flag is bit 1 of ussd_sound.
        gs.ussd_sound = set_bit(gs.ussd_sound, 1, yn_set(sound));
        config_changed();
        return 0;
    };
    form_run(f, h);
    return 0;
}

// ---- Control and listening phones, country code --------------------------------------------

int do_phones_cfg(int) {
    constexpr int N = 5;
    std::string ctl[N], tap[N];
    char loud[N];
    for (int i = 0; i < N; i++) {
        ctl[i] = ctlphones.get0s(i);
        tap[i] = tap_phones.get0s(i);
        // Bit i of loudmask is the warning flag of row i.
        loud[i] = yn_of(gs.loudmask, 1u << i);
    }
    int tap_time = gs.max_tap_time;
    char redirect = yn_of(gs.flags_a, FA_UNK_SMS_REDIRECT);
    bool factory = factory_level > 0;
    Form f;
    if (form_open(f, 5, 5, 19, 65, " Телефоны управления и прослушки GSM ", nullptr, nullptr) != 0)
        return 0;
    form_label(1, 3, "Макс.время прослушки или удал. доступа, мин.: ");
    add_number_field(1, w4_col(), &tap_time, "999",
                     "Введите предельное время удал.доступа или прослушки 1...59 минут");
    // In factory mode the time is not checked against 1 to 59.
    if (!factory)
        g4_set_valid([&tap_time](int) {
            if (tap_time >= 1 && tap_time <= 59) return 0;
            return error_box({"Максимальное время прослушки", "должно быть от 1 до 59 минут"});
        });
    form_label(3, 3, "Телефоны управления:     Телефоны прослушки:");
    for (int i = 0; i < N; i++) {
        int row = 5 + i;
        char digit[2] = {(char)('1' + i), 0};
        form_label(row, 1, digit);
        bool any = factory && i == 0; // "ANY" answers every caller in the factory mode
        add_phone_field(row, 3, &ctl[i], 21, any ? nullptr : PIC_PHONE,
                        "Номер телефона управления. '+' допустим только в первой позиции!", any);
        form_label(row, 26, digit);
        add_phone_field(row, 28, &tap[i], 21, PIC_PHONE,
                        "Номер телефона прослушки. '+' допустим только в первой позиции!");
        add_yn_field(row, 51, &loud[i], "Введите Y, если нужно предупреждать о входящем звонке");
    }
    form_label(11, 1, "Отправлять служебные SMS на первый телефон управления: ");
    add_yn_field(11, w4_col(), &redirect,
                 "Введите Y, если SMS оператора сотовой связи передаются на телефон управления 1");
    FormHandlers h;
    h.store = [&] {
        // Both lists are rebuilt from scratch, and blank rows are skipped, so stored entries close
        // up with no gaps.
        ctlphones.clear();
        tap_phones.clear();
        uint8_t mask = 0;
        int stored = 0;
        for (int i = 0; i < N; i++) {
            std::string c = trim_text(ctl[i]);
            // Outside factory mode, an ANY left in the first control row is dropped.
            if (i == 0 && !factory && c == "ANY") c.clear();
            if (c.find_first_not_of(' ') != std::string::npos) ctlphones.add(c);
            std::string t = trim_text(tap[i]);
            if (t.find_first_not_of(' ') == std::string::npos) continue;
            tap_phones.add(t);
            // Warning bits follow stored tap phones, not rows. Example: row 1 blank and row 2 set
            // to Y gives bit 0. A Y on a row without a tap phone is dropped.
            if (yn_set(loud[i])) mask |= (uint8_t)(1u << stored);
            stored++;
        }
        gs.loudmask = mask;
        // Clamping keeps factory-mode values, which skip the 1 to 59 check, inside the byte.
        gs.max_tap_time = (uint8_t)std::clamp(tap_time, 0, 255);
        gs.flags_a =
            set_bit(gs.flags_a, FA_UNK_SMS_REDIRECT, yn_set(redirect) && ctlphones.count() > 0);
        config_changed();
        return 0;
    };
    store_on_shift_f10(h);
    // When form_run returns KEY_SHIFT_F10, the country-code form opens next.
    if (form_run(f, h) == KEY_SHIFT_F10) do_country_cfg(0);
    return 0;
}

int do_country_cfg(int) {
    // The stored code may fill its array with no terminator, so strnlen bounds the copy. The
    // leading '+' is removed for editing, and the text is padded to the four-character field.
    std::string code(gs.country_code, strnlen(gs.country_code, sizeof gs.country_code));
    if (!code.empty() && code[0] == '+') code.erase(0, 1);
    code.resize(4, ' ');
    // A stored digit outside 0 to 9 is shown as '0'.
    std::string digit(1, gs.icity >= '0' && gs.icity <= '9' ? (char)gs.icity : '0');
    Form f;
    if (form_open(f, 5, 20, 11, 53, "", nullptr, nullptr) != 0) return 0;
    form_label(1, 1, "Телефонный код страны:  +");
    add_text_field(1, 26, &code, 4, 4, nullptr);
    g4_set_picture("9999");
    form_label(3, 1, "Цифра набора межгорода:");
    add_text_field(3, 26, &digit, 1, 1, nullptr);
    g4_set_picture("9");
    FormHandlers h;
    h.store = [&] {
        memset(gs.country_code, 0, sizeof gs.country_code);
        // A code that is empty or starts with a blank or a control character clears both the code
        // and the long-distance digit. Otherwise '+' is put back, and the copy stops one byte
        // short of the array so the zero fill terminates it.
        if (code.empty() || (unsigned char)code[0] < '!') {
            gs.icity = 0;
        } else {
            std::string c = "+" + trim_text(code);
            memcpy(gs.country_code, c.data(), std::min(c.size(), sizeof gs.country_code - 1));
            gs.icity = (uint8_t)(digit[0] >= '0' && digit[0] <= '9' ? digit[0] : '0');
        }
        config_changed();
        return 0;
    };
    form_run(f, h);
    return 0;
}

// ---- Special phones ----------------------------------------------------------------------------

int do_sphone_cfg(int) {
    std::string phones[SPECIAL_PHONES];
    // Each row is SPECIAL_PHONE_SIZE bytes. A number ends at a zero byte, at 0xFF, or after SIZE -
    // 1 characters. 0xFF as the first byte of the first row means the list is switched off, shown
    // as "N".
    for (int i = 0; i < special_phone_count && i < SPECIAL_PHONES; i++) {
        const uint8_t *p = special_phones[i];
        if (i == 0 && p[0] == 0xFF) {
            phones[0] = "N"; // the list switched off
            break;
        }
        for (int k = 0; k < SPECIAL_PHONE_SIZE - 1 && p[k] && p[k] != 0xFF; k++)
            phones[i].push_back((char)p[k]);
    }
    Form f;
    if (form_open(f, 11, 5, 17, 44, " SPhone ", nullptr, nullptr) != 0) return 0;
    for (int i = 0; i < SPECIAL_PHONES; i++) {
        char digit[2] = {(char)('1' + i), 0};
        form_label(1 + 2 * i, 1, digit);
        add_phone_field(1 + 2 * i, 3, &phones[i], 21, nullptr,
                        "Номер телефона. '+' допустим только в первой позиции!", true);
        std::string *var = &phones[i];
        g4_set_valid([var](int) {
            // Measured on the trimmed text, so trailing blanks from the field do not count toward
            // the limit.
            if (trim_text(*var).size() <= SPECIAL_PHONE_SIZE - 1) return 0;
            return error_box(
                {fmt("Номер не может быть длиннее %d символов", SPECIAL_PHONE_SIZE - 1)});
        });
    }
    FormHandlers h;
    h.store = [&] {
        // All fields are checked again before anything is written, so a refused store leaves the
        // old list intact.
        for (int i = 0; i < SPECIAL_PHONES; i++)
            if (trim_text(phones[i]).size() > SPECIAL_PHONE_SIZE - 1)
                return error_box(
                    {fmt("Номер не может быть длиннее %d символов", SPECIAL_PHONE_SIZE - 1)});
        // Every row is reset to 0xFF before refilling, and blank entries are skipped.
        memset(special_phones, 0xFF, sizeof special_phones);
        special_phone_count = 0;
        for (int i = 0; i < SPECIAL_PHONES; i++) {
            std::string t = trim_text(phones[i]);
            if (t.find_first_not_of(' ') == std::string::npos) continue;
            // An entry starting with N or n discards everything, including numbers already copied,
            // and leaves count 1 with all bytes 0xFF, which the loader reads back as "N".
            if (t[0] == 'N' || t[0] == 'n') {
                memset(special_phones, 0xFF, sizeof special_phones);
                special_phone_count = 1;
                break;
            }
            uint8_t *p = special_phones[special_phone_count++];
            // Zero filling terminates the number; the length check above keeps it at SIZE - 1
            // characters at most.
            memset(p, 0, SPECIAL_PHONE_SIZE);
            memcpy(p, t.data(), t.size());
        }
        config_changed();
        return 0;
    };
    store_on_shift_f10(h);
    form_run(f, h);
    return 0;
}

// ---- Configurator server -----------------------------------------------------------------------

int do_ecfg_cfg(int) {
    // Entry 0 of ecfg_server_texts is the server address; entries 1 and 2 are the activation
    // phones.
    std::string address = ecfg_server_texts.get0s(0);
    std::string act[2] = {ecfg_server_texts.get0s(1), ecfg_server_texts.get0s(2)};
    int port = gs.port;
    Form f;
    if (form_open(f, 5, 5, 15, 56, " Сервер конфигуратора ", nullptr, nullptr) != 0) return 0;
    form_label(1, 1, "Адрес:  ");
    add_text_field(1, 9, &address, 80, 40, "Введите имя или IP-адрес конфигуратора");
    g4_set_key_reader(clipboard_key_reader, 0);
    form_label(3, 1, "Порт:   ");
    std::string port_help = fmt("Введите номер порта подключения (обычно %u)", 24335);
    add_number_field(3, 9, &port, "999999", port_help.c_str());
    for (int i = 0; i < 2; i++) {
        form_label(5 + 2 * i, 1, fmt("Телефон активации %d: ", i + 1).c_str());
        add_phone_field(5 + 2 * i, w4_col(), &act[i], PHONE_FIELD, PIC_PHONE,
                        "Номер телефона. В первой позиции допустимы только '+' или цифра!");
    }
    FormHandlers h;
    h.store = [&] {
        std::string a = trim_text(address);
        size_t first = a.find_first_not_of(' ');
        // A blank address clears all three texts, and port and phones are then ignored.
        if (first == std::string::npos) {
            for (int i = 0; i < 3; i++)
                ecfg_server_texts.set(i, nullptr);
            config_changed();
            return 0;
        }
        if (check_server_address(a) == 0) return error_box({"Ошибка в адресе/имени сервера"});
        // Only ports 80 to 65535 are accepted, and the address is checked first.
        if (port < 80 || port > 65535) return error_box({"Ошибочный порт подключения"});
        std::string p[2] = {trim_text(act[0]), trim_text(act[1])};
        for (std::string &t : p)
            if (t.find_first_not_of(' ') == std::string::npos) t.clear();
        // A lone second phone moves to the first slot.
        if (p[0].empty()) std::swap(p[0], p[1]);
        ecfg_server_texts.set(0, a);
        for (int i = 0; i < 2; i++)
            ecfg_server_texts.set(1 + i, p[i].empty() ? nullptr : p[i].c_str());
        gs.port = (uint16_t)port;
        config_changed();
        return 0;
    };
    form_run(f, h);
    return 0;
}
