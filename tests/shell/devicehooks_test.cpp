// The device commands' screen hooks: the busy spinner on the protocol frame, the view window,
// the question box's key.
#include <gtest/gtest.h>

#include "device/device_ui.h"
#include "platform/codepage.h"
#include "shell/devicehooks.h"
#include "shell/worklog.h"
#include "shell_test_util.h"

using namespace shelltest;

namespace {

TEST(DeviceHooks, SpinnerViewAndQuestion) {
    fresh_toolkit();
    log_history_clear();
    // The spinner is read at row 41, column 0, the bottom-left corner of the rectangle given here
    // (rows 29 to 41, columns 0 to 79), so this window must exist before the hooks draw.
    log_window = log_window_create(29, 0, 41, 79, nullptr, 7, 400, 7);
    worklog_attach_screen();
    ASSERT_TRUE(log_window);
    shell_device_hooks();

    std::string marks;
    for (int i = 0; i < 5; i++) {
        busy_spinner_step();
        marks += (char)term_get(41, 0).ch;
    }
    EXPECT_EQ(marks.substr(1, 4), "/-\\|");
    busy_spinner_end();
    // Once the spinner ends, the cell must hold 192 rather than the last spinner mark.
    EXPECT_EQ(term_get(41, 0).ch, 192);

    // Row 5 is saved before any view opens, so the end of this block can check that closing the
    // views restores it.
    std::string before = memterm_row(5);
    device_view_show(" Состояние ", {"one", "two"});
    DeviceView view{
        " Состояние ", " Esc - выход ", {"three", "four"}, {{1, 1, 2, 0x1C}, {5, 0, 9, 1}}};
    // The second call replaces the first view, so the dump must hold "three" and no longer "one".
    device_view_show(view);
    std::string screen = memterm_dump();
    EXPECT_NE(screen.find("three"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("one"), std::string::npos) << "each call redraws";
    EXPECT_NE(screen.find(cp866_to_utf8(" Esc - выход ")), std::string::npos) << screen;
    // The span: "ou" of "four" in its own attribute; a span past the lines is ignored.
    int row = -1, col = -1;
    for (int r = 0; r < TERM_ROWS && row < 0; r++) {
        size_t at = memterm_row(r).find("four");
        if (at != std::string::npos) row = r, col = (int)at;
    }
    ASSERT_GE(row, 0);
    EXPECT_EQ(memterm_attr(row, col), 0x17);
    EXPECT_EQ(memterm_attr(row, col + 1), 0x1C);
    EXPECT_EQ(memterm_attr(row, col + 2), 0x1C);
    EXPECT_EQ(memterm_attr(row, col + 3), 0x17);
    device_views_close();
    EXPECT_EQ(memterm_row(5), before) << "closing puts the screen back";

    use_script({(unsigned char)'д'});
    // The typed lower-case 'д' comes back as 'Д', so ask returns the answer key upper-cased, while
    // Esc passes through unchanged.
    EXPECT_EQ(device_ui.ask(" Внимание! ", {"Продолжить?"}), (unsigned char)'Д');
    use_script({K4_ESC});
    EXPECT_EQ(device_ui.ask(" Внимание! ", {"Продолжить?"}), K4_ESC);
    // The hooks and the log window are undone so that the next test does not inherit them.
    device_ui_reset();
    log_window.reset();
}

} // namespace

namespace {

// Each byte becomes its own key code; reading it as unsigned keeps bytes above 127 from turning
// negative.
void type(std::vector<int> &keys, const std::string &text) {
    for (unsigned char c : text)
        keys.push_back(c);
}

TEST(DeviceHooks, CipherKeysForm) {
    fresh_toolkit();
    shell_device_hooks();
    const std::string key1(32, 'A'), key3 = "0123456789abcdef0123456789ABCDEF";
    // A short key is refused by F10; Esc then cancels.
    std::vector<int> keys;
    type(keys, "12345");
    keys.push_back(K4_F10);
    keys.push_back(K4_ESC);
    for (int k : keys)
        memterm_key(k);
    // Five empty fields go in. After F10 refuses the 5-character key and Esc cancels, the result
    // is 0, every field is still empty and no queued key is left over.
    std::vector<std::string> out(5);
    EXPECT_EQ(device_ui.cipher_keys_form(out), 0);
    EXPECT_EQ(out, std::vector<std::string>(5));
    EXPECT_EQ(memterm_pending(), 0);

    // Two whole keys; the screen never shows them.
    keys.clear();
    // The 32-character key fills field 1 and the cursor moves on by itself, so one Down lands on
    // field 3. That is why out[1] stays empty and out[2] gets key3.
    type(keys, key1); // fills field 1 and moves on
    keys.push_back(K4_DOWN);
    type(keys, key3);
    keys.push_back(K4_F10);
    for (int k : keys)
        memterm_key(k);
    EXPECT_EQ(device_ui.cipher_keys_form(out), 1);
    EXPECT_EQ(out[0], key1);
    EXPECT_EQ(out[1], "");
    EXPECT_EQ(out[2], key3);
    // The typed key must not appear in the dump: the form hides what is typed.
    EXPECT_EQ(memterm_dump().find("AAAAAAAA"), std::string::npos);

    // F2 alone closes the form with 2, a result distinct from both Esc (0) and F10 (1).
    memterm_key(K4_F2);
    EXPECT_EQ(device_ui.cipher_keys_form(out), 2);
}

TEST(DeviceHooks, SerialNumberForm) {
    fresh_toolkit();
    shell_device_hooks();
    std::string digits = "0000000000000";
    memterm_type("4600000000017");
    memterm_key(K4_F10);
    EXPECT_TRUE(device_ui.serial_number_form(digits));
    EXPECT_EQ(digits, "4600000000017");
    memterm_type("12");
    // After "12" and Esc, the form returns false and the earlier 13 digits stay untouched.
    memterm_key(K4_ESC);
    EXPECT_FALSE(device_ui.serial_number_form(digits));
    EXPECT_EQ(digits, "4600000000017");
    device_ui_reset();
}

TEST(DeviceHooks, ChooseMenu) {
    fresh_toolkit();
    shell_device_hooks();
    const std::vector<std::string> items = {"Состояние каналов связи", "Уровень GSM-сигнала"};
    // choose returns the zero-based index of the item, or -1 on Esc.
    memterm_keys({K4_DOWN, K4_ENTER});
    EXPECT_EQ(device_ui.choose(" Каналы связи ", items), 1);
    memterm_keys({K4_ENTER});
    EXPECT_EQ(device_ui.choose(" Каналы связи ", items), 0);
    memterm_keys({K4_ESC});
    EXPECT_EQ(device_ui.choose(" Каналы связи ", items), -1);
    memterm_keys({(unsigned char)'у'}); // the hot key picks at once
    EXPECT_EQ(device_ui.choose(" Каналы связи ", items), 1);
    device_ui_reset();
}

} // namespace

namespace {

// The view shows its footer on the frame and the state spans in their own attributes.
TEST(DeviceHooks, ViewFooterAndSpans) {
    fresh_toolkit();
    DeviceView v;
    v.title = " Шлейфы ";
    v.footer = " ESC - окончание просмотра ";
    v.lines = {"NN/Р  Тип", "01/01 Тревога", "02/01 Снят"};
    v.spans = {{1, 6, 7, 0x1F}, {9, 0, 3, 0x13}, {2, 40, 5, 0x13}}; // the last two lie outside
    device_view_show(v);
    std::string screen = memterm_dump();
    int row = -1, col = -1, footer_row = -1;
    for (int r = 0; r < TERM_ROWS; r++) {
        size_t at = memterm_row(r).find("01/01 Тревога");
        if (at != std::string::npos && row < 0) row = r, col = (int)at;
        if (memterm_row(r).find(v.footer) != std::string::npos) footer_row = r;
    }
    EXPECT_EQ(footer_row, row + 2) << screen;
    ASSERT_GE(row, 0) << screen;
    EXPECT_EQ(term_get(row, col).attr, 0x17) << "the number keeps the window's attribute";
    EXPECT_EQ(term_get(row, col + 6).attr, 0x1F);
    EXPECT_EQ(term_get(row, col + 12).attr, 0x1F);
    EXPECT_EQ(term_get(row + 1, col + 6).attr, 0x17);
    device_views_close();
}

} // namespace

namespace {

// The key that closes the cipher-key form is the last one read: Esc, F2 and F10 each act
// at once, and a whole key is taken as typed.
TEST(DeviceHooks, CipherKeysFormClosesOnTheFirstKey) {
    const std::string key = "0123456789abcdef0123456789ABCDEF";
    struct Case {
        const char *name;
        std::vector<int> keys;
        int result;
        std::vector<std::string> out;
    } cases[] = {
        {"esc", {K4_ESC}, 0, std::vector<std::string>(5)},
        {"f2", {K4_F2}, 2, std::vector<std::string>(5)},
        {"whole key", {}, 1, {key, "", "", "", ""}},
        {"short key, then esc", {'1', '2', K4_F10, K4_ESC}, 0, std::vector<std::string>(5)},
    };
    // The whole-key case gets its keys here, one code per character of key, followed by F10 to
    // accept.
    cases[2].keys.assign(key.begin(), key.end());
    cases[2].keys.push_back(K4_F10);
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        fresh_toolkit();
        shell_device_hooks();
        bool read_past = false;
        // The callback marks any read at or past the end of the script, which would mean the form
        // asked for a key after its closing one.
        use_script(k.keys, [&](size_t at) { read_past = read_past || at >= script.size(); });
        std::vector<std::string> out(5);
        EXPECT_EQ(device_ui.cipher_keys_form(out), k.result);
        EXPECT_FALSE(read_past) << "a key was asked for after the form was closed";
        EXPECT_EQ(out, k.out);
        device_ui_reset();
    }
    // The key source is set back to null, so the last case's scripted keys do not outlive this
    // test.
    w4_set_key_source(nullptr);
}

} // namespace
