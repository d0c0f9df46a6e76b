// The journal command and new_device_log against the simulated panel (sim/panel.h with the
// journal of sim/journal_sim.h) behind the in-memory transport: the report of a wrapped
// journal and its queues, the reading in pieces, damaged queue values, a bad queue header,
// failed reads, the dump file, and the checks before anything is read.
#include <functional>
#include <sys/stat.h>

#include "journal/journal.h"
#include "journal_fixture.h"
#include "link/link.h"
#include "link/memory_transport.h"
#include "protocol/blocks.h"
#include "protocol/exchange.h"
#include "protocol/frame.h"
#include "sim/journal_sim.h"
#include "sim/panel.h"

namespace {

// The simulated panel answering over the in-memory transport.
struct PanelOnLine {
    Panel panel;
    MemoryTransport line;
    FrameReceiver rx;
    std::vector<Frame> requests;
    std::function<bool(const Frame &)> silent; // true: this request gets no reply

    explicit PanelOnLine(const std::string &journal) {
        panel_init(panel, PanelSettings{});
        std::string error;
        if (!journal.empty() && sim_journal_install(panel, journal, error) != 0)
            ADD_FAILURE() << error;
        frame_rx_reset(rx, 0);
        line.on_purge = [](MemoryTransport &t) {
            t.feed(std::span<const uint8_t>(INVITE_FRAME, sizeof INVITE_FRAME));
        };
        line.on_write = [this](MemoryTransport &t, std::span<const uint8_t> bytes) {
            for (uint8_t b : bytes) {
                FrameStep s = frame_rx_byte(rx, b);
                if (s == FRAME_MORE) continue;
                if (s == FRAME_GOOD) {
                    Frame f{rx.code, std::vector<uint8_t>(rx.stored,
                                                          rx.stored + frame_rx_payload_length(rx))};
                    requests.push_back(f);
                    PanelReply r = panel_answer(panel, f.code, f.payload);
                    if (r.send && !(silent && silent(f))) t.feed(frame_build(r.code, r.payload));
                }
                frame_rx_reset(rx, 0);
            }
        };
    }
    // Memory reads (command 0x02) inside [from, to): (address, length) each.
    std::vector<std::pair<unsigned, unsigned>> reads(unsigned from, unsigned to) const {
        std::vector<std::pair<unsigned, unsigned>> out;
        for (const Frame &f : requests) {
            if (f.code != CMD_READ_MEMORY || f.payload.size() < 4) continue;
            unsigned a = f.payload[0] | f.payload[1] << 8, n = f.payload[2] | f.payload[3] << 8;
            if (a >= from && a < to) out.push_back({a, n});
        }
        return out;
    }
};

bool reads_memory_at(const Frame &f, unsigned from, unsigned to) {
    if (f.code != CMD_READ_MEMORY || f.payload.size() < 4) return false;
    unsigned a = f.payload[0] | f.payload[1] << 8;
    return a >= from && a < to;
}

std::vector<std::string> opened;
int fake_browser(const std::string &path) {
    opened.push_back(path);
    return 0;
}

// The text of each cell in column `column` (0 = the number) of the rows of a table that
// starts at the section title.
std::vector<std::string> column_of(const std::string &page, const std::string &title, int column) {
    std::vector<std::string> out;
    size_t at = page.find(title);
    if (at == std::string::npos) return out;
    size_t end = page.find("</table>", at);
    for (size_t row = page.find("<tr><td", at); row != std::string::npos && row < end;
         row = page.find("<tr><td", row + 1)) {
        size_t cell = row;
        for (int c = 0; c <= column; c++)
            cell = page.find("<td", cell + 1);
        cell = page.find('>', cell) + 1;
        out.push_back(page.substr(cell, page.find("</td>", cell) - cell));
    }
    return out;
}

// "DD/MM/YY hh:mm:ss" -> "YYMMDDhhmmss" for ordering.
std::string sortable(const std::string &t) {
    if (t.size() < 17) return t;
    return t.substr(6, 2) + t.substr(3, 2) + t.substr(0, 2) + t.substr(9, 8);
}

struct JournalRead : JournalTest {
    std::unique_ptr<PanelOnLine> panel;

    void use_panel(const std::string &journal) {
        panel = std::make_unique<PanelOnLine>(journal);
        link_attach_transport(&panel->line);
    }
    void SetUp() override {
        JournalTest::SetUp();
        opened.clear();
        journal_browser = fake_browser;
        link_port_number = 1;
        link_mode = LINK_MODE_DIRECT;
        link_hooks = LinkHooks{};
        password_accepted = false;
        loader_detected = false;
        configured_password = "70968";
        protocol_set_password_prompt(nullptr);
        use_panel("sample");
    }
    void TearDown() override {
        link_attach_transport(nullptr);
        link_port_number = 0;
        journal_browser = nullptr;
        JournalTest::TearDown();
    }
    std::string page() const { return cp1251_to_cp866(slurp(dir + "/jrn_0480.html")); }
};

} // namespace

TEST_F(JournalRead, WrappedJournalAndQueues) {
    factory_level = 1;
    journal_command(0);
    ASSERT_EQ(files(), std::vector<std::string>{"jrn_0480.html"});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(logged("чтение журнала окончено"));
    std::string p = page();
    EXPECT_NE(p.find("Журнал устройства 0480 (1234567890128) от "), std::string::npos);
    EXPECT_NE(p.find("(конф. ?\?\?)"),
              std::string::npos); // the simulated panel's configuration has no write time

    // The whole ring of 256 records: 3 of them still in sending, the others delivered; the
    // wrapped ring comes out in time order.
    std::vector<std::string> created = column_of(p, "<h2 align='center'>Журнал событий</h2>", 1);
    ASSERT_EQ(created.size(), 253u);
    for (size_t i = 1; i < created.size(); i++)
        ASSERT_LE(sortable(created[i - 1]), sortable(created[i])) << "row " << i + 1;
    std::vector<std::string> sending = column_of(p, "<h2 align='center'>Сейчас в отправке</h2>", 2);
    ASSERT_EQ(sending.size(), 3u);
    EXPECT_NE(sending[0].find("Тревожная кнопка"), std::string::npos);
    // Queue rows go on counting after the rows in sending: recipient 1 (3, wrapped), then 2 (2).
    std::vector<std::string> numbers =
        column_of(p, "<h2 align='center'>Очередь ожидающих отправки</h2>", 0);
    EXPECT_EQ(numbers, (std::vector<std::string>{"4", "5", "6", "7", "8"}));

    for (const char *text : {"Входящий звонок",
                             "Исходящий звонок",
                             "+79001234567",
                             "2:10",
                             "Отчет",
                             "Исчерпаны попытки передачи",
                             "Отв. на SMS",
                             "P2,3-05",
                             "№ 3",
                             "Клав.КТ-9",
                             "1 Вкл.питания",
                             "Внешний сброс?",
                             "-5°C",
                             "Низкий уровень сигнала",
                             "SIM-B",
                             "Записана новая конфигурация",
                             "удаленно +79001234567",
                             "X/O 3",
                             "N сообщ. 110?",
                             "Неверный пароль CSD или SMS доступа",
                             "+7916?"})
        EXPECT_NE(p.find(text), std::string::npos) << text;
    // The power-on record comes before the other record of the same second.
    EXPECT_LT(p.find("1 Вкл.питания"), p.find("-5°C"));

    // Every read stayed in pieces of at most 160 bytes, the journal read whole (no end mark).
    auto journal_reads = panel->reads(JOURNAL_ADDR, JOURNAL_ADDR + JOURNAL_SIZE);
    EXPECT_EQ(journal_reads.size(), 26u);
    for (auto &r : panel->reads(QUEUE_HEADER_ADDR, JOURNAL_ADDR + JOURNAL_SIZE))
        EXPECT_LE(r.second, 160u);
    // Of the queues only the waiting records were read: 3 (wrapped: two reads) and 2.
    unsigned queue_bytes = 0;
    auto queue_reads = panel->reads(QUEUE_AREA_ADDR, QUEUE_AREA_ADDR + QUEUE_AREA_SIZE);
    for (auto &r : queue_reads)
        queue_bytes += r.second;
    EXPECT_EQ(queue_bytes, 5u * EVENT_SIZE);
    EXPECT_EQ(queue_reads.size(), 3u);

    // Nothing in sending: the queue rows are numbered from 1, not after the journal's rows.
    for (int i = 0; i < JOURNAL_RECORDS; i++) {
        uint8_t *record = panel->panel.store.data() + JOURNAL_ADDR + i * EVENT_SIZE;
        EventRecord e = event_from_bytes(record);
        if (e.delivery == 0 && e.code != EV_CALL) record[3] = 0; // never to be sent
    }
    password_accepted = false;
    journal_command(0);
    p = page();
    EXPECT_EQ(p.find("Сейчас в отправке"), std::string::npos);
    EXPECT_EQ(column_of(p, "<h2 align='center'>Журнал событий</h2>", 0).size(), 256u);
    numbers = column_of(p, "<h2 align='center'>Очередь ожидающих отправки</h2>", 0);
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST_F(JournalRead, PanelOnTheServerLinkIsNamedInTheReport) {
    link_port_number = LINK_SERVER;
    link_mode = LINK_SERVER;
    link_hooks.server_connected = [] { return true; };
    device_name = "K480 V.4.12";
    journal_command(0);
    EXPECT_NE(page().find("</title></head><body>\n<h3 align='center'>K480 V.4.12 - 1152</h3>\n<h2"),
              std::string::npos);

    // On a serial line the report has no such line.
    link_port_number = 1;
    link_mode = LINK_MODE_DIRECT;
    journal_command(0);
    EXPECT_EQ(page().find("<h3"), std::string::npos);
    device_name.clear();
}

TEST_F(JournalRead, ReadingStopsAfterThePieceWithTheEndMark) {
    use_panel("short");
    ASSERT_EQ(open_password(), 0);
    std::vector<uint8_t> area(JOURNAL_SIZE);
    ASSERT_EQ(read_journal_area(area), 0);
    // 41 records: the end mark is record 41, in the fifth piece of ten records.
    auto reads = panel->reads(JOURNAL_ADDR, JOURNAL_ADDR + JOURNAL_SIZE);
    ASSERT_EQ(reads.size(), 5u);
    EXPECT_EQ(reads[4], (std::pair<unsigned, unsigned>{JOURNAL_ADDR + 640, 160}));
    std::vector<EventRecord> journal, sending;
    split_journal(area, journal, sending);
    EXPECT_EQ(journal.size() + sending.size(), 41u);

    // The 5th record begins with the end mark: one piece only, and the split stops there.
    memset(panel->panel.store.data() + JOURNAL_ADDR + 4 * EVENT_SIZE, 0xFF, EVENT_SIZE);
    panel->requests.clear();
    ASSERT_EQ(read_journal_area(area), 0);
    EXPECT_EQ(panel->reads(JOURNAL_ADDR, JOURNAL_ADDR + JOURNAL_SIZE).size(), 1u);
    split_journal(area, journal, sending);
    EXPECT_EQ(journal.size() + sending.size(), 4u);
}

TEST_F(JournalRead, DamagedQueueValuesAreRefused) {
    use_panel("damaged");
    expert_level = 2;
    journal_command(0);
    EXPECT_TRUE(logged("Получатель 1 - 3 извещений"));
    EXPECT_TRUE(logged("Очередь получателя 1 испорчена: емкость 500"));
    EXPECT_TRUE(logged("Очередь получателя 2 испорчена: смещение 2500 при емкости 20"));
    EXPECT_TRUE(logged("Очередь получателя 3 испорчена: извещений 12 при емкости 10"));
    // Nothing outside the queue area was read for them; the report has the journal.
    EXPECT_TRUE(panel->reads(QUEUE_AREA_ADDR, JOURNAL_ADDR).empty());
    std::string p = page();
    EXPECT_NE(p.find("Журнал событий"), std::string::npos);
    EXPECT_EQ(p.find("Очередь ожидающих отправки"), std::string::npos);
    EXPECT_EQ(p.rfind("</body></html>\n"), p.size() - 15);
}

TEST_F(JournalRead, EmptyJournalAndQueues) {
    use_panel("empty");
    journal_command(0);
    EXPECT_TRUE(logged("Нет отправленных извещений"));
    EXPECT_TRUE(logged("Нет извещений в отправке"));
    std::string p = page();
    EXPECT_NE(p.find("<p align='center'>Нет отправленных извещений</p>\n<p align='center'>Нет "
                     "извещений в отправке</p>\n"
                     "</body></html>\n"),
              std::string::npos);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(JournalRead, QueueHeaderWithoutSignature) {
    memcpy(panel->panel.store.data() + QUEUE_HEADER_ADDR + 0x38, "QUESPOLD", 8);
    journal_command(0);
    EXPECT_TRUE(logged("Ошибка обмена или долго нет ответа от устройства"));
    EXPECT_TRUE(panel->reads(QUEUE_AREA_ADDR, JOURNAL_ADDR + JOURNAL_SIZE).empty());
    EXPECT_TRUE(files().empty());
}

TEST_F(JournalRead, FailedReads) {
    // The journal stops answering after its first piece.
    int journal_pieces = 0;
    panel->silent = [&](const Frame &f) {
        return reads_memory_at(f, JOURNAL_ADDR, JOURNAL_ADDR + JOURNAL_SIZE) &&
               ++journal_pieces > 1;
    };
    journal_command(0);
    EXPECT_TRUE(logged("Ошибка чтения журнала"));
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(opened.empty());

    // A queue that cannot be read is left out; the report is still written.
    use_panel("sample");
    password_accepted = false;
    panel->silent = [](const Frame &f) {
        return reads_memory_at(f, QUEUE_AREA_ADDR, QUEUE_AREA_ADDR + 10 * EVENT_SIZE);
    };
    journal_command(0);
    EXPECT_TRUE(logged("Ошибка чтения очереди"));
    std::vector<std::string> numbers =
        column_of(page(), "<h2 align='center'>Очередь ожидающих отправки</h2>", 0);
    EXPECT_EQ(numbers.size(), 2u); // recipient 2 only
}

TEST_F(JournalRead, ChecksBeforeReading) {
    link_port_number = 0;
    journal_command(0);
    EXPECT_TRUE(logged("не выбран порт подключения"));
    link_port_number = 1;

    config_state = 0;
    journal_command(0);
    EXPECT_TRUE(logged("Нет конфигурации - ни новой, ни из файла, ни из устройства!"));
    config_state = 1;

    std::vector<LoopRecord> saved(std::begin(loop_table), std::end(loop_table));
    for (LoopRecord &l : loop_table)
        l.type = EMPTY_TYPE;
    journal_command(0);
    EXPECT_TRUE(logged("В конфигурации не описаны шлейфы!"));
    std::copy(saved.begin(), saved.end(), loop_table);

    general_settings.id = 0x0481;
    journal_command(0);
    EXPECT_TRUE(logged("Ваша конфигурация не соответствует устройству!!!"));
    EXPECT_TRUE(panel->reads(QUEUE_HEADER_ADDR, JOURNAL_ADDR + JOURNAL_SIZE).empty());
    EXPECT_TRUE(files().empty());
}

TEST_F(JournalRead, DumpFileSavedAndRead) {
    options.dump = 1;
    journal_command(0);
    std::string dump = slurp(dir + "/journal.dmp");
    ASSERT_EQ(dump.size(), JOURNAL_SIZE);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/journal.dmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the dump is for its owner only";
    EXPECT_EQ(memcmp(dump.data(), panel->panel.store.data() + JOURNAL_ADDR, JOURNAL_SIZE), 0);
    ASSERT_EQ(unlink((dir + "/jrn_0480.html").c_str()), 0);

    // Dump mode: the journal comes from the file, nothing is asked of the panel.
    options.dump = 2;
    panel->requests.clear();
    journal_command(0);
    EXPECT_TRUE(panel->requests.empty());
    EXPECT_TRUE(logged("Прочел 4096"));
    std::string p = page();
    EXPECT_NE(p.find("(конф. Its dump!)"), std::string::npos);
    EXPECT_EQ(column_of(p, "<h2 align='center'>Журнал событий</h2>", 0).size(), 253u);
    EXPECT_EQ(column_of(p, "<h2 align='center'>Сейчас в отправке</h2>", 0).size(),
              3u); // from the dump too
    EXPECT_EQ(p.find("Очередь ожидающих отправки"), std::string::npos);

    // A dump file that is not there ends the command without a report.
    ASSERT_EQ(unlink((dir + "/jrn_0480.html").c_str()), 0);
    ASSERT_EQ(unlink((dir + "/journal.dmp").c_str()), 0);
    journal_command(0);
    EXPECT_TRUE(logged("Не могу открыть файл отл.дампа journal.dmp"));
    EXPECT_TRUE(logged("Прочел -1"));
    EXPECT_TRUE(files().empty());

    // A short dump file: what it lacks counts as erased.
    std::string part = dump.substr(0, 5 * EVENT_SIZE);
    FILE *f = fopen((dir + "/journal.dmp").c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(part.data(), 1, part.size(), f);
    fclose(f);
    journal_command(0);
    EXPECT_TRUE(logged("Прочел 80"));
    EXPECT_EQ(column_of(page(), "<h2 align='center'>Журнал событий</h2>", 0).size(), 5u);
}

TEST_F(JournalRead, DumpFileInAFolderThatIsGone) {
    std::string gone = dir + "/gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    std::vector<uint8_t> area(JOURNAL_SIZE, 0x11);
    EXPECT_EQ(save_journal_dump(JOURNAL_DUMP_FILE, area), 1);
    EXPECT_TRUE(logged("Не могу создать файл отл.дампа journal.dmp"));
    EXPECT_EQ(load_journal_dump(JOURNAL_DUMP_FILE, area), -1);
    EXPECT_EQ(area[0], 0xFF); // nothing of the old contents is taken for a journal
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

TEST(JournalTexts, ConfigurationTimeAndToday) {
    const char *old_tz = getenv("TZ");
    std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(config_time_text(0), "?\?\?");
    EXPECT_EQ(config_time_text(1796206530), "02/12/26 10:15:30"); // 2026-12-02 10:15:30 UTC
    std::string today = journal_today();
    EXPECT_EQ(today.size(), 11u);
    EXPECT_EQ(today[0], ' ');
    EXPECT_EQ(today[3], '/');
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

namespace {
// The journal command asks the panel for its identity once (the read of the general
// settings does it on the way).
TEST_F(JournalRead, IdentityAskedOnce) {
    journal_command(0);
    int identities = 0;
    for (const Frame &f : panel->requests)
        identities += f.code == CMD_IDENTITY;
    EXPECT_EQ(identities, 1);
    ASSERT_EQ(files(), std::vector<std::string>{"jrn_0480.html"});
}
} // namespace
