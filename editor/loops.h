#pragma once
// The loop form: one wired loop, a panel input (loop numbers 1..6) or an input of a wired or
// bus expander (10..69), with its type, partition, times, flags, name and description, the
// loop clipboard (F5 copies a loop, F6 pastes it into another) and the loop's individual
// notifications (Shift-F10).
//
// Loops of connected devices go to their own forms: type 8 (notification circuit control,
// loops 1..5 only) to do_ctl_loop_cfg, type 9 to do_css_loop_cfg, type 11 to
// do_radio_loop_cfg, type 14 to do_addrwire_cfg.
#include <cstdint>
#include <string>

#include "model/config.h"

// Type sets of the loop form (bit n = type n).
constexpr uint32_t LOOP_TYPES_AUTORESTORE = 0x4B70; // no take-after-alarm field; auto-restore 'Y'
constexpr uint32_t LOOP_TYPES_OWN_TIMES = 0x047C;   // break and restore times stored from the form
constexpr uint32_t LOOP_TYPES_BYPASS = 0x940C & ~(1u << 2); // the auto-bypass flag survives
// Types a bus expander's loops may have.
constexpr uint32_t LOOP_TYPES_ON_BUS = 0x047F;
inline bool loop_type_in(uint32_t set, int type) {
    return type >= 0 && type < 32 && (set >> type & 1);
}

// The longest restore time the loop forms take, in ms: what a configuration file keeps (1300
// units of 50 ms).
constexpr int RESTORE_MS_MAX = 65000;

// The loop clipboard: one loop record with its description and notification texts (texts,
// not references: a paste adds copies to the string pool). Lives until the program ends.
struct LoopClip {
    LoopRecord record{};
    std::string description;
    std::string msgs[OWN_MSGS];
    bool full = false;
};
extern LoopClip loop_clip;

// The form of loop `loop` (a menu action of the connection screens). Returns 0.
int do_loop_cfg(int loop);
