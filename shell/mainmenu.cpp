/*
 * Builds the program's menu tree: a bar with the file pull-down, the settings pull-down
 * (configurator edition only), the device pull-down and, when factory_level is 2 or more, a
 * factory pull-down. It keeps the handles of the items whose state changes later. Every item's
 * action is wrapped by run_command, so a menu lying over the protocol window is hidden while its
 * command writes protocol lines. Until build_main_menu has run, the set_* functions only record
 * their values, because the item handles are still -1. close_main_menu closes the windows and
 * resets the same handles, so the tree can be built again.
 */
#include "shell/mainmenu.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "bustools/bustools.h"
#include "device/compare.h"
#include "device/device.h"
#include "device/device_ui.h"
#include "firmware/audio.h"
#include "firmware/terminal.h"
#include "editor/settings.h"
#include "journal/journal.h"
#include "protocol/connect.h"
#include "shell/portmenu.h"
#include "link/link.h"
#include "platform/keycodes.h"
#include "shell/devicehooks.h"
#include "shell/filecmd.h"
#include "base/options.h"
#include "shell/worklog.h"
#include "tui/menu.h"
#include "tui/viewer.h"
#include "tui/window.h"

// Window handles of the tree. -1 means not built or already closed; close_main_menu returns all
// five to -1.
int main_bar = -1, file_menu = -1, settings_menu = -1, device_menu = -1, factory_menu = -1;
// Holds the bank last passed to set_undo_write_enabled; it is -1 while the undo item is disabled.
int undo_write_bank = -1;

namespace {

constexpr int HK_FIRST = -2; // the default hot key: the item's first character
constexpr int HK_NONE = 0;   // no hot key

// These are the five items that build_device_menu registers with expert_register, in the order of
// the expert_only slots 0..4.
constexpr const char *kExpertItems[] = {"Терминал", "Обновить прошивку K480", "Записать Аудиобанк",
                                        "Записать ключи Шифрования", "Оценка потребности в памяти"};
constexpr const char *kTerminalHelp = "Терминал. F10 - выход из терминала";

// Handles of the items that set_undo_write_enabled, set_hangup_enabled and set_connection_item
// change later. While they are -1 (before a build or after a close), those calls only do their
// bookkeeping.
int undo_item = -1, hangup_item = -1, connection = -1;

// Returns the byte value of the character, so a hot-key letter with its high bit set gives a
// positive key code instead of a negative one.
int cp(char c) {
    return (unsigned char)c;
}

// Adapts device_read to the menu callback shape; the item's value is ignored.
int read_config(int) {
    return device_read();
}
// "Сравнить с устройством": the differences in the protocol and in a scroll view.
int compare_with_device(int) {
    std::vector<CompareDiff> diffs;
    // If the comparison fails, the function returns 1 before anything is logged or shown.
    if (device_compare(diffs) != 0) return 1;
    log_compare_result(diffs);
    // Joins the view lines and the summary into one newline-separated text for the scroll viewer.
    std::string text;
    for (const std::string &line : compare_view_lines(diffs))
        text += line + "\n";
    text += compare_summary(diffs) + "\n";
    w4_view_mode(0);
    w4_view_text(text.data(), (int)text.size(), 0, " Сравнение с устройством ");
    return 0;
}
int read_key(int value) {
    // A negative result from device_read_key becomes 1; any other result becomes 0.
    return device_read_key(value) < 0 ? 1 : 0;
}

// "Закрыть сеанс удаленного доступа": through the GSM call's hook once that module is there.
int hang_up_call(int) {
    if (!link_hooks.hang_up) return not_available("Закрыть сеанс удаленного доступа");
    link_hooks.hang_up(false);
    return 0;
}

// True when the shown frame of the window covers a row of the protocol window's interior,
// where the protocol lines are written.
bool covers_protocol(int window) {
    // The frame is the interior grown by one cell on each side when the window has a border. For
    // example, a bordered window with top 5 and height 3 spans rows 4..8. The test is an overlap
    // of two rectangles against the protocol window's interior, and it is false when either window
    // or log_window is missing.
    const W4Window *w = w4_window(window);
    const W4Window *p = log_window ? w4_window(log_window->window) : nullptr;
    if (!w || !p) return false;
    int b = w->border ? 1 : 0;
    int top = w->top - b, bottom = w->top + w->height - 1 + b;
    int left = w->left - b, right = w->left + w->width - 1 + b;
    return top < p->top + p->height && bottom >= p->top && left < p->left + p->width &&
           right >= p->left;
}

// Runs the command of an item. A menu that covers protocol lines is hidden while the command
// runs: hidden afterwards, it would put back the old lines over those the command wrote.
int run_command(int item, const n4_callback &command, int value) {
    int menu = n4_item_window(item);
    const W4Window *w = w4_window(menu);
    // Commands of menus that have no window, are not shown, or do not overlap the protocol window
    // run directly.
    if (!w || !w->shown || !covers_protocol(menu)) return command(value);
    w4_hide(menu);
    int r = command(value);
    // The command may have closed the menu, so the menu is shown and refreshed again only if its
    // window still exists.
    if (w4_window(menu)) {
        w4_show(menu);
        n4_refresh(menu);
    }
    return r;
}

// Adds an item to the current menu. action: nullptr = "not available yet" for this item;
// hot key: HK_FIRST, HK_NONE or a key code with its highlight position.
int add(const char *text, n4_callback action, int value = 0, int key = HK_FIRST, int highlight = 0,
        const char *message = nullptr) {
    int item = n4_add_item(text);
    // When the item cannot be added, no action, value or hot key is set.
    if (item < 0) return -1;
    // The fallback captures the item, so the logged message names this item's own text.
    if (!action) action = [item](int) { return not_available(n4_item_get_text(item)); };
    // Every action is routed through run_command; the captured item lets run_command find the
    // item's menu window.
    n4_set_action(
        [item, command = std::move(action)](int v) { return run_command(item, command, v); });
    n4_set_value(value);
    // HK_NONE clears the hot key, a key code sets it with the given highlight position, and
    // HK_FIRST leaves the toolkit's default.
    if (key == HK_NONE)
        n4_set_hotkey(0, 0, -1);
    else if (key != HK_FIRST)
        n4_set_hotkey(key, 1, highlight);
    if (message) n4_set_message(message);
    return item;
}

int new_menu() {
    // The add and n4_* calls that follow work on the window made last, so each build_* function
    // runs right after its new_menu.
    int m = w4_create(-1, -1, -1, -1);
    if (m < 0) return -1;
    w4_set_border(W4_BORDER_SINGLE, ATTR_MAIN);
    n4_colours(ATTR_MAIN, ATTR_SELECTED);
    return m;
}

void build_file_menu(bool reader) {
    // The reader edition gets only "Открыть..." and the closing item in this menu.
    if (!reader) add("Новая конфигурация", load_cfg, 0);
    add("Открыть...", load_cfg, 1);
    if (!reader) {
        add("Сохранить", save_cfg, 1);
        add("Сохранить Как...", save_cfg, 0, cp('К'), 10);
        if (options.image_item)
            add("Сохранить Образ конфигурации...", device_action(device_image_file), 0, cp('О'),
                10);
        add("Экспорт...", save_cfg, -1, HK_FIRST, 0,
            "Сохранить файл для передачи кому-либо вместе с lumicor4.xsl");
        add("Посмотреть в IE", ShowCFG, 0);
        add("Помощь", show_help, 0, HK_FIRST, 0,
            "Посмотреть файл с описанием процесса конфигурирования");
    }
    // A plain item: its value ends the bar.
    n4_add_item("Конец Работы");
    n4_set_value(MENU_END);
    n4_set_hotkey(cp('Р'), 1, 6);
}

void build_settings_menu() {
    // An item without a hot key gets HK_NONE with highlight -1. An item without an action gets an
    // empty callback, which add replaces with not_available.
    for (const SettingsItem &it : settings_items(std_x10_support())) {
        n4_callback action;
        if (it.action) action = it.action;
        int item =
            add(it.text, action, 0, it.hotkey ? HK_FIRST : HK_NONE, it.hotkey ? 0 : -1, it.help);
        // The item whose action is expert_toggle is handed to expert_set_switch together with the
        // settings menu, so expert mode can change that item.
        if (it.action == expert_toggle) expert_set_switch(item, settings_menu);
    }
}

void build_device_menu(bool reader) {
    // The handle is kept so that set_connection_item can replace the item's text later.
    connection = add(connection_item.c_str(), do_select_port);
    // This item starts disabled, through the set_hangup_enabled(0) call in build_main_menu.
    hangup_item = add("Закрыть сеанс удаленного доступа", hang_up_call, 0, HK_NONE, -1);
    if (!reader) {
        add("Передать Время в устройство", device_action(device_set_time), 0, cp('В'), 9);
        add("Записать конфигурацию в устройство", device_action(device_write), 1);
        // This item is enabled only while set_undo_write_enabled has been given a bank of 0 or
        // more.
        undo_item = add("Отменить записанную конфигурацию", device_action(device_cancel_write));
    }
    add("Прочитать конфигурацию из устройства", device_action(read_config));
    if (!reader) add("Сравнить с устройством", device_action(compare_with_device), 0, cp('Н'), 4);
    if (!reader) add("Прочитать Ключ TM", device_action(read_key), 0, cp('К'), 10);
    add("Прочитать Cостояние шлейфов и тамперов", device_action(device_read_states), 0, cp('С'),
        10);
    add("Устройства на Шине...", device_action(bus_survey), 0, cp('Ш'), 14);
    add("Прочитать состояние Источников питания", device_action(device_read_power), 0, cp('И'), 20);
    if (!reader) {
        // Both reset items call device_reset; only the value passed to it differs.
        add("ПерезаГрузить устройство", device_action(device_reset), 0x20, cp('Г'), 6);
        add("Отключить аккумулятор и остановить устройство", device_action(device_reset), 0x21,
            HK_FIRST, 0, "После выполнения команды устройство можно отключить от сети");
    }
    add("Прочитать Журнал извещений из устройства", device_action(journal_command), 0, cp('Ж'), 10);
    if (!reader) add("Каналы связи...", device_action(device_channels));
    add("Датчик температуры", device_action(device_temperature));
    // The reader edition stops here: it gets no expert, naladka or serial-number items.
    if (reader) return;
    int expert_only[5];
    expert_only[0] =
        add(kExpertItems[0], device_action(device_terminal), TERM_LOG, HK_NONE, -1, kTerminalHelp);
    // The naladka terminal is not in expert_only, so expert mode does not govern it.
    if (options.naladka)
        add("Терминал наладчика c блокировкой шины", device_action(n_terminal), 0, HK_NONE, -1,
            kTerminalHelp);
    expert_only[1] =
        add(kExpertItems[1], device_action(device_terminal), TERM_LOG | TERM_FIRMWARE, HK_NONE, -1);
    expert_only[2] = add(kExpertItems[2], device_action(audio_bank_command), 1, cp('А'), 9);
    expert_only[3] = add(kExpertItems[3], device_action(device_cipher_keys), 0, cp('Ш'), 15);
    expert_only[4] = add(kExpertItems[4], device_action(device_memory_estimate), 0, HK_FIRST, 0,
                         "Позволяет узнать БЕЗ ЗАПИСИ, поместится ли конфигурация в ППКОП");
    // The five items are registered only after all of them exist, each one tied to the device
    // menu.
    for (int item : expert_only)
        expert_register(item, device_menu);
    if (factory_level >= 1) add("Записать серийный номер", device_action(device_serial_number), 0);
}

void build_factory_menu() {
    add("Состояние разделов (сырое)", device_action(device_partition_states));
    add("Dump CPU memory", device_action(memory_dump), 0);
    add("Dump NVRAM memory", device_action(memory_dump), 1);
    add("Erase NVRAM", device_action(nvram_erase), 0);
}

// A bar item that opens its pull-down when it becomes current.
void add_bar_item(const char *text, int *menu, int key) {
    // When the bar item cannot be added, its reaction, submenu and hot key are not set.
    if (n4_add_item(text) < 0) return;
    n4_set_reaction(n4_open_submenu);
    // The address of the global handle is passed, not its current value.
    n4_set_submenu(menu);
    n4_set_hotkey(key, 1, 0);
}

void item_state(int item, bool enabled, int menu) {
    // A handle below 0 (item not built) does nothing. A disabled item gets ATTR_DISABLED and is
    // skipped by the cursor.
    if (item < 0) return;
    n4_item_attr(item, enabled ? ATTR_MAIN : ATTR_DISABLED);
    n4_skip(item, enabled ? 0 : 1);
    if (menu >= 0) n4_refresh(menu);
}

} // namespace

int not_available(const char *item_text) {
    std::string t = item_text ? item_text : "";
    // Trailing blanks are cut, so "Протокол работы   " is logged without its three spaces. A null
    // text logs an empty name.
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    log_line(0, "Функция пока недоступна: %s", t.c_str());
    return 0;
}

int build_main_menu() {
    bool reader = options.edition == EDITION_READER;
    // Handles from an earlier build are cleared before anything is made.
    undo_item = hangup_item = connection = -1;
    expert_forget();
    factory_menu = settings_menu = -1;
    // This text is filled only when no port text exists yet. The format %-5.5s pads "..." to five
    // characters: three dots and two spaces.
    if (connection_item.empty()) {
        char text[64];
        snprintf(text, sizeof text, "Устройство подключено к %-5.5s", "...");
        connection_item = text;
    }
    // Alt+letter keys leave a pull-down and reach the bar; Esc does nothing in the tree.
    n4_default_exit_keys(0, 0, K4_ALT_FIRST, K4_ALT_LAST);

    // Each pull-down is made before the bar item that points at its handle. On any window failure
    // the function returns -1, and the windows already made are left to close_main_menu.
    if ((file_menu = new_menu()) < 0) return -1;
    build_file_menu(reader);
    if (!reader) {
        if ((settings_menu = new_menu()) < 0) return -1;
        build_settings_menu();
    }
    if ((device_menu = new_menu()) < 0) return -1;
    build_device_menu(reader);
    // factory_menu stays -1 otherwise, and that value decides below whether the "4sup" bar item is
    // added.
    if (!reader && factory_level >= 2) {
        if ((factory_menu = new_menu()) < 0) return -1;
        build_factory_menu();
    }

    if ((main_bar = w4_create(-1, -1, -1, -1)) < 0) return -1;
    n4_colours(ATTR_MAIN, ATTR_SELECTED);
    add_bar_item("Файл", &file_menu, 0x1E00);
    // The handle of "Файл" is remembered so that it becomes the bar's starting item.
    int first = n4_find_item("Файл");
    if (!reader) add_bar_item("Настройки", &settings_menu, 0x1500);
    add_bar_item("Устройство", &device_menu, 0x1200);
    if (factory_menu >= 0) add_bar_item("4sup", &factory_menu, '4');
    if (n4_add_item("Протокол работы   ") >= 0) {
        n4_set_action(show_scroll_window);
        n4_set_hotkey(0x2200, 1, 0);
        n4_set_message("Перейти к окну протокола");
    }
    n4_set_start(first);
    // A nonzero result from laying out the tree makes the whole build fail with -1.
    if (n4pulldown(main_bar) != 0) return -1;

    // Pop-ups and lists made later leave with Esc or Ctrl-C.
    n4_default_exit_keys(K4_ESC, 3, 0, 0);

    // Only the configurator edition has expert items to apply.
    if (!reader) update_expert_items();
    // The device and link layers change these items through their hooks.
    device_ui.undo_write = set_undo_write_enabled;
    link_hooks.show_connection_item = [] { set_connection_item(connection_item.c_str()); };
    // First states: the undo item and the hang-up item are both disabled.
    set_undo_write_enabled(-1);
    set_hangup_enabled(0);
    return main_bar;
}

void close_main_menu() {
    // Every handle is reset, including those of menus that were never built.
    for (int *m : {&main_bar, &file_menu, &settings_menu, &device_menu, &factory_menu}) {
        if (*m >= 0) w4_close(*m);
        *m = -1;
    }
    // The item handles are reset too, so later set_* calls do not touch closed items.
    undo_item = hangup_item = connection = -1;
    expert_forget();
}

void update_expert_items() {
    expert_apply();
}

int toggle_expert(int value) {
    return expert_toggle(value);
}

void set_undo_write_enabled(int bank) {
    // Any negative bank is stored as -1.
    undo_write_bank = bank < 0 ? -1 : bank;
    item_state(undo_item, bank >= 0, device_menu);
}

void set_hangup_enabled(int flag) {
    item_state(hangup_item, flag != 0, device_menu);
}

void set_connection_item(const char *text) {
    std::string t = text ? text : ""; // text may be connection_item itself
    connection_item = t;
    // The text is kept even before the item exists, and build_main_menu reuses it because it fills
    // connection_item only when it is empty.
    if (connection < 0) return;
    n4_item_text(connection, connection_item.c_str());
    if (device_menu >= 0) n4_refresh(device_menu);
}
