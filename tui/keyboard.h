#pragma once
// Keyboard: the program's key codes (platform/keycodes.h) with waiting, peeking and time-outs.
//
// Keys come from the terminal (platform/terminal.h), which decodes the terminal's byte
// sequences. One alias may be registered: a key reported as another (the program reports its
// F10 alias key, by default Alt-X, as F10). Long device exchanges poll w4_key_waiting or wait
// with w4_read_key_timeout between blocks so that Esc can cancel them. The screen is flushed
// before every wait.
#include "platform/keycodes.h"

// Waits for the next key press and returns its code; -1 when the input cannot be read.
int w4_read_key();
// 1 when a key press is waiting (nothing is removed from the input), else 0. Never waits.
int w4_key_waiting();
// Waits at most ms milliseconds for a key press. On time-out returns default_key and sets
// *timed_out to 1 (when given), else returns the key and sets it to 0.
int w4_read_key_timeout(int default_key, int ms, int *timed_out);
// Registers the alias: the key `from` is reported as `to` (from 0: no alias).
void w4_map_key(int from, int to);
// Waits until a key is waiting or the file descriptor has one of the poll events, at most
// timeout_ms (negative: without limit). Returns 1 key waiting, 2 fd ready, 0 time-out, -1
// error. Used by the link layer to keep Esc live while it waits for the panel.
int w4_wait_key_or_fd(int fd, short events, int timeout_ms);

// The replaceable key source used by message boxes and the viewer (default w4_read_key).
// Returns the previous source; nullptr restores the default.
using W4KeySource = int (*)();
W4KeySource w4_set_key_source(W4KeySource source);
// Reads one key through the current key source.
int w4_get_key();
