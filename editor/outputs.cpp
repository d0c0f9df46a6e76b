// Relays, OK outputs and the sounder: the menu and the two forms.
#include "editor/outputs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "editor/forms.h"
#include "editor/listmenu.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "model/partitions.h"
#include "model/program.h"
#include "platform/keycodes.h"
#include "tui/clipboard.h"
#include "tui/menu.h"
#include "tui/window.h"

bool ds1820_uses_output(int n) {
    // Only a configured sensor can hold outputs. n is a 1-based output number and is compared with
    // both of the sensor's relays.
    return (ds1820.lowflag & DS_CONFIGURED) && n >= 1 &&
           (ds1820.lowrelay == n || ds1820.highrelay == n);
}

void output_release(int n) {
    // n is 1-based, while output_table is indexed from 0.
    if (n < 1 || n > OUTPUTS) return;
    OutputRecord &o = output_table[n - 1];
    // The record's program references are freed before it is reset, so its pool strings are not
    // left behind.
    for (uint8_t *ref : {&o.job_on, &o.job_off, &o.job_alarm})
        if (*ref) string_pool.free1(*ref);
    o = OutputRecord{};
    o.base_type = o.type = EMPTY_TYPE;
    // When the released output was the patrol output, the patrol output is cleared to 0.
    if (general_settings.patrol_output == n) general_settings.patrol_output = 0;
}

namespace {

// A program field: upper case, 80 characters at most, the clipboard key reader.
int add_program_field(int row, int col, std::string *var, int stored, int shown, const char *help) {
    // The g4_set_* calls that follow apply to this string field: the stored and shown widths,
    // upper case, and the clipboard key reader.
    int h = g4_add_string(row, col, var);
    g4_set_width(stored, shown);
    g4_set_upper();
    g4_set_key_reader(clipboard_key_reader, 0);
    g4_set_message(help);
    return h;
}

// Writes lines in the window attribute from the row on; a line of two parts starts its text
// at the column given.
struct HelpLine {
    int col;
    const char *text;
};
void write_help(int row, const std::vector<HelpLine> &lines) {
    // Each entry goes on the next row. A line's column sets where its text starts.
    for (const HelpLine &l : lines)
        w4_write_attr(row++, l.col, l.text, (int)strlen(l.text), ED_ATTR_WINDOW);
}

// Checks the programs in their order; the first fault shows its box (the error, the label,
// the program). Answers 0 when all pass.
struct Program {
    const std::string *text;
    const char *label;
};
// The programs are checked in the order given, and checking stops at the first fault. The box
// shows the trimmed program text, which is the text that would be stored.
int check_programs(const std::vector<Program> &programs, bool sound) {
    for (const Program &p : programs) {
        std::string text = trim_text(*p.text);
        if (const char *error = check_program(text, sound))
            return error_box({error, p.label, text});
    }
    return 0;
}

// Stores a program into the pool (0 for an empty one).
uint8_t store_program(const std::string &text, bool *told) {
    return form_pool_add(trim_text(text), told);
}

void free_ref(uint8_t &ref) {
    // Zeroing the reference after freeing it stops a second free_ref or a later store from freeing
    // it again.
    if (ref) string_pool.free1(ref);
    ref = 0;
}

// ---- Outputs ----------------------------------------------------------------------------------

struct OutputWork {
    std::string type, description, parts, on, off, alarm;
    char perm_on = 'N', perm_off = 'N', perm_alarm = 'N';
};

// The programs and permanent marks of a type (empty and 'N' for a type not used).
void take_type_defaults(OutputWork &w) {
    // A text that names no output type gives empty programs and 'N' marks.
    const OutputType *ot = output_type(type_of_text(w.type));
    w.on = ot ? ot->on : "";
    w.off = ot ? ot->off : "";
    w.alarm = ot ? ot->alarm : "";
    w.perm_on = yn_of(ot ? ot->permanent : 0, JJ_ON_PERMANENT);
    w.perm_off = yn_of(ot ? ot->permanent : 0, JJ_OFF_PERMANENT);
    w.perm_alarm = yn_of(ot ? ot->permanent : 0, JJ_ALARM_PERMANENT);
}

std::string type_name(int type) {
    const char *t = desc_name(relay_types, type);
    return t ? t : "";
}

// F10: the checks, then the store. Answers 0 when stored.
int store_output(OutputWork &w, int a) {
    OutputRecord &o = output_table[a];
    GeneralSettings &gs = general_settings;
    const int me = a + 1;
    int type = type_of_text(w.type);
    const OutputType *ot = output_type(type);
    // For a known type, the programs are checked before anything changes. A fault leaves the
    // record untouched and answers 1.
    if (ot && check_programs({{&w.on, "Программа постановки:"},
                              {&w.off, "Программа снятия:"},
                              {&w.alarm, "Программа тревоги:"}},
                             false) != 0)
        return 1;
    bool was_patrol = o.base_type != EMPTY_TYPE && o.type == PATROL_OUTPUT_TYPE;
    // Only one configured output may have the patrol type. Another output already recorded as the
    // patrol output refuses the store.
    if (ot && type == PATROL_OUTPUT_TYPE) {
        int p = gs.patrol_output;
        bool other = p >= 1 && p <= OUTPUTS && p != me &&
                     output_table[p - 1].base_type != EMPTY_TYPE &&
                     output_table[p - 1].type == PATROL_OUTPUT_TYPE;
        if (other) {
            char line[64];
            snprintf(line, sizeof line, "реле %d \"Контроль наряда\"", p);
            return error_box({"В конфигурации уже есть", line});
        }
        gs.patrol_output = (uint8_t)me;
    } else if (was_patrol && gs.patrol_output == me) {
        gs.patrol_output = 0;
    }
    // The alarm-only flag is read before jjflags is cleared, so that a type 5 output can keep it.
    bool alarmonly = (o.jjflags & JJ_ALARMONLY) != 0;
    for (uint8_t *ref : {&o.job_on, &o.job_off, &o.job_alarm})
        free_ref(*ref);
    std::string desc = trim_text(w.description);
    output_descriptions.set(a, desc.empty() ? nullptr : desc.c_str());
    o.type = ot ? (uint8_t)type : EMPTY_TYPE;
    o.base_type = ot ? ot->base_type : EMPTY_TYPE;
    o.jjflags = 0;
    o.partition = 0;
    // The configuration is marked changed before an empty type returns. That way clearing an
    // output's type counts as a change.
    config_changed();
    if (!ot) return 0;
    bool told = false;
    std::string on = trim_text(w.on), off = trim_text(w.off), alarm = trim_text(w.alarm);
    // Type 9 stores no programs. Its references were freed above, and the warning does not stop
    // the store.
    if (type == 9) {
        if (!on.empty() || !off.empty() || !alarm.empty())
            warning_box({type_name(type), "не пользуется программами. Программы будут удалены."});
    } else if (type == PATROL_OUTPUT_TYPE) {
        if (!off.empty() || !alarm.empty())
            warning_box({type_name(type), "не использует программы снятия и тревоги.",
                         "Программы будут удалены."});
        // The patrol type keeps only its set-on program. An empty one takes the type's default, or
        // "R2+2-2" when the type has none.
        if (on.empty()) on = ot->on.empty() ? "R2+2-2" : ot->on;
        o.job_on = store_program(on, &told);
    } else {
        if (type == 5 && alarmonly) o.jjflags |= JJ_ALARMONLY;
        struct {
            const std::string &text;
            char perm;
            uint8_t &ref;
            uint8_t bit;
            bool kept;
        } jobs[] = {{on, w.perm_on, o.job_on, JJ_ON_PERMANENT, true},
                    {off, w.perm_off, o.job_off, JJ_OFF_PERMANENT, type != 7},
                    {alarm, w.perm_alarm, o.job_alarm, JJ_ALARM_PERMANENT, type != 7}};
        for (auto &j : jobs) {
            if (j.text.empty() || !j.kept) continue;
            j.ref = store_program(j.text, &told);
            if (yn_set(j.perm)) o.jjflags |= j.bit;
        }
    }
    // The patrol type and type 7 keep no linked partitions, so their partition stays 0.
    if (type != PATROL_OUTPUT_TYPE && type != 7) {
        partition_set set = 0;
        list2tyed_part(w.parts, set, false);
        o.partition = set;
    }
    return 0;
}

} // namespace

int do_relays_cfg(int a) {
    if (a < 0 || a >= OUTPUTS) return 0;
    trace_point("do_relays_cfg", a);
    OutputRecord &o = output_table[a];
    // Indices from RELAYS up are the outputs rather than the relays. They are titled a-2 and get
    // one more form row for the help line at row 21.
    bool ok_output = a >= RELAYS;
    OutputWork w;
    bool configured = o.base_type != EMPTY_TYPE;
    w.type = type_text(configured ? o.type : EMPTY_TYPE);
    w.description = output_descriptions.get0s(a);
    w.parts = tyed_part_list(o.partition, false);
    w.on = pool_text(o.job_on);
    w.off = pool_text(o.job_off);
    w.alarm = pool_text(o.job_alarm);
    w.perm_on = yn_of(o.jjflags, JJ_ON_PERMANENT);
    w.perm_off = yn_of(o.jjflags, JJ_OFF_PERMANENT);
    w.perm_alarm = yn_of(o.jjflags, JJ_ALARM_PERMANENT);
    char title[32];
    if (ok_output)
        snprintf(title, sizeof title, " Выход %d ", a - 2);
    else
        snprintf(title, sizeof title, " Реле %d ", a + 1);
    Form f;
    if (form_open(f, 1, 1, ok_output ? 27 : 26, 78, title, nullptr, "do_relays_cfg end") != 0)
        return 0;
    int types = type_menu_unused(f, relay_types);
    form_label(1, 1, "Описание:");
    add_description_field(1, 11, &w.description, 60);
    form_label(3, 1, "Тип:      Связанные разделы:");
    add_pick_text(3, 7, &w.type, "NN", types);
    int type_in_force = type_of_text(w.type);
    // This valid callback applies to the type field. When the type changes, the programs and
    // permanent marks are replaced by that type's defaults, so anything typed into them is lost.
    g4_set_valid([&](int) {
        if (type_of_text(w.type) != type_in_force) {
            type_in_force = type_of_text(w.type);
            take_type_defaults(w);
            g4_show_all();
        }
        return 0;
    });
    add_partition_field(3, 30, &w.parts,
                        "Перечислите через запятую или диапазоном связанные с эти реле разделы");
    // This sets the stored and shown widths of the partition field just added.
    g4_set_width(96, 41);
    form_label(5, 11, "Программы");
    form_label(5, 71, "Пост.");
    const char *perm_help = "Введите Y для постоянной программы и N для разовой";
    form_label(7, 1, "Постановка");
    add_program_field(7, 12, &w.on, 79, 60,
                      "Постановка под охрану (типовая +E), управление замком, входящий звонок");
    add_yn_field(7, 73, &w.perm_on, perm_help);
    form_label(9, 1, "Снятие");
    add_program_field(9, 12, &w.off, 79, 60, "Cнятие с охраны (ВСЕ шлейфы сняты!). Типовая X.");
    add_yn_field(9, 73, &w.perm_off, perm_help);
    form_label(11, 1, "Тревога");
    add_program_field(11, 12, &w.alarm, 79, 60,
                      "Тревога, нет готовности при постановке. Типовая +2-2. Для сирены T1000+60X");
    add_yn_field(11, 73, &w.perm_alarm, perm_help);
    write_help(13, {{1, "Rxxxx - повторить программу xxхх (2...60000) раз (записывается в начале)"},
                    {1, "Tnnnn - установить такт nnnn мсек (по умолчанию 250 мсек)"},
                    {1, "+ххxx - включить на ххxx тактов"},
                    {1, "-ххxx - выключить на ххxx тактов"},
                    {9, "(если число ххxx не указано, подразумевается 1 такт)"},
                    {1, "E     - закончить программу НЕ ИЗМЕНЯЯ состояния реле"},
                    {9, "(если E нет, после окончания программы реле выключится)"},
                    {1, "X     - закончить программу и выключить реле"}});
    if (ok_output) {
        std::string copies =
            std::string("Если выход не используется, он копирует состояние индикатора И") +
            (char)('0' + a - 2);
        write_help(21, {{1, copies.c_str()}});
    }
    FormHandlers h;
    h.store = [&] { return store_output(w, a); };
    form_run(f, h);
    return 0;
}

// ---- The sounder -----------------------------------------------------------------------------

int do_sound_cfg(int) {
    trace_point("do_sound_cfg", 0);
    GeneralSettings &gs = general_settings;
    std::string parts = tyed_part_list(gs.sound_partition, false);
    std::string alarm = pool_text(gs.sound_job_alarm), fire = pool_text(gs.sound_fire_alarm),
                call = pool_text(gs.sound_call_alarm);
    char permanent = yn_of(gs.flags_b, FB_SOUND_PERMANENT);
    Form f;
    if (form_open(f, 1, 1, 18, 78, " Встроенный звуковой сигнализатор ", nullptr,
                  "do_sound_cfg end") != 0)
        return 0;
    form_label(1, 1, "Связанные разделы:");
    add_partition_field(1, 20, &parts,
                        "Перечислите через запятую или диапазоном связанные с сигналом разделы");
    g4_set_width(96, 50);
    form_label(1, 71, "Пост.");
    form_label(3, 1, "Программа тревоги:");
    add_program_field(3, 20, &alarm, PROGRAM_MAX_LEN, 50,
                      "По умолчанию (пустая строка ввода): T400F2400+F1600+");
    add_yn_field(3, 72, &permanent, "Введите 'Y', если тревога должна звучать постоянно");
    form_label(5, 1, "Программа пожара:");
    add_program_field(5, 20, &fire, PROGRAM_MAX_LEN, 50,
                      "ВРЕМЕННАЯ программа!!! По умолчанию: R4000F800+-+-T100F2400+F1600+-");
    form_label(7, 1, "Входящий звонок:");
    add_program_field(7, 20, &call, PROGRAM_MAX_LEN, 50,
                      "ВРЕМЕННАЯ программа!!! По умолчанию: T500-+-+-+-+-");
    write_help(9, {{1, "Rxxxx - повторить программу xxхх (2...60000) раз. Записывается в начале"},
                   {1, "Tnnnn - установить такт nnnn мсек (по умолчанию 250 мсек)"},
                   {1, "Fxxxx - установить частоту звука xххх Гц (2400 - умолчание)"},
                   {1, "+хх   - включить на хх тактов"},
                   {1, "-хх   - выключить на хх тактов"},
                   {9, "(если число хх не указано, подразумевается 1 такт)"}});
    FormHandlers h;
    h.store = [&] {
        // The sounder's programs are checked with the sound flag set. One bad program stops the
        // whole store.
        if (check_programs({{&alarm, "Программа тревоги:"},
                            {&fire, "Программа пожара:"},
                            {&call, "Программа входящего звонка:"}},
                           true) != 0)
            return 1;
        // The old references are freed before the new texts are stored. An empty program is stored
        // as 0.
        for (uint8_t *ref : {&gs.sound_job_alarm, &gs.sound_fire_alarm, &gs.sound_call_alarm})
            free_ref(*ref);
        bool told = false;
        gs.sound_job_alarm = store_program(alarm, &told);
        gs.sound_fire_alarm = store_program(fire, &told);
        gs.sound_call_alarm = store_program(call, &told);
        // Only the permanent bit of flags_b is replaced; the other bits keep their values.
        gs.flags_b = (uint8_t)((gs.flags_b & ~FB_SOUND_PERMANENT) |
                               (yn_set(permanent) ? FB_SOUND_PERMANENT : 0));
        partition_set set = 0;
        list2tyed_part(parts, set, false);
        gs.sound_partition = set;
        config_changed();
        return 0;
    };
    form_run(f, h);
    return 0;
}

// ---- The menu -------------------------------------------------------------------------------

int do_relays(int) {
    if (!editor_guard()) return 0;
    trace_point("do_relays", 0);
    // start holds the value of the last item acted on, so each rebuilt menu starts on it.
    int start = 0;
    list_run_rebuilt(6, 24, nullptr, [&] {
        int menu = list_menu(" Реле, выходы, сигнал ");
        if (menu < 0) return -1;
        for (int a = 0; a < OUTPUTS; a++) {
            if (a == RELAYS) list_gap();
            char text[16];
            snprintf(text, sizeof text, a < RELAYS ? "%d реле" : "%d выход",
                     a < RELAYS ? a + 1 : a - 2);
            int item = list_item(text, nullptr, do_relays_cfg, a, &start);
            // An output used by the temperature sensor is shown disabled and skipped. It is never
            // made the start item.
            if (ds1820_uses_output(a + 1)) {
                n4_item_attr(item, ED_ATTR_DISABLED);
                n4_skip(item, 1);
            } else if (a == start) {
                n4_set_start(item);
            }
        }
        list_gap();
        // The sounder's item uses OUTPUTS as its value, a value that no output index has.
        int item = list_item("Звуковой сигнализатор", nullptr, do_sound_cfg, OUTPUTS, &start);
        if (start == OUTPUTS) n4_set_start(item);
        return menu;
    });
    trace_point("do_relays end", 0);
    return 0;
}
