// The bus tools against the panel simulator with devices on its bus: search, lists, counters,
// the views, device numbers, peripheral firmware, memory dumps and the NVRAM erase.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../shell/shell_test_util.h"
#include "bus_fixture.h"
#include "bustools/internal.h"
#include "bustools/views.h"
#include "platform/codepage.h"
#include "platform/keycodes.h"

namespace {

// Keys answered by the scripted source; before each key the probe (if any) looks at the screen.
std::vector<int> script;
size_t script_pos = 0;
std::function<void(size_t)> probe;
int keys_past_script = 0; // keys asked for after the script's end (answered Esc)
int scripted_key() {
    if (probe) probe(script_pos);
    if (script_pos < script.size()) return script[script_pos++];
    keys_past_script++;
    return K4_ESC;
}
void use_keys(std::vector<int> keys, std::function<void(size_t)> p = nullptr) {
    script = std::move(keys);
    script_pos = 0;
    keys_past_script = 0;
    probe = std::move(p);
    w4_set_key_source(scripted_key);
}
std::vector<int> typed(const std::string &cp866) {
    std::vector<int> k;
    for (unsigned char c : cp866)
        k.push_back(c);
    return k;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The waits of the views and loops: no key for the first `quiet` calls, then Esc.
struct KeyAfter {
    int quiet;
    std::function<void(int)> each;
    int calls = 0;
    explicit KeyAfter(int q, std::function<void(int)> e = nullptr) : quiet(q), each(std::move(e)) {}
    int operator()(int) {
        if (each) each(calls);
        return calls++ < quiet ? 0 : K4_ESC;
    }
};

std::string hex(const std::vector<uint8_t> &bytes) {
    std::string s;
    char t[4];
    for (uint8_t b : bytes) {
        snprintf(t, sizeof t, "%02X", b);
        s += t;
    }
    return s;
}

std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

using shelltest::TempFolder;

const std::vector<std::string> kBus = {"--bus", "1:qa3l:12",  "--bus", "3:qr6:2:2",
                                       "--bus", "5:qa3r:2:2", "--bus", "10:qb7:3",
                                       "--bus", "127:kt9:2",  "--bus", "2:anon"};

struct BusSim : BusSimTest {
    void TearDown() override {
        script.clear();
        probe = nullptr;
        BusSimTest::TearDown();
    }
    // The bus request counters of the simulator: sent, answered.
    std::string counters() { return command("bus counters"); }
};

TEST_F(BusSim, SearchFindsTheDevicesAndEscStopsIt) {
    start(kBus);
    bus_tools_hooks.wait_key = [](int) { return 0; };
    EXPECT_EQ(bus_search(0), 0);
    EXPECT_TRUE(logged_has(" №/№   Тип устройства\n------ --------------\n")) << logged();
    EXPECT_TRUE(logged_has("  1:   Адресный расширитель QA-3L (извещатели Aurelio)\n")) << logged();
    EXPECT_TRUE(logged_has("  2:   Обнаружено. Не поддерживает запрос типа (ISO-485)\n"))
        << logged();
    EXPECT_TRUE(logged_has("  3:   Радиосистема QR-6\n")) << logged();
    EXPECT_TRUE(logged_has(" 10:   Шинный расширитель QB-7\n")) << logged();
    EXPECT_TRUE(logged_has("127/2: Клавиатура КТ-9\n")) << logged();
    EXPECT_TRUE(logged_has("-------------------\nПоиск завершен")) << logged();
    EXPECT_EQ(logged_count("Тип устройства"), 1);

    // Esc after the second address: what was found so far, then "Поиск прерван".
    log_history_clear();
    KeyAfter esc{1};
    bus_tools_hooks.wait_key = std::ref(esc);
    bus_search(0);
    EXPECT_TRUE(logged_has("  1:   Адресный"));
    EXPECT_TRUE(logged_has("  2:   Обнаружено"));
    EXPECT_FALSE(logged_has("  3:")) << logged();
    EXPECT_TRUE(logged_has("Поиск прерван")) << logged();

    // An empty bus.
    for (const char *a : {"1", "3", "5", "10", "2"})
        command(std::string("bus ") + a + " remove");
    command("bus 127 remove");
    log_history_clear();
    bus_tools_hooks.wait_key = [](int) { return 0; };
    bus_search(0);
    EXPECT_TRUE(logged_has("Не обнаружено ни одного устройства\nПоиск завершен")) << logged();
    bus_identify(4);
    EXPECT_TRUE(logged_has("  4: Не обнаружено")) << logged();
}

TEST_F(BusSim, ConfigListCountersAndFilter) {
    start(kBus);
    command("bus 3 status 2");
    command("bus 5 status 0");
    bus_config_list(0);
    EXPECT_TRUE(
        logged_has("№/№  Тип устройства\n---- --------------\n"
                   "  1: Адресный расширитель QA-3L (извещатели Aurelio)\n"
                   "  3: Радиосистема QR-6 проблемы в раб.\n"
                   "  5: Адресный расширитель QA-3R не раб.\n"))
        << logged();
    EXPECT_TRUE(logged_has("127: Клавиатура КТ-9\n-------------------")) << logged();

    bus_tools.device = 1;
    bus_simple_command(1);
    bus_tools.device = 6; // nobody there
    bus_simple_command(0);
    EXPECT_TRUE(logged_has("Команда 1. Контроллер не ответил или ответил неправильно")) << logged();
    log_history_clear();
    bus_counters(1);
    EXPECT_TRUE(
        logged_has("Отправлено пакетов  2\nПринято пакетов     1\nНе ответили вовремя "
                   "1\nОшибочных пакетов   0"))
        << logged();
    bus_counters(0);
    EXPECT_TRUE(logged_has("Отправлено пакетов  0")) << logged();

    // The filter: a device number, then the warning; 0 takes the filter away.
    bool warned = false;
    use_keys(typed("5") + std::vector<int>{K4_F10, K4_ENTER}, [&](size_t) {
        warned = warned || BusScreenTest::on_screen("Этот номер сохранится до перезапуска ППКОП");
    });
    log_history_clear();
    bus_counters(2);
    EXPECT_TRUE(warned);
    EXPECT_FALSE(logged_has("Отправлено пакетов")) << logged();
    EXPECT_EQ(counters(), "k480sim ok bus counters 0 0 0 0 filter 5");
    bool refused = false;
    use_keys(typed("200") + std::vector<int>{K4_F10, K4_ENTER, K4_HOME} + typed("0") +
                 std::vector<int>{K4_F10},
             [&](size_t) {
                 refused = refused || BusScreenTest::on_screen("Неправильный номер устройства");
             });
    bus_counters(2);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(logged_has("Фильтр счетчиков по номеру отменен")) << logged();
    EXPECT_EQ(counters(), "k480sim ok bus counters 0 0 0 0 filter 0");
}

TEST_F(BusSim, BusErrorsAreTold) {
    start(kBus);
    bus_tools.device = 1;
    command("bus 1 error 5");
    bus_simple_command(1);
    EXPECT_TRUE(logged_has("Команда 6. Ошибка контроллера 5")) << logged();
    EXPECT_FALSE(logged_has("Выполнено!"));
    EXPECT_FALSE(bus_tools.done);
    bus_simple_command(1);
    EXPECT_TRUE(logged_has("Выполнено!"));
    EXPECT_TRUE(bus_tools.done);
    bus_version(10);
    EXPECT_TRUE(logged_has("10: версия прошивки: QB-7 1.07")) << logged();
}

TEST_F(BusSim, ViewsPollUntilEscAndLeaveTheirModes) {
    start(kBus);
    standard_model();
    // QA-3L: the view polls, shows the picture and goes at Esc.
    bus_tools.device = 1;
    bool shown = false;
    KeyAfter keys{7, [&](int call) {
                      if (call == 6)
                          shown = BusScreenTest::on_screen(" Расширитель QA-3L. 1 ") &&
                                  BusScreenTest::on_screen("Начало обзора: ") &&
                                  BusScreenTest::on_screen("Контроллер: работа");
                  }};
    bus_tools_hooks.wait_key = std::ref(keys);
    command("bus 1 zone 11 0F");
    qa3l_view(0);
    EXPECT_TRUE(shown) << BusScreenTest::screen();
    EXPECT_EQ(keys.calls, 8); // 5 waits a poll: two polls
    EXPECT_FALSE(BusScreenTest::on_screen(" Расширитель QA-3L. 1 "));
    // The test mode is switched on for the view and off after it.
    int before = writes();
    KeyAfter one{1};
    bus_tools_hooks.wait_key = std::ref(one);
    qa3l_view(1);
    EXPECT_EQ(writes(), before + 2);
    EXPECT_EQ(command("writes"), "k480sim ok " + std::to_string(before + 2) + " bus 1 05 0 0");

    // Radio binding: ended by a bad reply, the general reset is still sent.
    bus_tools.device = 3;
    bus_tools.device_class = 23;
    command("bus 3 reply 70000000"); // the reply after the binding request
    one = KeyAfter{1};
    radio_view(1);
    EXPECT_TRUE(logged_has("Радиорасширитель QR-6 не обнаружен")) << logged();
    EXPECT_EQ(command("writes").substr(command("writes").find(' ', 11) + 1), "bus 3 01 0 0");
    // QB-7 and QA-3R views open and close.
    for (int device : {10, 5}) {
        SCOPED_TRACE(device);
        bus_tools.device = device;
        bool seen = false;
        KeyAfter k{1, [&](int) {
                       seen = seen || BusScreenTest::on_screen(
                                          device == 10 ? " Расширитель 10 QB-7 " : " Р. 5 ");
                   }};
        bus_tools_hooks.wait_key = std::ref(k);
        device == 10 ? qb7_view(0) : qa3r_view(0);
        EXPECT_TRUE(seen) << BusScreenTest::screen();
    }
}

TEST_F(BusSim, TransportErrorWaitsForEscBeforeASecondTry) {
    start(kBus);
    bus_tools.device = 10;
    // Esc during the wait: no second try.
    command("fault silence,cmd=06,count=1");
    int waits = 0;
    bus_tools_hooks.wait_key = [&](int ms) {
        waits++;
        EXPECT_EQ(ms, bus_tools.retry_wait_ms);
        return K4_ESC;
    };
    qb7_view(0);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(counters(), "k480sim ok bus counters 0 0 0 0 filter 0");
    // No key: the second try is made and the view shows.
    command("fault silence,cmd=06,count=1");
    KeyAfter k{1};
    bus_tools_hooks.wait_key = std::ref(k);
    qb7_view(0);
    EXPECT_EQ(counters(), "k480sim ok bus counters 1 1 0 0 filter 0");
}

TEST_F(BusSim, DeviceNumberWrittenAndRefused) {
    start(kBus);
    bus_tools.device = 10;
    bus_tools.device_class = 18;
    bus_tools.context = -1;
    // 70 is refused with the two lines; the dialog stays until Esc; nothing is sent.
    bool refused = false;
    use_keys(std::vector<int>{K4_ENTER} + typed("70") + std::vector<int>{K4_F10, K4_ENTER, K4_ESC},
             [&](size_t) {
                 refused = refused || BusScreenTest::on_screen("только  10, 20, 30, 40, 50, 60");
             });
    write_device_number(10);
    EXPECT_TRUE(refused);
    EXPECT_EQ(writes(), 0) << command("writes");
    // 200 is more than a bus address holds.
    refused = false;
    use_keys(std::vector<int>{K4_ENTER} + typed("200") + std::vector<int>{K4_F10, K4_ENTER, K4_ESC},
             [&](size_t) {
                 refused = refused || BusScreenTest::on_screen("Неправильный номер устройства");
             });
    write_device_number(10);
    EXPECT_TRUE(refused);
    // After a refusal the number is typed again: 20 is taken.
    use_keys(std::vector<int>{K4_ENTER} + typed("25") + std::vector<int>{K4_F10, K4_ENTER} +
             typed("20") + std::vector<int>{K4_F10});
    write_device_number(10);
    EXPECT_EQ(keys_past_script, 0) << "the dialog ends with the F10 that writes";
    EXPECT_TRUE(logged_has("Записываем номер 20 в Шинный расширитель QB-7")) << logged();
    EXPECT_TRUE(logged_has("Выполнено!"));
    EXPECT_EQ(command("writes").substr(command("writes").find(' ', 11) + 1),
              "bus number 10 20 class 18");

    // From the survey: the class is chosen from the list before F10 does anything.
    log_history_clear();
    bus_tools.context = -1;
    bus_tools.device_class = 0;
    bool waited = true;
    use_keys(typed("1") + std::vector<int>{K4_ENTER} + typed("4") +
                 std::vector<int>{K4_F10, K4_ENTER} + typed("А") + std::vector<int>{K4_F10},
             [&](size_t at) {
                 if (at == 4) waited = !logged_has("Записываем");
             });
    write_device_number(0);
    EXPECT_EQ(keys_past_script, 0);
    EXPECT_TRUE(waited);
    EXPECT_TRUE(logged_has("Записываем номер 4 в Адресный расширитель QA-3")) << logged();
}

TEST_F(BusSim, PeripheralFirmwareTransfer) {
    TempFolder folder;
    start(kBus);
    std::string path = "ext.bin";
    bus_tools_hooks.choose_firmware_file = [&](std::string &native, std::string &shown) {
        native = shown = path;
        return 0;
    };
    bus_tools_hooks.wait_key = [](int) { return 0; };
    auto write_file = [](const std::string &name, size_t size) {
        std::ofstream out(name, std::ios::binary);
        uint32_t sum = 0;
        for (size_t i = 0; i < size; i++) {
            uint8_t b = (uint8_t)(i * 7 + 1);
            out.put((char)b);
            sum += b;
        }
        char t[16];
        snprintf(t, sizeof t, "%08X", sum);
        return std::string(t);
    };
    struct Case {
        size_t size;
        int blocks;
    } cases[] = {{448, 2}, {449, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        log_history_clear();
        std::string sum = write_file(path, c.size);
        bus_tools.context = 0;
        update_device_firmware(1);
        EXPECT_TRUE(logged_has("Загрузчик BOOT 1.2")) << logged();
        EXPECT_TRUE(logged_has("Обновление прошивки устройства завершено")) << logged();
        EXPECT_EQ(command("writes").substr(command("writes").find(' ', 11) + 1),
                  "xfirmware 1 " + std::to_string(c.size) + " sum=" + sum);
    }

    // Esc between blocks: told, the end still sent, no "завершено".
    log_history_clear();
    write_file(path, 449);
    KeyAfter esc{1};
    bus_tools_hooks.wait_key = std::ref(esc);
    update_device_firmware(1);
    EXPECT_TRUE(logged_has("Запись прервана!")) << logged();
    EXPECT_FALSE(logged_has("завершено"));
    EXPECT_EQ(command("writes").substr(command("writes").find(' ', 11) + 1),
              "xfirmware 1 cut 448/449");

    // A block the loader refuses.
    log_history_clear();
    bus_tools_hooks.wait_key = [](int) { return 0; };
    command("bus loader 65 2");
    update_device_firmware(1);
    EXPECT_TRUE(logged_has("Ошибка контрольной суммы")) << logged();
    EXPECT_FALSE(logged_has("завершено"));
    EXPECT_EQ(command("writes").substr(command("writes").find(' ', 11) + 1),
              "xfirmware 1 cut 224/449");

    // No such device.
    log_history_clear();
    update_device_firmware(9);
    EXPECT_TRUE(logged_has("Такого устройства нет")) << logged();

    // A file too big for the block numbers is refused before anything is sent.
    int before = writes();
    std::filesystem::resize_file(path, 65536ull * 224 + 1);
    bool told = false;
    use_keys({K4_ENTER}, [&](size_t) {
        told = told || BusScreenTest::on_screen("Файл прошивки длиннее 65536 блоков");
    });
    update_device_firmware(1);
    EXPECT_TRUE(told) << BusScreenTest::screen();
    EXPECT_EQ(writes(), before);
    std::filesystem::resize_file(path, 0x1000000);
    told = false;
    use_keys({K4_ENTER},
             [&](size_t) { told = told || BusScreenTest::on_screen("не помещается в 24 бита"); });
    update_device_firmware(1);
    EXPECT_TRUE(told);
    EXPECT_EQ(writes(), before);

    // A remote link cannot update a device.
    link_mode = LINK_MODE_MODEM;
    update_device_firmware(1);
    EXPECT_TRUE(logged_has("Удаленное обновление прошивки устройства невозможно"));
    link_mode = LINK_MODE_DIRECT;
}

TEST_F(BusSim, DumpsEqualTheMemory) {
    TempFolder folder;
    start(kBus);
    bus_tools_hooks.wait_key = [](int) { return 0; };
    // CPU memory: 161 bytes from 0x1FFF0 are one block of 160 and one of 1. (A full field
    // passes to the next one by itself.)
    use_keys(typed("0001FFF0") + typed("161") + std::vector<int>{K4_ENTER} + typed("cpu.bin") +
             std::vector<int>{K4_ENTER});
    memory_dump(0);
    EXPECT_EQ(keys_past_script, 0);
    EXPECT_TRUE(logged_has("Dump ok")) << logged();
    std::vector<uint8_t> cpu = file_bytes("cpu.bin");
    ASSERT_EQ(cpu.size(), 161u);
    EXPECT_EQ("k480sim ok " + hex(cpu), command("cpu 1FFF0 161"));
    EXPECT_EQ(bus_tools.dump_address, 0x1FFF0u);
    EXPECT_EQ(bus_tools.dump_length, 161);

    // NVRAM: the serial number; the dialog proposes the last address and length.
    bool proposed = false;
    use_keys(typed("00007FA0") + typed("13") + std::vector<int>{K4_ENTER} + typed("nv.bin") +
                 std::vector<int>{K4_ENTER},
             [&](size_t at) {
                 if (at == 0)
                     proposed = BusScreenTest::on_screen("   1FFF0") &&
                                BusScreenTest::on_screen("     161");
             });
    log_history_clear();
    memory_dump(1);
    EXPECT_TRUE(proposed) << BusScreenTest::screen();
    EXPECT_TRUE(logged_has("Dump ok")) << logged();
    std::vector<uint8_t> nv = file_bytes("nv.bin");
    EXPECT_EQ(std::string(nv.begin(), nv.end()), "1234567890128");

    // An NVRAM range outside 0000..7FFF is refused (it would be read at other addresses than
    // the file and the messages name); so are the length 0 and 262145.
    struct Case {
        const char *address, *length, *text;
    } refusals[] = {
        {"0001A2B0", "16", "NVRAM: 0000...7FFF"},
        {"00007F00", "257", "NVRAM: 0000...7FFF"},
        {"00000000", "0", "Длина?"},
        {"00000000", "262145", "Длина?"},
    };
    for (const Case &c : refusals) {
        SCOPED_TRACE(c.text);
        bool seen = false;
        use_keys(typed(c.address) + typed(c.length) + std::vector<int>{K4_ENTER} +
                     typed("bad.bin") + std::vector<int>{K4_ENTER, K4_ENTER, K4_ESC},
                 [&](size_t) { seen = seen || BusScreenTest::on_screen(c.text); });
        memory_dump(1);
        EXPECT_TRUE(seen) << BusScreenTest::screen();
        EXPECT_FALSE(std::filesystem::exists("bad.bin"));
    }
    // A failed block: the message with the block's address, the blocks so far kept.
    command("fault silence,cmd=37,after=1,count=3");
    use_keys(typed("00000100") + typed("320") + std::vector<int>{K4_ENTER} + typed("part.bin") +
             std::vector<int>{K4_ENTER});
    log_history_clear();
    memory_dump(0);
    EXPECT_TRUE(logged_has("Err dump at 000001A0 len 160")) << logged();
    EXPECT_FALSE(logged_has("Dump ok"));
    EXPECT_EQ(file_bytes("part.bin").size(), 160u);
}

TEST_F(BusSim, EraseAsksAndNeedsTheFactoryLevel) {
    start(kBus);
    // Not in the factory mode: refused at once.
    nvram_erase(0);
    EXPECT_TRUE(logged_has("Очистка NVRAM только в заводском режиме"));
    factory_level = 2;
    // The question spells out what goes; "no" changes nothing.
    bool asked = false;
    use_keys({'N'}, [&](size_t) {
        asked = BusScreenTest::on_screen("серийный номер. Устройство останется без конфигурации.");
    });
    nvram_erase(0);
    EXPECT_TRUE(asked) << BusScreenTest::screen();
    EXPECT_TRUE(logged_has("Очистка NVRAM отменена"));
    EXPECT_EQ(writes(), 0);
    // Yes: the password step, then 256 blocks of FF.
    use_keys({(unsigned char)'Д'});
    nvram_erase(0);
    EXPECT_TRUE(logged_has("Очистка NVRAM окончена")) << logged();
    EXPECT_EQ(writes(), 1 + 256);
    EXPECT_EQ(command("peek 0000 4"), "k480sim ok FFFFFFFF");
    EXPECT_EQ(command("peek 7FA0 2"), "k480sim ok FFFF");
    // A refused block stops the erase and names its address.
    command("fault refuseU,cmd=03,after=2");
    use_keys({'Y'});
    log_history_clear();
    nvram_erase(0);
    EXPECT_TRUE(logged_has("Ошибка записи по адресу 0100")) << logged();
    EXPECT_FALSE(logged_has("окончена"));
    // No port: told before the question.
    link_port.close();
    link_port_number = 0;
    nvram_erase(0);
    EXPECT_TRUE(logged_has("не выбран порт подключения"));
}

} // namespace

namespace {

// A configuration with one device of every kind on the bus.
void every_kind() {
    auto loop = [](int n, int type) {
        loop_table[n].type = (uint8_t)type;
        loop_table[n].id = loop_table[n].group = (uint8_t)n;
    };
    loop(1, LOOP_TYPE_AURELIO);
    loop(3, LOOP_TYPE_RADIO);
    loop(4, LOOP_TYPE_RADIO);
    general_settings.radio[2].subtype = 23;
    loop(5, LOOP_TYPE_ADDR);
    loop(6, LOOP_TYPE_ADDR);
    group_kind[0] = 10;
    keyboard[0].addr = 8;
    general_settings.touch_keypad = 127;
}

TEST_F(BusSim, SurveyMenuOpensTheMenuOfEachKind) {
    start(kBus);
    every_kind();
    expert_level = 1;
    const std::vector<std::string> titles = {" Устройства на шине ",
                                             " Расширитель 1 QA-3L адресный Aurelio ",
                                             " Расширитель QA-3L. 1 ",
                                             " Радиорасширитель 3 - Радиосистема QR-6 ",
                                             " Расширитель 5 QA-3R адресный Сорель-А ",
                                             " 10 QB-7 расширитель шинный ",
                                             " 8 KP-40/50 Клавиатура c ЖКИ ",
                                             " КТ-9 Сенсорная клавиатура "};
    std::vector<bool> seen(titles.size());
    bool radio_items = false, number_item = false;
    auto look = [&](size_t) {
        for (size_t i = 0; i < titles.size(); i++)
            seen[i] = seen[i] || BusScreenTest::on_screen(titles[i]);
        radio_items = radio_items || BusScreenTest::on_screen("Уровень радиосигнала датчиков");
        number_item = number_item || BusScreenTest::on_screen("Записать номер в устройство...");
    };
    bus_tools_hooks.wait_key = [&](int) {
        look(0);
        return K4_ESC;
    };
    // Each device line in turn: its menu (the QA-3L's state view once), then Esc.
    use_keys(
        {K4_ENTER, K4_ENTER, K4_ESC, K4_DOWN, K4_ENTER, K4_ESC, K4_DOWN, K4_ENTER, K4_ESC, K4_DOWN,
         K4_ENTER, K4_ESC, K4_DOWN, K4_ENTER, K4_ESC, K4_DOWN, K4_ENTER, K4_ESC, K4_ESC},
        look);
    bus_survey(0);
    for (size_t i = 0; i < titles.size(); i++)
        EXPECT_TRUE(seen[i]) << i;
    EXPECT_TRUE(radio_items);
    EXPECT_TRUE(number_item);
    EXPECT_FALSE(BusScreenTest::on_screen(" Устройства на шине "));
    EXPECT_EQ(bus_tools.device, 127);
    EXPECT_EQ(bus_tools.device_class, 49);
}

// Without the expert mode (as in the reading edition) the tools only look: no number,
// firmware or binding items, no keypad menus.
TEST_F(BusSim, SurveyWithoutExpertModeOnlyLooks) {
    start(kBus);
    every_kind();
    bool numbers = false, radio_state = false, bindings = false, keypad = false;
    use_keys({K4_DOWN, K4_ENTER, K4_ESC, K4_DOWN, K4_DOWN, K4_DOWN, K4_ENTER, K4_ESC}, [&](size_t) {
        numbers = numbers || BusScreenTest::on_screen("Записать номер") ||
                  BusScreenTest::on_screen("Обновить прошивку");
        radio_state = radio_state || BusScreenTest::on_screen(" Радиорасширитель 3 - ");
        bindings = bindings || BusScreenTest::on_screen("Удалить привязку") ||
                   BusScreenTest::on_screen("Общий сброс");
        keypad = keypad || BusScreenTest::on_screen("Запросить версию прошивки");
    });
    bus_survey(0);
    EXPECT_TRUE(radio_state);
    EXPECT_FALSE(numbers);
    EXPECT_FALSE(bindings);
    EXPECT_FALSE(keypad);
    EXPECT_EQ(writes(), 0);
}

} // namespace
