// The survey list made from the configuration, the checks of the number and firmware dialogs,
// and the peripheral loader's answers.
#include <gtest/gtest.h>

#include "bus_fixture.h"
#include "bustools/numbers.h"
#include "model/descriptors.h"

namespace {

// Each test calls standard_model() and then clears the log history. The tests here change globals
// such as loop_table, keyboard and max_css_per_panel, so every test starts from that call.
// LoaderStatuses also clears the history again for each of its cases.
struct Checks : ::testing::Test {
    void SetUp() override {
        standard_model();
        log_history_clear();
    }
};

// Sets both id and group to the loop number n; flags default to 0. Each value is cast to uint8_t,
// so n and type must fit in 0..255 for the entry to match what the test passes.
void loop(int n, int type, uint16_t flags = 0) {
    loop_table[n].type = (uint8_t)type;
    loop_table[n].id = (uint8_t)n;
    loop_table[n].group = (uint8_t)n;
    loop_table[n].flags = flags;
}

// Keeps only the text of each survey line, in list order, so the comparison checks the order of
// the lines as well as their content.
std::vector<std::string> texts(const std::vector<SurveyLine> &list) {
    std::vector<std::string> out;
    for (auto &l : list)
        out.push_back(l.text);
    return out;
}

TEST_F(Checks, SurveyListFromTheConfiguration) {
    // Four addressable expanders: the default max-css-per-panel lists the first three; the
    // radio and addressable pairs take two loops each (their even loop is not listed).
    loop(1, LOOP_TYPE_RADIO);
    loop(2, LOOP_TYPE_RADIO);
    // The expected first line names QR-6, so this subtype of the first radio slot decides the
    // model written for loop 1.
    general_settings.radio[0].subtype = 23;
    // Loop 3 is flagged LF_SKIP and is still listed: it gets the "искл." suffix and
    // BUS_KIND_EXCLUDED, not its own kind.
    loop(3, LOOP_TYPE_AURELIO, LF_SKIP);
    loop(4, LOOP_TYPE_AURELIO);
    loop(5, LOOP_TYPE_ADDR);
    loop(6, LOOP_TYPE_ADDR);
    // Only one QB-7 line, numbered 20, is expected, so the entry set to 0 adds no line.
    group_kind[1] = 20;
    group_kind[3] = 0;
    // Keypads are expected in slot order (8, then 11), then the touch keypad last. Numbers are
    // right-aligned in three columns, from "  1" to "127".
    keyboard[0].addr = 8;
    keyboard[2].addr = 11;
    general_settings.touch_keypad = 127;
    std::vector<SurveyLine> list = survey_list();
    EXPECT_EQ(texts(list), (std::vector<std::string>{
                               "  1 Радиосистема QR-6 Радиорасширитель",
                               "  3 QA-3L Расширитель адресный Aurelio искл.",
                               "  4 QA-3L Расширитель адресный Aurelio",
                               " 20 QB-7 расширитель шинный",
                               "  8 KP-40/50 Клавиатура c ЖКИ",
                               " 11 KP-40/50 Клавиатура c ЖКИ",
                               "127 КТ-9 Сенсорная клавиатура",
                           }));
    std::vector<BusKind> kinds;
    for (auto &l : list)
        kinds.push_back(l.kind);
    // The kinds run parallel to the texts, one per line.
    EXPECT_EQ(kinds,
              (std::vector<BusKind>{BUS_KIND_RADIO, BUS_KIND_EXCLUDED, BUS_KIND_QA3L, BUS_KIND_QB7,
                                    BUS_KIND_KEYPAD, BUS_KIND_KEYPAD, BUS_KIND_TOUCH}));
    // With a limit of 1 the list shrinks from 7 to 5 lines. The limit is set back to 3 before the
    // next step.
    max_css_per_panel = 1;
    EXPECT_EQ(survey_list().size(), 5u);
    max_css_per_panel = 3;
    // QA-3R on loop 5 once the skipped expander is gone.
    loop(3, EMPTY_TYPE);
    EXPECT_EQ(survey_list()[2].text, "  5 QA-3R Расширитель адресный Сорель-А");
}

TEST_F(Checks, DeviceNumbersByContextAndClass) {
    // The same text serves as the refusal for class 48 and as its help prompt (checked below).
    const std::string keypad = "Введите номер клавиатуры: 8, 9, 11";
    const std::vector<std::string> qb7 = {"Адрес расширителя QB-7 может быть",
                                          "только  10, 20, 30, 40, 50, 60"};
    struct Case {
        // context and cls choose the rules, current is the old number and number the proposed one.
        // An empty problem means the change is accepted; a non-empty one lists the expected
        // message lines.
        int context, cls, current, number;
        std::vector<std::string> problem;
    } cases[] = {
        {-1, 0, 7, 3, {"Старый номер устройства не может быть 7"}},
        {-1, 0, 3, 0, {"Новый номер устройства не может быть 0 и 7"}},
        {-1, 0, 3, 7, {"Новый номер устройства не может быть 0 и 7"}},
        {-1, 0, 0, 12, {}},
        // Numbers a bus address cannot hold are refused, not cut to a byte.
        {-1, 0, 3, 128, {"Неправильный номер устройства"}},
        {-1, 0, 3, 999, {"Неправильный номер устройства"}},
        {-1, 0, 300, 5, {"Неправильный номер устройства"}},
        {-1, 0, 3, 127, {}},
        {0, 16, 7, 2, {"Старый номер устройства 1...6 или 0"}},
        {0, 16, 0, 7, {"Новый номер устройства 1...6"}},
        {0, 16, 0, 0, {"Новый номер устройства 1...6"}},
        {0, 16, 0, 4, {}},
        {1, 23, 1, 4, {"Новый номер устройства 1,3,5"}},
        {1, 23, 1, 5, {}},
        {-1, 48, 0, 10, {keypad}},
        {-1, 48, 0, 11, {}},
        {-1, 18, 10, 20, {}},
        {-1, 18, 10, 25, qb7},
        {-1, 18, 10, 70, qb7},
    };
    // In the table, context -1 refuses 7 as the old number and 0 or 7 as the new one, and accepts
    // 0 as the old number. Anything above 127 on either side is refused. Context 0 with class 16
    // allows new numbers 1..6 and an old 0. Context 1 with class 23 allows only odd 1, 3 and 5.
    // Class 48 takes 11 but not 10. Class 18 takes multiples of 10 up to 60, with a two-line
    // refusal for 25 and 70.
    for (const Case &c : cases) {
        // The trace prints the four inputs, since every row fails on the same source line.
        SCOPED_TRACE(testing::Message()
                     << c.context << " " << c.cls << " " << c.current << " " << c.number);
        EXPECT_EQ(device_number_problem(c.context, c.cls, c.current, c.number), c.problem);
    }
    EXPECT_EQ(new_number_help(-1, 48), keypad);
    EXPECT_EQ(new_number_help(-1, 18), "Введите номер расширителя QB-7: 10, 20, 30...");
    // A class with no rule of its own gets only the bare prompt.
    EXPECT_EQ(new_number_help(-1, 0), "Введите номер");
    EXPECT_EQ(new_number_help(1, 23),
              "Введите номер 1,3,5 (этот номер Вы будете использовать в конфигурации шлейфов)");
}

TEST_F(Checks, FirmwareNumberAndSize) {
    struct Case {
        // An empty problem marks an accepted number. Context -1 takes 0 and 127 but not 7 or
        // anything above 127. Context 0 refuses 0, and context 1 refuses 200.
        int context, number;
        const char *problem;
    } numbers[] = {
        {-1, 0, ""},
        {-1, 7, "Номер устройства не может быть 7"},
        {-1, 127, ""},
        {-1, 128, "Неправильный номер устройства"},
        {-1, 999, "Неправильный номер устройства"},
        {0, 0, "Неправильный номер устройства"},
        {0, 3, ""},
        {1, 200, "Неправильный номер устройства"},
    };
    for (const Case &c : numbers) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(firmware_number_problem(c.context, c.number), c.problem);
    }
    // The size goes in 24 bits, the block number in 16: the blocks run out first.
    struct Size {
        // The size is 64-bit so that values past 24 bits can be passed. 65536 × 224 = 14680064 is
        // the largest accepted size. One byte more gets the block message, and so does 0xFFFFFF =
        // 16777215, which still fits in 24 bits. Only 0x1000000 = 16777216 gets the 24-bit
        // message, and an empty file has its own.
        uint64_t size;
        const char *problem;
    } sizes[] = {
        {0, "Файл прошивки пуст"},
        {1, ""},
        {65536ull * 224, ""},
        {65536ull * 224 + 1, "Файл прошивки длиннее 65536 блоков по 224 байта"},
        {0xFFFFFF, "Файл прошивки длиннее 65536 блоков по 224 байта"},
        {0x1000000, "Размер файла прошивки не помещается в 24 бита"},
    };
    for (const Size &c : sizes) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(firmware_size_problem(c.size), c.problem);
    }
    // Blocks are 224 bytes, rounded up: 448 = 2 × 224 gives 2, and 449 needs a third.
    EXPECT_EQ(xtender_blocks(448), 2u);
    EXPECT_EQ(xtender_blocks(449), 3u);
}

TEST_F(Checks, LoaderStatuses) {
    struct Case {
        // The first byte of answer is the status; its low 7 bits decide, so 0x61 and 0xE1 both
        // succeed. 0x73 also succeeds and logs the bytes after it as the loader's name. Other
        // known codes return -1 with their message. An unknown code such as 0x99 is shown as "99"
        // in a generic message, and an empty answer is reported as code 00.
        std::vector<uint8_t> answer;
        int result;
        // nullptr means only the result is checked, not the log.
        const char *text;
    } cases[] = {
        {{0x61}, 0, nullptr},
        {{0xE1}, 0, nullptr}, // the low 7 bits decide
        {{0x73, 'B', 'O', 'O', 'T'}, 0, "Загрузчик BOOT"},
        {{0x03}, -1, "Такого устройства нет"},
        {{0x04}, -1, "Нет ответа от устройства"},
        {{0x62}, -1, "Ошибка идентификации ПО"},
        {{0x63}, -1, "Аппаратная платформа не соответствует ПО"},
        {{0x64}, -1, "Размер прошивки > допустимого"},
        {{0x65}, -1, "Ошибка контрольной суммы"},
        {{0x68}, -1, "Ошибка обмена. Повторите пожалуйста операцию"},
        {{0x6F}, -1, "Ошибка flash-памяти"},
        {{0x99}, -1, "Ошибка 99 при обновлении прошивки"},
        {{}, -1, "Ошибка 00 при обновлении прошивки"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        // Clearing per case keeps logged_has from matching a message left by an earlier case.
        log_history_clear();
        EXPECT_EQ(xtender_judge(c.answer), c.result);
        if (c.text) {
            // On failure the whole log is printed next to the expected text.
            EXPECT_TRUE(logged_has(c.text)) << logged();
        }
    }
}

} // namespace
