#pragma once
// Reading the panel's event journal and its queues of undelivered events, and driving the
// HTML report (journal/report.h).
//
// journal_command is the device menu's action: it checks the link and the configuration,
// reads when the panel's configuration was written, identifies the panel, reads the queue
// header, and calls new_device_log, which reads the journal area (4096 bytes at 0x6A40 in
// pieces of 160, stopping after the piece that holds the end mark), splits it into
// delivered events and events in sending, reads each recipient's waiting queue after
// checking its values against the queue area, writes the report and opens it in the
// browser. Everything it reports goes into the protocol window.
//
// Debug file "journal.dmp": the raw 4096 bytes of the journal. options.dump bit 0 saves
// every journal read into it (temporary file + rename), bit 1 takes the journal from it
// instead of the panel (the queues are then skipped).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "journal/events.h"
#include "journal/report.h"

constexpr const char *JOURNAL_DUMP_FILE = "journal.dmp";

// The menu action "журнал событий". Returns 0 (everything has been reported).
int journal_command(int value = 0);
// Its work: the checks, the reads and the report under name ("" the usual name in the
// current folder). Returns DEVICE_DONE, DEVICE_REFUSED (no configuration fit for the panel,
// a refusal, the password) or DEVICE_FAILED (the link, the report's file); reported.
int journal_read_report(const std::string &name);

// Reads the journal (and, with a queue header, the queues) into the report and finishes
// it. header: nullptr in dump mode. Returns 0 when the report was written, 1 when the
// journal could not be read or the report not written (reported).
int new_device_log(JournalReport &report, const QueueHeader *header);

// The browser hook of the reports journal_command makes (nullptr: viewer_start). Tests
// set it to keep browsers away.
extern int (*journal_browser)(const std::string &path);

// The configuration time text of a cfgwritetime (seconds since 1970): local
// "DD/MM/YY hh:mm:ss", or "???" for 0.
std::string config_time_text(uint32_t cfgwritetime);
// Today as " DD/MM/CCYY".
std::string journal_today();
// Reads the journal area from the panel into area (4096 bytes, filled with 0xFF first) in
// pieces of 160, stopping after a piece that holds the end mark. Returns 0, or the first
// failing result of recv_part (reported).
int read_journal_area(std::span<uint8_t> area);
// Reads length bytes of the panel's store from start on in pieces of at most 160.
// Returns 0 or the first failing result of recv_part (reported).
int read_store(std::span<uint8_t> buffer, uint16_t start);
// The dump file: load fills area (4096 bytes, 0xFF first) and returns the bytes read, or -1
// (logged); save writes it through a temporary file. Return 0 or 1 (logged).
int load_journal_dump(const std::string &path, std::span<uint8_t> area);
int save_journal_dump(const std::string &path, std::span<const uint8_t> area);
