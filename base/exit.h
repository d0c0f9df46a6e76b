#pragma once
// The single exit path of the program, and the signals that lead to it.
//
// fatal_stop shows the post-mortem for a fatal error (through the box the screen layer
// registers; standard error without one), writes it into the error log, runs the release
// steps registered by the layers above (hang up and close the link, remove temporary files),
// closes the error log (deleting it after a normal end or code 1), and ends the process
// through the registered terminal end (which restores the terminal), or exit().
#include <string>
#include <vector>

// Ends the program; see above. Never returns.
[[noreturn]] void fatal_stop(int code, const char *text);

// The post-mortem box: shows the lines and waits for a key. nullptr: standard error.
void exit_set_box(void (*box)(const std::vector<std::string> &lines));
// Adds a release step; steps run in the order they were added, before the error log closes.
// A step added twice runs once.
void exit_add_release(void (*step)());
void exit_remove_release(void (*step)());
// The last step: restores the terminal and ends the process with the code (it must not
// return). nullptr: exit(code).
void exit_set_end(void (*end)(int code));

// SIGINT and SIGPIPE ignored. SIGTERM and SIGHUP are only recorded by their handler
// (platform/stopsignal.h); the next wait or trace point ends the program with the signal
// number and no box or key: after SIGTERM the error log keeps the post-mortem
// ("Abterm code %d Check %d" and the trace ring), after SIGHUP (the terminal is gone) it is
// deleted like everything else the run made. SIGILL, SIGSEGV and SIGABRT write the
// post-mortem with async-signal-safe calls alone, put the terminal back and end with the
// signal number. A termination request while fatal_stop shows its box ends the box.
void fatal_signals_install();
