// Jobs from the command line: the menu items' work without the screens.
#include "shell/jobs.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/exit.h"
#include "base/log.h"
#include "base/options.h"
#include "device/compare.h"
#include "device/device.h"
#include "device/device_ui.h"
#include "journal/journal.h"
#include "link/link.h"
#include "link/ports.h"
#include "model/checks.h"
#include "model/config.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "protocol/connect.h"
#include "protocol/exchange.h"
#include "protocol/server_link.h"
#include "shell/filecmd.h"
#include "shell/remote_screens.h"
#include "shell/shell.h"
#include "xmlcfg/xmlcfg.h"

namespace {

// The port number the job's --port takes in the port table.
constexpr int kJobPort = 1;
constexpr size_t kSecretMax = 256;
constexpr size_t kSettingsMax = 65536;
// The port dialog's range of the server's port, and the longest wait for the panel.
constexpr int kServerPortMin = 80, kServerPortMax = 65535;
constexpr double kWaitMaxSeconds = 7 * 24 * 3600;
constexpr const char *kRestartQuestion = "Перезагрузить устройство (Y или Д)?";

struct JobKind {
    const char *name;
    bool reader; // the reading edition has it too
};
constexpr JobKind kJobs[] = {
    {"read-config", false}, {"write-config", false}, {"read-journal", true},
    {"compare", false},     {"image", false},
};

// Where the job writes, and what its progress has shown.
struct JobOutput {
    FILE *out = stdout;
    FILE *err = stderr;
    std::string progress_title;
    int progress_steps = 0;
    int progress_done = 0;
    int progress_shown = -1; // the last tenth shown
    bool restart = false;
    int server_port = 0; // where server_link_ui.port points while the job runs
    LinkHooks saved_link_hooks;
    ServerLinkUi saved_server_ui;
};
JobOutput job_io;

void put_line(FILE *to, const std::string &cp866) {
    print_in_locale(to, cp866 + "\n");
}

std::string trimmed(std::string s) {
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    size_t start = s.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : s.substr(start);
}

// The protocol lines on standard output.
void protocol_line(int, const char *text) {
    std::string line = text;
    while (!line.empty() && line.back() == ' ')
        line.pop_back(); // the screen's lines are padded to their width
    put_line(job_io.out, line);
}

// Progress: a line "title: NN%" on standard error for every tenth reached.
void progress_open(const std::string &title, int steps) {
    job_io.progress_title = trimmed(title);
    job_io.progress_steps = steps;
    job_io.progress_done = 0;
    job_io.progress_shown = -1;
}

void progress_step() {
    if (job_io.progress_steps <= 0) return;
    job_io.progress_done = std::min(job_io.progress_done + 1, job_io.progress_steps);
    int tenth = job_io.progress_done * 10 / job_io.progress_steps;
    if (tenth <= job_io.progress_shown) return;
    job_io.progress_shown = tenth;
    put_line(job_io.err, dev_format("%s: %d%%", job_io.progress_title.c_str(), tenth * 10));
}

// A question gets the answer that destroys nothing: "no" (Esc); the restart after a write
// is answered yes only when --restart asked for it. Question and answer go into the protocol.
int answer_question(const std::string &title, const std::vector<std::string> &lines) {
    bool yes = job_io.restart && lines.size() == 1 && lines[0] == kRestartQuestion;
    for (const std::string &l : lines)
        log_line(0, "%s%s", title.c_str(), l.c_str());
    log_line(0, "Ответ: %s", yes ? "да" : "нет");
    return yes ? 'Y' : 27;
}

// The password step asks for another password: a job has none to give (the given one, or
// the configuration's, was offered first). The step then fails as refused.
int no_password_window(std::string &typed, const char *) {
    typed.clear();
    return -1;
}

int no_browser(const std::string &) {
    return 0;
}

// The password of the settings file: 0 with it (empty when the file or the setting is
// missing), or 1 with the reason. A file that holds a password follows the password file's
// rules (a regular file only its owner can read).
int settings_password(std::string &password, std::string &error) {
    std::vector<std::string> places = {JOB_SETTINGS_FILE};
    if (const char *xdg = getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        places.push_back(std::string(xdg) + "/" + JOB_SETTINGS_FILE);
    else if (const char *home = getenv("HOME"); home && *home == '/')
        places.push_back(std::string(home) + "/.config/" + JOB_SETTINGS_FILE);
    for (const std::string &path : places) {
        std::string text, reason;
        int rc = read_secret_file(path, kSettingsMax, text, reason);
        if (rc == SECRET_NO_FILE) continue;
        bool has_password = false;
        std::istringstream lines(text);
        for (std::string l; std::getline(lines, l);) {
            l = trimmed(l);
            if (l.compare(0, 8, "password") != 0) continue;
            has_password = true;
            size_t eq = l.find('=');
            if (eq != std::string::npos && trimmed(l.substr(0, eq)) == "password")
                password = trimmed(l.substr(eq + 1));
            std::fill(l.begin(), l.end(), '\0');
        }
        std::fill(text.begin(), text.end(), '\0');
        if (has_password && rc != 0) {
            password.clear();
            error = reason;
            return 1;
        }
        return 0;
    }
    return 0;
}

// Loads a configuration file (native path) as "Открыть..." does, without its screens.
// Returns 0, or JOB_FAILED when it cannot be loaded (reported).
int load_file(const std::string &native) {
    std::string shown = shown_name(native);
    int rc;
    if (native_name(shown) == native) {
        rc = xml_load_config(shown.c_str());
    } else {
        int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            log_line(ATTR_ERROR, "Не могу открыть файл %s", shown.c_str());
            return JOB_FAILED;
        }
        rc = xml_load_config(("/proc/self/fd/" + std::to_string(fd)).c_str());
        close(fd);
    }
    if (rc < 0 || rc > 1) {
        log_line(ATTR_ERROR, "Файл %s не загружен", shown.c_str());
        return JOB_FAILED;
    }
    config_state = 1;
    config_file_name = shown;
    log_timed(0, dev_format("Загружен %-70.70s", shown.c_str()).c_str());
    return 0;
}

// A new configuration from the standard settings. Returns 0 or JOB_FAILED.
int new_configuration() {
    if (xml_load_config(nullptr) != 0) {
        log_line(ATTR_ERROR, "Испорчен файл типовых настроек.");
        return JOB_FAILED;
    }
    config_state = 1;
    config_file_name.clear(); // as "Новый": no file's device number to check the panel's against
    return 0;
}

// The device outcome as an exit code; a refused password is told as the window tells it.
int outcome_code(int outcome) {
    if (outcome == DEVICE_DONE) return JOB_OK;
    if (exchange_state.password_refused) log_line(ATTR_ERROR, "Неверный пароль");
    return outcome == DEVICE_REFUSED ? JOB_REFUSED : JOB_FAILED;
}

// Selects the job's port as the port menu does. Returns 0 or JOB_FAILED.
int open_port(const std::string &path) {
    options.port_paths.erase(std::remove_if(options.port_paths.begin(), options.port_paths.end(),
                                            [](const auto &p) { return p.first == kJobPort; }),
                             options.port_paths.end());
    options.port_paths.emplace_back(kJobPort, path);
    port_table_rescan();
    select_port_number(kJobPort);
    if (link_port_number == 0 || !link_is_open()) {
        log_line(ATTR_ERROR, "Нет связи с устройством через %s", utf8_to_cp866(path).c_str());
        return JOB_FAILED;
    }
    return 0;
}

// A restart or a lost panel closes the connection; a job never listens again.
void server_hang_up_quietly(bool) {
    server_hang_up(true);
}

// The question about a panel of another device number gets the job's answer ("no").
bool job_other_device(unsigned panel, unsigned configured) {
    return answer_question(" Внимание! ", other_device_lines(panel, configured)) == 'Y';
}

// The "Сервер" item without its port dialog: listens on the job's address and port until a
// panel that passes the checks connects or the wait ends; a stranger is refused and the wait
// goes on. Returns 0 with the link ready, JOB_REFUSED for a refused panel, JOB_FAILED when the
// port cannot be had or no panel came.
int open_server(const JobArgs &a) {
    put_line(job_io.err, dev_format("Ожидание подключения прибора к порту %d...", a.server_port));
    job_io.server_port = a.server_port;
    server_link_ui = ServerLinkUi{};
    server_link_ui.port = &job_io.server_port;
    server_link_ui.configured_number = configured_number;
    server_link_ui.other_device = job_other_device;
    server_address = a.server_address;
    server_link_install();
    link_hooks.hang_up = server_hang_up_quietly;
    ServerLinkTimes times = server_link_times();
    int64_t end = mono_ms() + a.wait_ms;
    for (int64_t left = a.wait_ms; left > 0; left = end - mono_ms()) {
        times.server.wait_ms = (int)left;
        int ended = SERVER_NOT_LISTENING;
        if (start_server_link(times, &ended) == LINK_SERVER) return 0;
        if (ended == SERVER_PANEL_REFUSED) return JOB_REFUSED;
        if (ended == SERVER_NOT_LISTENING) return JOB_FAILED;
        if (ended == SERVER_WAIT_OVER) break;
    }
    log_line(ATTR_ERROR, "Прибор не подключился к порту %d", a.server_port);
    return JOB_FAILED;
}

int print_differences(int rc, const std::vector<CompareDiff> &diffs) {
    if (rc != 0) return rc == DEVICE_REFUSED ? outcome_code(rc) : JOB_FAILED;
    for (const CompareDiff &d : diffs)
        put_line(job_io.out, d.text);
    put_line(job_io.err, dev_format("Отличий: %d", (int)diffs.size()));
    return JOB_OK;
}

int run_job(const JobArgs &a) {
    if (a.job == "image") {
        if (int rc = load_file(a.files[0])) return rc;
        if (write_configuration(PREPARE_ONLY) != PREPARE_ONLY) return JOB_REFUSED;
        return write_image_file(a.out) == 0 ? JOB_OK : JOB_FAILED;
    }
    if (a.job == "compare" && a.port.empty()) {
        std::vector<CompareDiff> diffs;
        return print_differences(files_compare(a.files[0], a.files[1], diffs), diffs);
    }
    // The jobs with the panel.
    if (int rc = a.files.empty() ? new_configuration() : load_file(a.files[0])) return rc;
    if (int rc = a.server_port ? open_server(a) : open_port(a.port)) return rc;
    if (a.job == "write-config") return outcome_code(write_configuration(1));
    if (a.job == "compare") {
        std::vector<CompareDiff> diffs;
        int rc = device_compare(diffs);
        if (rc != 0) rc = failure_outcome();
        return print_differences(rc, diffs);
    }
    if (int rc = read_configuration()) return outcome_code(rc);
    if (a.job == "read-journal") return outcome_code(journal_read_report(a.out));
    // read-config: the configuration read is saved as "Сохранить Как..." would.
    joinall();
    std::string shown = shown_name(a.out);
    if (CreateCFG_file(a.out, shown, 0) != 0) return JOB_FAILED;
    log_timed(0, dev_format("Сохранен %-70.70s", shown.c_str()).c_str());
    return JOB_OK;
}

// The hooks of the screens-less run, and their removal.
void install_hooks() {
    job_io.saved_link_hooks = link_hooks;
    job_io.saved_server_ui = server_link_ui;
    log_set_screen({protocol_line, nullptr});
    device_ui_reset();
    device_ui.ask = answer_question;
    device_ui.progress_open = progress_open;
    device_ui.progress_step = progress_step;
    model_box_hook = nullptr;
    protocol_set_password_prompt(no_password_window);
    journal_browser = no_browser;
}

void remove_hooks() {
    log_set_screen({});
    device_ui_reset();
    protocol_set_password_prompt(nullptr);
    journal_browser = nullptr;
    std::fill(exchange_state.given_password.begin(), exchange_state.given_password.end(), '\0');
    exchange_state.given_password.clear();
    if (link_port.is_open()) link_port.close();
    server_shutdown(); // a connected panel hears "NO CARRIER"
    server_address.clear();
    link_hooks = job_io.saved_link_hooks;
    server_link_ui = job_io.saved_server_ui;
    link_port_number = 0;
}

// --server [ADDRESS:]PORT: a numeric IPv4 or IPv6 address ("[...]" allowed) and the port of the
// port dialog's range. Returns 0, or JOB_USAGE with the message.
int parse_server(const std::string &value, JobArgs &args, std::string &error) {
    size_t colon = value.rfind(':');
    std::string address = colon == std::string::npos ? "" : value.substr(0, colon);
    std::string port = colon == std::string::npos ? value : value.substr(colon + 1);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    unsigned char binary[sizeof(in6_addr)];
    bool address_ok = address.empty() || inet_pton(AF_INET, address.c_str(), binary) == 1 ||
                      inet_pton(AF_INET6, address.c_str(), binary) == 1;
    bool digits = !port.empty() && port.size() <= 5 &&
                  port.find_first_not_of("0123456789") == std::string::npos;
    int number = digits ? atoi(port.c_str()) : 0;
    if (!address_ok || number < kServerPortMin || number > kServerPortMax) {
        error =
            dev_format("Неверный адрес сервера %s: нужен [АДРЕС:]ПОРТ, порт %d..%d",
                       utf8_to_cp866(value.substr(0, 60)).c_str(), kServerPortMin, kServerPortMax);
        return JOB_USAGE;
    }
    args.server_address = address;
    args.server_port = number;
    return 0;
}

// --wait SECONDS: more than 0 (fractions allowed), at most a week. Returns 0 or JOB_USAGE.
int parse_wait(const std::string &value, JobArgs &args, std::string &error) {
    char *end = nullptr;
    errno = 0;
    double seconds = strtod(value.c_str(), &end);
    if (errno != 0 || end == value.c_str() || *end != 0 || !(seconds > 0) ||
        seconds > kWaitMaxSeconds) {
        error = "Неверное время ожидания " + utf8_to_cp866(value.substr(0, 40)) +
                ": нужно число секунд";
        return JOB_USAGE;
    }
    args.wait_ms = std::max(1, (int)(seconds * 1000));
    return 0;
}

bool is_password_option(const char *a) {
    const char *name = a + strspn(a, "-");
    return name != a && strncmp(name, "password", 8) == 0 &&
           strncmp(name, "password-file", 13) != 0;
}

} // namespace

bool job_requested(int argc, char **argv) {
    for (int i = 1; i < argc; i++)
        if (argv[i] && (strcmp(argv[i], "--job") == 0 || strncmp(argv[i], "--job=", 6) == 0))
            return true;
    return false;
}

int parse_job_args(int argc, char **argv, int edition, JobArgs &args, std::string &error) {
    args = JobArgs{};
    std::string server, wait;
    struct Valued {
        const char *option;
        std::string *value;
    } valued[] = {{"--job", &args.job},  {"--port", &args.port},
                  {"--out", &args.out},  {"--password-file", &args.password_file},
                  {"--server", &server}, {"--wait", &wait}};
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!a) continue;
        if (is_password_option(a)) {
            error = "Пароль в командной строке не задается: используйте --password-file ФАЙЛ";
            return JOB_USAGE;
        }
        Valued *v = nullptr;
        for (Valued &o : valued) {
            size_t n = strlen(o.option);
            if (strncmp(a, o.option, n) == 0 && (a[n] == 0 || a[n] == '=')) v = &o;
        }
        if (v) {
            const char *value =
                strchr(a, '=') ? strchr(a, '=') + 1 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!value || !*value) {
                error = dev_format("Нет значения параметра %s", v->option);
                return JOB_USAGE;
            }
            *v->value = value;
        } else if (strcmp(a, "--restart") == 0) {
            args.restart = true;
        } else if (a[0] == '-' && a[1] == '-') {
            error = "Неизвестный параметр " + utf8_to_cp866(std::string(a, strnlen(a, 60)));
            return JOB_USAGE;
        } else if (a[0] != '-') {
            args.files.push_back(a);
        }
    }
    const JobKind *kind = nullptr;
    for (const JobKind &k : kJobs)
        if (args.job == k.name) kind = &k;
    if (!kind) {
        error = "Неизвестное задание " + utf8_to_cp866(args.job.substr(0, 40));
        return JOB_USAGE;
    }
    if (edition == EDITION_READER && !kind->reader) {
        error = "Задание " + args.job + " выполняет только k480cfg4";
        return JOB_USAGE;
    }
    if (!server.empty() && parse_server(server, args, error) != 0) return JOB_USAGE;
    if (!wait.empty() && parse_wait(wait, args, error) != 0) return JOB_USAGE;
    // What each job takes: the port (or the server), the output file and the count of files.
    bool link = !args.port.empty() || args.server_port;
    bool port = args.job != "image" && !(args.job == "compare" && !link && args.files.size() == 2);
    bool out = args.job == "read-config" || args.job == "read-journal" || args.job == "image";
    size_t files = args.job == "compare"                               ? (port ? 1 : 2)
                   : args.job == "write-config" || args.job == "image" ? 1
                                                                       : 0;
    if (port != link)
        error = port ? "Не задан порт: --port ПУТЬ или --server [АДРЕС:]ПОРТ"
                     : "Этому заданию порт не нужен";
    else if (!args.port.empty() && args.server_port)
        error = "Задайте --port или --server, но не оба";
    else if (!wait.empty() && !args.server_port)
        error = "--wait - только с --server";
    else if (out != !args.out.empty())
        error = out ? "Не задан файл результата: --out ФАЙЛ" : "Этому заданию --out не нужен";
    else if (args.files.size() != files)
        error = dev_format("Заданию %s нужно файлов: %d, а задано: %d", args.job.c_str(),
                           (int)files, (int)args.files.size());
    else if (args.restart && args.job != "write-config")
        error = "--restart - только для задания write-config";
    else if (!args.password_file.empty() && !port)
        error = "Этому заданию пароль не нужен";
    return error.empty() ? 0 : JOB_USAGE;
}

int read_secret_file(const std::string &path, size_t limit, std::string &text, std::string &error) {
    text.clear();
    std::string shown = utf8_to_cp866(path);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = dev_format("Не могу открыть файл %s", shown.c_str());
        return SECRET_NO_FILE;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = dev_format("%s - не обычный файл", shown.c_str());
        return SECRET_UNSAFE;
    }
    int rc = 0;
    if ((st.st_mode & 077) != 0 || st.st_uid != geteuid()) {
        error =
            dev_format("Файл %s с паролем доступен не только владельцу (chmod 600)", shown.c_str());
        rc = SECRET_UNSAFE;
    }
    text.resize(limit);
    ssize_t n;
    do {
        n = read(fd, text.data(), limit);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n < 0) {
        std::fill(text.begin(), text.end(), '\0');
        text.clear();
        error = dev_format("Ошибка чтения файла %s", shown.c_str());
        return SECRET_NO_FILE;
    }
    text.resize((size_t)n);
    return rc;
}

int read_secret_line(const std::string &path, std::string &line, std::string &error) {
    line.clear();
    std::string text;
    int rc = read_secret_file(path, kSecretMax, text, error);
    if (rc == 0) {
        line = text.substr(0, text.find('\n'));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
            line.pop_back();
    }
    std::fill(text.begin(), text.end(), '\0');
    return rc == 0 ? 0 : 1;
}

std::string job_usage(int edition) {
    struct Line {
        const char *job, *text;
        bool reader;
    };
    static const Line lines[] = {
        {"--job read-config  --port ПУТЬ --out ФАЙЛ", "конфигурация устройства в файл", false},
        {"--job write-config --port ПУТЬ ФАЙЛ", "запись файла в устройство", false},
        {"--job read-journal --port ПУТЬ --out ФАЙЛ", "журнал в отчет HTML", true},
        {"--job compare --port ПУТЬ ФАЙЛ", "отличия файла от устройства", false},
        {"--job compare ФАЙЛ1 ФАЙЛ2", "отличия двух файлов", false},
        {"--job image ФАЙЛ --out ФАЙЛ.cfg", "образ конфигурации в файл", false},
        {"--server [АДРЕС:]ПОРТ [--wait СЕКУНДЫ]", "вместо --port: сервер ждет прибор", true},
        {"--password-file ФАЙЛ", "пароль: первая строка файла", true},
        {"--restart", "после записи - перезагрузка", false},
    };
    std::string text =
        "\nЗадания без экрана (выход: 0 - выполнено, 1 - отказ проверок или\n"
        "устройства, 2 - ошибка связи или файла, 3 - ошибка в параметрах):\n";
    for (const Line &l : lines) {
        if (edition == EDITION_READER && !l.reader) continue;
        text += dev_format("  %-41s %s\n", l.job, l.text);
    }
    return text;
}

int job_main(int argc, char **argv, int edition, FILE *out, FILE *err) {
    job_io = JobOutput{};
    job_io.out = out;
    job_io.err = err;
    parse_options(argc, argv, edition);
    JobArgs args;
    std::string error;
    if (parse_job_args(argc, argv, edition, args, error) != 0) {
        put_line(err, error);
        put_line(err, "Задания: --help");
        return JOB_USAGE;
    }
    job_io.restart = args.restart;
    std::string password;
    if (!args.password_file.empty()) {
        if (read_secret_line(args.password_file, password, error) != 0 || password.empty()) {
            put_line(err, error.empty()
                              ? "В файле " + utf8_to_cp866(args.password_file) + " нет пароля"
                              : error);
            return JOB_FAILED;
        }
    } else if (settings_password(password, error) != 0) {
        put_line(err, error);
        return JOB_FAILED;
    }
    set_working_folder();
    if (access(standard_settings_file.c_str(), R_OK) != 0) {
        put_line(err, "Не могу найти файл стандартных настроек k480std4.xml");
        return JOB_FAILED;
    }
    fatal_signals_install();
    install_hooks();
    exchange_state.given_password = utf8_to_cp866(password);
    std::fill(password.begin(), password.end(), '\0');
    for (const std::string &r : options.rejected)
        log_line(ATTR_ERROR, "Неверный параметр: %s", utf8_to_cp866(r).c_str());
    log_line(0, "%s", shell_version(edition).c_str());
    trace_point("job", 0);
    int rc = run_job(args);
    trace_point("job end", rc);
    remove_hooks();
    // The error log of a job that went well is not kept.
    error_log_close(rc == JOB_OK);
    return rc;
}
