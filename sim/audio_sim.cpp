/*
 * Receives an audio bank for the simulated panel in three steps that share the panel's SimAudio
 * state. Prepare stores the header and starts an empty reception. Write appends numbered blocks in
 * order. Register ends the reception and, if the data checks out, makes it the registered bank.
 */
#include "sim/audio_sim.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "protocol/crc32.h"
#include "sim/panel.h"

namespace {

constexpr size_t HEADER = 8, BLOCK = 256;
constexpr uint8_t STATE_BLOCK_NUMBER = 1, STATE_NOT_PREPARED = 2, STATE_CRC = 32,
                  STATE_TOO_BIG = 81;

PanelReply state(uint8_t code) {
    return panel_reply(REPLY_STATE, {code});
}

std::string hex8(uint32_t x) {
    char t[12];
    snprintf(t, sizeof t, "%08X", x);
    return t;
}

// The payload is a little-endian block number and 1 to 256 data bytes. After blocks 0 and 1
// (blocks 2), a second block 1 trims the last block's bytes and steps back to 1 before appending,
// so it replaces itself. The size limit is checked after that trim.
PanelReply write_block(Panel &panel, SimAudio &a, std::span<const uint8_t> p) {
    if (p.size() < 3 || p.size() > 2 + BLOCK)
        return panel_ignore(panel, CMD_AUDIO_WRITE, "bad length");
    if (!a.prepared) return state(STATE_NOT_PREPARED);
    size_t number = p[0] | (size_t)p[1] << 8, n = p.size() - 2;
    if (a.blocks > 0 && number + 1 == a.blocks) {
        a.data.resize(a.data.size() - a.last_block_size); // the last block again
        a.blocks--;
    } else if (number != a.blocks) {
        return state(STATE_BLOCK_NUMBER);
    }
    if (a.data.size() + n > SIM_AUDIO_MAX) return state(STATE_TOO_BIG);
    a.data.insert(a.data.end(), p.begin() + 2, p.end());
    a.last_block_size = n;
    a.blocks++;
    return panel_reply(CMD_AUDIO_WRITE);
}

PanelReply register_bank(Panel &panel, SimAudio &a) {
    if (!a.prepared) return state(STATE_NOT_PREPARED);
    // Prepared is cleared before the checks, so any register, good or refused, needs a new prepare
    // before more writes. A refusal leaves registered, size and crc untouched.
    a.prepared = false;
    const char *why = nullptr;
    // The data needs at least the 8 header bytes plus the 4 CRC bytes before the header is
    // compared.
    if (a.data.size() < HEADER + 4 || !std::equal(a.header.begin(), a.header.end(), a.data.begin()))
        why = "header";
    else if (!crc32_residue_ok(a.data))
        why = "crc";
    if (why) {
        panel_record(panel, std::string("audio bank refused: ") + why);
        return state(STATE_CRC);
    }
    a.registered = true;
    a.size = a.data.size();
    a.crc = crc32({a.data.data(), a.data.size() - 4});
    panel_record(panel, "audio bank " + std::to_string(a.size) + " bytes crc " + hex8(a.crc));
    return panel_reply(CMD_AUDIO_REGISTER);
}

} // namespace

PanelReply sim_audio_answer(Panel &panel, uint8_t command, std::span<const uint8_t> p) {
    SimAudio &a = panel.audio;
    switch (command) {
    case CMD_AUDIO_PREPARE:
        if (p.size() != HEADER) return panel_ignore(panel, command, "bad length");
        a.prepared = true;
        a.header.assign(p.begin(), p.end());
        a.data.clear();
        a.blocks = 0;
        a.last_block_size = 0;
        return panel_reply(command);
    case CMD_AUDIO_WRITE:
        return write_block(panel, a, p);
    case CMD_AUDIO_REGISTER:
        return register_bank(panel, a);
    default:
        return panel_ignore(panel, command, "unknown");
    }
}
