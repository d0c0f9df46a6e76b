// The full-screen open and save dialog (see filedialog.h).
#include "shell/filedialog.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "platform/codepage.h"
#include "shell/filecmd.h"
#include "shell/worklog.h"
#include "tui/keyboard.h"
#include "tui/window.h"
#include "xmlcfg/xmlcfg.h"

const FileKind file_kinds[FILE_KINDS] = {
    {"*.xml", "Файлы конфигурации (*.xml)", "Открыть файл конфигурации K480", "xml-файла", ".xml"},
    {"*.fmw", "Файлы прошивки (*.fmw)", "Открыть файл прошивки K480", "файла прошивки", ".fmw"},
    {"*.bnk", "Файлы аудиобанка (*.bnk)", "Открыть файл аудиобанка K480", "файла аудиобанка",
     ".bnk"},
    {"*.cfg", "Файлы образа конфигурации (*.cfg)", nullptr, "файла образа конфигурации", ".cfg"},
    {"*.bin", "Файлы прошивки периферийных устройств (*.bin)",
     "Открыть файл прошивки периферийного устройства", "файла прошивки расширителя", ".bin"},
};

std::string native_name(const std::string &cp866) {
    return cp866_to_utf8(cp866);
}
std::string shown_name(const std::string &native) {
    return utf8_to_cp866(native);
}

std::string with_extension(const std::string &name, const char *extension) {
    std::string lower = extension, upper = extension;
    for (char &c : upper)
        c = (char)cp866_upper((unsigned char)c);
    if (name.find(lower) != std::string::npos || name.find(upper) != std::string::npos) return name;
    return name + lower;
}

namespace {

// Window geometry (outer rectangle) and the rows of its interior.
constexpr int kTop = 3, kLeft = 5, kBottom = 27, kRight = 74;
constexpr int kWidth = kRight - kLeft - 1;
constexpr int kRowFolder = 0, kRowList = 2, kListRows = 17, kRowName = 20, kRowFilter = 21;
constexpr int kLabel = 12; // width of "Имя файла:  " and "Тип файлов: "
constexpr int kTextAttr = 0x17, kBarAttr = 0x70, kBarIdleAttr = 0x07, kFieldAttr = 0x70;
constexpr size_t kNameMax = 255;
const char *const kAllFiles = "Все файлы (*.*)";
const char *const kFooter = " Enter-выбор  Tab-список/имя  F2-тип файлов  Esc-отказ ";
constexpr int kRowAbove = kRowList - 1, kRowBelow = kRowList + kListRows; // "more names" rows

struct Entry {
    std::string native, shown;
    bool dir = false;
};

struct Dialog {
    int kind = 0;
    bool save = false;
    const char *title = "";
    std::string folder; // native; "" the current directory, else ending in '/'
    bool all_files = false;
    std::vector<Entry> entries;
    int sel = 0, top = 0;
    std::string name;        // CP866, as shown in the name field
    std::string name_native; // the entry's native name while `name` came from the list
    bool name_from_list = false;
    bool name_focus = false;
    bool proposed = false; // the name is a proposal: the first character typed replaces it
    size_t cursor = 0;     // in the name field
    int name_offset = 0;   // the first character of the name shown
    int window = -1;
};

bool is_dir(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_file(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string upper(const std::string &s) {
    return cp866_upper(s);
}

// The folder reached from `folder` through the entry `name` (".." goes up).
std::string enter_folder(const std::string &folder, const std::string &name) {
    if (name != "..") return folder + name + "/";
    if (folder.empty()) return "../";
    if (folder == "/") return "/";
    std::string f = folder.substr(0, folder.size() - 1);
    size_t slash = f.rfind('/');
    std::string last = slash == std::string::npos ? f : f.substr(slash + 1);
    if (last == "..") return folder + "../";
    return slash == std::string::npos ? "" : f.substr(0, slash + 1);
}

// Reads the folder. Returns 0, or -1 when it cannot be read.
int read_entries(Dialog &d) {
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(d.folder.empty() ? "." : d.folder.c_str()),
                                             closedir);
    if (!dir) return -1;
    std::vector<Entry> dirs, files;
    const char *pattern = file_kinds[d.kind].pattern;
    while (struct dirent *e = readdir(dir.get())) {
        std::string n = e->d_name;
        if (n == "." || (n[0] == '.' && n != "..")) continue;
        if (n == ".." && d.folder == "/") continue;
        if (n == BROWSER_TEMP_FILE) continue;
        std::string path = d.folder + n;
        if (is_dir(path)) {
            dirs.push_back({n, n == ".." ? ".." : shown_name(n), true});
        } else if (is_file(path) &&
                   (d.all_files || fnmatch(pattern, n.c_str(), FNM_CASEFOLD) == 0)) {
            files.push_back({n, shown_name(n), false});
        }
    }
    auto by_name = [](const Entry &a, const Entry &b) {
        if (a.native == "..") return b.native != "..";
        if (b.native == "..") return false;
        std::string ua = upper(a.shown), ub = upper(b.shown);
        return ua != ub ? ua < ub : a.native < b.native;
    };
    std::sort(dirs.begin(), dirs.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    d.entries = std::move(dirs);
    d.entries.insert(d.entries.end(), files.begin(), files.end());
    // The first file is selected (the name field is left as it is).
    auto first_file =
        std::find_if(d.entries.begin(), d.entries.end(), [](const Entry &e) { return !e.dir; });
    d.sel = first_file == d.entries.end() ? 0 : (int)(first_file - d.entries.begin());
    d.top = 0;
    return 0;
}

// Puts a name into the name field, with the cursor at its end. from_list: the name of the
// entry of the list with that native name; the name is then a proposal.
void set_name(Dialog &d, const std::string &shown, const std::string &native, bool from_list) {
    d.name = shown;
    d.name_native = native;
    d.name_from_list = from_list;
    d.proposed = !shown.empty();
    d.cursor = d.name.size();
}

// Goes to another folder; a folder that cannot be read is reported and the dialog stays. A
// name taken from the list of the folder left behind goes with it.
void change_folder(Dialog &d, const std::string &folder) {
    std::string old = d.folder;
    d.folder = folder;
    if (read_entries(d) != 0) {
        w4_message_box(" Ошибка! ", "Не могу открыть папку", shown_name(folder).c_str(), nullptr);
        d.folder = old;
        read_entries(d);
    } else if (folder != old && d.name_from_list) {
        set_name(d, "", "", false);
    }
}

std::string fit(const std::string &text, int width) {
    std::string t = text.substr(0, (size_t)width);
    t.resize((size_t)width, ' ');
    return t;
}

void draw(Dialog &d) {
    w4_select(d.window);
    // The folder: its full name, cut from the left when it is too long.
    char real[PATH_MAX];
    std::string folder = realpath(d.folder.empty() ? "." : d.folder.c_str(), real)
                             ? shown_name(real)
                             : shown_name(d.folder);
    std::string label = "Папка: ";
    int room = kWidth - (int)label.size();
    if ((int)folder.size() > room)
        folder = "..." + folder.substr(folder.size() - (size_t)(room - 3));
    w4_write_attr(kRowFolder, 0, fit(label + folder, kWidth).c_str(), kWidth, kTextAttr);
    // The list.
    if (d.sel < d.top) d.top = d.sel;
    if (d.sel >= d.top + kListRows) d.top = d.sel - kListRows + 1;
    for (int r = 0; r < kListRows; r++) {
        int i = d.top + r;
        std::string line;
        int attr = kTextAttr;
        if (i < (int)d.entries.size()) {
            const Entry &e = d.entries[(size_t)i];
            line = " " + (e.dir ? "[" + e.shown + "]" : e.shown);
            if (i == d.sel) attr = d.name_focus ? kBarIdleAttr : kBarAttr;
        } else if (i == 0) {
            line = " (нет файлов)";
        }
        w4_write_attr(kRowList + r, 0, fit(line, kWidth).c_str(), kWidth, attr);
    }
    // How many names lie above and below the window.
    int above = d.top, below = std::max(0, (int)d.entries.size() - d.top - kListRows);
    std::string more_above = above ? " \030 ещё " + std::to_string(above) : "";
    std::string more_below = below ? " \031 ещё " + std::to_string(below) : "";
    w4_write_attr(kRowAbove, 0, fit(more_above, kWidth).c_str(), kWidth, kTextAttr);
    w4_write_attr(kRowBelow, 0, fit(more_below, kWidth).c_str(), kWidth, kTextAttr);
    // The name field (the part around the cursor) and the filter.
    int field = kWidth - kLabel;
    int cursor = (int)d.cursor;
    if (cursor < d.name_offset) d.name_offset = cursor;
    if (cursor > d.name_offset + field - 1) d.name_offset = cursor - field + 1;
    d.name_offset = std::min(d.name_offset, std::max(0, (int)d.name.size() - field + 1));
    std::string shown = d.name.substr((size_t)d.name_offset, (size_t)field);
    w4_write_attr(kRowName, 0, fit("Имя файла:", kLabel).c_str(), kLabel, kTextAttr);
    w4_write_attr(kRowName, kLabel, fit(shown, field).c_str(), field, kFieldAttr);
    std::string filter = d.all_files ? kAllFiles : file_kinds[d.kind].filter;
    w4_write_attr(kRowFilter, 0, fit("Тип файлов: " + filter, kWidth).c_str(), kWidth, kTextAttr);
    if (d.name_focus)
        w4_cursor(kRowName, kLabel + cursor - d.name_offset);
    else
        w4_cursor(-100, -100);
}

void select_entry(Dialog &d, int i) {
    if (d.entries.empty()) return;
    d.sel = std::clamp(i, 0, (int)d.entries.size() - 1);
    const Entry &e = d.entries[(size_t)d.sel];
    if (!e.dir) set_name(d, e.shown, e.native, true);
}

// Type-ahead in the list: the next entry whose name starts with the letter.
void jump_to_letter(Dialog &d, int key) {
    int n = (int)d.entries.size();
    unsigned char want = cp866_upper((unsigned char)key);
    for (int k = 1; k <= n; k++) {
        int i = (d.sel + k) % n;
        const std::string &s = d.entries[(size_t)i].shown;
        if (!s.empty() && cp866_upper((unsigned char)s[0]) == want) {
            select_entry(d, i);
            return;
        }
    }
}

// Checks a path picked or typed for the dialog's purpose. Returns 0 to take it, 1 to stay in
// the dialog.
int accept_path(Dialog &d, ChosenPath &path) {
    if (d.save) return save_path_ok(d.kind, path);
    if (is_file(path.native)) return 0;
    w4_message_box(" Внимание! ", "Файл не найден:", path.shown.c_str(), nullptr);
    return 1;
}

// Enter in the name field: a folder is entered, a file taken. Returns 0 when taken.
int take_typed_name(Dialog &d, ChosenPath &chosen) {
    std::string typed = d.name;
    while (!typed.empty() && typed.back() == ' ')
        typed.pop_back();
    if (typed.empty()) return 1;
    std::string native = d.name_from_list ? d.name_native : native_name(typed);
    // Folder steps of the typed name are taken one by one ("sub/../x" is "x").
    std::string folder = native[0] == '/' ? "/" : d.folder, last;
    for (size_t pos = 0; pos <= native.size();) {
        size_t slash = std::min(native.find('/', pos), native.size());
        std::string part = native.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty() || part == ".") continue;
        if (!last.empty()) folder = enter_folder(folder, last);
        last = part;
    }
    if (last == "..") {
        folder = enter_folder(folder, last);
        last.clear();
    }
    std::string path = folder + last;
    if (last.empty() || is_dir(path)) {
        change_folder(d, last.empty() ? folder : path + "/");
        set_name(d, "", "", false);
        return 1;
    }
    chosen = {path, shown_name(path)};
    return accept_path(d, chosen);
}

// Enter in the list. Returns 0 when a file was taken.
int take_entry(Dialog &d, ChosenPath &chosen) {
    if (d.entries.empty()) return 1;
    const Entry &e = d.entries[(size_t)d.sel];
    if (e.dir) {
        change_folder(d, enter_folder(d.folder, e.native));
        return 1;
    }
    std::string path = d.folder + e.native;
    chosen = {path, shown_name(path)};
    return accept_path(d, chosen);
}

// A key of the name field: the cursor keys move inside it, the others edit it; the first
// character typed replaces a proposed name. Returns false for a key that is not the field's.
bool edit_name(Dialog &d, int key) {
    size_t size = d.name.size();
    if (key == K4_LEFT || key == K4_RIGHT || key == K4_HOME || key == K4_END) {
        d.cursor = key == K4_LEFT    ? (d.cursor > 0 ? d.cursor - 1 : 0)
                   : key == K4_RIGHT ? std::min(d.cursor + 1, size)
                   : key == K4_HOME  ? 0
                                     : size;
        d.proposed = false;
        return true;
    }
    if (key == K4_BACKSPACE) {
        if (d.cursor > 0) d.name.erase(--d.cursor, 1);
    } else if (key == K4_DEL) {
        if (d.cursor < size) d.name.erase(d.cursor, 1);
    } else if (key == K4_CTRL('Y')) {
        d.name.clear();
        d.cursor = 0;
    } else if (key >= 32 && key < 256 && key != 127) {
        if (d.proposed) {
            d.name.clear();
            d.cursor = 0;
        }
        if (d.name.size() >= kNameMax) return true;
        d.name.insert(d.cursor++, 1, (char)key);
    } else {
        return false;
    }
    d.proposed = false;
    d.name_from_list = false;
    return true;
}

int run_dialog(Dialog &d, ChosenPath &chosen) {
    trace_point("file_dialog", d.kind);
    d.window = w4_create(kTop, kLeft, kBottom, kRight);
    if (d.window < 0) return 1;
    w4_popup();
    w4_attr(kTextAttr);
    w4_set_border(W4_BORDER_DOUBLE, kTextAttr);
    w4_set_title(0, -1, (std::string(" ") + d.title + " ").c_str(), kTextAttr);
    w4_set_footer(kFooter, kTextAttr);
    w4_show(d.window);
    w4_clear(0);
    int result = 1;
    for (;;) {
        draw(d);
        int key = w4_get_key();
        if (key < 0 || key == K4_ESC) break;
        int n = (int)d.entries.size();
        if (key == K4_TAB || key == K4_SHIFT_TAB) {
            d.name_focus = !d.name_focus;
        } else if (key == K4_F2) {
            d.all_files = !d.all_files;
            change_folder(d, d.folder);
        } else if (d.name_focus && edit_name(d, key)) {
            continue;
        } else if (key == K4_UP || key == K4_DOWN || key == K4_PGUP || key == K4_PGDN ||
                   key == K4_HOME || key == K4_END) {
            d.name_focus = false;
            int to = key == K4_UP     ? d.sel - 1
                     : key == K4_DOWN ? d.sel + 1
                     : key == K4_PGUP ? d.sel - kListRows
                     : key == K4_PGDN ? d.sel + kListRows
                     : key == K4_HOME ? 0
                                      : n - 1;
            select_entry(d, to);
        } else if (key == K4_ENTER) {
            if ((d.name_focus ? take_typed_name(d, chosen) : take_entry(d, chosen)) == 0) {
                result = 0;
                break;
            }
        } else if (key > 32 && key < 256 && key != 127 && n > 0) {
            jump_to_letter(d, key);
        }
    }
    w4_cursor(-100, -100);
    w4_hide(d.window);
    w4_close(d.window);
    trace_point("file_dialog end", result);
    return result;
}

// Preselects the entry with the native name (if listed) and puts it into the name field.
void preselect(Dialog &d, const std::string &native) {
    for (size_t i = 0; i < d.entries.size(); i++)
        if (!d.entries[i].dir && d.entries[i].native == native) {
            select_entry(d, (int)i);
            return;
        }
}

// Prepares the dialog in the current directory with the proposal preselected.
void prepare(Dialog &d, int kind, const char *title, const std::string &proposal_native) {
    d.kind = kind >= 0 && kind < FILE_KINDS ? kind : 0;
    d.title = title;
    // The dialog opens in the folder of the proposal (the last file of the kind).
    size_t slash = proposal_native.rfind('/');
    if (slash != std::string::npos) {
        d.folder = proposal_native.substr(0, slash + 1);
        if (read_entries(d) == 0) {
            preselect(d, proposal_native.substr(slash + 1));
            return;
        }
        d.folder.clear();
    }
    if (read_entries(d) != 0) d.entries.clear();
    preselect(d, proposal_native.substr(slash + 1));
}

// True when the native path is the standard settings file (also through a link), or would be
// taken for it at the next start: that name in the working folder, which comes before the
// installed file.
bool is_standard_settings_file(const std::string &native) {
    struct stat st {};
    struct stat std {};
    size_t slash = native.rfind('/');
    if (native.substr(slash == std::string::npos ? 0 : slash + 1) == STD_SETTINGS_FILE) {
        std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
        if (stat(folder.c_str(), &st) == 0 && stat(".", &std) == 0 && st.st_dev == std.st_dev &&
            st.st_ino == std.st_ino)
            return true;
    }
    if (stat(native.c_str(), &st) != 0) return false;
    for (const std::string &name : {std::string(STD_SETTINGS_FILE), standard_settings_file})
        if (!name.empty() && stat(name.c_str(), &std) == 0 && st.st_dev == std.st_dev &&
            st.st_ino == std.st_ino)
            return true;
    return false;
}

} // namespace

bool standard_settings_refused(const ChosenPath &path) {
    if (!is_standard_settings_file(path.native)) return false;
    std::string line = "Файл " + path.shown + " - это файл типовых настроек.";
    w4_message_box(" Внимание! ", line.c_str(), "Его нельзя заменить конфигурацией.",
                   "Сохраните ее под другим именем.", nullptr);
    return true;
}

int save_path_ok(int kind, ChosenPath &path) {
    const char *ext = file_kinds[kind >= 0 && kind < FILE_KINDS ? kind : 0].extension;
    path.native = with_extension(path.native, ext);
    path.shown = with_extension(path.shown, ext);
    if (standard_settings_refused(path)) return 1;
    if (!is_file(path.native)) return 0;
    std::string line = "Файл " + path.shown + " уже существует.";
    int key = w4_message_box(" Внимание! ", line.c_str(), "Заменить его? (Y/n или Д/н. Enter = Да)",
                             nullptr);
    return yes_key(key) ? 0 : 1;
}

bool yes_key(int key) {
    if (key == K4_ENTER) return true;
    if (key <= 0 || key > 255) return false;
    unsigned char c = cp866_upper((unsigned char)key);
    return c == 'Y' || c == (unsigned char)'Д';
}

int file_dialog_open(int kind, const std::string &proposal, ChosenPath &chosen) {
    Dialog d;
    const FileKind &k = file_kinds[kind >= 0 && kind < FILE_KINDS ? kind : 0];
    prepare(d, kind, k.open_title ? k.open_title : k.filter, proposal);
    return run_dialog(d, chosen);
}

int file_dialog_save(int kind, const char *title, const std::string &proposal, ChosenPath &chosen) {
    Dialog d;
    d.save = true;
    prepare(d, kind, title, native_name(proposal));
    if (!d.name_from_list) set_name(d, proposal, "", false);
    d.name_focus = true;
    return run_dialog(d, chosen);
}
