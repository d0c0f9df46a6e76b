// Rows of the journal report decoded from a table of event records through the test
// configuration (journal_fixture.h).
#include "journal_fixture.h"

namespace {

// Printed as "14/12/26 10:20:30" in the date cell of every case that checks that cell.
const uint32_t CREATED = T(12, 14, 10, 20, 30);
// Packs a delivery word from the low 22 bits of the time, with the direction from bit 24 up, so
// direction 1 adds 0x01000000. The month bits are dropped, yet the cases expect "14/12 10:21:00"
// for the default time and "02/01 00:00:05" for a January delivery after a December creation.
uint32_t delivered_via(int direction, uint32_t time = T(12, 14, 10, 21, 0)) {
    return (time & 0x3FFFFF) | (uint32_t)direction << 24;
}
// Expected cells equal to "*" are skipped by the comparison, so a case pins down only the cells it
// is about.
const char *const X = "*"; // a cell the case does not look at

// One row expectation. what names the case in failure messages, and expert and factory are copied
// into the RowContext the case is run with.
struct RowCase {
    const char *what;
    EventRecord e;
    // With full set a row has seven cells, the last two being the delivery channel and the
    // delivery time. For a call record the last cell holds the call's duration instead, "2:10" in
    // the incoming call case.
    bool full, expert, factory;
    std::vector<std::string> cells; // after the number cell
};

// Cases sit at the edges of decoding. Recipient bits count from 1: 0x25 sets bits 0, 2 and 5 and
// prints "1,3,6", while 0xC0, or 32 alone, print " - ". A parameter of 255 prints " - ".
// Temperatures read the parameter as a signed byte, so 0xF6 prints "-10°C". Source 305 in
// partition 2 prints "P2,3-05" on an addressable loop, and a loop missing from the configuration
// gets a question mark, as in "P2,7?".
std::vector<RowCase> row_cases() {
    // Written in the last cell in place of a delivery time when the record carries
    // DELIVERY_EXHAUSTED.
    const std::string exhausted = "Исчерпаны попытки передачи. Удалено (тест или необяз.доставка)";
    // Delivery direction 1 prints "1 (SMS)" and 10 prints "Отв. на SMS"; 12 and the unconfigured 2
    // print the bare number. Key 4 prints "4 (Иванов)" only with expert set. Reset reason 6 gets
    // its text only in factory mode, leaving "6 " otherwise. An event code without a name prints
    // "N сообщ." with the code and a question mark. Bit 31 of the creation time adds a red
    // question mark to the date.
    return {
        {"zone of an addressable loop",
         ev(9, 0, 0x03, 2, 305, CREATED, delivered_via(1)),
         true,
         false,
         false,
         {"14/12/26 10:20:30", "<b>1133</b>&#160;&#160;Тревожная кнопка", " - ", "P2,3-05", "1,2",
          "1 (SMS)", "14/12 10:21:00"}},
        {"partition only (flags bit 1)",
         ev(1, 0, 0, 2, 305, CREATED),
         true,
         false,
         false,
         {X, "<b>1401</b>&#160;&#160;Ручной тест", "0", "P2", " - ", " - ", " - "}},
        {"LCD keypad source",
         ev(8, 0, 1, 1, 903, CREATED),
         false,
         false,
         false,
         {X, X, "0", "№ 3", "1"}},
        {"touch keypad source",
         ev(8, 0, 1, 1, 972, CREATED),
         false,
         false,
         false,
         {X, X, X, "№ 2", X}},
        {"X10 report",
         ev(124, 7, 1, 0, 0, CREATED, delivered_via(1)),
         true,
         false,
         false,
         {X, "Отчет", " - ", "P0,0?", " - ", "1 (SMS)", "14/12 10:21:00"}},
        {"exhausted, code above 103",
         ev(130, 0, 1, 1, 2, CREATED, DELIVERY_EXHAUSTED),
         true,
         false,
         false,
         {X, "X10 сообщ. 10?", "0", " - ", "1", " - ", exhausted}},
        {"power on",
         ev(80, 1, 0, 0, 0, CREATED),
         true,
         false,
         false,
         {X, "<b>1305&#160;&#160;<font color=\"#ff0000\">Включение питания</font></b>",
          "1 Вкл.питания", " - ", " - ", " - ", " - "}},
        {"reset reasons in factory mode",
         ev(80, 6, 0, 0, 0, CREATED),
         false,
         false,
         true,
         {X, X, "6 Внешний сброс? WD, ручная перезагрузка.", X, X}},
        {"reset reasons hidden",
         ev(80, 6, 0, 0, 0, CREATED),
         false,
         false,
         false,
         {X, X, "6 ", X, X}},
        {"power on without reason",
         ev(80, 0, 0, 0, 0, CREATED),
         false,
         false,
         false,
         {X, X, " - ", X, X}},
        {"GSM problem on SIM B",
         ev(70, 5, 1, 0, 0, CREATED),
         false,
         false,
         false,
         {X, "<b>1353</b>&#160;&#160;Неисправность GSM SIM B",
          "Не выполнена инициализация или регистрация GSM-модуля", " - ", "1"}},
        {"GSM problem beyond the texts",
         ev(70, 40, 1, 0, 0, CREATED),
         false,
         false,
         false,
         {X, "<b>1353</b>&#160;&#160;Неисправность GSM SIM A", "20", X, X}},
        {"GSM restore", ev(71, 5, 1, 0, 0, CREATED), false, false, false, {X, X, " - ", X, X}},
        {"temperature",
         ev(48, 0xF6, 1, 0, 0, CREATED),
         false,
         false,
         false,
         {X, "<b>1158</b>&#160;&#160;Температура", "-10°C", " - ", X}},
        {"output by X/O",
         ev(54, 0x83, 1, 1, 0, CREATED),
         false,
         false,
         false,
         {X, X, "X/O 3", " - ", X}},
        {"remote control by phone",
         ev(91, 1, 1, 0, 0, CREATED),
         false,
         false,
         false,
         {X, X, "удаленно +79001234567", " - ", X}},
        {"remote control by keypad",
         ev(91, 9, 1, 0, 0, CREATED),
         false,
         false,
         false,
         {X, X, "Клав.KP-40/50", "№ 9", X}},
        {"remote control by configurator",
         ev(91, 0, 0, 0, 0, CREATED),
         false,
         false,
         false,
         {X, X, "конфигуратор", " - ", " - "}},
        {"X10 module message",
         ev(121, 2, 1, 1, 4, CREATED),
         false,
         false,
         false,
         {X, "Свет включен", "B5", "P1,4?", X}},
        {"X10 module without that message",
         ev(122, 2, 1, 1, 4, CREATED),
         false,
         false,
         false,
         {X, "X10 пустое сообщ. 2?", "B5", X, X}},
        {"X10 message of an empty slot",
         ev(121, 9, 1, 1, 4, CREATED),
         false,
         false,
         false,
         {X, "X10 сообщ. 1?", "9", X, X}},
        {"code this program does not know",
         ev(110, 3, 1, 1, 12, CREATED),
         false,
         false,
         false,
         {X, "N сообщ. 110?", "3", "P1,12?", X}},
        {"known code without a name",
         ev(60, 0, 1, 0, 0, CREATED),
         false,
         false,
         false,
         {X, "N сообщ. 60?", "0", " - ", X}},
        {"known code with an empty name",
         ev(61, 0, 1, 0, 0, CREATED),
         false,
         false,
         false,
         {X, "N сообщ. 61?", X, X, X}},
        {"parameter 255 is no value",
         ev(60, 255, 1, 0, 0, CREATED),
         false,
         false,
         false,
         {X, X, " - ", X, X}},
        {"recipients bits 6 and 7 only",
         ev(60, 0, 0xC0, 0, 0, CREATED, delivered_via(1)),
         true,
         false,
         false,
         {X, X, X, X, " - ", "1 (SMS)", X}},
        {"recipient 6 alone",
         ev(60, 0, 32, 0, 0, CREATED),
         false,
         false,
         false,
         {X, X, X, X, " - "}},
        {"recipients 1, 3, 6",
         ev(60, 0, 0x25, 0, 0, CREATED),
         false,
         false,
         false,
         {X, X, X, X, "1,3,6"}},
        {"answer to an SMS",
         ev(60, 0, 1, 0, 0, CREATED, delivered_via(10)),
         true,
         false,
         false,
         {X, X, X, X, X, "Отв. на SMS", "14/12 10:21:00"}},
        {"no such direction",
         ev(60, 0, 1, 0, 0, CREATED, delivered_via(12)),
         true,
         false,
         false,
         {X, X, X, X, X, "12", X}},
        {"direction not configured",
         ev(60, 0, 1, 0, 0, CREATED, delivered_via(2)),
         true,
         false,
         false,
         {X, X, X, X, X, "2", X}},
        {"delivered to nobody",
         ev(60, 0, 0, 0, 0, CREATED, delivered_via(1)),
         true,
         false,
         false,
         {X, X, X, X, " - ", " - ", " - "}},
        {"delivered next month",
         ev(60, 0, 1, 0, 0, CREATED, delivered_via(1, T(1, 2, 0, 0, 5, 2027))),
         true,
         false,
         false,
         {X, X, X, X, X, X, "02/01 00:00:05"}},
        {"incoming call",
         make_call_record(0, "+79001112233", 13, CREATED),
         true,
         false,
         false,
         {"14/12/26 10:20:30", "Входящий звонок", "+79001112233", " - ", " - ", " - ", "2:10"}},
        {"access attempt",
         make_call_record(3, "8916", 13, CREATED),
         true,
         false,
         false,
         {X, "Попытка доступа с неразрешенного телефона", "8916", " - ", " - ", " - ", " - "}},
        {"call of an unknown kind",
         make_call_record(7, "8916", 13, CREATED),
         true,
         false,
         false,
         {X, " - ", " - ", " - ", " - ", " - ", " - "}},
        {"call in the short form",
         make_call_record(1, "123", 6, CREATED),
         false,
         false,
         false,
         {X, "Входящий CSD", "123", " - ", " - "}},
        {"service text",
         ev(79, 2, 1, 4, 0, CREATED),
         false,
         false,
         false,
         {X, X, "Изменен мастер-ключ", "4", X}},
        {"service parameter beyond the texts",
         ev(89, 14, 1, 4, 0, CREATED),
         false,
         false,
         false,
         {X, X, "14", " - ", X}},
        {"touch keypad trouble",
         ev(96, 75, 1, 0, 0, CREATED),
         false,
         false,
         false,
         {X, X, "Клав.КТ-9", "№ 5", X}},
        {"expander trouble",
         ev(96, 20, 1, 0, 0, CREATED),
         false,
         false,
         false,
         {X, X, "Расширитель", "№ 20", X}},
        {"LCD keypad trouble",
         ev(97, 7, 1, 0, 0, CREATED),
         false,
         false,
         false,
         {X, X, "Клав.KP-40/50", "№ 7", X}},
        {"KT-9 keypad",
         ev(98, 2, 1, 0, 0, CREATED),
         false,
         false,
         false,
         {X, X, "Клав.КТ-9", "№ 2", X}},
        {"expander bus trouble",
         ev(66, 3, 1, 0, 0, CREATED),
         false,
         false,
         false,
         {X, X, " - ", "3", X}},
        {"SIM switch", ev(94, 1, 1, 0, 0, CREATED), false, false, false, {X, X, "SIM-B", X, X}},
        {"key name with -e",
         ev(2, 4, 1, 1, 0, CREATED),
         false,
         true,
         false,
         {X, X, "4 (Иванов)", "P1", X}},
        {"key name and loop with -e",
         ev(16, 4, 1, 1, 1, CREATED),
         false,
         true,
         false,
         {X, X, "4 (Иванов)", "P1,1", X}},
        {"key without a name with -e",
         ev(16, 5, 1, 1, 1, CREATED),
         false,
         true,
         false,
         {X, X, "5", X, X}},
        {"key names only with -e",
         ev(16, 4, 1, 1, 1, CREATED),
         false,
         false,
         false,
         {X, X, "4", X, X}},
        {"device id with -e, converted once",
         ev(9, 0, 1, 2, 305, CREATED),
         false,
         true,
         false,
         {X, X, " - ", "P2,3-05(Склад)", X}},
        {"loop not in the configuration",
         ev(9, 0, 1, 2, 7, CREATED),
         false,
         false,
         false,
         {X, X, "0", "P2,7?", X}},
        {"no partition, no source",
         ev(5, 0, 1, 0, 0, CREATED),
         false,
         false,
         false,
         {X, X, X, " - ", X}},
        {"source without partition",
         ev(1, 0, 1, 0, 12, CREATED),
         false,
         false,
         false,
         {X, X, X, "P0,12?", X}},
        {"unconfirmed mark",
         ev(60, 0, 1, 0, 0, CREATED | 0x80000000u),
         false,
         false,
         false,
         {"14/12/26 10:20:30<font color=\"#ff0000\">?</font>", X, X, X, X}},
        {"created without a month",
         ev(60, 0, 1, 0, 0, CREATED & 0x3FFFFF),
         false,
         false,
         false,
         {"14/01 10:20:30", X, X, X, X}},
    };
}

} // namespace

// Each case gets a fresh RowContext with the same now, so one case's settings cannot carry over
// into the next.
TEST_F(JournalTest, RowsFromDecodedEvents) {
    for (const RowCase &c : row_cases()) {
        RowContext ctx;
        ctx.loops = report_packed_loops();
        ctx.expert = c.expert;
        ctx.factory = c.factory;
        ctx.now = T(12, 20, 12, 0, 0);
        // event_cells returns the cells that follow the row number: seven in the full form, five
        // otherwise.
        std::vector<std::string> cells = event_cells(c.e, c.full, ctx);
        // A size mismatch ends the test here, because comparing cells by index would otherwise
        // read past the shorter list.
        ASSERT_EQ(cells.size(), c.cells.size()) << c.what;
        for (size_t i = 0; i < cells.size(); i++) {
            if (c.cells[i] != X) {
                // Cell i is column i + 2, because column 1 holds the row number.
                EXPECT_EQ(cells[i], c.cells[i]) << c.what << ", cell " << i + 2;
            }
        }
    }
}

// event_row wraps the cells in a tr. The number comes first, right-aligned, the event cell has no
// alignment, and every other cell is centered.
TEST_F(JournalTest, RowTemplates) {
    RowContext ctx;
    ctx.loops = report_packed_loops();
    // Row 7 of a manual test in partition 2 with no recipients, in the full form; the empty
    // recipients, direction and time cells each print " - ".
    std::string full = event_row(7, ev(1, 0, 0, 2, 0, CREATED), true, ctx);
    EXPECT_EQ(full,
              "<tr><td align='right'>7</td><td align='center'>14/12/26 "
              "10:20:30</td><td><b>1401</b>&#160;&#160;"
              "Ручной тест</td><td align='center'>0</td><td align='center'>P2</td><td "
              "align='center'> - </td>"
              "<td align='center'> - </td><td align='center'> - </td></tr>");
    std::string brief = event_row(8, ev(1, 0, 0, 2, 0, CREATED), false, ctx);
    // The number cell starts at offset 4, right after "<tr>".
    EXPECT_EQ(brief.find("<td align='right'>8</td>"), 4u);
    size_t cells = 0;
    for (size_t at = brief.find("<td"); at != std::string::npos; at = brief.find("<td", at + 1))
        cells++;
    // The brief row has six cells: the number and five more.
    EXPECT_EQ(cells, 6u);
}

// Names taken from the configuration are escaped on the page. In a message name <, > and & become
// entities; in a key name an apostrophe becomes &#39; and quotes become &quot;.
TEST_F(JournalTest, TextsFromTheConfigurationAreEscaped) {
    desc_set(msg_names, 1, "Тест <script>&");
    // The key's name field stores the index that key_names.add returns, narrowed to a byte.
    keys[4].name = (uint8_t)key_names.add("O'Neil \"K\"");
    RowContext ctx;
    ctx.loops = report_packed_loops();
    ctx.expert = true;
    // Brief form with expert set, so the key's name is shown after its number.
    std::vector<std::string> cells = event_cells(ev(1, 4, 1, 2, 0, CREATED), false, ctx);
    EXPECT_EQ(cells[1], "<b>1401</b>&#160;&#160;Тест &lt;script&gt;&amp;");
    EXPECT_EQ(cells[2], "4 (O&#39;Neil &quot;K&quot;)");
    // Slot 5 copies the module in slot 2, which an earlier case prints as "B5". With the copy's
    // house letter damaged, the cell prints "?" in place of the letter, giving "?5".
    x10dev[5] = x10dev[2];
    x10dev[5].house = '<'; // a damaged house letter
    EXPECT_EQ(event_cells(ev(121, 5, 1, 1, 4, CREATED), false, ctx)[2], "?5");
}

// report_packed_loops builds its own list from loop_table. The expander pair shows up as an ADDR
// entry followed by an ADDR_2ND one, and the second entry carries 12 guard sensors and no fire
// sensors.
TEST_F(JournalTest, PackedLoopsOfAnExpanderPair) {
    loop_table[3].num_guard_sensors = 12;
    loop_table[3].num_fire_sensors = 3;
    loop_table[4].num_fire_sensors = 5;
    std::vector<LoopRecord> loops = report_packed_loops();
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_EQ(loops[1].type, LOOP_TYPE_ADDR);
    EXPECT_EQ(loops[2].type, LOOP_TYPE_ADDR_2ND);
    EXPECT_EQ(loops[2].num_guard_sensors, 12);
    EXPECT_EQ(loops[2].num_fire_sensors, 0);
    EXPECT_EQ(loop_table[4].type, LOOP_TYPE_ADDR); // the model itself is left alone
}
