#pragma once
// Progress indicators: up to four bars with a percentage, stacked upwards on the screen.

// Opens an indicator. width -1 means 60 (else 19..74); row/col -1 automatic (else >= 2);
// total must not be 0. border_attr 0: no border; -1: the text attribute. Returns the slot 0..3,
// or -1 (bad arguments, four already open, no window).
int w4_progress_open(long total, const char *title, int attr, int border_attr, int row, int col,
                     int width);
// Shows done of the total (done is capped at the total).
void w4_progress_step(long done, int slot);
void w4_progress_close(int slot);
