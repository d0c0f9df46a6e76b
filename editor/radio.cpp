// The forms of the radio expander QR-5/QR-6 and of the addressable expander QA-3R.
#include "editor/radio.h"

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/options.h"
#include "editor/forms.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "platform/keycodes.h"
#include "tui/menu.h"
#include "tui/window.h"

// Lone e2 moves into e1 before the emptiness test, so a single zone typed only in the second entry
// slot still counts; for example {0,52,0,55} becomes {52,0,55,0} and passes.
std::vector<std::string> apply_zone_rules(ZoneSet &z, bool &ignored) {
    ignored = false;
    if (z.e1 == 0 && z.e2 != 0) {
        z.e1 = z.e2;
        z.e2 = 0;
    }
    // Pass-through zones are shifted and checked only once an entry zone exists; with no entry
    // zone the caller drops delays and every zone together.
    if (z.e1 == 0) {
        ignored = true;
        return {};
    }
    if (z.p1 == 0 && z.p2 != 0) {
        z.p1 = z.p2;
        z.p2 = 0;
    }
    // e1 is non-zero here, so this refuses only two equal entry zones, not two empty ones.
    if (z.e1 == z.e2) return {"Зоны входа/выхода не должны повторяться"};
    // Zero never counts as a match, so an empty pass-through slot does not clash with an empty e2.
    auto entry = [&](int p) { return p != 0 && (p == z.e1 || p == z.e2); };
    if (entry(z.p1) || entry(z.p2))
        return {"Проходные зоны не должны совпадать", "с зонами входа/выхода"};
    // The p2 != 0 test keeps two empty pass-through slots from comparing as a repeat.
    if (z.p2 != 0 && z.p1 == z.p2) return {"Проходные зоны не должны повторяться"};
    return {};
}

namespace {

constexpr int RADIO_KIND_NET = 20; // net id, frequency letter, period in seconds
constexpr int RADIO_KIND_QR6 = 23; // at most 32 sensors, period in minutes, key fobs

// Working copies of one expander's settings, edited by the form fields and written back by store
// only after check passes; b is the odd loop 1, 3 or 5, and radio selects the radio expander over
// the addressable one.
struct ExpanderWork {
    int b = 1;
    bool radio = true;
    int kind = RADIO_KIND_NET;
    char skip = 'N';
    std::string description, name;
    int fire = 0, guard = 0, fire_part = 1, entry_s = 0, exit_s = 0;
    ZoneSet zones;
    int panic[PANIC_ZONES] = {};
    int net_id = 0, freq = 1, period = 0;
    int guard_help = -1;         // QA-3R: the guard zones' field, whose help follows the fire zones
    std::string guard_help_text; // its current help line
};

// Reads loop b and radio slot b - 1; delays are kept in 5-second units, so delay_for_in 12 loads
// as entry_s 60.
void load(ExpanderWork &w) {
    LoopRecord &lp = loop_table[w.b];
    const RadioParams &rp = general_settings.radio[w.b - 1];
    w.kind = rp.subtype;
    w.fire = lp.num_fire_sensors;
    w.guard = lp.num_guard_sensors;
    w.entry_s = lp.delay_for_in * 5;
    w.exit_s = lp.delay_for_out * 5;
    // Delays and zones load only when both delays are set; otherwise all of them load as zero, the
    // same both-or-neither rule that check enforces.
    if (w.entry_s && w.exit_s) {
        w.zones = {lp.e1(), lp.e2(), lp.p1(), lp.p2()};
    } else {
        w.entry_s = w.exit_s = 0;
        w.zones = {};
    }
    for (int i = 0; i < PANIC_ZONES; i++)
        w.panic[i] = panic_zones[w.b - 1][i];
    w.skip = yn_of(lp.flags, LF_SKIP);
    w.name = name_to_field(lp.devid);
    w.description = loop_descriptions.get0s(w.b);
    w.net_id = rp.net_id;
    w.freq = rp.freq_id;
    // Kind 23 keeps its period in minutes as stored, with 0 or anything above 30 shown as 7; other
    // kinds map the stored code through radio_period_seconds, and an out-of-range code falls back
    // to entry 4.
    if (w.kind == RADIO_KIND_QR6)
        w.period = rp.radio_period == 0 || rp.radio_period > 30 ? 7 : rp.radio_period;
    else
        w.period = radio_period_seconds[rp.radio_period < RADIO_PERIODS ? rp.radio_period : 4];
    // Only the fire partition is edited; the guard partition is always shown and stored as
    // fire_part + 1.
    w.fire_part = lp.partition;
}

// Formats up to three ints into a 128-byte buffer; arguments the format does not use are ignored,
// and longer text is cut.
std::string text_of(const char *format, int a, int b = 0, int c = 0) {
    char buf[128];
    snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

// The checks of F10 and Shift-F10, in their order; each refusal shows its box. Answers 0 when
// the working copies may be stored (the zones and delays then as they are to be stored).
int check(ExpanderWork &w) {
    // The delays are rounded with step 5 before any check, so the division by 5 in store matches
    // what is checked here.
    w.entry_s = round_up_to(w.entry_s, 5);
    w.exit_s = round_up_to(w.exit_s, 5);
    g4_show_all();
    // Radio guard zones are numbered from 50, so entry and pass-through zones may be 50..guard +
    // 49; addressable zones run fire first from 1, so with fire 10 and guard 20 they may be
    // 11..30.
    int low, high; // the zones an entry or pass-through zone may have
    if (w.radio) {
        // Kind 23 limits the total of both zone types to 32, while the other radio kinds limit
        // each type to 50 separately.
        if (w.kind == RADIO_KIND_QR6 && w.fire + w.guard > 32)
            return error_box({"Общее количество датчиков не более 32,"});
        if (w.kind != RADIO_KIND_QR6 && (w.fire > 50 || w.guard > 50))
            return error_box({"Количество обслуживаемых зон каждого", "типа не более 50!"});
        low = 50;
        high = w.guard + 49;
    } else {
        // Addressable expanders allow at most 64 zones in total; 65 or more is refused.
        if (w.fire + w.guard >= 65)
            return error_box({"К этому расширителю можно подключить", "не более 64 датчиков"});
        low = w.fire + 1;
        high = w.fire + w.guard;
    }
    if (w.fire == 0 && w.guard == 0) return error_box({"Нет ни одной зоны"});
    if (w.fire_part < 1 || w.fire_part > FIRE_PARTITION_MAX)
        return error_box({"Раздел пожарных зон может быть 1...7"});
    // Only kind-20 radio expanders on the other odd loops are compared, and both the network
    // number and the frequency letter must differ; for b = 3 loops 1 and 5 are checked.
    if (w.radio && w.kind == RADIO_KIND_NET) {
        for (int other = 1; other <= 5; other += 2) {
            if (other == w.b || loop_table[other].type != LOOP_TYPE_RADIO) continue;
            const RadioParams &rp = general_settings.radio[other - 1];
            if (rp.subtype != RADIO_KIND_NET) continue;
            if (rp.net_id == w.net_id)
                return error_box(
                    {text_of("Номер сети %u уже используется расширителем %u", w.net_id, other)});
            if (rp.freq_id == w.freq)
                return error_box({text_of("Частотная литера %u уже используется расширителем %u",
                                          w.freq, other)});
        }
    }
    // The delays must be both set or both zero; a lone delay is refused rather than dropped.
    if ((w.entry_s == 0) != (w.exit_s == 0))
        return error_box(
            {"Нужно задать и время входа, и время выхода", "или оставить их нулевыми"});
    ZoneSet &z = w.zones;
    // With delays, each non-zero zone is range-checked first, then normalised by apply_zone_rules;
    // the ignored case clears delays and zones after a warning and still answers 0, so the store
    // goes ahead.
    if (w.entry_s) {
        for (int zone : {z.e1, z.e2, z.p1, z.p2})
            if (zone != 0 && (zone < low || zone > high))
                return error_box({"Допустимые номера зон входа/выхода",
                                  w.radio ? text_of("и проходных зон - 50...%d", high)
                                          : text_of("и проходных зон - %d...%d", low, high)});
        bool ignored = false;
        std::vector<std::string> refusal = apply_zone_rules(z, ignored);
        g4_show_all();
        if (!refusal.empty()) return error_box(refusal);
        if (ignored) {
            warning_box({"Время входа/выхода без зон входа/выхода игнорируется"});
            w.entry_s = w.exit_s = 0;
            z = ZoneSet{};
            g4_show_all();
        }
    } else if (z.e1 || z.e2 || z.p1 || z.p2) {
        return error_box({"Для зоны входа/выхода нужно", "указать времена входа и выхода"});
    }
    // Panic zones are checked only for a radio expander with guard zones; each non-zero one must
    // be a guard zone 50..guard + 49, and with guard 0 nothing is checked.
    if (w.radio && w.guard > 0)
        for (int p : w.panic)
            if (p != 0 && (p < 50 || p > w.guard + 49))
                return error_box({"Ошибочный номер зоны тревожной кнопки (брелока)"});
    return 0;
}

// Runs only after check answered 0 (see expander_form), so the values are already within their
// ranges.
void store(ExpanderWork &w) {
    LoopRecord &lp = loop_table[w.b];
    if (w.radio) {
        // Non-zero panic zones are packed to the front in their order, so {0,55,0,60} is stored as
        // {55,60,0,0}.
        uint8_t packed[PANIC_ZONES] = {};
        int k = 0;
        for (int p : w.panic)
            if (p != 0) packed[k++] = (uint8_t)p;
        memcpy(panic_zones[w.b - 1], packed, sizeof packed);
    }
    config_changed();
    // Of the old flags only LF_AUTOBYPASS survives; every other bit is rebuilt from the skip
    // field.
    lp.flags = (uint16_t)((lp.flags & LF_AUTOBYPASS) | (yn_set(w.skip) ? LF_SKIP : 0));
    std::string d = trim_text(w.description);
    // A description that trims to nothing is stored as null.
    loop_descriptions.set(w.b, d.empty() ? nullptr : d.c_str());
    field_to_name(w.name, lp.devid);
    lp.partition = (uint8_t)w.fire_part;
    // The guard zones' partition on loop b + 1 always follows the fire partition, so fire
    // partition 7 gives guard partition 8.
    loop_table[w.b + 1].partition = (uint8_t)(w.fire_part + 1);
    // Seconds go back to 5-second units: 600 s is stored as 120.
    lp.delay_for_in = (uint8_t)(w.entry_s / 5);
    lp.delay_for_out = (uint8_t)(w.exit_s / 5);
    lp.set_entry_zones((uint8_t)w.zones.e1, (uint8_t)w.zones.e2);
    lp.set_pass_zones((uint8_t)w.zones.p1, (uint8_t)w.zones.p2);
    lp.num_fire_sensors = (uint16_t)w.fire;
    lp.num_guard_sensors = (uint16_t)w.guard;
    // The radio parameters are written only for a radio expander; the addressable form leaves its
    // slot untouched.
    if (w.radio) {
        RadioParams &rp = general_settings.radio[w.b - 1];
        rp.net_id = (uint8_t)w.net_id;
        rp.freq_id = (uint8_t)w.freq;
        // Kind 23 stores its minutes as they are, while other kinds store the code of the chosen
        // seconds.
        rp.radio_period =
            (uint8_t)(w.kind == RADIO_KIND_QR6 ? w.period : radio_period_code(w.period));
    }
}

// A pick list of fixed texts (the frequency letters, the periods), with an optional disabled
// heading; the form closes it.
int text_menu(Form &f, const char *heading, const std::vector<const char *> &items) {
    // The current window is saved and reselected after the menu is built, so later field calls go
    // to the form window again; -1 is returned when the menu window cannot be created.
    int prev = w4_select(-1);
    int menu = w4_create(-1, -1, -1, -1);
    if (menu < 0) return -1;
    w4_set_border(W4_BORDER_SINGLE, ED_ATTR_WINDOW);
    n4_colours(ED_ATTR_WINDOW, 0x70);
    // The heading is added as an item with no hotkey and skipped, so the cursor cannot select it.
    if (heading) {
        int item = n4_add_item(heading);
        n4_set_hotkey(0, 0, -1);
        n4_skip(item, 1);
    }
    for (const char *t : items)
        n4_add_item(t);
    w4_select(prev);
    form_keep_menu(f, menu);
    return menu;
}

// Row 7, column 45 shows the guard partition, redrawn whenever the fire partition passes its
// validator.
void show_guard_partition(const ExpanderWork &w) {
    w4_write_int(7, 45, w.fire_part + 1, 3);
}

// The fields both forms share, rows 1 to 11.
void add_common(ExpanderWork &w) {
    form_label(1, 1, "Исключить из работы: ");
    add_yn_field(
        1, w4_col(), &w.skip,
        "Введите Y,если расширитель нужно исключить из работы,но сохранить в конфигурации");
    form_label(3, 1, "Описание: ");
    add_description_field(3, w4_col(), &w.description, 43);
    form_label(3, 56, "Имя: ");
    add_name_field(3, w4_col(), &w.name);
    form_label(5, 1, "Количество пожарных зон: ");
    if (w.radio) {
        add_number_field(5, w4_col(), &w.fire, "99",
                         w.kind == RADIO_KIND_QR6
                             ? "Введите количество зон - 0...32. Номера пожарных зон 0...31"
                             : "Введите количество зон - 0...50. Номера пожарных зон 0...49");
    } else {
        add_number_field(5, w4_col(), &w.fire, "99",
                         "Введите количество зон - 0...64. Нумерация зон с 1!");
        // This validator runs only while the form runs, after guard_help has been set below; with
        // fire 10 the guard help becomes 0...54, numbered from 11, and above 64 it beeps.
        g4_set_valid([&w](int) {
            if (w.fire > 64) return form_beep();
            w.guard_help_text = text_of("Введите количество зон - 0...%d. Нумерация зон с %d!",
                                        64 - w.fire, w.fire + 1);
            g4_field_set_message(w.guard_help, w.guard_help_text.c_str());
            return 0;
        });
    }
    form_label(5, 30, "Номер раздела: ");
    add_number_field(5, w4_col(), &w.fire_part, "999", "Раздел пожарных зон - 1...7");
    // A valid fire partition redraws the guard partition at once, so the shown fire_part + 1 stays
    // in step.
    g4_set_valid([&w](int) {
        if (w.fire_part < 1 || w.fire_part > FIRE_PARTITION_MAX) return form_beep();
        show_guard_partition(w);
        return 0;
    });
    form_label(7, 1, "Количество охранных зон: ");
    if (w.radio) {
        add_number_field(
            7, w4_col(), &w.guard, "99",
            w.kind == RADIO_KIND_QR6
                ? "Введите количество ЗОН - 0...32. Номера охранных зон 50...81"
                : "Введите количество ЗОН (у извещателя может быть несколько зон) - 50...99");
    } else {
        w.guard_help_text = text_of("Введите количество зон - 0...%d. Нумерация зон с %d!",
                                    64 - w.fire, w.fire + 1);
        w.guard_help = add_number_field(7, w4_col(), &w.guard, "99", w.guard_help_text.c_str());
    }
    form_label(7, 30, "Номер раздела: ");
    show_guard_partition(w);
    form_label(9, 1, "Время, сек. на вход:         на выход:          для охранных зон");
    add_number_field(9, 24, &w.entry_s, "9999",
                     "Задержка тревоги при входе 0...600 сек (кратна 5, 0 - не нужна)");
    // The validator rounds with step 5 inside 0..600, the same rule check applies again before
    // storing.
    g4_set_valid(round_up_within(&w.entry_s, 5, 0, 600));
    add_number_field(9, 42, &w.exit_s, "9999",
                     "Задержка взятия под охрану при выходе 0...600 сек (кратна 5, 0 - не нужна)");
    g4_set_valid(round_up_within(&w.exit_s, 5, 0, 600));
    form_label(11, 1, "Зоны входа/выхода:     ХХХХ  ХХХХ   проходные зоны:  ХХХХ  ХХХХ");
    const char *const radio_help[4] = {"Введите номер зоны 50... или 0 - нет зон входа/выхода",
                                       "Введите номер зоны 50... или 0 - нет зоны входа/выхода",
                                       "Введите номер зоны 50... или 0 - нет проходных зон",
                                       "Введите номер зоны 50... или 0 - нет проходной зоны"};
    const char *const addr_help[4] = {"Введите номер зоны или 0 - нет зон входа/выхода",
                                      "Введите номер зоны или 0 - нет зоны входа/выхода",
                                      "Введите номер зоны или 0 - нет проходных зон",
                                      "Введите номер зоны или 0 - нет проходной зоны"};
    // The four zone fields sit under the placeholder columns of the label at row 11, in the order
    // e1, e2, p1, p2.
    int *zones[4] = {&w.zones.e1, &w.zones.e2, &w.zones.p1, &w.zones.p2};
    const int cols[4] = {24, 30, 54, 60};
    for (int i = 0; i < 4; i++)
        add_number_field(11, cols[i], zones[i], "9999", w.radio ? radio_help[i] : addr_help[i]);
}

// The radio parameters and the panic zones (or the key fob lines of kind 23).
void add_radio(Form &f, ExpanderWork &w) {
    // last is the row of the last filled line; the panic block goes two and four rows below it, so
    // kinds other than 20 and 23 place it at rows 13 and 15.
    int last = 11;
    if (w.kind == RADIO_KIND_NET) {
        form_label(13, 1, "Номер сети: ");
        add_number_field(13, w4_col(), &w.net_id, "999", "Введите уникальный номер сети 0...254");
        g4_set_valid(beep_outside(&w.net_id, 0, 254));
        form_label(13, 20, "Частотная литера: ");
        add_pick_number(13, w4_col(), &w.freq, "9",
                        text_menu(f, "    Основная    Резервная",
                                  {radio_freq_texts[0], radio_freq_texts[1], radio_freq_texts[2],
                                   radio_freq_texts[3]}));
        form_label(13, 43, "Период выхода в эфир: ХХХ  сек.");
        std::vector<const char *> periods;
        // The first period entry is offered only when factory_level is above 0.
        for (int i = factory_level > 0 ? 0 : 1; i < RADIO_PERIODS; i++)
            periods.push_back(radio_period_texts[i]);
        add_pick_number(13, 65, &w.period, "999", text_menu(f, nullptr, periods));
        last = 13;
    } else if (w.kind == RADIO_KIND_QR6) {
        form_label(13, 1, "Период выхода в эфир: ХХ  мин.");
        add_pick_number(13, 23, &w.period, "99",
                        text_menu(f, nullptr,
                                  {" 1 мин", " 2 мин", " 4 мин", " 7 мин", "10 мин", "15 мин",
                                   "20 мин", "30 мин"}));
        w4_write_centred(15, "Пульты дистанционного управления (брелоки) определяются");
        w4_write_centred(
            16, text_of("во время привязки (до %d штук. Зоны %d...%d)", 16, 82, 97).c_str());
        return;
    }
    w4_write_centred(last + 2, "==== Для расширителей с ПДУ/клавиатурами! ====");
    form_label(last + 4, 1, "Зоны тревожных кнопок: ");
    int col = w4_col();
    // Four panic fields are placed 6 columns apart, starting where the label ends.
    for (int i = 0; i < 4; i++)
        add_number_field(last + 4, col + 6 * i, &w.panic[i], "999", nullptr);
}

// Loads, opens the form and runs it; the store handler answers 1 when check refuses and stores
// only when it passes.
int expander_form(int b, bool radio) {
    LoopRecord &lp = loop_table[b];
    ExpanderWork w;
    w.b = b;
    w.radio = radio;
    // Zero partitions are replaced with b and b + 1 in the model itself before loading, so they
    // are set even if the form is left with Esc.
    if (lp.partition == 0) lp.partition = (uint8_t)b;
    if (loop_table[b + 1].partition == 0) loop_table[b + 1].partition = (uint8_t)(b + 1);
    load(w);
    Form f;
    int opened;
    if (radio) {
        const char *kind = desc_name(class_types, w.kind);
        char title[160];
        snprintf(title, sizeof title, " Радиорасширитель %d - %s ", b, kind ? kind : "");
        // Kind 20 gets a taller window, since its radio parameters take row 13 and its panic block
        // rows 15 and 17.
        opened = form_open(f, 4, 1, w.kind == RADIO_KIND_NET ? 24 : 22, 78, title, nullptr,
                           "do_radio_loop_cfg end");
    } else {
        opened = form_open(f, 7, 1, 21, 78, text_of(" QA-3R расширитель адресный Сорель-А %d ", b),
                           nullptr, "do_addrwire_cfg end");
    }
    // When the form cannot open nothing is edited, and 0 is still returned.
    if (opened != 0) return 0;
    add_common(w);
    if (radio) add_radio(f, w);
    FormHandlers h;
    h.store = [&w] {
        if (check(w)) return 1;
        store(w);
        return 0;
    };
    offer_notifications(h, lp.own_msg, OWN_MSGS, loop_msg_labels);
    form_run(f, h);
    return 0;
}

// Only the odd loops 1, 3 and 5 of the given type open a form; for any other loop the callers
// return 0 at once.
bool pair_input(int b, int type) {
    return (b == 1 || b == 3 || b == 5) && loop_table[b].type == type;
}

} // namespace

int do_radio_loop_cfg(int b) {
    if (!pair_input(b, LOOP_TYPE_RADIO)) return 0;
    trace_point("do_radio_loop_cfg begin", b);
    return expander_form(b, true);
}

int do_addrwire_cfg(int b) {
    if (!pair_input(b, LOOP_TYPE_ADDR)) return 0;
    trace_point("do_addrwire_cfg begin", b);
    return expander_form(b, false);
}
