#pragma once
// The simulated panel's firmware loader and its console text.
//
// The panel goes into its loader on the loader start command (0x0E, after its reply has gone
// out), on the raw line "at&^" received outside frames in a password session, with --in-loader
// (as after a broken update: it answers no frames) or with the control command "loader". In
// the loader the line runs at 19200 baud (at the working speed with --loader-fast), no invite
// is sent and frames are not answered; the loader prints
//     K480 loader V1.0
//     Press 'Y' to upload new firmware
// again on a carriage return or a frame flag, and on 'Y' waits for an XMODEM (checksum)
// upload, sending NAK every nak_ms until the first block comes. Blocks are acknowledged
// (ACK), refused (NAK) when damaged, and a repeated block is acknowledged again, each answer
// leaving once the block could have crossed the wire at the line's speed (the pseudo-terminal
// itself hands the sender's bytes over at once); two CANs
// from the sender end the upload. On EOT the loader acknowledges and checks the image: the
// simulator's firmware image is "K480FMW1", u32 body length, u32 CRC-32 of the body, the
// body (little-endian; k480sim --make-firmware writes one). A good image restarts the panel
// into its application at the working speed ("k480sim loader received N bytes crc X good",
// then "k480sim restart"); a bad one keeps the loader waiting for the next upload ("... bad").
// The CRC given is the CRC-32 of the image as long as its header says (of all that came when
// the image is bad), so it equals the CRC-32 of the file that was sent.
//
// Loader faults (--loader-fault, control "loader fault") spoil one upload: KIND,block=N
// [,count=N] with KIND cancel (two CANs instead of the answer to block N), silence (nothing
// is answered from block N on, until the sender's CANs), nak (block N is refused once more)
// or noeot (the EOT is not acknowledged; block is not used).
//
// A terminal line (0x09) in a password session is answered with its echo and "OK" as text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

struct SimEngine;
struct PanelReply;
using SimSay = std::function<void(const std::string &)>;

enum SimLoaderFaultKind {
    LOADER_FAULT_CANCEL,
    LOADER_FAULT_SILENCE,
    LOADER_FAULT_NAK,
    LOADER_FAULT_NO_EOT
};
struct SimLoaderFault {
    SimLoaderFaultKind kind = LOADER_FAULT_CANCEL;
    int block = 1; // the block (1, 2, ... counted over the upload) it applies to
    int count = 1; // uploads it spoils
    int used = 0;
};

struct SimLoaderConfig {
    bool start_in_loader = false; // --in-loader
    int nak_ms = 1000;            // --loader-nak-ms: NAK interval and block time-out
    std::vector<SimLoaderFault> faults;
    std::string make_firmware;   // --make-firmware FILE: write a firmware image and end
    size_t firmware_size = 4096; // --firmware-size N: its body
};

enum SimLoaderState {
    SIM_LOADER_OFF,
    SIM_LOADER_PROMPT,
    SIM_LOADER_WAIT_START,
    SIM_LOADER_RECEIVING,
    SIM_LOADER_BOOTING
};

struct SimLoader {
    SimLoaderState state = SIM_LOADER_OFF;
    bool enter_pending = false; // 0x0E answered: the loader starts once the reply is out
    size_t raw_match = 0;       // "at&^" matched so far outside frames
    std::vector<uint8_t> block; // the block being received
    int64_t block_start_us = 0; // when its first byte came
    int answer = -1;            // the answer to the last block, due at answer_due_us
    int64_t answer_due_us = 0;
    std::vector<uint8_t> image; // blocks taken so far
    int blocks = 0;             // blocks taken (counted over the upload)
    bool can_seen = false;
    bool silent = false;                   // a silence fault: nothing answered until the CANs
    const SimLoaderFault *fault = nullptr; // the fault spoiling this upload
    int64_t last_byte_us = 0;
    int64_t next_nak_us = 0;
    int naks = 0;
    int64_t last_prompt_us = -1000000;
    int64_t boot_at_us = -1;
    // The last image received and checked.
    bool have_image = false;
    bool image_good = false;
    size_t image_size = 0;
    uint32_t image_crc = 0;
};

// --- Engine hooks (sim/engine.cpp) ---
// True while the loader owns the line: no invite, no frames.
bool sim_loader_active(const SimEngine &sim);
// The line speed now (the loader's, or the working speed).
unsigned sim_line_baud(const SimEngine &sim);
// One received byte. Returns true when the loader took it (the frame receiver must not).
bool sim_loader_byte(SimEngine &sim, uint8_t byte, int64_t now, const SimSay &say);
// After the panel's answer to a request: the loader start and the terminal line.
void sim_loader_after_answer(SimEngine &sim, uint8_t command, std::span<const uint8_t> payload,
                             const PanelReply &reply, int64_t now);
// Timers: the pending start, the NAKs, the block time-out, the restart into the application.
void sim_loader_tick(SimEngine &sim, int64_t now, const SimSay &say);
// Microseconds until the loader has something to do, or -1.
int64_t sim_loader_wake(const SimEngine &sim, int64_t now);
// Starts the loader at once (--in-loader, control "loader").
void sim_loader_enter(SimEngine &sim, int64_t now, const SimSay &say);
// Control commands "loader ..." and "audio": the answer line, or "" for another verb.
//   loader | loader status | loader leave | loader fault RULE | loader faults off | audio
std::string sim_loader_control(SimEngine &sim, const std::string &verb, const std::string &rest,
                               int64_t now);

// --- Options and images ---
// Parses a loader fault rule. Returns 0, or -1 with error.
int sim_loader_fault_parse(const std::string &text, SimLoaderFault &fault, std::string &error);
// Takes a loader option at argv[i] (advancing i over its value). Returns 1 taken, 0 not a
// loader option, -1 bad (message set).
int sim_loader_option(const std::string &opt, int argc, const char *const *argv, int &i,
                      SimLoaderConfig &config, std::string &message);
// The simulator's firmware image with a body of size bytes (the same bytes for the same size).
std::vector<uint8_t> sim_firmware_image(size_t size);
// Checks an image as the loader does: true with the image's length when its header, length
// and CRC are right.
bool sim_firmware_check(std::span<const uint8_t> image, size_t &length);
// --make-firmware: writes the image through a temporary file. Returns 0 with the line to print
// ("k480sim firmware FILE N bytes crc XXXXXXXX"), or -1 with an error.
int sim_make_firmware(const SimLoaderConfig &config, std::string &line);
