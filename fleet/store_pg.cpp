// The store on PostgreSQL through libpq: a URL without the user's password (libpq takes it from
// PGPASSWORD or ~/.pgpass), parameters sent typed (blobs as binary bytea), results as text.
// A connection the server dropped (a restart of the database) is opened again before the next
// statement outside a transaction.
#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>

#include "fleet/sql.h"
#include "platform/codepage.h"

namespace {

// Type numbers of the PostgreSQL catalogue.
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kBytea = 17;

// A result, cleared whatever happens.
class PgResult {
public:
    // Owns r and clears it on destruction; PQclear does nothing for a null pointer, so a result
    // that never arrived needs no special case.
    explicit PgResult(PGresult *r) : r_(r) {}
    ~PgResult() { PQclear(r_); }
    PgResult(const PgResult &) = delete;
    PgResult &operator=(const PgResult &) = delete;
    PGresult *get() const { return r_; }

private:
    PGresult *r_;
};

// Notices ("already exists, skipping") are not for the user's terminal.
void quiet(void *, const char *) {}

// "?N" placeholders as "$N" (the SQL of the store holds no '?' elsewhere).
std::string dollar_params(const std::string &sql) {
    // Each '?' becomes '$' and the digits after it stay, so "id = ?1 AND at > ?2" is sent as "id =
    // $1 AND at > $2", the 1-based numbering libpq expects.
    std::string out = sql;
    for (char &c : out)
        if (c == '?') c = '$';
    return out;
}

class PgConnection final : public SqlConnection {
public:
    explicit PgConnection(PGconn *conn) : conn_(conn) {}
    ~PgConnection() override { PQfinish(conn_); }

    bool postgres() const override { return true; }

    SqlResult exec(const std::string &sql, const SqlParams &params, SqlRows *rows) override {
        if (rows) rows->clear();
        // These are parallel arrays indexed by parameter, as PQexecParams takes them. They must
        // stay alive until the call, which is why an integer's text is kept in numbers rather than
        // in a temporary.
        std::vector<Oid> types(params.size());
        std::vector<const char *> values(params.size());
        std::vector<int> lengths(params.size()), formats(params.size());
        std::vector<std::string> numbers(params.size());
        for (size_t i = 0; i < params.size(); i++) {
            const SqlValue &v = params[i];
            switch (v.kind) {
            case SqlValue::NUL:
                types[i] = 0;
                values[i] = nullptr;
                break;
            case SqlValue::INT:
                // Integers go as int8 decimal text, e.g. 42 as "42". Their length and format stay
                // 0, so libpq reads the text up to its terminating zero.
                types[i] = kInt8;
                numbers[i] = std::to_string(v.i);
                values[i] = numbers[i].c_str();
                break;
            case SqlValue::TEXT:
                types[i] = kText;
                values[i] = v.s.c_str();
                break;
            case SqlValue::BLOB:
                // Only blobs are sent in binary format (format 1), with an explicit length, so
                // zero bytes inside them are sent as data.
                types[i] = kBytea;
                values[i] = v.s.data();
                lengths[i] = (int)v.s.size();
                formats[i] = 1;
                break;
            }
        }
        std::string text = dollar_params(sql);
        // A connection the server dropped (a restart) is opened again and the statement sent
        // once more, but never inside a transaction: what that did is gone with the connection.
        // Outside one the store sends only reads and BEGIN.
        PGresult *sent = nullptr;
        // On a dropped connection outside a transaction, attempt 0 resets and sends; if the status
        // is not OK afterwards, attempt 1 clears that result and tries once more. Inside a
        // transaction the first result is kept whatever happens.
        for (int attempt = 0; attempt < 2; attempt++) {
            if (PQstatus(conn_) == CONNECTION_BAD && !in_transaction_) PQreset(conn_);
            PQclear(sent);
            sent = PQexecParams(conn_, text.c_str(), (int)params.size(), types.data(),
                                values.data(), lengths.data(), formats.data(), 0);
            if (PQstatus(conn_) == CONNECTION_OK || in_transaction_) break;
        }
        PgResult r(sent);
        ExecStatusType status = PQresultStatus(r.get());
        // Any status other than a completed command or returned rows is an error. The primary
        // message is preferred, and the connection's message is used when there is no result to
        // carry one.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char *state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
            const char *message = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
            error_ = message ? message : PQerrorMessage(conn_);
            while (!error_.empty() && (error_.back() == '\n' || error_.back() == ' '))
                error_.pop_back();
            // SQLSTATE 23505 is PostgreSQL's unique_violation, reported apart so callers can tell
            // a duplicate key from other failures.
            return state && strcmp(state, "23505") == 0 ? SQL_UNIQUE : SQL_FAILED;
        }
        // PQcmdTuples is empty for commands without a row count (BEGIN, CREATE), and then changes_
        // keeps the previous count.
        const char *tuples = PQcmdTuples(r.get());
        if (tuples && *tuples) changes_ = atoll(tuples);
        if (!rows) return SQL_OK;
        int n = PQntuples(r.get()), columns = PQnfields(r.get());
        rows->reserve((size_t)n);
        for (int t = 0; t < n; t++) {
            SqlRow row((size_t)columns);
            for (int c = 0; c < columns; c++) {
                if (PQgetisnull(r.get(), t, c)) continue;
                SqlCell &cell = row[(size_t)c];
                cell.null = false;
                const char *value = PQgetvalue(r.get(), t, c);
                Oid type = PQftype(r.get(), c);
                if (type == kInt8 || type == kInt4 || type == kInt2) {
                    cell.i = atoll(value);
                } else if (type == kBytea) {
                    // In text results bytea arrives hex-escaped. PQunescapeBytea decodes it into
                    // memory freed with PQfreemem; on a null return the cell's bytes stay empty.
                    size_t size = 0;
                    unsigned char *bytes = PQunescapeBytea((const unsigned char *)value, &size);
                    if (bytes) cell.s.assign((const char *)bytes, size);
                    PQfreemem(bytes);
                } else {
                    // Other types keep the text and also its leading integer. That is how the TEXT
                    // schema version in meta, e.g. "1", reaches callers as i = 1.
                    cell.s = value;
                    cell.i = atoll(value);
                }
            }
            rows->push_back(std::move(row));
        }
        return SQL_OK;
    }

    int64_t changes() const override { return changes_; }

    SqlResult begin() override {
        SqlResult rc = exec("BEGIN", {}, nullptr);
        // Only a successful BEGIN sets the flag, and while it is set exec never resets the
        // connection.
        in_transaction_ = rc == SQL_OK;
        return rc;
    }
    SqlResult commit() override {
        SqlResult rc = exec("COMMIT", {}, nullptr);
        in_transaction_ = false;
        return rc;
    }
    void rollback() override {
        // ROLLBACK is sent only while the server reports a transaction and the connection is up; a
        // dropped connection's transaction is already gone.
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE && PQstatus(conn_) == CONNECTION_OK)
            PQclear(PQexec(conn_, "ROLLBACK"));
        in_transaction_ = false;
    }

    const std::string &error() const override { return error_; }

    SqlResult has_table(const std::string &name, bool &exists) override {
        SqlRows rows;
        SqlResult rc = exec(
            "SELECT count(*) FROM pg_catalog.pg_tables WHERE tablename = ?1 AND "
            "schemaname = current_schema()",
            {SqlValue::text(name)}, &rows);
        exists = rc == SQL_OK && !rows.empty() && rows[0][0].i > 0;
        return rc;
    }

private:
    PGconn *conn_;
    std::string error_;
    int64_t changes_ = 0;
    bool in_transaction_ = false;
};

} // namespace

bool store_url_is_postgres(const std::string &url) {
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

bool store_url_has_password(const std::string &url) {
    if (!store_url_is_postgres(url)) return false;
    PQconninfoOption *parsed = PQconninfoParse(url.c_str(), nullptr);
    bool has = false;
    for (PQconninfoOption *o = parsed; o && o->keyword; o++)
        if (o->val && strcmp(o->keyword, "password") == 0) has = true;
    PQconninfoFree(parsed);
    return has;
}

StoreResult pg_connect(const std::string &url, const StoreOptions &options,
                       std::unique_ptr<SqlConnection> &out, std::string &error) {
    // The URL is taken apart first: a password in it would have been on the command line.
    char *why = nullptr;
    PQconninfoOption *parsed = PQconninfoParse(url.c_str(), &why);
    if (!parsed) {
        error = "Неверный адрес базы данных: " + utf8_to_cp866(why ? why : "");
        PQfreemem(why);
        return STORE_REFUSED;
    }
    bool has_password = false, has_timeout = false;
    for (PQconninfoOption *o = parsed; o->keyword; o++) {
        if (!o->val) continue;
        if (strcmp(o->keyword, "password") == 0) has_password = true;
        if (strcmp(o->keyword, "connect_timeout") == 0) has_timeout = true;
    }
    PQconninfoFree(parsed);
    if (has_password) {
        error = "Пароль базы данных в адресе не задается: PGPASSWORD или ~/.pgpass";
        return STORE_REFUSED;
    }
    std::string timeout = std::to_string(options.connect_timeout_s);
    // With expand_dbname set (the final 1), the URL given as dbname is expanded, and the keywords
    // after it override what it sets. connect_timeout is therefore added only when the URL has
    // none, so the URL's own value wins.
    std::vector<const char *> keys = {"dbname", "application_name", "client_encoding"};
    std::vector<const char *> values = {url.c_str(), "k480fleet", "UTF8"};
    if (!has_timeout) {
        keys.push_back("connect_timeout");
        values.push_back(timeout.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 1);
    // A refused connection still comes back as an object with a bad status, and PQfinish frees it;
    // null comes only when libpq cannot allocate.
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        std::string message = conn ? PQerrorMessage(conn) : "no memory";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        for (char &c : message)
            if (c == '\n') c = ' ';
        error = "Нет связи с базой данных: " + utf8_to_cp866(message);
        PQfinish(conn);
        return STORE_FAILED;
    }
    PQsetNoticeProcessor(conn, quiet, nullptr);
    out = std::make_unique<PgConnection>(conn);
    return STORE_OK;
}
