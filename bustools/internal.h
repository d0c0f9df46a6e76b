#pragma once
// Inside the bus tools: the bus request, the key waits, the shared texts and the small
// windows that several tools use.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bustools/bustools.h"

// The colours of the tools.
constexpr int BUS_ATTR_MAIN = 0x17;
constexpr int BUS_ATTR_SELECTED = 0x70;
constexpr int BUS_ATTR_ERROR = 0x74; // fields in the error colour
constexpr int BUS_ATTR_TITLE = 15;
// The bus request's transport failure (an exchange error; the view may try once more).
constexpr int BUS_TRANSPORT_ERROR = 4096;

// One bus request (command 0x06: sub-command, two parameters, device) through devXchange.
// reply, when given, receives the reply data (at most 120 bytes). Clears and sets
// bus_tools.done. Returns 0, or a nonzero result already reported (BUS_TRANSPORT_ERROR for an
// exchange that failed, the error byte 0x80 + n, 67, -1 without a port, ...).
int bus_request(uint8_t sub, uint8_t p1, uint8_t p2, uint8_t device,
                std::vector<uint8_t> *reply = nullptr);
// A command to the panel without the bus (0x2A, 0x3E) through devXchange. Returns 0 with the
// reply, or nonzero (reported).
int panel_query(int command, const std::vector<uint8_t> &data, std::vector<uint8_t> &reply);
// "%3d: %s" of a class: its name from classtypes-desc, or "Tип %02X?" (Latin 'T').
std::string bus_class_text(int cls);
// The name of a class, or "???" when it has none.
std::string bus_class_name(int cls);
// "Запросить версию прошивки".
int bus_version(int device);
// False (logged) when no connection is selected.
bool bus_port_chosen();

// A key within ms milliseconds (0 none), through the hook or the keyboard.
int bus_wait_key(int ms);
// True when a key waits and it is Esc (the key is taken; another key is left).
bool bus_esc_waiting();

// A form window (outer rectangle, single or double border, title, footer) made current and
// shown; its attribute is attr. Returns the handle or -1.
int bus_form(int top, int left, int bottom, int right, const char *border, int border_attr,
             const char *title, int title_attr, const char *footer, int attr);
// Hides and closes a form window and selects prev.
void bus_form_close(int window, int prev);
// A label at (row, col) and an integer field right after it in the current window.
void bus_int_field(int row, int col, const char *label, int *value, const char *picture,
                   const char *help);
// Reads the current window's fields until Esc (false) or F10 with accept() true; accept may
// tell the user why not, the fields are then read on.
bool bus_read_form(const std::function<bool()> &accept);
// A dialog of one number (picture "999", fields in the error colour) whose F10 takes the
// number when problem() gives no message (a message is shown in a " Ошибка! " box and the
// number is read again). Returns the number, or -1 when cancelled.
int bus_number_dialog(int top, int left, int bottom, int right, const char *title,
                      const char *label, const char *help,
                      const std::function<std::string(int)> &problem);
// A message box " Ошибка! " with the lines.
void bus_error_box(const std::vector<std::string> &lines);

// One block of a memory dump (command 0x37 processor memory, 0x02 the store): up to 3
// attempts. Returns 0 with the bytes in out, or -1.
int dump_block(uint32_t address, uint32_t length, int command, std::vector<uint8_t> &out);

// The tool menus of the device kinds (survey line text); 0 when done.
int bus_device_menu(const SurveyLine &line);
// A new pop-up menu: current, main colour, single border, Esc and Ctrl-C end it.
int bus_new_menu(const char *title);
// Adds a menu item with an action and a value (help may be nullptr).
int bus_add_item(const char *text, int (*action)(int), int value, const char *help = nullptr);
// Adds a skipped line.
void bus_add_line(const char *text);
