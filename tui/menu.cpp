// Menus: item records, layout (pull-down bar, pop-up) and the menu loop.
#include "tui/menu.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tui/keyboard.h"
#include "tui/window.h"

namespace {

// Record of one menu item in the shared pool. Items of one window are chained through next/prev
// handles from the window's first_item to last_item; text and message are owned copies; submenu
// points at a variable that holds a menu handle and is read only at layout and run time.
struct N4Item {
    int next = -1, prev = -1;
    int row = -1, col = -1; // interior position; -1: placed automatically
    int window = -1;
    std::string text;
    // Nonzero keeps the item drawn but stops it from becoming current, matching a hot key or
    // type-ahead, being picked, or being found by n4_find_item.
    int skip = 0;
    int hotkey = 0;
    // In hot-key mode 1, nonzero makes a matching key queue Enter, so the item is picked on the
    // next turn of the loop.
    int selects = 1;
    // Index into text of the character drawn with attr | 8 in hot-key mode 1; a value outside [0,
    // drawn length) highlights nothing.
    int highlight = 0;
    // Tells "no help line" apart from an empty one: n4_item_get_message returns nullptr only while
    // this is false.
    bool has_message = false;
    std::string message;
    // Overwritten at add time by the window's item_attr, so 7 only stays when the record is used
    // without add_item.
    int attr = 7;
    n4_callback action;
    n4_callback reaction;
    int value = 0;
    int *submenu = nullptr;
};

// One pool holds the items of every menu; handles index its records.
Pool<N4Item> items;
bool release_registered = false;
int menu_msg_len = 0; // length of the last text on the menu message line

void release_items(int window);

// Creates the pool on first use and registers release_items once so the window code can free
// items. A non-positive w4_item_pool_size gives 20 records. Returns false when pool_init reports
// failure, and add_item then returns -1.
bool ensure_pool() {
    if (pool_exists(items)) return true;
    if (!release_registered) {
        w4_register_release(release_items);
        release_registered = true;
    }
    int size = w4_item_pool_size > 0 ? w4_item_pool_size : 20;
    return pool_init(items, size, 15) == 0;
}

// Frees the items of one window, or the whole pool (-1).
void release_items(int window) {
    // A negative window frees the whole pool, not just one chain.
    if (window < 0) {
        pool_free(items);
        return;
    }
    W4Window *w = w4_window(window);
    if (!w || !pool_exists(items)) return;
    int h = w->first_item;
    // next is read before pool_give hands the record back, so the walk never reads a returned
    // record.
    while (h >= 0) {
        N4Item *it = pool_get(items, h);
        if (!it) break;
        int next = it->next;
        pool_give(items, h);
        h = next;
    }
    w = w4_window(window);
    // The window is left with no items, so later adds start a fresh chain.
    if (w) w->first_item = w->last_item = w->start_item = -1;
}

N4Item *item(int h) {
    return pool_get(items, h);
}

// The last item of the current window, or nullptr.
N4Item *last_item() {
    W4Window *w = w4_window(w4_select(-1));
    return w ? item(w->last_item) : nullptr;
}

// Handles of a menu's items in order.
std::vector<int> menu_items(int menu) {
    std::vector<int> out;
    W4Window *w = w4_window(menu);
    if (!w) return out;
    // The walk stops after as many handles as the pool has records, so a chain that loops back on
    // itself still ends.
    for (int h = w->first_item; h >= 0 && out.size() < (size_t)items.capacity;) {
        N4Item *it = item(h);
        if (!it) break;
        out.push_back(h);
        h = it->next;
    }
    return out;
}

// std::function::target only matches a callback stored as a plain function pointer; a lambda that
// calls n4_open_submenu is not recognised here.
bool is_open_submenu(const n4_callback &cb) {
    auto *fn = cb.target<int (*)(int)>();
    return fn && *fn == &n4_open_submenu;
}

bool opens_submenu(const N4Item &it) {
    // Both are needed: a submenu variable and n4_open_submenu as the reaction or action.
    return it.submenu && (is_open_submenu(it.action) || is_open_submenu(it.reaction));
}

// Only spaces are dropped; tabs and other blanks stay.
std::string trim_right(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ')
        n--;
    return std::string(s.substr(0, n));
}

// Row and col -1 mean automatic placement. The new item takes the window's item attribute, its own
// handle as value and the first byte of its text as hot key (0 for empty text), and always becomes
// the window's last item.
int add_item(int row, int col, const char *text) {
    int cur = w4_select(-1);
    W4Window *w = w4_window(cur);
    if (!w || !ensure_pool()) return -1;
    int h = pool_take(items, w->last_item);
    if (h < 0) {
        w4_error(W4_ERR_MEMORY, nullptr);
        return -1;
    }
    w = w4_window(cur);
    N4Item &it = items.recs[h];
    it.row = row;
    it.col = col;
    it.window = cur;
    it.text = text ? text : "";
    it.hotkey = it.text.empty() ? 0 : (unsigned char)it.text[0];
    it.attr = w->item_attr;
    it.value = h;
    // The first item added to an empty window also starts the chain.
    if (w->first_item < 0) w->first_item = h;
    w->last_item = h;
    return h;
}

// Compares a hot key with a pressed key; character keys in both cases when folding.
bool hotkey_matches(int hot, int key, bool fold) {
    // Folding only applies to codes 1..255, so extended key codes must match exactly; e.g. hot 'a'
    // and key 'A' match only when fold is set, compared through cp866_upper.
    if (hot == key) return true;
    if (!fold || hot <= 0 || hot > 255 || key <= 0 || key > 255) return false;
    return cp866_upper((unsigned char)hot) == cp866_upper((unsigned char)key);
}

// Whether the text begins with the typed prefix.
bool prefix_matches(const std::string &text, const std::string &typed, bool fold) {
    // An empty typed text matches every item.
    if (typed.size() > text.size()) return false;
    for (size_t i = 0; i < typed.size(); i++) {
        unsigned char a = text[i], b = typed[i];
        if (fold ? cp866_upper(a) != cp866_upper(b) : a != b) return false;
    }
    return true;
}

// One run of n4_activate.
struct MenuRun {
    int menu = -1;
    // Snapshot of the handles taken when the run starts; items added while it runs are not seen.
    std::vector<int> list;
    // True when any item has no fixed position; only then are items split into pages.
    bool autopos = false;
    int rows = 1, cols = 1, item_width = 1, per_page = 1;
    int cur = 0; // index into list
    std::string typed;

    W4Window *win() const { return w4_window(menu); }
    N4Item *at(int i) const {
        return i >= 0 && i < (int)list.size() ? pool_get(items, list[i]) : nullptr;
    }
    bool selectable(int i) const {
        N4Item *it = at(i);
        return it && !it->skip;
    }
    // With fixed positions every item is on page 0, so paging keys move within one page.
    int page_of(int i) const { return autopos ? i / per_page : 0; }

    // Works out the cell grid. Example: width 42 and item_width 10 give cols = 40 / 10 = 4; with
    // height 5 a page holds 20 automatic items. item_width 0 means one cell as wide as the
    // interior minus two margin columns.
    void geometry() {
        W4Window *w = win();
        rows = std::max(1, w->height);
        item_width = w->item_width > 0 ? w->item_width : w->width - 2;
        if (item_width < 1) item_width = 1;
        cols = std::max(1, (w->width - 2) / item_width);
        autopos = false;
        for (int i = 0; i < (int)list.size(); i++)
            if (at(i) && at(i)->row < 0) autopos = true;
        per_page = autopos ? rows * cols : (int)list.size();
        if (per_page < 1) per_page = 1;
    }

    // Interior position of item i.
    void position(int i, int &row, int &col) const {
        N4Item *it = at(i);
        if (it && it->row >= 0) {
            row = it->row;
            col = std::max(it->col, 0);
            return;
        }
        int k = autopos ? i % per_page : i;
        if (win()->horizontal) {
            row = k / cols;
            col = (k % cols) * item_width + 1;
        } else {
            row = k % rows;
            col = (k / rows) * item_width + 1;
        }
    }

    void draw_item(int i) {
        N4Item *it = at(i);
        W4Window *w = win();
        if (!it || !w) return;
        int row, col;
        position(i, row, col);
        // Items placed outside the interior are not drawn at all; texts are cut at the cell width
        // (automatic) and at the right edge.
        if (row >= w->height || col >= w->width) return;
        int n = (int)it->text.size();
        if (autopos) n = std::min(n, item_width);
        n = std::min(n, w->width - col);
        if (n <= 0) return;
        const char *t = it->text.c_str();
        // The current item is drawn in selected_attr; in type-ahead mode the typed prefix is drawn
        // bright (selected_attr | 8) so the user sees what has matched.
        if (i == cur && !it->skip) {
            int bright = w->hotkey_mode == 2 ? std::min((int)typed.size(), n) : 0;
            if (bright > 0) w4_write_attr(row, col, t, bright, w->selected_attr | 8);
            if (n > bright)
                w4_write_attr(row, col + bright, t + bright, n - bright, w->selected_attr);
            return;
        }
        w4_write_attr(row, col, t, n, it->attr);
        // In mode 1 a non-current item shows its hot-key character bright.
        if (w->hotkey_mode == 1 && !it->skip && it->highlight >= 0 && it->highlight < n)
            w4_write_attr(row, col + it->highlight, t + it->highlight, 1, it->attr | 8);
    }

    void draw_page() {
        W4Window *w = win();
        if (!w) return;
        w4_clear(0);
        // Only the items on the current item's page are drawn after the interior is cleared.
        int page = page_of(cur);
        for (int i = 0; i < (int)list.size(); i++)
            if (page_of(i) == page) draw_item(i);
    }

    // Makes item i current, redrawing what changed.
    void move_to(int i) {
        // Out-of-range targets and the current item itself are ignored. Crossing a page boundary
        // redraws the whole page; otherwise only the old and new items change.
        if (i == cur || i < 0 || i >= (int)list.size()) return;
        int old = cur;
        cur = i;
        if (page_of(old) != page_of(cur)) {
            draw_page();
        } else {
            draw_item(old);
            draw_item(cur);
        }
    }

    int first_selectable() const {
        for (int i = 0; i < (int)list.size(); i++)
            if (selectable(i)) return i;
        return -1;
    }
    int last_selectable() const {
        for (int i = (int)list.size() - 1; i >= 0; i--)
            if (selectable(i)) return i;
        return -1;
    }
    // Next (dir 1) or previous (dir -1) selectable item, wrapping; -1 none.
    int step(int dir) const {
        int n = (int)list.size();
        for (int k = 1; k <= n; k++) {
            // The double modulo keeps backward steps in range: n 5, cur 0, dir -1, k 1 gives ((-1
            // % 5) + 5) % 5 = 4. At k == n the index is cur again, so a lone selectable current
            // item is returned and move_to does nothing.
            int i = ((cur + dir * k) % n + n) % n;
            if (selectable(i)) return i;
        }
        return -1;
    }
    // Selectable item nearest to i, looking first in the direction dir and staying in [lo, hi].
    int nearest(int i, int dir, int lo, int hi) const {
        // Scans from i in direction dir to the bound, then from i - dir the other way; -1 when
        // nothing in [lo, hi] is selectable.
        for (int j = i; j >= lo && j <= hi; j += dir)
            if (selectable(j)) return j;
        for (int j = i - dir; j >= lo && j <= hi; j -= dir)
            if (selectable(j)) return j;
        return -1;
    }

    // First jumps to the last selectable item of this page; when already there, about one page
    // further. Example: per_page 10, n 25, cur 9: want = 19, searched down to 10 and then up to
    // 24. With fixed positions the page is the whole list, so cur at the end stays.
    void page_down() {
        int n = (int)list.size();
        int page_end = std::min(n - 1, (page_of(cur) + 1) * per_page - 1);
        int page_start = page_of(cur) * per_page;
        int last_here = nearest(page_end, -1, page_start, page_end);
        int target;
        if (last_here > cur) {
            target = last_here;
        } else {
            int want = std::min(n - 1, cur + per_page);
            target = nearest(want, -1, cur + 1, n - 1);
        }
        if (target >= 0) move_to(target);
    }
    void page_up() {
        // Mirror of page_down: the first selectable item of this page before cur, else about one
        // page back; at cur 0 the range [0, -1] is empty and nothing moves.
        int page_start = page_of(cur) * per_page;
        int first_here = nearest(page_start, 1, page_start, cur);
        int target;
        if (first_here >= 0 && first_here < cur) {
            target = first_here;
        } else {
            int want = std::max(0, cur - per_page);
            target = nearest(want, 1, 0, cur - 1);
        }
        if (target >= 0) move_to(target);
    }

    // Hot key of mode 1: from the item after the current one, wrapping, the current last.
    int find_hotkey(int key) const {
        int n = (int)list.size();
        bool fold = win()->case_insensitive;
        for (int k = 1; k <= n; k++) {
            // Starting after the current item makes repeated presses cycle through items that
            // share a hot key.
            int i = (cur + k) % n;
            N4Item *it = at(i);
            if (it && !it->skip && hotkey_matches(it->hotkey, key, fold)) return i;
        }
        return -1;
    }
    // Type-ahead: the first item from the current one (wrapping) that begins with the text.
    int find_prefix() const {
        int n = (int)list.size();
        bool fold = win()->case_insensitive;
        for (int k = 0; k < n; k++) {
            // Starting at the current item itself keeps it current while a longer typed text still
            // matches it.
            int i = (cur + k) % n;
            N4Item *it = at(i);
            if (it && !it->skip && prefix_matches(it->text, typed, fold)) return i;
        }
        return -1;
    }

    void show_message() {
        N4Item *it = at(cur);
        // An empty text erases the previous help, since the row is blank-padded over its length.
        n4_message_line(it && it->has_message ? it->message.c_str() : "");
    }
};

// Typed characters beyond this length are ignored.
constexpr int kMaxTyped = 20;

} // namespace

// --- Message line -------------------------------------------------------------------------------

void w4_message_row(int row, int &last_len, const char *text, int attr) {
    // Example: a previous text of 12 characters and "Ok" write "Ok" plus 10 blanks, then last_len
    // becomes 2. nullptr blanks the previous text and sets last_len to 0.
    std::string t = text ? text : "";
    if (t.size() > 80) t.resize(80);
    int n = std::max((int)t.size(), last_len);
    t.resize(n, ' ');
    // Nothing is written when both the old and the new text are empty.
    if (n > 0) term_put_text(row, 0, t.data(), n, (unsigned char)attr);
    last_len = text ? (int)std::min<size_t>(std::strlen(text), 80) : 0;
}

void n4_message_line(const char *text) {
    W4Window *w = w4_window(w4_select(-1));
    // Attribute 7 is used when no window is current.
    w4_message_row(w4_menu_msg_row, menu_msg_len, text, w ? w->item_attr : 7);
}

// --- Building -----------------------------------------------------------------------------------

int n4_add_item(const char *text) {
    return add_item(-1, -1, text);
}
int n4_add_item_at(int row, int col, const char *text) {
    // Negative coordinates are clamped to 0, so an item added here is never placed automatically;
    // n4calc still resets it to automatic.
    return add_item(std::max(row, 0), std::max(col, 0), text);
}

void n4_set_action(n4_callback action) {
    // Each setter does nothing when the current window has no valid last item, e.g. after
    // n4_add_item returned -1.
    if (N4Item *it = last_item()) it->action = std::move(action);
}
void n4_set_reaction(n4_callback reaction) {
    if (N4Item *it = last_item()) it->reaction = std::move(reaction);
}
void n4_set_value(int value) {
    if (N4Item *it = last_item()) it->value = value;
}
void n4_set_message(const char *text) {
    if (N4Item *it = last_item()) {
        // nullptr removes the help line, while "" keeps an empty one that still clears the message
        // row.
        it->has_message = text != nullptr;
        it->message = text ? text : "";
    }
}
void n4_set_hotkey(int key, int selects, int highlight) {
    if (N4Item *it = last_item()) {
        it->hotkey = key;
        it->selects = selects;
        it->highlight = highlight;
    }
}
void n4_set_submenu(int *menu_var) {
    if (N4Item *it = last_item()) it->submenu = menu_var;
}
void n4_set_start(int h) {
    // n4_activate uses this handle only when it belongs to the menu and is selectable; otherwise
    // the first selectable item is current.
    W4Window *w = w4_window(w4_select(-1));
    if (w) w->start_item = h;
}
void n4_colours(int item_attr, int selected_attr) {
    W4Window *w = w4_window(w4_select(-1));
    if (!w) return;
    w->item_attr = item_attr;
    w->selected_attr = selected_attr;
    // The interior around the items (margins, gaps of a bar) takes the items' colour.
    w->attr = item_attr;
}
void n4_exit_keys(int key1, int key2, int range_low, int range_high) {
    W4Window *w = w4_window(w4_select(-1));
    if (!w) return;
    w->exit_key1 = key1;
    w->exit_key2 = key2;
    w->exit_low = range_low;
    w->exit_high = range_high;
}
void n4_default_exit_keys(int key1, int key2, int range_low, int range_high) {
    w4_default_exits = W4ExitKeys{key1, key2, range_low, range_high};
}
void n4_horizontal() {
    W4Window *w = w4_window(w4_select(-1));
    if (w) w->horizontal = 1;
}
void n4_search_mode(int mode, int case_insensitive) {
    W4Window *w = w4_window(w4_select(-1));
    if (!w) return;
    // Out-of-range modes are clamped: 5 becomes 2, -1 becomes 0.
    w->hotkey_mode = std::clamp(mode, 0, 2);
    w->case_insensitive = case_insensitive;
}
void n4_arrows_leave(int menu, int flag) {
    if (W4Window *w = w4_window(menu)) w->arrows_leave = flag;
}

// --- Changing items -----------------------------------------------------------------------------

void n4_item_attr(int h, int attr) {
    if (N4Item *it = item(h)) it->attr = attr;
}
int n4_skip(int h, int flag) {
    N4Item *it = item(h);
    if (!it) return -1;
    int old = it->skip;
    // Returns the previous flag so a caller can restore it.
    it->skip = flag;
    return old;
}
void n4_item_text(int h, const char *text) {
    if (N4Item *it = item(h)) it->text = text ? text : "";
}
void n4_refresh(int menu) {
    // The flag is checked once per turn of the menu loop, which redraws the page and clears it.
    if (W4Window *w = w4_window(menu)) w->redraw = 1;
}
int n4_find_item(const char *text) {
    // Both sides are trimmed of trailing spaces, so "Open  " finds an item "Open".
    std::string want = trim_right(text ? text : "");
    for (int h : menu_items(w4_select(-1))) {
        N4Item *it = item(h);
        if (it && !it->skip && trim_right(it->text) == want) return h;
    }
    return -1;
}
int n4_item_value(int h) {
    N4Item *it = item(h);
    return it ? it->value : -1;
}
const char *n4_item_get_text(int h) {
    N4Item *it = item(h);
    // A bad handle gives a string literal, never nullptr.
    return it ? it->text.c_str() : "";
}
const char *n4_item_get_message(int h) {
    N4Item *it = item(h);
    return it && it->has_message ? it->message.c_str() : nullptr;
}
int n4_item_window(int h) {
    N4Item *it = item(h);
    return it ? it->window : -1;
}
int n4_item_next(int h) {
    N4Item *it = item(h);
    return it ? it->next : -1;
}
void n4_item_set_value(int h, int value) {
    if (N4Item *it = item(h)) it->value = value;
}

// --- Layout -------------------------------------------------------------------------------------

namespace {

// Window of a layout operation: nullptr (after error 700) when it is shown.
W4Window *layout_window(int menu, const char *name) {
    // The name goes into the toolkit error; a shown window keeps its geometry untouched.
    W4Window *w = w4_window(menu);
    if (!w) return nullptr;
    if (w->shown) {
        w4_error(W4_ERR_WINDOW, name, nullptr);
        return nullptr;
    }
    return w;
}

void give_saved_background(int menu) {
    // The menu is selected only for w4_popup; the caller's current window is restored afterwards.
    int prev = w4_select(menu);
    w4_popup();
    w4_select(prev);
}

// Bounds the recursion through submenu variables, so a chain that leads back to an earlier menu
// stops after 16 levels.
constexpr int kMaxNesting = 16;

// Width is the longest text, or the title minus 2, plus 2 (longest 14, title 10: 16), capped at
// cols - 2. Height is the item count, cut down to fit under row with room for the frame. Example:
// 25 rows, row 20, 8 items: room 3, height 3; at row 23 the frame moves up to row 15 with height
// 8.
int calc(int menu, int row, int col, int depth) {
    W4Window *w = layout_window(menu, "(n4calc)");
    if (!w) return -1;
    std::vector<int> list = menu_items(menu);
    int rows = w4_console_rows(), cols = w4_console_cols();
    int longest = 0;
    for (int h : list)
        longest = std::max(longest, (int)item(h)->text.size());
    int width = std::max(longest, (int)w->title.size() - 2) + 2;
    width = std::min(width, cols - 2);
    if (!w->border) {
        w->border = W4_BORDER_SINGLE;
        w->border_attr = 7;
    }
    // Every item is made automatic, so a pop-up always pages its items when they do not fit.
    for (int h : list)
        item(h)->row = item(h)->col = -1;
    int n = std::max(1, (int)list.size());
    int height = n;
    row = std::max(row, 0);
    col = std::max(col, 0);
    int room = rows - row - 2;
    if (room < n) {
        if (row == rows - 2 || room <= 0) {
            row = std::max(0, rows - n - 2);
            height = std::min(n, rows - 2);
        } else {
            height = room;
        }
    }
    // Moves the frame left until its right edge fits on the console.
    if (col + width + 2 > cols) col = std::max(0, cols - width - 2);
    // (row, col) is the frame corner, so the interior starts one row and one column inside.
    w->top = row + 1;
    w->left = col + 1;
    w->width = width;
    w->height = height;
    w->horizontal = 0;
    give_saved_background(menu);
    if (depth < kMaxNesting) {
        for (int k = 0; k < (int)list.size(); k++) {
            N4Item *it = item(list[k]);
            if (it && it->submenu && *it->submenu >= 0 && *it->submenu != menu)
                calc(*it->submenu, row + 1 + k % height, col + 1, depth + 1);
        }
    }
    return 0;
}

// Places the items of a bar on row 0 and sizes it. Returns the list of items.
std::vector<int> bar_layout(int menu, W4Window *w) {
    std::vector<int> list = menu_items(menu);
    // A negative position (automatic) becomes the console's top-left corner.
    if (w->top < 0) w->top = 0;
    if (w->left < 0) w->left = 0;
    int col = 1, sum = 0;
    for (int h : list) {
        N4Item *it = item(h);
        it->row = 0;
        it->col = col;
        col += (int)it->text.size() + 3;
        sum += (int)it->text.size() + 3;
    }
    w->width = std::max(1, sum - 2);
    w->height = 1;
    w->horizontal = 1;
    give_saved_background(menu);
    return list;
}

} // namespace

int n4pulldown(int bar) {
    W4Window *w = layout_window(bar, "(n4pulldown)");
    if (!w) return -1;
    std::vector<int> list = bar_layout(bar, w);
    // Re-fetched after bar_layout before top and left are read.
    w = w4_window(bar);
    int top = w->top, left = w->left;
    for (int h : list) {
        N4Item *it = item(h);
        if (!it || !opens_submenu(*it) || *it->submenu < 0 || *it->submenu == bar) continue;
        int sub = *it->submenu;
        // Each submenu's frame sits on the row under the bar at its item's column; arrows_leave
        // lets Left/Right end it with that key, which the bar then takes as its next key.
        if (calc(sub, top + 1, left + it->col, 0) == 0) n4_arrows_leave(sub, 1);
    }
    return 0;
}

int n4calc(int menu, int row, int col) {
    return calc(menu, row, col, 0);
}

// Lays out the bar and gives it Esc and '/' as exit keys; each submenu becomes a bar at the same
// top-left, overlaying the main bar's line. Unlike n4pulldown, any item with a submenu variable
// counts, whatever its callbacks.
int n4lotus(int menu) {
    W4Window *w = layout_window(menu, "(n4lotus)");
    if (!w) return -1;
    std::vector<int> list = bar_layout(menu, w);
    w = w4_window(menu);
    w->exit_key1 = 27;
    w->exit_key2 = '/';
    int top = w->top, left = w->left;
    for (int h : list) {
        N4Item *it = item(h);
        if (!it || !it->submenu || *it->submenu < 0 || *it->submenu == menu) continue;
        W4Window *sub = layout_window(*it->submenu, "(calc_lotus)");
        if (!sub) continue;
        sub->top = top;
        sub->left = left;
        bar_layout(*it->submenu, sub);
    }
    return 0;
}

// --- Running ------------------------------------------------------------------------------------

int n4_open_submenu(int value) {
    // value is used as an item handle, so this relies on the item's value still being its own
    // handle (the default).
    N4Item *it = item(value);
    if (!it || !it->submenu || *it->submenu < 0) return 0;
    return n4_activate(*it->submenu);
}

int n4_activate(int menu) {
    if (!w4_window(menu)) return -1;
    // A menu that is already running (reached again through its own submenu chain) is not
    // run a second time inside itself.
    static std::vector<int> running;
    if (std::find(running.begin(), running.end(), menu) != running.end()) return 0;
    // Pushes the menu for the run and erases it on every return path, including the early -1
    // returns.
    struct Running {
        int menu;
        explicit Running(int h) : menu(h) { running.push_back(h); }
        ~Running() { running.erase(std::find(running.begin(), running.end(), menu)); }
    } guard(menu);
    MenuRun m;
    m.menu = menu;
    m.list = menu_items(menu);
    if (m.list.empty()) return 0;
    int prev = w4_select(menu);
    m.geometry();
    w4_show(menu);
    term_cursor(0, 0, false); // a menu shows no cursor (a pick list opens from a field)
    W4Window *w = m.win();
    int start = -1;
    // The start item only counts when it is in the list and selectable.
    for (int i = 0; i < (int)m.list.size(); i++)
        if (m.list[i] == w->start_item && m.selectable(i)) start = i;
    if (start < 0) start = m.first_selectable();
    // With no selectable item cur is 0; Enter then does nothing because the item is skipped.
    m.cur = std::max(start, 0);
    // The page is drawn just below, so a pending redraw request is dropped.
    w->redraw = 0;
    m.draw_page();

    const bool horizontal = w->horizontal;
    // Vertical menus move with Down/Ctrl-X and Up/Ctrl-E, horizontal ones with Right/Ctrl-D and
    // Left/Ctrl-S; the cross arrows only matter with arrows_leave.
    const int fwd = horizontal ? K4_RIGHT : K4_DOWN,
              fwd_ctl = horizontal ? K4_CTRL('D') : K4_CTRL('X');
    const int back = horizontal ? K4_LEFT : K4_UP,
              back_ctl = horizontal ? K4_CTRL('S') : K4_CTRL('E');
    const int other1 = horizontal ? K4_UP : K4_LEFT, other2 = horizontal ? K4_DOWN : K4_RIGHT;

    // A key queued by an action's positive result or a selecting hot key, handled on the next turn
    // instead of reading the keyboard.
    int pending = 0;
    int result = 0;
    for (;;) {
        // Re-fetched every turn because callbacks can close or change the window.
        w = m.win();
        if (!w) return -1; // closed by one of its own callbacks
        if (w->redraw) {
            w->redraw = 0;
            m.draw_page();
        }
        N4Item *it = m.at(m.cur);
        int key;
        if (pending == 0) {
            int r = 0;
            // The reaction runs on every turn that needs a key, not only once per item. With
            // n4_open_submenu in a pull-down bar, a submenu left with Right returns that key, the
            // bar moves on and the next item's submenu opens at once.
            if (it && it->reaction) {
                // A copy is called so the callable stays alive even if the callback replaces the
                // item's reaction.
                n4_callback reaction = it->reaction;
                r = reaction(it->value);
                // The callback may have run another menu, so this menu is made current again
                // before drawing.
                w4_select(menu);
                if (!m.win()) return -1;
                if (m.win()->redraw) {
                    m.win()->redraw = 0;
                    m.draw_page();
                }
            }
            // A negative result ends this menu with it and so climbs through every menu that
            // opened it.
            if (r < 0) {
                result = r;
                break;
            }
            if (r > 0) {
                key = r;
            } else {
                m.show_message();
                key = w4_get_key();
                if (key < 0) {
                    result = -1;
                    break;
                }
            }
        } else {
            key = pending;
            pending = 0;
            // A queued key equal to exit_key1 is dropped, so a submenu left with the exit key
            // through an action does not also close this menu.
            if (key == m.win()->exit_key1) key = 0;
            m.show_message();
        }
        w = m.win();
        it = m.at(m.cur);
        // Key 0 starts another turn, which runs the reaction again and reads a fresh key.
        if (key == 0) continue;

        if (key == fwd || key == fwd_ctl || key == back || key == back_ctl) {
            int i = m.step(key == fwd || key == fwd_ctl ? 1 : -1);
            if (i >= 0) m.move_to(i);
        } else if (key == other1 || key == other2) {
            if (w->arrows_leave) {
                result = key;
                break;
            }
        } else if (key == K4_PGDN || key == K4_CTRL('N')) {
            m.page_down();
        } else if (key == K4_PGUP || key == K4_CTRL('R')) {
            m.page_up();
        } else if (key == K4_HOME) {
            if (int i = m.first_selectable(); i >= 0) m.move_to(i);
        } else if (key == K4_END) {
            if (int i = m.last_selectable(); i >= 0) m.move_to(i);
        } else if (key == K4_ENTER && it && !it->skip && (it->action || !it->reaction)) {
            m.typed.clear();
            if (!it->action) {
                result = it->value;
                break;
            }
            n4_callback action = it->action;
            int r = action(it->value);
            w4_select(menu);
            if (!m.win()) return -1;
            if (r < 0) {
                result = r;
                break;
            }
            m.draw_item(m.cur);
            // A positive action result is handled as the next key; 0 just waits for a new one.
            pending = r;
        } else if (key == K4_BACKSPACE && w->hotkey_mode == 2) {
            if (!m.typed.empty()) m.typed.pop_back();
            m.draw_item(m.cur);
        } else if ((w->exit_key1 && key == w->exit_key1) || (w->exit_key2 && key == w->exit_key2)) {
            result = key;
            break;
        } else if (key >= 1 && key <= 0x7F00) {
            bool found = false;
            if (w->hotkey_mode == 1) {
                int i = m.find_hotkey(key);
                if (i >= 0) {
                    found = true;
                    m.move_to(i);
                    // Enter is queued rather than handled here, so the item's action or value is
                    // taken on the next turn.
                    if (m.at(i)->selects) pending = K4_ENTER;
                }
            } else if (w->hotkey_mode == 2 && key >= ' ' && key <= 255) {
                if ((int)m.typed.size() < kMaxTyped) {
                    // A character that makes no item match is removed again, so the typed prefix
                    // always matches the current item.
                    m.typed.push_back((char)key);
                    int i = m.find_prefix();
                    if (i >= 0) {
                        found = true;
                        int old = m.cur;
                        m.move_to(i);
                        // When the current item still matches, move_to does nothing, so it is
                        // redrawn to show the longer bright prefix.
                        if (old == i) m.draw_item(i);
                    } else {
                        m.typed.pop_back();
                    }
                }
            }
            // The exit range only applies to keys not used by a hot key or type-ahead, and only
            // when exit_high is positive.
            if (!found && key >= w->exit_low && key <= w->exit_high && w->exit_high > 0) {
                result = key;
                break;
            }
        }
    }
    // The message line is erased and the menu hidden; the caller's window becomes current again.
    n4_message_line("");
    w4_hide(menu);
    if (prev >= 0 && prev != menu) w4_select(prev);
    return result;
}
