// File commands: new, open, save, export, the browser view, help, and the file choice.
#include "shell/filecmd.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "model/checks.h"
#include "model/config.h"
#include "platform/browser.h"
#include "platform/codepage.h"
#include "base/options.h"
#include "shell/shell.h"
#include "shell/worklog.h"
#include "tui/field.h"
#include "tui/keyboard.h"
#include "tui/menu.h"
#include "tui/viewer.h"
#include "tui/window.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg/xmldoc.h"
#include "xmlcfg/xmlload.h"

ChosenPath chosen_file;

namespace {

const char *const kNoConfig = "Нет конфигурации - ни новой, ни из файла, ни из устройства!";
const char *const kSaveTitle = "Сохранить конфигурацию K480 в файл";
constexpr int kParseUnreadable = 19; // the file could not be read or parsed

// The last file of each kind; slot 0 is the current configuration file (its shown form is
// config_file_name while that has not been changed elsewhere).
ChosenPath last_file[FILE_KINDS];
// Files of the text-mode list, their kind and the one taken (-1 none): it is loaded once the
// list has closed, so that the list's saved background does not cover what the load shows.
std::vector<ChosenPath> list_files;
int list_kind = 0;
int list_taken = -1;
// The result load_cfg (1) gives back when the standard settings failed during the open.
int open_result = 0;
// A file was opened: its typical-project notice follows when the choice is over.
bool notice_due = false;
// The native path picked by the last ask_filename, for the name it answered.
ChosenPath asked;
bool x10_at_start = false, x10_seen = false;
pid_t help_viewer = 0;

std::string format70(const char *format, const std::string &text) {
    char buf[128];
    snprintf(buf, sizeof buf, format, text.c_str());
    return buf;
}

void set_title(const std::string &tail) {
    const char *prefix = options.edition == EDITION_READER ? "ДЕКС 4.04. - " : "K480 4.04. - ";
    set_console_title((prefix + tail).c_str());
}
void set_file_title(const std::string &shown) {
    set_title(format70("%-70.70s", shown));
}

// The current configuration file with its native path.
ChosenPath current_file() {
    if (!last_file[0].native.empty() && last_file[0].shown == config_file_name) return last_file[0];
    return {native_name(config_file_name), config_file_name};
}

bool round_trips(const std::string &native) {
    return native_name(shown_name(native)) == native;
}

// loadXML of a native path. A name that CP866 cannot spell is reached through its open
// descriptor. Returns loadXML's result.
int load_native(const ChosenPath &file) {
    if (round_trips(file.native)) return loadXML(file.shown.c_str());
    int fd = open(file.native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return loadXML(file.shown.c_str()); // reports the file as not found
    int rc = loadXML(("/proc/self/fd/" + std::to_string(fd)).c_str());
    close(fd);
    return rc;
}

// clearVars and the standard settings. Returns 0, 1 when the standard settings are damaged
// (reported), -1 when clearVars failed (it has told the user).
int start_load() {
    if (clearVars() != 0) return -1;
    last_file[0] = {};
    config_file_name.clear();
    if (loadXML(std_settings_path().c_str()) != 0 || xml2cfg(0) != 0) {
        xml_document.reset();
        config_state = 0;
        w4_message_box(" Ошибка! ", "Испорчен файл типовых настроек.",
                       "Восстановите его и повторите работу.", nullptr);
        return 1;
    }
    return 0;
}

// The error list of a file that was not accepted: shown in the viewer, then deleted.
void show_error_list() {
    std::string name = error_log_name();
    error_log_close(false);
    FILE *f = fopen(name.c_str(), "rb");
    if (!f) {
        w4_message_box(" Ошибка! ", "Файл с ошибками не открыт", name.c_str(), nullptr);
        return;
    }
    std::string text;
    bool short_of_memory = false;
    try {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
            text.append(buf, n);
        text = utf8_to_cp866(text); // the file is UTF-8, the viewer shows CP866
    } catch (const std::bad_alloc &) {
        short_of_memory = true;
    }
    fclose(f);
    if (short_of_memory) {
        w4_message_box(" Внимание! ", "Мало памяти для просмотра ошибок из", name.c_str(), nullptr);
    } else {
        w4_view_mode(0);
        w4_view_text(text.data(), (int)text.size(), 0, " Ошибки в конфигурации ");
    }
    remove(name.c_str());
}

// The lines of a typical project, centred, until a key.
void typical_project_notice() {
    int rows = std::min(big_description.count(), w4_console_rows() - 3);
    if (rows <= 0) return;
    const char *title = " Вы открыли типовой проект ";
    int width = (int)strlen(title); // so the title shows whole
    for (int i = 0; i < rows; i++)
        width = std::max(width, (int)strlen(big_description.get0s(i)));
    width = std::min(width, 78);
    int top = (w4_console_rows() - rows - 2) / 2, left = (w4_console_cols() - width - 2) / 2;
    int prev = w4_select(-1);
    int w = w4_create(top, left, top + rows + 1, left + width + 1);
    if (w < 0) return;
    w4_popup();
    w4_attr(7);
    w4_set_border(W4_BORDER_SINGLE, 7);
    w4_set_title(0, -1, title, 15);
    w4_show(w);
    for (int i = 0; i < rows; i++) {
        std::string line = std::string(big_description.get0s(i)).substr(0, (size_t)width);
        line.resize((size_t)width, ' ');
        w4_write_n(i, 0, line.c_str(), width);
    }
    w4_get_key();
    w4_hide(w);
    w4_close(w);
    if (prev >= 0) w4_select(prev);
}

// Loads a configuration file chosen by the user (steps after the choice of "Открыть...").
void open_config(const ChosenPath &file) {
    int rc = start_load();
    if (rc != 0) {
        if (rc == 1) open_result = 1;
        return;
    }
    int status = load_native(file) != 0 ? kParseUnreadable : xml2cfg(1);
    last_load_result = status;
    if (status <= 1) {
        config_state = 1;
        config_file_name = file.shown;
        last_file[0] = file;
    }
    splitphones();
    if (status < 2) {
        if (config_state > 0) log_timed(0, format70("Загружен %-70.70s", file.shown).c_str());
    } else if (status <= 4) {
        show_error_list();
    }
    if (config_state > 0) {
        set_file_title(file.shown);
        notice_due = true; // shown by load_cfg once the file list has closed
    } else {
        set_console_title(options.edition == EDITION_READER ? "ДЕКС 4.04." : "K480 4.04.");
    }
}

// A file chosen for its kind: kind 0 is loaded, the others remembered.
void take_chosen(int kind, const ChosenPath &file) {
    if (kind == 0) {
        open_config(file);
        return;
    }
    chosen_file = file;
    last_file[kind] = file;
}

// The plain name field of the save commands with the name as proposal. Returns the key that
// ended it, with the name (trailing blanks cut).
int read_plain_name(std::string &name) {
    int prev = w4_select(-1);
    int w = w4_create(6, 19, 8, 43);
    if (w < 0) return -1;
    w4_popup();
    w4_attr(7);
    w4_set_border(W4_BORDER_DOUBLE, 7);
    w4_show(w);
    g4_add_string(0, 1, &name);
    g4_set_width(20, 20);
    g4_set_message("Введите имя файла и нажмите Enter (Esc - отказ от сохранения)");
    int key = g4_read();
    g4_message_line(nullptr);
    w4_hide(w);
    w4_close(w);
    if (prev >= 0) w4_select(prev);
    g4_trim(name);
    return key;
}

// Removes the browser page at the program's end (the shell removes the temporary file).
void remove_browser_page() {
    unlink(BROWSER_TEMP_PAGE);
}

std::string absolute(const std::string &native) {
    if (!native.empty() && native[0] == '/') return native;
    char buf[PATH_MAX];
    std::string cwd = getcwd(buf, sizeof buf) ? buf : ".";
    return cwd + "/" + native;
}

} // namespace

void file_changed_prompt() {
    std::string name = config_file_name.empty() ? "\"Новая\"" : config_file_name;
    int key = w4_message_box(" Файл был изменен: ", name.c_str(),
                             "Хотите сохранить его прежде, чем продолжить или",
                             "завершить работу (Y/n или Д/н. Enter = Да)?", nullptr);
    if (yes_key(key)) save_cfg(config_file_name.empty() ? 0 : 1);
}

int load_cfg(int mode) {
    trace_point("load_cfg", mode);
    if (config_state >= 2) file_changed_prompt();
    if (mode == 1) {
        // The file is chosen first; the configuration is replaced only when one was taken.
        open_result = 0;
        notice_due = false;
        load_list(0);
        if (notice_due) typical_project_notice();
        notice_due = false;
        trace_point("load_cfg end", mode);
        return open_result;
    }
    int rc = start_load();
    if (rc != 0) {
        trace_point("load_cfg end", rc);
        return rc == 1 ? 1 : 0;
    }
    config_state = 1;
    x10_seen = x10_known_types != 0;
    static bool first = true;
    if (first) x10_at_start = x10_seen;
    first = false;
    set_title("Новая");
    splitphones();
    log_timed(0, "Создана новая конфигурация");
    trace_point("load_cfg end", mode);
    return 0;
}

bool std_x10_support() {
    return x10_at_start;
}

int load_list(int kind) {
    if (kind < 0 || kind >= FILE_KINDS) kind = 0;
    if (kind != 0) chosen_file = {};
    if (options.file_dialogs) {
        ChosenPath file;
        std::string proposal = kind == 0 ? current_file().native : last_file[kind].native;
        if (file_dialog_open(kind, proposal, file) == 0) take_chosen(kind, file);
        return 4;
    }
    list_kind = kind;
    while (select_file(file_kinds[kind].pattern) == -2) {}
    return 4;
}

int choose_file(int kind, ChosenPath &path) {
    if (kind <= 0 || kind >= FILE_KINDS) return 1;
    load_list(kind);
    path = chosen_file;
    return path.native.empty() ? 1 : 0;
}

int select_file(const char *pattern) {
    trace_point("select_file", list_kind);
    W4ExitKeys saved = w4_default_exits;
    n4_default_exit_keys(K4_ESC, K4_CTRL('C'), 0, 0);
    list_files.clear();
    list_taken = -1;
    if (std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir("."), closedir); dir) {
        while (struct dirent *e = readdir(dir.get())) {
            std::string n = e->d_name;
            struct stat st {};
            if (n == BROWSER_TEMP_FILE || fnmatch(pattern, n.c_str(), FNM_CASEFOLD) != 0) continue;
            if (stat(n.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            list_files.push_back({n, shown_name(n)});
        }
    }
    std::sort(list_files.begin(), list_files.end(), [](const ChosenPath &a, const ChosenPath &b) {
        return a.shown != b.shown ? a.shown < b.shown : a.native < b.native;
    });
    int result = 1;
    if (list_files.empty()) {
        w4_message_box(" Внимание! ", "Не найдено ни одного", file_kinds[list_kind].kind_name,
                       nullptr);
    } else {
        int prev = w4_select(-1);
        int menu = w4_create(-1, -1, -1, -1);
        if (menu >= 0) {
            n4_colours(0x17, 0x70);
            for (const char *line : {"Выберите файл", "(Esc - отказ от загрузки)", ""}) {
                int item = n4_add_item(line);
                n4_skip(item, 1);
            }
            for (size_t i = 0; i < list_files.size(); i++) {
                n4_add_item(list_files[i].shown.substr(0, 64).c_str());
                n4_set_action(load_item);
                n4_set_value((int)i);
            }
            n4_search_mode(2, 1);
            w4_set_border(W4_BORDER_DOUBLE, 7);
            n4calc(menu, 3, 12);
            result = n4_activate(menu);
            w4_hide(menu);
            w4_close(menu);
        }
        if (prev >= 0) w4_select(prev);
    }
    w4_default_exits = saved;
    if (list_taken >= 0 && list_taken < (int)list_files.size())
        take_chosen(list_kind, list_files[(size_t)list_taken]);
    list_taken = -1;
    trace_point("select_file end", result);
    return result;
}

int load_item(int value) {
    list_taken = value;
    return -1;
}

int ask_save_file(int kind, const char *title, const std::string &proposal, ChosenPath &path) {
    if (options.file_dialogs) {
        if (file_dialog_save(kind, title, proposal, path) != 0) return 1;
        return 0;
    }
    // The plain name field, again after a name that is not taken.
    std::string name = proposal;
    for (;;) {
        int key = read_plain_name(name);
        if (key == K4_ESC || key < 0 || name.empty()) return 1;
        path = {native_name(name), name};
        if (save_path_ok(kind, path) == 0) return 0;
    }
}

int ask_filename(std::string &name) {
    trace_point("ask_filename", 0);
    if (ask_save_file(0, kSaveTitle, name, asked) != 0) {
        trace_point("ask_filename endwin", 0);
        return 1;
    }
    name = asked.shown;
    return 0;
}

int save_cfg(int mode) {
    if (config_state == 0) {
        log_timed(ATTR_ERROR, kNoConfig);
        return 0;
    }
    trace_point("save_cfg before joinall", mode);
    joinall();
    trace_point("save_cfg after joinall", mode);
    int loops = (int)std::count_if(std::begin(loop_table), std::end(loop_table),
                                   [](const LoopRecord &l) { return l.type != EMPTY_TYPE; });
    if (loops > MAX_LOOPS) {
        std::string line = format70("Число шлейфов в конфигурации %s", std::to_string(loops));
        w4_message_box(" Внимание! ", line.c_str(), "превышает допустимое.",
                       "Такую конфигурацию можно сохранить,",
                       "но невозможно записать в устройство!", nullptr);
    }
    if (mode == 2) {
        trace_point("save_cfg before create cfg for IE", mode);
        int rc = CreateCFG_to(BROWSER_TEMP_FILE, 1);
        trace_point("save_cfg end IE", rc);
        return rc;
    }
    ChosenPath target = current_file();
    // The standard settings file opened as a configuration is saved under another name.
    bool ask = mode != 1 || config_file_name.empty() || standard_settings_refused(target);
    if (ask) {
        char proposal[16];
        snprintf(proposal, sizeof proposal,
                 (general_settings.flags_c & FC_HEX_ID) ? "%04X.xml" : "%04d.xml",
                 general_settings.id);
        std::string name = proposal;
        if (ask_filename(name) != 0) return 0;
        std::string native = asked.shown == name ? asked.native : native_name(name);
        target = {with_extension(native, ".xml"), with_extension(name, ".xml")};
    }
    trace_point("save_cfg before create cfg", mode);
    int rc = CreateCFG_file(target.native, target.shown, mode == -1 ? 1 : 0);
    if (rc == 0) {
        // The name becomes current only once the file is written.
        config_file_name = target.shown;
        last_file[0] = target;
        set_file_title(target.shown);
        config_state = 1;
        log_timed(0, format70("Сохранен %-70.70s", target.shown).c_str());
    }
    trace_point("save_cfg end", rc);
    return rc;
}

int ShowCFG(int) {
    trace_point("ShowCFG", 0);
    if (config_state == 0) {
        log_timed(ATTR_ERROR, kNoConfig);
        return 0;
    }
    if (save_cfg(2) != 0) return 0;
    static bool cleanup = false;
    if (!cleanup) cleanup = atexit(remove_browser_page) == 0;
    std::string xsl = find_data_file(STYLESHEET_FILE);
    if (xsl.empty()) {
        log_line(ATTR_ERROR, "Не найден файл %s", STYLESHEET_FILE);
        return 0;
    }
    std::string why;
    if (xslt_transform(BROWSER_TEMP_FILE, xsl, BROWSER_TEMP_PAGE, why) != 0) {
        log_line(ATTR_ERROR, "Ошибка преобразования через %s: %s", STYLESHEET_FILE,
                 utf8_to_cp866(why).c_str());
        return 0;
    }
    if (int e = viewer_start(absolute(BROWSER_TEMP_PAGE), nullptr); e != 0)
        log_line(ATTR_ERROR, "Не запускается %s (код %d)", shown_name(viewer_program()).c_str(), e);
    trace_point("ShowCFG end", 0);
    return 0;
}

int show_help(int) {
    trace_point("help", 0);
    if (viewer_running(help_viewer)) return 0; // the viewer started before is still open
    help_viewer = 0;
    std::string help = find_data_file(HELP_FILE);
    if (help.empty()) {
        log_line(ATTR_ERROR, "Не найден файл помощи %s", HELP_FILE);
        return 0;
    }
    if (int e = viewer_start(absolute(help), &help_viewer); e != 0)
        log_line(ATTR_ERROR, "Не запускается %s (код %d)", shown_name(viewer_program()).c_str(), e);
    return 0;
}

void filecmd_forget_files() {
    chosen_file = {};
    for (ChosenPath &f : last_file)
        f = {};
    list_files.clear();
    list_kind = 0;
    open_result = 0;
    notice_due = false;
    asked = {};
}
