/*
 * Carries one request and its reply across link_transport(). putBlock2Com frames and sends; on a
 * direct line it first purges and waits for the invite. get_reply feeds single bytes to a static
 * frame receiver until a frame ends, a read fails or the deadline passes. devXchange wraps both
 * with the port and call checks, the password step and up to three attempts. Shared state lives in
 * exchange_state: a reply replaces the bytes left in noise_buffer by the one before, and
 * link_lost_check searches that buffer for a modem's "NO CARRIER". The error log, reporter,
 * password window and command bodies are hooks set through the setters.
 */
#include "protocol/exchange.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "link/link.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "protocol/blocks.h"
#include "protocol/frame.h"
#include "base/options.h"
#include "base/exit.h"
#include "base/log.h"

ExchangeState exchange_state;

namespace {

void (*error_log_writer)(const char *) = error_log_write;
void (*reporter)(const char *) = nullptr;
int (*password_prompt)(std::string &, const char *) = nullptr;
// Indexed by command code; an empty slot makes devXchange fall back to plain_body.
DevCommandFn bodies[256] = {};

void error_log_text(const std::string &text) {
    if (error_log_writer) error_log_writer(text.c_str());
}

bool dumping_replies() {
    // Expert levels above 1 dump each request and each reply into the error log.
    return expert_level > 1;
}

// Esc between two reads of a line that never falls quiet (the read itself sees Esc only
// while it waits). Looked at every 20 ms at most: a look at the terminal costs a flush.
bool esc_between_reads(int64_t &next_look) {
    int64_t now = mono_ms();
    if (now < next_look) return false;
    next_look = now + 20;
    return link_esc_pending();
}

std::vector<StoreRange> secret_ranges; // of the configuration being written

// Masks the bytes of [from, from + n) that fall into the password or the PINs of either
// bank's general settings or into a secret range of the write.
void mask_secrets(std::vector<uint8_t> &bytes, uint32_t from) {
    // Works on a copy, so the fixed password and PIN ranges of both banks are added on every call
    // without growing the writer's list.
    std::vector<StoreRange> ranges = secret_ranges;
    for (uint16_t base : {GENERAL_SETTINGS_BANK0, GENERAL_SETTINGS_BANK1}) {
        ranges.push_back({(uint16_t)(base + PASSW_OFFSET), PASSW_SIZE});
        ranges.push_back({(uint16_t)(base + PINS_OFFSET), PINS_SIZE});
    }
    for (const StoreRange &r : ranges) {
        // hi is computed in 32 bits, so a range reaching the top of the store does not wrap.
        // Example: from 0x100 with 4 bytes and range {0x102, 2} masks bytes 2 and 3 only.
        uint32_t lo = r.address, hi = lo + r.length;
        for (size_t i = 0; i < bytes.size(); i++)
            if (from + i >= lo && from + i < hi) bytes[i] = '*';
    }
}

} // namespace

void protocol_set_error_log_writer(void (*writer)(const char *)) {
    error_log_writer = writer;
}
void exchange_set_secret_ranges(std::vector<StoreRange> ranges) {
    secret_ranges = std::move(ranges);
}
void protocol_set_reporter(void (*r)(const char *)) {
    reporter = r;
}
void protocol_set_password_prompt(int (*prompt)(std::string &, const char *)) {
    password_prompt = prompt;
}

int ask_password(std::string &typed, const char *hint) {
    // typed is cleared first, so without a window it comes back empty.
    typed.clear();
    if (!password_prompt) return -1;
    int r = password_prompt(typed, hint);
    // Maps the window's answer onto three codes: 0 stays 0, any negative value becomes -1, and any
    // other positive value counts as a cancel (27).
    return r == 0 ? 0 : r < 0 ? -1 : 27;
}

void protocol_report(const char *text) {
    // Without a reporter, the failure goes to the protocol as an error line.
    if (reporter)
        reporter(text);
    else
        log_line(ATTR_ERROR, "%s", text);
}

void report_exchange_error() {
    protocol_report("Ошибка обмена или долго нет ответа от устройства");
}

bool link_is_remote() {
    // A modem with no call made yet is not remote here; only an active call or the server link is.
    return link_mode == LINK_MODE_CALL || link_is_server();
}
int modem_timeout() {
    // A setting of zero or below falls back to 10000 ms.
    return options.modem_timeout_ms > 0 ? options.modem_timeout_ms : 10000;
}

std::string exchange_dump(int command, std::optional<uint16_t> address,
                          std::span<const uint8_t> data) {
    // The password and the cipher keys are not dumped at all (not even their length).
    if (data.empty() || command == CMD_PASSWORD || command == CMD_WRITE_CIPHER_KEYS) return {};
    // Masking works on a copy, so the bytes that are sent are never altered.
    std::vector<uint8_t> shown(data.begin(), data.end());
    // Only a store write with an address is masked; other commands are dumped as they are.
    if (command == CMD_WRITE_MEMORY && address) mask_secrets(shown, *address);
    return hex_dump_text(shown);
}

int xchg_ms(int ms) {
    int percent = exchange_state.timeout_percent;
    // Per cent values outside 1..99 leave the wait as it is.
    if (percent <= 0 || percent >= 100) return ms;
    // The product is taken in 64 bits and floored at 1: 2500 ms at 10 per cent gives 250; 5 ms at
    // 10 per cent gives 1 rather than 0.
    return std::max(1, (int)((int64_t)ms * percent / 100));
}

int wait_invite(bool log) {
    if (options.noinvite) return 1;
    ByteTransport &t = link_transport();
    int64_t deadline = mono_ms() + xchg_ms(INVITE_WAIT_MS);
    // A read near the deadline still waits this long, so the last read does not get only a few
    // milliseconds.
    const int least = xchg_ms(100);
    size_t index = 0;
    int64_t next_look = 0;
    for (;;) {
        int64_t left = deadline - mono_ms();
        if (left <= 0) break;
        uint8_t b;
        size_t got = 0;
        int rc = t.read(&b, 1, got, left < least ? least : (int)left);
        if (rc == LINK_ESC || (rc == 0 && esc_between_reads(next_look))) return XCHG_ESC;
        if (rc) { // time-out (the read waited the rest of the time) or a failed line
            link_line_failed(rc);
            break;
        }
        if (!got) continue;
        // A second flag right after the first keeps the match at index 1, so a run of flags does
        // not reset it.
        if (index == 1 && b == FRAME_FLAG) continue;
        if (b == INVITE_FRAME[index]) {
            if (++index == sizeof INVITE_FRAME) return 1;
        } else {
            // A mismatching flag byte counts as the start of a new match; any other byte restarts
            // from zero.
            index = (b == FRAME_FLAG) ? 1 : 0;
        }
    }
    // The missing invite is logged only from factory level 2 on.
    if (log && factory_level >= 2) log_line(ATTR_ERROR, "!invite :(");
    return 0;
}

int putBlock2Com(int command, std::span<const uint8_t> data, std::optional<uint16_t> address) {
    trace_point("putBlock2Com", command);
    // A command outside 0..FRAME_MAX_COMMAND stops the program instead of returning, so callers
    // never get a code for it.
    if (command < 0 || command > FRAME_MAX_COMMAND) {
        fprintf(stderr, "Ошибка программы: cmd %02X\n", (unsigned)command);
        fatal_stop(1, "putBlock2Com");
    }
    // Requests are dumped under -noinvite or from expert level 2; exchange_dump hides their
    // secrets.
    if (options.noinvite || dumping_replies()) {
        char head[16];
        snprintf(head, sizeof head, "\ncmd %02X\n", (unsigned)command);
        std::string text = head;
        text += exchange_dump(command, address, data);
        error_log_text(text);
    }
    std::vector<uint8_t> frame = frame_build((uint8_t)command, data, address);
    ByteTransport &t = link_transport();
    // Only a local direct line purges and waits for the invite; a modem call and the server link
    // send at once.
    if (!link_is_server() && link_mode == LINK_MODE_DIRECT) {
        // Old input is dropped first, so a leftover byte cannot be taken for part of the invite.
        t.purge();
        int inv = wait_invite(true);
        if (inv == XCHG_ESC) return XCHG_ESC;
        // -1 tells exchange_once that the invite never came; it turns that into XCHG_TIMEOUT.
        if (inv == 0) return -1;
    }
    // The write is bounded by the line speed: a stalled line fails, it does not hang.
    int rc = t.write(frame, -1);
    // check_port compares this time with LINK_REOPEN_IDLE_MS to reopen an idle direct line.
    link_used_ms = mono_ms();
    link_line_failed(rc);
    trace_point("putBlock2Com end", rc);
    return rc;
}

static int get_reply(int timeout_ms, int &code, int expected, std::span<uint8_t> buffer,
                     size_t &length);

int GetReply(int timeout_ms, int &code, int expected, std::span<uint8_t> buffer, size_t &length) {
    int rc = get_reply(timeout_ms, code, expected, buffer, length);
    link_used_ms = mono_ms(); // the line was in use until now, whatever came of it
    return rc;
}

static int get_reply(int timeout_ms, int &code, int expected, std::span<uint8_t> buffer,
                     size_t &length) {
    trace_point("GetReply", expected);
    // Each awaited reply is counted; status_exchange is compared with this number.
    exchange_state.exchanges++;
    static FrameReceiver rx; // large; one reception at a time
    frame_rx_reset(rx, expected);
    // Cleared here, so a link_lost_check after this call sees only this reply's stray bytes.
    noise_buffer.clear();
    code = 0;
    length = 0;
    ByteTransport &t = link_transport();
    int64_t deadline = mono_ms() + xchg_ms(timeout_ms);
    // A read near the deadline still waits this long, so the whole wait can exceed timeout_ms by
    // up to one scaled second.
    const int least = xchg_ms(1000);
    int64_t next_look = 0;
    auto keep_noise = [&] { noise_buffer.assign((const char *)rx.noise, rx.noise_length); };
    for (;;) {
        int64_t left = deadline - mono_ms();
        // Starting as a time-out lets an expired deadline take the error path without another
        // read.
        int rc = LINK_TIMEOUT;
        uint8_t b = 0;
        size_t got = 0;
        if (left > 0) rc = t.read(&b, 1, got, left < least ? least : (int)left);
        if (rc == 0 && esc_between_reads(next_look)) rc = LINK_ESC;
        if (rc) {
            keep_noise();
            // A frame cut off while its payload was being stored replaces the noise with its code
            // byte (or a space) and the bytes stored so far.
            if (rx.state == 2 && rx.length >= 1 && rx.length <= 398) {
                // Show what came of the broken reply.
                noise_buffer.assign(1, rx.code ? (char)rx.code : ' ');
                noise_buffer.append((const char *)rx.stored, rx.length);
            }
            trace_point("GetReply end err", rc);
            if (rc == LINK_ESC) return XCHG_ESC;
            link_line_failed(rc);
            // On a call or the server link, an error may mean the connection itself is gone; that
            // result wins over the transport's code.
            if (link_lost_check(false)) return XCHG_LINK_LOST;
            return rc;
        }
        if (!got) continue;
        FrameStep step = frame_rx_byte(rx, b);
        if (step == FRAME_MORE) continue;
        // The noise is kept for every frame that ended, good or bad.
        keep_noise();
        code = rx.code;
        if (step == FRAME_OVERFLOW) {
            trace_point("GetReply end Ovfl", rx.code);
            return XCHG_BAD_FRAME;
        }
        if (step == FRAME_BAD_CRC) {
            trace_point("GetReply end КС", rx.code);
            return XCHG_BAD_FRAME;
        }
        length = frame_rx_payload_length(rx);
        // An oversize payload is not copied, but length keeps its size for the caller.
        if (length > buffer.size()) {
            log_line(ATTR_ERROR, "Команда %02X ответ %02X принял %u ожидаю %u байт",
                     (unsigned)expected, (unsigned)rx.code, (unsigned)length,
                     (unsigned)buffer.size());
            trace_point("GetReply end size", (int)length);
            return XCHG_BAD_FRAME;
        }
        std::copy(rx.stored, rx.stored + length, buffer.begin());
        if (dumping_replies() && length) {
            char head[24];
            snprintf(head, sizeof head, "\nreply %02X\n", (unsigned)rx.code);
            // Store and processor memory reads may hold the password, a key read holds the
            // key's code: only their size is written.
            if (rx.code == CMD_READ_MEMORY || rx.code == CMD_READ_CPU_MEMORY ||
                rx.code == CMD_READ_KEY) {
                error_log_text(std::string(head) + "(" + std::to_string(length) + ")\n");
            } else {
                error_log_text(std::string(head) + hex_dump_text({rx.stored, length}));
            }
        }
        trace_point("GetReply end ok", rx.code);
        return 0;
    }
}

int exchange_once(int command, std::span<const uint8_t> data, std::optional<uint16_t> address,
                  int timeout_ms, std::span<uint8_t> reply, int &code, size_t &length) {
    code = 0;
    length = 0;
    busy_indicator_step(); // every attempt turns the spinner in the protocol window's corner
    int rc = putBlock2Com(command, data, address);
    // -1 means no invite, so there is no reply to wait for.
    if (rc == -1) return XCHG_TIMEOUT;
    if (rc == XCHG_ESC) return rc;
    // Any other send error is first checked for a lost call or server link.
    if (rc) return link_lost_check(false) ? XCHG_LINK_LOST : rc;
    // The request's command is also the reply code expected.
    return GetReply(timeout_ms, code, command, reply, length);
}

int link_lost_check(bool quiet) {
    // The call is lost when the watched DCD line falls, or when the modem said so among the
    // bytes received outside frames (a line without modem lines, a carrier not watched).
    bool no_carrier = noise_buffer.find("NO CARRIER") != std::string::npos;
    if (link_mode == LINK_MODE_CALL &&
        ((dcd_watch && !link_transport().line_state().dcd) || no_carrier)) {
        if (!quiet) log_timed(ATTR_ERROR, "Потеряна связь с удаленным устройством");
        // The call is hung up, and the mode falls back to the modem, so the next devXchange dials
        // again through ensure_call.
        if (link_hooks.hang_up) link_hooks.hang_up(true);
        link_mode = LINK_MODE_MODEM;
        busy_indicator_end();
        link_transport().purge();
        return XCHG_LINK_LOST;
    }
    // A modem without a call counts as lost, except on the server link.
    if (link_mode == LINK_MODE_MODEM && !link_is_server()) return XCHG_LINK_LOST;
    // The server link is lost when it is closed or when the hook says its panel is not connected,
    // or when there is no such hook.
    if (link_is_server() &&
        (!link_is_open() || !(link_hooks.server_connected && link_hooks.server_connected())))
        return XCHG_LINK_LOST;
    return 0;
}

void retry_pause() {
    link_sleep_ms(xchg_ms(100));
    link_transport().purge();
}

void devxchange_set_body(int command, DevCommandFn body) {
    // Codes outside 0..255 are ignored without a message.
    if (command >= 0 && command < 256) bodies[command] = body;
}

bool command_needs_password(int command) {
    switch (command) {
    case CMD_STATUS:
    case CMD_READ_INFO:
    case CMD_READ_KEY:
    case CMD_TEMPERATURE:
    case CMD_GSM_LEVEL:
    case CMD_POWER:
    case CMD_PARTITION_STATES:
    case CMD_LOOP_STATES: // runs its own password step
    case CMD_IDENTITY:
        // These queries go without the password; after a refusal, devXchange runs the password
        // step for them anyway.
        return false;
    default:
        return true;
    }
}

int command_timeout_ms(int command, size_t data_length) {
    bool remote = link_is_remote();
    switch (command) {
    case CMD_PARTITION_STATES:
        // The partition states and the loader start keep their fixed time-outs even on remote
        // links.
        return TIMEOUT_PARTITIONS;
    case CMD_READ_MEMORY:
    case CMD_READ_SIGNATURE:
        return remote ? modem_timeout() : TIMEOUT_BLOCK;
    case CMD_WRITE_MEMORY:
        // A write waits longer for each data byte: 64 bytes wait TIMEOUT_BLOCK + 64 on a local
        // line, or the modem time-out + 128 on a remote one.
        return remote ? modem_timeout() + 2 * (int)data_length : TIMEOUT_BLOCK + (int)data_length;
    case CMD_SET_PROFILE:
        return remote ? modem_timeout() : TIMEOUT_PROFILE;
    case CMD_POWER:
    case CMD_LOOP_STATES:
    case CMD_IDENTITY:
        return remote ? modem_timeout() : TIMEOUT_STATUS;
    case CMD_BUS_CONTROLLER:
    case CMD_BUS_QUERY:
    case CMD_BUS_QUERY_ALL:
        return remote ? modem_timeout() : TIMEOUT_BUS;
    case CMD_START_LOADER:
        return TIMEOUT_BUS;
    default:
        return TIMEOUT_STATUS;
    }
}

// Commands the panel does not answer.
static bool command_without_reply(int command) {
    // Both restart codes, plain and with bit 0 set, are sent without waiting for a reply.
    return command == CMD_RESTART || command == (CMD_RESTART | 1) ||
           command == CMD_LEAVE_ADJUSTER || command == CMD_ENTER_ADJUSTER ||
           command == CMD_TERMINAL_LINE;
}

// The plain body: sends buffer[0..*length) and returns the reply in buffer.
static int plain_body(int command, int, std::span<uint8_t> buffer, size_t *length) {
    // The request length comes from *length, clipped to the buffer; a null length sends no data.
    size_t n = length ? *length : 0;
    if (n > buffer.size()) n = buffer.size();
    std::vector<uint8_t> request(buffer.begin(), buffer.begin() + (ptrdiff_t)n);
    if (command_without_reply(command)) {
        int rc = putBlock2Com(command, request);
        // Masking bit 0 matches both restart codes; the password must be given again after a
        // restart.
        if ((command & ~1) == CMD_RESTART) {
            password_accepted = false;
            // A restarting panel ends its call or its connection to the server.
            if ((link_mode == LINK_MODE_CALL || link_is_server()) && link_hooks.hang_up)
                link_hooks.hang_up(true);
        }
        if (length) *length = 0;
        // A send failure other than Esc is reported here and becomes 1.
        return rc == 0 ? 0 : (rc == XCHG_ESC ? XCHG_ESC : (report_exchange_error(), 1));
    }
    int code = 0;
    size_t got = 0;
    int rc = exchange_once(command, request, std::nullopt, command_timeout_ms(command, n), buffer,
                           code, got);
    // The received length is passed back even when the exchange failed.
    if (length) *length = got;
    if (rc == XCHG_ESC) return XCHG_ESC;
    // A lost link becomes 1 without the exchange error message.
    if (rc == XCHG_LINK_LOST) return 1;
    if (rc) {
        report_exchange_error();
        return 1;
    }
    if (code == REPLY_REFUSED) {
        // An empty refusal counts as a password refusal; anything but an armed refusal clears the
        // accepted password, so devXchange asks again.
        last_refusal_reason = got ? buffer[0] : REFUSE_PASSWORD;
        if (last_refusal_reason != REFUSE_ARMED) password_accepted = false;
        return XCHG_REFUSED;
    }
    return 0;
}

// Checks the port before a command; opens again the port of a selection whose line was
// lost, and re-opens a direct line that has been open for long. Returns 0, or -1 (reported).
static int check_port() {
    if (link_is_server()) return 0;
    // A selected port that has closed is opened again at the same speed and handshake.
    if (link_port_number != 0 && &link_transport() == &link_port && !link_port.is_open()) {
        // The device may be back behind the same path: no new choice is needed.
        if (open_link_port(link_baud, options.handshake) != 0) {
            protocol_report("Сбой. Подключите порт повторно");
            return -1;
        }
        password_accepted = false; // it may be another panel now
        return 0;
    }
    if (link_port_number == 0 || !link_is_open()) {
        protocol_report("не выбран порт подключения");
        return -1;
    }
    // A direct line left idle longer than LINK_REOPEN_IDLE_MS is reopened before use.
    if (&link_transport() == &link_port && link_mode == LINK_MODE_DIRECT &&
        mono_ms() - link_used_ms > LINK_REOPEN_IDLE_MS) {
        if (open_link_port(link_baud, options.handshake) != 0 || !link_port.is_open()) {
            protocol_report("Сбой. Подключите порт повторно");
            return -1;
        }
    }
    return 0;
}

// Makes the GSM call when a modem link has none yet; a server link without its panel is told.
// Returns 0 or -1.
static int ensure_call() {
    if (link_is_server()) {
        if (link_hooks.server_connected && link_hooks.server_connected()) return 0;
        protocol_report("Потеряна связь с удаленным устройством");
        return -1;
    }
    if (link_mode != LINK_MODE_MODEM) return 0;
    // With no call hook, or a call that fails, the mode stays modem and the command fails.
    if (!link_hooks.remote_call || link_hooks.remote_call() != 0) return -1;
    link_mode = LINK_MODE_CALL;
    return 0;
}

int devXchange(int command, int argument, std::span<uint8_t> buffer, size_t *length) {
    // These flags are cleared at every start, so callers read the flags of this command only.
    password_cancelled = false;
    exchange_state.password_refused = false;
    if (check_port()) return -1;
    if (ensure_call()) return -1;
    trace_point("devXchange", command);
    last_refusal_reason = -1;
    refusal_reported = false;
    ByteTransport &t = link_transport();
    // On the server link, stale input is dropped once before the attempts.
    if (link_is_server()) t.purge();
    // Saved so that each attempt sends the same request, since a body overwrites *length with the
    // reply size.
    size_t request_length = length ? *length : 0;
    DevCommandFn body =
        (command >= 0 && command < 256 && bodies[command]) ? bodies[command] : plain_body;
    int result = 1;
    bool refused = false; // after a refusal even a command without password gives one first
    // Three attempts, but only a password refusal repeats; success and every other failure leave
    // at once.
    for (int attempts = 3; attempts > 0; attempts--) {
        if (link_lost_check(false)) {
            result = 1;
            break;
        }
        t.purge();
        // The password step runs before the body, for commands that need it and after any refusal.
        if ((command_needs_password(command) || refused) && open_password() != 0) {
            result = 1;
            break;
        }
        if (length) *length = request_length;
        result = body(command, argument, buffer, length);
        if (result != XCHG_REFUSED) break;
        // A refusal because partitions are armed does not change with a password.
        if (last_refusal_reason == REFUSE_ARMED) {
            if (!refusal_reported) protocol_report("Запрещено! Вначале нужно снять с охраны!");
            result = 1;
            break;
        }
        // The password is forgotten, so the next attempt gives it again.
        password_accepted = false;
        refused = true;
        // The third refusal is reported and ends in 1; refusals on the first two attempts followed
        // by success on the third give 0.
        if (attempts == 1) {
            protocol_report("Не выполнено!");
            result = 1;
        }
    }
    // The spinner's corner is put back whatever the result.
    busy_indicator_end();
    trace_point("devXchange end", result);
    return result;
}

std::string panel_text(std::span<const uint8_t> bytes, size_t max) {
    std::string raw;
    // Stops at the first NUL, at max or at the end: bytes 'A', 0x07, 'B', 0 give "A.B".
    for (size_t i = 0; i < bytes.size() && i < max && bytes[i]; i++)
        raw += bytes[i] < 0x20 || bytes[i] == 0x7F ? '.' : (char)bytes[i];
    return cp1251_to_cp866(raw);
}

std::string identity_model_text(std::span<const uint8_t> reply) {
    // Four header bytes come first, so a reply of four bytes or fewer has no model text.
    if (reply.size() <= 4) return {};
    return panel_text(reply.subspan(4), 255);
}

int identify_device(std::span<uint8_t> buffer, int *device_number) {
    if (check_port()) return -1;
    if (ensure_call()) return -1;
    if (link_mode == LINK_MODE_CALL && &link_transport() == &link_port) link_port.set_read_mode(1);
    // A remote link uses the modem time-out instead of the fixed identity one.
    int timeout = link_is_remote() ? modem_timeout() : TIMEOUT_IDENTITY;
    uint8_t reply[REPLY_MAX_STORED];
    int code = 0;
    size_t got = 0;
    int rc = 0;
    for (int attempt = 0; attempt < 3; attempt++) {
        if (attempt) retry_pause();
        rc = exchange_once(CMD_IDENTITY, {}, std::nullopt, timeout, reply, code, got);
        // Up to three tries with a pause between them; Esc, a lost link or a closed port stop at
        // once.
        if (rc == 0 || rc == XCHG_ESC || rc == XCHG_LINK_LOST || !link_is_open()) break;
    }
    busy_indicator_end();
    if (rc == XCHG_LINK_LOST) return XCHG_LINK_LOST;
    if (rc) {
        report_exchange_error();
        return -1;
    }
    if (!buffer.empty()) {
        // At most size - 1 bytes are copied, so the NUL always fits: a 40-byte reply in a 16-byte
        // buffer keeps 15 bytes.
        size_t n = got < buffer.size() - 1 ? got : buffer.size() - 1;
        std::copy(reply, reply + n, buffer.begin());
        buffer[n] = 0;
    }
    if (code == CMD_IDENTITY && got >= 3) {
        // Only a reply with the identity code and at least 3 bytes counts: bytes 0x34 0x12 0x85
        // give device number 0x1234 and generation 5.
        if (device_number) *device_number = reply[0] | reply[1] << 8;
        return reply[2] & 0x7F;
    }
    // A reply with another code, or too short, shows its details from expert level 2; otherwise it
    // gets the common message.
    if (expert_level >= 2) {
        log_line(ATTR_ERROR, "%s", panel_text({reply, got}, got).c_str());
        log_line(ATTR_ERROR, "Error %X (%d) ответ %02X запрос %02X Длина %d", (unsigned)rc, rc,
                 (unsigned)code, (unsigned)CMD_IDENTITY, (int)got);
    } else {
        report_exchange_error();
    }
    return -1;
}
