#pragma once
// The journal report: one HTML page per panel, "jrn_%04d.html" (or "jrn_%04X.html" for a
// hexadecimal device number) in the current folder, in CP1251 with its encoding declared,
// holding up to three tables: delivered events (full form, eight columns), events in
// sending and the waiting queues (short form, six columns).
//
// Rows are built as CP866 text from the records and the loaded configuration (message
// names, packed loops and their device identifiers, X10 modules, key names, control phones,
// delivery directions) and converted to CP1251 as a whole when written. Texts that come
// from the configuration or the panel are HTML-escaped.
//
// Usage: fill a JournalReport's info and context, call report_section / report_queue for
// the tables and report_finish at the end. The page is written into a temporary file beside
// the final name that takes its place in report_finish (platform/safefile.h), then handed to
// the browser; a report that is dropped without report_finish leaves no file behind.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "journal/events.h"
#include "platform/safefile.h"
#include "model/config.h"

// What the title line shows (texts CP866).
struct ReportInfo {
    int device_number = 0;
    bool hex_number = false; // flags C bit 2: the number is written "%04X"
    std::string serial;      // 13 characters, "" when unknown
    std::string config_time; // "DD/MM/YY hh:mm:ss", "???" or "Its dump!"
    std::string ident;       // the server's identification of the panel, "" none
    std::string today;       // " DD/MM/CCYY"
};

// What the decoding of a row takes besides the model's globals.
struct RowContext {
    bool expert = false;           // -e: key names and loop device identifiers
    bool factory = false;          // factory mode: power-on reset reasons
    uint32_t now = 0;              // packed time: base of creation times without a month
    std::vector<LoopRecord> loops; // the packed loops as the panel has them
};

// The packed loops for the report: pack_loops() of the model, with the record after a type
// 11 or 14 among the first six turned into type 12 or 15, the guard count of the one before
// and a fire count of 0, as the panel holds them.
std::vector<LoopRecord> report_packed_loops();

// The cells of a record after the number cell (CP866): seven for the full form, five for
// the short one. Never fails; unknown values fall back to their numbers.
std::vector<std::string> event_cells(const EventRecord &e, bool full, const RowContext &ctx);
// One table row "<tr>...</tr>" (CP866, without line end) with the number.
std::string event_row(int number, const EventRecord &e, bool full, const RowContext &ctx);
// The report's file name for a device number.
std::string report_file_name(int device_number, bool hex_number);
// & < > " ' as HTML references (CP866 text in and out).
std::string html_escape(const std::string &text);

struct JournalReport {
    ReportInfo info;
    RowContext ctx;
    std::string name;         // the final name (set on the first open unless given)
    SafeFile out;             // the temporary file while writing
    FILE *file = nullptr;     // writes into out
    int rows = 0;             // the row counter
    bool queue_table = false; // the queue table is open
    bool write_error = false; // a write into the file failed
    // Opens the browser on the finished file (absolute path). Returns 0 or an error code.
    // Default (nullptr): viewer_start of platform/browser.h, detached ($BROWSER or xdg-open,
    // fork and exec, never a shell).
    int (*browser)(const std::string &path) = nullptr;

    JournalReport() = default;
    JournalReport(const JournalReport &) = delete;
    JournalReport &operator=(const JournalReport &) = delete;
    ~JournalReport(); // an unfinished report: the temporary file is closed and removed
};

// Writes a section: title, table head of the form, a row per record (the row counter
// starts again at 0), the table's end. Opens the file first when it is not open yet.
// Returns 0, or 1 when the file cannot be created ("Не могу создать файл %s журнала" is
// logged; the section is left out).
int report_section(JournalReport &r, std::span<const EventRecord> records, const char *title,
                   bool full);
// Writes count records of a ring of capacity records, from position first on, wrapping at
// the capacity; the first queue writes the title and the short table head. The rows go on
// counting. Returns 0, or 1 when the file cannot be created or the values do not fit the
// ring (nothing is written then).
int report_queue(JournalReport &r, std::span<const EventRecord> ring, int first, int count,
                 int capacity, const char *title);
// Closes the queue table when one is open.
void report_end_queues(JournalReport &r);
// Ends the page and puts it in place: a report with no table yet is opened and gets the
// lines of `empty` as paragraphs, so that the page is always complete. Then "</body></html>",
// close, put in place under the final name and open in the browser. Returns 0, or 1 when the file
// cannot be created or written (logged; no file is left behind).
int report_finish(JournalReport &r, const std::vector<std::string> &empty);
