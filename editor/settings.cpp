// The "Настройки" pull-down's items and the expert switch.
#include "editor/settings.h"

#include "base/options.h"
#include "editor/attach.h"
#include "editor/comm.h"
#include "editor/common.h"
#include "editor/forms.h"
#include "editor/keypads.h"
#include "editor/keys.h"
#include "editor/outputs.h"
#include "editor/recipients.h"
#include "editor/tampers.h"
#include "editor/temperature.h"
#include "editor/x10.h"
#include "tui/menu.h"

namespace {

// One expert-only item and the menu that holds it; expert_apply redraws that menu after changing
// the item, and a menu of -1 means no redraw.
struct Registered {
    int item, menu;
};
// -1 means no switch is known. expert_apply draws the switch only when switch_item is 0 or more,
// and refreshes its menu only when switch_menu is too.
int switch_item = -1, switch_menu = -1;
// Holds at most EXPERT_ITEMS_MAX entries; expert_forget empties it together with the switch.
std::vector<Registered> registered;

} // namespace

std::vector<SettingsItem> settings_items(bool x10) {
    std::vector<SettingsItem> items = {
        {"Общие настройки", nullptr, true, do_common_cfg},
        {"Шлейфы...", nullptr, true, do_attachments},
        {"Клавиатуры...", nullptr, true, do_keypads},
    };
    // The X10 item sits right after the keypads, so every later item moves down one place when x10
    // is set.
    if (x10) items.push_back({"Модули X10...", nullptr, true, x10_module_list});
    items.insert(
        items.end(),
        {
            {"Тамперная группа...", nullptr, true, do_drypins},
            {"Реле, выходы OK, сигнал...", nullptr, true, do_relays},
            {"Датчик температуры", nullptr, true, do_ds1820},
            {"Ключи и коды", nullptr, true, do_keys_cfg},
            {"Настройки связи...", nullptr, true, do_comm_cfg},
            {"Получатели...", "Выполняйте после настройки связи!", true, do_recpts},
            {"Эксперт", "Включить (выделен яркостью) / выключить дополнительные возможности", false,
             expert_toggle},
        });
    return items;
}

void expert_set_switch(int item, int menu) {
    switch_item = item;
    switch_menu = menu;
}

int expert_register(int item, int menu) {
    // The size is checked before the push, so the sixteenth registration returns -1 and the list
    // stays at 15.
    if ((int)registered.size() >= EXPERT_ITEMS_MAX) return -1;
    registered.push_back({item, menu});
    return 0;
}

void expert_forget() {
    switch_item = switch_menu = -1;
    registered.clear();
}

void expert_apply() {
    // expert_level is read on every call, so calling this again after new registrations brings
    // them in line with the current level.
    bool on = expert_level != 0;
    if (switch_item >= 0) {
        // On, the switch gets the window attribute with 8 added (the bright form); off, the plain
        // window attribute.
        n4_item_attr(switch_item, on ? (ED_ATTR_WINDOW | 8) : ED_ATTR_WINDOW);
        if (switch_menu >= 0) n4_refresh(switch_menu);
    }
    for (const Registered &r : registered) {
        // A negative item handle stays registered but is passed over here.
        if (r.item < 0) continue;
        n4_item_attr(r.item, on ? ED_ATTR_WINDOW : ED_ATTR_DISABLED);
        // While off, the item is both drawn disabled and skipped by the menu's cursor; on, both
        // are undone.
        n4_skip(r.item, on ? 0 : 1);
        if (r.menu >= 0) n4_refresh(r.menu);
    }
}

int expert_toggle(int) {
    // Only 0 turns on: any nonzero level, 2 as well as 1, becomes 0.
    expert_level = expert_level == 0 ? 1 : 0;
    expert_apply();
    return 0;
}
