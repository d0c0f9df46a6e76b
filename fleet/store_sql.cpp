// The store's operations, written once in the SQL that SQLite and PostgreSQL share
// (INSERT ... ON CONFLICT, RETURNING, numbered parameters). Where they differ: PostgreSQL locks
// the rows a transaction reads before it writes them (FOR UPDATE) and serialises by advisory
// locks what has no row yet; SQLite's write transaction holds the whole database from its
// start, which serialises the same steps.
#include <algorithm>
#include <functional>

#include "base/strformat.h"
#include "fleet/ring.h"
#include "fleet/secret.h"
#include "fleet/sql.h"
#include "platform/codepage.h"

namespace {

// ---- The schema ---------------------------------------------------------------------------------

// Each migration brings the schema from version - 1 to version. {ID} and {BLOB} become each
// engine's own types; statements end with ";\n".
struct Migration {
    int version;
    const char *sql;
};
// migrate applies, in array order, the entries whose version is above the stored one, so a schema
// change is a new entry with the next version. ON DELETE CASCADE makes removing a panel remove its
// configurations, comparisons and their lines, jobs, journal state, events and gaps. Calls keep
// their rows, with panel_id set to NULL.
const Migration kMigrations[] = {
    {1, R"(CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE panels (id {ID}, devnum INTEGER NOT NULL UNIQUE, name TEXT NOT NULL,
  password {BLOB}, added BIGINT NOT NULL, model TEXT NOT NULL DEFAULT '',
  firmware TEXT NOT NULL DEFAULT '', serial TEXT NOT NULL DEFAULT '',
  last_call BIGINT NOT NULL DEFAULT 0, last_address TEXT NOT NULL DEFAULT '',
  record_config BIGINT NOT NULL DEFAULT 0);
CREATE TABLE configs (id {ID}, panel_id BIGINT NOT NULL REFERENCES panels(id) ON DELETE CASCADE,
  origin INTEGER NOT NULL, xml TEXT NOT NULL, hash TEXT NOT NULL, password {BLOB},
  stored_at BIGINT NOT NULL);
CREATE INDEX configs_panel ON configs (panel_id, id);
CREATE TABLE comparisons (id {ID},
  panel_id BIGINT NOT NULL REFERENCES panels(id) ON DELETE CASCADE,
  config_id BIGINT NOT NULL, record_id BIGINT NOT NULL, found_at BIGINT NOT NULL,
  differences INTEGER NOT NULL);
CREATE INDEX comparisons_panel ON comparisons (panel_id, id);
CREATE TABLE drift_lines (
  comparison_id BIGINT NOT NULL REFERENCES comparisons(id) ON DELETE CASCADE,
  n INTEGER NOT NULL, area TEXT NOT NULL, text TEXT NOT NULL, PRIMARY KEY (comparison_id, n));
CREATE TABLE jobs (id {ID}, panel_id BIGINT NOT NULL REFERENCES panels(id) ON DELETE CASCADE,
  kind TEXT NOT NULL, argument TEXT NOT NULL, secret {BLOB}, argument_name TEXT NOT NULL,
  state TEXT NOT NULL,
  queued_at BIGINT NOT NULL, started_at BIGINT NOT NULL DEFAULT 0,
  finished_at BIGINT NOT NULL DEFAULT 0, lease_owner TEXT NOT NULL DEFAULT '',
  lease_until BIGINT NOT NULL DEFAULT 0, attempts INTEGER NOT NULL DEFAULT 0,
  message TEXT NOT NULL DEFAULT '');
CREATE INDEX jobs_panel ON jobs (panel_id, state, id);
CREATE TABLE calls (id {ID}, panel_id BIGINT REFERENCES panels(id) ON DELETE SET NULL,
  devnum INTEGER NOT NULL, address TEXT NOT NULL, worker TEXT NOT NULL,
  started BIGINT NOT NULL, ended BIGINT NOT NULL DEFAULT 0, outcome TEXT NOT NULL,
  message TEXT NOT NULL DEFAULT '');
CREATE INDEX calls_panel ON calls (panel_id, id);
CREATE TABLE failures (address TEXT NOT NULL, at BIGINT NOT NULL);
CREATE INDEX failures_address ON failures (address, at);
CREATE TABLE lockouts (address TEXT PRIMARY KEY, since BIGINT NOT NULL,
  lock_until BIGINT NOT NULL, failures INTEGER NOT NULL);
CREATE TABLE journals (panel_id BIGINT PRIMARY KEY REFERENCES panels(id) ON DELETE CASCADE,
  read_at BIGINT NOT NULL, newest_slot INTEGER NOT NULL, ring {BLOB} NOT NULL,
  queues {BLOB} NOT NULL);
CREATE TABLE events (id {ID}, panel_id BIGINT NOT NULL REFERENCES panels(id) ON DELETE CASCADE,
  slot INTEGER NOT NULL, ident {BLOB} NOT NULL, record {BLOB} NOT NULL,
  time_key BIGINT NOT NULL, stored_at BIGINT NOT NULL, UNIQUE (panel_id, slot, ident));
CREATE INDEX events_panel_time ON events (panel_id, time_key, id);
CREATE INDEX events_time ON events (time_key, id);
CREATE TABLE gaps (id {ID}, panel_id BIGINT NOT NULL REFERENCES panels(id) ON DELETE CASCADE,
  after_key BIGINT NOT NULL, before_key BIGINT NOT NULL, found_at BIGINT NOT NULL);
CREATE INDEX gaps_panel ON gaps (panel_id, id);
)"},
};

// These are row names in the meta table, which migrate creates apart from the settings table.
constexpr const char *kVersionName = "schema-version";
constexpr const char *kKeyCheckName = "key-check";
// The advisory lock of the migrations (PostgreSQL), and the class of the per-address locks.
constexpr int kMigrationLock = 480480;
constexpr int kAddressLockClass = 4804;

// The search resumes after the inserted text, so a replacement containing from is not expanded
// again; e.g. "{ID}, {ID}" with "{ID}" replaced by "X" gives "X, X".
std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// ---- Values in and out ----------------------------------------------------------------------

SqlValue id_or_null(int64_t id) {
    // Id 0 means no panel and is stored as NULL, which calls.panel_id allows; kCallColumns turns
    // NULL back into 0 with coalesce.
    return id ? SqlValue::num(id) : SqlValue::null();
}
SqlValue blob_or_null(const std::vector<uint8_t> &bytes) {
    // An empty byte vector is stored as NULL rather than as an empty blob.
    return bytes.empty() ? SqlValue::null() : SqlValue::blob(bytes);
}

uint16_t get16(const uint8_t *p) {
    // The order is little-endian: bytes 0x34, 0x12 give 0x1234. put16 writes the same order and
    // keeps only the low 16 bits of v.
    return (uint16_t)(p[0] | p[1] << 8);
}
void put16(std::vector<uint8_t> &out, int v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

// The queues as one blob: per recipient waiting, oldest, capacity, offset (16 bits each), then
// the waiting records. Empty: not read.
std::vector<uint8_t> queues_blob(bool read, const std::array<QueueSnapshot, QUEUE_COUNT> &q) {
    // Example: a queue with waiting = 2 adds 8 header bytes and then 2 * JOURNAL_RECORD record
    // bytes. All QUEUE_COUNT queues follow one another with no count in front, so parse_queues
    // must walk them in the same order.
    std::vector<uint8_t> out;
    if (!read) return out;
    for (const QueueSnapshot &s : q) {
        put16(out, s.waiting);
        put16(out, s.oldest);
        put16(out, s.capacity);
        put16(out, s.offset);
        out.insert(out.end(), s.records.begin(), s.records.end());
    }
    return out;
}

bool parse_queues(const std::string &blob, std::array<QueueSnapshot, QUEUE_COUNT> &q) {
    const uint8_t *p = (const uint8_t *)blob.data();
    size_t at = 0;
    for (QueueSnapshot &s : q) {
        // at never passes blob.size(), so the subtraction cannot wrap. Each check refuses a blob
        // too short for the next header or for the records its waiting count announces.
        if (blob.size() - at < 8) return false;
        s.waiting = get16(p + at);
        s.oldest = get16(p + at + 2);
        s.capacity = get16(p + at + 4);
        s.offset = get16(p + at + 6);
        at += 8;
        // The record length is derived from waiting rather than stored, which is why store_journal
        // refuses queues whose records disagree with waiting.
        size_t n = (size_t)s.waiting * JOURNAL_RECORD;
        if (blob.size() - at < n) return false;
        s.records.assign(p + at, p + at + n);
        at += n;
    }
    // Bytes left after the last queue also fail the parse, as does a blob that ends early.
    return at == blob.size();
}

// The column order is the order in which panel_of reads by index, so a column added here needs its
// index there. The string ends with FROM panels p so that callers can append WHERE or ORDER BY.
// The last column is the differences count of the panel's newest comparison, or -1 when it has
// none.
const char *const kPanelColumns =
    "p.id, p.devnum, p.name, p.password, p.added, p.model, p.firmware, p.serial, p.last_call, "
    "p.last_address, p.record_config, "
    "(SELECT count(*) FROM jobs j WHERE j.panel_id = p.id AND j.state = 'queued'), "
    "(SELECT count(*) FROM jobs j WHERE j.panel_id = p.id AND j.state = 'failed'), "
    "coalesce((SELECT c.differences FROM comparisons c WHERE c.panel_id = p.id "
    "ORDER BY c.id DESC LIMIT 1), -1) FROM panels p";

PanelRecord panel_of(const SqlRow &r) {
    PanelRecord p;
    p.id = r[0].i;
    p.devnum = (int)r[1].i;
    p.name = r[2].s;
    p.password_box = r[3].bytes();
    p.added = r[4].i;
    p.model = r[5].s;
    p.firmware = r[6].s;
    p.serial = r[7].s;
    p.last_call = r[8].i;
    p.last_address = r[9].s;
    p.record_config = r[10].i;
    p.queued_jobs = (int)r[11].i;
    p.failed_jobs = (int)r[12].i;
    p.differences = (int)r[13].i;
    return p;
}

// The columns of a job; the listings leave its configuration's text out.
std::string job_columns(bool with_argument) {
    // Without the argument the query still yields '' and NULL in those two places, so job_of's
    // indexes hold for both forms.
    return std::string("j.id, j.panel_id, p.devnum, j.kind, ") +
           (with_argument ? "j.argument, j.secret" : "'', NULL") +
           ", j.argument_name, j.state, j.queued_at, j.started_at, j.finished_at, "
           "j.lease_owner, j.lease_until, j.attempts, j.message FROM jobs j "
           "JOIN panels p ON p.id = j.panel_id";
}

JobRecord job_of(const SqlRow &r) {
    JobRecord j;
    j.id = r[0].i;
    j.panel_id = r[1].i;
    j.devnum = (int)r[2].i;
    j.kind = r[3].s;
    j.argument = r[4].s;
    j.secret = r[5].bytes();
    j.argument_name = r[6].s;
    j.state = r[7].s;
    j.queued_at = r[8].i;
    j.started_at = r[9].i;
    j.finished_at = r[10].i;
    j.lease_owner = r[11].s;
    j.lease_until = r[12].i;
    j.attempts = (int)r[13].i;
    j.message = r[14].s;
    return j;
}

const char *const kConfigColumns =
    "id, panel_id, origin, xml, hash, stored_at, password FROM configs";

ConfigRecord config_of(const SqlRow &r) {
    ConfigRecord c;
    c.id = r[0].i;
    c.panel_id = r[1].i;
    int origin = (int)r[2].i;
    // Stored values other than the two named origins read as CONFIG_GIVEN.
    c.origin = origin == CONFIG_READ      ? CONFIG_READ
               : origin == CONFIG_WRITTEN ? CONFIG_WRITTEN
                                          : CONFIG_GIVEN;
    c.xml = r[3].s;
    c.hash = r[4].s;
    c.stored_at = r[5].i;
    c.password_box = r[6].bytes();
    return c;
}

const char *const kCallColumns =
    "id, coalesce(panel_id, 0), devnum, address, worker, started, ended, outcome, message FROM "
    "calls";

CallRecord call_of(const SqlRow &r) {
    CallRecord c;
    c.id = r[0].i;
    c.panel_id = r[1].i;
    c.devnum = (int)r[2].i;
    c.address = r[3].s;
    c.worker = r[4].s;
    c.started = r[5].i;
    c.ended = r[6].i;
    c.outcome = r[7].s;
    c.message = r[8].s;
    return c;
}

// ---- The store ----------------------------------------------------------------------------------

class SqlStore final : public Store {
public:
    explicit SqlStore(std::unique_ptr<SqlConnection> db) : db_(std::move(db)) {}

    const std::string &error() const override { return error_; }
    const char *engine() const override { return db_->postgres() ? "postgresql" : "sqlite"; }

    // Version 0 stands for a database without a meta table or without a version row. The value is
    // stored as TEXT and read through the cell's integer.
    StoreResult schema_version(int &version) override {
        version = 0;
        bool exists = false;
        if (db_->has_table("meta", exists) != SQL_OK) return fail("схема");
        if (!exists) return STORE_OK;
        SqlRows rows;
        if (!run("SELECT value FROM meta WHERE name = ?1", {SqlValue::text(kVersionName)}, &rows))
            return fail("схема");
        if (!rows.empty()) version = (int)rows[0][0].i;
        return STORE_OK;
    }

    StoreResult migrate(int &from, int &to) override {
        from = to = 0;
        return transaction("обновление схемы", [&]() -> StoreResult {
            // The transaction-scoped advisory lock makes servers starting together on one
            // PostgreSQL database migrate one after another. It is released at commit or rollback,
            // and the next server then reads the version the first one wrote.
            if (db_->postgres() &&
                !run("SELECT pg_advisory_xact_lock(?1)", {SqlValue::num(kMigrationLock)}))
                return fail("обновление схемы");
            // meta is created before the version is read, so a fresh database gets it inside the
            // same transaction.
            if (!run("CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
                     {}))
                return fail("обновление схемы");
            // Here, as in the other bodies, a non-OK result is returned as it is and the
            // transaction rolls back.
            if (StoreResult rc = schema_version(from)) return rc;
            to = from;
            // A database written by a newer program is refused rather than touched; from and to
            // both report its version.
            if (from > STORE_SCHEMA_VERSION) {
                error_ = str_format("База данных новее программы: схема %d, программа знает %d",
                                    from, STORE_SCHEMA_VERSION);
                return STORE_REFUSED;
            }
            for (const Migration &m : kMigrations) {
                if (m.version <= from) continue;
                std::string sql = dialect(m.sql);
                // Each migration is split at ";\n" and sent one statement at a time, and pieces
                // holding only spaces and newlines, such as the text after the last separator, are
                // skipped. A ';' not followed by a newline stays inside its statement.
                for (size_t at = 0; at < sql.size();) {
                    size_t end = sql.find(";\n", at);
                    if (end == std::string::npos) end = sql.size();
                    std::string statement = sql.substr(at, end - at);
                    at = end + 2;
                    if (statement.find_first_not_of(" \n") == std::string::npos) continue;
                    if (!run(statement, {})) return fail("обновление схемы");
                }
                // to advances after each migration. If a later one fails, the whole transaction
                // rolls back, earlier migrations included.
                to = m.version;
            }
            // The version row is written even when nothing was applied, and an existing row is
            // overwritten.
            if (!run("INSERT INTO meta (name, value) VALUES (?1, ?2) ON CONFLICT (name) DO UPDATE "
                     "SET value = excluded.value",
                     {SqlValue::text(kVersionName), SqlValue::text(std::to_string(to))}))
                return fail("обновление схемы");
            return STORE_OK;
        });
    }

    // The first writer wins: a non-empty check is inserted only if no value is stored yet, and the
    // stored value is then read back into check. So every server sharing the database ends with
    // the same check, and an empty check only reads.
    StoreResult claim_key_check(std::vector<uint8_t> &check) override {
        std::string stored;
        StoreResult rc = transaction("ключ", [&]() -> StoreResult {
            SqlRows rows;
            if (!check.empty() &&
                !run("INSERT INTO meta (name, value) VALUES (?1, ?2) ON CONFLICT (name) DO NOTHING",
                     {SqlValue::text(kKeyCheckName),
                      SqlValue::text(to_hex(check.data(), check.size()))}))
                return fail("ключ");
            if (!run("SELECT value FROM meta WHERE name = ?1", {SqlValue::text(kKeyCheckName)},
                     &rows))
                return fail("ключ");
            stored = rows.empty() ? "" : rows[0][0].s;
            return STORE_OK;
        });
        // check is cleared when from_hex rejects the stored text. On a failed transaction it is
        // left as it was passed in.
        if (rc == STORE_OK && !from_hex(stored, check)) check.clear();
        return rc;
    }

    // ---- Settings ----
    StoreResult get_setting(const std::string &name, std::string &value) override {
        SqlRows rows;
        if (!run("SELECT value FROM settings WHERE name = ?1", {SqlValue::text(name)}, &rows))
            return fail("настройки");
        // Unlike find_panel, a missing setting sets no error text.
        if (rows.empty()) return STORE_NOT_FOUND;
        value = rows[0][0].s;
        return STORE_OK;
    }
    StoreResult set_setting(const std::string &name, const std::string &value) override {
        return transaction("настройки", [&]() -> StoreResult {
            // This is an upsert: a new name is inserted and an existing one has its value
            // replaced.
            return run("INSERT INTO settings (name, value) VALUES (?1, ?2) ON CONFLICT (name) DO "
                       "UPDATE SET value = excluded.value",
                       {SqlValue::text(name), SqlValue::text(value)})
                       ? STORE_OK
                       : fail("настройки");
        });
    }
    StoreResult list_settings(std::vector<std::pair<std::string, std::string>> &out) override {
        out.clear();
        SqlRows rows;
        if (!run("SELECT name, value FROM settings ORDER BY name", {}, &rows))
            return fail("настройки");
        for (const SqlRow &r : rows)
            out.emplace_back(r[0].s, r[1].s);
        return STORE_OK;
    }

    // ---- Panels ----
    StoreResult add_panel(PanelRecord &p, const ConfigRecord *config) override {
        // One transaction covers the panel and its first configuration, so a failing configuration
        // insert also drops the new panel row.
        return transaction("прибор", [&]() -> StoreResult {
            SqlRows rows;
            SqlResult rc = db_->exec(
                "INSERT INTO panels (devnum, name, password, added) VALUES (?1, ?2, ?3, ?4) "
                "RETURNING id",
                {SqlValue::num(p.devnum), SqlValue::text(p.name), blob_or_null(p.password_box),
                 SqlValue::num(p.added)},
                &rows);
            // devnum is UNIQUE, so a second panel with the same number comes back as SQL_UNIQUE;
            // %04d pads the number, e.g. 42 as 0042.
            if (rc == SQL_UNIQUE) {
                error_ = str_format("Прибор %04d уже есть в базе", p.devnum);
                return STORE_EXISTS;
            }
            if (rc != SQL_OK || rows.empty()) return fail("прибор");
            p.id = rows[0][0].i;
            if (!config) return STORE_OK;
            int64_t id = 0;
            if (StoreResult r = insert_config(p.id, *config, id)) return r;
            p.record_config = id;
            // The new configuration becomes record_config both in p and in the panel row.
            return set_record(p.id, id);
        });
    }
    StoreResult find_panel(int devnum, PanelRecord &p) override {
        SqlRows rows;
        if (!run(std::string("SELECT ") + kPanelColumns + " WHERE p.devnum = ?1",
                 {SqlValue::num(devnum)}, &rows))
            return fail("прибор");
        if (rows.empty()) {
            error_ = str_format("Прибора %04d нет в базе", devnum);
            return STORE_NOT_FOUND;
        }
        p = panel_of(rows[0]);
        return STORE_OK;
    }
    StoreResult list_panels(std::vector<PanelRecord> &out) override {
        out.clear();
        SqlRows rows;
        if (!run(std::string("SELECT ") + kPanelColumns + " ORDER BY p.devnum", {}, &rows))
            return fail("приборы");
        for (const SqlRow &r : rows)
            out.push_back(panel_of(r));
        return STORE_OK;
    }
    StoreResult remove_panel(int64_t panel_id, int64_t now) override {
        return transaction("удаление прибора", [&]() -> StoreResult {
            SqlRows rows;
            // The panel row is locked first (FOR UPDATE on PostgreSQL), so a second removal of the
            // same panel waits for this one to end.
            if (!run("SELECT id FROM panels WHERE id = ?1" + lock(), {SqlValue::num(panel_id)},
                     &rows))
                return fail("удаление прибора");
            if (rows.empty()) return not_found("Прибора нет в базе");
            // A queued job whose lease has not run out is being run by a worker, so removal is
            // refused rather than cascading the job away under it. An expired lease no longer
            // counts.
            if (!run("SELECT count(*) FROM jobs WHERE panel_id = ?1 AND state = 'queued' AND "
                     "lease_until > ?2",
                     {SqlValue::num(panel_id), SqlValue::num(now)}, &rows))
                return fail("удаление прибора");
            if (rows[0][0].i > 0) {
                error_ = "Задание прибора сейчас выполняется";
                return STORE_REFUSED;
            }
            return run("DELETE FROM panels WHERE id = ?1", {SqlValue::num(panel_id)})
                       ? STORE_OK
                       : fail("удаление прибора");
        });
    }
    StoreResult set_password(int64_t panel_id, const std::vector<uint8_t> &box) override {
        // update_panel reports STORE_NOT_FOUND when no row has that id.
        return update_panel("UPDATE panels SET password = ?2 WHERE id = ?1",
                            {SqlValue::num(panel_id), blob_or_null(box)});
    }
    StoreResult note_identity(int64_t panel_id, const PanelIdentity &i) override {
        return update_panel(
            "UPDATE panels SET model = ?2, firmware = ?3, serial = ?4, "
            "last_call = ?5, last_address = ?6 WHERE id = ?1",
            {SqlValue::num(panel_id), SqlValue::text(i.model), SqlValue::text(i.firmware),
             SqlValue::text(i.serial), SqlValue::num(i.at), SqlValue::text(i.address)});
    }

    // ---- Configurations and drift ----
    StoreResult get_config(int64_t config_id, ConfigRecord &c) override {
        SqlRows rows;
        if (!run(std::string("SELECT ") + kConfigColumns + " WHERE id = ?1",
                 {SqlValue::num(config_id)}, &rows))
            return fail("конфигурация");
        if (rows.empty()) return not_found("Конфигурации нет в базе");
        c = config_of(rows[0]);
        return STORE_OK;
    }
    StoreResult config_history(int64_t panel_id, std::vector<ConfigRecord> &out) override {
        out.clear();
        SqlRows rows;
        // The history leaves the XML and password out, putting '' and NULL in their places so
        // config_of's indexes still hold. get_config loads a single configuration in full.
        if (!run("SELECT id, panel_id, origin, '', hash, stored_at, NULL FROM configs WHERE "
                 "panel_id = ?1 ORDER BY id DESC",
                 {SqlValue::num(panel_id)}, &rows))
            return fail("конфигурации");
        for (const SqlRow &r : rows)
            out.push_back(config_of(r));
        return STORE_OK;
    }
    StoreResult last_drift(int64_t panel_id, DriftRecord &d) override {
        d = DriftRecord{};
        SqlRows rows;
        // Only the newest comparison is returned, with its lines in the order n in which they were
        // written.
        if (!run("SELECT id, panel_id, config_id, record_id, found_at FROM comparisons WHERE "
                 "panel_id = ?1 ORDER BY id DESC LIMIT 1",
                 {SqlValue::num(panel_id)}, &rows))
            return fail("отличия");
        if (rows.empty()) return STORE_NOT_FOUND;
        d.id = rows[0][0].i;
        d.panel_id = rows[0][1].i;
        d.config_id = rows[0][2].i;
        d.record_id = rows[0][3].i;
        d.found_at = rows[0][4].i;
        if (!run("SELECT area, text FROM drift_lines WHERE comparison_id = ?1 ORDER BY n",
                 {SqlValue::num(d.id)}, &rows))
            return fail("отличия");
        for (const SqlRow &r : rows)
            d.lines.push_back({r[0].s, r[1].s});
        return STORE_OK;
    }

    // ---- Jobs ----
    StoreResult queue_job(JobRecord &j) override {
        return transaction("задание", [&]() -> StoreResult {
            SqlRows rows;
            if (!run("INSERT INTO jobs (panel_id, kind, argument, secret, argument_name, state, "
                     "queued_at) VALUES (?1, ?2, ?3, ?4, ?5, 'queued', ?6) RETURNING id",
                     {SqlValue::num(j.panel_id), SqlValue::text(j.kind), SqlValue::text(j.argument),
                      blob_or_null(j.secret), SqlValue::text(j.argument_name),
                      SqlValue::num(j.queued_at)},
                     &rows) ||
                rows.empty())
                return fail("задание");
            j.id = rows[0][0].i;
            j.state = "queued";
            return STORE_OK;
        });
    }
    StoreResult get_job(int64_t job_id, JobRecord &j) override {
        SqlRows rows;
        if (!run("SELECT " + job_columns(true) + " WHERE j.id = ?1", {SqlValue::num(job_id)},
                 &rows))
            return fail("задание");
        if (rows.empty()) return not_found(str_format("Задания %lld нет", (long long)job_id));
        j = job_of(rows[0]);
        return STORE_OK;
    }
    StoreResult list_jobs(int64_t panel_id, bool all, std::vector<JobRecord> &out) override {
        out.clear();
        // WHERE 1 = 1 lets each optional filter be appended as " AND ...". panel_id 0 lists every
        // panel, and all = false keeps only queued and failed jobs.
        std::string sql = "SELECT " + job_columns(false) + " WHERE 1 = 1";
        SqlParams params;
        if (panel_id) {
            params.push_back(SqlValue::num(panel_id));
            sql += " AND j.panel_id = ?1";
        }
        if (!all) sql += " AND j.state IN ('queued', 'failed')";
        SqlRows rows;
        if (!run(sql + " ORDER BY j.id", params, &rows)) return fail("задания");
        for (const SqlRow &r : rows)
            out.push_back(job_of(r));
        return STORE_OK;
    }
    StoreResult cancel_job(int64_t job_id, int64_t now) override {
        return transaction("отмена задания", [&]() -> StoreResult {
            SqlRows rows;
            // The job row is locked, so a claim of the same job waits and then sees the
            // cancellation, or this waits and then sees the claim's lease.
            if (!run("SELECT state, lease_until FROM jobs WHERE id = ?1" + lock(),
                     {SqlValue::num(job_id)}, &rows))
                return fail("отмена задания");
            if (rows.empty()) return not_found(str_format("Задания %lld нет", (long long)job_id));
            if (rows[0][0].s != "queued") {
                error_ = str_format("Задание %lld уже не в очереди", (long long)job_id);
                return STORE_REFUSED;
            }
            // A queued job whose lease runs past now is being run and cannot be cancelled. An
            // expired lease, as a worker that stopped leaves behind, allows cancellation.
            if (rows[0][1].i > now) {
                error_ = str_format("Задание %lld сейчас выполняется", (long long)job_id);
                return STORE_REFUSED;
            }
            return run("UPDATE jobs SET state = 'cancelled', finished_at = ?2 WHERE id = ?1",
                       {SqlValue::num(job_id), SqlValue::num(now)})
                       ? STORE_OK
                       : fail("отмена задания");
        });
    }
    StoreResult claim_job(int64_t panel_id, const std::string &worker, int64_t now, int lease_s,
                          JobRecord &j) override {
        return transaction("выбор задания", [&]() -> StoreResult {
            // The panel's first queued job, locked: a claim racing for it waits here and then
            // sees the lease the first one took.
            SqlRows rows;
            if (!run("SELECT id, lease_until FROM jobs WHERE panel_id = ?1 AND state = 'queued' "
                     "ORDER BY id LIMIT 1" +
                         lock(),
                     {SqlValue::num(panel_id)}, &rows))
                return fail("выбор задания");
            // Only the panel's oldest queued job is looked at: while its lease runs, the panel
            // gets nothing, so one panel's jobs run one at a time in id order. Example: now = 1000
            // and lease_s = 60 give lease_until = 1060; a claim at 1030 gets STORE_NOT_FOUND, and
            // one at 1060 or later takes the job again.
            if (rows.empty() || rows[0][1].i > now) return STORE_NOT_FOUND;
            int64_t id = rows[0][0].i;
            // attempts counts claims, so each retry and each retake after an expired lease adds
            // one; finish_job compares it with max_attempts.
            if (!run("UPDATE jobs SET lease_owner = ?2, lease_until = ?3, started_at = ?4, "
                     "attempts = attempts + 1 WHERE id = ?1",
                     {SqlValue::num(id), SqlValue::text(worker), SqlValue::num(now + lease_s),
                      SqlValue::num(now)}) ||
                !run("SELECT " + job_columns(true) + " WHERE j.id = ?1", {SqlValue::num(id)},
                     &rows) ||
                rows.empty())
                return fail("выбор задания");
            j = job_of(rows[0]);
            return STORE_OK;
        });
    }
    StoreResult renew_lease(int64_t job_id, const std::string &worker, int64_t until) override {
        return transaction("продление задания", [&]() -> StoreResult {
            // The update matches only while this worker owns the lease of a still queued job. Zero
            // changed rows means the job was finished, cancelled or taken by another claim, and
            // the lease is reported lost.
            if (!run("UPDATE jobs SET lease_until = ?3 WHERE id = ?1 AND lease_owner = ?2 AND "
                     "state = 'queued'",
                     {SqlValue::num(job_id), SqlValue::text(worker), SqlValue::num(until)}))
                return fail("продление задания");
            if (db_->changes() == 0) return lease_lost(job_id);
            return STORE_OK;
        });
    }
    StoreResult finish_job(const JobOutcome &o) override {
        return transaction("итог задания", [&]() -> StoreResult {
            SqlRows rows;
            // job_id 0 records an outcome with no job behind it, and only the configuration, drift
            // and password steps run.
            if (o.job_id) {
                if (!run("SELECT state, lease_owner, attempts FROM jobs WHERE id = ?1" + lock(),
                         {SqlValue::num(o.job_id)}, &rows))
                    return fail("итог задания");
                if (rows.empty())
                    return not_found(str_format("Задания %lld нет", (long long)o.job_id));
                // The job must still be queued and leased to this worker; otherwise its result is
                // not stored and the transaction rolls back.
                if (rows[0][0].s != "queued" || rows[0][1].s != o.worker)
                    return lease_lost(o.job_id);
            }
            // A configuration stored with this outcome is the one the drift refers to; otherwise
            // the drift keeps the config_id it came with.
            int64_t config_id = o.drift.config_id;
            if (o.has_config) {
                if (StoreResult rc = insert_config(o.panel_id, o.config, config_id)) return rc;
                if (o.config_is_record)
                    if (StoreResult rc = set_record(o.panel_id, config_id)) return rc;
            }
            if (o.has_drift)
                if (StoreResult rc = insert_drift(o.panel_id, config_id, o.drift)) return rc;
            if (o.set_password && !run("UPDATE panels SET password = ?2 WHERE id = ?1",
                                       {SqlValue::num(o.panel_id), blob_or_null(o.password_box)}))
                return fail("итог задания");
            if (!o.job_id) return STORE_OK;
            // rows still holds the job row read at the start, because insert_config, set_record
            // and insert_drift use rows of their own.
            int attempts = (int)rows[0][2].i;
            // Example: with max_attempts = 3, a third claim (attempts = 3) ending neither done nor
            // refused gives failed, while after the second claim the job goes back to queued. A
            // refused end fails at once, whatever the count.
            const char *state = o.end == JOB_END_DONE        ? "done"
                                : o.end == JOB_END_REFUSED   ? "failed"
                                : attempts >= o.max_attempts ? "failed"
                                                             : "queued";
            // A job put back in the queue gets finished_at 0 and its lease cleared, so claim_job
            // can take it again at once.
            bool final = std::string(state) != "queued";
            return run("UPDATE jobs SET state = ?2, finished_at = ?3, lease_owner = '', "
                       "lease_until = 0, message = ?4 WHERE id = ?1",
                       {SqlValue::num(o.job_id), SqlValue::text(state),
                        SqlValue::num(final ? o.at : 0), SqlValue::text(o.message)})
                       ? STORE_OK
                       : fail("итог задания");
        });
    }

    // ---- Calls and lock-outs ----
    StoreResult begin_call(CallRecord &c) override {
        return transaction("звонок", [&]() -> StoreResult {
            SqlRows rows;
            // An empty outcome is stored as running until end_call writes the real one.
            if (!run("INSERT INTO calls (panel_id, devnum, address, worker, started, outcome, "
                     "message) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) RETURNING id",
                     {id_or_null(c.panel_id), SqlValue::num(c.devnum), SqlValue::text(c.address),
                      SqlValue::text(c.worker), SqlValue::num(c.started),
                      SqlValue::text(c.outcome.empty() ? "running" : c.outcome),
                      SqlValue::text(c.message)},
                     &rows) ||
                rows.empty())
                return fail("звонок");
            c.id = rows[0][0].i;
            return STORE_OK;
        });
    }
    StoreResult end_call(const CallRecord &c) override {
        return transaction("звонок", [&]() -> StoreResult {
            // panel_id and devnum are written again along with the ending, so a call begun with
            // panel_id 0 can end attached to a panel.
            if (!run(
                    "UPDATE calls SET panel_id = ?2, devnum = ?3, ended = ?4, outcome = ?5, "
                    "message = ?6 WHERE id = ?1",
                    {SqlValue::num(c.id), id_or_null(c.panel_id), SqlValue::num(c.devnum),
                     SqlValue::num(c.ended), SqlValue::text(c.outcome), SqlValue::text(c.message)}))
                return fail("звонок");
            // Zero changed rows means no call has that id.
            return db_->changes() ? STORE_OK : not_found("Звонка нет в базе");
        });
    }
    StoreResult list_calls(int64_t panel_id, int limit, std::vector<CallRecord> &out) override {
        out.clear();
        std::string sql = std::string("SELECT ") + kCallColumns +
                          (panel_id ? " WHERE panel_id = ?1" : " WHERE ?1 = 0") +
                          " ORDER BY id DESC LIMIT ?2";
        SqlRows rows;
        if (!run(sql, {SqlValue::num(panel_id), SqlValue::num(limit > 0 ? limit : 1000000000)},
                 &rows))
            return fail("звонки");
        for (const SqlRow &r : rows)
            out.push_back(call_of(r));
        return STORE_OK;
    }

    StoreResult note_failure(const std::string &address, int64_t now, const LockoutRule &rule,
                             bool &locked) override {
        locked = false;
        return transaction("блокировка", [&]() -> StoreResult {
            SqlRows rows;
            // Failures of one address are counted one server at a time.
            if (db_->postgres() && !run(str_format("SELECT pg_advisory_xact_lock(%d, hashtext(?1))",
                                                   kAddressLockClass),
                                        {SqlValue::text(address)}))
                return fail("блокировка");
            // Failures at or before now - window_s are deleted for every address, then this one is
            // added and counted. Example: window_s = 600, failures = 5 and now = 10000 give
            // window_start = 9400; four failures after 9400 plus this one make 5, so the address
            // is locked until now + lock_s.
            int64_t window_start = now - rule.window_s;
            if (!run("DELETE FROM failures WHERE at <= ?1", {SqlValue::num(window_start)}) ||
                !run("INSERT INTO failures (address, at) VALUES (?1, ?2)",
                     {SqlValue::text(address), SqlValue::num(now)}) ||
                !run("SELECT count(*) FROM failures WHERE address = ?1 AND at > ?2",
                     {SqlValue::text(address), SqlValue::num(window_start)}, &rows) ||
                rows.empty())
                return fail("блокировка");
            int64_t count = rows[0][0].i;
            if (count < rule.failures) return STORE_OK;
            locked = true;
            // On lock-out the address's failures are deleted, so counting starts again from zero.
            // An existing lock-out row for the address is overwritten.
            return run("INSERT INTO lockouts (address, since, lock_until, failures) VALUES (?1, "
                       "?2, ?3, ?4) ON CONFLICT (address) DO UPDATE SET since = excluded.since, "
                       "lock_until = excluded.lock_until, failures = excluded.failures",
                       {SqlValue::text(address), SqlValue::num(now),
                        SqlValue::num(now + rule.lock_s), SqlValue::num(count)}) &&
                           run("DELETE FROM failures WHERE address = ?1", {SqlValue::text(address)})
                       ? STORE_OK
                       : fail("блокировка");
        });
    }
    StoreResult locked_until(const std::string &address, int64_t now, int64_t &until) override {
        until = 0;
        SqlRows rows;
        // Expired lock-out rows stay in the table but no longer match, and until stays 0 for an
        // address that is not locked.
        if (!run("SELECT lock_until FROM lockouts WHERE address = ?1 AND lock_until > ?2",
                 {SqlValue::text(address), SqlValue::num(now)}, &rows))
            return fail("блокировка");
        if (!rows.empty()) until = rows[0][0].i;
        return STORE_OK;
    }
    StoreResult list_lockouts(int64_t now, std::vector<LockoutRecord> &out) override {
        out.clear();
        SqlRows rows;
        if (!run("SELECT address, since, lock_until, failures FROM lockouts WHERE lock_until > "
                 "?1 ORDER BY address",
                 {SqlValue::num(now)}, &rows))
            return fail("блокировки");
        for (const SqlRow &r : rows)
            out.push_back({r[0].s, r[1].i, r[2].i, (int)r[3].i});
        return STORE_OK;
    }
    StoreResult clear_lockout(const std::string &address) override {
        return transaction("блокировка", [&]() -> StoreResult {
            // Both the lock-out and the counted failures go, so the next failure starts a fresh
            // count.
            return run("DELETE FROM lockouts WHERE address = ?1", {SqlValue::text(address)}) &&
                           run("DELETE FROM failures WHERE address = ?1", {SqlValue::text(address)})
                       ? STORE_OK
                       : fail("блокировка");
        });
    }

    // ---- Journals ----
    StoreResult store_journal(const JournalRead &read, JournalStored &stored) override {
        stored = JournalStored{};
        // Sizes are checked before any transaction: the area must be whole records, at most
        // JOURNAL_SLOTS of them. When queues were read, each queue must hold exactly waiting
        // records, as parse_queues will later expect.
        if (read.area.size() % JOURNAL_RECORD != 0 ||
            read.area.size() > JOURNAL_SLOTS * JOURNAL_RECORD) {
            error_ = "Неверный размер журнала";
            return STORE_REFUSED;
        }
        for (const QueueSnapshot &q : read.queues)
            if (read.queues_read && q.records.size() != (size_t)q.waiting * JOURNAL_RECORD) {
                error_ = "Неверный размер очереди";
                return STORE_REFUSED;
            }
        JournalStored result;
        // Counts go to a local result and reach stored only on commit, so a rolled-back attempt
        // reports zero added and updated.
        StoreResult rc = transaction(
            "запись событий", [&]() -> StoreResult { return store_journal_steps(read, result); });
        if (rc == STORE_OK) stored = result;
        return rc;
    }
    StoreResult journal_state(int64_t panel_id, JournalState &state) override {
        state = JournalState{};
        SqlRows rows;
        if (!run("SELECT read_at, newest_slot, ring, queues FROM journals WHERE panel_id = ?1",
                 {SqlValue::num(panel_id)}, &rows))
            return fail("журнал");
        // A panel never read has no journal row and gets the default state.
        if (rows.empty()) return STORE_OK;
        state.read_at = rows[0][0].i;
        state.newest_slot = (int)rows[0][1].i;
        state.ring = rows[0][2].bytes();
        // An empty queues blob, which is written when queues were not read, and a blob that fails
        // to parse both give queues_read false and default queues.
        state.queues_read = !rows[0][3].s.empty() && parse_queues(rows[0][3].s, state.queues);
        if (!state.queues_read) state.queues = {};
        return STORE_OK;
    }
    StoreResult list_events(const EventFilter &f, std::vector<EventRow> &out) override {
        out.clear();
        std::string sql =
            "SELECT e.id, e.panel_id, p.devnum, e.slot, e.record, e.time_key, e.stored_at FROM "
            "events e JOIN panels p ON p.id = e.panel_id WHERE e.time_key >= ?1";
        SqlParams params = {SqlValue::num(f.since_key)};
        if (f.panel_id) {
            sql += " AND e.panel_id = ?2";
            params.push_back(SqlValue::num(f.panel_id));
        }
        // The newest few: taken from the end, then put back in time order.
        if (f.limit > 0)
            sql += " ORDER BY e.time_key DESC, e.id DESC LIMIT " + std::to_string(f.limit);
        else
            sql += " ORDER BY e.time_key, e.id";
        SqlRows rows;
        if (!run(sql, params, &rows)) return fail("события");
        // Example: a limit of 3 over keys 1 to 5 fetches 5, 4, 3 and reverses them to 3, 4, 5.
        if (f.limit > 0) std::reverse(rows.begin(), rows.end());
        out.reserve(rows.size());
        for (const SqlRow &r : rows) {
            EventRow e;
            e.id = r[0].i;
            e.panel_id = r[1].i;
            e.devnum = (int)r[2].i;
            e.slot = (int)r[3].i;
            // At most JOURNAL_RECORD bytes are copied; a shorter stored record leaves the rest of
            // e.record as constructed.
            std::copy_n(r[4].s.begin(), std::min(r[4].s.size(), JOURNAL_RECORD), e.record.begin());
            e.time_key = (uint32_t)r[5].i;
            e.stored_at = r[6].i;
            out.push_back(e);
        }
        return STORE_OK;
    }
    StoreResult count_events(int64_t panel_id, int64_t &count) override {
        count = 0;
        SqlRows rows;
        // panel_id 0 counts every panel through the "?1 = 0" form, which keeps the single
        // parameter bound in both cases.
        if (!run(panel_id ? "SELECT count(*) FROM events WHERE panel_id = ?1"
                          : "SELECT count(*) FROM events WHERE ?1 = 0",
                 {SqlValue::num(panel_id)}, &rows) ||
            rows.empty())
            return fail("события");
        count = rows[0][0].i;
        return STORE_OK;
    }
    StoreResult list_gaps(int64_t panel_id, std::vector<GapRow> &out) override {
        out.clear();
        SqlRows rows;
        if (!run(std::string("SELECT g.id, g.panel_id, p.devnum, g.after_key, g.before_key, "
                             "g.found_at FROM gaps g JOIN panels p ON p.id = g.panel_id WHERE ") +
                     (panel_id ? "g.panel_id = ?1" : "?1 = 0") + " ORDER BY g.id",
                 {SqlValue::num(panel_id)}, &rows))
            return fail("пропуски");
        for (const SqlRow &r : rows)
            out.push_back(
                {r[0].i, r[1].i, (int)r[2].i, (uint32_t)r[3].i, (uint32_t)r[4].i, r[5].i});
        return STORE_OK;
    }
    StoreResult event_days(int64_t panel_id, uint32_t since_key,
                           std::vector<DayCount> &out) override {
        out.clear();
        SqlRows rows;
        // Events are grouped by time_key divided by 131072 in integer arithmetic, which drops the
        // key's low 17 bits. The group number is returned as it is, in ascending order.
        if (!run(std::string("SELECT time_key / 131072, count(*) FROM events WHERE time_key >= ?1 "
                             "AND ") +
                     (panel_id ? "panel_id = ?2" : "?2 = 0") + " GROUP BY 1 ORDER BY 1",
                 {SqlValue::num(since_key), SqlValue::num(panel_id)}, &rows))
            return fail("события");
        for (const SqlRow &r : rows)
            out.push_back({(uint32_t)r[0].i, r[1].i});
        return STORE_OK;
    }

private:
    // Runs a statement; false on failure (error_ is then set by fail()).
    bool run(const std::string &sql, const SqlParams &params, SqlRows *rows = nullptr) {
        return db_->exec(sql, params, rows) == SQL_OK;
    }
    StoreResult fail(const char *what) {
        // The engine's message goes through utf8_to_cp866 and is prefixed with what, the
        // operation's name.
        error_ = std::string("Ошибка базы данных (") + what + "): " + utf8_to_cp866(db_->error());
        return STORE_FAILED;
    }
    StoreResult not_found(const std::string &why) {
        error_ = why;
        return STORE_NOT_FOUND;
    }
    StoreResult lease_lost(int64_t job_id) {
        error_ = str_format("Задание %lld уже не за этим обработчиком", (long long)job_id);
        return STORE_REFUSED;
    }
    // The lock a transaction takes on the rows it reads and then writes.
    std::string lock() const { return db_->postgres() ? " FOR UPDATE" : ""; }
    std::string dialect(const std::string &sql) const {
        bool pg = db_->postgres();
        // Example: "id {ID}" becomes "id INTEGER PRIMARY KEY AUTOINCREMENT" on SQLite and an
        // identity BIGINT primary key on PostgreSQL; {BLOB} becomes BLOB or BYTEA.
        std::string s = replace_all(sql, "{ID}",
                                    pg ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"
                                       : "INTEGER PRIMARY KEY AUTOINCREMENT");
        return replace_all(s, "{BLOB}", pg ? "BYTEA" : "BLOB");
    }

    // Runs body in a write transaction: committed when it returns STORE_OK, else rolled back.
    StoreResult transaction(const char *what, const std::function<StoreResult()> &body) {
        // Bodies run plain statements, and the helpers they call open no transaction of their own.
        // A failed BEGIN is reported through fail with the connection's message.
        if (db_->begin() != SQL_OK) return fail(what);
        StoreResult rc = body();
        // On a failed body the error text the body set is kept; rollback only undoes its work.
        if (rc != STORE_OK) {
            db_->rollback();
            return rc;
        }
        // A failed COMMIT is reported as a database failure, with its message read by fail before
        // rollback is called.
        if (db_->commit() != SQL_OK) {
            StoreResult failed = fail(what);
            db_->rollback();
            return failed;
        }
        return STORE_OK;
    }

    StoreResult update_panel(const std::string &sql, const SqlParams &params) {
        return transaction("прибор", [&]() -> StoreResult {
            if (!run(sql, params)) return fail("прибор");
            return db_->changes() ? STORE_OK : not_found("Прибора нет в базе");
        });
    }

    StoreResult insert_config(int64_t panel_id, const ConfigRecord &c, int64_t &id) {
        SqlRows rows;
        if (!run("INSERT INTO configs (panel_id, origin, xml, hash, password, stored_at) VALUES "
                 "(?1, ?2, ?3, ?4, ?5, ?6) RETURNING id",
                 {SqlValue::num(panel_id), SqlValue::num(c.origin), SqlValue::text(c.xml),
                  SqlValue::text(sha256_hex(c.xml)), blob_or_null(c.password_box),
                  SqlValue::num(c.stored_at)},
                 &rows) ||
            rows.empty())
            return fail("конфигурация");
        id = rows[0][0].i;
        return STORE_OK;
    }
    StoreResult set_record(int64_t panel_id, int64_t config_id) {
        return run("UPDATE panels SET record_config = ?2 WHERE id = ?1",
                   {SqlValue::num(panel_id), SqlValue::num(config_id)})
                   ? STORE_OK
                   : fail("конфигурация");
    }
    StoreResult insert_drift(int64_t panel_id, int64_t config_id, const DriftRecord &d) {
        SqlRows rows;
        // differences is the number of lines, so the last column of kPanelColumns equals the count
        // of drift_lines for the newest comparison.
        if (!run("INSERT INTO comparisons (panel_id, config_id, record_id, found_at, "
                 "differences) VALUES (?1, ?2, ?3, ?4, ?5) RETURNING id",
                 {SqlValue::num(panel_id), SqlValue::num(config_id), SqlValue::num(d.record_id),
                  SqlValue::num(d.found_at), SqlValue::num((int64_t)d.lines.size())},
                 &rows) ||
            rows.empty())
            return fail("отличия");
        int64_t id = rows[0][0].i;
        // Lines are numbered from 0 in their order in d.lines, which last_drift restores by ORDER
        // BY n.
        for (size_t n = 0; n < d.lines.size(); n++)
            if (!run("INSERT INTO drift_lines (comparison_id, n, area, text) VALUES (?1, ?2, ?3, "
                     "?4)",
                     {SqlValue::num(id), SqlValue::num((int64_t)n), SqlValue::text(d.lines[n].area),
                      SqlValue::text(d.lines[n].text)}))
                return fail("отличия");
        return STORE_OK;
    }

    // Adds the event of a slot unless the database has it. Returns 1 added, 0 there, -1 failed.
    int insert_event(const JournalRead &read, int slot) {
        const uint8_t *record = read.area.data() + (size_t)slot * JOURNAL_RECORD;
        // The UNIQUE (panel_id, slot, ident) constraint makes an already stored record a conflict,
        // and DO NOTHING turns that into zero changed rows instead of an error. Storing the same
        // read twice therefore adds nothing.
        if (!run("INSERT INTO events (panel_id, slot, ident, record, time_key, stored_at) VALUES "
                 "(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO NOTHING",
                 {SqlValue::num(read.panel_id), SqlValue::num(slot),
                  SqlValue::blob(event_identity(record)), SqlValue::blob(record, JOURNAL_RECORD),
                  SqlValue::num(event_time_key(record)), SqlValue::num(read.read_at)}))
            return -1;
        return db_->changes() > 0 ? 1 : 0;
    }

    StoreResult store_journal_steps(const JournalRead &read, JournalStored &stored) {
        SqlRows rows;
        // A missing panel is reported before the journal row is created, since journals references
        // panels.
        if (!run("SELECT id FROM panels WHERE id = ?1", {SqlValue::num(read.panel_id)}, &rows))
            return fail("запись событий");
        if (rows.empty()) return not_found("Прибора нет в базе");
        // The panel's journal state, locked: reads of one panel are stored one at a time.
        if (!run("INSERT INTO journals (panel_id, read_at, newest_slot, ring, queues) VALUES (?1, "
                 "0, -1, ?2, ?2) ON CONFLICT DO NOTHING",
                 {SqlValue::num(read.panel_id), SqlValue::blob({})}) ||
            !run("SELECT read_at, newest_slot, ring FROM journals WHERE panel_id = ?1" + lock(),
                 {SqlValue::num(read.panel_id)}, &rows) ||
            rows.empty())
            return fail("запись событий");
        int64_t known_at = rows[0][0].i;
        int known_newest = (int)rows[0][1].i;
        std::vector<uint8_t> known = rows[0][2].bytes();
        int count = ring_records(read.area);
        // A read older than the stored state is not diffed against it. Only the first count
        // records are inserted, the uniqueness rule keeps them from doubling, and no update, gap
        // or state change follows.
        if (read.read_at < known_at) {
            // Read before the state was: it can only fill in what is missing.
            stored.stale = true;
            for (int s = 0; s < count; s++) {
                int rc = insert_event(read, s);
                if (rc < 0) return fail("запись событий");
                stored.added += rc;
            }
            return STORE_OK;
        }
        // diff_ring compares the stored ring with the new area and gives the slots to insert, the
        // slots whose record changed, any gap, and the newest slot to remember.
        RingDiff d = diff_ring(known, known_newest, read.area);
        for (int s : d.added) {
            int rc = insert_event(read, s);
            if (rc < 0) return fail("запись событий");
            stored.added += rc;
        }
        for (int s : d.updated) {
            const uint8_t *record = read.area.data() + (size_t)s * JOURNAL_RECORD;
            // Records are matched by slot and identity, so a slot now holding a different event is
            // not overwritten here. changes() adds only the rows actually rewritten.
            if (!run("UPDATE events SET record = ?4 WHERE panel_id = ?1 AND slot = ?2 AND ident "
                     "= ?3",
                     {SqlValue::num(read.panel_id), SqlValue::num(s),
                      SqlValue::blob(event_identity(record)),
                      SqlValue::blob(record, JOURNAL_RECORD)}))
                return fail("запись событий");
            stored.updated += (int)db_->changes();
        }
        if (d.gap) {
            stored.gap = true;
            // The gap is stored between the two keys diff_ring reports, stamped with the read's
            // time.
            if (!run("INSERT INTO gaps (panel_id, after_key, before_key, found_at) VALUES (?1, "
                     "?2, ?3, ?4)",
                     {SqlValue::num(read.panel_id), SqlValue::num(d.gap_after),
                      SqlValue::num(d.gap_before), SqlValue::num(read.read_at)}))
                return fail("запись событий");
        }
        // The state becomes this read: its time, its newest slot, the first count records of the
        // area as ring, and the queues blob, which is empty when queues were not read.
        return run("UPDATE journals SET read_at = ?2, newest_slot = ?3, ring = ?4, queues = ?5 "
                   "WHERE panel_id = ?1",
                   {SqlValue::num(read.panel_id), SqlValue::num(read.read_at),
                    SqlValue::num(d.newest_slot),
                    SqlValue::blob(read.area.data(), (size_t)count * JOURNAL_RECORD),
                    SqlValue::blob(queues_blob(read.queues_read, read.queues))})
                   ? STORE_OK
                   : fail("запись событий");
    }

    std::unique_ptr<SqlConnection> db_;
    std::string error_;
};

} // namespace

std::unique_ptr<Store> sql_store(std::unique_ptr<SqlConnection> connection) {
    return std::make_unique<SqlStore>(std::move(connection));
}

StoreResult open_store(const std::string &url, const StoreOptions &options,
                       std::unique_ptr<Store> &store, std::string &error) {
    // store is reset first, so a failure leaves the caller with no store.
    store.reset();
    std::unique_ptr<SqlConnection> connection;
    StoreResult rc;
    if (store_url_is_postgres(url)) {
        rc = pg_connect(url, options, connection, error);
    } else {
        // A "sqlite:" prefix is cut off, and anything else without a PostgreSQL scheme is taken as
        // a path; e.g. "sqlite:fleet.db" gives "fleet.db". An empty path is refused before any
        // file is opened.
        std::string path = url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url;
        if (path.empty()) {
            error = "Не задан файл базы данных";
            return STORE_REFUSED;
        }
        rc = sqlite_connect(path, options, connection, error);
    }
    if (rc != STORE_OK) return rc;
    std::unique_ptr<Store> s = sql_store(std::move(connection));
    // Migration runs only when asked for and only when the version differs; migrate itself refuses
    // a newer schema. Errors are copied out of the store because s is dropped on return.
    if (options.migrate) {
        int version = 0, from = 0, to = 0;
        if ((rc = s->schema_version(version)) != STORE_OK) {
            error = s->error();
            return rc;
        }
        if (version != STORE_SCHEMA_VERSION && (rc = s->migrate(from, to)) != STORE_OK) {
            error = s->error();
            return rc;
        }
    }
    store = std::move(s);
    return STORE_OK;
}
