// The configuration reader: the standard settings file, every element of a configuration
// file, and the messages of damaged items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/checks.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "shell/options.h"
#include "shell/worklog.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg/xmldoc.h"
#include "xmlcfg/xmlload.h"
#include "xmlcfg_fixture.h"

TEST_F(XmlRead, StandardFileReadsClean) {
    ASSERT_EQ(clearVars(), 0);
    ASSERT_EQ(loadXML(STD_SETTINGS_FILE), 0);
    EXPECT_EQ(xml2cfg(0), 0) << log_text();
    EXPECT_EQ(xml_document, nullptr);
    EXPECT_STREQ(desc_name(loop_types, 7), "Технологический");
    EXPECT_TRUE(output_type_valid(2));
    EXPECT_FALSE(output_type_valid(13));
    EXPECT_NE(template_find("alarms"), nullptr);
    EXPECT_EQ(template_find("alarms")->mask, 0xEu);
    EXPECT_EQ(x10_known_types, 0xFu);
    EXPECT_EQ(multipanel_mode, 2);
    EXPECT_EQ(general_settings.phone_check_period, 1);
    EXPECT_EQ(general_settings.delay_for_out, 6);
    EXPECT_TRUE(boxes.empty());
}
