// The bus survey: the devices of the configuration, the survey menu, the panel's own list of
// its bus, the search of the bus and the bus manager's counters.
#include <cstdio>
#include <cstdlib>

#include "bustools/internal.h"
#include "base/log.h"
#include "base/options.h"
#include "model/config.h"
#include "platform/keycodes.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"
#include "tui/field.h"
#include "tui/menu.h"
#include "tui/window.h"

namespace {

// The survey list of the open survey menu (its items' values index it).
std::vector<SurveyLine> shown_list;

// f takes an int and then optionally a string; lines longer than 127 characters are cut.
std::string format(const char *f, int n, const char *text = "") {
    char line[128];
    snprintf(line, sizeof line, f, n, text);
    return line;
}

int open_device_menu(int index) {
    // Item values are indexes into shown_list, which bus_survey fills when it builds the menu.
    if (index < 0 || index >= (int)shown_list.size()) return 0;
    SurveyLine line = shown_list[(size_t)index];
    return bus_device_menu(line);
}

// The number and firmware items of the survey: a device that need not be in the
// configuration, of a class not known yet.
int survey_number(int) {
    // Context -1 lifts the configuration limits on the numbers, and class 0 makes the number
    // dialog ask for the class.
    bus_tools.context = -1;
    bus_tools.device_class = 0;
    return write_device_number(0);
}

int survey_firmware(int) {
    bus_tools.context = -1;
    bus_tools.device_class = 0;
    return update_device_firmware(0);
}

// The "%3d: %s" part of an identify answer: the class name, the text of a device that does
// not tell its class, or "Tип %02X?".
std::string identity_text(const std::vector<uint8_t> &reply) {
    // The class is the reply's second byte; a shorter reply counts as no device.
    int cls = reply.size() >= 2 ? reply[1] : (int)BUS_CLASS_NONE;
    if (cls != BUS_CLASS_UNREPORTED) return bus_class_text(cls);
    std::string text = "Обнаружено. Не поддерживает запрос типа";
    // Extra text is added only when the reply carries more than two bytes after the class, taken
    // from byte 2 on.
    if (reply.size() > 4) {
        std::string extra = panel_text({reply.data() + 2, reply.size() - 2}, reply.size() - 2);
        char t[200];
        snprintf(t, sizeof t, "%s (%s)", text.c_str(), extra.c_str());
        text = t;
    }
    return text;
}

// Identifies address (with the current search sub-address). Returns 0 with the class code in
// *cls, or nonzero (reported).
int identify(int address, std::vector<uint8_t> &reply, int *cls) {
    bus_tools.done = false;
    int rc = bus_request(BUS_IDENTIFY, (uint8_t)bus_tools.search_sub, 0, (uint8_t)address, &reply);
    *cls = rc == 0 && reply.size() >= 2 ? reply[1] : (int)BUS_CLASS_NONE;
    return rc;
}

int counter_filter_dialog() {
    return bus_number_dialog(
        13, 27, 17, 67, " Фильтрация счетчиков ",
        "Учитывать счетчики только для: ", "0 - для всех номеров, 1...127 - конкретный номер",
        [](int n) { return n >= 0 && n < 128 ? std::string() : "Неправильный номер устройства"; });
}

uint32_t u32_at(const uint8_t *p) {
    // Little-endian: bytes 01 02 00 00 give 0x0201 = 513.
    return (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24);
}

} // namespace

std::vector<SurveyLine> survey_list() {
    std::vector<SurveyLine> list;
    // At most max_css_per_panel loop lines are listed, falling back to 3 when the setting is
    // outside 1 to 3; the limit is checked only while loops are added.
    int most = max_css_per_panel >= 1 && max_css_per_panel <= 3 ? max_css_per_panel : 3;
    for (int b = 1; b <= PANEL_LOOPS && (int)list.size() < most; b++) {
        const LoopRecord &l = loop_table[b];
        SurveyLine line;
        if (l.type == LOOP_TYPE_AURELIO) {
            line = {format("%3d QA-3L Расширитель адресный Aurelio", b), BUS_KIND_QA3L};
        } else if (l.type == LOOP_TYPE_RADIO && b % 2 == 1) {
            line = {format("%3d %s Радиорасширитель", b,
                           bus_class_name(general_settings.radio[b - 1].subtype).c_str()),
                    BUS_KIND_RADIO};
        } else if (l.type == LOOP_TYPE_ADDR && b % 2 == 1) {
            line = {format("%3d QA-3R Расширитель адресный Сорель-А", b), BUS_KIND_QA3R};
        } else {
            continue;
        }
        // An excluded loop keeps its line but with the excluded kind, which bus_survey makes
        // unselectable.
        if (l.flags & LF_SKIP) {
            line.text += " искл.";
            line.kind = BUS_KIND_EXCLUDED;
        }
        if (line.text.size() > 80) line.text.resize(80);
        list.push_back(line);
    }
    for (int g = 1; g <= EXPANDER_GROUPS; g++)
        if (group_kind[g - 1] == g * 10)
            list.push_back({format("%3d QB-7 расширитель шинный", g * 10), BUS_KIND_QB7});
    for (const KeypadRecord &k : keyboard)
        if (k.addr)
            list.push_back({format("%3d KP-40/50 Клавиатура c ЖКИ", k.addr), BUS_KIND_KEYPAD});
    if (general_settings.touch_keypad == BUS_TOUCH_ADDRESS)
        list.push_back(
            {format("%3d КТ-9 Сенсорная клавиатура", BUS_TOUCH_ADDRESS), BUS_KIND_TOUCH});
    return list;
}

int bus_survey(int) {
    trace_point("bus_survey", 0);
    if (!bus_port_chosen()) return 0;
    std::vector<SurveyLine> list = survey_list();
    // The menu is rebuilt each time it ends with Ctrl-C and left on any other exit; the list is
    // computed only once, before the loop.
    for (int r = K4_CTRL('C'); r == K4_CTRL('C');) {
        int prev = w4_select(-1);
        int menu = w4_create(-1, -1, -1, -1);
        if (menu < 0) return 0;
        w4_set_border(W4_BORDER_SINGLE, BUS_ATTR_MAIN);
        w4_set_title(0, -1, " Устройства на шине ", BUS_ATTR_TITLE);
        n4_colours(BUS_ATTR_MAIN, BUS_ATTR_SELECTED);
        n4_exit_keys(K4_ESC, K4_CTRL('C'), 0, 0);
        // Set before the items are added so their values index the list this menu shows.
        shown_list = list;
        if (!list.empty()) {
            bus_add_line("№/№ Тип устройства ");
            bus_add_line("─── ────────────────────────────");
            for (size_t i = 0; i < list.size(); i++) {
                int item = bus_add_item(list[i].text.c_str(), open_device_menu, (int)i);
                if (list[i].kind == BUS_KIND_EXCLUDED) n4_skip(item, 1);
            }
            bus_add_line(std::string(32, '\xC4').c_str());
        }
        if (expert_level != 0) {
            bus_add_item("Записать номер в устройство...", survey_number, 0);
            bus_add_item("Обновить прошивку устройства...", survey_firmware, 0);
        }
        bus_add_item("Устройства на шине из конфигурации", bus_config_list, 0);
        bus_add_item("Поиск устройств на шине", bus_search, 0);
        // Counter items are shown only to expert level 2 and above or in factory mode.
        if (expert_level > 1 || factory_level > 0) {
            bus_add_line("");
            bus_add_item("Прочитать счетчики менеджера шины", bus_counters, 0);
            bus_add_item("Прочитать и очистить счетчики менеджера шины", bus_counters, 1);
            bus_add_item("Установить фильтр счетчиков...", bus_counters, 2);
        }
        n4calc(menu, 4, 40);
        r = n4_activate(menu);
        w4_close(menu);
        w4_select(prev);
    }
    // Cleared on exit so that no stale index can open a device after the menu is gone.
    shown_list.clear();
    return 0;
}

int bus_config_list(int) {
    log_line(ATTR_NORMAL, "%s", "");
    std::vector<uint8_t> reply;
    if (panel_query(CMD_BUS_QUERY_ALL, {}, reply) != 0) {
        log_line(ATTR_ERROR, "Не выполнено!");
        return 0;
    }
    if (reply.empty()) {
        log_line(ATTR_ERROR, "В конфигурации нет устройств на шине");
        return 0;
    }
    log_line(ATTR_NORMAL, "№/№  Тип устройства");
    log_line(ATTR_NORMAL, "---- --------------");
    // The reply is a run of 3-byte records (address, class, status); a trailing partial record is
    // ignored.
    for (size_t i = 0; i + 3 <= reply.size(); i += 3) {
        int status = reply[i + 2];
        // Status 1 adds nothing, 2 marks problems in operation, and any other value marks the
        // device as not working.
        const char *state = status == 1 ? "" : status == 2 ? " проблемы в раб." : " не раб.";
        log_line(ATTR_NORMAL, "%3d: %s%s", reply[i], bus_class_text(reply[i + 1]).c_str(), state);
    }
    log_line(ATTR_NORMAL, "-------------------");
    return 0;
}

int bus_identify(int address) {
    std::vector<uint8_t> reply;
    int cls = BUS_CLASS_NONE;
    int rc = identify(address, reply, &cls);
    // A failed request is returned without a line, since it has already been reported.
    if (rc != 0) return rc;
    if (cls == BUS_CLASS_NONE)
        log_line(ATTR_NORMAL, "%3d: %s", address, "Не обнаружено");
    else
        log_line(ATTR_NORMAL, "%3d: %s", address, identity_text(reply).c_str());
    return 0;
}

int bus_search(int) {
    log_line(ATTR_NORMAL, "%s", "");
    // The same addresses the number rules allow: 1 to 6, the keypad numbers and the QB-7
    // addresses.
    static const int addresses[] = {1, 2, 3, 4, 5, 6, 8, 9, 11, 10, 20, 30, 40, 50, 60};
    int found = 0;
    bool broken = false;
    auto heading = [&] {
        // The heading is printed only before the first device found; found also counts finds for
        // the summary.
        if (found++) return;
        log_line(ATTR_NORMAL, " №/№   Тип устройства");
        log_line(ATTR_NORMAL, "------ --------------");
    };
    bus_tools.search_sub = 0;
    for (int a : addresses) {
        std::vector<uint8_t> reply;
        int cls = BUS_CLASS_NONE;
        if (identify(a, reply, &cls) == 0 && cls != BUS_CLASS_NONE) {
            heading();
            log_line(ATTR_NORMAL, "%3d:   %s", a, identity_text(reply).c_str());
        }
        // Esc is checked after each address, and stopping here also skips the touch keypad sweep.
        if (bus_esc_waiting()) {
            broken = true;
            break;
        }
    }
    // The touch keypad address is probed with each sub-address 0 to 9, printed as address/sub.
    for (int sub = 0; sub <= 9 && !broken; sub++) {
        bus_tools.search_sub = sub;
        std::vector<uint8_t> reply;
        int cls = BUS_CLASS_NONE;
        if (identify(BUS_TOUCH_ADDRESS, reply, &cls) == 0 && cls != BUS_CLASS_NONE) {
            heading();
            log_line(ATTR_NORMAL, "%3d/%d: %s", BUS_TOUCH_ADDRESS, sub,
                     identity_text(reply).c_str());
        }
        if (bus_esc_waiting()) broken = true;
    }
    // Reset so that later identify requests use sub-address 0 again.
    bus_tools.search_sub = 0;
    if (!found)
        log_line(ATTR_ERROR, "Не обнаружено ни одного устройства");
    else
        log_line(ATTR_NORMAL, "-------------------");
    if (broken)
        log_line(ATTR_ERROR, "Поиск прерван");
    else
        log_line(ATTR_NORMAL, "Поиск завершен");
    return 0;
}

int bus_counters(int mode) {
    // Mode 0 reads, mode 1 reads and clears; mode 2 replaces the byte with the filter below.
    uint8_t mode_byte = (uint8_t)(mode == 1 ? 1 : 0);
    if (mode == 2) {
        int number = counter_filter_dialog();
        if (number < 0) return 0;
        if (number == 0)
            log_line(ATTR_NORMAL, "Фильтр счетчиков по номеру отменен");
        else
            w4_message_box(" Внимание! ", "Этот номер сохранится до перезапуска ППКОП",
                           "или пока Вы не смените его в конфигураторе!", nullptr);
        // The high bit marks a filter setting: number 5 sends 0x85, and 0 sends 0x80, which
        // cancels the filter.
        mode_byte = (uint8_t)(number | 0x80);
    }
    std::vector<uint8_t> reply;
    if (panel_query(CMD_BUS_QUERY, {0, mode_byte}, reply) != 0) return 0;
    // Any size other than BUS_COUNTERS_SIZE is reported, and no counters are printed.
    if (reply.size() != BUS_COUNTERS_SIZE) {
        log_line(ATTR_ERROR, "Ошибка. Прочитано %d нужно %d байт", (int)reply.size(),
                 (int)BUS_COUNTERS_SIZE);
        return 0;
    }
    // Setting the filter prints no counters, even though the reply was read and checked.
    if (mode == 2) return 0;
    log_line(ATTR_NORMAL, "%s", "");
    // Four 32-bit counters follow one another: sent, received, not answered in time, and bad
    // packets.
    log_line(ATTR_NORMAL, "Отправлено пакетов  %u", u32_at(&reply[0]));
    log_line(ATTR_NORMAL, "Принято пакетов     %u", u32_at(&reply[4]));
    log_line(ATTR_NORMAL, "Не ответили вовремя %u", u32_at(&reply[8]));
    log_line(ATTR_NORMAL, "Ошибочных пакетов   %u", u32_at(&reply[12]));
    log_line(ATTR_NORMAL, "%s", "");
    return 0;
}
