// Reading the active configuration out of the panel into the model.
#include <algorithm>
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

ConfigImage read_image; // what the last read brought
int read_active = -1;   // its bank
bool read_x10_allowed = true;
int read_device_number = -1; // the device number the panel identified itself with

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

// The sections of the active bank, read as one span in full pieces: every exchange waits for
// the panel's invite, so a 1.6 KB image takes 7 requests instead of one or two per section.
// A section the span does not cover (a directory that places it elsewhere) is read on its own.
struct SectionSpan {
    uint16_t start = 0;
    std::vector<uint8_t> bytes;

    static int pieces(size_t length) { return (int)((length + BLOCK_PIECE - 1) / BLOCK_PIECE); }
    // The span from the lowest section address over the image length the directory gives.
    static SectionSpan of_directory(const uint8_t *d, int bank) {
        static const int fields[] = {DIR_GENERAL, DIR_KEYS,       DIR_KEY_NAMES,  DIR_LOOPS,
                                     DIR_TAMPERS, DIR_RECIPIENTS, DIR_DIRECTIONS, DIR_STRINGS,
                                     DIR_SREGS,   DIR_PANIC,      DIR_KEYPADS,    DIR_DS1820};
        SectionSpan span;
        uint16_t low = 0xFFFF;
        for (int f : fields)
            low = std::min(low, dir_get(d, f));
        long end = std::min<long>((long)low + dir_get(d, DIR_IMAGE_LEN),
                                  (long)BANK_BASE[bank & 1] + IMAGE_MAX);
        span.start = low;
        if (end > low) span.bytes.resize((size_t)(end - low));
        return span;
    }
    // Reads the span piece by piece (a progress step each).
    int read() {
        for (size_t at = 0; at < bytes.size(); at += BLOCK_PIECE) {
            size_t n = std::min(BLOCK_PIECE, bytes.size() - at);
            int rc = recv_part(CMD_READ_MEMORY, std::span<uint8_t>(bytes.data() + at, n), n,
                               (uint16_t)(start + at));
            if (rc) return rc;
            ui_progress_step();
        }
        return 0;
    }
    // A section: cut out of the span when it lies inside, else read.
    int section(std::vector<uint8_t> &out, size_t length, uint16_t address) const {
        if (address >= start && (size_t)(address - start) + length <= bytes.size()) {
            out.assign(bytes.begin() + (address - start),
                       bytes.begin() + (address - start) + (long)length);
            return 0;
        }
        return read_section(out, length, address);
    }
};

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
    int gen = identify_device(id, &read_device_number);
    if (gen < 0) return gen == XCHG_LINK_LOST ? XCHG_LINK_LOST : 1;
    read_x10_allowed = (gen & 1) != 0;
    bool whole = argument != READ_GENERAL_ONLY;
    SectionSpan span;
    if (whole) {
        span = SectionSpan::of_directory(d, bank);
        ui_progress_open(" Чтение конфигурации ", SectionSpan::pieces(span.bytes.size()));
    }
    int rc = whole ? span.read() : 0;
    if (!rc)
        rc = read_image_sections(
            read_image, d, !whole,
            [&span](std::vector<uint8_t> &out, size_t length, uint16_t address) {
                return span.section(out, length, address);
            });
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

// The console title after a read, in the name of this edition.
const char *read_title() {
    return options.edition == EDITION_READER ? "ДЕКС 4.04. - Прочитан из устройства"
                                             : "K480 4.04. - Прочитан из устройства";
}

// The configuration in memory before a read: put back whole when the read fails.
struct KeptConfiguration {
    const Configuration model = current_config;
    void restore() const { current_config = model; }
};

} // namespace

int read_panel_into_model(bool keep_password) {
    trace_point("device_read before clearVars", 0);
    if (load_standard() != 0) {
        ui_message(TITLE_ERROR,
                   {"Испорчен файл типовых настроек,", "который добавляется к конфигурации.",
                    "Восстановите его и повторите чтение."});
        return READ_STANDARD_DAMAGED;
    }
    bool x10 = x10_known_types != 0;
    uint32_t known_x10 = x10_known_types;
    config_file_name.clear();
    // The password offered first is the one of the configuration just made.
    if (!keep_password)
        configured_password = std::string(
            general_settings.passw, strnlen(general_settings.passw, sizeof general_settings.passw));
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
    return rc;
}

int read_configuration() {
    if (link_port_number == 0) {
        log_timed(ATTR_ERROR, "не выбран порт подключения");
        return DEVICE_FAILED;
    }
    trace_point("device_read", 0);
    if (config_state > 1) {
        if (device_ui.file_changed_prompt) device_ui.file_changed_prompt();
    }
    // The read goes into the model; until it has succeeded the configuration in memory
    // (saved or not) is kept aside and comes back whole when the read fails.
    const KeptConfiguration kept;
    int rc = read_panel_into_model(false);
    if (rc == READ_STANDARD_DAMAGED) {
        kept.restore();
        return STANDARD_SETTINGS_DAMAGED;
    }
    if (rc != 0) {
        // A refusal (of the panel or of the password) is told apart from a failed line.
        int outcome = failure_outcome();
        kept.restore();
        if (config_state == 0)
            log_timed(ATTR_ERROR, "нет конфигурации");
        else
            log_timed(ATTR_ERROR, "конфигурация в памяти не изменена");
        trace_point("device_read end", 1);
        return outcome;
    }
    dump_records();
    config_state = 1;
    set_title(read_title());
    const GeneralSettings &g = general_settings;
    if (g.cfgwritetime) {
        time_t t = (time_t)g.cfgwritetime;
        struct tm tm;
        localtime_r(&t, &tm);
        log_line(ATTR_NORMAL, "Прочитана конфигурация %d от %02d/%02d/%02d %02d:%02d:%02d",
                 read_active, tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100, tm.tm_hour, tm.tm_min,
                 tm.tm_sec);
    } else {
        log_line(ATTR_NORMAL, "Конфигурация прочитана");
    }
    trace_point("device_read end", 0);
    return DEVICE_DONE;
}

int device_read() {
    return read_configuration() == STANDARD_SETTINGS_DAMAGED ? 1 : 0;
}

int device_read_general(std::vector<uint8_t> &general, uint32_t &cfgwritetime, int *device_number) {
    read_device_number = -1;
    if (read_command(READ_GENERAL_ONLY) != 0 || read_image.general.size() != GENERAL_SIZE) {
        log_line(ATTR_ERROR, "Ошибка обмена. Повторите операцию");
        return 1;
    }
    general = read_image.general;
    memcpy(&cfgwritetime, general.data() + 0x1C, 4);
    if (device_number) *device_number = read_device_number;
    return 0;
}
