#pragma once
// The record types of the descriptor tables (the names and properties of loop, tamper, output,
// protocol and message types of the standard settings file) and the tables as one record,
// part of the configuration (model/config.h). The lookups are in model/descriptors.h.
#include <cstdint>
#include <string>
#include <vector>

#include "model/csarray.h"

constexpr int TYPE_RECORDS = 40;  // output and tamper type records 0..39
constexpr int DESC_MAX_ID = 1023; // the highest number a plain name table takes
constexpr int MSG_GROUPS = 20;    // message groups 0..19
constexpr int MSG_MEMBERS = 128;  // messages 0..127 can belong to groups
constexpr int OUTPUT_BASE_MAX = 14;
constexpr int X10_TYPES = 32;
constexpr int X10_VALUES = 2;
constexpr int X10_MODES = 4;
constexpr uint8_t UNDEFINED_BASE = 255;

// Output type (`relay-types-desc`).
struct OutputType {
    uint8_t base_type = UNDEFINED_BASE; // 0..14
    uint8_t mandatory = 0;              // MAND_*: the default program is used when none is given
    uint8_t permanent = 0;              // jjflags bits OR-ed in when a default program is taken
    std::string on, off, alarm;         // default programs ("" = none)

    bool operator==(const OutputType &) const = default;
};
constexpr uint8_t MAND_ON = 1, MAND_ALARM = 2, MAND_OFF = 4;

// Tamper type (`dpins-types-desc`).
struct TamperType {
    uint8_t base_type = UNDEFINED_BASE; // one of 0, 1, 3, 4, 5, 6, 7, 8, 9, 14
    uint8_t flags = 0;                  // TT_*
    uint32_t param = 0;

    bool operator==(const TamperType &) const = default;
};
constexpr uint8_t TT_SHORT = 2, TT_PARAM = 4;
// True for the base types a tamper type may have.
bool tamper_base_allowed(int base);

// X10 module type (`x10-types`), zeroed at reset.
struct X10Value {
    uint8_t def, low, high;
    uint8_t parm_data;
    uint8_t parm_modes; // bits 0..3: which mode texts exist
    uint8_t defmode;
    uint8_t noedit;
    char text[32];
    char parm_text[32];
    char mode_text[X10_MODES][64];

    bool operator==(const X10Value &) const = default;
};
struct X10Type {
    char description[80];
    char def[16];
    uint8_t id;
    uint8_t mode; // 1 "S" with ctlnum, 128 "A", 0 none
    uint8_t ctlnum;
    uint8_t values; // bit v = value v described
    X10Value value[X10_VALUES];

    bool operator==(const X10Type &) const = default;
};

// Message filter template (`msg-template`).
struct MsgTemplate {
    std::string name;
    std::string description;
    bool has_description = false;
    uint32_t mask = 0;

    bool operator==(const MsgTemplate &) const = default;
};

// The descriptor tables of the standard settings file, emptied by clearVars().
struct DescriptorTables {
    CSArray loop_types, loop_types_short; // 0..15
    CSArray class_types;                  // by subtype
    CSArray dpins_types;                  // 0..39
    TamperType tamper_type_table[TYPE_RECORDS];
    CSArray relay_types; // 0..39
    OutputType output_type_table[TYPE_RECORDS];
    CSArray proto_types, proto_types_short; // 0..14
    CSArray sms_codes;                      // 0..3
    CSArray gsm_switch_texts;
    CSArray sreg_texts; // 0..27
    CSArray boot_mode_texts;
    CSArray fire_reset_texts;
    CSArray msg_group_names; // 0..19
    CSArray msg_names;       // by message number
    uint8_t msg_group_members[MSG_GROUPS][MSG_MEMBERS / 8]{};
    CSArray recpt_variant_seq, recpt_variant_desc;                     // parallel, file order
    CSArray provider_name, provider_apn, provider_user, provider_pass; // parallel, file order
    X10Type x10_type_table[X10_TYPES]{}; // x10_known_types (config.h) tells which exist
    std::vector<MsgTemplate> msg_templates;

    bool operator==(const DescriptorTables &) const = default;
};
