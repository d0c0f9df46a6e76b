// Reading a full event journal (256 records) and the waiting records of five full queues
// from the panel simulator (k480sim --journal full) at 115200 baud over a pseudo-terminal, in
// the pieces of 160 bytes the journal reader uses; and the whole journal command with its
// report; at invite intervals of 0, 10 and 50 ms. Beside the measured time each run reports
// its exchanges, the wire time of every byte on the line and the floor (bench/sim_bench.h),
// and the ratio of the time to the floor.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/sim_bench.h"
#include "journal/journal.h"
#include "model/config.h"
#include "platform/clock.h"
#include "protocol/blocks.h"

namespace {

// The report goes into a scratch folder, removed at the end.
struct JournalBench : SimBench {
    std::string old_dir, dir;
    explicit JournalBench(int invite) : SimBench(invite, {"--journal", "full"}, true) {
        char cwd[4096], pattern[] = "/tmp/k480jbenchXXXXXX";
        old_dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
        if (mkdtemp(pattern) && chdir(pattern) == 0) dir = pattern;
    }
    ~JournalBench() {
        if (!dir.empty() && chdir(old_dir.c_str()) == 0) {
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0) fprintf(stderr, "%s failed\n", cmd.c_str());
        }
    }
};

std::unique_ptr<JournalBench> slot;
JournalBench &bench(int invite_ms) {
    return bench_for_invite(slot, invite_ms);
}

// Queue header, the journal area and every queue ring.
int read_everything(size_t &bytes) {
    uint8_t head[QUEUE_HEADER_SIZE];
    QueueHeader header;
    bytes = 0;
    if (read_store(head, QUEUE_HEADER_ADDR) != 0 || parse_queue_header(head, header) != 0) return 1;
    bytes += QUEUE_HEADER_SIZE;
    std::vector<uint8_t> area(JOURNAL_SIZE);
    if (read_journal_area(area) != 0) return 1;
    bytes += JOURNAL_SIZE;
    for (const QueueInfo &q : header.queue) {
        std::string why;
        if (q.waiting == 0 || check_queue(q, why) != 0) continue;
        std::vector<uint8_t> ring((size_t)q.capacity * EVENT_SIZE);
        if (read_store(ring, (uint16_t)(QUEUE_AREA_ADDR + q.offset)) != 0) return 1;
        bytes += ring.size();
    }
    return 0;
}

void BM_FullJournalAndQueues(benchmark::State &state) {
    JournalBench &b = bench((int)state.range(0));
    if (!b.ready) return state.SkipWithError(b.error.c_str());
    size_t bytes = 0;
    b.counter.reset();
    int64_t start = mono_ms();
    for (auto _ : state)
        if (read_everything(bytes) != 0) return state.SkipWithError("a read failed");
    sim_report(state, b.counter, b.invite_ms, (double)(mono_ms() - start));
    state.counters["payload"] = (double)bytes;
}

int no_browser(const std::string &) {
    return 0;
}

// The whole command: general settings, identity, queue header, serial number, the journal
// and the queues, and the report written.
void BM_JournalCommand(benchmark::State &state) {
    JournalBench &b = bench((int)state.range(0));
    if (!b.ready) return state.SkipWithError(b.error.c_str());
    if (clearVars() != 0) return state.SkipWithError("clearVars failed");
    config_state = 1;
    general_settings.id = 0x0480;
    general_settings.flags_c |= FC_HEX_ID;
    loop_table[1].type = 0;
    loop_table[1].id = 1;
    loop_table[1].partition = 1;
    journal_browser = no_browser;
    b.counter.reset();
    int64_t start = mono_ms();
    for (auto _ : state)
        journal_command(0);
    sim_report(state, b.counter, b.invite_ms, (double)(mono_ms() - start));
    if (access(report_file_name(0x0480, true).c_str(), R_OK) != 0)
        state.SkipWithError("no report written");
}

} // namespace

BENCHMARK(BM_FullJournalAndQueues)
    ->SIM_INVITE_ARGS->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_JournalCommand)
    ->SIM_INVITE_ARGS->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    slot.reset();
    return 0;
}
