#pragma once
// Block transfers of the panel's store, the profile switch, the password step, the check
// of the active configuration, the armed-partition check and the bus controller request.
//
// Every routine retries a failed exchange (3 attempts, 100 ms apart, the link purged
// between them), never retries a lost link or a refusal, and reports its own failure.
// Results: 0 success, XCHG_REFUSED (67) when the panel refused (password_accepted is then
// cleared unless the refusal said partitions are armed), 1 failed after retries
// (reported), XCHG_ESC, XCHG_LINK_LOST, or as each routine says.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/exchange.h"

// One request with data and an empty reply, up to 3 attempts; time-out base_timeout +
// length (remote links: modem time-out + 2 x length). Returns 0, 67, XCHG_ESC,
// XCHG_LINK_LOST, or the last error.
int send_part(int command, std::span<const uint8_t> data, std::optional<uint16_t> address,
              int base_timeout_ms);
// send_part without an address whose reply payload (a status the caller judges) goes to
// answer. Results as send_part.
int send_part_reply(int command, std::span<const uint8_t> data, int base_timeout_ms,
                    std::vector<uint8_t> &answer);
// Writes data into the store from start on (command 0x03) in pieces of 256 bytes.
// Returns the first non-zero result of send_part, else 0.
int send_multi_part(std::span<const uint8_t> data, uint16_t start);
// Reads length bytes from start on with command (0x02 or 0x04) in pieces of at most 256;
// buffer must hold length bytes. Returns 0, 67, 1 (reported), XCHG_ESC or XCHG_LINK_LOST.
// A length of 0 sends nothing and returns 0. A length that does not fit buffer, or
// passes the end of the store, is refused with 1.
int recv_part(int command, std::span<uint8_t> buffer, size_t length, uint16_t start);
// The range of the next recv_dump.
void set_dump_range(uint16_t start, size_t length);
// Reads the dump range with command 0x02 straight into buffer. Results as recv_part.
int recv_dump(std::span<uint8_t> buffer);
// Makes bank the active configuration (command 0x05). Returns 0, 67, 1 (reported), or
// XCHG_LINK_LOST / XCHG_ESC.
int SetProfile(int bank);
// The password step. Returns 0 password accepted (or the loader found), 27 cancelled or
// failed (reported); password_cancelled tells that the user cancelled it. After a typed
// password the panel refused, the window opens again with "Неверный пароль".
int open_password();
// Reads the signature. Returns the active bank 0/1; 67 refused; -1 exchange error
// (reported); -2 no configuration (logged).
int read_signature();
// Reads the header of bank into nv_directory. Returns 0, 67, -1 (reported).
int read_active_header(int bank);
// Signature and header with the password step on refusals. Returns the active bank, or
// -1 (reported).
int check_active_config();
// Before writing the configuration or the firmware: 0 may go on, 1 partitions armed
// (reported), 2 no answer (reported). Only on a direct serial line outside factory mode.
int check_not_armed();
// Request of a bus controller (command 0x06): request[0] is the sub-command. The reply data
// (from reply byte 1, at most 120 bytes and at most reply.size()) goes to reply with its
// length in *out_length. Returns 0, 67, 4096 exchange error, 256 unknown answer, or the
// error byte 0x80 + n (reported; numbers without a text of their own by their number).
int bus_controller_request(const uint8_t request[4], std::span<uint8_t> reply, size_t *out_length);
