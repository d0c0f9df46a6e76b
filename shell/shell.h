#pragma once
// The program's entry: start-up, the main menu loop and the end.
#include "shell/options.h"

// Runs the program; returns only through fatal_stop (the process ends there).
int shell_main(int argc, char **argv, int edition);
