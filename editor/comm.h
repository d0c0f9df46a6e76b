#pragma once
// "Настройки связи...": the settings of the panel's channels. The menu offers one form per
// area: dialing and transmission (two pages, the second in expert mode), TCP/UDP exchange, the
// Ethernet module, the GPRS access points, SMS, balance requests (USSD), the control and
// listening phones with the country code, the special phones (factory mode with -sph), and in
// expert mode the S-registers of both modems (editor/keypads.h) and the configurator server.
//
// Every function with an int argument is a menu action and returns 0.
#include <string>

// The menu (guarded).
int do_comm_cfg(int value);

int do_dial_cfg(int value); // dialing and transmission, pages 1 and 2 (guarded again)
int do_tcp_cfg(int value);
int do_ether_cfg(int value);
int do_gprs_cfg(int value);
int do_sms_cfg(int value);
int do_ussd_cfg(int value);
int do_phones_cfg(int value); // Shift-F10 stores and opens the country code
int do_country_cfg(int value);
int do_sphone_cfg(int value);
int do_ecfg_cfg(int value);

// The operator choice of the standard settings' provider table, in a full-screen window:
// "Выберите оператора SIM-<sim>", every operator but `excluded` (-1: none), and with
// `with_cancel` the lines telling that Esc leaves the choice. A choice copies the operator's
// APN name, user and password into the outputs and answers its index with bit 15 set; Esc, or
// a table without operators, answers 27 and leaves the outputs alone.
constexpr int OPERATOR_NONE = 27;
constexpr int OPERATOR_CHOSEN = 0x8000;
int choose_operator(std::string &name, std::string &user, std::string &pass, const char *sim,
                    int excluded, bool with_cancel);

// The pause between two operator choices (ms); tests make it 0.
extern int operator_choice_pause_ms;
