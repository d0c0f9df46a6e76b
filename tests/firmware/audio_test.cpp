// The audio bank: the file checks before anything is sent, the blocks as the panel gets them,
// Esc between blocks, a failed step; against a scripted panel on the in-memory transport, and
// end to end against the k480sim program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../protocol/scripted_panel.h"
#include "firmware/audio.h"
#include "firmware_fixture.h"
#include "protocol/crc32.h"
#include "sim/sim_fixture.h"

using namespace fwtest;

namespace {

// size bytes of data followed by their CRC-32 (least significant byte first).
std::vector<uint8_t> bank(size_t data_size) {
    // Fills the data with a byte pattern so that neighbouring blocks differ and a misplaced block
    // shows up in the comparisons.
    std::vector<uint8_t> f(data_size);
    for (size_t i = 0; i < data_size; i++)
        f[i] = (uint8_t)(i * 31 + 7);
    // The CRC covers only the data bytes. Appending it makes the whole file pass the residue
    // check, and bank(512) comes out at 516 bytes.
    uint32_t crc = crc32(f);
    for (int i = 0; i < 4; i++)
        f.push_back((uint8_t)(crc >> (8 * i)));
    return f;
}

// Four zero bytes pass the CRC residue check yet are refused as short, so the size limits are
// checked apart from the CRC. From the cases, an 8-byte file is refused and a 12-byte one
// accepted. bank(AUDIO_FILE_MAX - 4) totals exactly AUDIO_FILE_MAX bytes and passes, while one
// more data byte makes it too long.
TEST(AudioFile, ChecksBeforeAnythingIsSent) {
    std::vector<uint8_t> four_zeros(4, 0);
    ASSERT_TRUE(crc32_residue_ok(four_zeros)) << "the residue check alone takes it";
    std::vector<uint8_t> changed = bank(512);
    changed[100] ^= 0x20;
    struct {
        const char *name;
        std::vector<uint8_t> file;
        int result;
    } cases[] = {
        {"4 bytes", four_zeros, AUDIO_FILE_SHORT},
        {"header without CRC", bank(4), AUDIO_FILE_SHORT},
        {"header and CRC", bank(8), AUDIO_FILE_OK},
        {"516 bytes", bank(512), AUDIO_FILE_OK},
        {"one byte changed", changed, AUDIO_FILE_BAD_CRC},
        {"16 MiB", bank(AUDIO_FILE_MAX - 4), AUDIO_FILE_OK},
        {"16 MiB and one byte", bank(AUDIO_FILE_MAX - 3), AUDIO_FILE_LONG},
    };
    for (const auto &c : cases)
        EXPECT_EQ(audio_file_check(c.file), c.result) << c.name;
}

// Runs audio_command against a scripted panel on the in-memory transport, with port 1 chosen so
// the port check passes.
struct AudioPanel : FirmwareTest {
    ScriptedPanel panel;
    AudioSetup setup;
    bool esc_after_first = false;
    int blocks_written = 0;
    void SetUp() override {
        FirmwareTest::SetUp();
        link_attach_transport(&panel.line);
        link_port_number = 1;
        setup.timeout_ms = 5000;
        // While esc_after_first is false, the && short-circuits and the counter never moves. Once
        // it is set, the first poll already reports Esc, and EscBetweenBlocksLeavesTheOldBank
        // shows this poll comes after block 0.
        setup.esc = [this] { return esc_after_first && ++blocks_written >= 1; };
    }
    // Writes the bank into the temporary folder and makes the choice hook hand it out as
    // voice.bnk.
    void use(const std::vector<uint8_t> &file) {
        chosen = in_folder(folder, "voice.bnk");
        write_file(chosen, file);
    }
};

// The prepare request carries the first 8 bytes of the file. The last of the three blocks holds
// only the 4 CRC bytes, at file offsets 512 to 515.
TEST_F(AudioPanel, BlocksNumberedFromZero) {
    std::vector<uint8_t> file = bank(512); // 516 bytes: blocks of 256, 256 and 4
    use(file);
    EXPECT_EQ(audio_command(setup), 0);
    auto prepare = panel.requests_of(CMD_AUDIO_PREPARE);
    ASSERT_EQ(prepare.size(), 1u);
    EXPECT_EQ(prepare[0].payload, std::vector<uint8_t>(file.begin(), file.begin() + 8));
    auto blocks = panel.requests_of(CMD_AUDIO_WRITE);
    ASSERT_EQ(blocks.size(), 3u);
    size_t sizes[] = {256, 256, 4};
    for (size_t b = 0; b < 3; b++) {
        // Each payload is a two-byte block number, low byte first, followed by up to 256 file
        // bytes taken from offset 256 * b.
        ASSERT_EQ(blocks[b].payload.size(), 2 + sizes[b]) << b;
        EXPECT_EQ(blocks[b].payload[0], b);
        EXPECT_EQ(blocks[b].payload[1], 0);
        EXPECT_TRUE(std::equal(blocks[b].payload.begin() + 2, blocks[b].payload.end(),
                               file.begin() + 256 * b));
    }
    EXPECT_EQ(panel.requests_of(CMD_AUDIO_REGISTER).size(), 1u);
    EXPECT_NE(logged().find("Запись аудиобанка завершена. K480 перезагружается"), std::string::npos)
        << logged();
}

// Each refused file makes audio_command return 1 and log a message naming the file. Only after all
// three cases is the panel checked, proving none of them sent a byte.
TEST_F(AudioPanel, RefusedFilesSendNothing) {
    std::vector<uint8_t> changed = bank(512);
    changed[3] ^= 1;
    struct {
        const char *name;
        std::vector<uint8_t> file;
        const char *message;
    } cases[] = {
        {"too short", std::vector<uint8_t>(4, 0), "Файл аудиобанка слишком короткий"},
        {"too long", bank(AUDIO_FILE_MAX - 3), "Файл аудиобанка больше 16 Мбайт"},
        {"CRC", changed, "Неверная контрольная сумма файла аудиобанка"},
    };
    for (const auto &c : cases) {
        use(c.file);
        log_history_clear();
        EXPECT_EQ(audio_command(setup), 1) << c.name;
        EXPECT_NE(logged().find(c.message), std::string::npos) << c.name << "\n" << logged();
        EXPECT_NE(logged().find("voice.bnk"), std::string::npos) << c.name;
    }
    EXPECT_TRUE(panel.requests.empty());
    EXPECT_TRUE(panel.line.written.empty());

    chosen = in_folder(folder, "missing.bnk");
    log_history_clear();
    EXPECT_EQ(audio_command(setup), 1);
    EXPECT_NE(logged().find("Не могу найти файл аудиобанка missing.bnk"), std::string::npos)
        << logged();
    // With no file chosen, the hook returns 1 and audio_command counts this as nothing to do,
    // returning 0 rather than 1.
    chosen.clear();
    EXPECT_EQ(audio_command(setup), 0) << "no file chosen: nothing to do";
    EXPECT_TRUE(panel.line.written.empty());
}

// bank(1000) is 1004 bytes, or four blocks, but Esc after block 0 leaves one write and no
// register. Esc is not an exchange error, so the reboot warning must be absent.
TEST_F(AudioPanel, EscBetweenBlocksLeavesTheOldBank) {
    use(bank(1000));
    esc_after_first = true;
    EXPECT_EQ(audio_command(setup), 0);
    EXPECT_EQ(panel.requests_of(CMD_AUDIO_WRITE).size(), 1u);
    EXPECT_TRUE(panel.requests_of(CMD_AUDIO_REGISTER).empty());
    std::string log = logged();
    size_t stop = log.find("Запись прервана!");
    ASSERT_NE(stop, std::string::npos) << log;
    EXPECT_NE(log.find("Аудиобанк не зарегистрирован: в K480 остался прежний аудиобанк", stop),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("После ошибок обмена"), std::string::npos) << log;
}

TEST_F(AudioPanel, AFailedStepStopsAtOnce) {
    use(bank(1000));
    // Status, password, prepare and block 0 go through; block 1 gets no answer: three
    // attempts, then the step fails.
    panel.faults = {PF_NONE, PF_NONE, PF_NONE, PF_NONE, PF_SILENT, PF_SILENT, PF_SILENT};
    EXPECT_EQ(audio_command(setup), 0);
    EXPECT_TRUE(panel.requests_of(CMD_AUDIO_REGISTER).empty());
    std::string log = logged();
    EXPECT_NE(log.find("Ошибка 5B4 при записи банка"), std::string::npos) << log;
    EXPECT_NE(log.find("После ошибок обмена K480 нужно перезагрузить"), std::string::npos) << log;
    // After the failed step, a further audioXchange call is refused with -1 and logs "Операция?".
    EXPECT_EQ(audioXchange(0x0A, {}, 100), -1);
    EXPECT_NE(logged().find("Операция?"), std::string::npos);
}

// Both refusals come before the file choice, so neither the line nor the choice hook is touched.
TEST_F(AudioPanel, DirectLineOnly) {
    use(bank(100));
    link_mode = LINK_MODE_CALL;
    EXPECT_EQ(audio_command(setup), 0);
    EXPECT_NE(logged().find("Удаленное обновление аудиобанка невозможно"), std::string::npos);
    link_port_number = 0;
    link_mode = LINK_MODE_DIRECT;
    EXPECT_EQ(audio_command(setup), 0);
    EXPECT_NE(logged().find("не выбран порт подключения"), std::string::npos);
    EXPECT_TRUE(panel.line.written.empty());
    EXPECT_EQ(chosen_calls, 0);
}

// End to end: the simulator registers the bank with the file's CRC; a writing stopped with Esc
// leaves that bank.
TEST_F(FirmwareTest, AudioBankIntoTheSimulator) {
    SimFixture sim;
    std::string error;
    ASSERT_EQ(sim.start({"--invite-ms", "20"}, error), 0) << error;
    options.port_paths = {{1, sim.process.tty}};
    port_table_rescan();
    link_port_number = 1;
    ASSERT_EQ(open_link_port(115200, 0), 0);
    // Before the upload, the simulator reports that no bank is registered.
    EXPECT_EQ(sim_command(sim.process, "audio"), "k480sim ok audio none");

    std::vector<uint8_t> file = bank(1000);
    chosen = in_folder(folder, "voice.bnk");
    write_file(chosen, file);
    AudioSetup setup;
    setup.timeout_ms = 5000;
    EXPECT_EQ(audio_command(setup), 0);
    char crc[12];
    // The expected registration is the 1004-byte size plus the CRC of the data without its
    // trailing 4 bytes, as 8 uppercase hex digits.
    snprintf(crc, sizeof crc, "%08X", crc32({file.data(), file.size() - 4}));
    std::string registered = "k480sim ok audio 1004 " + std::string(crc);
    EXPECT_EQ(sim_command(sim.process, "audio"), registered) << logged();

    // A larger bank with Esc always pressed must leave the first registration unchanged.
    write_file(chosen, bank(3000));
    setup.esc = [] { return true; };
    EXPECT_EQ(audio_command(setup), 0);
    EXPECT_EQ(sim_command(sim.process, "audio"), registered) << "the old bank stays";
}

} // namespace
