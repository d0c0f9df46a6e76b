#pragma once
// Hooks through which the device commands talk to the user.
//
// The device commands run inside menu actions; what they must show (message boxes,
// questions, progress windows, forms) goes through these hooks so that the commands can
// be driven from tests and wired to the toolkit by the shell. Every hook has a safe
// default: a message box becomes lines of the work log, a question is answered "no",
// progress is not shown, a form is cancelled, the proposed file name is taken as it is.
// Texts are CP866.
#include <functional>
#include <string>
#include <vector>

// One screen of a repeating view (loop states, channels, GSM level, temperature): the title,
// the footer (empty: none) and the lines; spans give parts of lines their own attribute.
struct DeviceViewSpan {
    int line = 0, col = 0, length = 0, attr = 0;
};
struct DeviceView {
    std::string title, footer;
    std::vector<std::string> lines;
    std::vector<DeviceViewSpan> spans;
};

struct DeviceUi {
    // A message box with a title and its lines; waits for a key.
    std::function<void(const std::string &title, const std::vector<std::string> &lines)> message;
    // A question box; returns the key pressed, upper-cased (CP866), or 27 for Esc.
    std::function<int(const std::string &title, const std::vector<std::string> &lines)> ask;
    // Progress window with a number of steps: open, advance one step, close.
    std::function<void(const std::string &title, int steps)> progress_open;
    std::function<void()> progress_step;
    std::function<void()> progress_close;
    // Console title.
    std::function<void(const std::string &title)> set_title;
    // The save question for a changed configuration before it is replaced.
    std::function<void()> file_changed_prompt;
    // Clears the model and loads the standard settings file into it (default: the XML
    // reader's whole load without a user file). Returns 0, or nonzero when the file cannot be
    // read or parsed.
    std::function<int()> load_standard_settings;
    // Save dialog for the configuration image file: proposed name in, chosen path out.
    // Returns false when the user cancels.
    std::function<bool(const std::string &proposed, std::string &chosen)> save_file_dialog;
    // Form of the five cipher keys (32 hexadecimal characters or empty each).
    // Returns 1 (F10: keys filled), 2 (F2: factory keys) or 0 (cancelled).
    std::function<int(std::vector<std::string> &keys)> cipher_keys_form;
    // Form of the 13-digit serial number. Returns false when cancelled.
    std::function<bool(std::string &digits)> serial_number_form;
    // A small menu: returns the chosen position (0-based) or -1 for Esc.
    std::function<int(const std::string &title, const std::vector<std::string> &items)> choose;
    // A key within ms milliseconds (0 none); used by the repeating views.
    std::function<int(int ms)> wait_key;
    // Shows (or redraws) the screen of a repeating view.
    std::function<void(const DeviceView &view)> view;
    // Takes the view off the screen (a command run from a form, which goes on afterwards).
    std::function<void()> view_close;
    // "Отменить записанную конфигурацию": enabled for the bank written over (bank >= 0),
    // disabled (-1).
    std::function<void(int bank)> undo_write;
};

// The hooks in force; device_ui_reset() puts back the safe defaults.
extern DeviceUi device_ui;
void device_ui_reset();

// Shortcuts that fall back to the defaults when a hook is empty.
void ui_message(const std::string &title, const std::vector<std::string> &lines);
int ui_ask(const std::string &title, const std::vector<std::string> &lines);
void ui_progress_open(const std::string &title, int steps);
void ui_progress_step();
void ui_progress_close();
void ui_undo_write(int bank);

// printf into a std::string (texts of the device messages).
std::string dev_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Appends text to the error log file alone (hex dumps and the like); nothing when no error
// log is open.
void error_log_text(const std::string &text);
