// The configuration as one value: a reset is an assignment, a copy brings everything back,
// two configurations compare as values.
#include <gtest/gtest.h>

#include <functional>

#include "config_difference.h"
#include "log_capture.h"
#include "model/config.h"
#include "model/descriptors.h"

namespace {

// The names of the parts refer into the current configuration.
TEST(Configuration, NamesReferIntoTheCurrentConfiguration) {
    EXPECT_EQ(&general_settings, &current_config.general);
    EXPECT_EQ(&output_table[0], &current_config.general.output_table[0]);
    EXPECT_EQ(&loop_table[69], &current_config.loops[69]);
    EXPECT_EQ(&string_pool, &current_config.string_pool);
    EXPECT_EQ(&config_state, &current_config.state);
    EXPECT_EQ(&msg_templates, &current_config.descriptors.msg_templates);
    EXPECT_EQ(&x10_type_table[3], &current_config.descriptors.x10_type_table[3]);
}

// A reset gives a new configuration; what the standard settings file gave for the run and
// the file name stay.
TEST(Configuration, ResetIsAnAssignmentOfANewConfiguration) {
    capture_reset();
    ASSERT_EQ(clearVars(), 0);
    loop_table[3].type = 1;
    string_pool.add("+79001112233");
    msg_templates.push_back({"fire", "", false, 0x10});
    config_file_name = "office.xml";
    heap_size_corrector = 100;
    reduce_xml_cfg = default_autorestore_on = true;
    multipanel_mode = 2;
    resistance_name = "кОм";
    voltage_name = "В";
    ASSERT_EQ(clearVars(), 0);
    Configuration expected = blank_configuration();
    expected.file_name = "office.xml";
    expected.heap_size_corrector = 100;
    expected.reduce_xml_cfg = expected.default_autorestore_on = true;
    expected.multipanel_mode = 2;
    expected.resistance_name = "кОм";
    expected.voltage_name = "В";
    EXPECT_TRUE(current_config == expected) << config_difference(expected, current_config);
    current_config = blank_configuration(); // nothing of this test is left for the others
}

// A change in any kind of part makes two configurations differ, and assigning the copy
// brings the first back, the limits of the lists included.
TEST(Configuration, CopiesCompareAsValues) {
    capture_reset();
    ASSERT_EQ(clearVars(), 0);
    const Configuration clean = current_config;
    const std::pair<const char *, std::function<void(Configuration &)>> changes[] = {
        {"a record field", [](Configuration &c) { c.general.breaktime = 500; }},
        {"a record in a table", [](Configuration &c) { c.loops[21].partition = 4; }},
        {"a direction's servers", [](Configuration &c) { c.directions[2].servers[3] = 7; }},
        {"a text of a list", [](Configuration &c) { c.phone_lists[8][1].add("123"); }},
        {"an empty slot",
         [](Configuration &c) {
             c.loop_descriptions.set(5, "x");
             c.loop_descriptions.free0(5);
         }},
        {"a string", [](Configuration &c) { c.apn_sets[2].pass = "x"; }},
        {"a wide value", [](Configuration &c) { c.state = 2; }},
        {"a descriptor table", [](Configuration &c) { c.descriptors.relay_types.set(5, "R"); }},
        {"a template", [](Configuration &c) { c.descriptors.msg_templates.push_back({}); }},
        {"an X10 type's last byte",
         [](Configuration &c) { c.descriptors.x10_type_table[31].value[1].mode_text[3][63] = 1; }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        Configuration changed = clean;
        change(changed);
        EXPECT_FALSE(changed == clean);
        current_config = changed;
        EXPECT_TRUE(current_config == changed);
        current_config = clean;
        EXPECT_TRUE(current_config == clean);
    }
    // The string pool keeps its limit through a copy.
    Configuration copy = current_config;
    for (int i = 0; i < STRING_POOL_MAX; i++)
        copy.string_pool.add("t" + std::to_string(i));
    EXPECT_EQ(copy.string_pool.add("one too many"), 0);
}

} // namespace
