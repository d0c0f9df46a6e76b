#pragma once
// Shared set-up of the fleet tests: a fresh database of either engine for every test (an SQLite
// file in a temporary folder, or a database of its own in the throw-away PostgreSQL cluster of
// the run), and a panel's journal ring as the panel writes it.
//
// The cluster: ctest starts it once for the run (tests/fleet/pg_cluster.sh as a fixture) and
// names its state file in K480_PG_STATE; a test program started by hand starts its own and
// stops it at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fleet/store.h"
#include "journal/events.h"

namespace fleet_test {

// The cluster of the run.
struct PgCluster : ::testing::Environment {
    std::map<std::string, std::string> state;
    std::string own_state; // a state file of our own (started by hand), stopped at the end
    std::string failure;

    void SetUp() override {
        std::string file;
        if (const char *s = getenv("K480_PG_STATE"); s && access(s, R_OK) == 0) {
            file = s;
        } else {
            char name[] = "/tmp/k480pgstateXXXXXX";
            int fd = mkstemp(name);
            if (fd >= 0) close(fd);
            own_state = file = name;
            std::string cmd = std::string(K480_PG_CLUSTER) + " start " + file;
            if (system(cmd.c_str()) != 0) failure = "the PostgreSQL cluster did not start";
        }
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) state[line.substr(0, eq)] = line.substr(eq + 1);
        }
        if (state.count("pgpass"))
            setenv("PGPASSFILE", state["pgpass"].c_str(), 1);
        else if (failure.empty())
            failure = "no PostgreSQL cluster state in " + file;
    }
    void TearDown() override {
        if (own_state.empty()) return;
        std::string cmd = std::string(K480_PG_CLUSTER) + " stop " + own_state;
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "the PostgreSQL cluster did not stop";
    }
    // The URL of a database of the cluster (without a password: it is in PGPASSFILE).
    std::string url(const std::string &db) {
        return "postgresql:///" + db + "?host=" + state["socket"] + "&user=" + state["user"];
    }
    // Runs one statement in the cluster's "postgres" database. Returns "" or the error.
    std::string admin(const std::string &sql) {
        PGconn *c = PQconnectdb(url("postgres").c_str());
        std::string error;
        if (PQstatus(c) != CONNECTION_OK) {
            error = PQerrorMessage(c);
        } else {
            PGresult *r = PQexec(c, sql.c_str());
            if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
                error = PQerrorMessage(c);
            PQclear(r);
        }
        PQfinish(c);
        return error;
    }
};
inline PgCluster *const pg_cluster =
    (PgCluster *)::testing::AddGlobalTestEnvironment(new PgCluster);

// A database for one test: engine "sqlite" or "postgresql".
struct TestDatabase {
    std::string engine, url, folder, pg_name;

    void create(const std::string &e) {
        engine = e;
        char name[] = "/tmp/k480fleetXXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        if (engine == "sqlite") {
            url = folder + "/fleet.db";
            return;
        }
        ASSERT_EQ(pg_cluster->failure, "");
        static int counter = 0;
        pg_name = "t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
        ASSERT_EQ(pg_cluster->admin("CREATE DATABASE " + pg_name), "");
        url = pg_cluster->url(pg_name);
    }
    void drop() {
        if (!pg_name.empty()) {
            EXPECT_EQ(pg_cluster->admin("DROP DATABASE " + pg_name + " WITH (FORCE)"), "");
        }
        if (!folder.empty()) {
            EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
        }
        pg_name.clear();
        folder.clear();
    }
    // A new connection.
    std::unique_ptr<Store> open(bool migrate = true) const {
        std::unique_ptr<Store> s;
        std::string error;
        StoreOptions o;
        o.migrate = migrate;
        EXPECT_EQ(open_store(url, o, s, error), STORE_OK) << error;
        return s;
    }
};

// A panel's journal: 256 slots written in turn, over the oldest once full; the creation times go
// up a second per event from 1 May 2024.
struct PanelJournal {
    std::vector<uint8_t> area = std::vector<uint8_t>(JOURNAL_SIZE, 0xFF);
    int next = 0;    // the slot the next event goes into
    int written = 0; // events written so far
    int clock = 0;   // seconds since the start

    uint32_t now_packed() const {
        int t = clock;
        return pack_time(2024, 5, 1 + t / 86400, t / 3600 % 24, t / 60 % 60, t % 60);
    }
    // Writes an event; same_second keeps the clock (two events in one second).
    void add(int code = 9, int param = 1, int recipients = 1, bool same_second = false) {
        if (!same_second) clock++;
        EventRecord e{};
        e.code = (uint8_t)code;
        e.param = (uint8_t)param;
        e.recipients = (uint8_t)recipients;
        e.partition = 1;
        e.source = (uint16_t)(1 + written % 6);
        e.created = now_packed();
        event_to_bytes(e, slot(next));
        next = (next + 1) % JOURNAL_RECORDS;
        written++;
    }
    void add_many(int n) {
        for (int i = 0; i < n; i++)
            add(9 + i % 20, i % 7);
    }
    uint8_t *slot(int s) { return area.data() + (size_t)s * EVENT_SIZE; }
    // The panel delivers the event of a slot (direction 1).
    void deliver(int s) {
        EventRecord e = event_from_bytes(slot(s));
        e.delivery = (e.created & 0x3FFFFF) | 1u << 24;
        event_to_bytes(e, slot(s));
    }
    // The journal erased (as by an erase of the panel's memory).
    void clear() {
        std::fill(area.begin(), area.end(), 0xFF);
        next = 0;
    }
    JournalRead read(int64_t panel_id, int64_t at) const {
        JournalRead r;
        r.panel_id = panel_id;
        r.read_at = at;
        r.area = area;
        return r;
    }
};

} // namespace fleet_test
