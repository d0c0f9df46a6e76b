#pragma once
// The fleet's database: panels, their jobs, calls, configurations, drift and journals, behind
// one narrow interface so that the commands and the server run unchanged on SQLite (one file,
// the default) and on PostgreSQL (a database several servers share).
//
//     std::unique_ptr<Store> store;
//     std::string error;
//     if (open_store("fleet.db", StoreOptions{}, store, error) != STORE_OK) ... report error ...
//     PanelRecord p;
//     if (store->find_panel(12, p) == STORE_NOT_FOUND) ...
//
// open_store chooses the database by the URL: "postgresql://..." or "postgres://..." is
// PostgreSQL (libpq's URL, e.g. postgresql://fleet@db.example/fleet or
// postgresql:///fleet?host=/run/postgresql), "sqlite:PATH" or a plain path is SQLite. It brings the
// schema up to the program's version (the migrations run in one transaction under a lock, so that
// servers started together migrate once) unless told not to.
//
// Every method returns a StoreResult; on STORE_FAILED (and on the refusals that need one)
// error() holds a one-line reason (CP866). A method changes the database in one transaction or
// not at all. Times are seconds since 1970 given by the caller (the server's clock), so that
// leases and lock-outs are tested without waiting. Texts in the records are UTF-8 as the
// database keeps them (names, configuration files); drift lines too.
//
// A store is one connection: it must not be used by two threads, nor across fork (a worker
// opens its own).
//
// The journal. A panel keeps its last 256 events in a ring of 16-byte records without sequence
// numbers; a record stays in its slot until the ring comes round and writes over it. An event
// is therefore known by its slot and its bytes: the unique key (panel, slot, identity) makes a
// second store of the same read, or of two overlapping reads by two servers, add nothing. The
// identity is the record without what the panel changes later: the delivery word (filled in
// when the event is delivered) and the unconfirmed mark (bit 31 of the time). The database
// also keeps the ring as last read (the "journal state"): a read compares slot by slot, adds
// the records that changed, brings up to date the delivery of those that did not, and, when
// not one record of the last read is left in the ring (the ring came round more than once
// between the two reads, or the panel's journal was cleared), records a gap: events between
// the newest stored one and the oldest of this read may be missing. A read older than the
// state (a slow server storing after a quicker one) only adds what is missing.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum StoreResult {
    STORE_OK = 0,
    STORE_NOT_FOUND = 1, // no such panel, job, configuration; no job to claim
    STORE_EXISTS = 2,    // the panel (device number) is there already
    STORE_REFUSED = 3,   // the state forbids it (error() says why): a running job, a lost lease,
                         // a database newer than the program
    STORE_FAILED = 4,    // the database failed (error() says how); nothing was changed
};

// The schema version this program writes; open_store migrates older databases to it.
constexpr int STORE_SCHEMA_VERSION = 1;

struct StoreOptions {
    bool migrate = true;        // bring the schema up to date at open (false: open it as it is,
                                // for `db upgrade`, which migrates and tells what it did)
    bool create = true;         // SQLite: make the file when there is none (else STORE_NOT_FOUND)
    int busy_timeout_ms = 5000; // SQLite: how long a write waits for another writer
    int connect_timeout_s = 10; // PostgreSQL: how long the connection may take
};

// ---- Panels -----------------------------------------------------------------------------------
struct PanelRecord {
    int64_t id = 0;
    int devnum = 0;                    // the device number the panel identifies itself with
    std::string name;                  // UTF-8
    std::vector<uint8_t> password_box; // the password sealed with the fleet key (fleet/secret.h);
                                       // empty: none given
    int64_t added = 0;
    // As the panel last identified itself (empty until its first call).
    std::string model, firmware, serial;
    int64_t last_call = 0; // 0: never called
    std::string last_address;
    int64_t record_config = 0; // the configuration of record (0 none)
    // Filled by find_panel and list_panels: jobs queued (running ones included), jobs failed
    // for good, the differences the last comparison found (-1: never compared).
    int queued_jobs = 0, failed_jobs = 0, differences = -1;
};

// What the panel said of itself when it called.
struct PanelIdentity {
    std::string model, firmware, serial;
    std::string address;
    int64_t at = 0;
};

// ---- Configurations ---------------------------------------------------------------------------
// A configuration is kept as the program writes it, without the panel's password (its
// <passw> is empty): the password is sealed beside it (fleet/secret.h), as the panels' own.
enum ConfigOrigin { CONFIG_GIVEN = 0, CONFIG_READ = 1, CONFIG_WRITTEN = 2 };
struct ConfigRecord {
    int64_t id = 0;
    int64_t panel_id = 0;
    ConfigOrigin origin = CONFIG_GIVEN; // given by the user, read from the panel, written into it
    std::string xml;                    // the configuration file's text (UTF-8)
    std::string hash;                   // SHA-256 of xml, lower-case hex (the store fills it)
    std::vector<uint8_t> password_box;  // its panel password, sealed (empty: none)
    int64_t stored_at = 0;
};

// One comparison of a configuration read from the panel with the configuration of record.
struct DriftLine {
    std::string area, text; // UTF-8
};
struct DriftRecord {
    int64_t id = 0;
    int64_t panel_id = 0;
    int64_t config_id = 0; // the configuration read (set by finish_job when it stores it)
    int64_t record_id = 0; // the configuration of record it was compared with
    int64_t found_at = 0;
    std::vector<DriftLine> lines; // empty: no difference
};

// ---- Jobs -------------------------------------------------------------------------------------
// Kinds: "read-journal", "read-config", "write-config", "set-time", "compare".
// States: "queued" (running while its lease holds), "done", "failed" (for good), "cancelled".
struct JobRecord {
    int64_t id = 0;
    int64_t panel_id = 0;
    int devnum = 0; // filled by the listings
    std::string kind;
    std::string argument;        // write-config: the configuration's text (UTF-8, no password)
    std::vector<uint8_t> secret; // write-config: the configuration's password, sealed
    std::string argument_name;   // write-config: the file it came from, for the listings
    std::string state = "queued";
    int64_t queued_at = 0, started_at = 0, finished_at = 0;
    std::string lease_owner; // the worker that runs it ("" none)
    int64_t lease_until = 0; // the lease holds while now < lease_until
    int attempts = 0;        // claims so far
    std::string message;     // the last outcome's text
};

enum JobEnd {
    JOB_END_DONE = 0,    // done
    JOB_END_REFUSED = 1, // refused by the panel or the checks: failed for good
    JOB_END_RETRY = 2,   // the link or the database failed: queued again (failed for good once
                         // the attempts reach max_attempts)
};
// What a job (or the default job of a call with nothing queued: job_id 0) leaves behind; stored
// in one transaction.
struct JobOutcome {
    int64_t job_id = 0;
    int64_t panel_id = 0;
    std::string worker; // must hold the job's lease
    JobEnd end = JOB_END_DONE;
    std::string message;
    int64_t at = 0;
    int max_attempts = 10;
    bool has_config = false; // a configuration read or written
    ConfigRecord config;
    bool config_is_record = false; // it becomes the configuration of record (a checked write)
    bool has_drift = false;        // a comparison (its config_id: the configuration above)
    DriftRecord drift;
    bool set_password = false;         // a write gave the panel a new password: the panel's
    std::vector<uint8_t> password_box; // password of record becomes this one (sealed)
};

// ---- Calls and lock-outs ----------------------------------------------------------------------
struct CallRecord {
    int64_t id = 0;
    int64_t panel_id = 0; // 0: not (yet) known
    int devnum = -1;      // -1: not identified
    std::string address;  // the source address
    std::string worker;
    int64_t started = 0, ended = 0; // ended 0: still going (or the worker died)
    std::string outcome;            // "running", "done", "stranger", "unknown-panel", "password",
                                    // "locked-out", "deadline", "failed", "database", ...
    std::string message;
};

struct LockoutRule {
    int failures = 5;   // this many failures ...
    int window_s = 600; // ... within this window ...
    int lock_s = 3600;  // ... lock the address out for this long
};
struct LockoutRecord {
    std::string address;
    int64_t since = 0, until = 0;
    int failures = 0;
};

// ---- Journals ---------------------------------------------------------------------------------
constexpr int JOURNAL_SLOTS = 256;
constexpr size_t JOURNAL_RECORD = 16;
constexpr int QUEUE_COUNT = 5;

// One recipient's delivery queue as read: its place in the panel and its waiting records,
// oldest first.
struct QueueSnapshot {
    int waiting = 0, oldest = 0, capacity = 0, offset = 0;
    std::vector<uint8_t> records; // waiting * 16 bytes
};

// One read of a panel's journal.
struct JournalRead {
    int64_t panel_id = 0;
    int64_t read_at = 0;
    // The journal area as read: the records up to the end mark (a multiple of 16 bytes, at most
    // 4096). Records after the end mark are ignored.
    std::vector<uint8_t> area;
    bool queues_read = false; // the queues below were read too
    std::array<QueueSnapshot, QUEUE_COUNT> queues;
};
struct JournalStored {
    int added = 0;      // new events
    int updated = 0;    // events whose delivery (or mark) changed
    bool gap = false;   // a gap was recorded
    bool stale = false; // the read was older than the state: nothing but missing events added
};

// The ring as last read, and the queues.
struct JournalState {
    int64_t read_at = 0;       // 0: never read
    int newest_slot = -1;      // the slot of the newest record (-1: none or not known)
    std::vector<uint8_t> ring; // records by slot (up to the end mark)
    bool queues_read = false;
    std::array<QueueSnapshot, QUEUE_COUNT> queues;
};

struct EventRow {
    int64_t id = 0;
    int64_t panel_id = 0;
    int devnum = 0;
    int slot = 0;
    std::array<uint8_t, JOURNAL_RECORD> record{};
    uint32_t time_key = 0; // the creation time without the mark: orders events in time
    int64_t stored_at = 0;
};
struct EventFilter {
    int64_t panel_id = 0;   // 0: every panel
    uint32_t since_key = 0; // only events at or after this packed time (0: all)
    int limit = 0;          // the newest this many (0: all)
};
struct GapRow {
    int64_t id = 0;
    int64_t panel_id = 0;
    int devnum = 0;
    uint32_t after_key = 0;  // the newest event stored before it (packed time, 0 none)
    uint32_t before_key = 0; // the oldest event of the read that found it (0 none)
    int64_t found_at = 0;
};
struct DayCount {
    uint32_t day_key = 0; // the packed time >> 17: year, month, day
    int64_t events = 0;
};

// ---- The interface ----------------------------------------------------------------------------
class Store {
public:
    virtual ~Store() = default;

    // The reason of the last failure (CP866).
    virtual const std::string &error() const = 0;
    // "sqlite" or "postgresql".
    virtual const char *engine() const = 0;

    // Schema. version: the database's (0 for an empty one). migrate brings it to
    // STORE_SCHEMA_VERSION (STORE_REFUSED when the database is newer than the program).
    virtual StoreResult schema_version(int &version) = 0;
    virtual StoreResult migrate(int &from, int &to) = 0;

    // The fleet key's check value: stored when there is none yet, else left; check receives
    // what the database holds (empty: none), so that a key that is not the fleet's is told at
    // once. An empty check only asks.
    virtual StoreResult claim_key_check(std::vector<uint8_t> &check) = 0;

    // Settings (names and values checked by the caller, fleet/settings.h).
    virtual StoreResult get_setting(const std::string &name, std::string &value) = 0;
    virtual StoreResult set_setting(const std::string &name, const std::string &value) = 0;
    virtual StoreResult list_settings(std::vector<std::pair<std::string, std::string>> &out) = 0;

    // Panels. add_panel sets p.id (STORE_EXISTS for a known device number); with a
    // configuration, that configuration is stored in the same transaction as the panel's
    // configuration of record. remove_panel removes the panel with its jobs, configurations,
    // drift and events (its calls stay, without the panel); STORE_REFUSED while a job of it
    // runs.
    virtual StoreResult add_panel(PanelRecord &p, const ConfigRecord *config) = 0;
    virtual StoreResult find_panel(int devnum, PanelRecord &p) = 0;
    virtual StoreResult list_panels(std::vector<PanelRecord> &out) = 0;
    virtual StoreResult remove_panel(int64_t panel_id, int64_t now) = 0;
    virtual StoreResult set_password(int64_t panel_id, const std::vector<uint8_t> &box) = 0;
    virtual StoreResult note_identity(int64_t panel_id, const PanelIdentity &identity) = 0;

    // Configurations: one by its id (with its text), the history of a panel (without texts,
    // newest first).
    virtual StoreResult get_config(int64_t config_id, ConfigRecord &c) = 0;
    virtual StoreResult config_history(int64_t panel_id, std::vector<ConfigRecord> &out) = 0;
    // The last comparison of a panel (STORE_NOT_FOUND: never compared).
    virtual StoreResult last_drift(int64_t panel_id, DriftRecord &d) = 0;

    // Jobs. queue_job sets j.id (state "queued"). list_jobs: panel 0 every panel; all = false
    // leaves out the jobs done and cancelled; oldest first. cancel_job: a queued job that no
    // worker holds; STORE_REFUSED for a running or finished one.
    virtual StoreResult queue_job(JobRecord &j) = 0;
    virtual StoreResult get_job(int64_t job_id, JobRecord &j) = 0;
    virtual StoreResult list_jobs(int64_t panel_id, bool all, std::vector<JobRecord> &out) = 0;
    virtual StoreResult cancel_job(int64_t job_id, int64_t now) = 0;
    // Claims the panel's first queued job for worker, with a lease until now + lease_s; exactly
    // one of several claims racing for it gets it. STORE_NOT_FOUND: nothing to run (none
    // queued, or the first one is held by another worker: a panel's jobs run in their order).
    virtual StoreResult claim_job(int64_t panel_id, const std::string &worker, int64_t now,
                                  int lease_s, JobRecord &j) = 0;
    // Extends the lease of a job the worker holds (STORE_REFUSED when it lost it).
    virtual StoreResult renew_lease(int64_t job_id, const std::string &worker, int64_t until) = 0;
    // Stores a job's outcome with what it read or wrote, in one transaction. STORE_REFUSED (and
    // nothing stored) when the worker no longer holds the job's lease.
    virtual StoreResult finish_job(const JobOutcome &o) = 0;

    // Calls: begin_call sets c.id; end_call stores the outcome, the panel and the end.
    virtual StoreResult begin_call(CallRecord &c) = 0;
    virtual StoreResult end_call(const CallRecord &c) = 0;
    virtual StoreResult list_calls(int64_t panel_id, int limit, std::vector<CallRecord> &out) = 0;

    // Lock-outs of source addresses, shared by every server of the database. note_failure
    // records a failure (identification or password) and locks the address out when the rule's
    // count is reached within its window (locked tells); locked_until gives the end of a
    // lock-out in force (0: none).
    virtual StoreResult note_failure(const std::string &address, int64_t now,
                                     const LockoutRule &rule, bool &locked) = 0;
    virtual StoreResult locked_until(const std::string &address, int64_t now, int64_t &until) = 0;
    virtual StoreResult list_lockouts(int64_t now, std::vector<LockoutRecord> &out) = 0;
    virtual StoreResult clear_lockout(const std::string &address) = 0;

    // Journals (see the head of this file).
    virtual StoreResult store_journal(const JournalRead &read, JournalStored &stored) = 0;
    virtual StoreResult journal_state(int64_t panel_id, JournalState &state) = 0;
    // Events in time order (then in the order they were stored).
    virtual StoreResult list_events(const EventFilter &f, std::vector<EventRow> &out) = 0;
    virtual StoreResult count_events(int64_t panel_id, int64_t &count) = 0;
    virtual StoreResult list_gaps(int64_t panel_id, std::vector<GapRow> &out) = 0;
    // Events per day (the panel's days) since a packed time; panel 0 the whole fleet.
    virtual StoreResult event_days(int64_t panel_id, uint32_t since_key,
                                   std::vector<DayCount> &out) = 0;
};

// Opens the database of the URL (see above), creating an SQLite file (mode 0600) when there is
// none (unless options.create is false: STORE_NOT_FOUND then). A PostgreSQL URL must not hold the
// database user's password: it comes from PGPASSWORD or ~/.pgpass (PGPASSFILE). Returns STORE_OK
// with the store, or STORE_FAILED / STORE_REFUSED with the reason in error (CP866).
StoreResult open_store(const std::string &url, const StoreOptions &options,
                       std::unique_ptr<Store> &store, std::string &error);

// True when the URL names a PostgreSQL database; true when it holds a password.
bool store_url_is_postgres(const std::string &url);
bool store_url_has_password(const std::string &url);
