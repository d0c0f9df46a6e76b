#pragma once
// The device commands' user interface on the toolkit: message and question boxes, the title,
// progress indicators, the repeating views (loop states, power, channels...) and key waits,
// and the link's busy spinner on the protocol window's frame.
//
// shell_device_hooks() fills device_ui (device/device_ui.h) and the busy hooks of link_hooks
// (link/link.h), and gives fatal_stop the release of the link (hang up, close the port). A device
// command runs inside a menu action; device_action wraps it so that its view window and progress
// indicator are closed when it returns.
#include <string>
#include <vector>

#include "device/device_ui.h"
#include "tui/menu.h"

void shell_device_hooks();

// A menu action that runs the command and then closes what it left open. Returns 0 (the
// commands report their own errors).
n4_callback device_action(int (*command)(int value));

// The view window of the repeating device views: shown/redrawn by each call (title and footer
// on the frame, spans in their attributes), closed by device_views_close (no window: nothing).
void device_view_show(const DeviceView &view);
void device_view_show(const std::string &title, const std::vector<std::string> &lines);
void device_views_close();

// The busy spinner: the next of "|", "/", "-", "\" on the lower-left corner of the protocol
// window's frame; busy_spinner_end puts the corner back (and the next spell starts at "|").
void busy_spinner_step();
void busy_spinner_end();
