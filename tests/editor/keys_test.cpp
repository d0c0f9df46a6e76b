// The keys and codes pages: loading, the checks of a page in their order, what a store writes,
// the rights a new key gets, the pages and the compaction, F2 and hidden codes.
#include "editor/keys.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/screen_helpers.h"

using namespace edtest;

namespace {

const int E = K4_ENTER;
const int Y = K4_CTRL('Y');

class Keys : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        clear_keys();
        hidekeys = false;
        read_codes.clear();
        key_code_read = [] {
            if (read_codes.empty()) return -1L;
            long c = read_codes.front();
            read_codes.erase(read_codes.begin());
            return c;
        };
    }
    void TearDown() override {
        key_code_read = saved_reader;
        hidekeys = false;
        FormTest::TearDown();
    }
    static void clear_keys() {
        for (auto &k : ::keys)
            k = KeyRecord{};
        key_names.clear();
    }
    static void key(int n, uint32_t code, uint32_t linked = 0, uint8_t rights = 0,
                    const char *name = nullptr) {
        ::keys[n].code = code;
        ::keys[n].partition = linked;
        ::keys[n].keytype = rights;
        ::keys[n].name = name ? (uint8_t)key_names.add(name) : 0;
    }
    // Runs page 0 (keys 0..7) with the keys and F10 and those after it; returns the page's key.
    static int page(const KeyList &before, const KeyList &after = {}, int first = 0) {
        script_f10(before, after);
        return keys_page(first, keys_page_title(first));
    }
    static inline std::vector<long> read_codes;
    long (*saved_reader)() = key_code_read;
};

// Reading order of page 0: code 0, name 0; then per key: code, linked objects, rights (its list
// opens on entering: Enter takes the item shown), name.

TEST_F(Keys, Rights) {
    EXPECT_EQ(rights_code("Полный доступ (постановка,снятие,обход зоны)      "), 0x00);
    EXPECT_EQ(rights_code("Только снятие"), 0x11);
    EXPECT_EQ(rights_code("Перевзятие нарядом"), 0x40);
    EXPECT_EQ(rights_code(""), 0x03);
    EXPECT_EQ(rights_code("Только"), 0x03);
    EXPECT_STREQ(rights_text(0x15), "Снятие под принуждением");
    EXPECT_EQ(rights_text(0x07), nullptr);
}

TEST_F(Keys, Titles) {
    EXPECT_EQ(keys_page_title(0), " Ключи и коды 0...7 (PgDn - след.) ");
    EXPECT_EQ(keys_page_title(8), " Ключи и коды 8...15 (PgDn - след., PgUp - пред.) ");
    EXPECT_EQ(keys_page_title(24), " Ключи и коды 24...31 (PgUp - пред.) ");
}

TEST_F(Keys, Loading) {
    key(0, 0xABCDEF01, 0, 0, "Мастер");
    key(1, 0x1234, 0x5, 0x10);
    key(2, 0x2345, 2, KT_OUTPUT);
    key(3, 0x3456, 7, KT_OUTPUT);
    key(4, 0x4567, 0x3, 0x07); // rights not in the table
    keys({K4_ESC});
    keys_page(0, keys_page_title(0));
    EXPECT_TRUE(seen("ABCDEF01"));
    EXPECT_TRUE(seen("Мастер-ключ"));
    EXPECT_TRUE(seen("Мастер "));
    EXPECT_TRUE(seen("00001234  1,3"));
    EXPECT_TRUE(seen("Постановка, снятие. З ")) << "21 characters of the rights shown";
    EXPECT_TRUE(seen("00002345  R2"));
    EXPECT_TRUE(seen("00003456  OK4"));
    EXPECT_EQ(::keys[4].keytype, 0x03) << "changed at once";
    EXPECT_GE(config_state, 2);
    EXPECT_TRUE(seen("Код блокирован"));
    EXPECT_TRUE(seen("Нажмите F3, чтобы все ключи были записаны подряд, без пропусков"));
}

TEST_F(Keys, PageChecksAndStore) {
    struct Case {
        const char *what;
        std::function<void()> setup;
        std::vector<EditorTest::K> keys; // before F10
        const char *box;                 // nullptr: stored
        std::function<void()> check;
    };
    auto none = [] {};
    const std::vector<Case> cases = {
        {"0FFF has fewer than four digits",
         [] { key(1, 0x0FFF); },
         {},
         "Ключ 1:FFF должен содержать не менее 4 цифр",
         none},
        {"1000 is enough",
         [] { key(1, 0x1000); },
         {},
         nullptr,
         [] { EXPECT_EQ(::keys[1].code, 0x1000u); }},
        {"the same code on the page",
         [] {
             key(2, 0x5555);
             key(5, 0x5555);
         },
         {},
         "Ключ 2:5555 повторно указан в позиции 5",
         none},
        {"the same code on another page",
         [] {
             key(9, 0x7777);
             key(3, 0x7777);
         },
         {},
         "Ключ 9:7777 повторно указан в позиции 3",
         none},
        {"OK7",
         [] { key(1, 0x1111); },
         {E, E, E, "OK7"},
         "Неправильно указан номер выхода ОК",
         none},
        {"OK alone",
         [] { key(1, 0x1111); },
         {E, E, E, "OK"},
         "Неправильно указан номер выхода ОК",
         none},
        {"R4", [] { key(1, 0x1111); }, {E, E, E, "R4"}, "Неправильно указан номер реле", none},
        {"R0", [] { key(1, 0x1111); }, {E, E, E, "R0"}, "Неправильно указан номер реле", none},
        {"a letter", [] { key(1, 0x1111); }, {E, E, E, "X"}, "Есть ошибки в списке разделов", none},
        {"a bad partition list", [] { key(1, 0x1111); }, {E, E, E, "1,12"}, "", none},
        {"R2 with a name and rights",
         [] { key(1, 0x1111, 1, 0x11); },
         {E, E, E, Y, "R2", E, "Завхоз"},
         nullptr,
         [] {
             EXPECT_EQ(::keys[1].partition, 2u);
             EXPECT_EQ(::keys[1].keytype, KT_OUTPUT);
             EXPECT_EQ(std::string(key_names.get1(::keys[1].name)), "Завхоз");
             EXPECT_EQ(output_table[1].type, 6) << "a relay not in use is taken over";
             EXPECT_EQ(output_table[1].partition, 0u);
         }},
        {"Cyrillic ОК3",
         [] { key(1, 0x1111); },
         {E, E, E, "ОК3"},
         nullptr,
         [] {
             EXPECT_EQ(::keys[1].partition, 6u);
             EXPECT_EQ(::keys[1].keytype, KT_OUTPUT);
             EXPECT_EQ(output_table[5].type, 6);
         }},
        {"a blank list with full access: guard patrol",
         [] { key(1, 0x1111, 0x3, 0x00); },
         {E, E, E, Y},
         nullptr,
         [] {
             EXPECT_EQ(::keys[1].partition, 0u);
             EXPECT_EQ(::keys[1].keytype, 0x00);
         }},
        {"Тест-проход keeps no partitions",
         [] { key(1, 0x1111, 0x3, 0x20); },
         {},
         nullptr,
         [] {
             EXPECT_EQ(::keys[1].partition, 0u);
             EXPECT_EQ(::keys[1].keytype, 0x20);
         }},
        {"partitions and rights from the list",
         [] { key(1, 0x1111, 0x1, 0x00); },
         {E, E, E, Y, "2-4", E, K4_DOWN, E},
         nullptr,
         [] {
             EXPECT_EQ(::keys[1].partition, 0xEu);
             EXPECT_EQ(::keys[1].keytype, 0x10);
         }},
        {"an emptied code frees the key and its name",
         [] { key(1, 0x1111, 0x1, 0x00, "Имя"); },
         {E, E, Y},
         nullptr,
         [] {
             EXPECT_EQ(::keys[1].code, 0u);
             EXPECT_EQ(::keys[1].name, 0);
         }},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(xml_load_config(nullptr), 0);
        config_state = 1;
        clear_keys();
        for (auto &o : output_table)
            o.type = o.base_type = EMPTY_TYPE;
        c.setup();
        KeyRecord before[KEYS];
        memcpy(before, ::keys, sizeof ::keys);
        page(c.keys,
             c.box ? std::vector<EditorTest::K>{E, K4_ESC, K4_ESC} : std::vector<EditorTest::K>{});
        if (c.box) {
            if (*c.box) {
                EXPECT_TRUE(seen(c.box)) << c.what;
            }
            EXPECT_EQ(memcmp(before, ::keys, sizeof ::keys), 0)
                << c.what << ": the model as it was";
        } else {
            EXPECT_FALSE(seen(" Ошибка! ")) << c.what;
            c.check();
        }
    }
}

TEST_F(Keys, FactoryModeTakesShortCodes) {
    factory_level = 1;
    key(1, 0x12);
    page({});
    EXPECT_EQ(::keys[1].code, 0x12u);
    factory_level = 0;
}

TEST_F(Keys, NewKeyGetsTheRightsItShows) {
    // A code typed on row 1 and F10 at once: the rights field, never visited, shows full access
    // and the key gets it.
    page({E, E, "CAFE", E});
    EXPECT_EQ(::keys[1].code, 0xCAFEu);
    EXPECT_EQ(::keys[1].keytype, 0x00) << "not blocked";
    EXPECT_TRUE(seen("Полный доступ (постан"));
    // F10 straight from the code field.
    for (auto &k : ::keys)
        k = KeyRecord{};
    page({E, E, "BEEF"});
    EXPECT_EQ(::keys[1].keytype, 0x00);
}

TEST_F(Keys, ReadKeyWithF2) {
    read_codes = {-1, 0x0000A1B2C3D4};
    // The first read fails: the reader waits; the second fills the field and moves on.
    page({E, E, K4_F2, K4_F2});
    EXPECT_EQ(::keys[1].code, 0xA1B2C3D4u);
    EXPECT_EQ(::keys[1].keytype, 0x00);
    EXPECT_TRUE(seen("A1B2C3D4"));
}

TEST_F(Keys, HiddenCodes) {
    hidekeys = true;
    key(0, 0x11112222);
    key(1, 0x33334444, 0x1, 0x00);
    key(2, 0x55556666, 0x1, 0x00);
    // Nothing typed: every code stays, and none is shown.
    page({});
    EXPECT_EQ(::keys[0].code, 0x11112222u);
    EXPECT_EQ(::keys[1].code, 0x33334444u);
    EXPECT_EQ(::keys[2].code, 0x55556666u);
    EXPECT_FALSE(seen("33334444"));
    EXPECT_TRUE(seen("********"));
    // A code typed over a hidden one replaces it whole; F2 still reads.
    read_codes = {0xDDDD0001};
    page({E, E, "ABCD", E, E, E, E, K4_F2});
    EXPECT_EQ(::keys[1].code, 0xABCDu);
    EXPECT_EQ(::keys[2].code, 0xDDDD0001u);
    EXPECT_FALSE(seen("DDDD0001"));
}

TEST_F(Keys, LinkedObjectsList) {
    key(1, 0x1111, 0x1, 0x00);
    // F1 on the linked objects of key 1: the list starts on "Подсказка"; Down skips the gaps:
    // "1-10 - все разделы", "R1 - реле 1", "R2 - реле 2", "R3 - реле 3".
    std::vector<std::string> items;
    keys({E, E, E, K4_F1, K4_DOWN, K4_DOWN, K4_DOWN, K4_DOWN, E, K4_F10});
    probe_menu(&items, 4);
    keys_page(0, keys_page_title(0));
    EXPECT_EQ(items.size(), 14u);
    EXPECT_EQ(::keys[1].partition, 3u) << "R3: the relay";
    EXPECT_EQ(::keys[1].keytype, KT_OUTPUT);
    // "Подсказка" opens the help; any key closes it.
    keys({E, E, E, K4_F1, E, 'x', K4_ESC, K4_ESC});
    keys_page(0, keys_page_title(0));
    EXPECT_TRUE(seen("Будьте внимательны! Эти варианты ВЗАИМОИСКЛЮЧАЮЩИЕ!"));
    EXPECT_TRUE(seen(" Связанные объекты "));
}

TEST_F(Keys, PagesAndCompaction) {
    key(3, 0x3333);
    key(17, 0x1717, 0, 0, "Семнадцать");
    // PgDn twice, F3 on page 16..23: keys move to 1 and 2 and the first page shows again.
    std::vector<std::string> titles;
    keys({K4_PGDN, K4_PGDN, K4_F3, K4_F10});
    script.probe = [&](size_t) {
        for (const char *t : {"Ключи и коды 0...7", "Ключи и коды 8...15", "Ключи и коды 16...23"})
            if (memterm_dump().find(cp866_to_utf8(t)) != std::string::npos &&
                (titles.empty() || titles.back() != t))
                titles.push_back(t);
    };
    do_keys_cfg(0);
    EXPECT_EQ(titles, (std::vector<std::string>{"Ключи и коды 0...7", "Ключи и коды 8...15",
                                                "Ключи и коды 16...23", "Ключи и коды 0...7"}));
    EXPECT_EQ(::keys[1].code, 0x3333u);
    EXPECT_EQ(::keys[2].code, 0x1717u);
    EXPECT_EQ(std::string(key_names.get1(::keys[2].name)), "Семнадцать");
    EXPECT_EQ(::keys[3].code, 0u);
    EXPECT_EQ(::keys[17].code, 0u);
    EXPECT_TRUE(traced("do_keys_cfg") && traced("do_keys_cfg end"));
    // PgUp on the first page stays there; a refused page is not left.
    key(4, 0x0FFF);
    keys({K4_PGUP, E, K4_ESC, K4_ESC});
    do_keys_cfg(0);
    EXPECT_TRUE(seen("Ключ 4:FFF должен содержать не менее 4 цифр"));
    for (auto &k : ::keys)
        k = KeyRecord{};
    key(1, 0x1111);
    EXPECT_FALSE(compact_keys()) << "nothing to move";
}

} // namespace
