/*
 * Gives range-checked access to the descriptor tables of the current configuration. Read lookups
 * return nullptr for a number out of range or a record not yet defined: base_type still 255, or an
 * X10 type whose bit in x10_known_types is clear. The slot functions return any in-range record so
 * the reader can fill it in, and an X10 type becomes visible only after mark_x10_type_known. Group
 * membership is a bitset of 16 bytes per group. Templates are replaced in place by name or
 * appended.
 */
#include "model/descriptors.h"

#include <cstring>
#include <new>

#include "model/config.h"

bool tamper_base_allowed(int base) {
    switch (base) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 14:
        return true;
    default:
        return false;
    }
}

const char *desc_name(const CSArray &table, long number) {
    if (number < 0 || number >= table.count()) return nullptr;
    return table.get0((int)number);
}

int desc_set(CSArray &table, long number, std::string_view name, long max_id) {
    // Both caps apply, so a max_id of 2000 still stops at 1023.
    if (number < 0 || number > max_id || number > DESC_MAX_ID) return 1;
    return table.set((int)number, name);
}

const OutputType *output_type(long number) {
    if (number < 0 || number >= TYPE_RECORDS) return nullptr;
    const OutputType &t = output_type_table[number];
    // Records start with base_type 255, so a record that was never described reads as undefined.
    return t.base_type == UNDEFINED_BASE ? nullptr : &t;
}

const TamperType *tamper_type(long number) {
    if (number < 0 || number >= TYPE_RECORDS) return nullptr;
    const TamperType &t = tamper_type_table[number];
    return t.base_type == UNDEFINED_BASE ? nullptr : &t;
}

bool output_type_valid(long number) {
    return output_type(number) != nullptr;
}
bool tamper_type_valid(long number) {
    return tamper_type(number) != nullptr;
}

OutputType *output_type_slot(long number) {
    return number >= 0 && number < TYPE_RECORDS ? &output_type_table[number] : nullptr;
}

TamperType *tamper_type_slot(long number) {
    return number >= 0 && number < TYPE_RECORDS ? &tamper_type_table[number] : nullptr;
}

int msg_group_add(long group, long message) {
    if (group < 0 || group >= MSG_GROUPS || message < 0 || message >= MSG_MEMBERS) return 1;
    // Example: message 13 sets bit 5 of byte 1 of the group's row.
    msg_group_members[group][message / 8] |= (uint8_t)(1u << (message % 8));
    return 0;
}

bool msg_in_group(long group, long message) {
    if (group < 0 || group >= MSG_GROUPS || message < 0 || message >= MSG_MEMBERS) return false;
    return msg_group_members[group][message / 8] >> (message % 8) & 1;
}

const X10Type *x10_type(long t) {
    // The range test comes first, so the shift is never by 32 or more.
    if (t < 0 || t >= X10_TYPES || !(x10_known_types >> t & 1)) return nullptr;
    return &x10_type_table[t];
}

X10Type *x10_type_slot(long t) {
    return t >= 0 && t < X10_TYPES ? &x10_type_table[t] : nullptr;
}

void mark_x10_type_known(long t) {
    if (t >= 0 && t < X10_TYPES) x10_known_types |= 1u << t;
}

const MsgTemplate *template_find(std::string_view name) {
    for (auto &t : msg_templates)
        if (t.name == name) return &t;
    return nullptr;
}

int template_put(std::string_view name, const std::string *description, uint32_t mask) {
    // The record is built in full before the table is touched, so a failed copy leaves the table
    // unchanged.
    MsgTemplate t;
    try {
        t.name = std::string(name);
    } catch (const std::bad_alloc &) {
        return TEMPLATE_NO_NAME;
    }
    try {
        if (description) t.description = *description;
    } catch (const std::bad_alloc &) {
        return TEMPLATE_NO_DESCRIPTION;
    }
    t.has_description = description != nullptr;
    t.mask = mask;
    // A name already present keeps its position, and the size limit is not checked for it.
    for (size_t i = 0; i < msg_templates.size(); i++) {
        if (msg_templates[i].name == name) {
            msg_templates[i] = std::move(t);
            return (int)i;
        }
    }
    if ((int)msg_templates.size() >= MSG_TEMPLATES_MAX) return TEMPLATE_TABLE_FULL;
    try {
        if (msg_templates.size() == msg_templates.capacity())
            msg_templates.reserve(msg_templates.size() + 5); // the table grows 5 at a time
        msg_templates.push_back(std::move(t));
    } catch (const std::bad_alloc &) {
        return TEMPLATE_NO_MEMORY;
    }
    return (int)msg_templates.size() - 1;
}
