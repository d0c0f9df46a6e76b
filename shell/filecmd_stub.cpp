// Stand-in for the file commands until they are written: "Новая конфигурация" only checks
// that the standard settings file can be read and renews the error log; the other commands
// say that they are not available yet.
#include <cstdio>

#include "platform/terminal.h"
#include "shell/filecmd.h"
#include "shell/mainmenu.h"
#include "shell/options.h"
#include "shell/worklog.h"
#include "tui/window.h"

int load_cfg(int mode) {
    trace_point("load_cfg", mode);
    if (mode != 0) {
        not_available("Открыть...");
        return 0;
    }
    if (error_log_open() != 0) {
        w4_message_box(" Серьезная ошибка! ", "Невозможно сохранить протокол ошибок.",
                       "Дальнейшая работа невозможна", nullptr);
        return 0;
    }
    FILE *f = fopen(standard_settings_file.c_str(), "rb");
    if (!f) {
        w4_message_box(" Ошибка! ", "Испорчен файл типовых настроек.",
                       "Восстановите его и повторите работу.", nullptr);
        return 1;
    }
    fclose(f);
    term_set_title(options.edition == EDITION_READER ? "ДЕКС 4.04. - Новая" : "K480 4.04. - Новая");
    log_timed(0, "Создана новая конфигурация");
    trace_point("load_cfg end", mode);
    return 0;
}

int save_cfg(int mode) {
    not_available(mode == 1 ? "Сохранить" : mode == 0 ? "Сохранить Как..." : "Экспорт...");
    return 0;
}

int ShowCFG(int) { return not_available("Посмотреть в IE"); }
int show_help(int) { return not_available("Помощь"); }
void file_changed_prompt() {}
bool config_changed() { return false; }
bool std_x10_support() { return true; }
