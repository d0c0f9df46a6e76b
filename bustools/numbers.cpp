// Device numbers and peripheral firmware: the number dialog and its request, and the transfer
// of a firmware file to a bus device through the panel's loader.
#include "bustools/numbers.h"

#include <cstdio>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "bustools/internal.h"
#include "base/log.h"
#include "base/options.h"
#include "device/device.h"
#include "device/device_xchg.h"
#include "link/link.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "platform/keycodes.h"
#include "protocol/blocks.h"
#include "protocol/exchange.h"
#include "tui/field.h"
#include "tui/menu.h"
#include "tui/progress.h"
#include "tui/window.h"

namespace {

// The only addresses a keypad may take; keypad_help lists all three and device_number_problem
// checks the same three values.
const int keypad_numbers[] = {8, 9, 11};

std::string keypad_help() {
    std::string text = "Введите номер клавиатуры:";
    // Commas go after the first two numbers only, so the text ends in " 8, 9, 11".
    for (size_t i = 0; i < 3; i++) {
        char n[8];
        snprintf(n, sizeof n, i < 2 ? " %d," : " %d", keypad_numbers[i]);
        text += n;
    }
    return text;
}

// The class code whose name is text (0 when none has it).
int class_of(const std::string &text) {
    // Searches every code from 0 to 255 and returns the first whose name equals text exactly; no
    // trimming or case folding is done here.
    for (int code = 0; code <= 255; code++) {
        const char *name = desc_name(class_types, code);
        if (name && text == name) return code;
    }
    return 0;
}

// A pick list of every class name, for the class field of the number dialog.
int class_menu() {
    // Saves the selected window so the form that asked for the menu stays selected after the menu
    // window is created.
    int prev = w4_select(-1);
    int menu = w4_create(-1, -1, -1, -1);
    if (menu < 0) return -1;
    w4_attr(BUS_ATTR_MAIN);
    w4_set_border(W4_BORDER_SINGLE, BUS_ATTR_MAIN);
    n4_colours(BUS_ATTR_MAIN, BUS_ATTR_SELECTED);
    // Codes with no name are left out, so an item's position in the menu need not match its class
    // code; class_of maps the chosen name back to a code.
    for (int code = 0; code <= 255; code++)
        if (const char *name = desc_name(class_types, code)) n4_add_item(name);
    w4_select(prev);
    return menu;
}

// Reads a whole firmware file. Returns 0, or 1 after the box that tells why not.
int read_firmware(const std::string &native, const std::string &shown, std::vector<uint8_t> &data) {
    // Every failure shows the reason together with the file's shown name and returns 1, so callers
    // only test for nonzero.
    auto refuse = [&](const std::string &text) {
        bus_error_box({text, shown});
        return 1;
    };
    struct stat st;
    if (stat(native.c_str(), &st) != 0) return refuse("Не могу найти файл прошивки");
    // The size is checked before any memory is taken, so an empty file or one too large for the
    // start request is refused without being opened.
    std::string too_big = firmware_size_problem((uint64_t)st.st_size);
    if (!too_big.empty()) return refuse(too_big);
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return refuse("Не могу открыть файл прошивки");
    bool memory = true;
    // A failed allocation is recorded rather than returned at once, so the descriptor is still
    // closed below.
    try {
        data.assign((size_t)st.st_size, 0);
    } catch (const std::bad_alloc &) {
        memory = false;
    }
    size_t got = 0;
    while (memory && got < data.size()) {
        ssize_t n = read(fd, data.data() + got, data.size() - got);
        // A read cut short by a signal is retried; zero (end of file before st_size bytes) or any
        // other error stops the loop, and the short count is reported below.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    if (!memory) return refuse("Нет памяти для файла прошивки");
    if (got != data.size()) return refuse("Ошибка чтения файла прошивки");
    return 0;
}

// Tells why a transfer request failed when the loader has not (-1 has its message already).
void report_transfer(int rc) {
    // -1 comes from xtender_judge, which has already logged the loader's message, and 1 from
    // xtenderUpdate when the link was already lost, so nothing more is said for either.
    if (rc == -1 || rc == 1) return; // rejected, or the lost link told
    if (rc == XCHG_ESC)
        log_line(ATTR_ERROR, "Запись прервана!");
    else if (rc == XCHG_REFUSED)
        protocol_report("Не выполнено!");
    else
        report_exchange_error();
}

} // namespace

std::vector<std::string> device_number_problem(int context, int cls, int current, int number) {
    // A negative context is a device that need not be in the configuration, so any bus address
    // other than 7 is allowed, and the new number may not be 0.
    if (context < 0) {
        if (current == 7) return {"Старый номер устройства не может быть 7"};
        if (number == 0 || number == 7) return {"Новый номер устройства не может быть 0 и 7"};
        // The request carries both numbers as bus addresses.
        if (current < 0 || current > BUS_NUMBER_MAX || number < 0 || number > BUS_NUMBER_MAX)
            return {"Неправильный номер устройства"};
    } else {
        // In a configuration context the current number is 0 (no number yet) or 1 to 6; with
        // context 1 only odd new numbers pass, so 3 is accepted and 4 gets the "1,3,5" message.
        if (current > 6 || current < 0) return {"Старый номер устройства 1...6 или 0"};
        if (number <= 0 || number > 6 || (context == 1 && number % 2 == 0))
            return {context == 1 ? "Новый номер устройства 1,3,5" : "Новый номер устройства 1...6"};
    }
    // Class checks run only once a class is known; with cls 0 they are skipped, which
    // write_device_number relies on for its first check.
    if (cls == BUS_CLASS_KEYPAD && number != 8 && number != 9 && number != 11)
        return {keypad_help()};
    // For example 30 passes, while 35 (not a multiple of 10) and 70 (above 60) both fail.
    if (cls == BUS_CLASS_QB7 && (number % 10 != 0 || number > 60))
        return {"Адрес расширителя QB-7 может быть", "только  10, 20, 30, 40, 50, 60"};
    return {};
}

std::string new_number_help(int context, int cls) {
    // Contexts 0 and 1 give their range help whatever the class; the class-specific help is used
    // only for other contexts.
    if (context == 0)
        return "Введите номер 1...6 (этот номер Вы будете использовать в конфигурации шлейфов)";
    if (context == 1)
        return "Введите номер 1,3,5 (этот номер Вы будете использовать в конфигурации шлейфов)";
    if (cls == BUS_CLASS_KEYPAD) return keypad_help();
    if (cls == BUS_CLASS_QB7) return "Введите номер расширителя QB-7: 10, 20, 30...";
    return "Введите номер";
}

std::string firmware_number_problem(int context, int number) {
    // Outside the configuration 0 is allowed and means the device number is not known; in a
    // configuration context the number must be 1 or more.
    if (context < 0) {
        if (number == 7) return "Номер устройства не может быть 7";
        if (number < 0 || number > BUS_NUMBER_MAX) return "Неправильный номер устройства";
        return "";
    }
    if (number <= 0 || number > BUS_NUMBER_MAX) return "Неправильный номер устройства";
    return "";
}

std::string firmware_size_problem(uint64_t size) {
    if (size == 0) return "Файл прошивки пуст";
    if (size > XTENDER_SIZE_MAX) return "Размер файла прошивки не помещается в 24 бита";
    // Even a size that fits 24 bits can need too many blocks; if a block holds 224 bytes, 500
    // bytes give (500 + 223) / 224 = 3 blocks.
    if (xtender_blocks((size_t)size) > XTENDER_BLOCKS_MAX)
        return "Файл прошивки длиннее 65536 блоков по 224 байта";
    return "";
}

int xtender_judge(std::span<const uint8_t> answer) {
    // An empty answer is read as status 0 and then judged like any other status byte.
    uint8_t status = answer.empty() ? 0 : answer[0];
    static const struct {
        uint8_t status;
        const char *text;
    } rejections[] = {
        {0x03, "Такого устройства нет"},
        {0x04, "Нет ответа от устройства"},
        {0x62, "Ошибка идентификации ПО"},
        {0x63, "Аппаратная платформа не соответствует ПО"},
        {0x64, "Размер прошивки > допустимого"},
        {0x65, "Ошибка контрольной суммы"},
        {0x68, "Ошибка обмена. Повторите пожалуйста операцию"},
        {0x6F, "Ошибка flash-памяти"},
    };
    // The high bit of the status is ignored when the status is compared with the known codes, but
    // the final message prints the whole byte.
    int code = status & 0x7F;
    if (code == XTENDER_ACCEPTED) return 0;
    if (code == XTENDER_ACCEPTED_TEXT) {
        // The text follows the status byte; the answer's own length less that byte bounds it.
        std::string text = panel_text(answer.subspan(1), answer.size() - 1);
        log_line(ATTR_NORMAL, "Загрузчик %s", text.c_str());
        return 0;
    }
    for (const auto &r : rejections)
        if (r.status == code) {
            log_line(ATTR_ERROR, "%s", r.text);
            return -1;
        }
    log_line(ATTR_ERROR, "Ошибка %02X при обновлении прошивки", status);
    return -1;
}

// One request of the transfer (0x07 start or 0x08 block / end). Returns 0 accepted, -1
// rejected (told), 1 when the link is lost, or the transport's result.
int xtenderUpdate(int command, std::span<const uint8_t> data) {
    // A link already known to be lost ends the request before anything is sent, so the caller gets
    // 1.
    if (link_lost_check(false)) return 1;
    trace_point("xtenderUpdate", command);
    // Leftover input is discarded so that the answer read next belongs to this request.
    link_transport().purge();
    if (command != CMD_XTENDER_START && command != CMD_XTENDER_BLOCK) {
        log_line(ATTR_ERROR, "Операция %02X?", (unsigned)command);
        return -1;
    }
    std::vector<uint8_t> answer;
    int rc = send_part_reply(command, data, TIMEOUT_XTENDER, answer);
    // A transport result other than 0 is passed up unchanged for report_transfer; only a received
    // answer is judged.
    if (rc == 0) rc = xtender_judge(answer);
    trace_point("xtenderUpdate end", rc);
    return rc;
}

int write_device_number(int current) {
    // Current number 0 is a device with no number yet: its class is asked for in the dialog, and
    // the numbers are checked as for any device (context -1).
    bool choose_class = current == 0;
    int cls = choose_class ? 0 : bus_tools.device_class;
    int context = choose_class ? -1 : bus_tools.context;
    int prev = w4_select(-1);
    // The dialog is two rows taller when it has the class field on row 5.
    int win = bus_form(15, 23, choose_class ? 23 : 21, 72, W4_BORDER_SINGLE, BUS_ATTR_MAIN,
                       " Записать номер в устройство ", BUS_ATTR_MAIN | 8,
                       " F10 - записать, ESC - отменить ", BUS_ATTR_MAIN);
    // If the window cannot be made, nothing is written and the result is still 0.
    if (win < 0) return 0;
    int menu = choose_class ? class_menu() : -1;
    int old_number = current, new_number = 0;
    std::string class_text;
    std::string help = new_number_help(context, cls);
    g4_set_attr(BUS_ATTR_ERROR);
    bus_int_field(
        1, 2, "Текущий номер: ", &old_number, "999",
        "В это устройство будет записан новый номер. 0 - \"чистое\" устройство без номера");
    bus_int_field(3, 2, "Новый номер:   ", &new_number, "999", help.c_str());
    if (choose_class) {
        w4_write(5, 2, "Тип: ");
        g4_add_string(5, 7, &class_text);
        g4_set_width(50, 38);
        g4_set_key_reader(g4menu, menu);
        g4_set_message("Обязательно укажите тип устройства");
        g4_place_menus(win);
    }
    g4_release(0);
    bool accepted = bus_read_form([&] {
        // The numbers are checked first with class 0, so number errors are shown before the class
        // is asked for.
        std::vector<std::string> problem =
            device_number_problem(context, 0, old_number, new_number);
        if (problem.empty() && choose_class) {
            g4_trim(class_text);
            // Returning false without a box keeps the form open until a class is entered.
            if (class_text.empty()) return false; // no class yet: read on without a word
            cls = class_of(class_text);
        }
        // With the class known, the class rules (keypad and QB-7 addresses) are checked as well.
        if (problem.empty()) problem = device_number_problem(context, cls, old_number, new_number);
        if (!problem.empty()) bus_error_box(problem);
        return problem.empty();
    });
    g4_release(1);
    // The class pick list is closed before the form so that the previous window can be selected
    // again.
    if (menu >= 0) w4_close(menu);
    bus_form_close(win, prev);
    if (!accepted) return 0;
    std::string name = desc_name(class_types, cls) ? desc_name(class_types, cls) : "???";
    log_line(ATTR_NORMAL, "Записываем номер %d в %s", new_number, name.c_str());
    // The request carries the new number, the old number and the class code; "Выполнено!" is
    // logged only when the bus request returns 0.
    if (bus_request(BUS_WRITE_NUMBER, (uint8_t)new_number, (uint8_t)old_number, (uint8_t)cls) == 0)
        log_timed(ATTR_NORMAL, "Выполнено!");
    return 0;
}

int device_number_dialog() {
    return bus_number_dialog(
        13, 29, 17, 65, " Номер устройства ", "Введите номер: ",
        "В это устройство будет записана прошивка. 0, если номер устройства не известен",
        [](int n) { return firmware_number_problem(bus_tools.context, n); });
}

int update_device_firmware(int device) {
    // Firmware is sent only over a chosen port with a direct link, and only when this program is
    // not acting as a link server.
    if (!bus_port_chosen()) return 0;
    if (link_mode != LINK_MODE_DIRECT || link_is_server()) {
        log_timed(ATTR_ERROR, "Удаленное обновление прошивки устройства невозможно");
        return 0;
    }
    // Device 0 asks for the number; a cancelled dialog (-1) stops here, but 0 may still be entered
    // and sent as the device number.
    if (device == 0 && (device = device_number_dialog()) < 0) return 0;
    std::string native, shown;
    // Without a file chooser hook nothing is sent; the hook gives the path used to open the file
    // and the name used in messages.
    if (!bus_tools_hooks.choose_firmware_file ||
        bus_tools_hooks.choose_firmware_file(native, shown) != 0)
        return 0;
    std::vector<uint8_t> file;
    if (read_firmware(native, shown, file) != 0) return 0;
    link_transport().purge();
    sync_panel_password();
    // On a password failure the busy indicator is ended here, since the transfer path that ends it
    // later is skipped.
    if (open_password() != 0) {
        busy_indicator_end();
        return 0;
    }
    if (factory_level > 0) log_line(ATTR_NORMAL, "Пакет %d байт", (int)XTENDER_BLOCK_DATA);
    log_timed(ATTR_NORMAL, "Обновление прошивки устройства");
    size_t size = file.size();
    // The start request holds the size in three bytes, low byte first, then the device: 70000
    // bytes (0x011170) gives 0x70, 0x11, 0x01 and the device number.
    const uint8_t start[4] = {(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16),
                              (uint8_t)device};
    int rc = xtenderUpdate(CMD_XTENDER_START, start);
    report_transfer(rc);
    int slot = -1;
    // Blocks are sent only after the loader accepted the start; otherwise only the end request
    // below is sent.
    if (rc == 0) {
        size_t blocks = xtender_blocks(size);
        slot = w4_progress_open((long)blocks, " Обновление прошивки устройства ", 0x71, -1, -1, -1,
                                -1);
        for (size_t i = 0; i < blocks && rc == 0; i++) {
            // Each block carries up to XTENDER_BLOCK_DATA bytes; with 500 bytes and 224-byte
            // blocks, block 2 starts at 448 and carries the last 52 bytes.
            size_t from = i * XTENDER_BLOCK_DATA, n = std::min(XTENDER_BLOCK_DATA, size - from);
            // The block number goes first, low byte first, so the 16-bit limit of
            // firmware_size_problem keeps it from wrapping.
            std::vector<uint8_t> block = {(uint8_t)i, (uint8_t)(i >> 8)};
            block.insert(block.end(), file.begin() + (ptrdiff_t)from,
                         file.begin() + (ptrdiff_t)(from + n));
            rc = xtenderUpdate(CMD_XTENDER_BLOCK, block);
            report_transfer(rc);
            if (rc != 0) break;
            if (slot >= 0) w4_progress_step((long)i + 1, slot);
            // Esc is checked only between blocks; the abort is logged here and XCHG_ESC ends the
            // loop without a second report.
            if (bus_esc_waiting()) {
                log_line(ATTR_ERROR, "Запись прервана!");
                rc = XCHG_ESC;
            }
        }
    }
    // The transfer is ended in every case; a new one starts again from block 0.
    int end = xtenderUpdate(CMD_XTENDER_BLOCK, {});
    if (slot >= 0) w4_progress_close(slot);
    // The end request's result is reported only after a successful transfer, so an earlier failure
    // is not told twice.
    if (rc == 0) report_transfer(end);
    busy_indicator_end();
    if (rc == 0 && end == 0) log_timed(ATTR_NORMAL, "Обновление прошивки устройства завершено");
    return 0;
}
