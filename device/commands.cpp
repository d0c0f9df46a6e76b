// The single device commands of the device menu: states, power, channels, temperature,
// keys, cipher keys, memory estimate, serial number and the configuration image file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "device/device.h"
#include "device/device_ui.h"
#include "device/device_xchg.h"
#include "link/link.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/safefile.h"
#include "protocol/blocks.h"
#include "protocol/frame.h"
#include "base/options.h"
#include "base/log.h"

namespace {

// Overwrites a secret before its memory is given back.
template <class C>
void wipe(C &c) {
    // Writes through a volatile pointer so the zeroing is not dropped as a dead store; works on
    // vectors and strings alike, over size() elements.
    volatile auto *p = c.data();
    for (size_t i = 0; i < c.size(); i++)
        p[i] = 0;
}

// One plain request/reply command through devXchange. reply gets the payload. The request
// buffer is wiped afterwards (it may have carried keys).
int plain_command(int command, const std::vector<uint8_t> &data, std::vector<uint8_t> &reply) {
    sync_panel_password();
    // The buffer holds at least REPLY_MAX_STORED bytes, so the reply may be longer than the
    // request; length goes in as the request size and comes back as the reply size.
    std::vector<uint8_t> buf(std::max(data.size(), REPLY_MAX_STORED));
    std::copy(data.begin(), data.end(), buf.begin());
    size_t length = data.size();
    int rc = devXchange(command, 0, buf, &length);
    // The returned length is clamped to the buffer, and a failed exchange gives an empty reply.
    if (length > buf.size()) length = buf.size();
    reply.assign(buf.begin(), buf.begin() + (ptrdiff_t)(rc == 0 ? length : 0));
    // The buffer is wiped only after the reply has been copied out of it.
    wipe(buf);
    return rc;
}

bool link_chosen() {
    // Port number 0 means no port is chosen; the message is logged and the command does nothing.
    if (link_port_number != 0) return true;
    log_timed(ATTR_ERROR, "не выбран порт подключения");
    return false;
}

// Waits up to ms for a key through the hook; without one the view ends at once (Esc).
int wait_key(int ms) {
    // The hook's 0 means no key, which refresh_wait relies on; 27 is the Esc that ends a view.
    return device_ui.wait_key ? device_ui.wait_key(ms) : 27;
}

void show(const DeviceView &v) {
    // Without a view hook each line goes to the log, and the title and footer are dropped.
    if (device_ui.view)
        device_ui.view(v);
    else
        for (auto &l : v.lines)
            log_line(ATTR_NORMAL, "%s", l.c_str());
}

constexpr const char *FOOTER_STOP = " ESC - остановить ";

void show(const std::string &title, const std::vector<std::string> &lines,
          const char *footer = FOOTER_STOP) {
    DeviceView v;
    v.title = title;
    // A null footer gives none; read_key_body uses that for its countdown.
    v.footer = footer ? footer : "";
    v.lines = lines;
    show(v);
}

// A direct serial line that failed three times is opened again (the port may have been
// disturbed); remote links and the server are left alone.
void reopen_direct_line() {
    // All three must hold: the direct mode, not acting as the server, and the transport in use
    // being link_port itself.
    if (link_mode == LINK_MODE_DIRECT && !link_is_server() && &link_transport() == &link_port)
        open_link_port(link_baud, options.handshake);
}

// One request asked up to three times (100 ms apart, the link purged between): a reply with
// the command's code (and want bytes when want is nonzero) goes into out. After three failures
// the exchange error is reported once. Returns 0, 1, XCHG_REFUSED, XCHG_ESC or XCHG_LINK_LOST.
int ask_three_times(int command, std::span<const uint8_t> request, int timeout, size_t want,
                    std::vector<uint8_t> &out) {
    // The reply buffer is local; out is cleared first, so it stays empty unless 0 is returned.
    uint8_t reply[REPLY_MAX_STORED];
    out.clear();
    for (int attempt = 0; attempt < 3; attempt++) {
        // The pause comes before the second and third tries, not before the first.
        if (attempt) retry_pause();
        if (link_lost_check(false)) return XCHG_LINK_LOST;
        int code = 0;
        size_t got = 0;
        int rc = exchange_once(command, request, std::nullopt, timeout, reply, code, got);
        // Esc and a lost link end at once without a report; any other exchange error counts as a
        // failed try.
        if (rc == XCHG_ESC || rc == XCHG_LINK_LOST) return rc;
        if (rc) continue;
        // A refusal is final, not retried: its reason is the first reply byte, or REFUSE_PASSWORD
        // when the reply is empty, and any reason but REFUSE_ARMED also clears password_accepted.
        if (code == REPLY_REFUSED) {
            last_refusal_reason = got ? reply[0] : REFUSE_PASSWORD;
            if (last_refusal_reason != REFUSE_ARMED) password_accepted = false;
            return XCHG_REFUSED;
        }
        // A reply with another code, or with a length other than want when want is set, is one
        // more failed try; read_serial_bytes uses want 13.
        if (code == command && (!want || got == want)) {
            out.assign(reply, reply + std::min(got, sizeof reply));
            return 0;
        }
    }
    // The error is reported once, after the third failure, not after each try.
    report_exchange_error();
    return 1;
}

// Shared by repeated_body and monitor_body; the wrapping commands copy it out right after
// devXchange returns, so it only ever matters for the last reply.
std::vector<uint8_t> repeated_reply; // the reply of the last repeated_body

// Body of the state commands that are asked up to three times: the request in buffer, the
// reply into repeated_reply; a direct line is re-opened after three failures. Returns as
// ask_three_times.
int repeated_body(int command, int, std::span<uint8_t> buffer, size_t *length) {
    // The length is used only when it fits the buffer; otherwise the request goes out empty.
    size_t n = length && *length <= buffer.size() ? *length : 0;
    // With want 0 any length with the right code is taken; the time-out depends on the command and
    // the request size.
    int rc = ask_three_times(command, buffer.first(n), command_timeout_ms(command, n), 0,
                             repeated_reply);
    // Only three plain failures re-open the line; a refusal, Esc or a lost link do not.
    if (rc == 1) reopen_direct_line();
    return rc;
}

// A state command asked up to three times (devXchange: link checks, password on refusal).
int repeated_command(int command, const std::vector<uint8_t> &data, std::vector<uint8_t> &reply) {
    // The body is installed for this command around the one devXchange call and removed as soon as
    // it returns.
    sync_panel_password();
    std::vector<uint8_t> buf(data);
    size_t length = buf.size();
    devxchange_set_body(command, repeated_body);
    int rc = devXchange(command, 0, buf, &length);
    devxchange_set_body(command, nullptr);
    // The reply is taken from repeated_reply only on success; otherwise the caller gets an empty
    // one.
    reply = rc == 0 ? repeated_reply : std::vector<uint8_t>{};
    return rc;
}

// A refresh of a channel view that got no usable reply (the view goes on).
constexpr int MONITOR_MISSED = 2;
// The exchange result of the last missed refresh, read by monitor_command to choose its report.
int monitor_error = 0;

// Body of the channel views' requests: one exchange; the reply into repeated_reply. Returns
// 0, MONITOR_MISSED (monitor_error holds the exchange result), XCHG_REFUSED, XCHG_ESC or
// XCHG_LINK_LOST.
int monitor_body(int command, int, std::span<uint8_t> buffer, size_t *length) {
    // One exchange, no retries: a missed refresh is retried by the view's own loop after its wait.
    size_t n = length && *length <= buffer.size() ? *length : 0;
    uint8_t reply[REPLY_MAX_STORED];
    int code = 0;
    size_t got = 0;
    int rc = exchange_once(command, buffer.first(n), std::nullopt, command_timeout_ms(command, n),
                           reply, code, got);
    if (rc == XCHG_ESC || rc == XCHG_LINK_LOST) return rc;
    if (rc == 0 && code == REPLY_REFUSED) {
        last_refusal_reason = got ? reply[0] : REFUSE_PASSWORD;
        if (last_refusal_reason != REFUSE_ARMED) password_accepted = false;
        return XCHG_REFUSED;
    }
    // A well-formed reply with another code counts as a bad frame, so it becomes a missed refresh,
    // not a failure that ends the view.
    if (rc == 0 && code != command) rc = XCHG_BAD_FRAME;
    if (rc) {
        monitor_error = rc;
        return MONITOR_MISSED;
    }
    repeated_reply.assign(reply, reply + std::min(got, sizeof reply));
    return 0;
}

// One refresh of a channel view. Returns 0 with the reply, MONITOR_MISSED after telling what
// went wrong (the view goes on), or another nonzero result that ends the view.
int monitor_command(int command, std::vector<uint8_t> &reply) {
    // Channel views send no request data.
    sync_panel_password();
    size_t length = 0;
    devxchange_set_body(command, monitor_body);
    int rc = devXchange(command, 0, {}, &length);
    devxchange_set_body(command, nullptr);
    reply = rc == 0 ? repeated_reply : std::vector<uint8_t>{};
    // Any result but a missed refresh goes back unchanged: 0 with the reply, or a failure that
    // ends the view.
    if (rc != MONITOR_MISSED) return rc;
    // Below expert level 3 the usual exchange report; from 3 up a bad frame gets a message box,
    // and any other failure logs its result code with the first ten bytes of noise_buffer in hex.
    if (expert_level < 3) {
        report_exchange_error();
    } else if (monitor_error == XCHG_BAD_FRAME) {
        ui_message(" Сбой связи ", {"Пожалуйста повторите запрос"});
    } else {
        std::string noise;
        for (size_t i = 0; i < noise_buffer.size() && i < 10; i++)
            noise += dev_format("%02X ", (uint8_t)noise_buffer[i]);
        log_line(ATTR_ERROR, "%d %s", monitor_error, noise.c_str());
    }
    return rc;
}

// The attribute of a loop state's text: -1 keeps the view's own.
int loop_state_attr(int state) {
    // Only states 1, 2, 9, 13, 14, 15 and 16 get an attribute; every other state gives -1.
    switch (state) {
    case 1:
    case 2:
    case 15:
    case 16:
        return ATTR_NORMAL;
    case 9:
        return 0x13;
    case 13:
    case 14:
        return ATTR_NORMAL | 8;
    default:
        return -1;
    }
}

// Two one-second waits between refreshes; returns the key (0 none).
int refresh_wait(int total_ms) {
    // Waits in slices of up to a second and returns the first key: 2500 ms would be two one-second
    // waits and one of 500 ms.
    for (int waited = 0; waited < total_ms; waited += 1000) {
        int key = wait_key(std::min(1000, total_ms - waited));
        if (key) return key;
    }
    return 0;
}

// Thirteen digit characters, the last a check digit tested with serial_check_digit.
constexpr size_t SERIAL_SIZE = 13;
// Per try on a local link; remote links wait the modem time-out instead.
constexpr int TIMEOUT_SERIAL = 5000;

// Little-endian: bytes 0x34, 0x12 give 0x1234.
uint16_t u16_at(const uint8_t *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

// Indexed by the state with bit 7 cleared, 0 to 18, for one-column views.
const char *const loop_state_long[19] = {"Снят",
                                         "Не готов",
                                         "Не взят",
                                         "Технологический замкнут",
                                         "Попытка взятия",
                                         "Зона не активна (выход)",
                                         "Задержка взятия на охрану",
                                         "Ждет готовности раздела",
                                         "Взят",
                                         "Вероятная пожарная тревога",
                                         "Проходная зона не активна (вход)",
                                         "Предтревожное",
                                         "Тревога проникновения (сработка)",
                                         "Тревога",
                                         "Блокирован после 3-х тревог",
                                         "Короткое замыкание",
                                         "Обрыв",
                                         "Ждет окончания сброса питанием",
                                         "Обход зоны"};
// Two columns of records must fit the 78 columns inside the view's frame: each column is 38
// characters, of which the state text takes at most 16.
constexpr int LOOP_COLUMN = 38;
constexpr int LOOP_SHORT_STATE = 16;
// Same order as loop_state_long; loop_state_line pads or cuts the chosen text to LOOP_SHORT_STATE.
const char *const loop_state_short[19] = {"Снят",
                                          "Не готов",
                                          "Не взят",
                                          "Технол. замкнут",
                                          "Попытка взятия",
                                          "Не актив.(выход)",
                                          "Задержка взятия",
                                          "Ждет готовн.разд",
                                          "Взят",
                                          "Вер.пож.тревога",
                                          "Проходная вход",
                                          "Предтревожное",
                                          "Тревога проникн.",
                                          "Тревога",
                                          "Блок.после 3 тр.",
                                          "Короткое замык.",
                                          "Обрыв",
                                          "Ждет сброса пит.",
                                          "Обход зоны"};

} // namespace

// ---- Pure helpers ---------------------------------------------------------------------------

std::string loop_state_line(const uint8_t r[6], bool two_columns, int *state_col) {
    // A record is six bytes: a little-endian value, loop number, type, state with bit 7 marking a
    // doubtful reading, and partition.
    int value = u16_at(r), number = r[2], type = r[3], state = r[4] & 0x7F, partition = r[5];
    bool doubtful = r[4] & 0x80;
    // Partitions above 10 show as 0.
    if (partition > 10) partition = 0;
    // The second loop of a radio or addressable expander is named like its first; the switch below
    // still uses the raw type.
    int shown_type = type == LOOP_TYPE_RADIO_2ND  ? LOOP_TYPE_RADIO
                     : type == LOOP_TYPE_ADDR_2ND ? LOOP_TYPE_ADDR
                                                  : type;
    const char *name = desc_name(loop_types, shown_type);
    // The type column is always 8 characters: the name cut or padded, or the two-digit type number
    // padded.
    std::string type_text =
        name ? dev_format("%-8.8s", name) : dev_format("%-8.8s", dev_format("%02d", type).c_str());
    std::string line = dev_format("%02d/%02d %s ", number, partition, type_text.c_str());
    // A doubtful reading ends its value with "?" instead of "k": value 1234 gives "12.3k", or
    // "12.3?" when bit 7 of the state is set.
    char mark = doubtful ? '?' : 'k';
    // Stays -1 when no state text follows, as on the LOOP_TYPE_TECH return; otherwise it becomes
    // the column where the state text starts, so the caller can colour just that text.
    if (state_col) *state_col = -1;
    switch (type) {
    case LOOP_TYPE_NOTIFY:
        // Divided by 1000 with "v": 12500 gives "12.50v".
        line += dev_format("%5.2fv", value / 1000.0);
        break;
    case LOOP_TYPE_TECH:
        return line + dev_format("%4.1f%c", value / 100.0, mark); // no state text
    case LOOP_TYPE_AURELIO:
    case LOOP_TYPE_RADIO:
    case LOOP_TYPE_RADIO_2ND:
    case LOOP_TYPE_ADDR:
    case LOOP_TYPE_ADDR_2ND:
        // These types have no value: a single "?" or space marks the doubt instead.
        line += doubtful ? '?' : ' ';
        break; // no value of their own
    default:
        line += dev_format("%4.1f%c", value / 100.0, mark);
        break;
    }
    line += " ";
    if (state_col) *state_col = (int)line.size();
    std::string text;
    // Type 1 in state 0 shows no text; states of 19 and up show their number with "Сост?".
    if (type == 1 && state == 0)
        text = "";
    else if (state < 19)
        text = two_columns ? loop_state_short[state] : loop_state_long[state];
    else
        text = dev_format("%d Сост?", state);
    // Two-column text is exactly 16 characters, so the second column starts at the same place on
    // every line; one-column text is padded to at least 40.
    if (two_columns)
        return line + dev_format("%-*.*s", LOOP_SHORT_STATE, LOOP_SHORT_STATE, text.c_str());
    return line + dev_format("%-40s", text.c_str());
}

std::vector<std::string> power_lines(const uint8_t *reply, size_t length) {
    // Any length but 7 gives no lines, and the caller reports the error.
    if (length != 7) return {};
    // Three signed 16-bit values, each shown divided by 1000, then a flag byte.
    int16_t vint, vbat, vext;
    memcpy(&vint, reply, 2);
    memcpy(&vbat, reply + 2, 2);
    memcpy(&vext, reply + 4, 2);
    uint8_t f = reply[6];
    std::string state;
    // Bits 0x01, 0x02 and 0x04 each add their text; of 0x40, 0x08 and 0x10 only the first set
    // shows, in that order. Flags 0x09 give "Нет 220   Акк.< 10.8в"; no bits give "Питание в
    // норме".
    if (f & 1) state += "Нет 220   ";
    if (f & 2) state += "Нет РИП   ";
    if (f & 4) state += "РИП > 15в ";
    if (f & 0x40)
        state += "Авария или нет Акк.";
    else if (f & 8)
        state += "Акк.< 10.8в";
    else if (f & 0x10)
        state += "Акк.> 13.8в";
    if (state.empty()) state = "Питание в норме";
    return {dev_format("VInt %4.1f, VBat %4.1f, Vext %4.1f", vint / 1000.0, vbat / 1000.0,
                       vext / 1000.0),
            state};
}

std::string gsm_level_text(int v) {
    // 0 means not determined; any other v shows 2v - 113 and a six-cell bar with ((v & 31) + 5) /
    // 6 cells filled: v 15 shows -83 with 3 cells, v 31 shows -51 with all six.
    if (v == 0) return "не определен   ";
    int filled = ((v & 31) + 5) / 6;
    std::string bar;
    for (int i = 0; i < 6; i++)
        bar += i < filled ? '\xDB' : '\xB0'; // CP866 full block / light shade
    return dev_format("%4d дБ  %s", 2 * v - 113, bar.c_str());
}

int serial_check_digit(const std::string &d) {
    // Weights 1 and 3 alternate over the first 12 digits, and the check digit brings the sum up to
    // a multiple of 10: for 123456789012 the sum is 92, so the check digit is 8. Characters are
    // not checked to be digits here.
    int sum = 0;
    for (int i = 0; i < 12 && i < (int)d.size(); i++)
        sum += (d[i] - '0') * (i % 2 == 0 ? 1 : 3);
    return (10 - sum % 10) % 10;
}

std::string image_file_name() {
    // The panel id in four digits, hexadecimal upper case when FC_HEX_ID is set: id 42 gives
    // k480_0042.cfg, or k480_002A.cfg.
    const GeneralSettings &g = general_settings;
    return g.flags_c & FC_HEX_ID ? dev_format("k480_%04X.cfg", g.id)
                                 : dev_format("k480_%04d.cfg", g.id);
}

std::vector<uint8_t> image_file_bytes(const ConfigImage &src) {
    // A copy, so that rebuilding its directory leaves the caller's image as it was.
    ConfigImage img = src;
    image_directory(img, '0', 0, 4);
    std::vector<uint8_t> out;
    // Each section is a little-endian length that counts the data plus the two CRC bytes, the
    // data, then the CRC16 high byte first: a 10-byte section takes 14 bytes, 0x0C 0x00, the data,
    // the CRC. Empty sections are left out altogether.
    auto put = [&](const std::vector<uint8_t> &data) {
        if (data.empty()) return;
        uint16_t n = (uint16_t)(data.size() + 2);
        out.push_back((uint8_t)n);
        out.push_back((uint8_t)(n >> 8));
        out.insert(out.end(), data.begin(), data.end());
        uint16_t crc = crc16(data);
        out.push_back((uint8_t)(crc >> 8));
        out.push_back((uint8_t)crc);
    };
    // The directory comes first, then the twelve sections in the order write_image_file logs them.
    put(std::vector<uint8_t>(img.directory.begin(), img.directory.end()));
    for (auto *s :
         {&img.general, &img.keys, &img.key_names, &img.loops, &img.tampers, &img.recipients,
          &img.directions, &img.strings, &img.sregs, &img.panic, &img.keypads, &img.ds1820})
        put(*s);
    return out;
}

// ---- Commands -------------------------------------------------------------------------------

int device_read_states(int) {
    if (!link_chosen()) return 1;
    trace_point("device_read_states", 0);
    std::vector<uint8_t> general;
    uint32_t written = 0;
    // The general settings are read first for the loop count; more than 32 loops turn on paging.
    if (device_read_general(general, written)) {
        trace_point("device_read_states end", 1);
        return 1;
    }
    bool paging = general[offsetof(GeneralSettings, loop_count)] > 32;
    int first = 1;
    bool shown = false;
    bool ended_by_user = false; // Esc after a good view; any other end is a failure
    for (;;) {
        std::vector<uint8_t> reply;
        // The first loop number wanted and 999, both little-endian.
        const std::vector<uint8_t> req = {(uint8_t)first, (uint8_t)(first >> 8), 999 & 0xFF,
                                          999 >> 8};
        int rc = repeated_command(CMD_LOOP_STATES, req, reply);
        if (rc != 0) {
            // Esc counts as ending by the user only once a view has been shown; Esc before the
            // first view, like any failure, returns 1.
            ended_by_user = shown && rc == XCHG_ESC;
            break;
        }
        // Byte 0 is the record count n, byte 1 the tamper bits, then 6n bytes of records; a
        // shorter reply ends the command.
        size_t n = reply.empty() ? 0 : reply[0];
        if (reply.size() < 2 || reply.size() < 6 * n + 2) {
            if (expert_level >= 2)
                log_line(ATTR_ERROR, "Ошибка. Принято %d байт, ожидаю %d", (int)reply.size(),
                         (int)(6 * n + 2));
            else
                report_exchange_error();
            // The raw reply goes to the error log as a hex dump.
            if (!reply.empty()) error_log_text(hex_dump_text(reply));
            break;
        }
        std::vector<const uint8_t *> recs;
        for (size_t i = 0; i < n; i++)
            recs.push_back(reply.data() + 2 + 6 * i);
        // A panel input counts as ten times its number: it comes just before its expander's loops.
        auto key = [](const uint8_t *r) { return r[2] < 10 ? r[2] * 10 : r[2]; };
        // The sort is stable, so equal keys keep the reply's order: loops 3, 12, 30, 31 have keys
        // 30, 12, 30, 31 and show as 12, 3, 30, 31.
        std::stable_sort(recs.begin(), recs.end(), [&](auto a, auto b) { return key(a) < key(b); });
        // More than 16 records go two to a line.
        bool two = n > 16;
        DeviceView v;
        v.footer = paging ? " ESC - окончание просмотра, PageUP / PageDown - листать "
                          : " ESC - окончание просмотра ";
        v.lines.push_back(two ? dev_format("%-*s  %s", LOOP_COLUMN, "NN/Р  Тип", "NN/Р  Тип")
                              : "NN/Р  Тип");
        // The span's row is the index the line will get when pushed, and its column is offset by
        // what the line already holds, so a second-column state text is coloured in place; records
        // without state text or attribute get no span.
        auto add_record = [&](std::string &line, const uint8_t *r) {
            int col = -1;
            std::string text = loop_state_line(r, two, &col);
            int attr = loop_state_attr(r[4] & 0x7F);
            if (col >= 0 && attr >= 0)
                v.spans.push_back(
                    {(int)v.lines.size(), (int)line.size() + col, (int)text.size() - col, attr});
            line += text;
        };
        for (size_t i = 0; i < recs.size(); i++) {
            std::string line;
            add_record(line, recs[i]);
            if (two && i + 1 < recs.size()) {
                // The first record is padded to LOOP_COLUMN and followed by two spaces, as in the
                // header, so both columns line up.
                line.resize(LOOP_COLUMN, ' ');
                line += "  ";
                add_record(line, recs[++i]);
            }
            v.lines.push_back(line);
        }
        // Bits 0 to 3 of the second byte are tampers 1 to 4: set means open.
        uint8_t t = reply[1];
        auto open = [&](int i) { return t >> i & 1 ? "разомкн." : "замкн."; };
        v.lines.push_back(
            dev_format("Тамперы: 1 %s, 2 %s, 3 %s, 4 %s", open(0), open(1), open(2), open(3)));
        // The outputs word follows the records when the reply holds it, shown only from expert
        // level 2: bits 1 to 6 are L1 to L6, bit 0 Rтлф, bits 8, 9 and 7 R1 to R3, bit 15 Rext,
        // bits 10 to 14 П1 to П5.
        if (expert_level >= 2 && reply.size() >= 6 * n + 4) {
            uint16_t o = u16_at(reply.data() + 2 + 6 * n);
            std::string s = "Внешние выходы: ";
            for (int b = 1; b <= 6; b++)
                if (o >> b & 1) s += dev_format("L%c ", '0' + b);
            if (o & 1) s += "Rтлф ";
            if (o >> 8 & 1) s += "R1 ";
            if (o >> 9 & 1) s += "R2 ";
            if (o >> 7 & 1) s += "R3 ";
            if (o >> 15 & 1) s += "Rext ";
            for (int b = 10; b <= 14; b++)
                if (o >> b & 1) s += dev_format("П%c ", '1' + b - 10);
            v.lines.push_back(s);
        }
        struct tm now = local_now();
        v.title = dev_format(" Шлейфы  %02d:%02d:%02d ", now.tm_hour, now.tm_min, now.tm_sec);
        show(v);
        shown = true;
        // Two seconds between refreshes; Esc ends the view as the user's choice.
        int k = refresh_wait(2000);
        if (k == 27) {
            ended_by_user = true;
            break;
        }
        // With paging, key 0x5100 asks next from the number after the last sorted record (after
        // loop 40, from 41) and 0x4900 from 1 again; other keys just refresh.
        if (paging && k == 0x5100 && n) first = recs.back()[2] + 1;
        if (paging && k == 0x4900) first = 1;
    }
    if (ended_by_user) log_timed(ATTR_NORMAL, "чтение состояния шлейфов окончено");
    trace_point("device_read_states end", ended_by_user ? 0 : 1);
    // 0 only when the user ended the view; every failure returns 1.
    return ended_by_user ? 0 : 1;
}

int device_read_power(int) {
    if (!link_chosen()) return 1;
    std::vector<uint8_t> reply;
    // Asked up to three times through repeated_command.
    if (repeated_command(CMD_POWER, {}, reply)) return 1;
    auto lines = power_lines(reply.data(), reply.size());
    if (lines.empty()) {
        if (expert_level >= 2)
            log_line(ATTR_ERROR, "Ошибка. Принято %d байт, ожидаю 7", (int)reply.size());
        else
            report_exchange_error();
        return 1;
    }
    for (auto &l : lines)
        log_line(ATTR_NORMAL, "%s", l.c_str());
    log_timed(ATTR_NORMAL, "чтение состояния источников питания окончено");
    return 0;
}

int device_channel_states(int) {
    if (!link_chosen()) return 1;
    // Refreshes every two seconds until Esc; a missed refresh has already been reported by
    // monitor_command and only waits for the next.
    for (;;) {
        std::vector<uint8_t> reply;
        int rc = monitor_command(CMD_CHANNEL_STATES, reply);
        if (rc == MONITOR_MISSED) {
            // Esc in the wait after a missed refresh returns 1; Esc after a good view returns 0.
            if (refresh_wait(2000) == 27) return 1;
            continue;
        }
        if (rc) return 1;
        // Fewer than two bytes end the view.
        if (reply.size() < 2) {
            log_line(ATTR_ERROR, "Ошибка при чтении сост.каналов связи (%d)", (int)reply.size());
            return 1;
        }
        static const char *const names[3] = {"Телефонный", "GSM", "LAN"};
        std::vector<std::string> lines;
        for (int i = 0; i < 3; i++) {
            std::string s = dev_format("%-11s", names[i]);
            // For channel i, bit i of the second byte tells whether it is used and bit i of the
            // first whether it is not ready.
            if (!(reply[1] >> i & 1))
                s += "не использ.";
            else
                s += reply[0] >> i & 1 ? "не готов" : "норма   ";
            // A third byte, when present, adds the active SIM to the GSM line from its bit 0.
            if (i == 1 && reply.size() >= 3) s += reply[2] & 1 ? " SIM-B" : " SIM-A";
            lines.push_back(s);
        }
        show(" Состояние каналов связи ", lines);
        if (refresh_wait(2000) == 27) return 0;
    }
}

int device_channels(int) {
    int choice = 0;
    // Without a choose hook the channel states are shown; any choice but 0 or 1 does nothing.
    if (device_ui.choose)
        choice =
            device_ui.choose(" Каналы связи ", {"Состояние каналов связи", "Уровень GSM-сигнала"});
    if (choice == 0) return device_channel_states(0);
    if (choice == 1) return device_gsm_level(0);
    return 0;
}

int device_gsm_level(int) {
    if (!link_chosen()) return 1;
    // Refreshed every half second, and a missed refresh also waits half a second.
    for (;;) {
        std::vector<uint8_t> reply;
        int rc = monitor_command(CMD_GSM_LEVEL, reply);
        if (rc == MONITOR_MISSED) {
            if (wait_key(500) == 27) return 1;
            continue;
        }
        if (rc) return 1;
        if (reply.empty()) {
            log_line(ATTR_ERROR, "Ошибка при чтении уровня сигнала (%d)", (int)reply.size());
            return 1;
        }
        std::vector<std::string> lines = {gsm_level_text(reply[0])};
        // A second byte names the SIM: 0xFF not used, 0 SIM-A, any other value SIM-B.
        if (reply.size() >= 2)
            lines.push_back(reply[1] == 0xFF ? "GSM не используется"
                            : reply[1] == 0  ? "Активна SIM-A"
                                             : "Активна SIM-B");
        show(" Уровень GSM-сигнала ", lines);
        if (wait_key(500) == 27) return 0;
    }
}

int device_temperature(int) {
    if (!link_chosen()) return 1;
    for (;;) {
        std::vector<uint8_t> reply;
        // One request byte of 0, sent once per refresh without retries.
        if (plain_command(CMD_TEMPERATURE, {0}, reply)) return 1;
        if (reply.size() < 2) {
            log_line(ATTR_ERROR, "Ошибка при чтении температуры (%d)", (int)reply.size());
            return 1;
        }
        uint16_t raw = u16_at(reply.data());
        // Two set values of the 16-bit reading get their own texts; any other is shown as a signed
        // number.
        if (raw == 0xADEC) {
            // The view ends at once: the text also goes into the protocol window to stay seen.
            show(" Температура датчика ", {"Датчика температуры нет в конфигурации"});
            log_line(ATTR_NORMAL, "Датчика температуры нет в конфигурации");
            return 0;
        }
        // The literal is split because a hex escape takes every hex digit after it, and "C" is
        // one.
        std::string line = raw == 0xEDEC ? "Датчик не обнаружен"
                                         : dev_format(
                                               "%4d\xF8"
                                               "C",
                                               (int)(int16_t)raw);
        show(" Температура датчика ", {line});
        // Refreshed every two seconds until Esc.
        if (refresh_wait(2000) == 27) return 0;
    }
}

int device_partition_states(int) {
    if (!link_chosen()) return 1;
    std::vector<uint8_t> reply;
    // Each reply byte is shown as its number from 1 and its value in hex: bytes 0x00, 0x81 show
    // "1:00 2:81 ".
    if (plain_command(CMD_PARTITION_STATES, {}, reply)) return 1;
    std::string s;
    for (size_t i = 0; i < reply.size(); i++)
        s += dev_format("%u:%02X ", (unsigned)(i + 1), reply[i]);
    ui_message("Parts", {s});
    return 0;
}

namespace {

// What the key read found: the code (-1 none) and bit 0 of the fifth reply byte (-1 none).
struct KeyRead {
    // Reset on each device_read_key; with field_mode and hidekeys the read code is kept out of the
    // log.
    bool field_mode = false;
    // Stays -1 until a nonzero code arrives.
    long code = -1;
    int flags = -1;
} key_read;

// Body of the key read: asks for a key and waits up to 60 s (a countdown each second) for the
// reply 0x2D while the user presents one; Esc ends the wait. Returns 0 (a code or not),
// 1 when the request could not be sent (reported), XCHG_ESC or XCHG_LINK_LOST.
int read_key_body(int, int, std::span<uint8_t>, size_t *) {
    // The request is a single zero byte.
    const uint8_t zero = 0;
    int rc = putBlock2Com(CMD_READ_KEY, {&zero, 1});
    if (rc == XCHG_ESC) return rc;
    if (rc) {
        report_exchange_error();
        return 1;
    }
    // Sixty one-second waits, the countdown redrawn before each; a time-out or a reply with
    // another code just moves to the next second.
    for (int left = 60; left > 0; left--) {
        show(" Ключ ", {"ESC - отказаться", dev_format("Ждем ........ %d", left)}, nullptr);
        uint8_t buf[REPLY_MAX_STORED];
        int reply_code = 0;
        size_t got = 0;
        rc = GetReply(1000, reply_code, CMD_READ_KEY, buf, got);
        if (rc == XCHG_ESC || rc == XCHG_LINK_LOST) return rc;
        if (rc != 0 || reply_code != CMD_READ_KEY) continue; // nothing yet, or not the reply
        // A short reply is logged and ends the wait with no code, returning 0.
        if (got < 4) {
            log_line(ATTR_ERROR, "Ошибка при чтении ключа (%d)", (int)got);
            return 0;
        }
        uint32_t v;
        memcpy(&v, buf, 4);
        // A code of 0 is not stored, so the result stays -1.
        if (v) {
            key_read.code = v;
            if (key_read.field_mode && hidekeys)
                log_line(ATTR_NORMAL, "Прочитан ключ");
            else
                log_line(ATTR_NORMAL, "Прочитан ключ %X", (unsigned)v);
        }
        // Bit 0 of a fifth byte, when one came.
        if (got >= 5) key_read.flags = buf[4] & 1;
        return 0;
    }
    // Sixty seconds without the reply also return 0 with no code.
    return 0;
}

} // namespace

long device_read_key(int field_mode, int *flags) {
    if (!link_chosen()) return -1;
    trace_point("device_read_key", field_mode);
    // Reset before each read, so an earlier key can never be returned.
    key_read = KeyRead{field_mode != 0};
    run_device_command(CMD_READ_KEY, 0, read_key_body);
    long code = key_read.code;
    // flags is written only when the fifth reply byte came.
    if (flags && key_read.flags >= 0) *flags = key_read.flags;
    log_timed(ATTR_NORMAL, code >= 0 ? "чтение ключа окончено" : "ключ не прочитан");
    if (device_ui.view_close) device_ui.view_close(); // the key editor's form goes on below it
    trace_point("device_read_key end", 0);
    // In field mode the code itself, -1 when none was read; otherwise 0 when a key was read and 1
    // when not.
    return field_mode ? code : (code >= 0 ? 0 : 1);
}

namespace {

// A hexadecimal digit's value, or -1.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The five keys as 80 bytes (an empty key: 16 zero bytes). Returns false when a filled key is
// not 32 hexadecimal digits or no key is filled.
bool cipher_key_bytes(const std::vector<std::string> &keys, std::vector<uint8_t> &data) {
    // Each key maps to 16 bytes in turn, two digits a byte with the first as the high nibble, so
    // "0A..." starts with 0x0A; an empty key gives 16 zero bytes, but at least one key must be
    // filled.
    bool filled = false;
    data.clear();
    for (const std::string &k : keys) {
        if (k.empty()) {
            data.insert(data.end(), 16, 0);
            continue;
        }
        if (k.size() != 32) return false;
        filled = true;
        for (size_t i = 0; i < 32; i += 2) {
            int hi = hex_digit(k[i]), lo = hex_digit(k[i + 1]);
            if (hi < 0 || lo < 0) return false;
            data.push_back((uint8_t)(hi << 4 | lo));
        }
    }
    // With every key accepted the size is always 16 per key; false when all were empty.
    return filled && data.size() == 16 * keys.size();
}

} // namespace

int device_cipher_keys(int) {
    if (!link_chosen()) return 1;
    // One text per recipient, all empty before the form.
    std::vector<std::string> keys_text(RECIPIENTS);
    int what = device_ui.cipher_keys_form ? device_ui.cipher_keys_form(keys_text) : 0;
    std::vector<uint8_t> data;
    // what 2 skips the conversion and leaves data empty, so an empty block is sent; otherwise
    // every text must convert.
    bool good = what == 2 || cipher_key_bytes(keys_text, data);
    // The texts are wiped before any return, a cancelled form included.
    for (auto &k : keys_text)
        wipe(k);
    // what 0 is a cancel: nothing is sent.
    if (what == 0) return 0;
    if (!good) {
        wipe(data);
        ui_message(TITLE_ERROR, {"Введите 32 символа ключа или скопируйте их из буфера обмена"});
        return 1;
    }
    std::vector<uint8_t> reply;
    int rc = plain_command(CMD_WRITE_CIPHER_KEYS, data, reply);
    // The key bytes are wiped whether or not the write succeeded.
    wipe(data);
    if (rc) return 1;
    log_line(ATTR_NORMAL, "Выполнено!");
    ui_message(TITLE_WARNING, {"Новые ключи будут актуальны", "после перезагрузки ПКПОП"});
    return 0;
}

// free_bytes must point somewhere; it is written only when the reply holds all figures.
int memory_estimate(int *free_bytes, bool log_figures) {
    std::vector<uint8_t> reply;
    if (plain_command(CMD_READ_INFO, {}, reply)) return 1;
    // Eleven 16-bit figures: a shorter reply does not hold them all.
    if (reply.size() < 22) {
        log_line(ATTR_ERROR, "Ошибка. Принято %d байт, ожидаю %d", (int)reply.size(), 22);
        return 1;
    }
    // Eleven little-endian figures: w[0] less heap_size_corrector is the space available, the
    // others are costs.
    unsigned w[11];
    for (int i = 0; i < 11; i++)
        w[i] = u16_at(reply.data() + 2 * i);
    int available = (int)w[0] - heap_size_corrector;
    bool bus = false, pstn = false, gsm = false, eth = false;
    int loops = 0, keypads = 0, addressable = 0, bus_expanders = 0;
    for (int n = 0; n < LOOP_SLOTS; n++) {
        const LoopRecord &l = loop_table[n];
        if (l.type == EMPTY_TYPE) continue;
        loops++;
        // Only loops past index 9 with LF_ONBUS mark the bus as used.
        if (n > 9 && (l.flags & LF_ONBUS)) bus = true;
    }
    // Addressable and radio expanders on the panel's inputs: a radio or addressable expander
    // takes two inputs (its second loop follows it), counted once.
    for (int b = 1; b <= PANEL_LOOPS; b++) {
        int type = loop_table[b].type;
        if (type != LOOP_TYPE_AURELIO && type != LOOP_TYPE_RADIO && type != LOOP_TYPE_ADDR)
            continue;
        addressable++;
        // Two inputs of the same radio or addressable type in a row count once: radio expanders on
        // inputs 3 and 4 add 1. An Aurelio input never pairs.
        if (type != LOOP_TYPE_AURELIO && b < PANEL_LOOPS && loop_table[b + 1].type == type) b++;
    }
    // Each nonzero group kind counts one bus expander, and each keypad with a nonzero address one
    // keypad.
    for (int g = 0; g < EXPANDER_GROUPS; g++)
        if (group_kind[g]) bus_expanders++;
    for (auto &k : keyboard)
        keypads += k.addr != 0;
    for (int d = 0; d < DIRECTIONS; d++) {
        const DirectionRecord &r = log_channel[d];
        if (!r.recipient) continue;
        int p = r.proto;
        // Protocols up to 2 need the phone line, the GSM set needs GSM, 11 and 14 Ethernet; any
        // other is logged and costs nothing.
        if (p <= 2)
            pstn = true;
        else if (proto_in(PROTO_GSM, p))
            gsm = true;
        else if (p == 11 || p == 14)
            eth = true;
        else
            log_line(ATTR_ERROR, "НД %u - протокол %u?", (unsigned)d + 1, (unsigned)p);
    }
    // Any control or tap phone also needs GSM, whether counted in the settings or held in the
    // lists.
    if (general_settings.ctlphones_count || general_settings.tap_phones_count ||
        ctlphones.count() || tap_phones.count())
        gsm = true;
    // Each channel's task cost, w[2] to w[5], is added only when that channel is used.
    unsigned tasks =
        w[1] + (bus ? w[5] : 0) + (pstn ? w[2] : 0) + (gsm ? w[3] : 0) + (eth ? w[4] : 0);
    // Ten partitions are always counted. With w[0] 20000 and no corrector, w[1] 3000, GSM at 800,
    // 12 loops at 40, w[7] 20, 2 keypads at 100, one addressable expander at 300: tasks 3800, need
    // 3800 + 200 + 480 + 200 + 300 = 4980, free 15020. The result can go negative.
    unsigned need = tasks + 10 * w[7] + loops * w[6] + keypads * w[8] + addressable * w[9] +
                    bus_expanders * w[10];
    *free_bytes = available - (int)need;
    if (log_figures) {
        log_line(ATTR_NORMAL, "Задачи    %5u", tasks);
        log_line(ATTR_NORMAL, "Шлейфы     %04u * %2u => %4u", loops, w[6], loops * w[6]);
        if (factory_level >= 2)
            log_line(ATTR_NORMAL, "Разделы    %04u * %2u => %4u", 10u, w[7], 10 * w[7]);
        log_line(ATTR_NORMAL, "Клавиатуры %04u * %2u => %4u", keypads, w[8], keypads * w[8]);
        log_line(ATTR_NORMAL, "Расшир.100 %04u * %2u => %4u", addressable, w[9],
                 addressable * w[9]);
        log_line(ATTR_NORMAL, "QB-7      %04u * %2u => %4u", bus_expanders, w[10],
                 bus_expanders * w[10]);
        log_line(ATTR_NORMAL, "Итого:    %5u,Своб. ~%5d", need, *free_bytes);
    }
    return 0;
}

int device_memory_estimate(int) {
    if (!link_chosen()) return 1;
    int free_bytes = 0;
    // Logs the figures and returns memory_estimate's result.
    return memory_estimate(&free_bytes, true);
}

namespace {

// Reads the 13 bytes of the serial number (command 0x02, 5000 ms a try, 3 tries; remote links
// wait the modem time-out). Returns as ask_three_times.
int read_serial_bytes(uint8_t (&buf)[SERIAL_SIZE]) {
    // The request: the serial number's address, little-endian, then the 13-byte length and a 0.
    const uint8_t request[4] = {(uint8_t)(ADDR_SERIAL & 0xFF), (uint8_t)(ADDR_SERIAL >> 8),
                                SERIAL_SIZE, 0};
    std::vector<uint8_t> reply;
    int rc =
        ask_three_times(CMD_READ_MEMORY, request,
                        link_is_remote() ? modem_timeout() : TIMEOUT_SERIAL, SERIAL_SIZE, reply);
    // buf is filled only on success.
    if (rc == 0) memcpy(buf, reply.data(), SERIAL_SIZE);
    return rc;
}

} // namespace

std::string read_serial_number(bool *ok) {
    uint8_t buf[SERIAL_SIZE];
    int rc = read_serial_bytes(buf);
    if (ok) *ok = rc == 0;
    // An empty text both when the read fails and when the first byte is 0xFF; ok tells them apart,
    // true only for a successful read.
    if (rc || buf[0] == 0xFF) return "";
    return panel_text({buf, sizeof buf}, sizeof buf);
}

int device_serial_number(int) {
    if (!link_chosen()) return 1;
    sync_panel_password();
    // The write needs the password opened first.
    if (open_password() != 0) return 1;
    uint8_t buf[SERIAL_SIZE];
    int rc = read_serial_bytes(buf);
    if (rc) {
        if (rc == XCHG_REFUSED) protocol_report("Не выполнено!");
        return 1;
    }
    // A number already written is only logged, with a hex dump of its bytes, and never
    // overwritten.
    if (buf[0] != 0xFF) {
        log_line(ATTR_NORMAL, "Уже есть серийный номер %s",
                 panel_text({buf, sizeof buf}, sizeof buf).c_str());
        error_log_text(hex_dump_text({buf, sizeof buf}));
        return 0;
    }
    // The form starts from thirteen zeros and is asked again until the text is 13 digits whose
    // last one matches serial_check_digit; a cancelled form returns 0.
    std::string digits = "0000000000000";
    for (;;) {
        if (!device_ui.serial_number_form || !device_ui.serial_number_form(digits)) return 0;
        bool numeric =
            digits.size() == SERIAL_SIZE &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (numeric && serial_check_digit(digits) == digits[12] - '0') break;
        ui_message(TITLE_ERROR, {"Ошибка контрольной суммы"});
    }
    // The digits go to the panel as their 13 character bytes.
    rc =
        send_part(CMD_WRITE_MEMORY, {reinterpret_cast<const uint8_t *>(digits.data()), SERIAL_SIZE},
                  ADDR_SERIAL, TIMEOUT_BLOCK);
    if (rc == XCHG_REFUSED) {
        // The panel would not take it (send_part has logged a refusal for armed partitions).
        if (last_refusal_reason != REFUSE_ARMED) protocol_report("Не выполнено!");
        return 1;
    }
    if (rc) {
        // Esc and a lost link end without a report.
        if (rc != XCHG_ESC && rc != XCHG_LINK_LOST) report_exchange_error();
        return 1;
    }
    log_line(ATTR_NORMAL, "Серийный номер: %s", digits.c_str());
    return 0;
}

int device_image_file(int) {
    // Goes on only when device_write returns PREPARE_ONLY; write_image_file then writes
    // prepared_image.
    if (device_write(PREPARE_ONLY) != PREPARE_ONLY) return 1;
    std::string name = image_file_name();
    // The dialog gets the default name and name; when it returns false the command returns 0, and
    // without a dialog the default name is used.
    if (device_ui.save_file_dialog && !device_ui.save_file_dialog(image_file_name(), name))
        return 0;
    return write_image_file(name) == 0 ? 0 : 1;
}

int write_image_file(std::string name) {
    // ".cfg" or ".CFG" anywhere in the name keeps it as given; otherwise ".cfg" is added, so
    // "panel" becomes "panel.cfg".
    if (name.find(".cfg") == std::string::npos && name.find(".CFG") == std::string::npos)
        name += ".cfg";
    // The image as prepared, with the time of this write and the writing mark.
    std::vector<uint8_t> &gen = prepared_image.general;
    // The time, cut to 32 bits, and FB_WRITING go into prepared_image itself, so they stay in it
    // after the file is written.
    uint32_t now = (uint32_t)time(nullptr);
    memcpy(gen.data() + offsetof(GeneralSettings, cfgwritetime), &now, 4);
    gen[offsetof(GeneralSettings, flags_b)] |= FB_WRITING;
    // The bytes are built before the file is opened, so a failed open writes nothing.
    std::vector<uint8_t> bytes = image_file_bytes(prepared_image);
    SafeFile f;
    if (safe_file_open(f, name, 0644) != 0) {
        ui_message(TITLE_ERROR, {"Не могу создать или открыть на запись файл", name,
                                 "Если этот файл уже существует, возможно",
                                 "он защищен от записи (Read Only)."});
        return DEVICE_FAILED;
    }
    // Names in the same order as secs below and as image_file_bytes writes the sections.
    static const char *const names[] = {"nvdir",  "devcfg", "keyscfg",  "keynames", "loops",
                                        "dpins",  "recpts", "logchans", "strings",  "sreg",
                                        "rpanic", "kbds",   "ds1820"};
    ConfigImage &img = prepared_image;
    const std::vector<uint8_t> dir(img.directory.begin(), img.directory.end());
    const std::vector<uint8_t> *secs[] = {
        &dir,         &img.general,    &img.keys,       &img.key_names, &img.loops,
        &img.tampers, &img.recipients, &img.directions, &img.strings,   &img.sregs,
        &img.panic,   &img.keypads,    &img.ds1820};
    // The file counts as written only when both the data and the commit succeed.
    if (safe_file_put(f, bytes.data(), bytes.size()) != 0 || safe_file_commit(f) != 0) {
        log_line(ATTR_ERROR, "Ошибка записи образа конфигурации %s", name.c_str());
        return DEVICE_FAILED;
    }
    // Empty sections are not logged, as image_file_bytes leaves them out of the file.
    for (size_t i = 0; i < sizeof secs / sizeof secs[0]; i++)
        if (!secs[i]->empty())
            log_line(ATTR_NORMAL, "Записано %s длина %u", names[i], (unsigned)secs[i]->size());
    log_line(ATTR_NORMAL, "Сохранен образ %s", name.c_str());
    return 0;
}
