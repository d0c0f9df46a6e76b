// The multi-number switch of a recipient.
#include "editor/multinumber.h"

#include <cstdio>
#include <cstring>

#include "editor/forms.h"

int multinumber_bad_partition(partition_set parts) {
    const GeneralSettings &g = general_settings;
    // The check is made only with a hexadecimal device number. Partition 1 is never checked, since
    // its number equals the device number itself.
    if (!(g.flags_c & FC_HEX_ID)) return 0;
    for (int n = 2; n <= PARTITIONS; n++) {
        if (!(parts >> (n - 1) & 1)) continue;
        char number[16];
        // For example, with id 0x1230, partition 11 gives 0x123A, which holds 'A', so 11 is
        // returned.
        snprintf(number, sizeof number, "%04X", (unsigned)(g.id + n - 1) & 0xFFFF);
        if (strchr(number, 'A')) return n;
    }
    return 0;
}

int store_multinumber(int r, bool on, partition_set parts) {
    // A recipient outside 1..RECIPIENTS answers 1 and stores nothing.
    if (r < 1 || r > RECIPIENTS) return 1;
    uint8_t &mask = general_settings.multipanel;
    uint8_t bit = (uint8_t)(1u << (r - 1));
    if (on) {
        if (int n = multinumber_bad_partition(parts)) {
            char line[64];
            snprintf(line, sizeof line, "Мультиномер раздела %d нарушает", n);
            return error_box({line, "правила нумерации Ademco (содержит A)"});
        }
        // For recipient 2, bit 0x02 and the top bit 0x80 are set.
        mask = (uint8_t)(mask | bit | 0x80);
    } else {
        mask = (uint8_t)(mask & ~bit);
        // Once no recipient bit is left, the top bit is cleared too.
        if (mask == 0x80) mask = 0;
    }
    return 0;
}
