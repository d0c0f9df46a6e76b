#pragma once
// The checks of the device-number and firmware dialogs, and the peripheral firmware transfer
// without its screens (the plan of the blocks, the loader's answers).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/commands.h"

// Bus addresses a device number may take (the request carries them in 7 bits of a byte).
constexpr int BUS_NUMBER_MAX = 127;

// The lines of the " Ошибка! " box for the numbers of "Записать номер в устройство..." in the
// context (-1 any device, 0 numbers 1-6, 1 numbers 1, 3, 5) and class (0 not chosen yet: the
// class checks wait); empty when they pass.
std::vector<std::string> device_number_problem(int context, int cls, int current, int number);
// The help line of the new number's field.
std::string new_number_help(int context, int cls);
// The message of device_number_dialog for a number in the context; "" when it passes.
std::string firmware_number_problem(int context, int number);

// A peripheral firmware file's size must fit the start request (24 bits) and its blocks the
// 16-bit block number (65536 blocks of 224 bytes). "" when it does, else the message.
constexpr size_t XTENDER_SIZE_MAX = 0xFFFFFF;
constexpr size_t XTENDER_BLOCKS_MAX = 65536;
std::string firmware_size_problem(uint64_t size);
// The number of blocks of a file of size bytes.
inline size_t xtender_blocks(size_t size) {
    return (size + XTENDER_BLOCK_DATA - 1) / XTENDER_BLOCK_DATA;
}
// The loader's answer to a start or block request (its payload: the status byte, then a text
// for 0x73): 0 accepted (the text logged as "Загрузчик %s"), -1 rejected (the message logged).
int xtender_judge(std::span<const uint8_t> answer);
