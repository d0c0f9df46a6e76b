// The model snapshot: every part of the model comes back as it was.
#include "model/snapshot.h"

#include <gtest/gtest.h>

#include <cstring>

#include "log_capture.h"
#include "model_fingerprint.h"

namespace {

// Gives every part of the model values that depend on seed (1..100).
template <class T>
void scramble(T &part, int seed) {
    // The CSArray is cleared and given one entry at slot seed % 3, so seeds 1 and 2 put different
    // texts in different slots.
    if constexpr (std::is_same_v<T, CSArray>) {
        part.clear();
        part.set(seed % 3, "text " + std::to_string(seed));
    } else if constexpr (std::is_same_v<T, std::string>) {
        part = "text " + std::to_string(seed);
    } else if constexpr (std::is_same_v<T, bool>) {
        // Seed 1 gives true and seed 2 gives false, so two neighbouring seeds always differ.
        part = seed % 2;
    } else if constexpr (std::is_array_v<T> && !std::is_trivially_copyable_v<T>) {
        // Arrays whose elements are not trivially copyable, such as arrays of CSArray, are
        // scrambled element by element.
        for (auto &x : part)
            scramble(x, seed);
    } else {
        static_assert(std::is_trivially_copyable_v<T>);
        // Every byte gets the low byte of seed: seed 1 fills the part with 0x01 and seed 2 with
        // 0x02, so every seed from 1 to 100 gives a distinct fill.
        memset(static_cast<void *>(&part), seed, sizeof part);
    }
}

void scramble_model(int seed) {
    scramble(general_settings, seed);
    scramble(loop_table, seed);
    scramble(packed_loops, seed);
    scramble(dpin, seed);
    scramble(keys, seed);
    scramble(x10dev, seed);
    scramble(keyboard, seed);
    scramble(sregs, seed);
    scramble(ds1820, seed);
    scramble(ds1820_minus, seed);
    scramble(recpt, seed);
    scramble(log_channel, seed);
    scramble(panic_zones, seed);
    scramble(group_kind, seed);
    scramble(expander_kinds, seed);
    scramble(x10_used_units, seed);
    scramble(x10_known_types, seed);
    scramble(x10_count, seed);
    scramble(special_phones, seed);
    scramble(special_phone_count, seed);
    // This list has to name the same CSArrays as model_parts; a part left out keeps the same bytes
    // for both seeds and fails the EXPECT_NE in the test.
    for (CSArray *a :
         {&string_pool,       &key_names,           &loop_descriptions,  &group_descriptions,
          &dpin_descriptions, &output_descriptions, &recpt_descriptions, &x10_descriptions,
          &big_description,   &ctlphones,           &tap_phones,         &ecfg_server_texts,
          &loop_types,        &loop_types_short,    &class_types,        &dpins_types,
          &relay_types,       &proto_types,         &proto_types_short,  &sms_codes,
          &gsm_switch_texts,  &sreg_texts,          &boot_mode_texts,    &fire_reset_texts,
          &msg_group_names,   &msg_names,           &recpt_variant_seq,  &recpt_variant_desc,
          &provider_name,     &provider_apn,        &provider_user,      &provider_pass})
        scramble(*a, seed);
    scramble(phone_lists, seed);
    scramble(server_lists, seed);
    scramble(ecfg_server_present, seed);
    for (int *v : {&config_state, &last_load_result, &max_css_per_panel, &heap_size_corrector,
                   &multipanel_mode})
        scramble(*v, seed);
    for (bool *v : {&hidekeys, &kazakh_style, &reduce_xml_cfg, &default_autorestore_on})
        scramble(*v, seed);
    for (std::string *v : {&config_file_name, &config_description, &resistance_name, &voltage_name})
        scramble(*v, seed);
    for (auto &a : apn_sets)
        scramble(a.name, seed), scramble(a.user, seed + 1), scramble(a.pass, seed + 2);
    for (auto &t : tamper_type_table)
        t.base_type = t.flags = (uint8_t)seed, t.param = (uint32_t)seed;
    for (auto &o : output_type_table) {
        o.base_type = o.mandatory = o.permanent = (uint8_t)seed;
        scramble(o.on, seed), scramble(o.off, seed + 1), scramble(o.alarm, seed + 2);
    }
    scramble(msg_group_members, seed);
    scramble(x10_type_table, seed);
    // The size is seed % 3 + 1, so seed 1 gives 2 templates and seed 2 gives 3, and this part
    // differs in length as well as in content.
    msg_templates.assign((size_t)seed % 3 + 1,
                         MsgTemplate{"t" + std::to_string(seed), "d", true, (uint32_t)seed});
}

// A snapshot taken of one model brings back every part of it over another model, and again
// after a clearVars.
TEST(ModelSnapshot, EveryPartComesBack) {
    capture_reset();
    // clean holds the model as it was before the test scrambled it, and it is restored at the end.
    const ModelSnapshot clean = model_snapshot();
    scramble_model(1);
    const ModelParts kept = model_parts();
    ModelSnapshot snapshot = model_snapshot();

    scramble_model(2);
    ModelParts other = model_parts();
    // The second model differs in every part, so that each part's return is seen.
    for (size_t i = 0; i < kept.size(); i++)
        EXPECT_NE(kept[i].second, other[i].second) << kept[i].first;

    model_restore(snapshot);
    EXPECT_EQ(changed_parts(kept, model_parts()), std::vector<std::string>{});

    // Restoring onto a model just cleared by clearVars has to give the same parts as restoring
    // over a scrambled one.
    ASSERT_EQ(clearVars(), 0);
    model_restore(snapshot);
    EXPECT_EQ(changed_parts(kept, model_parts()), std::vector<std::string>{});

    model_restore(clean); // nothing of the scrambled model is left for other tests
}

} // namespace
