/*
 * Carries block transfers and single commands between the program and the panel over the link:
 * memory reads and writes split into BLOCK_PIECE pieces, profile switching, the password step,
 * configuration checks, the armed check and bus controller requests. Every exchange goes through
 * exchange_once, usually with up to three attempts separated by retry_pause; a lost link or Esc
 * ends a loop at once. A refusal reply ends the attempts with XCHG_REFUSED and, depending on the
 * command, clears password_accepted, which open_password sets again. The public send, receive,
 * profile, armed-check and bus functions call busy_indicator_end once their attempts are over, so
 * the internal attempt helpers leave it alone. check_active_config chains read_signature,
 * read_active_header and open_password, passing again after a refusal.
 */
#include "protocol/blocks.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/codepage.h"
#include "protocol/frame.h"
#include "base/options.h"
#include "base/log.h"

namespace {

// The range recv_dump reads, set by set_dump_range and kept until it is set again.
uint16_t dump_start = 0;
size_t dump_length = 0;

// Bytes that arrived outside the frame, as text, with expert_level 1 or more.
void log_noise() {
    // Logged only when noise_buffer holds more than one byte, shown through panel_text and cut at
    // NOISE_MAX.
    if (expert_level >= 1 && noise_buffer.size() > 1)
        log_line(ATTR_ERROR, "%s",
                 panel_text({(const uint8_t *)noise_buffer.data(), noise_buffer.size()}, NOISE_MAX)
                     .c_str());
}

// Silent below expert_level 2; a time-out goes through log_timed, every other error through
// log_line.
void log_retry(int rc) {
    if (expert_level < 2) return;
    if (rc == XCHG_BAD_FRAME)
        log_line(ATTR_ERROR, "Ошибка КС");
    else if (rc == XCHG_TIMEOUT)
        log_timed(ATTR_ERROR, "Таймаут. Повтор передачи");
    else
        log_line(ATTR_ERROR, "Ошибка %d. Повтор передачи", rc);
}

// Reads length bytes from start into dest in pieces. Returns as recv_part.
int recv_pieces(int command, uint8_t *dest, size_t length, uint16_t start) {
    // Each piece is received here first and copied to its place in dest only when its code and
    // length check out.
    uint8_t reply[REPLY_MAX_STORED];
    for (size_t offset = 0; offset < length;) {
        size_t piece = length - offset < BLOCK_PIECE ? length - offset : BLOCK_PIECE;
        // The address is cut to 16 bits; recv_part and recv_dump check start + length against
        // STORE_SIZE before calling.
        uint16_t at = (uint16_t)(start + offset);
        // The request is the piece's address, then its length, each little-endian (low byte
        // first).
        const uint8_t request[4] = {(uint8_t)(at & 0xFF), (uint8_t)(at >> 8),
                                    (uint8_t)(piece & 0xFF), (uint8_t)(piece >> 8)};
        // A remote link waits the modem time-out instead of TIMEOUT_BLOCK, as link_timeout does.
        int timeout = link_is_remote() ? modem_timeout() : TIMEOUT_BLOCK;
        bool done = false;
        for (int attempt = 0; attempt < 3 && !done; attempt++) {
            if (attempt) retry_pause();
            // A nonzero result from link_lost_check ends the whole read with that value.
            if (int lost = link_lost_check(false)) return lost;
            int code = 0;
            size_t got = 0;
            int rc = exchange_once(command, request, std::nullopt, timeout, reply, code, got);
            // A lost link and Esc end the whole transfer; any other error retries only this piece.
            if (rc == XCHG_LINK_LOST || rc == XCHG_ESC) return rc;
            if (rc) {
                log_retry(rc);
                continue;
            }
            if (code == REPLY_REFUSED) {
                // A refusal that carries no reason byte counts as a password refusal.
                last_refusal_reason = got ? reply[0] : REFUSE_PASSWORD;
                password_accepted = false;
                return XCHG_REFUSED;
            }
            // A piece is accepted only when the reply echoes the command and carries exactly the
            // asked length; anything else is logged and tried again.
            if (code == command && got == piece) {
                memcpy(dest + offset, reply, piece);
                done = true;
            } else {
                log_line(ATTR_ERROR, "Команда %02X ответ %02X принял %u ожидаю %u байт",
                         (unsigned)command, (unsigned)code, (unsigned)got, (unsigned)piece);
            }
        }
        // After three failed attempts on one piece the whole read gives 1, and dest may already
        // hold the earlier pieces.
        if (!done) {
            report_exchange_error();
            return 1;
        }
        offset += piece;
    }
    return 0;
}

// Commands on a remote link wait the modem time-out instead of fixed_ms.
int link_timeout(int fixed_ms) {
    return link_is_remote() ? modem_timeout() : fixed_ms;
}

// Up to 3 exchanges of a command without data, fixed_ms each, the busy indicator and a
// purge between them. Returns 0 with the reply, or the last error.
int ask_three_times(int command, int fixed_ms, std::span<uint8_t> reply, size_t &got) {
    int rc = XCHG_TIMEOUT;
    for (int attempt = 0; attempt < 3; attempt++) {
        if (attempt) retry_pause();
        int code = 0;
        rc = exchange_once(command, {}, std::nullopt, link_timeout(fixed_ms), reply, code, got);
        if (rc == XCHG_LINK_LOST || rc == XCHG_ESC) return rc;
        // A reply with another code, such as a refusal, counts as a bad frame, so the next attempt
        // runs and XCHG_BAD_FRAME is returned if all three end that way.
        if (rc == 0 && code == command) return 0;
        if (rc == 0) rc = XCHG_BAD_FRAME; // a refusal of a command that needs none
    }
    return rc;
}

} // namespace

// The attempts of send_part; the public function puts the busy corner back afterwards.
static int send_part_attempts(int command, std::span<const uint8_t> data,
                              std::optional<uint16_t> address, int base_timeout_ms,
                              std::vector<uint8_t> *answer = nullptr) {
    trace_point("send_part", command);
    // The time-out grows with the data. Example: a local base of 500 ms with 64 bytes gives 564
    // ms; on a remote link a modem time-out of 3000 ms gives 3128 ms.
    int timeout = link_is_remote() ? modem_timeout() + 2 * (int)data.size()
                                   : base_timeout_ms + (int)data.size();
    uint8_t reply[REPLY_MAX_STORED];
    int rc = 0;
    for (int attempt = 0; attempt < 3; attempt++) {
        if (attempt) retry_pause();
        if (int lost = link_lost_check(false)) {
            trace_point("send_part end err", lost);
            return lost;
        }
        int code = 0;
        size_t got = 0;
        rc = exchange_once(command, data, address, timeout, reply, code, got);
        // A lost link returns before log_noise, so noise is logged after every other kind of
        // exchange.
        if (rc == XCHG_LINK_LOST) {
            trace_point("send_part end err", rc);
            return rc;
        }
        log_noise();
        if (rc == XCHG_ESC) {
            trace_point("send_part end err", rc);
            return rc;
        }
        if (rc == 0 && code == command) {
            if (answer) answer->assign(reply, reply + got);
            trace_point("send_part end", 0);
            return 0;
        }
        if (rc == 0 && code == REPLY_REFUSED) {
            int reason = got ? reply[0] : REFUSE_PASSWORD;
            last_refusal_reason = reason;
            // A refusal of a command without data always clears password_accepted; one with data
            // clears it only when the reason is the password.
            if (data.empty() || reason == REFUSE_PASSWORD) password_accepted = false;
            // An armed refusal of a data command is logged here and marked in refusal_reported.
            if (!data.empty() && reason == REFUSE_ARMED) {
                log_line(ATTR_ERROR, "Запрещено! Вначале нужно снять с охраны!");
                refusal_reported = true;
            }
            trace_point("send_part end err", XCHG_REFUSED);
            return XCHG_REFUSED;
        }
        // Any other reply code counts as a bad frame, both in the retry log and as the result
        // after the third attempt.
        if (rc == 0) rc = XCHG_BAD_FRAME;
        log_retry(rc);
    }
    if (expert_level >= 2) log_line(ATTR_ERROR, "Ошибка передачи");
    trace_point("send_part end err", rc);
    return rc;
}

int send_part(int command, std::span<const uint8_t> data, std::optional<uint16_t> address,
              int base_timeout_ms) {
    // busy_indicator_end runs whatever send_part_attempts returned.
    int rc = send_part_attempts(command, data, address, base_timeout_ms);
    busy_indicator_end();
    return rc;
}

int send_part_reply(int command, std::span<const uint8_t> data, int base_timeout_ms,
                    std::vector<uint8_t> &answer) {
    // Cleared first, so a failure leaves answer empty; it is filled with the reply only on
    // success.
    answer.clear();
    int rc = send_part_attempts(command, data, std::nullopt, base_timeout_ms, &answer);
    busy_indicator_end();
    return rc;
}

// Writes data with CMD_WRITE_MEMORY to consecutive addresses from start, one BLOCK_PIECE at a
// time, and stops at the first piece that fails.
int send_multi_part(std::span<const uint8_t> data, uint16_t start) {
    trace_point("send_multi_part", (int)data.size());
    int rc = 0;
    // Kept 32 bits wide so address + piece can pass 0xFFFF and still be compared with STORE_SIZE
    // instead of wrapping.
    uint32_t address = start;
    for (size_t offset = 0; offset < data.size() && rc == 0; offset += BLOCK_PIECE) {
        size_t piece = data.size() - offset < BLOCK_PIECE ? data.size() - offset : BLOCK_PIECE;
        // Checked piece by piece, so the pieces before an out-of-range one are already written
        // when 1 is returned.
        if (address + piece > STORE_SIZE) {
            log_line(ATTR_ERROR, "Ошибка программы: адрес %X", (unsigned)address);
            rc = 1;
            break;
        }
        rc = send_part_attempts(CMD_WRITE_MEMORY, data.subspan(offset, piece), (uint16_t)address,
                                TIMEOUT_BLOCK);
        address += (uint32_t)piece;
    }
    busy_indicator_end();
    trace_point("send_multi_part end", rc);
    return rc;
}

int recv_part(int command, std::span<uint8_t> buffer, size_t length, uint16_t start) {
    trace_point("recv_part", command);
    // A zero length succeeds without any exchange.
    if (length == 0) {
        trace_point("recv_part end", 0);
        return 0;
    }
    // The buffer must hold length bytes and the range must end within STORE_SIZE, or the call
    // fails with 1 before anything is sent.
    if (length > buffer.size() || start + length > STORE_SIZE) {
        log_line(ATTR_ERROR, "Ошибка программы: recv_part %X %u", (unsigned)start,
                 (unsigned)length);
        trace_point("recv_part end err", 1);
        return 1;
    }
    // Pieces gather in a separate buffer, so the caller's buffer changes only when the whole read
    // succeeds.
    std::vector<uint8_t> assembly(length);
    int rc = recv_pieces(command, assembly.data(), length, start);
    busy_indicator_end();
    if (rc) {
        trace_point("recv_part end err", rc);
        return rc;
    }
    memcpy(buffer.data(), assembly.data(), length);
    trace_point("recv_part end", 0);
    return 0;
}

void set_dump_range(uint16_t start, size_t length) {
    dump_start = start;
    dump_length = length;
}

// Reads straight into the caller's buffer, unlike recv_part, so a failed dump can leave it partly
// filled.
int recv_dump(std::span<uint8_t> buffer) {
    trace_point("recv_dump", dump_start);
    if (dump_length > buffer.size() || dump_start + dump_length > STORE_SIZE) {
        log_line(ATTR_ERROR, "Ошибка программы: recv_dump %X %u", (unsigned)dump_start,
                 (unsigned)dump_length);
        trace_point("recv_part end err", 1);
        return 1;
    }
    int rc = recv_pieces(CMD_READ_MEMORY, buffer.data(), dump_length, dump_start);
    busy_indicator_end();
    trace_point(rc ? "recv_part end err" : "recv_dump end", rc);
    return rc;
}

static int set_profile_attempts(int bank);

int SetProfile(int bank) {
    int rc = set_profile_attempts(bank);
    busy_indicator_end();
    return rc;
}

// Any error or unexpected reply code other than a lost link, Esc or a refusal just retries; after
// three tries report_exchange_error runs and 1 is returned.
static int set_profile_attempts(int bank) {
    trace_point("SetProfile", bank);
    // The single data byte is the bank number, cut to 8 bits.
    const uint8_t data[1] = {(uint8_t)bank};
    uint8_t reply[REPLY_MAX_STORED];
    for (int attempt = 0; attempt < 3; attempt++) {
        if (attempt) retry_pause();
        int code = 0;
        size_t got = 0;
        int rc = exchange_once(CMD_SET_PROFILE, data, std::nullopt, link_timeout(TIMEOUT_PROFILE),
                               reply, code, got);
        if (rc == XCHG_LINK_LOST || rc == XCHG_ESC) {
            trace_point("SetProfile end 1", rc);
            return rc;
        }
        if (rc == 0 && code == CMD_SET_PROFILE) {
            trace_point("SetProfile end 0", 0);
            return 0;
        }
        if (rc == 0 && code == REPLY_REFUSED) {
            last_refusal_reason = got ? reply[0] : REFUSE_PASSWORD;
            password_accepted = false;
            trace_point("SetProfile end 1", XCHG_REFUSED);
            return XCHG_REFUSED;
        }
    }
    report_exchange_error();
    trace_point("SetProfile end 1", 1);
    return 1;
}

// Looks for the loader's prompt in the bytes received outside frames.
static bool loader_prompt_seen() {
    // Matches LOADER_PROMPT anywhere in noise_buffer, the bytes that came outside frames.
    return noise_buffer.find(LOADER_PROMPT) != std::string::npos;
}

// Returns 0 when the password is, or already was, accepted, else 27 (Esc, lost link, failed
// exchange or declined entry); password_cancelled and exchange_state.password_refused tell those
// cases apart.
int open_password() {
    uint8_t reply[REPLY_MAX_STORED];
    int code = 0;
    size_t got = 0;
    password_cancelled = false;
    exchange_state.password_refused = false;
    // This status decides whether a password is needed, and its byte is kept for
    // check_not_armed_steps.
    int rc = exchange_once(CMD_STATUS, {}, std::nullopt, TIMEOUT_STATUS, reply, code, got);
    if (rc == XCHG_ESC || rc == XCHG_LINK_LOST) { // Esc ends the step at once
        password_cancelled = rc == XCHG_ESC;
        return 27;
    }
    // A failed status, or one with STATUS_PASSWORD_NEEDED, forces the password exchange even when
    // a password was accepted before.
    if (rc || code != CMD_STATUS || got < 1 || (reply[0] & STATUS_PASSWORD_NEEDED))
        password_accepted = false;
    if (rc == 0 && code == CMD_STATUS && got >= 1) {
        // Records which exchange gave this status, so check_not_armed_steps can reuse it while no
        // other exchange has followed.
        exchange_state.status_exchange = exchange_state.exchanges;
        exchange_state.status_byte = reply[0];
    }
    if (password_accepted) return 0;

    // A password given for this session takes precedence over the configured one; either is cut to
    // 31 bytes.
    const std::string &first =
        exchange_state.given_password.empty() ? configured_password : exchange_state.given_password;
    std::string candidate = first.substr(0, 31);
    bool typed_before = false; // the candidate is one the user typed
    for (;;) {
        std::vector<uint8_t> data(candidate.begin(), candidate.end());
        // Sent zero-terminated, so a 31-byte candidate makes 32 data bytes.
        data.push_back(0);
        rc = exchange_once(CMD_PASSWORD, data, std::nullopt, TIMEOUT_PASSWORD, reply, code, got);
        if (rc == XCHG_ESC || rc == XCHG_LINK_LOST) {
            std::fill(data.begin(), data.end(), 0);
            password_cancelled = rc == XCHG_ESC;
            return 27;
        }
        if (rc) {
            // Checked before the repeat and again after it, so a loader prompt seen in either
            // round counts.
            bool loader = loader_prompt_seen();
            if (!link_is_server()) {
                // The loader sends no invite: the password once more, straight away.
                std::vector<uint8_t> frame = frame_build(CMD_PASSWORD, data);
                // The repeat is written straight to the transport and its reply read with
                // GetReply, outside exchange_once and its attempts.
                link_transport().write(frame, -1);
                rc = GetReply(TIMEOUT_PASSWORD, code, CMD_PASSWORD, reply, got);
                loader = loader || loader_prompt_seen();
            }
            std::fill(data.begin(), data.end(), 0);
            if (rc) {
                // When even the repeat fails but the loader prompt was seen, the step counts as
                // passed and loader_detected is set.
                if (loader) {
                    password_accepted = true;
                    loader_detected = true;
                    return 0;
                }
                report_exchange_error();
                return 27;
            }
        }
        std::fill(data.begin(), data.end(), 0);
        // The panel accepts by echoing CMD_PASSWORD with a nonzero first byte; any other reply
        // means a wrong password.
        if (code == CMD_PASSWORD && got >= 1 && reply[0] != 0) {
            password_accepted = true;
            return 0;
        }
        // Wrong password: ask the user for one (telling that the one typed was wrong).
        std::string typed;
        // The wrong-password text appears only after a password the user typed has failed, not
        // after the given or configured one.
        int asked = ask_password(typed, typed_before ? "Неверный пароль" : nullptr);
        if (asked != 0) {
            std::fill(candidate.begin(), candidate.end(), 0);
            password_cancelled = asked == 27;
            // 27 from ask_password marks a cancel; any other nonzero answer marks the password as
            // refused.
            exchange_state.password_refused = asked != 27;
            return 27;
        }
        typed_before = true;
        // Trailing spaces are dropped before the typed text is cut to 31 bytes; the copies are
        // wiped after use.
        while (!typed.empty() && typed.back() == ' ')
            typed.pop_back();
        std::fill(candidate.begin(), candidate.end(), 0);
        candidate = typed.substr(0, 31);
        std::fill(typed.begin(), typed.end(), 0);
    }
}

// Returns the active bank (0 or 1), XCHG_REFUSED, -1 when the read fails, or -2 when the signature
// does not match.
int read_signature() {
    uint8_t sig[SIGNATURE_SIZE] = {};
    int rc = recv_part(CMD_READ_SIGNATURE, sig, SIGNATURE_SIZE, ADDR_SIGNATURE);
    if (rc == XCHG_REFUSED) {
        password_accepted = false;
        return XCHG_REFUSED;
    }
    if (rc) {
        busy_indicator_end();
        // A result of 1 was already reported by the piece loop, and a lost link or Esc needs no
        // report.
        if (rc != 1 && rc != XCHG_LINK_LOST && rc != XCHG_ESC) report_exchange_error();
        return -1;
    }
    // A match is the three bytes 'f', 'c', 'N'; the low bit of the fourth byte gives the active
    // bank.
    if (sig[0] == 'f' && sig[1] == 'c' && sig[2] == 'N') {
        active_bank = sig[3] & 1;
        return active_bank;
    }
    // Setting 0x30 shows a small fourth byte as a digit, e.g. 0x01 becomes '1'.
    sig[3] |= 0x30;
    for (uint8_t &b : sig)
        if (b == 0) b = '.'; // all four bytes are shown
    log_line(ATTR_ERROR, "В памяти устройства нет конфигурации <%s>",
             panel_text(sig, SIGNATURE_SIZE).c_str());
    return -2;
}

int read_active_header(int bank) {
    uint8_t header[HEADER_READ_SIZE] = {};
    int rc = recv_part(CMD_READ_MEMORY, header, HEADER_READ_SIZE, header_address(bank));
    if (rc == XCHG_REFUSED) {
        password_accepted = false;
        return XCHG_REFUSED;
    }
    if (rc) {
        if (rc != 1 && rc != XCHG_LINK_LOST && rc != XCHG_ESC) report_exchange_error();
        return -1;
    }
    // The covered length is bytes 4 and 5, little-endian; e.g. 0x20, 0x00 covers 32 bytes.
    unsigned covered = header[4] | header[5] << 8;
    // The covered length must take in at least its own field and the check sum.
    if (covered > HEADER_READ_SIZE || covered < 8 || crc16({header, covered}) != 0) {
        protocol_report("Нет или испорчена активная конфигурация");
        return -1;
    }
    // Only the first NV_DIRECTORY_SIZE bytes of the header are kept, in nv_directory.
    memcpy(nv_directory, header, NV_DIRECTORY_SIZE);
    return 0;
}

// Up to three passes: a refusal leads to open_password and another pass; any other failure returns
// -1 at once.
int check_active_config() {
    for (int pass = 0; pass < 3; pass++) {
        int bank = read_signature();
        int rc = bank;
        if (bank == 0 || bank == 1) {
            rc = read_active_header(bank);
            if (rc == 0) return bank;
            if (rc < 0) return -1;
        }
        // Also ends on read_signature's -1 and -2, since only a refusal is worth asking for the
        // password.
        if (rc != XCHG_REFUSED) return -1;
        if (open_password() != 0) {
            log_line(ATTR_ERROR, "Ошибочный пароль");
            return -1;
        }
    }
    // Reached only when all three passes were refused and each password step passed.
    protocol_report("Не выполнено!");
    return -1;
}

static int check_not_armed_steps();

int check_not_armed() {
    int rc = check_not_armed_steps();
    busy_indicator_end();
    return rc;
}

// Returns 0 when changes are allowed, 1 when partitions are armed, 2 when the status or partition
// states cannot be read.
static int check_not_armed_steps() {
    // The check runs only on a direct local link with a port number of 1 or more and factory_level
    // 0; otherwise nothing blocks.
    if (link_is_server() || link_port_number < 1 || link_mode != LINK_MODE_DIRECT ||
        factory_level > 0)
        return 0;
    uint8_t reply[REPLY_MAX_STORED];
    size_t got = 0;
    int rc = 0;
    // Equal counters mean no exchange since the password step's status, saving a round trip; a
    // recorded value of 0 never counts.
    if (exchange_state.status_exchange != 0 &&
        exchange_state.status_exchange == exchange_state.exchanges) {
        // The status was the last exchange (the password step just asked for it).
        reply[0] = exchange_state.status_byte;
        got = 1;
    } else {
        rc = ask_three_times(CMD_STATUS, TIMEOUT_STATUS_ARMED_CHECK, reply, got);
    }
    if (rc != 0 || got < 1) {
        if (rc != XCHG_ESC) report_exchange_error(); // Esc: the user knows why it stopped
        return 2;
    }
    // Not armed: allowed without asking for the partition states.
    if (!(reply[0] & STATUS_ARMED)) return 0;
    rc = ask_three_times(CMD_PARTITION_STATES, TIMEOUT_PARTITIONS, reply, got);
    if (rc != 0) {
        if (rc != XCHG_ESC) report_exchange_error();
        return 2;
    }
    std::string list;
    // Only the first PARTITIONS_CHECKED bytes count; e.g. PARTITION_ARMED in bytes 0 and 2 gives
    // "1,3" once the last comma is dropped.
    for (size_t i = 0; i < got && i < (size_t)PARTITIONS_CHECKED; i++)
        if (reply[i] & PARTITION_ARMED) list += std::to_string(i + 1) + ",";
    if (list.empty()) {
        // The panel says partitions are armed but names none: still refuse.
        protocol_report("Запрещено! Вначале нужно снять с охраны!");
        return 1;
    }
    list.pop_back();
    char text[96];
    snprintf(text, sizeof text, "Запрещено! Нужно снять с охраны разделы %s", list.c_str());
    protocol_report(text);
    return 1;
}

// Sends the 4-byte request once, without retries; returns 0 on success, XCHG_REFUSED on a refusal,
// the error byte on a controller error, 4096 when the exchange fails, 256 on an unknown reply.
int bus_controller_request(const uint8_t request[4], std::span<uint8_t> reply, size_t *out_length) {
    if (out_length) *out_length = 0;
    uint8_t sub = request[0];
    uint8_t answer[REPLY_MAX_STORED];
    int code = 0;
    size_t got = 0;
    int rc = exchange_once(CMD_BUS_CONTROLLER, {request, 4}, std::nullopt,
                           link_timeout(TIMEOUT_BUS_CONTROLLER), answer, code, got);
    busy_indicator_end();
    if (rc) {
        if (rc != XCHG_ESC) report_exchange_error();
        return 4096;
    }
    if (code == REPLY_REFUSED) {
        password_accepted = false;
        protocol_report("Не выполнено!");
        return XCHG_REFUSED;
    }
    char text[96];
    // Success is a reply whose first byte echoes the sub-command.
    if (got >= 1 && answer[0] == sub) {
        bool with_data = false;
        // Only sub-commands in BUS_SUB_DATA_REPLIES copy data back; for the others *out_length
        // stays 0.
        for (uint8_t s : BUS_SUB_DATA_REPLIES)
            with_data |= s == sub;
        if (with_data) {
            // A data reply without a data byte is taken as one zero byte.
            if (got < 2) {
                answer[1] = 0;
                got = 2;
            }
            // The copy is limited by BUS_REPLY_MAX and by the caller's span; e.g. got 10 gives 9
            // data bytes.
            size_t n = got - 1;
            if (n > BUS_REPLY_MAX) n = BUS_REPLY_MAX;
            if (n > reply.size()) n = reply.size();
            memcpy(reply.data(), answer + 1, n);
            if (out_length) *out_length = n;
        }
        return 0;
    }
    // A set high bit marks a controller error; the low 7 bits pick the text.
    if (got >= 1 && (answer[0] & 0x80)) {
        static const char *const texts[] = {
            "Команда %x не принята",
            "Команда %x не может быть выполнена",
            "В команде %x неверные данные",
            "В команде %x неправильный номер контроллера",
            "Команда %x. Контроллер не ответил или ответил неправильно",
        };
        int n = answer[0] & 0x7F;
        // An error the panel has no text for is still told, with its number.
        if (n <= 4)
            snprintf(text, sizeof text, texts[n], (unsigned)sub);
        else
            snprintf(text, sizeof text, "Команда %x. Ошибка контроллера %d", (unsigned)sub, n);
        protocol_report(text);
        // Returns the raw error byte, so the result is 0x80 or more.
        return answer[0];
    }
    // With no reply byte the shown value is 0.
    snprintf(text, sizeof text, "Неизвестный ответ от CSS %x", got ? (unsigned)answer[0] : 0u);
    protocol_report(text);
    return 256;
}
