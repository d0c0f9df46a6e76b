// Delivery directions: the chain walks, the direction list and the direction form.
#include <poll.h>

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/options.h"
#include "device/device.h"
#include "editor/comm.h"
#include "editor/fields.h"
#include "editor/forms.h"
#include "editor/listmenu.h"
#include "editor/recipients.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "platform/keycodes.h"
#include "tui/clipboard.h"
#include "tui/menu.h"
#include "tui/window.h"

// Milliseconds offer_apn waits between the SIM-A and SIM-B operator choices; zero or a negative
// value skips the pause.
int direction_choice_pause_ms = 500;

std::vector<int> direction_chain(int r) {
    std::vector<int> chain;
    if (r < 1 || r > RECIPIENTS) return chain;
    // Indexed by the 1-based number, hence the extra element; it ends the walk on a cycle of
    // altchan links instead of looping forever.
    bool seen[DIRECTIONS + 1] = {};
    for (int d = recpt[r - 1].lfirst;
         d >= 1 && d <= DIRECTIONS && !seen[d] && log_channel[d - 1].recipient == r;
         d = log_channel[d - 1].altchan) {
        seen[d] = true;
        chain.push_back(d);
    }
    return chain;
}

// The chain is built once before the loop, so resetting each record to DirectionRecord{} does not
// cut the walk short. The recipient's lfirst is left as it is.
void free_directions_of(int r) {
    for (int d : direction_chain(r)) {
        phone_lists[d - 1][0].clear();
        phone_lists[d - 1][1].clear();
        server_lists[d - 1].clear();
        log_channel[d - 1] = DirectionRecord{};
    }
}

// Keeps every byte from '!' upward except '-', so blanks and control characters go. The unsigned
// cast keeps bytes of 128 and above. Example: "8-800 12" becomes "880012".
std::string compact_phone(const std::string &phone) {
    std::string out;
    for (char c : phone)
        if (c != '-' && (unsigned char)c >= '!') out.push_back(c);
    return out;
}

// index is the 0-based recipient. The function always answers 0 and marks its trace point on entry
// and on each way out.
int do_log(int index) {
    if (!editor_guard()) return 0;
    trace_point("do_log", index);
    int r = index + 1;
    // The bounds test runs first, so recpt[index] is read only for a valid index. A recipient with
    // a zero id, or one with no chain, gets the message and no list.
    if (index < 0 || index >= RECIPIENTS || !recpt[index].id || direction_chain(r).empty()) {
        log_line(ED_ATTR_FIELD, "С получателем не связан ни один протокол!");
        trace_point("do_log", index);
        return 0;
    }
    int start = -1;
    // The builder recomputes the chain rather than reusing the one checked above. It answers -1
    // when the chain is empty or no menu can be made.
    list_run_rebuilt(6, 28, nullptr, [&] {
        std::vector<int> chain = direction_chain(r);
        if (chain.empty()) return -1;
        int menu = list_menu(nullptr);
        if (menu < 0) return -1;
        for (size_t i = 0; i < chain.size(); i++) {
            char text[64];
            snprintf(text, sizeof text, "%d направление - %s", chain[i],
                     i == 0 ? "основное" : "резервное");
            // Each item opens do_log_cfg on the 0-based slot, chain[i] - 1.
            int item = list_item(text, nullptr, do_log_cfg, chain[i] - 1, &start);
            if (i == 0) n4_item_attr(item, 0x1C);
            // start begins at -1, so no item is marked as the starting one unless start equals
            // that item's slot.
            if (start == chain[i] - 1) n4_set_start(item);
        }
        return menu;
    });
    trace_point("do_log", index);
    return 0;
}

namespace {

// Five phone rows per SIM list and four server rows. A server text is stored up to SERVER_FIELD
// characters and shown 15 wide.
constexpr int PHONES = 5, SERVERS = 4;
constexpr int SERVER_FIELD = 79;

// Editable copy of one direction that the form fields point into. Nothing reaches the record until
// store_direction runs on F10. phones[0] is SIM-A, or the only list; phones[1] is SIM-B.
struct DirectionWork {
    int encoding = 0;
    std::string period;
    std::string phones[2][PHONES];
    std::string servers[SERVERS];
    int tcp[SERVERS] = {}, udp[SERVERS] = {};
};

// Validator of a server field: blank or 0.0.0.0 (none), a host name (lower-cased) or an
// address from 1.0.0.0 that is not 255.255.255.255; anything else beeps.
g4_validator check_server_field(std::string *var) {
    return [var](int) {
        if (var->compare(0, 2, "  ") == 0) {
            *var = "0.0.0.0";
            g4_show_all();
            return 0;
        }
        std::string t = trim_text(*var);
        if (t == "0.0.0.0") return 0;
        // check_server_address answers 0 for a rejected text, 1 for a host name, otherwise the
        // address. It also rewrites t in its stored form.
        uint32_t a = check_server_address(t);
        if (a != 1 && (a < 0x01000000u || a == 0xFFFFFFFFu)) return form_beep();
        *var = t;
        g4_show_all();
        return 0;
    };
}

int check_port_field(int *port) {
    // Zero is accepted next to 1000..65535; for example 80 beeps.
    return *port == 0 || (*port >= 1000 && *port <= 65535) ? 0 : form_beep();
}

// The period of test notifications, hours and minutes of "HHH:MM".
bool period_minutes(const std::string &text, int &minutes) {
    // Characters 0-2 are hours and 4-5 are minutes; the separator and non-digits are skipped.
    // Example: "012:30" gives 12*60+30 = 750 and true, while "001:75" fails. The largest value,
    // 999*60+59 = 59999, fits the uint16_t it is stored in.
    int h = 0, m = 0;
    for (size_t i = 0; i < text.size() && i < 6; i++) {
        char c = text[i];
        if (c < '0' || c > '9') continue;
        if (i < 3) h = h * 10 + (c - '0');
        if (i > 3) m = m * 10 + (c - '0');
    }
    minutes = h * 60 + m;
    return m < 60;
}

// The checks and the store of the direction form. Answers 0 when stored.
int store_direction(int slot, DirectionWork &w) {
    // All checks run before anything is cleared, so a rejected form leaves the record untouched.
    // error_box answers 1, which makes form_run resume the form.
    DirectionRecord &d = log_channel[slot];
    int proto = d.proto;
    int minutes = 0;
    if (!period_minutes(w.period, minutes)) return error_box({"Неверный формат времени"});
    if (is_phone_proto(proto)) {
        // Scans row by row and, within a row, SIM-A before SIM-B. The earliest filled row
        // therefore decides. Example: row 1 with only SIM-B filled is refused even if row 2 has a
        // SIM-A number.
        int first = -1; // 0 SIM-A, 1 SIM-B
        for (int i = 0; i < PHONES && first < 0; i++)
            for (int s = 0; s < (has_list_b(proto) ? 2 : 1) && first < 0; s++)
                if (!blank_trim(w.phones[s][i]).empty()) first = s;
        if (first < 0)
            return error_box({"Для этого протокола обязательно", "укажите хотя бы один телефон!"});
        if (first == 1)
            return error_box({"Если используется только одна SIM-карта, вносить",
                              "телефоны нужно только в левую колонку (SIM-A)!!!"});
        if (proto == PROTO_SMS)
            d.b.smscode = (uint8_t)(w.encoding >= 0 && w.encoding < 4 ? w.encoding : 0);
    }
    d.test_period = (uint16_t)minutes;
    // The lists are rebuilt from scratch and blank rows are dropped. Example: with only rows 1 and
    // 3 filled, lista_count becomes 2 and the phones sit at positions 0 and 1.
    phone_lists[slot][0].clear();
    phone_lists[slot][1].clear();
    server_lists[slot].clear();
    d.lista_count = 0;
    if (is_phone_proto(proto)) {
        for (int s = 0; s < (has_list_b(proto) ? 2 : 1); s++)
            for (const std::string &p : w.phones[s]) {
                std::string t = compact_phone(blank_trim(p));
                if (!t.empty()) phone_lists[slot][s].add(t);
            }
        d.lista_count = (uint8_t)phone_lists[slot][0].count();
        if (has_list_b(proto)) d.b.listb_count = (uint8_t)phone_lists[slot][1].count();
    } else if (is_network_proto(proto)) {
        int count = 0;
        for (int i = 0; i < SERVERS; i++) {
            std::string t = blank_trim(w.servers[i]);
            // A row for which check_server_address answers 0 is skipped. Its ports are written at
            // the same index as the kept server, so tport[k] and uport[k] belong to the k-th
            // stored server.
            if (check_server_address(t) == 0) continue;
            server_lists[slot].add(t);
            d.tport[count] = (uint16_t)w.tcp[i];
            d.uport[count] = (uint16_t)w.udp[i];
            count++;
        }
        d.lista_count = (uint8_t)count;
    }
    config_changed();
    return 0;
}

// After a store: a GPRS direction with a server needs an access point.
void offer_apn(int slot) {
    const DirectionRecord &d = log_channel[slot];
    if (d.proto != 3 && d.proto != 13) return;
    if (server_lists[slot].count() == 0) return;
    if (!blank_trim(apn_sets[0].name).empty() || !blank_trim(apn_sets[1].name).empty()) return;
    warning_box({"Нет APN для подключения к GPRS!", "Выберите оператора и при необходимости",
                 "измените сведения в настройках связи."});
    int excluded = -1;
    for (int s = 0; s < 2; s++) {
        if (s) {
            if (direction_choice_pause_ms > 0) poll(nullptr, 0, direction_choice_pause_ms);
        }
        std::string name, user, pass;
        // choose_operator is called once for SIM A and once for SIM B. OPERATOR_NONE leaves that
        // set unchanged.
        int r = choose_operator(name, user, pass, s ? "B" : "A", excluded, true);
        if (r == OPERATOR_NONE) continue;
        // The SIM-A result, without its OPERATOR_CHOSEN bit, is passed as excluded to the SIM-B
        // choice. If SIM A was skipped, excluded stays -1.
        if (!s) excluded = r & ~OPERATOR_CHOSEN;
        name = blank_trim(name);
        bool empty = name.empty();
        // A blank name also blanks the user and the password.
        apn_sets[s] = ApnSet{name, empty ? "" : blank_trim(user), empty ? "" : blank_trim(pass)};
        config_changed();
    }
    // The third set's name is cleared whatever was chosen.
    apn_sets[2].name.clear();
}

// After a store: a direction without test notifications in a chain that has them.
void warn_zero_test(int slot) {
    const DirectionRecord &d = log_channel[slot];
    if (d.test_period) return;
    for (int n : direction_chain(d.recipient))
        if (log_channel[n - 1].test_period) {
            char line1[96], line3[96];
            snprintf(line1, sizeof line1, "Для направления доставки %d задан период теста 0.",
                     slot + 1);
            snprintf(line3, sizeof line3, "для получателя %d передаваться не будут!!!",
                     d.recipient);
            warning_box({line1, "При переходе на это направление извещения ТЕСТ", line3});
            test_period_warning_shown = true;
            return;
        }
}

} // namespace

// slot is 0-based, and the function always answers 0. A slot out of range, or one whose recipient
// is out of range, opens nothing.
int do_log_cfg(int slot) {
    if (slot < 0 || slot >= DIRECTIONS || log_channel[slot].recipient < 1 ||
        log_channel[slot].recipient > RECIPIENTS)
        return 0;
    trace_point("do_log_cfg", slot);
    DirectionRecord &d = log_channel[slot];
    const int r = d.recipient, proto = d.proto;
    const bool ip = is_network_proto(proto), phone = is_phone_proto(proto), two = has_list_b(proto),
               pstn = proto <= 2;
    // Bit 0 of delivery clear means optional delivery. o then shifts every row down by two to make
    // room for the warning line.
    const bool optional = !(recpt[r - 1].delivery & 1);
    const int o = optional ? 2 : 0;
    DirectionWork w;
    char buf[128];
    // Minutes become "HHH:MM", matching the 999:99 picture and the positions period_minutes reads.
    // Example: 750 gives "012:30".
    snprintf(buf, sizeof buf, "%03d:%02d", d.test_period / 60, d.test_period % 60);
    w.period = buf;
    if (proto == PROTO_SMS) w.encoding = d.b.smscode;
    for (int s = 0; s < 2 && phone; s++)
        for (int i = 0; i < PHONES; i++)
            w.phones[s][i] = phone_lists[slot][s].get0s(i);
    for (int i = 0; i < SERVERS && ip; i++) {
        w.servers[i] = server_lists[slot].get0s(i);
        if (blank_trim(w.servers[i]).empty()) w.servers[i] = "0.0.0.0";
        w.tcp[i] = d.tport[i] ? d.tport[i] : DEFAULT_SERVER_PORT;
        w.udp[i] = d.uport[i] ? d.uport[i] : DEFAULT_SERVER_PORT;
    }
    // The window's height and width follow the field set the protocol needs.
    int bottom = ip || pstn ? 21 : 24, right = ip ? 69 : pstn ? 53 : 63;
    snprintf(buf, sizeof buf, " Получатель %d  Направление %d ", r, slot + 1);
    Form f;
    if (form_open_single(f, 7, 5, bottom + o, right, buf, "do_log_cfg end") != 0) return 0;
    if (optional) {
        const char *t = "Внимание! Необязательная доставка!";
        int width = w4_window(f.window)->width;
        w4_write_attr(1, std::max(0, (width - (int)strlen(t)) / 2), t, (int)strlen(t), 0x1C);
    }
    std::vector<int> chain = direction_chain(r);
    // The 1-based position of this slot in the recipient's chain; it stays 1 if the slot is not
    // found.
    int priority = 1;
    for (size_t i = 0; i < chain.size(); i++)
        if (chain[i] == slot + 1) priority = (int)i + 1;
    int row = 1 + o;
    snprintf(buf, sizeof buf, "Приоритет %d  Протокол %s", priority,
             desc_name(proto_types, proto) ? desc_name(proto_types, proto) : "");
    form_label(row, 1, buf);
    if (proto == PROTO_SMS) {
        form_label(row, w4_col() + 4, "Кодировка: ");
        int codes = descBasedMenu1(sms_codes);
        // Kept in the form, so form_close closes the menu with the window.
        form_keep_menu(f, codes);
        // descBasedMenu1 numbers its items "i - text". numbered_pick therefore opens the list on
        // the item whose number equals the encoding.
        add_pick_number(row, w4_col(), &w.encoding, "9", codes);
    }
    row += 2;
    form_label(row, 1, "Период передачи извещения \"Тест\":");
    add_text_field(row, 36, &w.period, 6, 6,
                   "Введите период посылки тестового извещения часы, минуты. 0:00 - не посылать");
    g4_set_picture("999:99");
    g4_set_valid([&w](int) {
        int minutes;
        return period_minutes(w.period, minutes) ? 0 : error_box({"Неверный формат времени"});
    });
    row += 2;
    if (ip) {
        bool ethernet = proto == 11 || proto == 14;
        for (int i = 0; i < SERVERS; i++, row += 2) {
            form_label(row, 1,
                       i == 0 ? "Основной сервер:                   Порт TCP:       UDP:"
                              : "Резервный сервер:                  Порт TCP:       UDP:");
            add_text_field(
                row, 19, &w.servers[i], SERVER_FIELD, 15,
                ethernet
                    ? "Введите IP адрес или 0.0.0.0 для автоматического получения адреса"
                    : "Введите имя, IP адрес или 0.0.0.0 для автоматического получения адреса");
            g4_set_key_reader(clipboard_key_reader, 0);
            g4_set_valid(check_server_field(&w.servers[i]));
            // Outside expert level the ports are only printed. The stored values still come from
            // w.tcp and w.udp, which hold the loaded or default ports.
            if (expert_level) {
                for (int *port : {&w.tcp[i], &w.udp[i]}) {
                    // The column is chosen by comparing the pointer: 46 for TCP, 57 for UDP.
                    add_number_field(row, port == &w.tcp[i] ? 46 : 57, port, "99999",
                                     "Порт 1000...65535, если он отличен от стандартного");
                    g4_set_valid([port](int) { return check_port_field(port); });
                }
            } else {
                w4_write_int(row, 46, w.tcp[i], 5);
                w4_write_int(row, 57, w.udp[i], 5);
            }
        }
    } else if (phone) {
        form_label(row, 1,
                   pstn ? ((general_settings.flags_a & FA_PULSE)
                               ? "Телефоны (номера ТфОП, импульсный набор):"
                               : "Телефоны (номера ТфОП, тональный набор):")
                        : "Телефоны SIM-A:              Телефоны SIM-B:");
        row += 2;
        for (int i = 0; i < PHONES; i++) {
            char digit[2] = {(char)('1' + i), 0};
            for (int s = 0; s < (two ? 2 : 1); s++) {
                form_label(row + i, s ? 30 : 1, digit);
                add_phone_field(
                    row + i, s ? 32 : 3, &w.phones[s][i], PHONE_FIELD,
                    pstn ? "#XXXXXXXXXXXXXXXXXXXXXXX" : PIC_PHONE,
                    pstn ? "Введите номер телефона"
                         : "Номер телефона. В первой позиции допустимы только '+' или цифра!");
            }
        }
        if (two) {
            form_label(row + 6, 1, "Если используется одна SIM-карта, вносите телефоны");
            form_label(row + 7, 1, "только в левую колонку");
        }
    }
    FormHandlers h;
    // A nonzero answer from the store handler keeps the form open.
    h.store = [&] { return store_direction(slot, w); };
    // form_run answers K4_F10 only after store_direction has answered 0. The APN offer and the
    // test warning therefore see the stored record.
    if (form_run(f, h) == K4_F10) {
        offer_apn(slot);
        warn_zero_test(slot);
    }
    return 0;
}
