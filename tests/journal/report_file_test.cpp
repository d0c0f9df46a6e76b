// The report file: its name, encoding, title, sections and queues, the empty report, and a
// folder where nothing can be created.
#include "journal_fixture.h"

namespace {

// Every path handed to the browser hook, in order; prepare clears it, so a test sees only what its
// own report opened.
std::vector<std::string> opened; // what the browser was asked to open
// Stands in for the browser hook: it records the path and returns 0 without starting anything.
int fake_browser(const std::string &path) {
    opened.push_back(path);
    return 0;
}

// Fills a report with the fixed values the expected pages rely on. The defaults give device 0x0480
// in hex, hence the file jrn_0480.html. Today begins with a space, which is why the titles read
// "от  20/12/2026" with two spaces.
void prepare(JournalReport &r, int number = 0x0480, bool hex = true) {
    opened.clear();
    r.browser = fake_browser;
    r.ctx.loops = report_packed_loops();
    r.ctx.now = T(12, 20, 12, 0, 0);
    r.info.device_number = number;
    r.info.hex_number = hex;
    r.info.config_time = "01/12/26 09:00:00";
    r.info.today = " 20/12/2026";
}

// Counts overlapping matches too, because each search resumes one byte after the last match; "aaa"
// holds "aa" twice.
size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

const std::string W(const char *cp866) {
    return cp866_to_cp1251(cp866);
}

} // namespace

// In hex the number takes four uppercase digits, so 0x0A1F gives "0A1F". In decimal it is padded
// to four digits, so 480 gives "0480", while 12345 keeps all five.
TEST_F(JournalTest, FileNames) {
    EXPECT_EQ(report_file_name(0x0A1F, true), "jrn_0A1F.html");
    EXPECT_EQ(report_file_name(480, false), "jrn_0480.html");
    EXPECT_EQ(report_file_name(12345, false), "jrn_12345.html");
}

// With no section written, report_finish puts each given line into a centered paragraph between
// the head and the closing tags, and it still opens the browser once.
TEST_F(JournalTest, EmptyJournalGivesACompleteReport) {
    {
        JournalReport r;
        prepare(r, 0x0A1F, true);
        ASSERT_EQ(report_finish(r, {"Нет отправленных извещений", "Нет извещений в отправке"}), 0);
    }
    EXPECT_EQ(files(), std::vector<std::string>{"jrn_0A1F.html"}); // no temporary file is left
    std::string page = slurp(dir + "/jrn_0A1F.html");
    EXPECT_EQ(
        page,
        W("<html><head><meta charset=\"windows-1251\"><title>Журнал устройства 0A1F от  20/12/2026 "
          "(конф. 01/12/26 09:00:00)</title></head><body>\n"
          "<p align='center'>Нет отправленных извещений</p>\n"
          "<p align='center'>Нет извещений в отправке</p>\n"
          "</body></html>\n"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], dir + "/jrn_0A1F.html");
}

TEST_F(JournalTest, SectionsQueuesAndEncoding) {
    std::vector<EventRecord> journal = {
        ev(9, 0, 3, 2, 305, T(12, 14, 10, 20, 30), 0x01000000 | (T(12, 14, 10, 21, 0) & 0x3FFFFF)),
        ev(80, 1, 0, 0, 0, T(12, 14, 10, 0, 0))};
    std::vector<EventRecord> sending = {ev(2, 4, 1, 1, 1, T(12, 15, 1, 0, 0))};
    // Parameter 100 + i marks slot i, so the parameter cell of each queue row tells which slot the
    // row came from.
    std::vector<EventRecord> ring(10, ev(60, 0, 1, 0, 0, 0));
    for (int i = 0; i < 10; i++)
        ring[(size_t)i].param = (uint8_t)(100 + i);
    {
        JournalReport r;
        prepare(r, 480, false);
        // The serial goes in brackets after the number in the title, and the ident becomes an h3
        // heading with its angle brackets escaped.
        r.info.serial = "1234567890128";
        r.info.ident = "Объект <7>";
        ASSERT_EQ(report_section(r, journal, "Журнал событий", true), 0);
        ASSERT_EQ(report_section(r, sending, "Сейчас в отправке", false), 0);
        ASSERT_EQ(report_queue(r, ring, 8, 3, 10, "Очередь ожидающих отправки"), 0); // 8, 9, 0
        ASSERT_EQ(report_queue(r, ring, 2, 1, 10, "Очередь ожидающих отправки"),
                  0); // the same table
        // Rejected calls return 1 and add no row, which keeps the queue numbering at 2 to 5 as
        // checked below.
        EXPECT_EQ(report_queue(r, ring, 10, 1, 10, "Очередь ожидающих отправки"),
                  1); // outside the ring
        EXPECT_EQ(report_queue(r, ring, 0, 11, 10, "Очередь ожидающих отправки"), 1);
        EXPECT_EQ(report_queue(r, ring, 0, 1, 11, "Очередь ожидающих отправки"),
                  1); // ring too short
        report_end_queues(r);
        ASSERT_EQ(report_finish(r, {"unused"}), 0);
    }
    std::string page = slurp(dir + "/jrn_0480.html");
    EXPECT_EQ(page.find(W("<html><head><meta charset=\"windows-1251\"><title>Журнал устройства "
                          "0480 (1234567890128) от "
                          " 20/12/2026 (конф. 01/12/26 09:00:00)</title></head><body>\n<h3 "
                          "align='center'>Объект &lt;7&gt;</h3>\n")),
              0u);
    EXPECT_EQ(page.find('\r'), std::string::npos);
    EXPECT_EQ(count_of(page, W("<h2 align='center'>Журнал событий</h2>")), 1u);
    EXPECT_EQ(count_of(page, W("<h2 align='center'>Очередь ожидающих отправки</h2>")), 1u);
    // Only the full journal table is 90% wide; the brief sending and queue tables are 70%.
    EXPECT_EQ(count_of(page, "width='90%'"), 1u);
    EXPECT_EQ(count_of(page, "width='70%'"), 2u);
    EXPECT_EQ(count_of(page, "</table><br/>"), 3u);
    EXPECT_EQ(count_of(page, W("<b>Отсутствие получателя</b>")), 1u);
    // Lines passed to report_finish appear only when no section was written.
    EXPECT_EQ(count_of(page, "unused"), 0u);
    // Row numbers: 1, 2 in the journal; 1 in sending; the queues go on with 2, 3, 4, 5.
    EXPECT_EQ(count_of(page, "<td align='right'>1</td>"), 2u);
    EXPECT_EQ(count_of(page, "<td align='right'>2</td>"), 2u);
    EXPECT_NE(page.find("<td align='right'>5</td>"), std::string::npos);
    EXPECT_EQ(page.find("<td align='right'>6</td>"), std::string::npos);
    size_t q8 = page.find("<td align='center'>108</td>"),
           q9 = page.find("<td align='center'>109</td>"),
           q0 = page.find("<td align='center'>100</td>"),
           q2 = page.find("<td align='center'>102</td>");
    ASSERT_NE(q8, std::string::npos);
    // Slots 8, 9 and 0 from the first call, then slot 2 from the second, keep this order, so both
    // the wrap and the shared table hold.
    EXPECT_TRUE(q8 < q9 && q9 < q0 && q0 < q2);
    EXPECT_NE(page.find(W("Тревожная кнопка")), std::string::npos);
    EXPECT_NE(page.find("\xB9\xB9"), std::string::npos); // "№№" in CP1251
    EXPECT_EQ(page.rfind("</body></html>\n"), page.size() - 15);
}

TEST_F(JournalTest, DeviceIdsAreConvertedOnce) {
    {
        JournalReport r;
        prepare(r);
        // Expert mode appends the device's name in brackets after its place; the CP1251 bytes
        // below match only if the name was converted a single time.
        r.ctx.expert = true;
        std::vector<EventRecord> journal = {ev(9, 0, 1, 2, 305, T(12, 14, 10, 20, 30))};
        ASSERT_EQ(report_section(r, journal, "Журнал событий", true), 0);
        ASSERT_EQ(report_finish(r, {}), 0);
    }
    std::string page = slurp(dir + "/jrn_0480.html");
    EXPECT_NE(page.find("P2,3-05(\xD1\xEA\xEB\xE0\xE4)"), std::string::npos); // "Склад" in CP1251
}

// With the working folder removed, the report file cannot be created: each call returns 1, the
// failure is logged and the browser is never asked.
TEST_F(JournalTest, FolderWhereNothingCanBeCreated) {
    std::string gone = dir + "/gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0); // the working folder no longer exists
    JournalReport r;
    prepare(r);
    std::vector<EventRecord> journal = {ev(1, 0, 0, 1, 0, T(12, 14, 10, 20, 30))};
    EXPECT_EQ(report_section(r, journal, "Журнал событий", true), 1);
    EXPECT_EQ(report_queue(r, journal, 0, 1, 1, "Очередь ожидающих отправки"), 1);
    EXPECT_EQ(report_finish(r, {"Нет отправленных извещений"}), 1);
    EXPECT_TRUE(logged("Не могу создать файл jrn_0480.html журнала"));
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

// A report dropped without report_finish leaves no file behind and opens no browser.
TEST_F(JournalTest, UnfinishedReportLeavesNoFile) {
    {
        JournalReport r;
        prepare(r);
        std::vector<EventRecord> journal = {ev(1, 0, 0, 1, 0, T(12, 14, 10, 20, 30))};
        ASSERT_EQ(report_section(r, journal, "Журнал событий", true), 0);
        EXPECT_TRUE(files().empty()); // the temporary file has no name while it is written
    }
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(opened.empty());
}
