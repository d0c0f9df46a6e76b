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
#include <cstdint>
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
