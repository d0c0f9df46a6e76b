// Load, save, load: the fixture that uses every element of the format comes back as the
// same model, the second save is byte-identical, and xmllint accepts the saved files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/checks.h"
#include "platform/browser.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "base/options.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg_fixture.h"
#include "../model/config_difference.h"

namespace {

// The configuration as a file carries it: the write time is written for information only.
Configuration as_in_file() {
    // Copies the global current_config, so the snapshot is unaffected by later loads into it. The
    // write time is zeroed on every copy, so two snapshots taken around a save and reload compare
    // on the rest of the model only.
    Configuration c = current_config;
    c.general.cfgwritetime = 0;
    return c;
}

// Reads the whole file in binary mode, so line ends are compared byte for byte. If the file cannot
// be opened, the result is an empty string rather than a failure.
std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The fixture is read from the source tree. Every file these tests write goes under
// K480_BINARY_DIR.
const std::string fixture = std::string(K480_SOURCE_DIR) + "/tests/xmlcfg/data/full.xml";

} // namespace

// Load the fixture, save it, reload it, and save again. The model must survive, and the second
// save must be byte-identical to the first.
TEST_F(XmlRead, FullFixtureRoundTrips) {
    // On failure, the assertion message carries the whole error list file through log_text().
    ASSERT_EQ(xml_load_config(fixture.c_str()), 0) << log_text();
    // A valid file raises no model box. The fixture routes every box into boxes.
    EXPECT_TRUE(boxes.empty());
    // A few values straight from the file.
    EXPECT_EQ(general_settings.id, 0x0A1F);
    EXPECT_TRUE(general_settings.flags_c & FC_HEX_ID);
    EXPECT_EQ(config_description, "Офис \"Центр\" & склад №2 <главный>");
    EXPECT_STREQ(big_description.get1(2), "Второй этаж - склад & архив.");
    EXPECT_STREQ(pool_text(loop_table[48].own_msg[0]), "Тревога <склад>");
    EXPECT_EQ(x10_count, 32);
    EXPECT_NE(keys[31].code, 0u);
    EXPECT_EQ(keys[31].partition, 8u); // openc 5 = output 8
    EXPECT_EQ(log_channel[0].test_period, 90);
    EXPECT_EQ(recpt[0].msgfilter & 0x20001u, 0x20001u);
    EXPECT_EQ(loop_table[2].type, LOOP_TYPE_RADIO); // the radio expander's second loop
    EXPECT_EQ(loop_table[2].partition, 2);
    EXPECT_STREQ((const char *)special_phones[0], "+37512345678");
    EXPECT_EQ(general_settings.ussd_period, 96);

    // Snapshot taken before the first save, with the write time cleared.
    const Configuration first = as_in_file();
    std::string path1 = std::string(K480_BINARY_DIR) + "/xml_roundtrip_1.xml";
    std::string path2 = std::string(K480_BINARY_DIR) + "/xml_roundtrip_2.xml";
    // Flag 0 asks for the ordinary form, which reduce_xml_cfg may shorten. The export test below
    // uses 1 for the full form.
    ASSERT_EQ(CreateCFG_to(path1, 0), 0);
    // std::system returns 0 here only when xmllint runs and exits 0, so xmllint must be on the
    // PATH. --noout checks the file without echoing the tree.
    EXPECT_EQ(std::system(("xmllint --noout " + path1).c_str()), 0);

    // Reads back the file just written. The test passes only if the writer's output is accepted by
    // the same loader as the fixture.
    ASSERT_EQ(xml_load_config(path1.c_str()), 0) << log_text();
    // The streamed config_difference is evaluated by gtest only when the comparison fails. It
    // names the fields that differ.
    EXPECT_TRUE(as_in_file() == first) << config_difference(first, as_in_file());
    ASSERT_EQ(CreateCFG_to(path2, 0), 0);
    // Both files come from the writer, the first from the fixture's model and the second from the
    // reloaded one. Equality shows the save, load, save cycle is stable.
    EXPECT_EQ(read_file(path1), read_file(path2));
    // Everything the writer uses is part of the configuration value: a copy put back over a
    // new configuration saves the same file.
    const Configuration kept = current_config;
    // Loading with no file starts a new configuration. Assigning the copy back must then be enough
    // for the writer to reproduce path1; any writer state kept outside current_config would make
    // the files differ.
    ASSERT_EQ(xml_load_config(nullptr), 0);
    current_config = kept;
    ASSERT_EQ(CreateCFG_to(path2, 0), 0);
    EXPECT_EQ(read_file(path1), read_file(path2));
    std::string saved = read_file(path1);
    // The saved file names lumicor4.xsl in a stylesheet instruction. The stylesheet test below
    // transforms a saved file with that sheet.
    EXPECT_NE(saved.find("<?xml-stylesheet type=\"text/xsl\" href=\"lumicor4.xsl\"?>"),
              std::string::npos);
    EXPECT_NE(saved.find("cipher=\"1\""), std::string::npos); // hidekeys: codes scrambled
    EXPECT_EQ(saved.find(U(u8"7A00C3F1")), std::string::npos);

    // Only path2 is removed here.
    std::remove(path2.c_str());
}

// Saves the full form and runs the stylesheet over it. The HTML page must show names from the
// descriptor tables instead of raw codes and element names.
TEST_F(XmlRead, StylesheetShowsNamesWhereTablesAreGiven) {
    ASSERT_EQ(xml_load_config(fixture.c_str()), 0) << log_text();
    std::string xml = std::string(K480_BINARY_DIR) + "/xml_view.xml";
    std::string html = std::string(K480_BINARY_DIR) + "/xml_view.html";
    std::string xsl = std::string(K480_BINARY_DIR) + "/lumicor4.xsl";
    // Flag 1 writes the export form, which carries the descriptor tables. The stylesheet needs
    // those tables to turn codes into names.
    ASSERT_EQ(CreateCFG_to(xml, 1), 0);
    std::string why;
    // xslt_transform fills why with the reason when it fails. The reason is printed with the
    // assertion.
    ASSERT_EQ(xslt_transform(xml, xsl, html, why), 0) << why;
    std::string page = read_file(html);
    EXPECT_NE(page.find(U(u8"Конфигурация ППКОП K480-GSM")), std::string::npos);
    EXPECT_NE(page.find(U(u8"Радиорасширитель")), std::string::npos); // loop type 11 by name
    EXPECT_NE(page.find(U(u8"Contact ID по телефонной линии")), std::string::npos); // protocol 1
    EXPECT_NE(page.find(U(u8"Пульт \"Охрана\"")), std::string::npos);
    EXPECT_NE(page.find("pult.example.ru"), std::string::npos);
    // Every section of the configuration has its Russian heading, with Russian labels.
    for (const char8_t *h : {u8"Общие настройки",
                             u8"Связь",
                             u8"Шлейфы",
                             u8"Тамперная группа",
                             u8"Реле",
                             u8"Выходы ОК",
                             u8"Встроенный звуковой сигнал",
                             u8"Ключи и коды",
                             u8"Клавиатуры",
                             u8"Датчик температуры",
                             u8"Модули X10",
                             u8"Телефоны",
                             u8"GPRS",
                             u8"Модуль Ethernet",
                             u8"Сервер конфигуратора",
                             u8"Получатели извещений",
                             u8"Запросы баланса (USSD)",
                             u8"S-регистры",
                             u8"Группы извещений",
                             u8"Шаблоны фильтров извещений",
                             u8"Типовой проект"})
        EXPECT_NE(page.find("<h2>" + U(h) + "</h2>"), std::string::npos) << U(h);
    // Labels from several sections must appear. "1602" is a Contact ID code from the descriptor
    // tables, also checked in the export test below.
    for (const char8_t *label : {u8"автовзятие", u8"Маска подсети", u8"Дозвон", u8"Период опроса",
                                 u8"Извещений за сеанс", u8"Повторов UDP", u8"1602"})
        EXPECT_NE(page.find(U(label)), std::string::npos) << U(label);
    // Patterns like ">mask<" match an element name shown as bare text between tags. Finding none
    // shows that each of these fields was given a label.
    for (const char *raw : {">autotake", ">mask<", ">ip<", ">gate<", "12345678"})
        EXPECT_EQ(page.find(raw), std::string::npos) << raw; // no element names, no password
    // Both generated files are removed. The stylesheet copy in the binary directory stays.
    std::remove(xml.c_str());
    std::remove(html.c_str());
}

// After joinall, the text written to a string must read back without errors through the same steps
// read_config uses.
TEST_F(XmlRead, SaveAfterJoinallReadsBackClean) {
    ASSERT_EQ(xml_load_config(fixture.c_str()), 0) << log_text();
    ASSERT_EQ(joinall(), 0);
    std::string text;
    // CreateCFG_text writes the same document into a string instead of a file, so it can be fed
    // straight to OnXML.
    ASSERT_EQ(CreateCFG_text(text, 0), 0);
    EXPECT_NE(text.find("pult.example.ru"), std::string::npos);
    EXPECT_NE(text.find("gprs2.example.ru"), std::string::npos);
    EXPECT_NE(text.find("<phoneb id=\"1\">+375293333333</phoneb>"), std::string::npos);
    // The message text from the fixture comes out with < and > escaped as entities.
    EXPECT_NE(text.find(U(u8"<own-msg id=\"0\">Тревога &lt;склад&gt;</own-msg>")),
              std::string::npos);
    // The order matters. clearVars starts a new error list. The standard settings are loaded and
    // applied with xml2cfg(0) before the configuration text is parsed and applied with xml2cfg(1).
    ASSERT_EQ(clearVars(), 0);
    ASSERT_EQ(loadXML(STD_SETTINGS_FILE), 0);
    ASSERT_EQ(xml2cfg(0), 0);
    ASSERT_EQ(OnXML(text.data(), text.size()), 0);
    // The error list is printed if applying the configuration fails.
    EXPECT_EQ(xml2cfg(1), 0) << log_text();
    // The second GPRS server written above lands as the first entry of server_lists[4].
    EXPECT_STREQ(server_lists[4].get0s(0), "gprs2.example.ru");
    // Four entries must be read back for channel 4, not just the first.
    EXPECT_EQ(log_channel[4].lista_count, 4);
}

namespace {

// The names of the root's children in the order written, repeats folded.
std::vector<std::string> top_elements(const std::string &text) {
    // Finds lines that start with exactly four spaces and '<', which is the writer's indentation
    // for the root's children. Deeper lines have a space where '<' is expected, so they never
    // match.
    std::vector<std::string> names;
    // Each search restarts one character after the last match, so every match is visited once.
    for (size_t p = text.find("\n    <"); p != std::string::npos; p = text.find("\n    <", p + 1)) {
        // The offset 6 skips the newline, the four spaces and '<' (1 + 4 + 1), leaving b on the
        // first character of the name.
        size_t b = p + 6;
        // A '/' here marks a closing tag of a child whose content spans lines, which would repeat
        // its name.
        if (text[b] == '/' || text[b] == ' ') continue;
        // The name ends at the first space, the '/' of an empty element, or '>'.
        size_t e = text.find_first_of(" />", b);
        std::string n = text.substr(b, e - b);
        // Only adjacent repeats are folded. For example, a, a, b, a becomes a, b, a, so a child
        // written out of order still shows up as a mismatch.
        if (names.empty() || names.back() != n) names.push_back(n);
    }
    return names;
}

} // namespace

// The writer's order of the root's children, and the export form: the descriptor tables
// (with the Contact ID codes of the messages) even when the standard file asks for reduced
// files, and they read back as the same tables.
TEST_F(XmlRead, WriterOrderAndTheExportForm) {
    // Checks the writer's order of the root's children. Checks that the full form keeps the
    // descriptor tables under reduce_xml_cfg. Checks that those tables read back unchanged.
    ASSERT_EQ(xml_load_config(fixture.c_str()), 0) << log_text();
    // These settings turn on the optional elements that the presence check below expects, such as
    // kazakh-style, cfgwritetime, lazy-check and entry-siren.
    kazakh_style = true;
    config_state = 1;
    general_settings.cfgwritetime = 1700000000;
    general_settings.flags_b |= FB_LAZY_CHECK;
    general_settings.flags_a |= FA_ENTRY_SIREN;
    const std::vector<std::string> order = {"description",
                                            "big-description",
                                            "kazakh-style",
                                            "boot-mode",
                                            "hidekeys",
                                            "resistance-name",
                                            "voltage-name",
                                            "relay-types-desc",
                                            "loop-types-desc",
                                            "classtypes-desc",
                                            "dpins-types-desc",
                                            "proto-types-desc",
                                            "sms-codes-desc",
                                            "gsm-switch-desc",
                                            "sreg-desc",
                                            "boot-mode-desc",
                                            "fire-reset-desc",
                                            "x10-types",
                                            "msg-group-desc",
                                            "msg-template",
                                            "multipanel-enable",
                                            "passw",
                                            "phone-numbering-map",
                                            "accu-check-time",
                                            "keyboard",
                                            "pin-code",
                                            "max-css-per-panel",
                                            "ecfg-server",
                                            "cfgwritetime",
                                            "gsm-settle-time",
                                            "phone-settle-time",
                                            "min-active-settle-time",
                                            "min-settle-time",
                                            "max-settle-time",
                                            "gsm-min-level",
                                            "gsm-gain-level",
                                            "gsm-switch",
                                            "gsm-sima-timer",
                                            "gsm-simb-timer",
                                            "lazy-check",
                                            "lock-arm-when-nocomm",
                                            "arm220only",
                                            "gsm-csd-proto",
                                            "phone-check-period",
                                            "lowlevel-om",
                                            "highlevel-om",
                                            "fire-short-om",
                                            "fire-break-om",
                                            "fire-reset-mode",
                                            "fire-off-delay",
                                            "fire-off-time",
                                            "breaktime",
                                            "loop-settle-time",
                                            "loop-stabilization",
                                            "delay-for-out",
                                            "delay-for-in",
                                            "take-after-alarm-time",
                                            "three-breaks-period",
                                            "alarm-repeat-period",
                                            "system-partition",
                                            "multipanel",
                                            "x10-house",
                                            "drifts",
                                            "entry-siren",
                                            "sms",
                                            "dial",
                                            "max-tap-time",
                                            "incoming-call-cfm-time",
                                            "voice-msg-repts",
                                            "max-csd-per-seanse",
                                            "max-ademco-per-seanse",
                                            "max-voice-per-seanse",
                                            "ctlphones",
                                            "tap-phones",
                                            "regenerate-mode",
                                            "loops",
                                            "dpins",
                                            "gprs",
                                            "ethernet",
                                            "x10devs",
                                            "relays",
                                            "openc",
                                            "sound",
                                            "keys",
                                            "ds1820",
                                            "sregs",
                                            "recpt",
                                            "ussd-req"};
    // With this set, the form written by flag 0 must leave the tables out, while flag 1 must still
    // write them.
    reduce_xml_cfg = true;
    std::string reduced, full;
    ASSERT_EQ(CreateCFG_text(reduced, 0), 0);
    ASSERT_EQ(CreateCFG_text(full, 1), 0);
    EXPECT_EQ(reduced.find("<loop-types-desc>"), std::string::npos);
    EXPECT_EQ(reduced.find("<msg-template"), std::string::npos);
    std::vector<std::string> written = top_elements(full);
    std::vector<std::string> expected;
    // Keeps the names of order that were written, in order's sequence. Equality with written then
    // fails if the writer puts two present elements in another order, writes a name not in the
    // list, or splits a repeated group. For example, written passw, loops, description would give
    // expected description, passw, loops.
    for (const std::string &n : order)
        if (std::find(written.begin(), written.end(), n) != written.end()) expected.push_back(n);
    EXPECT_EQ(written, expected);
    // Everything of the list but the optional few is there.
    for (const char *n :
         {"big-description", "kazakh-style", "x10-types", "msg-group-desc", "msg-template",
          "cfgwritetime", "lazy-check", "entry-siren", "ecfg-server", "ussd-req", "ds1820",
          "x10devs", "regenerate-mode", "recpt"})
        EXPECT_NE(std::find(written.begin(), written.end(), n), written.end()) << n;
    // Messages carry their Contact ID codes; those without one (120..) carry none.
    EXPECT_NE(full.find(U(u8"<code ademco=\"1602\" id=\"0\">")), std::string::npos);
    EXPECT_NE(full.find(U(u8"<code ademco=\"3344\" id=\"103\">")), std::string::npos);
    // Message 120 has no Contact ID code, so its element has no ademco attribute.
    EXPECT_NE(full.find("<code id=\"120\">"), std::string::npos);
    EXPECT_NE(full.find("<group desc="), std::string::npos);
    // A message group is written with its mask and id attributes.
    EXPECT_NE(full.find("mask=\"2\" id=\"1\""), std::string::npos);

    // The exported tables, read as a standard file, give the same tables.
    // Recipient variants and providers are not written into configuration files.
    DescriptorTables tables = descriptor_tables;
    for (CSArray *t : {&tables.recpt_variant_seq, &tables.recpt_variant_desc, &tables.provider_name,
                       &tables.provider_apn, &tables.provider_user, &tables.provider_pass})
        t->clear();
    // The export text is read only as a standard settings file, with xml2cfg(0). Its descriptor
    // tables must then rebuild descriptor_tables exactly.
    ASSERT_EQ(clearVars(), 0);
    ASSERT_EQ(OnXML(full.data(), full.size()), 0);
    EXPECT_EQ(xml2cfg(0), 0) << log_text();
    EXPECT_TRUE(descriptor_tables == tables);
    // These globals outlive the test, and TearDown does not reset them. Restoring them keeps later
    // tests on the default form.
    reduce_xml_cfg = false;
    kazakh_style = false;
}
