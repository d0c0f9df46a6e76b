#pragma once
// A stand-in for the work log for the model's tests: lines are kept in memory, the error log
// can be made to fail, and message boxes are caught.
#include <string>
#include <vector>

extern std::vector<std::string> fake_log;         // every logged line, oldest first
extern bool fake_error_log_fails;                  // error_log_open() returns -1
extern std::vector<std::string> fake_boxes;        // "title|line|line..." of every box
// Empties the log and the boxes and points the model's box hook at the catcher.
void fake_reset();
// True when some logged line contains the text.
bool fake_logged(const std::string &part);
