// Relays, OK outputs and the sounder: the menu (outputs of the temperature sensor disabled),
// the output form's layout, the type's defaults, every program checked with its label, the
// store rules of the special types and the patrol-control output, and the sounder form.
#include "editor/outputs.h"
#include "model/descriptors.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {

// Stands for Enter in the key scripts below; in a form it moves on to the next field, and in an
// open list it picks the item under the cursor.
const int E = K4_ENTER;

// Adds two helpers to EditorTest: output() writes an output record straight into output_table
// without the form, and shown() searches one captured screen.
class Outputs : public EditorTest {
protected:
    // An output of a type set straight into the model.
    static OutputRecord &output(int n, int type) {
        // n counts from 1, so output 1 is output_table[0]; the record is reset first so that
        // fields from an earlier case never survive into the next one.
        OutputRecord &o = output_table[n - 1];
        o = OutputRecord{};
        o.type = (uint8_t)type;
        // base_type is copied from the type's descriptor, as the form does when a type is picked.
        o.base_type = output_type(type)->base_type;
        // The patrol-control type is also recorded in general_settings.patrol_output;
        // OnePatrolControlOutput depends on this to find output 5 already taken.
        if (type == PATROL_OUTPUT_TYPE) general_settings.patrol_output = (uint8_t)n;
        return o;
    }
    // Screens are held as UTF-8 and the expected text is given in CP866, so it is converted before
    // the search; an index past the last captured screen gives false instead of reading out of
    // range.
    static bool shown(size_t screen, const std::string &cp866) {
        return script.screens.size() > screen &&
               script.screens[screen].find(cp866_to_utf8(cp866)) != std::string::npos;
    }
};

// Reading order of the output form: description, type (its list), partitions, on program,
// its mark, off program, its mark, alarm program, its mark.
TEST_F(Outputs, MenuDisablesTheSensorsOutputs) {
    // With config_state 0 the menu draws nothing and only logs MSG_NO_CONFIG; state 1 lets the
    // later calls open it.
    config_state = 0;
    keys({});
    do_relays(0);
    EXPECT_TRUE(script.screens.empty());
    EXPECT_TRUE(logged(MSG_NO_CONFIG));
    config_state = 1;

    // One Esc leaves the menu at once; the item texts are read from the screen drawn before that
    // key.
    keys({K4_ESC});
    do_relays(0);
    for (const char *item : {" Реле, выходы, сигнал ", "1 реле", "3 реле", "1 выход", "6 выход",
                             "Звуковой сигнализатор"})
        EXPECT_TRUE(seen(item)) << item;
    EXPECT_TRUE(traced("do_relays end"));

    // A configured DS1820 low relay of 2 disables relay 2 in the menu, so Down from relay 1 lands
    // on relay 3, and Enter opens its form.
    ds1820.lowflag = DS_CONFIGURED;
    ds1820.lowrelay = 2;
    keys({K4_DOWN, E, K4_ESC, K4_ESC, K4_ESC});
    do_relays(0);
    EXPECT_TRUE(seen(" Реле 3 ")) << "Down skips relay 2";
    EXPECT_FALSE(seen(" Реле 2 "));
    // The sounder is the last item.
    keys({K4_END, E, K4_ESC, K4_ESC});
    do_relays(0);
    EXPECT_TRUE(seen(" Встроенный звуковой сигнализатор "));
}

TEST_F(Outputs, Layout) {
    keys({K4_ESC});
    // The argument is a 0-based index over relays and then outputs: 0 is relay 1, and 5 is output
    // 3, which makes index 3 output 1.
    do_relays_cfg(0);
    EXPECT_TRUE(seen(" Реле 1 "));
    for (const char *t :
         {"Описание:", "Тип:  Н   Связанные разделы:", "Программы", "Пост.", "Постановка", "Снятие",
          "Тревога", "Rxxxx - повторить программу xxхх (2...60000) раз (записывается в начале)",
          "X     - закончить программу и выключить реле"})
        EXPECT_TRUE(seen(t)) << cp866_to_utf8(t);
    // Only the output forms carry the note about copying indicator И; a relay form must not show
    // it.
    EXPECT_FALSE(seen("индикатора И"));
    keys({K4_ESC});
    do_relays_cfg(5);
    EXPECT_TRUE(seen(" Выход 3 "));
    EXPECT_TRUE(seen("Если выход не используется, он копирует состояние индикатора И3"));
    EXPECT_TRUE(traced("do_relays_cfg end"));
}

TEST_F(Outputs, TypeChangeTakesTheTypesPrograms) {
    // Relay 1, not used: type 12 (the item above "Н е  использовать") gives its alarm program
    // and its permanent mark.
    keys({E, K4_UP, E, K4_ESC, K4_ESC});
    do_relays_cfg(0);
    // This assertion keeps the screen indices passed to shown() below in range.
    ASSERT_EQ(script.screens.size(), 5u);
    EXPECT_TRUE(shown(3, "T500R100(+-)"));
    // The Esc keys leave without storing, so relay 1 keeps the EMPTY_TYPE it had after the
    // fixture's reset.
    EXPECT_EQ(output_table[0].base_type, EMPTY_TYPE) << "Esc stores nothing";
    // The same keys ended with F10 store the form, so the type's alarm program and its permanent
    // mark reach the record.
    keys({E, K4_UP, E, K4_F10});
    do_relays_cfg(0);
    EXPECT_EQ(pool(output_table[0].job_alarm), "T500R100(+-)");
    EXPECT_EQ(output_table[0].jjflags, JJ_ALARM_PERMANENT);
    // A type with programs of its own to one without: the programs go.
    output(1, 2).job_on = pool_add("+5");
    keys({E, K4_END, E, K4_ESC, K4_ESC});
    do_relays_cfg(0);
    // Screen 0 still shows "+5", and after the type change screen 3 no longer does.
    EXPECT_TRUE(shown(0, "+5"));
    EXPECT_FALSE(shown(3, "+5"));
}

// Each case may preset relay 1 with a type, then types its keys, stores with F10, closes any
// expected box with one Esc, and checks relay 1's record.
TEST_F(Outputs, FieldsIntoTheModel) {
    struct Case {
        const char *what;
        int type; // before; -1 not used
        std::vector<int> keys;
        std::vector<const char *> boxes;
        std::function<void(const OutputRecord &)> check;
    };
    const std::vector<Case> cases = {
        {"siren: alarm program, permanent, partitions",
         -1,
         seq({"Сирена 1", E, '0', "1,3", E, E, E, E, E, K4_CTRL('Y'), "t1000+60x", E, 'Y'}),
         {},
         [](const OutputRecord &o) {
             EXPECT_EQ(o.type, 0);
             EXPECT_EQ(o.base_type, output_type(0)->base_type);
             // The program typed in lower case is stored in upper case.
             EXPECT_EQ(pool(o.job_alarm), "T1000+60X");
             EXPECT_EQ(o.job_on, 0);
             EXPECT_EQ(o.jjflags, JJ_ALARM_PERMANENT);
             // The partitions "1,3" set bits 0 and 2: 0x1 | 0x4 = 0x5.
             EXPECT_EQ(o.partition, 0x5u);
             EXPECT_EQ(std::string(output_descriptions.get0s(0)), "Сирена 1");
         }},
        {"lamp: three programs, two permanent",
         -1,
         seq({E, '2', E, K4_CTRL('Y'), "+3E", E, 'Y', K4_CTRL('Y'), "-", E, 'N', E, 'Y'}),
         {},
         [](const OutputRecord &o) {
             EXPECT_EQ(pool(o.job_on), "+3E");
             EXPECT_EQ(pool(o.job_off), "-");
             // No alarm program was typed here; this one is the program that type 2 supplies when
             // it is picked.
             EXPECT_EQ(pool(o.job_alarm), "R1200(+1-1)");
             // The marks answered Y, N and Y leave the on and alarm programs permanent and the off
             // program not.
             EXPECT_EQ(o.jjflags, JJ_ON_PERMANENT | JJ_ALARM_PERMANENT);
         }},
        {"patrol control: off and alarm removed, on kept",
         -1,
         {E, '1'},
         {"Контроль наряда", "не использует программы снятия и тревоги.",
          "Программы будут удалены."},
         [](const OutputRecord &o) {
             // Picking type 1 makes relay 1 the patrol-control output: the box warns that the off
             // and alarm programs go, and the on program is the type's "+".
             EXPECT_EQ(o.type, PATROL_OUTPUT_TYPE);
             EXPECT_EQ(pool(o.job_on), "+");
             EXPECT_EQ(o.job_off, 0);
             EXPECT_EQ(o.jjflags, 0);
             EXPECT_EQ(general_settings.patrol_output, 1);
         }},
        {"patrol control without an on program takes the type's",
         PATROL_OUTPUT_TYPE,
         {E, E, E, K4_CTRL('Y')},
         {},
         [](const OutputRecord &o) { EXPECT_EQ(pool(o.job_on), "+"); }},
        {"patrol control to another type",
         PATROL_OUTPUT_TYPE,
         {E, '6'},
         {},
         [](const OutputRecord &o) {
             // Moving away from the patrol-control type clears patrol_output back to 0.
             EXPECT_EQ(o.type, 6);
             EXPECT_EQ(general_settings.patrol_output, 0);
         }},
        {"type 6 keeps its program",
         6,
         seq({E, E, E, "+1"}),
         {},
         [](const OutputRecord &o) { EXPECT_EQ(pool(o.job_on), "+1"); }},
        {"type 9 drops them",
         9,
         seq({E, E, E, "+1"}),
         {"Питание пожарных расширителей", "не пользуется программами. Программы будут удалены."},
         [](const OutputRecord &o) {
             // Type 9 drops even the program typed into the form, together with its marks.
             EXPECT_EQ(o.job_on, 0);
             EXPECT_EQ(o.jjflags, 0);
         }},
        {"type 7 keeps only the on program and no partitions",
         7,
         seq({E, E, "2", E, "+1", E, E, "-1", E, E, "+2"}),
         {},
         [](const OutputRecord &o) {
             // Type 7 keeps only the on program, and the partition "2" typed for it is cleared.
             EXPECT_EQ(pool(o.job_on), "+1");
             EXPECT_EQ(o.job_off, 0);
             EXPECT_EQ(o.job_alarm, 0);
             EXPECT_EQ(o.partition, 0u);
         }},
        {"type 5 keeps alarm-only",
         5,
         {E, E},
         {},
         [](const OutputRecord &o) { EXPECT_EQ(o.jjflags, JJ_ALARMONLY); }},
        {"not used",
         2,
         {E, K4_END, E},
         {},
         [](const OutputRecord &o) {
             // End picks the "not used" item, so both type fields become EMPTY_TYPE and the
             // programs go.
             EXPECT_EQ(o.type, EMPTY_TYPE);
             EXPECT_EQ(o.base_type, EMPTY_TYPE);
             EXPECT_EQ(o.job_on, 0);
         }},
    };
    // Relays 1 and 2 and description 0 are released before each case, so no case sees what the one
    // before it stored.
    for (const Case &c : cases) {
        output_release(1);
        output_release(2);
        output_descriptions.set(0, nullptr);
        if (c.type >= 0) {
            OutputRecord &o = output(1, c.type);
            // output() sets only the type fields, so the alarm-only flag of type 5 is set here by
            // hand.
            if (c.type == 5) o.jjflags = JJ_ALARMONLY;
        }
        config_state = 1;
        script = Script{};
        script.keys = c.keys;
        script.keys.push_back(K4_F10);
        // This loop runs at most once: one Esc closes the box, however many lines the case expects
        // on it.
        for (size_t i = 0; i < (c.boxes.empty() ? 0 : 1); i++)
            script.keys.push_back(K4_ESC);
        do_relays_cfg(0);
        SCOPED_TRACE(c.what);
        // A successful store moves config_state from 1 to 2.
        EXPECT_EQ(config_state, 2);
        // Every key has to be read: a script that stalls or ends early leaves pos short of the key
        // count.
        EXPECT_EQ(script.pos, script.keys.size());
        for (const char *b : c.boxes)
            EXPECT_TRUE(seen(b)) << b;
        c.check(output_table[0]);
    }
}

// Every program is checked in its order; the box names the program and shows it; nothing is
// stored and editing goes on.
TEST_F(Outputs, ProgramsAreChecked) {
    struct Case {
        std::vector<int> keys; // from the on program
        const char *error, *label, *program;
    };
    const Case cases[] = {
        {seq({"+2)"}), "Лишняя ')'", "Программа постановки:", "+2)"},
        {seq({E, E, "R1+"}), "Ошибочное количество повторений", "Программа снятия:", "R1+"},
        {seq({E, E, E, E, "F100"}), "Недопустимый код (буква) в программе",
         "Программа тревоги:", "F100"},
        {seq({"(+2", E, E, "R3R2+"}), "Лишняя '('", "Программа постановки:", "(+2"},
    };
    for (const Case &c : cases) {
        // Type 6 keeps the programs typed for it, so the only thing that can refuse the store is
        // the program check.
        output(1, 6);
        config_state = 1;
        script = Script{};
        // Three Enters pass the description, type and partitions and reach the on program; each
        // case goes on from there.
        script.keys = seq({E, E, E});
        script.keys.insert(script.keys.end(), c.keys.begin(), c.keys.end());
        // F10 runs the checks; the first Esc closes the error box and the rest leave the form.
        for (int k : {K4_F10, K4_ESC, K4_ESC, K4_ESC})
            script.keys.push_back(k);
        do_relays_cfg(0);
        SCOPED_TRACE(c.program);
        EXPECT_TRUE(seen(" Ошибка! "));
        EXPECT_TRUE(seen(c.error));
        EXPECT_TRUE(seen(c.label));
        EXPECT_EQ(config_state, 1) << "nothing stored";
        // The fourth case also has a bad off program, but the on program's error is reported first
        // because the programs are checked in order.
        EXPECT_EQ(output_table[0].job_on, 0);
    }
}

// With output 5 already the patrol-control output, picking type 1 for relay 1 is refused: relay 1
// stays empty and patrol_output still names 5.
TEST_F(Outputs, OnePatrolControlOutput) {
    output(5, PATROL_OUTPUT_TYPE);
    keys({E, '1', K4_F10, K4_ESC, K4_ESC, K4_ESC});
    do_relays_cfg(0);
    EXPECT_TRUE(seen("В конфигурации уже есть"));
    EXPECT_TRUE(seen("реле 5 \"Контроль наряда\""));
    EXPECT_EQ(output_table[0].base_type, EMPTY_TYPE);
    EXPECT_EQ(general_settings.patrol_output, 5);
}

TEST_F(Outputs, Sounder) {
    GeneralSettings &gs = general_settings;
    // Each Ctrl-Y empties a field before typing; the last one empties the incoming-call program,
    // and F10 stores the form.
    keys({K4_CTRL('Y'), "2,4", E, K4_CTRL('Y'), "t400f2400+", E, 'Y', K4_CTRL('Y'), "r4+-", E,
          K4_CTRL('Y'), K4_F10});
    do_sound_cfg(0);
    EXPECT_TRUE(seen(" Встроенный звуковой сигнализатор "));
    EXPECT_TRUE(seen("Fxxxx - установить частоту звука xххх Гц (2400 - умолчание)"));
    // "2,4" sets bits 1 and 3: 0x2 | 0x8 = 0xA.
    EXPECT_EQ(gs.sound_partition, 0xAu);
    EXPECT_EQ(pool(gs.sound_job_alarm), "T400F2400+");
    EXPECT_TRUE(gs.flags_b & FB_SOUND_PERMANENT);
    EXPECT_EQ(pool(gs.sound_fire_alarm), "R4+-");
    EXPECT_EQ(gs.sound_call_alarm, 0);
    EXPECT_EQ(config_state, 2);
    EXPECT_TRUE(traced("do_sound_cfg end"));

    struct Case {
        std::vector<int> keys; // from the partitions
        const char *error, *label;
    };
    const Case cases[] = {
        {seq({E, K4_CTRL('Y'), "F50+"}), "Ошибочная частота звука", "Программа тревоги:"},
        {seq({E, E, E, K4_CTRL('Y'), "+R2"}),
         "Повторение для звука допустимо только в начале программы", "Программа пожара:"},
        {seq({E, E, E, E, K4_CTRL('Y'), "T1"}), "Ошибочное значение такта программы",
         "Программа входящего звонка:"},
    };
    // config_state is reset to 1 so that the successful store above cannot satisfy the check that
    // nothing was stored.
    for (const Case &c : cases) {
        config_state = 1;
        script = Script{};
        script.keys = c.keys;
        for (int k : {K4_F10, K4_ESC, K4_ESC, K4_ESC})
            script.keys.push_back(k);
        do_sound_cfg(0);
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(seen(c.error));
        EXPECT_TRUE(seen(c.label));
        EXPECT_EQ(config_state, 1);
    }
}

} // namespace
