// Stand-in for the file commands until they are written: "Новая конфигурация" runs clearVars
// (which renews the error log) and only checks that the standard settings file can be read;
// the other commands say that they are not available yet.
#include <cstdio>

#include "model/config.h"
#include "shell/filecmd.h"
#include "shell/mainmenu.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "shell/worklog.h"
#include "tui/window.h"

int load_cfg(int mode) {
    trace_point("load_cfg", mode);
    if (mode != 0) {
        not_available("Открыть...");
        return 0;
    }
    if (clearVars() != 0) return 0;  // it has told the user
    FILE *f = fopen(standard_settings_file.c_str(), "rb");
    if (!f) {
        w4_message_box(" Ошибка! ", "Испорчен файл типовых настроек.",
                       "Восстановите его и повторите работу.", nullptr);
        return 1;
    }
    fclose(f);
    config_state = 1;
    set_console_title(options.edition == EDITION_READER ? "ДЕКС 4.04. - Новая" : "K480 4.04. - Новая");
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
bool std_x10_support() { return true; }
