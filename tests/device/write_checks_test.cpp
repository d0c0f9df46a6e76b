// The write checks: each refusal with its message, the computed fields, and the pool
// references after the temperature sensor's outputs lose their programs.
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "device/write_checks.h"
#include "device_fixture.h"
#include "refusals.h"
#include "model/descriptors.h"
#include "model/partitions.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg/xmlload.h"

namespace {

int run_checks() {
    return joinall() != 0 ? 1 : write_checks();
}

TEST(WriteChecks, SmallConfigurationPasses) {
    Captured c;
    small_config();
    capture_ui(c);
    EXPECT_EQ(run_checks(), 0) << c.all();
    EXPECT_EQ(general_settings.loop_count, 2);
    EXPECT_EQ(recpt[0].chain_length, 1);
    EXPECT_EQ(log_channel[0].number, 0);
    EXPECT_EQ(general_settings.free_expander_positions, 0x3F);
    EXPECT_EQ(general_settings.string_count, string_pool.count());
    EXPECT_EQ(general_settings.string_bytes, string_pool.total_size());
}

TEST(WriteChecks, RefusalsTable) {
    for (auto &k : refusal_cases()) {
        SCOPED_TRACE(k.name);
        Captured c;
        small_config();
        k.setup();
        capture_ui(c);
        EXPECT_EQ(run_checks(), 1) << c.all();
        EXPECT_TRUE(c.any(k.message)) << c.all();
    }
}

TEST(WriteChecks, LimitsPassAtTheEdge) {
    {
        SCOPED_TRACE("60 loops");
        Captured c;
        small_config();
        for (int n = 10; n < 68; n++)
            set_loop(n, 2, 1, LF_ONBUS);
        loop_table[2] = LoopRecord{};
        loop_table[2].type = EMPTY_TYPE;
        set_loop(69, 2, 2, LF_ONBUS);
        capture_ui(c);
        EXPECT_EQ(run_checks(), 0) << c.all();
        EXPECT_EQ(general_settings.loop_count, 60);
        EXPECT_EQ(general_settings.free_expander_positions, 0);
    }
    {
        SCOPED_TRACE("255 texts");
        Captured c;
        small_config();
        fill_pool_texts(255);
        capture_ui(c);
        ASSERT_EQ(joinall(), 0) << c.all();
        EXPECT_EQ(string_pool.count(), 255);
        EXPECT_EQ(write_checks(), 0) << c.all();
    }
}

TEST(WriteChecks, ComputedFields) {
    Captured c;
    small_config();
    // A radio expander on panel loop 3 (fire and guard sensors), a type 8 loop on 5,
    // two directions for recipient 1 over GSM with list B.
    set_loop(3, 11, 3);
    set_loop(4, 11, 4);
    loop_table[3].num_fire_sensors = 2;
    loop_table[3].num_guard_sensors = 3;
    general_settings.radio[2].subtype = 20;
    general_settings.addressable_loops = 4;
    set_loop(5, 8, 9);
    set_recipient(1, 1, 5, {"+79001112233"});
    log_channel[0].altchan = 2;
    log_channel[1].recipient = 1;
    log_channel[1].proto = 0;
    phone_lists[1][0].add("84951234567");
    phone_lists[0][1].add("+79004445566");
    recpt[0].delivery = 4; // optional delivery: two directions make it mandatory
    general_settings.max_csd_per_seanse = 0;
    general_settings.max_voice_per_seanse = 200;
    capture_ui(c);
    ASSERT_EQ(run_checks(), 0) << c.all();
    EXPECT_EQ(recpt[0].chain_length, 2);
    EXPECT_EQ(recpt[0].delivery & 1, 1);
    EXPECT_TRUE(c.any("У получ.1 более одного протокола. Установлена обяз.доставка"));
    EXPECT_EQ(log_channel[1].number, 1);
    EXPECT_EQ(general_settings.gprs_flags, 2); // a GSM direction with list B phones
    EXPECT_EQ(general_settings.free_expander_positions, 0x3F & ~0x10);
    EXPECT_EQ(general_settings.expander_loop_count, 1);
    // The packed second loop of the expander: guard count, type 12, no fire sensors.
    const LoopRecord *second = nullptr;
    for (int i = 0; i < general_settings.loop_count; i++)
        if (packed_loops[i].id == 4) second = &packed_loops[i];
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->type, LOOP_TYPE_RADIO_2ND);
    EXPECT_EQ(second->num_guard_sensors, 3);
    EXPECT_EQ(second->num_fire_sensors, 0);
    EXPECT_EQ(loop_table[4].type, LOOP_TYPE_RADIO); // the model keeps its own form
    EXPECT_EQ(general_settings.max_csd_per_seanse, 100);
    EXPECT_EQ(general_settings.max_voice_per_seanse, 10);
    EXPECT_EQ(general_settings.x10_house, 0); // no X10: 'A' is below 'I'
}

TEST(WriteChecks, KeyOutputsBecomeGeneralOutputs) {
    Captured c;
    small_config();
    keys[1].code = 0x12345;
    keys[1].keytype = KT_OUTPUT;
    keys[1].partition = 3; // relay 3, not configured
    capture_ui(c);
    ASSERT_EQ(run_checks(), 0) << c.all();
    EXPECT_EQ(output_table[2].base_type, 6);
    EXPECT_EQ(output_table[2].type, 6);
    EXPECT_EQ(output_table[2].partition, 0u);
}

// The sensor's outputs lose their programs; every other reference still names its own text.
TEST(WriteChecks, SensorOutputsKeepOtherReferences) {
    Captured c;
    small_config();
    OutputRecord &r2 = output_table[1];
    r2.base_type = 6, r2.type = 6, r2.partition = 1;
    r2.job_on = pool_add("+1");
    r2.job_off = pool_add("-1");
    r2.job_alarm = pool_add("R2(+1-1)");
    OutputRecord &r3 = output_table[2];
    r3.base_type = 6, r3.type = 6, r3.partition = 2;
    r3.job_on = pool_add("+9");
    general_settings.sound_fire_alarm = pool_add("F2400+");
    loop_table[2].own_msg[1] = pool_add("Окно");
    ds1820.lowflag = DS_CONFIGURED;
    ds1820.lowrelay = 2;
    ds1820.phone = pool_add("+79009998877");
    ds1820.own_msg[0] = pool_add("Холодно");
    tap_phones.add("+79001234567");
    tap_phones.add("+79007654321");
    ctlphones.add("+79005550000");
    capture_ui(c);
    ASSERT_EQ(joinall(), 0);
    ASSERT_EQ(write_checks(), 0) << c.all();
    EXPECT_EQ(r2.job_on, 0);
    EXPECT_EQ(r2.job_off, 0);
    EXPECT_EQ(r2.job_alarm, 0);
    EXPECT_EQ(r2.partition, 0u);
    EXPECT_EQ(string_pool.find("R2(+1-1)"), -1);
    EXPECT_STREQ(pool_text(output_table[0].job_on), "R3(+2-2)");
    EXPECT_STREQ(pool_text(r3.job_on), "+9");
    EXPECT_STREQ(pool_text(general_settings.sound_job_alarm), "+4-4");
    EXPECT_STREQ(pool_text(general_settings.sound_fire_alarm), "F2400+");
    EXPECT_STREQ(pool_text(log_channel[0].lista_first), "84951234567");
    EXPECT_STREQ(pool_text(ds1820.phone), "+79009998877");
    EXPECT_STREQ(pool_text(loop_table[2].own_msg[1]), "Окно");
    EXPECT_STREQ(pool_text(ds1820.own_msg[0]), "Холодно");
    EXPECT_STREQ(pool_text(general_settings.tap_phones_first), "+79001234567");
    EXPECT_STREQ(pool_text(general_settings.tap_phones_first + 1), "+79007654321");
    EXPECT_STREQ(pool_text(general_settings.ctlphones_first), "+79005550000");
    EXPECT_EQ(general_settings.string_count, string_pool.count());
    for (int i = 1; i <= string_pool.count(); i++)
        EXPECT_NE(string_pool.get0(i - 1), nullptr);
}

// A chain whose altchan runs in a circle, or names a direction beyond 9, ends there.
TEST(WriteChecks, CircularChainEnds) {
    Captured c;
    small_config();
    set_recipient(1, 1, 0, {"84951234567"});
    log_channel[0].altchan = 2;
    log_channel[1].recipient = 1;
    log_channel[1].proto = 0;
    log_channel[1].altchan = 1;
    phone_lists[1][0].add("84957654321");
    capture_ui(c);
    ASSERT_EQ(joinall(), 0);
    EXPECT_EQ(write_checks(), 0) << c.all();
    EXPECT_EQ(recpt[0].chain_length, 2);
    log_channel[1].altchan = 200;
    EXPECT_EQ(write_checks(), 0) << c.all();
    EXPECT_EQ(recpt[0].chain_length, 2);
}

} // namespace

namespace {

// A loop outside every partition is written (only a partition above 10 is refused).
TEST(WriteChecks, LoopWithoutPartitionPasses) {
    Captured c;
    small_config();
    set_loop(3, 7, 0);
    capture_ui(c);
    EXPECT_EQ(run_checks(), 0) << c.all();
    EXPECT_EQ(general_settings.loop_count, 3);
}

// Without DHCP and DNS every host name of an Ethernet direction is an error of its own.
TEST(WriteChecks, EveryEthernetHostNameNeedsDns) {
    Captured c;
    small_config();
    set_recipient(1, 1, 11, {});
    for (const char *server : {"srv.example.net", "10.0.0.1", "backup.example.net"})
        server_lists[0].add(server);
    general_settings.eth_ip = 0xC0A80002;
    capture_ui(c);
    EXPECT_EQ(run_checks(), 1);
    int n = 0;
    for (auto &l : log_history())
        n += l.text.find("НД Ethernet. DHCP выключен. Нужен DNS") != std::string::npos;
    EXPECT_EQ(n, 2) << c.all();
}

} // namespace

// ---- The types of the shipped standard settings file -------------------------------------
// Every tamper and output type of data/k480std4.xml is taken through what its base type means
// to the write checks, and that must be what its name promises: the meaning of each name is
// listed here, so a type added to or renamed in the file needs its line too.
namespace {

enum class Role {
    Plain,          // tampers: no rule of the checks; outputs: not general (keys refuse it)
    NetworkControl, // tamper base 1: one tamper only
    Technological,  // tamper base 3: partitions
    CallTamper,     // tamper base 8: needs a listening phone, its number goes to the panel
    ListeningPhone, // tamper base 9: the listening phone of its parameter
    General,        // output base 6: keys may drive it
    PatrolControl,  // output type 1: like Plain for the checks
    VoiceCall,      // output base 7: needs a phone for voice
    ExpanderPower,  // output base 9: only fire loops on the expanders it powers; no programs
};

struct NamedRole {
    const char *name;
    Role role;
};

const NamedRole tamper_roles[] = {
    {"Вскрытие корпуса", Role::Plain},
    {"Контроль сети 220 В", Role::NetworkControl},
    {"Вскрытие корпуса (контакт на замыкание)", Role::Plain},
    {"Технологический вход", Role::Technological},
    {"Тревожная кнопка", Role::Plain},
    {"Контроль аккумулятора", Role::Plain},
    {"Контроль цепи сирены", Role::Plain},
    {"Датчик протечки воды", Role::Plain},
    {"Звонковый тампер: вызов прослушки", Role::CallTamper},
    {"Звонковый тампер: телефон прослушки 1", Role::ListeningPhone},
    {"Звонковый тампер: телефон прослушки 2", Role::ListeningPhone},
    {"Датчик утечки газа", Role::Plain},
    {"Пожарный вход тампера", Role::Plain},
    {"Охранный вход тампера", Role::Plain},
    {"Вход контроля температуры", Role::Plain},
};

const NamedRole output_roles[] = {
    {"Сирена", Role::Plain},
    {"Контроль наряда", Role::PatrolControl},
    {"Лампа", Role::Plain},
    {"Вспышка", Role::Plain},
    {"Сброс пожарных извещателей", Role::Plain},
    {"Включено при постановке", Role::Plain},
    {"Управляется ключами", Role::General},
    {"Входящий голосовой звонок", Role::VoiceCall},
    {"Лампа - старая тактика", Role::Plain},
    {"Питание пожарных расширителей", Role::ExpanderPower},
    {"Неисправность", Role::Plain},
    {"Управление от X10", Role::General},
    {"Пожарное оповещение", Role::Plain},
};

struct ShippedType {
    int number;
    std::string name;
    uint8_t base, flags;
    uint32_t param;
    bool programs; // an output type with a default program
    Role role;
};

// The role of a name; known tells whether the list has the name.
Role role_of(const std::string &name, const NamedRole *roles, size_t count, bool &known) {
    known = false;
    for (size_t i = 0; i < count; i++) {
        if (name != roles[i].name) continue;
        known = true;
        return roles[i].role;
    }
    return Role::Plain;
}

// The tamper and output types of the shipped file, each with the role its name gives.
void shipped_types(std::vector<ShippedType> &tampers, std::vector<ShippedType> &outputs) {
    ASSERT_EQ(clearVars(), 0);
    ASSERT_EQ(loadXML(K480_SOURCE_DIR "/data/k480std4.xml"), 0);
    ASSERT_EQ(xml2cfg(0), 0);
    for (int n = 0; n < TYPE_RECORDS; n++) {
        bool known = false;
        if (const TamperType *t = tamper_type(n)) {
            std::string name = desc_name(dpins_types, n);
            Role r = role_of(name, tamper_roles, std::size(tamper_roles), known);
            EXPECT_TRUE(known) << "tamper type " << n << " has no role here: " << name;
            tampers.push_back({n, name, t->base_type, t->flags, t->param, false, r});
        }
        if (const OutputType *o = output_type(n)) {
            std::string name = desc_name(relay_types, n);
            Role r = role_of(name, output_roles, std::size(output_roles), known);
            EXPECT_TRUE(known) << "output type " << n << " has no role here: " << name;
            bool programs = !o->on.empty() || !o->off.empty() || !o->alarm.empty();
            outputs.push_back({n, name, o->base_type, 0, 0, programs, r});
        }
    }
    EXPECT_EQ(tampers.size(), std::size(tamper_roles));
    EXPECT_EQ(outputs.size(), std::size(output_roles));
}

// Tamper t (1..4) of a shipped type, as the tamper editor sets it.
void set_tamper(int t, const ShippedType &ty) {
    TamperRecord &r = dpin[t - 1];
    r.type = (uint8_t)ty.number;
    r.base_type = ty.base;
    r.id = (uint8_t)t;
    r.dpflags = ty.flags;
    r.partition = ty.base == TAMPER_BASE_TECH ? 1u : (ty.flags & TT_PARAM) ? ty.param : 0u;
}

void set_output(int o, const ShippedType &ty, partition_set parts) {
    OutputRecord &r = output_table[o - 1];
    r = OutputRecord{};
    r.type = (uint8_t)ty.number;
    r.base_type = ty.base;
    r.partition = parts;
}

TEST(ShippedStandardFile, TamperTypesMeanWhatTheyAreCalled) {
    std::vector<ShippedType> tampers, outputs;
    shipped_types(tampers, outputs);
    const ShippedType *call = nullptr;
    for (const ShippedType &t : tampers)
        if (t.role == Role::CallTamper && !call) call = &t;
    EXPECT_NE(call, nullptr) << "no call tamper type";
    for (const ShippedType &t : tampers) {
        SCOPED_TRACE("tamper type " + std::to_string(t.number));
        EXPECT_EQ(t.base == TAMPER_BASE_TECH, t.role == Role::Technological);
        if (t.number == 3) { // the editor's partitions row
            EXPECT_EQ(t.role, Role::Technological);
        }
        bool listening = t.role == Role::ListeningPhone;
        if (listening) {
            ASSERT_TRUE(t.flags & TT_PARAM) << "no listening phone number";
        }
        int phones = listening ? (int)t.param : 2;

        // With listening phones: only the call tampers reach the panel's call tamper bytes.
        {
            Captured c;
            small_config();
            set_tamper(1, t);
            if (listening && call) set_tamper(2, *call);
            for (int p = 1; p <= phones; p++)
                tap_phones.add("+7900123450" + std::to_string(p));
            capture_ui(c);
            EXPECT_EQ(run_checks(), 0) << c.all();
            int b8 = t.role == Role::CallTamper ? 1 : listening ? 2 : 0;
            EXPECT_EQ(general_settings.tamper_b8, b8);
            EXPECT_EQ(general_settings.tamper_tap_phones, listening ? 1u << (t.param - 1) : 0u);
        }
        // A listening phone beyond those set is refused.
        if (listening) {
            Captured c;
            small_config();
            set_tamper(1, t);
            if (call) set_tamper(2, *call);
            for (int p = 1; p < phones; p++)
                tap_phones.add("+7900123450" + std::to_string(p));
            capture_ui(c);
            EXPECT_EQ(run_checks(), 1);
            EXPECT_TRUE(c.any("но нет телефона прослушки")) << c.all();
        }
        // Two of them without listening phones.
        {
            Captured c;
            small_config();
            set_tamper(1, t);
            set_tamper(3, t);
            capture_ui(c);
            const char *refusal = t.role == Role::NetworkControl
                                      ? "Разрешен ТОЛЬКО ОДИН тампер контроля сети!"
                                  : t.role == Role::CallTamper || listening
                                      ? "Есть звонковый тампер, но нет телефона прослушки"
                                      : nullptr;
            EXPECT_EQ(run_checks(), refusal ? 1 : 0) << c.all();
            if (refusal) {
                EXPECT_TRUE(c.any(refusal)) << c.all();
            }
        }
    }
}

TEST(ShippedStandardFile, OutputTypesMeanWhatTheyAreCalled) {
    std::vector<ShippedType> tampers, outputs;
    shipped_types(tampers, outputs);
    for (const ShippedType &t : outputs) {
        SCOPED_TRACE("output type " + std::to_string(t.number));
        // The editor's rules go by these type numbers.
        if (t.number == 1) {
            EXPECT_EQ(t.role, Role::PatrolControl);
        }
        if (t.number == 7) {
            EXPECT_EQ(t.role, Role::VoiceCall);
        }
        if (t.number == 9) {
            EXPECT_EQ(t.role, Role::ExpanderPower);
        }
        if (t.role == Role::ExpanderPower) {
            EXPECT_FALSE(t.programs) << "it takes no programs";
        }

        // A relay without a phone for voice: the warning only for an incoming voice call.
        {
            Captured c;
            small_config();
            set_output(2, t, 1);
            capture_ui(c);
            EXPECT_EQ(run_checks(), 0) << c.all();
            EXPECT_EQ(c.any("Есть реле 2 входящего голосового звонка,"), t.role == Role::VoiceCall)
                << c.all();
        }
        // An output over partition 3 of the fire loop of expander 1, which has a guard loop too.
        {
            Captured c;
            small_config();
            set_loop(11, 6, 3);
            set_loop(12, 2, 4);
            set_output(2, t, 1u << 2);
            capture_ui(c);
            bool power = t.role == Role::ExpanderPower;
            EXPECT_EQ(run_checks(), power ? 1 : 0) << c.all();
            EXPECT_EQ(c.any("подключен не пожарный шлейф 12."), power) << c.all();
        }
        // A key drives the output, given partitions: only a general output keeps them (an
        // output for voice calls has none, so the key makes it a general one).
        {
            Captured c;
            small_config();
            set_output(2, t, 1);
            keys[1].code = 0x12345;
            keys[1].keytype = KT_OUTPUT;
            keys[1].partition = 2;
            capture_ui(c);
            bool taken = t.role == Role::General || t.role == Role::VoiceCall;
            EXPECT_EQ(run_checks(), taken ? 0 : 1) << c.all();
            EXPECT_EQ(c.any("должны быть общего типа"), !taken) << c.all();
            if (taken) {
                EXPECT_EQ(output_table[1].base_type, 6);
            }
        }
    }
}

} // namespace
