// libFuzzer target of the journal and queue decoder. The input is the panel's store from
// the queue header on (0x6000: the 64-byte header, the 2560 bytes of the queue rings at
// 0x6040, the 4096-byte journal at 0x6A40; what the input leaves out is erased, 0xFF). It
// goes as the journal command takes it: the header is taken apart (a header without its
// signature gives the dump mode: the journal alone), the journal is read in pieces up to
// the piece with the end mark, split into delivered events and events in sending, ordered
// and written as report rows; each waiting queue is checked against the queue area before
// its ring is read and written. The rows are decoded through a rich configuration file and
// written to /dev/null. Bytes 0x28..0x2C of the header, which the panel does not use, give
// the decoding's settings: the current packed time and the expert and factory modes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_model.h"
#include "journal/events.h"
#include "journal/report.h"

namespace {

void check(bool ok) {
    if (!ok) abort();
}

std::vector<LoopRecord> load_configuration() {
    fuzz_load_config(std::string(K480_SOURCE_DIR) + "/tests/xmlcfg/data/full.xml");
    return report_packed_loops();
}

// Every row of a list in both forms, through the cells as well.
void rows(const std::vector<EventRecord> &list, const RowContext &ctx) {
    for (size_t i = 0; i < list.size(); i++) {
        check(event_cells(list[i], true, ctx).size() == 7);
        check(event_cells(list[i], false, ctx).size() == 5);
        event_row((int)i + 1, list[i], true, ctx);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::vector<LoopRecord> loops = load_configuration();
    // The store from 0x6000 on, each part in a buffer of its own size so that a read past
    // one of them is caught.
    auto part = [&](size_t from, size_t length) {
        std::vector<uint8_t> bytes(length, 0xFF);
        if (size > from)
            memcpy(bytes.data(), data + from, size - from < length ? size - from : length);
        return bytes;
    };
    const size_t queue_from = QUEUE_AREA_ADDR - QUEUE_HEADER_ADDR,
                 journal_from = JOURNAL_ADDR - QUEUE_HEADER_ADDR;
    std::vector<uint8_t> head = part(0, QUEUE_HEADER_SIZE);
    std::vector<uint8_t> queues = part(queue_from, QUEUE_AREA_SIZE);
    std::vector<uint8_t> store_journal = part(journal_from, JOURNAL_SIZE);

    JournalReport report;
    report.file = fopen("/dev/null", "wb");
    if (!report.file) abort();
    RowContext &ctx = report.ctx;
    ctx.loops = loops;
    ctx.now = (uint32_t)head[0x28] | (uint32_t)head[0x29] << 8 | (uint32_t)head[0x2A] << 16 |
              (uint32_t)head[0x2B] << 24;
    ctx.expert = head[0x2C] & 1;
    ctx.factory = head[0x2C] & 2;

    QueueHeader header;
    bool dump_mode = parse_queue_header(head, header) != 0;

    // The journal in pieces up to the one with the end mark; the rest stays erased.
    std::vector<uint8_t> area(JOURNAL_SIZE, 0xFF);
    for (size_t done = 0; done < JOURNAL_SIZE; done += JOURNAL_PIECE) {
        size_t n = JOURNAL_SIZE - done < JOURNAL_PIECE ? JOURNAL_SIZE - done : JOURNAL_PIECE;
        memcpy(area.data() + done, store_journal.data() + done, n);
        if (piece_has_end({area.data() + done, n})) break;
    }
    std::vector<EventRecord> journal, sending;
    split_journal(area, journal, sending);
    check(journal.size() + sending.size() <= (size_t)JOURNAL_RECORDS);
    sort_events(journal);
    sort_events(sending);
    for (size_t i = 1; i < journal.size(); i++)
        check(!event_before(journal[i], journal[i - 1]));
    rows(journal, ctx);
    rows(sending, ctx);
    if (!journal.empty()) check(report_section(report, journal, "journal", true) == 0);
    if (!sending.empty()) check(report_section(report, sending, "sending", false) == 0);
    if (!dump_mode) {
        if (sending.empty()) report.rows = 0;
        for (int r = 1; r <= QUEUE_RECIPIENTS; r++) {
            const QueueInfo &q = header.queue[(size_t)r - 1];
            std::string why;
            if (q.waiting <= 0 || check_queue(q, why) != 0) continue;
            std::vector<EventRecord> ring;
            for (int i = 0; i < q.capacity; i++)
                ring.push_back(
                    event_from_bytes(queues.data() + (size_t)q.offset + (size_t)i * EVENT_SIZE));
            check(report_queue(report, ring, q.oldest, q.waiting, q.capacity, "queue") == 0);
        }
        report_end_queues(report);
    }
    // The time texts take any packed time.
    for (const EventRecord &e : journal) {
        check(!full_time_text(e.created, ctx.now).empty());
        check(call_phone(e).size() <= CALL_PHONE_DIGITS);
    }
    return 0;
}
