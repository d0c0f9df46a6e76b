#pragma once
// The general settings ("Общие настройки"): device number and password, protection, the X10
// house, the start-up action, the device description, the arming rules, the alarm repeat and
// battery test periods, the partition of system notifications, and the typical values of the
// loops (resistances, times, drift, the fire loops' thresholds and reset). Shift-F10 stores and
// opens the editor of the typical-project description.
#include <cstdint>
#include <string>

// The menu action. Returns 0.
int do_common_cfg(int value);
// The editor of the typical-project description (one line a field). Returns the key that
// closed it.
int edit_big_description();

// The device number as the form shows it: "%4X" when it is held in hexadecimal, else "%4u".
std::string device_number_text(uint16_t id, bool hex);
// Whether the form accepts a device number text: blanks around the number are ignored; a text
// whose value is 0 is accepted, any other may hold only decimal digits and the hexadecimal
// letters B to F (the letter A would read as a separator in Ademco numbers).
bool device_number_ok(const std::string &text);
// The device number of an accepted text: read as up to four hexadecimal digits; when that
// number written in hexadecimal has only decimal digits the number is its decimal reading
// (hex false), else the hexadecimal value (hex true).
void device_number_of(const std::string &text, uint16_t &id, bool &hex);
