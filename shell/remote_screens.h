#pragma once
// The screens of the remote links on the toolkit: the remote-access menu of the GSM call (the
// phone book and "Ввести номер телефона и пароль"), the typed phone and password, the repeat
// box, the CSD format of a modem found by the probe, the server's port dialog and the question
// about a panel of another device number. remote_screens_install() gives them, the model's
// server settings and the hang-up item to the call and the server (protocol/remote_call.h,
// protocol/server_link.h) and installs those.
#include <string>
#include <vector>

// The remote-access menu: the items under the lines "Выберите вызываемое устройство или" and
// "нажмите Esc для отказа от соединения". Returns the chosen item (0-based) or -1 for Esc.
int remote_access_menu(const std::vector<std::string> &items);
// " Удаленный доступ (ESC отменяет ввод) ": phone and hidden password; F10 (or Enter on the
// last field) accepts a phone of at least 6 characters and an empty password or one of at least
// 5. Returns 0 with both, or 27 for Esc.
int remote_access_entry(std::string &phone, std::string &password);
// " Внимание! " "Для повтора дозвона нажмите Enter". True for Enter.
bool remote_repeat_box();
// "Выберите формат CSD модема": sets csd_v110 when "V.110 - быстрый" is chosen (Esc: V.32).
void csd_format_dialog();
// " Порт сервера ": the port (80..65535, F10; other values keep the dialog open) and the
// listening address ("" every address). Returns false for Esc (both kept).
bool server_port_dialog(int &port, std::string &address);
// The panel that connected has another device number than the open configuration: go on?
bool other_device_question(unsigned panel, unsigned configured);
// The question's lines.
std::vector<std::string> other_device_lines(unsigned panel, unsigned configured);
// The open configuration's device number for the server's check: only a configuration from a
// file is compared (-1 otherwise).
int configured_number();

void remote_screens_install();
