// The keypad screens and the S-register forms.
#include "editor/keypads.h"

#include <cstdio>
#include <string>

#include "base/log.h"
#include "base/options.h"
#include "editor/forms.h"
#include "editor/listmenu.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "model/partitions.h"
#include "platform/keycodes.h"
#include "tui/menu.h"
#include "tui/window.h"

namespace {

// Equal to LCD_KEYPADS, one past the last LCD slot, so it can never be a keypad index.
// keypad_connect and keypad_remove test for it before they range-check a slot.
constexpr int TOUCH = LCD_KEYPADS; // the touch keypad in the connect and remove actions
// Flags of a newly connected keypad. Read back through keypad_flags' bits, 23 = 1|2|4|16: sound Y,
// safe N, fire reset N, panic Y, show number Y.
constexpr uint16_t KBD_NEW_FLAGS = 23;
// Standby time of a new keypad in milliseconds: 180000 / 60000 = 3 minutes in the keypad form.
constexpr uint32_t KBD_NEW_STANDBY = 180000;

const char *const help_connect = "Enter - подключить.  ESC - выход из меню";

// A slot counts as connected while its address is nonzero; keypad_remove frees a slot by clearing
// only the address.
bool lcd_present(int r) {
    return keyboard[r].addr != 0;
}
bool touch_present() {
    return general_settings.touch_keypad != 0;
}

} // namespace

// Each call overwrites the same static buffer, so the text holds only until the next call. Fixed
// keypads (KBD_FIXED) get a suffix because the remove menu leaves them out.
const char *keypad_item_text(int r) {
    static char buf[64];
    snprintf(buf, sizeof buf, "%02d KP-40/50%s", keypad_addresses[r],
             (keyboard[r].kbdflags & KBD_FIXED) ? " (не удал.)" : "");
    return buf;
}

// The list is rebuilt from the model after each action. So a connect or remove shows at once, and
// `start` lets the new list open again on the slot whose index it holds (-1 at first: none).
int do_keypads(int) {
    if (!editor_guard()) return 0;
    int start = -1;
    list_run_rebuilt(6, 24, nullptr, [&] {
        int menu = list_menu(" Клавиатуры ");
        if (menu < 0) return -1;
        // Decides whether the remove item is offered: either the touch keypad or any LCD keypad is
        // present.
        bool any = touch_present();
        for (int r = 0; r < LCD_KEYPADS; r++) {
            int item;
            if (lcd_present(r)) {
                item = list_item(keypad_item_text(r),
                                 "Enter - настройки клавиатуры. ESC - выход из меню", do_keypad_cfg,
                                 r, &start);
                any = true;
            } else {
                char text[64];
                snprintf(text, sizeof text, "%02d подключить KP-40/50", keypad_addresses[r]);
                item = list_item(text, help_connect, keypad_connect, r, &start);
            }
            if (start == r) n4_set_start(item);
        }
        // A present touch keypad is only shown, with no action. Otherwise its connect item passes
        // TOUCH.
        if (touch_present())
            pick_menu_add(menu, {{"   KT-9", nullptr, true}});
        else
            list_item(" ? подключить KT-9", help_connect, keypad_connect, TOUCH, &start);
        if (any) {
            list_gap();
            list_item("Удалить клавиатуру...", nullptr, keypad_remove_menu, 0);
        }
        return menu;
    });
    return 0;
}

// A slot that is out of range or already connected changes nothing and does not mark the
// configuration changed.
int keypad_connect(int which) {
    if (which == TOUCH) {
        general_settings.touch_keypad = TOUCH_KEYPAD_ADDR;
    } else if (which >= 0 && which < LCD_KEYPADS && !lcd_present(which)) {
        KeypadRecord &k = keyboard[which];
        // The whole record is reset first, so nothing left behind by a removed keypad carries over
        // into the new one.
        k = KeypadRecord{};
        k.kbdflags = KBD_NEW_FLAGS;
        k.standbytime = KBD_NEW_STANDBY;
        k.addr = keypad_addresses[which];
        k.kind = '0';
        k.partition = ALL_PARTITIONS;
        // The count is kept in step with the slots by hand; keypad_remove decrements it.
        general_settings.lcd_keypad_count++;
    } else {
        return 0;
    }
    config_changed();
    return 0;
}

// A fixed keypad (KBD_FIXED) or an absent one is refused silently. The count never goes below 0,
// even if it is already out of step.
int keypad_remove(int which) {
    if (which == TOUCH) {
        if (!touch_present()) return 0;
        general_settings.touch_keypad = 0;
    } else if (which >= 0 && which < LCD_KEYPADS && lcd_present(which) &&
               !(keyboard[which].kbdflags & KBD_FIXED)) {
        keyboard[which].addr = 0;
        if (general_settings.lcd_keypad_count) general_settings.lcd_keypad_count--;
    } else {
        return 0;
    }
    config_changed();
    return 0;
}

int keypad_remove_menu(int) {
    // Saves the current window and restores it at the end, so the caller's list stays current
    // after this menu closes.
    int prev = w4_select(-1);
    int menu = list_menu("Удалить");
    if (menu < 0) return 0;
    const char *help = "Enter - удалить клавиатуру. ESC - выход из меню";
    int items = 0;
    for (int r = 0; r < LCD_KEYPADS; r++) {
        if (!lcd_present(r) || (keyboard[r].kbdflags & KBD_FIXED)) continue;
        char text[32];
        snprintf(text, sizeof text, "%02d KP-40/50", keypad_addresses[r]);
        list_item(text, help, keypad_remove, r);
        items++;
    }
    if (touch_present()) {
        list_item("   KT-9", help, keypad_remove, TOUCH);
        items++;
    }
    // With nothing removable, the menu window is closed without being shown.
    if (items)
        list_run(menu, 10, 28);
    else
        w4_close(menu);
    w4_select(prev);
    return 0;
}

// Bits above 0x3F are kept and the low six rebuilt; bit 0 is always set, and safe and show_number
// are stored inverted. Example: safe Y, show Y, fire N, panic Y, sound Y gives 1|2|16 = 19.
uint16_t keypad_flags(uint16_t old, char safe, char show_number, char fire_reset, char panic,
                      char sound) {
    uint16_t f = (uint16_t)(old & ~0x3Fu);
    f |= 1;
    if (yn_set(sound)) f |= 2;
    if (!yn_set(safe)) f |= 4;
    if (yn_set(fire_reset)) f |= 8;
    if (yn_set(panic)) f |= 16;
    if (!yn_set(show_number)) f |= 32;
    return f;
}

// ---- The keypad form -------------------------------------------------------------------------

namespace {

const char *const help_standby_normal = "0 - клавиатура постоянно активна";
const char *const help_standby_safe = "0 - ПОСЛЕ ВВОДА КОДА клавиатура всегда активна";

// Working copies of the form. standby_field keeps the standby field's handle so the safe field's
// validator can change its help line.
struct KeypadWork {
    char safe = 'Y', show_number = 'Y', fire_reset = 'N', panic = 'Y', sound = 'Y';
    int minutes = 3;
    std::string parts;
    int standby_field = -1;
};

} // namespace

int do_keypad_cfg(int r) {
    if (r < 0 || r >= LCD_KEYPADS || !lcd_present(r)) return 0;
    KeypadRecord &k = keyboard[r];
    KeypadWork w;
    // Reads the inverted bits 4 and 32 back as keypad_flags writes them.
    w.safe = (k.kbdflags & 4) ? 'N' : 'Y';
    w.show_number = (k.kbdflags & 32) ? 'N' : 'Y';
    w.fire_reset = yn_of(k.kbdflags, 8);
    w.panic = yn_of(k.kbdflags, 16);
    w.sound = yn_of(k.kbdflags, 2);
    // Whole minutes, cut: 90000 ms shows as 1, and storing then writes back 60000.
    w.minutes = (int)(k.standbytime / 60000);
    w.parts = tyed_part_list(k.partition, false);
    Form f;
    char title[32];
    snprintf(title, sizeof title, " Клавиатура %d ", k.addr);
    if (form_open(f, 2, 5, 25, 73, title, nullptr, nullptr) != 0) return 0;
    const int col = 62;
    form_label(1, 1, "Безопасный режим работы с клавиатурой: ");
    // Outside expert mode a keypad already in safe mode shows a fixed Y with no field. w.safe
    // stays 'Y', so the store keeps safe mode.
    if (expert_level || w.safe == 'N') {
        add_yn_field(1, col, &w.safe, "Y - безопасный режим (предпочтительно), N - обычный режим");
        // Runs when the cursor leaves the safe field and always accepts it. It switches the
        // standby field's help to the text of the chosen mode; w.standby_field is set below,
        // before form_run calls the validator.
        g4_set_valid([&w](int) {
            g4_field_set_message(w.standby_field,
                                 yn_set(w.safe) ? help_standby_safe : help_standby_normal);
            return 0;
        });
    } else {
        w4_write(1, col, "Y");
    }
    w4_write(3, 1, "В отличие от безопасного в обычном режиме просмотр");
    w4_write(4, 1, "состояния разделов и зон доступен БЕЗ ВВОДА КОДА");
    form_label(6, 1, "Показывать на клавиатуре номер устройства: ");
    add_yn_field(6, col, &w.show_number, HELP_YN_N);
    form_label(8, 1, "Cброс тревоги пожарных шлейфов с клавиатуры: ");
    add_yn_field(8, col, &w.fire_reset, HELP_YN_M);
    form_label(10, 1, "Тревожная кнопка на клавиатуре: ");
    add_yn_field(10, col, &w.panic, HELP_YN_F);
    form_label(12, 1, "Время отключения клавиатуры при отсутствии активности, мин.:");
    w.standby_field = add_number_field(12, col, &w.minutes, "9999",
                                       yn_set(w.safe) ? help_standby_safe : help_standby_normal);
    w4_write(14, 1, "Если в течение указанного времени не нажата ни одна клавиша,");
    w4_write(15, 1, "информация с экрана удаляется и появляется логотип компании-");
    w4_write(16, 1, "производителя. Еще через 3 минуты экран гаснет");
    form_label(18, 1, "Разрешить звуковую сигнализацию на клавиатуре:");
    add_yn_field(18, col, &w.sound,
                 "Y - cигналы звукового сигнализатора ППКОП будут дублироваться в клавиатуре");
    form_label(20, 1, "Разрешенные разделы:  ");
    add_partition_field(20, w4_col(), &w.parts,
                        "Обязательно задайте разделы через запятую или диапазоном, через \"-\"");
    FormHandlers h;
    h.store = [&] {
        k.kbdflags =
            keypad_flags(k.kbdflags, w.safe, w.show_number, w.fire_reset, w.panic, w.sound);
        // A negative entry is stored as 0 minutes.
        k.standbytime = (uint32_t)(w.minutes < 0 ? 0 : w.minutes) * 60000u;
        std::string text = trim_text(w.parts);
        // An empty entry, or one starting with a blank, means every partition, 1 to PARTITIONS.
        if (text.empty() || text[0] == ' ') text = "1-" + std::to_string(PARTITIONS);
        partition_set set = 0;
        list2tyed_part(text, set, false);
        k.partition = set;
        config_changed();
        // The empty set is stored all the same; the box only warns after the store.
        if (set == 0) warning_box({"Нет ни одного раздела!"});
        return 0;
    };
    form_run(f, h);
    return 0;
}

// ---- S-registers -----------------------------------------------------------------------------

int sregs_bottom(int n, int set) {
    // Bottom row of the window from the number of register fields: six per row, two screen rows
    // apart. With n = 12 and set 0: (24 + 10) / 6 + 11 = 16. The GSM set adds one row for the gain
    // line.
    return (2 * n + 10) / 6 + 11 + set;
}

int do_sregs_cfg(int set) {
    if (set < 0 || set >= SREG_SETS) return 0;
    // Copies every register, including those without a text. A register without a field is written
    // back unchanged, or with F2's default.
    int work[SREG_COUNT];
    for (int i = 0; i < SREG_COUNT; i++)
        work[i] = sregs[set][i];
    int gain = general_settings.gsm_gain_level;
    int n = 0;
    for (int i = 0; i < SREG_COUNT; i++)
        if (desc_name(sreg_texts, i)) n++;
    Form f;
    if (form_open(
            f, 9, 3, sregs_bottom(n, set), 77,
            set ? " Настройка S-регистров канала GSM " : " Настройка S-регистров канала ТфОП ",
            " F10 - сохранить и выйти, F2 - загрузить типовые данные, ESC - выйти ", nullptr) != 0)
        return 0;
    int k = 0;
    for (int i = 0; i < SREG_COUNT; i++) {
        const char *text = desc_name(sreg_texts, i);
        if (!text) continue;
        // The k-th field goes in row 1 + 2*(k/6) and column 1 + 12*(k%6); for example k = 7 is at
        // row 3, column 13.
        int row = 1 + 2 * (k / 6), col = 1 + 12 * (k % 6);
        char label[16];
        snprintf(label, sizeof label, "S%02d:", i);
        form_label(row, col, label);
        add_number_field(row, col + 5, &work[i], "99999", text);
        // Keeps each value within 0..0xFFFF, which fits the uint16_t cast at store.
        g4_set_valid(beep_outside(&work[i], 0, 0xFFFF));
        k++;
    }
    if (set == 1) {
        // The gain line takes the row after the last register row: with n = 12, (12 + 5) / 6 = 2
        // rows, so row 5.
        form_label(1 + 2 * ((n + 5) / 6), 1, "Усиление микрофона GSM-канала: ");
        add_number_field(
            1 + 2 * ((n + 5) / 6), w4_col(), &gain, "99",
            "Введите усиление от 1 до 15 (единица = 1.5 дБ). По умолчанию 6 единиц (9 дБ)");
    }
    FormHandlers h;
    h.key = [&](int key) {
        // F2 loads the defaults only into the working copies and redraws them; nothing reaches the
        // model until F10.
        if (key == K4_F2) {
            for (int i = 0; i < SREG_COUNT; i++)
                work[i] = sreg_defaults[set][i];
            gain = 6;
            g4_show_all();
        }
        return FORM_STAY;
    };
    h.store = [&] {
        if (set == 1 && (gain < 1 || gain > 15))
            return error_box({"Усиление микрофона должно быть 1...15"});
        for (int i = 0; i < SREG_COUNT; i++)
            sregs[set][i] = (uint16_t)work[i]; // a register without a field: as loaded, or F2's
        if (set == 1) {
            general_settings.gsm_gain_level = (uint8_t)gain;
            // This register has no field; every GSM store clamps it into 4096..32767.
            uint16_t &hidden = general_settings.gsm_reg_13e;
            if (hidden < 4096) hidden = 4096;
            if (hidden > 32767) hidden = 32767;
        }
        config_changed();
        return 0;
    };
    form_run(f, h);
    return 0;
}
