/*
 * Validates an output or sound program in one left-to-right pass over its text with blanks
 * removed, each letter choosing a case that reads the number after it through read_digits. Every
 * check only overwrites `error`, so scanning goes on after a fault, and `depth` counts R codes not
 * yet closed by ')'.
 */
#include "model/program.h"

#include <string>

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the digits at p[pos]; advances pos over them. Returns -1 when there are none; the
// value saturates at 10^12 (more than any limit checked here).
long long read_digits(const std::string &p, size_t &pos) {
    if (pos >= p.size() || !is_digit(p[pos])) return -1;
    long long v = 0;
    while (pos < p.size() && is_digit(p[pos])) {
        if (v < 1000000000000LL) v = v * 10 + (p[pos] - '0');
        pos++;
    }
    return v;
}

} // namespace

const char *check_program(std::string_view text, bool sound) {
    // The limit applies to the raw text, blanks included, before they are stripped.
    if (text.size() > (size_t)PROGRAM_MAX_LEN) return "Программа длиннее 80 символов";
    std::string p;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') p.push_back(c);
    const char *error = nullptr;
    int depth = 0;
    size_t pos = 0;
    while (pos < p.size()) {
        size_t at = pos;
        char c = p[pos++];
        switch (c) {
        case 'R': {
            // `at` is an index into the stripped text, so "  R3" still counts as the first code; a
            // missing number reads as -1 and fails the 2..60000 range.
            long long n = read_digits(p, pos);
            if (n < 2 || n > 60000)
                error = "Ошибочное количество повторений";
            else if (depth > 0)
                error = "Вложенные повторения запрещены!";
            else if (sound && at != 0)
                error = "Повторение для звука допустимо только в начале программы";
            // depth rises even when the count was refused, so a following '(' is not reported as
            // extra.
            depth++;
            break;
        }
        case '(':
            if (depth == 0) error = "Лишняя '('";
            break;
        case ')':
            if (depth == 0)
                error = "Лишняя ')'";
            else
                depth--;
            break;
        case '+':
        case '-': {
            size_t save = pos;
            long long n = read_digits(p, pos);
            if (n == 0)
                pos = save; // a 0 is left to be read as a code
            else if (n > 0 && n * 250 > 2147483647LL)
                error = "Ошибка количества повторений +/-";
            break;
        }
        case 'T': {
            size_t save = pos;
            long long n = read_digits(p, pos);
            if (n <= 0) {
                pos = save;
                error = "Ошибочное значение такта программы";
            } else if (n == 1) {
                error = "Ошибочное значение такта программы";
            }
            break;
        }
        case 'F':
            if (!sound) {
                error = "Недопустимый код (буква) в программе";
                break;
            }
            {
                long long n = read_digits(p, pos);
                if (n < 100 || n > 8000) error = "Ошибочная частота звука";
            }
            break;
        case 'E':
        case 'X':
            break;
        default:
            error = "Недопустимый код (буква) в программе";
            break;
        }
    }
    return error;
}
