#pragma once
// Inside the device module: running a device command through devXchange with a body of
// this module (registered for the one call and removed again).
#include "protocol/exchange.h"

// Runs devXchange(command, argument) with body. Returns devXchange's result.
int run_device_command(int command, int argument, DevCommandFn body);
// The set-time command (0x2F, then the zone offset). Returns devXchange's result.
int send_time_command();

// The result of read_panel_into_model when the standard settings file is damaged.
constexpr int READ_STANDARD_DAMAGED = -1000;
// Clears the model, loads the standard settings file and reads the panel's active configuration
// into the model (the configuration file name emptied). keep_password: the password offered
// first stays the one in force (else it becomes the new configuration's). Returns 0,
// READ_STANDARD_DAMAGED (a box has told the user), or the read's code (its line logged); on
// a failure the model holds a part of the read.
int read_panel_into_model(bool keep_password);
