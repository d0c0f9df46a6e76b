/*
 * Takes a snapshot of the configuration model by calling keep once for each global part, which
 * copies that part into shared storage and appends a closure that later writes the copy back
 * through a reference to the same global. model_restore runs those closures in the order the parts
 * were kept, and because each closure only reads its copy, a snapshot may be restored more than
 * once.
 */
#include "model/snapshot.h"

#include <memory>
#include <type_traits>

#include "model/config.h"
#include "model/descriptors.h"

namespace {

// Assignment that also walks arrays (of arrays) element by element.
template <class T>
void assign(T &to, const T &from) {
    // Built-in arrays cannot be assigned with =, so each element, down through nested arrays, is
    // assigned on its own; other types use their own operator=.
    if constexpr (std::is_array_v<T>) {
        for (size_t i = 0; i < std::extent_v<T>; i++)
            assign(to[i], from[i]);
    } else {
        to = from;
    }
}

// Wrapping the value in a struct lets make_shared create any T, plain arrays included, as a single
// object.
template <class T>
struct Kept {
    T value;
};

// Copies part now and adds the step that puts the copy back.
template <class T>
void keep(ModelSnapshot &s, T &part) {
    auto copy = std::make_shared<Kept<T>>();
    assign(copy->value, part);
    // The closure holds the global by reference and the copy by shared_ptr, so copies of a
    // ModelSnapshot share one stored copy and the snapshot stays valid after restoring.
    s.restore_steps.push_back([&part, copy] { assign(part, copy->value); });
}

} // namespace

ModelSnapshot model_snapshot() {
    ModelSnapshot s;
    // Records and tables (the outputs live inside the general settings).
    keep(s, general_settings);
    keep(s, loop_table);
    keep(s, packed_loops);
    keep(s, dpin);
    keep(s, keys);
    keep(s, x10dev);
    keep(s, keyboard);
    keep(s, sregs);
    keep(s, ds1820);
    keep(s, ds1820_minus);
    keep(s, recpt);
    keep(s, log_channel);
    keep(s, panic_zones);
    keep(s, apn_sets);
    keep(s, group_kind);
    keep(s, expander_kinds);
    keep(s, x10_used_units);
    keep(s, x10_known_types);
    keep(s, x10_count);
    keep(s, special_phones);
    keep(s, special_phone_count);
    // Text lists.
    keep(s, string_pool);
    keep(s, key_names);
    keep(s, loop_descriptions);
    keep(s, group_descriptions);
    keep(s, dpin_descriptions);
    keep(s, output_descriptions);
    keep(s, recpt_descriptions);
    keep(s, x10_descriptions);
    keep(s, big_description);
    keep(s, phone_lists);
    keep(s, server_lists);
    keep(s, ctlphones);
    keep(s, tap_phones);
    keep(s, ecfg_server_texts);
    keep(s, ecfg_server_present);
    // Configuration-wide values.
    keep(s, config_state);
    keep(s, config_file_name);
    keep(s, last_load_result);
    keep(s, max_css_per_panel);
    keep(s, heap_size_corrector);
    keep(s, hidekeys);
    keep(s, kazakh_style);
    keep(s, reduce_xml_cfg);
    keep(s, default_autorestore_on);
    keep(s, multipanel_mode);
    keep(s, config_description);
    keep(s, resistance_name);
    keep(s, voltage_name);
    // Descriptor tables of the standard settings file.
    keep(s, loop_types);
    keep(s, loop_types_short);
    keep(s, class_types);
    keep(s, dpins_types);
    keep(s, tamper_type_table);
    keep(s, relay_types);
    keep(s, output_type_table);
    keep(s, proto_types);
    keep(s, proto_types_short);
    keep(s, sms_codes);
    keep(s, gsm_switch_texts);
    keep(s, sreg_texts);
    keep(s, boot_mode_texts);
    keep(s, fire_reset_texts);
    keep(s, msg_group_names);
    keep(s, msg_names);
    keep(s, msg_group_members);
    keep(s, recpt_variant_seq);
    keep(s, recpt_variant_desc);
    keep(s, provider_name);
    keep(s, provider_apn);
    keep(s, provider_user);
    keep(s, provider_pass);
    keep(s, x10_type_table);
    keep(s, msg_templates);
    return s;
}

void model_restore(const ModelSnapshot &snapshot) {
    for (const auto &step : snapshot.restore_steps)
        step();
}
