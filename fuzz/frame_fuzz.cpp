// libFuzzer target of the frame receiver: any bytes from the line go byte by byte through
// the receiver as the reply loop feeds it (a new reception after every ended frame; the
// first byte chooses the awaited reply code). Whatever ends as a good frame must check out
// and be rebuilt into the same frame; the stuffing must undo itself; the hex dump of the
// work log takes any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocol/frame.h"

namespace {

void check(bool ok) {
    if (!ok) abort();
}

// A good frame: payload within the receiver, check sum over code and stored bytes 0, and
// the frame built from it parses back to the same code and payload. Any byte after the
// start byte is the reply code, 0xFF too, which no sender can build: such a frame is
// only checked.
void check_good(const FrameReceiver &rx) {
    check(rx.length >= 2 && rx.length <= REPLY_MAX_STORED);
    size_t n = frame_rx_payload_length(rx);
    check(n == rx.length - 2);
    check(crc16({rx.stored, rx.length}, crc16_update(0, rx.code)) == 0);
    check(rx.expected == 0 || rx.code == rx.expected || rx.code == REPLY_REFUSED);
    if (rx.code == FRAME_ESCAPE) return;
    std::vector<uint8_t> payload(rx.stored, rx.stored + n);
    std::vector<uint8_t> bytes = frame_build(rx.code, payload);
    check(!bytes.empty());
    Frame again;
    size_t used = 0;
    check(frame_parse(bytes, again, &used) == FRAME_GOOD);
    check(used == bytes.size() && again.code == rx.code && again.payload == payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    int expected = data[0] & 1 ? data[0] >> 1 : 0;
    const uint8_t *line = data + 1;
    size_t length = size - 1;

    static FrameReceiver rx; // large; the reply loop keeps one too
    frame_rx_reset(rx, expected);
    size_t first_end = length, frames = 0;
    FrameStep first_step = FRAME_MORE;
    for (size_t i = 0; i < length; i++) {
        FrameStep step = frame_rx_byte(rx, line[i]);
        check(rx.length <= REPLY_MAX_STORED && rx.noise_length <= NOISE_MAX);
        if (step == FRAME_MORE) continue;
        if (frames++ == 0) {
            first_end = i + 1;
            first_step = step;
        }
        if (step == FRAME_GOOD) check_good(rx);
        frame_rx_restart(rx);
    }

    // frame_parse is the same receiver over a whole buffer: it stops where the loop above
    // saw its first ended frame, with the same outcome.
    Frame frame;
    size_t used = 0;
    FrameStep step = frame_parse({line, length}, frame, &used, expected);
    check(step == first_step && used == first_end);
    if (step == FRAME_GOOD) check(frame.payload.size() <= REPLY_MAX_PAYLOAD);

    // Stuffing undoes itself; unstuffing takes any bytes.
    std::vector<uint8_t> out;
    check(unstuff_bytes(stuff_bytes({line, length}), out) &&
          out == std::vector<uint8_t>(line, line + length));
    unstuff_bytes({line, length}, out);
    check(out.size() <= length);

    // Every line form of the dump shows within its first 256 bytes.
    std::string dump = hex_dump_text({line, length < 256 ? length : 256});
    check(!dump.empty());
    return 0;
}
