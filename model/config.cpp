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

const char *key_right_text(int value) {
    for (auto &r : key_rights)
        if (r.value == value) return r.text;
    return nullptr;
}

const uint8_t keypad_addresses[LCD_KEYPADS] = {8, 9, 11};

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
GeneralSettings general_settings;
LoopRecord loop_table[LOOP_SLOTS];
LoopRecord packed_loops[MAX_LOOPS];
TamperRecord dpin[TAMPERS];
KeyRecord keys[KEYS];
X10Record x10dev[X10_SLOTS];
KeypadRecord keyboard[LCD_KEYPADS];
uint16_t sregs[SREG_SETS][SREG_COUNT];
Ds1820Record ds1820;
int ds1820_minus;
RecipientRecord recpt[RECIPIENTS];
DirectionRecord log_channel[DIRECTIONS];
uint8_t panic_zones[PANIC_ROWS][PANIC_ZONES];
ApnSet apn_sets[APN_SETS];
uint8_t group_kind[EXPANDER_GROUPS];
int expander_kinds;
uint16_t x10_used_units[X10_HOUSES];
uint32_t x10_known_types;
int x10_count;
uint8_t special_phones[SPECIAL_PHONES][SPECIAL_PHONE_SIZE];
int special_phone_count;

CSArray string_pool(STRING_POOL_MAX, "Общее число %u строк превышает допустимое (255)");
CSArray key_names(STRING_POOL_MAX, "Имен ключей %u, а допустимо не более 255");
CSArray loop_descriptions, group_descriptions, dpin_descriptions, output_descriptions,
    recpt_descriptions, x10_descriptions, big_description;
CSArray phone_lists[DIRECTIONS][2];
CSArray server_lists[DIRECTIONS];
CSArray ctlphones, tap_phones, ecfg_server_texts;
bool ecfg_server_present;
int server_port;

int config_state;
std::string config_file_name;
int last_load_result;
int max_css_per_panel = 3;
int heap_size_corrector;
bool hidekeys, kazakh_style, reduce_xml_cfg, default_autorestore_on;
int multipanel_mode;
std::string config_description, resistance_name, voltage_name;
std::string default_password = "70968";

uint16_t sreg_defaults[SREG_SETS][SREG_COUNT];
namespace {
[[maybe_unused]] const bool sreg_defaults_set =
    (memcpy(sreg_defaults, builtin_sregs, sizeof sreg_defaults), true);
}

void keep_standard_sregs() {
    memcpy(sreg_defaults, sregs, sizeof sregs);
}

// ---- Messages ---------------------------------------------------------------------------
const char *const TITLE_ERROR = " Ошибка! ";
const char *const TITLE_WARNING = " Внимание! ";
const char *const TITLE_SEVERE = " Серьезная ошибка! ";

ModelBoxFn model_box_hook = nullptr;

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
    size_t n = src.size() < N - 1 ? src.size() : N - 1;
    memcpy(dst, src.data(), n);
    memset(dst + n, 0, N - n);
}

void reset_general() {
    GeneralSettings &g = general_settings;
    memset(&g, 0, sizeof g);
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
    for (int b = 0; b < PANEL_LOOPS; b += 2) { // panel loops 1, 3, 5
        g.radio[b].freq_id = (uint8_t)(b / 2 + 1);
        g.radio[b].radio_period = 4;
    }
    g.free_expander_positions = 0x3F;
    max_css_per_panel = 3;
    hidekeys = false;
    kazakh_style = false;
    expander_kinds = 0;
}

void clear_lists() {
    for (auto &d : phone_lists)
        for (auto &l : d)
            l.clear();
    for (auto &l : server_lists)
        l.clear();
    ctlphones.clear();
    tap_phones.clear();
    for (CSArray *l : {&loop_descriptions, &group_descriptions, &output_descriptions,
                       &dpin_descriptions, &recpt_descriptions, &x10_descriptions, &big_description,
                       &string_pool, &key_names, &ecfg_server_texts})
        l->clear();
    ecfg_server_present = false;
}

} // namespace

int clearVars() {
    trace_point("clearVars", 0);
    // 1. General settings.
    reset_general();
    // 2. Tables and texts.
    memset(loop_table, 0, sizeof loop_table);
    memset(packed_loops, 0, sizeof packed_loops);
    memset(log_channel, 0, sizeof log_channel);
    memset(recpt, 0, sizeof recpt);
    memset(keys, 0, sizeof keys);
    memset(keyboard, 0, sizeof keyboard);
    memset(dpin, 0, sizeof dpin);
    for (auto &a : apn_sets)
        a = ApnSet{};
    config_description.clear();
    // 3. Empty slots; panel loop subtypes.
    for (auto &l : loop_table)
        l.type = EMPTY_TYPE;
    for (auto &t : dpin)
        t.base_type = t.type = EMPTY_TYPE;
    for (auto &o : output_table)
        o.base_type = o.type = EMPTY_TYPE;
    for (auto &r : general_settings.radio)
        r.subtype = 20;
    // 4. Description lists, descriptor tables, the pool and the other text lists.
    clear_lists();
    clear_descriptors();
    memset(panic_zones, 0, sizeof panic_zones);
    // 5. X10; state.
    memset(x10dev, 0, sizeof x10dev);
    for (auto &x : x10dev)
        x.type = EMPTY_TYPE;
    memset(x10_used_units, 0, sizeof x10_used_units);
    x10_known_types = 0;
    x10_count = 0;
    config_state = 0;
    last_load_result = 0;
    // 6. Message filter templates: emptied with the descriptor tables.
    // 7. Expander kinds, S-registers, special phones.
    memset(group_kind, 0, sizeof group_kind);
    memcpy(sregs, sreg_defaults, sizeof sregs);
    special_phone_count = 0;
    memset(special_phones, 0xFF, sizeof special_phones);
    // 9. Temperature sensor (before the error log, so that a failure there leaves the
    // model fully cleared too).
    memset(&ds1820, 0, sizeof ds1820);
    ds1820.lowalarm = 4;
    ds1820.lowlevel = 6;
    ds1820.highalarm = 30;
    ds1820.highlevel = 28;
    ds1820.relay_hyst = 2;
    ds1820_minus = 0;
    // 8. The error log.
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
    if (text.empty()) return 0;
    return (uint8_t)string_pool.add(text); // add() never returns more than the limit, 255
}

bool pool_fits_panel() {
    return string_pool.count() <= STRING_POOL_MAX && string_pool.total_size() <= STRING_POOL_BYTES;
}

void config_changed() {
    if (config_state < 2)
        config_state = 2;
    else if (config_state < 1000000)
        config_state++;
}

int fill_expander_pair(int b) {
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
