// Writing and reading the configuration against the simulated panel (its answer function
// behind the in-memory transport): bank choice, read back, a write cut off half-way, the
// refusals that send nothing, and the commands.
#include <cstring>
#include <functional>

#include "device/device.h"
#include "device/image.h"
#include "device/write_checks.h"
#include "device_fixture.h"
#include "../model/config_difference.h"
#include "refusals.h"
#include "link/link.h"
#include "link/memory_transport.h"
#include "protocol/blocks.h"
#include "protocol/frame.h"
#include "sim/panel.h"
#include "model/descriptors.h"

namespace {

// The simulated panel on the in-memory line. After `answers_left` reaches 0 it falls silent.
struct PanelLine {
    Panel panel;
    MemoryTransport line;
    FrameReceiver rx;
    long answers_left = -1;       // -1: always answers
    long write_answers_left = -1; // write-memory requests answered before silence
    std::vector<Frame> requests;
    // Takes a request before the panel does; true: handled (answered or left silent).
    std::function<bool(MemoryTransport &, const Frame &)> intercept;

    PanelLine() {
        PanelSettings s;
        panel_init(panel, s);
        frame_rx_reset(rx, 0);
        line.on_purge = [](MemoryTransport &t) {
            t.feed(std::span<const uint8_t>(INVITE_FRAME, sizeof INVITE_FRAME));
        };
        line.on_write = [this](MemoryTransport &t, std::span<const uint8_t> bytes) {
            for (uint8_t b : bytes) {
                FrameStep st = frame_rx_byte(rx, b);
                if (st == FRAME_MORE) continue;
                if (st == FRAME_GOOD) {
                    Frame f{rx.code, std::vector<uint8_t>(rx.stored,
                                                          rx.stored + frame_rx_payload_length(rx))};
                    requests.push_back(f);
                    if (!intercept || !intercept(t, f)) answer(t, f);
                }
                frame_rx_reset(rx, 0);
            }
        };
        link_port_number = 1;
        link_mode = LINK_MODE_DIRECT;
        link_attach_transport(&line);
        password_accepted = false;
    }
    ~PanelLine() {
        link_attach_transport(nullptr);
        link_port_number = 0;
    }
    void answer(MemoryTransport &t, const Frame &f) {
        if (answers_left == 0) return;
        if (answers_left > 0) answers_left--;
        if (f.code == CMD_WRITE_MEMORY && write_answers_left >= 0) {
            if (write_answers_left == 0) return;
            write_answers_left--;
        }
        PanelReply r = panel_answer(panel, f.code, f.payload);
        if (r.send) t.feed(frame_build(r.code, r.payload));
    }
    int writes() const {
        int n = 0;
        for (auto &f : requests)
            n += f.code == CMD_WRITE_MEMORY;
        return n;
    }
    std::vector<uint8_t> bytes(size_t at, size_t n) const {
        return std::vector<uint8_t>(panel.store.begin() + (long)at,
                                    panel.store.begin() + (long)(at + n));
    }
};

struct DeviceXchg : ::testing::Test {
    Captured c;
    std::string title;
    void SetUp() override {
        small_config();
        recapture();
        previous_bank = -1;
    }
    // A fresh capture with the hooks of these tests.
    void recapture() {
        capture_ui(c);
        device_ui.set_title = [this](const std::string &t) { title = t; };
        device_ui.load_standard_settings = [] { return clearVars(); };
        device_ui.ask = [](const std::string &, const std::vector<std::string> &) {
            return (int)'N';
        };
    }
    void TearDown() override { device_ui_reset(); }
};

TEST_F(DeviceXchg, WriteReadAndWriteAgain) {
    PanelLine p;
    ASSERT_EQ(panel_active_bank(p.panel), 0);
    ASSERT_EQ(device_write(1), 0);
    EXPECT_EQ(panel_active_bank(p.panel), 1) << c.all();
    EXPECT_EQ(previous_bank, 0);
    EXPECT_TRUE(c.any("запись конфигурации 1 окончена")) << c.all();
    // The directory of bank 1 is the prepared one; the general settings lie at 0x3040.
    EXPECT_EQ(p.bytes(0x80, 38), std::vector<uint8_t>(prepared_image.directory.begin(),
                                                      prepared_image.directory.end()));
    EXPECT_EQ(p.bytes(0x3040, 352), prepared_image.general);
    EXPECT_FALSE(p.panel.clock_text.empty());
    ConfigImage written = prepared_image;
    EXPECT_EQ(general_settings.flags_b & FB_WRITING, 0);
    EXPECT_NE(written.general[offsetof(GeneralSettings, flags_b)] & FB_WRITING, 0);

    config_state = 1;
    ASSERT_EQ(device_read(), 0);
    EXPECT_EQ(config_state, 1) << c.all();
    EXPECT_TRUE(c.any("Прочитана конфигурация 1 от")) << c.all();
    EXPECT_EQ(title, "K480 4.04. - Прочитан из устройства");
    EXPECT_EQ(loop_table[1].type, 2);
    EXPECT_EQ(loop_table[2].partition, 2);
    EXPECT_STREQ(phone_lists[0][0].get0s(0), "84951234567");
    EXPECT_STREQ(pool_text(output_table[0].job_on), "R3(+2-2)");

    // A second write goes into the other bank.
    ASSERT_EQ(device_write(1), 0);
    EXPECT_EQ(panel_active_bank(p.panel), 0) << c.all();
    EXPECT_EQ(previous_bank, 1);
    // The same configuration gives the same sections.
    EXPECT_EQ(prepared_image.loops, written.loops);
    EXPECT_EQ(prepared_image.strings, written.strings);
    EXPECT_EQ(prepared_image.directions, written.directions);

    // And back to the previous configuration.
    EXPECT_EQ(device_cancel_write(), 0);
    EXPECT_EQ(panel_active_bank(p.panel), 1);
    EXPECT_EQ(previous_bank, -1);
}

TEST_F(DeviceXchg, WriteCutOffLeavesActiveBankUntouched) {
    PanelLine p;
    ASSERT_EQ(device_write(1), 0); // bank 1 active now, bank 0 holds the first configuration
    ASSERT_EQ(panel_active_bank(p.panel), 1);
    std::vector<uint8_t> active_before = p.bytes(0x80, 0x3040 - 0x80 + IMAGE_MAX);
    std::vector<uint8_t> active_sections = p.bytes(0x3040, IMAGE_MAX);
    set_loop(3, 2, 1);
    p.write_answers_left = 3; // the panel falls silent in the middle of the write
    recapture();
    ASSERT_EQ(device_write(1), 0);
    EXPECT_TRUE(c.any("Запись конфигурации прервана из-за ошибок")) << c.all();
    EXPECT_EQ(panel_active_bank(p.panel), 1);
    EXPECT_EQ(p.bytes(0x80, 38),
              std::vector<uint8_t>(active_before.begin(), active_before.begin() + 38));
    EXPECT_EQ(p.bytes(0x3040, IMAGE_MAX), active_sections);
    EXPECT_EQ(p.bytes(0x40, 38), std::vector<uint8_t>(38, 0)); // the target bank has no directory
    EXPECT_EQ(general_settings.flags_b & FB_WRITING, 0);
}

// Every refusal of the checks leaves the panel without a single write.
TEST_F(DeviceXchg, RefusedChecksSendNothing) {
    for (auto &k : refusal_cases()) {
        SCOPED_TRACE(k.name);
        PanelLine p;
        small_config();
        k.setup();
        recapture();
        ASSERT_EQ(device_write(1), 0);
        EXPECT_TRUE(c.any(k.message)) << c.all();
        EXPECT_EQ(p.writes(), 0);
        EXPECT_EQ(panel_active_bank(p.panel), 0);
    }
}

TEST_F(DeviceXchg, UnreadableSignatureWritesNothing) {
    PanelLine p;
    // Identity, status/password and the information block are answered; then silence.
    int answered = 0;
    p.intercept = [&](MemoryTransport &, const Frame &f) {
        answered += f.code != CMD_READ_SIGNATURE;
        return f.code == CMD_READ_SIGNATURE; // no answer to the signature read
    };
    ASSERT_EQ(device_write(1), 0);
    EXPECT_GT(answered, 0);
    EXPECT_EQ(p.writes(), 0) << c.all();
    EXPECT_EQ(panel_active_bank(p.panel), 0);
}

// The format version follows the panel's firmware generation; an older panel cannot take a
// hexadecimal device number.
TEST_F(DeviceXchg, FormatVersionByGeneration) {
    PanelLine p;
    PanelSettings s;
    s.identity_flags = 0x07;
    panel_init(p.panel, s);
    ASSERT_EQ(device_write(1), 0);
    EXPECT_EQ(p.panel.store[0x3040] | p.panel.store[0x3041] << 8, 404) << c.all();

    s.identity_flags = 0x04; // generation without bit 0
    panel_init(p.panel, s);
    password_accepted = false;
    ASSERT_EQ(device_write(1), 0);
    EXPECT_EQ(p.panel.store[0x3040] | p.panel.store[0x3041] << 8, 403) << c.all();
    EXPECT_TRUE(c.any("Эта прошивка ППКОП не поддерживает передачу серийного номера устройства!"));
    EXPECT_EQ(general_settings.version, 404);

    panel_init(p.panel, s);
    password_accepted = false;
    general_settings.flags_c |= FC_HEX_ID;
    int before = p.writes();
    ASSERT_EQ(device_write(1), 0);
    EXPECT_TRUE(c.any("В конфигурации номер устройства - ")) << c.all();
    EXPECT_EQ(p.writes(), before);
    EXPECT_EQ(panel_active_bank(p.panel), 0);
}

TEST_F(DeviceXchg, ArmedPanelIsNotWritten) {
    PanelLine p;
    p.panel.settings.armed = 0x5; // partitions 1 and 3
    ASSERT_EQ(device_write(1), 0);
    EXPECT_TRUE(c.any("Запрещено! Нужно снять с охраны разделы 1,3")) << c.all();
    EXPECT_EQ(p.writes(), 0);
    EXPECT_EQ(panel_active_bank(p.panel), 0);
}

TEST_F(DeviceXchg, BlankPanelTakesBankZero) {
    PanelLine p;
    PanelSettings s;
    s.blank = true;
    panel_init(p.panel, s);
    ASSERT_EQ(device_write(1), 0);
    EXPECT_EQ(panel_active_bank(p.panel), 0) << c.all();
    EXPECT_EQ(p.bytes(0x40, 1)[0], '0');
}

TEST_F(DeviceXchg, DamagedHeaderReadFailsCleanly) {
    PanelLine p;
    ASSERT_EQ(device_write(1), 0);
    // Header length 0: the check sum of nothing is 0, but the header is damaged.
    std::vector<uint8_t> &st = p.panel.store;
    memset(st.data() + 0x80, 0, 64);
    config_state = 1;
    recapture();
    ASSERT_EQ(device_read(), 0);
    EXPECT_TRUE(c.any("Нет или испорчена активная конфигурация")) << c.all();
    EXPECT_TRUE(c.any("конфигурация в памяти не изменена")) << c.all();
    EXPECT_EQ(config_state, 1) << "the configuration in memory stays";
    EXPECT_EQ(title, "") << "and so does the title";
}

TEST_F(DeviceXchg, ReadCountOutOfRangeFailsCleanly) {
    PanelLine p;
    ASSERT_EQ(device_write(1), 0);
    p.panel.store[0x3040 + offsetof(GeneralSettings, loop_count)] = 200;
    config_state = 1;
    recapture();
    ASSERT_EQ(device_read(), 0);
    EXPECT_TRUE(c.any("число шлейфов 200")) << c.all();
    EXPECT_EQ(config_state, 1);
}

TEST_F(DeviceXchg, CommandsWithoutLink) {
    link_port_number = 0;
    EXPECT_EQ(device_write(1), 0);
    EXPECT_EQ(device_read(), 0);
    EXPECT_EQ(device_set_time(), 1);
    EXPECT_TRUE(c.any("не выбран порт подключения"));
}

TEST_F(DeviceXchg, MemoryEstimateAndPower) {
    PanelLine p;
    int free_bytes = 0;
    ASSERT_EQ(memory_estimate(&free_bytes, true), 0) << c.all();
    EXPECT_TRUE(c.any("Итого:")) << c.all();
    EXPECT_EQ(device_read_power(), 0) << c.all();
    EXPECT_TRUE(c.any("чтение состояния источников питания окончено"));
}

// The estimate needs all eleven figures of the information block.
TEST_F(DeviceXchg, MemoryEstimateNeedsTheWholeReply) {
    PanelLine p;
    p.intercept = [](MemoryTransport &t, const Frame &f) {
        if (f.code != CMD_READ_INFO) return false;
        t.feed(frame_build(CMD_READ_INFO, std::vector<uint8_t>(12, 1)));
        return true;
    };
    int free_bytes = 12345;
    EXPECT_EQ(memory_estimate(&free_bytes, true), 1);
    EXPECT_EQ(free_bytes, 12345);
    EXPECT_TRUE(c.any("Принято 12 байт, ожидаю 22")) << c.all();
}

TEST_F(DeviceXchg, SerialNumber) {
    PanelLine p;
    EXPECT_EQ(device_serial_number(), 0);
    EXPECT_TRUE(c.any("Уже есть серийный номер 1234567890128")) << c.all();
    bool ok = false;
    EXPECT_EQ(read_serial_number(&ok), "1234567890128");
    EXPECT_TRUE(ok);

    PanelSettings s;
    s.serial = "";
    panel_init(p.panel, s);
    password_accepted = false;
    std::vector<std::string> offered = {"4006381333932", "4006381333931"};
    size_t asked = 0;
    device_ui.serial_number_form = [&](std::string &digits) {
        if (asked >= offered.size()) return false;
        digits = offered[asked++];
        return true;
    };
    EXPECT_EQ(read_serial_number(&ok), "");
    EXPECT_EQ(device_serial_number(), 0) << c.all();
    EXPECT_EQ(asked, 2u);
    EXPECT_TRUE(c.any("Ошибка контрольной суммы"));
    EXPECT_EQ(read_serial_number(&ok), "4006381333931");
}

// The repeating views show one refresh and end with Esc (the default key hook).
TEST_F(DeviceXchg, Views) {
    PanelLine p;
    ASSERT_EQ(device_write(1), 0);
    std::vector<std::string> shown;
    device_ui.view = [&](const DeviceView &v) {
        std::string s = v.title + "|" + v.footer;
        for (auto &l : v.lines)
            s += "|" + l;
        shown.push_back(s);
    };
    struct Case {
        const char *name;
        int (*run)(int);
        const char *text;
    } cases[] = {
        {"loops", device_read_states, "Тамперы: 1 "},
        {"channels", device_channel_states, "Телефонный"},
        {"gsm", device_gsm_level, "Уровень GSM-сигнала"},
        {"temperature", device_temperature, "Температура датчика"},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        shown.clear();
        EXPECT_EQ(k.run(0), 0) << c.all();
        ASSERT_EQ(shown.size(), 1u) << c.all();
        EXPECT_NE(shown[0].find(k.text), std::string::npos) << shown[0];
    }
    EXPECT_EQ(device_partition_states(0), 0);
    EXPECT_TRUE(c.any("Parts|1:")) << c.all();
}

TEST(DeviceHelpers, PowerLines) {
    uint8_t r[7] = {0xE8, 0x03, 0xD0, 0x07, 0, 0, 0x48};
    auto lines = power_lines(r, 7);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "VInt  1.0, VBat  2.0, Vext  0.0");
    EXPECT_EQ(lines[1], "Авария или нет Акк.");
    EXPECT_TRUE(power_lines(r, 6).empty());
    r[6] = 0;
    EXPECT_EQ(power_lines(r, 7)[1], "Питание в норме");
}

TEST(DeviceHelpers, GsmLevel) {
    EXPECT_EQ(gsm_level_text(31), " -51 дБ  \xDB\xDB\xDB\xDB\xDB\xDB");
    EXPECT_EQ(gsm_level_text(1), "-111 дБ  \xDB\xB0\xB0\xB0\xB0\xB0");
    EXPECT_EQ(gsm_level_text(0), "не определен   ");
}

TEST(DeviceHelpers, LoopStateLine) {
    uint8_t r[6] = {0xD2, 0x04, 3, 4, 8, 2}; // 1234 -> 12.3k, loop 3, type 4, taken, partition 2
    std::string l = loop_state_line(r, false);
    EXPECT_NE(l.find("03/02"), std::string::npos) << l;
    EXPECT_NE(l.find("12.3k"), std::string::npos) << l;
    EXPECT_NE(l.find("Взят"), std::string::npos) << l;
    r[4] = 0x80 | 30;
    l = loop_state_line(r, false);
    EXPECT_NE(l.find("12.3?"), std::string::npos) << l;
    EXPECT_NE(l.find("30 Сост?"), std::string::npos) << l;
}

TEST(DeviceHelpers, SerialCheckDigit) {
    EXPECT_EQ(serial_check_digit("400638133393"), 1); // 4006381333931
    EXPECT_EQ(serial_check_digit("123456789012"), 8);
}

TEST(DeviceHelpers, ImageFileLayout) {
    Captured c;
    small_config();
    capture_ui(c);
    ASSERT_EQ(device_write(PREPARE_ONLY), PREPARE_ONLY) << c.all();
    std::vector<uint8_t> file = image_file_bytes(prepared_image);
    // First section: the directory with its length word and CRC.
    ASSERT_GE(file.size(), 42u);
    EXPECT_EQ(file[0] | file[1] << 8, 40);
    EXPECT_EQ(dir_get(file.data() + 2, DIR_GENERAL), 0);
    EXPECT_EQ(dir_get(file.data() + 2, DIR_KEYS), 356);
    EXPECT_EQ(dir_get(file.data() + 2, DIR_KEY_NAMES), 744);
    EXPECT_EQ(dir_get(file.data() + 2, DIR_LOOPS), 748 + prepared_image.key_names.size());
    EXPECT_EQ(crc16({file.data() + 2, 40}), 0);
    // The file itself: written through a temporary file, ".cfg" added to the chosen name.
    std::string path = ::testing::TempDir() + "device_image_test";
    device_ui.save_file_dialog = [&](const std::string &, std::string &chosen) {
        chosen = path;
        return true;
    };
    ASSERT_EQ(device_image_file(), 0) << c.all();
    FILE *f = fopen((path + ".cfg").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> saved(file.size() + 100);
    saved.resize(fread(saved.data(), 1, saved.size(), f));
    fclose(f);
    remove((path + ".cfg").c_str());
    EXPECT_EQ(saved.size(), file.size());
    EXPECT_EQ(fopen((path + ".cfg.tmp").c_str(), "rb"), nullptr);
    EXPECT_TRUE(c.any("Сохранен образ ")) << c.all();
    EXPECT_TRUE(c.any("Записано devcfg длина 352")) << c.all();
    general_settings.id = 0x1A2B;
    general_settings.flags_c |= FC_HEX_ID;
    EXPECT_EQ(image_file_name(), "k480_1A2B.cfg");
    general_settings.flags_c &= (uint8_t)~FC_HEX_ID;
    general_settings.id = 42;
    EXPECT_EQ(image_file_name(), "k480_0042.cfg");
}

} // namespace

namespace {

// Log lines that hold text.
int log_count(const std::string &text) {
    int n = 0;
    for (auto &l : log_history())
        n += l.text.find(text) != std::string::npos;
    return n;
}

int requests_of(const PanelLine &p, int code) {
    int n = 0;
    for (auto &f : p.requests)
        n += f.code == code;
    return n;
}

// The configuration is read in full pieces: besides the header, one memory read per 256
// bytes of the image. A directory that leaves sections outside the image's span still reads
// them, one by one, into the same model.
TEST_F(DeviceXchg, ReadTakesTheImageInFullPieces) {
    PanelLine p;
    ASSERT_EQ(device_write(1), 0);
    ASSERT_EQ(panel_active_bank(p.panel), 1);
    const int length = dir_get(prepared_image.directory.data(), DIR_IMAGE_LEN);
    const int pieces = (length + 255) / 256;
    config_state = 1;
    size_t before = p.requests.size();
    ASSERT_EQ(device_read(), 0) << c.all();
    const Configuration whole = current_config;
    int reads = 0;
    for (size_t i = before; i < p.requests.size(); i++)
        reads += p.requests[i].code == CMD_READ_MEMORY;
    EXPECT_LE(reads, pieces + 1) << "image of " << length << " bytes";

    // The image length of the directory cut to the general settings: the rest is read per
    // section, and the model is the same.
    uint8_t *dir = p.panel.store.data() + 0x80;
    dir_set(dir, DIR_IMAGE_LEN, GENERAL_SIZE);
    uint16_t crc = crc16({dir, DIR_CRC});
    dir[DIR_CRC] = (uint8_t)(crc >> 8);
    dir[DIR_CRC + 1] = (uint8_t)crc;
    config_state = 1;
    before = p.requests.size();
    ASSERT_EQ(device_read(), 0) << c.all();
    reads = 0;
    for (size_t i = before; i < p.requests.size(); i++)
        reads += p.requests[i].code == CMD_READ_MEMORY;
    EXPECT_GT(reads, pieces + 1);
    EXPECT_TRUE(current_config == whole) << config_difference(whole, current_config);
}

// A reply frame whose check sum is spoiled.
std::vector<uint8_t> bad_crc_frame(uint8_t code, std::vector<uint8_t> data) {
    std::vector<uint8_t> f = frame_build(code, data);
    f[f.size() - 2] ^= 0x55;
    return f;
}

} // namespace

// Seventeen loops switch the view to two columns; the states keep their attributes, expander
// loops show their state without a value.
TEST_F(DeviceXchg, LoopStatesTwoColumns) {
    PanelLine p;
    ASSERT_EQ(device_write(1), 0);
    std::vector<uint8_t> reply = {17, 0x05};
    auto rec = [&](int loop, int type, int state, int partition) {
        std::vector<uint8_t> r = {0xD2,          0x04,           (uint8_t)loop,
                                  (uint8_t)type, (uint8_t)state, (uint8_t)partition};
        reply.insert(reply.end(), r.begin(), r.end());
    };
    rec(11, 2, 9, 1);
    rec(1, LOOP_TYPE_RADIO, 13, 1); // a panel input sorts just before group 1's loops
    rec(3, 4, 0, 2);
    for (int n = 12; n < 26; n++)
        rec(n, 2, n == 12 ? 0 : 1, 1);
    p.intercept = [&](MemoryTransport &t, const Frame &f) {
        if (f.code != CMD_LOOP_STATES) return false;
        t.feed(frame_build(CMD_LOOP_STATES, reply));
        return true;
    };
    std::vector<DeviceView> shown;
    device_ui.view = [&](const DeviceView &v) { shown.push_back(v); };
    EXPECT_EQ(device_read_states(0), 0) << c.all();
    ASSERT_EQ(shown.size(), 1u);
    const DeviceView &v = shown[0];
    EXPECT_EQ(v.footer, " ESC - окончание просмотра ");
    EXPECT_EQ(v.title.rfind(" Шлейфы ", 0), 0u) << v.title;
    ASSERT_GE(v.lines.size(), 10u);
    EXPECT_EQ(v.lines[0].find("NN/Р  Тип"), 0u);
    EXPECT_EQ(v.lines[0].find("NN/Р  Тип", 1), 40u) << "two columns";
    EXPECT_EQ(v.lines[1].find("01/01"), 0u) << v.lines[1];
    EXPECT_NE(v.lines[1].find("Тревога"), std::string::npos) << "an expander loop shows its state";
    EXPECT_EQ(v.lines[1].substr(0, 38).find("12.3"), std::string::npos) << "but no value";
    EXPECT_EQ(v.lines[1].find("11/01"), 40u) << v.lines[1];
    EXPECT_NE(v.lines[1].find("Вер.пож.тревога"), std::string::npos) << v.lines[1];
    for (auto &l : v.lines)
        EXPECT_LE(l.size(), 78u) << "two columns fit inside the frame: " << l;
    EXPECT_EQ(v.lines.back(), "Тамперы: 1 разомкн., 2 замкн., 3 разомкн., 4 замкн.");
    auto span_attr = [&](int line, int col) {
        for (auto &s : v.spans)
            if (s.line == line && col >= s.col && col < s.col + s.length) return s.attr;
        return -1;
    };
    EXPECT_EQ(span_attr(1, (int)v.lines[1].find("Тревога")), ATTR_NORMAL | 8);
    EXPECT_EQ(span_attr(1, (int)v.lines[1].find("Вер.пож.")), 0x13);
    EXPECT_EQ(span_attr(2, (int)v.lines[2].find("Снят")), -1)
        << "state 0 keeps the view's attribute";
    EXPECT_EQ(span_attr(2, (int)v.lines[2].find("Не готов")), ATTR_NORMAL);
    EXPECT_EQ(v.lines[9].find("03/02"), 0u) << "panel input 3 comes before group 3";
    EXPECT_TRUE(c.any("чтение состояния шлейфов окончено"));
}

// Loop states and power are asked three times; the failure is reported once.
TEST_F(DeviceXchg, StateCommandsGiveUpAfterThreeTries) {
    PanelLine p;
    ASSERT_EQ(device_write(1), 0);
    p.intercept = [](MemoryTransport &t, const Frame &f) {
        if (f.code != CMD_LOOP_STATES && f.code != CMD_POWER) return false;
        t.feed(bad_crc_frame((uint8_t)f.code, {0, 0, 0, 0, 0, 0, 0}));
        return true;
    };
    recapture();
    device_ui.view = [](const DeviceView &) { ADD_FAILURE() << "no view without a reply"; };
    EXPECT_EQ(device_read_states(0), 1);
    EXPECT_EQ(requests_of(p, CMD_LOOP_STATES), 3);
    EXPECT_EQ(log_count("Ошибка обмена или долго нет ответа от устройства"), 1) << c.all();
    EXPECT_FALSE(c.any("чтение состояния шлейфов окончено"));
    recapture();
    EXPECT_EQ(device_read_power(0), 1);
    EXPECT_EQ(requests_of(p, CMD_POWER), 3);
    EXPECT_EQ(log_count("Ошибка обмена или долго нет ответа от устройства"), 1) << c.all();
}

// A panel that refuses the bank itself is not asked for the password again and again.
TEST_F(DeviceXchg, ProfileRefusedForTheBankIsNotRepeated) {
    PanelLine p;
    ASSERT_EQ(device_write(1), 0);
    ASSERT_EQ(previous_bank, 0);
    static int prompts;
    prompts = 0;
    protocol_set_password_prompt([](std::string &, const char *) {
        prompts++;
        return 27;
    });
    p.intercept = [&](MemoryTransport &t, const Frame &f) {
        if (f.code != CMD_SET_PROFILE) return false;
        t.feed(frame_build(REPLY_REFUSED, std::vector<uint8_t>{'D'}));
        return true;
    };
    recapture();
    int before = requests_of(p, CMD_SET_PROFILE);
    EXPECT_EQ(device_cancel_write(), 1);
    EXPECT_EQ(requests_of(p, CMD_SET_PROFILE), before + 1) << c.all();
    EXPECT_TRUE(c.any("Не выполнено!")) << c.all();
    EXPECT_TRUE(c.any("невозможно вернуться к предыдущей конфигурации"));
    EXPECT_EQ(panel_active_bank(p.panel), 1);
    EXPECT_EQ(prompts, 0);
    protocol_set_password_prompt(nullptr);
}

// The panel refusing the serial number is told to the user.
TEST_F(DeviceXchg, SerialNumberRefused) {
    PanelLine p;
    PanelSettings s;
    s.serial = "";
    panel_init(p.panel, s);
    p.intercept = [](MemoryTransport &t, const Frame &f) {
        if (f.code != CMD_WRITE_MEMORY || f.payload.size() < 2 || f.payload[0] != 0xA0 ||
            f.payload[1] != 0x7F)
            return false;
        t.feed(frame_build(REPLY_REFUSED, std::vector<uint8_t>{'S'}));
        return true;
    };
    device_ui.serial_number_form = [](std::string &digits) {
        digits = "4006381333931";
        return true;
    };
    EXPECT_EQ(device_serial_number(), 1);
    EXPECT_TRUE(c.any("Не выполнено!")) << c.all();
    bool ok = false;
    EXPECT_EQ(read_serial_number(&ok), "");
    EXPECT_TRUE(ok);
}

TEST(DeviceHelpers, LoopStateLineKinds) {
    struct Case {
        int type, state;
        bool two;
        const char *has, *lacks;
        bool state_text;
    } cases[] = {
        {4, 8, false, "12.3k Взят", nullptr, true},
        {LOOP_TYPE_TECH, 8, false, "12.3k", "Взят", false},
        {LOOP_TYPE_NOTIFY, 0, false, " 1.23v Снят", nullptr, true},
        {LOOP_TYPE_AURELIO, 12, false, "Тревога проникновения (сработка)", "12.3", true},
        {LOOP_TYPE_ADDR_2ND, 12, true, "Тревога проникн.", "(сработка)", true},
        {LOOP_TYPE_NOTIFY, 17, true, " 1.23v Ждет сброса пит.", nullptr, true},
        {1, 0, false, nullptr, "Снят", true},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.type);
        uint8_t r[6] = {0xD2, 0x04, 3, (uint8_t)k.type, (uint8_t)k.state, 2};
        int col = -2;
        std::string l = loop_state_line(r, k.two, &col);
        if (k.has) {
            EXPECT_NE(l.find(k.has), std::string::npos) << l;
        }
        if (k.lacks) {
            EXPECT_EQ(l.find(k.lacks), std::string::npos) << l;
        }
        EXPECT_EQ(col >= 0, k.state_text);
        if (col >= 0) {
            EXPECT_EQ(l.size() - (size_t)col, k.two ? 16u : 40u) << l;
            if (k.two) {
                EXPECT_LE(l.size(), 38u) << l;
            }
        }
    }
}

// The key read hands the code (and the fifth byte's bit 0) to the key editor; a hidden key is
// not written into the log.
TEST_F(DeviceXchg, ReadKey) {
    struct Case {
        const char *name;
        std::vector<uint8_t> reply;
        bool hide;
        long code;
        int flags;
        const char *logged;
    } cases[] = {
        {"key", {0x78, 0x56, 0x34, 0x12, 0x01}, false, 0x12345678, 1, "Прочитан ключ 12345678"},
        {"hidden", {0x78, 0x56, 0x34, 0x12}, true, 0x12345678, -1, "Прочитан ключ"},
        {"short", {0x78, 0x56}, false, -1, -1, "Ошибка при чтении ключа (2)"},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        PanelLine p;
        p.intercept = [&](MemoryTransport &t, const Frame &f) {
            if (f.code != CMD_READ_KEY) return false;
            t.feed(frame_build(CMD_READ_KEY, k.reply));
            return true;
        };
        recapture();
        hidekeys = k.hide;
        int flags = -1;
        int closed = 0; // the key editor's form goes on: the waiting view must not stay over it
        device_ui.view_close = [&closed] { closed++; };
        EXPECT_EQ(device_read_key(1, &flags), k.code) << c.all();
        device_ui.view_close = nullptr;
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(flags, k.flags);
        EXPECT_TRUE(c.any(k.logged)) << c.all();
        EXPECT_EQ(c.any("12345678"), !k.hide && k.code >= 0) << c.all();
        EXPECT_TRUE(c.any(k.code >= 0 ? "чтение ключа окончено" : "ключ не прочитан"));
        hidekeys = false;
    }
}

// The dump of the exchange at expert level 2, and the data of every store write in it (the
// hex digits of its lines, joined: a secret split over two lines is still found).
std::string exchange_dumped;
void capture_exchange(const char *t) {
    exchange_dumped += t;
}

std::vector<std::string> dumped_store_writes(const std::string &text) {
    std::vector<std::string> writes;
    bool in_write = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("cmd ", 0) == 0 || line.rfind("reply ", 0) == 0) {
            in_write = line == "cmd 03";
            if (in_write) writes.emplace_back();
            continue;
        }
        if (!in_write || line.size() < 6 || line[4] != ':') continue;
        for (size_t k = 6; k + 2 <= std::min(line.size(), (size_t)54); k += 3)
            if (line[k] != ' ')
                writes.back().push_back((char)std::stoi(line.substr(k, 2), nullptr, 16));
    }
    return writes;
}

// Written with the exchange dumped, the configuration's secrets reach the panel but not the
// dump: the SIM PINs, the key codes, the users and passwords of the three access points. A
// key read's reply shows its size only.
TEST_F(DeviceXchg, DumpsShowNoSecret) {
    PanelLine p;
    general_settings.pin1 = 0x8000 | 4321; // E1 90
    general_settings.pin2 = 0x8000 | 8765; // 3D A2
    keys[0].code = 0xA1B2C3D4;
    keys[7].code = 0x5E6F7081;
    keys[7].partition = 1;
    keys[7].keytype = 1;
    apn_sets[0] = {"apn.first", "UserOfSimA", "PassOfSimA"};
    apn_sets[1] = {"apn.second", "UserOfSimB", "PassOfSimB"};
    kazakh_style = true;
    apn_sets[2] = {"apn.third", "UserOfApn3", "PassOfApn3"};
    const std::vector<std::string> secrets = {
        "\xE1\x90\x3D\xA2", "\xD4\xC3\xB2\xA1", "\x81\x70\x6F\x5E", "UserOfSimA", "PassOfSimA",
        "UserOfSimB",       "PassOfSimB",       "UserOfApn3",       "PassOfApn3"};
    exchange_dumped.clear();
    expert_level = 2;
    protocol_set_error_log_writer(capture_exchange);
    int rc = device_write(1);
    protocol_set_error_log_writer(error_log_write);
    expert_level = 0;
    kazakh_style = false;
    ASSERT_EQ(rc, 0) << c.all();
    ASSERT_TRUE(c.any("запись конфигурации 1 окончена")) << c.all();
    std::string store(p.panel.store.begin(), p.panel.store.end());
    std::vector<std::string> writes = dumped_store_writes(exchange_dumped);
    ASSERT_GT(writes.size(), 2u) << exchange_dumped; // the headers and the sections
    EXPECT_NE(exchange_dumped.find("apn.first"), std::string::npos)
        << "the dump shows what is no secret";
    for (const std::string &secret : secrets) {
        EXPECT_NE(store.find(secret), std::string::npos) << "the panel lacks " << secret;
        EXPECT_EQ(exchange_dumped.find(secret), std::string::npos) << secret;
        for (const std::string &w : writes)
            EXPECT_EQ(w.find(secret), std::string::npos) << secret;
    }

    p.intercept = [&](MemoryTransport &t, const Frame &f) {
        if (f.code != CMD_READ_KEY) return false;
        t.feed(frame_build(CMD_READ_KEY, std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0x01}));
        return true;
    };
    exchange_dumped.clear();
    expert_level = 2;
    hidekeys = true;
    protocol_set_error_log_writer(capture_exchange);
    long code = device_read_key(1, nullptr);
    protocol_set_error_log_writer(error_log_write);
    expert_level = 0;
    hidekeys = false;
    EXPECT_EQ(code, 0xA1B2C3D4);
    EXPECT_NE(exchange_dumped.find("\nreply 2D\n(5)\n"), std::string::npos) << exchange_dumped;
    EXPECT_EQ(exchange_dumped.find("D4 C3 B2 A1"), std::string::npos) << exchange_dumped;
}

// A channel view that misses a reply says so and goes on refreshing until Esc.
TEST_F(DeviceXchg, ChannelViewGoesOnAfterAMissedReply) {
    struct Case {
        int expert;
        const char *told;
    } cases[] = {{0, "Ошибка обмена или долго нет ответа от устройства"},
                 {3, " Сбой связи |Пожалуйста повторите запрос"}};
    for (auto &k : cases) {
        SCOPED_TRACE(k.expert);
        PanelLine p;
        ASSERT_EQ(device_write(1), 0);
        bool spoiled = false;
        p.intercept = [&](MemoryTransport &t, const Frame &f) {
            if (f.code != CMD_CHANNEL_STATES || spoiled) return false;
            spoiled = true;
            t.feed(bad_crc_frame(CMD_CHANNEL_STATES, {0, 3, 0}));
            return true;
        };
        recapture();
        std::vector<std::string> shown;
        device_ui.view = [&](const DeviceView &v) {
            shown.push_back(v.title + "|" + v.footer + "|" + v.lines[0]);
        };
        int waits = 0;
        device_ui.wait_key = [&](int) { return ++waits > 2 ? 27 : 0; };
        expert_level = k.expert;
        EXPECT_EQ(device_channel_states(0), 0) << c.all();
        expert_level = 0;
        EXPECT_TRUE(c.any(k.told)) << c.all();
        ASSERT_EQ(shown.size(), 1u) << c.all();
        EXPECT_EQ(shown[0].rfind(" Состояние каналов связи | ESC - остановить |Телефонный", 0), 0u)
            << shown[0];
    }
}

// The cipher keys go to the panel as 80 bytes; F2 asks for the factory keys; a key that is not
// 32 hexadecimal digits is not sent.
TEST_F(DeviceXchg, CipherKeys) {
    const std::string key = "00112233445566778899aabbCCDDEEFF";
    std::vector<uint8_t> expected(80, 0);
    for (int i = 0; i < 16; i++)
        expected[32 + i] = (uint8_t)(0x11 * i);
    struct Case {
        const char *name;
        int form;
        std::string third;
        int result;
        bool sent;
        std::vector<uint8_t> keys;
    } cases[] = {
        {"keys", 1, key, 0, true, expected},
        {"factory", 2, "", 0, true, {}},
        {"not hexadecimal", 1, std::string(31, '0') + "g", 1, false, {}},
        {"cancelled", 0, key, 0, false, {}},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        PanelLine p;
        p.panel.cipher_keys = {1, 2, 3};
        recapture();
        device_ui.cipher_keys_form = [&](std::vector<std::string> &keys) {
            keys.assign(5, "");
            keys[2] = k.third;
            return k.form;
        };
        EXPECT_EQ(device_cipher_keys(), k.result) << c.all();
        EXPECT_EQ(requests_of(p, CMD_WRITE_CIPHER_KEYS), k.sent ? 1 : 0);
        if (k.sent) {
            EXPECT_EQ(p.panel.cipher_keys, k.keys);
            EXPECT_TRUE(c.any("Выполнено!"));
            EXPECT_TRUE(c.any("Новые ключи будут актуальны"));
        }
    }
}

// A radio expander takes two panel inputs and is counted once in the memory estimate.
TEST_F(DeviceXchg, MemoryEstimateCountsExpandersOnce) {
    PanelLine p;
    set_loop(3, LOOP_TYPE_RADIO, 3);
    set_loop(4, LOOP_TYPE_RADIO, 4);
    set_loop(5, LOOP_TYPE_AURELIO, 5);
    std::vector<uint8_t> info(22, 0);
    info[0] = 0x10, info[1] = 0x27; // 10000 bytes
    info[18] = 100;                 // word 9: per addressable or radio expander
    p.intercept = [&](MemoryTransport &t, const Frame &f) {
        if (f.code != CMD_READ_INFO) return false;
        t.feed(frame_build(CMD_READ_INFO, info));
        return true;
    };
    int free_bytes = 0;
    ASSERT_EQ(memory_estimate(&free_bytes, true), 0) << c.all();
    EXPECT_TRUE(c.any("Расшир.100 0002 * 100 =>  200")) << c.all();
    EXPECT_EQ(free_bytes, 10000 - heap_size_corrector - 200);
}

// The write's progress advances once for each memory write, and the sections go in full
// pieces: at most one write per 256 bytes of the image besides the two directory writes (and
// the special phones).
TEST_F(DeviceXchg, WriteProgressSteps) {
    PanelLine p;
    std::vector<std::string> opened;
    int steps = 0;
    device_ui.progress_open = [&](const std::string &title, int total) {
        opened.push_back(title + std::to_string(total));
    };
    device_ui.progress_step = [&] { steps++; };
    int writes_before = p.writes();
    ASSERT_EQ(device_write(1), 0) << c.all();
    // One step a memory write (the cleared directory, each full piece of the sections, the
    // directory), and the window opened with that many.
    EXPECT_EQ(steps,
              p.writes() - writes_before - 1); // the last write: the time zone with the clock
    ASSERT_EQ(opened, std::vector<std::string>{" Запись конфигурации " + std::to_string(steps)});
    int length = dir_get(prepared_image.directory.data(), DIR_IMAGE_LEN);
    EXPECT_LE(steps, (length + 255) / 256 + 3) << "image of " << length << " bytes";
}

namespace {

// A configuration with something in every kind of part: records, text lists, descriptor
// tables, the file it came from and unsaved changes.
int password_prompts = 0;

void worked_on_config() {
    small_config();
    set_loop(12, 4, 3);
    loop_descriptions.set(12, "Склад");
    keys[3].code = 0xABCDEF;
    key_names.set(3, "Иванов");
    ctlphones.add("+79005554433");
    apn_sets[0].name = "internet";
    relay_types.set(5, "Сирена");
    output_type_table[5].base_type = 2;
    output_type_table[5].on = "R3(+2-2)";
    template_put("fire", nullptr, 0x10);
    big_description.add("Типовой проект");
    config_description = "Офис";
    config_file_name = "office.xml";
    heap_size_corrector = 17;
    config_state = 3;
}

} // namespace

// A read that fails or is cancelled anywhere leaves the configuration in memory as it was,
// unsaved changes, file name and title included; the save question comes before the read.
TEST_F(DeviceXchg, FailedReadKeepsTheConfiguration) {
    password_prompts = 0;
    struct Case {
        const char *name;
        std::function<void(PanelLine &)> setup;
        const char *told;
    } cases[] = {
        {"cancelled password",
         [](PanelLine &p) {
             PanelSettings s;
             s.password = "4321";
             panel_init(p.panel, s);
             protocol_set_password_prompt([](std::string &, const char *) {
                 password_prompts++;
                 return 27;
             });
         },
         "Чтение конфигурации отменено пользователем"},
        {"line lost half-way",
         [](PanelLine &p) {
             p.intercept = [](MemoryTransport &t, const Frame &f) {
                 if (f.code != CMD_READ_MEMORY || f.payload.size() < 2 || f.payload[0] != 0xC0)
                     return false;
                 t.closed_by_peer = true; // the general settings never come
                 return true;
             };
         },
         "Чтение конфигурации прервано из-за ошибок"},
        {"empty panel",
         [](PanelLine &p) {
             PanelSettings s;
             s.blank = true;
             panel_init(p.panel, s);
         },
         "В памяти устройства нет конфигурации"},
        {"damaged header", [](PanelLine &p) { memset(p.panel.store.data() + 0x40, 0, 64); },
         "Нет или испорчена активная конфигурация"},
        {"bad loop count",
         [](PanelLine &p) { p.panel.store[0xC0 + offsetof(GeneralSettings, loop_count)] = 200; },
         "число шлейфов 200"},
        {"damaged standard settings",
         [](PanelLine &) { device_ui.load_standard_settings = [] { return 1; }; },
         "Испорчен файл типовых настроек,"},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        PanelLine p;
        worked_on_config();
        recapture();
        k.setup(p);
        std::vector<size_t> asked_after; // requests sent before each save question
        device_ui.file_changed_prompt = [&] { asked_after.push_back(p.requests.size()); };
        const Configuration before = current_config;
        title = "K480 4.04. - office.xml";
        EXPECT_EQ(device_read(), std::string(k.name) == "damaged standard settings" ? 1 : 0);
        EXPECT_EQ(asked_after, std::vector<size_t>{0});
        EXPECT_TRUE(c.any(k.told)) << c.all();
        EXPECT_TRUE(current_config == before)
            << config_difference(before, current_config) << c.all();
        EXPECT_EQ(title, "K480 4.04. - office.xml");
        EXPECT_FALSE(c.any(" - нет конфигурации")) << c.all();
        EXPECT_FALSE(c.any("Прочитан")) << c.all();
        protocol_set_password_prompt(nullptr);
    }
    EXPECT_EQ(password_prompts, 1) << "the password was asked and cancelled";
    // A good read then replaces it.
    recapture();
    PanelLine p;
    ASSERT_EQ(device_write(1), 0);
    ASSERT_EQ(device_read(), 0);
    EXPECT_EQ(config_state, 1) << c.all();
    EXPECT_TRUE(config_file_name.empty());
    EXPECT_EQ(desc_name(relay_types, 5), nullptr) << "the standard settings came anew";
    EXPECT_EQ(loop_table[12].type, 4) << "the loops came from the panel";
    heap_size_corrector = 0;
    config_file_name.clear();
}

// The title after a read names the program's edition.
TEST_F(DeviceXchg, TitleAfterReadNamesTheEdition) {
    struct Case {
        int edition;
        const char *title;
    } cases[] = {
        {EDITION_CONFIGURATOR, "K480 4.04. - Прочитан из устройства"},
        {EDITION_READER, "ДЕКС 4.04. - Прочитан из устройства"},
    };
    PanelLine p;
    ASSERT_EQ(device_write(1), 0);
    for (auto &k : cases) {
        SCOPED_TRACE(k.title);
        options.edition = k.edition;
        title.clear();
        EXPECT_EQ(device_read(), 0);
        options.edition = EDITION_CONFIGURATOR;
        EXPECT_EQ(title, k.title) << c.all();
    }
}

// A loop-state view that loses the panel after showing the states has not ended well.
TEST_F(DeviceXchg, LoopStatesLostLaterAreNotFinished) {
    PanelLine p;
    ASSERT_EQ(device_write(1), 0);
    int asked = 0;
    p.intercept = [&](MemoryTransport &t, const Frame &f) {
        if (f.code != CMD_LOOP_STATES || ++asked == 1) return false;
        t.feed(bad_crc_frame(CMD_LOOP_STATES, {0, 0}));
        return true;
    };
    recapture();
    int views = 0;
    device_ui.view = [&](const DeviceView &) { views++; };
    device_ui.wait_key = [](int) { return 0; }; // nobody ends the view
    EXPECT_EQ(device_read_states(0), 1);
    EXPECT_EQ(views, 1);
    EXPECT_EQ(asked, 4) << "one good view, then three failed tries";
    EXPECT_EQ(log_count("Ошибка обмена или долго нет ответа от устройства"), 1) << c.all();
    EXPECT_FALSE(c.any("чтение состояния шлейфов окончено")) << c.all();
}

// Stopping the panel asks first; only "Y" or "Д" stops it.
TEST_F(DeviceXchg, StopAsksFirst) {
    struct Case {
        int answer;
        bool stopped;
    } cases[] = {{'N', false}, {27, false}, {'Y', true}, {(unsigned char)'Д', true}};
    for (auto &k : cases) {
        SCOPED_TRACE(k.answer);
        PanelLine p;
        recapture();
        std::vector<std::string> questions;
        device_ui.ask = [&](const std::string &, const std::vector<std::string> &lines) {
            questions.push_back(lines.at(0));
            return k.answer;
        };
        EXPECT_EQ(device_reset(33), k.stopped ? 0 : 1) << c.all();
        EXPECT_EQ(questions, std::vector<std::string>{
                                 "Отключить аккумулятор и остановить устройство (Y или Д)?"});
        EXPECT_EQ(requests_of(p, CMD_RESTART | 1), k.stopped ? 1 : 0);
        EXPECT_EQ(requests_of(p, CMD_SET_TIME), k.stopped ? 1 : 0);
        EXPECT_EQ(c.any("акк.отключен"), k.stopped) << c.all();
    }
}

// A bank switch whose answer does not come is checked with the panel's signature: a panel
// that switched all the same makes a successful write (the undo item enabled), one that did not
// a failed one, and one that cannot tell a failed one with that said.
TEST_F(DeviceXchg, SwitchWithoutAnswerIsCheckedWithThePanel) {
    struct Case {
        const char *name;
        bool switches;       // the panel carries the switch out
        bool signature_lost; // the signature read after the switch gets no answer
        int active, undo;
        const char *told;
    } cases[] = {
        {"switched", true, false, 1, 0,
         "Ответ устройства потерян, но оно переключилось на конфигурацию 1"},
        {"not switched", false, false, 0, -1,
         "Устройство не переключилось на записанную конфигурацию 1"},
        {"cannot tell", true, true, 1, -1,
         "Неизвестно, переключилось ли устройство на записанную конфигурацию 1"},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        PanelLine p;
        bool switch_asked = false;
        p.intercept = [&](MemoryTransport &, const Frame &f) {
            if (f.code == CMD_SET_PROFILE) {
                switch_asked = true;
                MemoryTransport nowhere;
                if (k.switches) p.answer(nowhere, f); // done, but the answer is lost
                return true;
            }
            return f.code == CMD_READ_SIGNATURE && switch_asked && k.signature_lost;
        };
        recapture();
        std::vector<int> undo;
        device_ui.undo_write = [&](int bank) { undo.push_back(bank); };
        ASSERT_EQ(device_write(1), 0);
        EXPECT_EQ(panel_active_bank(p.panel), k.active);
        EXPECT_TRUE(c.any(k.told)) << c.all();
        EXPECT_EQ(undo, std::vector<int>{k.undo}) << c.all();
        EXPECT_EQ(c.any("запись конфигурации 1 окончена"), k.undo == 0) << c.all();
        if (k.undo == 0) {
            EXPECT_EQ(previous_bank, 0);
        }
    }
}
