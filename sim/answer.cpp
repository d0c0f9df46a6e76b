#include "sim/answer.h"

#include "protocol/frame.h"

namespace {

constexpr size_t OVERSIZE_PAYLOAD = 300;
// An out-of-band block (AB BA, length 6, five bytes) with frame flags inside it.
constexpr uint8_t OUT_OF_BAND[] = {0xAB, 0xBA, 0x06, 0xFE, 0xFE, 0x00, 0xFF, 0xFE};
// Bytes outside any frame, as a panel's debug output might leave them.
constexpr uint8_t NOISE[] = {'\r', '\n', 'n', 'o', 'i', 's', 'e', 0x00, 0x7F, 0x80, '\r', '\n'};

} // namespace

SimAnswer sim_answer(Panel &panel, std::vector<FaultRule> &rules, uint8_t code,
                     std::span<const uint8_t> payload) {
    SimAnswer a;
    a.rule = fault_pick(rules, code);
    const FaultRule *rule = a.rule;
    FaultKind kind = rule ? rule->kind : FAULT_SILENCE;
    if (rule && kind == FAULT_SILENCE) return a;
    if (rule && kind == FAULT_DROP) {
        a.action = SIM_DROP;
        return a;
    }
    PanelReply r;
    if (rule && (kind == FAULT_REFUSE_PASSWORD || kind == FAULT_REFUSE_ARMED)) {
        if (kind == FAULT_REFUSE_PASSWORD) panel.logged_in = false;
        r.send = true;
        r.code = REPLY_REFUSED;
        r.payload = {kind == FAULT_REFUSE_PASSWORD ? REFUSE_PASSWORD : REFUSE_ARMED};
    } else {
        r = panel_answer(panel, code, payload);
        a.answered = true;
        a.reply = r;
    }
    if (r.restart) {
        a.action = SIM_RESTART;
        a.power_off = r.power_off;
        return a;
    }
    if (!r.send || (rule && kind == FAULT_LOST)) return a; // lost: done, but nobody hears it
    std::vector<uint8_t> &out = a.bytes;
    if (rule) {
        switch (kind) {
        case FAULT_BAD_LENGTH:
            if (r.payload.empty())
                r.payload.push_back(0);
            else
                r.payload.pop_back();
            break;
        case FAULT_OVERSIZE:
            r.payload.assign(OVERSIZE_PAYLOAD, 0x55);
            break;
        case FAULT_WRONG_CODE:
            r.code = (uint8_t)((r.code + 1) % (FRAME_MAX_COMMAND + 1));
            if (r.code == REPLY_REFUSED) r.code++;
            break;
        case FAULT_OUT_OF_BAND:
            out.assign(OUT_OF_BAND, OUT_OF_BAND + sizeof OUT_OF_BAND);
            break;
        case FAULT_NOISE:
            out.assign(NOISE, NOISE + sizeof NOISE);
            break;
        default:
            break;
        }
    }
    std::vector<uint8_t> frame = frame_build(r.code, r.payload);
    // The last check sum byte (or the byte after its stuffing prefix) is changed; flipping
    // bit 0 never makes a frame flag or a stuffing prefix of it.
    if (rule && kind == FAULT_BAD_CRC) frame[frame.size() - 2] ^= 1;
    out.insert(out.end(), frame.begin(), frame.end());
    a.action = SIM_REPLY;
    if (rule && kind == FAULT_DELAY) a.delay_ms = rule->delay_ms;
    return a;
}
