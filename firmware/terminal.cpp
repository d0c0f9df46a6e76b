/*
 * An interactive terminal to the panel over the link transport. It also serves the firmware
 * update, where F5 sends the file to the loader by XMODEM, and the adjuster terminal.
 * terminal_command checks the link, then either starts the loader or runs the password step, opens
 * the screen and input windows and an optional log, and empties the receive side. It then runs
 * loop_pass until a key sets Session::leave. Each pass logs the panel's raw bytes and runs them
 * through terminal_filter, which hides invite frames and, when switched on, marked blocks. The
 * pass converts the rest from CP1251 to CP866, shows it, and then handles one key.
 * terminal_history lives outside the Session, so typed lines survive between runs.
 */
#include "firmware/terminal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/log.h"
#include "base/options.h"
#include "firmware/firmware.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/keycodes.h"
#include "protocol/blocks.h"
#include "protocol/connect.h"
#include "protocol/exchange.h"
#include "tui/clipboard.h"
#include "tui/keyboard.h"
#include "tui/progress.h"
#include "tui/window.h"

TerminalHistory terminal_history;

namespace {

constexpr const char *kPassPrefix = "pass:";
constexpr size_t kPassTypedMax = 10; // "pass:" and at most five characters: the service pass phrase
constexpr const char *kLogRule = "------------------------------------";
constexpr int kInputAttr = 0x70;
constexpr int kScreenAttr = 7;
constexpr int kProgressAttr = 0x17;

bool starts_with(const std::string &s, const char *prefix) {
    return s.rfind(prefix, 0) == 0;
}

void send_raw(ByteTransport &t, const std::string &text) {
    t.write({(const uint8_t *)text.data(), text.size()}, -1);
}

// "дд.мм.гггг чч:мм:сс" of now.
std::string now_text() {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char text[32];
    strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &tm);
    return text;
}

// The console form of a byte of the panel's Windows code page.
unsigned char console_byte(uint8_t b) {
    // The table is built on the first call. Bytes below 0x80 map to themselves; the others go
    // through cp1251_to_cp866. A byte that does not convert to exactly one byte shows as '?'.
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int i = 0; i < 256; i++) {
            std::string one(1, (char)i);
            std::string c = i < 0x80 ? one : cp1251_to_cp866(one);
            t[(size_t)i] = c.size() == 1 ? (unsigned char)c[0] : (unsigned char)'?';
        }
        return t;
    }();
    return table[b];
}

// Keeps the terminal's own key look-ups away from the link's waits: while the terminal runs,
// a wait for the panel leaves the keys alone (the loop reads them itself).
struct KeysStayForTerminal {
    // The constructor installs a key poll that always answers false, so link waits do not take
    // keys. The destructor clears it again on every return after the object exists.
    // upload_firmware releases the poll for the transfer and takes it back afterwards.
    KeysStayForTerminal() { take(); }
    ~KeysStayForTerminal() { release(); }
    static void take() {
        link_set_key_poll(-1, [] { return false; });
    }
    // The link's waits watch the keyboard again (Esc ends them).
    static void release() { link_set_key_poll(-1, nullptr); }
};

// One terminal run. t and setup are references and must outlive it. loader_mode sends keys raw to
// the loader. speed_switched records that the port runs at LOADER_BAUD and must go back.
// lost_shown limits the lost-link box to one showing. uploaded marks a successful XMODEM transfer.
struct Session {
    ByteTransport &t;
    const TerminalSetup &setup;
    bool firmware = false, adjuster = false;
    bool loader_mode = false;
    bool loader_fast = false;
    bool speed_switched = false;
    bool lost_shown = false;
    bool leave = false;
    bool uploaded = false;
    TerminalFilter filter;
    std::string input;
    FILE *log = nullptr;
    int screen = -1, input_win = -1;

    Session(ByteTransport &transport, const TerminalSetup &s) : t(transport), setup(s) {}
    const TerminalTimes &times() const { return setup.times; }
    // The serial port is recognised by identity. Speed and read-mode changes apply only to it.
    bool serial() const { return &t == &link_port; }
};

// A read_key from the setup replaces the keyboard. The keyboard is read with a zero time-out, and
// a time-out gives 0, which loop_pass treats as no key.
int read_key(Session &s) {
    if (s.setup.read_key) return s.setup.read_key(0);
    int timed_out = 0;
    int key = w4_read_key_timeout(0, 0, &timed_out);
    return timed_out ? 0 : key;
}

// --- The screen ---

void draw_input(Session &s) {
    // Redraws the whole input row: it blanks the row, writes the text (masked after "pass:") and
    // puts the cursor after it, but no further than the last column. The window selected before is
    // restored.
    int old = w4_select(s.input_win);
    std::string shown = input_shown(s.input);
    w4_repeat(0, 0, ' ', TERM_COLS);
    w4_write(0, 0, shown.c_str());
    w4_cursor(0, (int)std::min<size_t>(shown.size(), TERM_COLS - 1));
    w4_select(old);
}

// Writes bytes of the console code page into the terminal window (control bytes as the
// panel means them).
void show_console(Session &s, const std::string &bytes) {
    if (bytes.empty()) return;
    int old = w4_select(s.screen);
    for (unsigned char c : bytes) {
        int row = w4_row(), col = w4_col();
        // Backspace moves left only within the row. A tab fills blanks up to the next multiple of
        // four, so column 6 gets two blanks and the cursor moves to 8. NUL and BEL are drawn as a
        // blank.
        if (c == 8) {
            if (col > 0) w4_goto(row, col - 1);
        } else if (c == 9) {
            w4_repeat(row, col, ' ', 4 - col % 4);
            w4_goto(row, col + 4 - col % 4);
        } else if (c == 0 || c == 7) {
            w4_write_n(row, col, " ", 1);
        } else {
            char ch = (char)c;
            w4_write_n(row, col, &ch, 1);
        }
    }
    w4_select(old);
}

void show_panel_bytes(Session &s, const std::string &windows) {
    std::string console;
    for (unsigned char c : windows)
        console += (char)console_byte(c);
    show_console(s, console);
}

int open_windows(Session &s) {
    // The terminal window takes every row but the last and scrolls. The input window is the bottom
    // row. If either creation fails, the function returns -1, and the caller's close_windows
    // closes whichever window was made.
    s.screen = w4_create(0, 0, TERM_ROWS - 2, TERM_COLS - 1);
    if (s.screen < 0) return -1;
    w4_attr(kScreenAttr);
    w4_popup();
    w4_scroll_mode(1);
    w4_show(s.screen);
    w4_clear(0);
    s.input_win = w4_create(TERM_ROWS - 1, 0, TERM_ROWS - 1, TERM_COLS - 1);
    if (s.input_win < 0) return -1;
    w4_attr(kInputAttr);
    w4_popup();
    w4_show(s.input_win);
    draw_input(s);
    return 0;
}

void close_windows(Session &s) {
    // Closes the input window before the screen and sets each handle to -1, so a second call does
    // nothing.
    w4_cursor(-1, -1);
    for (int *w : {&s.input_win, &s.screen}) {
        if (*w < 0) continue;
        w4_hide(*w);
        w4_close(*w);
        *w = -1;
    }
}

// --- The log file ---

void log_open(Session &s) {
    // Each port number has its own log, opened for appending. A session begins with the rule line
    // and the time, and every write is flushed at once.
    char name[32];
    snprintf(name, sizeof name, "terminal%d.log", link_port_number);
    s.log = fopen(name, "ae");
    if (!s.log) return;
    fprintf(s.log, "\n%s\n%s\n", kLogRule, now_text().c_str());
    fflush(s.log);
}

void log_bytes(Session &s, const std::string &bytes) {
    if (!s.log || bytes.empty()) return;
    fwrite(bytes.data(), 1, bytes.size(), s.log);
    fflush(s.log);
}

void log_close(Session &s) {
    if (!s.log) return;
    // The end line is converted to CP1251 because the log holds the panel's raw CP1251 bytes.
    std::string end =
        "\n" + cp866_to_cp1251("Выход из терминала: ") + now_text() + "\n" + kLogRule + "\n\n";
    log_bytes(s, end);
    fclose(s.log);
    s.log = nullptr;
}

// --- The link ---

// Re-opens the port at baud with non-blocking reads.
void reopen_port(Session &s, unsigned baud) {
    // Transports other than the serial port keep their speed and read mode.
    if (!s.serial()) return;
    open_link_port(baud, options.handshake);
    link_port.set_read_mode(0);
}

// Back to the working speed after the loader, then a carriage return to the panel.
void back_to_working_speed(Session &s) {
    link_sleep_ms(s.times().settle_ms);
    reopen_port(s, link_baud);
    link_sleep_ms(s.times().settle_ms);
    s.speed_switched = false;
    send_raw(s.t, "\r");
}

// F4: the loader dialogue starts.
void start_loader_dialogue(Session &s) {
    // The loader dialogue is refused in the adjuster terminal and on any link that is not a
    // direct, non-server one. loader_mode is cleared so keys stay in the input line. The restart
    // text goes only from the ordinary terminal, and only when the loader dialogue is not already
    // running.
    if (s.adjuster || link_mode != LINK_MODE_DIRECT || link_is_server()) {
        s.loader_mode = false;
        return;
    }
    if (!s.firmware && !s.loader_mode)
        send_raw(s.t, "at&^\r\r"); // the panel restarts into its loader
    // The port moves to LOADER_BAUD only when the loader is not fast and the speed differs.
    // speed_switched makes the later code restore the working speed.
    if (s.serial() && !s.loader_fast && link_port.get_baud_rate() != LOADER_BAUD) {
        link_sleep_ms(s.times().loader_switch_ms);
        reopen_port(s, LOADER_BAUD);
        s.speed_switched = true;
    } else if (s.serial()) {
        link_port.set_read_mode(0);
    }
    // XMODEM_CANCEL_COUNT cancel bytes and a carriage return go out in one write. After that, keys
    // go raw to the loader.
    uint8_t cancel[XMODEM_CANCEL_COUNT + 1];
    std::fill(cancel, cancel + XMODEM_CANCEL_COUNT, XMODEM_CAN);
    cancel[XMODEM_CANCEL_COUNT] = '\r';
    s.t.write(cancel, -1);
    s.loader_mode = true;
}

// F5: the firmware file to the loader.
void upload_firmware(Session &s) {
    // Works only in loader mode. An aborted or empty link mode is taken as direct. After the
    // transfer, loader mode ends whatever the result. The speed goes back if it was switched;
    // otherwise a carriage return is sent. In the firmware update the terminal then leaves so the
    // panel can be identified.
    if (!s.loader_mode || s.adjuster || link_is_server()) return;
    if (link_mode == LINK_MODE_ABORTED || link_mode == LINK_MODE_NOTHING)
        link_mode = LINK_MODE_DIRECT;
    if (link_mode != LINK_MODE_DIRECT) return;
    if (s.serial()) link_port.set_read_mode(1);
    KeysStayForTerminal::release(); // Esc cancels the upload
    int rc = xmodem_send_file(s.t, s.times().xmodem);
    KeysStayForTerminal::take();
    s.uploaded = rc == XMODEM_OK;
    s.loader_mode = false;
    if (s.speed_switched) {
        back_to_working_speed(s);
    } else {
        if (s.serial()) link_port.set_read_mode(0);
        send_raw(s.t, "\r");
    }
    if (s.firmware) s.leave = true;
}

// A password typed as "pass:TEXT" (or "pass:" alone for the service pass phrase).
void send_pass_line(const std::string &line) {
    // A line longer than kPassTypedMax sends what follows "pass:". A shorter one sends the service
    // pass phrase, or nothing when none is set. So "pass:123456" sends "123456", while "pass:1234"
    // sends the service phrase.
    std::string secret;
    if (line.size() > kPassTypedMax)
        secret = line.substr(strlen(kPassPrefix));
    else if (!options.service_pass.empty())
        secret = options.service_pass;
    else
        return;
    // The password goes with a terminating zero byte.
    std::vector<uint8_t> data(secret.begin(), secret.end());
    data.push_back(0);
    uint8_t reply[REPLY_MAX_STORED];
    int code = 0;
    size_t got = 0;
    int rc = exchange_once(CMD_PASSWORD, data, std::nullopt, TIMEOUT_PASSWORD, reply, code, got);
    busy_indicator_end();
    // Only a reply with the password command code and at least one byte changes password_accepted.
    // The copies of the password are zeroed afterwards.
    if (rc == 0 && code == CMD_PASSWORD && got >= 1) password_accepted = reply[0] != 0;
    std::fill(data.begin(), data.end(), 0);
    std::fill(secret.begin(), secret.end(), 0);
}

// The protocol took bytes off the line: an invite held in part will not be completed.
void forget_held_invite(Session &s) {
    // The bytes held from a partly matched invite are dropped, not shown later.
    s.filter.held.clear();
    s.filter.invite_index = 0;
}

// The prefix chooses what happens. "pass:" sends a password frame. "/" sends raw text without the
// slash. "=" is a note that is only shown and logged. Other lines go raw on links that are not
// direct, and as a CMD_TERMINAL_LINE frame on a direct one. The sent text ends with the Enter
// key's own code.
void enter_line(Session &s, int enter_key) {
    std::string line = s.input;
    std::string sent = line + (char)enter_key;
    if (starts_with(line, kPassPrefix)) {
        send_pass_line(line);
        forget_held_invite(s);
    } else if (starts_with(line, "/")) {
        send_raw(s.t, sent.substr(1));
    } else if (starts_with(line, "=")) {
        show_console(s, line + "\r\n");
        log_bytes(s, cp866_to_cp1251(line) + "\r\n");
    } else if (link_mode != LINK_MODE_DIRECT || link_is_server()) {
        send_raw(s.t, sent);
    } else {
        // A typed line goes as a frame once the panel's invite lets it.
        for (int attempt = 0; attempt < 3; attempt++)
            if (putBlock2Com(CMD_TERMINAL_LINE, {(const uint8_t *)sent.data(), sent.size()}) != -1)
                break;
        forget_held_invite(s);
    }
    // history_add skips "pass:" lines. The input line and its copies are overwritten with zeros
    // before they are dropped.
    history_add(terminal_history, line);
    std::fill(s.input.begin(), s.input.end(), 0);
    s.input.clear();
    std::fill(sent.begin(), sent.end(), 0);
    std::fill(line.begin(), line.end(), 0);
}

void add_char(Session &s, int c) {
    // The line is limited to TERMINAL_LINE_MAX characters. Codes above 127 are taken only in "="
    // notes, which never leave the terminal.
    if (s.input.size() >= TERMINAL_LINE_MAX) return;
    if (c > 127 && !starts_with(s.input, "=")) return;
    s.input += (char)c;
}

// Sends a service command to the panel (not in the firmware update).
void service_text(Session &s, const char *text) {
    if (!s.firmware) send_raw(s.t, text);
}

// Function and history keys act in every mode. In loader mode, other codes 1 to 127 go straight to
// the loader and leave the input line alone. Otherwise the key edits the line. Up and Ctrl-E step
// to older lines, Down and Ctrl-X to newer ones. F7 needs expert level 2.
void on_key(Session &s, int key) {
    switch (key) {
    case K4_F10:
        if (s.adjuster) {
            send_raw(s.t, "atq512\r\r");
            link_sleep_ms(s.times().settle_ms);
        }
        s.leave = true;
        return;
    case K4_F4:
        start_loader_dialogue(s);
        return;
    case K4_F5:
        upload_firmware(s);
        return;
    case K4_CTRL_F12:
        s.filter.oob_on = !s.filter.oob_on;
        return;
    case K4_UP:
    case K4_CTRL('E'):
    case K4_DOWN:
    case K4_CTRL('X'):
        s.input = history_step(terminal_history, key == K4_UP || key == K4_CTRL('E'));
        draw_input(s);
        return;
    case K4_F6:
        service_text(s, "atq50\r");
        return;
    case K4_F8:
        service_text(s, "atq51\r");
        return;
    case K4_F7:
        if (expert_level >= 2) service_text(s, "~~~");
        return;
    case K4_SHIFT_INS:
        // Pasted zero bytes are skipped, and each character passes add_char, so the length and
        // code limits still apply.
        for (unsigned char c : clipboard_text())
            if (c >= 1) add_char(s, c);
        draw_input(s);
        return;
    default:
        break;
    }
    if (s.loader_mode && key >= 1 && key <= 127) {
        const uint8_t b = (uint8_t)key;
        s.t.write({&b, 1}, -1);
        return;
    }
    if ((key == K4_ENTER || key == K4_CTRL_ENTER) && !s.input.empty()) {
        enter_line(s, key);
    } else if (key == K4_BACKSPACE) {
        if (!s.input.empty()) s.input.pop_back();
    } else if (key == K4_ESC) {
        s.input.clear();
    } else if (key >= 1 && key <= 255 && key != K4_ENTER && key != K4_CTRL_ENTER) {
        add_char(s, key);
    }
    draw_input(s);
}

// One pass of the loop: the panel's bytes, then the keyboard.
void loop_pass(Session &s) {
    // The lost-link box is shown only once. The loop goes on, so F10 can still close the terminal.
    if (!s.lost_shown && link_lost_check(true)) {
        s.lost_shown = true;
        w4_message_box(" Ошибка! ", "Потеряна связь с удаленным устройством.",
                       "F10 - закрыть окно терминала", nullptr);
    }
    uint8_t buf[256];
    size_t got = 0;
    int64_t asked = mono_ms();
    // Waits up to poll_ms for one byte. When one arrives, whatever else is waiting is taken
    // without waiting, up to 256 bytes in all.
    int rc = s.t.read(buf, 1, got, s.times().poll_ms);
    // A line that fails at once (or a transport that never waits) must not make the loop spin.
    if (!got && rc != LINK_CLOSED)
        link_sleep_ms((int)std::max<int64_t>(0, s.times().poll_ms - (mono_ms() - asked)));
    if (got == 1) {
        size_t more = 0;
        s.t.read(buf + 1, sizeof buf - 1, more, 0);
        got += more;
    } else if (rc == LINK_CLOSED && link_is_server()) {
        w4_message_box(" Ошибка! ", "Прервана связь с ППКОП - выход из терминала", nullptr);
        if (link_hooks.hang_up) link_hooks.hang_up(false);
        s.leave = true;
        return;
    }
    if (got) {
        std::string raw((const char *)buf, got), shown;
        // The log gets the raw bytes before filtering, so it keeps the invite frames and marked
        // blocks that the screen hides.
        log_bytes(s, raw);
        for (uint8_t b : raw)
            terminal_filter(s.filter, b, shown);
        show_panel_bytes(s, shown);
    }
    if (int key = read_key(s)) on_key(s, key);
}

// The loader start of the firmware update (0x0E, up to 3 tries), after the password step
// unless the panel already waits in its loader (it answers no frames then).
void start_loader_command(const TerminalTimes &times) {
    // Up to three tries with retry_pause between them. Esc, a lost link or an answer with the
    // start-loader code ends the tries; other failures are retried.
    if (!loader_detected) open_password();
    uint8_t reply[REPLY_MAX_STORED];
    for (int attempt = 0; attempt < 3; attempt++) {
        if (attempt) retry_pause();
        int code = 0;
        size_t got = 0;
        int rc = exchange_once(CMD_START_LOADER, {}, std::nullopt, times.start_loader_ms, reply,
                               code, got);
        if (rc == XCHG_ESC || rc == XCHG_LINK_LOST || (rc == 0 && code == CMD_START_LOADER)) break;
    }
    busy_indicator_end();
}

// The loader speed flag: the panel found in its loader, or status bit 2.
bool loader_runs_fast() {
    // Any failed status exchange answers false, and then start_loader_dialogue switches the port
    // speed.
    if (loader_detected) return true;
    uint8_t reply[REPLY_MAX_STORED];
    int code = 0;
    size_t got = 0;
    int rc = exchange_once(CMD_STATUS, {}, std::nullopt, TIMEOUT_STATUS, reply, code, got);
    busy_indicator_end();
    bool fast = rc == 0 && code == CMD_STATUS && got >= 1 && (reply[0] & STATUS_LOADER_FAST);
    if (fast && factory_level >= 2) log_line(0, "Loader 115200");
    return fast;
}

// After an upload the panel restarts: the identity is asked until it answers.
void identify_after_update(const TerminalTimes &times) {
    // The panel restarted, so the password and loader flags are cleared. The identity is asked at
    // least once and then until restart_ms runs out. Esc or a lost link stops at once. An answer
    // with another code waits settle_ms; other errors retry at once.
    password_accepted = false;
    loader_detected = false;
    int64_t deadline = mono_ms() + times.restart_ms;
    uint8_t reply[REPLY_MAX_STORED];
    do {
        int code = 0;
        size_t got = 0;
        int rc = exchange_once(CMD_IDENTITY, {}, std::nullopt, TIMEOUT_IDENTITY, reply, code, got);
        if (rc == 0 && code == CMD_IDENTITY && got >= 3) {
            busy_indicator_end();
            device_name = identity_model_text({reply, got});
            firmware_major = firmware_version_of(device_name);
            log_timed(0, ("Прошивка обновлена: " + device_name).c_str());
            return;
        }
        if (rc == XCHG_ESC || rc == XCHG_LINK_LOST) break;
        if (rc == 0) link_sleep_ms(times.settle_ms);
    } while (mono_ms() < deadline);
    busy_indicator_end();
    log_line(ATTR_ERROR,
             "K480 не отвечает после обновления прошивки. Выберите порт подключения заново");
}

void report(const char *text) {
    protocol_report(text);
}

} // namespace

// --- Filter, history, input line ---

namespace {

// Matches INVITE_FRAME byte by byte and holds the matched bytes. A complete invite is dropped from
// the screen. Further flag bytes at index 1 are held without advancing. On a mismatch the held
// bytes are shown and the byte is tried again from index 0, where it may start a new match.
void invite_byte(TerminalFilter &f, uint8_t b, std::string &shown) {
    for (;;) {
        size_t i = f.invite_index;
        if (i == 0) {
            if (b == FRAME_FLAG) {
                f.held.assign(1, (char)b);
                f.invite_index = 1;
            } else {
                shown += (char)b;
            }
            return;
        }
        if ((i == 1 && b == FRAME_FLAG) || b == INVITE_FRAME[i]) {
            f.held += (char)b;
            if (b != FRAME_FLAG || i != 1) f.invite_index++;
            if (f.invite_index == sizeof INVITE_FRAME) {
                f.held.clear();
                f.invite_index = 0;
            }
            return;
        }
        // The match broke: what was held is shown, and the byte is looked at anew.
        shown += f.held;
        f.held.clear();
        f.invite_index = 0;
    }
}

} // namespace

// With block filtering off and no block in progress, bytes go straight to invite matching. States
// 0 and 1 look for the two marker bytes. A first marker that is not followed by the second is
// passed on as data, and the next byte is looked at again. State 2 reads a length that counts
// itself: a length of 10 drops the next 9 bytes, and a length below 7 ends the block. A block
// already started is finished even after Ctrl-F12 switches filtering off.
void terminal_filter(TerminalFilter &f, uint8_t b, std::string &shown) {
    if (!f.oob_on && f.oob_state == 0) return invite_byte(f, b, shown);
    switch (f.oob_state) {
    case 0:
        if (b == 0xAB) {
            f.oob_state = 1;
            return;
        }
        return invite_byte(f, b, shown);
    case 1:
        f.oob_state = 0;
        if (b == 0xBA) {
            f.oob_state = 2;
            return;
        }
        invite_byte(f, 0xAB, shown);
        return terminal_filter(f, b, shown);
    case 2:
        if (b >= 7) {
            f.oob_left = b - 1;
            f.oob_state = 3;
        } else {
            f.oob_state = 0; // another length ends the block here
        }
        return;
    default:
        if (--f.oob_left <= 0) f.oob_state = 0;
        return;
    }
}

// Empty and "pass:" lines are not kept, and a line equal to the last one is not added again. Lines
// are cut to TERMINAL_LINE_MAX, and the oldest is dropped beyond TERMINAL_HISTORY_LINES. pos set
// to the end means no line is being browsed.
void history_add(TerminalHistory &h, const std::string &line) {
    if (line.empty() || starts_with(line, kPassPrefix)) return;
    std::string kept = line.substr(0, TERMINAL_LINE_MAX);
    if (h.lines.empty() || h.lines.back() != kept) h.lines.push_back(kept);
    if (h.lines.size() > TERMINAL_HISTORY_LINES) h.lines.erase(h.lines.begin());
    h.pos = h.lines.size();
}

std::string history_step(TerminalHistory &h, bool older) {
    size_t n = h.lines.size();
    if (n == 0) return "";
    if (h.pos >= n)
        h.pos = older ? n - 1 : 0;
    else
        h.pos = older ? (h.pos + n - 1) % n : (h.pos + 1) % n;
    return h.lines[h.pos];
}

// "pass:abc" is shown as "pass:***".
std::string input_shown(const std::string &line) {
    if (!starts_with(line, kPassPrefix)) return line;
    size_t n = strlen(kPassPrefix);
    return line.substr(0, n) + std::string(line.size() - n, '*');
}

// --- The upload ---

int xmodem_send_file(ByteTransport &t, const XmodemTimes &times) {
    // Each failure before or during the transfer sends xmodem_cancel, so the loader does not keep
    // waiting. No file, or a failed read, returns -1; otherwise the XMODEM code is returned. The
    // progress window counts bytes and is not opened for an empty file.
    std::string native, shown;
    if (!firmware_hooks.choose_file ||
        firmware_hooks.choose_file(FILE_KIND_FIRMWARE, native, shown) != 0) {
        xmodem_cancel(t);
        return -1;
    }
    std::vector<uint8_t> data;
    if (read_send_file(native, shown, "прошивки", data) != 0) {
        xmodem_cancel(t);
        return -1;
    }
    int rc = xmodem_wait_start(t, times);
    if (rc != XMODEM_OK) {
        xmodem_cancel(t);
        firmware_error_box({rc == XMODEM_REMOTE_CANCEL ? "Загрузчик прервал передачу"
                                                       : "Нет связи с загрузчиком"});
        return rc;
    }
    int slot = data.empty() ? -1
                            : w4_progress_open((long)data.size(), " Загрузка прошивки ",
                                               kProgressAttr, -1, -1, -1, -1);
    rc = xmodem_send_blocks(t, data, times, [slot](size_t done) {
        if (slot >= 0) w4_progress_step((long)done, slot);
    });
    if (slot >= 0) w4_progress_close(slot);
    if (rc == XMODEM_OK) {
        log_timed(0, ("Прошивка передана в K480: " + shown).c_str());
        return rc;
    }
    xmodem_cancel(t);
    switch (rc) {
    case XMODEM_CANCELLED:
        firmware_error_box({"Передача отменена"});
        break;
    case XMODEM_REMOTE_CANCEL:
        firmware_error_box({"Ошибка передачи", "Загрузчик прервал передачу"});
        break;
    case XMODEM_EOT_UNCONFIRMED:
        firmware_error_box({"Ошибка передачи", "Загрузчик не подтвердил конец передачи"});
        break;
    default:
        firmware_error_box({"Ошибка передачи"});
        break;
    }
    return rc;
}

// --- The commands ---

TerminalSetup terminal_setup() {
    // The times start from the TerminalTimes defaults. Only the loader switch, restart and the two
    // XMODEM waits pass through xchg_ms.
    TerminalSetup s;
    TerminalTimes &t = s.times;
    t.loader_switch_ms = xchg_ms(t.loader_switch_ms);
    t.restart_ms = xchg_ms(t.restart_ms);
    t.xmodem.start_ms = xchg_ms(t.xmodem.start_ms);
    t.xmodem.answer_ms = xchg_ms(t.xmodem.answer_ms);
    return s;
}

int device_terminal(int flags) {
    return terminal_command(flags, terminal_setup());
}

// The firmware update is refused over a modem or a server. It then takes the line as direct and
// zeroes link_open_ms and link_used_ms, which makes the idle test below see the port as long
// unused.
int terminal_command(int flags, const TerminalSetup &setup) {
    bool firmware = flags & TERM_FIRMWARE, adjuster = flags & TERM_ADJUSTER;
    trace_point("device_terminal", flags);
    if (link_port_number == 0 || (!link_is_server() && !link_is_open())) {
        report("не выбран порт подключения");
        return 0;
    }
    if (firmware) {
        if (link_mode == LINK_MODE_MODEM || link_mode == LINK_MODE_CALL) {
            report("Подключен модем. Обновление прошивки невозможно");
            return 0;
        }
        if (link_is_server()) {
            report("Обновление прошивки через сервер невозможно");
            return 0;
        }
        // Taken as a direct line, opened anew below.
        link_mode = LINK_MODE_DIRECT;
        link_open_ms = link_used_ms = 0;
    }
    if (adjuster && link_is_server()) {
        report("Терминал наладчика через сервер недоступен");
        return 0;
    }
    ByteTransport &t = link_transport();
    bool serial = &t == &link_port;
    // A direct serial port idle longer than LINK_REOPEN_IDLE_MS is opened again. If that fails,
    // the function returns -1 before anything else is sent.
    if (serial && link_mode == LINK_MODE_DIRECT && mono_ms() - link_used_ms > LINK_REOPEN_IDLE_MS) {
        if (open_link_port(link_baud, options.handshake) != 0 || !link_port.is_open()) {
            report("Сбой. Подключите порт повторно");
            return -1;
        }
    }
    // On a modem link, a successful remote_call hook turns the mode into LINK_MODE_CALL.
    if (link_mode == LINK_MODE_MODEM && link_hooks.remote_call && link_hooks.remote_call() == 0)
        link_mode = LINK_MODE_CALL;
    if (serial) link_port.set_read_mode(1);
    t.purge();

    Session s(t, setup);
    s.firmware = firmware;
    s.adjuster = adjuster;
    if (firmware) {
        // The loader speed is asked before the loader start, because the panel answers no frames
        // once it waits in its loader.
        if (check_not_armed() == 1) return 1;
        s.loader_fast = loader_runs_fast();
        start_loader_command(setup.times);
        s.loader_mode = true;
    } else if (!adjuster && !link_is_server() && link_mode == LINK_MODE_DIRECT) {
        // The plain terminal on a direct link runs the password step. A failure ends it unless
        // factory_level is above 0.
        if (open_password() != 0 && factory_level == 0) return 1;
    }
    if (flags & TERM_LOG) log_open(s);

    KeysStayForTerminal keys;
    if (firmware_hooks.screen_covered) firmware_hooks.screen_covered(true);
    if (open_windows(s) != 0) {
        close_windows(s);
        if (firmware_hooks.screen_covered) firmware_hooks.screen_covered(false);
        log_close(s);
        return 0;
    }
    show_console(s, firmware ? " Когда появится приглашение загрузчика, после подтверждения (Y)\r\n"
                               " нажмите F5 и выберите прошивку.  F10 - выйти из терминала\r\n\r\n"
                             : " F10 - выйти из терминала\r\n\r\n");
    // The receive side starts empty.
    {
        uint8_t junk[256];
        size_t got = 0;
        // Reads and drops bytes for settle_ms while reads succeed or bring data, then purges.
        // Replies to earlier frames therefore do not reach the screen.
        int64_t until = mono_ms() + setup.times.settle_ms;
        while (mono_ms() < until &&
               (t.read(junk, sizeof junk, got, (int)(until - mono_ms())) == 0 || got)) {}
        t.purge();
    }
    if (adjuster) {
        send_raw(t, "ate1\r\r");
        link_sleep_ms(setup.times.settle_ms);
    }
    // In the firmware update the loader dialogue starts at once, as if F4 had been pressed.
    if (firmware) start_loader_dialogue(s);
    while (!s.leave)
        loop_pass(s);

    // The working speed comes back if the loader switched it; otherwise the serial read mode goes
    // back to 0. The windows close and the screen is handed back before the log ends and before
    // the panel is identified.
    if (s.speed_switched) {
        reopen_port(s, link_baud);
        s.speed_switched = false;
        send_raw(t, "\r");
    } else if (serial) {
        link_port.set_read_mode(0);
    }
    close_windows(s);
    if (firmware_hooks.screen_covered) firmware_hooks.screen_covered(false);
    log_close(s);
    if (firmware && s.uploaded) identify_after_update(setup.times);
    trace_point("device_terminal end", flags);
    return 0;
}

// The adjuster terminal runs between the enter and leave commands and always logs. If the enter
// command fails, nothing is opened. The function returns 0 on every path.
int n_terminal(int) {
    trace_point("n_terminal", 0);
    if (link_port_number == 0 || (!link_is_server() && !link_is_open())) {
        report("не выбран порт подключения");
        return 0;
    }
    uint8_t buffer[REPLY_MAX_STORED];
    size_t length = 0;
    if (devXchange(CMD_ENTER_ADJUSTER, 0, buffer, &length) == 0) {
        device_terminal(TERM_LOG | TERM_ADJUSTER);
        length = 0;
        if (devXchange(CMD_LEAVE_ADJUSTER, 0, buffer, &length) != 0)
            protocol_report("Ошибка обмена. Перезагрузите панель самостоятельно!!!");
    }
    trace_point("n_terminal end", 0);
    return 0;
}
