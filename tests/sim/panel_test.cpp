// The simulated panel's answers, without a line: store layout, password, refusals, writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "sim/panel.h"
#include "test_line.h"

namespace {

// The bytes of the text, with no terminating zero.
Bytes bytes_of(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

// Starts a panel with the given settings and logs in with their password, checking that it was
// accepted. Tests that need to write or read memory start from here.
Panel logged_in_panel(PanelSettings s = {}) {
    Panel p;
    panel_init(p, s);
    PanelReply r = panel_answer(p, CMD_PASSWORD, password_of(s.password));
    EXPECT_EQ(r.payload, Bytes{1});
    return p;
}

TEST(Panel, DefaultStoreHasSignatureDirectoryAndSerial) {
    Panel p;
    panel_init(p, PanelSettings{});
    ASSERT_EQ(p.store.size(), STORE_SIZE);
    EXPECT_EQ(Bytes(p.store.begin(), p.store.begin() + 4), (Bytes{'f', 'c', 'N', 0}));
    // A default panel has bank 0 active, and its signature ends in that bank number.
    EXPECT_EQ(panel_active_bank(p), 0);
    // Bank 0 directory: "0fcN", length 38, its CRC checks out over the covered length.
    const uint8_t *dir = p.store.data() + header_address(0);
    EXPECT_EQ(std::string((const char *)dir, 4), "0fcN");
    EXPECT_EQ(dir[4] | dir[5] << 8, 38);
    // The CRC stored inside the 38 covered bytes makes the CRC over all of them come out 0.
    EXPECT_EQ(crc16(std::span<const uint8_t>(dir, 38)), 0);
    EXPECT_EQ(dir[8] | dir[9] << 8, 0x00C0);
    // Bank 1's directory is left erased, as 0xFF.
    EXPECT_EQ(p.store[header_address(1)], 0xFF);
    EXPECT_EQ(std::string((const char *)p.store.data() + ADDR_SERIAL, 13), "1234567890128");

    Bytes dir1 = panel_empty_directory(1);
    EXPECT_EQ(dir1[0], '1');
    // The directory for bank 1 starts with the bank digit and holds 0x3040 in bytes 8-9, low byte
    // first.
    EXPECT_EQ(dir1[8] | dir1[9] << 8, 0x3040);
    EXPECT_EQ(crc16(dir1), 0);

    PanelSettings blank;
    blank.blank = true;
    blank.serial.clear();
    // panel_init rebuilds the whole store of the same panel, so nothing from the default layout
    // remains.
    panel_init(p, blank);
    // An erased store has no active bank.
    EXPECT_EQ(panel_active_bank(p), -1);
    EXPECT_EQ(p.store[0], 0xFF);
    EXPECT_EQ(p.store[ADDR_SERIAL], 0xFF);
}

TEST(Panel, PasswordGatesTheCommandsThatNeedIt) {
    Panel p;
    panel_init(p, PanelSettings{});
    struct Case {
        uint8_t command;
        Bytes data;
        bool needs_password;
    } cases[] = {
        {CMD_IDENTITY, {}, false},
        {CMD_STATUS, {}, false},
        {CMD_READ_INFO, {}, false},
        {CMD_PARTITION_STATES, {}, false},
        {CMD_POWER, {}, false},
        {CMD_GSM_LEVEL, {}, false},
        {CMD_TEMPERATURE, {0}, false},
        {CMD_READ_SIGNATURE, read_request(0, 4), true},
        {CMD_READ_MEMORY, read_request(0, 4), true},
        {CMD_WRITE_MEMORY, {0x00, 0x10, 1}, true},
        {CMD_READ_MEMORY, read_request(ADDR_SERIAL, 13), true}, // the serial number too
        {CMD_SET_PROFILE, {1}, true},
        {CMD_LOOP_STATES, {1, 0, 0xE7, 3}, true},
        {CMD_SET_TIME, {'=', '1'}, true},
    };
    for (const Case &c : cases) {
        PanelReply r = panel_answer(p, c.command, c.data);
        SCOPED_TRACE(c.command);
        // Each case gets a reply: either the refusal or the command's own code.
        ASSERT_TRUE(r.send);
        if (c.needs_password) {
            EXPECT_EQ(r.code, REPLY_REFUSED);
            EXPECT_EQ(r.payload, Bytes{REFUSE_PASSWORD});
        } else {
            EXPECT_EQ(r.code, c.command);
        }
    }
    // The refused write was to address 0x1000, given low byte first. The byte there stays erased
    // and nothing was logged.
    EXPECT_EQ(p.writes.size(), 0u); // nothing refused was carried out
    EXPECT_EQ(p.store[0x1000], 0xFF);
}

TEST(Panel, PasswordStepAndStatus) {
    PanelSettings s;
    s.password = "12345";
    Panel p;
    panel_init(p, s);
    EXPECT_EQ(panel_answer(p, CMD_STATUS, {}).payload, Bytes{STATUS_PASSWORD_NEEDED});
    // Wrong text, a prefix of the right one, no terminator.
    EXPECT_EQ(panel_answer(p, CMD_PASSWORD, Bytes{'7', '0', '9', '6', '8', 0}).payload, Bytes{0});
    EXPECT_EQ(panel_answer(p, CMD_PASSWORD, Bytes{'1', '2', '3', 0}).payload, Bytes{0});
    // Without the terminating zero the request gets no reply at all, and the session stays closed.
    EXPECT_FALSE(panel_answer(p, CMD_PASSWORD, Bytes{'1', '2', '3', '4', '5'}).send);
    EXPECT_FALSE(p.logged_in);
    EXPECT_EQ(panel_answer(p, CMD_PASSWORD, Bytes{'1', '2', '3', '4', '5', 0}).payload, Bytes{1});
    // Once logged in, the password flag is gone from the status.
    EXPECT_EQ(panel_answer(p, CMD_STATUS, {}).payload, Bytes{0});
    // The write log never holds the password.
    for (const std::string &line : p.writes)
        EXPECT_EQ(line.find("12345"), std::string::npos);
    // A restart ends the session and sends no reply.
    PanelReply r = panel_answer(p, CMD_RESTART, {});
    EXPECT_FALSE(r.send);
    EXPECT_TRUE(r.restart);
    EXPECT_FALSE(p.logged_in);
    // The restart is logged, then the session ends.
    EXPECT_EQ(p.writes.back(), "restart 20");
}

TEST(Panel, PasswordIsTheActiveConfigurations) {
    PanelSettings s;
    s.password = "abcde";
    Panel p = logged_in_panel(s);
    // The default configuration holds the set password in its general settings.
    EXPECT_EQ(std::string((const char *)p.store.data() + GENERAL_SETTINGS_BANK0 + PASSW_OFFSET),
              "abcde");
    EXPECT_EQ(p.store[GENERAL_SETTINGS_BANK0], 404 & 0xFF);
    // A new configuration in bank 1 with another password takes effect with the switch.
    panel_lay_empty_bank(p, 1);
    // A write request: the target address low byte first, then "newpw" with its terminating zero.
    Bytes passw = {(uint8_t)((GENERAL_SETTINGS_BANK1 + PASSW_OFFSET) & 0xFF),
                   (uint8_t)((GENERAL_SETTINGS_BANK1 + PASSW_OFFSET) >> 8),
                   'n',
                   'e',
                   'w',
                   'p',
                   'w',
                   0};
    panel_answer(p, CMD_WRITE_MEMORY, passw);
    // Bank 0 is still active, so its password still applies.
    EXPECT_EQ(panel_password(p), "abcde");
    panel_answer(p, CMD_SET_PROFILE, Bytes{1});
    EXPECT_EQ(panel_password(p), "newpw");
    EXPECT_EQ(panel_answer(p, CMD_PASSWORD, password_of("abcde")).payload, Bytes{0});
    EXPECT_EQ(panel_answer(p, CMD_PASSWORD, password_of("newpw")).payload, Bytes{1});
    // A damaged directory: the panel falls back to its set password.
    p.store[header_address(1) + 10] ^= 1;
    EXPECT_EQ(panel_password(p), "abcde");
}

TEST(Panel, IdentityCarriesNumberFlagsAndModel) {
    PanelSettings s;
    s.device_number = 0x1234;
    s.identity_flags = 0x04;
    s.model = "K480 V.4.12";
    Panel p;
    panel_init(p, s);
    PanelReply r = panel_answer(p, CMD_IDENTITY, {});
    ASSERT_GE(r.payload.size(), 5u);
    // Device number in bytes 0-1, low byte first, the flags in byte 2, the model text from byte 4,
    // ended by a zero.
    EXPECT_EQ(r.payload[0] | r.payload[1] << 8, 0x1234);
    EXPECT_EQ(r.payload[2], 0x04);
    EXPECT_EQ(std::string((const char *)r.payload.data() + 4), "K480 V.4.12");
    EXPECT_EQ(r.payload.back(), 0);
}

TEST(Panel, MemoryWritesAndReadsWithinTheStoreOnly) {
    Panel p = logged_in_panel();
    // The address comes first, low byte first, followed by 256 data bytes.
    Bytes write = {0x00, 0x30}; // address 0x3000
    for (int i = 0; i < 256; i++)
        write.push_back((uint8_t)i);
    PanelReply r = panel_answer(p, CMD_WRITE_MEMORY, write);
    EXPECT_EQ(r.code, CMD_WRITE_MEMORY);
    EXPECT_TRUE(r.payload.empty());
    EXPECT_EQ(p.writes.back(), "write 3000 256");
    r = panel_answer(p, CMD_READ_MEMORY, read_request(0x3000, 256));
    EXPECT_EQ(r.payload, Bytes(write.begin() + 2, write.end()));
    // 0x7FFC + 4 reaches exactly the end of the 32768-byte store, so this read is allowed.
    r = panel_answer(p, CMD_READ_MEMORY, read_request(0x7FFC, 4));
    EXPECT_EQ(r.payload.size(), 4u);

    // Out of range, too long, empty, malformed: no reply, nothing changed, logged.
    struct Case {
        uint8_t command;
        Bytes data;
    } bad[] = {
        {CMD_READ_MEMORY, read_request(0x7FFE, 4)},
        {CMD_READ_MEMORY, read_request(0, 257)},
        {CMD_READ_MEMORY, read_request(0, 0)},
        {CMD_READ_MEMORY, {0, 0, 4}},
        {CMD_WRITE_MEMORY, {0xFF, 0x7F, 1, 2}},
        {CMD_WRITE_MEMORY, {0x00, 0x10}},
        {CMD_SET_PROFILE, {2}},
        {CMD_SET_TIME, {'=', '\n'}},
        {CMD_SET_TIME, bytes_of("=2026-02-29 10:00:00")},
        {CMD_SET_TIME, bytes_of("=2026-01-01 24:00:00")},
        {CMD_SET_TIME, bytes_of("=2026-01-01 10:00:00\n")},
        {CMD_WRITE_CIPHER_KEYS, Bytes(79, 1)},
        {0x55, {}},
    };
    std::vector<uint8_t> before = p.store;
    for (const Case &c : bad) {
        SCOPED_TRACE(c.command);
        size_t logged = p.writes.size();
        // Each bad request gets no reply and exactly one log line starting with "ignored".
        EXPECT_FALSE(panel_answer(p, c.command, c.data).send);
        EXPECT_EQ(p.writes.size(), logged + 1);
        EXPECT_EQ(p.writes.back().rfind("ignored", 0), 0u);
    }
    // The store is compared as a whole after all the cases.
    EXPECT_EQ(p.store, before);
}

TEST(Panel, ProfileSwitchSetsTheActiveBank) {
    Panel p = logged_in_panel();
    panel_lay_empty_bank(p, 1);
    // Byte 3 is the signature's bank byte. The switch changes only its low bits, so 0x30 with bank
    // 1 becomes 0x31.
    p.store[3] = 0x30; // other flag bits stay
    EXPECT_EQ(panel_answer(p, CMD_SET_PROFILE, Bytes{1}).code, CMD_SET_PROFILE);
    EXPECT_EQ(panel_active_bank(p), 1);
    EXPECT_EQ(p.store[3], 0x31);
    EXPECT_EQ(p.writes.back(), "profile 1");
    EXPECT_EQ(panel_answer(p, CMD_READ_SIGNATURE, read_request(0, 4)).payload,
              (Bytes{'f', 'c', 'N', 0x31}));

    PanelSettings blank;
    blank.blank = true;
    p = logged_in_panel(blank);
    // On a blank panel the switch also writes the signature over the erased bytes.
    panel_lay_empty_bank(p, 0);
    panel_answer(p, CMD_SET_PROFILE, Bytes{0});
    EXPECT_EQ(Bytes(p.store.begin(), p.store.begin() + 4), (Bytes{'f', 'c', 'N', 0}));
}

TEST(Panel, ArmedPartitionsRefuseChanges) {
    PanelSettings s;
    // Bit n of the mask stands for partition n + 1.
    s.armed = (1u << 0) | (1u << 2); // partitions 1 and 3
    Panel p = logged_in_panel(s);
    EXPECT_EQ(panel_answer(p, CMD_STATUS, {}).payload, Bytes{STATUS_ARMED});
    // Settings changed after init are read at the time of the request.
    p.settings.loader_fast = true;
    EXPECT_EQ(panel_answer(p, CMD_STATUS, {}).payload, Bytes{STATUS_ARMED | STATUS_LOADER_FAST});
    Bytes parts = panel_answer(p, CMD_PARTITION_STATES, {}).payload;
    ASSERT_EQ(parts.size(), (size_t)PARTITIONS_CHECKED);
    EXPECT_EQ(parts[0], PARTITION_ARMED);
    EXPECT_EQ(parts[1], 0);
    EXPECT_EQ(parts[2], PARTITION_ARMED);
    // Memory writes, the profile switch and cipher key writes are each refused while a partition
    // is armed, whatever their data.
    for (uint8_t c : {CMD_WRITE_MEMORY, CMD_SET_PROFILE, CMD_WRITE_CIPHER_KEYS}) {
        PanelReply r = panel_answer(p, c, Bytes{0x00, 0x10, 1});
        EXPECT_EQ(r.code, REPLY_REFUSED);
        EXPECT_EQ(r.payload, Bytes{REFUSE_ARMED});
    }
    EXPECT_EQ(p.store[0x1000], 0xFF);
    // Reading is allowed.
    EXPECT_EQ(panel_answer(p, CMD_READ_MEMORY, read_request(0, 4)).code, CMD_READ_MEMORY);
}

TEST(Panel, ChangesGoToTheWriteLogFile) {
    char path[] = "/tmp/k480sim_wlXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    FILE *f = fopen(path, "a");
    // The login comes before the log file is attached, so the file holds only the writes below.
    Panel p = logged_in_panel();
    p.write_log = f;
    // Address 0x0014, low byte first, then 4 bytes, logged as "write 0014 4".
    panel_answer(p, CMD_WRITE_MEMORY, Bytes{0x14, 0x00, 1, 2, 3, 4});
    std::string time = "=2028-02-29 23:59:59";
    // 2028 is a leap year, so 29 February is accepted.
    panel_answer(p, CMD_SET_TIME, Bytes(time.begin(), time.end()));
    // An empty key write is logged as "keys factory".
    panel_answer(p, CMD_WRITE_CIPHER_KEYS, {});
    Bytes keys(80, 0);
    // The keys come in 16-byte slots. Byte 0 lies in key 1 and byte 47 is the last byte of key 3,
    // so those two are reported as set.
    keys[0] = keys[16 * 2 + 15] = 0x5A; // keys 1 and 3
    panel_answer(p, CMD_WRITE_CIPHER_KEYS, keys);
    fclose(f);
    f = fopen(path, "r");
    char buf[256] = {};
    // At most 255 bytes are read, leaving room for the zero in buf.
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    unlink(path);
    EXPECT_EQ(std::string(buf, n),
              "write 0014 4\ntime =2028-02-29 23:59:59\nkeys factory\nkeys 80 set 1,3\n");
}

TEST(Panel, StoreFileRoundTripAndBadFiles) {
    char dir[] = "/tmp/k480sim_memXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/panel.mem";
    Panel p;
    panel_init(p, PanelSettings{});
    p.store[0x1234] = 0x5A;
    std::string error;
    ASSERT_EQ(panel_save_store(p, path, error), 0) << error;
    Panel q;
    panel_init(q, PanelSettings{});
    // A second panel loaded from the saved file ends up with the same store as the first.
    ASSERT_EQ(panel_load_store(q, path, error), 0) << error;
    EXPECT_EQ(q.store, p.store);

    // A short file and a missing file are refused and leave the store alone.
    FILE *f = fopen(path.c_str(), "w");
    fputs("short", f);
    fclose(f);
    EXPECT_EQ(panel_load_store(q, path, error), -1);
    // The error names the size a memory file must have.
    EXPECT_NE(error.find("32768"), std::string::npos);
    // The failed load left the byte loaded earlier in place.
    EXPECT_EQ(q.store[0x1234], 0x5A);
    EXPECT_EQ(panel_load_store(q, path + ".none", error), -1);
    // Saving into a folder that does not exist fails without a stray file.
    EXPECT_EQ(panel_save_store(p, std::string(dir) + "/no/panel.mem", error), -1);
    unlink(path.c_str());
    rmdir(dir);
}

} // namespace
