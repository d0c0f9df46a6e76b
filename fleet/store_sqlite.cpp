// The store on SQLite: one file (created 0600, its -wal and -shm files too), write-ahead log,
// a busy time-out for the moments another process writes, write transactions that take the
// lock when they begin.
#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fleet/sql.h"
#include "platform/codepage.h"

namespace {

// A prepared statement, finalized whatever happens.
class Statement {
public:
    // Passing the byte length lets SQLite stop at the string's end without searching for a
    // terminating zero; rc_ keeps the result so callers check prepared() before using get().
    Statement(sqlite3 *db, const std::string &sql) {
        rc_ = sqlite3_prepare_v2(db, sql.c_str(), (int)sql.size(), &stmt_, nullptr);
    }
    // sqlite3_finalize on a null statement does nothing, so this also runs safely when preparation
    // failed.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    int prepared() const { return rc_; }
    sqlite3_stmt *get() const { return stmt_; }

private:
    sqlite3_stmt *stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

class SqliteConnection final : public SqlConnection {
public:
    explicit SqliteConnection(sqlite3 *db) : db_(db) {}
    // An open transaction is rolled back before the handle is closed, so dropping a connection
    // mid-transaction leaves no write half done.
    ~SqliteConnection() override {
        rollback();
        sqlite3_close_v2(db_);
    }

    bool postgres() const override { return false; }

    // Parameters bind to positions 1, 2, … in order; rows is cleared first, so on a failure it
    // holds only the rows read before the error.
    SqlResult exec(const std::string &sql, const SqlParams &params, SqlRows *rows) override {
        if (rows) rows->clear();
        Statement st(db_, sql);
        if (st.prepared() != SQLITE_OK) return failed();
        sqlite3_stmt *s = st.get();
        for (size_t i = 0; i < params.size(); i++) {
            const SqlValue &v = params[i];
            int n = (int)i + 1, rc = SQLITE_OK;
            switch (v.kind) {
            case SqlValue::NUL:
                rc = sqlite3_bind_null(s, n);
                break;
            case SqlValue::INT:
                rc = sqlite3_bind_int64(s, n, v.i);
                break;
            case SqlValue::TEXT:
                // SQLITE_TRANSIENT makes SQLite copy the bytes, so the parameter need not outlive
                // the bind.
                rc = sqlite3_bind_text(s, n, v.s.data(), (int)v.s.size(), SQLITE_TRANSIENT);
                break;
            case SqlValue::BLOB:
                rc = sqlite3_bind_blob(s, n, v.s.data(), (int)v.s.size(), SQLITE_TRANSIENT);
                break;
            }
            if (rc != SQLITE_OK) return failed();
        }
        for (;;) {
            int rc = sqlite3_step(s);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                int extended = sqlite3_extended_errcode(db_);
                // Unique and primary-key violations come back as SQL_UNIQUE rather than
                // SQL_FAILED, so callers can tell a duplicate from other errors; error_ is set in
                // both cases.
                if (extended == SQLITE_CONSTRAINT_UNIQUE ||
                    extended == SQLITE_CONSTRAINT_PRIMARYKEY) {
                    error_ = sqlite3_errmsg(db_);
                    return SQL_UNIQUE;
                }
                return failed();
            }
            // Without rows, the statement still steps to SQLITE_DONE and each row is dropped.
            if (!rows) continue;
            SqlRow row((size_t)sqlite3_column_count(s));
            for (int c = 0; c < (int)row.size(); c++) {
                SqlCell &cell = row[(size_t)c];
                // A NULL column leaves the cell as constructed; text, blob and float columns fall
                // to the default branch.
                switch (sqlite3_column_type(s, c)) {
                case SQLITE_NULL:
                    break;
                case SQLITE_INTEGER:
                    cell.null = false;
                    cell.i = sqlite3_column_int64(s, c);
                    break;
                default: {
                    cell.null = false;
                    const void *data = sqlite3_column_blob(s, c);
                    int size = sqlite3_column_bytes(s, c);
                    // An empty value may give a null pointer, so s stays empty for size 0.
                    if (data && size > 0) cell.s.assign((const char *)data, (size_t)size);
                    // cell.i also gets SQLite's integer conversion of the value, e.g. the text
                    // "42" gives 42.
                    cell.i = sqlite3_column_int64(s, c);
                    break;
                }
                }
            }
            rows->push_back(std::move(row));
        }
        // Set only when the statement ran to the end.
        changes_ = sqlite3_changes64(db_);
        return SQL_OK;
    }

    int64_t changes() const override { return changes_; }

    // IMMEDIATE takes the write lock when the transaction begins, so waiting on the busy time-out
    // happens here instead of failing at a later write.
    SqlResult begin() override { return exec("BEGIN IMMEDIATE", {}, nullptr); }
    SqlResult commit() override { return exec("COMMIT", {}, nullptr); }
    void rollback() override {
        // Autocommit is off only inside a transaction, so ROLLBACK runs only when one is open; its
        // result is ignored.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    const std::string &error() const override { return error_; }

    SqlResult has_table(const std::string &name, bool &exists) override {
        SqlRows rows;
        SqlResult rc = exec("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1",
                            {SqlValue::text(name)}, &rows);
        // exists is false whenever the query fails, and the failure code is still returned.
        exists = rc == SQL_OK && !rows.empty() && rows[0][0].i > 0;
        return rc;
    }

private:
    SqlResult failed() {
        error_ = sqlite3_errmsg(db_);
        return SQL_FAILED;
    }

    sqlite3 *db_;
    std::string error_;
    int64_t changes_ = 0;
};

// Makes a file of the database (the file, its -wal and -shm) readable by its owner alone.
void owner_only(const std::string &path) {
    // lstat does not follow links, so only regular files with group or other bits are changed;
    // e.g. mode 0100644 becomes 0644 & 0700 = 0600.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        std::string p = path + suffix;
        struct stat st {};
        if (lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            chmod(p.c_str(), st.st_mode & 0700);
    }
}

} // namespace

// A path that exists but is not a regular file is refused; a missing one is created only with
// options.create, else STORE_NOT_FOUND; messages show the path in code page 866.
StoreResult sqlite_connect(const std::string &path, const StoreOptions &options,
                           std::unique_ptr<SqlConnection> &out, std::string &error) {
    std::string shown = utf8_to_cp866(path);
    struct stat st {};
    bool existed = stat(path.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) {
        error = "Файл базы данных " + shown + " - не обычный файл";
        return STORE_FAILED;
    }
    if (!existed && !options.create) {
        error = "Нет базы данных " + shown;
        return STORE_NOT_FOUND;
    }
    // Created for the owner alone; SQLite gives the -wal and -shm files the mode of the
    // database file.
    mode_t old_mask = umask(077);
    sqlite3 *db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The mask is restored right after the open, whether it succeeded or not.
    umask(old_mask);
    if (rc != SQLITE_OK) {
        error = "Не могу открыть базу данных " + shown + ": " +
                utf8_to_cp866(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // db may be set even on failure, holding the error text; closing a null handle does
        // nothing.
        sqlite3_close_v2(db);
        return STORE_FAILED;
    }
    sqlite3_extended_result_codes(db, 1);
    auto c = std::make_unique<SqliteConnection>(db);
    const std::string pragmas[] = {
        "PRAGMA busy_timeout = " + std::to_string(options.busy_timeout_ms),
        "PRAGMA journal_mode = WAL",
        "PRAGMA synchronous = FULL",
        "PRAGMA foreign_keys = ON",
    };
    for (const std::string &p : pragmas) {
        SqlRows rows;
        if (c->exec(p, {}, &rows) != SQL_OK) {
            error = "База данных " + shown + ": " + utf8_to_cp866(c->error());
            return STORE_FAILED;
        }
    }
    // Only a new database is narrowed; modes of an existing file are left as found.
    if (!existed) owner_only(path);
    out = std::move(c);
    return STORE_OK;
}
