#pragma once
// The state views of the bus devices and the dialogs of their tool menus.
//
// A view polls its device (about once a second, bus_tools.second_ms) and redraws a full-screen
// picture of the controller, the bus, the tamper and every detector, zone or loop until Esc.
// What a reply shows is worked out by the screen functions below, which read no byte past the
// reply's end: a reply of another length than its counts announce gives the view's message
// and ends the view.
#include <cstdint>
#include <string>
#include <vector>

// One piece of text of a view: interior row and column, the text (CP866), its attribute.
struct BusCell {
    int row = 0, col = 0;
    std::string text;
    int attr = 0x17;
};

// What one reply shows.
struct BusScreen {
    int top = 1, left = 0, bottom = 0, right = 79; // the window's frame on the screen
    std::string title;
    std::vector<BusCell> cells;
    int clock_row = 0;    // interior row of the clock and the start time
    int start_col = 54;   // column of "Начало обзора: "
    int waits = 1;        // seconds to the next poll
    bool binding = false; // a radio expander found in a binding mode
    std::string error;    // a bad reply: the message (the view ends with it)
};

// Colours of the views.
constexpr int VIEW_TEXT = 0x17, VIEW_GOOD = 0x1A, VIEW_BAD = 0x1C, VIEW_WARN = 0x1E,
              VIEW_GUARD = 0x1F;

// The screens of the replies (reply = the data after the echoed sub-command). device is the
// device number shown in the titles.
BusScreen qa3l_screen(const std::vector<uint8_t> &reply, int device, bool test);
// mode 0 state, 1 binding, 2 special binding, 16 signal levels; cls the radio class code;
// panic the panic zone numbers of the expander (Latin '*' marks them).
BusScreen radio_screen(const std::vector<uint8_t> &reply, int device, int cls, int mode,
                       const std::vector<int> &panic);
BusScreen qa3r_screen(const std::vector<uint8_t> &reply, int device);
BusScreen qb7_screen(const std::vector<uint8_t> &reply, int device);

// The views (menu actions; they use the current device of bus_tools). Return 0.
int qa3l_view(int test);
int radio_view(int mode);
int qa3r_view(int value = 0);
int qb7_view(int value = 0);

// The dialogs. Return 0, except subaddress_dialog: -1 when cancelled (its menu closes too).
int delete_binding_dialog(int device);
int fire_reset_dialog(int device);
int subaddress_dialog();
