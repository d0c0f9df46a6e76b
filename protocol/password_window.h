#pragma once
// The password window of the password step: " Пароль (ESC отменяет ввод) " with one hidden
// field of up to 28 characters (the first five letters or digits) and the clipboard keys.
// The shell installs it with protocol_set_password_prompt(password_window).
#include <string>

// Fills typed (CP866, trailing blanks removed) and returns 0, or returns 27 on Esc or when
// the window cannot be made.
int password_window(std::string &typed);
