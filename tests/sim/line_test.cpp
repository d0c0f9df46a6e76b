// The simulator end to end: the k480sim program (through sim/sim_fixture.h) and the engine
// in a thread, over real pseudo-terminals, talked to with the shared frame code.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "sim/engine.h"
#include "sim/sim_fixture.h"
#include "sim/sim_thread.h"
#include "test_line.h"

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char t[] = "/tmp/k480sim_testXXXXXX";
        path = mkdtemp(t) ? t : "/tmp";
    }
    ~TempDir() {
        std::string cmd = "rm -rf '" + path + "'";
        if (path != "/tmp") (void)!system(cmd.c_str());
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

std::string file_text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Starts k480sim with quick invites and opens its line at baud.
void start(SimFixture &sim, TestLine &line, std::vector<std::string> options,
           unsigned baud = 115200) {
    options.insert(options.end(), {"--invite-ms", "20"});
    std::string error;
    ASSERT_EQ(sim.start(options, error), 0) << error;
    ASSERT_FALSE(sim.process.tty.empty());
    ASSERT_EQ(line.open_at(sim.process.tty, baud), 0) << strerror(errno);
}

TEST(SimLine, AnswersIdentitySignatureMemoryAndPassword) {
    TempDir dir;
    SimFixture sim;
    TestLine line;
    start(sim, line,
          {"--link", dir.file("panel.tty"), "--memory", dir.file("panel.mem"), "--write-log",
           dir.file("writes.log"), "--device-number", "1234", "--model", "K480 V.4.07"});
    EXPECT_EQ(sim.process.link, dir.file("panel.tty"));
    char target[128] = {};
    ASSERT_GT(readlink(dir.file("panel.tty").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(sim.process.tty, target);

    Frame r;
    ASSERT_EQ(line.exchange(CMD_IDENTITY, {}, r), FRAME_GOOD);
    EXPECT_EQ(r.code, CMD_IDENTITY);
    EXPECT_EQ(r.payload[0] | r.payload[1] << 8, 1234);
    EXPECT_EQ(r.payload[2] & 0x7F, 7);
    EXPECT_EQ(std::string((const char *)r.payload.data() + 4), "K480 V.4.07");

    // The signature needs the password first.
    ASSERT_EQ(line.exchange(CMD_READ_SIGNATURE, read_request(0, 4), r), FRAME_GOOD);
    EXPECT_EQ(r.code, REPLY_REFUSED);
    EXPECT_EQ(r.payload, Bytes{REFUSE_PASSWORD});
    ASSERT_EQ(line.exchange(CMD_STATUS, {}, r), FRAME_GOOD);
    EXPECT_EQ(r.payload[0] & STATUS_PASSWORD_NEEDED, STATUS_PASSWORD_NEEDED);
    ASSERT_EQ(line.exchange(CMD_PASSWORD, password_of("11111"), r), FRAME_GOOD);
    EXPECT_EQ(r.payload, Bytes{0});
    ASSERT_EQ(line.exchange(CMD_PASSWORD, password_of("70968"), r), FRAME_GOOD);
    EXPECT_EQ(r.payload, Bytes{1});
    ASSERT_EQ(line.exchange(CMD_READ_SIGNATURE, read_request(0, 4), r), FRAME_GOOD);
    EXPECT_EQ(r.payload, (Bytes{'f', 'c', 'N', 0}));

    // A block with bytes that need stuffing goes in and comes back.
    Bytes block = {0x40, 0x30};
    for (int i = 0; i < 256; i++)
        block.push_back((uint8_t)(0xF0 + i % 16));
    ASSERT_EQ(line.exchange(CMD_WRITE_MEMORY, block, r), FRAME_GOOD);
    EXPECT_EQ(r.code, CMD_WRITE_MEMORY);
    EXPECT_TRUE(r.payload.empty());
    ASSERT_EQ(line.exchange(CMD_READ_MEMORY, read_request(0x3040, 256), r), FRAME_GOOD);
    EXPECT_EQ(r.payload, Bytes(block.begin() + 2, block.end()));
    // The panel switches only to a good bank: lay an empty configuration there.
    EXPECT_EQ(sim_command(sim.process, "bank 1 empty"), "k480sim ok bank 1 empty");
    ASSERT_EQ(line.exchange(CMD_SET_PROFILE, {1}, r, TIMEOUT_PROFILE), FRAME_GOOD);
    ASSERT_EQ(line.exchange(CMD_READ_SIGNATURE, read_request(0, 4), r), FRAME_GOOD);
    EXPECT_EQ(r.payload, (Bytes{'f', 'c', 'N', 1}));

    // Saved on a command, and the write log tells what was written.
    EXPECT_EQ(sim_command(sim.process, "save"), "k480sim ok saved " + dir.file("panel.mem"));
    std::string mem = file_text(dir.file("panel.mem"));
    ASSERT_EQ(mem.size(), STORE_SIZE);
    EXPECT_EQ(mem.substr(0, 4), std::string("fcN\x01", 4));
    EXPECT_EQ(file_text(dir.file("writes.log")),
              "password wrong\npassword accepted\nwrite 3040 256\nprofile 1\n");
    EXPECT_EQ(sim_stop(sim.process), 0);
    // The link goes with the simulator.
    struct stat st;
    EXPECT_NE(lstat(dir.file("panel.tty").c_str(), &st), 0);
}

// A configurator takes the line for exclusive use; after it closes the line it (or another
// program of the same user) must be able to open it again.
TEST(SimLine, ExclusiveUseEndsWithTheClose) {
    SimFixture sim;
    TestLine line;
    start(sim, line, {});
    ASSERT_EQ(ioctl(line.fd, TIOCEXCL), 0);
    close(line.fd);
    line.fd = -1;
    int exclusive = 1;
    long deadline = TestLine::now_ms() + 5000;
    while (exclusive && TestLine::now_ms() < deadline) {
        poll(nullptr, 0, 10); // the panel clears the flag when it sees the close
        int fd = open(sim.process.tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0); // (root may open an exclusive line: the flag itself is looked at)
        ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
        close(fd);
    }
    EXPECT_EQ(exclusive, 0);
    ASSERT_EQ(line.open_at(sim.process.tty, 115200), 0);
    Frame r;
    EXPECT_EQ(line.exchange(CMD_IDENTITY, {}, r), FRAME_GOOD);
}

TEST(SimLine, InviteNeverComesBetweenRequestAndReply) {
    SimFixture sim;
    TestLine line;
    start(sim, line, {"--fault", "delay,cmd=3F,ms=300"});
    ASSERT_TRUE(line.wait_invite(2500));
    ASSERT_TRUE(line.send(CMD_STATUS));
    Frame r;
    long sent = TestLine::now_ms();
    ASSERT_EQ(line.receive(r, 2500, 0, nullptr, false), FRAME_GOOD);
    EXPECT_EQ(r.code, CMD_STATUS); // the first frame after the request is the reply
    EXPECT_GE(TestLine::now_ms() - sent, 300);
    // Idle again: invites come.
    EXPECT_TRUE(line.wait_invite(2500));
}

TEST(SimLine, AnswersOnlyAtItsSpeed) {
    SimFixture sim;
    TestLine line;
    start(sim, line, {"--baud", "115200", "--write-log", "/dev/null"}, 19200);
    // At the wrong speed the invite is garbage and a request is noise.
    EXPECT_FALSE(line.wait_invite(400));
    ASSERT_TRUE(line.send(CMD_IDENTITY));
    Frame r;
    EXPECT_EQ(line.receive(r, 400), FRAME_MORE);
    EXPECT_FALSE(line.raw.empty()); // bytes came, but no frame
    // The speed that the panel is set to works.
    ASSERT_EQ(line.set_speed(115200), 0);
    ASSERT_EQ(line.exchange(CMD_IDENTITY, {}, r), FRAME_GOOD);

    SimFixture slow;
    TestLine slow_line;
    start(slow, slow_line, {"--baud", "19200"}, 19200);
    ASSERT_EQ(slow_line.exchange(CMD_IDENTITY, {}, r), FRAME_GOOD);
}

TEST(SimLine, PacesOutputAtTheLineSpeed) {
    SimFixture sim;
    TestLine line;
    start(sim, line, {"--baud", "9600", "--password", "1"}, 9600);
    Frame r;
    ASSERT_EQ(line.exchange(CMD_PASSWORD, password_of("1"), r), FRAME_GOOD);
    ASSERT_TRUE(line.wait_invite(2500));
    ASSERT_TRUE(line.send(CMD_READ_MEMORY, read_request(0x4000, 256)));
    long sent = TestLine::now_ms();
    ASSERT_EQ(line.receive(r, 5000, CMD_READ_MEMORY), FRAME_GOOD);
    // At least 262 bytes at 960 bytes per second; the request itself takes no time on a pty.
    EXPECT_GE(TestLine::now_ms() - sent, 262 * 1000 / 960 - 5);
    EXPECT_EQ(r.payload.size(), 256u);
}

// Each fault once on the status request (one byte of payload normally), then a normal
// exchange shows the panel goes on.
TEST(SimLine, EachFaultProducesItsFault) {
    struct Case {
        const char *rule;
        FrameStep step;    // what the receiver makes of the reply
        int code;          // reply code when good
        Bytes payload;     // payload when good (checked when code >= 0)
        const char *noise; // text expected outside frames ("" none)
    } cases[] = {
        {"silence", FRAME_MORE, -1, {}, ""},
        {"badcrc", FRAME_BAD_CRC, -1, {}, ""},
        {"badlen", FRAME_GOOD, CMD_STATUS, {}, ""},
        {"oversize", FRAME_OVERFLOW, -1, {}, ""},
        {"refuse0", FRAME_GOOD, REPLY_REFUSED, {REFUSE_PASSWORD}, ""},
        {"refuseU", FRAME_GOOD, REPLY_REFUSED, {REFUSE_ARMED}, ""},
        {"oob", FRAME_GOOD, CMD_STATUS, {STATUS_PASSWORD_NEEDED}, ""},
        {"noise", FRAME_GOOD, CMD_STATUS, {STATUS_PASSWORD_NEEDED}, "noise"},
        {"wrongcode", FRAME_MORE, -1, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        SimFixture sim;
        TestLine line;
        start(sim, line, {"--fault", std::string(c.rule) + ",cmd=3F,count=1"});
        ASSERT_TRUE(line.wait_invite(2500));
        ASSERT_TRUE(line.send(CMD_STATUS));
        Frame r;
        FrameReceiver rx;
        // What must come is awaited generously (a loaded machine); silence only briefly.
        EXPECT_EQ(line.receive(r, c.step == FRAME_MORE ? 600 : 2000, CMD_STATUS, &rx), c.step);
        if (c.step == FRAME_GOOD) {
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.payload, c.payload);
        }
        std::string noise((const char *)rx.noise, rx.noise_length);
        if (*c.noise) {
            EXPECT_NE(noise.find(c.noise), std::string::npos) << noise;
        } else if (c.step != FRAME_MORE) { // while nothing comes, invites go on
            EXPECT_TRUE(noise.empty()) << noise;
        }
        if (std::string(c.rule) == "oob") {
            // The block was there, frame flags inside it included, and was skipped.
            ASSERT_GE(line.raw.size(), 3u);
            EXPECT_EQ(line.raw[0], 0xAB);
            EXPECT_EQ(line.raw[1], 0xBA);
        }
        if (std::string(c.rule) == "wrongcode") {
            EXPECT_FALSE(line.raw.empty());
        }
        ASSERT_EQ(line.exchange(CMD_STATUS, {}, r), FRAME_GOOD);
        EXPECT_EQ(r.code, CMD_STATUS);
        EXPECT_EQ(r.payload, Bytes{STATUS_PASSWORD_NEEDED});
    }
}

TEST(SimLine, DroppedLineHangsUpAndComesBackBehindTheLink) {
    TempDir dir;
    SimFixture sim;
    TestLine line;
    start(sim, line, {"--link", dir.file("panel.tty"), "--fault", "drop,cmd=38,count=1"});
    std::string first_tty = sim.process.tty;
    ASSERT_TRUE(line.wait_invite(2500));
    ASSERT_TRUE(line.send(CMD_IDENTITY));
    // The configurator's side sees the hang-up.
    long deadline = TestLine::now_ms() + 2500;
    int b;
    while ((b = line.get_byte(deadline)) >= 0) {}
    EXPECT_EQ(b, -2);
    std::string event = sim_wait_line(sim.process, "k480sim line ", 2500);
    ASSERT_FALSE(event.empty());
    std::string new_tty = event.substr(strlen("k480sim line "));
    char target[128] = {};
    ASSERT_GT(readlink(dir.file("panel.tty").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(new_tty, target);
    // Re-opened by its link name, the line works again.
    TestLine again;
    ASSERT_EQ(again.open_at(dir.file("panel.tty"), 115200), 0);
    Frame r;
    ASSERT_EQ(again.exchange(CMD_IDENTITY, {}, r), FRAME_GOOD);
    (void)first_tty;
}

TEST(SimLine, MemoryFileIsSavedOnStopAndLoadedAtStart) {
    TempDir dir;
    std::string mem = dir.file("panel.mem");
    {
        SimFixture sim;
        TestLine line;
        start(sim, line, {"--memory", mem});
        Frame r;
        ASSERT_EQ(line.exchange(CMD_PASSWORD, password_of("70968"), r), FRAME_GOOD);
        ASSERT_EQ(line.exchange(CMD_WRITE_MEMORY, {0x00, 0x50, 0xAA, 0xFE, 0xFF}, r), FRAME_GOOD);
        // SIGUSR1 saves.
        kill(sim.process.pid, SIGUSR1);
        EXPECT_EQ(sim_wait_line(sim.process, "k480sim ok saved", 5000), "k480sim ok saved " + mem);
        EXPECT_EQ(file_text(mem).substr(0x5000, 3), "\xAA\xFE\xFF");
        ASSERT_EQ(line.exchange(CMD_WRITE_MEMORY, {0x03, 0x50, 0x33}, r), FRAME_GOOD);
        // A restart saves too, ends the session and leaves the panel deaf for a moment.
        ASSERT_TRUE(line.wait_invite(2500));
        ASSERT_TRUE(line.send(CMD_RESTART));
        EXPECT_EQ(sim_wait_line(sim.process, "k480sim restart", 5000), "k480sim restart");
        EXPECT_EQ(file_text(mem).substr(0x5003, 1), "\x33");
        ASSERT_TRUE(line.send(CMD_IDENTITY));
        EXPECT_EQ(line.receive(r, 300, CMD_IDENTITY), FRAME_MORE);
        ASSERT_EQ(line.exchange(CMD_STATUS, {}, r), FRAME_GOOD);
        EXPECT_EQ(r.payload, Bytes{STATUS_PASSWORD_NEEDED});
        EXPECT_EQ(sim_stop(sim.process), 0); // SIGTERM: saves and ends cleanly
    }
    ASSERT_EQ(file_text(mem).substr(0x5000, 3), "\xAA\xFE\xFF");
    {
        SimFixture sim;
        TestLine line;
        start(sim, line, {"--memory", mem});
        EXPECT_EQ(sim_command(sim.process, "peek 5000 3"), "k480sim ok AAFEFF");
        EXPECT_EQ(sim_command(sim.process, "poke 5001 0102"), "k480sim ok poke");
        EXPECT_EQ(sim_command(sim.process, "quit"), "k480sim ok quit");
        EXPECT_EQ(sim_stop(sim.process), 0);
    }
    EXPECT_EQ(file_text(mem).substr(0x5000, 3), "\xAA\x01\x02");

    // A file that is not a panel memory is refused, and left alone.
    std::ofstream(dir.file("bad.mem")) << "not a memory";
    SimFixture bad;
    std::string error;
    EXPECT_EQ(bad.start({"--memory", dir.file("bad.mem")}, error), -1);
    EXPECT_EQ(file_text(dir.file("bad.mem")), "not a memory");
    // A link name that is a real file is not replaced.
    std::ofstream(dir.file("file.tty")) << "keep";
    SimFixture clash;
    EXPECT_EQ(clash.start({"--link", dir.file("file.tty")}, error), -1);
    EXPECT_EQ(file_text(dir.file("file.tty")), "keep");
}

TEST(SimLine, ControlCommandsChangeThePanel) {
    SimFixture sim;
    TestLine line;
    start(sim, line, {});
    EXPECT_EQ(sim_command(sim.process, "arm 2"), "k480sim ok arm 2");
    Frame r;
    ASSERT_EQ(line.exchange(CMD_STATUS, {}, r), FRAME_GOOD);
    EXPECT_EQ(r.payload[0], STATUS_PASSWORD_NEEDED | STATUS_ARMED);
    ASSERT_EQ(line.exchange(CMD_PARTITION_STATES, {}, r), FRAME_GOOD);
    EXPECT_EQ(r.payload[1], PARTITION_ARMED);
    EXPECT_EQ(sim_command(sim.process, "fault refuseU,cmd=38,count=1"),
              "k480sim ok fault refuseU,cmd=38,count=1");
    ASSERT_EQ(line.exchange(CMD_IDENTITY, {}, r), FRAME_GOOD);
    EXPECT_EQ(r.code, REPLY_REFUSED);
    const char *bad[] = {"arm 0",   "peek 8000 1", "peek 7FFF 2", "poke 0 1",
                         "fault x", "save",        "dance"};
    for (const char *c : bad)
        EXPECT_EQ(sim_command(sim.process, c).rfind("k480sim error", 0), 0u) << c;
}

TEST(SimTcp, DialsTheServerAndAnswersWithoutInvite) {
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, (struct sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(listen(server, 1), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(server, (struct sockaddr *)&a, &len), 0);
    std::string target = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    SimFixture sim;
    std::string error;
    ASSERT_EQ(sim.start({"--tcp", target}, error), 0) << error;
    EXPECT_EQ(sim_field(sim.process.ready, "tcp"), target);
    TestLine line;
    line.fd = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    close(server);
    ASSERT_GE(line.fd, 0);
    ASSERT_TRUE(line.send(CMD_IDENTITY));
    Frame r;
    ASSERT_EQ(line.receive(r, 2500, 0, nullptr, false), FRAME_GOOD);
    EXPECT_EQ(r.code, CMD_IDENTITY); // the first frame: no invite on this link
    EXPECT_EQ(std::string((const char *)r.payload.data() + 4), "K480 V.4.12");
}

TEST(SimEngineThread, RunsInProcessAndStopsOnRequest) {
    TempDir dir;
    SimConfig config;
    config.invite_ms = 20;
    config.memory_path = dir.file("panel.mem");
    std::string error;
    SimThread sim;
    ASSERT_EQ(sim.start(config, error), 0) << error;
    TestLine line;
    ASSERT_EQ(line.open_at(sim.tty(), 115200), 0);
    Frame r;
    EXPECT_EQ(line.exchange(CMD_IDENTITY, {}, r), FRAME_GOOD);
    EXPECT_EQ(sim.command("poke 0100 C0FFEE"), "k480sim ok poke");
    ASSERT_EQ(line.exchange(CMD_PASSWORD, password_of("70968"), r), FRAME_GOOD);
    ASSERT_EQ(line.exchange(CMD_READ_MEMORY, read_request(0x100, 3), r), FRAME_GOOD);
    EXPECT_EQ(r.payload, (Bytes{0xC0, 0xFF, 0xEE}));
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(file_text(config.memory_path).substr(0x100, 3), "\xC0\xFF\xEE");
    EXPECT_EQ(sim.stop(), -1); // already stopped
}

} // namespace
