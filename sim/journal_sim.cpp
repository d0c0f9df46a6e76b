// The simulated journal and queues: records built byte by byte as the panel writes them.
#include "sim/journal_sim.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

using Record = std::array<uint8_t, SIM_RECORD>;

void le(uint8_t *p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

// A clock that moves through the scenario: seconds from 2026-12-01 00:00:00 UTC.
struct Clock {
    time_t t = 1796083200; // 2026-12-01 00:00:00 UTC
    uint32_t packed() const {
        struct tm tm;
        gmtime_r(&t, &tm);
        return sim_packed_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                               tm.tm_sec);
    }
    Clock later(int seconds) const {
        Clock c = *this;
        c.t += seconds;
        return c;
    }
};

constexpr uint32_t NOT_DELIVERED = 0;
constexpr uint32_t EXHAUSTED = 0xFFFE;
constexpr int SMS_ANSWER = 10;

// Delivered seconds after the event through direction: day and time bits and the direction.
uint32_t delivered(const Clock &at, int seconds, int direction) {
    return (at.later(seconds).packed() & 0x3FFFFF) | (uint32_t)direction << 24;
}

Record event(int code, int param, int recipients, int partition, int source, uint32_t created,
             uint32_t delivery) {
    Record r{};
    r[0] = (uint8_t)code;
    r[1] = (uint8_t)param;
    r[3] = (uint8_t)recipients;
    le(&r[4], (uint32_t)partition, 2);
    le(&r[6], (uint32_t)source, 2);
    le(&r[8], created, 4);
    le(&r[12], delivery, 4);
    return r;
}

// A call or access record: kind, phone in half-bytes from offset 2 (low half first),
// duration in 10 s at offset 0x0B, time at 0x0C.
Record call(int kind, const char *phone, int duration_10s, uint32_t time) {
    Record r{};
    r[0] = 255;
    r[1] = (uint8_t)kind;
    int n = 0;
    for (const char *p = phone; *p && n < 18; p++, n++) {
        int v = *p == '0' ? 10 : *p == '+' ? 11 : *p == '?' ? 12 : *p - '0';
        r[2 + n / 2] |= (uint8_t)(n % 2 ? v << 4 : v);
    }
    r[0x0B] = (uint8_t)duration_10s;
    le(&r[0x0C], time, 4);
    return r;
}

// The scenario: a day and a half of a small object with two recipients (bits 0 and 1).
std::vector<Record> scenario(Clock c) {
    std::vector<Record> out;
    auto add = [&](int seconds_later, int code, int param, int recipients, int partition,
                   int source, int deliver_after, int direction) {
        c = c.later(seconds_later);
        // An event for nobody is never delivered.
        uint32_t d = recipients == 0 || deliver_after == -2 ? NOT_DELIVERED
                     : deliver_after == -1                  ? EXHAUSTED
                                           : delivered(c, deliver_after, direction);
        out.push_back(event(code, param, recipients, partition, source, c.packed(), d));
    };
    const int R1 = 1, R12 = 3, NONE = 0;
    add(60, 80, 0x06, NONE, 0, 0, 0, 0); // restart by the watchdog (reasons in the factory view)
    add(600, 80, 1, R12, 0, 0, 20, 1);   // power on
    add(0, 48, 0xFB, R1, 1, 0, 15, 1);   // the same second: temperature -5
    add(120, 1, 4, R12, 1, 0, 12, 1);    // disarmed by key 4
    add(600, 2, 4, R1, 1, 0, 8, 2);      // armed by key 4
    add(3600, 16, 4, R12, 1, 1, 10, 1);  // entry/exit alarm on loop 1 (key 4 shown with -e)
    add(5, 17, 0, R12, 1, 1, 9, 1);      // its restore
    add(300, 18, 0, R12, 2, 305, 7, 3);  // fire on loop 3, zone 5 (addressable)
    add(40, 19, 0, R12, 2, 305, 6, 3);   // fire restore
    add(60, 20, 0, R1, 2, 307, 0, 0);    // fire near alarm, direction not known yet
    add(10, 8, 0, R1, 1, 903, 5, 1);     // exit error at LCD keypad 3
    add(200, 96, 9, R1, 0, 0, 30, 1);    // keypad trouble, LCD keypad address 9
    add(20, 97, 75, R1, 0, 0, 31, 1);    // restore of touch keypad 5
    add(15, 98, 2, R1, 0, 0, 12, 1);     // KT-9 keypad 2
    add(100, 66, 1, R1, 0, 0, 8, 1);     // expander 1 trouble
    add(100, 67, 1, R1, 0, 0, 8, 1);     // and its restore
    add(400, 70, 9, R12, 0, 0, 25, 1);   // GSM: low signal on SIM B
    add(900, 71, 9, R12, 0, 0, 25, 1);   // GSM restore
    add(10, 94, 1, R1, 0, 0, 14, 1);     // switched to SIM B
    add(3600, 95, 0, R1, 0, 0, 14, 1);   // back to SIM A
    add(120, 79, 0, R1, 1, 0, 9, 1);     // a new configuration was written
    add(60, 89, 2, R1, 1, 0, 9, 1);      // master key changed
    add(300, 91, 0, NONE, 0, 0, 0, 0);   // control by the configurator
    add(60, 91, 1, R1, 0, 0, 0, SMS_ANSWER); // control from phone 1, answered by SMS
    add(0, 91, 9, R1, 0, 0, 0, SMS_ANSWER);  // control from LCD keypad 9
    add(300, 54, 0x83, R1, 1, 0, 12, 1);     // output X/O 3
    add(30, 2, 2, R12, 1, 0, 40, 1);         // armed by key 2, sent by SMS...
    out.back()[0x0B] |= 0x80;                // ...without a delivery report yet (mark bit)
    add(120, 121, 0, R1, 1, 0, 10, 1);       // X10 module in slot 0, its message 1
    add(5, 122, 0, R1, 1, 0, 10, 1);         // its message 2 (empty)
    add(5, 124, 0, R12, 0, 0, 10, 1);        // X10 report
    add(7200, 110, 3, R1, 1, 12, 0, 0);      // an event this configurator does not know
    add(600, 0, 0, R12, 0, 0, -1, 0);        // periodic test, attempts exhausted
    out.push_back(call(0, "+79001234567", 4, (c = c.later(60)).packed())); // incoming call, 40 s
    out.push_back(call(1, "+79001234567", 21,
                       (c = c.later(120)).packed())); // a configurator's data call, 3:30
    out.push_back(
        call(4, "84957654321", 2, (c = c.later(900)).packed())); // voice call from an unknown phone
    out.push_back(call(2, "+74951112233", 13, (c = c.later(300)).packed())); // outgoing call, 2:10
    out.push_back(call(3, "89169998877", 0, (c = c.later(400)).packed()));   // unauthorised access
    out.push_back(call(5, "+7916?", 0, (c = c.later(50)).packed()));         // wrong CSD password
    add(3600, 9, 0, R12, 2, 302, -2, 0); // 24-hour alarm on zone 2 of loop 3: in sending
    add(3, 13, 0, R12, 1, 1, -2, 0);     // panic on loop 1: in sending
    add(1, 16, 0, R1, 1, 1, -2, 0);      // entry/exit alarm on loop 1: in sending
    return out;
}

// Filler events of an ordinary week: arm and disarm by keys, periodic tests.
std::vector<Record> routine(Clock c, int count) {
    std::vector<Record> out;
    for (int i = 0; i < count; i++) {
        c = c.later(1800 + 97 * (i % 7));
        int kind = i % 3;
        int code = kind == 0 ? 2 : kind == 1 ? 1 : 0; // armed, disarmed by a key; periodic test
        int key = kind == 2 ? 0 : 1 + i % 5;
        out.push_back(event(code, key, 1, kind == 2 ? 0 : 1, 0, c.packed(),
                            delivered(c, 6 + i % 20, 1 + i % 2)));
    }
    return out;
}

void put_record(Panel &p, uint16_t address, const Record &r) {
    memcpy(p.store.data() + address, r.data(), r.size());
}

struct Queue {
    int waiting, oldest, capacity, offset;
};

void put_header(Panel &p, const std::array<Queue, 5> &q) {
    uint8_t *h = p.store.data() + SIM_QUEUE_HEADER;
    memset(h, 0, 64);
    for (int r = 0; r < 5; r++) {
        le(h + 4 * r, (uint32_t)q[r].waiting, 2);
        le(h + 4 * r + 2, (uint32_t)q[r].oldest, 2);
        le(h + 0x14 + 4 * r, (uint32_t)q[r].capacity, 2);
        le(h + 0x14 + 4 * r + 2, (uint32_t)q[r].offset, 2);
    }
    memcpy(h + 0x38, "QUESPNEW", 8);
}

// The records of a queue: waiting records from the oldest position on, wrapping.
void put_queue(Panel &p, const Queue &q, const std::vector<Record> &records) {
    for (int i = 0; i < q.waiting && i < (int)records.size(); i++) {
        int position = (q.oldest + i) % q.capacity;
        put_record(p, (uint16_t)(SIM_QUEUE_AREA + q.offset + position * SIM_RECORD),
                   records[(size_t)i]);
    }
}

// The journal ring: records oldest first, written from slot `start` on, wrapping.
void put_journal(Panel &p, const std::vector<Record> &records, int start) {
    int n = (int)records.size() < SIM_JOURNAL_RECORDS ? (int)records.size() : SIM_JOURNAL_RECORDS;
    int skip = (int)records.size() - n; // the oldest ones were written over
    for (int i = 0; i < n; i++)
        put_record(p, (uint16_t)(SIM_JOURNAL + ((start + i) % SIM_JOURNAL_RECORDS) * SIM_RECORD),
                   records[(size_t)(skip + i)]);
}

// Undelivered copies of the last journal events for the queues.
std::vector<Record> waiting_copies(const std::vector<Record> &events, int count,
                                   uint8_t recipients) {
    std::vector<Record> out;
    for (int i = (int)events.size() - count; i < (int)events.size(); i++) {
        if (i < 0) continue;
        Record r = events[(size_t)i];
        if (r[0] == 255) continue;
        r[3] = recipients;
        le(&r[12], 0, 4);
        out.push_back(r);
    }
    return out;
}

uint32_t get32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint16_t get16(const uint8_t *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

const uint8_t *slot_at(const Panel &p, int slot) {
    return p.store.data() + SIM_JOURNAL + slot * SIM_RECORD;
}

// The time a record is ordered by: its creation time, a call record's time at 0x0C; without
// the mark bit 31.
uint32_t record_time(const uint8_t *r) {
    return (r[0] == 255 ? get32(r + 12) : get32(r + 8)) & 0x7FFFFFFF;
}

uint64_t next_random(uint64_t &state) { // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ull;
}

int pick(SimJournalLive &live, int n) {
    return (int)(next_random(live.random) % (uint64_t)n);
}

// The queues of the header, each checked against the queue area (a queue that does not fit it
// is left alone); none without the signature.
bool queue_of(const Panel &p, int recipient, Queue &q) {
    const uint8_t *h = p.store.data() + SIM_QUEUE_HEADER;
    if (memcmp(h + 0x38, "QUESPNEW", 8) != 0) return false;
    q = {get16(h + 4 * recipient), get16(h + 4 * recipient + 2), get16(h + 0x14 + 4 * recipient),
         get16(h + 0x14 + 4 * recipient + 2)};
    return q.capacity > 0 && q.offset % SIM_RECORD == 0 &&
           q.offset + q.capacity * SIM_RECORD <= SIM_JOURNAL - SIM_QUEUE_AREA &&
           q.waiting <= q.capacity && q.oldest < q.capacity;
}

void set_queue(Panel &p, int recipient, const Queue &q) {
    uint8_t *h = p.store.data() + SIM_QUEUE_HEADER;
    le(h + 4 * recipient, (uint32_t)q.waiting, 2);
    le(h + 4 * recipient + 2, (uint32_t)q.oldest, 2);
}

// A copy of an event in sending joins the queue of each of its recipients.
void queue_push(Panel &p, const Record &r) {
    for (int k = 0; k < 5; k++) {
        Queue q;
        if (!(r[3] & (1 << k)) || !queue_of(p, k, q)) continue;
        if (q.waiting == q.capacity) { // full: the oldest copy is lost
            q.oldest = (q.oldest + 1) % q.capacity;
            q.waiting--;
        }
        int position = (q.oldest + q.waiting) % q.capacity;
        put_record(p, (uint16_t)(SIM_QUEUE_AREA + q.offset + position * SIM_RECORD), r);
        q.waiting++;
        set_queue(p, k, q);
    }
}

// A delivered event leaves the queues of its recipients (the oldest copy of each).
void queue_pop(Panel &p, uint8_t recipients) {
    for (int k = 0; k < 5; k++) {
        Queue q;
        if (!(recipients & (1 << k)) || !queue_of(p, k, q) || q.waiting == 0) continue;
        q.oldest = (q.oldest + 1) % q.capacity;
        q.waiting--;
        set_queue(p, k, q);
    }
}

// A record into the live journal's slot; the slot moves on round the ring.
void append(Panel &p, SimJournalLive &live, const Record &r) {
    int slot = live.next_slot;
    uint32_t &word = live.unread[slot / 32];
    uint32_t bit = 1u << (slot % 32);
    if (word & bit) live.overwritten++;
    word |= bit;
    put_record(p, (uint16_t)(SIM_JOURNAL + slot * SIM_RECORD), r);
    live.next_slot = (slot + 1) % SIM_JOURNAL_RECORDS;
    live.made++;
}

// The next event of an ordinary object, created at created.
Record ordinary_event(SimJournalLive &live, uint32_t created) {
    if (live.has_follow) {
        live.has_follow = false;
        Record r = live.follow;
        le(&r[8], created, 4);
        return r;
    }
    const int R1 = 1, R12 = 3;
    auto then = [&](const Record &r) {
        live.follow = r;
        live.has_follow = true;
    };
    int roll = pick(live, 100);
    if (roll < 30) { // armed or disarmed by a key
        int partition = 1 + pick(live, 2), key = 1 + pick(live, 8);
        uint32_t bit = 1u << (partition - 1);
        bool arm = !(live.armed & bit);
        live.armed ^= bit;
        return event(arm ? 2 : 1, key, R12, partition, 0, created, 0);
    }
    if (roll < 42) return event(0, 0, R12, 0, 0, created, 0); // periodic test
    if (roll < 50) {                                          // entry/exit alarm and restore
        int loop = 1 + pick(live, 8);
        then(event(17, 0, R12, 1, loop, 0, 0));
        return event(16, 0, R12, 1, loop, created, 0);
    }
    if (roll < 54) { // fire on a zone of addressable loop 3
        int source = 300 + 1 + pick(live, 20);
        then(event(19, 0, R12, 2, source, 0, 0));
        return event(18, 0, R12, 2, source, created, 0);
    }
    if (roll < 60) // temperature, -10..35 degrees
        return event(48, (uint8_t)(int8_t)(pick(live, 46) - 10), R1, 1, 0, created, 0);
    if (roll < 65) { // GSM low signal and restore
        then(event(71, 9, R12, 0, 0, 0, 0));
        return event(70, 9, R12, 0, 0, created, 0);
    }
    if (roll < 68) { // keypad trouble and restore
        int keypad = 1 + pick(live, 9);
        then(event(97, keypad, R1, 0, 0, 0, 0));
        return event(96, keypad, R1, 0, 0, created, 0);
    }
    if (roll < 71) { // expander trouble and restore
        int expander = 1 + pick(live, 4);
        then(event(67, expander, R1, 0, 0, 0, 0));
        return event(66, expander, R1, 0, 0, created, 0);
    }
    if (roll < 75) return event(91, 1, R1, 0, 0, created, 0); // control from phone 1
    if (roll < 78) return event(54, 0x80 | (1 + pick(live, 4)), R1, 1, 0, created, 0); // output
    if (roll < 80) { // switched to SIM B and back
        then(event(95, 0, R1, 0, 0, 0, 0));
        return event(94, 1, R1, 0, 0, created, 0);
    }
    if (roll < 82) { // panic and restore
        int loop = 1 + pick(live, 8);
        then(event(14, 0, R12, 1, loop, 0, 0));
        return event(13, 0, R12, 1, loop, created, 0);
    }
    if (roll < 83) { // 24-hour alarm on a zone of loop 3 and restore
        int source = 300 + 1 + pick(live, 20);
        then(event(10, 0, R12, 2, source, 0, 0));
        return event(9, 0, R12, 2, source, created, 0);
    }
    if (roll < 84) return event(110, 3, R1, 1, 12, created, 0); // a code the configurator lacks
    // A call or access record with a phone of the object's owners or a stranger.
    char phone[16];
    snprintf(phone, sizeof phone, "+7916%07d", pick(live, 10000000));
    return call(pick(live, 6), phone, pick(live, 30), created);
}

// Puts an event created at now_us into the journal; one for recipients is in sending until
// its delivery.
void write_event(Panel &p, SimJournalLive &live, const Record &r, int64_t now_us) {
    append(p, live, r);
    if (r[0] == 255 || r[3] == 0 || get32(&r[12]) != 0) return;
    queue_push(p, r);
    int direction = r[0] == 91 ? SMS_ANSWER : pick(live, 50) == 0 ? 0 : 1 + pick(live, 2);
    int64_t due = now_us + (direction == 0 ? 120 : 3 + pick(live, 25)) * 1000000ll;
    if (!live.pending.empty() && due < live.pending.back().due_us)
        due = live.pending.back().due_us; // the panel delivers in order
    int slot = (live.next_slot + SIM_JOURNAL_RECORDS - 1) % SIM_JOURNAL_RECORDS;
    live.pending.push_back({slot, get32(&r[8]), r[0], r[3], due, direction});
}

// The oldest event in sending is delivered (or given up) at clock_us: its record, when the
// slot still holds it, gets its delivery word.
void deliver(Panel &p, SimJournalLive &live, int64_t clock_us) {
    SimJournalLive::Pending e = live.pending.front();
    live.pending.pop_front();
    queue_pop(p, e.recipients);
    uint8_t *r = p.store.data() + SIM_JOURNAL + e.slot * SIM_RECORD;
    if (r[0] != e.code || get32(r + 8) != e.created) return; // written over meanwhile
    uint32_t word = e.direction == 0
                        ? EXHAUSTED
                        : (sim_packed_clock(clock_us) & 0x3FFFFF) | (uint32_t)e.direction << 24;
    le(r + 12, word, 4);
}

} // namespace

uint32_t sim_packed_time(int year, int month, int day, int hour, int minute, int second) {
    uint32_t y = year >= 2012 && year <= 2043 ? (uint32_t)(year - 2012) : 0;
    return (uint32_t)second | (uint32_t)minute << 6 | (uint32_t)hour << 12 | (uint32_t)day << 17 |
           (uint32_t)month << 22 | y << 26;
}

const std::vector<std::string> &sim_journal_kinds() {
    static const std::vector<std::string> kinds = {"sample", "short", "full", "empty", "damaged"};
    return kinds;
}

int sim_journal_install(Panel &panel, const std::string &kind, std::string &error) {
    bool known = false;
    for (const std::string &k : sim_journal_kinds())
        known = known || k == kind;
    if (!known) return error = "unknown journal kind " + kind, -1;
    if (panel.store.size() < (size_t)SIM_JOURNAL + SIM_JOURNAL_RECORDS * SIM_RECORD)
        return error = "panel memory too small for the journal", -1;
    memset(panel.store.data() + SIM_QUEUE_HEADER, 0xFF,
           (size_t)SIM_JOURNAL + SIM_JOURNAL_RECORDS * SIM_RECORD - SIM_QUEUE_HEADER);
    std::array<Queue, 5> queues = {};
    Clock start;
    if (kind == "empty") {
        put_header(panel, queues);
        return 0;
    }
    if (kind == "full") {
        std::vector<Record> events = routine(start, SIM_JOURNAL_RECORDS);
        put_journal(panel, events, 0);
        for (int r = 0; r < 5; r++) {
            queues[(size_t)r] = {32, (r * 7) % 32, 32, r * 32 * SIM_RECORD};
            put_queue(panel, queues[(size_t)r], waiting_copies(events, 32, (uint8_t)(1 << r)));
        }
        put_header(panel, queues);
        return 0;
    }
    std::vector<Record> events = scenario(start.later(SIM_JOURNAL_RECORDS * 2400));
    if (kind == "short") {
        put_journal(panel, events, 0);
    } else {
        // A week of routine before the scenario fills the ring; writing goes on from slot 100.
        std::vector<Record> all = routine(start, SIM_JOURNAL_RECORDS);
        all.insert(all.end(), events.begin(), events.end());
        int total = (int)all.size();
        int newest_slot = 99;
        put_journal(panel, all,
                    (newest_slot + 1 - (total < SIM_JOURNAL_RECORDS ? total : SIM_JOURNAL_RECORDS) +
                     SIM_JOURNAL_RECORDS * 2) %
                        SIM_JOURNAL_RECORDS);
    }
    queues[0] = {3, 8, 10, 0}; // wraps: positions 8, 9, 0
    queues[1] = {2, 0, 20, 10 * SIM_RECORD};
    queues[2] = {0, 0, 10, 30 * SIM_RECORD};
    if (kind == "damaged") {
        queues[0] = {3, 8, 500, 0};               // larger than the queue area
        queues[1] = {2, 0, 20, 2500};             // the ring passes into the journal
        queues[2] = {12, 0, 10, 30 * SIM_RECORD}; // more waiting than the ring holds
    }
    put_header(panel, queues);
    if (kind != "damaged") {
        put_queue(panel, queues[0], waiting_copies(events, 3, 1));
        put_queue(panel, queues[1], waiting_copies(events, 2, 2));
    }
    return 0;
}

uint32_t sim_packed_clock(int64_t clock_us) {
    time_t t = (time_t)(clock_us / 1000000);
    struct tm tm;
    gmtime_r(&t, &tm);
    return sim_packed_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                           tm.tm_sec);
}

SimRecord sim_event_record(int code, int param, int recipients, int partition, int source,
                           uint32_t created) {
    return event(code, param, recipients, partition, source, created, 0);
}

int sim_journal_next_slot(const Panel &panel) {
    for (int i = 0; i < SIM_JOURNAL_RECORDS; i++)
        if (get32(slot_at(panel, i) + 8) == 0xFFFFFFFF) return i;
    for (int i = 0; i < SIM_JOURNAL_RECORDS; i++) {
        int next = (i + 1) % SIM_JOURNAL_RECORDS;
        if (record_time(slot_at(panel, i)) > record_time(slot_at(panel, next))) return next;
    }
    return 0;
}

void sim_journal_live_start(Panel &panel, SimJournalLive &live, bool fresh, double per_minute,
                            uint64_t seed, int64_t now_us) {
    if (fresh) {
        memset(panel.store.data() + SIM_QUEUE_HEADER, 0xFF,
               (size_t)SIM_JOURNAL + SIM_JOURNAL_RECORDS * SIM_RECORD - SIM_QUEUE_HEADER);
        std::array<Queue, 5> queues = {};
        for (int r = 0; r < 5; r++)
            queues[(size_t)r] = {0, 0, 32, r * 32 * SIM_RECORD};
        put_header(panel, queues);
    }
    live = SimJournalLive{};
    live.random = seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    if (live.random == 0) live.random = 1;
    live.next_slot = sim_journal_next_slot(panel);
    live.interval_us = per_minute > 0 ? (int64_t)(60e6 / per_minute) : 0;
    if (live.interval_us < 1) live.interval_us = per_minute > 0 ? 1 : 0;
    if (live.interval_us > 0)
        live.next_us = now_us + (int64_t)(next_random(live.random) % (uint64_t)live.interval_us);
}

void sim_journal_live_advance(Panel &panel, SimJournalLive &live, int64_t now_us,
                              int64_t clock_offset_us) {
    for (;;) {
        bool event_due = live.next_us >= 0 && live.next_us <= now_us;
        bool delivery_due = !live.pending.empty() && live.pending.front().due_us <= now_us;
        if (delivery_due && (!event_due || live.pending.front().due_us <= live.next_us)) {
            deliver(panel, live, live.pending.front().due_us + clock_offset_us);
        } else if (event_due) {
            int64_t at = live.next_us;
            live.next_us += live.interval_us;
            write_event(panel, live, ordinary_event(live, sim_packed_clock(at + clock_offset_us)),
                        at);
        } else {
            return;
        }
    }
}

void sim_journal_live_event(Panel &panel, SimJournalLive &live, const SimRecord &record,
                            int64_t now_us) {
    write_event(panel, live, record, now_us);
}

void sim_journal_live_read(SimJournalLive &live, unsigned address, size_t n) {
    unsigned end = address + (unsigned)n;
    if (end <= SIM_JOURNAL) return;
    for (int slot = 0; slot < SIM_JOURNAL_RECORDS; slot++) {
        unsigned at = SIM_JOURNAL + (unsigned)(slot * SIM_RECORD);
        if (at >= address && at + SIM_RECORD <= end) live.unread[slot / 32] &= ~(1u << (slot % 32));
    }
}
