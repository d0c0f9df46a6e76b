/*
 * Holds the hooks in force and the device state, and passes each user-facing call to its hook; an
 * empty hook falls back to the model's box, a cautious "no" or to doing nothing.
 */
#include "device/device_ui.h"

#include <cstdarg>
#include <cstdio>

#include "device/device.h"
#include "model/config.h"
#include "base/log.h"
#include "base/strformat.h"

DeviceUi device_ui;
DeviceState device_state;

void device_ui_reset() {
    // One assignment empties every hook, so each shortcut below takes its default again.
    device_ui = DeviceUi{};
}

void ui_message(const std::string &title, const std::vector<std::string> &lines) {
    if (device_ui.message)
        device_ui.message(title, lines);
    else
        model_box(title.c_str(), lines);
}

int ui_ask(const std::string &title, const std::vector<std::string> &lines) {
    if (device_ui.ask) return device_ui.ask(title, lines);
    model_box(title.c_str(), lines);
    // 27 is Esc, so a yes test such as asked_yes (wanting 'Y' or 'Д') reads it as a refusal.
    return 27; // nobody to answer: the cautious "no"
}

void ui_progress_open(const std::string &title, int steps) {
    if (device_ui.progress_open) device_ui.progress_open(title, steps);
}

void ui_progress_step() {
    if (device_ui.progress_step) device_ui.progress_step();
}

void ui_progress_close() {
    if (device_ui.progress_close) device_ui.progress_close();
}

void ui_undo_write(int bank) {
    if (device_ui.undo_write) device_ui.undo_write(bank);
}

std::string dev_format(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = str_vformat(format, ap);
    va_end(ap);
    return s;
}

void error_log_text(const std::string &text) {
    error_log_write(text.c_str());
}
