#pragma once
// "Записать Аудиобанк": an audio bank file (.bnk) written into the panel's flash over a
// direct serial line with three frame commands: prepare (0x0B, the file's first 8 bytes),
// numbered blocks of 256 bytes (0x0D, u16 block number and the file bytes from 256 x number
// on) and register (0x0C).
//
// The file is checked before anything is sent: its last four bytes must be the CRC-32 of the
// bytes before them (the residue check), it must hold the 8-byte header and the CRC, and it
// must fit the 16-bit block numbers (16 MiB). Esc between two blocks ends the writing without
// registering: the panel keeps the bank it had.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

constexpr size_t AUDIO_HEADER = 8;
constexpr size_t AUDIO_BLOCK = 256;
constexpr size_t AUDIO_FILE_MIN = AUDIO_HEADER + 4;
constexpr size_t AUDIO_FILE_MAX = 65536 * AUDIO_BLOCK;

enum AudioFileCheck { AUDIO_FILE_OK, AUDIO_FILE_SHORT, AUDIO_FILE_LONG, AUDIO_FILE_BAD_CRC };
// The checks of a file before it is sent, in this order: size, then the CRC-32 residue.
int audio_file_check(std::span<const uint8_t> file);

struct AudioSetup {
    int timeout_ms = 5000;     // base reply time-out of each step
    std::function<bool()> esc; // true when the user pressed Esc; empty: the keyboard
};

// One step of the writing: the link checked, the port purged, send_part with no address.
// Returns 0, 1 for a lost link, the error of send_part (logged with the step's message), or
// -1 for a command that is not one of the three ("Операция?").
int audioXchange(int command, std::span<const uint8_t> data, int base_timeout_ms);

enum AudioWriteResult { AUDIO_WRITTEN = 0, AUDIO_FAILED = 1, AUDIO_STOPPED = 2 };
// Steps 0x0B, 0x0D..., 0x0C of a checked file with the progress window " Запись аудиобанка ".
// Returns an AudioWriteResult (AUDIO_STOPPED: Esc, 0x0C not sent).
int audio_bank_write(std::span<const uint8_t> file, const AudioSetup &setup);

// The menu command on the current link; audio_command with the panel's time-out.
int audio_bank_command(int value);
// Returns 0, or 1 when a check or the password step failed after the file was chosen.
int audio_command(const AudioSetup &setup);
