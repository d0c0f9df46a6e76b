#pragma once
// The test sink of the work log for the model's tests: what was logged since the last
// capture_reset, the message boxes of the model, and an error log that can be made to fail.
#include <string>
#include <vector>

// Every message box of the model since capture_reset: "title|line|line...".
extern std::vector<std::string> caught_boxes;
// Empties the log history and the boxes and points the model's box hook at the catcher.
void capture_reset();
// The lines logged since capture_reset, oldest first.
std::vector<std::string> logged();
// True when some logged line contains the text.
bool logged_has(const std::string &part);
// Makes error_log_open fail (true) or work again (false).
void error_log_fails(bool fail);
