// The factory memory tools: dumps of the processor memory and of the NVRAM into a file, and
// the erase of the NVRAM.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bustools/internal.h"
#include "base/log.h"
#include "base/options.h"
#include "device/device.h"
#include "device/device_xchg.h"
#include "link/link.h"
#include "model/config.h"
#include "platform/codepage.h"
#include "platform/keycodes.h"
#include "platform/safefile.h"
#include "protocol/blocks.h"
#include "protocol/exchange.h"
#include "tui/field.h"
#include "tui/keyboard.h"
#include "tui/progress.h"
#include "tui/window.h"

namespace {

// This is the upper bound on a dump length, the "256K" in the length field's message.
constexpr int kDumpMax = 256 * 1024;
// The erase writes the store in blocks of this many bytes, so the progress bar has STORE_SIZE /
// 128 steps.
constexpr size_t kEraseBlock = 128;

// An open connection: a port chosen and, for a serial port, open. False is logged.
bool connection_open() {
    // A port number of 0 means no port is chosen. In server mode no serial port has to be open.
    if (link_port_number == 0 || (!link_is_server() && !link_is_open())) {
        log_timed(ATTR_ERROR, "не выбран порт подключения");
        return false;
    }
    return true;
}

// The GSM call when the modem has none yet, the link made ready, the password step. Returns
// true when the panel may be asked.
bool login() {
    // In modem mode the remote call is made first. After a successful call the mode becomes
    // LINK_MODE_CALL, so a later login does not dial again. A missing hook counts as a failed
    // call.
    if (!link_is_server() && link_mode == LINK_MODE_MODEM) {
        if (!link_hooks.remote_call || link_hooks.remote_call() != 0) return false;
        link_mode = LINK_MODE_CALL;
    }
    // Bytes left over on the line are dropped, so they are not read as the reply to the password
    // step.
    link_transport().purge();
    sync_panel_password();
    bool ok = open_password() == 0;
    // The busy indicator is ended whether the password step succeeded or not.
    busy_indicator_end();
    return ok;
}

// The dialog of the dump: address, length, file. Returns false when cancelled.
bool dump_dialog(int kind, std::string &name) {
    // Fills the fields from the last dump's address and length and reads them until F10 passes
    // three checks in order: a file name, a length of 1..kDumpMax, and for the store a range
    // inside STORE_SIZE. Each failed check shows an error box and editing goes on.
    int prev = w4_select(-1);
    int win = bus_form(13, 15, 21, 61, W4_BORDER_DOUBLE, 7,
                       kind ? " NVRAM memory dump " : " CPU memory dump ", BUS_ATTR_MAIN | 8,
                       nullptr, BUS_ATTR_MAIN | 8);
    if (win < 0) return false;
    constexpr int col = 15;
    uint32_t address = bus_tools.dump_address;
    int length = bus_tools.dump_length;
    w4_write(1, 2, "Адрес (hex):");
    g4_add_hex(1, col, &address);
    g4_set_picture("HHHHHHHH");
    g4_set_message("Внимание! Ошибки не контролируются");
    g4_set_key_reader(clipboard_key_reader, 0);
    w4_write(3, 2, "Длина:");
    g4_add_int(3, col, &length);
    g4_set_picture("99999999");
    g4_set_message("1...256K. Ошибки не контролируются");
    g4_set_key_reader(clipboard_key_reader, 0);
    w4_write(5, 2, "Записать в:");
    g4_add_string(5, col, &name);
    g4_set_width(79, 30);
    g4_set_message("Дамп будет выведен в это файл");
    g4_release(0);
    bool ok = false;
    // The first key comes from g4_read; after an error box, g4_resume returns to the same fields.
    // Esc or a negative key cancels.
    for (int key = g4_read();; key = g4_resume()) {
        if (key == K4_ESC || key < 0) break;
        g4_trim(name);
        // The values are stored before they are checked, so even a refused address or length is
        // proposed again next time.
        bus_tools.dump_address = address;
        bus_tools.dump_length = length;
        if (name.empty()) {
            bus_error_box({"Имя файла?"});
        } else if (length < 1 || length > kDumpMax) {
            bus_error_box({"Длина?"});
        } else if (kind == 1 && (uint64_t)address + (uint64_t)length > STORE_SIZE) {
            // The store's addresses are 16 bits: a range outside it would be read elsewhere.
            bus_error_box({"Адрес?", "NVRAM: 0000...7FFF"});
        } else {
            ok = true;
            break;
        }
    }
    g4_release(1);
    bus_form_close(win, prev);
    return ok;
}

} // namespace

// One block of a dump: up to 3 attempts. Returns 0 with the bytes in out, or -1.
int dump_block(uint32_t address, uint32_t length, int command, std::vector<uint8_t> &out) {
    // The request is the address and then the length, least significant byte first. Each takes 4
    // bytes for processor memory and 2 for the store; for example, address 0x1234 and length 64 of
    // the store give 34 12 40 00.
    std::vector<uint8_t> request;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++)
            request.push_back((uint8_t)(v >> (8 * i)));
    };
    int width = command == CMD_READ_CPU_MEMORY ? 4 : 2;
    put(address, width);
    put(length, width);
    // Remote links use the modem timeout instead of the fixed block timeout.
    int timeout = link_is_remote() ? modem_timeout() : TIMEOUT_BLOCK;
    uint8_t reply[REPLY_MAX_STORED];
    // A lost link uses up an attempt without an exchange, and Esc stops the retries at once. A
    // reply counts only when its command code matches and it has exactly length bytes; any other
    // complete reply is logged as received/expected.
    for (int attempt = 0; attempt < 3; attempt++) {
        if (attempt) retry_pause();
        link_transport().purge();
        if (link_lost_check(true)) continue;
        int code = 0;
        size_t got = 0;
        int rc = exchange_once(command, request, std::nullopt, timeout, reply, code, got);
        if (rc == XCHG_ESC) break;
        if (rc == 0 && code == command && got == length) {
            out.assign(reply, reply + got);
            return 0;
        }
        if (rc == 0)
            log_line(ATTR_ERROR, "Принял/ожидаю %02X/%02X  %u/%u байт", (unsigned)code,
                     (unsigned)command, (unsigned)got, (unsigned)length);
    }
    return -1;
}

// Checks the connection, logs in, asks for the range and file, then reads the range block by block
// in address order and appends each block to the file. It stops at the first failed block, Esc or
// write error. The file is committed in every case, and "Dump ok" is logged only when the whole
// range was written.
int memory_dump(int kind) {
    if (!connection_open() || !login()) return 0;
    std::string name;
    if (!dump_dialog(kind, name)) return 0;
    SafeFile file;
    if (safe_file_open(file, cp866_to_utf8(name), 0644) != 0) {
        log_line(ATTR_ERROR, "Не могу создать %s", name.c_str());
        return 0;
    }
    // A nonzero kind reads the store; 0 reads processor memory.
    int command = kind ? CMD_READ_MEMORY : CMD_READ_CPU_MEMORY;
    uint32_t address = bus_tools.dump_address;
    uint32_t left = (uint32_t)bus_tools.dump_length;
    // The block count is rounded up for the progress bar: two blocks plus one byte give 3 steps,
    // and the last block is the 1-byte remainder.
    long blocks = (long)((left + DUMP_BLOCK - 1) / DUMP_BLOCK);
    int slot = w4_progress_open(blocks, " Dump ", 0x71, -1, -1, -1, -1);
    bool whole = true;
    for (long done = 0; left > 0; done++) {
        uint32_t n = std::min<uint32_t>(left, DUMP_BLOCK);
        std::vector<uint8_t> data;
        if (dump_block(address, n, command, data) != 0) {
            log_line(ATTR_ERROR, "Err dump at %08X len %u", address, n);
            whole = false;
            break;
        }
        if (slot >= 0) w4_progress_step(done + 1, slot);
        // Esc is checked after a block is read but before it is written, so the block read just
        // before the break is left out of the file.
        if (bus_esc_waiting()) {
            log_line(ATTR_ERROR, "Break dump at %08X len %u", address, n);
            whole = false;
            break;
        }
        if (safe_file_put(file, data.data(), data.size()) != 0) {
            log_line(ATTR_ERROR, "Не могу создать %s", name.c_str());
            whole = false;
            break;
        }
        address += n;
        left -= n;
    }
    if (slot >= 0) w4_progress_close(slot);
    // A dump stopped half-way keeps the blocks read so far.
    if (safe_file_commit(file) != 0) {
        log_line(ATTR_ERROR, "Не могу создать %s", name.c_str());
        whole = false;
    }
    if (whole) log_line(ATTR_NORMAL, "Dump ok");
    busy_indicator_end();
    return 0;
}

// Only at factory level 2 or higher, and after an explicit confirmation, writes 0xFF over the
// whole store in kEraseBlock-byte parts, from address 0 upward. It stops at the first write that
// fails. Unlike the dump, the connection is checked before the warning box and the login comes
// only after the user confirms.
int nvram_erase(int) {
    if (factory_level < 2) {
        log_line(ATTR_ERROR, "Очистка NVRAM только в заводском режиме");
        return 0;
    }
    if (!connection_open()) return 0;
    int key = w4_message_box(" Внимание! ", "Очистка NVRAM сотрет всю память устройства:",
                             "обе конфигурации с их подписью, журнал событий,",
                             "серийный номер. Устройство останется без конфигурации.",
                             "Очистить NVRAM (Y или Д)?", nullptr);
    // Any key other than Y or Д in either case cancels the erase, and the cancel is logged.
    if (key != 'Y' && key != 'y' && key != (unsigned char)'Д' && key != (unsigned char)'д') {
        log_line(ATTR_NORMAL, "Очистка NVRAM отменена");
        return 0;
    }
    if (!login()) return 0;
    const std::vector<uint8_t> block(kEraseBlock, 0xFF);
    int slot =
        w4_progress_open((long)(STORE_SIZE / kEraseBlock), " Очистка NVRAM ", 0x71, -1, -1, -1, -1);
    bool whole = true;
    for (uint32_t address = 0; address < STORE_SIZE; address += kEraseBlock) {
        // The address is sent as 16 bits, which covers every block offset below STORE_SIZE.
        if (send_part(CMD_WRITE_MEMORY, block, (uint16_t)address, TIMEOUT_BLOCK) != 0) {
            log_line(ATTR_ERROR, "Ошибка записи по адресу %04X", address);
            whole = false;
            break;
        }
        if (slot >= 0) w4_progress_step((long)(address / kEraseBlock + 1), slot);
    }
    if (slot >= 0) w4_progress_close(slot);
    busy_indicator_end();
    if (whole) log_timed(ATTR_NORMAL, "Очистка NVRAM окончена");
    return 0;
}
