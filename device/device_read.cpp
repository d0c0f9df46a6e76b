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
#include "base/options.h"
#include "base/log.h"
#include "xmlcfg/xmlcfg.h"

namespace {

constexpr int READ_GENERAL_ONLY = 1001;

ConfigImage read_image;      // what the last read brought
int read_active = -1;        // its bank
bool read_x10_allowed = true;

void set_title(const std::string &t) {
    if (device_ui.set_title) device_ui.set_title(t);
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
    ConfigImage &img = read_image;
    img = ConfigImage{};
    memcpy(img.directory.data(), d, DIRECTORY_SIZE);
    if (whole) ui_progress_open(" Чтение конфигурации ", read_x10_allowed && x10_known_types ? 12 : 11);
    auto finish = [&](int rc) {
        if (whole) ui_progress_close();
        return rc;
    };
    int rc = read_section(img.general, GENERAL_SIZE, dir_get(d, DIR_GENERAL));
    if (rc) return finish(rc);
    int version = img.general[0] | img.general[1] << 8;
    if (version != 404 && version != 403) {
        log_line(ATTR_ERROR, "Версия ПО %d.%02d не соотв. устройству %d.%02d. Чтение отменено", 4, 4, version / 100,
                 version % 100);
        return finish(1);
    }
    if (!whole) return 0;
    ImagePlan plan;
    if (plan_image_read(img.general, plan)) return finish(1);
    if (plan.ds1820 && (rc = read_section(img.ds1820, DS1820_SIZE, dir_get(d, DIR_DS1820)))) return finish(rc);
    if ((rc = read_section(img.loops, (size_t)plan.loops * LOOP_SIZE, dir_get(d, DIR_LOOPS)))) return finish(rc);
    if ((rc = read_section(img.tampers, TAMPERS_SIZE, dir_get(d, DIR_TAMPERS)))) return finish(rc);
    if ((rc = read_section(img.keys, KEYS_SIZE, dir_get(d, DIR_KEYS)))) return finish(rc);
    if ((rc = read_section(img.recipients, (size_t)plan.recipients * RECIPIENT_SIZE, dir_get(d, DIR_RECIPIENTS))))
        return finish(rc);
    if ((rc = read_section(img.directions, (size_t)plan.directions * DIRECTION_SIZE, dir_get(d, DIR_DIRECTIONS))))
        return finish(rc);
    if ((rc = read_section(img.strings, (size_t)plan.string_bytes, dir_get(d, DIR_STRINGS)))) return finish(rc);
    // Key names: the header first; the texts only when it is in range.
    std::vector<uint8_t> head;
    if ((rc = read_section(head, 4, dir_get(d, DIR_KEY_NAMES)))) return finish(rc);
    int count = head[0] | head[1] << 8, bytes = head[2] | head[3] << 8;
    img.key_names = head;
    if (count >= 1 && count <= KEYS && bytes >= 1 && bytes <= KEY_NAMES_BYTES) {
        std::vector<uint8_t> names;
        if ((rc = read_section(names, (size_t)bytes, (uint16_t)(dir_get(d, DIR_KEY_NAMES) + 4)))) return finish(rc);
        img.key_names.insert(img.key_names.end(), names.begin(), names.end());
    } else {
        img.key_names = {0, 0, 0, 0};
    }
    if ((rc = read_section(img.sregs, SREGS_SIZE, dir_get(d, DIR_SREGS)))) return finish(rc);
    if (plan.panic && (rc = read_section(img.panic, PANIC_SIZE, dir_get(d, DIR_PANIC)))) return finish(rc);
    if ((rc = read_section(img.keypads, (size_t)plan.keypads * KEYPAD_SIZE, dir_get(d, DIR_KEYPADS))))
        return finish(rc);
    return finish(0);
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
    } else if (password_cancelled || rc == XCHG_ESC) {
        log_line(ATTR_ERROR, "Чтение конфигурации отменено пользователем");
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
