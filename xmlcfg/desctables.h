#pragma once
// The plain descriptor tables of the standard settings file, listed once for the reader and the
// writer, in the order in which the writer puts them into a file.
#include "model/descriptors.h"

enum class DescKind { Plain, Short, Relay, Tamper };

struct DescTable {
    const char *element;
    CSArray *names;
    CSArray *shorts; // the short names of the same codes, or nullptr
    DescKind kind;
};

inline const DescTable desc_tables[] = {
    {"relay-types-desc", &relay_types, nullptr, DescKind::Relay},
    {"loop-types-desc", &loop_types, &loop_types_short, DescKind::Short},
    {"classtypes-desc", &class_types, nullptr, DescKind::Plain},
    {"dpins-types-desc", &dpins_types, nullptr, DescKind::Tamper},
    {"proto-types-desc", &proto_types, &proto_types_short, DescKind::Short},
    {"sms-codes-desc", &sms_codes, nullptr, DescKind::Plain},
    {"gsm-switch-desc", &gsm_switch_texts, nullptr, DescKind::Plain},
    {"sreg-desc", &sreg_texts, nullptr, DescKind::Plain},
    {"boot-mode-desc", &boot_mode_texts, nullptr, DescKind::Plain},
    {"fire-reset-desc", &fire_reset_texts, nullptr, DescKind::Plain},
};
