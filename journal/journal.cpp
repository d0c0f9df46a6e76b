// The journal command: checks, the reads from the panel or the dump file, and the report.
#include "journal/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "device/device.h"
#include "device/device_ui.h"
#include "link/link.h"
#include "model/config.h"
#include "platform/clock.h"
#include "platform/safefile.h"
#include "protocol/blocks.h"
#include "protocol/exchange.h"
#include "base/options.h"
#include "base/log.h"

// Hook for opening the finished page: journal_read_report copies it into report.browser, and
// report_finish calls it with the absolute path when set, or viewer_start otherwise.
int (*journal_browser)(const std::string &path) = nullptr;

std::string config_time_text(uint32_t cfgwritetime) {
    if (cfgwritetime == 0) return "???";
    time_t t = (time_t)cfgwritetime;
    struct tm tm;
    if (!localtime_r(&t, &tm)) return "???";
    char text[40];
    snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
             tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The leading space is deliberate. The text is put straight after " от " in the page title, and
// the year keeps four digits here.
std::string journal_today() {
    struct tm tm = local_now();
    char text[40];
    snprintf(text, sizeof text, " %02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    return text;
}

// Reads in consecutive pieces of at most 160 bytes at start + done. A 64-byte header takes one
// read; a ring part of 20 records (320 bytes) takes two. The first nonzero recv_part result is
// returned at once, and bytes already read stay in buffer.
int read_store(std::span<uint8_t> buffer, uint16_t start) {
    for (size_t done = 0; done < buffer.size(); done += JOURNAL_PIECE) {
        size_t n = std::min(JOURNAL_PIECE, buffer.size() - done);
        int rc = recv_part(CMD_READ_MEMORY, buffer.subspan(done, n), n, (uint16_t)(start + done));
        if (rc != 0) return rc;
    }
    return 0;
}

// The 0xFF fill makes every unread record carry created = 0xFFFFFFFF, so split_journal stops where
// reading stopped. Pieces of 160 bytes hold exactly 10 records. The 4096 bytes take 25 full pieces
// and a last one of 96.
int read_journal_area(std::span<uint8_t> area) {
    std::fill(area.begin(), area.end(), 0xFF);
    size_t length = std::min(area.size(), JOURNAL_SIZE);
    for (size_t done = 0; done < length; done += JOURNAL_PIECE) {
        size_t n = std::min(JOURNAL_PIECE, length - done);
        std::span<uint8_t> piece = area.subspan(done, n);
        int rc = recv_part(CMD_READ_MEMORY, piece, n, (uint16_t)(JOURNAL_ADDR + done));
        if (rc != 0) return rc;
        // Once a piece holds the end mark, nothing after it is read. An end record in the second
        // piece leaves 320 bytes read and the rest 0xFF.
        if (piece_has_end(piece)) break;
    }
    return 0;
}

// A short file leaves the rest of the area 0xFF, which reads as the journal's end. A missing file
// or a read error gives -1. A read error also refills the area, so no half-read bytes are left
// behind.
int load_journal_dump(const std::string &path, std::span<uint8_t> area) {
    std::fill(area.begin(), area.end(), 0xFF);
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        log_line(ATTR_ERROR, "Не могу открыть файл отл.дампа %s", path.c_str());
        return -1;
    }
    size_t got = fread(area.data(), 1, std::min(area.size(), JOURNAL_SIZE), f);
    bool bad = ferror(f) != 0;
    fclose(f);
    if (bad) {
        log_line(ATTR_ERROR, "Ошибка чтения из файла отл.дампа %s", path.c_str());
        std::fill(area.begin(), area.end(), 0xFF);
        return -1;
    }
    return (int)got;
}

// The result is 1 on failure, but new_device_log ignores it, so a failed save never stops the
// report.
int save_journal_dump(const std::string &path, std::span<const uint8_t> area) {
    SafeFile f;
    // The journal tells who came and went: like the error log, for its owner only.
    if (safe_file_open(f, path, 0600) != 0) {
        log_line(ATTR_ERROR, "Не могу создать файл отл.дампа %s", path.c_str());
        return 1;
    }
    // Only the first 4096 bytes are written, even though new_device_log passes a span of exactly
    // that size.
    size_t length = std::min(area.size(), JOURNAL_SIZE);
    if (safe_file_put(f, area.data(), length) != 0 || safe_file_commit(f) != 0) {
        log_line(ATTR_ERROR, "Ошибка записи в файл отл.дампа %s", path.c_str());
        return 1;
    }
    return 0;
}

namespace {

// Reads one recipient's queue into the report. Returns 0, or 1 when it was left out
// (reported).
int report_recipient_queue(JournalReport &report, int recipient, const QueueInfo &q) {
    if (expert_level > 1) log_line(0, "Получатель %d - %d извещений", recipient, q.waiting);
    std::string why;
    // A queue whose header values fail the check is skipped with a logged reason. The other
    // recipients' queues are still read.
    if (check_queue(q, why) != 0) {
        log_line(ATTR_ERROR, "Очередь получателя %d испорчена: %s", recipient, why.c_str());
        return 1;
    }
    // Only the waiting records are read: from the oldest to the end of the ring, and from its
    // start on when they wrap round.
    std::vector<EventRecord> ring((size_t)q.capacity);
    // Example: capacity 10, oldest 8, waiting 5. first_part = min(5, 2) = 2, so positions 8..9 are
    // read, then 3 records from position 0.
    int first_part = std::min(q.waiting, q.capacity - q.oldest);
    const int parts[2][2] = {{q.oldest, first_part}, {0, q.waiting - first_part}};
    for (const auto &part : parts) {
        if (part[1] <= 0) continue;
        std::vector<uint8_t> bytes((size_t)part[1] * EVENT_SIZE);
        // The address of a part is the queue area plus the ring's offset plus 16 bytes per
        // position.
        if (read_store(bytes, (uint16_t)(QUEUE_AREA_ADDR + q.offset + part[0] * EVENT_SIZE)) != 0) {
            log_line(ATTR_ERROR, "Ошибка чтения очереди");
            return 1;
        }
        // Each record goes to its own ring position. report_queue can then walk (oldest + i) %
        // capacity over the same indices.
        for (int i = 0; i < part[1]; i++)
            ring[(size_t)(part[0] + i)] = event_from_bytes(bytes.data() + (size_t)i * EVENT_SIZE);
    }
    return report_queue(report, ring, q.oldest, q.waiting, q.capacity,
                        "Очередь ожидающих отправки");
}

} // namespace

// Only the first 4096 bytes of the 416-record work area serve as the journal area. The rest stays
// 0xFF and unused here.
int new_device_log(JournalReport &report, const QueueHeader *header) {
    trace_point("new_device_log", 0);
    bool dump_mode = header == nullptr;
    std::vector<uint8_t> area;
    try {
        area.assign((size_t)JOURNAL_WORK_RECORDS * EVENT_SIZE, 0xFF);
    } catch (const std::bad_alloc &) {
        log_line(ATTR_ERROR, "Недостаточно памяти для чтения журнала");
        return 1;
    }
    std::span<uint8_t> journal_area(area.data(), JOURNAL_SIZE);
    if (factory_level >= 2) log_line(0, "Читаем журнал");
    // options.dump bit 1 (value 2) takes the journal from the dump file. Bit 0 then saves it back
    // again, because the save below runs after either source.
    if (options.dump & 2) {
        int got = load_journal_dump(JOURNAL_DUMP_FILE, journal_area);
        log_line(0, "Прочел %d", got);
        if (got < 0) return 1;
    } else if (read_journal_area(journal_area) != 0) {
        log_line(ATTR_ERROR, "Ошибка чтения журнала");
        return 1;
    }
    if (options.dump & 1) save_journal_dump(JOURNAL_DUMP_FILE, journal_area);

    std::vector<EventRecord> journal, sending;
    // Each list is sorted by event_before before its section is written. The journal gets the full
    // columns; the events in sending get the short ones.
    split_journal(journal_area, journal, sending);
    if (!journal.empty()) {
        sort_events(journal);
        report_section(report, journal, "Журнал событий", true);
    } else {
        log_line(0, "Нет отправленных извещений");
    }
    // The events in sending are in the journal area itself, so a dump shows them too; only
    // the queues need the panel.
    if (!sending.empty()) {
        sort_events(sending);
        report_section(report, sending, "Сейчас в отправке", false);
    } else {
        log_line(0, "Нет извещений в отправке");
    }
    if (!dump_mode) {
        // The queue rows go on counting after the rows in sending, from 1 when there are none.
        if (sending.empty()) report.rows = 0;
        for (int r = 1; r <= QUEUE_RECIPIENTS; r++) {
            const QueueInfo &q = header->queue[(size_t)r - 1];
            // Recipients with nothing waiting are skipped. A queue left out only logs; the report
            // still finishes.
            if (q.waiting > 0) report_recipient_queue(report, r, q);
        }
        report_end_queues(report);
    }
    // report_finish writes these lines only when no section or queue opened the file, which means
    // both lists were empty.
    std::vector<std::string> empty = {"Нет отправленных извещений", "Нет извещений в отправке"};
    int rc = report_finish(report, empty);
    log_line(0, "чтение журнала окончено");
    trace_point("new_device_log end", rc);
    return rc;
}

// The menu argument and the outcome are both ignored. Everything has already been logged by
// journal_read_report.
int journal_command(int) {
    journal_read_report({});
    return 0;
}

int journal_read_report(const std::string &name) {
    trace_point("journal_command", 0);
    // The checks run in this order: the port, the configuration, the loops. All three happen
    // before any contact with the panel, including in dump mode.
    if (link_port_number == 0) {
        log_timed(ATTR_ERROR, "не выбран порт подключения");
        return DEVICE_FAILED;
    }
    if (config_state == 0) {
        log_line(ATTR_ERROR, "Нет конфигурации - ни новой, ни из файла, ни из устройства!");
        return DEVICE_REFUSED;
    }
    JournalReport report;
    report.name = name;
    report.ctx.loops = report_packed_loops();
    if (report.ctx.loops.empty()) {
        log_line(ATTR_ERROR, "В конфигурации не описаны шлейфы!");
        return DEVICE_REFUSED;
    }
    report.ctx.expert = expert_level >= 1;
    report.ctx.factory = factory_level > 0;
    // The current local time is the base for creation times whose month field is 0.
    report.ctx.now = pack_tm(local_now());
    report.browser = journal_browser;
    report.info.device_number = general_settings.id;
    report.info.hex_number = (general_settings.flags_c & FC_HEX_ID) != 0;
    report.info.today = journal_today();

    // Dump mode never talks to the panel. There is no configuration time, identity check, serial
    // or queue header, and header is nullptr so the queues are skipped.
    if (options.dump & 2) {
        report.info.config_time = "Its dump!";
        int rc = new_device_log(report, nullptr);
        trace_point("journal_command end", 0);
        return rc == 0 ? DEVICE_DONE : DEVICE_FAILED;
    }
    // The read of the general settings identifies the panel too (its device number).
    std::vector<uint8_t> general;
    uint32_t written = 0;
    int number = -1;
    if (device_read_general(general, written, &number) != 0) return failure_outcome();
    report.info.config_time = config_time_text(written);
    // The device number reported by the panel must equal the configuration's id. Otherwise nothing
    // is read, so rows are never decoded through another panel's configuration.
    if (number != general_settings.id) {
        log_line(ATTR_ERROR, "Ваша конфигурация не соответствует устройству!!!");
        return DEVICE_REFUSED;
    }
    // A panel connected through the configurator server is named as it identified itself
    // when it connected.
    if (link_is_server() && !device_name.empty())
        report.info.ident = dev_format("%s - %04u", device_name.c_str(), (unsigned)number);
    uint8_t head[QUEUE_HEADER_SIZE];
    QueueHeader header;
    // A failed read and a header without the "QUESPNEW" signature both end the command as failed.
    if (read_store(head, QUEUE_HEADER_ADDR) != 0 || parse_queue_header(head, header) != 0) {
        report_exchange_error();
        return DEVICE_FAILED;
    }
    bool serial_ok = false;
    report.info.serial = read_serial_number(&serial_ok);
    // A serial that could not be read is cleared, so the page title leaves out its parentheses.
    if (!serial_ok) report.info.serial.clear();
    int rc = new_device_log(report, &header);
    trace_point("journal_command end", 0);
    return rc == 0 ? DEVICE_DONE : DEVICE_FAILED;
}
