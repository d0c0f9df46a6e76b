// Editor conventions: the conversions of the recurring fields, their validators on a form, the
// form skeleton with the leave question, the individual notifications, the descriptor menus,
// the guard, the expert switch and the "Настройки" items.
#include <functional>

#include "editor/common.h"
#include "editor/outputs.h"
#include "editor/settings.h"
#include "editor/tampers.h"
#include "editor/temperature.h"
#include "editor/x10.h"
#include "model/descriptors.h"
#include "model/partitions.h"
#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {

// ---- Conversions --------------------------------------------------------------------------

TEST(FormConversions, Names) {
    // Each case pairs a name as stored in the model with its form on screen; the field is always
    // 11 characters padded with blanks, and the trip back through field_to_name must return the
    // stored bytes unchanged.
    struct Case {
        std::string devid; // CP1251 bytes in the model
        std::string field; // CP866 on screen
    };
    const Case cases[] = {
        {"", "           "},
        {"ABC", "ABC        "},
        {"\xcf\xd3\xcb\xdc\xd2", "ПУЛЬТ      "},
        {"ABCDEFGHIJK", "ABCDEFGHIJK"},
    };
    for (const Case &c : cases) {
        // The array has 12 bytes and starts zeroed, so even the 11-character case ends in a NUL,
        // as name_to_field reads it from a model record.
        char devid[12] = {};
        memcpy(devid, c.devid.data(), c.devid.size());
        EXPECT_EQ(name_to_field(devid), c.field) << c.devid;
        char back[12];
        // Filling the target with 'x' first exposes any byte that field_to_name leaves untouched:
        // after the name, every byte up to the twelfth must have become 0.
        memset(back, 'x', sizeof back);
        field_to_name(c.field, back);
        // strnlen stops at 12, so the read stays inside the array even if no terminator was
        // written.
        EXPECT_EQ(std::string(back, strnlen(back, 12)), c.devid);
        for (size_t i = c.devid.size(); i < 12; i++)
            EXPECT_EQ(back[i], 0) << "NUL-filled after the name";
    }
    // A leading blank empties the name; a longer text keeps 11 characters.
    char devid[12];
    // A field whose first character is a blank stores an empty name: all 12 bytes must be zero,
    // not only the first.
    memset(devid, 'x', sizeof devid);
    field_to_name(" ABC       ", devid);
    EXPECT_EQ(std::string(devid, 12), std::string(12, '\0'));
    // A 14-character text keeps its first 11 characters and the twelfth byte is NUL, which is why
    // std::string(devid) can read it without a length.
    field_to_name("ABCDEFGHIJKLMN", devid);
    EXPECT_EQ(std::string(devid), "ABCDEFGHIJK");
}

TEST(FormConversions, TimesOfDay) {
    struct Case {
        const char *text;
        // refused is what time_text_check returns (1 refuses); after is the text it leaves behind,
        // which is unchanged when refused.
        int refused;
        const char *after;
        int packed; // of the accepted text
    };
    // The packed byte holds the hour times 8 plus the tens of minutes: 12:37 is cut to 12:30 and
    // packs to 12*8+3 = 99, 07:59 gives 7*8+5 = 61, and 24:00 gives 24*8 = 192.
    const Case cases[] = {
        {"24:00", 0, "24:00", 192},
        {"00:00", 0, "00:00", 0},
        {"12:37", 0, "12:30", 99},
        {"07:59", 0, "07:50", 61},
        {"23:65", 1, "23:65", -1},
        {"24:10", 1, "24:10", -1},
        // Hours 25..31 fit the five bits of the packed byte but are not times of day.
        {"25:00", 1, "25:00", -1},
        {"31:00", 1, "31:00", -1},
        {"23:60", 1, "23:60", -1},
    };
    for (const Case &c : cases) {
        std::string t = c.text;
        EXPECT_EQ(time_text_check(t), c.refused) << c.text;
        EXPECT_EQ(t, c.after) << c.text;
        if (!c.refused) {
            EXPECT_EQ(packed_time_of(t), c.packed) << c.text;
            // Formatting the packed byte must give back the adjusted text, so the single minutes
            // are lost both ways.
            EXPECT_EQ(format_packed_time((uint8_t)c.packed), c.after) << c.text;
        }
    }
    // 255 would be hour 31 with seven tens of minutes, which is no time, and it is shown as 00:00.
    EXPECT_EQ(format_packed_time(255), "00:00");
}

TEST(FormConversions, Ipv4) {
    struct Case {
        const char *text;
        // address is the result of parse_ipv4 with the flag set, plain the result without it; the
        // two differ only for 255.255.255.255.
        uint32_t address, plain; // parse_ipv4 with and without the address flag
        bool address_ok, mask_ok;
    };
    const Case cases[] = {
        {"10.0.0.1", 0x0A000001, 0x0A000001, true, false},
        {"192.168.1.20   ", 0xC0A80114, 0xC0A80114, true, false},
        {"255.255.255.0", 0xFFFFFF00, 0xFFFFFF00, true, true},
        {"255.255.255.255", 0, 0xFFFFFFFF, false, true},
        {"128.0.0.0", 0x80000000, 0x80000000, true, true},
        {"255.0.255.0", 0xFF00FF00, 0xFF00FF00, true, false},
        {"0.1.2.3", 0, 0, false, false},
        {"1.2.3.256", 0, 0, false, false},
        {"1.2.3", 0, 0, false, false},
        {"0.0.0.0", 0, 0, true, true},
        {"", 0, 0, true, true},
        {" 1.2.3.4", 0x01020304, 0x01020304, true, true}, // a leading blank: "not used"
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parse_ipv4(std::string_view(c.text), true), c.address) << c.text;
        EXPECT_EQ(parse_ipv4(std::string_view(c.text), false), c.plain) << c.text;
        EXPECT_EQ(ip_address_ok(c.text), c.address_ok) << c.text;
        EXPECT_EQ(ip_mask_ok(c.text), c.mask_ok) << c.text;
    }
    // format_ipv4 adds no padding, unlike the blank-filled field text in the second case.
    EXPECT_EQ(format_ipv4(0xC0A80114), "192.168.1.20");
}

TEST(FormConversions, PhonesAndServers) {
    struct Phone {
        const char *text;
        int refused;
    };
    // Empty, all-blank and blank-tailed numbers are accepted, and so are a leading plus and the
    // characters - , p T w W; a letter first, a leading dash, an inner blank, x or * refuse.
    const Phone phones[] = {
        {"", 0},     {"    ", 0}, {"+79001234567", 0}, {"8-901,123pTwW", 0}, {"12   ", 0},
        {"a123", 1}, {"-12", 1},  {"1 2", 1},          {"12x", 1},           {"12*", 1},
    };
    for (const Phone &p : phones) {
        std::string t = p.text;
        EXPECT_EQ(phone_text_check(t), p.refused) << p.text;
    }
    // An accepted blank number must stay exactly as typed rather than being emptied.
    std::string blank = "    ";
    phone_text_check(blank);
    EXPECT_EQ(blank, "    ");

    struct Server {
        const char *text;
        uint32_t result;
        const char *stored;
    };
    // check_server_address returns 1 for a host name, lowering it in place, the packed address for
    // a dotted IPv4 text, and 0 on refusal; whatever follows a blank is dropped. Labels may not
    // start or end with a dash, be empty or hold an underscore, and "ab" is refused as well.
    const Server servers[] = {
        {"Mail.Example.COM", 1, "mail.example.com"},
        {"1.2.3.4", 0x01020304, "1.2.3.4"},
        {"host tail", 1, "host"},
        {"ab", 0, nullptr},
        {"-ab.c", 0, nullptr},
        {"ab.c-", 0, nullptr},
        {"a..b", 0, nullptr},
        {"a.-b", 0, nullptr},
        {"a_b.c", 0, nullptr},
    };
    for (const Server &s : servers) {
        std::string t = s.text;
        EXPECT_EQ(check_server_address(t), s.result) << s.text;
        // Refused cases have stored set to nullptr, so their text is not compared.
        if (s.stored) {
            EXPECT_EQ(t, s.stored);
        }
    }
}

TEST(FormConversions, Units) {
    // A typed fraction scaled into an integer is rounded, never cut.
    EXPECT_EQ(scale_round(2.3, 100), 230);
    // 2.3 and 0.29 have no exact binary form: 2.3*100 comes out as 229.99999999999997, so a cut
    // would give 229 instead of 230.
    EXPECT_EQ(scale_round(1.05, 1000), 1050);
    EXPECT_EQ(scale_round(12.01, 1000), 12010);
    EXPECT_EQ(scale_round(0.29, 100), 29);
    // Milliseconds become 50 ms steps rounded to the nearest: 1234/50 = 24.68 gives 25, 1224/50 =
    // 24.48 gives 24.
    EXPECT_EQ(ms_to_50ms(1234), 25);
    EXPECT_EQ(ms_to_50ms(1224), 24);
    // round_up_to goes to the next multiple of the step (7 to 10, 603 to 605); exact multiples and
    // 0 stay as they are.
    EXPECT_EQ(round_up_to(7, 5), 10);
    EXPECT_EQ(round_up_to(603, 5), 605);
    EXPECT_EQ(round_up_to(0, 5), 0);
    EXPECT_EQ(round_up_to(15, 5), 15);
}

// ---- Fields and validators on a form -----------------------------------------------------

// One field under test, then a plain number field; F10 stores through `store`.
struct FieldCase {
    const char *what;
    // Called after form_open and before the marker field is added, so the form's first field is
    // the one under test.
    std::function<void()> add;   // adds the field(s) at row 1
    std::vector<int> typed;      // keys typed into it
    // K4_F10 means the store handler ran exactly once; K4_ESC means the validator kept F10 from
    // storing and the run left through Esc.
    int expect_key;              // what the form ended with: F10 stored, Esc refused
    std::function<void()> check; // the variables after the run
    // nullptr where a refusal only beeps and shows no box.
    const char *box;             // a box text that must have been shown, or nullptr
};

class FormFields : public EditorTest {
protected:
    // Runs a form with the case's field. Keys: the typed ones, Enter, F10, then Esc Esc Esc
    // (which close a refusal's box and leave through the question).
    int run(const FieldCase &c, int *stores) {
        Form f;
        EXPECT_EQ(form_open(f, 5, 5, 20, 70, "Тест", nullptr, nullptr), 0);
        c.add();
        // The number field after the tested one gives Enter somewhere to go, so leaving the tested
        // field runs its validator before F10.
        int marker = 0;
        g4_add_int(3, 1, &marker);
        std::vector<int> k = c.typed;
        // The three Escs cover both a refusal that opens a box and one that only beeps; when F10
        // stores, the form ends and the Escs are never read.
        for (int x : {K4_ENTER, K4_F10, K4_ESC, K4_ESC, K4_ESC})
            k.push_back(x);
        // A fresh script drops the screens of the previous case, so seen looks at this run only.
        script = Script{};
        script.keys = k;
        FormHandlers h;
        // store counts its calls and returns 0 to accept; the loop below expects one call when the
        // form ended with F10 and none otherwise.
        h.store = [stores] {
            ++*stores;
            return 0;
        };
        return form_run(f, h);
    }
};

TEST_F(FormFields, ValidatorsAndConversions) {
    std::string time, ip, mask, phone, name, descr, parts;
    int number = 0;
    // Y turns a CP866 text into the key codes to type.
    const auto Y = [](const char *t) { return text_keys(t); };
    const std::vector<FieldCase> cases = {
        {"24:00 is a time",
         [&] {
             time = "00:00";
             g4_add_string(1, 1, &time);
             g4_set_picture("99:99");
             // The validator gets the variable's address, so it can rewrite the text itself, as
             // 12:37 becoming 12:30.
             g4_set_valid(check_time_field(&time));
         },
         Y("2400"), K4_F10, [&] { EXPECT_EQ(time, "24:00"); }, nullptr},
        {"minutes rounded down",
         [&] {
             time = "00:00";
             g4_add_string(1, 1, &time);
             g4_set_picture("99:99");
             g4_set_valid(check_time_field(&time));
         },
         Y("1237"), K4_F10,
         [&] {
             // Stored 12:30 packs to 12*8+3 = 99.
             EXPECT_EQ(time, "12:30");
             EXPECT_EQ(packed_time_of(time), 99);
         },
         nullptr},
        {"23:65 refused",
         [&] {
             time = "00:00";
             g4_add_string(1, 1, &time);
             g4_set_picture("99:99");
             g4_set_valid(check_time_field(&time));
         },
         Y("2365"), K4_ESC, [] {}, "Неверный формат времени"},
        {"25:00 refused",
         [&] {
             time = "00:00";
             g4_add_string(1, 1, &time);
             g4_set_picture("99:99");
             // 25:00 fits the 99:99 picture, so only the validator can refuse it.
             g4_set_valid(check_time_field(&time));
         },
         Y("2500"), K4_ESC, [] {}, "Неверный формат времени"},
        {"IP address",
         [&] {
             ip = "";
             g4_add_string(1, 1, &ip);
             // Width 15 holds the longest dotted address, 255.255.255.255.
             g4_set_width(15, 15);
             g4_set_valid(check_ip_address);
         },
         Y("192.168.1.1"), K4_F10,
         [&] { EXPECT_EQ(parse_ipv4(std::string_view(ip), true), 0xC0A80101u); }, nullptr},
        {"IP address blank",
         [&] {
             // An empty address is accepted, and the form stores.
             ip = "";
             g4_add_string(1, 1, &ip);
             g4_set_width(15, 15);
             g4_set_valid(check_ip_address);
         },
         {},
         K4_F10,
         [] {},
         nullptr},
        {"IP 0.1.2.3 beeps",
         [&] {
             ip = "";
             g4_add_string(1, 1, &ip);
             g4_set_width(15, 15);
             g4_set_valid(check_ip_address);
         },
         Y("0.1.2.3"), K4_ESC, [] {}, nullptr},
        {"IP 1.2.3.256 beeps",
         [&] {
             ip = "";
             g4_add_string(1, 1, &ip);
             g4_set_width(15, 15);
             g4_set_valid(check_ip_address);
         },
         Y("1.2.3.256"), K4_ESC, [] {}, nullptr},
        {"mask 255.0.255.0 beeps",
         [&] {
             mask = "";
             g4_add_string(1, 1, &mask);
             g4_set_width(15, 15);
             g4_set_valid(check_ip_mask);
         },
         Y("255.0.255.0"), K4_ESC, [] {}, nullptr},
        {"mask 255.255.0.0",
         [&] {
             mask = "";
             g4_add_string(1, 1, &mask);
             g4_set_width(15, 15);
             g4_set_valid(check_ip_mask);
         },
         Y("255.255.0.0"), K4_F10, [] {}, nullptr},
        {"phone",
         [&] {
             phone = "";
             g4_add_string(1, 1, &phone);
             g4_set_picture("#99999999999999999999999");
             g4_set_upper();
             g4_set_valid(check_phone_field(&phone));
         },
         Y("+7901"), K4_F10, [&] { EXPECT_EQ(trim_text(phone), "+7901"); }, nullptr},
        {"phone with a gap beeps",
         [&] {
             phone = "";
             g4_add_string(1, 1, &phone);
             // This field has a width instead of the digit picture, and the inner blank of 12 3
             // makes the validator refuse.
             g4_set_width(24, 24);
             g4_set_upper();
             g4_set_valid(check_phone_field(&phone));
         },
         Y("12 3"), K4_ESC, [] {}, nullptr},
        {"clamped up",
         [&] {
             number = 0;
             add_number_field(1, 1, &number, "9999", nullptr);
             // clamp_into moves the value into 200..5000 instead of refusing: 10 becomes 200 and
             // 9000 becomes 5000, and both store.
             g4_set_valid(clamp_into(&number, 200, 5000));
         },
         Y("10"), K4_F10, [&] { EXPECT_EQ(number, 200); }, nullptr},
        {"clamped down",
         [&] {
             number = 0;
             add_number_field(1, 1, &number, "9999", nullptr);
             g4_set_valid(clamp_into(&number, 200, 5000));
         },
         Y("9000"), K4_F10, [&] { EXPECT_EQ(number, 5000); }, nullptr},
        {"beep outside",
         [&] {
             number = 1;
             add_number_field(1, 1, &number, "999", nullptr);
             // beep_outside refuses 11 against the range 1..10, while 10 at the upper end is
             // stored.
             g4_set_valid(beep_outside(&number, 1, 10));
         },
         Y("11"), K4_ESC, [] {}, nullptr},
        {"inside",
         [&] {
             number = 1;
             add_number_field(1, 1, &number, "999", nullptr);
             g4_set_valid(beep_outside(&number, 1, 10));
         },
         Y("10"), K4_F10, [&] { EXPECT_EQ(number, 10); }, nullptr},
        {"rounded up to 5",
         [&] {
             number = 0;
             add_number_field(1, 1, &number, "9999", nullptr);
             // round_up_within rounds to the step before checking the range: 7 becomes 10 and
             // stores, while 603 becomes 605, above 600, so the form refuses yet the variable
             // keeps 605.
             g4_set_valid(round_up_within(&number, 5, 0, 600));
         },
         Y("7"), K4_F10, [&] { EXPECT_EQ(number, 10); }, nullptr},
        {"rounded, then silently refused",
         [&] {
             number = 0;
             add_number_field(1, 1, &number, "9999", nullptr);
             g4_set_valid(round_up_within(&number, 5, 0, 600));
         },
         Y("603"), K4_ESC, [&] { EXPECT_EQ(number, 605); }, nullptr},
        {"name upper case",
         [&] {
             name = name_to_field("");
             // Typed letters end up upper case: pult1 is stored as PULT1.
             add_name_field(1, 1, &name);
         },
         Y("pult1"), K4_F10,
         [&] {
             char d[12];
             field_to_name(name, d);
             EXPECT_EQ(std::string(d), "PULT1");
         },
         nullptr},
        {"name with a leading blank",
         [&] {
             // With nothing typed, the leading blank still empties the name on conversion despite
             // the AB after it.
             name = " AB        ";
             add_name_field(1, 1, &name);
         },
         {},
         K4_F10,
         [&] {
             char d[12];
             field_to_name(name, d);
             EXPECT_EQ(d[0], 0);
         },
         nullptr},
        {"description trimmed",
         [&] {
             descr = "x";
             // Ctrl-Y removes the old x; trim_text drops the typed blank, while the stored
             // description keeps its full 79 characters.
             add_description_field(1, 1, &descr, 43);
         },
         {K4_CTRL('Y'), 'a', 'b', ' '},
         K4_F10,
         [&] {
             EXPECT_EQ(trim_text(descr), "ab");
             EXPECT_EQ(descr.size(), 79u);
         },
         nullptr},
        {"partition list",
         [&] {
             parts = "";
             add_partition_field(1, 1, &parts, nullptr);
         },
         Y("1-3,5"), K4_F10,
         [&] {
             partition_set s = 0;
             // list2tyed_part counts four partitions in 1-3,5 and sets partition n as bit n-1:
             // bits 0, 1, 2 and 4 give 0x17; tyed_part_list writes the run back in the same short
             // form.
             EXPECT_EQ(list2tyed_part(parts, s, false), 4);
             EXPECT_EQ(s, 0x17u);
             EXPECT_EQ(tyed_part_list(s, false), "1-3,5");
         },
         nullptr},
    };
    for (const FieldCase &c : cases) {
        int stores = 0;
        int key = run(c, &stores);
        // The screen dump with a failure shows where the form stopped.
        EXPECT_EQ(key, c.expect_key) << c.what << "\n" << memterm_dump();
        EXPECT_EQ(stores, c.expect_key == K4_F10 ? 1 : 0) << c.what;
        c.check();
        if (c.box) {
            EXPECT_TRUE(seen(c.box)) << c.what;
        }
    }
    // A fresh script leaves script.extra at zero for TearDown, whatever the last case read.
    script = Script{};
}

TEST_F(FormFields, PartitionFieldShape) {
    std::string parts = "1,2";
    Form f;
    ASSERT_EQ(form_open(f, 5, 5, 20, 70, "Тест", nullptr, nullptr), 0);
    int h = add_partition_field(1, 1, &parts, "Разделы");
    // The field text is 96 characters even though the variable started as the three characters
    // 1,2.
    EXPECT_EQ(g4_field_text(h).size(), 96u) << "96 characters stored";
    // The form is closed without running it, so no key is read.
    form_close(f);
}

// ---- Leaving a form --------------------------------------------------------------------------

class LeaveQuestion : public EditorTest {
protected:
    // text and stores live across the runs of one test, so a loop over runs must reset them.
    std::string text = "abc";
    int stores = 0;
    // A form of one text field whose store refuses while `refuse` is set.
    int run(std::initializer_list<K> k, bool refuse = false) {
        keys(k);
        Form f;
        // test end is the trace name that NothingTypedLeavesAtOnce looks for after the form has
        // ended.
        EXPECT_EQ(form_open(f, 5, 5, 20, 70, "Тест", nullptr, "test end"), 0);
        g4_add_string(1, 1, &text);
        g4_set_width(10, 10);
        FormHandlers h;
        h.store = [this, refuse] {
            if (refuse) return error_box({"Нельзя"});
            ++stores;
            return 0;
        };
        return form_run(f, h);
    }
    static int questions() {
        int n = 0;
        // The question is compared in UTF-8 because the screen dumps are UTF-8.
        std::string q = cp866_to_utf8("Выход по Esc приведет к потере изменений.");
        bool before = false;
        for (auto &s : script.screens) {
            bool now = s.find(q) != std::string::npos;
            // The question stays on several screens in a row while its box is open, so only a
            // change from absent to shown counts as one question.
            if (now && !before) n++;
            before = now;
        }
        return n;
    }
};

TEST_F(LeaveQuestion, NothingTypedLeavesAtOnce) {
    EXPECT_EQ(run({K4_ESC}), K4_ESC);
    EXPECT_EQ(questions(), 0);
    EXPECT_TRUE(traced("test end"));
    // w4_top returns -1 when no window remains open.
    EXPECT_EQ(w4_top(), -1) << "the form window is closed";
}

TEST_F(LeaveQuestion, AnEditAsksEnterStaysEscLeaves) {
    // Other keys in the box do nothing; Enter goes back to the form; Esc leaves.
    EXPECT_EQ(run({K4_END, "d", K4_ESC, 'x', K4_F10, K4_ENTER, K4_ESC, K4_ESC}), K4_ESC);
    // The first Esc asks; x and F10 do nothing in the box and Enter returns to the form; the
    // second Esc asks again and the last one leaves, so nothing is stored.
    EXPECT_EQ(questions(), 2);
    EXPECT_EQ(stores, 0);
    EXPECT_TRUE(seen("Enter - продолжить редактирование,"));
    EXPECT_TRUE(seen("Esc - завершить, не сохраняя изменения."));
    EXPECT_TRUE(seen(" Внимание! "));
}

TEST_F(LeaveQuestion, AnEditUndoneByHandStillAsks) {
    // Typing d and erasing it restores the original text, yet Esc still asks.
    EXPECT_EQ(run({K4_END, "d", K4_BACKSPACE, K4_ESC, K4_ESC}), K4_ESC);
    EXPECT_EQ(questions(), 1);
}

TEST_F(LeaveQuestion, EditsBeforeARefusedStoreStillCount) {
    // An edit, F10 refused by its box, then Esc with nothing typed since: the edit is not lost
    // without the question.
    EXPECT_EQ(run({K4_END, "d", K4_F10, K4_ENTER, K4_ESC, K4_ESC}, true), K4_ESC);
    // Enter closes the Нельзя box; the following Esc must still ask, since the edit was never
    // stored.
    EXPECT_TRUE(seen("Нельзя"));
    EXPECT_EQ(questions(), 1);
}

TEST_F(LeaveQuestion, EditsBeforeAnIgnoredKeyStillCount) {
    // Keys the form does not act on must not make it forget an earlier edit.
    for (int ignored : {K4_PGUP, K4_F3, K4_CTRL('W')}) {
        stores = 0;
        text = "abc";
        EXPECT_EQ(run({K4_END, "d", ignored, K4_ESC, K4_ESC}), K4_ESC) << ignored;
        EXPECT_EQ(questions(), 1) << ignored;
    }
}

TEST_F(LeaveQuestion, F10Stores) {
    EXPECT_EQ(run({K4_END, "d", K4_F10}), K4_F10);
    EXPECT_EQ(stores, 1);
    // The field is 10 wide and blank-filled, so only the first four characters are compared.
    EXPECT_EQ(text.substr(0, 4), "abcd");
}

// ---- Individual notifications --------------------------------------------------------------

class OwnMessages : public EditorTest {
protected:
    // Pool references of up to four texts; 0 means no text.
    uint8_t refs[4] = {};
    int run(std::initializer_list<K> k, int n = 4) {
        keys(k);
        // n texts are edited, labelled from the given table.
        return edit_own_msgs(refs, n, loop_msg_labels);
    }
};

TEST_F(OwnMessages, F10StoresTrimmedTexts) {
    // Enter moves to the next text, so text 2 stays empty and keeps reference 0, and the trailing
    // blanks of text 1 are trimmed.
    EXPECT_EQ(run({"Тревога  ", K4_ENTER, K4_ENTER, "Взят", K4_F10}), K4_F10);
    EXPECT_NE(refs[0], 0);
    EXPECT_EQ(refs[1], 0);
    EXPECT_NE(refs[2], 0);
    EXPECT_EQ(refs[3], 0);
    EXPECT_EQ(pool(refs[0]), "Тревога");
    EXPECT_EQ(pool(refs[2]), "Взят");
    // Storing marks the configuration changed: config_state rises from the 1 set in SetUp.
    EXPECT_GE(config_state, 2);
    EXPECT_TRUE(seen(" Индивидуальные извещения "));
    EXPECT_TRUE(seen("Извещение о тревоге в шлейфе")) << "the help line of text 1";
    // Changing a text releases the old one; deleting frees every reference.
    int before = string_pool.count();
    // Ctrl-Y clears text 1 before Пожар is typed.
    EXPECT_EQ(run({K4_CTRL('Y'), "Пожар", K4_F10}), K4_F10);
    EXPECT_EQ(pool(refs[0]), "Пожар");
    // An unchanged count shows that the old text's slot was freed and reused for the new one.
    EXPECT_EQ(string_pool.count(), before) << "the released slot is taken again";
    free_own_msgs(refs, 4);
    EXPECT_EQ(refs[0], 0);
    EXPECT_EQ(refs[2], 0);
    EXPECT_EQ(string_pool.get0(0), nullptr);
}

TEST_F(OwnMessages, F5CopiesF6TakesIntoEmptyTextsOnly) {
    // F5 ends the editor with F5 and copies the non-empty texts, two here, into own_msg_clip.
    EXPECT_EQ(run({"Один", K4_ENTER, "Два", K4_F5}), K4_F5);
    EXPECT_EQ(own_msg_clip.count, 2);
    // While the clipboard holds texts, an S with attribute 0x74 stands in column 78 of the top
    // row.
    EXPECT_EQ(memterm_text(0, 78, 1), "S");
    EXPECT_EQ(memterm_attr(0, 78), 0x74);
    // Another object with text 1 of its own: F6 gives it text 2 only.
    uint8_t mine = refs[0];
    // Text 1 gets a reference of its own while text 2 is left empty.
    refs[0] = pool_add("Свой");
    refs[1] = 0;
    // F6 fills only empty texts from the clipboard: text 1 keeps Свой and text 2 takes Два.
    EXPECT_EQ(run({K4_F6, K4_F10}), K4_F10);
    EXPECT_EQ(pool(refs[0]), "Свой");
    EXPECT_EQ(pool(refs[1]), "Два");
    EXPECT_NE(mine, 0);
}

TEST_F(OwnMessages, F5WithEmptyTextsEmptiesTheClipboard) {
    own_msg_clip.count = 1;
    own_msg_clip.texts[0] = "x";
    // F5 with only empty texts drops the old clipboard content and blanks the S marker.
    EXPECT_EQ(run({K4_F5}), K4_F5);
    EXPECT_EQ(own_msg_clip.count, 0);
    EXPECT_EQ(memterm_text(0, 78, 1), " ");
    // F6 now does nothing: the window stays until F10.
    EXPECT_EQ(run({K4_F6, K4_F10}), K4_F10);
    EXPECT_EQ(refs[0], 0);
}

TEST_F(OwnMessages, EscAsksAfterAnEditAndStoresNothing) {
    // With n = 2, Esc after typing asks the question, and the second Esc leaves with refs
    // untouched.
    EXPECT_EQ(run({"abc", K4_ESC, K4_ESC}, 2), K4_ESC);
    EXPECT_TRUE(seen("Выход по Esc приведет к потере изменений."));
    EXPECT_EQ(refs[0], 0);
    // loop_msg_labels is passed, so the tamper label must never appear.
    EXPECT_TRUE(seen("Извещение включения") == false) << "loop labels given";
}

TEST_F(OwnMessages, TwoTextsOfATamper) {
    keys({"Вскрыт", K4_ENTER, "Закрыт", K4_F10});
    // tamper_msg_labels labels the two texts as a tamper's.
    EXPECT_EQ(edit_own_msgs(refs, 2, tamper_msg_labels), K4_F10);
    EXPECT_EQ(pool(refs[0]), "Вскрыт");
    EXPECT_EQ(pool(refs[1]), "Закрыт");
    EXPECT_TRUE(seen("Извещение выключения (отмены сработки) тампера"));
}

TEST_F(OwnMessages, AFullPoolSaysSoOnceAndStoresTheRest) {
    // Fills every pool slot, so no new text can get a reference.
    for (int i = 0; i < STRING_POOL_MAX; i++)
        string_pool.add("t" + std::to_string(i));
    // The extra Enter closes the full-pool box; F10 still ends the editor and both references stay
    // 0.
    EXPECT_EQ(run({"Один", K4_ENTER, "Два", K4_F10, K4_ENTER}), K4_F10);
    EXPECT_TRUE(seen("Слишком много текстов в конфигурации"));
    EXPECT_EQ(refs[0], 0);
    EXPECT_EQ(refs[1], 0);
    EXPECT_EQ(string_pool.count(), STRING_POOL_MAX);
    // With room again the texts go in.
    string_pool.free1(7);
    EXPECT_EQ(run({"Один", K4_F10}), K4_F10);
    EXPECT_EQ(refs[0], 7);
}

// ---- Descriptor-based menus ----------------------------------------------------------------

std::vector<std::pair<std::string, int>> items_of(int menu) {
    std::vector<std::pair<std::string, int>> out;
    W4Window *w = w4_window(menu);
    // Walks the item chain from first_item through n4_item_next until a negative index; a missing
    // window gives an empty list.
    for (int it = w ? w->first_item : -1; it >= 0; it = n4_item_next(it))
        out.push_back({n4_item_get_text(it), n4_item_value(it)});
    return out;
}

TEST_F(EditorTest, DescriptorMenus) {
    CSArray table;
    // 40 entries, with index 3 left without text.
    for (int i = 0; i < 40; i++)
        if (i != 3) table.set(i, "Тип " + std::to_string(i));
    // descBasedMenu1 labels each item with its index and text; 39 entries have text, but the menu
    // stops at 32 items.
    int all = descBasedMenu1(table);
    ASSERT_GE(all, 0);
    auto items = items_of(all);
    ASSERT_EQ(items.size(), 32u) << "at most 32 items";
    EXPECT_EQ(items[0].first, "0 - Тип 0");
    EXPECT_EQ(items[3].first, "4 - Тип 4") << "an entry without text is left out";
    w4_close(all);

    const int excluded[] = {0, 1, 2};
    // With 0, 1 and 2 excluded and 3 without text, the first item is index 4.
    int pick = descBasedMenu(table, 3, excluded);
    items = items_of(pick);
    EXPECT_EQ(items[0].first, "4 - Тип 4");
    w4_close(pick);

    // Without a count or list the items show the text alone.
    int direct = descBasedMenu(table, -1, nullptr);
    items = items_of(direct);
    EXPECT_EQ(items[1].first, "Тип 1");
    EXPECT_EQ(items[1].second, 1) << "the value is the index";
    w4_close(direct);

    const int included[] = {5, 39, 3};
    // descBasedMenu2 takes only the listed indices, in list order, and drops 3 because it has no
    // text.
    int some = descBasedMenu2(table, 3, included);
    items = items_of(some);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], std::make_pair(std::string("Тип 5"), 5));
    EXPECT_EQ(items[1], std::make_pair(std::string("Тип 39"), 39));
    w4_close(some);
    EXPECT_TRUE(traced("descBasedMenu2 end"));

    const int none[] = {3};
    trace_clear();
    // When no listed entry has text, no menu is made: -1 is returned and the trace ends with end
    // 0.
    EXPECT_EQ(descBasedMenu2(table, 1, none), -1);
    EXPECT_TRUE(traced("descBasedMenu2 end 0"));
    EXPECT_EQ(descBasedMenu1(CSArray()), -1);
}

// ---- Guard, expert switch, the settings menu ------------------------------------------------

TEST_F(EditorTest, GuardWithoutAConfiguration) {
    // config_state 0 stands for no loaded configuration.
    config_state = 0;
    EXPECT_FALSE(editor_guard());
    ASSERT_FALSE(log_history().empty());
    EXPECT_NE(log_history().back().text.find(MSG_NO_CONFIG), std::string::npos);
    EXPECT_EQ(log_history().back().attr, 0x74);
    log_history_clear();
    // do_attachments checks the guard first and returns 0 at once, only logging the message.
    EXPECT_EQ(do_attachments(0), 0);
    EXPECT_TRUE(logged(MSG_NO_CONFIG));
    // No screen was kept, so no key was read.
    EXPECT_TRUE(script.screens.empty()) << "nothing opened, no key read";
    config_state = 1;
    EXPECT_TRUE(editor_guard());
}

TEST_F(EditorTest, ExpertSwitch) {
    int menu = w4_create(-1, -1, -1, -1);
    int sw = n4_add_item("Эксперт");
    int a = n4_add_item("Терминал");
    int b = n4_add_item("Другое");
    n4calc(menu, 2, 2);
    expert_set_switch(sw, menu);
    // The first entry is a real item; the loop adds -1 entries until EXPERT_ITEMS_MAX are
    // registered, so b is refused.
    ASSERT_EQ(expert_register(a, menu), 0);
    for (int i = 1; i < EXPERT_ITEMS_MAX; i++)
        ASSERT_EQ(expert_register(-1, menu), 0);
    EXPECT_EQ(expert_register(b, menu), -1) << "at most 15";
    // At level 0 expert_apply makes registered items skipped, read back with n4_skip(…, -1), while
    // unregistered b stays selectable.
    expert_apply();
    EXPECT_EQ(n4_skip(a, -1), 1);
    EXPECT_EQ(n4_skip(b, -1), 0);
    // Toggling from 0 returns 0, sets level 1 and makes a selectable again.
    EXPECT_EQ(expert_toggle(0), 0);
    EXPECT_EQ(expert_level, 1);
    EXPECT_EQ(n4_skip(a, -1), 0);
    expert_level = 2;
    expert_toggle(0);
    EXPECT_EQ(expert_level, 0) << "any level above 0 switches off";
    EXPECT_EQ(n4_skip(a, -1), 1);
    // Registrations are forgotten before the menu window they point into is closed.
    expert_forget();
    w4_close(menu);
}

TEST(SettingsItems, OrderAndActions) {
    // true asks for the list with X10 types present.
    auto items = settings_items(true);
    std::vector<std::string> texts;
    for (auto &i : items)
        texts.push_back(i.text);
    const std::vector<std::string> want = {"Общие настройки",
                                           "Шлейфы...",
                                           "Клавиатуры...",
                                           "Модули X10...",
                                           "Тамперная группа...",
                                           "Реле, выходы OK, сигнал...",
                                           "Датчик температуры",
                                           "Ключи и коды",
                                           "Настройки связи...",
                                           "Получатели...",
                                           "Эксперт"};
    EXPECT_EQ(texts, want);
    // Actions are compared as function pointers, so each item must call exactly the listed
    // function.
    EXPECT_EQ(items[0].action, do_common_cfg);
    EXPECT_EQ(items[1].action, do_attachments);
    EXPECT_EQ(items[3].action, x10_module_list);
    EXPECT_EQ(items[4].action, do_drypins);
    EXPECT_EQ(items[5].action, do_relays);
    EXPECT_EQ(items[6].action, do_ds1820);
    EXPECT_EQ(items.back().action, expert_toggle);
    // The last item, Эксперт, has no hotkey.
    EXPECT_FALSE(items.back().hotkey);
    // Item 9 (Получатели) carries its own help line.
    EXPECT_STREQ(items[9].help, "Выполняйте после настройки связи!");
    // Without X10 types exactly one item is missing, the X10 one.
    EXPECT_EQ(settings_items(false).size(), items.size() - 1) << "no X10 item without X10 types";
}

} // namespace
