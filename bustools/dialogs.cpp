// The dialogs of the tool menus: delete a radio detector's binding, reset the fire loops of a
// QB-7, change a touch keypad's sub-address.
#include <cstdio>

#include "bustools/internal.h"
#include "bustools/views.h"
#include "base/log.h"
#include "model/config.h"
#include "platform/keycodes.h"
#include "protocol/commands.h"
#include "tui/field.h"
#include "tui/window.h"

// Builds a form with one detector-number field and, for an expander in the loop table, the zone
// ranges of its fire and guard detectors. F10 is taken only for a number from 0 to 99, which is
// then sent as bus_simple_command(number + 101); for example, detector 7 becomes value 108. Esc
// sends nothing. The result is 0 in every case.
int delete_binding_dialog(int device) {
    int prev = w4_select(-1);
    int win =
        bus_form(16, 29, 24, 65, W4_BORDER_SINGLE, BUS_ATTR_MAIN, " Удалить привязку датчика ",
                 BUS_ATTR_MAIN | 8, " F10 - выполнить, ESC - отменить ", BUS_ATTR_MAIN);
    // When the form cannot be made, the dialog ends quietly and sends nothing.
    if (win < 0) return 0;
    int number = 0;
    g4_set_attr(BUS_ATTR_ERROR);
    bus_int_field(1, 2, "Номер датчика: ", &number, "9999", nullptr);
    char line[64];
    snprintf(line, sizeof line, "Расширитель %d", device);
    w4_write(3, 2, line);
    // The guard keeps the loop_table index in range; any other device number shows only the
    // expander line.
    if (device >= 1 && device < LOOP_SLOTS) {
        const LoopRecord &l = loop_table[device];
        if (l.num_fire_sensors) {
            // Fire zones are numbered from 0, so 12 fire detectors show as "0...11".
            snprintf(line, sizeof line, "Пожарные датчики (зоны):  0...%d", l.num_fire_sensors - 1);
            w4_write(4, 2, line);
        }
        if (l.num_guard_sensors) {
            // Guard zones start at 50, so 8 guard detectors show as "50...57".
            snprintf(line, sizeof line, "Охранные датчики (зоны): 50...%d",
                     l.num_guard_sensors + 49);
            w4_write(5, 2, line);
        }
    }
    g4_release(0);
    // The field's picture allows four digits, but only 0..99 passes; any other value leaves the
    // form open for editing.
    bool ok = bus_read_form([&] { return number >= 0 && number <= 99; });
    g4_release(1);
    bus_form_close(win, prev);
    if (ok) bus_simple_command(number + 101);
    return 0;
}

// Reads the first and last loop to reset as one digit each, with defaults 0 and 9. F10 is taken
// only when last is not below first, so 5 and 3 are refused while 3 and 3 are taken. The range is
// then sent to the device as a bus request.
int fire_reset_dialog(int device) {
    int prev = w4_select(-1);
    int win = bus_form(15, 31, 21, 64, W4_BORDER_SINGLE, BUS_ATTR_MAIN, " Сброс пожарных ",
                       BUS_ATTR_MAIN | 8, " F10 - передать, ESC - отменить ", BUS_ATTR_MAIN);
    if (win < 0) return 0;
    int first = 0, last = 9;
    g4_set_attr(BUS_ATTR_ERROR);
    bus_int_field(1, 2, "Начальный шлейф: ", &first, "9", "Первый из сбрасываемых шлейфов: 0...");
    bus_int_field(3, 2, "Конечный шлейф:  ", &last, "9",
                  "Последний из сбрасываемых шлейфов: ...9, Должен быть НЕ МЕНЬШЕ начального");
    g4_release(0);
    bool ok = bus_read_form([&] { return last >= first; });
    g4_release(1);
    bus_form_close(win, prev);
    // Nothing is logged on failure here, because bus_request has already reported it.
    if (ok && bus_request(BUS_FIRE_RESET, (uint8_t)first, (uint8_t)last, (uint8_t)device) == 0)
        log_line(ATTR_NORMAL, "Заявка на сброс пожарных передана в ППКОП!");
    return 0;
}

// Asks for the old and new sub-address of a touch keypad and sends the change to the fixed touch
// address, not to the current device. It returns -1 on Esc so that the caller can tell a cancel
// from a finished request.
int subaddress_dialog() {
    int prev = w4_select(-1);
    int win = bus_form(13, 29, 19, 63, W4_BORDER_SINGLE, BUS_ATTR_MAIN, " Сменить субадрес ",
                       BUS_ATTR_MAIN | 8, " F10 - сохранить, ESC - отменить ", BUS_ATTR_MAIN);
    if (win < 0) return 0;
    int old_sub = 0, new_sub = 0;
    g4_set_attr(BUS_ATTR_ERROR);
    bus_int_field(1, 2, "Старый с/а: ", &old_sub, "9", nullptr);
    bus_int_field(3, 2, "Новый  с/а: ", &new_sub, "9",
                  "Новый субадрес не должен совпадать со старым");
    g4_release(0);
    // Equal values, such as 2 and 2, are refused and the fields are read again.
    bool ok = bus_read_form([&] { return old_sub != new_sub; });
    g4_release(1);
    bus_form_close(win, prev);
    if (!ok) return -1;
    log_line(ATTR_NORMAL, "Меняем субадрес %d на %d...", old_sub, new_sub);
    if (bus_request(BUS_SUBADDR_CHANGE, (uint8_t)old_sub, (uint8_t)new_sub, BUS_TOUCH_ADDRESS) == 0)
        log_timed(ATTR_NORMAL, "Выполнено!");
    return 0;
}
