#pragma once
// The output and sound program language: short texts that the panel interprets for relays,
// open-collector outputs and the sounder.
//
//   R<n>   repeat the program (n 2..60000); in a sound program only as the first code
//   ( )    bracket the repeated part (only after R)
//   +<n>   switch on for n ticks (1 when no number); -<n> switch off
//   T<ms>  tick length (250 ms by default), 2 ms or more
//   F<hz>  sound frequency 100..8000 Hz (sound programs only; 2400 by default)
//   E      end leaving the output as it is;  X  end switching it off
#include <string_view>

constexpr int PROGRAM_MAX_LEN = 80;

// Checks a program (blanks are ignored; an empty program is valid). Returns nullptr when it is
// valid, else the error text to show (CP866, static); of several faults the last met is
// returned. A text longer than PROGRAM_MAX_LEN is refused.
const char *check_program(std::string_view text, bool sound);
