// k480fleet's commands without panels.
#include "fleet/commands.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <ctime>
#include <getopt.h>
#include <map>

#include "base/log.h"
#include "base/strformat.h"
#include "device/compare.h"
#include "fleet/configs.h"
#include "fleet/eventtext.h"
#include "fleet/ring.h"
#include "fleet/secret.h"
#include "fleet/settings.h"
#include "fleet/store.h"
#include "journal/journal.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace {

// The banner that --version prints and that heads the help text.
constexpr const char *kVersion = "Сервер парка k480fleet V4.04.011";
// The database that is opened when --db is not given.
constexpr const char *kDefaultDb = "fleet.db";
// The longest panel name in bytes. panel add checks it together with UTF-8 validity; panel list
// cuts names to 20 columns anyway.
constexpr size_t kNameMax = 200;
// Checked after the password is converted to CP866, where each character is one byte, so 8 bytes
// are 8 characters.
constexpr size_t kPasswordMax = 8; // the panel keeps 8 characters
// How many of the newest events and calls panel show lists.
constexpr int kShowEvents = 10, kShowCalls = 5;

// The options; each command names those it takes.
enum Option : unsigned {
    // Each option is one bit, so fleet_main can test Cli::given against Command::options with one
    // AND. A new option needs a bit here, an entry in kOptionNames and a case in parse.
    OPT_NAME = 1,
    OPT_CONFIG = 2,
    OPT_PASSWORD_FILE = 4,
    OPT_SINCE = 8,
    OPT_FORMAT = 16,
    OPT_OUT = 32,
    OPT_ALL = 64,
};

// The state of one run: the parsed options and words, the opened store, and the clock reading
// shared by every record the command writes.
struct Cli {
    // Where results and messages go. fleet_main replaces both, so a caller can capture them.
    FILE *out = stdout, *err = stderr;
    std::string db = kDefaultDb, key, name, config, password_file, since, format = "text", out_file;
    // An option counts as given only when its bit is set here. A value left at its default (format
    // "text") is not given.
    unsigned given = 0;   // the Option bits given
    // Copied from the chosen Command just before it runs. open_db passes it on as
    // StoreOptions::create.
    bool creates = false; // the command may make the database
    // The words after the options. fleet_main removes the command words, so each command sees its
    // own arguments from index 0.
    std::vector<std::string> args;
    // Empty until open_db succeeds. store_outcome and every command after open_db dereference it.
    std::unique_ptr<Store> store;
    // Seconds since the epoch, read once in fleet_main, so every time stored or compared in one
    // run agrees.
    int64_t now = 0;
};

// Set by fleet_main only around cmd->run. log_to_err drops lines while it is null.
Cli *current = nullptr; // where the work log's lines go while a command runs

// ---- Output ---------------------------------------------------------------------------------

// A line of CP866 text in the user's locale (UTF-8 when the locale lacks its letters).
void say(FILE *to, const std::string &cp866) {
    // The newline is added before conversion, so the line is converted and written as one block.
    // When the locale cannot represent the text, the whole line falls back to UTF-8. Each line is
    // flushed, so lines on standard output and standard error keep their order when both reach one
    // terminal.
    std::string text = cp866 + "\n", out;
    if (!cp866_to_locale(text, out)) out = cp866_to_utf8(text);
    fputs(out.c_str(), to);
    fflush(to);
}
// A UTF-8 text from the database, shown in CP866.
std::string shown(const std::string &utf8) {
    // say expects CP866, so every text read from the database (names, addresses, messages) passes
    // through here before it is formatted.
    return utf8_to_cp866(utf8);
}

// The work log's lines (the loader's and the write checks' messages) on standard error.
void log_to_err(int, const char *text) {
    // Trailing spaces are trimmed before the line is shown.
    std::string line = text;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    // With no command running there is no Cli to tell, so the line is dropped.
    if (current) say(current->err, line);
}

// Formats a stored Unix time in local time as day.month.year hours:minutes:seconds. Zero or a
// negative time gives "-", and so does a time that localtime_r cannot convert.
std::string when(int64_t t) {
    if (t <= 0) return "-";
    time_t s = (time_t)t;
    struct tm tm {};
    if (!localtime_r(&s, &tm)) return "-";
    return str_format("%02d.%02d.%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Every argument error prints its message and a hint line on standard error and gives FLEET_USAGE,
// which callers return unchanged.
int usage_error(Cli &c, const std::string &cp866) {
    say(c.err, cp866);
    say(c.err, "Команды: k480fleet --help");
    return FLEET_USAGE;
}

// A store's refusal or failure, told.
int store_outcome(Cli &c, StoreResult rc) {
    // STORE_FAILED maps to FLEET_FAILED; every other non-OK result maps to FLEET_REFUSED. The user
    // sees the store's own error text, so c.store must already be open.
    if (rc == STORE_OK) return FLEET_OK;
    say(c.err, c.store->error());
    return rc == STORE_FAILED ? FLEET_FAILED : FLEET_REFUSED;
}

// ---- Arguments ------------------------------------------------------------------------------

// A device number: decimal, or hexadecimal with 0x. Returns 0 or 1.
int parse_devnum(const std::string &text, int &devnum) {
    // "0x" needs at least one digit after it. "0x" alone takes the decimal path and fails on the
    // x.
    bool hex = text.size() > 2 && (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0);
    std::string digits = hex ? text.substr(2) : text;
    const char *allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    // At most five digits keeps strtol far from overflow, and the range is checked next. Example:
    // "0x1F" gives 31 and "65535" passes; "70000" and "0x10000" fail the range; "12a" fails the
    // digit test.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of(allowed) != std::string::npos)
        return 1;
    long v = strtol(digits.c_str(), nullptr, hex ? 16 : 10);
    if (v < 0 || v > 0xFFFF) return 1;
    devnum = (int)v;
    return 0;
}

int parse_id(const std::string &text, int64_t &id) {
    // Up to 18 digits always fits int64_t, so strtoll cannot overflow. "0" and "000" parse to 0
    // and are refused, since only positive ids are taken.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return 1;
    id = strtoll(text.c_str(), nullptr, 10);
    return id > 0 ? 0 : 1;
}

std::string arg_shown(const std::string &text) {
    // Arguments echoed in messages are cut to 60 bytes and converted to CP866 for say.
    return utf8_to_cp866(text.substr(0, 60));
}

// ---- The database and the key ------------------------------------------------------------

// Opens the database; only the commands that make something (db upgrade, panel add, set) make a
// database file that is not there, the others tell of it.
int open_db(Cli &c, bool migrate = true) {
    // Refused before any connection is tried, so a password written into the URL is never used.
    if (store_url_has_password(c.db))
        return usage_error(c, "Пароль базы данных в адресе не задается: PGPASSWORD или ~/.pgpass");
    StoreOptions options;
    // db upgrade opens without migrating and runs the migration itself, so it can report the
    // versions.
    options.migrate = migrate;
    options.create = c.creates;
    std::string error;
    StoreResult rc = open_store(c.db, options, c.store, error);
    if (rc == STORE_OK) return FLEET_OK;
    // The hint names the command whose table entry may create the database.
    if (rc == STORE_NOT_FOUND) error += ": k480fleet db upgrade создаст ее";
    say(c.err, error);
    // The same mapping as store_outcome: a failing database gives FLEET_FAILED, a missing or
    // refused one FLEET_REFUSED.
    return rc == STORE_FAILED ? FLEET_FAILED : FLEET_REFUSED;
}

int find_panel(Cli &c, const std::string &arg, PanelRecord &p) {
    int devnum = 0;
    // The number is parsed before the store is asked. A malformed number is a usage error, while a
    // well-formed number that is not stored comes back as the store's result.
    if (parse_devnum(arg, devnum) != 0)
        return usage_error(c, "Неверный номер прибора " + arg_shown(arg) + ": число 0..65535");
    return store_outcome(c, c.store->find_panel(devnum, p));
}

// The fleet key: its file (made at the first need, when the database has no key yet), checked
// against the database's check value.
int fleet_key(Cli &c, FleetKey &key) {
    // --key wins; otherwise default_key_path() is used. An empty path from it makes the user give
    // --key.
    std::string path = c.key.empty() ? default_key_path() : c.key;
    std::string shown_path = utf8_to_cp866(path), error;
    if (path.empty()) {
        say(c.err, "Не задан файл ключа: --key ФАЙЛ");
        return FLEET_FAILED;
    }
    // KEY_BAD stops at once. Only KEY_MISSING leads to making a key.
    KeyResult k = load_key(path, key, error);
    if (k == KEY_BAD) {
        say(c.err, error);
        return FLEET_FAILED;
    }
    if (k == KEY_MISSING) {
        // The call is made with an empty vector. The code takes a non-empty result to mean the
        // database already holds a check value, so its passwords were sealed with a key that a
        // fresh one would not open, and no key is made.
        std::vector<uint8_t> stored;
        if (int rc = store_outcome(c, c.store->claim_key_check(stored))) return rc;
        if (!stored.empty()) {
            say(c.err, "Нет файла ключа " + shown_path +
                           ", а пароли в базе запечатаны ключом парка: скопируйте его файл");
            return FLEET_REFUSED;
        }
        // When creating fails, another run may have made the file at the same moment. Loading it
        // then takes that key, and only a second failure is an error.
        if (create_key(path, key, error) == KEY_OK) {
            say(c.err, "Создан файл ключа " + shown_path +
                           ": сохраните его копию, без него пароли приборов не открыть");
        } else if (load_key(path, key, error) != KEY_OK) { // made at the same moment elsewhere
            say(c.err, error);
            return FLEET_FAILED;
        }
    }
    // The check value of the key in hand is offered to the database. key_matches then compares the
    // key with what the call leaves in check, so a database holding another key's value refuses
    // this key.
    std::vector<uint8_t> check = key_check(key);
    if (int rc = store_outcome(c, c.store->claim_key_check(check))) return rc;
    if (!key_matches(key, check)) {
        say(c.err, "Ключ " + shown_path + " - не ключ этой базы (пароли запечатаны другим)");
        return FLEET_REFUSED;
    }
    return FLEET_OK;
}

// Loads the configuration a panel's events are decoded with: its configuration of record, else
// the standard settings alone.
int load_panel_model(Cli &c, const PanelRecord &p) {
    ConfigRecord rec;
    std::string text;
    // A panel with no configuration of record, or whose record is not found, decodes with the
    // standard settings (empty text). Only a database failure stops here.
    if (p.record_config) {
        StoreResult rc = c.store->get_config(p.record_config, rec);
        if (rc == STORE_FAILED) return store_outcome(c, rc);
        if (rc == STORE_OK) text = rec.xml;
    }
    int rc = load_config_text(text);
    // A stored configuration that the loader refuses falls back to the standard settings, so the
    // events are still decoded. If the standard settings themselves are refused, the result is
    // FLEET_FAILED.
    if (rc == CONFIG_REFUSED && !text.empty()) rc = load_config_text("");
    return rc == CONFIG_LOADED ? FLEET_OK : FLEET_FAILED;
}

RowContext decode_context() {
    // Every caller builds this context right after load_panel_model for the same panel.
    RowContext ctx;
    ctx.loops = report_packed_loops();
    ctx.now = pack_tm(local_now());
    return ctx;
}

// ---- db, settings, lock-outs -------------------------------------------------------------

int cmd_db_upgrade(Cli &c) {
    // Opened without migrating, so that migrate below reports from and to; from == to means
    // nothing changed.
    if (int rc = open_db(c, false)) return rc;
    int from = 0, to = 0;
    if (int rc = store_outcome(c, c.store->migrate(from, to))) return rc;
    if (from == to)
        say(c.out, str_format("Схема базы данных (%s) уже версии %d", c.store->engine(), to));
    else
        say(c.out, str_format("Схема базы данных (%s) обновлена: версия %d -> %d",
                              c.store->engine(), from, to));
    return FLEET_OK;
}

int cmd_set(Cli &c) {
    const std::string &name = c.args[0], &value = c.args[1];
    // The name and value are checked against the settings table before the database is opened. A
    // typo therefore never creates a database, even though set may create one.
    const FleetSetting *s = find_setting(name);
    if (!s)
        return usage_error(c,
                           "Нет настройки " + arg_shown(name) + "; настройки: k480fleet settings");
    std::string error;
    if (check_setting(*s, value, error) != 0) return usage_error(c, error);
    if (int rc = open_db(c)) return rc;
    // A lease shorter than a call would let a second worker take a job that still runs.
    int n = atoi(value.c_str());
    if ((name == "lease-s" && n <= setting_number(*c.store, "call-deadline-s")) ||
        (name == "call-deadline-s" && n >= setting_number(*c.store, "lease-s"))) {
        say(c.err,
            "Срок захвата задания (lease-s) должен быть больше длительности сеанса "
            "(call-deadline-s)");
        return FLEET_REFUSED;
    }
    if (int rc = store_outcome(c, c.store->set_setting(name, value))) return rc;
    say(c.out, name + " = " + value);
    return FLEET_OK;
}

int cmd_settings(Cli &c) {
    if (int rc = open_db(c)) return rc;
    std::vector<std::pair<std::string, std::string>> stored;
    if (int rc = store_outcome(c, c.store->list_settings(stored))) return rc;
    // Lists every known setting, not only the stored ones, each with its effective value from
    // setting_value.
    for (const FleetSetting &s : fleet_settings()) {
        std::string value = setting_value(*c.store, s.name);
        // A setting is marked as default unless a stored row has both its name and the effective
        // value. A stored row whose value differs from the effective one also leaves it marked as
        // default.
        bool set = std::any_of(stored.begin(), stored.end(), [&](const auto &kv) {
            return kv.first == s.name && kv.second == value;
        });
        say(c.out, str_format("%-20s %-26s %s%s", s.name, value.c_str(), s.help,
                              set ? "" : " (по умолчанию)"));
    }
    return FLEET_OK;
}

int cmd_lockouts(Cli &c) {
    if (int rc = open_db(c)) return rc;
    std::vector<LockoutRecord> list;
    // c.now lets the store tell which lock-outs are still in force.
    if (int rc = store_outcome(c, c.store->list_lockouts(c.now, list))) return rc;
    if (list.empty()) say(c.out, "Закрытых адресов нет");
    for (const LockoutRecord &l : list)
        say(c.out, str_format("%-40s закрыт %s до %s (ошибок: %d)", shown(l.address).c_str(),
                              when(l.since).c_str(), when(l.until).c_str(), l.failures));
    return FLEET_OK;
}

int cmd_unlock(Cli &c) {
    if (int rc = open_db(c)) return rc;
    // The address is passed as typed, and the store's refusal is reported through store_outcome.
    if (int rc = store_outcome(c, c.store->clear_lockout(c.args[0]))) return rc;
    say(c.out, "Адрес " + arg_shown(c.args[0]) + " открыт");
    return FLEET_OK;
}

// ---- Panels -----------------------------------------------------------------------------------

int cmd_panel_add(Cli &c) {
    // Every argument check comes before open_db, since panel add may create the database and a bad
    // call should leave no file behind.
    int devnum = 0;
    if (parse_devnum(c.args[0], devnum) != 0)
        return usage_error(c,
                           "Неверный номер прибора " + arg_shown(c.args[0]) + ": число 0..65535");
    if (!(c.given & OPT_NAME) || c.name.empty())
        return usage_error(c, "Не задано имя прибора: --name ИМЯ");
    if (c.name.size() > kNameMax || !is_utf8(c.name))
        return usage_error(
            c, str_format("Имя прибора - текст UTF-8 не длиннее %d байт", (int)kNameMax));
    LoadedConfig cfg;
    bool with_config = c.given & OPT_CONFIG;
    if (with_config) {
        // The configuration is loaded, and must be for the same device number, before the password
        // source is chosen, since the configuration may carry a password too.
        int rc = load_config_file(c.config, cfg);
        if (rc != CONFIG_LOADED) return rc == CONFIG_FAILED ? FLEET_FAILED : FLEET_REFUSED;
        if (cfg.devnum != devnum) {
            say(c.err, str_format("Конфигурация %s - для прибора %04d, а не %04d",
                                  arg_shown(c.config).c_str(), cfg.devnum, devnum));
            return FLEET_REFUSED;
        }
    }
    // The password the panel is given: the password file's, else the configuration's.
    std::string password;
    // A password file wins over the configuration's password. Only its first line is read, and the
    // UTF-8 copy is wiped once converted.
    if (c.given & OPT_PASSWORD_FILE) {
        std::string line, error;
        if (read_secret_first_line(c.password_file, line, error) != 0) {
            say(c.err, error);
            return FLEET_FAILED;
        }
        password = utf8_to_cp866(line);
        wipe(line);
        if (password.empty()) {
            say(c.err, "В файле " + arg_shown(c.password_file) + " нет пароля");
            return FLEET_FAILED;
        }
    } else {
        password = cfg.password;
    }
    // Counted in CP866 bytes, one per character. More than 8 is refused and the plaintext wiped.
    if (password.size() > kPasswordMax) {
        wipe(password);
        say(c.err, str_format("Пароль прибора - не длиннее %d знаков", (int)kPasswordMax));
        return FLEET_REFUSED;
    }
    PanelRecord p;
    p.devnum = devnum;
    p.name = c.name;
    p.added = c.now;
    ConfigRecord record;
    record.origin = CONFIG_GIVEN;
    record.xml = cfg.text;
    record.stored_at = c.now;
    int rc = open_db(c);
    // The fleet key is loaded or made only when there is a password to seal. With neither password
    // the panel is stored without touching the key.
    if (rc == FLEET_OK && !(password.empty() && cfg.password.empty())) {
        FleetKey key;
        rc = fleet_key(c, key);
        // Two boxes can be sealed, both bound to the device number: the panel's own password, and
        // the configuration's password kept with the stored configuration.
        if (rc == FLEET_OK && !password.empty())
            p.password_box = seal_password(key, devnum, password);
        if (rc == FLEET_OK && !cfg.password.empty())
            record.password_box = seal_password(key, devnum, cfg.password);
    }
    // Both plaintext copies are wiped before rc is looked at, so a failed open or key load leaves
    // none either.
    wipe(password);
    wipe(cfg.password);
    if (rc != FLEET_OK) return rc;
    // A configuration record is stored only when --config was given, and the message then names
    // its file.
    if (int r = store_outcome(c, c.store->add_panel(p, with_config ? &record : nullptr))) return r;
    std::string line = str_format("Прибор %04d \"%s\" добавлен", devnum, shown(p.name).c_str());
    if (with_config) line += "; конфигурация эталона - " + arg_shown(c.config);
    line += p.password_box.empty() ? "; пароль не задан" : "; пароль сохранен";
    say(c.out, line);
    return FLEET_OK;
}

int cmd_panel_list(Cli &c) {
    if (int rc = open_db(c)) return rc;
    std::vector<PanelRecord> list;
    if (int rc = store_outcome(c, c.store->list_panels(list))) return rc;
    if (list.empty()) {
        say(c.out, "В базе нет приборов");
        return FLEET_OK;
    }
    // The column widths match the row format below. Names, addresses and firmware are cut with
    // %.Ns so the columns stay aligned.
    say(c.out,
        str_format("%-6s %-20s %-19s  %-15s %-10s %7s %7s %7s", "НОМЕР", "ИМЯ", "ПОСЛЕДНИЙ ЗВОНОК",
                   "АДРЕС", "ПРОШИВКА", "ЗАДАНИЙ", "ОТКАЗОВ", "ОТЛИЧИЙ"));
    // A negative differences value means the panel was never compared and is shown as "-".
    for (const PanelRecord &p : list)
        say(c.out, str_format("%04d   %-20.20s %-19s  %-15.15s %-10.10s %7d %7d %7s", p.devnum,
                              shown(p.name).c_str(), when(p.last_call).c_str(),
                              shown(p.last_address).c_str(), shown(p.firmware).c_str(),
                              p.queued_jobs, p.failed_jobs,
                              p.differences < 0 ? "-" : std::to_string(p.differences).c_str()));
    return FLEET_OK;
}

std::string job_state(const JobRecord &j, int64_t now) {
    // A queued job whose lease has not expired is running now; otherwise a job tried before is a
    // retry. Example: with lease_until 1000, now 900 gives running; now 1100 with attempts 2 gives
    // queued (retry). Other states map to fixed words, and an unknown state is shown as stored.
    if (j.state == "queued")
        return j.lease_until > now ? "выполняется"
               : j.attempts        ? "в очереди (повтор)"
                                   : "в очереди";
    if (j.state == "done") return "выполнено";
    if (j.state == "failed") return "отказ";
    if (j.state == "cancelled") return "отменено";
    return shown(j.state);
}

void print_jobs(Cli &c, const std::vector<JobRecord> &jobs, const char *indent) {
    for (const JobRecord &j : jobs) {
        // The job kind, followed by its argument's name when there is one (the file of
        // write-config).
        std::string what = j.kind + (j.argument_name.empty() ? "" : " " + j.argument_name);
        say(c.out,
            str_format("%s%-6lld %04d   %-28.28s %-19s %-19s %3d  %s", indent, (long long)j.id,
                       j.devnum, shown(what).c_str(), job_state(j, c.now).c_str(),
                       when(j.queued_at).c_str(), j.attempts, shown(j.message).c_str()));
    }
}

void print_drift(Cli &c, const DriftRecord &d, const char *indent) {
    std::vector<CompareDiff> diffs;
    // Areas and texts are converted to CP866 first, because compare_view_lines builds the lines
    // that say prints unchanged.
    for (const DriftLine &l : d.lines)
        diffs.push_back({shown(l.area), shown(l.text)});
    for (const std::string &line : compare_view_lines(diffs))
        say(c.out, indent + line);
}

// Decoded events of one panel (the model holds its configuration) as text lines.
// An event as a line of text: the panel, when, what, then the other cells of the report.
std::string event_line(int devnum, const std::vector<std::string> &cells) {
    // cells must hold at least two entries, time and event; any further cells are joined with " |
    // ".
    std::string line = str_format("%04d  %s  %s", devnum, cells[0].c_str(), cells[1].c_str());
    for (size_t i = 2; i < cells.size(); i++)
        line += " | " + cells[i];
    return line;
}

std::string packed_text(uint32_t key) {
    // A key of 0 stands for an unknown time and gives "?".
    return key ? full_time_text(key, key) : "?";
}

std::string gap_line(const GapRow &g) {
    return str_format(
        "%04d  ---- пропуск: события между %s и %s могли быть потеряны "
        "(обнаружен %s)",
        g.devnum, packed_text(g.after_key).c_str(), packed_text(g.before_key).c_str(),
        when(g.found_at).c_str());
}

int cmd_panel_show(Cli &c) {
    // Prints the fields, configuration of record, journal state, jobs, drift, recent calls and
    // events, in that order. Any database failure stops the command, keeping the lines already
    // printed.
    if (int rc = open_db(c)) return rc;
    PanelRecord p;
    if (int rc = find_panel(c, c.args[0], p)) return rc;
    Store &s = *c.store;
    say(c.out, str_format("Прибор %04d \"%s\"", p.devnum, shown(p.name).c_str()));
    say(c.out, "Добавлен:          " + when(p.added));
    say(c.out, p.last_call ? "Последний звонок:  " + when(p.last_call) + " с адреса " +
                                 shown(p.last_address)
                           : std::string("Последний звонок:  не звонил"));
    say(c.out, "Модель:            " + (p.model.empty() ? "-" : shown(p.model)));
    say(c.out, "Прошивка:          " + (p.firmware.empty() ? "-" : shown(p.firmware)));
    say(c.out, "Серийный номер:    " + (p.serial.empty() ? "-" : shown(p.serial)));
    say(c.out,
        std::string("Пароль:            ") + (p.password_box.empty() ? "не задан" : "сохранен"));
    ConfigRecord rec;
    // A panel with no configuration of record is treated as not found, so one message covers both
    // cases.
    StoreResult rc = p.record_config ? s.get_config(p.record_config, rec) : STORE_NOT_FOUND;
    if (rc == STORE_FAILED) return store_outcome(c, rc);
    say(c.out, rc == STORE_OK
                   ? str_format("Эталон:            конфигурация №%lld от %s, SHA-256 %.16s",
                                (long long)rec.id, when(rec.stored_at).c_str(), rec.hash.c_str())
                   : std::string("Эталон:            нет"));
    JournalState state;
    int64_t count = 0;
    std::vector<GapRow> gaps;
    // The three queries run in order and the first non-OK result stops the chain. rc then holds
    // that result for store_outcome.
    if ((rc = s.journal_state(p.id, state)) != STORE_OK || (rc = s.count_events(p.id, count)) ||
        (rc = s.list_gaps(p.id, gaps)))
        return store_outcome(c, rc);
    say(c.out, str_format("Журнал:            прочитан %s, событий в базе %lld, пропусков %d",
                          when(state.read_at).c_str(), (long long)count, (int)gaps.size()));
    std::vector<JobRecord> jobs;
    // false asks for the same list as the jobs command without --all.
    if ((rc = s.list_jobs(p.id, false, jobs))) return store_outcome(c, rc);
    say(c.out, str_format("Задания:           %d", (int)jobs.size()));
    print_jobs(c, jobs, "  ");
    DriftRecord d;
    rc = s.last_drift(p.id, d);
    if (rc == STORE_FAILED) return store_outcome(c, rc);
    // STORE_NOT_FOUND means no comparison was ever made. Any other result that is not a failure
    // prints the stored drift.
    if (rc == STORE_NOT_FOUND) {
        say(c.out, "Отличия от эталона: не сравнивался");
    } else {
        say(c.out, str_format("Отличия от эталона: %d (сравнение %s)", (int)d.lines.size(),
                              when(d.found_at).c_str()));
        print_drift(c, d, "  ");
    }
    std::vector<CallRecord> calls;
    if ((rc = s.list_calls(p.id, kShowCalls, calls))) return store_outcome(c, rc);
    say(c.out, "Звонки:");
    for (const CallRecord &call : calls)
        say(c.out, str_format("  %s  %-15.15s %-14s %s", when(call.started).c_str(),
                              shown(call.address).c_str(), shown(call.outcome).c_str(),
                              shown(call.message).c_str()));
    EventFilter f;
    f.panel_id = p.id;
    f.limit = kShowEvents;
    std::vector<EventRow> events;
    if ((rc = s.list_events(f, events))) return store_outcome(c, rc);
    say(c.out, "Последние события:");
    // The configuration is loaded only when there are events to decode, so a panel without events
    // never needs it to load.
    if (!events.empty()) {
        if (int r = load_panel_model(c, p)) return r;
        RowContext ctx = decode_context();
        for (const EventRow &e : events)
            say(c.out, "  " + event_line(e.devnum,
                                         event_text_cells(event_from_bytes(e.record.data()), ctx)));
    }
    return FLEET_OK;
}

int cmd_panel_remove(Cli &c) {
    if (int rc = open_db(c)) return rc;
    PanelRecord p;
    if (int rc = find_panel(c, c.args[0], p)) return rc;
    // The panel's id goes to the store together with c.now.
    if (int rc = store_outcome(c, c.store->remove_panel(p.id, c.now))) return rc;
    say(c.out, str_format("Прибор %04d \"%s\" удален вместе с его заданиями, конфигурациями и "
                          "событиями",
                          p.devnum, shown(p.name).c_str()));
    return FLEET_OK;
}

// ---- Jobs ---------------------------------------------------------------------------------------

int cmd_queue(Cli &c) {
    // The job kinds the queue accepts. Only write-config takes a file.
    static const char *const kinds[] = {"read-journal", "read-config", "write-config", "set-time",
                                        "compare"};
    const std::string &kind = c.args[1];
    if (std::none_of(std::begin(kinds), std::end(kinds), [&](const char *k) { return kind == k; }))
        return usage_error(c, "Неизвестное задание " + arg_shown(kind) +
                                  ": read-journal, read-config, write-config ФАЙЛ, set-time, "
                                  "compare");
    // The panel number and the kind, plus the file for write-config: 3 words, otherwise 2.
    size_t want = kind == "write-config" ? 3 : 2;
    if (c.args.size() != want)
        return usage_error(c, kind == "write-config" ? "Заданию write-config нужен файл"
                                                     : "Заданию " + kind + " файл не нужен");
    if (int rc = open_db(c)) return rc;
    PanelRecord p;
    if (int rc = find_panel(c, c.args[0], p)) return rc;
    JobRecord j;
    j.panel_id = p.id;
    j.kind = kind;
    j.queued_at = c.now;
    if (kind == "write-config") {
        // The file is checked as a write checks it before it sends anything, and kept in the
        // database: the job does not need the file when the panel calls.
        LoadedConfig cfg;
        // The same checks as panel add: the file must load and must be for this panel's device
        // number.
        int rc = load_config_file(c.args[2], cfg);
        if (rc != CONFIG_LOADED) return rc == CONFIG_FAILED ? FLEET_FAILED : FLEET_REFUSED;
        if (cfg.devnum != p.devnum) {
            say(c.err, str_format("Конфигурация %s - для прибора %04d, а не %04d",
                                  arg_shown(c.args[2]).c_str(), cfg.devnum, p.devnum));
            return FLEET_REFUSED;
        }
        // The write checks run right after the file is loaded. The job is queued only when they
        // pass, so a failing file is caught now rather than when the panel calls.
        if (run_write_checks() != 0) {
            say(c.err, "Файл " + arg_shown(c.args[2]) +
                           " не прошел проверки перед записью: задание не поставлено");
            return FLEET_REFUSED;
        }
        // The password the write gives the panel is sealed as the panels' own.
        if (!cfg.password.empty()) {
            FleetKey key;
            int r = fleet_key(c, key);
            if (r == FLEET_OK) j.secret = seal_password(key, p.devnum, cfg.password);
            wipe(cfg.password);
            if (r != FLEET_OK) return r;
        }
        j.argument = cfg.text;
        // The name stored with the job is UTF-8. A name that is not valid UTF-8 is taken as CP866
        // through arg_shown, and so cut to 60 bytes, before conversion.
        j.argument_name = is_utf8(c.args[2]) ? c.args[2] : cp866_to_utf8(arg_shown(c.args[2]));
    }
    // Checked after the write-config branch. compare needs a configuration of record to compare
    // with.
    if (kind == "compare" && !p.record_config) {
        say(c.err, str_format("У прибора %04d нет эталона: сравнивать не с чем", p.devnum));
        return FLEET_REFUSED;
    }
    if (int rc = store_outcome(c, c.store->queue_job(j))) return rc;
    say(c.out, str_format("Задание %lld поставлено: прибор %04d, %s", (long long)j.id, p.devnum,
                          kind.c_str()));
    return FLEET_OK;
}

int cmd_jobs(Cli &c) {
    if (int rc = open_db(c)) return rc;
    PanelRecord p;
    // Without a number, p stays default-constructed and its id goes to list_jobs as is. A number
    // given but not found ends the command.
    if (!c.args.empty())
        if (int rc = find_panel(c, c.args[0], p)) return rc;
    std::vector<JobRecord> jobs;
    // --all widens the list beyond queued and failed jobs, as the help text says.
    if (int rc = store_outcome(c, c.store->list_jobs(p.id, c.given & OPT_ALL, jobs))) return rc;
    if (jobs.empty()) {
        say(c.out, "Заданий нет");
        return FLEET_OK;
    }
    say(c.out, str_format("%-6s %-6s %-28s %-19s %-19s %3s  %s", "ID", "ПРИБОР", "ЗАДАНИЕ",
                          "СОСТОЯНИЕ", "ПОСТАВЛЕНО", "ПОП", "СООБЩЕНИЕ"));
    print_jobs(c, jobs, "");
    return FLEET_OK;
}

int cmd_cancel(Cli &c) {
    int64_t id = 0;
    // The id is checked before the database is opened.
    if (parse_id(c.args[0], id) != 0)
        return usage_error(c, "Неверный номер задания " + arg_shown(c.args[0]));
    if (int rc = open_db(c)) return rc;
    if (int rc = store_outcome(c, c.store->cancel_job(id, c.now))) return rc;
    say(c.out, str_format("Задание %lld отменено", (long long)id));
    return FLEET_OK;
}

// ---- Events, report, drift ----------------------------------------------------------------

std::string csv_field(const std::string &utf8) {
    // A field is quoted only when it holds a comma, a quote or a line break, and each quote inside
    // is doubled. Example: a"b,c becomes "a""b,c".
    if (utf8.find_first_of(",\"\n\r") == std::string::npos) return utf8;
    std::string out = "\"";
    for (char ch : utf8) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

std::string json_string(const std::string &utf8) {
    std::string out = "\"";
    for (unsigned char ch : utf8) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += (char)ch;
        } else if (ch < 0x20) {
            out += str_format("\\u%04x", ch);
        } else {
            out += (char)ch;
        }
    }
    return out + "\"";
}

std::string hex_record(const std::array<uint8_t, JOURNAL_RECORD> &r) {
    // The stored record's raw bytes as hex, added to every CSV and JSON event.
    return to_hex(r.data(), r.size());
}

int cmd_events(Cli &c) {
    const std::string &format = c.format;
    // The format and the time are checked before the database is opened.
    if (format != "text" && format != "csv" && format != "json")
        return usage_error(c, "Формат событий: text, csv или json");
    EventFilter f;
    // Without --since, f.since_key keeps its default.
    if ((c.given & OPT_SINCE) && parse_time_key(c.since, f.since_key) != 0)
        return usage_error(c, "Неверное время " + arg_shown(c.since) +
                                  ": ГГГГ-ММ-ДД или ГГГГ-ММ-ДД чч:мм[:сс] (2012..2043)");
    if (int rc = open_db(c)) return rc;
    Store &s = *c.store;
    PanelRecord one;
    if (!c.args.empty())
        if (int rc = find_panel(c, c.args[0], one)) return rc;
    // With no number, one.id is default-constructed and is passed as is.
    f.panel_id = one.id;
    std::vector<EventRow> events;
    std::vector<GapRow> gaps;
    std::vector<PanelRecord> panels;
    StoreResult rc;
    if ((rc = s.list_events(f, events)) || (rc = s.list_gaps(f.panel_id, gaps)) ||
        (rc = s.list_panels(panels)))
        return store_outcome(c, rc);
    // Each panel's events are decoded through its own configuration.
    std::map<int64_t, std::vector<std::string>> cells; // event id -> cells (CP866)
    // Decoding uses the one configuration that is loaded, so panels are visited one at a time.
    // Each panel with events is loaded once and its events are decoded before the next load
    // replaces it. The cells are kept by event id until every load is done.
    for (const PanelRecord &p : panels) {
        bool any = std::any_of(events.begin(), events.end(),
                               [&](const EventRow &e) { return e.panel_id == p.id; });
        if (!any) continue;
        if (int r = load_panel_model(c, p)) return r;
        RowContext ctx = decode_context();
        for (const EventRow &e : events)
            if (e.panel_id == p.id)
                cells[e.id] = event_text_cells(event_from_bytes(e.record.data()), ctx);
    }
    // Gaps stand after the last event stored before them.
    // A gap before the time asked for is left out with its events.
    gaps.erase(std::remove_if(gaps.begin(), gaps.end(),
                              [&](const GapRow &g) {
                                  // A gap is judged by before_key, or by after_key when before_key
                                  // is 0. Example: with since_key 500, a gap with before_key 400
                                  // is dropped, and one with before_key 0 and after_key 600 stays.
                                  return (g.before_key ? g.before_key : g.after_key) < f.since_key;
                              }),
               gaps.end());
    // Events and gaps in one list, ordered together: the key is the event's time key or the gap's
    // after_key.
    struct Item {
        uint32_t key;
        int kind; // 0 event, 1 gap
        size_t index;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < events.size(); i++)
        items.push_back({events[i].time_key, 0, i});
    for (size_t i = 0; i < gaps.size(); i++)
        items.push_back({gaps[i].after_key, 1, i});
    // On equal keys the event (kind 0) comes before the gap (kind 1), so a gap follows the events
    // at its start time. stable_sort keeps the store's order among events with the same key.
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        return a.key != b.key ? a.key < b.key : a.kind < b.kind;
    });
    // JSON field names for the first seven cells, in cell order. Any cells beyond seven are left
    // out of JSON.
    static const char *const names[] = {"created",    "event",      "owner",    "place",
                                        "recipients", "directions", "delivered"};
    std::string text;
    // CSV and JSON are built up in one string and written at the end, while text lines are printed
    // as they come.
    if (format == "csv")
        text =
            "panel,id,kind,time,created,event,owner,place,recipients,directions,delivered,"
            "record\n";
    if (format == "json") text = "[";
    bool first = true;
    for (const Item &it : items) {
        if (it.kind == 1) {
            const GapRow &g = gaps[it.index];
            if (format == "text") {
                say(c.out, gap_line(g));
            } else if (format == "csv") {
                // A gap row in CSV has only the panel, kind and time. The other fields are left
                // empty so the column count stays the same.
                text += str_format("%d,,gap,%s,,,,,,,,\n", g.devnum, iso_time(g.after_key).c_str());
            } else {
                // first decides whether a comma comes before the object, which keeps the array
                // valid JSON.
                text += str_format(
                    "%s\n{\"panel\":%d,\"kind\":\"gap\",\"after\":%s,\"before\":%s,"
                    "\"found\":%lld}",
                    first ? "" : ",", g.devnum, json_string(iso_time(g.after_key)).c_str(),
                    json_string(iso_time(g.before_key)).c_str(), (long long)g.found_at);
                first = false;
            }
            continue;
        }
        const EventRow &e = events[it.index];
        const std::vector<std::string> &cl = cells[e.id];
        if (format == "text") {
            say(c.out, event_line(e.devnum, cl));
        } else if (format == "csv") {
            text += str_format("%d,%lld,event,%s", e.devnum, (long long)e.id,
                               iso_time(e.time_key).c_str());
            // Every cell is written, converted back to UTF-8 and quoted as needed, followed by the
            // record's hex.
            for (const std::string &cell : cl)
                text += "," + csv_field(cp866_to_utf8(cell));
            text += "," + hex_record(e.record) + "\n";
        } else {
            text += str_format(
                "%s\n{\"panel\":%d,\"kind\":\"event\",\"id\":%lld,\"slot\":%d,"
                "\"time\":%s",
                first ? "" : ",", e.devnum, (long long)e.id, e.slot,
                json_string(iso_time(e.time_key)).c_str());
            for (size_t i = 0; i < cl.size() && i < std::size(names); i++)
                text +=
                    str_format(",\"%s\":%s", names[i], json_string(cp866_to_utf8(cl[i])).c_str());
            text += ",\"record\":\"" + hex_record(e.record) + "\"}";
            first = false;
        }
    }
    if (format == "text" && items.empty()) say(c.out, "Событий нет");
    // An empty array is written as "[]"; otherwise the closing bracket goes on its own line.
    // Example: one event gives "[\n{...}\n]\n".
    if (format == "json") text += first ? "]\n" : "\n]\n";
    if (format != "text") {
        fputs(text.c_str(), c.out);
        fflush(c.out);
    }
    return FLEET_OK;
}

// The report's browser callback. It returns 0 without opening anything, so the report is only
// written to its file.
int no_browser(const std::string &) {
    return 0;
}

int cmd_report(Cli &c) {
    // --out is required, and checked before the database is opened.
    if (!(c.given & OPT_OUT) || c.out_file.empty())
        return usage_error(c, "Не задан файл отчета: --out ФАЙЛ.html");
    if (int rc = open_db(c)) return rc;
    Store &s = *c.store;
    PanelRecord p;
    if (int rc = find_panel(c, c.args[0], p)) return rc;
    if (int rc = load_panel_model(c, p)) return rc;
    ConfigRecord rec;
    bool has_record = p.record_config && s.get_config(p.record_config, rec) == STORE_OK;
    JournalState state;
    EventFilter f;
    f.panel_id = p.id;
    std::vector<EventRow> events;
    StoreResult rc;
    if ((rc = s.journal_state(p.id, state)) || (rc = s.list_events(f, events)))
        return store_outcome(c, rc);
    JournalReport r;
    r.name = c.out_file;
    r.browser = no_browser;
    r.ctx = decode_context();
    r.info.device_number = p.devnum;
    r.info.hex_number = has_record && model_hex_number();
    r.info.serial = shown(p.serial);
    r.info.config_time = has_record ? config_time_text((uint32_t)rec.stored_at) : "???";
    if (!p.model.empty())
        r.info.ident = str_format("%s - %04u", shown(p.model).c_str(), (unsigned)p.devnum);
    r.info.today = journal_today();
    // Events still waiting to be sent are those of the ring as last read; an event the ring no
    // longer holds is told as the database knows it.
    int ring = ring_records(state.ring);
    std::vector<EventRecord> journal, sending;
    for (const EventRow &e : events) {
        EventRecord rec16 = event_from_bytes(e.record.data());
        // An event counts as in the ring only when its slot lies within the ring and the ring
        // holds the same bytes there. A slot reused by a newer event fails the byte comparison.
        bool in_ring = e.slot < ring && memcmp(state.ring.data() + (size_t)e.slot * JOURNAL_RECORD,
                                               e.record.data(), JOURNAL_RECORD) == 0;
        // Waiting means not yet delivered, with recipients, and not a call event. Only an event
        // that is both in the ring and waiting goes to the sending section.
        bool waiting = rec16.delivery == 0 && rec16.recipients != 0 && rec16.code != EV_CALL;
        (in_ring && waiting ? sending : journal).push_back(rec16);
    }
    if (!journal.empty()) {
        sort_events(journal);
        report_section(r, journal, "Журнал событий", true);
    }
    if (!sending.empty()) {
        sort_events(sending);
        report_section(r, sending, "Сейчас в отправке", false);
    }
    if (state.queues_read) {
        // When no sending section was written, r.rows is set to 0 before the queue tables.
        if (sending.empty()) r.rows = 0;
        for (const QueueSnapshot &q : state.queues) {
            // A snapshot is skipped when nothing waits, the capacity is not positive, the oldest
            // index lies outside the ring, or more records wait than fit.
            if (q.waiting <= 0 || q.capacity <= 0 || q.oldest >= q.capacity ||
                q.waiting > q.capacity)
                continue;
            std::vector<EventRecord> queue_ring((size_t)q.capacity);
            // The waiting records are placed at their ring positions from oldest onward, wrapping
            // around. Example: capacity 8, oldest 6 and waiting 3 fill positions 6, 7 and 0.
            for (int i = 0; i < q.waiting; i++)
                queue_ring[(size_t)((q.oldest + i) % q.capacity)] =
                    event_from_bytes(q.records.data() + (size_t)i * JOURNAL_RECORD);
            report_queue(r, queue_ring, q.oldest, q.waiting, q.capacity,
                         "Очередь ожидающих отправки");
        }
        report_end_queues(r);
    }
    // The texts for sections that got no rows.
    std::vector<std::string> empty = {"Нет отправленных извещений", "Нет извещений в отправке"};
    // A failure to finish the report file gives FLEET_FAILED.
    if (report_finish(r, empty) != 0) return FLEET_FAILED;
    say(c.out, str_format("Отчет о %d событиях прибора %04d записан в %s",
                          (int)(journal.size() + sending.size()), p.devnum,
                          arg_shown(c.out_file).c_str()));
    return FLEET_OK;
}

int cmd_drift(Cli &c) {
    if (int rc = open_db(c)) return rc;
    std::vector<PanelRecord> panels;
    // With a number there is one panel, and a missing comparison is told. Without one, all panels
    // are listed, and those never compared are passed over in silence.
    if (!c.args.empty()) {
        PanelRecord p;
        if (int rc = find_panel(c, c.args[0], p)) return rc;
        panels.push_back(p);
    } else if (int rc = store_outcome(c, c.store->list_panels(panels))) {
        return rc;
    }
    int shown_panels = 0;
    for (const PanelRecord &p : panels) {
        DriftRecord d;
        StoreResult rc = c.store->last_drift(p.id, d);
        if (rc == STORE_FAILED) return store_outcome(c, rc);
        std::string head = str_format("Прибор %04d \"%s\": ", p.devnum, shown(p.name).c_str());
        if (rc == STORE_NOT_FOUND) {
            if (!c.args.empty()) say(c.out, head + "не сравнивался с эталоном");
            continue;
        }
        shown_panels++;
        say(c.out, head +
                       (d.lines.empty() ? std::string("отличий нет")
                                        : str_format("отличий %d", (int)d.lines.size())) +
                       str_format(" (сравнение %s, прочитана конфигурация №%lld, эталон №%lld)",
                                  when(d.found_at).c_str(), (long long)d.config_id,
                                  (long long)d.record_id));
        print_drift(c, d, "  ");
    }
    // Only the form for all panels says that there have been no comparisons at all.
    if (c.args.empty() && shown_panels == 0) say(c.out, "Сравнений с эталоном еще не было");
    return FLEET_OK;
}

// ---- The table of commands ---------------------------------------------------------------

struct Command {
    // sub is nullptr for a one-word command. Otherwise the command takes two words and both must
    // match.
    const char *name, *sub;
    // Argument counts, taken after the command words are removed.
    size_t min_args, max_args;
    // The Option bits this command accepts. Any other option given is a usage error.
    unsigned options;
    int (*run)(Cli &);
    const char *usage, *help;
    bool creates = false; // makes the database when there is none
};

// The help text follows this order. fleet_main matches the command words against every entry.
const Command kCommands[] = {
    {"db", "upgrade", 0, 0, 0, cmd_db_upgrade, "db upgrade", "создать или обновить базу данных",
     true},
    {"panel", "add", 1, 1, OPT_NAME | OPT_CONFIG | OPT_PASSWORD_FILE, cmd_panel_add,
     "panel add НОМЕР --name ИМЯ [--config ФАЙЛ] [--password-file ФАЙЛ]",
     "добавить прибор (пароль - из файла пароля или конфигурации)", true},
    {"panel", "list", 0, 0, 0, cmd_panel_list, "panel list", "приборы парка"},
    {"panel", "show", 1, 1, 0, cmd_panel_show, "panel show НОМЕР", "все о приборе"},
    {"panel", "remove", 1, 1, 0, cmd_panel_remove, "panel remove НОМЕР",
     "удалить прибор со всей его историей"},
    {"queue", nullptr, 2, 3, 0, cmd_queue, "queue НОМЕР ЗАДАНИЕ [ФАЙЛ]",
     "поставить задание: read-journal, read-config, write-config ФАЙЛ, set-time, compare"},
    {"jobs", nullptr, 0, 1, OPT_ALL, cmd_jobs, "jobs [НОМЕР] [--all]",
     "задания в очереди и отказы (--all - все)"},
    {"cancel", nullptr, 1, 1, 0, cmd_cancel, "cancel ID", "отменить задание"},
    {"events", nullptr, 0, 1, OPT_SINCE | OPT_FORMAT, cmd_events,
     "events [НОМЕР] [--since ВРЕМЯ] [--format text|csv|json]", "события из базы"},
    {"report", nullptr, 1, 1, OPT_OUT, cmd_report, "report НОМЕР --out ФАЙЛ.html",
     "отчет по журналу прибора"},
    {"drift", nullptr, 0, 1, 0, cmd_drift, "drift [НОМЕР]", "отличия приборов от эталона"},
    {"set", nullptr, 2, 2, 0, cmd_set, "set ИМЯ ЗНАЧЕНИЕ", "изменить настройку", true},
    {"settings", nullptr, 0, 0, 0, cmd_settings, "settings", "настройки парка"},
    {"lockouts", nullptr, 0, 0, 0, cmd_lockouts, "lockouts", "закрытые адреса"},
    {"unlock", nullptr, 1, 1, 0, cmd_unlock, "unlock АДРЕС", "открыть закрытый адрес"},
};

struct OptionName {
    unsigned bit;
    const char *name;
};
// The names used in the message that refuses an option the command does not take; kept in step
// with Option.
const OptionName kOptionNames[] = {
    {OPT_NAME, "--name"},   {OPT_CONFIG, "--config"}, {OPT_PASSWORD_FILE, "--password-file"},
    {OPT_SINCE, "--since"}, {OPT_FORMAT, "--format"}, {OPT_OUT, "--out"},
    {OPT_ALL, "--all"},
};

// A password given on the command line (any spelling that getopt would take as an abbreviation
// of --password-file, or a --password of its own) is refused before anything reads it.
bool password_on_command_line(int argc, char **argv) {
    // Raw argv is scanned before getopt, so a password never reaches the parser; the scan stops at
    // "--", after which words are not options. A word starting with "--pas" whose name before "="
    // is not exactly "--password-file" is refused. Example: "--pass=x", "--password" and
    // "--password-f" are refused, while "--password-file=p" passes.
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!a || strcmp(a, "--") == 0) break;
        if (strncmp(a, "--pas", 5) != 0) continue;
        std::string name(a, strcspn(a, "="));
        if (name != "--password-file") return true;
    }
    return false;
}

enum LongOption {
    // Values from 1000 up cannot collide with the characters getopt returns for short options,
    // such as 'h', ':' and '?'.
    L_DB = 1000,
    L_KEY,
    L_NAME,
    L_CONFIG,
    L_PASSWORD_FILE,
    L_SINCE,
    L_FORMAT,
    L_OUT,
    L_ALL,
    L_HELP,
    L_VERSION
};

int parse(int argc, char **argv, Cli &c, bool &help, bool &version) {
    static const option longs[] = {
        {"db", required_argument, nullptr, L_DB},
        {"key", required_argument, nullptr, L_KEY},
        {"name", required_argument, nullptr, L_NAME},
        {"config", required_argument, nullptr, L_CONFIG},
        {"password-file", required_argument, nullptr, L_PASSWORD_FILE},
        {"since", required_argument, nullptr, L_SINCE},
        {"format", required_argument, nullptr, L_FORMAT},
        {"out", required_argument, nullptr, L_OUT},
        {"all", no_argument, nullptr, L_ALL},
        {"help", no_argument, nullptr, L_HELP},
        {"version", no_argument, nullptr, L_VERSION},
        {nullptr, 0, nullptr, 0},
    };
    // Checked before getopt_long runs.
    if (password_on_command_line(argc, argv))
        return usage_error(c,
                           "Пароль в командной строке не задается: используйте --password-file "
                           "ФАЙЛ");
    optind = 0; // a fresh scan (GNU getopt), also when run again in one process
    // opterr 0 silences getopt's own messages. With the leading ':' in ":h", a missing value
    // returns ':', while other errors reach the default case.
    opterr = 0;
    for (int o; (o = getopt_long(argc, argv, ":h", longs, nullptr)) != -1;) {
        // optarg is null for --all, --help and --version, which gives an empty value.
        std::string value = optarg ? optarg : "";
        switch (o) {
        case L_DB:
            c.db = value;
            break;
        case L_KEY:
            c.key = value;
            break;
        case L_NAME:
            c.name = value;
            c.given |= OPT_NAME;
            break;
        case L_CONFIG:
            c.config = value;
            c.given |= OPT_CONFIG;
            break;
        case L_PASSWORD_FILE:
            c.password_file = value;
            c.given |= OPT_PASSWORD_FILE;
            break;
        case L_SINCE:
            c.since = value;
            c.given |= OPT_SINCE;
            break;
        case L_FORMAT:
            c.format = value;
            c.given |= OPT_FORMAT;
            break;
        case L_OUT:
            c.out_file = value;
            c.given |= OPT_OUT;
            break;
        case L_ALL:
            c.given |= OPT_ALL;
            break;
        case 'h':
        case L_HELP:
            help = true;
            break;
        case L_VERSION:
            version = true;
            break;
        case ':':
            // argv[optind - 1] is the option that lacked its value.
            return usage_error(c, "Нет значения параметра " + arg_shown(argv[optind - 1]));
        default:
            // For an unknown short option, optopt holds its character. For an unknown long option,
            // optopt is 0 and the word itself is shown.
            return usage_error(
                c, "Неизвестный параметр " + arg_shown(optopt ? std::string("-") + (char)optopt
                                                              : std::string(argv[optind - 1])));
        }
    }
    // GNU getopt_long moves non-option words to the end, so options may come before or after the
    // command words.
    for (int i = optind; i < argc; i++)
        c.args.push_back(argv[i]);
    // An explicit empty --db is refused here, since the default is never empty.
    if (c.db.empty()) return usage_error(c, "Не задана база данных: --db URL");
    return FLEET_OK;
}

} // namespace

std::string fleet_usage() {
    // Lists each command's usage and help in table order, then the global options and the exit
    // codes.
    std::string text = std::string(kVersion) +
                       "\nБаза приборов парка K480, их задания, события и отличия от эталона.\n"
                       "Использование: k480fleet [--db URL] [--key ФАЙЛ] КОМАНДА ...\n\n";
    for (const Command &cmd : kCommands)
        text += str_format("  %s\n      %s\n", cmd.usage, cmd.help);
    text +=
        "\n  --db URL      база: ФАЙЛ (SQLite, по умолчанию fleet.db) или postgresql://...\n"
        "                (пароль пользователя базы - в PGPASSWORD или ~/.pgpass)\n"
        "  --key ФАЙЛ    ключ паролей приборов (по умолчанию "
        "~/.config/k480fleet/fleet.key)\n"
        "  ВРЕМЯ         ГГГГ-ММ-ДД или ГГГГ-ММ-ДД чч:мм[:сс], время прибора\n\n"
        "Выход: 0 - выполнено, 1 - отказ, 2 - ошибка базы или файла, 3 - ошибка в "
        "параметрах.\n";
    return text;
}

int fleet_main(int argc, char **argv, FILE *out, FILE *err) {
    // say converts text to the locale that is chosen here from the environment.
    setlocale(LC_CTYPE, "");
    Cli c;
    c.out = out;
    c.err = err;
    c.now = (int64_t)time(nullptr);
    bool help = false, version = false;
    // parse has already told its errors, so its result is returned as is.
    if (int rc = parse(argc, argv, c, help, version)) return rc;
    if (help || version) {
        // --help wins when both --help and --version are given.
        say(out, help ? fleet_usage() : kVersion);
        return FLEET_OK;
    }
    if (c.args.empty()) return usage_error(c, "Не задана команда");
    const Command *cmd = nullptr;
    bool known_name = false;
    // Every entry is checked. known_name records that the first word names a command, so the
    // message can tell an unknown subcommand from an unknown command. Example: "panel frob" gives
    // the message with both words, "frob" the one with a single word.
    for (const Command &k : kCommands) {
        if (c.args[0] != k.name) continue;
        known_name = true;
        if (!k.sub || (c.args.size() > 1 && c.args[1] == k.sub)) cmd = &k;
    }
    if (!cmd)
        return usage_error(c, known_name ? "Неизвестная команда " + arg_shown(c.args[0]) + " " +
                                               arg_shown(c.args.size() > 1 ? c.args[1] : "")
                                         : "Неизвестная команда " + arg_shown(c.args[0]));
    // One or two command words are removed, so index 0 becomes the command's first argument.
    c.args.erase(c.args.begin(), c.args.begin() + (cmd->sub ? 2 : 1));
    if (c.args.size() < cmd->min_args || c.args.size() > cmd->max_args)
        return usage_error(c, std::string("Использование: k480fleet ") + cmd->usage);
    // An option that was given but is not in cmd->options is refused.
    for (const OptionName &o : kOptionNames)
        if ((c.given & o.bit) && !(cmd->options & o.bit))
            return usage_error(c, std::string("Параметр ") + o.name + " не для этой команды");
    c.creates = cmd->creates;
    // current and the log screen are set only while the command runs and cleared afterwards. Log
    // lines written during the run therefore go to this run's standard error.
    current = &c;
    log_set_screen({log_to_err, nullptr});
    int rc = cmd->run(c);
    log_set_screen({});
    current = nullptr;
    // The loads of configurations open the per-run error log; everything in it has been told.
    error_log_close(true);
    return rc;
}
