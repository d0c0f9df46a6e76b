#pragma once
// The port menu of the device menu: the serial ports that exist and, when the configuration
// has a configurator server, "Сервер".

// The menu action of the port selection (the connection item). Returns 0.
int do_select_port(int value);
