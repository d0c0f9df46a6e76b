// The dialing and transmission pages of the communication settings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/options.h"
#include "editor/comm.h"
#include "editor/fields.h"
#include "editor/forms.h"
#include "editor/listmenu.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "platform/keycodes.h"
#include "tui/menu.h"
#include "tui/window.h"

namespace {

// Each page reads and writes general_settings through this alias.
GeneralSettings &gs = general_settings;

// Both choices are 20 characters long. The store tells them apart by the third character, which is
// '1' only in the V.110 text.
const char *const CSD_V32 = "V.32 - универсальный";
const char *const CSD_V110 = "V.110 - быстрый     ";

// Holds the first page's working copy. csd and pin have one entry per SIM: index 0 for SIM-A and 1
// for SIM-B.
struct DialWork {
    int attempts = 0, rounds = 0, faults = 0, delay = 0, pulse = 0, check_minutes = 10,
        gsm_switch = 0;
    char reset_first = 'N', check_pstn = 'Y';
    std::string csd[2];
    int sima = 0, simb = 0;
    std::string pin[2];
    int max_ademco = 0, max_csd = 0, max_voice = 0, repeats = 1, nocomm = 0;
};

// Bit 15 marks a PIN as present and the low 15 bits hold its number. 0x802A shows as "0042"; a
// value without bit 15 shows as four blanks.
std::string pin_text(uint16_t pin) {
    if (!(pin & 0x8000)) return "    ";
    char buf[16];
    snprintf(buf, sizeof buf, "%04d", pin & 0x7FFF);
    return buf;
}

// A PIN text is empty, four blanks or four characters that are not blanks.
bool pin_ok(const std::string &t) {
    // Only the first four characters count, and empty or all blanks means no PIN. So "12 4" and
    // "123" are refused while "0042" passes.
    std::string s = t.substr(0, 4);
    if (s.find_first_not_of(' ') == std::string::npos) return true;
    return s.size() == 4 && s.find(' ') == std::string::npos;
}

uint16_t pin_value(const std::string &t) {
    // An empty text, or one that starts with a blank, stores 0 (no PIN). Otherwise the number of
    // the first four characters gets bit 15, so "0042" stores 0x802A, the inverse of pin_text.
    if (t.empty() || (unsigned char)t[0] <= ' ') return 0;
    return (uint16_t)(0x8000 | (atoi(t.substr(0, 4).c_str()) & 0x7FFF));
}

int dial_page1() {
    DialWork w;
    w.attempts = gs.dial_attempts;
    w.rounds = gs.dial_rounds;
    w.faults = gs.dial_faults;
    w.delay = gs.dial_delay;
    w.reset_first = yn_of(gs.flags_a, FA_RESET_TO_FIRST_PHONE);
    w.pulse = (gs.flags_a & FA_PULSE) ? 1 : 0;
    w.check_pstn = (gs.flags_b & FB_LAZY_CHECK) ? 'N' : 'Y';
    // The check period is stored in tens of minutes: 6 shows as 60.
    w.check_minutes = gs.phone_check_period * 10;
    w.gsm_switch = gs.gsm_switch;
    for (int s = 0; s < 2; s++) {
        // Bit s of gsm_csd_proto selects V.110 for SIM s.
        w.csd[s] = (gs.gsm_csd_proto >> s & 1) ? CSD_V110 : CSD_V32;
        w.pin[s] = pin_text(s ? gs.pin2 : gs.pin1);
    }
    w.sima = gs.gsm_sima_timer;
    w.simb = gs.gsm_simb_timer;
    w.max_ademco = gs.max_ademco_per_seanse;
    w.max_csd = gs.max_csd_per_seanse;
    w.max_voice = gs.max_voice_per_seanse;
    w.repeats = gs.voice_msg_repts;
    w.nocomm = gs.nocommunications_sound_time;
    bool expert = expert_level != 0;
    Form f;
    // A form that fails to open answers Esc, which makes do_dial_cfg end.
    if (form_open(f, 1, 5, 35, 67,
                  expert ? " Параметры дозвона и передачи 1 " : " Параметры дозвона и передачи ",
                  nullptr, nullptr) != 0)
        return K4_ESC;
    // These three counts have no validator, so any two-digit value is stored as typed.
    add_number_rows({
        {1, 1, "Количество попыток дозвона для одного номера:", 58, &w.attempts, "99",
         "При неудаче столько раз ПОДРЯД будет делаться звонок на один номер"},
        {3, 1, "Количество проходов по списку дозвона:", 58, &w.rounds, "99",
         "При неудаче столько раз проходим по всему списку телефонов"},
        {5, 1, "Ограничение числа неудачных подряд попыток:", 58, &w.faults, "99",
         "При превышении этого числа направление считается неработоспособным"},
    });
    form_label(7, 1, "Для GSM _ВСЕГДА_ начинать дозвон с первого номера:");
    add_yn_field(7, 59, &w.reset_first,
                 "N - начинать с номера последней удачной связи. Y - всегда с первого номера");
    form_label(9, 1, "Набор:");
    add_pick_number(9, 8, &w.pulse, "9", pick_menu(f, {{"0 - тональный"}, {"1 - импульсный"}}));
    form_label(9, 20, "Пауза между дозвонами, сек.:");
    add_number_field(9, 58, &w.delay, "99",
                     "При неудачном дозвоне нужно сделать такую паузу между попытками");
    form_label(11, 1, "Проверять ТфОП, если шлейфы сняты с охраны: ");
    add_yn_field(11, 59, &w.check_pstn,
                 "N - НЕ ПРОВЕРЯТЬ ТфОП, если ВСЕ ШЛЕЙФЫ (кроме неснимаемых) сняты с охраны");
    form_label(13, 1, "Периодичность проверки канала ТфОП, мин.:");
    add_number_field(13, 56, &w.check_minutes, "9999",
                     "Проверяется наличие сигнала \"Ответ станции\". Задайте время 10...2000 мин.");
    // Corrects rather than refuses: below 10 becomes 10 and above 2000 becomes 2000. Anything
    // between goes through round_up_to with step 10, so dividing by 10 when storing keeps it
    // exact, and 2000 stores as 200, within a byte.
    g4_set_valid([&w](int) {
        int v = w.check_minutes < 10     ? 10
                : w.check_minutes > 2000 ? 2000
                                         : round_up_to(w.check_minutes, 10);
        if (v != w.check_minutes) {
            w.check_minutes = v;
            g4_show_all();
        }
        return 0;
    });
    form_label(15, 1, "Переключение GSM на резервного оператора:");
    int switches = descBasedMenu(gsm_switch_texts, 0, nullptr);
    form_keep_menu(f, switches);
    add_pick_number(15, 59, &w.gsm_switch, "9", switches);
    form_label(17, 1, "Формат CSD SIM-A: ");
    for (int s = 0; s < 2; s++) {
        if (s) form_label(17, 37, "SIM-B: ");
        g4_add_string(17, w4_col(), &w.csd[s]);
        g4_set_width(24, 16);
        // Each CSD field is chosen from a menu of the two fixed texts rather than typed.
        g4_set_key_reader(g4menu, pick_menu(f, {{CSD_V32}, {CSD_V110}}));
    }
    form_label(19, 1, "Принудительный возврат от SIM-B к SIM-A через, мин.:");
    add_number_field(19, 56, &w.sima, "9999", "Введите 30...9999 минут. 0 - отключить возможность");
    // In factory mode any value 0..9999 is accepted. Otherwise 1..29 minutes are refused with a
    // beep, so 15 cannot be entered.
    g4_set_valid([&w](int) {
        bool ok = factory_level > 0 ? w.sima >= 0 && w.sima <= 9999
                                    : w.sima == 0 || (w.sima >= 30 && w.sima <= 9999);
        return ok ? 0 : form_beep();
    });
    form_label(21, 1, "Период тестового перехода от SIM-A к SIM-B, сутки:");
    add_number_field(21, 56, &w.simb, "9999", "Введите 1...30 суток. 0 - отключить возможность");
    g4_set_valid(beep_outside(&w.simb, 0, 30));
    form_label(23, 1, "PIN-коды   SIM-A: XXXX        SIM-B: XXXX");
    const char *pin_help[2] = {
        "Введите 4 цифры PIN-кода SIM-A, если он есть, или оставьте поле пустым",
        "Введите 4 цифры PIN-кода SIM-B, если он есть, или оставьте поле пустым"};
    for (int s = 0; s < 2; s++) {
        // The PIN fields are checked only when storing, by pin_ok.
        g4_add_string(23, s ? 38 : 19, &w.pin[s]);
        g4_set_width(4, 4);
        g4_set_picture("9999");
        g4_set_message(pin_help[s]);
    }
    form_label(25, 1, "Максимальное число извещений, передаваемых в сеансе...");
    const char *limit_help =
        "Введите число 1...100. Малое число извещений снижает эффективность передачи!";
    // Only the duration of the no-channel signal has a validator. The three limits and the repeat
    // count are put in range when storing.
    add_number_rows({
        {27, 1, "Ademco и Lum-T:", 17, &w.max_ademco, "999", limit_help},
        {27, 25, "Lum-M и Argus-CT:", 43, &w.max_csd, "999", limit_help},
        {29, 1, "Речевом:", 10, &w.max_voice, "999", "Введите число 1...10"},
        {29, 17, "Количество повторов речевого извещения:", 59, &w.repeats, "9",
         "Введите число 1...5"},
        {31, 1, "Длительн. сигнала отсутствия всех каналов связи, мин:", 56, &w.nocomm, "9999",
         "Введите длительность сигнала 1...255 минут или 0 - не включать",
         beep_outside(&w.nocomm, 0, 255)},
    });
    g4_place_menus(f.window);
    FormHandlers h;
    h.store = [&] {
        // PINs are checked SIM-A first, so with both wrong only SIM-A's error shows. Nothing is
        // written until every check passes.
        for (int s = 0; s < 2; s++)
            if (!pin_ok(w.pin[s]))
                return error_box({s ? "Ошибочный PIN-код SIM-B" : "Ошибочный PIN-код SIM-A"});
        // While test transitions to SIM-B are on, the return to SIM-A must be longer than 4
        // minutes: sima 0 with simb 7 is refused.
        if (w.simb != 0 && w.sima <= 4)
            return error_box({"Указан период тестового перехода от SIM-A к SIM-B!",
                              "Для возврата к SIM-A нужно задать время не менее 5 минут"});
        gs.pin1 = pin_value(w.pin[0]);
        gs.pin2 = pin_value(w.pin[1]);
        // Only the two low bits are replaced, one per SIM. The higher bits of gsm_csd_proto are
        // kept.
        gs.gsm_csd_proto = (uint8_t)((gs.gsm_csd_proto & ~3) |
                                     (w.csd[0].size() > 2 && w.csd[0][2] == '1' ? 1 : 0) |
                                     (w.csd[1].size() > 2 && w.csd[1][2] == '1' ? 2 : 0));
        gs.phone_check_period = (uint8_t)(w.check_minutes / 10);
        // A limit outside its range is skipped silently and the stored value stays: max_ademco 0
        // leaves the old limit. The repeat count, by contrast, is forced into 1..5.
        if (w.max_ademco >= 1 && w.max_ademco <= 100)
            gs.max_ademco_per_seanse = (uint8_t)w.max_ademco;
        if (w.max_csd >= 1 && w.max_csd <= 100) gs.max_csd_per_seanse = (uint8_t)w.max_csd;
        if (w.max_voice >= 1 && w.max_voice <= 10) gs.max_voice_per_seanse = (uint8_t)w.max_voice;
        gs.voice_msg_repts = (uint8_t)(w.repeats < 1 ? 1 : w.repeats > 5 ? 5 : w.repeats);
        gs.dial_attempts = (uint8_t)w.attempts;
        gs.dial_rounds = (uint8_t)w.rounds;
        gs.dial_faults = (uint8_t)w.faults;
        gs.dial_delay = (uint8_t)w.delay;
        gs.flags_a = (uint8_t)((gs.flags_a & ~(FA_RESET_TO_FIRST_PHONE | FA_PULSE)) |
                               (yn_set(w.reset_first) ? FA_RESET_TO_FIRST_PHONE : 0) |
                               (w.pulse == 1 ? FA_PULSE : 0));
        gs.flags_b =
            (uint8_t)((gs.flags_b & ~FB_LAZY_CHECK) | (yn_set(w.check_pstn) ? 0 : FB_LAZY_CHECK));
        gs.gsm_switch = (uint8_t)w.gsm_switch;
        gs.gsm_sima_timer = (uint16_t)w.sima;
        gs.gsm_simb_timer = (uint8_t)w.simb;
        gs.nocommunications_sound_time = (uint8_t)w.nocomm;
        config_changed();
        return 0;
    };
    // PgDn stores and leaves only in expert mode, where a second page exists. A refused store
    // keeps the page open.
    h.key = [&](int key) {
        if (key != K4_PGDN || !expert) return FORM_STAY;
        return h.store() == 0 ? FORM_LEAVE : FORM_STAY;
    };
    return form_run(f, h);
}

int dial_page2() {
    // The three times are stored in seconds and edited in minutes: 7200 shows as 120.
    int times[3] = {gs.min_active_settle_time / 60, gs.min_settle_time / 60,
                    gs.max_settle_time / 60};
    int prev = w4_select(-1);
    // Opens a window before the form on a larger area (20 against the form's 18) and closes it
    // after the form, even when the form fails to open. The window selected before is restored at
    // the end.
    int shadow = w4_create(1, 5, 20, 62);
    if (shadow >= 0) {
        w4_attr(ED_ATTR_WINDOW);
        w4_popup();
        w4_show(shadow);
    }
    Form f;
    int key = K4_ESC;
    if (form_open(f, 1, 5, 18, 62, " Параметры дозвона и передачи 2 ", nullptr, nullptr) == 0) {
        form_labels({{1, 1, "Минимальное время восстановления направления"},
                     {2, 1, "доставки, если у получателя есть извещения, мин."},
                     {4, 1, "Минимальное время восстановления направления"},
                     {5, 1, "доставки, если у получателя нет извещений, мин."},
                     {7, 1, "Максимальное время восстановления направления"},
                     {8, 1, "доставки, мин."},
                     {10, 1, "Времена перечислены в порядке увеличения"}});
        const char *warn[2] = {"Внимание! Малое время восстановления может привести",
                               "к увеличению затрат (см. документацию)"};
        for (int i = 0; i < 2; i++)
            w4_write_attr(11 + i, 1, warn[i], (int)strlen(warn[i]), 0x1C);
        form_label(14, 1, "F2 - восстановить заводские настройки");
        add_number_field(2, 50, &times[0], "9999", "Введите время от 1 до 240 минут (4 часа)");
        add_number_field(5, 50, &times[1], "9999",
                         "Введите время от 1 до 240 минут (4 часа), не меньше предыдущего");
        add_number_field(8, 50, &times[2], "9999",
                         "Введите время от 2 до 960 минут (16 часов), не меньшее предыдущих");
        FormHandlers h;
        h.store = [&] {
            // Out-of-range times are refused without a message. The fields have no validators, so
            // this is the only range check.
            if (times[0] < 1 || times[0] > 240 || times[1] < 1 || times[1] > 240 || times[2] < 2 ||
                times[2] > 960)
                return 1;
            // The times must rise, times[0] <= times[1] < times[2]. The F2 defaults 2, 30 and 480
            // pass, while 30, 30, 30 is refused.
            if (times[1] < times[0] || times[1] >= times[2])
                return error_box({"Нарушено отношение времен"});
            // Converts minutes back to seconds. The largest, 960, gives 57600, which fits in 16
            // bits.
            gs.min_active_settle_time = (uint16_t)(times[0] * 60);
            gs.min_settle_time = (uint16_t)(times[1] * 60);
            gs.max_settle_time = (uint16_t)(times[2] * 60);
            config_changed();
            return 0;
        };
        h.key = [&](int k) {
            // F2 only refills the fields with the defaults and redraws them. Nothing is stored
            // until a store succeeds.
            if (k == K4_F2) {
                times[0] = 2;
                times[1] = 30;
                times[2] = 480;
                g4_show_all();
                return FORM_STAY;
            }
            // PgUp stores, and returns to page 1 only when the store succeeds.
            if (k == K4_PGUP) return h.store() == 0 ? FORM_LEAVE : FORM_STAY;
            return FORM_STAY;
        };
        key = form_run(f, h);
    }
    if (shadow >= 0) {
        w4_hide(shadow);
        w4_close(shadow);
    }
    w4_select(prev);
    return key;
}

} // namespace

int do_dial_cfg(int) {
    if (!editor_guard()) return 0;
    // In expert mode, page 1 closed by F10 or PgDn opens page 2. Page 2 closed by PgUp reopens
    // page 1, which reloads from the settings and so shows what was stored. Any other key ends the
    // action.
    for (;;) {
        int key = dial_page1();
        if (!expert_level || (key != K4_F10 && key != K4_PGDN)) return 0;
        if (dial_page2() != K4_PGUP) return 0;
    }
}
