#pragma once
// Loop connections: what is connected to each of the panel's six loop inputs, and the screens
// that connect, configure and delete it.
//
// "Шлейфы..." (do_attachments) lists the inputs; a free input opens the connect menu (a wired
// loop, a wired expander QW-4 or a bus expander QB-7, a notification circuit control loop, an
// addressable expander QA-3L or QA-3R, a radio expander QR-5/QR-6), a used one the form of
// what it carries, an expander its own screen with its inputs. The connection tree is rebuilt
// from the model every time a menu is drawn; only expanders connected without loops yet are
// remembered here between screens.
//
// Every function with an int argument is a menu action: the argument is the item's value. The
// actions that change connections answer -1 (attach_extender -2): the menu closes and its
// owner rebuilds it.
#include <cstdint>
#include <string>
#include <vector>

#include "model/config.h"

// The input list of the connections screen: for panel input 1..6, 0 when free, the loop number
// (1..6) of the loop or device on it, or the group x 10 of the expander on it. `expander_kinds`
// (model) is rebuilt with it: bit 0 a wired expander QW-4, bit 1 a bus expander QB-7.
struct InputTable {
    int input[PANEL_LOOPS + 1] = {};
};
// Rebuilds the input list from the loop table. A loop whose group byte does not match its
// number is reported in the protocol and given its group; a loop in a slot that no input can
// carry (0, 7, 8, 9) is reported and deleted.
InputTable build_attachment();
// The loops connected to the inputs of the expander of group g: for input i (0..9) the loop
// number g*10+i when it is used, else 0. first/last: the inputs the expander has (0..9 for a
// bus expander, 1..8 for a wired one).
struct ExpanderInputs {
    bool bus = false;
    int first = 1, last = 8;
    int loop[10] = {};
};
ExpanderInputs build_attached_loops(int group);
// True when group g is a bus expander (QB-7).
bool group_on_bus(int group);
// Forgets the expanders connected without loops (a test starts afresh).
void forget_pending_expanders();

// The menu item text of an input (the connections and delete menus), "" when the input gets
// no item (the second input of a radio or QA-3R expander).
std::string input_item_text(const InputTable &t, int input);

// The items of the connect menu of a free input, in their order, with the refusals of the
// connections: a QW-4 only on inputs 1..5 and not beside a QB-7, a QB-7 not beside a QW-4 and
// only when the standard settings describe it, a control loop on inputs 1..5, the addressable
// and radio expanders only while fewer than `max-css-per-panel` are connected, the radio
// expander and the QA-3R only on an odd input whose next input is free.
struct ConnectChoice {
    const char *text;
    const char *help;
    int (*action)(int value);
    int value;
};
std::vector<ConnectChoice> connect_choices(int input);

int do_attachments(int value);
int do_attachment_cfg(int input);
int do_extender_cfg(int group10);
int do_unattached_cfg(int group10);
int del_attachment(int value);
int delete_loop(int loop);
int delete_extender(int group10);
int attach_loop(int loop);
int attach_extender(int input);
int attach_ctl_loop(int input);
int attach_css(int input);
int attach_radio(int input);
int attach_addrwire(int input);

// The forms of the notification circuit control loop (loops 1..5 of type 8) and of the
// addressable expander QA-3L (panel loops of type 9). Both return 0.
int do_ctl_loop_cfg(int loop);
int do_css_loop_cfg(int loop);

// The net id of a new radio expander: drawn at random from 0..254.
int random_net_id();

// The number of panel loops carrying an addressable or radio expander (types 9, 11, 14).
int css_device_count();
