#pragma once
// The built-in Contact ID table of messages 0..103: the code the panel sends for each message
// and how the journal report shows its place. The configuration files write the code as the
// `ademco` attribute of the message groups; the journal report names events with it.
#include <cstdint>

constexpr int CONTACT_ID_CODES = 104; // messages 0..103

struct EventCode {
    uint16_t cid;   // qualifier digit and the three-digit code, as four hex digits
    uint16_t flags; // EVF_*
};
constexpr uint16_t EVF_PLACE = 0x001;       // the event carries a partition and a source
constexpr uint16_t EVF_PARTITION = 0x002;   // show the partition only
constexpr uint16_t EVF_TEMPERATURE = 0x100; // the parameter is a temperature
extern const EventCode event_codes[CONTACT_ID_CODES];
// The entry of a message 0..103, or nullptr for any other number.
const EventCode *event_code(int code);
