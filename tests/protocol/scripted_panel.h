/*
 * Simulates a panel for tests, sitting behind the in-memory transport. Bytes written by the code
 * under test pass through a frame receiver, and each good request is handed to answer(). answer()
 * records the request, takes the next queued fault (or the standing one) and feeds a reply frame
 * back into the line; refusals go out unaltered. Read, write and bank requests work on a 32 KB
 * store and are refused until the password request has matched, unless protection is off. Every
 * purge of the line feeds the invite frame while send_invite is set.
 */
#pragma once
// A scripted panel behind the in-memory transport: answers request frames from a 32 KB
// store, with one-shot faults queued per request.
#include <deque>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/memory_transport.h"
#include "protocol/frame.h"

// Each fault is applied to one reply; silence and the two refusals replace the reply, the others
// alter the normal reply's bytes.
enum PanelFault {
    PF_NONE,
    PF_SILENT,       // no reply
    PF_BAD_CRC,      // reply with a damaged check sum
    PF_REFUSE,       // 0x43 with reason 0
    PF_REFUSE_ARMED, // 0x43 with reason 'U'
    PF_OVERSIZE,     // a 270-byte payload
    PF_SHORT,        // one byte less than asked
    PF_NOISE,        // out-of-band block and text before the reply
};

struct ScriptedPanel {
    // Requests arrive through on_write, and replies and the invite are fed back for the code under
    // test to read.
    MemoryTransport line;
    // Read and write requests address this store directly, so an address plus length must stay
    // within 0x8000 bytes.
    std::vector<uint8_t> store = std::vector<uint8_t>(0x8000, 0);
    std::string password = "70968";
    bool logged_in = false;
    bool protect = true; // commands other than status/identity need the password
    bool send_invite = true;
    // ORed into the status reply byte, whose bit 0 is already set while logged out.
    uint8_t status_extra = 0;
    // Returned whole, ten bytes, as the payload of a 0x3C reply.
    std::vector<uint8_t> partitions = std::vector<uint8_t>(10, 0);
    std::string loader_text; // sent after every request when not empty
    // One entry is popped per answered request; once the queue is empty, always is used for every
    // reply.
    std::deque<PanelFault> faults;
    int refuse_code = -1;           // requests with this code are refused (reason 0)
    std::vector<uint8_t> bus_reply; // reply of 0x06 instead of the echo
    PanelFault always = PF_NONE;
    // Good requests in arrival order, recorded before any fault, so silent and refused ones appear
    // too.
    std::vector<Frame> requests;
    FrameReceiver rx;

    // The receiver must be reset before any write arrives, because on_write feeds it bytes at
    // once.
    ScriptedPanel() {
        frame_rx_reset(rx, 0);
        line.on_purge = [this](MemoryTransport &t) {
            if (send_invite) t.feed(std::span<const uint8_t>(INVITE_FRAME, sizeof INVITE_FRAME));
        };
        line.on_write = [this](MemoryTransport &, std::span<const uint8_t> bytes) {
            for (uint8_t b : bytes) {
                // After a good frame, a bad check sum or an overflow the receiver is reset, so a
                // damaged request is dropped without a reply and the next one starts clean.
                FrameStep s = frame_rx_byte(rx, b);
                if (s == FRAME_MORE) continue;
                if (s == FRAME_GOOD)
                    answer(Frame{rx.code, std::vector<uint8_t>(
                                              rx.stored, rx.stored + frame_rx_payload_length(rx))});
                frame_rx_reset(rx, 0);
            }
        };
    }
    std::vector<Frame> requests_of(int code) const {
        std::vector<Frame> r;
        for (auto &f : requests)
            if (f.code == code) r.push_back(f);
        return r;
    }
    // Noise goes onto the line before the frame; oversize replaces the payload with 270 bytes, and
    // short drops the last byte of a non-empty payload.
    void reply(uint8_t code, std::vector<uint8_t> payload, PanelFault f) {
        if (f == PF_NOISE) line.feed(std::vector<uint8_t>{0xAB, 0xBA, 0x03, 0x11, 0x22, 'o', 'k'});
        if (f == PF_OVERSIZE) payload.assign(270, 0x5A);
        if (f == PF_SHORT && !payload.empty()) payload.pop_back();
        std::vector<uint8_t> fr = frame_build(code, payload);
        // The last byte is the closing flag, so this flips the low bit of the byte just before it.
        if (f == PF_BAD_CRC) fr[fr.size() - 2] ^= 0x01;
        line.feed(fr);
    }
    void answer(const Frame &req) {
        requests.push_back(req);
        if (!loader_text.empty())
            line.feed(std::vector<uint8_t>(loader_text.begin(), loader_text.end()));
        PanelFault f = always;
        if (!faults.empty()) {
            f = faults.front();
            faults.pop_front();
        }
        if (f == PF_SILENT) return;
        // Silence still wins over refuse_code; every refusal is built with PF_NONE, so the popped
        // fault does not damage it.
        if (req.code == refuse_code) return reply(0x43, {0}, PF_NONE);
        if (f == PF_REFUSE) return reply(0x43, {0}, PF_NONE);
        if (f == PF_REFUSE_ARMED) return reply(0x43, {'U'}, PF_NONE);
        const auto &p = req.payload;
        // Reads a little-endian pair at an offset, or 0 if fewer than two bytes remain; for {0x00,
        // 0x60, 0x20, 0x00}, u16(0) is 0x6000 and u16(2) is 0x20.
        auto u16 = [&](size_t at) {
            return at + 1 < p.size() ? (unsigned)(p[at] | p[at + 1] << 8) : 0u;
        };
        bool need = protect && !logged_in;
        switch (req.code) {
        // Four fixed bytes, then the model text with a terminating zero.
        case 0x38: {
            std::vector<uint8_t> r = {0x34, 0x12, 0x04, 0};
            std::string model = "K480 V.4.05";
            r.insert(r.end(), model.begin(), model.end());
            r.push_back(0);
            return reply(0x38, r, f);
        }
        case 0x3F:
            return reply(0x3F, {(uint8_t)((logged_in ? 0 : 1) | status_extra)}, f);
        case 0x3C:
            return reply(0x3C, partitions, f);
        case 0x39: {
            std::string given(p.begin(), p.end());
            // A trailing zero is dropped before comparing, and a wrong password logs the panel out
            // again.
            if (!given.empty() && given.back() == 0) given.pop_back();
            logged_in = given == password;
            return reply(0x39, {(uint8_t)(logged_in ? 1 : 0)}, f);
        }
        case 0x02:
        case 0x04: {
            if (need) return reply(0x43, {0}, PF_NONE);
            unsigned a = u16(0), n = u16(2);
            // A range past the store is refused with reason 1, not 0.
            if (a + n > store.size()) return reply(0x43, {1}, PF_NONE);
            return reply(req.code, std::vector<uint8_t>(store.begin() + a, store.begin() + a + n),
                         f);
        }
        case 0x03: {
            if (need) return reply(0x43, {0}, PF_NONE);
            unsigned a = u16(0);
            // Bytes after the two address bytes are copied from address a on, stopping silently at
            // the end of the store.
            for (size_t i = 2; i < p.size() && a + i - 2 < store.size(); i++)
                store[a + i - 2] = p[i];
            return reply(0x03, {}, f);
        }
        case 0x05:
            if (need) return reply(0x43, {0}, PF_NONE);
            // Only bit 0 of store[3] changes, taken from the first payload byte, or cleared for an
            // empty payload.
            store[3] = (uint8_t)((store[3] & ~1) | (p.empty() ? 0 : p[0] & 1));
            return reply(0x05, {}, f);
        case 0x06: {
            // Echoes the request payload unless bus_reply is set.
            return reply(0x06, bus_reply.empty() ? p : bus_reply, f);
        }
        default:
            // Any other code gets an empty reply with its own code.
            return reply(req.code, {}, f);
        }
    }
};
