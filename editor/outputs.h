#pragma once
// Relays, OK outputs and the sounder ("Реле, выходы OK, сигнал..."): the menu of the nine
// outputs and the sounder, the output form (type from the output type table, description,
// partitions, the on, off and alarm programs with their permanent marks) and the sounder form
// (partitions, the alarm, fire and call programs). Every program is checked with the program
// language (model/program.h) before it is stored.
#include <string>

// The menu action: the outputs and the sounder until Esc. Returns 0.
int do_relays(int value);
// The form of output a (0..2 relays 1..3, 3..8 OK outputs 1..6). Returns 0.
int do_relays_cfg(int a);
// The form of the built-in sounder. Returns 0.
int do_sound_cfg(int value);

// True when output n (1..9) is one of the configured temperature sensor's outputs.
bool ds1820_uses_output(int n);
// Releases output n (1..9): its programs go back to the string pool, its partitions and flags
// are cleared and it is no longer configured.
void output_release(int n);
