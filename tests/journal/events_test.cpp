// Event records, packed time, the queue header and its checks, split and order.
#include <gtest/gtest.h>

#include <cstring>

#include "journal/events.h"

namespace {

EventRecord rec(int code, uint32_t created, uint32_t delivery = 0, int recipients = 0) {
    EventRecord e{};
    e.code = (uint8_t)code;
    e.created = created;
    e.delivery = delivery;
    e.recipients = (uint8_t)recipients;
    return e;
}

std::vector<uint8_t> area_of(const std::vector<EventRecord> &records,
                             size_t total = JOURNAL_RECORDS) {
    std::vector<uint8_t> area(total * EVENT_SIZE, 0xFF);
    for (size_t i = 0; i < records.size(); i++)
        event_to_bytes(records[i], area.data() + i * EVENT_SIZE);
    return area;
}

} // namespace

TEST(JournalEvents, RecordBytesRoundTrip) {
    const uint8_t bytes[16] = {9,    4,    0,    3,    2,    0,    0x31, 0x01,
                               0x11, 0x22, 0x33, 0x44, 0xFE, 0xFF, 0,    0};
    EventRecord e = event_from_bytes(bytes);
    EXPECT_EQ(e.code, 9);
    EXPECT_EQ(e.partition, 2);
    EXPECT_EQ(e.source, 305);
    EXPECT_EQ(e.created, 0x44332211u);
    EXPECT_EQ(e.delivery, DELIVERY_EXHAUSTED);
    uint8_t back[16];
    event_to_bytes(e, back);
    EXPECT_EQ(memcmp(back, bytes, 16), 0);
}

TEST(JournalEvents, ContactIdTable) {
    EXPECT_EQ(event_codes[0].cid, 0x1602);
    EXPECT_EQ(event_codes[9].cid, 0x1133);
    EXPECT_EQ(event_codes[9].flags, 0x21);
    EXPECT_EQ(event_codes[48].flags, EVF_TEMPERATURE);
    EXPECT_EQ(event_codes[80].cid, 0x1305);
    EXPECT_EQ(event_codes[103].cid, 0x3344);
    EXPECT_EQ(event_code(104), nullptr);
    EXPECT_EQ(event_code(-1), nullptr);
}

TEST(JournalEvents, PackedTimeTexts) {
    uint32_t t = pack_time(2026, 12, 14, 10, 20, 30);
    PackedTime p = unpack_time(t);
    EXPECT_EQ(p.year, 2026);
    EXPECT_EQ(p.month, 12);
    EXPECT_EQ(p.day, 14);
    EXPECT_FALSE(p.mark);
    EXPECT_EQ(full_time_text(t, 0), "14/12/26 10:20:30");
    EXPECT_EQ(full_time_text(t & ~(0x1Fu << 26), 0), "14/12 10:20:30"); // month without a year
    struct {
        uint32_t t, base;
        const char *text;
    } shorts[] = {
        {pack_time(0, 0, 14, 1, 2, 3), pack_time(2026, 5, 10, 0, 0, 0),
         "14/05 01:02:03"}, // same month
        {pack_time(0, 0, 2, 1, 2, 3), pack_time(2026, 5, 30, 0, 0, 0),
         "02/06 01:02:03"}, // next month
        {pack_time(0, 0, 1, 0, 0, 0), pack_time(2026, 12, 31, 23, 0, 0),
         "01/01 00:00:00"}, // December wraps
    };
    for (auto &c : shorts) {
        EXPECT_EQ(short_time_text(c.t, c.base), c.text);
        EXPECT_EQ(full_time_text(c.t, c.base), c.text);
    }
}

TEST(JournalEvents, CallRecords) {
    EventRecord e = make_call_record(2, "+7(916)123-45-60?", 13, pack_time(2026, 1, 2, 3, 4, 5));
    EXPECT_EQ(e.code, EV_CALL);
    EXPECT_EQ(call_kind(e), 2);
    EXPECT_EQ(call_phone(e), "+79161234560?");
    EXPECT_EQ(call_duration(e), 13);
    EXPECT_EQ(call_time(e), pack_time(2026, 1, 2, 3, 4, 5));
    EXPECT_EQ(call_phone(make_call_record(0, "1234567890123456789", 0, 0)),
              "123456789012345678");            // 18 at most
    uint8_t b[16] = {255, 0, 0x21, 0x3D, 0x44}; // "12", 13 ends the number
    EXPECT_EQ(call_phone(event_from_bytes(b)), "12");
    EXPECT_STREQ(call_kind_text(5), "Неверный пароль CSD или SMS доступа");
    EXPECT_EQ(call_kind_text(6), nullptr);
}

TEST(JournalEvents, SplitStopsAtTheEndMark) {
    std::vector<EventRecord> records = {
        rec(1, 100, 0x01000005, 1), // delivered
        rec(2, 101, 0, 3),          // in sending
        rec(3, 102, 0, 0),          // never to be sent: journal
        rec(255, 103, 0, 1),        // a call record is never in sending
    };
    records.push_back(rec(4, JOURNAL_END));
    records.push_back(rec(5, 104, 0, 1)); // after the end: not taken
    std::vector<EventRecord> journal, sending;
    split_journal(area_of(records), journal, sending);
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].code, 1);
    EXPECT_EQ(journal[1].code, 3);
    EXPECT_EQ(journal[2].code, 255);
    ASSERT_EQ(sending.size(), 1u);
    EXPECT_EQ(sending[0].code, 2);

    std::vector<EventRecord> full(JOURNAL_RECORDS, rec(1, 5, 1, 1));
    split_journal(area_of(full, JOURNAL_WORK_RECORDS), journal, sending);
    EXPECT_EQ(journal.size(), (size_t)JOURNAL_RECORDS); // a full ring without an end mark
}

TEST(JournalEvents, Order) {
    EventRecord call = make_call_record(0, "1", 0, 50);
    call.created = 1; // the call's key is its own time, not the word at 0x08
    std::vector<EventRecord> list = {rec(9, 60),
                                     rec(7, 50, 0x01000009, 2),
                                     rec(7, 50, 0x01000003, 4),
                                     rec(7, 50, 0x01000003, 1),
                                     call,
                                     rec(80, 50),
                                     rec(3, 10)};
    sort_events(list);
    std::vector<int> codes;
    for (auto &e : list)
        codes.push_back(e.code);
    EXPECT_EQ(codes, (std::vector<int>{3, 80, 255, 7, 7, 7, 9}));
    EXPECT_EQ(list[3].recipients, 1); // delivery time 3, recipients 1
    EXPECT_EQ(list[4].recipients, 4); // delivery time 3, recipients 4
    EXPECT_EQ(list[5].recipients, 2); // delivery time 9
    EXPECT_TRUE(event_before(rec(1, 0x40000000u), rec(1, 0x7FFFFFF0u))); // unsigned keys
    // The mark bit (an SMS without delivery report) does not move a record in time.
    uint32_t earlier = pack_time(2026, 12, 14, 10, 0, 0), later = pack_time(2026, 12, 14, 11, 0, 0);
    EXPECT_TRUE(event_before(rec(1, earlier | 0x80000000u), rec(1, later)));
    EXPECT_FALSE(event_before(rec(1, later | 0x80000000u), rec(1, earlier)));
}

TEST(JournalEvents, PieceEndMark) {
    std::vector<uint8_t> piece(JOURNAL_PIECE, 0);
    EXPECT_FALSE(piece_has_end(piece));
    memset(piece.data() + 4 * EVENT_SIZE, 0xFF, 4); // the 5th record begins with 0xFFFFFFFF
    EXPECT_TRUE(piece_has_end(piece));
    std::vector<uint8_t> other(JOURNAL_PIECE, 0);
    memset(other.data() + 8, 0xFF, 4); // not at a record's start
    EXPECT_FALSE(piece_has_end(other));
}

TEST(JournalEvents, QueueHeader) {
    QueueHeader h;
    h.queue[0] = {3, 8, 10, 0};
    h.queue[4] = {1, 0, 5, 160};
    uint8_t bytes[QUEUE_HEADER_SIZE];
    build_queue_header(h, bytes);
    EXPECT_EQ(memcmp(bytes + 0x38, "QUESPNEW", 8), 0);
    QueueHeader back;
    ASSERT_EQ(parse_queue_header(bytes, back), 0);
    EXPECT_EQ(back.queue[0].oldest, 8);
    EXPECT_EQ(back.queue[4].offset, 160);
    bytes[0x3F] = 'X';
    EXPECT_EQ(parse_queue_header(bytes, back), 1);
    EXPECT_EQ(parse_queue_header(std::span<const uint8_t>(bytes, 10), back), 1);
}

TEST(JournalEvents, QueueValuesCheckedAgainstTheArea) {
    struct {
        QueueInfo q;
        bool good;
    } cases[] = {
        {{0, 999, 0, 9999}, true}, // nothing waiting: not looked at
        {{3, 8, 10, 0}, true},
        {{160, 0, 160, 0}, true},  // the whole area
        {{1, 0, 0, 0}, false},     // no ring
        {{1, 0, 161, 0}, false},   // larger than the area
        {{1, 0, 10, 2416}, false}, // passes into the journal
        {{1, 0, 10, 2400}, true},  // ends exactly at the journal
        {{1, 0, 10, 8}, false},    // not on a record boundary
        {{11, 0, 10, 0}, false},   // more waiting than the ring holds
        {{3, 10, 10, 0}, false},   // oldest position outside the ring
        {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, false},
    };
    for (auto &c : cases) {
        std::string why;
        EXPECT_EQ(check_queue(c.q, why) == 0, c.good)
            << c.q.waiting << " " << c.q.oldest << " " << c.q.capacity << " " << c.q.offset;
        EXPECT_EQ(why.empty(), c.good);
    }
}
