// The journal ring between two reads.
#include "fleet/ring.h"

#include <algorithm>
#include <cstring>

#include "journal/events.h"

int ring_records(std::span<const uint8_t> area) {
    int n = (int)std::min(area.size() / EVENT_SIZE, (size_t)JOURNAL_RECORDS);
    for (int i = 0; i < n; i++)
        if (event_from_bytes(area.data() + (size_t)i * EVENT_SIZE).created == JOURNAL_END) return i;
    return n;
}

std::vector<uint8_t> event_identity(const uint8_t *record) {
    // The time that carries the mark: the creation time (0x08), a call record's time (0x0C).
    bool call = record[0] == EV_CALL;
    std::vector<uint8_t> id(record, record + (call ? EVENT_SIZE : 12));
    id[call ? 15 : 11] &= 0x7F;
    return id;
}

uint32_t event_time_key(const uint8_t *record) {
    EventRecord e = event_from_bytes(record);
    return (e.code == EV_CALL ? call_time(e) : e.created) & 0x7FFFFFFF;
}

namespace {

const uint8_t *slot(std::span<const uint8_t> area, int s) {
    return area.data() + (size_t)s * EVENT_SIZE;
}

// The newest slot of a full ring read without knowledge: the record before the one place where
// time goes back; when the clock went back too (more than one such place), the latest time.
int newest_by_time(std::span<const uint8_t> area) {
    int descent = -1, descents = 0, latest = 0;
    for (int s = 0; s < JOURNAL_RECORDS; s++) {
        uint32_t key = event_time_key(slot(area, s));
        if (key > event_time_key(slot(area, latest))) latest = s;
        if (key > event_time_key(slot(area, (s + 1) % JOURNAL_RECORDS))) {
            descent = s;
            descents++;
        }
    }
    return descents == 1 ? descent : latest;
}

} // namespace

RingDiff diff_ring(std::span<const uint8_t> known, int known_newest,
                   std::span<const uint8_t> read) {
    RingDiff d;
    int known_count = ring_records(known), count = ring_records(read);
    std::vector<bool> is_added((size_t)JOURNAL_RECORDS, false);
    for (int s = 0; s < count; s++) {
        const uint8_t *r = slot(read, s);
        if (s < known_count && event_identity(r) == event_identity(slot(known, s))) {
            if (memcmp(r, slot(known, s), EVENT_SIZE) != 0) d.updated.push_back(s);
            continue;
        }
        d.added.push_back(s);
        is_added[(size_t)s] = true;
    }
    // A gap: every record known before is gone (written over, or the journal cleared).
    bool kept = false;
    for (int s = 0; s < known_count && !kept; s++)
        kept = s < count && !is_added[(size_t)s];
    if (known_count > 0 && !kept) {
        d.gap = true;
        for (int s = 0; s < known_count; s++)
            d.gap_after = std::max(d.gap_after, event_time_key(slot(known, s)));
        for (int s : d.added) {
            uint32_t key = event_time_key(slot(read, s));
            if (d.gap_before == 0 || key < d.gap_before) d.gap_before = key;
        }
    }
    // The newest record: the last before the end mark while the ring is not full; in a full
    // ring the end of the run of new records, or the newest known one when nothing is new.
    if (count < JOURNAL_RECORDS) {
        d.newest_slot = count - 1;
    } else if (!d.added.empty() && (int)d.added.size() < JOURNAL_RECORDS && known_count > 0) {
        uint32_t best = 0;
        for (int s : d.added) {
            if (is_added[(size_t)((s + 1) % JOURNAL_RECORDS)]) continue;
            uint32_t key = event_time_key(slot(read, s));
            if (d.newest_slot < 0 || key > best) {
                d.newest_slot = s;
                best = key;
            }
        }
    } else if (d.added.empty() && known_newest >= 0 && known_newest < count) {
        d.newest_slot = known_newest;
    } else {
        d.newest_slot = newest_by_time(read);
    }
    return d;
}
