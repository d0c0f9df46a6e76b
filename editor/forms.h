#pragma once
// Editor conventions: what every screen of the "Настройки" menu shares.
//
// Each editor screen edits one area of the configuration model (model/config.h) in memory;
// nothing here touches a file or the panel. A screen is either a list screen (a pop-up menu of
// objects, rebuilt from the model after every action) or a form (a window of fields read with
// g4_read). This module gives them:
//
//  - the guard (editor_guard) that every screen opened from the menu runs first;
//  - the form skeleton: Form, form_open, form_run (the g4_read loop with F10, Esc, Shift-F10
//    and the form's own keys), form_close; ask_leave_unsaved for Esc;
//  - the individual-notification window edit_own_msgs with its clipboard (F5/F6), and
//    free_own_msgs for deleted objects;
//  - the pick lists built from descriptor tables (descBasedMenu, descBasedMenu1,
//    descBasedMenu2);
//  - the field kinds that recur, with their conversions and validators: Y/N fields from flag
//    bits, numbers in the unit of the help line, names (CP866 on screen, CP1251 in the model),
//    descriptions, partition lists, packed times of day, IPv4 addresses and masks, phones and
//    server addresses;
//  - the validation styles (correction, silent refusal, beep, error box, warning after store).
// The "Настройки" menu's items and the expert switch are in editor/settings.h; the screens of
// loops and connections in editor/loops.h, editor/attach.h and editor/radio.h.
//
// A form, the usual way:
//
//   struct Work { char skip; std::string name; int partition; } w = ...;  // working copies
//   Form f;
//   if (form_open(f, 3, 1, 17, 78, "Шлейф 3", nullptr, "do_xxx end") != 0) return 0;
//   form_label(1, 1, "Исключить из работы: ");
//   add_yn_field(w4_col(), &w.skip, "Введите Y, если ...");
//   form_label(3, 1, "Номер раздела: ");
//   add_number_field(3, w4_col(), &w.partition, "999", "Номер раздела ... - 1...10");
//   g4_set_valid(beep_outside(&w.partition, 1, 10));
//   FormHandlers h;
//   h.store = [&] { ...check, then write w back into the model; config_changed(); return 0; };
//   offer_notifications(h, loop_table[3].own_msg, 4, loop_msg_labels);   // Shift-F10
//   form_run(f, h);          // reads, stores on F10, asks on Esc, closes the window
//
// Working copies are the form's own variables: the form copies the model into them when it
// opens and writes them back only in its store. Every variable bound to a field must live until
// form_run returns. Texts are CP866 throughout (the model's `devid` names excepted: CP1251).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/csarray.h"
#include "tui/field.h"

// ---- Attributes and shared texts ---------------------------------------------------------

constexpr int ED_ATTR_WINDOW = 0x17; // windows
constexpr int ED_ATTR_BRIGHT = 0x1F; // titles and the text of forms
constexpr int ED_ATTR_BORDER = 7;    // the double border of forms
constexpr int ED_ATTR_FIELD = 0x74;  // fields, the guard line, the clipboard markers
constexpr int ED_ATTR_DISABLED = 0x10;

extern const char *const ED_TITLE_ERROR;   // " Ошибка! "
extern const char *const ED_TITLE_SEVERE;  // " Серьезная ошибка! "
extern const char *const ED_TITLE_WARNING; // " Внимание! "
extern const char *const PIC_YN;           // "Y": a Y/N field
extern const char *const PIC_UPPER1;       // "!": one upper-case character
// Help lines of Y/N fields (the grammatical gender of the thing switched).
extern const char *const HELP_YN_M; // "Введите: Y - разрешен, N - запрещен"
extern const char *const HELP_YN_F; // "Введите: Y - разрешена, N - запрещена"
extern const char *const HELP_YN_N; // "Введите: Y - разрешено, N - запрещено"
extern const char *const HELP_YN_ON;  // "Введите: Y - включен, N - выключен"
extern const char *const HELP_YN_YES; // "Введите: Y - да, N - нет"
extern const char
    *const HELP_3STATE; // "Y - разрешен, N - запрещен, '-' - без изменений, ESC - отмена"
extern const char *const HELP_FREE; // "Начинайте ввод. ESC в любой позиции отменит операцию"
extern const char *const HELP_IP; // "Введите правильный IP-адрес - четыре числа, ..."
extern const char *const HELP_IP_OPT; // "Введите IP-адрес (0 - не используется или ...)"
extern const char *const HELP_NAME;     // the help line of every `devid` field
extern const char *const MSG_NO_CONFIG; // the guard line
extern const char *const FORM_FOOTER; // " F10 - сохранить и выйти, ESC - выйти "

// Shift-F10: store and open the object's individual notifications.
constexpr int KEY_SHIFT_F10 = 0x5D00;

// ---- Guard --------------------------------------------------------------------------------

// The first step of every screen opened from the "Настройки" menu (the temperature sensor
// form excepted): with no configuration (config_state 0) it writes the guard line, time-stamped
// in attribute 0x74, into the protocol and answers false; the screen then returns at once.
bool editor_guard();

// ---- Validation styles --------------------------------------------------------------------
// A validator (g4_validator) answers 0 to let the cursor leave the field, nonzero to keep it.

// One beep (the terminal's bell; nothing on the memory terminal of the tests). Returns 1.
int form_beep();
// A box titled " Ошибка! " with the lines; waits for a key. Returns 1 (a refusal).
int error_box(const std::vector<std::string> &lines);
// A box titled " Внимание! " with the lines; waits for a key (the values are stored all the
// same).
void warning_box(const std::vector<std::string> &lines);

// Validators of an int field (the variable must outlive the field):
// correction: the value is clamped into lo..hi and all fields redrawn; always accepted.
g4_validator clamp_into(int *var, int lo, int hi);
// beep: a value outside lo..hi beeps and keeps the cursor.
g4_validator beep_outside(int *var, int lo, int hi);
// correction then silent refusal: the value is rounded up to a multiple of step (fields
// redrawn), then a value outside lo..hi keeps the cursor without a sound.
g4_validator round_up_within(int *var, int step, int lo, int hi);

// ---- Units ----------------------------------------------------------------------------------

// The smallest multiple of step that is not below value (value >= 0, step > 0).
int round_up_to(int value, int step);
// A real number typed in a unit, scaled into an integer of a finer unit (volts x 1000 into
// millivolts, x10, x100): rounded to the nearest integer, never cut (2.3 x 100 gives 230).
long scale_round(double value, int factor);
// Milliseconds into the model's units of 50 ms, rounded: (ms + 25) / 50.
int ms_to_50ms(long ms);

// ---- Form skeleton -----------------------------------------------------------------------

struct Form {
    int window = -1;                 // -1 until form_open succeeded
    int changed = 0;                 // 1 once any read of this form changed a field
    const char *trace_end = nullptr; // recorded by form_close (a text that lives for the run)
    std::vector<int> menus;          // pick lists closed with the form
};

// Opens a form window on the outer rectangle (screen rows and columns, inclusive): double
// border in attribute 7, the title and footer through form_title (footer nullptr: the default
// footer), the bright window attribute, a saved background; shows it, sets the field attribute
// 0x74 and keeps the fields over several reads (g4_release(0)). The window is the current one.
// Returns 0, or -1 when no window can be made (nothing is open then).
int form_open(Form &f, int top, int left, int bottom, int right, const std::string &title,
              const char *footer, const char *trace_end);
// The current window's title, centred on the top border in the bright attribute, and its
// footer centred on the bottom border (nullptr: the default footer).
void form_title(const char *title, const char *footer);
// A label at an interior position of the current window; w4_col() then gives the column
// right after it, where the field of the label goes.
void form_label(int row, int col, const char *text);
// Adds a pick list (a menu window made for this form) to be closed with the form.
void form_keep_menu(Form &f, int menu);
// The first read / a read that goes on where the last one stopped. Each collects the changed
// flag of its read into f.changed, so every edit since the form opened counts, whatever key
// ended the read that made it.
int form_read(Form &f);
int form_resume(Form &f);
// Frees the fields, hides and closes the window and the form's pick lists, clears the message
// line and records the trace end name. Safe to call twice.
void form_close(Form &f);

// Answers of FormHandlers::key.
constexpr int FORM_STAY = 0;  // go on reading where the read stopped
constexpr int FORM_LEAVE = 1; // close the form without storing

struct FormHandlers {
    // F10 and Shift-F10: checks and stores the working copies into the model (and marks the
    // configuration changed). 0 = stored; nonzero = a check refused (its box has been shown)
    // and editing goes on. Empty: F10 only closes.
    std::function<int()> store;
    // The object's individual notifications, offered with Shift-F10 (nullptr: Shift-F10 is
    // ignored): its references into the string pool, their count (2 or 4) and help lines.
    uint8_t *own_msgs = nullptr;
    int own_count = 0;
    const char *const *own_labels = nullptr;
    // Keys the form handles itself (F5, F6, PgUp ...), called with the read's field variables
    // up to date. Answers FORM_STAY or FORM_LEAVE. Empty: every other key is ignored.
    std::function<int(int key)> key;
};

// Reads the open form until it is done and closes it:
//  - F10: store (a refusal goes on reading), close;
//  - Shift-F10 with notifications: store, close, then edit_own_msgs for the object;
//  - Esc: ask_leave_unsaved; leave without storing, or go on reading;
//  - another key: handlers.key decides; without it the key is ignored;
//  - no keyboard any more (-1): leave without storing.
// Returns the key that ended the form (F10, Shift-F10, Esc, a key whose handler answered
// FORM_LEAVE, or -1).
int form_run(Form &f, const FormHandlers &handlers);
// Offers the individual notifications of one object with Shift-F10.
void offer_notifications(FormHandlers &h, uint8_t *refs, int n, const char *const *labels);

// Esc on a changed form: with *changed 0 answers 1 (leave) at once; otherwise a " Внимание! "
// box asks until Enter (0: stay and go on editing) or Esc (1: leave, the edits are lost);
// other keys do nothing. A keyboard that is gone answers 1. The caller has already collected
// the changes of its reads into *changed (form_read does).
int ask_leave_unsaved(int *changed);

// ---- Recurring fields ----------------------------------------------------------------------

// A Y/N field ('Y' or 'N' in *var) at the current window's interior position, picture "Y",
// with its help line (nullptr: none). Returns the field handle.
int add_yn_field(int row, int col, char *var, const char *help);
// A number field (int) with its picture and help line (nullptr: none). Returns the handle.
int add_number_field(int row, int col, int *var, const char *picture, const char *help);
// A number field with a pick list whose items begin with their number ("%d - text" as
// descBasedMenu makes them, or " 7 мин"): the list opens as soon as the cursor enters the field,
// on the item of the field's value, and a picked item's leading number becomes the value (as
// g4menu does; a menu of -1 leaves a plain number field). The menu is laid out just below the
// field now: call it on the open form, and keep the menu with form_keep_menu.
int add_pick_number(int row, int col, int *var, const char *picture, int menu);
// A text field with a pick list (a type shown as its number or "Н ", an output "1 Реле"): the
// list opens on the item whose text is the field's, else on the one whose leading number is
// the field's number, else on the one that begins with the field's text; the picked item's
// text, cut to the field, becomes the field's text. Laid out as add_pick_number lays it out.
int add_pick_text(int row, int col, std::string *var, const char *picture, int menu);
// Shows a field (clears G4_HIDDEN) or hides it (sets it: not drawn, not visited, its place
// blanked on a shown window). The caller redraws the fields and the labels that go with it.
void form_show_field(int field, bool shown);
// Lays out a pick list just below the field at (row, col) of the current window, as
// g4_place_menus does for g4menu fields (for a field with a key reader of its own).
void place_pick_list(int menu, int row, int col);
// The Y/N character of a flag bit, and a flag word with that bit set from a Y/N character.
inline char yn_of(unsigned flags, unsigned bit) {
    return (flags & bit) ? 'Y' : 'N';
}
inline bool yn_set(char yn) {
    return yn == 'Y' || yn == 'y';
}

// Names (`devid`): 11 characters on screen in CP866, up to 11 in the model in CP1251.
constexpr int NAME_FIELD = 11;
// The field text of a model name: converted to CP866 and padded with blanks to 11 characters.
std::string name_to_field(const char *devid, int size = 12);
// The model name of a field text: trailing blanks cut, converted to CP1251, at most 11
// characters, NUL-filled; a text whose first character is a blank gives an empty name (every
// byte zero).
void field_to_name(const std::string &field, char *devid, int size = 12);
// The name field: picture "NNNNNNNNNNN", upper case, the help line HELP_NAME.
int add_name_field(int row, int col, std::string *var);

// Descriptions: up to 79 characters, shown `shown` wide, with the clipboard key reader;
// trimmed of trailing blanks on store (trim_text).
constexpr int DESCRIPTION_FIELD = 79;
int add_description_field(int row, int col, std::string *var, int shown);
// The text without trailing blanks.
std::string trim_text(std::string_view text);

// Partition lists: 96 characters stored, 40 shown, picture of 99 '$'. The text of a set is
// tyed_part_list, the set of a text list2tyed_part (model/partitions.h).
int add_partition_field(int row, int col, std::string *var, const char *help);

// Times of day in a packed byte: hours in bits 7..3, tens of minutes in bits 2..0; 255 = not
// set. The text is "HH:M0" ("00:00" for 255).
std::string format_packed_time(uint8_t packed);
// The packed byte of a checked text "HH:MM".
uint8_t packed_time_of(const std::string &text);
// Checks the text of a time field ("HH:MM": hours in characters 1-2, minutes in 4-5, counted
// from 1): minutes above 59, hours above 24, or 24 with minutes other than 00 are refused
// (answer 1); minutes that are not a multiple of 10 are rounded down in the text (12:37 becomes
// 12:30). Answers 0 when accepted.
int time_text_check(std::string &text);
// Validator of a time field bound to *var: a refusal shows " Ошибка! " "Неверный формат
// времени" and keeps the cursor; a rounding redraws the fields.
g4_validator check_time_field(std::string *var);

// IPv4 addresses: 32 bits, first octet in the top byte.
std::string format_ipv4(uint32_t address);
// Four decimal numbers separated by points. Answers the address, or 0 when there are not four,
// the first is 0 or any is above 255; with `address` set 255.255.255.255 also gives 0. (The
// model's parse_ipv4 of model/checks.h answers through a reference instead.)
uint32_t parse_ipv4(std::string_view text, bool address);
// Texts an IP field accepts: blank at the start or "0.0.0.0" (not used), else an address
// (parse_ipv4 with the address flag) / a mask (without it, its one bits contiguous from the
// top).
bool ip_address_ok(std::string_view text);
bool ip_mask_ok(std::string_view text);
// Validators of IP fields (the field's own text is checked): a refusal beeps once.
int check_ip_address(int field);
int check_ip_mask(int field);

// Phones: up to 24 characters, upper case, with the clipboard key reader; the picture and
// width are the form's. Checks a phone text: blank is accepted (and blanked whole); else the
// first character is a digit or '+', the others from "-,tTpPwW1234567890+", and a blank ends
// the number (only blanks may follow). At most 25 characters are looked at. Answers 0 when
// accepted.
int phone_text_check(std::string &text);
// Validator of a phone field bound to *var: a refusal beeps once.
g4_validator check_phone_field(std::string *var);
// A server address (xmlcfg's check_server_address: cut at its first blank, an IPv4 address
// or a host name of 3..63 characters, lower-cased). Answers the address for four numbers, 1
// for a valid host name, 0 when it is not valid; the text becomes the stored form.
uint32_t check_server_address(std::string &text);

// ---- Individual notifications --------------------------------------------------------------

constexpr int OWN_MSG_CLIP = 4;
constexpr int OWN_MSG_TEXT = 119; // characters a notification text may have
// The clipboard of F5 / F6 in the notification window; lives until the program ends.
struct OwnMsgClip {
    std::string texts[OWN_MSG_CLIP];
    int count = 0; // non-empty texts; 0 = empty clipboard
};
extern OwnMsgClip own_msg_clip;

// Help lines of the texts of each kind of object.
extern const char *const loop_msg_labels[4];
extern const char *const temperature_msg_labels[4];
extern const char *const tamper_msg_labels[2];
extern const char *const x10_msg_labels[4];

// The notification window of one object: n (2 or 4) texts, refs[i] the object's references
// into the string pool (0 none), labels[i] their help lines. F10 stores (F5 also copies the
// texts into own_msg_clip and writes the marker "S"), F6 takes the clipboard's texts into the
// object's empty ones, Esc leaves (asking when changed). Returns the key that closed it.
int edit_own_msgs(uint8_t *refs, int n, const char *const *labels);
// Releases every non-zero reference from the string pool and sets it to 0 (a deleted object).
void free_own_msgs(uint8_t *refs, int n);
// Adds a form's text to the string pool: the reference, or 0 for an empty text. When the pool
// is full the reference stays 0 and, once per *told (reset it per store), a box says
// "Слишком много текстов в конфигурации"; the form stores the rest.
uint8_t form_pool_add(const std::string &text, bool *told);

// ---- Descriptor-based menus ----------------------------------------------------------------

constexpr int DESC_MENU_ITEMS = 32;
// Pop-up menus made from a descriptor table (entries with text, by index, at most 32 items).
// Each answers the menu window, or -1 when no item qualifies (no window is left then). The
// caller lays it out (n4calc, or g4_place_menus for a pick list) and closes it.
//  descBasedMenu(table, n, excluded): n >= 0: entries not among the n excluded, "%d - %s"
//    (index, text), the item's default value: the pick list of a numeric field (the leading
//    number of the picked text becomes the field's value); n < 0: every entry, "%s", value =
//    the index, for a menu run directly.
//  descBasedMenu1(table): every entry, "%d - %s".
//  descBasedMenu2(table, n, included): only the n included indexes, "%s", value = the index.
int descBasedMenu(const CSArray &table, int n, const int *excluded);
int descBasedMenu1(const CSArray &table);
int descBasedMenu2(const CSArray &table, int n, const int *included);

// ---- Screen markers -----------------------------------------------------------------------

// Writes one character on the top row of the screen at the column, in attribute 0x74 (the
// clipboard markers "S" and "К").
void screen_marker(int col, char ch);

// The "Настройки" pull-down (its items and the expert switch) is in editor/settings.h.
