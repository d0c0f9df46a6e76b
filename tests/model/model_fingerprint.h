/*
 * Turns each global part of the configuration model into a named byte string, so that two calls of
 * model_parts can be compared with changed_parts to see which parts differ. Trivially copyable
 * records and tables go in as their raw bytes through raw, std::string values are length-prefixed
 * by text, and each CSArray records its count and every entry, while arrays of CSArray are walked
 * by lists. The four tables apn_sets, tamper_type_table, output_type_table and msg_templates are
 * appended field by field after the main list. The order of parts is fixed, and changed_parts
 * pairs parts by position, so both fingerprints must come from model_parts.
 */
#pragma once
// The whole configuration model as named byte strings, listed here from the model's headers
// independently of the snapshot code, so that tests can tell which part of the model changed.
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/config.h"
#include "model/descriptors.h"

namespace fingerprint {

// The bytes of a record or table without texts.
template <class T>
std::string raw(const T &value) {
    // Keeps out types that are not trivially copyable, such as std::string, whose object bytes do
    // not hold the text itself.
    static_assert(std::is_trivially_copyable_v<T>);
    // Padding bytes inside the record are part of the result, so two records equal field by field
    // can still give different strings.
    return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

inline std::string text(const std::string &s) {
    // The length prefix keeps concatenated texts apart: "ab" then "c" gives "2:ab;1:c;" while "a"
    // then "bc" gives "1:a;2:bc;".
    return std::to_string(s.size()) + ":" + s + ";";
}

inline std::string list(const CSArray &a) {
    // Each index below count is read with get0, and a falsy result is written as "-;", which
    // differs from an empty text "0:;".
    std::string s = std::to_string(a.count()) + "[";
    for (int i = 0; i < a.count(); i++)
        s += a.get0(i) ? text(a.get0(i)) : "-;";
    return s + "]";
}

template <class T, size_t N>
std::string lists(const T (&a)[N]) {
    std::string s;
    for (auto &x : a) {
        // For an array of arrays the outer call recurses into each row and the innermost level
        // lists each CSArray, so any nesting depth ends in list.
        if constexpr (std::is_same_v<T, CSArray>)
            s += list(x);
        else
            s += lists(x);
    }
    return s;
}

} // namespace fingerprint

using ModelParts = std::vector<std::pair<std::string, std::string>>;

// Every part of the model, by name.
inline ModelParts model_parts() {
    using namespace fingerprint;
    // The position of each entry here is what changed_parts compares by, so two fingerprints stay
    // comparable only while this order stays the same.
    ModelParts p = {
        {"general_settings", raw(general_settings)},
        {"loop_table", raw(loop_table)},
        {"packed_loops", raw(packed_loops)},
        {"dpin", raw(dpin)},
        {"keys", raw(keys)},
        {"x10dev", raw(x10dev)},
        {"keyboard", raw(keyboard)},
        {"sregs", raw(sregs)},
        {"ds1820", raw(ds1820)},
        {"ds1820_minus", raw(ds1820_minus)},
        {"recpt", raw(recpt)},
        {"log_channel", raw(log_channel)},
        {"panic_zones", raw(panic_zones)},
        {"group_kind", raw(group_kind)},
        {"expander_kinds", raw(expander_kinds)},
        {"x10_used_units", raw(x10_used_units)},
        {"x10_known_types", raw(x10_known_types)},
        {"x10_count", raw(x10_count)},
        {"special_phones", raw(special_phones)},
        {"special_phone_count", raw(special_phone_count)},
        {"string_pool", list(string_pool)},
        {"key_names", list(key_names)},
        {"loop_descriptions", list(loop_descriptions)},
        {"group_descriptions", list(group_descriptions)},
        {"dpin_descriptions", list(dpin_descriptions)},
        {"output_descriptions", list(output_descriptions)},
        {"recpt_descriptions", list(recpt_descriptions)},
        {"x10_descriptions", list(x10_descriptions)},
        {"big_description", list(big_description)},
        {"phone_lists", lists(phone_lists)},
        {"server_lists", lists(server_lists)},
        {"ctlphones", list(ctlphones)},
        {"tap_phones", list(tap_phones)},
        {"ecfg_server_texts", list(ecfg_server_texts)},
        {"ecfg_server_present", raw(ecfg_server_present)},
        {"config_state", raw(config_state)},
        {"config_file_name", text(config_file_name)},
        {"last_load_result", raw(last_load_result)},
        {"max_css_per_panel", raw(max_css_per_panel)},
        {"heap_size_corrector", raw(heap_size_corrector)},
        {"hidekeys", raw(hidekeys)},
        {"kazakh_style", raw(kazakh_style)},
        {"reduce_xml_cfg", raw(reduce_xml_cfg)},
        {"default_autorestore_on", raw(default_autorestore_on)},
        {"multipanel_mode", raw(multipanel_mode)},
        {"config_description", text(config_description)},
        {"resistance_name", text(resistance_name)},
        {"voltage_name", text(voltage_name)},
        {"loop_types", list(loop_types)},
        {"loop_types_short", list(loop_types_short)},
        {"class_types", list(class_types)},
        {"dpins_types", list(dpins_types)},
        {"relay_types", list(relay_types)},
        {"proto_types", list(proto_types)},
        {"proto_types_short", list(proto_types_short)},
        {"sms_codes", list(sms_codes)},
        {"gsm_switch_texts", list(gsm_switch_texts)},
        {"sreg_texts", list(sreg_texts)},
        {"boot_mode_texts", list(boot_mode_texts)},
        {"fire_reset_texts", list(fire_reset_texts)},
        {"msg_group_names", list(msg_group_names)},
        {"msg_names", list(msg_names)},
        {"msg_group_members", raw(msg_group_members)},
        {"recpt_variant_seq", list(recpt_variant_seq)},
        {"recpt_variant_desc", list(recpt_variant_desc)},
        {"provider_name", list(provider_name)},
        {"provider_apn", list(provider_apn)},
        {"provider_user", list(provider_user)},
        {"provider_pass", list(provider_pass)},
        {"x10_type_table", raw(x10_type_table)},
    };
    // One buffer is reused for the four field-by-field tables, and it is cleared before each next
    // table so that no table's bytes leak into the next part.
    std::string s;
    for (auto &a : apn_sets)
        s += text(a.name) + text(a.user) + text(a.pass);
    p.push_back({"apn_sets", s});
    s.clear();
    for (auto &t : tamper_type_table)
        s += raw(t.base_type) + raw(t.flags) + raw(t.param);
    p.push_back({"tamper_type_table", s});
    s.clear();
    for (auto &o : output_type_table)
        s += raw(o.base_type) + raw(o.mandatory) + raw(o.permanent) + text(o.on) + text(o.off) +
             text(o.alarm);
    p.push_back({"output_type_table", s});
    s.clear();
    for (auto &t : msg_templates)
        s += text(t.name) + text(t.description) + raw(t.has_description) + raw(t.mask);
    p.push_back({"msg_templates", s});
    return p;
}

// The names of the parts that differ between two fingerprints.
inline std::vector<std::string> changed_parts(const ModelParts &before, const ModelParts &after) {
    std::vector<std::string> out;
    // Parts are paired by index up to the shorter list, so extra parts at the end of either list
    // are ignored, and the reported name is taken from before.
    for (size_t i = 0; i < before.size() && i < after.size(); i++)
        if (before[i].second != after[i].second) out.push_back(before[i].first);
    return out;
}
