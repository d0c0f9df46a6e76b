#pragma once
// The firmware and audio bank commands of the device menu: the terminal to the panel and
// its loader (firmware/terminal.h), the firmware upload (firmware/xmodem.h) and the audio
// bank (firmware/audio.h). What they need from the shell comes through firmware_hooks.
//
// The commands talk to the panel through the link of link/link.h; the engines under them
// take the byte transport and their time-outs as arguments (tests shrink the time-outs).
#include <cstdint>
#include <string>
#include <vector>

// Kinds of the file choice (the shell's file kinds).
constexpr int FILE_KIND_FIRMWARE = 1;
constexpr int FILE_KIND_AUDIO = 2;

struct FirmwareHooks {
    // Lets the user choose a file of the kind; fills the native path (for opening) and its
    // CP866 form (for messages). Returns 0, or 1 when no file was chosen. nullptr (the
    // default): no file is ever chosen.
    int (*choose_file)(int kind, std::string &native, std::string &shown) = nullptr;
    // The terminal covers the whole screen (true) and gives it back (false, after its
    // windows are gone): the protocol window keeps its lines until then. nullptr: nothing.
    void (*screen_covered)(bool covered) = nullptr;
};
extern FirmwareHooks firmware_hooks;

// Files above this size do not fit into memory here (their message says so).
constexpr uintmax_t FIRMWARE_FILE_MAX = 64u << 20;

// Reads a whole file for sending. what is the kind in the messages ("прошивки",
// "аудиобанка"). Returns 0 with the bytes, or 1 after the " Ошибка! " box with the file name:
// "Не могу найти файл %s", "Нет памяти для файла %s", "Не могу открыть файл %s",
// "Ошибка чтения файла %s".
int read_send_file(const std::string &native, const std::string &shown, const char *what,
                   std::vector<uint8_t> &bytes);
// The " Ошибка! " box with its lines (a line in the work log as well).
void firmware_error_box(const std::vector<std::string> &lines);
