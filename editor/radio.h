#pragma once
// The forms of the radio expander QR-5/QR-6 (loop type 11) and the addressable expander QA-3R
// (type 14). Both sit on an odd panel loop b (1, 3, 5) and take loop b + 1 as well: fire zones
// in the partition of loop b, guard zones in the next one (loop b + 1's), entry/exit and
// pass-through zones with their delays; the radio expander also has its radio parameters and
// panic-button zones.
#include <string>
#include <vector>

// Zones of the entry/exit and pass-through rules, in the working form of the expander forms.
struct ZoneSet {
    int e1 = 0, e2 = 0, p1 = 0, p2 = 0;
};
// The zone rules with the delays set: e2 moves to a free e1; with e1 set, p2 moves to a free p1
// and repeated or clashing zones are refused (the error lines are returned, empty when the
// zones pass); with e1 still 0 `ignored` is set (the delays and pass-through zones are then
// dropped before the store, after a warning).
std::vector<std::string> apply_zone_rules(ZoneSet &z, bool &ignored);

// Both return 0; b is the panel loop 1, 3 or 5 whose type is 11 / 14 (others: nothing opens).
int do_radio_loop_cfg(int b);
int do_addrwire_cfg(int b);

// The highest partition the fire zones of these expanders may take (the guard zones take the
// next one).
constexpr int FIRE_PARTITION_MAX = 7;
