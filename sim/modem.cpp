/*
 * ModemLine wraps a pseudo-terminal line and runs a state machine inside receive(). In COMMAND and
 * ESCAPED states it builds AT lines byte by byte and answers them. In DIALLING it drops input
 * until tick() reaches the due time. In PASSWORD it collects the "P..." line. In DATA it hands
 * bytes to the panel while watching for the hang-up text. The panel's own bytes reach the pty only
 * in DATA, and results and events go out through result() and the LineEvents queue. The free
 * functions parse the dial option, build the line, and change the dial result of an open line
 * through a dynamic_cast.
 */
#include "sim/modem.h"

#include <cctype>

namespace {

// A call ends when this text appears anywhere in the last 16 bytes received during it.
constexpr const char *kHangUpText = "NO CARRIER";

class ModemLine : public SimLine {
public:
    // Takes ownership of the pty line; the settings are held per line, so dial_count counts down
    // separately for each modem.
    ModemLine(std::unique_ptr<SimLine> pty, const ModemSettings &settings, ModemPanel panel)
        : pty_(std::move(pty)), settings_(settings), panel_(std::move(panel)) {}

    // Only the dial result and its count change; dial_ms and guard_ms keep the values given at
    // opening.
    void set_dial(const ModemSettings &s) {
        settings_.dial = s.dial;
        settings_.dial_count = s.dial_count;
    }

    int fd() const override { return pty_->fd(); }
    int watch_fd() const override { return pty_->watch_fd(); }
    void watch_ready() override { pty_->watch_ready(); }
    void set_speed(unsigned baud) override { pty_->set_speed(baud); }
    bool sends_invite() const override { return false; }
    bool backlogged() override { return false; }
    std::string name() const override { return pty_->name(); }

    // Reads at most 256 bytes, or n if smaller, and feeds each one to the handler of the current
    // state. It returns only the bytes meant for the panel, so 0 means the modem consumed
    // everything; a zero or negative result from the pty is passed on unchanged.
    int receive(uint8_t *buf, size_t n) override {
        uint8_t in[256];
        int got = pty_->receive(in, sizeof in < n ? sizeof in : n);
        if (got <= 0) return got;
        int64_t now = line_now_us();
        // The read is quiet if guard_ms has passed since the previous read, and every read
        // restarts the guard: with guard_ms 500, a previous read at 1,000,000 us and now at
        // 1,600,000 us, 600,000 >= 500,000 counts as quiet.
        int quiet_us = now - last_in_us_ >= (int64_t)settings_.guard_ms * 1000;
        last_in_us_ = now;
        size_t out = 0;
        // The escape counts only when "+++" arrives alone as exactly one three-byte read after a
        // quiet spell; split over reads or mixed with other bytes, it passes to the panel as data.
        if (state_ == DATA && got == 3 && in[0] == '+' && in[1] == '+' && in[2] == '+' &&
            quiet_us) {
            state_ = ESCAPED; // command mode with the call kept
            result("OK", 0);
            return 0;
        }
        for (int i = 0; i < got; i++) {
            uint8_t b = in[i];
            switch (state_) {
            case COMMAND:
            case ESCAPED:
                command_byte(b);
                break;
            case DIALLING:
                break; // the configurator waits for the result
            case PASSWORD:
                password_byte(b);
                break;
            case DATA:
                tail_ += (char)b;
                // Keeping 16 bytes finds the 10-byte hang-up text even when it is split across
                // reads.
                if (tail_.size() > 16) tail_.erase(0, tail_.size() - 16);
                if (tail_.find(kHangUpText) != std::string::npos) {
                    // The configurator hangs up: the panel ends the call.
                    end_call("call ended");
                    // Bytes of this read that came before the hang-up text are still delivered;
                    // the rest of the read is dropped.
                    return (int)out;
                }
                buf[out++] = b;
                break;
            }
        }
        return (int)out;
    }

    int send(const uint8_t *buf, size_t n) override {
        // Reporting all n bytes as written lets the caller see success even though nothing is
        // sent.
        if (state_ != DATA) return (int)n; // no call: the panel's bytes go nowhere
        return pty_->send(buf, n);
    }

    // Never fails and never touches the pty; it only ends a call when one is up.
    int drop(std::string &) override {
        if (in_call()) end_call("carrier lost");
        return 0;
    }

    void panel_restarted(int64_t) override {
        if (in_call()) end_call("carrier lost");
    }

    // -1 means no timer is wanted; only a dial in progress needs tick().
    int64_t due_us() const override { return state_ == DIALLING ? dial_due_us_ : -1; }

    void tick(int64_t now) override {
        if (state_ != DIALLING || now < dial_due_us_) return;
        DialResult r = settings_.dial;
        // With a count, the configured result is used that many times and then CONNECT follows:
        // with busy:2, dials one and two give BUSY and the third connects. A count of 0 keeps the
        // result for every dial.
        if (settings_.dial_count > 0 && --settings_.dial_count == 0) settings_.dial = DIAL_CONNECT;
        // Both tables follow the DialResult order; the silent entry has empty text and code -1,
        // and the codes are the numeric (V0) forms.
        static const char *const kText[] = {
            "CONNECT 9600", "BUSY", "NO CARRIER", "NO DIALTONE", "ERROR", "+CME ERROR: 27", ""};
        static const int kCode[] = {1, 7, 3, 6, 4, 4, -1};
        state_ = COMMAND;
        events_.add(std::string("dial ") + (r == DIAL_CONNECT ? "connect" : kText[r]));
        // A silent dial returns to command mode with no result at all, but the event is still
        // recorded.
        if (r == DIAL_SILENT) return;
        result(kText[r], kCode[r]);
        if (r == DIAL_CONNECT) {
            // After CONNECT, the next line goes to password_byte, not to the AT parser.
            state_ = PASSWORD;
            line_.clear();
        }
    }

    std::string take_event() override { return events_.take(); }

private:
    enum State { COMMAND, DIALLING, PASSWORD, DATA, ESCAPED };

    // ESCAPED counts as in a call: the carrier stays up while bytes go to the command parser.
    bool in_call() const { return state_ == PASSWORD || state_ == DATA || state_ == ESCAPED; }

    void say(const std::string &text) { pty_->send((const uint8_t *)text.data(), text.size()); }

    // A result: "\r\nTEXT\r\n" (verbose) or "CODE\r" (numeric; code -1 has none).
    void result(const std::string &text, int code) {
        if (verbose_) {
            say("\r\n" + text + "\r\n");
        } else if (code >= 0) {
            say(std::to_string(code) + "\r");
        } else {
            say("\r\n" + text + "\r\n"); // information lines stay text
        }
    }
    void ok() { result("OK", 0); }
    void error() { result("ERROR", 4); }
    void info(const std::string &text) { say("\r\n" + text + "\r\n"); }

    // NO CARRIER and call_ended happen only if a call was up, but the event is recorded in every
    // case.
    void end_call(const char *event) {
        bool was = in_call();
        state_ = COMMAND;
        line_.clear();
        tail_.clear();
        if (was) {
            result("NO CARRIER", 3);
            if (panel_.call_ended) panel_.call_ended();
        }
        events_.add(event);
    }

    // The password line is capped at 64 characters; extra bytes are dropped without refusing the
    // call.
    void password_byte(uint8_t b) {
        if (b != '\r') {
            if (line_.size() < 64) line_ += (char)b;
            return;
        }
        std::string given = line_;
        line_.clear();
        // The call is refused if the line is empty, does not start with 'P', has no log_in
        // handler, or the handler rejects it; the text after 'P' is the password.
        if (given.empty() || given[0] != 'P' || !panel_.log_in || !panel_.log_in(given.substr(1))) {
            end_call("call refused (password)");
            return;
        }
        state_ = DATA;
        tail_.clear();
        say((panel_.greeting ? panel_.greeting() : std::string("K480")) + "\r\n");
        events_.add("call connected");
    }

    void command_byte(uint8_t b) {
        // Each byte, the CR too, is echoed before parsing, so an E0 on this line only stops echo
        // from the next byte on.
        if (echo_) say(std::string(1, (char)b));
        if (b == '\n') return;
        if (b != '\r') {
            if (line_.size() < 128) line_ += (char)b;
            return;
        }
        std::string cmd = line_;
        line_.clear();
        // "AT" may appear anywhere in the line, and anything before it is skipped; uppercase is
        // tried first, then lowercase, so mixed case like "At" is not found.
        size_t at = cmd.find("AT");
        if (at == std::string::npos) at = cmd.find("at");
        if (at == std::string::npos) return; // not a command: ignored
        run(cmd.substr(at + 2));
    }

    // One command line after "AT": basic commands, then at most one extended command or a dial.
    void run(const std::string &c) {
        size_t i = 0;
        // Reads one optional digit after a command letter, or gives the fallback: "E" equals "E0",
        // and in "E12" the '1' sets echo and '2' is then taken as a command, giving ERROR.
        auto digit = [&](int fallback) {
            int d = i < c.size() && isdigit((unsigned char)c[i]) ? c[i++] - '0' : fallback;
            return d;
        };
        while (i < c.size()) {
            char k = (char)toupper((unsigned char)c[i++]);
            switch (k) {
            case 'E':
                echo_ = digit(0) != 0;
                break;
            case 'V':
                verbose_ = digit(0) != 0;
                break;
            case 'Q':
            case 'Z':
            case 'G':
            case 'X':
                digit(0);
                break;
            case 'H':
                digit(0);
                // No NO CARRIER is sent here; the OK at the end of the loop is the only result.
                if (in_call()) {
                    // The call is hung up: "OK" follows.
                    state_ = COMMAND;
                    if (panel_.call_ended) panel_.call_ended();
                    events_.add("call ended");
                }
                break;
            case 'O':
                digit(0);
                // Only valid from ESCAPED; it returns before the loop's OK because CONNECT is the
                // result.
                if (state_ == ESCAPED) {
                    state_ = DATA;
                    result("CONNECT 9600", 1);
                    return;
                }
                return error();
            case 'I': {
                int n = digit(0);
                if (n == 3) info("SIMCOM GSM MODEM SIMULATOR R1.0");
                break;
            }
            case '&':
                // '&' needs a following letter, which is skipped unchecked before an optional
                // digit.
                if (i >= c.size()) return error();
                i++;
                digit(0);
                break;
            case 'D':
                return dial(c.substr(i));
            case '+':
                // The text from '+' onward goes to extended(), which compares it whole, so nothing
                // may follow the extended command.
                return extended(c.substr(i - 1));
            default:
                return error();
            }
        }
        ok();
    }

    // Queries answer an information line followed by OK; "+CBST=" and "+IFC=" with any arguments
    // get only OK; anything else gets ERROR.
    void extended(const std::string &c) {
        std::string u;
        for (char ch : c)
            u += (char)toupper((unsigned char)ch);
        if (u == "+CPIN?")
            info("+CPIN: READY");
        else if (u == "+CREG?")
            info("+CREG: 0,1");
        else if (u == "+CPAS")
            info(std::string("+CPAS: ") + (in_call() ? "4" : "0"));
        else if (u == "+CSQ")
            info("+CSQ: 20,0");
        else if (u == "+IFC?")
            info("+IFC: 0,0");
        else if (u.rfind("+CBST=", 0) != 0 && u.rfind("+IFC=", 0) != 0)
            return error();
        ok();
    }

    void dial(const std::string &number) {
        // A successful dial sends no OK; its result comes from tick() once dial_ms has passed, for
        // example 500,000 us later with dial_ms 500.
        if (in_call() || number.empty()) return error();
        state_ = DIALLING;
        dial_due_us_ = line_now_us() + (int64_t)settings_.dial_ms * 1000;
        events_.add("call " + number);
    }

    std::unique_ptr<SimLine> pty_;
    ModemSettings settings_;
    ModemPanel panel_;
    State state_ = COMMAND;
    bool echo_ = true;
    bool verbose_ = true;
    std::string line_;
    std::string tail_; // the last bytes of the call, for the hang-up text
    int64_t last_in_us_ = 0;
    int64_t dial_due_us_ = 0;
    LineEvents events_;
};

} // namespace

// The name before the colon selects the result by its index in kNames, which follows the
// DialResult order. The optional count must be 1 to 4 digits and at least 1: "busy:3" gives BUSY
// three times, "busy" gives a count of 0 (every dial), and "busy:0" returns -1. On failure the
// settings are left unchanged.
int modem_parse_dial(const std::string &text, ModemSettings &settings) {
    static const char *const kNames[] = {"connect", "busy",  "noanswer", "nodialtone",
                                         "error",   "cme27", "silent"};
    size_t colon = text.find(':');
    std::string name = text.substr(0, colon);
    int count = 0;
    if (colon != std::string::npos) {
        std::string n = text.substr(colon + 1);
        if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        count = std::stoi(n);
        if (count < 1) return -1;
    }
    for (int i = 0; i < 7; i++) {
        if (name == kNames[i]) {
            settings.dial = (DialResult)i;
            settings.dial_count = count;
            return 0;
        }
    }
    return -1;
}

std::unique_ptr<SimLine> modem_line_open(std::unique_ptr<SimLine> pty,
                                         const ModemSettings &settings, ModemPanel panel) {
    return std::make_unique<ModemLine>(std::move(pty), settings, std::move(panel));
}

// The dynamic_cast tells a modem line from any other SimLine.
bool modem_set_dial(SimLine &line, const ModemSettings &settings) {
    auto *modem = dynamic_cast<ModemLine *>(&line);
    if (!modem) return false;
    modem->set_dial(settings);
    return true;
}
