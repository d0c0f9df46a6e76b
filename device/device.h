#pragma once
// Writing the configuration into the panel, reading it back, and the single device
// commands of the device menu.
//
// Every command checks that a link is chosen, runs through devXchange (protocol/exchange.h)
// and reports its own errors: the result is 0 (done) or 1 (failed, already reported) unless
// a function says otherwise. What needs the user (boxes, questions, forms, progress) goes
// through the hooks of device/device_ui.h.
#include <cstdint>
#include <string>
#include <vector>

#include "device/image.h"

// device_write's mode that only prepares the image (for the image file) and sends nothing.
constexpr int PREPARE_ONLY = 0x55AA55AA;

// Outcomes of the commands whose callers must tell a refusal from a failure (the jobs run
// from the command line); the menu items report them and go on.
constexpr int DEVICE_DONE = 0;
constexpr int DEVICE_REFUSED = 1; // the checks or the panel refused (a refusal, the password)
constexpr int DEVICE_FAILED = 2;  // the link, the panel's answers or a file failed
constexpr int STANDARD_SETTINGS_DAMAGED = 3; // the standard settings file cannot be read

// What the last device command that failed ran into: DEVICE_REFUSED when the panel refused
// it or refused the password, else DEVICE_FAILED.
int failure_outcome();

// The state of the device commands, in one record so that it is reset with one assignment
// (device_state = DeviceState{}); the names below refer into it.
struct DeviceState {
    // The bank that was active before the last successful write, or the active bank the
    // last signature or configuration read reported (-1 none). "Отменить записанную
    // конфигурацию" switches back to it.
    int previous_bank = -1;
    // The image prepared by the last device_write (prepare-only included).
    ConfigImage prepared_image;
    // The test-message warning was shown in this run (the write checks then keep quiet).
    bool test_period_warning_shown = false;
};
extern DeviceState device_state;
inline int &previous_bank = device_state.previous_bank;
inline ConfigImage &prepared_image = device_state.prepared_image;
inline bool &test_period_warning_shown = device_state.test_period_warning_shown;

// "Записать конфигурацию в устройство" (mode 1), or PREPARE_ONLY. Returns 0 (or the marker
// after a prepare-only run); the outcome has been reported. The model's delivery directions
// are restored whatever happens.
int device_write(int mode);
// The same with its outcome: DEVICE_DONE, DEVICE_REFUSED (the write checks, the panel, the
// password), DEVICE_FAILED (the link), or PREPARE_ONLY after a prepare-only run.
int write_configuration(int mode);

// "Прочитать конфигурацию из устройства": replaces the model by the panel's active
// configuration (a changed configuration first gets the save question). Returns 0, or 1 when
// the standard settings file is damaged. A read that fails or is cancelled leaves the model
// (file name and state included) as it was before.
int device_read();
// The same with its outcome: DEVICE_DONE, DEVICE_REFUSED, DEVICE_FAILED or
// STANDARD_SETTINGS_DAMAGED.
int read_configuration();

// The general settings of the active configuration alone (for the journal): fills general
// (352 bytes), the time of the last write and, when asked, the device number the panel
// identified itself with on the way. Returns 0 or 1 (reported).
int device_read_general(std::vector<uint8_t> &general, uint32_t &cfgwritetime,
                        int *device_number = nullptr);

// "Отменить записанную конфигурацию": switches the panel back to previous_bank.
int device_cancel_write(int value = 0);

// Set time: the local time, then the time-zone offset at 0x0014. Returns 0 or 1.
int device_set_time(int value = 0);
// Restart (32) or switch the accumulator off and stop (33). Returns 0 or 1.
int device_reset(int mode);

// Loop and tamper states, power sources, channel states, GSM level, temperature, raw
// partition states: each shows its view through the hooks until Esc.
int device_read_states(int value = 0);
int device_read_power(int value = 0);
int device_channel_states(int value = 0);
// "Каналы связи...": the submenu of the channel states and the GSM level (without a choice
// hook: the channel states).
int device_channels(int value = 0);
int device_gsm_level(int value = 0);
int device_temperature(int value = 0);
int device_partition_states(int value = 0);
// Reads a presented key. field_mode 0: the menu; 1: the key editor, which gets the code
// (or -1) as the result; *flags receives bit 0 of the fifth reply byte when given.
long device_read_key(int field_mode, int *flags = nullptr);
// "Записать ключи Шифрования".
int device_cipher_keys(int value = 0);
// "Записать серийный номер" (factory mode).
int device_serial_number(int value = 0);
// The serial number of the panel as text ("" when none, or on failure: *ok false).
std::string read_serial_number(bool *ok);
// The panel password the exchanges offer first: the configuration's own.
void sync_panel_password();

// "Оценка потребности в памяти" from the menu (figures logged).
int device_memory_estimate(int value = 0);
// The estimate itself: free bytes (may be negative) in *free_bytes. Returns 0, or 1 when
// the information block could not be read (reported).
int memory_estimate(int *free_bytes, bool log_figures);

// The configuration image file: prepares the image and writes it (through the save dialog
// hook). Returns 0 or 1.
int device_image_file(int value = 0);
// Writes the prepared image (after device_write(PREPARE_ONLY)) into the file name, ".cfg"
// added when the name has none, with the time of this write and the writing mark. Returns 0,
// or DEVICE_FAILED when the file cannot be written (reported).
int write_image_file(std::string name);
// The file bytes of an image (sections with their lengths and CRCs).
std::vector<uint8_t> image_file_bytes(const ConfigImage &img);
// The proposed file name: "k480_%04X.cfg" for a hexadecimal device number, else "k480_%04d.cfg".
std::string image_file_name();

// Pure helpers of the commands (tested from tables).
// One record of the loop-state view (the type names come from loop-types-desc). state_col,
// when given, receives the column where the state text starts (-1: a loop without one).
std::string loop_state_line(const uint8_t record[6], bool two_columns, int *state_col = nullptr);
// The power line from the 7-byte reply; "" when the reply is not 7 bytes.
std::vector<std::string> power_lines(const uint8_t *reply, size_t length);
// The GSM level line "%4d дБ  %s" with its bar, or "не определен   ".
std::string gsm_level_text(int value);
// EAN-13 check digit of 12 digits.
int serial_check_digit(const std::string &digits12);
