#pragma once
// The full-screen file dialog of the File commands: it stands in for the system open and
// save dialogs. The user moves through folders (Enter on a folder or "[..]"), switches
// between the kind's filter and all files (F2), picks a file from the list or types a name
// (Tab moves between the list and the name field); the save dialog asks before an existing
// file is replaced and never replaces the standard settings file. In the name field the first
// character typed replaces a proposed name (the save proposal or the file picked in the
// list), Left/Right/Home/End move the cursor; a name picked in the list is dropped when the
// user goes to another folder. Marks above and below the list tell how many names lie
// outside its window. The current directory is never changed: the chosen path is relative to
// it unless the user went to an absolute folder.
//
// File names are kept in their native bytes (what the file system holds) and shown converted
// to CP866; a name typed by the user is CP866 and converted to the native form.
#include <string>

// The file kinds of the File commands (0 configuration, 1 firmware, 2 audio bank,
// 3 configuration image, 4 peripheral firmware). Texts CP866.
struct FileKind {
    const char *pattern; // "*.xml"
    const char *filter;  // "Файлы конфигурации (*.xml)"
    const char *open_title; // "Открыть файл конфигурации K480" (nullptr: only saved)
    const char *kind_name; // "xml-файла"
    const char *extension; // ".xml"
};
constexpr int FILE_KINDS = 5;
extern const FileKind file_kinds[FILE_KINDS];
// The temporary file of the browser view, left out of every list.
constexpr const char *BROWSER_TEMP_FILE = "q47iuoka7nosi1gned9nogat2ta.xml";

// A chosen file: the native path for opening, the CP866 form for messages and titles.
struct ChosenPath {
    std::string native;
    std::string shown;
};

// The open dialog for an existing file of the kind (values outside 0-4 count as 0); proposal
// is a native file name preselected when present. Returns 0 with the file, 1 when cancelled.
int file_dialog_open(int kind, const std::string &proposal, ChosenPath &chosen);
// The save dialog: title, the proposal (CP866 name). A name without the kind's extension
// (either case) gets it. Returns 0 with the path, 1 when cancelled.
int file_dialog_save(int kind, const char *title, const std::string &proposal, ChosenPath &chosen);

// The native form of a CP866 name typed by the user.
std::string native_name(const std::string &cp866);
// The CP866 form of a native name for the screen (bytes that are not UTF-8 show as '?').
std::string shown_name(const std::string &native);
// Appends the extension (".xml") unless the name contains it in lower or upper case.
std::string with_extension(const std::string &name, const char *extension);
// Checks a file chosen for saving a file of the kind, after adding the kind's extension to
// both forms of path (as with_extension): the standard settings file is refused (a box says
// so), an existing file is replaced only when the user agrees. Returns 0 to save into path,
// 1 to choose again.
int save_path_ok(int kind, ChosenPath &path);
// True when the path names the standard settings file (the same file, also through a link);
// a box has then told the user that it is not replaced.
bool standard_settings_refused(const ChosenPath &path);
// The answer keys of the program's yes/no questions: Enter, 'Y' and 'Д' (either case) mean yes.
bool yes_key(int key);
