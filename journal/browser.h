#pragma once
// Opens a file in the user's web browser: the program named by $BROWSER (the first entry of
// a colon-separated list), else xdg-open. The program is started directly (fork and exec,
// never through a shell) with the path as its one argument, detached from the terminal
// (standard input, output and error on /dev/null) so that it cannot disturb the screen,
// and not waited for beyond its start.
#include <string>

// Returns 0 when the program was started, or an errno value (ENOENT when it cannot be
// found or run, EINVAL for an empty path).
int open_in_browser(const std::string &path);
// The program open_in_browser starts (from $BROWSER or "xdg-open").
std::string browser_program();
