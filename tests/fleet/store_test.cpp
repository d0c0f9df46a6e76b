// The fleet's storage: every case runs on SQLite and on PostgreSQL (a real cluster, see
// fleet_fixture.h). Races run in several processes, each with its own connection, as the
// server's workers do.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sys/wait.h>

#include "fleet/secret.h"
#include "fleet/sql.h"
#include "fleet_fixture.h"
#include "platform/codepage.h"

using namespace fleet_test;

namespace {

// The store keeps UTF-8; the texts of this file are CP866.
std::string U(const char *cp866) {
    // Every text compared with what the store returns goes through this first, so expected and
    // stored values are both UTF-8.
    return cp866_to_utf8(cp866);
}

// The parameter is the engine name ("sqlite" or "postgresql"), so each test body runs once per
// engine against a database created for that run alone.
class StoreTest : public ::testing::TestWithParam<std::string> {
protected:
    TestDatabase db;
    std::unique_ptr<Store> store;

    void SetUp() override {
        // create() reports problems with ASSERT, which only returns from create itself, so SetUp
        // has to check for a fatal failure before it opens anything.
        db.create(GetParam());
        if (HasFatalFailure()) return;
        // Opens with the default migrate = true, so every test starts on a database already at
        // STORE_SCHEMA_VERSION.
        store = db.open();
        ASSERT_TRUE(store);
    }
    void TearDown() override {
        // The store's connection is closed before drop(), so the database and its folder are
        // removed with no connection of this test still open on them.
        store.reset();
        db.drop();
    }

    // Every panel is added with added = 1000; the id comes back through p.id, which add_panel
    // sets. If the add fails, the EXPECT lets the test go on with that id.
    int64_t add_panel(int devnum, const char *name = "Склад") {
        PanelRecord p;
        p.devnum = devnum;
        p.name = U(name);
        p.added = 1000;
        EXPECT_EQ(store->add_panel(p, nullptr), STORE_OK) << store->error();
        return p.id;
    }
    // Returns the id queue_job set; queued_at defaults to 1000, well before the claim times the
    // tests use.
    int64_t queue(int64_t panel, const char *kind, int64_t at = 1000) {
        JobRecord j;
        j.panel_id = panel;
        j.kind = kind;
        j.queued_at = at;
        EXPECT_EQ(store->queue_job(j), STORE_OK) << store->error();
        return j.id;
    }
    // Builds the report a worker would send for a claimed job; the fixed message lets a test check
    // that finish_job stored it on the job.
    JobOutcome outcome(const JobRecord &j, const char *worker, JobEnd end, int64_t at) {
        JobOutcome o;
        o.job_id = j.id;
        o.panel_id = j.panel_id;
        o.worker = worker;
        o.end = end;
        o.at = at;
        o.message = U("итог");
        return o;
    }
};

// Runs body in n child processes, each with its own connection; their lines (what they wrote
// into their pipe) come back. The test fails when a child fails.
std::vector<std::string> in_processes(const TestDatabase &db, int n,
                                      const std::function<std::string(Store &, int)> &body) {
    // Holds each child's pid with the read end of its pipe; no child is read until all n have been
    // forked, so they run at the same time.
    std::vector<std::pair<pid_t, int>> children;
    for (int i = 0; i < n; i++) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        // The child opens its own store instead of using the parent's, so that no two processes
        // share one connection, as with separate workers.
        if (pid == 0) {
            close(fds[0]);
            std::unique_ptr<Store> s;
            std::string error;
            int rc = open_store(db.url, StoreOptions{}, s, error) == STORE_OK ? 0 : 1;
            // If open fails, the error text is what gets written to the pipe, and the parent
            // prints it when the exit status check fails.
            std::string out = rc == 0 ? body(*s, i) : "open: " + error;
            ssize_t w = write(fds[1], out.data(), out.size());
            s.reset();
            // _exit skips exit handlers and destructors inherited from the parent test process.
            // The status is nonzero when the open failed or the write came up short.
            _exit(rc == 0 && w == (ssize_t)out.size() ? 0 : 1);
        }
        // The parent closes its own write end, so read() returns 0 once the child has exited and
        // its end closes.
        close(fds[1]);
        children.emplace_back(pid, fds[0]);
    }
    std::vector<std::string> results;
    for (auto &[pid, fd] : children) {
        std::string out;
        char buf[4096];
        // Reads until end of file (0) or an error (-1); output larger than the buffer arrives over
        // several reads.
        for (ssize_t k; (k = read(fd, buf, sizeof buf)) > 0;)
            out.append(buf, (size_t)k);
        close(fd);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        results.push_back(out);
    }
    return results;
}

TEST_P(StoreTest, SchemaIsMadeOnceAndANewerOneIsRefused) {
    // The -1 starting values make sure the calls below really set the outputs.
    int version = -1, from = -1, to = -1;
    EXPECT_EQ(store->schema_version(version), STORE_OK);
    EXPECT_EQ(version, STORE_SCHEMA_VERSION);
    // A store that has already migrated reports from == to == STORE_SCHEMA_VERSION, so migrate()
    // does nothing the second time.
    EXPECT_EQ(store->migrate(from, to), STORE_OK);
    EXPECT_EQ(from, STORE_SCHEMA_VERSION);
    EXPECT_EQ(to, STORE_SCHEMA_VERSION);
    // A database a later program made is not touched.
    std::unique_ptr<SqlConnection> raw;
    std::string error;
    // Uses the engine's own low-level connect so that meta can be changed without going through
    // Store's version check.
    StoreResult rc = db.engine == "sqlite" ? sqlite_connect(db.url, StoreOptions{}, raw, error)
                                           : pg_connect(db.url, StoreOptions{}, raw, error);
    ASSERT_EQ(rc, STORE_OK) << error;
    // Puts in a schema version above any this program knows, as a later program would leave it.
    ASSERT_EQ(raw->exec("UPDATE meta SET value = '99' WHERE name = 'schema-version'", {}, nullptr),
              SQL_OK);
    std::unique_ptr<Store> s;
    // The refusal happens at open; the check below looks for the Russian phrase that names a
    // database newer than the program.
    EXPECT_EQ(open_store(db.url, StoreOptions{}, s, error), STORE_REFUSED);
    EXPECT_NE(error.find("новее программы"), std::string::npos) << error;
}

TEST_P(StoreTest, FreshDatabasesMigrateOnceWhenOpenedTogether) {
    // A second database, because the fixture's own database was already migrated in SetUp.
    TestDatabase fresh;
    fresh.create(GetParam());
    // Four processes open the same empty database at once and so race to migrate it; each must
    // then read the current version, not an error or a partial one.
    auto lines = in_processes(fresh, 4, [](Store &s, int) {
        int v = 0;
        s.schema_version(v);
        return std::to_string(v);
    });
    for (const std::string &l : lines)
        EXPECT_EQ(l, std::to_string(STORE_SCHEMA_VERSION));
    // drop() is called by hand here, since TearDown only drops the fixture's db.
    fresh.drop();
}

TEST_P(StoreTest, PanelsAreKeptByDeviceNumber) {
    int64_t id = add_panel(12);
    PanelRecord twin;
    twin.devnum = 12;
    twin.name = "again";
    // Device numbers are unique: a second panel with number 12 gets STORE_EXISTS, whatever its
    // name.
    EXPECT_EQ(store->add_panel(twin, nullptr), STORE_EXISTS);
    add_panel(3, "Офис");
    PanelRecord p;
    ASSERT_EQ(store->find_panel(12, p), STORE_OK);
    EXPECT_EQ(p.id, id);
    EXPECT_EQ(p.name, U("Склад"));
    // A panel that has never called has last_call 0, and differences -1 (nothing compared yet),
    // not 0.
    EXPECT_EQ(p.last_call, 0);
    EXPECT_EQ(p.differences, -1);
    EXPECT_EQ(store->find_panel(99, p), STORE_NOT_FOUND);

    std::vector<uint8_t> box = {1, 2, 3, 0, 255};
    EXPECT_EQ(store->set_password(id, box), STORE_OK);
    // The last two fields become the serial, last_address and last_call that the listing shows
    // below.
    PanelIdentity who{"K480 V.4.04", "4.04", "1234567890123", "10.0.0.5", 5000};
    EXPECT_EQ(store->note_identity(id, who), STORE_OK);
    // An id that matches no panel gives NOT_FOUND, not OK.
    EXPECT_EQ(store->note_identity(id + 100, who), STORE_NOT_FOUND);
    queue(id, "read-journal");
    std::vector<PanelRecord> list;
    ASSERT_EQ(store->list_panels(list), STORE_OK);
    ASSERT_EQ(list.size(), 2u);
    // Panel 3 comes first even though it was added after panel 12, so the listing does not follow
    // the order of adding.
    EXPECT_EQ(list[0].devnum, 3);
    EXPECT_EQ(list[1].password_box, box);
    EXPECT_EQ(list[1].serial, "1234567890123");
    EXPECT_EQ(list[1].last_address, "10.0.0.5");
    EXPECT_EQ(list[1].last_call, 5000);
    // queued_jobs counts the one read-journal job queued for the panel.
    EXPECT_EQ(list[1].queued_jobs, 1);
}

TEST_P(StoreTest, RemovingAPanelTakesItsHistoryButKeepsItsCalls) {
    int64_t id = add_panel(12), other = add_panel(13);
    queue(id, "read-config");
    queue(other, "read-config");
    PanelJournal j;
    j.add_many(5);
    JournalStored st;
    // Both panels store the same five-event ring, so each has 5 events and only the removed
    // panel's count should go.
    ASSERT_EQ(store->store_journal(j.read(id, 10), st), STORE_OK);
    ASSERT_EQ(store->store_journal(j.read(other, 10), st), STORE_OK);
    CallRecord call;
    call.panel_id = id;
    call.devnum = 12;
    call.address = "10.0.0.5";
    call.started = 10;
    ASSERT_EQ(store->begin_call(call), STORE_OK);
    // Not while one of its jobs runs.
    JobRecord running;
    // Lease of 60 s from 100: the job is held until 160.
    ASSERT_EQ(store->claim_job(id, "w1", 100, 60, running), STORE_OK);
    // 120 is inside the lease, so the removal is refused while the job runs.
    EXPECT_EQ(store->remove_panel(id, 120), STORE_REFUSED);
    EXPECT_EQ(store->remove_panel(id, 200), STORE_OK) << store->error(); // the lease is over
    PanelRecord p;
    EXPECT_EQ(store->find_panel(12, p), STORE_NOT_FOUND);
    int64_t events = -1;
    // Panel id 0 counts the events of every panel.
    EXPECT_EQ(store->count_events(0, events), STORE_OK);
    EXPECT_EQ(events, 5); // the other panel's
    std::vector<JobRecord> jobs;
    EXPECT_EQ(store->list_jobs(0, true, jobs), STORE_OK);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].panel_id, other);
    std::vector<CallRecord> calls;
    EXPECT_EQ(store->list_calls(0, 10, calls), STORE_OK);
    ASSERT_EQ(calls.size(), 1u);
    // The call row is kept but loses its link to the removed panel (panel_id 0); its devnum 12
    // still says which panel it was.
    EXPECT_EQ(calls[0].panel_id, 0);
    EXPECT_EQ(calls[0].devnum, 12);
}

TEST_P(StoreTest, ConfigurationsOfRecordKeepTheirHistory) {
    ConfigRecord given;
    given.xml = U("<конфигурация>1</конфигурация>");
    given.stored_at = 100;
    PanelRecord p;
    p.devnum = 12;
    p.name = U("Склад");
    // Giving a configuration with add_panel makes it the first configuration of record, with
    // origin CONFIG_GIVEN.
    ASSERT_EQ(store->add_panel(p, &given), STORE_OK);
    ASSERT_NE(p.record_config, 0);
    ConfigRecord c;
    ASSERT_EQ(store->get_config(p.record_config, c), STORE_OK);
    EXPECT_EQ(c.xml, given.xml);
    // The stored hash is sha256_hex of the XML text exactly as given.
    EXPECT_EQ(c.hash, sha256_hex(given.xml));
    EXPECT_EQ(c.origin, CONFIG_GIVEN);

    // A checked write makes the written configuration the one of record; a read only adds to
    // the history, with its comparison.
    int64_t write = queue(p.id, "write-config");
    JobRecord j;
    ASSERT_EQ(store->claim_job(p.id, "w1", 200, 60, j), STORE_OK);
    JobOutcome o = outcome(j, "w1", JOB_END_DONE, 210);
    o.has_config = true;
    o.config.origin = CONFIG_WRITTEN;
    o.config.xml = "<written/>";
    o.config.stored_at = 210;
    // config_is_record is what moves record_config to this written configuration; the read below
    // leaves it alone.
    o.config_is_record = true;
    ASSERT_EQ(store->finish_job(o), STORE_OK) << store->error();
    queue(p.id, "read-config");
    ASSERT_EQ(store->claim_job(p.id, "w1", 300, 60, j), STORE_OK);
    o = outcome(j, "w1", JOB_END_DONE, 310);
    o.has_config = true;
    o.config.origin = CONFIG_READ;
    o.config.xml = "<read/>";
    o.config.stored_at = 310;
    o.has_drift = true;
    // record_id is stored as given (99), even though no configuration has that id.
    o.drift.record_id = 99;
    o.drift.found_at = 310;
    o.drift.lines = {{U("Шлейфы"), U("Шлейф 2: раздел 2 -> 4")},
                     {U("Ключи"), U("Ключ 1: нет -> есть")}};
    ASSERT_EQ(store->finish_job(o), STORE_OK) << store->error();

    PanelRecord after;
    ASSERT_EQ(store->find_panel(12, after), STORE_OK);
    ASSERT_EQ(store->get_config(after.record_config, c), STORE_OK);
    EXPECT_EQ(c.xml, "<written/>");
    EXPECT_EQ(c.origin, CONFIG_WRITTEN);
    // differences becomes the number of drift lines (2) from the latest comparison.
    EXPECT_EQ(after.differences, 2);
    std::vector<ConfigRecord> history;
    ASSERT_EQ(store->config_history(p.id, history), STORE_OK);
    // History is newest first: [0] the read at 310, [1] the write at 210, [2] the given one at
    // 100.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].origin, CONFIG_READ);
    EXPECT_EQ(history[2].origin, CONFIG_GIVEN);
    EXPECT_EQ(history[1].hash, sha256_hex("<written/>"));
    DriftRecord d;
    ASSERT_EQ(store->last_drift(p.id, d), STORE_OK);
    // The drift is attached to the configuration stored in the same finish_job as the drift.
    EXPECT_EQ(d.config_id, history[0].id); // the configuration read with it
    EXPECT_EQ(d.record_id, 99);
    ASSERT_EQ(d.lines.size(), 2u);
    EXPECT_EQ(d.lines[1].text, U("Ключ 1: нет -> есть"));
    JobRecord done;
    ASSERT_EQ(store->get_job(write, done), STORE_OK);
    EXPECT_EQ(done.state, "done");
    EXPECT_EQ(done.message, U("итог"));
}

TEST_P(StoreTest, JobsRunInOrderUnderLeases) {
    int64_t panel = add_panel(12);
    int64_t first = queue(panel, "write-config"), second = queue(panel, "read-config");
    JobRecord j;
    ASSERT_EQ(store->claim_job(panel, "w1", 1000, 60, j), STORE_OK);
    // Of two queued jobs the first queued is claimed first; attempts counts claims, and
    // lease_until = 1000 + 60.
    EXPECT_EQ(j.id, first);
    EXPECT_EQ(j.attempts, 1);
    EXPECT_EQ(j.lease_until, 1060);
    // While the first holds its lease the panel's later jobs wait (a second call of the panel
    // must not write out of order).
    JobRecord k;
    EXPECT_EQ(store->claim_job(panel, "w2", 1010, 60, k), STORE_NOT_FOUND);
    // A job held under a lease cannot be cancelled.
    EXPECT_EQ(store->cancel_job(first, 1010), STORE_REFUSED);
    // The third argument is the new end of the lease, not a length: a claim at 1100 still fails
    // and one at 1201 succeeds. With "1200 + 60" the claim at 1201 would fail.
    EXPECT_EQ(store->renew_lease(first, "w1", 1200), STORE_OK);
    // Only the worker holding the lease may renew it.
    EXPECT_EQ(store->renew_lease(first, "w2", 1300), STORE_REFUSED);
    EXPECT_EQ(store->claim_job(panel, "w2", 1100, 60, k), STORE_NOT_FOUND);
    // The worker died: once the lease is over the job runs again, for the next worker.
    ASSERT_EQ(store->claim_job(panel, "w2", 1201, 60, k), STORE_OK);
    EXPECT_EQ(k.id, first);
    EXPECT_EQ(k.attempts, 2);
    EXPECT_EQ(k.lease_owner, "w2");
    // The dead worker's late outcome is not taken.
    EXPECT_EQ(store->finish_job(outcome(j, "w1", JOB_END_DONE, 1210)), STORE_REFUSED);
    // A failed link puts it back in the queue; it runs first again.
    ASSERT_EQ(store->finish_job(outcome(k, "w2", JOB_END_RETRY, 1220)), STORE_OK);
    ASSERT_EQ(store->claim_job(panel, "w3", 1230, 60, k), STORE_OK);
    EXPECT_EQ(k.id, first);
    EXPECT_EQ(k.attempts, 3);
    ASSERT_EQ(store->finish_job(outcome(k, "w3", JOB_END_DONE, 1240)), STORE_OK);
    ASSERT_EQ(store->claim_job(panel, "w3", 1250, 60, k), STORE_OK);
    EXPECT_EQ(k.id, second);
    // A refused end makes the job "failed", and the panel then has no claimable job left.
    ASSERT_EQ(store->finish_job(outcome(k, "w3", JOB_END_REFUSED, 1260)), STORE_OK);
    EXPECT_EQ(store->claim_job(panel, "w3", 1270, 60, k), STORE_NOT_FOUND);
    std::vector<JobRecord> list;
    ASSERT_EQ(store->list_jobs(panel, false, list), STORE_OK);
    // Without the all flag, done jobs are left out of the listing.
    ASSERT_EQ(list.size(), 1u); // the failed one; the done one only with all
    EXPECT_EQ(list[0].state, "failed");
    EXPECT_EQ(list[0].argument, ""); // listings leave the texts out
    ASSERT_EQ(store->list_jobs(panel, true, list), STORE_OK);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].state, "done");
    EXPECT_EQ(list[0].finished_at, 1240);
    // Listed jobs carry their panel's devnum, joined in from the panel.
    EXPECT_EQ(list[0].devnum, 12);
}

TEST_P(StoreTest, AJobFailsForGoodAfterItsAttempts) {
    int64_t panel = add_panel(12);
    int64_t id = queue(panel, "read-journal");
    // Claims at 100, 200 and 300, each retried at +1; max_attempts = 3 is given with the outcome,
    // not stored with the job.
    for (int attempt = 1; attempt <= 3; attempt++) {
        JobRecord j;
        ASSERT_EQ(store->claim_job(panel, "w", 100 * attempt, 60, j), STORE_OK);
        JobOutcome o = outcome(j, "w", JOB_END_RETRY, 100 * attempt + 1);
        o.max_attempts = 3;
        ASSERT_EQ(store->finish_job(o), STORE_OK);
    }
    JobRecord j;
    ASSERT_EQ(store->get_job(id, j), STORE_OK);
    // The third RETRY reaches max_attempts, so the job ends "failed" with attempts 3 and is never
    // claimed again.
    EXPECT_EQ(j.state, "failed");
    EXPECT_EQ(j.attempts, 3);
    EXPECT_EQ(store->claim_job(panel, "w", 1000, 60, j), STORE_NOT_FOUND);
}

TEST_P(StoreTest, CancelTakesOnlyQueuedJobsNoOneHolds) {
    int64_t panel = add_panel(12);
    int64_t a = queue(panel, "set-time"), b = queue(panel, "compare");
    EXPECT_EQ(store->cancel_job(b, 100), STORE_OK);
    // A job that is already cancelled is no longer queued, so a second cancel is refused.
    EXPECT_EQ(store->cancel_job(b, 100), STORE_REFUSED);
    // a + b + 100 is larger than both ids, so it names no job.
    EXPECT_EQ(store->cancel_job(a + b + 100, 100), STORE_NOT_FOUND);
    JobRecord j;
    ASSERT_EQ(store->claim_job(panel, "w", 100, 60, j), STORE_OK);
    EXPECT_EQ(j.id, a);
    ASSERT_EQ(store->finish_job(outcome(j, "w", JOB_END_DONE, 110)), STORE_OK);
    // A finished job cannot be cancelled either.
    EXPECT_EQ(store->cancel_job(a, 120), STORE_REFUSED);
    EXPECT_EQ(store->claim_job(panel, "w", 130, 60, j), STORE_NOT_FOUND); // b was cancelled
}

// Four processes race for the single job of each of 40 panels: every job is claimed exactly
// once.
TEST_P(StoreTest, RacingClaimsTakeEachJobOnce) {
    // Panels are numbered 100 to 139, each with exactly one queued job.
    std::vector<int64_t> panels, jobs;
    for (int n = 0; n < 40; n++) {
        panels.push_back(add_panel(100 + n));
        jobs.push_back(queue(panels.back(), "read-journal"));
    }
    auto lines = in_processes(db, 4, [&](Store &s, int worker) {
        std::string out;
        for (int64_t panel : panels) {
            JobRecord j;
            // All four workers claim at the same time 1000 with a 600 s lease, so a job cannot
            // expire and be claimed twice legitimately.
            StoreResult rc = s.claim_job(panel, "w" + std::to_string(worker), 1000, 600, j);
            if (rc == STORE_OK)
                out += std::to_string(j.id) + " ";
            else if (rc != STORE_NOT_FOUND)
                out += "error:" + s.error() + " ";
        }
        return out;
    });
    std::multiset<std::string> claimed;
    for (const std::string &l : lines)
        for (size_t at = 0, end; (end = l.find(' ', at)) != std::string::npos; at = end + 1)
            claimed.insert(l.substr(at, end - at));
    // A multiset, so a job claimed twice shows up as a duplicate instead of being merged.
    std::multiset<std::string> expected;
    for (int64_t id : jobs)
        expected.insert(std::to_string(id));
    EXPECT_EQ(claimed, expected);
}

TEST_P(StoreTest, LockOutsCountFailuresOfOneAddressWithinTheWindow) {
    // Count 3 within a 600 s window locks the address for 3600 s; the steps below bear out each of
    // these numbers.
    LockoutRule rule{3, 600, 3600};
    bool locked = true;
    // Old failures fall out of the window.
    EXPECT_EQ(store->note_failure("10.0.0.9", 1000, rule, locked), STORE_OK);
    EXPECT_FALSE(locked);
    EXPECT_EQ(store->note_failure("10.0.0.9", 1500, rule, locked), STORE_OK);
    EXPECT_EQ(store->note_failure("10.0.0.9", 1700, rule, locked), STORE_OK);
    // 1700 - 1000 = 700 > 600, so only 1500 and 1700 are in the window: 2 failures.
    EXPECT_FALSE(locked); // the one at 1000 is out of the window
    EXPECT_EQ(store->note_failure("10.0.0.8", 1710, rule, locked), STORE_OK); // another address
    EXPECT_FALSE(locked);
    // Failures seen by another server of the fleet count too, and the lock-out holds there.
    std::unique_ptr<Store> second = db.open();
    ASSERT_TRUE(second);
    // 1500, 1700 and 1720 all lie within 600 s, so the third counts. The count comes from the
    // shared database, not from the first store's connection.
    EXPECT_EQ(second->note_failure("10.0.0.9", 1720, rule, locked), STORE_OK);
    EXPECT_TRUE(locked);
    int64_t until = 0;
    EXPECT_EQ(store->locked_until("10.0.0.9", 1730, until), STORE_OK);
    EXPECT_EQ(until, 1720 + 3600);
    EXPECT_EQ(store->locked_until("10.0.0.8", 1730, until), STORE_OK);
    EXPECT_EQ(until, 0);
    // At exactly 1720 + 3600 the lock is already over, so the end is not included.
    EXPECT_EQ(second->locked_until("10.0.0.9", 1720 + 3600, until), STORE_OK);
    EXPECT_EQ(until, 0); // over
    std::vector<LockoutRecord> list;
    ASSERT_EQ(store->list_lockouts(2000, list), STORE_OK);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].address, "10.0.0.9");
    // 3, not 4: the failure at 1000 is not counted.
    EXPECT_EQ(list[0].failures, 3);
    EXPECT_EQ(store->clear_lockout("10.0.0.9"), STORE_OK);
    EXPECT_EQ(store->locked_until("10.0.0.9", 2000, until), STORE_OK);
    EXPECT_EQ(until, 0);
}

// Failures from many processes at once: the count is exact, so the address is locked out at
// the rule's count, not later.
TEST_P(StoreTest, ConcurrentFailuresLockAtTheirCount) {
    // 4 processes × 2 failures = 8, which is exactly the rule's count, all at time 1000.
    LockoutRule rule{8, 600, 3600};
    auto lines = in_processes(db, 4, [&](Store &s, int) {
        std::string out;
        for (int i = 0; i < 2; i++) {
            bool locked = false;
            if (s.note_failure("192.0.2.7", 1000, rule, locked) != STORE_OK) return s.error();
            out += locked ? "L" : "-";
        }
        return out;
    });
    int locks = 0;
    for (const std::string &l : lines)
        locks += (int)std::count(l.begin(), l.end(), 'L');
    // Exactly one of the eight calls sees the count reach 8; a lost or doubled count would give 0
    // or 2.
    EXPECT_EQ(locks, 1);
    int64_t until = 0;
    EXPECT_EQ(store->locked_until("192.0.2.7", 1001, until), STORE_OK);
    // 1000 + 3600 = 4600, the lock measured from the failures' time.
    EXPECT_EQ(until, 4600);
}

TEST_P(StoreTest, CallsAreRecordedFromStartToEnd) {
    int64_t panel = add_panel(12);
    CallRecord c;
    c.address = "10.0.0.5";
    c.worker = "w1";
    c.started = 100;
    // A call begun before its panel is known has no panel_id set here.
    ASSERT_EQ(store->begin_call(c), STORE_OK);
    std::vector<CallRecord> calls;
    ASSERT_EQ(store->list_calls(0, 10, calls), STORE_OK);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].outcome, "running");
    // Until end_call, the row shows outcome "running" and devnum -1.
    EXPECT_EQ(calls[0].devnum, -1);
    c.panel_id = panel;
    c.devnum = 12;
    c.ended = 130;
    c.outcome = "done";
    c.message = U("заданий: 2");
    ASSERT_EQ(store->end_call(c), STORE_OK);
    // Filtering by the panel finds the call, because end_call recorded its panel_id.
    ASSERT_EQ(store->list_calls(panel, 10, calls), STORE_OK);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ended, 130);
    EXPECT_EQ(calls[0].message, U("заданий: 2"));
}

TEST_P(StoreTest, SettingsAndTheKeyCheck) {
    std::string v;
    EXPECT_EQ(store->get_setting("lease-s", v), STORE_NOT_FOUND);
    EXPECT_EQ(store->set_setting("lease-s", "900"), STORE_OK);
    // Setting a name a second time replaces its value; list_settings still holds only one entry.
    EXPECT_EQ(store->set_setting("lease-s", "1200"), STORE_OK);
    EXPECT_EQ(store->get_setting("lease-s", v), STORE_OK);
    EXPECT_EQ(v, "1200");
    std::vector<std::pair<std::string, std::string>> all;
    EXPECT_EQ(store->list_settings(all), STORE_OK);
    EXPECT_EQ(all.size(), 1u);

    std::vector<uint8_t> probe;
    // An empty vector only asks: nothing is stored, and with nothing stored yet it comes back
    // empty.
    EXPECT_EQ(store->claim_key_check(probe), STORE_OK);
    EXPECT_TRUE(probe.empty()); // asking stores nothing
    std::vector<uint8_t> mine = {1, 2, 3}, theirs = {9, 9};
    EXPECT_EQ(store->claim_key_check(mine), STORE_OK);
    EXPECT_EQ(mine, (std::vector<uint8_t>{1, 2, 3}));
    // Once a check is stored, later claims get the stored one back in their vector instead of
    // replacing it.
    EXPECT_EQ(store->claim_key_check(theirs), STORE_OK);
    EXPECT_EQ(theirs, (std::vector<uint8_t>{1, 2, 3})); // the first one stays
}

// ---- The journal ------------------------------------------------------------------------------

// What the panel does before a read, and what storing the read must find.
struct JournalStep {
    // Changes the panel's journal before the read; added, updated and gap are what store_journal
    // must report for that read.
    std::function<void(PanelJournal &)> panel;
    int added, updated;
    bool gap;
};
struct JournalCase {
    const char *name;
    std::vector<JournalStep> steps;
    // The panel's total stored events after all of the case's steps.
    int64_t events; // stored at the end
};

// Each case gets a new panel and journal. Counts are worked from the 256-slot ring. For example,
// 300 events leave events 45 to 300 in the ring, so a first read adds 256.
std::vector<JournalCase> journal_cases() {
    return {
        {"a short journal read twice",
         {{[](PanelJournal &j) { j.add_many(10); }, 10, 0, false},
          {[](PanelJournal &) {}, 0, 0, false}},
         10},
        {"delivered after the first read",
         {{[](PanelJournal &j) { j.add_many(5); }, 5, 0, false},
          {[](PanelJournal &j) { j.deliver(1), j.deliver(3); }, 0, 2, false}},
         5},
        {"the unconfirmed mark cleared",
         {{[](PanelJournal &j) {
               j.add_many(3);
               j.slot(1)[11] |= 0x80;
           },
           3, 0, false},
          {[](PanelJournal &j) { j.slot(1)[11] &= 0x7F; }, 0, 1, false}},
         3},
        {"a full ring, then a hundred more",
         {{[](PanelJournal &j) { j.add_many(300); }, 256, 0, false},
          {[](PanelJournal &j) { j.add_many(100); }, 100, 0, false}},
         356},
        {"255 new events: the ring keeps one known record",
         {{[](PanelJournal &j) { j.add_many(256); }, 256, 0, false},
          {[](PanelJournal &j) { j.add_many(255); }, 255, 0, false}},
         511},
        {"the ring came round between two reads",
         {{[](PanelJournal &j) { j.add_many(50); }, 50, 0, false},
          {[](PanelJournal &j) { j.add_many(300); }, 256, 0, true},
          {[](PanelJournal &j) { j.add_many(1); }, 1, 0, false}},
         307},
        {"two equal events in one second",
         {{[](PanelJournal &j) {
               j.add(9, 1);
               // Same code, parameter and creation second; add still gives them sources 1 and 2,
               // and both must be stored.
               j.add(9, 1, 1, true);
           },
           2, 0, false},
          {[](PanelJournal &) {}, 0, 0, false}},
         2},
        {"the journal cleared",
         {{[](PanelJournal &j) { j.add_many(20); }, 20, 0, false},
          {[](PanelJournal &j) {
               // clear() resets next but not clock or written, so the three new events carry later
               // times than the twenty old ones; the read reports a gap.
               j.clear();
               j.add_many(3);
           },
           3, 0, true}},
         23},
        {"call records",
         {{[](PanelJournal &j) {
               // Writes a call record into slot 0 by hand at the current clock, then two ordinary
               // events after it, so all three are new.
               EventRecord c = make_call_record(0, "+79161234567", 6, j.now_packed());
               event_to_bytes(c, j.slot(0));
               j.next = 1;
               j.add_many(2);
           },
           3, 0, false},
          {[](PanelJournal &) {}, 0, 0, false}},
         3},
    };
}

TEST_P(StoreTest, JournalReadsStoreEveryEventOnceAndTellGaps) {
    // Each case gets its own device number from 1000, so no case's panel clashes with another's.
    int devnum = 1000;
    for (const JournalCase &jc : journal_cases()) {
        SCOPED_TRACE(jc.name);
        int64_t panel = add_panel(devnum++);
        PanelJournal j;
        int gaps = 0;
        for (size_t n = 0; n < jc.steps.size(); n++) {
            SCOPED_TRACE(n);
            jc.steps[n].panel(j);
            JournalStored st;
            // Each step's read is made at a different time, 100 + step.
            ASSERT_EQ(store->store_journal(j.read(panel, 100 + (int64_t)n), st), STORE_OK)
                << store->error();
            EXPECT_EQ(st.added, jc.steps[n].added);
            EXPECT_EQ(st.updated, jc.steps[n].updated);
            EXPECT_EQ(st.gap, jc.steps[n].gap);
            // Each gap reported must match a gap row stored for the panel.
            gaps += st.gap;
        }
        int64_t count = 0;
        ASSERT_EQ(store->count_events(panel, count), STORE_OK);
        EXPECT_EQ(count, jc.events);
        std::vector<GapRow> gap_rows;
        ASSERT_EQ(store->list_gaps(panel, gap_rows), STORE_OK);
        EXPECT_EQ((int)gap_rows.size(), gaps);
        // What the database holds of the ring is what the panel holds now.
        EventFilter f;
        f.panel_id = panel;
        std::vector<EventRow> rows;
        ASSERT_EQ(store->list_events(f, rows), STORE_OK);
        int in_ring = 0;
        for (const EventRow &e : rows)
            in_ring += memcmp(j.slot(e.slot), e.record.data(), EVENT_SIZE) == 0;
        int ring = 0;
        // Counts filled slots up to the first one whose creation time is JOURNAL_END; clear()
        // fills the area with 0xFF, as does a new journal.
        while (ring < JOURNAL_RECORDS && event_from_bytes(j.slot(ring)).created != JOURNAL_END)
            ring++;
        EXPECT_EQ(in_ring, ring);
        JournalState state;
        ASSERT_EQ(store->journal_state(panel, state), STORE_OK);
        // The newest slot is the one just before next, wrapping: next 0 after 256 events gives
        // 255.
        EXPECT_EQ(state.newest_slot, (j.next + JOURNAL_RECORDS - 1) % JOURNAL_RECORDS);
    }
}

TEST_P(StoreTest, AGapIsPlacedBetweenTheLastKnownAndTheFirstNewEvent) {
    int64_t panel = add_panel(12);
    PanelJournal j;
    j.add_many(10);
    JournalStored st;
    ASSERT_EQ(store->store_journal(j.read(panel, 100), st), STORE_OK);
    // The tenth event's packed time, with its top bit cleared, is the key the gap must start
    // after.
    uint32_t last_known = j.now_packed() & 0x7FFFFFFF;
    // 410 events in all; the ring keeps 155 to 410, so events 11 to 154 (144 of them) were never
    // read.
    j.add_many(400);
    ASSERT_EQ(store->store_journal(j.read(panel, 200), st), STORE_OK);
    ASSERT_TRUE(st.gap);
    std::vector<GapRow> gaps;
    ASSERT_EQ(store->list_gaps(panel, gaps), STORE_OK);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].after_key, last_known);
    EXPECT_EQ(gaps[0].devnum, 12);
    EXPECT_EQ(gaps[0].found_at, 200);
    // The oldest event the ring still had: 144 were written over.
    PanelJournal probe;
    // Event 155 was written at clock 155 = 10 + 144 + 1, so its time is the gap's end.
    probe.clock = 10 + 144 + 1;
    EXPECT_EQ(gaps[0].before_key, probe.now_packed());
}

TEST_P(StoreTest, AnOlderReadStoredLateOnlyFillsIn) {
    int64_t panel = add_panel(12);
    PanelJournal j;
    j.add_many(10);
    // Holds 10 events, all undelivered; it is stored only after the later read.
    JournalRead early = j.read(panel, 100);
    j.deliver(0);
    j.add_many(5);
    JournalStored st;
    ASSERT_EQ(store->store_journal(j.read(panel, 200), st), STORE_OK);
    // 10 + 5 = 15 new events at the first store.
    EXPECT_EQ(st.added, 15);
    ASSERT_EQ(store->store_journal(early, st), STORE_OK);
    // The read made earlier than the one already stored is stale: it adds and updates nothing,
    // because all 10 of its events are known.
    EXPECT_TRUE(st.stale);
    EXPECT_EQ(st.added, 0);
    EXPECT_EQ(st.updated, 0);
    JournalState state;
    ASSERT_EQ(store->journal_state(panel, state), STORE_OK);
    EXPECT_EQ(state.read_at, 200);
    // The kept ring and read time come from the read at 200; the stale read replaces neither.
    EXPECT_EQ(state.ring.size(), 15 * EVENT_SIZE);
    EXPECT_EQ(state.newest_slot, 14);
    // The delivery stays as the later read saw it.
    EventFilter f;
    f.panel_id = panel;
    f.limit = 15;
    std::vector<EventRow> rows;
    ASSERT_EQ(store->list_events(f, rows), STORE_OK);
    ASSERT_EQ(rows.size(), 15u);
    // rows[0] is the event of slot 0, whose delivery the read at 200 saw; the stale read did not
    // clear it.
    EXPECT_NE(event_from_bytes(rows[0].record.data()).delivery, 0u);

    // A slow server's read that saw events the quicker one missed (the ring came round) adds
    // them.
    PanelJournal k;
    int64_t other = add_panel(13);
    k.add_many(100);
    // Holds events 1 to 100. The later read at 400 holds only 145 to 400, so events 1 to 100 exist
    // only in this read.
    JournalRead slow = k.read(other, 300);
    k.add_many(300);
    ASSERT_EQ(store->store_journal(k.read(other, 400), st), STORE_OK);
    EXPECT_EQ(st.added, 256);
    ASSERT_EQ(store->store_journal(slow, st), STORE_OK);
    EXPECT_TRUE(st.stale);
    // Stale, yet it adds the 100 events no stored read had: 256 + 100 = 356. Events 101 to 144 are
    // in no read.
    EXPECT_EQ(st.added, 100);
    int64_t count = 0;
    ASSERT_EQ(store->count_events(other, count), STORE_OK);
    EXPECT_EQ(count, 356);
}

TEST_P(StoreTest, QueuesAreKeptWithTheJournal) {
    int64_t panel = add_panel(12);
    PanelJournal j;
    j.add_many(3);
    JournalRead r = j.read(panel, 100);
    r.queues_read = true;
    // Queue 1: 2 waiting, oldest 8, capacity 10, offset 160, and 2 records copied from journal
    // slots 0 and 1; the count matches the records.
    r.queues[1] = {2, 8, 10, 160, std::vector<uint8_t>(j.slot(0), j.slot(2))};
    JournalStored st;
    ASSERT_EQ(store->store_journal(r, st), STORE_OK);
    JournalState state;
    ASSERT_EQ(store->journal_state(panel, state), STORE_OK);
    ASSERT_TRUE(state.queues_read);
    // Queues not given in the read are stored empty.
    EXPECT_EQ(state.queues[0].waiting, 0);
    EXPECT_EQ(state.queues[1].oldest, 8);
    EXPECT_EQ(state.queues[1].capacity, 10);
    EXPECT_EQ(state.queues[1].offset, 160);
    EXPECT_EQ(state.queues[1].records, r.queues[1].records);
    // A queue whose records do not match its count is refused, and nothing is stored.
    r.queues[2].waiting = 3;
    r.read_at = 200;
    EXPECT_EQ(store->store_journal(r, st), STORE_REFUSED);
    r.queues[2].waiting = 0;
    // Queue 2 is back to 0, but an area of 17 bytes is not a whole journal, so the read is refused
    // again.
    r.area.resize(17);
    EXPECT_EQ(store->store_journal(r, st), STORE_REFUSED);
}

// Two servers store overlapping reads of one panel at the same moments: every event once, no
// gap.
TEST_P(StoreTest, OverlappingReadsOfTwoServersStoreEachEventOnce) {
    int64_t panel = add_panel(12);
    std::vector<JournalRead> reads;
    PanelJournal j;
    // 6 × 40 = 240 events, under 256, so the ring never comes round and no read can miss an event.
    for (int n = 0; n < 6; n++) {
        j.add_many(40);
        // Odd steps deliver slots 30, 90 and 150, so some events change between reads.
        if (n % 2) j.deliver(n * 30);
        reads.push_back(j.read(panel, 100 + n));
    }
    auto lines = in_processes(db, 2, [&](Store &s, int worker) {
        std::string out;
        for (size_t n = 0; n < reads.size(); n++) {
            // The second server is a step behind now and then.
            size_t which = worker == 1 && n % 3 == 1 ? n - 1 : n;
            JournalStored st;
            if (s.store_journal(reads[which], st) != STORE_OK) return "error: " + s.error();
            if (st.gap) out += "gap ";
        }
        return out;
    });
    for (const std::string &l : lines)
        EXPECT_EQ(l, "");
    int64_t count = 0;
    ASSERT_EQ(store->count_events(panel, count), STORE_OK);
    EXPECT_EQ(count, 240);
    std::vector<GapRow> gaps;
    ASSERT_EQ(store->list_gaps(panel, gaps), STORE_OK);
    EXPECT_TRUE(gaps.empty());
}

TEST_P(StoreTest, EventsListInTimeOrderAcrossPanels) {
    int64_t a = add_panel(12), b = add_panel(13);
    PanelJournal ja, jb;
    // Panel 12 gets clock 1 to 3, panel 13 gets 6 to 8, and panel 12 after its jump gets 101 and
    // 102.
    jb.clock = 5; // panel 13's events fall between panel 12's
    ja.add_many(3);
    jb.add_many(3);
    ja.clock = 100;
    ja.add_many(2);
    JournalStored st;
    ASSERT_EQ(store->store_journal(ja.read(a, 100), st), STORE_OK);
    ASSERT_EQ(store->store_journal(jb.read(b, 100), st), STORE_OK);
    std::vector<EventRow> rows;
    ASSERT_EQ(store->list_events(EventFilter{}, rows), STORE_OK);
    ASSERT_EQ(rows.size(), 8u);
    std::string order;
    for (const EventRow &e : rows)
        order += std::to_string(e.devnum) + " ";
    EXPECT_EQ(order, "12 12 12 13 13 13 12 12 ");
    // Rows come back ordered by time_key across both panels, not grouped by panel.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const EventRow &x, const EventRow &y) {
        return x.time_key < y.time_key;
    }));
    EventFilter since;
    // The filter includes the row equal to since_key: rows 4 to 7 give 4.
    since.since_key = rows[4].time_key;
    ASSERT_EQ(store->list_events(since, rows), STORE_OK);
    EXPECT_EQ(rows.size(), 4u);
    std::vector<DayCount> days;
    ASSERT_EQ(store->event_days(0, 0, days), STORE_OK);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].events, 8);
    // The day key, shifted left 17 bits, unpacks to 1 May 2024, the start of the journals' clock.
    PackedTime t = unpack_time(days[0].day_key << 17);
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 5);
    EXPECT_EQ(t.day, 1);
    // Filtering by panel 13 leaves its own 3 events on that one day.
    ASSERT_EQ(store->event_days(b, 0, days), STORE_OK);
    EXPECT_EQ(days[0].events, 3);
}

// The database user's password comes from the environment or the password file; one in the URL
// is refused before anything connects, and shown nowhere.
TEST(PostgresPassword, ComesFromTheEnvironmentOrThePasswordFile) {
    ASSERT_EQ(pg_cluster->failure, "");
    std::string pgpass = pg_cluster->state["pgpass"];
    std::ifstream in(pgpass);
    std::string line;
    std::getline(in, line);
    // The password is the text after the last colon of the password file's first line.
    std::string password = line.substr(line.rfind(':') + 1);
    ASSERT_FALSE(password.empty());
    std::string url = pg_cluster->url("postgres"), home = getenv("HOME") ? getenv("HOME") : "";
    StoreOptions o;
    // migrate false, so the test never creates store tables in the cluster's "postgres" database.
    o.migrate = false; // the cluster's own database is left as it is
    std::unique_ptr<Store> s;
    std::string error;
    unsetenv("PGPASSFILE");
    // With PGPASSFILE unset and HOME pointing nowhere, libpq has no password source, so the open
    // fails.
    setenv("HOME", "/nonexistent", 1); // no ~/.pgpass either
    EXPECT_EQ(open_store(url, o, s, error), STORE_FAILED);
    setenv("PGPASSWORD", password.c_str(), 1);
    EXPECT_EQ(open_store(url, o, s, error), STORE_OK) << error;
    unsetenv("PGPASSWORD");
    setenv("PGPASSFILE", pgpass.c_str(), 1);
    // The environment is put back so that later tests still find the password file.
    setenv("HOME", home.c_str(), 1);
    std::string with_password = "postgresql://" + pg_cluster->state["user"] + ":" + password +
                                "@/postgres?host=" + pg_cluster->state["socket"];
    // A password in the URL is refused, and the error text must not contain that password.
    EXPECT_EQ(open_store(with_password, o, s, error), STORE_REFUSED);
    EXPECT_EQ(error.find(password), std::string::npos) << error;
    EXPECT_TRUE(store_url_has_password(with_password));
    EXPECT_FALSE(store_url_has_password(url));
}

// A connection the server dropped (as at a restart of the database) is opened again for the
// next statement; a transaction it was in is not taken up again.
TEST(PostgresConnection, IsOpenedAgainAfterTheServerDroppedIt) {
    // PostgreSQL only: it needs a server that can cut off connections.
    TestDatabase db;
    db.create("postgresql");
    std::unique_ptr<Store> s = db.open();
    ASSERT_TRUE(s);
    auto drop_connections = [&] {
        // Ends only connections to this test's database with application name 'k480fleet'. The
        // admin connection is to "postgres", so it survives.
        EXPECT_EQ(pg_cluster->admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                    "WHERE datname = '" +
                                    db.pg_name + "' AND application_name = 'k480fleet'"),
                  "");
    };
    PanelRecord p;
    p.devnum = 1;
    p.name = "a";
    drop_connections();
    // Succeeds only if the store opens a new connection after finding its old one gone.
    EXPECT_EQ(s->add_panel(p, nullptr), STORE_OK) << s->error();
    drop_connections();
    std::vector<PanelRecord> list;
    // The list holds the panel, so the add went through on the new connection.
    EXPECT_EQ(s->list_panels(list), STORE_OK) << s->error();
    EXPECT_EQ(list.size(), 1u);
    s.reset();
    db.drop();
}

// The parameter is also the test name suffix, so results read as …/sqlite and …/postgresql.
INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto &info) { return info.param; });

} // namespace
