#pragma once
// The fleet's settings, kept in the database so that every server of the fleet runs by the
// same ones: one table of names, defaults and allowed values, which `k480fleet set` checks and
// `k480fleet settings` lists.
#include <string>
#include <vector>

#include "fleet/store.h"

struct FleetSetting {
    const char *name;
    const char *fallback; // the value when none is stored
    const char *help;     // what it sets (CP866)
    // Allowed values: a list separated by '|', or a range of whole numbers min..max.
    const char *choices;
    int min = 0, max = 0;
};

// Every setting, in the order `settings` lists them.
const std::vector<FleetSetting> &fleet_settings();
// The setting of a name, or nullptr.
const FleetSetting *find_setting(const std::string &name);
// Checks a value for a setting. Returns 0, or 1 with the reason (CP866) in error.
int check_setting(const FleetSetting &s, const std::string &value, std::string &error);

// The value in force: the stored one when it is valid, else the default. A database that
// fails gives the default (the failure is the caller's to notice on its next step).
std::string setting_value(Store &store, const std::string &name);
int setting_number(Store &store, const std::string &name);
