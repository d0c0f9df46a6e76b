// The fleet's settings.
#include "fleet/settings.h"

#include <cstdlib>

#include "base/strformat.h"

// Each entry with choices is checked against its '|' list; the others, whose choices are nullptr,
// against min..max.
const std::vector<FleetSetting> &fleet_settings() {
    // A function-local static is built once on first use, so the pointers that find_setting
    // returns stay valid for the rest of the program.
    static const std::vector<FleetSetting> table = {
        {"default-job", "read-journal", "задание прибору, которому ничего не поставлено",
         "none|read-journal|read-journal+read-config"},
        {"lockout-failures", "5", "столько ошибок опознания или пароля с одного адреса...", nullptr,
         1, 1000},
        {"lockout-window-s", "600", "...за столько секунд...", nullptr, 1, 604800},
        {"lockout-s", "3600", "...закрывают адрес на столько секунд", nullptr, 1, 31536000},
        {"call-deadline-s", "600", "предельная длительность сеанса с прибором, секунд", nullptr, 10,
         86400},
        {"lease-s", "900", "срок захвата задания обработчиком, секунд (больше сеанса)", nullptr, 10,
         86400},
        {"identity-timeout-ms", "10000", "ожидание ответа на запрос опознания, мс", nullptr, 100,
         120000},
        {"job-attempts", "10", "попыток задания до отказа (при сбоях связи)", nullptr, 1, 1000},
    };
    return table;
}

const FleetSetting *find_setting(const std::string &name) {
    for (const FleetSetting &s : fleet_settings())
        if (name == s.name) return &s;
    return nullptr;
}

// The value must equal one whole piece of the list: with "none|read-journal", "read" fails and
// "none" passes.
int check_setting(const FleetSetting &s, const std::string &value, std::string &error) {
    if (s.choices) {
        std::string choices = s.choices;
        for (size_t at = 0;;) {
            size_t bar = choices.find('|', at);
            if (choices.substr(at, bar == std::string::npos ? std::string::npos : bar - at) ==
                value)
                return 0;
            if (bar == std::string::npos) break;
            at = bar + 1;
        }
        error = str_format("Значение %s: одно из %s", s.name, s.choices);
        return 1;
    }
    // Nine digits at most keeps atoi inside int; a sign, a blank or an empty text gives -1, which
    // every range here refuses, since each min is at least 1.
    bool digits = !value.empty() && value.size() <= 9 &&
                  value.find_first_not_of("0123456789") == std::string::npos;
    int n = digits ? atoi(value.c_str()) : -1;
    // For example, "5" for call-deadline-s fails 10..86400, while "600" passes.
    if (n < s.min || n > s.max) {
        error = str_format("Значение %s: целое число %d..%d", s.name, s.min, s.max);
        return 1;
    }
    return 0;
}

std::string setting_value(Store &store, const std::string &name) {
    const FleetSetting *s = find_setting(name);
    if (!s) return "";
    std::string value, why;
    // A failed read, or a stored value that no longer passes check_setting, yields the table's
    // default.
    if (store.get_setting(name, value) != STORE_OK || check_setting(*s, value, why) != 0)
        return s->fallback;
    return value;
}

int setting_number(Store &store, const std::string &name) {
    // An unknown name gives "", and a choices setting gives a word; atoi turns both into 0.
    return atoi(setting_value(store, name).c_str());
}
