// The configuration image as pure functions: directory layout, model -> image -> model
// round trips, and the checks of everything read back before it indexes the model.
#include <cstring>

#include "device/image.h"
#include "device/write_checks.h"
#include "device_fixture.h"
#include "protocol/frame.h"
#include "xmlcfg/xmlcfg.h"

namespace {

// A configuration that uses most of what the panel keeps.
void rich_config() {
    small_config();
    GeneralSettings &g = general_settings;
    g.id = 1234;
    strcpy(g.type, "K480");
    g.breaktime = 400;
    // A radio expander on panel loop 3 with a panic zone.
    set_loop(3, 11, 3);
    set_loop(4, 11, 4);
    loop_table[3].num_fire_sensors = 2;
    loop_table[3].num_guard_sensors = 3;
    g.radio[2] = {5, 2, 4, 21};
    g.addressable_loops = 4;
    panic_zones[2][0] = 51;
    // A bus expander in group 2 with a device identifier and own messages.
    set_loop(20, 4, 5, LF_ONBUS);
    set_loop(21, 6, 5, LF_ONBUS);
    strcpy(loop_table[21].devid, "\xC4\xE0\xF2\xF7\xE8\xEA"); // CP1251
    loop_table[21].own_msg[0] = pool_add("Пожар в серверной");
    loop_table[1].own_msg[2] = pool_add("Дверь");
    // Keys with names; one drives relay 2.
    keys[0].code = 0xABCDEF;
    keys[0].partition = 3;
    keys[0].name = (uint8_t)key_names.add("Мастер");
    keys[5].code = 0x123456;
    keys[5].keytype = KT_OUTPUT;
    keys[5].partition = 2;
    keys[5].name = (uint8_t)key_names.add("Ворота");
    // A tamper and a keypad at addresses 8 and 11.
    dpin[0].base_type = 0, dpin[0].type = 0, dpin[0].id = 1;
    dpin[0].own_msg[0] = pool_add("Вскрытие");
    keyboard[0] = {ALL_PARTITIONS, 60000, '0', 8, 0x8001, {}};
    keyboard[2] = {5, 120000, '0', 11, 0x0002, {}};
    // Recipient 2 over Ethernet with a numeric and a named server, behind an SMS direction.
    set_recipient(2, 3, 7, {"+79001112233"});
    recpt[1].partition = 0x1F;
    log_channel[2].altchan = 4;
    log_channel[3].recipient = 2;
    log_channel[3].proto = 11;
    log_channel[3].uport[0] = 5000;
    log_channel[3].test_period = 600;
    server_lists[3].add("10.1.2.3");
    server_lists[3].add("srv.example.net");
    g.eth_ip = 0xC0A80002;
    g.eth_mask = 0xFFFFFF00;
    g.eth_dns1 = 0x08080808;
    // GPRS access points, the configurator server, control and listening phones.
    apn_sets[0] = {"internet", "user", "pass"};
    apn_sets[1] = {"inet.b", "", ""};
    ecfg_server_texts.set(0, "cfg.example.net");
    ecfg_server_texts.set(1, "act-one");
    ecfg_server_present = true;
    ctlphones.add("+79005550000");
    tap_phones.add("+79001234567");
    g.loudmask = 1;
    // The temperature sensor.
    ds1820.lowflag = DS_CONFIGURED;
    ds1820.lowrelay = 3;
    output_table[2].base_type = output_table[2].type = 6;
    ds1820.t[0] = 8 * 8;
    ds1820.phone = pool_add("+79009998877");
    g.ds1820_flag = 1;
    sregs[1][5] = 77;
}

std::vector<std::vector<uint8_t>> sections(const ConfigImage &i) {
    return {std::vector<uint8_t>(i.directory.begin(), i.directory.end()),
            i.general,
            i.ds1820,
            i.loops,
            i.strings,
            i.key_names,
            i.keys,
            i.tampers,
            i.recipients,
            i.directions,
            i.sregs,
            i.panic,
            i.keypads};
}

int prepare(ConfigImage &img, int bank) {
    if (joinall()) return 1;
    if (write_checks()) return 2;
    return build_image(bank, img) ? 3 : 0;
}

TEST(Image, DirectoryOfBankOne) {
    Captured c;
    small_config();
    capture_ui(c);
    ConfigImage img;
    ASSERT_EQ(prepare(img, 1), 0) << c.all();
    const uint8_t *d = img.directory.data();
    EXPECT_EQ(d[0], '1');
    EXPECT_EQ(memcmp(d + 1, "fcN", 3), 0);
    EXPECT_EQ(dir_get(d, DIR_LENGTH), 38);
    EXPECT_EQ(dir_get(d, DIR_GENERAL), 0x3040);
    EXPECT_EQ(dir_get(d, DIR_KEYS), 0x3040 + 352);
    EXPECT_EQ(dir_get(d, DIR_KEY_NAMES), 0x3040 + 352 + 384);
    EXPECT_EQ(dir_get(d, DIR_LOOPS), 0x3040 + 352 + 384 + 4);
    EXPECT_EQ(dir_get(d, DIR_TAMPERS), dir_get(d, DIR_LOOPS) + 2 * 36);
    EXPECT_EQ(dir_get(d, DIR_KEYPADS), dir_get(d, DIR_PANIC)); // no expander loops: no panic zones
    EXPECT_EQ(dir_get(d, DIR_DS1820), dir_get(d, DIR_KEYPADS_END));
    EXPECT_EQ(dir_get(d, DIR_IMAGE_LEN), image_length(img));
    EXPECT_EQ(crc16({d, 38}), 0);
    std::string why;
    EXPECT_EQ(check_directory(d, 1, why), 0) << why;
}

TEST(Image, NoRecipientsNoSections) {
    Captured c;
    small_config();
    recpt[0] = RecipientRecord{};
    log_channel[0] = DirectionRecord{};
    keyboard[0].addr = 0;
    keyboard[1] = {ALL_PARTITIONS, 0, '0', 9, 0, {}};
    capture_ui(c);
    ConfigImage img;
    ASSERT_EQ(prepare(img, 0), 0) << c.all();
    const uint8_t *d = img.directory.data();
    EXPECT_TRUE(img.recipients.empty());
    EXPECT_TRUE(img.directions.empty());
    EXPECT_EQ(dir_get(d, DIR_RECIPIENTS), dir_get(d, DIR_DIRECTIONS));
    EXPECT_EQ(dir_get(d, DIR_DIRECTIONS), dir_get(d, DIR_STRINGS));
    ASSERT_EQ(img.keypads.size(), 16u);
    EXPECT_EQ(img.keypads[9], 9);
    EXPECT_EQ(general_settings.lcd_keypad_count, 1);
    EXPECT_EQ(img.directory[0], '0');
    EXPECT_EQ(dir_get(d, DIR_GENERAL), 0x00C0);
    // Read back: no recipient and no direction section.
    ASSERT_EQ(clearVars(), 0);
    ASSERT_EQ(image_to_model(img, 0), 0);
    EXPECT_EQ(recpt[0].id, 0);
    EXPECT_EQ(keyboard[1].addr, 9);
}

// model -> image -> model -> image gives the same bytes, and the model reads the same.
TEST(Image, RoundTrip) {
    Captured c;
    rich_config();
    capture_ui(c);
    ConfigImage first;
    ASSERT_EQ(prepare(first, 1), 0) << c.all();
    ASSERT_FALSE(first.ds1820.empty());
    ASSERT_FALSE(first.panic.empty());
    LoopRecord before[LOOP_SLOTS];
    memcpy(before, loop_table, sizeof before);

    ASSERT_EQ(clearVars(), 0);
    capture_ui(c);
    ASSERT_EQ(image_to_model(first, 1), 0) << c.all();
    for (int n = 0; n < LOOP_SLOTS; n++) {
        SCOPED_TRACE(n);
        LoopRecord a = before[n], b = loop_table[n];
        a.position = b.position = 0;
        if (n == 4) a.num_guard_sensors = b.num_guard_sensors; // the panel's second-loop form
        EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
    }
    EXPECT_EQ(group_kind[1], 20);
    EXPECT_STREQ(pool_text(loop_table[21].own_msg[0]), "Пожар в серверной");
    EXPECT_STREQ(key_names.get1(keys[5].name), "Ворота");
    EXPECT_STREQ(server_lists[3].get0s(0), "10.1.2.3");
    EXPECT_STREQ(server_lists[3].get0s(1), "srv.example.net");
    EXPECT_EQ(log_channel[3].servers[0], 0u);
    EXPECT_STREQ(phone_lists[2][0].get0s(0), "+79001112233");
    EXPECT_STREQ(phone_lists[0][0].get0s(0), "84951234567");
    EXPECT_STREQ(ctlphones.get0s(0), "+79005550000");
    EXPECT_STREQ(tap_phones.get0s(0), "+79001234567");
    EXPECT_EQ(apn_sets[0].name, "internet");
    EXPECT_EQ(apn_sets[0].pass, "pass");
    EXPECT_EQ(apn_sets[1].user, "");
    EXPECT_STREQ(ecfg_server_texts.get0s(0), "cfg.example.net");
    EXPECT_STREQ(ecfg_server_texts.get0s(1), "act-one");
    EXPECT_EQ(general_settings.ecfg_server_ip, 0);
    EXPECT_EQ(keyboard[0].addr, 8);
    EXPECT_EQ(keyboard[1].addr, 0);
    EXPECT_EQ(keyboard[2].addr, 11);
    EXPECT_EQ(keyboard[2].standbytime, 120000u);
    EXPECT_EQ(panic_zones[2][0], 51);
    EXPECT_EQ(sregs[1][5], 77);
    EXPECT_EQ(ds1820.lowrelay, 3);
    EXPECT_STREQ(pool_text(ds1820.phone), "+79009998877");
    EXPECT_EQ(general_settings.id, 1234);

    capture_ui(c);
    ConfigImage second;
    ASSERT_EQ(prepare(second, 1), 0) << c.all();
    auto a = sections(first), b = sections(second);
    for (size_t i = 0; i < a.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(a[i].size(), b[i].size());
        for (size_t k = 0; k < a[i].size(); k++)
            EXPECT_EQ(a[i][k], b[i][k]) << "byte " << k;
    }
}

// Found by fuzzing the read: a configuration read from the panel with a phone run longer
// than the eight bits of the loud-phone mask is saved with every phone, and only the first
// eight listening phones can be loud (the writer shifted the mask by the phone's position).
TEST(Image, LongPhoneRunsAreSaved) {
    Captured c;
    small_config();
    std::vector<std::string> phones;
    for (int i = 0; i < 40; i++)
        phones.push_back("849512345" + std::to_string(10 + i));
    set_recipient(1, 1, 0, phones);
    for (auto &p : phones)
        tap_phones.add("+7" + p);
    general_settings.loudmask = 0xFF;
    capture_ui(c);
    ASSERT_EQ(joinall(), 0) << c.all();
    ConfigImage img;
    ASSERT_EQ(build_image(0, img), 0) << c.all();

    ASSERT_EQ(clearVars(), 0);
    capture_ui(c);
    ASSERT_EQ(image_to_model(img, 0), 0) << c.all();
    EXPECT_EQ(phone_lists[0][0].count(), 40);
    EXPECT_EQ(tap_phones.count(), 40);
    joinall();
    std::string text;
    ASSERT_EQ(CreateCFG_text(text, 1), 0) << c.all();
    auto occurrences = [&text](const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    };
    EXPECT_EQ(occurrences("<phone "), 80);
    EXPECT_EQ(occurrences(" loud=\"1\""), 8);
    EXPECT_EQ(occurrences("84951234549<"), 2); // the last phone of each run
}

TEST(Image, DamagedDirectories) {
    ConfigImage img;
    image_directory(img, '0', BANK_BASE[0], 0);
    std::string why;
    EXPECT_EQ(check_directory(img.directory.data(), 0, why), 0) << why;
    EXPECT_EQ(check_directory(img.directory.data(), 1, why), 1); // addresses of the other bank
    for (int covered : {0, 8, 37, 65}) {
        SCOPED_TRACE(covered);
        auto d = img.directory;
        dir_set(d.data(), DIR_LENGTH, (uint16_t)covered);
        uint16_t crc = crc16({d.data(), 36});
        d[36] = (uint8_t)(crc >> 8), d[37] = (uint8_t)crc;
        EXPECT_EQ(check_directory(d.data(), 0, why), 1);
    }
    auto d = img.directory;
    d[20] ^= 1;
    EXPECT_EQ(check_directory(d.data(), 0, why), 1);
}

TEST(Image, ReadValuesOutOfRangeFailCleanly) {
    Captured c;
    small_config();
    capture_ui(c);
    ConfigImage good;
    ASSERT_EQ(prepare(good, 0), 0) << c.all();
    struct Case {
        const char *name;
        size_t offset; // in the general settings
        uint8_t value;
    } cases[] = {
        {"loops", offsetof(GeneralSettings, loop_count), 61},
        {"recipients", offsetof(GeneralSettings, recpt_count), 6},
        {"directions", offsetof(GeneralSettings, direction_count), 10},
        {"keypads", offsetof(GeneralSettings, lcd_keypad_count), 4},
        {"pool bytes", offsetof(GeneralSettings, string_bytes) + 1, 0x0F},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        ConfigImage img = good;
        img.general[k.offset] = k.value;
        ImagePlan plan;
        EXPECT_EQ(plan_image_read(img.general, plan), 1);
        ASSERT_EQ(clearVars(), 0);
        EXPECT_EQ(image_to_model(img, 0), 1);
    }
    {
        SCOPED_TRACE("loop number");
        ConfigImage img = good;
        img.loops[LOOP_SIZE + offsetof(LoopRecord, id)] = 75;
        ASSERT_EQ(clearVars(), 0);
        EXPECT_EQ(image_to_model(img, 0), 1);
        img.loops[LOOP_SIZE + offsetof(LoopRecord, id)] = 7;
        EXPECT_EQ(image_to_model(img, 0), 1);
    }
    {
        SCOPED_TRACE("server index");
        rich_config();
        capture_ui(c);
        ConfigImage img;
        ASSERT_EQ(prepare(img, 0), 0) << c.all();
        size_t at = 3 * DIRECTION_SIZE + offsetof(DirectionRecord, servers) + 4;
        img.directions[at] = 0x00,
        img.directions[at + 1] = 0x05; // 0x500: neither index nor address
        ASSERT_EQ(clearVars(), 0);
        EXPECT_EQ(image_to_model(img, 0), 1);
    }
    {
        SCOPED_TRACE("texts in the pool block");
        ConfigImage img = good;
        img.strings.assign(300, 0); // 300 empty texts
        img.general[offsetof(GeneralSettings, string_bytes)] = 300 & 0xFF;
        img.general[offsetof(GeneralSettings, string_bytes) + 1] = 300 >> 8;
        ASSERT_EQ(clearVars(), 0);
        EXPECT_EQ(image_to_model(img, 0), 1);
    }
    {
        SCOPED_TRACE("key names header");
        ConfigImage img = good;
        img.key_names = {40, 0, 3, 0, 'a', 'b', 0};
        ASSERT_EQ(clearVars(), 0);
        EXPECT_EQ(image_to_model(img, 0), 0);
        EXPECT_EQ(key_names.count(), 0);
    }
}

TEST(Image, RepairsOnRead) {
    Captured c;
    small_config();
    capture_ui(c);
    ConfigImage img;
    ASSERT_EQ(prepare(img, 0), 0) << c.all();
    GeneralSettings g;
    memcpy(&g, img.general.data(), sizeof g);
    g.radio[0].subtype = 0;
    g.min_settle_time = 0;
    g.gsm_gain_level = 16;
    g.phone_check_period = 0;
    memcpy(img.general.data(), &g, sizeof g);
    ASSERT_EQ(clearVars(), 0);
    ASSERT_EQ(image_to_model(img, 0), 0);
    EXPECT_EQ(general_settings.radio[0].subtype, 20);
    EXPECT_EQ(general_settings.min_settle_time, 1800);
    EXPECT_EQ(general_settings.gsm_gain_level, 6);
    EXPECT_EQ(general_settings.phone_check_period, 1);

    // A keypad record with address 127 (the touch keypad has no record) is dropped.
    KeypadRecord touch = {ALL_PARTITIONS, 0, '0', 127, 0, {}};
    img.keypads.assign(reinterpret_cast<uint8_t *>(&touch),
                       reinterpret_cast<uint8_t *>(&touch) + sizeof touch);
    img.general[offsetof(GeneralSettings, lcd_keypad_count)] = 1;
    ASSERT_EQ(clearVars(), 0);
    ASSERT_EQ(image_to_model(img, 0), 0);
    for (auto &k : keyboard)
        EXPECT_EQ(k.addr, 0);
}

} // namespace

namespace {

// An image of exactly the bank's room is built; one byte more is refused with both numbers.
TEST(Image, SizeLimit) {
    Captured c;
    small_config();
    capture_ui(c);
    ConfigImage img;
    ASSERT_EQ(prepare(img, 0), 0) << c.all();
    // Texts straight into the pool (the checks would refuse them): each adds its length + 1.
    auto room = [&] {
        return IMAGE_MAX - (image_length(img) - (int)img.strings.size() + string_pool.total_size());
    };
    for (int n = 0; room() > 300; n++)
        string_pool.add(std::string(200, 'x') + std::to_string(n));
    ASSERT_GT(room(), 1);
    string_pool.add(std::string((size_t)room() - 1, 'y'));
    ASSERT_EQ(build_image(0, img), 0) << c.all();
    EXPECT_EQ(image_length(img), IMAGE_MAX);
    EXPECT_EQ(dir_get(img.directory.data(), DIR_IMAGE_LEN), IMAGE_MAX);
    string_pool.add(""); // one more byte
    capture_ui(c);
    EXPECT_EQ(build_image(0, img), 1);
    EXPECT_TRUE(c.any("Размер конфигурации 12161 > допустимого 12160 !!!")) << c.all();
}

// A module address that the panel holds wrongly is reported after a read by the configurator
// only: the reading edition checks no X10 address.
TEST(Image, X10AddressesCheckedByTheConfiguratorOnly) {
    struct Case {
        int edition;
        bool reported;
    } cases[] = {{EDITION_CONFIGURATOR, true}, {EDITION_READER, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.edition);
        Captured c;
        small_config();
        capture_ui(c);
        ConfigImage img;
        ASSERT_EQ(prepare(img, 0), 0) << c.all();
        img.general[offsetof(GeneralSettings, x10_count)] = 1;
        ASSERT_EQ(clearVars(), 0);
        x10dev[0].house = 'Z';
        x10dev[0].unit = 3;
        options.edition = k.edition;
        capture_ui(c);
        EXPECT_EQ(image_to_model(img, 0), 0) << c.all();
        options.edition = EDITION_CONFIGURATOR;
        EXPECT_EQ(c.any("Неверный адрес X10: Z3 подлежит корректировке!"), k.reported) << c.all();
    }
}

} // namespace

// Sections that lie next to each other are joined in the order of their addresses; a gap, an
// overlap or an empty section is never bridged.
TEST(Image, RunsOfSections) {
    const std::vector<uint8_t> a(10, 1), b(6, 2), c(4, 3), empty;
    struct Case {
        const char *what;
        std::vector<ImageSection> sections;
        std::vector<std::pair<uint16_t, size_t>> runs; // address and length of each run
    } cases[] = {
        {"adjacent, given out of order", {{&b, 110}, {&a, 100}, {&c, 116}}, {{100, 20}}},
        {"a gap", {{&a, 100}, {&b, 111}}, {{100, 10}, {111, 6}}},
        {"an overlap", {{&a, 100}, {&b, 105}}, {{100, 10}, {105, 6}}},
        {"empty sections left out", {{&a, 100}, {&empty, 110}, {&c, 110}}, {{100, 14}}},
        {"nothing", {{&empty, 0}}, {}},
    };
    for (const Case &k : cases) {
        std::vector<ImageRun> runs = image_runs(k.sections);
        ASSERT_EQ(runs.size(), k.runs.size()) << k.what;
        for (size_t i = 0; i < runs.size(); i++) {
            EXPECT_EQ(runs[i].address, k.runs[i].first) << k.what;
            EXPECT_EQ(runs[i].bytes.size(), k.runs[i].second) << k.what;
        }
    }
    // The bytes follow the addresses.
    std::vector<ImageRun> runs = image_runs({{&b, 110}, {&a, 100}});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].bytes[9], 1);
    EXPECT_EQ(runs[0].bytes[10], 2);
}
