#pragma once
// The bookkeeping of a panel's journal ring between two reads, as pure functions over bytes
// (the store applies the result in its transaction; fleet/store.h tells the whole rule).
//
// A record keeps its slot until the panel writes over it, 256 events later. Two reads are
// compared slot by slot: a slot whose record has another identity holds a new event; one with
// the same identity but other bytes holds the same event, delivered since (or its mark
// changed). When no record of the earlier read is left, the ring came round past everything
// known: events may have been lost between the two reads.
#include <cstdint>
#include <span>
#include <vector>

// The number of records of a journal area before its end mark (a creation time of
// 0xFFFFFFFF), at most 256.
int ring_records(std::span<const uint8_t> area);
// A record's identity: the bytes that never change once the panel wrote it. An ordinary event:
// bytes 0..11 (the delivery word left out); a call record: all 16. The unconfirmed mark (bit 31
// of the time) is cleared.
std::vector<uint8_t> event_identity(const uint8_t *record);
// The time that orders events: the creation time (a call record's time) without the mark.
// Packed times order as numbers do (year, month, day, hour, minute, second from the top bit).
uint32_t event_time_key(const uint8_t *record);

struct RingDiff {
    std::vector<int> added;   // slots with a new event
    std::vector<int> updated; // slots whose event's delivery or mark changed
    bool gap = false;         // nothing of the known ring is left
    uint32_t gap_after = 0;   // with gap: the newest known event's time key
    uint32_t gap_before = 0;  // with gap: the oldest new event's time key (0: none)
    int newest_slot = -1;     // the slot of the newest record of the read (-1: empty)
};

// Compares a read with the ring as last known (empty: never read; known_newest its newest
// slot, -1 when not known).
RingDiff diff_ring(std::span<const uint8_t> known, int known_newest, std::span<const uint8_t> read);
