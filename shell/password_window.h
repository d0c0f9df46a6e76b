#pragma once
// The password window of the password step: " Пароль (ESC отменяет ввод) " with one hidden
// field of up to 28 characters (the first five letters or digits) and the clipboard keys.
// It is the password step's prompt unless another is set (protocol_set_password_prompt).
#include <string>

// Fills typed (CP866, trailing blanks removed) and returns 0, or returns 27 on Esc, without
// a terminal, or when the window cannot be made. hint (nullptr: none) is shown on the
// message line while the field is read.
int password_window(std::string &typed, const char *hint = nullptr);
