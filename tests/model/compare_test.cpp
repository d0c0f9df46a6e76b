// Comparing two configurations: one line per value the panel keeps, grouped by area.
#include "model/compare.h"

#include <gtest/gtest.h>

#include <functional>

#include "log_capture.h"
#include "model/config.h"

namespace {

// A small configuration: two loops, a tamper, a relay with a program, a key, a recipient with
// a phone direction, a control phone.
void base_model() {
    // A failing ASSERT inside this void helper returns only from the helper, so each case below
    // still compares whatever model was left.
    ASSERT_EQ(clearVars(), 0);
    config_state = 1;
    // Two loops, 1 and 21; the group is n / 10 above 9, so loop 1 gets group 1 and loop 21 gets
    // group 2.
    for (int n : {1, 21}) {
        LoopRecord &l = loop_table[n];
        l.type = 2;
        l.id = (uint8_t)n;
        l.group = (uint8_t)(n > 9 ? n / 10 : n);
        l.partition = 2;
    }
    dpin[0].base_type = 3;
    dpin[0].type = 3;
    dpin[0].partition = 1;
    output_table[0].base_type = 6;
    output_table[0].type = 6;
    output_table[0].partition = 2;
    // The relay keeps the pool place that pool_add returns, yet the cases below expect the program
    // text, so the comparison goes through the pool.
    output_table[0].job_on = pool_add("R3(+2-2)");
    keys[1].code = 0x12345678;
    keys[1].partition = 2;
    keys[1].keytype = 3;
    recpt[0].id = 1;
    recpt[0].partition = 2;
    recpt[0].lfirst = 1;
    log_channel[0].recipient = 1;
    log_channel[0].proto = 0;
    phone_lists[0][0].add("84951234567");
    ctlphones.add("+79001112233");
    sregs[1][3] = 10;
}

// name feeds SCOPED_TRACE, change runs after the first description is taken, and lines lists the
// expected differences in their order.
struct Case {
    const char *name;
    std::function<void()> change;
    std::vector<std::string> lines; // "area|text"
};

// Joining the area title and the text with "|" lets one vector comparison check both, in the order
// model_differences returns them.
std::vector<std::string> lines_of(const std::vector<ModelDifference> &diffs) {
    std::vector<std::string> out;
    for (auto &d : diffs)
        out.push_back(std::string(compare_area_title(d.area)) + "|" + d.text);
    return out;
}

// Copies the whole configuration before the test and assigns it back afterwards, so base_model's
// tables don't leak into later tests.
struct ModelCompare : ::testing::Test {
    const Configuration before = current_config;
    void TearDown() override { current_config = before; }
};

TEST_F(ModelCompare, OneLinePerDifferenceInItsArea) {
    const Case cases[] = {
        {"identical", [] {}, {}},
        {"general",
         [] { general_settings.breaktime = 500; },
         {"Общие настройки|Время нарушения, мс: 0 -> 500"}},
        {"password is masked",
         [] { general_settings.passw[0] = 'x'; },
         {"Общие настройки|Пароль: ***** -> *****"}},
        {"loop partition",
         [] { loop_table[21].partition = 4; },
         {"Шлейфы|Шлейф 21: раздел 2 -> 4"}},
        {"loop added",
         [] {
             // A copy of loop 21 with its own id, so the only difference is that loop 22 exists.
             loop_table[22] = loop_table[21];
             loop_table[22].id = 22;
         },
         {"Шлейфы|Шлейф 22: нет -> тип 2"}},
        {"loop removed",
         [] { loop_table[21].type = EMPTY_TYPE; },
         {"Шлейфы|Шлейф 21: тип 2 -> нет"}},
        {"tamper", [] { dpin[0].partition = 3; }, {"Тамперы|Тампер 1: разделы 1 -> 1,2"}},
        {"output program",
         [] { output_table[0].job_on = pool_add("R5(+1-1)"); },
         {"Выходы и сирена|Реле 1: включение R3(+2-2) -> R5(+1-1)"}},
        {"key rights", [] { keys[1].keytype = 1; }, {"Ключи|Ключ 1: права 0x03 -> 0x01"}},
        {"key code shows its last digits",
         [] { keys[1].code = 0x123456AB; },
         {"Ключи|Ключ 1: код ...78 -> ...AB"}},
        {"recipient",
         [] { recpt[0].partition = 3; },
         {"Получатели и направления доставки|Получатель 1: разделы 2 -> 1,2"}},
        {"direction protocol",
         [] { log_channel[0].proto = 2; },
         {"Получатели и направления доставки|Направление 1: протокол 0 -> 2"}},
        {"phone",
         [] { phone_lists[0][0].set(0, "84957654321"); },
         {"Телефоны и серверы|Направление 1: телефон A 1: 84951234567 -> 84957654321"}},
        {"control phone added",
         [] { ctlphones.add("+79004445566"); },
         {"Телефоны и серверы|Телефон управления 2: нет -> +79004445566"}},
        {"S-register", [] { sregs[1][3] = 77; }, {"S-регистры|S-регистр GSM 3: 10 -> 77"}},
        {"two areas in their order",
         [] {
             // The recipient changes first, but the expected lines put loops first: the order
             // follows the areas, not the order of the changes.
             recpt[0].partition = 3;
             loop_table[1].partition = 3;
         },
         {"Шлейфы|Шлейф 1: раздел 2 -> 3",
          "Получатели и направления доставки|Получатель 1: разделы 2 -> 1,2"}},
        {"descriptions are not a difference",
         [] {
             loop_descriptions.set(21, "Склад");
             output_descriptions.set(0, "Сирена");
             recpt_descriptions.set(0, "Пульт");
             config_description = "Офис";
             big_description.add("Типовой проект");
         },
         {}},
        {"a text's place in the pool is not a difference",
         [] {
             // Refilling the pool moves "R3(+2-2)" to another place and repoints the relay at it;
             // with the text unchanged, no line is expected.
             string_pool.clear();
             pool_add("");
             pool_add("+4-4");
             output_table[0].job_on = pool_add("R3(+2-2)");
         },
         {}},
        {"what the write computes is not a difference",
         [] {
             general_settings.loop_count = 2;
             general_settings.string_count = 9;
             general_settings.cfgwritetime = 12345;
             general_settings.flags_b |= FB_WRITING;
             recpt[0].chain_length = 1;
             log_channel[0].number = 0;
             loop_table[21].position = 1;
         },
         {}},
    };
    // Each case starts from base_model again, so one case's change can't show up as a difference
    // in the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        base_model();
        std::vector<ModelEntry> first = describe_model();
        c.change();
        EXPECT_EQ(lines_of(model_differences(first, describe_model())), c.lines);
    }
}

// Both directions of a difference: the first value is always the first description's.
TEST_F(ModelCompare, FirstValueComesFirst) {
    base_model();
    std::vector<ModelEntry> first = describe_model();
    loop_table[21].partition = 4;
    std::vector<ModelEntry> second = describe_model();
    // With the arguments swapped, the text reads 4 -> 2 and not 2 -> 4.
    ASSERT_EQ(model_differences(second, first).size(), 1u);
    EXPECT_EQ(model_differences(second, first)[0].text, "Шлейф 21: раздел 4 -> 2");
}

} // namespace
