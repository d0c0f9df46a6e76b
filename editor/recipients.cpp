// Recipients: the list, the recipient menu, deleting a recipient and its general form.
#include "editor/recipients.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "editor/fields.h"
#include "editor/forms.h"
#include "editor/listmenu.h"
#include "editor/multinumber.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "model/partitions.h"
#include "platform/codepage.h"
#include "platform/keycodes.h"
#include "tui/keyboard.h"
#include "tui/menu.h"
#include "tui/viewer.h"
#include "tui/window.h"

namespace {

// Delivery byte layout: bit 0 mandatory, bit 1 test timing, bits 2 and 3 encryption (see
// store_recipient).
constexpr uint8_t DELIVERY_MANDATORY = 1, DELIVERY_TEST_OWN = 2;
// Bits 0 and 17 are ORed into every stored message filter.
constexpr uint32_t FILTER_ALWAYS = 1u | 1u << 17;
const char *const USER_DEFINED = "Определен пользователем";
// Marks a choice value as a variant; the low bits hold the variant index.
constexpr int VARIANT_CHOSEN = 0x8000;

std::string fmt(const char *format, int a) {
    char buf[128];
    snprintf(buf, sizeof buf, format, a);
    return buf;
}

// Directions that are free or belong to recipient r.
int available_directions(int r) {
    int n = 0;
    for (const DirectionRecord &d : log_channel)
        if (d.recipient == 0 || d.recipient == r) n++;
    return n;
}

int free_direction_count() {
    return available_directions(-1);
}

// The protocol of a character of the protocol text: 0..15, -1 for a blank or a comma, -2 for
// anything else.
int protocol_digit(char c) {
    // Blanks and commas are separators; both cases of the hex letters are accepted.
    if (c == ' ' || c == ',') return -1;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -2;
}

// Unknown protocols are shown as an empty line.
const char *proto_name(int p) {
    const char *t = desc_name(proto_types, p);
    return t ? t : "";
}

} // namespace

// True when the descriptor table names protocol 11 or 14, the two Ethernet protocols B and E.
bool ethernet_offered() {
    return desc_name(proto_types, 11) || desc_name(proto_types, 14);
}

// Answers 0 when the text passes; free_out is set before the refusals below, so the shown count
// follows the text even when it is refused. A digit above E returns 1 at once, with no box and
// free_out unchanged.
int check_protocol_text(const std::string &text, int available, int *free_out) {
    int uses[16] = {};
    for (char c : text) {
        int p = protocol_digit(c);
        if (p == -1) continue;
        if (p < 0 || p > 14) return 1;
        uses[p]++;
    }
    int distinct = 0, repeated = -1;
    // Only the first repeated protocol is reported; for 3,7,3 it is 3.
    for (int p = 0; p < 15; p++) {
        if (uses[p]) distinct++;
        if (uses[p] > 1 && repeated < 0) repeated = p;
    }
    *free_out = available - distinct;
    if (!distinct) return error_box({"Нет ни одного протокола"});
    if (repeated >= 0) {
        warning_box({"Повторно указан протокол", "", proto_name(repeated)});
        return 1;
    }
    // Voice protocols 2 and 8 may only be joined with each other and with 7: 2,7 passes, 2,0 is
    // refused.
    if (uses[2] || uses[8])
        for (int p = 0; p < 15; p++)
            if (uses[p] && p != 2 && p != 7 && p != 8)
                return error_box({"Речевые извещения не могут использоваться",
                                  "совместно с цифровыми протоколами передачи!"});
    const char *only_one = "Можно использовать только один протокол из";
    // Protocols 0 and 1 exclude each other, and at most one of 5, 6 and 10 is allowed.
    if (uses[0] && uses[1]) return error_box({only_one, "", proto_name(0), proto_name(1)});
    if ((uses[5] ? 1 : 0) + (uses[6] ? 1 : 0) + (uses[10] ? 1 : 0) >= 2)
        return error_box({only_one, "", proto_name(5), proto_name(6), proto_name(10)});
    // A text needing more directions than are available is refused without a box; show_free then
    // shows the shortage.
    return *free_out < 0 ? 1 : 0;
}

// ---- The list, the menu, deleting ----------------------------------------------------------

int do_recpts(int) {
    if (!editor_guard()) return 0;
    trace_point("do_recpts", 0);
    int start = -1;
    // The list is rebuilt on each return to it, so the + marks follow creations and deletions;
    // start keeps the cursor on the last opened recipient.
    list_run_rebuilt(2, 24, nullptr, [&] {
        int menu = list_menu(" Получатели ");
        if (menu < 0) return -1;
        for (int i = 0; i < RECIPIENTS; i++) {
            // The text ends in two blanks, and the last one is replaced by the creation mark.
            std::string text = fmt("%c получатель  ", '1' + i);
            text.back() = recpt[i].id ? '+' : ' ';
            int item = list_item(text.c_str(), "Знаком + отмечены уже созданные получатели",
                                 do_recpt_cfg, i, &start);
            if (start == i) n4_set_start(item);
        }
        return menu;
    });
    // The count stored is the highest used index + 1, gaps included: with recipients 1 and 4 it is
    // 4.
    int count = 0;
    for (int i = 0; i < RECIPIENTS; i++)
        if (recpt[i].id) count = i + 1;
    general_settings.recpt_count = (uint8_t)count;
    trace_point("do_recpts end", 0);
    return 0;
}

namespace {

// The recipient menu's actions: its value tells the recipient.
bool recipient_deleted = false;
int directions_from_menu(int value) {
    return do_log(value - RECIPIENTS);
}
int delete_from_menu(int value) {
    recipient_deleted = recpt_delete(value - 2 * RECIPIENTS) != 0;
    return 0;
}

} // namespace

int do_recpt_cfg(int index) {
    if (index < 0 || index >= RECIPIENTS) return 0;
    trace_point("do_recpt_cfg", index);
    // Reset so a deletion seen in an earlier visit does not close this menu at once.
    recipient_deleted = false;
    int start = -1;
    list_run_rebuilt(3, 28, nullptr, [&] {
        // After a deletion, answering -1 ends the menu loop instead of rebuilding a menu for a
        // recipient that no longer exists.
        if (recipient_deleted) return -1; // back to the list
        int menu = list_menu(fmt(" Получатель %d ", index + 1).c_str());
        if (menu < 0) return -1;
        list_item("Общие настройки", nullptr, recpt_general_cfg, index, &start);
        int directions = list_item("Направления доставки", nullptr, directions_from_menu,
                                   index + RECIPIENTS, &start);
        list_item("Удалить получателя", nullptr, delete_from_menu, index + 2 * RECIPIENTS);
        // Coming back from the directions puts the cursor on that item again.
        if (start == index + RECIPIENTS) n4_set_start(directions);
        return menu;
    });
    trace_point("do_recpt_cfg end", index);
    return 0;
}

// Answers -1 only when it deleted, and 0 for an unused index, a recipient that does not exist or
// any other answer.
int recpt_delete(int index) {
    if (index < 0 || index >= RECIPIENTS || !recpt[index].id) return 0;
    int key =
        w4_message_box(fmt("Вы действительно хотите удалить получателя %d?", index + 1).c_str(),
                       "(y/Y или д/Н. Enter = Нет)", nullptr);
    // Key codes in the byte range are upper-cased with the cp866 table, so the lower-case
    // confirmations are accepted too.
    key = key > 0 && key < 256 ? cp866_upper((unsigned char)key) : key;
    if (key != 'Y' && key != (unsigned char)"Д"[0]) return 0;
    // The description, the directions owned by recipient number index + 1 and the record are
    // cleared in that order, then the change is reported.
    recpt_descriptions.set(index, nullptr);
    free_directions_of(index + 1);
    recpt[index] = RecipientRecord{};
    config_changed();
    return -1;
}

// ---- The general form ------------------------------------------------------------------------

namespace {

// Working copies of the general form; protocols is the seven-character H,H,H,H text, and free_dirs
// goes negative when the text needs more directions than remain.
struct RecptWork {
    int r = 1; // 1..5
    bool exists = false;
    std::string description, mask, template_name, parts, protocols;
    char mandatory = 'N', test = 'N', multi = 'N';
    int encryption = 0;
    int free_dirs = 0;
};

// The first template with exactly this mask gives the name; any other mask shows as user-defined.
std::string template_of(uint32_t mask) {
    for (const MsgTemplate &t : msg_templates)
        if (t.mask == mask) return t.name;
    return USER_DEFINED;
}

// A shortage is shown as a positive count, so free_dirs -2 prints as 2 missing.
void show_free(const RecptWork &w) {
    std::string line = w.free_dirs >= 0 ? fmt("Свободных направлений: %2d ", w.free_dirs)
                                        : fmt("Не хватает направлений: %2d", -w.free_dirs);
    w4_write(24, 22, line.c_str());
}

// The key reader of the filter mask: the marked list of the message groups.
int mark_msg_groups(int, std::string &edit, int) {
    uint32_t mask = hex_value(edit);
    std::string text;
    std::vector<int> groups;
    for (int g = 0; g < MSG_GROUPS; g++) {
        const char *name = desc_name(msg_group_names, g);
        if (!name) continue;
        std::string line = name;
        line.resize(60, ' ');
        text += (mask >> g & 1) ? '\xFB' : ' ';
        text += line + "\n";
        groups.push_back(g);
    }
    if (groups.empty()) return w4_get_key();
    w4_view_area(2, 24, 5, 70);
    w4_view_mode(1);
    g4_message_line("F1 - помощь по навигации и отметке групп извещений");
    int key = w4_view_text(text.data(), (int)text.size(), 62,
                           " Отметьте разрешенные к передаче группы извещений ");
    w4_view_mode(0);
    w4_view_area(-1, -1, -1, -1);
    if (key == K4_ENTER) {
        for (size_t i = 0; i < groups.size(); i++) {
            uint32_t bit = 1u << groups[i];
            mask = (unsigned char)text[i * 62] == 0xFB ? (mask | bit) : (mask & ~bit);
        }
        edit = hex8(mask);
    }
    return key;
}

// Lists at most MSG_TEMPLATES_MAX templates, starts on the one whose mask equals the mask given
// when the form opens and ends with the user-defined item.
int buildmtmenu(Form &f, uint32_t mask) {
    trace_point("buildmtmenu", 0);
    int prev = w4_select(-1);
    int menu = w4_create(-1, -1, -1, -1);
    if (menu < 0) return -1;
    w4_set_border(W4_BORDER_SINGLE, ED_ATTR_WINDOW);
    n4_colours(ED_ATTR_WINDOW, 0x70);
    int n = 0;
    for (const MsgTemplate &t : msg_templates) {
        if (n++ >= MSG_TEMPLATES_MAX) break;
        int item = n4_add_item(trim_text(t.name).c_str());
        if (t.has_description) n4_set_message(t.description.c_str());
        if (t.mask == mask) n4_set_start(item);
    }
    n4_add_item(USER_DEFINED);
    w4_select(prev);
    form_keep_menu(f, menu);
    trace_point("buildmtmenu end", 0);
    return menu;
}

// Draws rows 11 to 22, with the Ethernet column only when those protocols are offered.
void protocol_table() {
    static const char *const with_ethernet[] = {
        "    ТфОП    │  Ethernet    │                GSM",
        "────────────┼──────────────┼─────────────┬─────────────────┬─────────",
        " 0 - Ademco │ B - Ethernet │ 3 - GPRS    │ 4 - Ademco      │ 7 - SMS",
        "            │ Lum-Net      │ Lum-Net     │                 │",
        " 1 - Lum-T  │              │             │ 5 - Argus-CT    │",
        "            │ E - Ethernet │ D - GPRS    │                 │",
        "            │ SIA ADM-CID  │ SIA ADM-CID │ 6 - Lum-M       │",
        "            │              │             │                 │",
        "            │              │             │ A - Контакт-CSD │",
        "────────────┴──────────────┼─────────────┴─────────────────┤",
        "         2 - Речевое       │        8 - Речевое            │",
        "      извещение ТФОП       │     извещение GSM             │"};
    static const char *const without[] = {
        "    ТфОП       │                GSM",
        "───────────────┼─────────────┬─────────────────┬─────────",
        " 0 - Ademco    │ 3 - GPRS    │ 4 - Ademco      │ 7 - SMS",
        "               │ Lum-Net     │                 │",
        " 1 -  Lum-T    │             │ 5 - Argus-CT    │",
        "               │ D - GPRS    │                 │",
        "               │ SIA ADM-CID │ 6 - Lum-M       │",
        "               │             │                 │",
        "               │             │ A - Контакт-CSD │",
        "───────────────┼─────────────┴─────────────────┤",
        "   2 - Речевое │        8 - Речевое            │",
        "извещение ТФОП │     извещение GSM             │"};
    const char *const *lines = ethernet_offered() ? with_ethernet : without;
    for (int i = 0; i < 12; i++)
        form_label(11 + i, 1, lines[i]);
}

// The protocols of a protocol text that make directions, in order (repeats, digits above E and
// the Ethernet protocols when they are not offered left out).
std::vector<int> chain_protocols(const std::string &text) {
    std::vector<int> out;
    for (char c : text) {
        int p = protocol_digit(c);
        if (p < 0 || p > 14) continue;
        if ((p == 11 || p == 14) && !ethernet_offered()) continue;
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    }
    return out;
}

// A working direction: the record with its two lists.
struct WorkDirection {
    DirectionRecord rec{};
    CSArray list_a, list_b, servers;
};

// Stores the general form. Every check runs before the model changes: a refused store leaves
// the recipient and its directions as they were.
int store_recipient(RecptWork &w) {
    // A shortage was already shown by the protocol validator, so it is refused here without
    // another box.
    if (w.free_dirs < 0) return 1;
    const int r = w.r;
    std::vector<int> protos = chain_protocols(w.protocols);
    if (protos.empty()) return error_box({"Нет ни одного протокола"});
    std::vector<int> own; // the recipient's directions, its chain first
    for (int d : direction_chain(r))
        own.push_back(d);
    for (int d = 1; d <= DIRECTIONS; d++)
        if (log_channel[d - 1].recipient == r && std::find(own.begin(), own.end(), d) == own.end())
            own.push_back(d);
    // Zero-based slots; when recipient 2 owns directions 4 and 6, 1 to 3 are taken and 5 is free,
    // the slots start 3, 4, 5.
    std::vector<int> slots; // free after the recipient's own are freed, ascending
    for (int d = 1; d <= DIRECTIONS; d++)
        if (log_channel[d - 1].recipient == 0 || log_channel[d - 1].recipient == r)
            slots.push_back(d - 1);
    if (slots.size() < protos.size())
        return error_box({"Ошибка программы!", "нет свободных направлений"});
    partition_set parts = 0;
    // A blank partition list stores no partitions.
    if (!blank_trim(w.parts).empty()) list2tyed_part(w.parts, parts, false);
    // The multi-number switch is the last check: it stores its bit only when it passes.
    if (multipanel_mode == 2 &&
        store_multinumber(r, yn_set(w.multi) && !(protos.size() == 1 && protos[0] == PROTO_SMS),
                          parts) != 0)
        return 1;

    // The new chain: a protocol the recipient already has keeps its direction's settings.
    std::vector<WorkDirection> work(protos.size());
    for (size_t i = 0; i < protos.size(); i++) {
        WorkDirection &wd = work[i];
        // A protocol already in the recipient's directions copies that direction's record and its
        // three lists, so its settings survive a change of slot; a new network protocol gets
        // DEFAULT_SERVER_PORT in all four port pairs.
        auto kept = std::find_if(own.begin(), own.end(),
                                 [&](int d) { return log_channel[d - 1].proto == protos[i]; });
        if (kept != own.end()) {
            int s = *kept - 1;
            wd.rec = log_channel[s];
            wd.list_a.copy(phone_lists[s][0]);
            wd.list_b.copy(phone_lists[s][1]);
            wd.servers.copy(server_lists[s]);
        } else {
            wd.rec.proto = (uint8_t)protos[i];
            if (is_network_proto(protos[i]))
                for (int k = 0; k < 4; k++)
                    wd.rec.uport[k] = wd.rec.tport[k] = DEFAULT_SERVER_PORT;
        }
    }
    // Every owned direction is cleared first, so the slots below can reuse any of them.
    for (int d : own) { // the chain and any direction of the recipient off it
        log_channel[d - 1] = DirectionRecord{};
        phone_lists[d - 1][0].clear();
        phone_lists[d - 1][1].clear();
        server_lists[d - 1].clear();
    }
    // Directions are written in ascending slot order, each altchan pointing one-based at the next
    // slot and the last at 0; slots 3 and 4 give altchan 5 and 0, and lfirst becomes 4.
    for (size_t i = 0; i < work.size(); i++) {
        int s = slots[i];
        DirectionRecord rec = work[i].rec;
        rec.number = (uint8_t)s;
        rec.recipient = (uint8_t)r;
        rec.altchan = (uint8_t)(i + 1 < work.size() ? slots[i + 1] + 1 : 0);
        log_channel[s] = rec;
        phone_lists[s][0].copy(work[i].list_a);
        phone_lists[s][1].copy(work[i].list_b);
        server_lists[s].copy(work[i].servers);
    }

    RecipientRecord &rc = recpt[r - 1];
    rc.id = (uint8_t)r;
    rc.lfirst = (uint8_t)(slots[0] + 1);
    std::string d = trim_text(w.description);
    recpt_descriptions.set(r - 1, d.empty() ? nullptr : d.c_str());
    // x10msg becomes all ones only when x10_known_types is set and it was already non-zero;
    // otherwise it is cleared.
    rc.x10msg = x10_known_types && rc.x10msg ? 0xFFFFFFFFu : 0;
    rc.partition = parts;
    // More than one protocol forces mandatory delivery; the warning comes only after the store is
    // done.
    bool forced = protos.size() > 1 && !yn_set(w.mandatory);
    if (forced) w.mandatory = 'Y';
    rc.delivery = (uint8_t)((yn_set(w.mandatory) ? DELIVERY_MANDATORY : 0) |
                            (yn_set(w.test) ? DELIVERY_TEST_OWN : 0) | (w.encryption & 3) << 2);
    rc.msgfilter = hex_value(w.mask) | FILTER_ALWAYS;
    config_changed();
    if (forced)
        warning_box(
            {"У получателя более одного протокола, поэтому", "установлена обязательная доставка."});
    return 0;
}

// The typical connection variant of a new recipient: false when it was refused with Esc.
bool choose_variant(RecptWork &w) {
    // With no variants defined the form opens with an empty protocol text.
    if (recpt_variant_desc.count() == 0) return true;
    std::vector<Choice> choices;
    for (int i = 0; i < recpt_variant_desc.count(); i++)
        choices.push_back({recpt_variant_desc.get0s(i), VARIANT_CHOSEN | i});
    int v = full_screen_choice(fmt(" Получатель %d ", w.r).c_str(), 3, 5,
                               {"Выберите типовой вариант связи", ""}, choices,
                               {"", "ESC - отказаться от ввода получателя"});
    // Esc or a value without the variant flag, or an index without a protocol sequence, refuses
    // the new recipient.
    if (v < 0 || !(v & VARIANT_CHOSEN) || (v & ~VARIANT_CHOSEN) >= recpt_variant_seq.count())
        return false;
    v &= ~VARIANT_CHOSEN;
    std::string seq = recpt_variant_seq.get0s(v);
    w.protocols = seq;
    // Sequence 7 alone gives delivery 0: not mandatory, encryption 0; any other gives 5: mandatory
    // with encryption 1.
    int delivery = seq == "7" ? 0 : 5;
    w.mandatory = yn_of(delivery, DELIVERY_MANDATORY);
    w.encryption = delivery >> 2 & 3;
    // The starting count goes down by one for each protocol character of the sequence.
    for (char c : seq)
        if (protocol_digit(c) >= 0) w.free_dirs--;
    return true;
}

} // namespace

int recpt_general_cfg(int index) {
    if (index < 0 || index >= RECIPIENTS) return 0;
    RecptWork w;
    w.r = index + 1;
    const RecipientRecord &rc = recpt[index];
    w.exists = rc.id != 0;
    // Only free directions count at first; the protocol validator later adds the recipient's own.
    w.free_dirs = free_direction_count();
    w.description = recpt_descriptions.get0s(index);
    w.mandatory = yn_of(rc.delivery, DELIVERY_MANDATORY);
    w.test = yn_of(rc.delivery, DELIVERY_TEST_OWN);
    w.encryption = rc.delivery >> 2 & 3;
    w.mask = hex8(rc.msgfilter);
    w.parts = tyed_part_list(rc.partition, false);
    w.multi = yn_of(general_settings.multipanel, 1u << index);
    if (w.exists) {
        // Existing chains are shown as one hex digit and a comma each, so protocols 3 and 7 give
        // 3,7, padded to 3,7, plus blanks; more than four directions are cut to seven characters.
        for (int d : direction_chain(w.r)) {
            char digit[4];
            snprintf(digit, sizeof digit, "%X,", log_channel[d - 1].proto & 15);
            w.protocols += digit;
        }
    } else if (!choose_variant(w)) {
        return 0;
    }
    w.protocols.resize(7, ' ');
    w.template_name = template_of(hex_value(w.mask));
    Form f;
    if (form_open_single(f, 1, 0, 33, 79, fmt(" Получатель %d ", w.r), nullptr) != 0) return 0;
    form_label(1, 1, "Описание: ");
    add_description_field(1, 11, &w.description, 66);
    g4_set_message("Введите название или описание получателя");
    form_label(3, 1, "Обязательная доставка: ");
    add_yn_field(3, w4_col(), &w.mandatory,
                 "Y - обычный режим. N - удалять извещения при аварии направления доставки");
    form_label(3, w4_col() + 2, "(необязательная только для единственного протокола!)");
    form_label(5, 1, "Фильтр извещений:");
    add_text_field(5, 19, &w.mask, 8, 8, nullptr);
    g4_set_picture("HHHHHHHH");
    g4_set_upper();
    g4_set_key_reader(mark_msg_groups, 0);
    // The mask and the template name keep each other in step: a valid mask renames the template,
    // and a known template name rewrites the mask.
    g4_set_valid([&w](int) {
        w.template_name = template_of(hex_value(w.mask));
        g4_show_all();
        return 0;
    });
    g4_set_attr(ED_ATTR_BRIGHT);
    add_text_field(5, 29, &w.template_name, 79, 41, nullptr);
    // The template menu's starting item is fixed by the mask at opening.
    g4_set_key_reader(g4menu, buildmtmenu(f, hex_value(w.mask)));
    g4_set_valid([&w](int) {
        if (const MsgTemplate *t = template_find(trim_text(w.template_name))) {
            w.mask = hex8(t->mask);
            g4_show_all();
        }
        return 0;
    });
    g4_set_attr(ED_ATTR_FIELD);
    form_label(7, 1, "Разделы:");
    add_text_field(7, 10, &w.parts, 20, 20,
                   "Перечислите через запятую или диапазоном УЖЕ ПОДКЛЮЧЕННЫЕ разделы");
    g4_set_picture(std::string(20, '$').c_str());
    form_label(7, 33, "Шифрование: ");
    add_pick_number(7, w4_col(), &w.encryption, "9",
                    pick_menu(f, {{"1 - использовать, если поддерживается пультом"},
                                  {"2 - шифрование обязательно"}}));
    form_label(9, 1, "Из каждой колонки можно выбрать ТОЛЬКО ОДИН протокол (4 совместим с 5,6,A)");
    protocol_table();
    form_label(24, 1, "Протоколы: ");
    add_text_field(24, 12, &w.protocols, 7, 7,
                   "Введите БЕЗ ПРОПУСКОВ номера протоколов в порядке УБЫВАНИЯ приоритета");
    g4_set_picture("H,H,H,H");
    g4_set_upper();
    // Recomputes the free count with the recipient's own directions counted as available and
    // redraws it before answering.
    g4_set_valid([&w](int) {
        int r = check_protocol_text(w.protocols, available_directions(w.r), &w.free_dirs);
        show_free(w);
        return r;
    });
    show_free(w);
    if (multipanel_mode == 2) {
        form_label(24, 51, "Мультиномер: ");
        add_yn_field(24, w4_col(), &w.multi,
                     "Y - номер устройства в извещениях зависит от номера раздела (кроме SMS)!");
    }
    form_label(26, 1, "Для каждого протокола создается отдельное направление доставки - НД.");
    form_label(27, 1, "Первый протокол (НД) - основной, остальные - резервные.");
    form_label(29, 1, "Тестовые извещения передаются c периодичностью,указанной в НД: ");
    add_yn_field(29, w4_col(), &w.test,
                 "Y - да. N - время след. теста отсчитывается с момента передачи ЛЮБОГО извещения");
    g4_place_menus(f.window);
    FormHandlers h;
    // A refused store leaves the model unchanged.
    h.store = [&w] { return store_recipient(w); };
    form_run(f, h);
    return 0;
}
