#include "shell/shell.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "model/config.h"
#include "platform/codepage.h"
#include "platform/keycodes.h"
#include "platform/terminal.h"
#include "protocol/exchange.h"
#include "shell/devicehooks.h"
#include "shell/filecmd.h"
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

// Called by w4_exit when the toolkit itself ends the program (out of memory and the like):
// the error log goes as after any end with code 0 or 1.
void toolkit_exit_hook(int code) {
    error_log_close(code == 0 || code == 1);
}

// The model's messages for the user go into a message box.
void model_box_on_screen(const char *title, const std::vector<std::string> &lines) {
    w4_message_box_lines(title, lines);
}

// The current folder (CP866, '/' separators, ending in '/') and the standard settings file.
void set_working_folder() {
    char buf[PATH_MAX];
    std::string native = getcwd(buf, sizeof buf) ? buf : ".";
    if (native.empty() || native.back() != '/') native += '/';
    standard_settings_file = native + kStdFile;
    working_folder = utf8_to_cp866(native);
    for (char &c : working_folder)
        if (c == '\\') c = '/';
}

// True when the keyboard input has ended (the terminal is gone).
bool input_lost() {
    int k = term_read_key(0);
    if (k >= 0) term_unread_key(k);
    return k == -2;
}

} // namespace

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

    // Options.
    parse_options(argc, argv, edition);
    // Tests against a silent simulator shrink the panel's waits (per cent of them, 1..99).
    if (const char *percent = getenv("K480_TIMEOUT_PERCENT")) {
        int p = atoi(percent);
        if (p >= 1 && p < 100) exchange_state.timeout_percent = p;
    }
    // The program keeps the terminal it was started in (there is no console to detach from).
    // Trace, the F10 alias key, signals.
    trace_point("main", 0);
    if (options.f10_alias) w4_map_key(options.f10_alias, K4_F10);
    fatal_signals_install();
    // Protocol rows (there is no older console family to tell apart here).
    int protocol_top = options.protocol_from_24 ? PROTOCOL_TOP_43 : PROTOCOL_TOP;

    // The 80 x 43 screen and the toolkit.
    if (w4_init(10, 40, 10) != 0) {
        printf("%s\n", cp866_to_utf8("Нет активирована консоль вывода").c_str());
        fflush(stdout);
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
    log_line(0, kTexts[edition].version, kTexts[edition].stamp);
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
