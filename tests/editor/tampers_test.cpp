// The tamper group: the menu, the tamper form's layout per type, every field into the model
// (the type's defaults, the technological tamper's partitions and arm-only flag, not used),
// and the notifications.
#include "editor/tampers.h"
#include "model/descriptors.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {

const int E = K4_ENTER;

// Tampers set straight into `dpin` stand for a loaded file; each form run then reads its keys from
// the script.
class Tampers : public EditorTest {
protected:
    // A tamper of a type set straight into the model, as a file gives it.
    static TamperRecord &tamper(int t, int type) {
        // Takes the base type, flags and parameter from the type's table entry, and the id is the
        // index plus one, so `dpin[2]` gets id 3 as the "type 0" case expects.
        TamperRecord &d = dpin[t];
        const TamperType *tt = tamper_type(type);
        d.type = (uint8_t)type;
        d.base_type = tt->base_type;
        d.dpflags = tt->flags;
        d.partition = tt->param;
        d.id = (uint8_t)(t + 1);
        return d;
    }
    // The form as shown once its type list has closed (the list opens on the first field).
    static bool form_shows(const std::string &cp866) {
        // Only the second screen is searched, the one after the type list (open on the first
        // field) has closed; with fewer than two screens the answer is false.
        return script.screens.size() > 1 &&
               script.screens[1].find(cp866_to_utf8(cp866)) != std::string::npos;
    }
};

TEST_F(Tampers, MenuAndGuard) {
    // With `config_state` 0 the menu refuses at once: it returns 0, draws no screen and logs
    // `MSG_NO_CONFIG`.
    config_state = 0;
    keys({});
    EXPECT_EQ(do_drypins(0), 0);
    EXPECT_TRUE(script.screens.empty());
    EXPECT_TRUE(traced("do_drypins"));
    EXPECT_TRUE(traced("do_drypins end 0"));
    EXPECT_TRUE(logged(MSG_NO_CONFIG));

    config_state = 1;
    // The X10 help line is on tampers 3 and 4 only.
    keys({K4_DOWN, K4_DOWN, K4_ESC});
    do_drypins(0);
    EXPECT_TRUE(seen(" Тамперы "));
    for (const char *item : {"1 тампер", "2 тампер", "3 тампер", "4 тампер"})
        EXPECT_TRUE(seen(item)) << item;
    const std::string x10_help = "Внимание! Если используется X10, этот тампер будет недоступен.";
    // One screen per menu position: tamper 1 at the start, then one after each Down, so index 1 is
    // tamper 2 and index 2 is tamper 3.
    ASSERT_EQ(script.screens.size(), 3u);
    EXPECT_EQ(script.screens[1].find(cp866_to_utf8(x10_help)), std::string::npos) << "tamper 2";
    EXPECT_NE(script.screens[2].find(cp866_to_utf8(x10_help)), std::string::npos) << "tamper 3";
    EXPECT_TRUE(traced("do_drypins end"));
    // With no X10 types known, the help line is absent even on tamper 3.
    x10_known_types = 0;
    keys({K4_DOWN, K4_DOWN, K4_ESC});
    do_drypins(0);
    EXPECT_FALSE(seen(x10_help)) << "without X10";
    // Enter opens the form of the item, and the menu comes back on it.
    keys({K4_DOWN, E, K4_ESC, K4_ESC});
    do_drypins(0);
    EXPECT_TRUE(seen("Тампер 2"));
    EXPECT_TRUE(traced("do_dpin_cfg end"));
}

TEST_F(Tampers, LayoutPerType) {
    struct Case {
        int type; // -1: not used
        const char *shown;
        bool tech;
    };
    // The type field shows "Н " for a tamper not used; only type 3, the technological one, adds
    // the partitions and arm-only rows, and its partition mask 0x5 (bits 0 and 2) reads "1,3".
    const Case cases[] = {{-1, "Тип: Н ", false},
                          {0, "Тип: 0 ", false},
                          {3, "Тип: 3 ", true},
                          {14, "Тип: 14", false}};
    for (const Case &c : cases) {
        dpin[1] = TamperRecord{};
        dpin[1].type = dpin[1].base_type = EMPTY_TYPE;
        // The mask is set after `tamper()` so that it replaces the type's own parameter.
        if (c.type >= 0) tamper(1, c.type).partition = 0x5;
        // Enter closes the type list, then two Escs leave the form and the menu behind it.
        keys({E, K4_ESC, K4_ESC});
        EXPECT_EQ(do_dpin_cfg(1), 0);
        std::string what = "type " + std::to_string(c.type);
        EXPECT_TRUE(form_shows("Тампер 2")) << what;
        EXPECT_TRUE(form_shows(c.shown)) << what;
        EXPECT_TRUE(form_shows("Описание:")) << what;
        EXPECT_TRUE(form_shows("Имя: ")) << what;
        EXPECT_EQ(form_shows("Связанные разделы:"), c.tech) << what;
        EXPECT_EQ(form_shows("Только брать:"), c.tech) << what;
        EXPECT_EQ(form_shows("1,3"), c.tech) << what;
    }
    // Picking the technological type shows its row at once.
    dpin[1] = TamperRecord{};
    dpin[1].type = dpin[1].base_type = EMPTY_TYPE;
    // Typing '3' in the open list picks type 3, and `seen` finds the partitions row on some screen
    // of the run.
    keys({'3', K4_ESC, K4_ESC});
    do_dpin_cfg(1);
    EXPECT_TRUE(seen("Н е  использовать")) << "the type list";
    EXPECT_TRUE(seen("Связанные разделы:"));
}

TEST_F(Tampers, FieldsIntoTheModel) {
    struct Case {
        const char *what;
        int type; // of the tamper before; -1 not used
        std::vector<int> keys;
        std::function<void(const TamperRecord &)> check;
    };
    // Each case starts from an empty tamper 3 (index 2). Its keys replace the whole script, so
    // each one ends with its own F10.
    const std::vector<Case> cases = {
        {"type 0",
         -1,
         {'0', K4_F10},
         [](const TamperRecord &d) {
             EXPECT_EQ(d.type, 0);
             EXPECT_EQ(d.base_type, tamper_type(0)->base_type);
             EXPECT_EQ(d.dpflags, 0);
             EXPECT_EQ(d.partition, 0u);
             EXPECT_EQ(d.id, 3);
         }},
        {"type 2 takes its flags",
         -1,
         {'2', K4_F10},
         [](const TamperRecord &d) {
             EXPECT_EQ(d.base_type, 0);
             EXPECT_EQ(d.dpflags, TT_SHORT);
         }},
        {"type 9 takes its parameter",
         -1,
         {'9', K4_F10},
         [](const TamperRecord &d) {
             EXPECT_EQ(d.dpflags, TT_PARAM);
             EXPECT_EQ(d.partition, 1u);
         }},
        {"technological: partitions and arm-only", -1, seq({'3', E, E, "1,3", E, 'Y', E, K4_F10}),
         [](const TamperRecord &d) {
             EXPECT_EQ(d.type, 3);
             EXPECT_EQ(d.base_type, TAMPER_BASE_TECH);
             EXPECT_EQ(d.partition, 0x5u);
             EXPECT_EQ(d.dpflags, DP_ARMONLY);
         }},
        {"technological: arm-only N", 3, seq({E, E, E, K4_CTRL('Y'), "2-4", K4_F10}),
         [](const TamperRecord &d) {
             // Ctrl-Y clears the partitions field first, and the range "2-4" marks bits 1 to 3,
             // mask 0xE.
             EXPECT_EQ(d.partition, 0xEu);
             EXPECT_EQ(d.dpflags, 0);
         }},
        {"description and name", 0, seq({E, "Дверь", E, "door", K4_F10}),
         [](const TamperRecord &d) {
             EXPECT_EQ(std::string(dpin_descriptions.get0s(2)), "Дверь");
             // The name is stored in upper case.
             EXPECT_STREQ(d.devid, "DOOR");
             EXPECT_EQ(d.type, 0);
         }},
        {"not used",
         9,
         {K4_END, E, K4_F10},
         [](const TamperRecord &d) {
             EXPECT_EQ(d.type, EMPTY_TYPE);
             EXPECT_EQ(d.base_type, EMPTY_TYPE);
             EXPECT_EQ(d.own_msg[0], 0) << "its notifications are released";
         }},
    };
    for (const Case &c : cases) {
        dpin[2] = TamperRecord{};
        dpin[2].type = dpin[2].base_type = EMPTY_TYPE;
        dpin_descriptions.set(2, nullptr);
        // A prior tamper gets a pooled notification, so the "not used" case can check that it is
        // released.
        if (c.type >= 0) tamper(2, c.type).own_msg[0] = pool_add("вскрытие");
        config_state = 1;
        script = Script{};
        script.keys = c.keys;
        EXPECT_EQ(do_dpin_cfg(2), 0) << c.what;
        // A store sets `config_state` to 2, and `script.pos` at the end shows that every key was
        // consumed.
        EXPECT_EQ(config_state, 2) << c.what;
        EXPECT_EQ(script.pos, script.keys.size()) << c.what;
        SCOPED_TRACE(c.what);
        c.check(dpin[2]);
    }
}

TEST_F(Tampers, TechnologicalWithoutPartitionsWarns) {
    // F10 with no partition brings the warning box, and Esc closes it; the tamper is still stored
    // with mask 0.
    keys({'3', K4_F10, K4_ESC});
    do_dpin_cfg(0);
    EXPECT_TRUE(seen(" Внимание! "));
    EXPECT_TRUE(seen("С этим тампером не связан"));
    EXPECT_TRUE(seen("ни один раздел!"));
    EXPECT_EQ(dpin[0].type, 3) << "stored all the same";
    EXPECT_EQ(dpin[0].partition, 0u);
}

TEST_F(Tampers, ShiftF10OpensTheNotificationsOfAUsedTamper) {
    // Shift-F10 stores the form first, then opens the tamper's notifications, where "Открыт" fills
    // the first one and F10 stores it.
    keys({'4', SHIFT_F10, "Открыт", K4_F10});
    do_dpin_cfg(0);
    EXPECT_EQ(dpin[0].type, 4) << "stored first";
    EXPECT_TRUE(seen("Извещение включения (сработки) тампера"));
    EXPECT_EQ(pool(dpin[0].own_msg[0]), "Открыт");

    // End then Enter picks "not used", the last type, so Shift-F10 opens no notifications and
    // `own_msg[0]` is cleared.
    keys({K4_END, E, SHIFT_F10});
    do_dpin_cfg(0);
    EXPECT_EQ(dpin[0].type, EMPTY_TYPE);
    EXPECT_FALSE(seen(" Индивидуальные извещения ")) << "a tamper not used has none";
    EXPECT_EQ(dpin[0].own_msg[0], 0);
}

} // namespace
