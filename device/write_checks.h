#pragma once
// The checks a configuration must pass before it is written into the panel.
//
// write_checks() runs after joinall() (which rebuilt the string pool) and before the
// memory estimate. It checks the model against the panel's rules in a fixed order and, on
// the way, fills the computed fields of the image: string count and bytes, recipient chain
// lengths and direction numbers, mandatory delivery, SIM usage, the tamper bytes, outputs
// driven by keys and by the power of expanders, the free expander positions, the second
// loops of radio and addressable expanders, the expander-loop count, the X10 count and the
// limits of the call counters. Messages go to the work log and through the device hooks
// (device_ui.h); a refusal has sent nothing to the panel.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the checks found besides the model's fields.
struct WriteCheckReport {
    int errors = 0;                 // "error" findings (each refuses the write)
    bool optional_delivery = false; // some recipient has optional delivery
    int loops = 0;                  // configured loop slots
};

// Runs every check. Returns 0 when the configuration may be written, 1 when the write must
// stop (the message has been shown). The caller restores the delivery directions it saved.
int write_checks(WriteCheckReport *report = nullptr);

// test_period_warning_shown (device/device.h) is set by the delivery direction editor once it
// has shown the test-message warning in this run; the checks then do not show it again.

// Removes the texts at the given pool indexes (1-based), compacts the pool and gives every
// pool reference of the model its new index (a reference to a removed text becomes 0).
void remove_pool_texts(const std::vector<int> &indexes);

// Visits every 1-byte pool reference of the model (runs through their first index) and the
// host-name server words of network directions.
void for_each_pool_ref(const std::function<void(uint8_t &)> &visit,
                       const std::function<void(uint32_t &)> &visit_server);
