/*
 * Writes an audio bank file into the panel. audio_command checks that a direct, non-server link is
 * open, lets the user choose a file, reads it and checks it, purges the transport, runs the
 * password step and then calls audio_bank_write. audio_bank_write sends the prepare step with the
 * header, then write_blocks sends each 256-byte block under a progress window and looks for Esc
 * after each block, then the register step follows. Every step goes through audioXchange, which
 * purges the transport and sends one frame with send_part. The log line at the end tells whether
 * the panel has the new bank, kept its old one, or needs a restart.
 */
#include "firmware/audio.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "firmware/firmware.h"
#include "link/link.h"
#include "protocol/blocks.h"
#include "protocol/crc32.h"
#include "protocol/exchange.h"
#include "tui/keyboard.h"
#include "tui/progress.h"

namespace {

constexpr int kProgressAttr = 0x17;

// Reads every waiting key and answers true as soon as one is Esc (27). It never waits, so a check
// between blocks costs no time.
bool esc_key() {
    while (w4_key_waiting())
        if (w4_read_key() == 27) return true;
    return false;
}

// Returns the printf format for the step's error, with the code as %02X. nullptr marks a command
// that audioXchange refuses.
const char *step_failure(int command) {
    switch (command) {
    case CMD_AUDIO_PREPARE:
        return "Ошибка %02X при подготовке к записи банка";
    case CMD_AUDIO_REGISTER:
        return "Ошибка %02X при регистрации банка";
    case CMD_AUDIO_WRITE:
        return "Ошибка %02X при записи банка";
    default:
        return nullptr;
    }
}

// Steps 0x0D for every block; 0 when all went through, else the failure or AUDIO_STOPPED.
int write_blocks(std::span<const uint8_t> file, const AudioSetup &setup) {
    // The count is rounded up: a 1000-byte file gives 4 blocks, three full ones and a last one of
    // 232 bytes. The header and the CRC go out as well, since the blocks start at byte 0.
    size_t blocks = (file.size() + AUDIO_BLOCK - 1) / AUDIO_BLOCK;
    int slot = w4_progress_open((long)blocks, " Запись аудиобанка ", kProgressAttr, -1, -1, -1, -1);
    int result = 0;
    std::vector<uint8_t> data;
    for (size_t b = 0; b < blocks; b++) {
        size_t from = b * AUDIO_BLOCK, n = std::min(AUDIO_BLOCK, file.size() - from);
        // Each frame starts with the block number, low byte first, so block 300 starts with 0x2C,
        // 0x01. AUDIO_FILE_MAX keeps every number below 65536.
        data.assign({(uint8_t)(b & 0xFF), (uint8_t)(b >> 8)});
        data.insert(data.end(), file.begin() + (ptrdiff_t)from,
                    file.begin() + (ptrdiff_t)(from + n));
        if (audioXchange(CMD_AUDIO_WRITE, data, setup.timeout_ms) != 0) {
            result = AUDIO_FAILED;
            break;
        }
        if (slot >= 0) w4_progress_step((long)b + 1, slot);
        // Esc is checked only after a block was acknowledged, so no block is cut off. When
        // setup.esc is set, it replaces the keyboard check.
        if (setup.esc ? setup.esc() : esc_key()) {
            log_line(ATTR_ERROR, "Запись прервана!");
            result = AUDIO_STOPPED;
            break;
        }
    }
    if (slot >= 0) w4_progress_close(slot);
    return result;
}

} // namespace

// The size checks come first, so the CRC residue check always sees at least the header and the
// four CRC bytes. A file of exactly 16 MiB passes; one byte more is AUDIO_FILE_LONG.
int audio_file_check(std::span<const uint8_t> file) {
    if (file.size() < AUDIO_FILE_MIN) return AUDIO_FILE_SHORT;
    if (file.size() > AUDIO_FILE_MAX) return AUDIO_FILE_LONG;
    return crc32_residue_ok(file) ? AUDIO_FILE_OK : AUDIO_FILE_BAD_CRC;
}

// An unknown command is refused before the link is touched. A lost link returns 1 without sending.
// The purge drops stale bytes, so the reply that send_part reads belongs to this frame.
int audioXchange(int command, std::span<const uint8_t> data, int base_timeout_ms) {
    const char *failure = step_failure(command);
    if (!failure) {
        log_line(ATTR_ERROR, "Операция?");
        return -1;
    }
    if (link_lost_check(false)) return 1;
    trace_point("audioXchange", command);
    link_transport().purge();
    int rc = send_part(command, data, std::nullopt, base_timeout_ms);
    busy_indicator_end();
    if (rc) log_line(ATTR_ERROR, failure, (unsigned)rc);
    trace_point("audioXchange end", rc);
    return rc;
}

int audio_bank_write(std::span<const uint8_t> file, const AudioSetup &setup) {
    int result = AUDIO_FAILED;
    // The minimum size is tested here again because file.first(AUDIO_HEADER) needs the header
    // bytes. A failed prepare leaves AUDIO_FAILED. Register is sent only when write_blocks
    // returned AUDIO_WRITTEN.
    if (file.size() >= AUDIO_FILE_MIN &&
        audioXchange(CMD_AUDIO_PREPARE, file.first(AUDIO_HEADER), setup.timeout_ms) == 0) {
        result = write_blocks(file, setup);
        if (result == AUDIO_WRITTEN && audioXchange(CMD_AUDIO_REGISTER, {}, setup.timeout_ms) != 0)
            result = AUDIO_FAILED;
    }
    if (result == AUDIO_WRITTEN)
        log_timed(0, "Запись аудиобанка завершена. K480 перезагружается");
    else if (result == AUDIO_STOPPED)
        log_timed(ATTR_ERROR, "Аудиобанк не зарегистрирован: в K480 остался прежний аудиобанк");
    else
        log_timed(ATTR_ERROR, "После ошибок обмена K480 нужно перезагрузить");
    return result;
}

// Uses a default AudioSetup: a 5000 ms base time-out and the keyboard for Esc.
int audio_bank_command(int) {
    AudioSetup setup;
    return audio_command(setup);
}

int audio_command(const AudioSetup &setup) {
    // Port number 0 means no port is chosen. A link that is not a server must also be open. After
    // that check, only a direct link that is not a server may write a bank.
    if (link_port_number == 0 || (!link_is_server() && !link_is_open())) {
        protocol_report("не выбран порт подключения");
        return 0;
    }
    if (link_is_server() || link_mode != LINK_MODE_DIRECT) {
        protocol_report("Удаленное обновление аудиобанка невозможно");
        return 0;
    }
    std::string native, shown;
    // With no hook, or no file chosen, the command ends with 0. From here on, a failed read or
    // check returns 1.
    if (!firmware_hooks.choose_file ||
        firmware_hooks.choose_file(FILE_KIND_AUDIO, native, shown) != 0)
        return 0;
    std::vector<uint8_t> file;
    if (read_send_file(native, shown, "аудиобанка", file) != 0) return 1;
    switch (audio_file_check(file)) {
    case AUDIO_FILE_SHORT:
        firmware_error_box({"Файл аудиобанка слишком короткий", shown});
        return 1;
    case AUDIO_FILE_LONG:
        firmware_error_box({"Файл аудиобанка больше 16 Мбайт", shown});
        return 1;
    case AUDIO_FILE_BAD_CRC:
        firmware_error_box({"Неверная контрольная сумма файла аудиобанка", shown});
        return 1;
    default:
        break;
    }
    // Read mode 1 on the serial port is used only for the exchanges and is set back to 0 after the
    // writing. Other transports are left as they are.
    if (&link_transport() == &link_port) link_port.set_read_mode(1);
    link_transport().purge();
    // password_accepted is cleared before open_password, so the password step starts from a
    // refused state.
    password_accepted = false;
    if (open_password() != 0) return 1;
    if (factory_level > 0) log_line(0, "Пакет %d байт", (int)AUDIO_BLOCK);
    // The result is only logged by audio_bank_write; audio_command returns 0 whether the writing
    // succeeded or not.
    audio_bank_write(file, setup);
    if (&link_transport() == &link_port) link_port.set_read_mode(0);
    return 0;
}
