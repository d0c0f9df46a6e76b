// The temperature sensor form.
#include "editor/temperature.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "editor/forms.h"
#include "editor/listmenu.h"
#include "editor/outputs.h"
#include "model/config.h"
#include "platform/keycodes.h"
#include "tui/clipboard.h"
#include "tui/window.h"

// Zeros and 255 are dropped, the rest sorted and deduplicated, then packed to the front with zeros
// after: {30, 0, 12} becomes {12, 30, 0}, and {12, 12, 255} becomes {12, 0, 0}.
void sort_sms_times(uint8_t (&t)[3]) {
    std::vector<uint8_t> set;
    for (uint8_t v : t)
        if (v != 0 && v != 255) set.push_back(v);
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    for (int i = 0; i < 3; i++)
        t[i] = i < (int)set.size() ? set[i] : 0;
}

namespace {

const char *const STATE_OFF = "выкл.";
// The trailing blank gives both states five characters; store compares the field text with
// STATE_OFF by ==, so the texts must match exactly.
const char *const STATE_ON = "вкл. ";
// Six characters, the width of the output fields' picture.
const char *const NO_OUTPUT = "НЕТ   ";
// HIGHEST bounds highalarm from above; check takes the lower bound from ds1820_minus.
constexpr int HYST_MIN = 1, HYST_MAX = 5, HIGHEST = 125;
constexpr int TYPE_BY_KEYS = 6; // the type the sensor's outputs get ("Управляется ключами")

// The text of an output in the output fields: "1 Реле", "2 ОК  ", "НЕТ   ".
std::string output_text(int n) {
    char buf[16];
    // Relays are numbered first and OK outputs follow, so n = RELAYS + 1 gives "1 ОК  ".
    if (n >= 1 && n <= RELAYS)
        snprintf(buf, sizeof buf, "%d Реле", n);
    else if (n > RELAYS && n <= OUTPUTS)
        snprintf(buf, sizeof buf, "%d ОК  ", n - RELAYS);
    else
        return NO_OUTPUT;
    return buf;
}

// The output number (1..9) of an output field's text, 0 for none.
int output_of(const std::string &text) {
    int n = type_of_text(text);
    if (n <= 0) return 0;
    // A "Реле" text keeps its number and any other text is taken as an OK output shifted past the
    // relays, the reverse of output_text. A number beyond its group gives 0.
    if (text.find("Реле") != std::string::npos) return n <= RELAYS ? n : 0;
    return n <= OUTPUTS - RELAYS ? n + RELAYS : 0;
}

// The outputs the sensor may take: those not configured and its own.
int output_menu(Form &f) {
    // The list starts with no output, then an empty entry with its third member set, the same kind
    // of entry that later goes between relays and OK outputs.
    std::vector<PickItem> items = {{NO_OUTPUT}, {"", nullptr, true}};
    bool relays = false;
    for (int n = 1; n <= OUTPUTS; n++) {
        // An output that is configured is skipped unless the sensor itself uses it, so the
        // sensor's current outputs stay on offer.
        if (output_table[n - 1].base_type != EMPTY_TYPE && !ds1820_uses_output(n)) continue;
        // relays makes the empty entry appear once, between the last relay offered and the first
        // OK output; it does not appear when no relay is offered.
        if (n > RELAYS && relays) {
            items.push_back({"", nullptr, true});
            relays = false;
        }
        if (n <= RELAYS) relays = true;
        items.push_back({output_text(n)});
    }
    // Each call builds its own menu; do_ds1820 calls this twice so the low and high fields do not
    // share one.
    return pick_menu(f, items);
}

struct SensorWork {
    char present = 'N';
    // The values shown for a sensor that is not configured. Against check's ordering and gap tests
    // they hold with hyst 2: 4 < 6, 28 < 30, and 28 > 6 + 2·2.
    int lowalarm = 4, lowlevel = 6, highalarm = 30, highlevel = 28, hyst = 2;
    std::string lowout, lowstate, highout, highstate, phone, times[3];
};

void load(SensorWork &w) {
    const Ds1820Record &d = ds1820;
    // DS_CONFIGURED in lowflag marks a present sensor; thresholds and outputs are read only then,
    // otherwise the defaults and no outputs remain.
    bool present = d.lowflag & DS_CONFIGURED;
    w.present = present ? 'Y' : 'N';
    if (present) {
        w.lowalarm = d.lowalarm;
        w.lowlevel = d.lowlevel;
        w.highalarm = d.highalarm;
        w.highlevel = d.highlevel;
    }
    w.lowout = output_text(present ? d.lowrelay : 0);
    w.highout = output_text(present ? d.highrelay : 0);
    // The states, hysteresis, phone and times are read even for a sensor that is off; both flags
    // keep their state in the DS_LOW_OFF bit.
    w.lowstate = (d.lowflag & DS_LOW_OFF) ? STATE_OFF : STATE_ON;
    w.highstate = (d.highflag & DS_LOW_OFF) ? STATE_OFF : STATE_ON;
    w.hyst = d.relay_hyst;
    w.phone = pool_text(d.phone);
    // Padded to 24 characters, the length of the phone picture.
    w.phone.resize(24, ' ');
    for (int i = 0; i < 3; i++)
        w.times[i] = format_packed_time(d.t[i]);
}

bool blank(const std::string &s) {
    // An empty text counts as blank as well.
    return s.find_first_not_of(' ') == std::string::npos;
}

// The corrections and checks of a store with the sensor on, in their order. Answers 0 when
// the values may be stored (the times and hysteresis as they are to be stored).
int check(SensorWork &w, uint8_t (&times)[3]) {
    // All three times start at 0, so with a blank phone zeros are stored.
    for (int i = 0; i < 3; i++)
        times[i] = 0;
    if (!blank(w.phone)) {
        for (int i = 0; i < 3; i++)
            times[i] = packed_time_of(w.times[i]);
        // Sorting, deduplicating and writing the times back shows them in the form as they will be
        // stored: duplicates merge and empty times move to the end.
        sort_sms_times(times);
        for (int i = 0; i < 3; i++)
            w.times[i] = format_packed_time(times[i]);
    }
    // The hysteresis is corrected, not refused: 0 becomes 1 and 9 becomes 5. g4_show_all redraws
    // the corrections before any error box appears.
    w.hyst = std::clamp(w.hyst, HYST_MIN, HYST_MAX);
    g4_show_all();
    int low = output_of(w.lowout), high = output_of(w.highout);
    char line[64];
    // Only the same real output for both thresholds is refused; both may be "НЕТ".
    if (low != 0 && low == high)
        return error_box({"Для верхнего и нижнего порогов", "нужно использовать разные реле"});
    if (w.lowalarm >= w.lowlevel)
        return error_box(
            {"Нижний порог передачи извещений должен", "быть меньше уровня управления реле"});
    if (w.highlevel >= w.highalarm)
        return error_box(
            {"Верхний порог передачи извещений должен", "быть выше уровня управления реле"});
    // The relay levels must lie more than 2·hyst apart: with lowlevel 6 and hyst 2, a highlevel of
    // 10 is refused with "более, чем на 4°С" and 11 passes.
    if (w.highlevel <= w.lowlevel + 2 * w.hyst) {
        snprintf(line, sizeof line, "более, чем на %d°С", 2 * w.hyst);
        return error_box({"Верхний порог управления реле", "должен отличаться от нижнего", line});
    }
    // Only the alarm thresholds are bounded, because the tests above already keep the relay levels
    // between them.
    if (w.lowalarm < ds1820_minus || w.highalarm > HIGHEST) {
        snprintf(line, sizeof line, "находиться в границах %d°C...+125°C", ds1820_minus);
        return error_box({"Температурные пороги должны", line});
    }
    return 0;
}

// The outputs the sensor uses now are released.
void release_outputs() {
    Ds1820Record &d = ds1820;
    // Only a configured sensor holds outputs, so an unconfigured record releases nothing.
    if (!(d.lowflag & DS_CONFIGURED)) return;
    for (int n : {(int)d.lowrelay, (int)d.highrelay})
        output_release(n);
}

// The output n is given to the sensor.
void take_output(int n) {
    // 0, meaning no output, and any number past OUTPUTS are ignored.
    if (n < 1 || n > OUTPUTS) return;
    // The output's former use is released first. Once taken it is no longer EMPTY_TYPE, so
    // output_menu offers it only through ds1820_uses_output.
    output_release(n);
    output_table[n - 1].type = TYPE_BY_KEYS;
    output_table[n - 1].base_type = TYPE_BY_KEYS;
}

void switch_off() {
    Ds1820Record &d = ds1820;
    release_outputs();
    // After the messages and the phone are freed, the record is reset, which clears DS_CONFIGURED,
    // so load shows the sensor switched off.
    free_own_msgs(d.own_msg, OWN_MSGS);
    if (d.phone) string_pool.free1(d.phone);
    d = Ds1820Record{};
    config_changed();
}

void store(const SensorWork &w, const uint8_t (&times)[3]) {
    Ds1820Record &d = ds1820;
    config_changed();
    d.lowalarm = (int16_t)w.lowalarm;
    d.lowlevel = (int16_t)w.lowlevel;
    d.highalarm = (int16_t)w.highalarm;
    d.highlevel = (int16_t)w.highlevel;
    // This must come before lowflag and the relay numbers are overwritten below, because
    // release_outputs reads DS_CONFIGURED and the old outputs from them.
    release_outputs();
    d.lowflag = DS_CONFIGURED;
    // Both flags start afresh so that only the states chosen now set DS_LOW_OFF.
    d.highflag = 0;
    int low = output_of(w.lowout), high = output_of(w.highout);
    take_output(low);
    take_output(high);
    d.lowrelay = (uint8_t)low;
    d.highrelay = (uint8_t)high;
    if (w.lowstate == STATE_OFF) d.lowflag |= DS_LOW_OFF;
    if (w.highstate == STATE_OFF) d.highflag |= DS_LOW_OFF;
    d.relay_hyst = (uint8_t)w.hyst;
    // The old phone is freed on every store. A new phone, and with it the times, is kept only when
    // the field is not blank.
    if (d.phone) string_pool.free1(d.phone);
    d.phone = 0;
    for (int i = 0; i < 3; i++)
        d.t[i] = 0;
    if (!blank(w.phone)) {
        bool told = false;
        d.phone = form_pool_add(trim_text(w.phone), &told);
        for (int i = 0; i < 3; i++)
            d.t[i] = times[i];
    }
}

} // namespace

int do_ds1820(int) {
    trace_point("do_ds1820 begin", 0);
    // The level is read once: the form is two rows taller in expert mode to hold the hysteresis
    // row, and switching expert mode later does not change a form already open.
    bool expert = expert_level != 0;
    SensorWork w;
    load(w);
    Form f;
    if (form_open(f, 5, 12, expert ? 21 : 19, 69, " Датчик температуры ", nullptr,
                  "do_ds1820 end") != 0)
        return 0;
    int states[2] = {pick_menu(f, {{STATE_OFF}, {STATE_ON}}),
                     pick_menu(f, {{STATE_OFF}, {STATE_ON}})};
    int outputs[2] = {output_menu(f), output_menu(f)};
    form_label(1, 1, "Включить датчик:  Y       Нижний порог   Верхний порог");
    form_label(3, 1, "Передача извещения, если: <= ХХХX °C      >= ХХХХ °C");
    form_label(5, 1, "Управление реле, если:    <= ХХХX °C      >= ХХХХ °C");
    form_label(7, 1, "Реле или выход ОК        1 Реле  выкл.   2 Реле  вкл.");
    const char *notify_help = "При достижении этой температуры будет отправлено извещение";
    const char *relay_help = "При достижении этой температуры сработает реле";
    add_yn_field(1, 19, &w.present, HELP_YN_ON);
    add_number_field(3, 30, &w.lowalarm, "#999", notify_help);
    add_number_field(5, 30, &w.lowlevel, "#999", relay_help);
    add_pick_text(7, 26, &w.lowout, "XXXXXX", outputs[0]);
    add_pick_text(7, 34, &w.lowstate, "XXXXX", states[0]);
    add_number_field(3, 46, &w.highalarm, "#999", notify_help);
    add_number_field(5, 46, &w.highlevel, "#999", relay_help);
    add_pick_text(7, 42, &w.highout, "XXXXXX", outputs[1]);
    add_pick_text(7, 50, &w.highstate, "XXXXX", states[1]);
    // The phone row is 9, or 11 when the hysteresis row sits above it; the time row follows two
    // rows later.
    int row = 9;
    if (expert) {
        form_label(row, 1, "Гистерезис возврата реле в исх.состояние: ");
        int col = w4_col();
        add_number_field(row, col, &w.hyst, "999", "Гистерезис 1...5°C");
        form_label(row, col + 3, "°C");
        row += 2;
    }
    form_label(row, 1, "Телефон: ");
    g4_add_string(row, w4_col(), &w.phone);
    g4_set_picture("#99999999999999999999999");
    g4_set_upper();
    g4_set_key_reader(clipboard_key_reader, 0);
    g4_set_message("Номер телефона. В первой позиции допустимы только '+' или цифра!");
    g4_set_valid(check_phone_field(&w.phone));
    row += 2;
    form_label(row, 1, "Время отправки SMS:");
    for (int i = 0; i < 3; i++) {
        g4_add_string(row, 22 + 8 * i, &w.times[i]);
        g4_set_picture("99:99");
        g4_set_message("Время передачи SMS (точность - 10 минут). 00:00 - не передавать");
        g4_set_valid(check_time_field(&w.times[i]));
    }
    bool notify = false;
    FormHandlers h;
    // Shared by F10 and Shift-F10. A sensor left off is switched off, which always succeeds; a
    // sensor left on is checked and stored. Returning 1 keeps the form open after a refusal, and
    // notify is set only after a store with the sensor on.
    auto store_form = [&] {
        if (!yn_set(w.present)) {
            switch_off();
            return 0;
        }
        uint8_t times[3];
        if (check(w, times) != 0) return 1;
        store(w, times);
        notify = true;
        return 0;
    };
    h.store = store_form;
    h.key = [&](int key) {
        if (key != KEY_SHIFT_F10) return FORM_STAY;
        // Shift-F10 leaves only after a successful store; a refused check keeps the form open.
        return store_form() == 0 ? FORM_LEAVE : FORM_STAY;
    };
    int key = form_run(f, h);
    // Set whenever the form closes, whether anything was stored or not.
    general_settings.ds1820_flag = 1;
    // The notifications open only after Shift-F10 with the sensor stored as on.
    if (key == KEY_SHIFT_F10 && notify)
        edit_own_msgs(ds1820.own_msg, OWN_MSGS, temperature_msg_labels);
    return 0;
}
