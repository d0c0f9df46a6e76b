#pragma once
// Descriptor tables: the names and properties of loop, tamper, output, protocol and message
// types, read from the standard settings file "k480std4.xml" and emptied by clearVars().
//
// Name tables are CSArray lists indexed by the type number (an empty slot = undefined).
// Every number coming from outside goes through the setters and lookups here, which check
// it against the table's range before it indexes anything.
#include <cstdint>
#include <string>
#include <string_view>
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
};
constexpr uint8_t MAND_ON = 1, MAND_ALARM = 2, MAND_OFF = 4;

// Tamper type (`dpins-types-desc`).
struct TamperType {
    uint8_t base_type = UNDEFINED_BASE; // one of 0, 1, 3, 4, 5, 6, 7, 8, 9, 14
    uint8_t flags = 0;                  // TT_*
    uint32_t param = 0;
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
};
struct X10Type {
    char description[80];
    char def[16];
    uint8_t id;
    uint8_t mode; // 1 "S" with ctlnum, 128 "A", 0 none
    uint8_t ctlnum;
    uint8_t values; // bit v = value v described
    X10Value value[X10_VALUES];
};

// Message filter template (`msg-template`).
struct MsgTemplate {
    std::string name;
    std::string description;
    bool has_description = false;
    uint32_t mask = 0;
};

// The tables.
extern CSArray loop_types, loop_types_short; // 0..15
extern CSArray class_types;                  // by subtype
extern CSArray dpins_types;                  // 0..39
extern TamperType tamper_type_table[TYPE_RECORDS];
extern CSArray relay_types; // 0..39
extern OutputType output_type_table[TYPE_RECORDS];
extern CSArray proto_types, proto_types_short; // 0..14
extern CSArray sms_codes;                      // 0..3
extern CSArray gsm_switch_texts;
extern CSArray sreg_texts; // 0..27
extern CSArray boot_mode_texts;
extern CSArray fire_reset_texts;
extern CSArray msg_group_names; // 0..19
extern CSArray msg_names;       // by message number
extern uint8_t msg_group_members[MSG_GROUPS][MSG_MEMBERS / 8];
extern CSArray recpt_variant_seq, recpt_variant_desc;                     // parallel, file order
extern CSArray provider_name, provider_apn, provider_user, provider_pass; // parallel, file order
extern X10Type x10_type_table[X10_TYPES]; // x10_known_types (config.h) tells which exist
extern std::vector<MsgTemplate> msg_templates;

// Empties every descriptor table (part of clearVars).
void clear_descriptors();

// Name lookup: the name of a number, or nullptr when it is negative, out of the table or
// undefined.
const char *desc_name(const CSArray &table, long number);
// Sets the name of a number. Returns 0, or 1 when the number is negative or above max_id
// (nothing is stored).
int desc_set(CSArray &table, long number, std::string_view name, long max_id = DESC_MAX_ID);

// Output / tamper types: the record, or nullptr when the number is not 0..39 or undefined.
const OutputType *output_type(long number);
const TamperType *tamper_type(long number);
bool output_type_valid(long number);
bool tamper_type_valid(long number);
// The writable record for the reader (nullptr when the number is not 0..39).
OutputType *output_type_slot(long number);
TamperType *tamper_type_slot(long number);

// Message groups: membership of message m (0..127) in group g (0..19); out-of-range
// numbers are never members and are not stored (add returns 1).
int msg_group_add(long group, long message);
bool msg_in_group(long group, long message);

// X10 types: the record when type t (0..31) is known, else nullptr.
const X10Type *x10_type(long t);
// The writable record (nullptr when t is not 0..31); mark_x10_type_known sets its bit.
X10Type *x10_type_slot(long t);
void mark_x10_type_known(long t);

// Templates: the template of a name (exact comparison) or nullptr.
const MsgTemplate *template_find(std::string_view name);
// Adds a template, or replaces the one of the same name. Returns its position, or
// TEMPLATE_TABLE_FULL when a new one does not fit the table (MSG_TEMPLATES_MAX, the most the
// recipient editor's pick list offers), TEMPLATE_NO_MEMORY when the table cannot grow,
// TEMPLATE_NO_NAME / TEMPLATE_NO_DESCRIPTION when its texts cannot be stored; the table is
// then unchanged.
constexpr int MSG_TEMPLATES_MAX = 32;
constexpr int TEMPLATE_TABLE_FULL = -1, TEMPLATE_NO_NAME = -2, TEMPLATE_NO_DESCRIPTION = -3,
              TEMPLATE_NO_MEMORY = -4;
int template_put(std::string_view name, const std::string *description, uint32_t mask);
