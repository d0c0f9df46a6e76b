#include "shell/shell.h"

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <unistd.h>

#include "model/config.h"
#include "platform/browser.h"
#include "platform/codepage.h"
#include "platform/keycodes.h"
#include "platform/terminal.h"
#include "protocol/exchange.h"
#include "shell/devicehooks.h"
#include "shell/filecmd.h"
#include "shell/jobs.h"
#include "shell/mainmenu.h"
#include "shell/worklog.h"
#include "tui/keyboard.h"
#include "tui/menu.h"
#include "tui/window.h"

char recipient_labels[5][16];
char partition_picture[100];
std::string working_folder;
std::string standard_settings_file;

namespace {

constexpr int kCols = 80;
constexpr int kRows = 43;
constexpr const char *kStdFile = "k480std4.xml";

struct EditionTexts {
    const char *title;
    const char *version;
    const char *stamp;
};
constexpr EditionTexts kTexts[2] = {
    {"K480 Config programm", "Конфигуратор V4.04.011 от %s", "02/09/14 12:51:55"},
    {"ДЕКС programm", "ДЕКС V4.04.003 от %s", "23/06/14 19:28:19"},
};

// The options as --help lists them: the option as typed and what it does.
struct UsageLine {
    const char *option;
    const char *text;
};
constexpr UsageLine kConfiguratorUsage[] = {
    {"-43", "окно протокола со строки 24 (а не 29)"},
    {"-W", "простой список файлов вместо диалога выбора файлов"},
    {"-X", "номера строк XML-файла в сообщениях об ошибках"},
    {"-b<скорость>", "скорость порта: 9600, 19200, 57600, 115200 (обычно), 230400"},
    {"-h1, -h2", "управление потоком порта: 1 RTS/CTS, 2 XON/XOFF"},
    {"-port=N:ПУТЬ", "порт N (1..32) - это устройство ПУТЬ, например /dev/ttyUSB0"},
    {"-modemtiot=N", "ожидание ответа модема N секунд (2..199)"},
    {"-d...", "не следить за несущей модема (DCD)"},
    {"-f...", "упрощенные проверки GSM-модема"},
    {"-f10=0xHHHH", "клавиша с кодом HHHH тоже работает как F10 (обычно Alt-X)"},
    {"-l", "проверка модема задает и управление потоком (+IFC)"},
    {"-e", "режим эксперта; дважды - подробный протокол обмена"},
    {"-noinvite", "без приглашения устройства; обмен - в протокол ошибок"},
    {"-dump", "журнал сохраняется в journal.dmp; дважды - берется из него"},
    {"-mt", "шаблоны сообщений берутся и из открытого файла"},
    {"-imag", "пункт \"Сохранить Образ конфигурации...\" в меню Файл"},
    {"-autocalibre", "калибровка в меню расширителей"},
    {"-naladka", "терминал наладчика в меню Устройство"},
    {"-h, --help", "эта справка"},
    {"--version", "версия программы"},
};
constexpr UsageLine kReaderUsage[] = {
    {"-43", "окно протокола со строки 24 (а не 29)"},
    {"-W", "простой список файлов вместо диалога выбора файлов"},
    {"-port=N:ПУТЬ", "порт N (1..32) - это устройство ПУТЬ, например /dev/ttyUSB0"},
    {"-l", "проверка модема задает и управление потоком (+IFC)"},
    {"-h, --help", "эта справка"},
    {"--version", "версия программы"},
};
struct EditionUsage {
    const char *program;
    const char *purpose;
    const UsageLine *lines;
    size_t count;
};
constexpr EditionUsage kUsage[2] = {
    {"k480cfg4", "Конфигуратор ППКОП K480: конфигурация, запись в устройство и чтение из него.",
     kConfiguratorUsage, std::size(kConfiguratorUsage)},
    {"deks4", "ДЕКС: чтение конфигурации, состояний и журнала ППКОП K480.", kReaderUsage,
     std::size(kReaderUsage)},
};

// Called by w4_exit when the toolkit itself ends the program (out of memory and the like):
// the error log goes as after any end with code 0 or 1.
void toolkit_exit_hook(int code) {
    error_log_close(code == 0 || code == 1);
}

// The model's messages for the user go into a message box.
void model_box_on_screen(const char *title, const std::vector<std::string> &lines) {
    w4_message_box_lines(title, lines);
}

} // namespace

void print_in_locale(FILE *to, const std::string &cp866, const char *fallback) {
    setlocale(LC_CTYPE, "");
    std::string out;
    if (!cp866_to_locale(cp866, out)) out = fallback ? fallback : cp866_to_utf8(cp866);
    fputs(out.c_str(), to);
    fflush(to);
}

// The current folder (CP866, '/' separators, ending in '/') and the standard settings file
// (native; "" when there is none).
void set_working_folder() {
    char buf[PATH_MAX];
    std::string native = getcwd(buf, sizeof buf) ? buf : ".";
    if (native.empty() || native.back() != '/') native += '/';
    // The standard settings file: the working folder's, else beside the program, else the
    // installed one.
    standard_settings_file = find_data_file(kStdFile);
    if (standard_settings_file == kStdFile) standard_settings_file = native + kStdFile;
    working_folder = utf8_to_cp866(native);
    for (char &c : working_folder)
        if (c == '\\') c = '/';
}

namespace {

// True when the keyboard input has ended (the terminal is gone).
bool input_lost() {
    int k = term_read_key(0);
    if (k >= 0) term_unread_key(k);
    return k == -2;
}

} // namespace

std::string shell_version(int edition) {
    const EditionTexts &t = kTexts[edition == EDITION_READER ? 1 : 0];
    char line[96];
    snprintf(line, sizeof line, t.version, t.stamp);
    return line;
}

std::string shell_usage(int edition) {
    const EditionUsage &u = kUsage[edition == EDITION_READER ? 1 : 0];
    std::string text = std::string("Использование: ") + u.program + " [параметры]\n" + u.purpose +
                       "\nРаботает в терминале размером не менее 80 x 43.\n\n";
    for (size_t i = 0; i < u.count; i++) {
        char line[160];
        snprintf(line, sizeof line, "  %-13s %s\n", u.lines[i].option, u.lines[i].text);
        text += line;
    }
    return text + job_usage(edition);
}

void set_console_title(const char *text) {
    term_set_title(text);
}

int shell_main(int argc, char **argv, int edition) {
    // Random seed, time zone, recipient labels and the partition picture.
    srand((unsigned)time(nullptr));
    tzset();
    for (int i = 0; i < 5; i++)
        snprintf(recipient_labels[i], sizeof recipient_labels[i], "%c получатель  ", '1' + i);
    std::fill(partition_picture, partition_picture + 99, '$');
    partition_picture[99] = 0;

    // Options. The usage and the version are answered without touching the terminal.
    parse_options(argc, argv, edition);
    if (options.help || options.version) {
        print_in_locale(stdout,
                        options.help ? shell_usage(edition) : shell_version(edition) + "\n");
        return 0;
    }
    // Tests against a silent simulator shrink the panel's waits (per cent of them, 1..99).
    if (const char *percent = getenv("K480_TIMEOUT_PERCENT")) {
        int p = atoi(percent);
        if (p >= 1 && p < 100) exchange_state.timeout_percent = p;
    }
    // A job from the command line runs without the screens and ends the program.
    if (job_requested(argc, argv)) return job_main(argc, argv, edition);
    // The program keeps the terminal it was started in (there is no console to detach from).
    // Trace, the F10 alias key, signals.
    trace_point("main", 0);
    if (options.f10_alias) w4_map_key(options.f10_alias, K4_F10);
    fatal_signals_install();
    // Protocol rows (there is no older console family to tell apart here).
    int protocol_top = options.protocol_from_24 ? PROTOCOL_TOP_43 : PROTOCOL_TOP;

    // The 80 x 43 screen and the toolkit.
    if (w4_init(10, 40, 10) != 0) {
        // One line on standard error (standard output may be what is not a terminal).
        std::string program = kUsage[edition == EDITION_READER ? 1 : 0].program;
        std::string english =
            program + ": no console: standard input and output must be a terminal\n";
        print_in_locale(stderr,
                        program +
                            ": Нет активирована консоль вывода: стандартный ввод и вывод должны "
                            "быть терминалом\n",
                        english.c_str());
        exit(1);
    }
    w4_set_exit_hook(toolkit_exit_hook);
    worklog_attach_screen();
    model_box_hook = model_box_on_screen;
    shell_device_hooks();
    int size_ok = w4_set_console_size(kCols, kRows);
    // Title (a terminal window has no Close command to remove).
    set_console_title(kTexts[edition].title);
    // Screen size.
    if (size_ok != 0 || w4_console_cols() < kCols || w4_console_rows() < kRows) {
        char text[64];
        snprintf(text, sizeof text, "Размер окна программы min. %dx%d", kCols, kRows);
        fatal_stop(1, text);
    }
    // Priority and the link event: nothing to do here (the link waits in poll()).

    // The protocol window.
    log_window = log_window_create(protocol_top, 0, PROTOCOL_BOTTOM, kCols - 1, nullptr, 7,
                                   PROTOCOL_LINES, 7);
    if (!log_window) {
        w4_message_box(" Ошибка! ", "Не создана область протокола", nullptr);
        fatal_stop(1, nullptr);
    }
    log_window->flags = LOGW_COLUMN0 | LOGW_WAIT;
    for (const std::string &r : options.rejected)
        log_line(ATTR_ERROR, "Неверный параметр: %s", utf8_to_cp866(r).c_str());

    // Working folder and the standard settings file.
    set_working_folder();
    if (access(standard_settings_file.c_str(), F_OK) != 0) {
        w4_message_box(" Ошибка! ", "Не могу найти файл стандартных настроек",
                       "k480std4.xml, поэтому подолжение работы невозможно.",
                       "Перепишите этот файл в рабочую папку с оригинального",
                       "диска и загрузите программу конфигурации.", nullptr);
        fatal_stop(1, nullptr);
    }
    // Version line and a new configuration.
    log_line(0, "%s", shell_version(edition).c_str());
    if (load_cfg(0) != 0) fatal_stop(1, "Не загружены настройки");
    // The device parameters of the standard settings become the reset values.
    keep_standard_sregs();

    // Cursor off; the menu tree with its first item states.
    w4_cursor(-1, -1);
    if (build_main_menu() < 0) fatal_stop(1, nullptr);

    // The bar until "Конец Работы".
    trace_point("main menu", 0);
    for (;;) {
        int r = n4_activate(main_bar);
        if (r == MENU_END) break;
        if (r == -1 && input_lost()) fatal_stop(1, nullptr);
    }

    // Ending.
    trace_point("all jobs end", 0);
    if (edition == EDITION_CONFIGURATOR && config_state >= 2) file_changed_prompt();
    close_main_menu();
    fatal_stop(0, nullptr);
}
