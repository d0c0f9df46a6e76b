#pragma once
// Scroll view: long texts and selectable marked lists in a scrolling window.
//
// The text is lines separated by LF (CR is ignored). Record width 0: plain viewing; record width
// n > 0: a marked list of records of exactly n characters whose first character is the mark
// (blank, or 251 marked), changed in place; record width n < 0: a single-choice list of records
// of |n| characters, Enter marks the record under the bar and ends.

// Where the viewer opens (negative values give rows 0-23, columns 0-79).
void w4_view_area(int top, int bottom, int left, int right);
// List mode on (1) or off (0).
void w4_view_mode(int flag);
// Colours of the text and of the bar (defaults 0x17 and 0x71).
void w4_view_colours(int text_attr, int bar_attr);
// Shows the text; returns the key that ended the viewer. A length from 1 to 3, or no text,
// returns 0 at once. The text is changed only by marking records.
int w4_view_text(char *text, int length, int record_width, const char *title);
