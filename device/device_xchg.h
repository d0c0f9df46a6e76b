#pragma once
// Inside the device module: running a device command through devXchange with a body of
// this module (registered for the one call and removed again).
#include "protocol/exchange.h"

// Runs devXchange(command, argument) with body. Returns devXchange's result.
int run_device_command(int command, int argument, DevCommandFn body);
// The set-time command (0x2F, then the zone offset). Returns devXchange's result.
int send_time_command();
