/*
 * Checks that clearVars puts every part of the model back to its reset values and returns 1 when
 * the error log can't be opened. It also covers the small lookup and range helpers of the model
 * and the descriptor tables. Each test that needs a known model calls capture_reset and then
 * clearVars first, because the model is global state shared by all tests. Tests that change shared
 * settings, such as options.noinvite, default_password or the standard S-registers, put them back
 * at their end so that later tests see the usual values.
 */
#include "model/config.h"

#include <gtest/gtest.h>

#include <cstring>

#include "log_capture.h"
#include "model/descriptors.h"
#include "base/options.h"

namespace {

// Dirties a good part of the model so that a reset has something to undo.
void dirty_model() {
    // Every byte of the settings becomes 0x5A, so each default checked below must have been
    // written by clearVars itself.
    memset(&general_settings, 0x5A, sizeof general_settings);
    for (auto &l : loop_table)
        l.type = 3;
    for (auto &t : dpin)
        t.base_type = 1;
    keys[5].code = 0x12345;
    recpt[2].id = 3;
    log_channel[4].recipient = 3;
    ds1820.lowalarm = -40;
    x10dev[0].type = 2;
    x10_count = 1;
    x10_known_types = 7;
    string_pool.add("phone");
    key_names.add("Иванов");
    phone_lists[3][1].add("123");
    ctlphones.add("456");
    loop_descriptions.set(12, "Склад");
    relay_types.set(5, "Сирена");
    output_type_table[5].base_type = 2;
    output_type_table[5].on = "R3(+2-2)";
    // A stored template, so the empty msg_templates after the reset shows the list was cleared.
    template_put("fire", nullptr, 0x10);
    sregs[1][18] = 999;
    special_phone_count = 2;
    config_state = 5;
    hidekeys = true;
    apn_sets[1].name = "internet";
    config_description = "Офис";
    big_description.add("Типовой проект: склад");
}

} // namespace

TEST(ClearVars, ResetsTheWholeModel) {
    capture_reset();
    // The error log points at the test folder and noinvite is off, so clearVars opens it and
    // returns 0.
    options.noinvite = false;
    error_log_fails(false);
    dirty_model();
    ASSERT_EQ(clearVars(), 0);
    const GeneralSettings &g = general_settings;
    EXPECT_STREQ(g.passw, "70968");
    EXPECT_EQ(g.version, 404);
    EXPECT_EQ(g.flags_c, FC_PROTECT);
    EXPECT_EQ(g.udp_period, 30);
    EXPECT_EQ(g.cfm_tiot, 10);
    EXPECT_EQ(g.tcp_hold_time, 1000);
    EXPECT_EQ(g.udp_retryes, 3);
    EXPECT_EQ(g.x10_house, 'A');
    EXPECT_EQ(g.gsm_switch, 5);
    EXPECT_EQ(g.min_active_settle_time, 120);
    EXPECT_EQ(g.min_settle_time, 1800);
    EXPECT_EQ(g.max_settle_time, 28800);
    EXPECT_EQ(g.port, 24335);
    EXPECT_EQ(g.loop_stabilization, 35);
    EXPECT_EQ(g.free_expander_positions, 0x3F);
    EXPECT_EQ(g.id, 0);
    EXPECT_EQ(g.sound_partition, 0u);
    // Expected values per radio band, indexed 0..5.
    const uint8_t freq[6] = {1, 0, 2, 0, 3, 0}, period[6] = {4, 0, 4, 0, 4, 0};
    for (int b = 0; b < 6; b++) {
        EXPECT_EQ(g.radio[b].freq_id, freq[b]) << b;
        EXPECT_EQ(g.radio[b].radio_period, period[b]) << b;
        EXPECT_EQ(g.radio[b].subtype, 20) << b;
        EXPECT_EQ(g.radio[b].net_id, 0) << b;
    }
    for (auto &l : loop_table)
        EXPECT_EQ(l.type, EMPTY_TYPE);
    for (auto &t : dpin)
        EXPECT_TRUE(t.base_type == EMPTY_TYPE && t.type == EMPTY_TYPE);
    for (auto &o : output_table)
        EXPECT_TRUE(o.base_type == EMPTY_TYPE && o.type == EMPTY_TYPE);
    for (auto &x : x10dev)
        EXPECT_EQ(x.type, EMPTY_TYPE);
    EXPECT_EQ(keys[5].code, 0u);
    EXPECT_EQ(recpt[2].id, 0);
    EXPECT_EQ(log_channel[4].recipient, 0);
    EXPECT_EQ(x10_count, 0);
    EXPECT_EQ(x10_known_types, 0u);
    // After a reset the S-registers equal builtin_sregs byte for byte; the next lines pin a few
    // single entries of that table.
    EXPECT_EQ(memcmp(sregs, builtin_sregs, sizeof sregs), 0);
    EXPECT_EQ(sregs[1][18], 18);
    EXPECT_EQ(sregs[1][23], 10);
    EXPECT_EQ(sregs[0][22], 30000);
    EXPECT_EQ(string_pool.count(), 0);
    EXPECT_EQ(key_names.count(), 0);
    EXPECT_EQ(phone_lists[3][1].count(), 0);
    EXPECT_EQ(ctlphones.count(), 0);
    EXPECT_EQ(loop_descriptions.count(), 0);
    EXPECT_EQ(desc_name(relay_types, 5), nullptr);
    EXPECT_FALSE(output_type_valid(5));
    EXPECT_TRUE(output_type_table[5].on.empty());
    EXPECT_TRUE(msg_templates.empty());
    EXPECT_EQ(special_phone_count, 0);
    // special_phones is filled with 0xFF, not zero, after the reset.
    EXPECT_EQ(special_phones[2][19], 0xFF);
    EXPECT_EQ(config_state, 0);
    EXPECT_FALSE(hidekeys);
    EXPECT_TRUE(apn_sets[1].name.empty());
    EXPECT_TRUE(config_description.empty());
    EXPECT_EQ(big_description.count(), 0); // a typical project's lines end with it
    EXPECT_EQ(ds1820.lowalarm, 4);
    EXPECT_EQ(ds1820.lowlevel, 6);
    EXPECT_EQ(ds1820.highalarm, 30);
    EXPECT_EQ(ds1820.highlevel, 28);
    EXPECT_EQ(ds1820.relay_hyst, 2);
    EXPECT_TRUE(caught_boxes.empty());
}

TEST(ClearVars, ErrorLogFailureIsReportedAndTheModelStaysCleared) {
    capture_reset();
    options.noinvite = false;
    dirty_model();
    // The failing folder is set only after dirty_model, so the open inside clearVars is the one
    // that fails.
    error_log_fails(true);
    EXPECT_EQ(clearVars(), 1);
    // The folder goes back to the working one at once, so tests that run later can open the error
    // log.
    error_log_fails(false);
    ASSERT_EQ(caught_boxes.size(), 1u);
    EXPECT_EQ(
        caught_boxes[0],
        " Серьезная ошибка! |Невозможно сохранить протокол ошибок.|Дальнейшая работа невозможна");
    // The failure is reported with a return of 1 and one box, but the tables, the sensor settings
    // and the pool are reset all the same.
    EXPECT_EQ(loop_table[0].type, EMPTY_TYPE);
    EXPECT_EQ(ds1820.lowalarm, 4);
    EXPECT_EQ(string_pool.count(), 0);
}

TEST(ClearVars, WithNoinviteAnOpenErrorLogIsKept) {
    capture_reset();
    options.noinvite = true;
    error_log_fails(false);
    ASSERT_EQ(clearVars(), 0); // opens the first one
    error_log_fails(true);     // a second open would fail
    // With noinvite and a log already open, clearVars doesn't open it again, so the failing folder
    // has no effect and 0 comes back.
    EXPECT_EQ(clearVars(), 0);
    error_log_fails(false);
    // noinvite is shared by all tests and goes back to off here.
    options.noinvite = false;
}

TEST(ClearVars, StandardSregsAndPasswordSettingBecomeTheResetValues) {
    capture_reset();
    std::string saved = default_password;
    default_password = "123456789"; // longer than the field: cut to 8
    ASSERT_EQ(clearVars(), 0);
    EXPECT_STREQ(general_settings.passw, "12345678");
    sregs[0][3] = 77;
    // keep_standard_sregs makes the current registers the reset values: 77 is set, overwritten
    // with 1, and clearVars brings back 77.
    keep_standard_sregs();
    sregs[0][3] = 1;
    ASSERT_EQ(clearVars(), 0);
    EXPECT_EQ(sregs[0][3], 77);
    // Put the built-in values back for the other tests.
    memcpy(sregs, builtin_sregs, sizeof sregs);
    keep_standard_sregs();
    default_password = saved;
}

TEST(ModelHelpers, SmallTablesAndLookups) {
    EXPECT_EQ(radio_period_code(600), 6);
    EXPECT_EQ(radio_period_code(4), 0);
    EXPECT_EQ(radio_period_code(61), 4);
    EXPECT_STREQ(key_right_text(21), "Снятие под принуждением");
    EXPECT_EQ(key_right_text(1), nullptr);
    EXPECT_EQ(keypad_record(11), 2);
    EXPECT_EQ(keypad_record(10), -1);
    EXPECT_TRUE(is_phone_proto(10) && has_list_b(10) && !is_network_proto(10));
    EXPECT_TRUE(is_network_proto(14) && !is_phone_proto(14));
    EXPECT_FALSE(is_phone_proto(9) || is_network_proto(9) || is_phone_proto(15) ||
                 is_phone_proto(-1));
    LoopRecord l{};
    // The loop mask round-trips through set_loops_on and loops_on.
    l.set_loops_on(0x30201);
    EXPECT_EQ(l.loops_on(), 0x30201u);
    l.set_entry_zones(51, 52);
    EXPECT_EQ(l.e1(), 51);
    EXPECT_EQ(l.e2(), 52);
    // config_changed adds one to config_state each time: 1 becomes 2, then 3.
    config_state = 1;
    config_changed();
    EXPECT_EQ(config_state, 2);
    config_changed();
    EXPECT_EQ(config_state, 3);
}

TEST(ModelHelpers, ExpanderOnAnOddPanelLoopTakesTheNextOne) {
    capture_reset();
    ASSERT_EQ(clearVars(), 0);
    // An address loop on panel loop 3 makes fill_expander_pair fill loop 4 with the same type, id
    // and group 4, the partition one higher (4 -> 5), and its own messages cleared.
    loop_table[3].type = LOOP_TYPE_ADDR;
    loop_table[3].id = 3;
    loop_table[3].partition = 4;
    loop_table[4].own_msg[0] = 9; // whatever was there goes
    EXPECT_EQ(fill_expander_pair(3), 0);
    EXPECT_EQ(loop_table[4].type, LOOP_TYPE_ADDR);
    EXPECT_EQ(loop_table[4].id, 4);
    EXPECT_EQ(loop_table[4].group, 4);
    EXPECT_EQ(loop_table[4].partition, 5);
    EXPECT_EQ(loop_table[4].own_msg[0], 0);
    // Loop 1 is not an address loop, so the pair is refused with 1 and loop 2 is left empty; loops
    // 2 and 69 are refused too.
    loop_table[1].type = 3;
    EXPECT_EQ(fill_expander_pair(1), 1);
    EXPECT_EQ(loop_table[2].type, EMPTY_TYPE);
    loop_table[2].type = LOOP_TYPE_RADIO;
    EXPECT_EQ(fill_expander_pair(2), 1);
    EXPECT_EQ(fill_expander_pair(69), 1);
}

TEST(DescriptorTables, NumbersAreRangeCheckedBeforeTheyIndex) {
    capture_reset();
    ASSERT_EQ(clearVars(), 0);
    EXPECT_EQ(desc_set(loop_types, 3, "Охранный"), 0);
    EXPECT_STREQ(desc_name(loop_types, 3), "Охранный");
    EXPECT_EQ(desc_name(loop_types, 2), nullptr);
    EXPECT_EQ(desc_name(loop_types, -1), nullptr);
    // A number as large as 1L << 40 gets nullptr, not a slot of the cut-down value.
    EXPECT_EQ(desc_name(loop_types, 1L << 40), nullptr);
    EXPECT_EQ(desc_set(loop_types, -1, "x"), 1);
    EXPECT_EQ(desc_set(msg_names, 2000000000L, "x"), 1); // no gigantic table
    // A limit given as the fourth argument refuses 15 even for the protocol table.
    EXPECT_EQ(desc_set(proto_types, 15, "x", PROTOCOLS - 1), 1);
    EXPECT_EQ(output_type_slot(40), nullptr);
    EXPECT_EQ(tamper_type_slot(-1), nullptr);
    // Slot 39 is the highest one output_type_slot returns here; 40 gives nullptr.
    output_type_slot(39)->base_type = 6;
    EXPECT_TRUE(output_type_valid(39));
    EXPECT_FALSE(output_type_valid(38));
    EXPECT_FALSE(tamper_type_valid(40));
    EXPECT_TRUE(tamper_base_allowed(14));
    EXPECT_FALSE(tamper_base_allowed(2));
    // Group 19 with message 127 is accepted, while group 20 and message 128 are refused with 1 and
    // leave nothing set.
    EXPECT_EQ(msg_group_add(19, 127), 0);
    EXPECT_TRUE(msg_in_group(19, 127));
    EXPECT_EQ(msg_group_add(20, 1), 1);
    EXPECT_EQ(msg_group_add(1, 128), 1);
    EXPECT_FALSE(msg_in_group(1, 128));
    EXPECT_EQ(x10_type(3), nullptr);
    // clearVars left x10_known_types at 0; after marking 3 and 32 it is 8, bit 3 alone, so the
    // call with 32 set nothing.
    mark_x10_type_known(3);
    mark_x10_type_known(32);
    EXPECT_NE(x10_type(3), nullptr);
    EXPECT_EQ(x10_known_types, 8u);
    // A second template of the same name replaces the first.
    std::string d = "Пожар";
    // template_put returns the template's index: "fire" is 0, "all" is 1, and "fire" again
    // replaces index 0; template_find tells "Fire" from "fire".
    EXPECT_EQ(template_put("fire", nullptr, 1), 0);
    EXPECT_EQ(template_put("all", &d, 0xFFFF), 1);
    EXPECT_EQ(template_put("fire", &d, 2), 0);
    ASSERT_NE(template_find("fire"), nullptr);
    EXPECT_EQ(template_find("fire")->mask, 2u);
    EXPECT_EQ(template_find("fire")->description, "Пожар");
    EXPECT_EQ(template_find("Fire"), nullptr);
    EXPECT_EQ(msg_templates.size(), 2u);
    // The table takes MSG_TEMPLATES_MAX; a full table still lets a template be replaced.
    for (int i = 2; i < MSG_TEMPLATES_MAX; i++)
        EXPECT_EQ(template_put("t" + std::to_string(i), nullptr, 4), i);
    // A new name on a full table gets TEMPLATE_TABLE_FULL and is not stored.
    EXPECT_EQ(template_put("one too many", nullptr, 8), TEMPLATE_TABLE_FULL);
    EXPECT_EQ(msg_templates.size(), (size_t)MSG_TEMPLATES_MAX);
    EXPECT_EQ(template_find("one too many"), nullptr);
    EXPECT_EQ(template_put("all", nullptr, 8), 1);
    EXPECT_EQ(template_find("all")->mask, 8u);
}
