/*
 * Holds the fixed value tables the panel understands, with small lookups, and the global
 * current_config. It sets up S-register defaults at static initialisation and routes messages to a
 * box hook or the log. blank_configuration builds an empty configuration from reset_general and
 * the current S-register defaults. clearVars swaps it into current_config, keeping run-wide
 * settings and the file name, then makes sure the error log is open. String-pool helpers, a change
 * counter and the filling of a radio or addressable loop pair complete the file.
 */
#include "model/config.h"

#include <cstring>

#include "model/descriptors.h"
#include "base/options.h"
#include "base/log.h"

// ---- Tables of fixed values -------------------------------------------------------------
const int radio_period_seconds[RADIO_PERIODS] = {4, 10, 15, 30, 60, 300, 600};
const char *const radio_period_texts[RADIO_PERIODS] = {
    "4 сек.",  "10 сек.",           "15 сек.",           "30 сек.",
    "60 сек.", "300 сек. (5 мин.)", "600 сек. (10 мин.)"};
const char *const radio_freq_texts[4] = {"1 - 433.48 МГц  433.92 МГц", "2 - 433.70 МГц  434.14 МГц",
                                         "3 - 433.92 МГц  433.48 МГц",
                                         "4 - 433.14 МГц  433.70 МГц"};

// Returns the table index of an exact number of seconds, and 4 (the 60-second entry) for any other
// value: 300 gives 5, 45 gives 4.
int radio_period_code(int seconds) {
    for (int i = 0; i < RADIO_PERIODS; i++)
        if (radio_period_seconds[i] == seconds) return i;
    return 4;
}

const KeyRight key_rights[9] = {
    {0, "Полный доступ (постановка,снятие,обход зоны)"},
    {16, "Постановка, снятие. Запрет обхода"},
    {2, "Постановка и обход зоны"},
    {18, "Только постановка. Запрет обхода"},
    {17, "Только снятие"},
    {3, "Код блокирован"},
    {21, "Снятие под принуждением"},
    {32, "Тест-проход"},
    {64, "Перевзятие нарядом"},
};

// Returns nullptr for any value not in the table, so callers must check before printing.
const char *key_right_text(int value) {
    for (auto &r : key_rights)
        if (r.value == value) return r.text;
    return nullptr;
}

const uint8_t keypad_addresses[LCD_KEYPADS] = {8, 9, 11};

// Maps a bus address to its record index: 11 gives 2, an unknown address gives -1.
int keypad_record(int addr) {
    for (int i = 0; i < LCD_KEYPADS; i++)
        if (keypad_addresses[i] == addr) return i;
    return -1;
}

const uint16_t builtin_sregs[SREG_SETS][SREG_COUNT] = {
    {2, 5, 2000, 15,   16, 8, 4,   50,   3,     3, 5,   1, 36, 4,
     4, 3, 5,    1000, 6,  1, 200, 2000, 30000, 2, 500, 0, 0,  3},
    {2, 5, 2000, 15,   16, 8, 4,   50,   3,     3,  5,   1, 36, 4,
     4, 3, 5,    1000, 18, 1, 200, 2000, 30000, 10, 500, 0, 0,  3},
};

// ---- The model --------------------------------------------------------------------------
Configuration current_config;
int server_port;
std::string default_password = "70968";

uint16_t sreg_defaults[SREG_SETS][SREG_COUNT];
namespace {
// Copies the built-in values at static initialisation through the comma expression, so
// sreg_defaults is filled before any code runs.
[[maybe_unused]] const bool sreg_defaults_set =
    (memcpy(sreg_defaults, builtin_sregs, sizeof sreg_defaults), true);
}

void keep_standard_sregs() {
    // Takes the current S-registers as defaults, so blank configurations made afterwards,
    // including by clearVars, start from them.
    memcpy(sreg_defaults, sregs, sizeof sregs);
}

// ---- Messages ---------------------------------------------------------------------------
const char *const TITLE_ERROR = " Ошибка! ";
const char *const TITLE_WARNING = " Внимание! ";
const char *const TITLE_SEVERE = " Серьезная ошибка! ";

ModelBoxFn model_box_hook = nullptr;

// With a hook set, only the hook sees the message; otherwise each line goes to the log prefixed by
// the title.
void model_box(const char *title, const std::vector<std::string> &lines) {
    if (model_box_hook) {
        model_box_hook(title, lines);
        return;
    }
    for (auto &l : lines)
        log_line(ATTR_ERROR, "%s%s", title, l.c_str());
}

// ---- clearVars --------------------------------------------------------------------------
namespace {

template <size_t N>
void put_text(char (&dst)[N], std::string_view src) {
    // Copies at most N - 1 bytes and zero-fills the rest, so the field is always NUL-terminated:
    // with N = 8 a 5-byte text leaves 3 NULs.
    size_t n = src.size() < N - 1 ? src.size() : N - 1;
    memcpy(dst, src.data(), n);
    memset(dst + n, 0, N - n);
}

void reset_general(GeneralSettings &g) {
    put_text(g.passw, default_password);
    g.flags_c = FC_PROTECT;
    g.udp_period = 30;
    g.cfm_tiot = 10;
    g.tcp_hold_time = 1000;
    g.udp_retryes = 3;
    g.version = CONFIG_FORMAT_VERSION;
    g.x10_house = 'A';
    g.gsm_switch = 5;
    g.min_active_settle_time = 120;
    g.min_settle_time = 1800;
    g.max_settle_time = 28800;
    g.port = 24335;
    g.polltime = 0;
    g.loop_stabilization = 35;
    // b = 0, 2, 4 receive frequency ids 1, 2, 3; every other panel loop keeps the zero default.
    for (int b = 0; b < PANEL_LOOPS; b += 2) { // panel loops 1, 3, 5
        g.radio[b].freq_id = (uint8_t)(b / 2 + 1);
        g.radio[b].radio_period = 4;
    }
    for (auto &r : g.radio)
        r.subtype = 20;
    g.free_expander_positions = 0x3F;
    for (auto &o : g.output_table)
        o.base_type = o.type = EMPTY_TYPE;
}

} // namespace

// Starts from a value-initialised Configuration and marks every loop, tamper, X10 and output slot
// empty.
Configuration blank_configuration() {
    Configuration c;
    reset_general(c.general);
    // Empty slots.
    for (auto &l : c.loops)
        l.type = EMPTY_TYPE;
    for (auto &t : c.tampers)
        t.base_type = t.type = EMPTY_TYPE;
    for (auto &x : c.x10)
        x.type = EMPTY_TYPE;
    // Uses the current defaults, so the result depends on whether keep_standard_sregs has run.
    memcpy(c.sregs, sreg_defaults, sizeof c.sregs);
    memset(c.special_phones, 0xFF, sizeof c.special_phones);
    // The temperature sensor.
    c.ds1820.lowalarm = 4;
    c.ds1820.lowlevel = 6;
    c.ds1820.highalarm = 30;
    c.ds1820.highlevel = 28;
    c.ds1820.relay_hyst = 2;
    return c;
}

int clearVars() {
    trace_point("clearVars", 0);
    // What the standard settings file gave for the whole run, and the file name the shell
    // keeps, stay as they were.
    Configuration fresh = blank_configuration();
    // The kept fields are copied or moved before the assignment; current_config's moved-from
    // strings are then overwritten by the assignment.
    fresh.file_name = std::move(current_config.file_name);
    fresh.heap_size_corrector = current_config.heap_size_corrector;
    fresh.reduce_xml_cfg = current_config.reduce_xml_cfg;
    fresh.default_autorestore_on = current_config.default_autorestore_on;
    fresh.multipanel_mode = current_config.multipanel_mode;
    fresh.resistance_name = std::move(current_config.resistance_name);
    fresh.voltage_name = std::move(current_config.voltage_name);
    current_config = std::move(fresh);
    // The error log.
    if (!(options.noinvite && error_log_is_open())) {
        if (error_log_open() != 0) {
            model_box(TITLE_SEVERE,
                      {"Невозможно сохранить протокол ошибок.", "Дальнейшая работа невозможна"});
            trace_point("clearVars end", 1);
            return 1;
        }
    }
    trace_point("clearVars end", 0);
    return 0;
}

// ---- The pool ---------------------------------------------------------------------------
uint8_t pool_add(std::string_view text) {
    // Empty text maps to 0, so index 0 means "no text" and the pool is never asked for it.
    if (text.empty()) return 0;
    return (uint8_t)string_pool.add(text); // add() never returns more than the limit, 255
}

bool pool_fits_panel() {
    // Both the entry count and the total byte size must fit.
    return string_pool.count() <= STRING_POOL_MAX && string_pool.total_size() <= STRING_POOL_BYTES;
}

void config_changed() {
    // Values below 2 jump to 2, then each call adds 1 up to 1000000: 0 -> 2 -> 3.
    if (config_state < 2)
        config_state = 2;
    else if (config_state < 1000000)
        config_state++;
}

int fill_expander_pair(int b) {
    // Accepts only loops 1, 3 and 5 that have the radio or addressable type and returns 1
    // otherwise; on success loop b + 1 is zeroed and gets the same type, its own number as id and
    // group, and partition + 1 (3 gives 4).
    if (b != 1 && b != 3 && b != 5) return 1;
    const LoopRecord &first = loop_table[b];
    if (first.type != LOOP_TYPE_RADIO && first.type != LOOP_TYPE_ADDR) return 1;
    LoopRecord &second = loop_table[b + 1];
    memset(&second, 0, sizeof second);
    second.type = first.type;
    second.id = (uint8_t)(b + 1);
    second.group = (uint8_t)(b + 1);
    second.partition = (uint8_t)(first.partition + 1);
    return 0;
}
