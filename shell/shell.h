#pragma once
// The program's entry: start-up, the main menu loop and the end.
//
// shell_main parses the command line, prepares the 80 x 43 screen, opens the protocol window,
// checks the standard settings file, builds a new configuration, builds the menu tree and runs
// the bar until "Конец Работы"; the end goes through fatal_stop.
#include <cstdio>
#include <string>

#include "base/options.h"

// Runs the program; returns only through fatal_stop (the process ends there).
int shell_main(int argc, char **argv, int edition);

// What --help prints for the edition: the program, its purpose and its options, one a line
// (CP866).
std::string shell_usage(int edition);
// The version line of the edition, as the protocol shows it at start (CP866).
std::string shell_version(int edition);

// Sets the terminal window's title (CP866).
void set_console_title(const char *text);

// Writes a CP866 text to a standard stream in the character set of the user's locale. When
// that set lacks its letters: the fallback when one is given, else the text as UTF-8.
void print_in_locale(FILE *to, const std::string &cp866, const char *fallback = nullptr);
// Sets working_folder (CP866, '/' separators, ending in '/') from the current folder and
// standard_settings_file (shell/filecmd.h).
void set_working_folder();

// The five recipient labels "1 получатель  " ... "5 получатель  " (CP866).
extern char recipient_labels[5][16];
// The picture of partition-list fields: 99 x '$'.
extern char partition_picture[100];

// Screen rows of the protocol window (outer rectangle, all 80 columns).
constexpr int PROTOCOL_TOP = 29;
constexpr int PROTOCOL_TOP_43 = 24; // with -43
constexpr int PROTOCOL_BOTTOM = 41;
constexpr int PROTOCOL_LINES = 400;
