#pragma once
// The bus device tools: the survey of the devices on the panel's internal bus, the tool menu
// and live state view of each kind of device, device numbers and peripheral firmware, and the
// factory memory dumps and NVRAM erase.
//
// Every request to a bus device is the bus request (command 0x06) through devXchange, so the
// link checks and the password step come first and the transport reports its own failures.
// The screens are drawn with the toolkit (tui/); what only the shell has (the file choice)
// comes through bus_tools_hooks. The menu actions are bus_survey, memory_dump and nvram_erase.
//
// The waits of the views (one "second" of their clock, the pause before a second try) are
// fields of bus_tools, so that tests against the simulator run fast; the program keeps the
// panel's values.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The kinds of the survey lines.
enum BusKind {
    BUS_KIND_QA3L,
    BUS_KIND_RADIO,
    BUS_KIND_QA3R,
    BUS_KIND_QB7,
    BUS_KIND_KEYPAD,
    BUS_KIND_TOUCH,
    BUS_KIND_EXCLUDED,
};

// One line of the survey list (at most 80 characters, CP866); the device number leads it.
struct SurveyLine {
    std::string text;
    BusKind kind = BUS_KIND_EXCLUDED;
};

// The state of the tools, in one record so that it is reset with one assignment
// (bus_tools = BusToolsState{}).
struct BusToolsState {
    int device = 0;       // current device number (set when a device menu opens)
    int device_class = 0; // current device class code (0 unspecified)
    int context = -1;     // number dialog: -1 any device, 0 numbers 1-6, 1 numbers 1, 3, 5
    bool done = false;    // cleared before a bus request, set after a successful one
    int search_sub = 0;   // sub-address of the identify requests
    // The memory dump's address and length, proposed again by the next dump.
    uint32_t dump_address = 0;
    int dump_length = 0;
    // Waits in milliseconds: one step of the views' clock and polling, and the wait for Esc
    // before a view tries a failed request once more.
    int second_ms = 1000;
    int retry_wait_ms = 2000;
};
extern BusToolsState bus_tools;

struct BusToolsHooks {
    // The peripheral firmware file ("*.bin"): 0 with its native path and CP866 name, 1 when
    // none is chosen. Empty: no file can be chosen.
    std::function<int(std::string &native, std::string &shown)> choose_firmware_file;
    // A key within ms milliseconds (0 none). Empty: the toolkit's keyboard.
    std::function<int(int ms)> wait_key;
};
extern BusToolsHooks bus_tools_hooks;

// --- Menu actions (value as the menu gives it; each returns 0) ------------------------------

// "Устройства на Шине...".
int bus_survey(int value = 0);
// "Dump CPU memory" (kind 0) and "Dump NVRAM memory" (kind 1).
int memory_dump(int kind);
// "Erase NVRAM".
int nvram_erase(int value = 0);

// --- The survey (also usable alone) ------------------------------------------------------

// The devices on the bus that the configuration holds, in the survey's order.
std::vector<SurveyLine> survey_list();
// One bus request chosen by value (see bus_simple_command in bustools/request.cpp). Returns 0.
int bus_simple_command(int value);
// Identifies and logs the device at address. Returns 0, or nonzero when the request failed.
int bus_identify(int address);
// "Устройства на шине из конфигурации", "Поиск устройств на шине", the bus manager's counters
// (mode 0 read, 1 read and clear, 2 the counter filter). Return 0.
int bus_config_list(int value = 0);
int bus_search(int value = 0);
int bus_counters(int mode);

// --- Device numbers and peripheral firmware ----------------------------------------------

// "Записать номер в устройство..." (current number; 0 from the survey: the class is chosen).
int write_device_number(int current);
// "Обновить прошивку устройства..." (device number; 0 from the survey: asked for).
int update_device_firmware(int device);
// The number of the device whose firmware is updated: the number, or -1 when cancelled.
int device_number_dialog();
