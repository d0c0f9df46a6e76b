// The tool menus of the bus devices: one per kind, opened from the survey's device lines.
#include <cstdio>
#include <cstdlib>

#include "bustools/internal.h"
#include "bustools/views.h"
#include "base/log.h"
#include "base/options.h"
#include "model/config.h"
#include "platform/keycodes.h"
#include "protocol/commands.h"
#include "tui/menu.h"
#include "tui/window.h"

namespace {

// This line is added as a skipped menu line between groups of items.
constexpr const char *kSeparator = "────────────────────────────────────────";

// The number, version and firmware items with the current device number.
void add_device_items(bool number = true) {
    // Each item takes the current device number at the moment the menu is built as its value.
    if (number)
        bus_add_item("Записать номер в устройство...", write_device_number, bus_tools.device);
    bus_add_item("Запросить версию прошивки", bus_version, bus_tools.device);
    bus_add_item("Обновить прошивку устройства...", update_device_firmware, bus_tools.device);
}

// Runs a menu made by bus_new_menu at (row, col) and closes it. Returns its result.
int run_menu(int menu, int row, int col, int prev) {
    // The menu is closed and the previous window selected again however the menu ended, so each
    // caller only has to save prev before building.
    n4calc(menu, row, col);
    int r = n4_activate(menu);
    w4_close(menu);
    w4_select(prev);
    return r;
}

// The number always fills the first conversion and text the second; a format with no %s ignores
// text. Longer titles are cut at 159 characters.
std::string title(const char *format, int number, const char *text = "") {
    char t[160];
    snprintf(t, sizeof t, format, number, text);
    return t;
}

// Sends the calibration request to the current device and logs only on success; bus_request
// reports failures.
int calibrate(int) {
    if (bus_request(BUS_CALIBRATE, 0, 0, (uint8_t)bus_tools.device) == 0)
        log_line(ATTR_NORMAL, "Заявка на калибровку передана в ППКОП!");
    return 0;
}

// The menu value is the bus sub-command itself, BUS_SUBADDR_ALLOW or BUS_SUBADDR_FORBID. It goes
// to the shared touch address, so it reaches every connected touch keypad and not only the current
// device.
int touch_subaddress(int value) {
    log_line(ATTR_NORMAL, value == BUS_SUBADDR_ALLOW ? "Разрешаем..." : "Запрещаем...");
    if (bus_request((uint8_t)value, 0, 0, BUS_TOUCH_ADDRESS) == 0)
        log_timed(ATTR_NORMAL, "Выполнено!");
    return 0;
}

// Opened from the radio menu for Solvane expanders: value 21 confirms keypad or siren programming,
// and radio_view mode 2 is the special binding.
int solvane_menu(int) {
    int prev = w4_select(-1);
    int menu = bus_new_menu(" QR-5 \"SOLVANE\" ");
    if (menu < 0) return 0;
    bus_add_item("Подтвердить программирование клавиатуры/сирены", bus_simple_command, 21,
                 "Передает команду \"Cняты A,B,C\"");
    bus_add_item("Специальная привязка для клавиатуры/ПДУ/сирены", radio_view, 2,
                 "Привязка устройств (в т.ч. специальных клавиш, тамперов) к зонам");
    run_menu(menu, 12, 31, prev);
    return 0;
}

// Everyone gets the state view and the alarm reset (value 1). Experts also get the general reset
// (0), programming mode on (3) and off (2), the test view and the device items.
int qa3l_menu() {
    int prev = w4_select(-1);
    int menu =
        bus_new_menu(title(" Расширитель %d QA-3L адресный Aurelio ", bus_tools.device).c_str());
    if (menu < 0) return 0;
    bus_add_item("Прочитать состояние", qa3l_view, 0);
    bus_add_item("Сброс тревог", bus_simple_command, 1);
    if (expert_level != 0) {
        bus_add_item("Общий сброс", bus_simple_command, 0);
        bus_add_item("Включить режим программирования", bus_simple_command, 3,
                     "В этом режиме извещатели опрашиваются редко!");
        bus_add_item("Выключить режим программирования", bus_simple_command, 2);
        bus_add_item("Тестирование", qa3l_view, 1);
        bus_add_line(kSeparator);
        add_device_items();
    }
    return run_menu(menu, 8, 25, prev);
}

// Everything below the state item is for the expert: in the reading edition the menu only
// looks (the binding deletions change the expander).
int radio_menu() {
    // The class comes from bus_tools.device_class, which bus_device_menu sets before calling. It
    // decides the Solvane item and the QR-5/QR-6 signal and indication items.
    int prev = w4_select(-1);
    int cls = bus_tools.device_class;
    int menu = bus_new_menu(
        title(" Радиорасширитель %d - %s ", bus_tools.device, bus_class_name(cls).c_str()).c_str());
    if (menu < 0) return 0;
    bus_add_item("Прочитать состояние", radio_view, 0);
    if (expert_level != 0) {
        bus_add_item("Общий сброс", bus_simple_command, 0);
        bus_add_item("Перейти в режим привязки датчиков", radio_view, 1);
        if (cls == BUS_CLASS_QR5_SOLVANE)
            bus_add_item("Привязка активных устройств Solvane...", solvane_menu, 0);
        if (cls == BUS_CLASS_QR5 || cls == BUS_CLASS_QR6) {
            bus_add_item("Уровень радиосигнала датчиков", radio_view, 16);
            bus_add_item("Включить индикацию состояния датчиков", bus_simple_command, 1000);
            bus_add_item("Выключить индикацию состояния датчиков", bus_simple_command, 1001);
        }
        bus_add_line(kSeparator);
        bus_add_item("Удалить привязку всех датчиков", bus_simple_command, 17);
        bus_add_item("Удалить привязку датчика...", delete_binding_dialog, bus_tools.device);
        bus_add_line(kSeparator);
        add_device_items();
    }
    return run_menu(menu, 8, 25, prev);
}

int qa3r_menu() {
    int prev = w4_select(-1);
    int menu =
        bus_new_menu(title(" Расширитель %d QA-3R адресный Сорель-А ", bus_tools.device).c_str());
    if (menu < 0) return 0;
    bus_add_item("Прочитать состояние", qa3r_view, 0);
    if (expert_level != 0) {
        bus_add_item("Общий сброс", bus_simple_command, 0);
        bus_add_item("Cброс с отключением питания адресной шины", bus_simple_command, 65);
        bus_add_line(kSeparator);
        add_device_items();
    }
    return run_menu(menu, 8, 25, prev);
}

// Without expert level no menu is opened at all, because every item here is an expert one.
int keypad_menu() {
    if (expert_level == 0) return 0;
    int prev = w4_select(-1);
    int menu = bus_new_menu(title(" %d KP-40/50 Клавиатура c ЖКИ ", bus_tools.device).c_str());
    if (menu < 0) return 0;
    add_device_items();
    return run_menu(menu, 10, 25, prev);
}

// The general reset also needs factory level. Calibration and the fire reset dialog appear only
// when options.autocalibre is set.
int qb7_menu() {
    int prev = w4_select(-1);
    int menu = bus_new_menu(title(" %02d QB-7 расширитель шинный ", bus_tools.device).c_str());
    if (menu < 0) return 0;
    bus_add_item("Прочитать состояние", qb7_view, 0);
    if (expert_level != 0) {
        if (factory_level > 0) {
            bus_add_item("Общий сброс", bus_simple_command, 0);
            bus_add_line(kSeparator);
        }
        add_device_items();
        if (options.autocalibre) {
            bus_add_item("Калибровка QB7 (20 кОм)", calibrate, 0,
                         "Убедитесь, что расширитель QB-7 подключен к ППКОП и опознан!");
            bus_add_item("Сброс пожарных...", fire_reset_dialog, bus_tools.device,
                         "Питание шлейфов будет отключено (по умолчанию на 30 сек)");
        }
    }
    return run_menu(menu, 8, 25, prev);
}

// Only experts get this menu. It has no number or version item, only the sub-address items and the
// firmware update.
int touch_keypad_menu() {
    if (expert_level == 0) return 0;
    int prev = w4_select(-1);
    int menu = bus_new_menu(" КТ-9 Сенсорная клавиатура ");
    if (menu < 0) return 0;
    bus_add_item("Разрешить изменение субадреса", touch_subaddress, BUS_SUBADDR_ALLOW,
                 "Разрешить изменение субадреса У ВСЕХ (!) ПОДКЛЮЧЕННЫХ КТ9");
    bus_add_item("Запретить изменение субадреса", touch_subaddress, BUS_SUBADDR_FORBID,
                 "Можно и не запрещать - ППКОП через 30 мин. автоматически запретит изменение");
    // Esc in the sub-address dialog closes this menu too.
    int item = n4_add_item("Сменить субадрес...");
    // subaddress_dialog takes no argument, so the lambda wraps it and passes its -1 on, turning
    // every other result into 0.
    n4_set_action([](int) { return subaddress_dialog() < 0 ? -1 : 0; });
    n4_set_message("Для смены нужно будет указать старый и новый субадрес");
    (void)item;
    bus_add_item("Обновить прошивку устройства...", update_device_firmware, bus_tools.device);
    return run_menu(menu, 10, 25, prev);
}

} // namespace

// atoi reads the leading device number of the survey line, so a line starting with "12:" gives
// device 12. The class and the number-dialog context are set before the menu opens: 0 allows
// numbers 1-6, 1 allows 1, 3, 5 and -1 any device. The menu results are not used, and the function
// returns 0.
int bus_device_menu(const SurveyLine &line) {
    bus_tools.device = atoi(line.text.c_str());
    int b = bus_tools.device;
    switch (line.kind) {
    case BUS_KIND_QA3L:
        bus_tools.device_class = BUS_CLASS_QA3L;
        bus_tools.context = 0;
        qa3l_menu();
        break;
    case BUS_KIND_RADIO:
        // For a radio expander numbered 1..PANEL_LOOPS, the subtype comes from its radio settings
        // slot (device 3 uses radio[2]). Any other number is treated as QR-5.
        bus_tools.device_class =
            b >= 1 && b <= PANEL_LOOPS ? general_settings.radio[b - 1].subtype : (int)BUS_CLASS_QR5;
        bus_tools.context = 1;
        radio_menu();
        break;
    case BUS_KIND_QA3R:
        bus_tools.device_class = BUS_CLASS_QA3R;
        bus_tools.context = 1;
        qa3r_menu();
        break;
    case BUS_KIND_KEYPAD:
        bus_tools.device_class = BUS_CLASS_KEYPAD;
        bus_tools.context = -1;
        keypad_menu();
        break;
    case BUS_KIND_QB7:
        bus_tools.device_class = BUS_CLASS_QB7;
        bus_tools.context = -1;
        qb7_menu();
        break;
    case BUS_KIND_TOUCH:
        bus_tools.device_class = BUS_CLASS_TOUCH;
        bus_tools.context = -1;
        touch_keypad_menu();
        break;
    // Excluded devices and any other kind open no menu.
    default:
        break;
    }
    return 0;
}
