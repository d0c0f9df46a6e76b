/*
 * Connects the configurator to a panel on the selected serial port and records the mode, firmware
 * major number, device name and connection item it finds. probe_link waits for the direct-line
 * invite and sends an identity request, and falls back to the modem probe hook when neither comes.
 * select_port_number runs connect_link at the default speed, then at one other speed, and at last
 * opens the port without a probe. A panel whose major number is not 4, without noinvite, gets the
 * version message and its selection is dropped. Boxes go to the log until link_set_message_box
 * installs a screen routine.
 */
#include "protocol/connect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/link.h"
#include "link/ports.h"
#include "platform/codepage.h"
#include "protocol/blocks.h"
#include "protocol/exchange.h"
#include "protocol/frame.h"
#include "base/options.h"
#include "base/log.h"

std::string maker_web_site = "www.k480.example";
std::string device_title;

namespace {

// Without a screen the box's lines go into the protocol.
void log_box(const char *title, const std::vector<std::string> &lines) {
    std::string text = title ? title : "";
    for (const std::string &l : lines)
        text += " " + l;
    log_line(ATTR_ERROR, "%s", text.c_str());
}
// Always points at a routine: link_set_message_box puts log_box back when given null.
void (*message_box)(const char *, const std::vector<std::string> &) = log_box;

// The selection is dropped: no port, and the connection item says so.
void drop_selection() {
    link_port_number = 0;
    if (link_port.is_open()) link_port.close();
    link_state.lost_item.clear();
    link_set_connection_item(connection_item_text("..."));
}

// Esc during the probe ends the whole connection attempt.
bool connection_cancelled() {
    // connect_link returns LINK_MODE_NOTHING on a cancel but leaves link_mode at
    // LINK_MODE_ABORTED, so cancellation is told apart here.
    if (link_mode != LINK_MODE_ABORTED) return false;
    log_line(0, "Подключение к устройству отменено");
    drop_selection();
    return true;
}

// Takes the model text of an identity reply into device_name, device_title and *major,
// logs it with the device number, and logs the serial number.
void take_identity(const uint8_t *reply, size_t length, int *major) {
    device_name = identity_model_text({reply, length});
    device_title = device_name;
    // The title drops everything from " Аудио" on, e.g. "K480 V.4 Аудио" becomes "K480 V.4".
    size_t audio = device_title.find(" Аудио");
    if (audio != std::string::npos) device_title.resize(audio);
    *major = firmware_version_of(device_name);
    // The device number is the little-endian u16 of bytes 0 and 1; bit 2 of byte 2 logs it in hex,
    // so 0x34 0x12 shows as 1234 rather than 4660.
    unsigned number = length >= 2 ? (unsigned)(reply[0] | reply[1] << 8) : 0;
    bool hex = length >= 3 && (reply[2] & 0x04);
    log_line(0, hex ? "%s - %04X" : "%s - %04u", device_name.c_str(), number);
    log_serial_number(*major);
}

} // namespace

std::string panel_serial_number(int major) {
    if (!link_hooks.serial_number) return {};
    // Reset so that a value of 0 or more afterwards can only come from this read.
    last_refusal_reason = -1;
    std::string serial = link_hooks.serial_number();
    // Only for major 4 or noinvite, and only when the refusal did not say partitions are armed,
    // does the password step run and the read repeat once.
    bool ours = major == 4 || options.noinvite;
    bool refused = last_refusal_reason >= 0 && last_refusal_reason != REFUSE_ARMED;
    if (serial.empty() && ours && refused && open_password() == 0)
        serial = link_hooks.serial_number();
    return serial;
}

void log_serial_number(int major) {
    std::string serial = panel_serial_number(major);
    if (!serial.empty()) log_line(0, "Серийный номер: %s", serial.c_str());
}

void firmware_version_message(int major) {
    char line[80];
    snprintf(line, sizeof line, "        только конфигуратор версии %d !!!", major);
    message_box(" Внимание! ", {"Для работы с этой версией прошивки используйте", line,
                                "Нужный конфигуратор можно загрузить с сайта", maker_web_site});
}

void link_set_message_box(void (*box)(const char *, const std::vector<std::string> &)) {
    message_box = box ? box : log_box;
}

int firmware_version_of(const std::string &model) {
    size_t at = model.find("V.");
    if (at == std::string::npos) return 0;
    // Takes the number right after "V.": "K480 V.4.2" gives 4; a model without "V." gives 0.
    return atoi(model.c_str() + at + 2);
}

int probe_link(bool log, int *major) {
    *major = 0;
    // Up to 3 invite waits; a reply other than 1 tries again. A model not starting with "K480" or
    // "Lite" stops the loop and falls through to the modem probe hook, so 2 means a direct panel
    // and -1 means no modem hook.
    for (int attempt = 0; attempt < 3; attempt++) {
        int invite = wait_invite(false);
        if (invite == XCHG_ESC) return LINK_MODE_ABORTED;
        if (invite != 1) continue;
        link_mode = LINK_MODE_DIRECT;
        uint8_t reply[256] = {};
        int code = 0;
        size_t length = 0;
        // The invite has just come: the request goes out at once.
        int rc = link_transport().write(frame_build(CMD_IDENTITY, {}), -1);
        if (rc == 0) rc = GetReply(TIMEOUT_IDENTITY, code, CMD_IDENTITY, reply, length);
        if (rc == XCHG_ESC) return LINK_MODE_ABORTED;
        std::string model =
            rc == 0 && code == CMD_IDENTITY ? identity_model_text({reply, length}) : "";
        if (model.rfind("K480", 0) != 0 && model.rfind("Lite", 0) != 0) break;
        take_identity(reply, length, major);
        return 2;
    }
    if (!link_hooks.modem_probe) return -1;
    return link_hooks.modem_probe(log, major);
}

int connect_link(int mode) {
    // A new connection must pass the password step again.
    password_accepted = false;
    link_state.lost_item.clear(); // a new connection names its own item
    if (open_link_port(link_baud, options.handshake) != 0) {
        link_set_connection_item(connection_item_text("..."));
        return -1;
    }
    std::string item = connection_item_text(port_name(link_port_number));
    link_set_connection_item(item.c_str());
    if (mode == 0) {
        link_mode = LINK_MODE_DIRECT;
        return 0;
    }
    bool talk = mode == 1 || factory_level > 0;
    if (talk) log_line(0, "Подключение к устройству... Esc - отмена");
    // The status line shows one dash per attempt, so attempt 2 shows "-->".
    int attempts = factory_level > 0 ? 3 : 5;
    for (int attempt = 1; attempt <= attempts; attempt++) {
        if (talk) log_status("Подключение к устройству (Esc - отмена)%.*s>", attempt, "-----");
        // Cleared before every probe so that values left by an earlier attempt cannot survive it.
        csd_v110 = false;
        firmware_major = 0;
        int r = probe_link(true, &firmware_major);
        if (r == LINK_MODE_ABORTED) {
            link_mode = LINK_MODE_ABORTED;
            break;
        }
        if (r == 1) {
            if (link_hooks.choose_csd) link_hooks.choose_csd();
            link_set_connection_item(
                (item + (csd_v110 ? "(модем,V.110)" : "(модем,V.32)")).c_str());
            link_mode = LINK_MODE_MODEM;
            break;
        }
        if (r == 2) {
            link_mode = LINK_MODE_DIRECT;
            // Any other major number gets the version message and the attempt counts as aborted.
            if (options.noinvite || firmware_major == 4) {
                link_set_connection_item((item + "(K480)").c_str());
            } else {
                firmware_version_message(firmware_major);
                link_mode = LINK_MODE_ABORTED;
            }
            // The speed at which a panel answered becomes the default for later selections.
            default_baud = link_baud;
            break;
        }
        link_mode = LINK_MODE_NOTHING;
        // The port is reopened between attempts; if it will not reopen, the loop ends with
        // LINK_MODE_NOTHING.
        if (attempt < attempts && open_link_port(link_baud, options.handshake) != 0) break;
    }
    busy_indicator_end();
    return link_mode == LINK_MODE_ABORTED ? LINK_MODE_NOTHING : link_mode;
}

void select_port_number(int n) {
    // The speed of the command line (-b...) is the default until a probe finds another.
    static bool default_from_options = true;
    if (default_from_options && options.baud) default_baud = options.baud;
    default_from_options = false;
    link_port_number = n;
    link_baud = default_baud;
    int r = connect_link(1);
    if (firmware_major != 0 && firmware_major != 4 && !options.noinvite) {
        drop_selection(); // the version message has been shown
        return;
    }
    if (connection_cancelled()) return;
    if (r < 0) {
        drop_selection();
        return;
    }
    // The second speed is tried only when the first found nothing: 19200 leads to 115200 and any
    // other default except 9600 leads to 19200.
    if (r != LINK_MODE_NOTHING || default_baud == 9600) return;
    link_baud = default_baud == 19200 ? 115200 : 19200;
    if (factory_level > 0) log_line(0, "Пробуем скорость порта %u", link_baud);
    r = connect_link(2);
    // A panel of another generation found at the other speed has been shown the version
    // message: the selection is dropped, no command may run against it at either speed.
    if (firmware_major != 0 && firmware_major != 4 && !options.noinvite) {
        drop_selection();
        return;
    }
    if (connection_cancelled()) return;
    if (r == 0 || r == 1) return;
    // Neither speed answered: the port is opened at the default speed without a probe and taken as
    // direct, and the user is warned about a failed firmware update.
    link_baud = default_baud;
    if (link_baud == 19200)
        log_line(0, "Установлена скорость порта 19200");
    else if (link_baud == 115200)
        log_line(0, "Установлена  скорость порта 115200");
    else
        log_line(0, "Установлена скорость порта %u", link_baud);
    if (connect_link(0) != 0) {
        drop_selection();
        return;
    }
    link_mode = LINK_MODE_DIRECT;
    message_box(" Внимание! ", {"Связь не установлена. Если был сбой при",
                                "обновлении прошивки, повторите обновление."});
}
