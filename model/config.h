#pragma once
// The configuration model: the one panel configuration held in memory.
//
// Records that go to the panel as they are have the panel's exact byte layout (little-endian,
// sizes and offsets checked below); the device image copies them unchanged.
// The whole configuration is one value, current_config (a Configuration), that lives for the
// whole run; the records and lists are reached through their names (general_settings,
// loop_table, string_pool, ...), references into it. clearVars() resets it before a new
// configuration, a file load or a panel read. Texts are CP866 except the `devid` fields,
// which hold CP1251 as the panel does. Text references are 1-byte indexes into string_pool
// (1..255, 0 = none).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "model/csarray.h"
#include "model/descriptor_types.h"

static_assert(std::endian::native == std::endian::little,
              "the records hold the panel's little-endian layout");

using partition_set = uint32_t; // bit n-1 = partition n (1..10)

// ---- Limits -----------------------------------------------------------------------------
constexpr int LOOP_SLOTS = 70; // loop_table slots, indexed by loop number
constexpr int MAX_LOOPS = 60;  // configured loops / packed loop records
constexpr int PANEL_LOOPS = 6; // the panel's own loop inputs 1..6
constexpr int EXPANDER_GROUPS = 6;
constexpr int TAMPERS = 4;
constexpr int OUTPUTS = 9; // relays 1..3, OK outputs 1..6 (numbers 4..9)
constexpr int RELAYS = 3;
constexpr int KEYS = 32; // key 0 is the master key
constexpr int X10_SLOTS = 32;
constexpr int X10_HOUSES = 16; // 'A'..'P'
constexpr int LCD_KEYPADS = 3; // addresses 8, 9, 11
constexpr int TOUCH_KEYPAD_ADDR = 127;
constexpr int SREG_SETS = 2; // 0 wired phone line, 1 GSM
constexpr int SREG_COUNT = 28;
constexpr int RECIPIENTS = 5;
constexpr int DIRECTIONS = 9;
constexpr int PROTOCOLS = 15; // proto 0..14
constexpr int PARTITIONS = 10;
constexpr partition_set ALL_PARTITIONS = 0x3FF;
constexpr int STRING_POOL_MAX = 255;    // texts
constexpr int STRING_POOL_BYTES = 3584; // total_size() limit checked before writing to the panel
constexpr int KEY_NAMES_BYTES = 1532;
constexpr int OWN_MSGS = 4;
constexpr int SPECIAL_PHONES = 3;
constexpr int SPECIAL_PHONE_SIZE = 20; // 19 characters and the NUL
constexpr int APN_SETS = 3;            // SIM A, SIM B, third access point
constexpr int APN_TEXT_MAX = 39;
constexpr int DESCRIPTION_MAX = 119;
constexpr int RESISTANCE_NAME_MAX = 19;
constexpr int VOLTAGE_NAME_MAX = 7;
constexpr int DEVID_MAX = 11;
constexpr int DEVICE_TYPE_MAX = 14;
constexpr int PASSW_MAX = 8;
constexpr int PANIC_ROWS = 6;
constexpr int PANIC_ZONES = 8;
constexpr int CONFIG_FORMAT_VERSION = 404;
constexpr uint8_t EMPTY_TYPE = 255;             // type / base type of an empty slot
constexpr uint16_t DEFAULT_SERVER_PORT = 24333; // direction UDP/TCP ports

// Radio period codes of the panel loop radio parameters.
constexpr int RADIO_PERIODS = 7;
extern const int radio_period_seconds[RADIO_PERIODS]; // 4, 10, 15, 30, 60, 300, 600
extern const char *const radio_period_texts[RADIO_PERIODS];
extern const char *const radio_freq_texts[4]; // freq-id 1..4
// The code of a period in seconds: exact match, else 4 (60 s).
int radio_period_code(int seconds);

// Every field below lies at its natural alignment, so the records need no packing (and
// fields can be bound to references and pointers); the asserts hold the layouts.

// Radio parameters of one panel loop (4 bytes).
struct RadioParams {
    uint8_t net_id;
    uint8_t freq_id;      // 1..4
    uint8_t radio_period; // code 0..6, or minutes 1..30 with subtype 23
    uint8_t subtype;

    bool operator==(const RadioParams &) const = default;
};
static_assert(sizeof(RadioParams) == 4);

// An output: relays 1..3, OK outputs 1..6 (12 bytes, inside the general settings).
struct OutputRecord {
    partition_set partition; // 0x0
    uint8_t job_on;          // 0x4 pool index
    uint8_t job_alarm;       // 0x5
    uint8_t job_off;         // 0x6
    uint8_t base_type;       // 0x7 255 = not configured
    uint8_t jjflags;         // 0x8
    uint8_t expander_groups; // 0x9 computed for base type 9 (power for expanders)
    uint8_t type;            // 0xA 0..39, 255 at reset
    uint8_t reserved_b;      // 0xB

    bool operator==(const OutputRecord &) const = default;
};
static_assert(sizeof(OutputRecord) == 12);
static_assert(offsetof(OutputRecord, base_type) == 0x7 && offsetof(OutputRecord, type) == 0xA);

// jjflags
constexpr uint8_t JJ_ON_PERMANENT = 1, JJ_ALARM_PERMANENT = 2, JJ_OFF_PERMANENT = 4,
                  JJ_ALARMONLY = 8;
constexpr int PATROL_OUTPUT_TYPE = 1; // "Контроль наряда"

// General settings: the 352-byte block exchanged with the panel.
struct GeneralSettings {
    uint16_t version;                    // 0x000 404 (403 for older panels)
    uint16_t id;                         // 0x002 device number
    char type[15];                       // 0x004
    char passw[9];                       // 0x013
    uint32_t cfgwritetime;               // 0x01C
    RadioParams radio[PANEL_LOOPS];      // 0x020 panel loops 1..6
    OutputRecord output_table[OUTPUTS];  // 0x038
    int16_t lowlevel_om;                 // 0x0A4
    int16_t highlevel_om;                // 0x0A6
    int16_t fire_short_om;               // 0x0A8
    int16_t fire_break_om;               // 0x0AA
    uint16_t breaktime;                  // 0x0AC ms
    uint16_t loop_settle_time;           // 0x0AE ms
    uint8_t delay_for_out;               // 0x0B0 units of 5 s
    uint8_t delay_for_in;                // 0x0B1
    uint8_t three_breaks_period;         // 0x0B2
    uint8_t free_expander_positions;     // 0x0B3 bit g-1 set = no expander group g
    partition_set sound_partition;       // 0x0B4
    uint16_t string_count;               // 0x0B8 computed
    uint16_t string_bytes;               // 0x0BA computed
    uint16_t gsm_settle_time;            // 0x0BC
    uint16_t phone_settle_time;          // 0x0BE
    uint8_t sms_attempts;                // 0x0C0
    uint8_t sms_rounds;                  // 0x0C1
    uint8_t waittime;                    // 0x0C2
    uint8_t sms_faults;                  // 0x0C3
    uint8_t gsm_level;                   // 0x0C4 (gsm-min-level + 113) / 2
    uint8_t gsm_switch;                  // 0x0C5
    uint8_t boot_mode;                   // 0x0C6
    uint8_t drift;                       // 0x0C7
    uint8_t dial_attempts;               // 0x0C8
    uint8_t dial_rounds;                 // 0x0C9
    uint8_t dial_faults;                 // 0x0CA
    uint8_t dial_delay;                  // 0x0CB
    uint8_t x10_house;                   // 0x0CC 'A'..'P'
    uint8_t x10_count;                   // 0x0CD computed
    uint8_t phone_check_period;          // 0x0CE units of 10 s
    uint8_t flags_a;                     // 0x0CF FA_*
    uint8_t ctlphones_first;             // 0x0D0
    uint8_t ctlphones_count;             // 0x0D1
    uint8_t tap_phones_first;            // 0x0D2
    uint8_t tap_phones_count;            // 0x0D3
    uint8_t max_tap_time;                // 0x0D4
    uint8_t loop_count;                  // 0x0D5 computed
    uint8_t recpt_count;                 // 0x0D6
    uint8_t direction_count;             // 0x0D7
    uint8_t sound_job_alarm;             // 0x0D8 pool index
    uint8_t sound_fire_alarm;            // 0x0D9 pool index
    uint8_t patrol_output;               // 0x0DA output number 1..9 of type 1, 0 none
    uint8_t lcd_keypad_count;            // 0x0DB
    uint8_t expander_loop_count;         // 0x0DC computed
    uint8_t flags_b;                     // 0x0DD FB_*
    uint8_t fire_off_time;               // 0x0DE
    uint8_t fire_off_delay;              // 0x0DF
    uint16_t pin1;                       // 0x0E0 PIN with bit 15 set, 0 none
    uint16_t pin2;                       // 0x0E2
    uint8_t apn_name[2];                 // 0x0E4 computed pool indexes SIM A / SIM B
    uint8_t apn_user[2];                 // 0x0E6
    uint8_t apn_pass[2];                 // 0x0E8
    uint16_t tcp_period;                 // 0x0EA
    uint16_t udp_period;                 // 0x0EC
    uint16_t reserved_0ee;               // 0x0EE
    uint16_t cfm_tiot;                   // 0x0F0
    uint16_t tcp_hold_time;              // 0x0F2
    uint8_t udp_retryes;                 // 0x0F4
    uint8_t gprs_flags;                  // 0x0F5 computed SIM usage
    uint8_t voice_msg_repts;             // 0x0F6
    uint8_t loudmask;                    // 0x0F7
    uint8_t incoming_call_cfm_time;      // 0x0F8
    uint8_t tamper_tap_phones;           // 0x0F9 computed
    uint8_t tamper_b8;                   // 0x0FA computed
    uint8_t flags_c;                     // 0x0FB FC_*
    uint8_t max_csd_per_seanse;          // 0x0FC
    uint8_t max_ademco_per_seanse;       // 0x0FD
    uint8_t max_voice_per_seanse;        // 0x0FE
    uint8_t nocommunications_sound_time; // 0x0FF
    uint16_t take_after_alarm_time;      // 0x100
    uint8_t sound_call_alarm;            // 0x102 pool index
    uint8_t multipanel;                  // 0x103
    uint32_t eth_ip;                     // 0x104 first octet most significant
    uint32_t eth_mask;                   // 0x108
    uint32_t eth_gate;                   // 0x10C
    uint32_t eth_dns1;                   // 0x110
    uint32_t eth_dns2;                   // 0x114
    uint16_t polltime;                   // 0x118
    uint16_t port;                       // 0x11A configurator server port
    uint8_t ecfg_server_ip;              // 0x11C computed pool index
    uint8_t ecfg_act[2];                 // 0x11D computed pool indexes act1, act2
    uint8_t gprs_dns1;                   // 0x11F pool index
    uint8_t gprs_dns2;                   // 0x120 pool index
    uint8_t gsm_simb_timer;              // 0x121
    uint16_t accu_check_time;            // 0x122 0x8000 = explicitly 0
    uint8_t system_partition;            // 0x124
    uint8_t gsm_gain_level;              // 0x125
    uint8_t alarm_repeat_period;         // 0x126 units of 10 s
    uint8_t apn3_name;                   // 0x127 computed pool index
    char country_code[7];                // 0x128
    uint8_t icity;                       // 0x12F
    uint16_t gsm_sima_timer;             // 0x130
    uint8_t gsm_csd_proto;               // 0x132
    uint8_t addressable_loops;           // 0x133 bit b-1 = panel loop b
    uint16_t min_active_settle_time;     // 0x134
    uint16_t min_settle_time;            // 0x136
    uint16_t max_settle_time;            // 0x138
    uint8_t touch_keypad;                // 0x13A 127 or 0
    uint8_t ds1820_flag;                 // 0x13B 1 = temperature block written
    uint8_t loop_stabilization;          // 0x13C
    uint8_t arm220only;                  // 0x13D
    uint16_t gsm_reg_13e;                // 0x13E kept 4096..32767 by the GSM S-register form
    int16_t minmoney[2];                 // 0x140
    uint8_t ussd_req[2];                 // 0x144 pool indexes of the request texts SIM A / B
    uint8_t ussd_group[2];               // 0x146 1..4
    uint8_t ussd_period;                 // 0x148 units of 15 s
    uint8_t ussd_sound;                  // 0x149
    uint8_t apn3_user;                   // 0x14A computed pool index
    uint8_t apn3_pass;                   // 0x14B computed pool index
    uint16_t apn_time;                   // 0x14C units of 10 s
    uint8_t unused_14e[18];              // 0x14E

    bool operator==(const GeneralSettings &) const = default;
};
static_assert(sizeof(GeneralSettings) == 0x160);
static_assert(offsetof(GeneralSettings, type) == 0x004 &&
              offsetof(GeneralSettings, passw) == 0x013);
static_assert(offsetof(GeneralSettings, breaktime) == 0x0AC &&
              offsetof(GeneralSettings, string_count) == 0x0B8);
static_assert(offsetof(GeneralSettings, x10_house) == 0x0CC &&
              offsetof(GeneralSettings, ctlphones_first) == 0x0D0);
static_assert(offsetof(GeneralSettings, patrol_output) == 0x0DA &&
              offsetof(GeneralSettings, apn_name) == 0x0E4);
static_assert(offsetof(GeneralSettings, gprs_flags) == 0x0F5 &&
              offsetof(GeneralSettings, max_csd_per_seanse) == 0x0FC);
static_assert(offsetof(GeneralSettings, multipanel) == 0x103 &&
              offsetof(GeneralSettings, eth_dns2) == 0x114);
static_assert(offsetof(GeneralSettings, system_partition) == 0x124 &&
              offsetof(GeneralSettings, apn3_name) == 0x127);
static_assert(offsetof(GeneralSettings, icity) == 0x12F &&
              offsetof(GeneralSettings, addressable_loops) == 0x133);
static_assert(offsetof(GeneralSettings, loop_stabilization) == 0x13C &&
              offsetof(GeneralSettings, apn3_user) == 0x14A);
static_assert(offsetof(GeneralSettings, unused_14e) == 0x14E);
static_assert(offsetof(GeneralSettings, cfgwritetime) == 0x01C);
static_assert(offsetof(GeneralSettings, radio) == 0x020);
static_assert(offsetof(GeneralSettings, output_table) == 0x038);
static_assert(offsetof(GeneralSettings, lowlevel_om) == 0x0A4);
static_assert(offsetof(GeneralSettings, sound_partition) == 0x0B4);
static_assert(offsetof(GeneralSettings, sms_attempts) == 0x0C0);
static_assert(offsetof(GeneralSettings, flags_a) == 0x0CF);
static_assert(offsetof(GeneralSettings, flags_b) == 0x0DD);
static_assert(offsetof(GeneralSettings, pin1) == 0x0E0);
static_assert(offsetof(GeneralSettings, tcp_period) == 0x0EA);
static_assert(offsetof(GeneralSettings, udp_retryes) == 0x0F4);
static_assert(offsetof(GeneralSettings, flags_c) == 0x0FB);
static_assert(offsetof(GeneralSettings, take_after_alarm_time) == 0x100);
static_assert(offsetof(GeneralSettings, eth_ip) == 0x104);
static_assert(offsetof(GeneralSettings, polltime) == 0x118);
static_assert(offsetof(GeneralSettings, ecfg_server_ip) == 0x11C);
static_assert(offsetof(GeneralSettings, gprs_dns1) == 0x11F);
static_assert(offsetof(GeneralSettings, accu_check_time) == 0x122);
static_assert(offsetof(GeneralSettings, country_code) == 0x128);
static_assert(offsetof(GeneralSettings, gsm_sima_timer) == 0x130);
static_assert(offsetof(GeneralSettings, min_active_settle_time) == 0x134);
static_assert(offsetof(GeneralSettings, touch_keypad) == 0x13A);
static_assert(offsetof(GeneralSettings, gsm_reg_13e) == 0x13E);
static_assert(offsetof(GeneralSettings, minmoney) == 0x140);
static_assert(offsetof(GeneralSettings, ussd_req) == 0x144);
static_assert(offsetof(GeneralSettings, apn_time) == 0x14C);

// flags A (0x0CF)
constexpr uint8_t FA_PULSE = 0x01, FA_INVERSE = 0x02, FA_SINGLETOUCH = 0x04,
                  FA_RESET_TO_FIRST_PHONE = 0x08, FA_ENTRY_SOUND = 0x10, FA_UNK_SMS_REDIRECT = 0x20,
                  FA_ARM_WITH_TAMPER = 0x40, FA_ENTRY_SIREN = 0x80;
// flags B (0x0DD)
constexpr uint8_t FB_FIRE_RESET_MODE = 0x03, FB_ALTERNATE_IND = 0x04, FB_SOUND_PERMANENT = 0x08,
                  FB_WRITING = 0x10, FB_LAZY_CHECK = 0x20, FB_REPLYTRANSLIT = 0x40,
                  FB_LOCK_ARM_WHEN_NOCOMM = 0x80;
// flags C (0x0FB)
constexpr uint8_t FC_PROTECT = 0x01, FC_HEX_ID = 0x04;

// A loop (36 bytes), indexed by loop number in loop_table.
struct LoopRecord {
    uint16_t num_fire_sensors;  // 0x00 lowlevel for type 8; bytes 0..3 = loops-on for type 7
    uint16_t num_guard_sensors; // 0x02 highlevel for type 8
    uint16_t breaktime;         // 0x04 ms; types 11/14: e1 (low byte), e2 (high byte)
    uint16_t restoretime;       // 0x06 units of 50 ms; types 11/14: p1, p2
    uint8_t type;               // 0x08 0..15, 255 = empty slot
    uint8_t position;           // 0x09 position in the packed block
    uint8_t id;                 // 0x0A the loop number
    uint8_t reserved_0b;        // 0x0B
    uint8_t delay_for_in;       // 0x0C units of 5 s
    uint8_t delay_for_out;      // 0x0D
    uint8_t group;              // 0x0E expander group, or the loop's own number
    uint8_t partition;          // 0x0F 1..10
    uint16_t flags;             // 0x10 LF_*
    uint8_t reserved_12[2];     // 0x12
    uint8_t own_msg[OWN_MSGS];  // 0x14 pool indexes
    char devid[12];             // 0x18 CP1251

    uint16_t lowlevel() const { return num_fire_sensors; }
    uint16_t highlevel() const { return num_guard_sensors; }
    partition_set loops_on() const { return num_fire_sensors | (uint32_t)num_guard_sensors << 16; }
    void set_loops_on(partition_set s) {
        num_fire_sensors = (uint16_t)s;
        num_guard_sensors = (uint16_t)(s >> 16);
    }
    uint8_t e1() const { return (uint8_t)breaktime; }
    uint8_t e2() const { return (uint8_t)(breaktime >> 8); }
    uint8_t p1() const { return (uint8_t)restoretime; }
    uint8_t p2() const { return (uint8_t)(restoretime >> 8); }
    void set_entry_zones(uint8_t e1v, uint8_t e2v) { breaktime = (uint16_t)(e1v | e2v << 8); }
    void set_pass_zones(uint8_t p1v, uint8_t p2v) { restoretime = (uint16_t)(p1v | p2v << 8); }

    bool operator==(const LoopRecord &) const = default;
};
static_assert(sizeof(LoopRecord) == 36);
static_assert(offsetof(LoopRecord, restoretime) == 0x06 &&
              offsetof(LoopRecord, delay_for_in) == 0x0C);
static_assert(offsetof(LoopRecord, type) == 0x08 && offsetof(LoopRecord, partition) == 0x0F);
static_assert(offsetof(LoopRecord, flags) == 0x10 && offsetof(LoopRecord, own_msg) == 0x14);
static_assert(offsetof(LoopRecord, devid) == 0x18);

// loop flags
constexpr uint16_t LF_ARMONLY = 0x001, LF_PASSTHROUGH = 0x001, LF_AUTOTAKE = 0x002,
                   LF_AUTORESTORE = 0x004, LF_LOCK3B = 0x010, LF_FIRE_RESET = 0x020,
                   LF_ALARM_ON_2B = 0x040, LF_AUTOBYPASS = 0x080, LF_SKIP = 0x100, LF_ONBUS = 0x800;
// loop types with rules of their own
constexpr int LOOP_TYPE_TECH = 7, LOOP_TYPE_NOTIFY = 8, LOOP_TYPE_AURELIO = 9, LOOP_TYPE_RADIO = 11,
              LOOP_TYPE_RADIO_2ND = 12, LOOP_TYPE_ADDR = 14, LOOP_TYPE_ADDR_2ND = 15,
              LOOP_TYPES = 16;

// A tamper (24 bytes).
struct TamperRecord {
    uint32_t partition;        // 0x00 partition_set (base type 3) or parm (dpflags bit 2)
    uint8_t base_type;         // 0x04 255 = not configured
    uint8_t id;                // 0x05 1..4
    uint8_t dpflags;           // 0x06
    uint8_t type;              // 0x07 0..39, 255 at reset
    uint8_t own_msg[OWN_MSGS]; // 0x08
    char devid[12];            // 0x0C CP1251

    uint32_t parm() const { return partition; }

    bool operator==(const TamperRecord &) const = default;
};
static_assert(sizeof(TamperRecord) == 24);
static_assert(offsetof(TamperRecord, base_type) == 0x04 && offsetof(TamperRecord, type) == 0x07);
static_assert(offsetof(TamperRecord, own_msg) == 0x08 && offsetof(TamperRecord, devid) == 0x0C);
constexpr uint8_t DP_ARMONLY = 1, DP_CONVERTED = 2, DP_PARM = 4;
constexpr int TAMPER_BASE_TECH = 3;

// A key (12 bytes); key 0 is the master key.
struct KeyRecord {
    uint32_t code;      // 0x0 0 = not configured
    uint32_t partition; // 0x4 partition_set, or the output 1..9 with KT_OUTPUT
    uint8_t name;       // 0x8 index into key_names
    uint8_t keytype;    // 0x9
    uint8_t reserved_a[2];

    bool operator==(const KeyRecord &) const = default;
};
static_assert(sizeof(KeyRecord) == 12);
static_assert(offsetof(KeyRecord, name) == 0x8 && offsetof(KeyRecord, keytype) == 0x9);
constexpr uint8_t KT_OUTPUT = 0x08;
// Access rights (keytype without KT_OUTPUT) and their texts.
struct KeyRight {
    uint8_t value;
    const char *text;
};
extern const KeyRight key_rights[9];
// The text of a rights value, or nullptr when the value is not one of them.
const char *key_right_text(int value);

// An X10 module (36 bytes).
struct X10Record {
    uint8_t house;             // 0x00 'A'..'P'
    uint8_t unit;              // 0x01 1..16
    uint8_t type;              // 0x02 0..31, 255 = empty
    uint8_t scratch[3];        // 0x03
    uint8_t def[2];            // 0x06
    uint8_t low[2];            // 0x08
    uint8_t high[2];           // 0x0A
    uint8_t parm_data[2];      // 0x0C
    uint8_t parm_defmode[2];   // 0x0E
    uint8_t flags;             // 0x10
    uint8_t ldmode;            // 0x11 bits 0-1 ldmode, bits 4-5 parload
    uint8_t own_msg[OWN_MSGS]; // 0x12
    char devid[12];            // 0x16 CP1251
    uint8_t reserved_22[2];    // 0x22

    bool operator==(const X10Record &) const = default;
};
static_assert(sizeof(X10Record) == 36);
static_assert(offsetof(X10Record, def) == 0x06 && offsetof(X10Record, parm_defmode) == 0x0E);
static_assert(offsetof(X10Record, flags) == 0x10 && offsetof(X10Record, own_msg) == 0x12);
static_assert(offsetof(X10Record, devid) == 0x16);

// An LCD keypad (16 bytes); records 0, 1, 2 for addresses 8, 9, 11.
struct KeypadRecord {
    partition_set partition; // 0x0
    uint32_t standbytime;    // 0x4 ms
    uint8_t kind;            // 0x8 '0' once a type is given
    uint8_t addr;            // 0x9 8, 9, 11; 0 = none
    uint16_t kbdflags;       // 0xA bit 15 = fixed (configurator only)
    uint8_t reserved_c[4];

    bool operator==(const KeypadRecord &) const = default;
};
static_assert(sizeof(KeypadRecord) == 16);
static_assert(offsetof(KeypadRecord, kind) == 0x8 && offsetof(KeypadRecord, kbdflags) == 0xA);
constexpr uint16_t KBD_FIXED = 0x8000;
extern const uint8_t keypad_addresses[LCD_KEYPADS]; // 8, 9, 11
// The record number of an LCD keypad address, or -1.
int keypad_record(int addr);

// The temperature sensor block (22 bytes).
struct Ds1820Record {
    int16_t lowalarm;          // 0x00
    int16_t lowlevel;          // 0x02
    int16_t highalarm;         // 0x04
    int16_t highlevel;         // 0x06
    uint8_t lowrelay;          // 0x08
    uint8_t highrelay;         // 0x09
    uint8_t lowflag;           // 0x0A bit 1 configured, bit 0 low output off
    uint8_t highflag;          // 0x0B
    uint8_t phone;             // 0x0C pool index
    uint8_t t[3];              // 0x0D hour * 8 + minutes / 10
    uint8_t own_msg[OWN_MSGS]; // 0x10
    uint8_t relay_hyst;        // 0x14
    uint8_t reserved_15;       // 0x15

    bool operator==(const Ds1820Record &) const = default;
};
static_assert(sizeof(Ds1820Record) == 22);
static_assert(offsetof(Ds1820Record, lowrelay) == 0x08 && offsetof(Ds1820Record, phone) == 0x0C);
static_assert(offsetof(Ds1820Record, own_msg) == 0x10 &&
              offsetof(Ds1820Record, relay_hyst) == 0x14);
constexpr uint8_t DS_CONFIGURED = 0x02, DS_LOW_OFF = 0x01;

// A recipient (16 bytes), recipients 1..5.
struct RecipientRecord {
    partition_set partition; // 0x0
    uint32_t msgfilter;      // 0x4 set of message groups
    uint32_t x10msg;         // 0x8
    uint8_t lfirst;          // 0xC first direction 1..9
    uint8_t id;              // 0xD 1..5, 0 = not configured
    uint8_t delivery;        // 0xE
    uint8_t chain_length;    // 0xF computed

    bool operator==(const RecipientRecord &) const = default;
};
static_assert(sizeof(RecipientRecord) == 16);
static_assert(offsetof(RecipientRecord, lfirst) == 0xC &&
              offsetof(RecipientRecord, delivery) == 0xE);

// A delivery direction (40 bytes), directions 1..9.
struct DirectionPhoneB {
    uint8_t listb_first; // 0x04
    uint8_t listb_count; // 0x05
    uint8_t smscode;     // 0x06
    uint8_t unused[13];

    bool operator==(const DirectionPhoneB &) const = default;
};
struct DirectionRecord {
    uint8_t number;    // 0x00 direction number minus 1 (computed)
    uint8_t altchan;   // 0x01 next direction of the chain, 0 = last
    uint8_t proto;     // 0x02 0..14
    uint8_t recipient; // 0x03 owning recipient 1..5, 0 = not configured
    union {
        DirectionPhoneB b;   // phone protocols
        uint32_t servers[4]; // network protocols: IPv4 or pool index of a host name
    };
    uint16_t uport[4];    // 0x14
    uint16_t tport[4];    // 0x1C
    uint16_t test_period; // 0x24 seconds
    uint8_t lista_first;  // 0x26
    uint8_t lista_count;  // 0x27 phones of list A, or servers

    // Compared byte by byte: the servers share their place with the phone list B fields.
    bool operator==(const DirectionRecord &o) const { return memcmp(this, &o, sizeof o) == 0; }
};
static_assert(sizeof(DirectionRecord) == 40);
static_assert(offsetof(DirectionRecord, b) == 0x04 && offsetof(DirectionRecord, recipient) == 0x03);
static_assert(offsetof(DirectionRecord, servers) == 0x04 &&
              offsetof(DirectionRecord, uport) == 0x14);
static_assert(offsetof(DirectionRecord, tport) == 0x1C &&
              offsetof(DirectionRecord, test_period) == 0x24);
static_assert(offsetof(DirectionRecord, lista_first) == 0x26);
static_assert(std::has_unique_object_representations_v<DirectionRecord>);

// Protocol classes.
constexpr uint32_t PROTO_PHONE = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) | (1u << 5) |
                                 (1u << 6) | (1u << 7) | (1u << 8) | (1u << 10);
constexpr uint32_t PROTO_LIST_B =
    (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 10);
constexpr uint32_t PROTO_NETWORK = (1u << 3) | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 14);
constexpr uint32_t PROTO_GSM =
    (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 10) | (1u << 13);
constexpr int PROTO_SMS = 7;
inline bool proto_in(uint32_t cls, int proto) {
    return proto >= 0 && proto < PROTOCOLS && (cls >> proto & 1);
}
inline bool is_phone_proto(int proto) {
    return proto_in(PROTO_PHONE, proto);
}
inline bool has_list_b(int proto) {
    return proto_in(PROTO_LIST_B, proto);
}
inline bool is_network_proto(int proto) {
    return proto_in(PROTO_NETWORK, proto);
}

// A GPRS access point: texts of at most 39 characters.
struct ApnSet {
    std::string name, user, pass;

    bool operator==(const ApnSet &) const = default;
};

// ---- The configuration -------------------------------------------------------------------
// Every part of one configuration, as one value: a reset is an assignment
// (current_config = blank_configuration(), see clearVars), a copy keeps a configuration aside
// (a read that fails puts it back), two configurations compare with ==. What belongs to the
// program rather than to a configuration (server_port, default_password, the S-register reset
// values, the error log) lives outside it.
struct Configuration {
    // Records and tables; the outputs live inside the general settings.
    GeneralSettings general{};
    LoopRecord loops[LOOP_SLOTS]{};       // by loop number
    LoopRecord packed_loops[MAX_LOOPS]{}; // filled by pack_loops()
    TamperRecord tampers[TAMPERS]{};      // tamper n is tampers[n - 1]
    KeyRecord keys[KEYS]{};               // key 0 is the master key
    X10Record x10[X10_SLOTS]{};           // X10 modules, x10_count of them
    KeypadRecord keypads[LCD_KEYPADS]{};  // addresses 8, 9, 11
    uint16_t sregs[SREG_SETS][SREG_COUNT]{};
    Ds1820Record ds1820{};
    int ds1820_minus = 0;                     // lowest temperature shown by the editor
    RecipientRecord recipients[RECIPIENTS]{}; // recipient r is recipients[r - 1]
    DirectionRecord directions[DIRECTIONS]{}; // direction d is directions[d - 1]
    uint8_t panic_zones[PANIC_ROWS][PANIC_ZONES]{};
    ApnSet apn_sets[APN_SETS];

    // Expander groups 1..6: g*10 for a bus expander (QB-7), 0 for a wired one (QW-4).
    uint8_t group_kind[EXPANDER_GROUPS]{};
    int expander_kinds = 0; // bit 0 wired expander loops, bit 1 bus expander loops

    // X10: used units per house letter (bit u-1), the known module types (bit t), the count.
    uint16_t x10_used_units[X10_HOUSES]{};
    uint32_t x10_known_types = 0;
    int x10_count = 0;

    // Special phones (`regenerate-mode`): first byte 0xFF = none.
    uint8_t special_phones[SPECIAL_PHONES][SPECIAL_PHONE_SIZE]{};
    int special_phone_count = 0;

    // Text lists.
    CSArray string_pool{STRING_POOL_MAX, "Общее число %u строк превышает допустимое (255)"};
    CSArray key_names{STRING_POOL_MAX, "Имен ключей %u, а допустимо не более 255"};
    CSArray loop_descriptions;   // by loop number 0..69
    CSArray group_descriptions;  // by group - 1
    CSArray dpin_descriptions;   // by tamper - 1
    CSArray output_descriptions; // by output - 1
    CSArray recpt_descriptions;  // by recipient - 1
    CSArray x10_descriptions;    // by X10 slot
    CSArray big_description;     // typical-project lines
    // Editing lists (splitphones fills them, joinall empties them back into the pool).
    CSArray phone_lists[DIRECTIONS][2]; // list A, list B per direction
    CSArray server_lists[DIRECTIONS];   // up to 4 server addresses per direction
    CSArray ctlphones;                  // control phones
    CSArray tap_phones;                 // listening phones
    CSArray ecfg_server_texts;          // 0 server ip, 1 act1, 2 act2
    bool ecfg_server_present = false;

    // Configuration-wide values.
    int state = 0; // 0 none, 1 loaded or saved, 2 and more changed
    std::string file_name;
    int last_load_result = 0;
    int max_css_per_panel = 3;   // 1..3
    int heap_size_corrector = 0; // 0..1023
    bool hidekeys = false;
    bool kazakh_style = false;
    bool reduce_xml_cfg = false;
    bool default_autorestore_on = false;
    int multipanel_mode = 0;     // 0 until the standard file was read, then 2
    std::string description;     // at most 119 characters
    std::string resistance_name; // at most 19
    std::string voltage_name;    // at most 7

    // The descriptor tables and message filter templates of the standard settings file.
    DescriptorTables descriptors;

    bool operator==(const Configuration &) const = default;
};

// The configuration in memory: the one every screen, file and device command works on.
extern Configuration current_config;

// A new configuration as clearVars makes it (before the standard settings file is read):
// the reset values of every part, the default password and the S-register reset values.
Configuration blank_configuration();

// The names of the parts of the current configuration.
inline GeneralSettings &general_settings = current_config.general;
// The outputs live inside the general settings: output number n is output_table[n - 1].
inline OutputRecord (&output_table)[OUTPUTS] = current_config.general.output_table;
inline LoopRecord (&loop_table)[LOOP_SLOTS] = current_config.loops;
inline LoopRecord (&packed_loops)[MAX_LOOPS] = current_config.packed_loops;
inline TamperRecord (&dpin)[TAMPERS] = current_config.tampers;
inline KeyRecord (&keys)[KEYS] = current_config.keys;
inline X10Record (&x10dev)[X10_SLOTS] = current_config.x10;
inline KeypadRecord (&keyboard)[LCD_KEYPADS] = current_config.keypads;
inline uint16_t (&sregs)[SREG_SETS][SREG_COUNT] = current_config.sregs;
inline Ds1820Record &ds1820 = current_config.ds1820;
inline int &ds1820_minus = current_config.ds1820_minus;
inline RecipientRecord (&recpt)[RECIPIENTS] = current_config.recipients;
inline DirectionRecord (&log_channel)[DIRECTIONS] = current_config.directions;
inline uint8_t (&panic_zones)[PANIC_ROWS][PANIC_ZONES] = current_config.panic_zones;
inline ApnSet (&apn_sets)[APN_SETS] = current_config.apn_sets;
inline uint8_t (&group_kind)[EXPANDER_GROUPS] = current_config.group_kind;
inline int &expander_kinds = current_config.expander_kinds;
inline uint16_t (&x10_used_units)[X10_HOUSES] = current_config.x10_used_units;
inline uint32_t &x10_known_types = current_config.x10_known_types;
inline int &x10_count = current_config.x10_count;
inline uint8_t (&special_phones)[SPECIAL_PHONES][SPECIAL_PHONE_SIZE] =
    current_config.special_phones;
inline int &special_phone_count = current_config.special_phone_count;
inline CSArray &string_pool = current_config.string_pool; // limit 255 texts
inline CSArray &key_names = current_config.key_names;
inline CSArray &loop_descriptions = current_config.loop_descriptions;
inline CSArray &group_descriptions = current_config.group_descriptions;
inline CSArray &dpin_descriptions = current_config.dpin_descriptions;
inline CSArray &output_descriptions = current_config.output_descriptions;
inline CSArray &recpt_descriptions = current_config.recpt_descriptions;
inline CSArray &x10_descriptions = current_config.x10_descriptions;
inline CSArray &big_description = current_config.big_description;
inline CSArray (&phone_lists)[DIRECTIONS][2] = current_config.phone_lists;
inline CSArray (&server_lists)[DIRECTIONS] = current_config.server_lists;
inline CSArray &ctlphones = current_config.ctlphones;
inline CSArray &tap_phones = current_config.tap_phones;
inline CSArray &ecfg_server_texts = current_config.ecfg_server_texts;
inline bool &ecfg_server_present = current_config.ecfg_server_present;
inline int &config_state = current_config.state;
inline std::string &config_file_name = current_config.file_name;
inline int &last_load_result = current_config.last_load_result;
inline int &max_css_per_panel = current_config.max_css_per_panel;
inline int &heap_size_corrector = current_config.heap_size_corrector;
inline bool &hidekeys = current_config.hidekeys;
inline bool &kazakh_style = current_config.kazakh_style;
inline bool &reduce_xml_cfg = current_config.reduce_xml_cfg;
inline bool &default_autorestore_on = current_config.default_autorestore_on;
inline int &multipanel_mode = current_config.multipanel_mode;
inline std::string &config_description = current_config.description;
inline std::string &resistance_name = current_config.resistance_name;
inline std::string &voltage_name = current_config.voltage_name;

// ---- The program's own values --------------------------------------------------------------
// The configurator's own listening port for panels that connect to it (the port menu's
// "Сервер"): 0 until set; the first configuration file with an `ecfg-server` port sets it,
// the server's port dialog changes it. It belongs to the program, not to the configuration:
// clearVars leaves it alone.
extern int server_port;

// The panel password a new configuration gets ("70968" as shipped); the shell may change it.
extern std::string default_password;

// The reset values of the S-registers: built in, replaced once by keep_standard_sregs().
extern const uint16_t builtin_sregs[SREG_SETS][SREG_COUNT];
extern uint16_t sreg_defaults[SREG_SETS][SREG_COUNT];
// Called once after the first configuration has been built from the standard settings file:
// its S-register values become the reset values for the rest of the run.
void keep_standard_sregs();

// ---- Messages ---------------------------------------------------------------------------
// A message box for the user. The shell points model_box_hook at the toolkit's box; until
// then (and in tests that leave it unset) each line goes into the work log as an error.
using ModelBoxFn = void (*)(const char *title, const std::vector<std::string> &lines);
extern ModelBoxFn model_box_hook;
void model_box(const char *title, const std::vector<std::string> &lines);
extern const char *const TITLE_ERROR;   // " Ошибка! "
extern const char *const TITLE_WARNING; // " Внимание! "
extern const char *const TITLE_SEVERE;  // " Серьезная ошибка! "
constexpr int ATTR_NORMAL = 0x17;

// ---- Operations -------------------------------------------------------------------------
// Resets the whole model and starts a new error log. Returns 0, or 1 when the error log
// cannot be created (a box has told the user; the model stays cleared).
int clearVars();

// The string pool as the panel sees it: a text is added and its 1-byte index returned
// (0 for an empty text, and 0 when the pool is full: the refusal is logged).
uint8_t pool_add(std::string_view text);
// The text of a pool index ("" for 0 or an empty slot).
inline const char *pool_text(int index) {
    return string_pool.get1(index);
}
// True when the pool fits the panel (at most 255 texts and 3584 bytes).
bool pool_fits_panel();

// Marks the configuration as changed (config_state 2 or more).
void config_changed();

// A radio (type 11) or addressable (type 14) expander on odd panel loop b also takes loop
// b + 1: it gets the same type, loop number and group b + 1 and the partition one higher
// than loop b's. Returns 0, or 1 when b is not 1, 3 or 5 or loop b is not of those types.
int fill_expander_pair(int b);
