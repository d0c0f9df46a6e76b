#pragma once
// Clipboard: texts between fields and the system clipboard.
//
// An internal clipboard always works. A copy also goes to the terminal's clipboard with the
// OSC 52 sequence where a real terminal is open (the terminal decides whether it takes it).
// Pasting from the terminal itself arrives as a bracketed paste, which the terminal layer turns
// into typed characters. Texts of the program are CP866; the system side is UTF-8.
#include <string>
#include <string_view>

// Puts length bytes of the CP866 text into the clipboard. Returns 0, -1 for a bad argument.
int clipboard_copy(const char *text, int length);
// Reads up to 199 bytes of the clipboard's text and queues them as keys (control characters
// dropped). An empty clipboard queues nothing. Returns the number of queued characters.
int clipboard_paste();
// The next queued pasted character, or 0 when the queue is empty (field key readers answer
// these before reading the keyboard again).
int clipboard_next_key();
// Number of characters still queued.
int clipboard_queued();
// Drops the queued characters.
void clipboard_clear_queue();
// The internal clipboard's text (CP866).
const std::string &clipboard_text();
// The OSC 52 sequence that puts a CP866 text into the terminal's clipboard (as UTF-8, base64).
std::string clipboard_osc52(std::string_view cp866);
