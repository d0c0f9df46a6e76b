// Progress indicators: up to four windows with a bar and a percentage.
#include "tui/progress.h"

#include "platform/terminal.h"
#include "tui/window.h"

namespace {

constexpr int SLOTS = 4;
constexpr unsigned char BAR_EMPTY = 176, BAR_FULL = 219;

// One open indicator. A window of -1 marks the slot free. `filled` counts the bar cells already
// drawn full, so a step repaints only the cells whose state changes.
struct Slot {
    int window = -1; // -1: free
    long total = 0;
    int width = 0;
    int filled = 0;
};

Slot slots[SLOTS];

// A closed window frees its slot; -1 (all windows freed) frees every slot.
void release_slots(int window) {
    for (auto &s : slots)
        if (window < 0 || s.window == window) s = Slot{};
}

} // namespace

// Takes the lowest free slot. With a border, h is 4: the window has 4 rows and the frame is width
// + 4 columns wide. An automatic row stacks indicators upwards: slot 0 gets row 19, slot 1 gets
// row 14. An automatic column centres the frame. For width 60 with a border, col = (80 - 60 - 4) /
// 2 = 8 and right = 8 + 60 + 4 - 1 = 71.
int w4_progress_open(long total, const char *title, int attr, int border_attr, int row, int col,
                     int width) {
    if (width == -1) width = 60;
    // A negative total cannot be shown as a share either; it is refused like 0.
    if (width < 19 || width > 74 || total <= 0) return -1;
    if ((row != -1 && row < 2) || (col != -1 && col < 2)) return -1;
    int slot = 0;
    while (slot < SLOTS && slots[slot].window >= 0)
        slot++;
    if (slot == SLOTS) return -1;
    bool border = border_attr != 0;
    int h = border ? 4 : 2;
    if (row == -1) row = 19 - slot * (h + 1);
    if (col == -1)
        col = (80 - width - h) / 2;
    else
        col -= border ? 2 : 1;
    int top = row - 2, left = col, bottom = row + h - 2, right = col + width + h - 1;
    if (top < 0 || left < 0 || bottom >= w4_console_rows() || right >= w4_console_cols()) return -1;
    // Closing any window calls release_slots with its handle, and a reset calls it with -1. Either
    // way a slot cannot keep a dead window. Registering it again has no effect.
    w4_register_release(release_slots);
    int previous = w4_select(-1);
    int win = w4_create(top, left, bottom, right);
    if (win < 0) return -1;
    w4_attr(attr);
    if (border) {
        w4_set_border(W4_BORDER_PROGRESS, border_attr == -1 ? attr : border_attr);
        w4_set_title(0, -1, title, 15);
    }
    w4_popup();
    w4_show(win);
    w4_clear(0);
    if (!border && title) w4_write_centred(0, title);
    w4_repeat(1, 1, BAR_EMPTY, width);
    w4_write(2, 1, "0");
    w4_write(2, width - 3, "100%");
    w4_write(2, width / 2 - 7, "Выполнено   0%");
    // The slot is filled only after the window exists, so a failed create leaves it free.
    slots[slot] = {win, total, width, 0};
    w4_select(previous);
    term_flush();
    return slot;
}

void w4_progress_step(long done, int slot) {
    if (slot < 0 || slot >= SLOTS || slots[slot].window < 0) return;
    Slot &s = slots[slot];
    if (done > s.total) done = s.total;
    if (done < 0) done = 0;
    int previous = w4_select(s.window);
    // The products are taken in long long so done * 100 cannot overflow a 32-bit long. With done
    // 150 and total 600 this writes 25.
    w4_write_int(2, s.width / 2 + 3, (long)((long long)done * 100 / s.total), 3);
    // This is the number of full cells. For width 60 and the same numbers it is 150 * 60 / 600 =
    // 15.
    int fill = (int)((long long)done * s.width / s.total);
    // Only the cells between the old and new fill are repainted, full when growing and empty when
    // shrinking.
    if (fill > s.filled)
        w4_repeat(1, 1 + s.filled, BAR_FULL, fill - s.filled);
    else if (fill < s.filled)
        w4_repeat(1, 1 + fill, BAR_EMPTY, s.filled - fill);
    s.filled = fill;
    w4_select(previous);
    term_flush();
}

void w4_progress_close(int slot) {
    if (slot < 0 || slot >= SLOTS || slots[slot].window < 0) return;
    int win = slots[slot].window;
    // The slot is cleared first. w4_close also calls release_slots for this window, and that finds
    // nothing more to clear.
    slots[slot] = Slot{};
    int previous = w4_select(-1);
    w4_hide(win);
    w4_close(win);
    // The previous selection is restored only if it was not the window just closed.
    if (previous != win) w4_select(previous);
    term_flush();
}
