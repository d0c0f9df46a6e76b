#pragma once
// Field helpers of the communication, key and recipient forms: text and phone fields, rows of
// labelled number fields and of plain labels made from tables, hexadecimal texts, and the
// choices in a full-screen window (operators, typical connection variants).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "editor/forms.h"

// Phone fields: 24 characters stored, the usual picture.
constexpr int PHONE_FIELD = 24;
extern const char *const PIC_PHONE; // "#99999999999999999999999"

// A text field of `stored` characters shown `shown` wide, with its help line (nullptr: none).
int add_text_field(int row, int col, std::string *var, int stored, int shown, const char *help);
// A phone field: upper case, the clipboard key reader, the picture (nullptr: none) and
// check_phone_field unless free_text.
int add_phone_field(int row, int col, std::string *var, int shown, const char *picture,
                    const char *help, bool free_text = false);

// A label and its number field.
struct NumberRow {
    int row, col; // the label
    const char *label;
    int field_col; // the field; -1: right after the label
    int *var;
    const char *picture, *help;
    g4_validator valid = nullptr;
};
void add_number_rows(std::initializer_list<NumberRow> rows);

// Labels at their positions.
struct Label {
    int row, col;
    const char *text;
};
void form_labels(std::initializer_list<Label> labels);

// Hexadecimal texts of 32-bit values: "%08X", and the value of the hexadecimal digits of a
// text (other characters skipped).
std::string hex8(uint32_t value);
uint32_t hex_value(const std::string &text);

// A text without blanks at either end ("" when it is blank).
std::string blank_trim(const std::string &text);

// form_open with a single-line border.
int form_open_single(Form &f, int top, int left, int bottom, int right, const std::string &title,
                     const char *trace_end);

// A choice in a full-screen window (single border in attribute 7, the title, when given, in
// attribute 15): a menu at (row, col) with the disabled heading lines, one item per choice
// (text and value), then the disabled tail lines. Returns the value chosen, or the key that
// left the menu (27 for Esc).
struct Choice {
    std::string text;
    int value;
};
int full_screen_choice(const char *title, int row, int col, const std::vector<std::string> &heading,
                       const std::vector<Choice> &choices, const std::vector<std::string> &tail);
