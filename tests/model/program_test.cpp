/*
 * Checks check_program against a table of program texts, each checked as an output program or,
 * with the flag set, as a sound program. The expected result is nullptr for a valid text or one of
 * the fixed error texts. The texts are compared by content with EXPECT_STREQ, so any change of
 * wording in check_program must be made here too.
 */
#include "model/program.h"

#include <gtest/gtest.h>

#include <string>

TEST(ProgramCheck, OutputAndSoundRules) {
    const char *bad_code = "Недопустимый код (буква) в программе";
    const char *bad_count = "Ошибочное количество повторений";
    const char *nested = "Вложенные повторения запрещены!";
    const char *open = "Лишняя '('";
    const char *close = "Лишняя ')'";
    const char *tick = "Ошибочное значение такта программы";
    const char *freq = "Ошибочная частота звука";
    const char *pm = "Ошибка количества повторений +/-";
    const char *sound_r = "Повторение для звука допустимо только в начале программы";
    struct {
        const char *program;
        bool sound;
        const char *error; // nullptr = valid
    } cases[] = {
        {"", false, nullptr},
        {"    ", false, nullptr},
        {"R3(+2-2)", false, nullptr},
        {" R3 ( +2 -2 ) ", false, nullptr},
        {"+-E", false, nullptr},
        {"T100+4-4X", false, nullptr},
        {"R60000+", false, nullptr},
        {"(+2", false, open},
        {"+2)", false, close},
        {"(+2))", false, close},
        {"R2(+))", false, close}, // the depth never goes below 0
        {"R3R2+", false, nested},
        {"R1+", false, bad_count},
        {"R60001+", false, bad_count},
        {"R+", false, bad_count},
        {"R99999999999999999999+", false, bad_count},
        {"+0", false, bad_code},
        {"+8589934", false, nullptr},
        {"+8589935", false, pm},
        {"-99999999999999999999", false, pm},
        {"T", false, tick},
        {"T0", false, bad_code}, // the 0 is then read as a code
        {"T1+", false, tick},
        {"T2+", false, nullptr},
        {"F2400+", false, bad_code},
        {"r3+", false, bad_code},
        {"+2Q", false, bad_code},
        {"F2400+", true, nullptr},
        {"F50", true, freq},
        {"F8001", true, freq},
        {"F", true, freq},
        {"R2F100+", true, nullptr},
        {"+R2", true, sound_r},
        {"R1R2", true, nested}, // the last fault met is reported
    };
    // From the cases: spaces are skipped, an R count must lie between 2 and 60000, a +/- count up
    // to 8589934 passes, T needs a value of at least 2, and F passes only in sound mode, where
    // F2400 is accepted and F50 and F8001 are not.
    for (auto &c : cases) {
        const char *e = check_program(c.program, c.sound);
        if (c.error)
            EXPECT_STREQ(e, c.error) << c.program << (c.sound ? " sound" : "");
        else
            EXPECT_EQ(e, nullptr) << c.program << " -> " << e;
    }
    EXPECT_EQ(check_program(std::string(80, '+'), false), nullptr);
    // 80 '+' pass as an output program, while 81 '+' are rejected with the sound flag set.
    EXPECT_NE(check_program(std::string(81, '+'), true), nullptr);
}
