#pragma once
// The panel's command codes, reply codes, exchange result codes and the fixed numbers of
// the frame protocol, shared by the configurator and the panel simulator.
//
// Payload integers are little-endian. A request carries a command code 0x00..0xFD; a
// reply carries the same code, or 0x43 when the panel refuses the request.
#include <cstddef>
#include <cstdint>

// Frame bytes.
constexpr uint8_t FRAME_FLAG = 0xFE;    // start and end of a frame
constexpr uint8_t FRAME_ESCAPE = 0xFF;  // stuffing prefix
constexpr uint8_t FRAME_STUFF_ADD = 71; // 0xFE -> FF 45, 0xFF -> FF 46
constexpr int FRAME_MAX_COMMAND = 0xFD; // highest code a request may carry

// Reply sizes: at most 272 bytes of payload and check sum are stored, so a payload is at
// most 270 bytes. Callers size their reply buffers for REPLY_MAX_STORED.
constexpr size_t REPLY_MAX_STORED = 272;
constexpr size_t REPLY_MAX_PAYLOAD = REPLY_MAX_STORED - 2;
// Bytes received outside frames that are kept for the caller.
constexpr size_t NOISE_MAX = 399;
// Largest piece of a block transfer.
constexpr size_t BLOCK_PIECE = 256;

// The invite a panel on a direct line sends when it is ready for a request.
constexpr uint8_t INVITE_FRAME[11] = {0xFE, 0x00, 0x01, 0x02, 0x03, 0x02,
                                      0x01, 0x00, 0xC7, 0xAE, 0xFE};
constexpr int INVITE_WAIT_MS = 2500;

// Command codes (requests).
enum : uint8_t {
    CMD_INVITE = 0x00,         // sent by the panel only
    CMD_READ_MEMORY = 0x02,    // data: addr u16, length u16 (1..256)
    CMD_WRITE_MEMORY = 0x03,   // addr, then 1..256 data bytes
    CMD_READ_SIGNATURE = 0x04, // data: addr u16 0, length u16 4
    CMD_SET_PROFILE = 0x05,    // data: the bank to activate
    CMD_BUS_CONTROLLER = 0x06, // data: 4 bytes, byte 0 the sub-command
    CMD_XTENDER_START = 0x07,  // peripheral firmware: u24 size, device number
    CMD_XTENDER_BLOCK = 0x08,  // u16 block number, up to 224 bytes; no data: the end
    CMD_TERMINAL_LINE = 0x09,  // a line typed in the terminal; no reply
    CMD_READ_INFO = 0x0A,      // information block
    CMD_AUDIO_PREPARE = 0x0B,  // first 8 bytes of the audio bank file
    CMD_AUDIO_REGISTER = 0x0C,
    CMD_AUDIO_WRITE = 0x0D, // u16 block number, up to 256 bytes
    CMD_START_LOADER = 0x0E,
    CMD_WRITE_CIPHER_KEYS = 0x0F, // 80 bytes (5 keys of 16) or none
    CMD_RESTART = 0x20,           // OR 1: switch the accumulator off; no reply
    CMD_LEAVE_ADJUSTER = 0x22,
    CMD_ENTER_ADJUSTER = 0x23,
    CMD_LOOP_STATES = 0x24, // data: first loop u16, last loop u16
    CMD_CHANNEL_STATES = 0x26,
    CMD_GSM_LEVEL = 0x27,
    CMD_POWER = 0x29,           // 7 bytes
    CMD_BUS_QUERY = 0x2A,       // data: 2 bytes
    CMD_READ_KEY = 0x2D,        // data: 1 byte 0
    CMD_SET_TIME = 0x2F,        // "=%4d-%02d-%02d %02d:%02d:%02d"
    CMD_READ_CPU_MEMORY = 0x37, // u32 address, u32 length (at most 160)
    CMD_IDENTITY = 0x38,
    CMD_PASSWORD = 0x39,    // password text with its NUL
    CMD_TEMPERATURE = 0x3B, // data: 1 byte 0
    CMD_PARTITION_STATES = 0x3C,
    CMD_BUS_QUERY_ALL = 0x3E,
    CMD_STATUS = 0x3F,
};

// Reply codes other than the echo of the command.
enum : uint8_t {
    REPLY_NVRAM_BUSY = 0x40,
    REPLY_STATE = 0x41,
    REPLY_REFUSED = 0x43, // optional reason byte: REFUSE_PASSWORD or REFUSE_ARMED
};
constexpr uint8_t REFUSE_PASSWORD = 0;
constexpr uint8_t REFUSE_ARMED = 'U';

// Status byte 0 (command 0x3F).
constexpr uint8_t STATUS_PASSWORD_NEEDED = 0x01;
constexpr uint8_t STATUS_LOADER_FAST = 0x04;
constexpr uint8_t STATUS_ARMED = 0x08;
// Partition state byte (command 0x3C): bit 1 armed.
constexpr uint8_t PARTITION_ARMED = 0x02;
constexpr int PARTITIONS_CHECKED = 10;

// Results of an exchange, returned by GetReply and passed through by every caller.
constexpr int XCHG_OK = 0;
constexpr int XCHG_TIMEOUT = 1460;
constexpr int XCHG_BAD_FRAME = 0x5555;
constexpr int XCHG_LINK_LOST = 0x12344321;
constexpr int XCHG_ESC = -100909;
// Result of a block routine whose request the panel refused (reply 0x43).
constexpr int XCHG_REFUSED = 67;

// The panel's configuration store.
constexpr uint16_t ADDR_SIGNATURE = 0x0000;      // "fcN" and the flags byte
constexpr uint16_t ADDR_TIME_ZONE = 0x0014;      // i32 seconds east of UTC
constexpr uint16_t ADDR_SERIAL = 0x7FA0;         // 13 bytes
constexpr uint16_t ADDR_SPECIAL_PHONES = 0x7FC0; // 60 bytes
constexpr size_t STORE_SIZE = 0x8000;
constexpr size_t SIGNATURE_SIZE = 4;
constexpr size_t HEADER_READ_SIZE = 64;
constexpr size_t NV_DIRECTORY_SIZE = 38;
constexpr uint16_t header_address(int bank) {
    return (uint16_t)((bank + 1) * 64);
}

// Reply time-outs in milliseconds.
constexpr int TIMEOUT_STATUS = 2500;
constexpr int TIMEOUT_STATUS_ARMED_CHECK = 5000;
constexpr int TIMEOUT_PARTITIONS = 5000;
constexpr int TIMEOUT_BUS = 2000;
constexpr int TIMEOUT_PROFILE = 1200;
constexpr int TIMEOUT_BLOCK = 2500;
constexpr int TIMEOUT_PASSWORD = 2500;
constexpr int TIMEOUT_IDENTITY = 2500;
constexpr int TIMEOUT_BUS_CONTROLLER = 2500;

// Sub-commands of the bus controller request (0x06) whose reply data is returned.
constexpr uint8_t BUS_SUB_DATA_REPLIES[] = {0x02, 0x13, 0x20, 0x70, 0x7F};
constexpr size_t BUS_REPLY_MAX = 120;

// Bus sub-commands (request byte 0 of 0x06; byte 1 and 2 the parameters, byte 3 the device).
enum : uint8_t {
    BUS_RESET = 0x01,        // general reset; also leaves the radio binding modes
    BUS_READ_STATE = 0x02,   // state block
    BUS_WRITE_NUMBER = 0x03, // p1 new number, p2 old number, device byte = class code
    BUS_PROGRAMMING = 0x04,  // QA-3L programming mode: p1 1 on, 0 off
    BUS_TEST_MODE = 0x05,    // QA-3L detector test: p1 1 start, 0 end
    BUS_RESET_ALARMS = 0x06, // p1 255
    BUS_FIRE_RESET = 0x08,   // QB-7: p1 first loop, p2 last loop
    BUS_UNBIND = 0x11,       // p1 0 all, n + 1 zone n
    BUS_BIND = 0x12,         // radio binding mode
    BUS_BIND_STATE = 0x13,   // state block of the binding
    BUS_SOLVANE_CONFIRM = 0x15,
    BUS_SOLVANE_BIND = 0x16,
    BUS_SIGNAL_LEVELS = 0x20, // state block with the radio levels
    BUS_CALIBRATE = 0x23,     // QB-7
    BUS_POWER_RESET = 0x41,   // QA-3R: reset with the address loop's power off
    BUS_INDICATION = 0x45,    // p1 9 on, 10 off; p2 255
    BUS_VERSION = 0x70,       // firmware version text
    BUS_IDENTIFY = 0x7F,      // p1 sub-address; reply: address, class code, text
    BUS_SUBADDR_ALLOW = 0xF2, // touch keypads (device 127)
    BUS_SUBADDR_FORBID = 0xF3,
    BUS_SUBADDR_CHANGE = 0xF4, // p1 old, p2 new sub-address
};
// Device class codes of the bus (the index of their names in classtypes-desc).
enum : uint8_t {
    BUS_CLASS_QA3L = 16,
    BUS_CLASS_QA3R = 17,
    BUS_CLASS_QB7 = 18,
    BUS_CLASS_QR5 = 20,
    BUS_CLASS_QR5_SOLVANE = 22,
    BUS_CLASS_QR6 = 23,
    BUS_CLASS_KEYPAD = 48,
    BUS_CLASS_TOUCH = 49,
    BUS_CLASS_UNREPORTED = 254, // present, does not tell its class
    BUS_CLASS_NONE = 255,       // nothing at the address
};
constexpr int BUS_TOUCH_ADDRESS = 127;
// Bus manager counters (0x2A): request {0, mode}, reply four u32.
constexpr size_t BUS_COUNTERS_SIZE = 16;

// Peripheral firmware through the panel's loader (0x07 / 0x08).
constexpr size_t XTENDER_BLOCK_DATA = 224;
constexpr int TIMEOUT_XTENDER = 5000;
constexpr uint8_t XTENDER_ACCEPTED = 0x61;
constexpr uint8_t XTENDER_ACCEPTED_TEXT = 0x73; // accepted; a text follows

// Memory dumps: pieces of processor memory (0x37) and of the store (0x02).
constexpr size_t DUMP_BLOCK = 160;

// Where the panel password lies in the store: general settings of bank 0 or 1, offset
// 0x013, 9 bytes. Dumps of the exchange never show these bytes.
constexpr uint16_t GENERAL_SETTINGS_BANK0 = 0x00C0;
constexpr uint16_t GENERAL_SETTINGS_BANK1 = 0x3040;
constexpr uint16_t PASSW_OFFSET = 0x013;
constexpr uint16_t PASSW_SIZE = 9;
// The two SIM PINs (u16 each) of the general settings: never shown either.
constexpr uint16_t PINS_OFFSET = 0x0E0;
constexpr uint16_t PINS_SIZE = 4;
// The panel's loader prompt, looked for in the bytes received outside frames.
constexpr const char *LOADER_PROMPT = "ress 'Y' to upload new firmware";
