#pragma once
// The simulated panel's event journal and its queues of undelivered events, laid out in the
// panel memory as the panel keeps them:
//   0x6000  64-byte queue header: per recipient 1..5 (waiting count, oldest position), then
//           (ring capacity, byte offset of the ring from 0x6040); "QUESPNEW" at 0x38
//   0x6040  the rings of the queues, 16-byte event records
//   0x6A40  the journal: 256 records of 16 bytes, a ring; a creation time of 0xFFFFFFFF
//           (erased memory) ends it
//
// Journal kinds (k480sim --journal KIND, or the control command "journal KIND"):
//   sample   a wrapped journal ring (all 256 records used, the newest written over the oldest)
//            with every kind of event the configurator's report treats specially: power-on,
//            guard and fire alarms on panel and addressable loops, keypads, X10 modules,
//            temperature, GSM and SIM, service, remote control, calls and access attempts,
//            delivered, undelivered, answered-by-SMS and exhausted deliveries, an SMS without
//            its delivery report (mark bit 31), an unknown code; queues of recipients 1 and 2,
//            the first one wrapped
//   short    the same events without the wrap: the journal ends after them
//   full     256 journal records and five full queues of 32 records (the largest read)
//   empty    no events and empty queues
//   damaged  the sample journal with queue values that point outside the queue area
// The times are fixed (December 2026), so every run gives the same memory.
//
// A panel in service (the fleet of sim/fleet.h) keeps adding events to its journal as the
// panel does (SimJournalLive): each new record goes into the slot after the newest one, the
// first erased slot while the ring is not full, else over the oldest record; an event for
// recipients is written "in sending" (delivery 0) with a copy in each recipient's queue, and
// once delivered its delivery word is filled in and the copies leave the queues (oldest first,
// a full queue loses its oldest copy). The events are those of an ordinary object: arming and
// disarming by keys, periodic tests, alarms followed by their restores, troubles, temperature,
// remote control, calls; each choice comes from the live journal's own random sequence.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/panel.h"

// The store addresses of the journal layout.
constexpr uint16_t SIM_QUEUE_HEADER = 0x6000;
constexpr uint16_t SIM_QUEUE_AREA = 0x6040;
constexpr uint16_t SIM_JOURNAL = 0x6A40;
constexpr int SIM_JOURNAL_RECORDS = 256;
constexpr int SIM_RECORD = 16;

// Writes the journal kind into the panel's store. Returns 0, or -1 with a message in error
// for an unknown kind (the store is then unchanged).
int sim_journal_install(Panel &panel, const std::string &kind, std::string &error);
// The kinds sim_journal_install knows.
const std::vector<std::string> &sim_journal_kinds();
// The panel's packed time (bits 0..5 s, 6..11 min, 12..16 h, 17..21 day, 22..25 month,
// 26..30 year - 2012).
uint32_t sim_packed_time(int year, int month, int day, int hour, int minute, int second);

// ---- The live journal of a panel in service ----------------------------------------------
using SimRecord = std::array<uint8_t, SIM_RECORD>;

struct SimJournalLive {
    int64_t interval_us = 0; // between two events (0: no events of its own)
    int64_t next_us = -1;    // monotonic time of the next event
    uint64_t random = 1;     // state of the random sequence (never 0)
    int next_slot = 0;       // journal slot of the next record
    uint32_t armed = 0;      // partitions armed by the events (arming alternates)
    SimRecord follow = {};   // an event that comes next (a restore after its alarm) ...
    bool has_follow = false; // ... when set
    struct Pending {         // an event in sending
        int slot;
        uint32_t created;
        uint8_t code, recipients;
        int64_t due_us; // monotonic time of its delivery
        int direction;  // 1..9, 10 the answer to an SMS, 0 attempts exhausted
    };
    std::deque<Pending> pending;                    // oldest first
    uint32_t unread[SIM_JOURNAL_RECORDS / 32] = {}; // slots written and not read since
    int64_t made = 0;                               // records written
    int64_t overwritten = 0;                        // records written over before anybody read them
};

// Where the panel writes its next journal record: the first slot whose creation time is
// 0xFFFFFFFF, or in a full ring the slot after the newest record (where the creation times,
// oldest first, break off).
int sim_journal_next_slot(const Panel &panel);
// Makes the panel's journal live: with fresh, an empty journal and five empty queues of 32
// records are laid first. Events then come every 60 / per_minute s (none for 0), the first at
// a random point of the first interval after now_us; seed starts the random sequence.
void sim_journal_live_start(Panel &panel, SimJournalLive &live, bool fresh, double per_minute,
                            uint64_t seed, int64_t now_us);
// Writes every event and delivery due up to now_us (monotonic microseconds); clock_offset_us
// turns monotonic time into the panel's clock (microseconds since 1970 of its local time).
void sim_journal_live_advance(Panel &panel, SimJournalLive &live, int64_t now_us,
                              int64_t clock_offset_us);
// Writes one event now (the panel's own, e.g. 79 after a new configuration).
void sim_journal_live_event(Panel &panel, SimJournalLive &live, const SimRecord &record,
                            int64_t now_us);
// A memory read of n bytes at address: the journal records it covers whole are read.
void sim_journal_live_read(SimJournalLive &live, unsigned address, size_t n);
// The panel's clock (microseconds, local time) as a packed time.
uint32_t sim_packed_clock(int64_t clock_us);
// An event record (code, parameter, recipients bits, partition, source, creation time;
// delivery 0).
SimRecord sim_event_record(int code, int param, int recipients, int partition, int source,
                           uint32_t created);
