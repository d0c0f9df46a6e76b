// Loop connections: the connections screen, the connect, expander and delete menus, the
// connecting and deleting operations, and the forms of the control loop and the QA-3L.
#include "editor/attach.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "base/log.h"
#include "editor/forms.h"
#include "editor/listmenu.h"
#include "editor/loops.h"
#include "model/descriptors.h"
#include "platform/keycodes.h"
#include "tui/menu.h"
#include "tui/window.h"

namespace {

// Expanders connected without loops yet (group numbers), remembered between screens.
std::vector<int> pending;

// A slot counts as used when its index lies in 0..LOOP_SLOTS-1 and its type is not EMPTY_TYPE; an
// out-of-range number gives false instead of reading past the loop table.
bool used(int loop) {
    return loop >= 0 && loop < LOOP_SLOTS && loop_table[loop].type != EMPTY_TYPE;
}

// Scans the ten slots g*10..g*10+9 of the group, stopping at LOOP_SLOTS; for example, g = 2 checks
// slots 20..29.
bool group_has_loops(int g) {
    for (int n = g * 10; n < g * 10 + 10 && n < LOOP_SLOTS; n++)
        if (used(n)) return true;
    return false;
}

bool pending_has(int g) {
    return std::find(pending.begin(), pending.end(), g) != pending.end();
}

// Erase-remove drops every copy of g; when g is absent, pending is left unchanged.
void pending_drop(int g) {
    pending.erase(std::remove(pending.begin(), pending.end(), g), pending.end());
}

// Each action here that changes a connection calls this, so the model is marked changed and the
// list is flagged for rebuilding together.
void connections_changed() {
    config_changed();
    list_changed();
}

// The first loop of a radio or QA-3R expander (odd panel loop carrying type 11 or 14).
bool pair_first(int n) {
    // Only odd panel inputs qualify; for example, input 3 with a radio or QA-3R type is a pair
    // start, while input 4 never is.
    return n >= 1 && n <= PANEL_LOOPS && n % 2 == 1 &&
           (loop_table[n].type == LOOP_TYPE_RADIO || loop_table[n].type == LOOP_TYPE_ADDR);
}
// The second input of such an expander.
bool pair_second(int n) {
    // Input n is a second input only when n - 1 starts a pair and n carries the same type;
    // expander_pair gives both records one type.
    return n >= 2 && n <= PANEL_LOOPS && n % 2 == 0 && pair_first(n - 1) &&
           loop_table[n].type == loop_table[n - 1].type;
}

// Empties one slot: its notifications and description go, the record is marked empty.
void empty_slot(int n) {
    // Own messages are freed before the memset, because the memset would otherwise lose the
    // pointers to them.
    LoopRecord &lp = loop_table[n];
    free_own_msgs(lp.own_msg, OWN_MSGS);
    loop_descriptions.set(n, nullptr);
    memset(&lp, 0, sizeof lp);
    // The type is set after zeroing so that used() sees the slot as empty.
    lp.type = EMPTY_TYPE;
}

void rebuild_expander_kinds(const InputTable *t) {
    // Bit 1 marks a bus expander (a used loop with LF_ONBUS) and bit 0 a wired one, taken from
    // every used slot from 10 up.
    expander_kinds = 0;
    for (int n = 10; n < LOOP_SLOTS; n++)
        if (used(n)) expander_kinds |= (loop_table[n].flags & LF_ONBUS) ? 2 : 1;
    // With no table (delete_extender), pending groups add nothing; otherwise a pending group
    // counts only when the table still shows it as an expander, with group_kind nonzero meaning
    // bus.
    if (!t) return;
    for (int g : pending)
        if (t->input[g] == g * 10) expander_kinds |= group_kind[g - 1] ? 2 : 1;
}

const char *help_settings = "Enter - настройки шлейфа. ESC - выход из меню";
const char *help_device = "Enter - настройки расширителя. ESC - выход из меню";
const char *help_connect = "Enter - подключить.  ESC - выход из меню";

// Loop types of the devices that have their own forms (a QA-3L, QA-3R or radio expander).
bool device_type(int t) {
    // Chooses between the device help and the loop help on the connections screen.
    return t == LOOP_TYPE_AURELIO || t == LOOP_TYPE_RADIO || t == LOOP_TYPE_ADDR;
}

// Text is cut at 128 bytes by snprintf. The string argument is passed only when given, so the
// format must have exactly one %d, plus %s only when s is set.
std::string fmt(const char *format, int a, const char *s = nullptr) {
    char buf[128];
    if (s)
        snprintf(buf, sizeof buf, format, a, s);
    else
        snprintf(buf, sizeof buf, format, a);
    return buf;
}

} // namespace

// ---- The connection tree -------------------------------------------------------------------

bool group_on_bus(int g) {
    // The first used loop of the group decides by its LF_ONBUS flag. A group with no loops yet
    // falls back to group_kind, which attach_extender sets nonzero for a bus expander.
    if (g < 1 || g > EXPANDER_GROUPS) return false;
    for (int n = g * 10; n < g * 10 + 10 && n < LOOP_SLOTS; n++)
        if (used(n)) return (loop_table[n].flags & LF_ONBUS) != 0;
    return group_kind[g - 1] != 0;
}

void forget_pending_expanders() {
    pending.clear();
}

InputTable build_attachment() {
    trace_point("build_attachment", 0);
    InputTable t;
    for (int n = 0; n < LOOP_SLOTS; n++) {
        LoopRecord &lp = loop_table[n];
        if (lp.type == EMPTY_TYPE) continue;
        // Slot 0 and the slots between the last panel input and 10 can be carried by no input, so
        // their records are deleted here on every rebuild.
        if (n == 0 || (n > PANEL_LOOPS && n < 10)) {
            log_line(ATTR_ERROR,
                     "Шлейф %d удален: такой номер не может иметь ни вход, ни расширитель", n);
            empty_slot(n);
            config_changed();
            continue;
        }
        // Panel loops are their own group and expander loops belong to group n/10; for example,
        // loop 37 belongs to group 3.
        int g = n <= PANEL_LOOPS ? n : n / 10;
        if (lp.group != g) {
            log_line(ATTR_ERROR, "Шлейф %d: неверная группа %d исправлена на %d", n, lp.group, g);
            lp.group = (uint8_t)g;
            config_changed();
        }
        // Slots are scanned upward, so an expander slot of group g writes g*10 over a panel loop
        // that set entry g earlier. Loop 37 gives input[3] = 30.
        t.input[g] = n <= PANEL_LOOPS ? n : g * 10;
    }
    // Iterates over a copy, because pending_drop changes pending during the loop. A group stays
    // pending only while its free-position bit is clear, it has no loops, and its input holds
    // nothing else.
    for (int g : std::vector<int>(pending)) {
        bool still = !(general_settings.free_expander_positions >> (g - 1) & 1);
        if (still && !group_has_loops(g) && t.input[g] == 0)
            t.input[g] = g * 10;
        else
            pending_drop(g);
    }
    // Runs after the pending groups are settled, so those still shown as expanders count in
    // expander_kinds.
    rebuild_expander_kinds(&t);
    trace_point("build_attachment end", 0);
    return t;
}

ExpanderInputs build_attached_loops(int g) {
    trace_point("build_attached_loops", g * 10);
    ExpanderInputs e;
    e.bus = group_on_bus(g);
    // A bus expander has inputs 0..9 and a wired one 1..8; for example, wired group 2 maps loop[3]
    // to 23 when slot 23 is used.
    e.first = e.bus ? 0 : 1;
    e.last = e.bus ? 9 : 8;
    for (int i = e.first; i <= e.last; i++)
        e.loop[i] = used(g * 10 + i) ? g * 10 + i : 0;
    trace_point("build_attached_loops end", g * 10);
    return e;
}

int css_device_count() {
    // A QA-3L counts once. A radio or QA-3R pair counts once, through its first input only: a
    // radio expander on inputs 1 and 2 gives 1.
    int count = 0;
    for (int n = 1; n <= PANEL_LOOPS; n++) {
        int t = loop_table[n].type;
        if (t == LOOP_TYPE_AURELIO ||
            ((t == LOOP_TYPE_RADIO || t == LOOP_TYPE_ADDR) && !pair_second(n)))
            count++;
    }
    return count;
}

std::string input_item_text(const InputTable &t, int n) {
    int v = t.input[n];
    // Expander entries are g*10, so v = 30 gives group 3, labelled QB-7 or QW-4 by
    // group_on_bus(3).
    if (v == 0) return fmt("%d вход", n);
    if (v >= 10)
        return fmt(group_on_bus(v / 10) ? "%d QB-7 расширитель" : "%d QW-4 расширитель", v / 10);
    // The second input of a pair gets "", and both menus skip it.
    if (pair_second(n)) return "";
    switch (loop_table[n].type) {
    case LOOP_TYPE_NOTIFY:
        return fmt("%d шлейф КЦО", n);
    case LOOP_TYPE_AURELIO:
        return fmt("%d QA-3L расширитель адресный Aurelio", n);
    case LOOP_TYPE_RADIO: {
        // The radio name comes from class_types for the stored subtype; an undescribed subtype
        // leaves the name empty.
        const char *kind = desc_name(class_types, general_settings.radio[n - 1].subtype);
        return fmt("%d %s радиорасширитель", n, kind ? kind : "");
    }
    case LOOP_TYPE_ADDR:
        return fmt("%d QA-3R расширитель адресный Сорель-А", n);
    default:
        return fmt("%d шлейф", n);
    }
}

// ---- The connections screen ----------------------------------------------------------------

int do_attachments(int value) {
    // When editor_guard refuses, the screen is not opened and 0 is returned.
    if (!editor_guard()) return 0;
    trace_point("do_attachments", value);
    int start = 0; // the value acted on last: the rebuilt menu starts on its input
    // The lambda rebuilds the input table and every item each time it is called, so the results of
    // the actions show. It returns -1 when no menu could be made.
    list_run_rebuilt(3, 24, "do_attachment menu", [&] {
        InputTable t = build_attachment();
        int menu = list_menu("Подключения");
        if (menu < 0) return -1;
        for (int n = 1; n <= PANEL_LOOPS; n++) {
            std::string text = input_item_text(t, n);
            if (text.empty()) continue;
            int v = t.input[n];
            int item;
            if (v == 0)
                item = list_item(text.c_str(), help_connect, do_attachment_cfg, n, &start);
            else if (v >= 10)
                item = list_item(text.c_str(),
                                 "Enter - подключения к расширителю. ESC - выход из меню",
                                 do_extender_cfg, v, &start);
            else
                item = list_item(text.c_str(),
                                 device_type(loop_table[n].type) ? help_device : help_settings,
                                 do_loop_cfg, n, &start);
            // start holds an input number or a group×10 taken from an expander item; dividing by
            // 10 maps 30 back to input 3, so the cursor returns to the input acted on.
            if ((start >= 10 ? start / 10 : start) == n) n4_set_start(item);
        }
        list_gap();
        // Value 0 makes del_attachment list the panel inputs rather than one expander's loops.
        list_item("Удалить подключение", nullptr, del_attachment, 0);
        return menu;
    });
    trace_point("do_attachments end", 0);
    return 0;
}

// ---- Connect menu ----------------------------------------------------------------------------

std::vector<ConnectChoice> connect_choices(int n) {
    std::vector<ConnectChoice> out;
    // An input outside 1..PANEL_LOOPS gets no choices.
    if (n < 1 || n > PANEL_LOOPS) return out;
    // The rebuild refreshes expander_kinds and shows whether the next input is free, and both
    // tests below depend on that.
    InputTable t = build_attachment();
    bool room = css_device_count() < max_css_per_panel;
    // A pair needs an odd input whose successor exists and is free; for example, n = 5 checks
    // input 6, while n = 6 is never a pair.
    bool pair = n % 2 == 1 && n + 1 <= PANEL_LOOPS && t.input[n + 1] == 0;
    bool radio_kinds = false;
    // The radio item needs at least one of kinds 20..24 named in class_types.
    for (int k = 20; k <= 24; k++)
        radio_kinds = radio_kinds || desc_name(class_types, k);
    const char *help_attach = "Enter - подключить расширитель. ESC - выход из меню";
    out.push_back(
        {"Проводной шлейф", "Enter - подключить шлейф. ESC - выход из меню", attach_loop, n});
    // QW-4 is offered only below input 6 and only when no bus expander is recorded (bit 1).
    if (n < 6 && !(expander_kinds & 2))
        out.push_back({"QW-4 проводной расширитель", help_attach, attach_extender, n});
    if (n < 6)
        out.push_back({"Шлейф контроля цепи оповещения (КЦО)",
                       "Enter - подключить шлейф КЦО. ESC - выход из меню", attach_ctl_loop, n});
    // The value -n marks the choice as a bus expander; attach_extender reads the sign.
    if (!(expander_kinds & 1) && desc_name(class_types, 18))
        out.push_back({"QB-7 расширитель шинный", help_attach, attach_extender, -n});
    if (room && desc_name(class_types, 16))
        out.push_back({"QA-3L расширитель адресный Aurelio", help_attach, attach_css, n});
    if (room && pair && radio_kinds)
        out.push_back({"QR-5/QR-6  радиорасширитель адресный", help_attach, attach_radio, n});
    if (room && pair && desc_name(class_types, 17))
        out.push_back({"QA-3R расширитель адресный Сорель-А", help_attach, attach_addrwire, n});
    return out;
}

int do_attachment_cfg(int n) {
    trace_point("do_attachment_cfg", n);
    std::vector<ConnectChoice> choices = connect_choices(n);
    // w4_select(-1) returns the previous selection, which is restored after the menu.
    int prev = w4_select(-1);
    int menu = list_menu(nullptr);
    int r = 0;
    if (menu >= 0) {
        for (const ConnectChoice &c : choices)
            list_item(c.text, c.help, c.action, c.value);
        r = list_run(menu, 4, 28);
    }
    w4_select(prev);
    trace_point("do_attachment_cfg end", n);
    // Only negative results of list_run reach the caller; anything else becomes 0.
    return r < 0 ? r : 0;
}

// ---- Expander screen -----------------------------------------------------------------------

int do_extender_cfg(int g10) {
    // The item value is the group×10, so 40 gives group 4.
    int g = g10 / 10;
    trace_point("do_extender_cfg", g10);
    int start = -1;
    int r = list_run_rebuilt(3, 24, nullptr, [&] {
        ExpanderInputs e = build_attached_loops(g);
        std::string title = fmt(e.bus ? " Расширитель QB-7   %d " : " Расширитель QW-4   %d ", g);
        int menu = list_menu(title.c_str());
        if (menu < 0) return -1;
        bool any_free = false;
        for (int i = e.first; i <= e.last; i++) {
            int loop = g * 10 + i;
            int item = e.loop[i] ? list_item(fmt("%d шлейф", loop).c_str(), help_settings,
                                             do_loop_cfg, loop, &start)
                                 : list_item(fmt("%d вход", loop).c_str(), help_connect,
                                             attach_loop, loop, &start);
            any_free = any_free || !e.loop[i];
            // Digit key i selects input i of the expander.
            n4_set_hotkey('0' + i, 1, 1);
            if (start == loop) n4_set_start(item);
        }
        list_gap();
        // Offered only when at least one input of the expander is free.
        if (any_free) list_item("Подключить все шлейфы", nullptr, do_unattached_cfg, g10);
        list_item("Удалить подключение", nullptr, del_attachment, g10);
        return menu;
    });
    trace_point("do_extender_cfg end", g10);
    return r;
}

int do_unattached_cfg(int g10) {
    int g = g10 / 10;
    trace_point("do_unattached_cfg", g10);
    ExpanderInputs e = build_attached_loops(g);
    // Attaches a wired loop with default settings to each free input; the -1 result makes the
    // expander screen rebuild.
    for (int i = e.first; i <= e.last; i++)
        if (!e.loop[i]) attach_loop(g * 10 + i);
    trace_point("do_unattached_cfg end", g10);
    return -1;
}

// ---- Delete menu ---------------------------------------------------------------------------

int del_attachment(int value) {
    trace_point("del_attachment", value);
    int prev = w4_select(-1);
    int menu = list_menu("Удалить");
    int r = 0;
    if (menu >= 0) {
        int items = 0;
        const char *help_delete = "Enter - удалить. ESC - выход из меню";
        // An expander value (≥ 10) lists that expander's loops; 0 lists the panel inputs.
        if (value >= 10) {
            ExpanderInputs e = build_attached_loops(value / 10);
            for (int i = e.first; i <= e.last; i++) {
                if (!e.loop[i]) continue;
                list_item(fmt("%d шлейф", e.loop[i]).c_str(), help_delete, delete_loop, e.loop[i]);
                n4_set_hotkey('0' + i, 1, 1);
                items++;
            }
        } else {
            InputTable t = build_attachment();
            for (int n = 1; n <= PANEL_LOOPS; n++) {
                std::string text = input_item_text(t, n);
                // Free inputs and second pair inputs get no delete item.
                if (t.input[n] == 0 || text.empty()) continue;
                if (t.input[n] >= 10)
                    list_item(text.c_str(),
                              "Enter - удалить расширитель и его подключения. ESC - выход из меню",
                              delete_extender, t.input[n]);
                else
                    list_item(text.c_str(), help_delete, delete_loop, n);
                items++;
            }
        }
        // A menu with no items is closed without being run.
        if (items)
            r = list_run(menu, 4, 28);
        else
            w4_close(menu);
    }
    w4_select(prev);
    trace_point("del_attachment end", value);
    return r < 0 ? r : 0;
}

// ---- Deleting --------------------------------------------------------------------------------

int delete_loop(int loop) {
    trace_point("delete_loop", loop);
    // Out-of-range or unused loops return 0, so nothing is rebuilt.
    if (loop < 1 || loop >= LOOP_SLOTS || !used(loop)) {
        trace_point("delete_loop end", loop);
        return 0;
    }
    int t = loop_table[loop].type;
    // Deleting the first input of a pair also empties its second input.
    if (pair_first(loop)) empty_slot(loop + 1);
    // For a device on a panel input, clears its addressable bit; loop 3 clears bit 2.
    if (loop <= PANEL_LOOPS &&
        (t == LOOP_TYPE_AURELIO || t == LOOP_TYPE_RADIO || t == LOOP_TYPE_RADIO_2ND ||
         t == LOOP_TYPE_ADDR || t == LOOP_TYPE_ADDR_2ND))
        general_settings.addressable_loops &= (uint8_t) ~(1u << (loop - 1));
    empty_slot(loop);
    // The last loop of an expander leaves the expander connected, without loops.
    int g = loop / 10;
    // Deleting loop 42 when no other slot 40..49 is used makes group 4 pending, so the expander
    // stays listed while its free-position bit is clear.
    if (loop >= 10 && !group_has_loops(g) && !pending_has(g)) pending.push_back(g);
    connections_changed();
    trace_point("delete_loop end", loop);
    return -1;
}

int delete_extender(int g10) {
    int g = g10 / 10;
    trace_point("delete_extender", g10);
    // Marks position g free, clears the kind and description, and empties every slot 10g..10g+9.
    if (g >= 1 && g <= EXPANDER_GROUPS) {
        pending_drop(g);
        general_settings.free_expander_positions |= (uint8_t)(1u << (g - 1));
        group_kind[g - 1] = 0;
        group_descriptions.set(g - 1, nullptr);
        for (int n = g * 10; n < g * 10 + 10 && n < LOOP_SLOTS; n++)
            if (used(n)) empty_slot(n);
        // No table is passed, so only groups still holding loops set expander_kinds bits.
        rebuild_expander_kinds(nullptr);
        connections_changed();
    }
    trace_point("delete_extender end", g10);
    return -1;
}

// ---- Connecting ----------------------------------------------------------------------------

int attach_loop(int loop) {
    trace_point("attach_loop", loop);
    // Slot 0, slots past the table, and slots between the panel inputs and 10 are refused with 0.
    if (loop < 1 || loop >= LOOP_SLOTS || (loop > PANEL_LOOPS && loop < 10)) {
        trace_point("attach_loop end", loop);
        return 0;
    }
    const GeneralSettings &gs = general_settings;
    LoopRecord lp{};
    lp.type = 3;
    lp.flags = default_autorestore_on ? LF_AUTORESTORE : 0;
    // For example, loop 52 belongs to group 5 and panel loop 4 to group 4; the partition starts
    // equal to the group.
    int g = loop > 9 ? loop / 10 : loop;
    lp.group = lp.partition = (uint8_t)g;
    // LF_ONBUS is set only for loops of a bus expander group.
    if (loop > 9 && group_on_bus(g)) lp.flags |= LF_ONBUS;
    lp.id = (uint8_t)loop;
    // The general defaults, within the limits a configuration file keeps.
    lp.breaktime = (uint16_t)std::clamp<int>(gs.breaktime, 200, 5000);
    // The settle time is converted by ms_to_50ms and then kept within 10..1300 units.
    lp.restoretime = (uint16_t)std::clamp(ms_to_50ms(gs.loop_settle_time), 10, 1300);
    lp.delay_for_in = gs.delay_for_in;
    lp.delay_for_out = gs.delay_for_out;
    // The old record's messages are freed before it is overwritten by the new one.
    free_own_msgs(loop_table[loop].own_msg, OWN_MSGS);
    loop_table[loop] = lp;
    loop_descriptions.set(loop, "Новый шлейф");
    // The group now has a loop, so it is no longer kept as pending.
    if (loop > 9) pending_drop(g);
    connections_changed();
    trace_point("attach_loop end", loop);
    return -1;
}

int attach_extender(int input) {
    trace_point("attach_extender", input);
    // A negative value means a bus expander (QB-7); for example, -3 gives group 3 on the bus.
    bool bus = input < 0;
    int g = bus ? -input : input;
    if (g >= 1 && g <= EXPANDER_GROUPS) {
        // group_on_bus reads a nonzero group_kind as bus, so a bus group stores g*10 and a wired
        // one 0.
        group_kind[g - 1] = bus ? (uint8_t)(g * 10) : 0;
        general_settings.free_expander_positions &= (uint8_t) ~(1u << (g - 1));
        expander_kinds |= bus ? 2 : 1;
        // Pending keeps the expander listed before it has any loop.
        if (!pending_has(g)) pending.push_back(g);
        connections_changed();
    }
    trace_point("attach_extender end", input);
    return -2;
}

namespace {

// A panel loop record for a device on input n, zeroed.
LoopRecord &device_record(int n, int type) {
    // Frees the old messages, zeroes the record, and sets group, partition and id to the input
    // number; the description is cleared for the caller to set.
    LoopRecord &lp = loop_table[n];
    free_own_msgs(lp.own_msg, OWN_MSGS);
    memset(&lp, 0, sizeof lp);
    lp.type = (uint8_t)type;
    lp.group = lp.partition = lp.id = (uint8_t)n;
    loop_descriptions.set(n, nullptr);
    return lp;
}

} // namespace

int attach_ctl_loop(int n) {
    trace_point("attach_ctl_loop", n);
    // Only inputs 1..5 can take a control loop.
    if (n >= 1 && n < 6) {
        LoopRecord &lp = device_record(n, LOOP_TYPE_NOTIFY);
        lp.flags = LF_AUTORESTORE;
        lp.breaktime = 1500;
        lp.restoretime = 30;
        lp.num_fire_sensors = 1400;  // lower level, mV
        lp.num_guard_sensors = 8500; // upper level, mV
        loop_descriptions.set(n, "Шлейф контроля цепи оповещения");
        connections_changed();
    }
    trace_point("attach_ctl_loop end", n);
    return -1;
}

// Sets the input's addressable bit, 99 sensors and subtype 16 in the radio entry of this input.
int attach_css(int n) {
    trace_point("attach_css", n);
    if (n >= 1 && n <= PANEL_LOOPS) {
        general_settings.addressable_loops |= (uint8_t)(1u << (n - 1));
        LoopRecord &lp = device_record(n, LOOP_TYPE_AURELIO);
        lp.num_fire_sensors = 99;
        general_settings.radio[n - 1].subtype = 16;
        loop_descriptions.set(n, "Расширитель адресный с извещателями Aurelio QA-3L");
        connections_changed();
    }
    trace_point("attach_css end", n);
    return -1;
}

int random_net_id() {
    // The generator is seeded once per run; values span 0..254 inclusive.
    static std::mt19937 gen{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 254)(gen);
}

namespace {

// Records n and n + 1 of a radio or QA-3R expander on odd input n.
LoopRecord &expander_pair(int n, int type, int zones) {
    // Only the first input's addressable bit is set; the second record is zeroed first, then the
    // first gets the zone count in both sensor fields.
    general_settings.addressable_loops |= (uint8_t)(1u << (n - 1));
    device_record(n + 1, type);
    LoopRecord &lp = device_record(n, type);
    lp.num_fire_sensors = lp.num_guard_sensors = (uint16_t)zones;
    return lp;
}

bool odd_pair_input(int n) {
    // Only odd inputs 1, 3 and 5 can start a pair.
    return n == 1 || n == 3 || n == 5;
}

} // namespace

int attach_radio(int n) {
    trace_point("attach_radio", n);
    if (odd_pair_input(n)) {
        LoopRecord &lp = expander_pair(n, LOOP_TYPE_RADIO, 50);
        // Clears the panic zones and draws a fresh net id for the new expander.
        memset(panic_zones[n - 1], 0, sizeof panic_zones[n - 1]);
        RadioParams &rp = general_settings.radio[n - 1];
        rp.net_id = (uint8_t)random_net_id();
        const int kinds[] = {20, 21, 22, 23, 24};
        // Any result other than 20..24, including a menu that fails or is left, falls back to
        // subtype 20 and the default description.
        int menu = descBasedMenu2(class_types, 5, kinds);
        int kind = -1;
        if (menu >= 0) {
            n4calc(menu, 6, 50);
            int r = n4_activate(menu);
            w4_close(menu);
            if (r >= 20 && r <= 24) kind = r;
        }
        if (kind < 0) {
            rp.subtype = 20;
            loop_descriptions.set(n, "Расширитель с радиоизвещателями QR-5");
        } else {
            rp.subtype = (uint8_t)kind;
            loop_descriptions.set(n, desc_name(class_types, kind));
            // Kind 23 gets 16 zones instead of 50 and radio period 7.
            if (kind == 23) {
                lp.num_fire_sensors = lp.num_guard_sensors = 16;
                rp.radio_period = 7;
            }
        }
        connections_changed();
    }
    trace_point("attach_radio end", n);
    return -1;
}

int attach_addrwire(int n) {
    trace_point("attach_addrwire", n);
    if (odd_pair_input(n)) {
        expander_pair(n, LOOP_TYPE_ADDR, 32);
        // Radio entries n-1 and n belong to inputs n and n+1, so both inputs of the pair get
        // subtype 17.
        general_settings.radio[n - 1].subtype = 17;
        general_settings.radio[n].subtype = 17;
        loop_descriptions.set(n, "Расширитель адресный Сорель-А QA-3R");
        connections_changed();
    }
    trace_point("attach_addrwire", n);
    return -1;
}

// ---- Control loop form ---------------------------------------------------------------------

namespace {

// Fields shared by the control-loop and QA-3L forms: skip, description and name.
struct DeviceWork {
    // skip and flag hold the Y/N characters of the form fields; flag means LF_LOCK3B in the
    // control loop form and LF_ALARM_ON_2B in the QA-3L form.
    char skip = 'N', flag = 'N';
    std::string description, name;
    int partition = 0;
};

void load_device_work(DeviceWork &w, int loop) {
    const LoopRecord &lp = loop_table[loop];
    w.skip = yn_of(lp.flags, LF_SKIP);
    w.description = loop_descriptions.get0s(loop);
    w.name = name_to_field(lp.devid);
    w.partition = lp.partition;
}

// The description is trimmed, and an empty result removes it.
void store_device_work(const DeviceWork &w, int loop) {
    LoopRecord &lp = loop_table[loop];
    std::string d = trim_text(w.description);
    loop_descriptions.set(loop, d.empty() ? nullptr : d.c_str());
    field_to_name(w.name, lp.devid);
    lp.partition = (uint8_t)w.partition;
}

void add_device_head(DeviceWork &w, const char *skip_help) {
    form_label(1, 1, "Исключить из работы: ");
    add_yn_field(1, w4_col(), &w.skip, skip_help);
    form_label(3, 1, "Описание: ");
    add_description_field(3, w4_col(), &w.description, 43);
    form_label(3, 56, "Имя: ");
    add_name_field(3, w4_col(), &w.name);
}

// Values outside 1..PARTITIONS are refused by beep_outside.
void add_partition_number(int row, int col, int *var) {
    form_label(row, col, "Номер раздела: ");
    add_number_field(row, w4_col(), var, "999",
                     "Номер раздела, к которому приписан шлейф - 1...10");
    g4_set_valid(beep_outside(var, 1, PARTITIONS));
}

const char *const loop_skip_help =
    "Введите Y, если шлейф нужно исключить из работы, но сохранить в конфигурации";
const char *const device_skip_help =
    "Введите Y,если расширитель нужно исключить из работы,но сохранить в конфигурации";

} // namespace

int do_ctl_loop_cfg(int loop) {
    // Accepts only loops 1..5 of the control loop type; anything else returns 0 with no form.
    if (loop < 1 || loop > 5 || loop_table[loop].type != LOOP_TYPE_NOTIFY) return 0;
    trace_point("do_ctl_loop_cfg begin", loop);
    LoopRecord &lp = loop_table[loop];
    // A zero partition is replaced by the loop number before the fields load.
    if (lp.partition == 0) lp.partition = (uint8_t)loop;
    DeviceWork w;
    load_device_work(w, loop);
    w.flag = yn_of(lp.flags, LF_LOCK3B);
    // The levels are stored in mV and shown in volts; for example, 1400 shows as 1.40.
    double low_v = lp.lowlevel() / 1000.0, high_v = lp.highlevel() / 1000.0;
    // restoretime is kept in 50 ms units, so 30 shows as 1500 ms.
    int break_ms = lp.breaktime, restore_ms = lp.restoretime * 50;
    Form f;
    if (form_open(f, 3, 1, 17, 78, fmt("Шлейф контроля цепи оповещения %d", loop), nullptr,
                  "do_ctl_loop_cfg end") != 0)
        return 0;
    add_device_head(w, loop_skip_help);
    add_partition_number(5, 1, &w.partition);
    form_label(7, 1, "Контролируемое напряжение, В: мин. хx.хx  макс. xх.хx");
    g4_add_double(7, 36, &low_v);
    g4_set_picture("99.99");
    g4_set_message("Мин. напряжение от 0.00 В (может отличаться на 0.01 от введенного)");
    g4_add_double(7, 49, &high_v);
    g4_set_picture("99.99");
    g4_set_message("Макс. напряжение до 12.0 В (может отличаться на 0.01 от введенного)");
    form_label(9, 1, "Время, мсек.:    срабатывания");
    add_number_field(9, 33, &break_ms, "9999",
                     "При выходе напряжения за границы через это время передастся извещение");
    g4_set_valid(clamp_into(&break_ms, 200, 5000));
    form_label(9, 42, "восстановления");
    add_number_field(9, 59, &restore_ms, "99999999",
                     "При возврате напряжения к нормальному через это время передастся извещение");
    g4_set_valid(clamp_into(&restore_ms, 500, RESTORE_MS_MAX));
    form_label(11, 1, "Блокировать передачу тревожных извещений после 3-х тревог:");
    add_yn_field(11, 66, &w.flag,
                 "Введите Y, если после 3-х сработок в течение часа НЕ НУЖНО сообщать о тревоге");
    FormHandlers h;
    h.store = [&] {
        long lo = scale_round(low_v, 1000), hi = scale_round(high_v, 1000);
        // The levels go back to mV (1.40 V gives 1400). The store refuses lo < 20, hi ≥ 12020, or
        // a gap under 100 mV: 1.40 and 1.45 are refused.
        if (lo < 20 || hi >= 12020 || lo > hi - 100)
            return error_box({"Скорректируйте контролируемые напряжения"});
        // A high level of 12001..12019 mV, within the 0.01 V slack the messages mention, is cut to
        // 12000.
        if (hi > 12000) hi = 12000;
        config_changed();
        lp.num_fire_sensors = (uint16_t)lo;
        lp.num_guard_sensors = (uint16_t)hi;
        lp.breaktime = (uint16_t)break_ms;
        lp.restoretime = (uint16_t)ms_to_50ms(restore_ms);
        // The flags are rebuilt: LF_AUTORESTORE is set whatever was stored, and bits other than
        // the lock and skip bits are dropped.
        lp.flags =
            LF_AUTORESTORE | (yn_set(w.flag) ? LF_LOCK3B : 0) | (yn_set(w.skip) ? LF_SKIP : 0);
        store_device_work(w, loop);
        return 0;
    };
    offer_notifications(h, lp.own_msg, OWN_MSGS, loop_msg_labels);
    form_run(f, h);
    return 0;
}

// ---- QA-3L form ----------------------------------------------------------------------------

int do_css_loop_cfg(int loop) {
    // Accepts only panel loops of the QA-3L type.
    if (loop < 1 || loop > PANEL_LOOPS || loop_table[loop].type != LOOP_TYPE_AURELIO) return 0;
    trace_point("do_сss_loop_cfg begin", loop);
    LoopRecord &lp = loop_table[loop];
    if (lp.partition == 0) lp.partition = (uint8_t)loop;
    DeviceWork w;
    load_device_work(w, loop);
    w.flag = yn_of(lp.flags, LF_ALARM_ON_2B);
    int sensors = lp.num_fire_sensors;
    Form f;
    if (form_open(f, 5, 1, 15, 78, fmt(" QA-3L расширитель адресный Aurelio %d ", loop), nullptr,
                  "do_сss_loop_cfg end") != 0)
        return 0;
    add_device_head(w, device_skip_help);
    form_label(5, 1, "Количество извещателей: ");
    add_number_field(5, w4_col(), &sensors, "99", "Введите количество извещателей - 1...99");
    g4_set_valid(beep_outside(&sensors, 1, 99));
    add_partition_number(5, 30, &w.partition);
    form_label(7, 1, "Двойная сработка: ");
    add_yn_field(7, w4_col(), &w.flag,
                 "Введите Y, если извещение о пожаре передается только после 2-х сработок извещ.");
    FormHandlers h;
    h.store = [&] {
        config_changed();
        // LF_LOCK3B and LF_FIRE_RESET keep their stored state; double alarm and skip come from the
        // form, and all other bits are cleared.
        lp.flags =
            (uint16_t)((lp.flags & (LF_LOCK3B | LF_FIRE_RESET)) |
                       (yn_set(w.flag) ? LF_ALARM_ON_2B : 0) | (yn_set(w.skip) ? LF_SKIP : 0));
        store_device_work(w, loop);
        lp.num_fire_sensors = (uint16_t)sensors;
        // The QA-3L keeps its count in num_fire_sensors only, so the guard count is zeroed.
        lp.num_guard_sensors = 0;
        return 0;
    };
    offer_notifications(h, lp.own_msg, OWN_MSGS, loop_msg_labels);
    form_run(f, h);
    return 0;
}
