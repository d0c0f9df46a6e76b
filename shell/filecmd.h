#pragma once
// File commands of the File menu: new, open, save, export, the browser view and help.
//
// The shell calls these from the menu tree and at start-up and end. load_cfg (0) builds a new
// configuration from the standard settings file "k480std4.xml" (it renews the error log).
#include <string>

// mode 0 "Новая конфигурация", 1 "Открыть...". Returns 1 when the standard settings are
// damaged, else 0.
int load_cfg(int mode);
// mode 1 "Сохранить", 0 "Сохранить Как...", -1 "Экспорт...", 2 the temporary browser file.
// Returns the writer's result (0 = written) or 0 when nothing was done.
int save_cfg(int mode);
// "Посмотреть в IE" and "Помощь" (menu actions; return 0).
int ShowCFG(int value);
int show_help(int value);
// Asks whether to save a changed configuration.
void file_changed_prompt();
// The X10 support flag of the standard settings read at start-up.
bool std_x10_support();

// The working folder (CP866 for display, '/' separators, ending in '/') and the path of the
// standard settings file (native bytes, for opening). Set by the shell at start-up.
extern std::string working_folder;
extern std::string standard_settings_file;
