#pragma once
// The phone book of the remote access, `modem.txt` in the working folder: one panel a line,
//     phone password [name]
//     phone +phone2 password [name]
// fields separated by blanks, tabs, commas or semicolons; an empty line or one starting with
// "#" is a comment. A phone is an optional "+" and digits, 6 to 24 characters; a second phone
// starts with "+"; a password has 5 to 8 characters. What follows the password is the entry's
// name. The file is in the Windows code page; texts here are CP866.
//
// The passwords stay inside the entries: the menu text of an entry shows its phones and its
// name only, and the messages about bad lines name the line, never a field of it.
#include <string>
#include <vector>

struct PhoneEntry {
    std::string phone;
    std::string phone2; // "" none
    std::string password;
    std::string name; // "" none
    int line = 0;     // line number in the file (from 1)
};

bool phone_is_valid(const std::string &text);
bool phone_password_is_valid(const std::string &text);
// The entries of a phone book's text (Windows code page). Each bad line is left out and logged:
// "Нет телеф.или пароля строка %d", "Ошибка в номере телефона строка %d", "Ошибка пароля
// строка %d", "2 телеф. нет пароля строка %d".
std::vector<PhoneEntry> phonebook_parse(const std::string &text);
// The entries of the file at path; none when it cannot be read.
std::vector<PhoneEntry> phonebook_read(const std::string &path);
// The menu text of an entry: its phones and its name.
std::string phonebook_item(const PhoneEntry &entry);
