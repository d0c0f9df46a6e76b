#pragma once
// The panel's event records and what the configurator knows about them, as pure functions
// over bytes: the 16-byte record of the journal and the delivery queues, the call or access
// record (code 255), the packed time, the Contact ID table of messages 0..103, the queue
// header at 0x6000 with the checks of its values against the queue area, the split of the
// journal into delivered events and events in sending, and their order.
//
// Nothing here talks to the panel or writes files; journal/journal.h reads the records and
// journal/report.h turns them into the HTML report.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/contactid.h"

// ---- Where the journal and the queues lie in the panel's store -----------------------------
constexpr uint16_t QUEUE_HEADER_ADDR = 0x6000;
constexpr size_t QUEUE_HEADER_SIZE = 64;
constexpr uint16_t QUEUE_AREA_ADDR = 0x6040; // rings are at this address + their offset
constexpr uint16_t JOURNAL_ADDR = 0x6A40;    // 27200
constexpr size_t JOURNAL_SIZE = 4096;
constexpr size_t EVENT_SIZE = 16;
constexpr int JOURNAL_RECORDS = (int)(JOURNAL_SIZE / EVENT_SIZE);      // 256
constexpr size_t QUEUE_AREA_SIZE = JOURNAL_ADDR - QUEUE_AREA_ADDR;     // 2560 bytes of rings
constexpr int QUEUE_MAX_RECORDS = (int)(QUEUE_AREA_SIZE / EVENT_SIZE); // 160
constexpr size_t JOURNAL_PIECE = 160;     // every read of the journal area
constexpr int JOURNAL_WORK_RECORDS = 416; // the working area of the reader
constexpr int QUEUE_RECIPIENTS = 5;
constexpr const char *QUEUE_SIGNATURE = "QUESPNEW";
constexpr uint32_t JOURNAL_END = 0xFFFFFFFF;    // creation time of the first unused record
constexpr uint32_t DELIVERY_EXHAUSTED = 0xFFFE; // attempts exhausted, deleted
constexpr int DELIVERY_SMS_ANSWER = 10;         // direction byte: the answer to an SMS

// Event codes with rules of their own.
constexpr int EV_KNOWN_LAST = 103; // 0..103 known messages
constexpr int EV_X10_FIRST = 120;  // 120..123 X10 module messages 0..3
constexpr int EV_X10_REPORT = 124; // "Отчет"
constexpr int EV_CALL = 255;       // call or access record
constexpr int EV_POWER_ON = 80;
constexpr int EV_GSM_PROBLEM = 70, EV_GSM_RESTORE = 71;
constexpr int EV_SERVICE_A = 79, EV_SERVICE_B = 89;
constexpr int EV_REMOTE_CONTROL = 91;
constexpr int EV_SIM_A = 94, EV_SIM_B = 95;
constexpr int EV_KEYPAD_A = 96, EV_KEYPAD_B = 97, EV_KEYPAD_KT9 = 98;
constexpr int EV_EXPANDER_A = 66, EV_EXPANDER_B = 67;
constexpr int EV_OUTPUT = 54;

// One event record (16 bytes), little-endian as the panel keeps it.
struct EventRecord {
    uint8_t code;       // 0x00
    uint8_t param;      // 0x01
    uint8_t unused;     // 0x02
    uint8_t recipients; // 0x03 bit r-1: recipient r
    uint16_t partition; // 0x04
    uint16_t source;    // 0x06 loop, loop*100+zone, 900+n, 970+n, 0
    uint32_t created;   // 0x08 packed time; JOURNAL_END ends the journal
    uint32_t delivery;  // 0x0C 0, DELIVERY_EXHAUSTED, or time bits 0..21 + direction << 24
};
static_assert(sizeof(EventRecord) == EVENT_SIZE);
static_assert(offsetof(EventRecord, recipients) == 0x03 &&
              offsetof(EventRecord, partition) == 0x04);
static_assert(offsetof(EventRecord, source) == 0x06 && offsetof(EventRecord, created) == 0x08);
static_assert(offsetof(EventRecord, delivery) == 0x0C);

// The record at bytes[0..16). bytes must hold 16 bytes.
EventRecord event_from_bytes(const uint8_t *bytes);
void event_to_bytes(const EventRecord &e, uint8_t *bytes);

// ---- Call or access records (code 255) -----------------------------------------------------
constexpr int CALL_KINDS = 6;
constexpr int CALL_PHONE_DIGITS = 18;
// The kind text of 0..5, or nullptr for another kind.
const char *call_kind_text(int kind);
inline int call_kind(const EventRecord &e) {
    return e.param;
}
// The phone number of a call record: 18 half-bytes from offset 0x02, low half first;
// 1..9 digits, 10 '0', 11 '+', 12 '?', anything else ends it.
std::string call_phone(const EventRecord &e);
// Duration in units of 10 s (offset 0x0B) and the time (offset 0x0C).
inline int call_duration(const EventRecord &e) {
    return (int)(e.created >> 24);
}
inline uint32_t call_time(const EventRecord &e) {
    return e.delivery;
}
// Builds a call record (for the simulator and tests). phone: digits, '+' and '?' (others
// are dropped; at most 18 are kept).
EventRecord make_call_record(int kind, const std::string &phone, int duration_10s, uint32_t time);

// ---- Packed time ---------------------------------------------------------------------------
struct PackedTime {
    int second, minute, hour, day, month, year; // year: 0 when the field is 0, else 2012 + field
    bool mark;                                  // bit 31
};
PackedTime unpack_time(uint32_t t);
// Packs a time; fields out of their widths are cut to them. year 2012..2043 (others give 0).
uint32_t pack_time(int year, int month, int day, int hour, int minute, int second,
                   bool mark = false);
// The full text of a packed time: "DD/MM/YY hh:mm:ss" when month and year are set,
// "DD/MM hh:mm:ss" when only the month is; a month of 0 takes it from base as
// short_time_text does.
std::string full_time_text(uint32_t t, uint32_t base);
// The short form (bits 0..21: day and time) against a base: the month is the base's, or the
// next one when the day is smaller than the base's day. "DD/MM hh:mm:ss".
std::string short_time_text(uint32_t t, uint32_t base);
// The packed time of a struct tm (local time).
uint32_t pack_tm(const struct tm &tm);

// ---- Contact ID table: model/contactid.h (the configuration files write it too) ------------
static_assert(EV_KNOWN_LAST + 1 == CONTACT_ID_CODES);

// ---- Queue header --------------------------------------------------------------------------
struct QueueInfo {
    int waiting = 0;  // records still to be delivered
    int oldest = 0;   // position of the oldest record in the ring
    int capacity = 0; // ring size in records
    int offset = 0;   // byte offset of the ring from QUEUE_AREA_ADDR
};
struct QueueHeader {
    std::array<QueueInfo, QUEUE_RECIPIENTS> queue; // recipient r is queue[r - 1]
};
// Takes the 64 header bytes apart. Returns 0, or 1 when the signature is not "QUESPNEW".
int parse_queue_header(std::span<const uint8_t> bytes, QueueHeader &out);
void build_queue_header(const QueueHeader &h, uint8_t out[QUEUE_HEADER_SIZE]);
// Checks one queue's values against the queue area: an empty queue (no waiting records) is
// always good; otherwise the capacity must be 1..160, the ring must lie inside the area
// (offset a multiple of 16, offset + capacity * 16 at most 2560), the waiting count at most
// the capacity and the oldest position below it. Returns 0, or 1 with the reason in why.
int check_queue(const QueueInfo &q, std::string &why);

// ---- Split and order -----------------------------------------------------------------------
// Records of the journal area (bytes, a multiple of 16 long) up to the first whose creation
// time is JOURNAL_END, at most 256: a record not delivered (delivery 0) with recipients and
// a code other than 255 goes to sending, every other one to journal.
void split_journal(std::span<const uint8_t> area, std::vector<EventRecord> &journal,
                   std::vector<EventRecord> &sending);
// True when a comes before b: smaller time key (creation, or call time for code 255, without
// the mark bit 31), then code 80, then code 255, then the smaller delivery time, then the
// smaller recipients byte.
bool event_before(const EventRecord &a, const EventRecord &b);
// Orders a list by event_before; records that compare equal keep their order.
void sort_events(std::vector<EventRecord> &list);
// True when the piece holds a record whose first word is 0xFFFFFFFF (reading stops there).
bool piece_has_end(std::span<const uint8_t> piece);
