#pragma once
// File commands of the File menu: new, open, save, export, the browser view and help, and
// the file choice that the device commands use for firmware, audio bank and image files.
//
// The shell calls these from the menu tree and at start-up and end. load_cfg (0) builds a new
// configuration from the standard settings file "k480std4.xml" (it renews the error log).
// options.file_dialogs picks the full-screen file dialog (shell/filedialog.h, the default) or,
// with -W, the plain file list and name field.
//
// The current configuration file is config_file_name (CP866, model/config.h); this module
// keeps its native form beside it, so a file whose name has characters that CP866 lacks is
// read and saved under its own name.
#include <string>

#include "shell/filedialog.h"

// mode 0 "Новая конфигурация", 1 "Открыть...". Returns 1 when the standard settings are
// damaged, else 0. Open asks for the file first: cancelling it keeps the configuration that
// was open; a chosen file that cannot be loaded leaves no configuration (config_state 0).
int load_cfg(int mode);
// mode 1 "Сохранить", 0 "Сохранить Как...", -1 "Экспорт...", 2 the temporary browser file.
// Returns the writer's result (0 = written) or 0 when nothing was done. A failed write keeps
// the old file, the current name and config_state as they were.
int save_cfg(int mode);
// "Посмотреть в IE" and "Помощь" (menu actions; return 0).
int ShowCFG(int value);
int show_help(int value);
// Asks whether to save a changed configuration (Enter, Y, Д: save).
void file_changed_prompt();
// The X10 support flag of the standard settings read at start-up.
bool std_x10_support();

// Asks for the name to save the configuration under (proposal in name, CP866). Returns 1 when
// cancelled, else 0 with the name in name.
int ask_filename(std::string &name);
// The same for a file of any kind (kind 3: the configuration image) with the dialog's title.
// Returns 1 when cancelled, else 0 with the native path and its CP866 form.
int ask_save_file(int kind, const char *title, const std::string &proposal, ChosenPath &path);

// Lets the user choose a file of the kind (0-4, other values count as 0). Kind 0 loads it as
// the configuration; other kinds remember it in chosen_file and as the kind's last file.
// Returns 4.
int load_list(int kind);
// The text-mode list of the files matching the pattern in the current directory. Returns the
// list's result: -1 when a file was taken, 1 when there is none, the leaving key otherwise.
int select_file(const char *pattern);
// The action of an item of that list (value: the item's file): takes the file, which
// select_file loads (kind 0) or remembers once the list has closed. Returns -1.
int load_item(int value);

// Forgets the files chosen and remembered so far (a new start; tests).
void filecmd_forget_files();

// The file chosen by the last load_list of kinds 1-4 (cleared when that choice was
// cancelled).
extern ChosenPath chosen_file;
// load_list for kinds 1-4 in one call: returns 0 with the file in path, 1 when none chosen.
int choose_file(int kind, ChosenPath &path);

// The HTML page "q47iuoka7nosi1gned9nogat2ta.html" that ShowCFG makes beside the temporary
// file (removed at the program's end, as the temporary file is).
constexpr const char *BROWSER_TEMP_PAGE = "q47iuoka7nosi1gned9nogat2ta.html";
// The stylesheet and the help page (in the working folder, else beside the program).
constexpr const char *STYLESHEET_FILE = "lumicor4.xsl";
constexpr const char *HELP_FILE = "k480cfg4.html";

// The working folder (CP866 for display, '/' separators, ending in '/') and the path of the
// standard settings file found at start-up (native bytes, for opening; the working folder's,
// else the one beside the program, else the installed one; "" when none). Set by the shell.
extern std::string working_folder;
extern std::string standard_settings_file;
