// The fleet of simulated panels (sim/fleet.h) in-process against small servers on 127.0.0.1:
// the calls on their schedule with each panel's own device number, password and serial
// number, the choice of a server by device number and the failover, the faulty share, the
// counts; the live journal's ring (sim/journal_sim.h) on its own; the fleet's options.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/fleet.h"
#include "sim/journal_sim.h"
#include "sim/sim_fixture.h"
#include "sim/sim_options.h"
#include "sim/sim_thread.h"
#include "test_line.h"

namespace {

FleetConfig fleet_config(const std::vector<std::string> &servers, int panels, int poll_ms) {
    FleetConfig c;
    c.servers = servers;
    c.panels = panels;
    c.poll_ms = poll_ms;
    c.idle_ms = 3000;
    c.connect_timeout_ms = 500;
    return c;
}

// Serves the panels that connect to the listeners, one connection at a time, with talk (the
// listener's index and the connection), until done() or ms have passed.
void serve(const std::vector<TestListener *> &listeners, int ms,
           const std::function<void(size_t, TestLine &)> &talk, const std::function<bool()> &done) {
    long deadline = TestLine::now_ms() + ms;
    while (!done() && TestLine::now_ms() < deadline) {
        std::vector<struct pollfd> fds;
        for (TestListener *l : listeners)
            fds.push_back({l->fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), (int)std::max(1L, deadline - TestLine::now_ms())) <= 0)
            continue;
        for (size_t k = 0; k < fds.size(); k++) {
            if (!(fds[k].revents & POLLIN)) continue;
            TestLine line;
            line.fd = listeners[k]->take();
            if (line.fd >= 0) talk(k, line);
        }
    }
}

// Asks the identity. Returns the device number, or -1 (line.raw keeps what came).
int identify(TestLine &line, int ms = 1000) {
    Frame r;
    if (!line.send(CMD_IDENTITY) || line.receive(r, ms, 0, nullptr, false) != FRAME_GOOD ||
        r.code != CMD_IDENTITY || r.payload.size() < 3)
        return -1;
    return r.payload[0] | r.payload[1] << 8;
}

// One request and its reply: the reply's payload, or nullopt when none came.
std::optional<Bytes> ask(TestLine &line, uint8_t code, const Bytes &data, int ms = 1000) {
    Frame r;
    if (!line.send(code, data) || line.receive(r, ms, 0, nullptr, false) != FRAME_GOOD ||
        r.code != code)
        return std::nullopt;
    return r.payload;
}

// The counts of every panel by device number (the "counts" command).
std::map<unsigned, FleetCounts> counts_of(SimThread &sim, int panels) {
    std::map<unsigned, FleetCounts> out;
    EXPECT_EQ(sim.command("counts"), "k480sim ok counts " + std::to_string(panels));
    for (int i = 0; i < panels; i++) {
        FleetCounts c;
        std::string line = sim.wait_line("k480sim counts ", 1000);
        EXPECT_TRUE(fleet_parse_counts(line, c)) << line;
        out[c.devnum] = c;
    }
    EXPECT_FALSE(sim.wait_line("k480sim fleet panels=" + std::to_string(panels), 1000).empty());
    return out;
}

bool ean13(const std::string &s) {
    if (s.size() != 13 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    int sum = 0;
    for (int i = 0; i < 12; i++)
        sum += (s[(size_t)i] - '0') * (i % 2 ? 3 : 1);
    return (10 - sum % 10) % 10 == s[12] - '0';
}

TEST(Fleet, PanelsCallInTurnWithTheirOwnNumbersPasswordsAndSerials) {
    TestListener server(16);
    FleetConfig config = fleet_config({server.target()}, 4, 400);
    config.devnum_base = 100;
    config.passwords = {"1111", "2222", "3333"}; // the last one serves the panels after it
    config.journal_rate = 600;
    SimThread sim;
    std::string error;
    ASSERT_EQ(sim.start(config, error), 0) << error;
    EXPECT_NE(sim.ready().find(" panels=4 devnum=100-103 faulty=0 pid="), std::string::npos)
        << sim.ready();
    std::vector<int> order;
    std::map<int, std::set<std::string>> serials;
    std::map<int, int> logged_in;
    uint32_t newest = 0;
    serve(
        {&server}, 10000,
        [&](size_t, TestLine &line) {
            int devnum = identify(line);
            order.push_back(devnum);
            const char *password = devnum == 100 ? "1111" : devnum == 101 ? "2222" : "3333";
            std::optional<Bytes> ok = ask(line, CMD_PASSWORD, password_of(password));
            if (ok && ok->size() == 1 && (*ok)[0] == 1) logged_in[devnum]++;
            if (std::optional<Bytes> serial = ask(line, CMD_READ_MEMORY, read_request(0x7FA0, 13)))
                serials[devnum].insert(std::string(serial->begin(), serial->end()));
            // The journal's first record: an event of today's date by the panel's clock.
            if (std::optional<Bytes> r = ask(line, CMD_READ_MEMORY, read_request(0x6A40, 16));
                r && r->size() == 16) {
                size_t at = (*r)[0] == 255 ? 12 : 8; // a call record has its time at 0x0C
                uint32_t t = (*r)[at] | (*r)[at + 1] << 8 | (*r)[at + 2] << 16 |
                             (uint32_t)(*r)[at + 3] << 24;
                if (t != 0xFFFFFFFF) newest = std::max(newest, t);
            }
        },
        [&] { return order.size() >= 8; });
    ASSERT_EQ(order.size(), 8u);
    // The calls are spread over the interval in the panels' order, and keep to it.
    EXPECT_EQ(order, (std::vector<int>{100, 101, 102, 103, 100, 101, 102, 103}));
    std::set<std::string> all;
    for (int devnum = 100; devnum <= 103; devnum++) {
        EXPECT_EQ(logged_in[devnum], 2) << devnum;
        ASSERT_EQ(serials[devnum].size(), 1u) << devnum;
        std::string serial = *serials[devnum].begin();
        EXPECT_TRUE(ean13(serial)) << serial;
        all.insert(serial);
    }
    EXPECT_EQ(*serials[100].begin(), "1234567890128"); // the first panel has the base number
    EXPECT_EQ(all.size(), 4u);
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    EXPECT_EQ(newest >> 26 & 31, (uint32_t)(tm.tm_year + 1900 - 2012));
    EXPECT_EQ(newest >> 17 & 31, (uint32_t)tm.tm_mday);

    // Quiet by default: no line per connection.
    EXPECT_EQ(sim.wait_line("k480sim panel ", 0), "");
    std::map<unsigned, FleetCounts> counts = counts_of(sim, 4);
    ASSERT_EQ(counts.size(), 4u);
    for (auto &[devnum, c] : counts) {
        SCOPED_TRACE(devnum);
        EXPECT_EQ(c.fault, "none");
        EXPECT_GE(c.connected, 2);
        EXPECT_EQ(c.calls, c.connected + c.failed);
        EXPECT_GE(c.passwords, 2);
        EXPECT_GE(c.requests, 8);
        EXPECT_GT(c.events, 0);
        EXPECT_EQ(c.bank, 0);
        EXPECT_EQ(c.server, server.target());
    }
    // A panel's own control commands.
    std::string hex;
    for (char ch : *serials[101].begin()) {
        char two[3];
        snprintf(two, sizeof two, "%02X", (unsigned char)ch);
        hex += two;
    }
    EXPECT_EQ(sim.command("panel 101 peek 7FA0 13"), "k480sim ok " + hex);
    EXPECT_EQ(sim.command("panel 101 writes"), "k480sim ok 0 password accepted");
    EXPECT_EQ(sim.command("panel 104 peek 0000 4"), "k480sim error bad panel \"104 peek 0000 4\"");
    EXPECT_EQ(sim.command("panel 100 dance"), "k480sim error unknown command \"dance\"");
    EXPECT_EQ(sim.command("dance"), "k480sim error unknown command \"dance\"");
    // At the end every panel's counts, then the totals.
    EXPECT_EQ(sim.stop(), 0);
    for (int devnum = 100; devnum <= 103; devnum++) {
        FleetCounts c;
        EXPECT_TRUE(fleet_parse_counts(
            sim.wait_line("k480sim counts " + std::to_string(devnum) + " ", 1000), c))
            << devnum;
        EXPECT_GE(c.events, counts[(unsigned)devnum].events);
    }
    EXPECT_FALSE(sim.wait_line("k480sim fleet panels=4 calls=", 1000).empty());
}

TEST(Fleet, EachPanelCallsItsServerAndFailsOverWhenItIsDown) {
    auto a = std::make_unique<TestListener>(16);
    TestListener b(16);
    // Devices 10 and 12 call the first server, 11 and 13 the second.
    FleetConfig config = fleet_config({a->target(), b.target()}, 4, 300);
    config.devnum_base = 10;
    config.verbose = true;
    SimThread sim;
    std::string error;
    ASSERT_EQ(sim.start(config, error), 0) << error;
    std::map<size_t, std::multiset<int>> heard;
    auto talk = [&](size_t server, TestLine &line) { heard[server].insert(identify(line)); };
    serve({a.get(), &b}, 5000, talk, [&] { return heard[0].size() + heard[1].size() >= 4; });
    EXPECT_EQ(heard[0], (std::multiset<int>{10, 12}));
    EXPECT_EQ(heard[1], (std::multiset<int>{11, 13}));
    EXPECT_FALSE(sim.wait_line("k480sim panel 10 connected " + a->target(), 1000).empty());

    // The first server goes: its panels are refused there and call the second one.
    a.reset();
    heard.clear();
    serve({&b}, 5000, talk, [&] { return heard[0].count(10) && heard[0].count(12); });
    EXPECT_TRUE(heard[0].count(10) && heard[0].count(12));
    EXPECT_FALSE(sim.wait_line("k480sim panel 12 refused ", 1000).empty());
    std::map<unsigned, FleetCounts> counts = counts_of(sim, 4);
    for (unsigned devnum : {10u, 12u}) {
        EXPECT_GE(counts[devnum].failovers, 1) << devnum;
        EXPECT_EQ(counts[devnum].failed, 0) << devnum;
    }
    EXPECT_EQ(counts[11].failovers, 0);

    // Both gone: the calls fail, and are counted so.
    const int64_t failed_before = counts[11].failed;
    close(b.fd);
    b.fd = -1;
    ASSERT_FALSE(sim.wait_line("k480sim panel 11 refused " + b.target(), 2000).empty());
    ASSERT_FALSE(sim.wait_line("k480sim panel 11 refused ", 2000).empty());
    counts = counts_of(sim, 4);
    EXPECT_GT(counts[11].failed, failed_before);
    EXPECT_EQ(counts[11].calls, counts[11].connected + counts[11].failed);
}

TEST(Fleet, TheFaultyShareIsChosenBySeedAndMisbehaves) {
    TestListener server(16);
    FleetConfig config = fleet_config({server.target()}, 9, 300);
    config.faulty_percent = 34; // 3 of 9
    config.seed = 7;
    SimThread sim;
    std::string error;
    ASSERT_EQ(sim.start(config, error), 0) << error;
    EXPECT_NE(sim.ready().find(" faulty=3 "), std::string::npos) << sim.ready();
    std::map<unsigned, FleetCounts> before = counts_of(sim, 9);
    std::map<std::string, unsigned> which;
    for (auto &[devnum, c] : before)
        if (c.fault != "none") which[c.fault] = devnum;
    ASSERT_EQ(which.size(), 3u);
    ASSERT_TRUE(which.count("cut") && which.count("silence") && which.count("stranger"));
    // The same seed chooses the same panels.
    SimFleet again;
    ASSERT_EQ(fleet_open(again, config, error), 0) << error;
    for (const FleetCounts &c : fleet_counts(again))
        EXPECT_EQ(c.fault, before[c.devnum].fault) << c.devnum;

    // A conversation: identity, password, twelve pieces of the journal. What each panel gave:
    // its device number (or -1), then "done", "cut" or what came instead of a frame.
    std::map<int, std::vector<std::string>> seen;
    std::string stranger_said;
    int calls = 0;
    serve(
        {&server}, 15000,
        [&](size_t, TestLine &line) {
            calls++;
            int devnum = identify(line, 400);
            if (devnum < 0) {
                if (!line.raw.empty())
                    stranger_said = std::string(line.raw.begin(), line.raw.end());
                seen[-1].push_back(line.raw.empty() ? "silent" : "text");
                return;
            }
            std::string how = ask(line, CMD_PASSWORD, password_of("70968")) ? "done" : "cut";
            for (int k = 0; k < 12 && how == "done"; k++)
                if (!ask(line, CMD_READ_MEMORY, read_request((uint16_t)(0x6A40 + 160 * k), 160)))
                    how = "cut";
            seen[devnum].push_back(how);
        },
        [&] {
            for (int devnum = 1; devnum <= 9; devnum++)
                if ((unsigned)devnum != which["silence"] && (unsigned)devnum != which["stranger"] &&
                    seen[devnum].size() < 2)
                    return false;
            return seen[-1].size() >= 4;
        });
    for (int devnum = 1; devnum <= 9; devnum++) {
        SCOPED_TRACE(devnum);
        if ((unsigned)devnum == which["silence"] || (unsigned)devnum == which["stranger"]) {
            EXPECT_TRUE(seen[devnum].empty());
        } else if ((unsigned)devnum == which["cut"]) {
            // Cut in the middle of the job on its first call, whole on its second.
            ASSERT_GE(seen[devnum].size(), 2u);
            EXPECT_EQ(seen[devnum][0], "cut");
            EXPECT_EQ(seen[devnum][1], "done");
        } else {
            EXPECT_EQ(seen[devnum], (std::vector<std::string>{"done", "done"}));
        }
    }
    EXPECT_EQ(stranger_said.rfind("K480 hello, who is there?\r\n", 0), 0u) << stranger_said;
    std::multiset<std::string> unnamed(seen[-1].begin(), seen[-1].end());
    EXPECT_GE(unnamed.count("silent"), 1u);
    EXPECT_GE(unnamed.count("text"), 1u);
    std::map<unsigned, FleetCounts> counts = counts_of(sim, 9);
    EXPECT_GE(counts[which["cut"]].cuts, 1);
    EXPECT_EQ(counts[which["stranger"]].passwords, 0); // nothing of the panel's given away
    EXPECT_GE(counts[which["stranger"]].requests, 2);
    EXPECT_GE(counts[which["silence"]].requests, 2);
}

TEST(Fleet, FaultRulesApplyToEachPanelWithItsOwnCounters) {
    TestListener server(16);
    FleetConfig config = fleet_config({server.target()}, 2, 300);
    FaultRule delay, drop;
    std::string error;
    ASSERT_EQ(fault_parse("delay,cmd=38,ms=300", delay, error), 0);
    ASSERT_EQ(fault_parse("drop,cmd=02,count=1", drop, error), 0);
    config.base.faults = {delay, drop}; // without a share: every panel
    SimThread sim;
    ASSERT_EQ(sim.start(config, error), 0) << error;
    EXPECT_NE(sim.ready().find(" faulty=2 "), std::string::npos) << sim.ready();
    std::map<int, std::vector<std::string>> seen;
    serve(
        {&server}, 10000,
        [&](size_t, TestLine &line) {
            long asked = TestLine::now_ms();
            int devnum = identify(line, 2000);
            std::string how = TestLine::now_ms() - asked >= 300 ? "late " : "early ";
            ask(line, CMD_PASSWORD, password_of("70968"));
            how += ask(line, CMD_READ_MEMORY, read_request(0x7FA0, 13)) ? "read" : "dropped";
            seen[devnum].push_back(how);
        },
        [&] { return seen[1].size() >= 2 && seen[2].size() >= 2; });
    // Each panel drops its own first read only; every identity comes late.
    for (int devnum : {1, 2}) {
        ASSERT_GE(seen[devnum].size(), 2u) << devnum;
        EXPECT_EQ(seen[devnum][0], "late dropped") << devnum;
        EXPECT_EQ(seen[devnum][1], "late read") << devnum;
    }
    std::map<unsigned, FleetCounts> counts = counts_of(sim, 2);
    EXPECT_EQ(counts[1].fault, "rules");
    EXPECT_EQ(counts[1].cuts, 1);
    EXPECT_EQ(counts[2].cuts, 1);
}

TEST(Fleet, TheProgramSaysEveryPanelsCountsWhenStopped) {
    TestListener server(16);
    SimFixture sim;
    std::string error;
    ASSERT_EQ(sim.start({"--connect", server.target(), "--panels", "3", "--devnum-base", "7",
                         "--poll-s", "0.2"},
                        error),
              0)
        << error;
    EXPECT_EQ(sim_field(sim.process.ready, "panels"), "3");
    EXPECT_EQ(sim_field(sim.process.ready, "devnum"), "7-9");
    std::set<int> heard;
    serve(
        {&server}, 5000, [&](size_t, TestLine &line) { heard.insert(identify(line)); },
        [&] { return heard.size() == 3; });
    EXPECT_EQ(heard, (std::set<int>{7, 8, 9}));
    EXPECT_EQ(sim_stop(sim.process), 0);
    const std::string &said = sim.process.buffer;
    for (const char *devnum : {"7", "8", "9"}) {
        size_t at = said.find(std::string("k480sim counts ") + devnum + " ");
        ASSERT_NE(at, std::string::npos) << said;
        FleetCounts c;
        EXPECT_TRUE(fleet_parse_counts(said.substr(at, said.find('\n', at) - at), c));
        EXPECT_GE(c.connected, 1);
    }
    EXPECT_NE(said.find("k480sim fleet panels=3 "), std::string::npos) << said;
}

// ---- The live journal ---------------------------------------------------------------------

uint32_t word_at(const Panel &p, size_t at) {
    const uint8_t *b = p.store.data() + at;
    return (uint32_t)b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24;
}

uint32_t created_at(const Panel &p, int slot) {
    size_t at = SIM_JOURNAL + (size_t)slot * SIM_RECORD;
    // A call record (code 255) has its time at 0x0C.
    return word_at(p, at + (p.store[at] == 255 ? 12 : 8)) & 0x7FFFFFFF;
}

// Waiting count of recipient r (1..5) in the queue header.
int waiting(const Panel &p, int r) {
    return p.store[SIM_QUEUE_HEADER + 4 * (r - 1)] | p.store[SIM_QUEUE_HEADER + 4 * (r - 1) + 1]
                                                         << 8;
}

TEST(SimJournalLive, GrowsInTheRingAndCountsWhatWasWrittenOverUnread) {
    Panel panel;
    panel_init(panel, PanelSettings{});
    SimJournalLive live;
    const int64_t start = 1000000000, second = 1000000, clock = 1796083200ll * second;
    sim_journal_live_start(panel, live, true, 600, 5, start); // ten events a second
    EXPECT_EQ(memcmp(panel.store.data() + SIM_QUEUE_HEADER + 0x38, "QUESPNEW", 8), 0);
    EXPECT_EQ(live.next_slot, 0);

    sim_journal_live_advance(panel, live, start + 10 * second, clock);
    EXPECT_EQ(live.made, 100);
    EXPECT_EQ(live.next_slot, 100);
    EXPECT_EQ(word_at(panel, SIM_JOURNAL + 100 * SIM_RECORD + 8), 0xFFFFFFFFu); // the end
    EXPECT_EQ(sim_journal_next_slot(panel), 100);
    for (int slot = 1; slot < 100; slot++)
        EXPECT_LE(created_at(panel, slot - 1), created_at(panel, slot)) << slot;
    // The last events wait for their delivery, with copies in the queues of their recipients.
    int in_sending[2] = {0, 0};
    for (int slot = 0; slot < 100; slot++) {
        const uint8_t *r = panel.store.data() + SIM_JOURNAL + slot * SIM_RECORD;
        if (r[0] != 255 && word_at(panel, SIM_JOURNAL + slot * SIM_RECORD + 12) == 0)
            for (int k = 0; k < 2; k++)
                in_sending[k] += (r[3] >> k) & 1;
    }
    EXPECT_GT(in_sending[0], 0);
    EXPECT_EQ(waiting(panel, 1), std::min(in_sending[0], 32));
    EXPECT_EQ(waiting(panel, 2), std::min(in_sending[1], 32));

    // Past the end of the ring: the oldest records are written over.
    sim_journal_live_advance(panel, live, start + 30 * second, clock);
    EXPECT_EQ(live.made, 300);
    EXPECT_EQ(live.next_slot, 300 % SIM_JOURNAL_RECORDS);
    EXPECT_EQ(live.overwritten, 300 - SIM_JOURNAL_RECORDS);
    EXPECT_EQ(sim_journal_next_slot(panel), live.next_slot); // where a reader finds the newest
    for (int k = 1; k < SIM_JOURNAL_RECORDS; k++) {
        int slot = (live.next_slot + k) % SIM_JOURNAL_RECORDS;
        int before = (slot + SIM_JOURNAL_RECORDS - 1) % SIM_JOURNAL_RECORDS;
        EXPECT_LE(created_at(panel, before), created_at(panel, slot)) << slot;
    }
    // Two minutes later everything was delivered (or given up) and the queues are empty.
    live.interval_us = 0;
    live.next_us = -1;
    sim_journal_live_advance(panel, live, start + 200 * second, clock);
    EXPECT_TRUE(live.pending.empty());
    for (int slot = 0; slot < SIM_JOURNAL_RECORDS; slot++) {
        const uint8_t *r = panel.store.data() + SIM_JOURNAL + slot * SIM_RECORD;
        if (r[0] != 255 && r[3] != 0) {
            EXPECT_NE(word_at(panel, SIM_JOURNAL + slot * SIM_RECORD + 12), 0u) << slot;
        }
    }
    EXPECT_EQ(waiting(panel, 1), 0);
    EXPECT_EQ(waiting(panel, 2), 0);

    // Records that were read are not lost when written over; a piece read covers whole records.
    for (unsigned at = SIM_JOURNAL; at < SIM_JOURNAL + 4096; at += 160)
        sim_journal_live_read(live, at, std::min(160u, SIM_JOURNAL + 4096 - at));
    int64_t lost = live.overwritten;
    live.interval_us = second / 10;
    live.next_us = start + 200 * second + second / 20;
    sim_journal_live_advance(panel, live, start + 210 * second, clock);
    EXPECT_EQ(live.made, 400);
    EXPECT_EQ(live.overwritten, lost);
    sim_journal_live_advance(panel, live, start + 240 * second, clock);
    // Of the 400 records since the read, the first 256 went over records that had been read.
    EXPECT_EQ(live.overwritten, lost + (700 - 300 - SIM_JOURNAL_RECORDS));
}

TEST(SimJournalLive, GoesOnAfterAJournalLaidBefore) {
    struct Case {
        const char *kind;
        int next; // the slot after the newest record
    } cases[] = {{"sample", 100}, {"short", 41}, {"full", 0}, {"empty", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        Panel panel;
        panel_init(panel, PanelSettings{});
        std::string error;
        ASSERT_EQ(sim_journal_install(panel, c.kind, error), 0) << error;
        SimJournalLive live;
        sim_journal_live_start(panel, live, false, 60, 1, 0);
        EXPECT_EQ(live.next_slot, c.next);
        sim_journal_live_advance(panel, live, 3 * 1000000, 1796083200ll * 1000000);
        EXPECT_EQ(live.made, 3);
        EXPECT_EQ(live.next_slot, c.next + 3);
        EXPECT_EQ(live.overwritten, 0); // what was there before does not count
    }
}

TEST(Options, FleetCommandLine) {
    auto parse = [](std::vector<const char *> argv, SimArgs &args, std::string &message) {
        argv.insert(argv.begin(), "k480sim");
        return sim_parse_args((int)argv.size(), argv.data(), args, message);
    };
    char path[] = "/tmp/k480sim_passwords_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "1111\n2222\r\n", 11), 11);
    close(fd);
    SimArgs a;
    std::string m;
    ASSERT_EQ(parse({"--connect", "127.0.0.1:5000", "--connect", "127.0.0.1:5001", "--panels",
                     "1000", "--devnum-base", "2000", "--poll-s", "0.5", "--journal-rate", "2.5",
                     "--faulty", "10", "--seed", "42", "--password-file", path, "--verbose"},
                    a, m),
              0)
        << m;
    unlink(path);
    EXPECT_EQ(a.fleet.panels, 1000);
    EXPECT_EQ(a.fleet.servers, (std::vector<std::string>{"127.0.0.1:5000", "127.0.0.1:5001"}));
    EXPECT_EQ(a.fleet.devnum_base, 2000u);
    EXPECT_EQ(a.fleet.poll_ms, 500);
    EXPECT_EQ(a.fleet.journal_rate, 2.5);
    EXPECT_EQ(a.fleet.faulty_percent, 10);
    EXPECT_EQ(a.fleet.seed, 42u);
    EXPECT_EQ(a.fleet.passwords, (std::vector<std::string>{"1111", "2222"}));
    EXPECT_TRUE(a.fleet.verbose);
    EXPECT_EQ(a.fleet.base.panel.password, "1111");

    // Fault rules without a share make every panel faulty.
    SimArgs r;
    ASSERT_EQ(parse({"--connect", "127.0.0.1:5000", "--panels", "3", "--fault", "badcrc"}, r, m), 0)
        << m;
    SimFleet fleet;
    ASSERT_EQ(fleet_open(fleet, r.fleet, m), 0) << m;
    for (const FleetCounts &c : fleet_counts(fleet))
        EXPECT_EQ(c.fault, "rules");

    const std::vector<std::vector<const char *>> bad = {
        {"--panels", "3"},
        {"--devnum-base", "5", "--connect", "h:1"},
        {"--connect", "h:1", "--connect", "h:2"},
        {"--connect", "h:1", "--panels", "0"},
        {"--connect", "h:1", "--panels", "3", "--memory", "m.bin"},
        {"--connect", "h:1", "--panels", "3", "--reconnect-ms", "100"},
        {"--connect", "h:1", "--panels", "10", "--devnum-base", "65530"},
        {"--connect", "h:1", "--panels", "3", "--poll-s", "0"},
        {"--connect", "h:1", "--panels", "3", "--poll-s", "1e3"},
        {"--connect", "h:1", "--panels", "3", "--journal-rate", "-1"},
        {"--connect", "h:1", "--panels", "3", "--faulty", "101"},
    };
    for (const auto &b : bad) {
        SimArgs x;
        std::string all;
        for (const char *s : b)
            all += std::string(s) + " ";
        SCOPED_TRACE(all);
        EXPECT_EQ(parse(b, x, m), -1);
        EXPECT_FALSE(m.empty());
    }
}

} // namespace
