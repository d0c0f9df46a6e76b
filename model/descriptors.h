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

#include "model/config.h"
#include "model/descriptor_types.h"

// The tables: names for the parts of the current configuration's descriptor tables.
inline DescriptorTables &descriptor_tables = current_config.descriptors;
inline CSArray &loop_types = descriptor_tables.loop_types;
inline CSArray &loop_types_short = descriptor_tables.loop_types_short;
inline CSArray &class_types = descriptor_tables.class_types;
inline CSArray &dpins_types = descriptor_tables.dpins_types;
inline TamperType (&tamper_type_table)[TYPE_RECORDS] = descriptor_tables.tamper_type_table;
inline CSArray &relay_types = descriptor_tables.relay_types;
inline OutputType (&output_type_table)[TYPE_RECORDS] = descriptor_tables.output_type_table;
inline CSArray &proto_types = descriptor_tables.proto_types;
inline CSArray &proto_types_short = descriptor_tables.proto_types_short;
inline CSArray &sms_codes = descriptor_tables.sms_codes;
inline CSArray &gsm_switch_texts = descriptor_tables.gsm_switch_texts;
inline CSArray &sreg_texts = descriptor_tables.sreg_texts;
inline CSArray &boot_mode_texts = descriptor_tables.boot_mode_texts;
inline CSArray &fire_reset_texts = descriptor_tables.fire_reset_texts;
inline CSArray &msg_group_names = descriptor_tables.msg_group_names;
inline CSArray &msg_names = descriptor_tables.msg_names;
inline uint8_t (&msg_group_members)[MSG_GROUPS][MSG_MEMBERS / 8] =
    descriptor_tables.msg_group_members;
inline CSArray &recpt_variant_seq = descriptor_tables.recpt_variant_seq;
inline CSArray &recpt_variant_desc = descriptor_tables.recpt_variant_desc;
inline CSArray &provider_name = descriptor_tables.provider_name;
inline CSArray &provider_apn = descriptor_tables.provider_apn;
inline CSArray &provider_user = descriptor_tables.provider_user;
inline CSArray &provider_pass = descriptor_tables.provider_pass;
inline X10Type (&x10_type_table)[X10_TYPES] = descriptor_tables.x10_type_table;
inline std::vector<MsgTemplate> &msg_templates = descriptor_tables.msg_templates;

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
