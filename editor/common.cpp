// The general settings form and the typical-project description.
#include "editor/common.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "editor/forms.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "platform/keycodes.h"
#include "tui/clipboard.h"
#include "tui/window.h"

// Right-aligns the number in four columns in the base it is held in: 305 in decimal gives " 305",
// 0x1BC in hexadecimal gives " 1BC".
std::string device_number_text(uint16_t id, bool hex) {
    char buf[16];
    snprintf(buf, sizeof buf, hex ? "%4X" : "%4u", (unsigned)id);
    return buf;
}

namespace {

// Runs the text through trim_text and then drops any blanks still at its start, so "  12" and "12"
// read alike; a text of blanks only gives an empty string.
std::string trimmed(const std::string &text) {
    std::string t = trim_text(text);
    size_t p = t.find_first_not_of(' ');
    return p == std::string::npos ? "" : t.substr(p);
}

// Reads at most the first four characters as hexadecimal digits of either case and stops at the
// first that is not one: "1B2x" gives 0x1B2, "12345" gives 0x1234 and an empty text gives 0. Four
// digits keep the result within 16 bits.
unsigned hex_value(const std::string &digits) {
    unsigned v = 0;
    for (size_t i = 0; i < digits.size() && i < 4; i++) {
        char c = digits[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) break;
        v = v * 16 + (unsigned)d;
    }
    return v;
}

} // namespace

// A text of zeros only, or one that is empty after trimming, passes at once. Any other text must
// consist wholly of decimal digits and the letters B to F, so an inner blank or the letter A
// refuses it.
bool device_number_ok(const std::string &text) {
    std::string t = trimmed(text);
    if (hex_value(t) == 0 && t.find_first_not_of('0') == std::string::npos) return true;
    return t.find_first_not_of("bcdefBCDEF0123456789") == std::string::npos;
}

// For example, "1234" reads as 0x1234, which is written back as "1234"; that has only decimal
// digits, so id is 1234 and hex is false. "1B2" reads as 0x1B2 and stays "1B2", so id is 0x1B2
// (434) and hex is true.
void device_number_of(const std::string &text, uint16_t &id, bool &hex) {
    unsigned v = hex_value(trimmed(text));
    char buf[16];
    snprintf(buf, sizeof buf, "%X", v);
    hex = strspn(buf, "0123456789") != strlen(buf);
    id = (uint16_t)(hex ? v : strtoul(buf, nullptr, 10));
}

// ---- The typical-project description ------------------------------------------------------

int edit_big_description() {
    // There is one field per console row, less three. Field i shows line i+1 of big_description,
    // whose numbering starts at 1.
    int lines = w4_console_rows() - 3;
    std::vector<std::string> text(lines);
    for (int i = 0; i < lines; i++)
        text[i] = big_description.get1(i + 1);
    Form f;
    f.window = w4_create(0, 0, lines + 1, 79);
    // Without a window nothing is shown or changed, and the caller gets -1 instead of a key.
    if (f.window < 0) return -1;
    w4_set_border(W4_BORDER_SINGLE, ED_ATTR_BORDER);
    w4_set_title(0, -1, " Описание типового проекта ", 15);
    w4_attr(ED_ATTR_WINDOW);
    w4_popup();
    w4_show(f.window);
    g4_set_attr(ED_ATTR_FIELD);
    g4_release(0);
    for (int i = 0; i < lines; i++) {
        g4_add_string(i, 0, &text[i]);
        g4_set_width(78, 78);
        g4_set_key_reader(clipboard_key_reader, 0);
        g4_set_message("Этот текст будет показан при открытии типового проекта");
    }
    // Keys other than F10 and Esc resume the form. A negative answer also ends the loop and leaves
    // the description untouched.
    int key = form_read(f);
    while (key != K4_F10 && key != K4_ESC && key >= 0)
        key = form_resume(f);
    // Only F10 replaces the description. Blank lines are dropped, including those between lines of
    // text, so the stored lines follow each other without gaps.
    if (key == K4_F10) {
        big_description.clear();
        for (const std::string &line : text) {
            std::string t = trim_text(line);
            if (!t.empty()) big_description.add(t);
        }
        config_changed();
    }
    form_close(f);
    return key;
}

// ---- The general settings form ---------------------------------------------------------------

namespace {

// Holds the form's working copy of the general settings in display units: Y/N characters, hours,
// minutes, seconds and kΩ. The two field handles stay -1 until the fire reset fields are created;
// show_fire_reset uses them to show or hide those fields.
struct CommonWork {
    std::string id, passw, house, description;
    char protect = 'N', arm_with_tamper = 'N', singletouch = 'N', arm_nocomm = 'Y', arm_no220 = 'Y';
    char entry_sound = 'N', entry_siren = 'N', alternate = 'N';
    int boot = 0, repeat_hours = 0, battery = 0, system_partition = 0, stabilization = 0;
    int entry_s = 0, exit_s = 0, break_ms = 0, settle_ms = 0, drift = 0, take_after = 0;
    int fire_mode = 0, fire_time = 0, fire_delay = 0;
    double low_om = 0, high_om = 0, fire_short = 0, fire_break = 0;
    int fire_time_field = -1, fire_delay_field = -1;
};

// Converts stored units to display units. The repeat period is kept in tens of minutes (12 gives 2
// hours), the entry and exit delays in five-second steps (12 gives 60 s), and resistances in
// hundredths of kΩ (450 gives 4.5). The two arming permissions are the inverse of their stored
// locks.
void load(CommonWork &w) {
    const GeneralSettings &g = general_settings;
    w.id = device_number_text(g.id, g.flags_c & FC_HEX_ID);
    w.passw = std::string(g.passw, strnlen(g.passw, sizeof g.passw));
    w.protect = yn_of(g.flags_c, FC_PROTECT);
    // Any house code outside A to P shows as a blank, and store writes a blank back.
    w.house = std::string(1, g.x10_house >= 'A' && g.x10_house <= 'P' ? (char)g.x10_house : ' ');
    w.boot = g.boot_mode;
    w.arm_with_tamper = yn_of(g.flags_a, FA_ARM_WITH_TAMPER);
    w.description = config_description;
    w.singletouch = yn_of(g.flags_a, FA_SINGLETOUCH);
    w.arm_nocomm = (g.flags_b & FB_LOCK_ARM_WHEN_NOCOMM) ? 'N' : 'Y';
    w.arm_no220 = g.arm220only ? 'N' : 'Y';
    w.repeat_hours = g.alarm_repeat_period * 10 / 60;
    // A stored 0 shows the default of 60. Because store always sets bit 15, 0x8000 reads back as 0
    // (tests off) and 0x801E reads back as 30.
    w.battery = g.accu_check_time == 0 ? 60 : g.accu_check_time & 0x7FFF;
    w.system_partition = g.system_partition;
    w.low_om = g.lowlevel_om / 100.0;
    w.high_om = g.highlevel_om / 100.0;
    w.stabilization = g.loop_stabilization;
    w.entry_s = g.delay_for_in * 5;
    w.exit_s = g.delay_for_out * 5;
    w.entry_sound = yn_of(g.flags_a, FA_ENTRY_SOUND);
    w.entry_siren = yn_of(g.flags_a, FA_ENTRY_SIREN);
    w.break_ms = g.breaktime;
    w.settle_ms = g.loop_settle_time;
    w.drift = g.drift;
    w.alternate = yn_of(g.flags_b, FB_ALTERNATE_IND);
    w.take_after = g.take_after_alarm_time;
    w.fire_short = g.fire_short_om / 100.0;
    w.fire_break = g.fire_break_om / 100.0;
    w.fire_mode = g.flags_b & FB_FIRE_RESET_MODE;
    w.fire_time = g.fire_off_time;
    w.fire_delay = g.fire_off_delay;
}

// Silent refusal outside lo..hi.
g4_validator within(int *var, int lo, int hi) {
    // Answers 1 when the value lies outside lo..hi inclusive, which refuses it without a message.
    // The variable is read when the validator runs, not when it is made.
    return [var, lo, hi](int) { return *var < lo || *var > hi ? 1 : 0; };
}
// Silent refusal of a real number outside the open range (lo, hi).
g4_validator between(double *var, double lo, double hi) {
    // Used with bounds just past the wanted ones: between(&v, 1.19, 10.01) accepts 1.2 to 10.0 in
    // a one-decimal field.
    return [var, lo, hi](int) { return *var > lo && *var < hi ? 0 : 1; };
}
// Correction of a real number into lo..hi.
g4_validator clamp_real(double *var, double lo, double hi) {
    // Never refuses. A value out of range is replaced by the nearer bound and the form is redrawn,
    // so 0.05 in a 0.1..1.0 field becomes 0.1.
    return [var, lo, hi](int) {
        double v = *var < lo ? lo : *var > hi ? hi : *var;
        if (v != *var) {
            *var = v;
            g4_show_all();
        }
        return 0;
    };
}

// A real number field in kΩ with its picture, help line and validator.
void add_real_field(int row, int col, double *var, const char *picture, const char *help,
                    g4_validator valid) {
    g4_add_double(row, col, var);
    g4_set_picture(picture);
    g4_set_message(help);
    g4_set_valid(std::move(valid));
}

// Row 37: the fire reset's time and delay for the mode.
void show_fire_reset(const CommonWork &w) {
    // Row 37 is blanked first, so the labels of a higher mode vanish when the mode is lowered.
    // Mode 0 shows neither field, mode 1 shows the reset time, and mode 2 or more also shows the
    // delay. This needs both field handles, so it may run only after both fields exist.
    w4_repeat(37, 0, ' ', w4_set_width(0));
    if (w.fire_mode >= 1) form_label(37, 1, "Длительность сброса:");
    if (w.fire_mode >= 2) form_label(37, 29, "Задержка сброса:");
    form_show_field(w.fire_time_field, w.fire_mode >= 1);
    form_show_field(w.fire_delay_field, w.fire_mode >= 2);
    g4_show_all();
}

bool password_chars_ok(const std::string &p) {
    return p.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
           std::string::npos;
}

// The checks of the store, in their order. Answers 0 when the values may be stored.
int check(const CommonWork &w) {
    // Resistances are compared after the same rounding to hundredths that store applies. Equal
    // display values such as 5.0 and 5.0 (500 and 500) are therefore refused.
    if (scale_round(w.low_om, 100) >= scale_round(w.high_om, 100))
        return error_box({"Задайте правильные типовые значения", "минимального и максимального",
                          "сопротивления шлейфа"});
    std::string p = trim_text(w.passw);
    // An empty password is allowed here. A non-empty one needs at least five characters, all Latin
    // letters or digits, so "abc1" or "пароль" is refused.
    if (!p.empty() && (p.size() < 5 || !password_chars_ok(p)))
        return error_box({"В пароле должно быть не менее 5 символов.",
                          "Допустимы только латинские буквы и цифры."});
    // Protection needs a password. This check comes after the password's own rules, so it only
    // catches an empty password.
    if (p.empty() && yn_set(w.protect))
        return error_box({"При включенной защите пароль обязателен!"});
    return 0;
}

uint8_t with_flag(uint8_t flags, uint8_t bit, bool on) {
    return (uint8_t)(on ? flags | bit : flags & ~bit);
}

// Writes each setting back in stored units, changing only the named bits of the flag bytes, and
// then marks the configuration changed.
void store(const CommonWork &w, const std::string &id_shown) {
    GeneralSettings &g = general_settings;
    // Converts hours back to tens of minutes: 2 becomes 12, and 24, the largest the form accepts,
    // becomes 144.
    g.alarm_repeat_period = (uint8_t)(w.repeat_hours * 6);
    // Bit 15 marks a period written here. A 0 entered in the form is stored as 0x8000, so load
    // does not mistake it for the stored 0 it shows as 60.
    g.accu_check_time = (uint16_t)(w.battery | 0x8000);
    config_description = trim_text(w.description).substr(0, DESCRIPTION_MAX);
    std::string p = trim_text(w.passw);
    // Clearing the whole buffer first pads a shorter password with zeros. The copy stops at
    // PASSW_MAX characters.
    memset(g.passw, 0, sizeof g.passw);
    memcpy(g.passw, p.data(), std::min(p.size(), (size_t)PASSW_MAX));
    // A number shown and left as it was keeps its form (a hexadecimal number of decimal
    // digits reads back as decimal otherwise).
    if (w.id != id_shown) {
        uint16_t id = 0;
        bool hex = false;
        device_number_of(w.id, id, hex);
        g.id = id;
        g.flags_c = with_flag(g.flags_c, FC_HEX_ID, hex);
    }
    g.flags_c = with_flag(g.flags_c, FC_PROTECT, yn_set(w.protect));
    // The house code is written only when X10 types are known, which is also the only case in
    // which the form offers the field.
    if (x10_known_types) g.x10_house = (uint8_t)(w.house[0] == ' ' ? ' ' : w.house[0]);
    g.lowlevel_om = (int16_t)scale_round(w.low_om, 100);
    g.highlevel_om = (int16_t)scale_round(w.high_om, 100);
    g.fire_short_om = (int16_t)scale_round(w.fire_short, 100);
    g.fire_break_om = (int16_t)scale_round(w.fire_break, 100);
    // Converts seconds back to five-second steps: 60 becomes 12. Any remainder below 5 is lost in
    // the division.
    g.delay_for_in = (uint8_t)(w.entry_s / 5);
    g.delay_for_out = (uint8_t)(w.exit_s / 5);
    g.breaktime = (uint16_t)w.break_ms;
    g.loop_settle_time = (uint16_t)w.settle_ms;
    g.loop_stabilization = (uint8_t)w.stabilization;
    g.drift = (uint8_t)w.drift;
    g.take_after_alarm_time = (uint16_t)w.take_after;
    // Only the fire reset bits are replaced. The mode is masked so it cannot reach other bits of
    // flags_b.
    g.flags_b = (uint8_t)((g.flags_b & ~FB_FIRE_RESET_MODE) | (w.fire_mode & FB_FIRE_RESET_MODE));
    g.flags_b = with_flag(g.flags_b, FB_ALTERNATE_IND, yn_set(w.alternate));
    g.flags_b = with_flag(g.flags_b, FB_LOCK_ARM_WHEN_NOCOMM, !yn_set(w.arm_nocomm));
    g.fire_off_time = (uint8_t)w.fire_time;
    g.fire_off_delay = (uint8_t)w.fire_delay;
    g.boot_mode = (uint8_t)w.boot;
    g.system_partition = (uint8_t)w.system_partition;
    g.flags_a = with_flag(g.flags_a, FA_SINGLETOUCH, yn_set(w.singletouch));
    g.flags_a = with_flag(g.flags_a, FA_ARM_WITH_TAMPER, yn_set(w.arm_with_tamper));
    g.flags_a = with_flag(g.flags_a, FA_ENTRY_SOUND, yn_set(w.entry_sound));
    g.flags_a = with_flag(g.flags_a, FA_ENTRY_SIREN, yn_set(w.entry_siren));
    // Y (arming allowed without mains) stores 0 and N stores 1, the inverse of load.
    g.arm220only = yn_set(w.arm_no220) ? 0 : 1;
    config_changed();
}

} // namespace

int do_common_cfg(int) {
    if (!editor_guard()) return 0;
    trace_point("do_common_cfg", 0);
    bool x10 = x10_known_types != 0;
    bool expert = expert_level != 0;
    CommonWork w;
    load(w);
    // Keeps the number text as first shown. store compares the edited text with it to decide
    // whether to write the number again.
    const std::string id_shown = w.id;
    Form f;
    if (form_open(f, 0, 1, 40, 77, " Общие настройки ", nullptr, "do_common_cfg end") != 0)
        return 0;
    int boot_menu = descBasedMenu(boot_mode_texts, 0, nullptr);
    form_keep_menu(f, boot_menu);
    int fire_menu = descBasedMenu1(fire_reset_texts);
    form_keep_menu(f, fire_menu);

    form_label(1, 1,
               x10 ? "Номер устройства:       Пароль:           Защита: Y   Группа X10:"
                   : "Номер устройства:       Пароль:           Защита:");
    g4_add_string(1, 19, &w.id);
    g4_set_picture("HHHH");
    g4_set_upper();
    g4_set_message("Номер устройства - десятичный или шестнадцатириный (без символа A!)");
    g4_set_valid([&w](int) { return device_number_ok(w.id) ? 0 : 1; });
    g4_add_string(1, 33, &w.passw);
    g4_set_picture("NNNNNNNN");
    g4_set_message(
        "Пароль обязателен для удаленного управления и защиты. Длина пароля 5-8 символов");
    add_yn_field(1, 51, &w.protect, "Y - запрашивать пароль ДАЖЕ ПРИ МЕСТНОМ конфигурировании!");
    if (x10) {
        g4_add_string(1, 68, &w.house);
        g4_set_picture(PIC_UPPER1);
        g4_set_message(
            "Введите код группы/дома X10 по умолчанию (латинская буква A...P или пробел)");
        g4_set_valid([&w](int) {
            return w.house[0] == ' ' || (w.house[0] >= 'A' && w.house[0] <= 'P') ? 0 : 1;
        });
    }
    form_label(3, 1, "Действия после включения: x   Игнорировать тампер адресных датчиков: Y");
    add_pick_number(3, 27, &w.boot, "9", boot_menu);
    add_yn_field(3, 70, &w.arm_with_tamper,
                 "Y - можно брать раздел под охрану, даже если сработал тампер адресного датчика");
    form_label(5, 1, "Описание: ");
    add_description_field(5, w4_col(), &w.description, 60);
    g4_set_width(DESCRIPTION_MAX, 60);
    g4_set_message("Описание устройства хранится в файле конфигурации и отображается в документе");
    form_label(7, 1, "Взять под охрану/снять с охраны однократным касанием ключа TM: ");
    add_yn_field(7, w4_col(), &w.singletouch, nullptr);
    form_label(9, 1, "Постановка под охрану при отсутствии связи: ");
    add_yn_field(9, w4_col(), &w.arm_nocomm,
                 "!!! ВНИМАНИЕ !!! N означает, что постановка при отсутствии связи НЕВОЗМОЖНА !!!");
    form_label(11, 1, "Постановка под охрану, если нет напряжения сети 220 В: ");
    add_yn_field(11, w4_col(), &w.arm_no220,
                 "!!! ВНИМАНИЕ !!! N означает, что постановка при отсутствии сети НЕВОЗМОЖНА !!!");
    form_label(13, 1, "Периодичность повтора не сброшенных тревог, часы:   ");
    add_number_field(
        13, w4_col(), &w.repeat_hours, "9999",
        "Введите период 1...24 часа или 0, если повтор не сброшенной тревоги НЕ НУЖЕН");
    g4_set_valid(within(&w.repeat_hours, 0, 24));
    form_label(15, 1, "Периодичность проверки аккумулятора нагрузкой, мин: ");
    add_number_field(15, w4_col(), &w.battery, "9999",
                     "Введите период: 3...120 минут. 0 - проверки аккумулятора отключены");
    // Corrects instead of refusing: 1 or 2 becomes 3 and anything above 120 becomes 120. 0 (tests
    // off) and 3..120 are kept.
    g4_set_valid([&w](int) {
        int v = w.battery == 1 || w.battery == 2 ? 3 : w.battery > 120 ? 120 : w.battery;
        if (v != w.battery) {
            w.battery = v;
            g4_show_all();
        }
        return 0;
    });
    form_label(17, 1, "Номер раздела для системных извещений: ");
    add_number_field(17, w4_col(), &w.system_partition, "999",
                     "Стандартно 0. При необходимости можно принудительно задать раздел 1...99");
    g4_set_valid(within(&w.system_partition, 0, 99));
    const char *rule = "─────────────────── Типовые настройки для шлейфов ───────────────────────";
    w4_write_attr(18, 1, rule, (int)strlen(rule), 0x1E);
    form_label(19, 1, "Сопротивление,кОм мин. xxxx макс. xxxx   Время выхода на режим,сек.: хххх");
    // Both resistances use between, so an out-of-range value is refused silently rather than
    // corrected. The order low < high is checked only when storing.
    add_real_field(19, 24, &w.low_om, "99.9", "Мин. сопротивление 1.2...10.0 кОм",
                   between(&w.low_om, 1.19, 10.01));
    add_real_field(19, 35, &w.high_om, "99.9", "Макс. сопротивление 5.0...22.0 кОм",
                   between(&w.high_om, 4.99, 22.01));
    add_number_field(
        19, 70, &w.stabilization, "9999",
        "Макс.время стабилизации состояния проводных зон после вкл.питания - 5...120 сек.");
    g4_set_valid(clamp_into(&w.stabilization, 5, 120));
    form_label(21, 1, "Время, сек. на вход:        на выход:        Cигнал при входе:");
    add_number_field(21, 22, &w.entry_s, "9999",
                     "Введите задержку срабатывания при входе 5...600 сек. (кратна 5)");
    g4_set_valid(round_up_within(&w.entry_s, 5, 5, 600));
    add_number_field(21, 39, &w.exit_s, "9999",
                     "Введите задержку взятия под охрану при выходе 5...600 сек. (кратна 5)");
    g4_set_valid(round_up_within(&w.exit_s, 5, 5, 600));
    add_yn_field(21, 64, &w.entry_sound,
                 "Y - нужен звуковой сигнал при входе, N - не нужен (предпочтительно!)");
    form_label(23, 1, "Включить сирену при тревоге - восстановлении зоны входа: ");
    add_yn_field(
        23, w4_col(), &w.entry_siren,
        "Y вкл.сирену,если вх.зона восстановилась за время входа(раздел не снят с охраны)");
    form_label(25, 1, "Время, мсек. срабатывания:         взятия под охрану:");
    add_number_field(25, 28, &w.break_ms, "9999",
                     "При устойчивой сработке шлейфа через это время передастся извещение");
    g4_set_valid(clamp_into(&w.break_ms, 200, 5000));
    add_number_field(25, 55, &w.settle_ms, "99999",
                     "При нормальном сопротивлении шлейф берется под охрану через это время");
    g4_set_valid(clamp_into(&w.settle_ms, 500, 65000));
    form_label(27, 1, "Допустимый дрейф сопротивления, %  между измерениями:");
    // The help text is built from the same bounds, 10 and 50, that the validator below enforces.
    char drift_help[80];
    snprintf(drift_help, sizeof drift_help, "Введите допустимый дрейф сопротивления %d...%d%%", 10,
             50);
    add_number_field(27, 55, &w.drift, "99", drift_help);
    g4_set_valid(clamp_into(&w.drift, 10, 50));
    form_label(29, 1, "Альтернативная индикация состояния шлейфов светодиодами: ");
    add_yn_field(29, w4_col(), &w.alternate,
                 "Y - использовать альтернативную индикацию (описание см. в РЭ)");
    form_label(31, 1, "Задержка взятия для шлейфов \"Брать после тревоги\", сек.:");
    add_number_field(31, 62, &w.take_after, "9999",
                     "Задержка взятия под охрану шлейфов с отметкой БПТ");
    form_label(33, 1, "Пожарный шлейф. Сопротивление, кОм   замыкания:      обрыва:");
    // In expert mode the short-circuit threshold takes two decimals, otherwise one. Both
    // thresholds are corrected into range rather than refused.
    add_real_field(33, 49, &w.fire_short, expert ? "9.99" : "9.9",
                   "Сопротивление замыкания пожарного шлейфа не более",
                   clamp_real(&w.fire_short, 0.1, 1.0));
    add_real_field(33, 62, &w.fire_break, "99.9", "Сопротивление обрыва пожарного шлейфа не менее",
                   clamp_real(&w.fire_break, 30.0, 50.0));
    form_label(35, 1, "Необходимость сброса пожарных шлейфов отключением питания: ");
    add_pick_number(35, w4_col(), &w.fire_mode, "9", fire_menu);
    // Holds the mode that row 37 was last drawn for. The validator redraws the row only when the
    // chosen mode differs, then remembers the new mode.
    int mode_in_force = w.fire_mode;
    g4_set_valid([&](int) {
        if (w.fire_mode != mode_in_force) show_fire_reset(w);
        mode_in_force = w.fire_mode;
        return 0;
    });
    w.fire_time_field = add_number_field(37, 22, &w.fire_time, "999",
                                         "На сколько сек. нужно отключить питание (1...250)");
    g4_set_valid(within(&w.fire_time, 1, 250));
    w.fire_delay_field =
        add_number_field(37, 46, &w.fire_delay, "999",
                         "Задержка отключения питания после тревоги в режиме 2 (1...250)");
    g4_set_valid(within(&w.fire_delay, 1, 250));
    // Draws row 37 for the mode loaded from the settings before the form starts.
    show_fire_reset(w);

    FormHandlers h;
    // Storing runs the checks first. On any refusal nothing is written, and the answer 1 keeps the
    // form open.
    h.store = [&] {
        if (check(w) != 0) return 1;
        store(w, id_shown);
        return 0;
    };
    bool description = false;
    // Shift-F10 stores like an ordinary store. Only when that succeeds does it leave the form and
    // ask for the description editor. A refused store or any other key answers FORM_STAY.
    h.key = [&](int key) {
        if (key != KEY_SHIFT_F10 || h.store() != 0) return FORM_STAY;
        description = true;
        return FORM_LEAVE;
    };
    form_run(f, h);
    // The description editor opens only after form_run has returned, with the general settings
    // already stored.
    if (description) edit_big_description();
    return 0;
}
