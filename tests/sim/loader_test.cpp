// The simulator's firmware loader and audio bank reception, byte by byte over its
// pseudo-terminal (the engine in a thread of the test): entry by command and by the raw line,
// the prompt, XMODEM reception with ACK, NAK and CAN, the image check and the restart, and the
// audio bank's blocks and CRC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/crc32.h"
#include "sim/engine.h"
#include "sim/loader.h"
#include "sim/sim_options.h"
#include "sim/sim_thread.h"
#include "test_line.h"

namespace {

// The XMODEM control bytes: SOH opens a 128-byte block, EOT ends the transfer, ACK and NAK accept
// or reject a block, and CAN cancels.
constexpr uint8_t SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

// Builds one checksum-mode XMODEM block: SOH, the block number and its complement, 128 image bytes
// from index*128, then the 8-bit sum of those 128 bytes. Past the end of the image it pads with
// 0x1A. For a 216-byte image, index 1 takes bytes 128..215 and adds 40 bytes of 0x1A. The number
// is passed apart from the index, so a test can send a block under a wrong number.
Bytes block(const Bytes &image, size_t index, uint8_t number) {
    Bytes b = {SOH, number, (uint8_t)~number};
    uint8_t sum = 0;
    for (size_t i = 0; i < 128; i++) {
        size_t at = index * 128 + i;
        uint8_t c = at < image.size() ? image[at] : 0x1A;
        b.push_back(c);
        // The sum wraps modulo 256 through the cast and covers only the data bytes, not SOH or the
        // number bytes.
        sum = (uint8_t)(sum + c);
    }
    b.push_back(sum);
    return b;
}

// Eight zero-padded upper-case hex digits, the form in which the simulator's event lines and
// commands print a CRC.
std::string hex8(uint32_t x) {
    char t[12];
    snprintf(t, sizeof t, "%08X", x);
    return t;
}

// The fixture runs the engine in a thread of the test and talks to its tty byte by byte. Every
// test starts it through start(), which must come before any other helper.
struct LoaderLine : ::testing::Test {
    SimThread sim;
    TestLine line;
    std::string text; // what the panel printed since the last wait_text

    void start(SimConfig config, unsigned baud) {
        // Quick invites let wait_invite in ask and exchange return soon.
        config.invite_ms = 20;
        config.loader.nak_ms = 300; // no NAK of its own comes between the test's blocks
        std::string error;
        ASSERT_EQ(sim.start(config, error), 0) << error;
        // The baud must be the speed the panel is running at, the loader's or the application's,
        // or the bytes arrive as garbage.
        ASSERT_EQ(line.open_at(sim.tty(), baud), 0);
    }
    // One write for the whole buffer, and a short write fails the test: there is no retry.
    void put(const Bytes &b) { ASSERT_EQ(write(line.fd, b.data(), b.size()), (ssize_t)b.size()); }
    void put(const std::string &s) { put(Bytes(s.begin(), s.end())); }
    // Reads until the text has come (true) or ms have passed.
    bool wait_text(const std::string &wanted, int ms = 3000) {
        long deadline = TestLine::now_ms() + ms;
        for (;;) {
            size_t at = text.find(wanted);
            if (at != std::string::npos) {
                // Everything up to the end of the match is dropped, so the next wait only sees
                // later output.
                text.erase(0, at + wanted.size());
                return true;
            }
            int b = line.get_byte(deadline);
            // A negative byte means the deadline passed or the line failed; the partial text is
            // kept for the next call.
            if (b < 0) return false;
            text += (char)b;
        }
    }
    // The next answer byte that is not text.
    int answer(int ms = 1000) {
        long deadline = TestLine::now_ms() + ms;
        for (;;) {
            int b = line.get_byte(deadline);
            // Text the loader prints is skipped. The first ACK, NAK or CAN is returned, or the
            // negative code of get_byte.
            if (b < 0 || b == ACK || b == NAK || b == CAN) return b;
        }
    }
    // A request and its reply, whatever its code (the state reply 0x41 included).
    FrameStep ask(uint8_t code, const Bytes &data, Frame &reply) {
        // A missing invite or a failed send is reported as FRAME_MORE, the same as nothing
        // received. receive gets no expected code, so a state reply is taken as well.
        if (!line.wait_invite(2500) || !line.send(code, data)) return FRAME_MORE;
        return line.receive(reply, 2500);
    }
    void login() {
        Frame r;
        // Payload 1 means the panel accepted the password.
        ASSERT_EQ(line.exchange(CMD_PASSWORD, password_of("70968"), r), FRAME_GOOD);
        ASSERT_EQ(r.payload, Bytes{1});
    }
};

TEST_F(LoaderLine, ReceivesAnImageAndStartsTheApplication) {
    SimConfig config;
    config.loader.start_in_loader = true;
    start(config, 19200); // the loader's own speed
    // A carriage return makes the loader print its upload prompt.
    put("\r");
    ASSERT_TRUE(wait_text("Press 'Y' to upload new firmware\r\n"));
    put("Y");
    ASSERT_TRUE(wait_text("Waiting for the firmware"));
    EXPECT_EQ(answer(), NAK);
    // Until a block comes, the receiver keeps asking with NAK, once every nak_ms.
    EXPECT_EQ(answer(), NAK) << "asked again until a block comes";

    // The image adds 16 bytes to the body, so 200 becomes 216: a full block of 128 and a padded
    // block of 88.
    Bytes image = sim_firmware_image(200); // 216 bytes: two blocks
    Bytes damaged = block(image, 0, 1);
    // Byte 10 lies in the data, which starts after three header bytes, so the block's sum no
    // longer matches.
    damaged[10] ^= 1;
    put(damaged);
    EXPECT_EQ(answer(), NAK) << "bad check sum";
    put(block(image, 0, 1));
    EXPECT_EQ(answer(), ACK);
    // The block that was just accepted is sent again. The final length of 216 shows it was stored
    // only once.
    put(block(image, 0, 1));
    EXPECT_EQ(answer(), ACK) << "the block again: taken once";
    // Block 3 sent while block 2 is expected.
    put(block(image, 2, 3));
    EXPECT_EQ(answer(), NAK) << "a block out of order";
    put(block(image, 1, 2));
    EXPECT_EQ(answer(), ACK);
    put(Bytes{EOT});
    EXPECT_EQ(answer(), ACK);
    // After EOT the simulator reports the received length and the CRC32 of the whole image, then
    // restarts.
    EXPECT_EQ(sim.wait_line("k480sim loader received", 3000),
              "k480sim loader received 216 bytes crc " + hex8(crc32(image)) + " good");
    EXPECT_EQ(sim.wait_line("k480sim restart", 3000), "k480sim restart");
    // The application at the working speed again.
    ASSERT_EQ(line.set_speed(115200), 0);
    Frame r;
    EXPECT_EQ(line.exchange(CMD_IDENTITY, {}, r), FRAME_GOOD);
    EXPECT_EQ(sim.command("loader status"),
              "k480sim ok app image 216 crc " + hex8(crc32(image)) + " good");
}

TEST_F(LoaderLine, BadImagesCancelsAndFaultsKeepTheLoader) {
    SimConfig config;
    // With loader_fast the loader is reached at 115200 here.
    config.panel.loader_fast = true;
    config.loader.start_in_loader = true;
    start(config, 115200);
    Bytes image = sim_firmware_image(100);
    // The XMODEM transfer still succeeds, since each block's sum is computed over the changed
    // bytes; only the image's own check fails.
    image[40] ^= 0x55; // the body no longer matches its CRC
    // The prompt request and the answer to it are sent in a single write.
    put("\rY");
    ASSERT_EQ(answer(), NAK);
    put(block(image, 0, 1));
    ASSERT_EQ(answer(), ACK);
    put(Bytes{EOT});
    EXPECT_EQ(answer(), ACK);
    EXPECT_NE(sim.wait_line("k480sim loader received", 3000).find(" bad"), std::string::npos);
    ASSERT_TRUE(wait_text("Firmware check failed"));
    // After a failed check the panel stays in the loader rather than restarting.
    EXPECT_EQ(sim.command("loader status").rfind("k480sim ok loader image", 0), 0u);

    // The sender's cancel sequence ends an upload.
    put("Y");
    ASSERT_EQ(answer(), NAK);
    // A run of CAN bytes from the sender ends the upload.
    put(Bytes(5, CAN));
    EXPECT_TRUE(wait_text("Upload cancelled"));
    // A loader fault: two CANs instead of the answer to block 2.
    EXPECT_EQ(sim.command("loader fault cancel,block=2"), "k480sim ok loader fault cancel,block=2");
    // A 300-byte body gives a 316-byte image, which is three blocks.
    image = sim_firmware_image(300);
    put("Y");
    ASSERT_EQ(answer(), NAK);
    put(block(image, 0, 1));
    EXPECT_EQ(answer(), ACK);
    put(block(image, 1, 2));
    EXPECT_EQ(answer(), CAN);
    EXPECT_EQ(answer(), CAN);
    // Spent: the next upload goes through.
    put("Y");
    ASSERT_EQ(answer(), NAK);
    for (size_t i = 0; i < 3; i++) {
        // Block numbers start at 1, while block indexes start at 0.
        put(block(image, i, (uint8_t)(i + 1)));
        EXPECT_EQ(answer(), ACK) << i;
    }
    put(Bytes{EOT});
    EXPECT_EQ(answer(), ACK);
    EXPECT_NE(sim.wait_line("k480sim loader received", 3000).find(" good"), std::string::npos);
}

TEST_F(LoaderLine, EntryByCommandAndByTheRawLine) {
    start(SimConfig{}, 115200);
    Frame r;
    // Without the password the command is refused and the raw line ignored.
    ASSERT_EQ(line.exchange(CMD_START_LOADER, {}, r), FRAME_GOOD);
    EXPECT_EQ(r.code, REPLY_REFUSED);
    // The entry text is sent raw, outside any frame.
    put("at&^\r\r");
    std::string writes;
    // Polls the write log until its count leaves 0, or three seconds pass.
    for (long until = TestLine::now_ms() + 3000; TestLine::now_ms() < until;)
        if ((writes = sim.command("writes")) != "k480sim ok 0") break;
    EXPECT_EQ(writes, "k480sim ok 1 ignored at&^ without password");
    EXPECT_TRUE(line.wait_invite(1000)) << "still the application";

    login();
    put("at&^\r\r");
    EXPECT_EQ(sim.wait_line("k480sim loader", 3000), "k480sim loader");
    // Leaving the loader returns to the application, where invites come again.
    EXPECT_EQ(sim.command("loader leave"), "k480sim ok loader leave");
    EXPECT_TRUE(line.wait_invite(3000));

    login();
    ASSERT_EQ(line.exchange(CMD_START_LOADER, {}, r), FRAME_GOOD);
    EXPECT_EQ(r.code, CMD_START_LOADER);
    EXPECT_EQ(sim.wait_line("k480sim loader", 3000), "k480sim loader");
    // The loader sends no invites, so none arrive within 300 ms.
    EXPECT_FALSE(line.wait_invite(300)) << "no invite in the loader";
}

TEST_F(LoaderLine, TerminalLineIsEchoed) {
    start(SimConfig{}, 115200);
    login();
    ASSERT_TRUE(line.wait_invite(2500));
    // The text goes inside a frame. The panel echoes it with CR LF, then OK, as plain text, and
    // logs it as the second write after the login.
    ASSERT_TRUE(line.send(CMD_TERMINAL_LINE, Bytes{'v', 'e', 'r', '\r'}));
    EXPECT_TRUE(wait_text("ver\r\nOK\r\n"));
    EXPECT_EQ(sim.command("writes"), "k480sim ok 2 terminal ver");
}

TEST_F(LoaderLine, AudioBankBlocksAndCrc) {
    start(SimConfig{}, 115200);
    login();
    Bytes file(600);
    for (size_t i = 0; i < file.size(); i++)
        file[i] = (uint8_t)(i * 3);
    uint32_t crc = crc32(file);
    for (int i = 0; i < 4; i++)
        file.push_back((uint8_t)(crc >> (8 * i)));
    auto write_block = [&](const Bytes &bank, size_t n, Frame &r) {
        // A block starts with its two-byte number, low byte first, followed by up to 256 bytes of
        // the bank from 256*n. The last block is shorter.
        Bytes data = {(uint8_t)n, (uint8_t)(n >> 8)};
        size_t end = std::min(bank.size(), 256 * (n + 1));
        data.insert(data.end(), bank.begin() + (long)(256 * n), bank.begin() + (long)end);
        return ask(CMD_AUDIO_WRITE, data, r);
    };
    Frame r;
    ASSERT_EQ(write_block(file, 0, r), FRAME_GOOD);
    // Writing before prepare draws the state reply instead of the command's code.
    EXPECT_EQ(r.code, REPLY_STATE) << "not prepared";
    EXPECT_EQ(r.payload, Bytes{2});
    // Prepare is sent the first 8 bytes of the bank.
    ASSERT_EQ(ask(CMD_AUDIO_PREPARE, Bytes(file.begin(), file.begin() + 8), r), FRAME_GOOD);
    EXPECT_EQ(r.code, CMD_AUDIO_PREPARE);
    ASSERT_EQ(write_block(file, 0, r), FRAME_GOOD);
    EXPECT_EQ(r.code, CMD_AUDIO_WRITE);
    // Block 1 is skipped here.
    ASSERT_EQ(write_block(file, 2, r), FRAME_GOOD);
    EXPECT_EQ(r.code, REPLY_STATE) << "a block left out";
    EXPECT_EQ(r.payload, Bytes{1});
    // Repeating the last accepted block is answered as a normal write.
    ASSERT_EQ(write_block(file, 0, r), FRAME_GOOD);
    EXPECT_EQ(r.code, CMD_AUDIO_WRITE) << "the last block again";
    for (size_t n = 1; n < 3; n++) {
        ASSERT_EQ(write_block(file, n, r), FRAME_GOOD);
        EXPECT_EQ(r.code, CMD_AUDIO_WRITE) << n;
    }
    ASSERT_EQ(ask(CMD_AUDIO_REGISTER, {}, r), FRAME_GOOD);
    EXPECT_EQ(r.code, CMD_AUDIO_REGISTER);
    // After registering, the panel reports the bank's length, 600 + 4, and its CRC.
    EXPECT_EQ(sim.command("audio"), "k480sim ok audio 604 " + hex8(crc));

    // A damaged bank is refused and the registered one stays.
    Bytes damaged = file;
    // Byte 300 falls in block 1, so the CRC appended at the end no longer matches the body.
    damaged[300] ^= 1;
    ASSERT_EQ(ask(CMD_AUDIO_PREPARE, Bytes(damaged.begin(), damaged.begin() + 8), r), FRAME_GOOD);
    for (size_t n = 0; n < 3; n++)
        ASSERT_EQ(write_block(damaged, n, r), FRAME_GOOD);
    ASSERT_EQ(ask(CMD_AUDIO_REGISTER, {}, r), FRAME_GOOD);
    EXPECT_EQ(r.code, REPLY_STATE);
    EXPECT_EQ(r.payload, Bytes{32});
    // The refusal is logged as the third write, after the login and the first registration.
    EXPECT_EQ(sim.command("writes"), "k480sim ok 3 audio bank refused: crc");
    EXPECT_EQ(sim.command("audio"), "k480sim ok audio 604 " + hex8(crc));
}

TEST(SimLoaderOptions, ParsedAndRefused) {
    // Each case is a command line and the result sim_parse_args must return, 0 for parsed and -1
    // for refused.
    struct {
        std::vector<const char *> args;
        int result;
    } cases[] = {
        {{"k480sim", "--in-loader", "--loader-nak-ms", "250", "--loader-fault",
          "silence,block=4,count=2"},
         0},
        {{"k480sim", "--loader-fault", "noeot"}, 0},
        {{"k480sim", "--make-firmware", "x.fmw", "--firmware-size", "100"}, 0},
        {{"k480sim", "--loader-fault", "explode"}, -1},
        {{"k480sim", "--loader-fault", "nak,block=0"}, -1},
        {{"k480sim", "--loader-nak-ms", "5"}, -1},
        {{"k480sim", "--firmware-size"}, -1},
    };
    for (const auto &c : cases) {
        SimArgs args;
        std::string message;
        // The first option is attached to the failure message to tell the cases apart.
        EXPECT_EQ(sim_parse_args((int)c.args.size(), c.args.data(), args, message), c.result)
            << c.args[1];
    }
    SimArgs args;
    std::string message;
    const char *argv[] = {"k480sim", "--in-loader",    "--loader-nak-ms",
                          "250",     "--loader-fault", "silence,block=4,count=2"};
    // The same line as the first case, parsed again to check the fields it sets.
    ASSERT_EQ(sim_parse_args(6, argv, args, message), 0);
    EXPECT_TRUE(args.config.loader.start_in_loader);
    EXPECT_EQ(args.config.loader.nak_ms, 250);
    ASSERT_EQ(args.config.loader.faults.size(), 1u);
    EXPECT_EQ(args.config.loader.faults[0].kind, LOADER_FAULT_SILENCE);
    EXPECT_EQ(args.config.loader.faults[0].block, 4);
    EXPECT_EQ(args.config.loader.faults[0].count, 2);

    size_t length = 0;
    Bytes image = sim_firmware_image(1000);
    EXPECT_EQ(image.size(), 1016u);
    EXPECT_TRUE(sim_firmware_check(image, length));
    EXPECT_EQ(length, 1016u);
    // The check takes its length from the image itself, not from the buffer, so 0x1A padding up to
    // 1100 bytes still reports 1016.
    image.resize(1100, 0x1A); // the padding of the last block is not part of it
    EXPECT_TRUE(sim_firmware_check(image, length));
    EXPECT_EQ(length, 1016u);
    // One byte short of the image fails the check.
    EXPECT_FALSE(sim_firmware_check(Bytes(image.begin(), image.begin() + 1015), length));
}

} // namespace
