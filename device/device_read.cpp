// Reading the active configuration out of the panel into the model.
#include <cstring>
#include <ctime>

#include "device/device.h"
#include "device/device_ui.h"
#include "device/device_xchg.h"
#include "link/link.h"
#include "model/checks.h"
#include "model/config.h"
#include "protocol/blocks.h"
#include "protocol/frame.h"
#include "shell/filecmd.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "shell/worklog.h"
#include "xmlcfg/xmlcfg.h"

namespace {

constexpr int READ_GENERAL_ONLY = 1001;

ConfigImage read_image;      // what the last read brought
int read_active = -1;        // its bank
bool read_x10_allowed = true;

void set_title(const std::string &t) {
    if (device_ui.set_title) device_ui.set_title(t);
    else set_console_title(t.c_str());
}

// Reads length bytes at address into out. Returns 0, XCHG_REFUSED, or 1 / a passed code.
int read_section(std::vector<uint8_t> &out, size_t length, uint16_t address) {
    out.assign(length, 0);
    if (!length) return 0;
    int rc = recv_part(CMD_READ_MEMORY, out, length, address);
    if (rc == 0) ui_progress_step();
    return rc;
}

// Body of the configuration read; argument 2 the whole image, READ_GENERAL_ONLY the general
// settings alone.
int read_body(int, int argument, std::span<uint8_t>, size_t *) {
    int bank = check_active_config();
    if (bank != 0 && bank != 1) return 1;
    previous_bank = bank;
    read_active = bank;
    const uint8_t *d = nv_directory;
    std::string why;
    if (check_directory(d, bank, why)) {
        log_line(ATTR_ERROR, "Нет или испорчена активная конфигурация (%s)", why.c_str());
        return 1;
    }
    uint8_t id[REPLY_MAX_STORED];
    int gen = identify_device(id, nullptr);
    if (gen < 0) return gen == XCHG_LINK_LOST ? XCHG_LINK_LOST : 1;
    read_x10_allowed = (gen & 1) != 0;
    bool whole = argument != READ_GENERAL_ONLY;
    if (whole) ui_progress_open(" Чтение конфигурации ", read_x10_allowed && x10_known_types ? 12 : 11);
    int rc = read_image_sections(read_image, d, !whole, read_section);
    if (whole) ui_progress_close();
    return rc;
}

int read_command(int argument) {
    read_image = ConfigImage{};
    return run_device_command(CMD_READ_MEMORY, argument, read_body);
}

// The dump of the recipients and directions for -dump.
void dump_records() {
    if (!options.dump) return;
    error_log_text("RECPT\n" + hex_dump_text(read_image.recipients));
    error_log_text("\nND\n" + hex_dump_text(read_image.directions));
}

int load_standard() {
    if (device_ui.load_standard_settings) return device_ui.load_standard_settings();
    return xml_load_config(nullptr) != 0;
}

}  // namespace

int device_read() {
    if (link_port_number == 0) {
        log_timed(ATTR_ERROR, "не выбран порт подключения");
        return 0;
    }
    trace_point("device_read", 0);
    if (config_state > 1) {
        if (device_ui.file_changed_prompt) device_ui.file_changed_prompt();
        else file_changed_prompt();
    }
    trace_point("device_read before clearVars", 0);
    if (load_standard() != 0) {
        ui_message(TITLE_ERROR, {"Испорчен файл типовых настроек,", "который добавляется к конфигурации.",
                                 "Восстановите его и повторите чтение."});
        config_file_name.clear();
        set_title("K480 4.04.");
        return 1;
    }
    bool x10 = x10_known_types != 0;
    uint32_t known_x10 = x10_known_types;
    config_file_name.clear();
    // The password offered first is the one of the configuration just made.
    configured_password = std::string(general_settings.passw, strnlen(general_settings.passw, sizeof general_settings.passw));
    int rc = read_command(2);
    if (rc == 0) {
        if (!read_x10_allowed) x10 = false;
        x10_known_types = x10 ? known_x10 : 0;
        rc = image_to_model(read_image, read_active);
        if (rc) log_line(ATTR_ERROR, "Чтение конфигурации прервано из-за ошибок");
    } else {
        log_line(ATTR_ERROR, "Чтение конфигурации прервано из-за ошибок");
    }
    if (rc != 0) {
        clearVars();
        set_title("K480 4.04.");
        log_timed(ATTR_ERROR, "нет конфигурации");
        if (!general_settings.phone_check_period) general_settings.phone_check_period = 1;
        trace_point("device_read end", 1);
        return 0;
    }
    dump_records();
    config_state = 1;
    set_title("K480 4.04. - Прочитан из устройства");
    const GeneralSettings &g = general_settings;
    if (g.cfgwritetime) {
        time_t t = (time_t)g.cfgwritetime;
        struct tm tm;
        localtime_r(&t, &tm);
        log_line(ATTR_NORMAL, "Прочитана конфигурация %d от %02d/%02d/%02d %02d:%02d:%02d", read_active, tm.tm_mday,
                 tm.tm_mon + 1, tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
    } else {
        log_line(ATTR_NORMAL, "Конфигурация прочитана");
    }
    trace_point("device_read end", 0);
    return 0;
}

int device_read_general(std::vector<uint8_t> &general, uint32_t &cfgwritetime) {
    if (read_command(READ_GENERAL_ONLY) != 0 || read_image.general.size() != GENERAL_SIZE) {
        log_line(ATTR_ERROR, "Ошибка обмена. Повторите операцию");
        return 1;
    }
    general = read_image.general;
    memcpy(&cfgwritetime, general.data() + 0x1C, 4);
    return 0;
}
