#pragma once
// The two database engines under the store (fleet/store.h): one connection each, SQL with
// numbered parameters (?1, ?2, ...; PostgreSQL gets them as $1, $2, ...), rows of cells.
// The store's operations are written once over this (fleet/store_sql.cpp); what differs
// between the engines is said by dialect().
//
// Internal to fleet/: the commands and the server use the Store interface.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fleet/store.h"

struct SqlValue {
    enum Kind { NUL, INT, TEXT, BLOB } kind = NUL;
    int64_t i = 0;
    std::string s; // TEXT (UTF-8) or BLOB bytes

    static SqlValue null() { return {}; }
    static SqlValue num(int64_t v) { return {INT, v, {}}; }
    static SqlValue text(std::string v) { return {TEXT, 0, std::move(v)}; }
    static SqlValue blob(const uint8_t *data, size_t size) {
        return {BLOB, 0, size ? std::string((const char *)data, size) : std::string()};
    }
    static SqlValue blob(const std::vector<uint8_t> &v) { return blob(v.data(), v.size()); }
};
using SqlParams = std::vector<SqlValue>;

// A cell of a result: integers in i, texts and blobs in s.
struct SqlCell {
    bool null = true;
    int64_t i = 0;
    std::string s;
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(s.begin(), s.end()); }
};
using SqlRow = std::vector<SqlCell>;
using SqlRows = std::vector<SqlRow>;

enum SqlResult {
    SQL_OK = 0,
    SQL_UNIQUE = 1, // a unique key refused the row (nothing changed)
    SQL_FAILED = 2, // error() says why
};

class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    // True for PostgreSQL: row locks (FOR UPDATE) and advisory locks exist; a write transaction
    // does not lock the whole database.
    virtual bool postgres() const = 0;
    // Runs one statement with its parameters; rows (when given) receive the result's rows.
    virtual SqlResult exec(const std::string &sql, const SqlParams &params, SqlRows *rows) = 0;
    // Rows changed by the last statement that changed rows.
    virtual int64_t changes() const = 0;
    // A write transaction (SQLite takes the write lock at once, so that its reads see what it
    // then writes over), its end, and its rollback (never fails; nothing when none is open).
    virtual SqlResult begin() = 0;
    virtual SqlResult commit() = 0;
    virtual void rollback() = 0;
    // The last failure as the engine told it (UTF-8).
    virtual const std::string &error() const = 0;
    // Whether the table exists.
    virtual SqlResult has_table(const std::string &name, bool &exists) = 0;
};

// Open a connection; the result codes are those of open_store.
StoreResult sqlite_connect(const std::string &path, const StoreOptions &options,
                           std::unique_ptr<SqlConnection> &out, std::string &error);
StoreResult pg_connect(const std::string &url, const StoreOptions &options,
                       std::unique_ptr<SqlConnection> &out, std::string &error);
// The store over a connection (fleet/store_sql.cpp).
std::unique_ptr<Store> sql_store(std::unique_ptr<SqlConnection> connection);
