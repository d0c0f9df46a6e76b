// Block transfers of the whole 32 KB store through recv_part and send_multi_part against
// the panel simulator at 115200 baud over a pseudo-terminal (10 ms invites). Beside the
// measured time each run reports its exchanges, the wire time of every byte on the line and
// the floor (bench/sim_bench.h), and the ratio of the time to the floor. The simulator paces what
// it sends at the line speed; what it receives over the pseudo-terminal is not slowed down, so a
// write can take less than its wire time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/sim_bench.h"
#include "platform/clock.h"
#include "protocol/blocks.h"
#include "protocol/commands.h"

namespace {

constexpr size_t kBytes = STORE_SIZE; // 32 KB

struct ProtoBench : SimBench {
    explicit ProtoBench(int invite) : SimBench(invite, {}, true) {}
};
std::unique_ptr<ProtoBench> slot;
SimBench &bench(int invite_ms) {
    return bench_for_invite(slot, invite_ms);
}

void BM_RecvPart32K(benchmark::State &state) {
    SimBench &b = bench((int)state.range(0));
    if (!b.ready) return state.SkipWithError(b.error.c_str());
    std::vector<uint8_t> buf(kBytes);
    b.counter.reset();
    int64_t start = mono_ms();
    for (auto _ : state) {
        int rc = recv_part(CMD_READ_MEMORY, buf, kBytes, 0);
        if (rc) return state.SkipWithError("recv_part failed");
    }
    sim_report(state, b.counter, b.invite_ms, (double)(mono_ms() - start));
}

void BM_SendMultiPart32K(benchmark::State &state) {
    SimBench &b = bench((int)state.range(0));
    if (!b.ready) return state.SkipWithError(b.error.c_str());
    std::vector<uint8_t> data(kBytes);
    for (size_t i = 0; i < kBytes; i++)
        data[i] = (uint8_t)(i * 31);
    // The serial number area is written once: the panel takes only its erasure.
    std::fill(data.begin() + ADDR_SERIAL, data.begin() + ADDR_SERIAL + 13, 0xFF);
    b.counter.reset();
    int64_t start = mono_ms();
    for (auto _ : state) {
        int rc = send_multi_part(data, 0);
        if (rc) return state.SkipWithError("send_multi_part failed");
    }
    sim_report(state, b.counter, b.invite_ms, (double)(mono_ms() - start));
}

} // namespace

// The write goes first, so that the read moves the same bytes (few of them need stuffing).
BENCHMARK(BM_SendMultiPart32K)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_RecvPart32K)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    slot.reset();
    return 0;
}
