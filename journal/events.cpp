// Event records, packed time, the Contact ID table, the queue header, split and order.
#include "journal/events.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Reads a little-endian 16-bit value; the byte at p is the low half.
uint16_t get16(const uint8_t *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
// Each byte is widened to uint32_t before shifting, so the top byte shifted by 24 cannot overflow
// a signed int.
uint32_t get32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
void put16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

} // namespace

// The record layout is code, param, unused and recipients in bytes 0 to 3, then partition at 4,
// source at 6, created at 8 and delivery at 12, all little-endian. b must hold at least 16 bytes.
EventRecord event_from_bytes(const uint8_t *b) {
    EventRecord e;
    e.code = b[0];
    e.param = b[1];
    e.unused = b[2];
    e.recipients = b[3];
    e.partition = get16(b + 4);
    e.source = get16(b + 6);
    e.created = get32(b + 8);
    e.delivery = get32(b + 12);
    return e;
}

// Exact inverse of event_from_bytes, so a record written and read back compares field for field.
void event_to_bytes(const EventRecord &e, uint8_t *b) {
    b[0] = e.code;
    b[1] = e.param;
    b[2] = e.unused;
    b[3] = e.recipients;
    put16(b + 4, e.partition);
    put16(b + 6, e.source);
    put32(b + 8, e.created);
    put32(b + 12, e.delivery);
}

// ---- Call records ------------------------------------------------------------------------------

const char *call_kind_text(int kind) {
    static const char *const texts[CALL_KINDS] = {
        "Входящий звонок",
        "Входящий CSD",
        "Исходящий звонок",
        "Попытка доступа с неразрешенного телефона",
        "Голосовой звонок с неразрешенного телефона",
        "Неверный пароль CSD или SMS доступа",
    };
    // Any kind outside 0 to CALL_KINDS - 1 gives nullptr instead of indexing past the table.
    return kind >= 0 && kind < CALL_KINDS ? texts[kind] : nullptr;
}

// Serialises the record again so the phone can be read as nibbles from byte 2 on, low nibble
// first. Nibbles 1 to 9 are digits, 10 is '0', 11 is '+' and 12 is '?'. Nibble 0 or 13 to 15 ends
// the number, so a zeroed byte terminates it.
std::string call_phone(const EventRecord &e) {
    uint8_t b[EVENT_SIZE];
    event_to_bytes(e, b);
    std::string phone;
    for (int i = 0; i < CALL_PHONE_DIGITS; i++) {
        uint8_t byte = b[2 + i / 2];
        int nibble = (i % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
        if (nibble >= 1 && nibble <= 9)
            phone += (char)('0' + nibble);
        else if (nibble == 10)
            phone += '0';
        else if (nibble == 11)
            phone += '+';
        else if (nibble == 12)
            phone += '?';
        else
            break;
    }
    return phone;
}

// Packs the phone as call_phone reads it. For "+7", digit 0 is 11 in the low nibble and digit 1 is
// 7 in the high one, so byte 2 becomes 0x7B. The record starts zeroed, so unused nibbles stay 0
// and end the number.
EventRecord make_call_record(int kind, const std::string &phone, int duration_10s, uint32_t time) {
    uint8_t b[EVENT_SIZE] = {};
    b[0] = EV_CALL;
    b[1] = (uint8_t)kind;
    int n = 0;
    for (char c : phone) {
        int nibble = c >= '1' && c <= '9' ? c - '0'
                     : c == '0'           ? 10
                     : c == '+'           ? 11
                     : c == '?'           ? 12
                                          : -1;
        // Characters other than digits, '+' and '?' are skipped and take no nibble.
        if (nibble < 0) continue;
        // Digits past CALL_PHONE_DIGITS are dropped. The test comes after the skip, so trailing
        // junk never reaches it.
        if (n >= CALL_PHONE_DIGITS) break;
        b[2 + n / 2] |= (uint8_t)(n % 2 == 0 ? nibble : nibble << 4);
        n++;
    }
    b[0x0B] = (uint8_t)duration_10s;
    // The call time goes in bytes 0x0C to 0x0F, the delivery field, so a call record never looks
    // undelivered by a zero delivery.
    put32(b + 0x0C, time);
    return event_from_bytes(b);
}

// ---- Packed time -------------------------------------------------------------------------------

PackedTime unpack_time(uint32_t t) {
    // Bit layout: second in 0 to 5, minute in 6 to 11, hour in 12 to 16, day in 17 to 21, month in
    // 22 to 25, year minus 2012 in 26 to 30, and the mark in bit 31. A year field of 0 gives year
    // 0.
    PackedTime p;
    p.second = (int)(t & 0x3F);
    p.minute = (int)(t >> 6 & 0x3F);
    p.hour = (int)(t >> 12 & 0x1F);
    p.day = (int)(t >> 17 & 0x1F);
    p.month = (int)(t >> 22 & 0x0F);
    int y = (int)(t >> 26 & 0x1F);
    p.year = y ? 2012 + y : 0;
    p.mark = (t >> 31) != 0;
    return p;
}

uint32_t pack_time(int year, int month, int day, int hour, int minute, int second, bool mark) {
    // Years outside 2012 to 2043 get year field 0. The other fields are masked, not checked, so
    // hour 33 packs as 1.
    uint32_t y = (year >= 2012 && year <= 2043) ? (uint32_t)(year - 2012) : 0;
    return (uint32_t)(second & 0x3F) | (uint32_t)(minute & 0x3F) << 6 |
           (uint32_t)(hour & 0x1F) << 12 | (uint32_t)(day & 0x1F) << 17 |
           (uint32_t)(month & 0x0F) << 22 | (y & 0x1F) << 26 | (mark ? 0x80000000u : 0);
}

uint32_t pack_tm(const struct tm &tm) {
    // struct tm counts years from 1900 and months from 0.
    return pack_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec);
}

std::string short_time_text(uint32_t t, uint32_t base) {
    PackedTime p = unpack_time(t), b = unpack_time(base);
    int month = b.month;
    // The short form uses the base's month. A day smaller than the base's day is taken as the next
    // month: with a base of 30 Nov and a day of 1, the month shown is 12, and after December it is
    // 1.
    if (p.day < b.day) month = month >= 12 ? 1 : month + 1;
    char text[40];
    snprintf(text, sizeof text, "%02d/%02d %02d:%02d:%02d", p.day, month, p.hour, p.minute,
             p.second);
    return text;
}

std::string full_time_text(uint32_t t, uint32_t base) {
    PackedTime p = unpack_time(t);
    // A record without a month cannot carry a full date, so it falls back to the short form
    // relative to base.
    if (p.month == 0) return short_time_text(t, base);
    char text[40];
    int year_field = (int)(t >> 26 & 0x1F);
    // The year is printed as two digits, field + 12: a field of 14 (2026) prints 26.
    if (year_field)
        snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", p.day, p.month,
                 year_field + 12, p.hour, p.minute, p.second);
    else
        snprintf(text, sizeof text, "%02d/%02d %02d:%02d:%02d", p.day, p.month, p.hour, p.minute,
                 p.second);
    return text;
}

// ---- Queue header ------------------------------------------------------------------------------

int parse_queue_header(std::span<const uint8_t> bytes, QueueHeader &out) {
    // out is cleared first, so a rejected header leaves every queue at zero. A return of 1 means
    // no signature, which the journal reader treats as a dump.
    out = QueueHeader{};
    if (bytes.size() < QUEUE_HEADER_SIZE || memcmp(bytes.data() + 0x38, QUEUE_SIGNATURE, 8) != 0)
        return 1;
    for (int r = 0; r < QUEUE_RECIPIENTS; r++) {
        QueueInfo &q = out.queue[r];
        // waiting and oldest pairs start at 0, and capacity and offset pairs start at 0x14, four
        // bytes per recipient.
        q.waiting = get16(bytes.data() + 4 * r);
        q.oldest = get16(bytes.data() + 4 * r + 2);
        q.capacity = get16(bytes.data() + 0x14 + 4 * r);
        q.offset = get16(bytes.data() + 0x14 + 4 * r + 2);
    }
    return 0;
}

void build_queue_header(const QueueHeader &h, uint8_t out[QUEUE_HEADER_SIZE]) {
    // Every byte outside the pairs and the signature is written as zero.
    memset(out, 0, QUEUE_HEADER_SIZE);
    for (int r = 0; r < QUEUE_RECIPIENTS; r++) {
        const QueueInfo &q = h.queue[r];
        put16(out + 4 * r, (uint16_t)q.waiting);
        put16(out + 4 * r + 2, (uint16_t)q.oldest);
        put16(out + 0x14 + 4 * r, (uint16_t)q.capacity);
        put16(out + 0x14 + 4 * r + 2, (uint16_t)q.offset);
    }
    memcpy(out + 0x38, QUEUE_SIGNATURE, 8);
}

int check_queue(const QueueInfo &q, std::string &why) {
    char text[120];
    // An empty queue passes whatever its other fields hold.
    if (q.waiting == 0) return 0;
    // Checks run in order and only the first failure is reported. Offset 2544 with capacity 1 ends
    // at 2544 + EVENT_SIZE and must not pass QUEUE_AREA_SIZE.
    if (q.capacity < 1 || q.capacity > QUEUE_MAX_RECORDS)
        snprintf(text, sizeof text, "емкость %d", q.capacity);
    else if (q.offset % (int)EVENT_SIZE != 0 ||
             (size_t)q.offset + (size_t)q.capacity * EVENT_SIZE > QUEUE_AREA_SIZE)
        snprintf(text, sizeof text, "смещение %d при емкости %d", q.offset, q.capacity);
    else if (q.waiting > q.capacity)
        snprintf(text, sizeof text, "извещений %d при емкости %d", q.waiting, q.capacity);
    else if (q.oldest >= q.capacity)
        snprintf(text, sizeof text, "позиция %d при емкости %d", q.oldest, q.capacity);
    else
        return 0;
    why = text;
    return 1;
}

// ---- Split and order ---------------------------------------------------------------------------

void split_journal(std::span<const uint8_t> area, std::vector<EventRecord> &journal,
                   std::vector<EventRecord> &sending) {
    journal.clear();
    sending.clear();
    // Both the area length and JOURNAL_RECORDS bound the scan, and the first record whose created
    // field equals JOURNAL_END stops it.
    size_t records = std::min(area.size() / EVENT_SIZE, (size_t)JOURNAL_RECORDS);
    for (size_t i = 0; i < records; i++) {
        EventRecord e = event_from_bytes(area.data() + i * EVENT_SIZE);
        if (e.created == JOURNAL_END) break;
        // Only undelivered records with recipients go to sending. Call records always stay in the
        // journal.
        if (e.delivery == 0 && e.recipients != 0 && e.code != EV_CALL)
            sending.push_back(e);
        else
            journal.push_back(e);
    }
}

namespace {
// The time without the mark bit 31 (an unconfirmed SMS), so that a marked record keeps its
// place in time instead of going after every other one.
uint32_t time_key(const EventRecord &e) {
    // Call records take their time from call_time rather than created.
    return (e.code == EV_CALL ? call_time(e) : e.created) & 0x7FFFFFFF;
}
int code_rank(const EventRecord &e) {
    return e.code == EV_POWER_ON ? 0 : e.code == EV_CALL ? 1 : 2;
}
} // namespace

bool event_before(const EventRecord &a, const EventRecord &b) {
    // Ties on time put power-on first, then calls, then everything else. After that come the low
    // 22 bits of delivery, then recipients.
    if (time_key(a) != time_key(b)) return time_key(a) < time_key(b);
    if (code_rank(a) != code_rank(b)) return code_rank(a) < code_rank(b);
    uint32_t da = a.delivery & 0x3FFFFF, db = b.delivery & 0x3FFFFF;
    if (da != db) return da < db;
    return a.recipients < b.recipients;
}

void sort_events(std::vector<EventRecord> &list) {
    // event_before is a strict weak order, and the stable sort keeps input order for records equal
    // on every key.
    std::stable_sort(list.begin(), list.end(), event_before);
}

bool piece_has_end(std::span<const uint8_t> piece) {
    // Only the first four bytes of each record, its created field, are compared with the end mark.
    // A tail shorter than four bytes is not examined.
    for (size_t at = 0; at + 4 <= piece.size(); at += EVENT_SIZE)
        if (get32(piece.data() + at) == JOURNAL_END) return true;
    return false;
}
