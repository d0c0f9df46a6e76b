#pragma once
// Connection to the panel on a chosen port: the probe that tells the panel from a GSM modem,
// the speed fallback and the firmware-version check. (The port menu itself is the shell's.)
//
// The result is the link state of link/link.h. The GSM modem test, the CSD dialog, the
// server and the serial number come from other modules through link_hooks; without them
// a port that does not show the panel counts as "nothing found".
#include <string>
#include <vector>

// The maker's web site shown in the firmware-version message (a setting).
extern std::string maker_web_site;
// The model text with " Аудио" and what follows cut off (for the title).
extern std::string device_title;

// What the port menu does with its choice of port n (1..32): selects it, connects with the
// probe, drops the selection for a panel of another firmware generation or a port that does
// not open, and tries the other speed when nothing answered (unless the default is 9600);
// when that fails too the port stays selected at the default speed, with a warning. Esc
// during the probe ends the whole attempt at once ("Подключение к устройству отменено"):
// no other speed, no selection. A dropped selection leaves the connection item with "...".
void select_port_number(int n);
// Opens the port of link_port_number at link_baud; mode 0 open only, 1 probe and log each
// attempt, 2 probe quietly. Returns 0 panel connected, 1 modem found, 3 nothing found or
// aborted, -1 the port did not open.
int connect_link(int mode);
// Tells a panel from a modem. Returns 2 panel answered, 1 GSM modem ready, 0 modem present
// but not usable, -1 nothing answered, -19 Esc.
int probe_link(bool log, int *major);
// The panel's serial number (link_hooks.serial_number; "" none). A panel that refuses it for
// the password gets the password step first; a panel of another generation (major) is refused
// anyway and is not asked for one.
std::string panel_serial_number(int major);
// Logs "Серийный номер: %s" when the panel has one.
void log_serial_number(int major);
// The message box of a panel of another firmware generation: " Внимание! " "Для работы с этой
// версией прошивки используйте", "        только конфигуратор версии %d !!!" ...
void firmware_version_message(int major);
// The number after "V." in a model text (0 when none).
int firmware_version_of(const std::string &model);
// The message box of the connection (the shell gives the toolkit's; without one the lines go
// into the protocol).
void link_set_message_box(void (*box)(const char *title, const std::vector<std::string> &lines));
