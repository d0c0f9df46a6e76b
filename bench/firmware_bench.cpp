// The firmware upload through the panel simulator's loader at the loader's own speed (19200
// baud) over a pseudo-terminal: the time of the XMODEM transfer of an image (its blocks and
// the closing EOT, each waiting for the loader's ACK) beside the wire time of its blocks
// (132 bytes each, 10 bits a byte at 19200) and the ratio of the two: the cost of the turn
// of every block. The loader answers a block once it could have crossed the wire, so the
// pseudo-terminal's own speed does not count. Each run starts with the panel waiting in its loader and ends when the
// loader has acknowledged the end; the panel then restarts and is sent back to its loader.
#include <benchmark/benchmark.h>

#include <string>
#include <time.h>
#include <vector>

#include "bench/sim_bench.h"
#include "firmware/terminal.h"
#include "firmware/xmodem.h"
#include "sim/loader.h"

namespace {

// One upload of image: 'Y' to the loader, its NAK, the blocks. Returns the seconds of the
// transfer, or -1 when it failed (error says why).
double upload(const std::vector<uint8_t> &image, std::string &error) {
    const XmodemTimes times;  // the program's own waits
    link_port.purge();
    const uint8_t yes[] = {'\r', 'Y'};
    link_port.write(yes, -1);
    if (xmodem_wait_start(link_port, times) != XMODEM_OK) return error = "the loader did not ask for the file", -1;
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int rc = xmodem_send_blocks(link_port, image, times);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (rc != XMODEM_OK) return error = "the upload failed: " + std::to_string(rc), -1;
    return (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
}

void BM_FirmwareUpload(benchmark::State &state) {
    SimBench b({"--in-loader", "--loader-nak-ms", "100"}, false);
    if (!b.ready) return state.SkipWithError(b.error.c_str());
    if (open_link_port(LOADER_BAUD, 0) != 0) return state.SkipWithError("the port did not open at 19200");
    link_port.set_read_mode(1);
    std::vector<uint8_t> image = sim_firmware_image((size_t)state.range(0));
    size_t wire_bytes = xmodem_block_count(image.size()) * XMODEM_BLOCK;
    double elapsed_ms = 0;
    for (auto _ : state) {
        std::string error;
        double s = upload(image, error);
        if (s < 0) return state.SkipWithError(error.c_str());
        state.SetIterationTime(s);
        elapsed_ms += s * 1000.0;
        // The panel checks the image, restarts, and is sent back to its loader.
        if (sim_wait_line(b.sim, "k480sim restart", 10000).empty())
            return state.SkipWithError("the panel did not restart after the upload");
        if (sim_command(b.sim, "loader") != "k480sim ok loader")
            return state.SkipWithError("the panel did not go back to its loader");
    }
    sim_report(state, wire_bytes, elapsed_ms, LOADER_BAUD);
}
BENCHMARK(BM_FirmwareUpload)->Arg(16 * 1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
