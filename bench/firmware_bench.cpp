// The firmware upload through the panel simulator's loader at the loader's own speed (19200
// baud) over a pseudo-terminal: the time of the XMODEM transfer of an image (its blocks and
// the closing EOT, each waiting for the loader's ACK) beside the wire time of its blocks
// (132 bytes each, 10 bits a byte at 19200) and the ratio of the two: the cost of the turn
// of every block. The loader answers a block once it could have crossed the wire, so the
// pseudo-terminal's own speed does not count. Each run starts with the panel waiting in its loader
// and ends when the loader has acknowledged the end; the panel then restarts and is sent back to
// its loader.
#include <benchmark/benchmark.h>

#include <string>
#include <time.h>
#include <vector>

#include "bench/sim_bench.h"
#include "firmware/terminal.h"
#include "firmware/xmodem.h"
#include "sim/loader.h"

namespace {

// One upload of image through t: 'Y' to the loader, its NAK, the blocks. Returns the seconds
// of the transfer, or -1 when it failed (error says why).
double upload(ByteTransport &t, const std::vector<uint8_t> &image, std::string &error) {
    const XmodemTimes times; // the program's own waits
    t.purge();
    const uint8_t yes[] = {'\r', 'Y'};
    t.write(yes, -1);
    if (xmodem_wait_start(t, times) != XMODEM_OK)
        return error = "the loader did not ask for the file", -1;
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int rc = xmodem_send_blocks(t, image, times);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (rc != XMODEM_OK) return error = "the upload failed: " + std::to_string(rc), -1;
    return (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
}

void BM_FirmwareUpload(benchmark::State &state) {
    SimBench b(10, {"--in-loader", "--loader-nak-ms", "100"}, false);
    if (!b.ready) return state.SkipWithError(b.error.c_str());
    if (open_link_port(LOADER_BAUD, 0) != 0)
        return state.SkipWithError("the port did not open at 19200");
    link_port.set_read_mode(1);
    std::vector<uint8_t> image = sim_firmware_image((size_t)state.range(0));
    size_t blocks = xmodem_block_count(image.size());
    double elapsed_ms = 0;
    for (auto _ : state) {
        std::string error;
        double s = upload(b.counter, image, error);
        if (s < 0) return state.SkipWithError(error.c_str());
        state.SetIterationTime(s);
        elapsed_ms += s * 1000.0;
        // The panel checks the image, restarts, and is sent back to its loader.
        if (sim_wait_line(b.sim, "k480sim restart", 10000).empty())
            return state.SkipWithError("the panel did not restart after the upload");
        if (sim_command(b.sim, "loader") != "k480sim ok loader")
            return state.SkipWithError("the panel did not go back to its loader");
    }
    // The wire time of the blocks at the loader's speed, and the measured time against it.
    double runs = state.iterations() ? (double)state.iterations() : 1.0;
    double wire_ms = (double)(blocks * XMODEM_BLOCK) * 10.0 * 1000.0 / LOADER_BAUD;
    state.counters["blocks"] = (double)blocks;
    state.counters["wire_ms"] = wire_ms;
    state.counters["ratio"] = elapsed_ms / runs / wire_ms;
    state.SetBytesProcessed((int64_t)((double)image.size() * runs));
}
BENCHMARK(BM_FirmwareUpload)
    ->Arg(16 * 1024)
    ->Arg(64 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

} // namespace

BENCHMARK_MAIN();
