// X10 modules: the list and its refusals, connecting (default address and type, the address
// checks, the type's values), the sort by address, deleting, and the module form's fields
// into the model and back, the value bytes' range and the notifications.
#include "editor/x10.h"
#include "model/descriptors.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {

// E is a short alias for the Enter key.
const int E = K4_ENTER;

// The helpers drive the connect dialog with scripted keys and read back the x10dev records and
// their used-unit bitmasks.
class X10Modules : public EditorTest {
protected:
    // Connects a module at the address with the type (the standard file's types: 0 LM with a
    // value, its parameter and three modes; 1 AM without values; 2 TH with two values).
    static void connect(char house, int unit, int type = 0, const char *name = nullptr) {
        // Ctrl-Y comes before the unit digits and before the name, as the tests do wherever a
        // field's value is typed over.
        std::vector<int> k = {house, K4_CTRL('Y')};
        for (char c : std::to_string(unit))
            k.push_back(c);
        if (unit < 10) k.push_back(E); // two digits fill the field, which goes on by itself
        if (name) {
            k.push_back(K4_CTRL('Y'));
            for (const char *p = name; *p; p++)
                k.push_back((unsigned char)*p);
        }
        // Enter leaves the name field. Each Down then moves one type further from type 0 in the
        // type list.
        k.push_back(E);
        for (int i = 0; i < type; i++)
            k.push_back(K4_DOWN);
        k.push_back(E); // the type picked: past the last field
        script = Script{};
        script.keys = k;
        // -1 means a module was stored (Esc gives 0). ASSERT stops the test when a key sequence
        // goes astray.
        ASSERT_EQ(x10_connect_module(0), -1);
    }
    // The house letter is followed by the unpadded unit, e.g. "C3", for the first x10_count
    // records in their stored order.
    static std::vector<std::string> addresses() {
        std::vector<std::string> out;
        for (int i = 0; i < x10_count; i++)
            out.push_back(std::string(1, (char)x10dev[i].house) + std::to_string(x10dev[i].unit));
        return out;
    }
    static std::string first_screen() { return script.screens.empty() ? "" : script.screens[0]; }
};

TEST_F(X10Modules, ListRefusals) {
    struct Case {
        const char *what;
        std::function<void()> setup;
        const char *line;
    };
    // The last two cases differ only in the type table. A cleared table gives the no-types
    // message, while a kept table with x10_known_types 0 gives the unsupported-device message.
    const Case cases[] = {
        {"no configuration", [] { config_state = 0; },
         "Нет конфигурации - ни новой, ни из файла, ни из устройства!"},
        {"no X10 types",
         [] {
             x10_known_types = 0;
             memset(x10_type_table, 0, sizeof x10_type_table);
         },
         "Нет известных типов модулей X10"},
        {"the panel has no X10", [] { x10_known_types = 0; },
         "Извините, устройство не поддерживает X10"},
    };
    for (const Case &c : cases) {
        // Each case reloads the configuration, sets it as loaded and clears the log, so only its
        // own refusal is logged.
        ASSERT_EQ(xml_load_config(nullptr), 0);
        config_state = 1;
        log_history_clear();
        c.setup();
        keys({});
        EXPECT_EQ(x10_module_list(0), 0);
        EXPECT_TRUE(script.screens.empty()) << c.what << ": nothing opens";
        EXPECT_TRUE(logged(c.line)) << c.what;
    }
}

TEST_F(X10Modules, ListItems) {
    keys({K4_ESC});
    x10_module_list(0);
    EXPECT_TRUE(seen(" Модули X10 "));
    EXPECT_TRUE(seen("Подключить модуль X10"));
    EXPECT_FALSE(seen("Удалить модуль X10...")) << "nothing to delete";

    // C3 is connected before A12, yet the list shows A12 first: opening the list sorts x10dev.
    connect('C', 3, 2, "HEAT");
    connect('A', 12, 0, "LAMP");
    keys({K4_ESC});
    x10_module_list(0);
    EXPECT_TRUE(seen("Удалить модуль X10..."));
    EXPECT_TRUE(seen("A12   LAMP        (LM)"));
    EXPECT_TRUE(seen("C 3   HEAT        (TH)"));
    EXPECT_EQ(addresses(), (std::vector<std::string>{"A12", "C3"})) << "the list sorts the records";

    // 32 modules: no connect item.
    for (int i = 2; i < X10_SLOTS; i++) {
        x10dev[i] = x10dev[0];
        x10dev[i].house = (uint8_t)('D' + i / 16);
        x10dev[i].unit = (uint8_t)(i % 16 + 1);
        x10_used_units[x10dev[i].house - 'A'] |= (uint16_t)(1u << (x10dev[i].unit - 1));
    }
    x10_count = X10_SLOTS;
    keys({K4_ESC});
    x10_module_list(0);
    EXPECT_FALSE(seen("Подключить модуль X10"));
    EXPECT_TRUE(seen("Удалить модуль X10..."));
}

TEST_F(X10Modules, ConnectOffersTheFirstFreeAddress) {
    keys({K4_ESC});
    EXPECT_EQ(x10_connect_module(0), 0);
    EXPECT_EQ(x10_count, 0) << "Esc creates nothing";
    EXPECT_FALSE(seen("Выход по Esc")) << "and does not ask";
    EXPECT_TRUE(seen(" Подключить модуль X10 "));
    // The dialog offers the first free address and type 0.
    EXPECT_TRUE(seen("Адрес: A  1  Имя:"));
    EXPECT_TRUE(seen("Тип:   0"));

    connect('A', 1);
    connect('A', 2);
    keys({K4_ESC});
    x10_connect_module(0);
    EXPECT_TRUE(seen("Адрес: A  3  Имя:")) << "A1 and A2 are used";

    // 0xFFFF marks all 16 units of house A used, so B1 is offered.
    x10_used_units[0] = 0xFFFF;
    keys({K4_ESC});
    x10_connect_module(0);
    EXPECT_TRUE(seen("Адрес: B  1  Имя:")) << "house A is full";

    // With every house full, the dialog logs the refusal, returns 0 and draws nothing.
    for (auto &u : x10_used_units)
        u = 0xFFFF;
    log_history_clear();
    keys({});
    EXPECT_EQ(x10_connect_module(0), 0);
    EXPECT_TRUE(logged("Нет свободного адреса для подключения"));
    EXPECT_TRUE(script.screens.empty());
}

TEST_F(X10Modules, ConnectChecksTheAddress) {
    // B4 is taken first, so the last case can hit the taken-address box. x10_count staying 1 shows
    // no case stored anything.
    connect('B', 4);
    struct Case {
        const char *what;
        std::vector<int> keys;
        const char *box;
    };
    // Each case ends with F10 to trigger the check. House Q, units 0 and 17, and a digit in the
    // house field are all refused as wrong addresses.
    const Case cases[] = {
        {"house Q", {'Q', E, K4_F10}, "Неправильный адрес"},
        {"unit 17", {'B', K4_CTRL('Y'), '1', '7', K4_F10}, "Неправильный адрес"},
        {"unit 0", {'B', K4_CTRL('Y'), '0', K4_F10}, "Неправильный адрес"},
        {"a digit for the house", {'3', E, K4_F10}, "Неправильный адрес"},
        {"taken", {'B', K4_CTRL('Y'), '4', K4_F10}, "Этот адрес уже занят"},
    };
    for (const Case &c : cases) {
        script = Script{};
        script.keys = c.keys;
        script.keys.push_back(K4_ESC); // closes the box; reading starts again at the first field
        script.keys.push_back(K4_ESC); // and leaves
        EXPECT_EQ(x10_connect_module(0), 0) << c.what;
        EXPECT_TRUE(seen(c.box)) << c.what;
        EXPECT_EQ(x10_count, 1) << c.what;
    }
}

TEST_F(X10Modules, ConnectTakesTheTypesValues) {
    connect('E', 9, 2, "THERMO");
    ASSERT_EQ(x10_count, 1);
    const X10Record &m = x10dev[0];
    EXPECT_EQ(m.house, 'E');
    EXPECT_EQ(m.unit, 9);
    EXPECT_EQ(m.type, 2);
    EXPECT_STREQ(m.devid, "THERMO");
    // The defaults and limits come from the standard file's type 2: values 21 and 18, with 5...35
    // as the first value's range.
    EXPECT_EQ(m.def[0], 21);
    EXPECT_EQ(m.low[0], 5);
    EXPECT_EQ(m.high[0], 35);
    EXPECT_EQ(m.def[1], 18);
    EXPECT_EQ(m.flags, 0);
    EXPECT_EQ(m.ldmode, 0);
    // E9 sets bit 8 of house E's mask (unit 9 → 1 << 8).
    EXPECT_EQ(x10_used_units['E' - 'A'], 1u << 8);
    EXPECT_EQ(config_state, 2);
    EXPECT_TRUE(seen("Термостат")) << "the type's description is the help of its item";

    connect('E', 10, 0);
    // Type 0 brings its own default 100, parameter 2 and lower limit 10.
    EXPECT_EQ(x10dev[1].def[0], 100);
    EXPECT_EQ(x10dev[1].parm_data[0], 2);
    EXPECT_EQ(x10dev[1].low[0], 10);
}

TEST_F(X10Modules, SortKeepsEachDescription) {
    connect('A', 7);
    connect('C', 1);
    // Descriptions are set by record index, so the sort has to move each one with its record.
    x10_descriptions.set(0, "семь");
    x10_descriptions.set(1, "один");
    connect('B', 5);
    x10_descriptions.set(2, "пять");
    int state = config_state = 1;
    // The sort alone does not mark the configuration changed.
    x10_sort_modules();
    EXPECT_EQ(addresses(), (std::vector<std::string>{"A7", "B5", "C1"}));
    EXPECT_EQ(std::string(x10_descriptions.get0s(0)), "семь");
    EXPECT_EQ(std::string(x10_descriptions.get0s(1)), "пять");
    EXPECT_EQ(std::string(x10_descriptions.get0s(2)), "один");
    EXPECT_EQ(config_state, state) << "the sort is no change";
}

TEST_F(X10Modules, DeleteMovesTheOthersDown) {
    connect('A', 1);
    connect('A', 2);
    connect('A', 3);
    x10_descriptions.set(0, "первый");
    x10_descriptions.set(1, "второй");
    x10_descriptions.set(2, "третий");
    x10dev[0].own_msg[0] = pool_add("тревога");
    int pool_before = string_pool.count();
    // The delete menu: its first selectable item is module 0.
    keys({E});
    // Deleting returns -1. Records, descriptions and the used-unit mask shift with the removal: 6
    // is bits 1 and 2, i.e. A2 and A3.
    EXPECT_EQ(x10_delete_menu(0), -1);
    EXPECT_TRUE(seen("Enter - удалить модуль, ESC - выход из удаления"));
    EXPECT_EQ(addresses(), (std::vector<std::string>{"A2", "A3"}));
    EXPECT_EQ(std::string(x10_descriptions.get0s(0)), "второй");
    EXPECT_EQ(std::string(x10_descriptions.get0s(1)), "третий");
    EXPECT_EQ(x10_descriptions.get0(2), nullptr);
    EXPECT_EQ(x10dev[2].type, EMPTY_TYPE);
    // The message text added last before pool_before was taken belongs to the deleted module and
    // is emptied.
    EXPECT_TRUE(string_pool.empty_at0(pool_before - 1)) << "its notification text is released";
    EXPECT_EQ(x10_used_units[0], 6);
    // The freed A1 is offered first and is appended at index 2, unsorted.
    connect('A', 1);
    EXPECT_EQ(x10dev[2].house, 'A');
    EXPECT_EQ(x10dev[2].unit, 1) << "the deleted address is free again";
}

// The module form's reading order: house, unit, name, description, notifications, action,
// setup (a type with values), then per value its default, parameter and mode.
TEST_F(X10Modules, FormFieldsIntoTheModel) {
    struct Case {
        const char *what;
        int type;
        std::vector<int> keys; // from the first field, ending the form
        std::function<void(const X10Record &)> check;
    };
    // Each key list starts at the first field and ends with F10 storing.
    const std::vector<Case> cases = {
        {"address", 0, seq({'D', K4_CTRL('Y'), "12", K4_F10}),
         [](const X10Record &m) {
             EXPECT_EQ(m.house, 'D');
             EXPECT_EQ(m.unit, 12);
             // Moving A1 to D12 clears house A's mask and sets bit 11 in house D's.
             EXPECT_EQ(x10_used_units[0], 0) << "A1 freed";
             EXPECT_EQ(x10_used_units[3], 1u << 11);
         }},
        {"its own address", 0, {K4_F10}, [](const X10Record &m) { EXPECT_EQ(m.unit, 1); }},
        {"name and description", 1, seq({E, E, K4_CTRL('Y'), "lamp", E, "Свет  ", K4_F10}),
         [](const X10Record &m) {
             // The name is stored in upper case, and the description loses its trailing spaces.
             EXPECT_STREQ(m.devid, "LAMP");
             EXPECT_EQ(std::string(x10_descriptions.get0s(0)), "Свет");
         }},
        // The Y goes on into the action's list; its Enter ends the read, which starts again.
        {"notifications",
         1,
         {E, E, E, E, 'Y', E, K4_F10},
         [](const X10Record &m) { EXPECT_EQ(m.flags, 1); }},
        {"after start: switch off",
         1,
         {E, E, E, E, E, K4_DOWN, K4_DOWN, E, K4_F10},
         [](const X10Record &m) { EXPECT_EQ(m.ldmode, 2); }},
        {"setup: write, after start: switch on",
         2,
         {E, E, E, E, E, K4_DOWN, E, K4_DOWN, K4_DOWN, E, K4_F10},
         [](const X10Record &m) { EXPECT_EQ(m.ldmode, 0x21); }},
        {"two values", 2, seq({E, E, E, E, E, E, E, "25", E, "16", K4_F10}),
         [](const X10Record &m) {
             EXPECT_EQ(m.def[0], 25);
             EXPECT_EQ(m.def[1], 16);
             EXPECT_EQ(m.low[0], 5) << "the limits stay";
             EXPECT_EQ(m.high[1], 35);
         }},
        {"value, parameter and mode", 0,
         seq({E, E, E, E, E, E, E, K4_CTRL('Y'), "55", E, "7", E, K4_DOWN, K4_DOWN, E, K4_F10}),
         [](const X10Record &m) {
             EXPECT_EQ(m.def[0], 55);
             EXPECT_EQ(m.parm_data[0], 7);
             EXPECT_EQ(m.parm_defmode[0], 2);
         }},
        {"255 fits the byte", 0, seq({E, E, E, E, E, E, E, K4_CTRL('Y'), "255", K4_F10}),
         [](const X10Record &m) { EXPECT_EQ(m.def[0], 255); }},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(xml_load_config(nullptr), 0);
        config_state = 1;
        connect('A', 1, c.type);
        // config_state is set back to 1 because connect already left it at 2; the expectation then
        // checks the form's own store.
        config_state = 1;
        script = Script{};
        script.keys = c.keys;
        EXPECT_EQ(x10_module_form(0), -1) << c.what;
        EXPECT_EQ(config_state, 2) << c.what;
        c.check(x10dev[0]);
        // Every scripted key must have been read, so no case ends early.
        EXPECT_EQ(script.pos, script.keys.size()) << c.what;
    }
}

TEST_F(X10Modules, FormLayoutPerType) {
    struct Case {
        int type;
        bool setup;
        std::vector<const char *> rows;
    };
    // Type 1 has no setup field and no value rows. Types 2 and 0 add setup and their own value
    // rows.
    const Case cases[] = {
        {1, false, {}},
        {2, true, {"Температура днем, °C", "Температура ночью, °C"}},
        {0, true, {"Яркость, %", "Плавное включение", "Режим работы:"}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(xml_load_config(nullptr), 0);
        connect('A', 1, c.type);
        keys({K4_ESC});
        EXPECT_EQ(x10_module_form(0), 0);
        std::string what = "type " + std::to_string(c.type);
        EXPECT_TRUE(seen(" Изменить настройки модуля X10 ")) << what;
        EXPECT_TRUE(seen(x10_type_table[c.type].description)) << what;
        EXPECT_TRUE(seen("После загрузки: 0")) << what;
        EXPECT_EQ(seen("Настройка модуля: "), c.setup) << what;
        for (const char *r : c.rows)
            EXPECT_TRUE(seen(r)) << what << ": " << r;
    }
    // The help line of a value names the type's limits.
    ASSERT_EQ(xml_load_config(nullptr), 0);
    connect('A', 1, 2);
    keys({E, E, E, E, E, E, E, K4_ESC, K4_ESC});
    x10_module_form(0);
    EXPECT_TRUE(seen("Введите значение по умолчанию в пределах 5...35"));
}

TEST_F(X10Modules, FormAddressChecks) {
    connect('A', 1);
    connect('A', 2, 1);
    config_state = 1;
    // Another module's address is refused and the form stays; after the box reading starts
    // at the first field again.
    keys({E, K4_CTRL('Y'), '2', K4_F10, E, E, K4_CTRL('Y'), '5', K4_F10});
    EXPECT_EQ(x10_module_form(0), -1);
    EXPECT_TRUE(seen("Этот адрес уже занят"));
    EXPECT_EQ(addresses(), (std::vector<std::string>{"A5", "A2"}));
    // House Z is refused. Esc closes the box, and B typed into the house field is stored.
    keys({'Z', K4_F10, K4_ESC, 'B', K4_F10});
    EXPECT_EQ(x10_module_form(1), -1);
    EXPECT_TRUE(seen("Неправильный адрес"));
    EXPECT_EQ(x10dev[1].house, 'B');
    // An Enter past the last field starts again at the first one; nothing is stored yet.
    keys({E, E, E, E, E, E, 'Y', K4_F10, K4_ESC, 'C', K4_F10});
    EXPECT_EQ(x10_module_form(1), -1);
    EXPECT_EQ(x10dev[1].flags, 0) << "the Y went into the house field, not the notifications";
    EXPECT_EQ(x10dev[1].house, 'C');
}

// A number the record's byte cannot hold is refused with the range; the value stays editable
// and nothing is stored from the refused number.
TEST_F(X10Modules, ValueBytesRefuseWhatTheyCannotHold) {
    struct Case {
        const char *what;
        int type;
        std::vector<int> to_field;
    };
    const Case cases[] = {
        {"default value", 2, {E, E, E, E, E, E, E}},
        {"parameter", 0, {E, E, E, E, E, E, E, E}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(xml_load_config(nullptr), 0);
        connect('A', 1, c.type);
        // A byte copy of the record lets memcmp prove that the refused 999 changed nothing.
        X10Record before = x10dev[0];
        script = Script{};
        script.keys = c.to_field;
        // Three nines make 999, which no byte holds. F10 triggers the box, the first Esc closes it
        // and the second leaves without storing.
        for (int key : {(int)'9', (int)'9', (int)'9', K4_F10, K4_ESC, K4_ESC})
            script.keys.push_back(key);
        EXPECT_EQ(x10_module_form(0), 0) << c.what;
        EXPECT_TRUE(seen("Значение должно быть в пределах 0...255")) << c.what;
        EXPECT_EQ(memcmp(&before, &x10dev[0], sizeof before), 0) << c.what << ": nothing stored";
    }
}

TEST_F(X10Modules, ShiftF10StoresThenOpensTheNotifications) {
    connect('A', 1, 1);
    // The Y sets the notifications flag, and SHIFT_F10 stores the form before opening the
    // notifications. There "Отчет" is typed but dropped by Esc, and the second Esc leaves.
    keys({E, E, E, E, 'Y', E, SHIFT_F10, "Отчет", K4_ESC, K4_ESC});
    EXPECT_EQ(x10_module_form(0), -1);
    EXPECT_EQ(x10dev[0].flags, 1) << "stored before the notifications";
    EXPECT_TRUE(seen(" Индивидуальные извещения "));
    EXPECT_TRUE(seen("Отчет о состоянии"));
    EXPECT_EQ(x10dev[0].own_msg[0], 0) << "Esc in the notifications stores none";
}

} // namespace
