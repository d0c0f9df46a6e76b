#pragma once
// The frame exchange with the panel: one request, at most one reply.
//
// putBlock2Com sends a request over link_transport() (on a direct line after purging and
// waiting for the panel's invite), GetReply takes the reply apart with the frame receiver
// and copies its payload into the caller's buffer, devXchange runs one device command end
// to end: link checks, the lazy GSM call, the password step, the command itself and its
// repetition after a refusal. Results are the XCHG_* codes of protocol/commands.h.
//
// Command bodies that do more than "send the buffer, return the reply" are registered by
// the modules that own them (devxchange_set_body); the rest go through the plain body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/commands.h"

// The state of the exchanges, in one record so that it is reset with one assignment
// (exchange_state = ExchangeState{}); the names below refer into it.
struct ExchangeState {
    // Set when the panel accepted a password (or was found in its loader); cleared by a new
    // connection, the restart command, a status with bit 0, and refusals for the password.
    bool password_accepted = false;
    // Set with password_accepted when the loader prompt was seen instead of a password reply.
    bool loader_detected = false;
    // The panel password the configuration gives (CP866, at most 8 characters); the model
    // sets it, the default is the shipped factory setting.
    std::string configured_password = "70968";
    // A password given for the panel outside the configuration (a job's password file or
    // setting): offered first instead of configured_password when not empty.
    std::string given_password;
    // Bytes received outside frames by the last GetReply (at most NOISE_MAX), kept until the
    // next one.
    std::string noise_buffer;
    // Reason byte of the last refusal (0x43) a routine saw: REFUSE_PASSWORD, REFUSE_ARMED, or
    // -1 for none since the last devXchange started.
    int last_refusal_reason = -1;
    // The last refusal has been told to the user by the routine that saw it.
    bool refusal_reported = false;
    // The last password step ended because the user cancelled it (Esc in its window or
    // while it waited); cleared by the next step and by every devXchange.
    bool password_cancelled = false;
    // The last password step ended because the panel refused the password and no other one
    // was given (no window, or the window had no other answer); cleared by the next step
    // and by every devXchange.
    bool password_refused = false;
    // Copy of the active configuration's directory (header bytes 0..35 and the CRC).
    uint8_t nv_directory[NV_DIRECTORY_SIZE] = {};
    // Active configuration bank from the last signature read (0/1, -1 unknown).
    int active_bank = -1;
    // The waits of the exchanges (the invite, the replies, the pause before a retry) in per
    // cent of the panel's values: 100 in the program; tests against a silent panel shrink them.
    int timeout_percent = 100;
    // Replies awaited so far, and the status byte the panel gave in reply number
    // status_exchange (0: none), so that a status that was just asked is not asked again.
    unsigned long exchanges = 0;
    unsigned long status_exchange = 0;
    uint8_t status_byte = 0;
};
extern ExchangeState exchange_state;
inline bool &password_accepted = exchange_state.password_accepted;
inline bool &loader_detected = exchange_state.loader_detected;
inline std::string &configured_password = exchange_state.configured_password;
inline std::string &noise_buffer = exchange_state.noise_buffer;
inline int &last_refusal_reason = exchange_state.last_refusal_reason;
inline bool &refusal_reported = exchange_state.refusal_reported;
inline bool &password_cancelled = exchange_state.password_cancelled;
inline uint8_t (&nv_directory)[NV_DIRECTORY_SIZE] = exchange_state.nv_directory;
inline int &active_bank = exchange_state.active_bank;

// A wait of the exchanges in milliseconds, scaled by exchange_state.timeout_percent (at least 1).
int xchg_ms(int ms);

// Where the exchange dumps go: error_log_write of the work log by default (nullptr: nowhere).
void protocol_set_error_log_writer(void (*writer)(const char *text));
// Reports a failure the user must see (default: a line in the protocol window with the
// error attribute; the shell may show a message box instead).
void protocol_set_reporter(void (*reporter)(const char *text));
void protocol_report(const char *text);
// "Ошибка обмена или долго нет ответа от устройства".
void report_exchange_error();
// The password window: fills the typed password (CP866) and returns 0, or 27 when the
// user cancels. hint, when not nullptr, is shown on the message line (the password typed
// before was wrong). The shell gives its password window; without one (nullptr, the
// default) the step has no window, so that a wrong password fails cleanly.
void protocol_set_password_prompt(int (*prompt)(std::string &typed, const char *hint));
// Runs the password window. Returns 0 with typed filled, 27 when the user cancelled, or -1
// when there is no window (or a prompt without a screen has no other password: it returns -1).
int ask_password(std::string &typed, const char *hint = nullptr);

// Time-outs on a modem line or the server link replace the fixed ones of block transfers.
bool link_is_remote();
int modem_timeout();

// 1 invite seen (or -noinvite), 0 not seen within 2500 ms, XCHG_ESC when Esc was pressed.
int wait_invite(bool log);
// Sends a request. Returns 0; -1 when the invite did not come; XCHG_ESC; or the transport's
// error (LINK_TIMEOUT for a stalled line). A command above 0xFD stops the program.
int putBlock2Com(int command, std::span<const uint8_t> data,
                 std::optional<uint16_t> address = std::nullopt);
// Waits up to timeout_ms for a reply with the code expected (0: any; a refusal 0x43 always
// passes). On 0 the payload is in buffer[0..length) and code holds the reply code. A
// payload longer than buffer is not copied: it is logged as a reply of the wrong size and
// the result is XCHG_BAD_FRAME (length then tells its size). Returns a XCHG_* code or a
// transport error.
int GetReply(int timeout_ms, int &code, int expected, std::span<uint8_t> buffer, size_t &length);
// One request and its reply: putBlock2Com, then GetReply; the busy indicator turns one
// step (whoever ends the exchange puts the corner back). A request that could not be sent
// gives XCHG_TIMEOUT (no invite) or the transport's error without waiting.
int exchange_once(int command, std::span<const uint8_t> data, std::optional<uint16_t> address,
                  int timeout_ms, std::span<uint8_t> reply, int &code, size_t &length);
// 0, or XCHG_LINK_LOST (a modem call whose carrier dropped, or whose modem said "NO CARRIER"
// outside the frames, is hung up; logged unless quiet).
int link_lost_check(bool quiet);
// Between attempts: 100 ms pause, then the link's input and output are dropped.
void retry_pause();

// A device command's body: sends and receives what the command needs. buffer holds the
// request data (*length bytes) and receives the reply (*length set). Returns 0, 1 (failed,
// reported), XCHG_REFUSED (refused: devXchange runs the password step and repeats, unless
// the refusal said partitions are armed), or a code passed through.
using DevCommandFn = int (*)(int command, int argument, std::span<uint8_t> buffer, size_t *length);
// Registers (nullptr: removes) the body of a command.
void devxchange_set_body(int command, DevCommandFn body);
// True for commands that run the password step first.
bool command_needs_password(int command);
// Reply time-out of a command (fixed, or the modem time-out on remote links).
int command_timeout_ms(int command, size_t data_length);
// Runs one device command end to end. Returns 0 success, 1 failure already reported, -1 no
// port, or a code passed through (XCHG_ESC).
int devXchange(int command, int argument, std::span<uint8_t> buffer, size_t *length);

// The identity request (0x38), up to 3 attempts like the block transfers. buffer receives
// the reply, NUL-terminated (the model text starts at offset 4). Returns the firmware
// generation (flags byte bits 0..6), -1 (reported), or XCHG_LINK_LOST.
int identify_device(std::span<uint8_t> buffer, int *device_number);
// The model text of an identity reply (offset 4 up to its NUL or the end), CP1251 taken to
// CP866, control bytes shown as '.', at most 255 characters.
std::string identity_model_text(std::span<const uint8_t> reply);
// A panel text as CP866 for messages: at most max bytes, up to the first NUL, CP1251
// converted, control bytes shown as '.'.
std::string panel_text(std::span<const uint8_t> bytes, size_t max);

// The dump of a request for the error log without its secrets: the data of the password
// command and of the cipher keys is left out ("" ), the password and SIM PIN bytes of the
// general settings and the bytes of the secret ranges in a store write are shown as '*'. ""
// for no data. (Replies of store and processor memory reads and of the key read are never
// dumped byte by byte, only their size.)
std::string exchange_dump(int command, std::optional<uint16_t> address,
                          std::span<const uint8_t> data);

// Store bytes that a configuration being written holds as secrets where only the writer
// knows them (key codes, the texts of access point users and passwords): store writes into
// them are dumped as '*'. The writer sets them before the write and clears them (an empty
// list) after it.
struct StoreRange {
    uint16_t address;
    uint16_t length;
};
void exchange_set_secret_ranges(std::vector<StoreRange> ranges);
