// Writing the configuration image into the panel's inactive bank, switching to it, and
// going back to the previous configuration.
#include <cstring>
#include <ctime>

#include "device/device.h"
#include "device/device_ui.h"
#include "device/device_xchg.h"
#include "device/write_checks.h"
#include "link/link.h"
#include "model/checks.h"
#include "model/config.h"
#include "protocol/blocks.h"
#include "platform/clock.h"
#include "base/options.h"
#include "base/log.h"

namespace {

int write_generation = -1;    // firmware generation of the panel being written
int signature_result = -1;    // what the last signature read answered
bool profile_refused = false; // the panel refused the last profile switch
bool checks_refused = false;  // the checks of the write body refused the configuration

// Gives back the delivery directions saved at the start of device_write, whatever happens.
struct DirectionsGuard {
    DirectionRecord saved[DIRECTIONS];
    DirectionsGuard() { memcpy(saved, log_channel, sizeof saved); }
    ~DirectionsGuard() { memcpy(log_channel, saved, sizeof saved); }
};

// Body of devXchange command 4: the signature.
int signature_body(int, int, std::span<uint8_t>, size_t *) {
    int r = read_signature();
    if (r == XCHG_REFUSED) return XCHG_REFUSED;
    signature_result = r;
    return r == -1 ? 1 : 0;
}

// Sends one section (an empty one sends nothing). Returns send_multi_part's result.
int send_data(const std::vector<uint8_t> &data, uint16_t address) {
    return data.empty() ? 0 : send_multi_part(data, address);
}

// One step of the write: a section; the progress advances whether it had bytes or not.
int send_section(const std::vector<uint8_t> &data, uint16_t address) {
    int rc = send_data(data, address);
    if (!rc) ui_progress_step();
    return rc;
}

// The secrets of the image are masked in the exchange dumps while it is written.
struct SecretsMasked {
    explicit SecretsMasked(const ConfigImage &img) {
        exchange_set_secret_ranges(image_secret_ranges(img));
    }
    ~SecretsMasked() { exchange_set_secret_ranges({}); }
};

// Body of devXchange command 3: builds the image for the bank and writes it.
int write_body(int, int bank, std::span<uint8_t>, size_t *) {
    GeneralSettings &g = general_settings;
    if (write_generation < 0) {
        uint8_t id[REPLY_MAX_STORED];
        write_generation = identify_device(id, nullptr);
        if (write_generation < 0) return write_generation == XCHG_LINK_LOST ? XCHG_LINK_LOST : 1;
    }
    int gen = write_generation;
    if (!(gen & 2)) {
        if (g.loop_count > 32) {
            log_line(ATTR_ERROR, "ППКОП поддерживает только 32 шлейфа. У Вас %d", g.loop_count);
            checks_refused = true;
            return 1;
        }
        for (int i = 0; i < g.loop_count; i++) {
            if (packed_loops[i].partition > 10) {
                log_line(ATTR_ERROR, "ППКОП поддерживает только %u разделов. У Вас есть раздел %d",
                         10u, packed_loops[i].partition);
                checks_refused = true;
                return 1;
            }
        }
    }
    uint16_t version = g.version;
    g.version = CONFIG_FORMAT_VERSION; // a configuration read from an older panel says 403
    if (!(gen & 1)) {
        if (g.flags_c & FC_HEX_ID) {
            ui_message(TITLE_ERROR, {dev_format("В конфигурации номер устройства - %04X.", g.id),
                                     "Версия прошивки ППКОП не поддерживает всего",
                                     "диапазона номеров Ademco, а только 0...9999!"});
            checks_refused = true;
            return 1;
        }
        g.version = 403;
        log_line(ATTR_NORMAL,
                 "Эта прошивка ППКОП не поддерживает передачу серийного номера устройства!");
    }
    int built = build_image(bank, prepared_image);
    g.version = version;
    checks_refused = built != 0;
    if (built) return 1;
    if (check_not_armed() != 0) {
        checks_refused = true; // the panel's partitions are armed: it would refuse
        return 1;
    }

    const ConfigImage &img = prepared_image;
    SecretsMasked masked(img);
    const uint8_t *d = img.directory.data();
    // The sections between the cleared and the final directory: the panel takes a bank only
    // after checking its directory, so they go in the order of their addresses, sections
    // that lie next to each other joined into full pieces (fewer exchanges, each of which
    // waits for the panel's invite).
    std::vector<ImageRun> runs = image_runs({
        {&img.general, dir_get(d, DIR_GENERAL)},
        {&img.ds1820, dir_get(d, DIR_DS1820)},
        {&img.loops, dir_get(d, DIR_LOOPS)},
        {&img.strings, dir_get(d, DIR_STRINGS)},
        {&img.key_names, dir_get(d, DIR_KEY_NAMES)},
        {&img.keys, dir_get(d, DIR_KEYS)},
        {&img.tampers, dir_get(d, DIR_TAMPERS)},
        {&img.recipients, dir_get(d, DIR_RECIPIENTS)},
        {&img.directions, dir_get(d, DIR_DIRECTIONS)},
        {&img.sregs, dir_get(d, DIR_SREGS)},
        {&img.panic, dir_get(d, DIR_PANIC)},
        {&img.keypads, dir_get(d, DIR_KEYPADS)},
    });
    std::vector<uint8_t> cleared(DIRECTORY_SIZE, 0);
    std::vector<uint8_t> phones = special_phones_block();
    int steps = 2 + !phones.empty();
    for (const ImageRun &r : runs)
        steps += (int)((r.bytes.size() + BLOCK_PIECE - 1) / BLOCK_PIECE);
    ui_progress_open(" Запись конфигурации ", steps);
    int rc = send_section(cleared, header_address(bank));
    for (size_t i = 0; !rc && i < runs.size(); i++) {
        const ImageRun &r = runs[i];
        for (size_t at = 0; !rc && at < r.bytes.size(); at += BLOCK_PIECE) {
            size_t n = std::min(BLOCK_PIECE, r.bytes.size() - at);
            rc = send_section(
                std::vector<uint8_t>(r.bytes.begin() + (long)at, r.bytes.begin() + (long)(at + n)),
                (uint16_t)(r.address + at));
        }
    }
    if (!rc && !phones.empty()) rc = send_section(phones, ADDR_SPECIAL_PHONES);
    if (!rc)
        rc = send_section(std::vector<uint8_t>(img.directory.begin(), img.directory.end()),
                          header_address(bank));
    if (rc && rc != XCHG_REFUSED) log_line(ATTR_ERROR, "Запись конфигурации прервана из-за ошибок");
    ui_progress_close();
    if (rc == XCHG_REFUSED) return XCHG_REFUSED;
    return rc ? 1 : 0;
}

// Body of devXchange command 5: the profile switch to argument. Only a refusal for the
// password goes back to devXchange's password step: a panel that refuses the bank itself (or
// has partitions armed) would refuse it again after any password.
int profile_body(int, int bank, std::span<uint8_t>, size_t *) {
    int rc = SetProfile(bank);
    profile_refused = rc == XCHG_REFUSED;
    if (rc == XCHG_REFUSED && last_refusal_reason != REFUSE_PASSWORD) {
        protocol_report(last_refusal_reason == REFUSE_ARMED
                            ? "Запрещено! Вначале нужно снять с охраны!"
                            : "Не выполнено!");
        return 1;
    }
    return rc == XCHG_REFUSED || rc == 0 || rc == XCHG_LINK_LOST || rc == XCHG_ESC ? rc : 1;
}

// Body of the set-time command: the local time, then the zone offset.
int time_body(int, int, std::span<uint8_t>, size_t *) {
    struct tm t = local_now();
    std::string text = dev_format("=%4d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    int rc = send_part(CMD_SET_TIME, {reinterpret_cast<const uint8_t *>(text.data()), text.size()},
                       std::nullopt, TIMEOUT_BLOCK);
    if (rc == 0) {
        int32_t offset = (int32_t)local_utc_offset();
        uint8_t bytes[4];
        memcpy(bytes, &offset, 4);
        rc = send_part(CMD_WRITE_MEMORY, bytes, ADDR_TIME_ZONE, TIMEOUT_BLOCK);
    }
    if (rc == XCHG_REFUSED) return XCHG_REFUSED;
    if (rc) log_line(ATTR_ERROR, "Ошибка передачи времени");
    return rc ? 1 : 0;
}

bool link_chosen() {
    if (link_port_number != 0) return true;
    log_timed(ATTR_ERROR, "не выбран порт подключения");
    return false;
}

// A question answered "Y" or "Д".
bool asked_yes(const char *question) {
    int key = ui_ask(TITLE_WARNING, {question});
    return key == 'Y' || key == (unsigned char)'Д';
}

// The active bank as the signature tells it: 0/1, -2 no configuration, -1 unreadable.
int read_active_bank() {
    signature_result = -1;
    if (run_device_command(CMD_READ_SIGNATURE, 0, signature_body) != 0) return -1;
    return signature_result;
}

// After a switch to target that got no answer (lost or late reply, Esc, lost line) the panel
// may have switched all the same: its signature tells. Returns 0 when it did (reported).
int switch_outcome(int target) {
    int bank = read_active_bank();
    if (bank == target) {
        log_line(ATTR_NORMAL, "Ответ устройства потерян, но оно переключилось на конфигурацию %d",
                 target);
        return 0;
    }
    if (bank == -1)
        log_line(ATTR_ERROR,
                 "Неизвестно, переключилось ли устройство на записанную конфигурацию %d", target);
    else
        log_line(ATTR_ERROR, "Устройство не переключилось на записанную конфигурацию %d", target);
    return 1;
}

} // namespace

int run_device_command(int command, int argument, DevCommandFn body) {
    sync_panel_password();
    devxchange_set_body(command, body);
    size_t length = 0;
    int rc = devXchange(command, argument, {}, &length);
    devxchange_set_body(command, nullptr);
    return rc;
}

int failure_outcome() {
    return last_refusal_reason >= 0 || exchange_state.password_refused ? DEVICE_REFUSED
                                                                       : DEVICE_FAILED;
}

void sync_panel_password() {
    char pw[sizeof general_settings.passw + 1] = {};
    memcpy(pw, general_settings.passw, sizeof general_settings.passw);
    if (config_state > 0) configured_password = pw;
}

int send_time_command() {
    return run_device_command(CMD_SET_TIME, 0, time_body);
}

int write_configuration(int mode) {
    DirectionsGuard keep_directions;
    bool prepare = mode == PREPARE_ONLY;
    GeneralSettings &g = general_settings;
    if (!prepare && !link_chosen()) return DEVICE_FAILED;
    if (config_state == 0) {
        ui_message(TITLE_ERROR, {"Нет конфигурации - ни новой, ни из файла, ни из устройства!"});
        return DEVICE_REFUSED;
    }
    write_generation = -1;
    checks_refused = false;
    if (!prepare) {
        sync_panel_password();
        uint8_t id[REPLY_MAX_STORED];
        write_generation = identify_device(id, nullptr);
        if (write_generation < 0) return DEVICE_FAILED;
    }
    trace_point("device_write", mode);
    if (joinall() != 0 || write_checks() != 0) {
        trace_point("device_write end", 1);
        return DEVICE_REFUSED;
    }
    if (prepare) {
        build_image(0, prepared_image);
        trace_point("device_write end (prepare)", 0);
        return PREPARE_ONLY;
    }
    int free_bytes = 0;
    if (memory_estimate(&free_bytes, false) == 0) {
        if (free_bytes < 0)
            ui_message(" Внимание! Нехватка памяти! ",
                       {"Скорее всего эта конфигурация", "не будет работать в ППКОП"});
        else if (free_bytes < 128)
            ui_message(TITLE_WARNING, {"        Память ППКОП почти вся занята!",
                                       "Проверьте работоспособность этой конфигурации"});
    }
    // The active bank: never write into it. When the signature cannot be read the active
    // bank is unknown and nothing is written.
    int active = read_active_bank();
    if (active == -1) {
        trace_point("device_write end", 2);
        return failure_outcome();
    }
    int before = -1, target = 0;
    if (active == 0 || active == 1) {
        before = active;
        previous_bank = before;
        target = 1 - before;
    }
    g.cfgwritetime = (uint32_t)time(nullptr);
    if (mode) g.flags_b |= FB_WRITING;
    int rc = run_device_command(CMD_WRITE_MEMORY, target, write_body);
    g.flags_b &= (uint8_t)~FB_WRITING;
    if (rc == 0) {
        profile_refused = false;
        rc = run_device_command(CMD_SET_PROFILE, target, profile_body);
        if (rc != 0 && !profile_refused) rc = switch_outcome(target);
    }
    if (rc != 0) {
        ui_undo_write(-1);
        trace_point("device_write end", 3);
        return checks_refused || profile_refused ? DEVICE_REFUSED : failure_outcome();
    }
    send_time_command();
    previous_bank = before;
    ui_undo_write(before);
    log_timed(ATTR_NORMAL, dev_format("запись конфигурации %d окончена", target).c_str());
    if (asked_yes("Перезагрузить устройство (Y или Д)?")) {
        device_reset(32);
    } else {
        ui_message(TITLE_WARNING,
                   {"Вы не выполнили перезагрузку.", "Новая конфигурация будет активна только",
                    "после перезагрузки устройства"});
    }
    trace_point("device_write end", 0);
    return DEVICE_DONE;
}

int device_write(int mode) {
    return write_configuration(mode) == PREPARE_ONLY ? PREPARE_ONLY : 0;
}

int device_cancel_write(int) {
    if (previous_bank != 0 && previous_bank != 1) return 0;
    if (!link_chosen()) return 0;
    int rc = run_device_command(CMD_SET_PROFILE, previous_bank, profile_body);
    log_timed(rc ? ATTR_ERROR : ATTR_NORMAL, rc ? "невозможно вернуться к предыдущей конфигурации"
                                                : "возврат к предыдущей конфигурации завершен");
    previous_bank = -1;
    ui_undo_write(-1);
    return rc ? 1 : 0;
}

int device_set_time(int) {
    if (!link_chosen()) return 1;
    int rc = send_time_command();
    if (rc == 0) log_timed(ATTR_NORMAL, "Передача времени окончена");
    return rc ? 1 : 0;
}

int device_reset(int mode) {
    if (!link_chosen()) return 1;
    if (mode == 33 && link_is_remote() && expert_level < 2) {
        log_line(ATTR_ERROR, "Удаленный доступ. Остановка ППКОП ЗАПРЕЩЕНА!!!");
        return 1;
    }
    if (mode == 33 && !asked_yes("Отключить аккумулятор и остановить устройство (Y или Д)?"))
        return 1;
    trace_point("device_reset", mode);
    if (send_time_command() != 0) {
        log_timed(ATTR_ERROR, "не выполнено");
        return 1;
    }
    // The plain body sends it without waiting and hangs a modem call up.
    int rc = run_device_command(CMD_RESTART | (mode & 1), 0, nullptr);
    if (link_is_server()) {
        link_set_connection_item(dev_format("Устройство подключено к %-5.5s", "..."));
    }
    password_accepted = false;
    previous_bank = -1;
    ui_undo_write(-1);
    if (rc != 0) {
        log_timed(ATTR_ERROR, "не выполнено");
        return 1;
    }
    log_timed(ATTR_NORMAL, mode == 33 ? "акк.отключен" : "перезагрузка устройства");
    return 0;
}
