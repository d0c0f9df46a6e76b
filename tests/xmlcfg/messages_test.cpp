// Damaged and invalid configuration files: the exact messages, the line prefix of -X, the
// limits of fixed records, and the saves that must fail without harm.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "model/config.h"
#include "model/descriptors.h"
#include "base/options.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg_fixture.h"

namespace {

// Smallest valid loops section: loop 1, type 0, partition 1. It is appended to bodies that have no
// loops section, so the tested fault is not joined by the "no loops" error that an empty loop list
// gives.
const char *loop1 = "<loops><loop id=\"1\" type=\"0\" partition=\"1\"/></loops>";

// One damaged input and the exact error line it must leave in the list file. The same body may
// appear more than once, with a different expected line each time, when one fault writes several
// lines.
struct Case {
    // UTF-8 text of the elements to read. It is passed through U before reading.
    const char8_t *body;
    const char *message; // CP866, as written into the error list file
};

// Each body must make the read return 1 and log its message. Each case is read on its own, so
// their order does not matter. The two own-msg entries share one body: a bad own-message number
// logs both its own line and the loop's summary line. "<loops/>" is the one case with a loops
// section but no loop, so loop1 is not added and the no-loops message is logged.
const Case cases[] = {
    {u8"<loops><loop id=\"3\" type=\"1\" partition=\"11\"/></loops>",
     "loop: Неверный раздел 11 шлейфа 3"},
    {u8"<loops><loop type=\"1\" partition=\"1\"/></loops>", "loop: Отсутствует номер шлейфа"},
    {u8"<loops><loop id=\"7\" type=\"1\" partition=\"1\"/></loops>",
     "loop: Неверный номер шлейфа 7"},
    {u8"<loops><loop id=\"1\" type=\"1\" partition=\"1\"/><loop id=\"1\" type=\"2\" "
     u8"partition=\"1\"/></loops>",
     "loop: Повторно описан шлейф 1"},
    {u8"<loops><loop id=\"1\" type=\"16\" partition=\"1\"/></loops>",
     "loop: Неверный тип 16 шлейфа 1"},
    {u8"<loops><loop id=\"2\" type=\"11\" partition=\"1\" num-fire-sensors=\"1\"/></loops>",
     "loop: Расширитель с радиодатчиками не может быть на 2"},
    {u8"<loops><loop id=\"1\" type=\"0\" partition=\"1\"><own-msg "
     u8"id=\"9\">x</own-msg></loop></loops>",
     "own-msg: Номер собств.извещения 9 ошибочен"},
    {u8"<loops><loop id=\"1\" type=\"0\" partition=\"1\"><own-msg "
     u8"id=\"9\">x</own-msg></loop></loops>",
     "loop: Есть ошибки собств.извещений шлейфа 1"},
    {u8"<loops><group id=\"7\"><loop id=\"71\" type=\"0\" partition=\"1\"/></group></loops>",
     "group: Неверный номер расширителя 7"},
    {u8"<loops/>", "Нет ни одного шлейфа!"},
    {u8"<keys><key id=\"1\" code=\"123\" keytype=\"0\"/></keys>",
     "Ключ 1 должен содержать не менее 4 цифр"},
    {u8"<keys><key id=\"1\" code=\"12345\"/><key id=\"2\" code=\"12345\"/></keys>",
     "Повторно описан ключ с кодом 00012345 (позиция 1)"},
    {u8"<keys><key id=\"32\" code=\"12345\"/></keys>",
     "Недопустимый номер ключа 32 (разрешены 1...31)"},
    {u8"<keys><key id=\"3\" code=\"12345\" keytype=\"5\"/></keys>",
     "Ключ 3 - недопустимые права 05. Блокирован"},
    {u8"<sound><job-alarm>+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+"
     u8"1-1+1-1+</job-alarm></sound>",
     "Звук. Ошибка программы "
     "+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+1-1+"},
    {u8"<relays><relay id=\"1\" type=\"13\"/></relays>", "relay: Неверный тип 13 реле 1"},
    {u8"<relays><relay id=\"1\" type=\"1\"/><relay id=\"2\" type=\"1\"/></relays>",
     "relay: Повторно описано реле \"Контроль наряда\" 2"},
    {u8"<openc><relay id=\"7\" type=\"6\"/></openc>", "openc: Неверный номер выхода 7"},
    {u8"<relays><relay id=\"1\" type=\"6\"><job-on>(+2</job-on></relay></relays>",
     "Реле 1 ошибка программы (+2"},
    {u8"<dpins><dpin id=\"5\" type=\"0\"/></dpins>", "dpin: Неверный номер тампера 5"},
    {u8"<dpins><dpin id=\"1\" type=\"12\"/></dpins>", "dpin: Неверный тип 12 тампера 1"},
    {u8"<x10devs><x10dev type=\"1\"><addr>A1</addr></x10dev><x10dev "
     u8"type=\"1\"><addr>A1</addr></x10dev></x10devs>",
     "x10: Адрес A 1 уже используется"},
    {u8"<x10devs><x10dev type=\"1\"><addr>Q1</addr></x10dev></x10devs>",
     "x10: Неверный адрес модуля Q 1"},
    {u8"<x10devs><x10dev type=\"9\"><addr>A1</addr></x10dev></x10devs>",
     "x10: Неверный тип 9 модуля 0"},
    {u8"<ethernet><ip>10.0.0.1</ip><mask>255.255.255.0</mask></ethernet>",
     "Ошибки в IP/mask/gate ethernet-модуля"},
    {u8"<gprs><dns1>1.2.3</dns1></gprs>", "Ошибка GPRS dns1-адреса 1.2.3"},
    {u8"<gprs><apn id=\"c\" name=\"x\"/></gprs>", "Не указана или неверная SIM карта c"},
    {u8"<ussd-req><req str=\"*100#\"/></ussd-req>", "ussd-req: Отсутствует id"},
    {u8"<ussd-req><req id=\"1\"/></ussd-req>", "ussd-req: Отсутствует строка запроса SIM-B"},
    {u8"<keyboard addr=\"10\"/>", "Адрес 10 для клавиатуры недопустим"},
    {u8"<sregs type=\"x\"/>", "sregs: Неверный канал x"},
    {u8"<sregs type=\"gsm\"><sreg id=\"28\" value=\"1\"/></sregs>",
     "sreg: Неверный номер S-регистра 28"},
    {u8"<pin-code pin1=\"99999\"/>", "Неверный PIN-код 99999 SIM-A"},
    {u8"<max-tap-time>300</max-tap-time>", "Неверная запись предельного времени связи/прослушки"},
    {u8"<system-partition>100</system-partition>", "Неверный раздел системных извещений 100"},
    {u8"<ecfg-server><port>2000</port></ecfg-server>", "Нет IP сервера конфигуратора"},
    {u8"<ecfg-server><ip>a..b</ip></ecfg-server>", "Ошибка IP адреса a..b"},
    {u8"<regenerate-mode><rmode>QQQQQQQQQQQQQQQQQQQQQ</rmode></regenerate-mode>",
     "rmode: Ошибочный специальный телефон QQQQQQQQQQQQQQQQQQQQQ (не более 19 символов)"},
    {u8"<regenerate-mode><rmode>A B</rmode></regenerate-mode>",
     "rmode: Ошибочный специальный телефон A B (не более 19 символов)"},
    {u8"<recpt id=\"6\"/>", "Нет номера получателя или он неверен (6)"},
    {u8"<recpt id=\"1\"/><recpt id=\"1\"/>", "Получатель уже есть (1)"},
    {u8"<recpt id=\"1\"><group use=\"nosuch\"/></recpt>",
     "msg не найден шаблон извещений <nosuch>"},
    {u8"<recpt id=\"1\"><group>0xZZ</group></recpt>", "Ошибка в записи маски 0xZZ"},
    {u8"<recpt id=\"1\"><x10msg>40</x10msg></recpt>", "Ошибочный номер извещения X10 40"},
    {u8"<recpt id=\"1\"><log-channel id=\"1\" proto=\"15\"/></recpt>",
     "Неверный номер протокола F направления доставки 1"},
    {u8"<recpt id=\"1\"><log-channel id=\"1\" proto=\"1\"/></recpt>",
     "Получатель 1 Направление доставки 1 не указаны телефоны"},
    {u8"<recpt id=\"1\"><log-channel id=\"1\" proto=\"3\" altchan=\"1\"/></recpt>",
     "Неверное альтернативное 1 у направления доставки 1"},
    {u8"<recpt id=\"1\"><log-channel id=\"1\" "
     u8"proto=\"3\"><test-period>1:75</test-period></log-channel></recpt>",
     "Ошибка периода отправки тестовых в направлении 1"},
    {u8"<recpt id=\"1\"><log-channel id=\"1\" proto=\"3\"/></recpt><recpt id=\"2\"><log-channel "
     u8"id=\"1\" proto=\"3\"/></recpt>",
     "Направление 1 уже приписано получателю 1)"},
    // Expander groups and loops.
    {u8"<loops><group><loop id=\"11\" type=\"0\" partition=\"1\"/></group></loops>",
     "group: Отсутствует номер расширителя"},
    {u8"<loops><group id=\"2\"><loop id=\"21\" type=\"0\" partition=\"1\"/></group><group "
     u8"id=\"2\"><loop id=\"22\" type=\"0\" partition=\"1\"/></group></loops>",
     "group: Расширитель 2 уже есть"},
    {u8"<loops><group id=\"2\"><loop id=\"21\" type=\"0\" partition=\"1\"/></group><loop id=\"2\" "
     u8"type=\"0\" partition=\"1\"/></loops>",
     "Место шлейфа 2 занято расширителем"},
    {u8"<loops><group id=\"2\"><loop id=\"31\" type=\"0\" partition=\"1\"/></group></loops>",
     "loop: Номер шлейфа 31 не соответствует расширителю 2"},
    {u8"<loops><group id=\"6\"><loop id=\"62\" type=\"0\" partition=\"1\"/></group></loops>",
     "loop: в позиции 6 нельзя использовать шлейф 62 (нет расширителя)"},
    {u8"<loops><group id=\"2\" onbus=\"Y\"><loop id=\"20\" type=\"8\" partition=\"1\"/></group>"
     u8"</loops>",
     "loop: недопустимый тип шлейфа на шинном проводном 8"},
    {u8"<loops><loop id=\"1\" partition=\"1\"/></loops>", "loop: Отсутствует тип шлейфа 1"},
    {u8"<loops><loop id=\"1\" type=\"1\"/></loops>", "loop: Отсутствует раздел шлейфа 1"},
    {u8"<loops><loop id=\"6\" type=\"8\" partition=\"1\"/></loops>",
     "loop: Контроль цепи оповещения не может быть на 6"},
    {u8"<loops><loop id=\"1\" type=\"9\" partition=\"1\"/></loops>",
     "loop: Не указано число извещателей Aurelio. Шлейф 1"},
    {u8"<loops><loop id=\"1\" type=\"9\" partition=\"1\" num-fire-sensors=\"100\"/></loops>",
     "loop: Неверное число извещателей Aurelio 100. Шлейф 1"},
    {u8"<loops><loop id=\"1\" type=\"11\" partition=\"1\"/></loops>",
     "loop: Не указано число зон РР. Шлейф 1"},
    {u8"<loops><loop id=\"1\" type=\"14\" partition=\"1\" num-fire-sensors=\"60\" "
     u8"num-guard-sensors=\"10\"/></loops>",
     "loop: Неверное число зон РР 70. Шлейф 1"},
    {u8"<loops><loop id=\"1\" type=\"11\" partition=\"1\" num-guard-sensors=\"5\"><panic-zone "
     u8"id=\"55\"/></loop></loops>",
     "loop: Неверная зона 55 трев.кнопки РР 1"},
    {u8"<loops><loop id=\"1\" type=\"11\" partition=\"1\" num-guard-sensors=\"5\"><delay-for-out>"
     u8"10</delay-for-out><pe-zone e1=\"10\"/></loop></loops>",
     "loop: Неверная входная зона1 РР 10. Шлейф 1"},
    {u8"<loops><loop id=\"1\" type=\"11\" partition=\"1\" num-guard-sensors=\"5\"><delay-for-out>"
     u8"10</delay-for-out><pe-zone e1=\"50\" p1=\"50\"/></loop></loops>",
     "loop: Неверная проходная зона1 РР 50. Шлейф 1"},
    {u8"<loops><loop id=\"1\" type=\"0\" partition=\"1\"><own-msg>x</own-msg></loop></loops>",
     "own-msg: Нет номера собств.извещения"},
    {u8"<loops><loop id=\"1\" type=\"0\" partition=\"1\"><own-msg id=\"1\"/></loop></loops>",
     "own-msg: Нет текста собств.извещения 1"},
    // Keys, the temperature sensor, tampers, X10 modules, outputs.
    {u8"<keys><key code=\"12345\"/></keys>", "Нет атрибута id ключа"},
    {u8"<keys><key id=\"1\" code=\"XYZ\"/></keys>", "Нет или ошибочен атрибут code ключа 1"},
    {u8"<ds1820 lowflag=\"2\" t1=\"25:00\"/>", "Ошибка времени передачи СМС термодатчика"},
    {u8"<dpins><dpin type=\"0\"/></dpins>", "dpin: Отсутствует номер тампера"},
    {u8"<dpins><dpin id=\"1\"/></dpins>", "dpin: Отсутствует тип тампера 1"},
    {u8"<x10devs><x10dev><addr>A1</addr></x10dev></x10devs>", "x10: Отсутствует тип модуля 0"},
    {u8"<x10devs><x10dev type=\"1\"/></x10devs>", "x10: Отсутствует адрес модуля с типом 1"},
    {u8"<relays><relay type=\"6\"/></relays>", "relay: Отсутствует номер реле"},
    {u8"<relays><relay id=\"1\"/></relays>", "relay: Отсутствует тип реле 1"},
    {u8"<openc><relay id=\"1\" type=\"13\"/></openc>", "openc: Неверный тип 13 выход 1"},
    {u8"<openc><relay id=\"1\"/></openc>", "openc: Отсутствует тип выхода 1"},
    {u8"<openc><relay type=\"6\"/></openc>", "openc: Отсутствует номер выхода"},
    {u8"<relays><relay id=\"4\" type=\"6\"/></relays>", "relay: Неверный номер реле 4"},
    {u8"<openc><relay id=\"2\" type=\"6\"><job-off>(+2</job-off></relay></openc>",
     "ОК 2 ошибка программы (+2"},
    // General settings, networks, recipients.
    {u8"<gprs><apn id=\"a\"/></gprs>", "Нет APN-имени"},
    {u8"<ethernet><dns1>300.1.1.1</dns1></ethernet>", "Ошибка dns1"},
    {u8"<ethernet><dns1>8.8.8.8</dns1><dns2>0.1.1.1</dns2></ethernet>", "Ошибка dns2"},
    {u8"<ussd-req><req id=\"2\" str=\"*100#\"/></ussd-req>", "ussd-req: Неверный id 2"},
    {u8"<sregs type=\"phone\"><sreg value=\"1\"/></sregs>", "sreg: Отсутствует номер S-регистра"},
    {u8"<pin-code pin2=\"x\"/>", "Неверный PIN-код x SIM-B"},
    {u8"<recpt id=\"1\" lfirst=\"10\"/>", "У получателя 1 неверное направление доставки 10"},
    {u8"<recpt id=\"1\"><log-channel id=\"10\" proto=\"3\"/></recpt>",
     "Получатель 1. Ошибка номера направления 10"},
    {u8"<recpt id=\"1\"><log-channel id=\"1\" proto=\"7\" smscode=\"4\"><phone>1</phone>"
     u8"</log-channel></recpt>",
     "Неверная кодировка SMS 4 у направления доставки 1"},
    {u8"<recpt id=\"1\"><group>40</group></recpt>", "Ошибочный номер группы 40"},
    {u8"<recpt id=\"1\"><nogroup use=\"zz\"/></recpt>", "nomsg не найден шаблон извещений <zz>"},
    {u8"<recpt id=\"1\"><x10msg>0xZZ</x10msg></recpt>", "Ошибка в записи маски X10 0xZZ"},
    {u8"<recpt id=\"1\" lfirst=\"1\"><log-channel id=\"1\" proto=\"3\" altchan=\"2\"/><log-channel "
     u8"id=\"2\" proto=\"3\"/>"
     u8"<log-channel id=\"3\" proto=\"3\"/></recpt>",
     "У получателя 1 разрушен список резерва"},
};

} // namespace

// Every entry of the table is read separately, and its expected line is looked for among all
// logged lines, not only the first.
TEST_F(XmlRead, DamagedItemsGiveTheirMessages) {
    for (const Case &c : cases) {
        // U makes a std::string from the char8_t literal so that it can be searched, extended and
        // handed to read_config.
        std::string body = U(c.body);
        SCOPED_TRACE(body);
        // Only bodies without any "<loops" text get the valid loop. "<loops/>" matches this search
        // too, so it stays without a loop.
        if (body.find("<loops") == std::string::npos) body += loop1;
        // A result of 1 means the file was read but errors were logged; 0 would mean none were.
        EXPECT_EQ(read_config(body), 1);
        auto l = lines();
        // The match must be a whole line, so a message that is only part of a longer line does not
        // count. log_text() prints the full list when the check fails.
        EXPECT_NE(std::find(l.begin(), l.end(), c.message), l.end()) << log_text();
    }
}

// The -X option puts the source line number in front of each message.
TEST_F(XmlRead, LineNumbersInFrontWithOptionX) {
    // With this flag set, messages from the XML reader gain a " Строка N. " prefix with a leading
    // space.
    options.xml_line_numbers = true;
    // The key element sits two line breaks after the loops. The expected number 6 counts lines of
    // the whole document read_config builds, not lines of this body alone. The code "123" has
    // fewer than the four digits a key needs.
    EXPECT_EQ(read_config(std::string(loop1) + "\n\n<keys><key id=\"1\" code=\"123\"/></keys>"), 1);
    auto l = lines();
    EXPECT_NE(std::find(l.begin(), l.end(), " Строка 6. Ключ 1 должен содержать не менее 4 цифр"),
              l.end())
        << log_text();
}

// A loop with an invalid partition is still kept: the read reports an error, yet the loop keeps
// its type and its partition becomes 10.
TEST_F(XmlRead, LoopInWrongPartitionIsKeptInPartition10) {
    EXPECT_EQ(read_config("<loops><loop id=\"3\" type=\"1\" partition=\"11\"/></loops>"), 1);
    EXPECT_EQ(loop_table[3].type, 1);
    EXPECT_EQ(loop_table[3].partition, 10);
}

// Alternate delivery directions form chains through altchan. The reader must break cycles and
// links into another recipient's directions.
TEST_F(XmlRead, DeliveryChainsInCirclesAndAcrossRecipientsAreCut) {
    // 1 -> 2 -> 1: the walk stops at the visited direction and the circle is cut.
    EXPECT_EQ(
        read_config(std::string(loop1) +
                    "<recpt id=\"1\" lfirst=\"1\"><log-channel id=\"1\" proto=\"3\" altchan=\"2\"/>"
                    "<log-channel id=\"2\" proto=\"3\" altchan=\"1\"/></recpt>"),
        1);
    // log_channel is indexed from 0, so index 0 is direction 1. Direction 1 keeps its link to 2,
    // while direction 2's link back to 1 is cleared.
    EXPECT_EQ(log_channel[0].altchan, 2);
    EXPECT_EQ(log_channel[1].altchan, 0);
    // Recipient 1's chain leads into recipient 2's direction: cut there.
    EXPECT_EQ(read_config(std::string(loop1) +
                          "<recpt id=\"2\"><log-channel id=\"3\" proto=\"3\"/></recpt>"
                          "<recpt id=\"1\" lfirst=\"1\"><log-channel id=\"1\" proto=\"3\" "
                          "altchan=\"3\"/></recpt>"),
              1);
    // Recipient 2 is described first and owns direction 3. Recipient 1's direction 1 points at it,
    // so that link is set to 0, and direction 3 stays with recipient 2.
    EXPECT_EQ(log_channel[0].altchan, 0);
    EXPECT_EQ(log_channel[2].recipient, 2);
    // Saving such a model does not loop either: a circle made in memory is written once.
    log_channel[2].recipient = 1; // 1 -> 3 -> 1
    log_channel[0].altchan = 3;
    log_channel[2].altchan = 1;
    std::string text;
    // CreateCFG_text writes the current model into a string instead of a file.
    ASSERT_EQ(CreateCFG_text(text, 0), 0);
    size_t n = 0;
    // Each search starts one byte past the previous match, so every "<log-channel" occurrence is
    // counted exactly once.
    for (size_t p = text.find("<log-channel"); p != std::string::npos;
         p = text.find("<log-channel", p + 1))
        n++;
    // Two elements means directions 1 and 3 were each written once, although following altchan
    // links would go round the cycle forever.
    EXPECT_EQ(n, 2u);
}

TEST_F(XmlRead, DeviceNumbers) {
    // The second argument gives the root element's attributes. A letter in "0A1F" makes the number
    // hexadecimal: 0x0A1F = 10*256 + 1*16 + 15 = 2591, and FC_HEX_ID records the form.
    EXPECT_EQ(read_config(loop1, "id=\"0A1F\" type=\"K480\""), 0);
    EXPECT_EQ(general_settings.id, 2591);
    EXPECT_TRUE(general_settings.flags_c & FC_HEX_ID);
    // "10000" is refused: the read returns 1, id is set to 0, and the message quotes the value in
    // angle brackets.
    EXPECT_EQ(read_config(loop1, "id=\"10000\" type=\"K480\""), 1);
    EXPECT_EQ(general_settings.id, 0);
    auto l = lines();
    EXPECT_NE(std::find(l.begin(), l.end(), "Ошибка в номере устройства: <10000>"), l.end());
    // Accepted forms. Leading zeros keep "000012" decimal 12. The lowercase letter makes "0001a"
    // hex 0x1A = 26. The 0x prefix makes "0x1234" hex. "FFFF" = 65535 is accepted as well.
    struct {
        const char *id;
        int value;
        bool hex;
    } forms[] = {{"000012", 12, false},
                 {"0001a", 0x1A, true},
                 {"0x1234", 0x1234, true},
                 {"FFFF", 0xFFFF, true}};
    for (auto &f : forms) {
        SCOPED_TRACE(f.id);
        EXPECT_EQ(read_config(loop1, std::string("id=\"") + f.id + "\" type=\"K480\""), 0);
        EXPECT_EQ(general_settings.id, f.value);
        EXPECT_EQ((general_settings.flags_c & FC_HEX_ID) != 0, f.hex);
    }
    // "1FFFF" is 0x1FFFF, above the accepted 0xFFFF, so it is refused.
    EXPECT_EQ(read_config(loop1, "id=\"1FFFF\" type=\"K480\""), 1);
    // A hexadecimal number made of decimal digits reads back as the same number.
    EXPECT_EQ(read_config(loop1), 0);
    // 0x1234 has only decimal digits. Written without a marker it would read back as decimal 1234,
    // so the writer must keep the hex form.
    general_settings.id = 0x1234;
    general_settings.flags_c |= FC_HEX_ID;
    std::string text;
    ASSERT_EQ(CreateCFG_text(text, 0), 0);
    // The "0x" prefix in the saved text is what carries the hex flag through a save and load.
    EXPECT_NE(text.find("id=\"0x1234\""), std::string::npos);
    // OnXML parses the buffer and clearVars empties the model, so xml2cfg can only take the id
    // from the saved text.
    ASSERT_EQ(OnXML(text.data(), text.size()), 0);
    clearVars();
    // Argument 1 is the form used here for a configuration file; the standard settings tests below
    // call xml2cfg(0).
    EXPECT_EQ(xml2cfg(1), 0) << log_text();
    EXPECT_EQ(general_settings.id, 0x1234);
    EXPECT_TRUE(general_settings.flags_c & FC_HEX_ID);
}

// Each value is longer than the fixed field it lands in. The read must cut it to fit and still
// succeed.
TEST_F(XmlRead, NothingOverrunsARecord) {
    std::string long40(40, 'W');
    std::string body = "<loops><loop id=\"1\" type=\"0\" partition=\"1\" devid=\"" + long40 +
                       "\"/></loops>" + "<passw>" + long40 + "</passw><description>" +
                       std::string(300, 'D') + "</description>" +
                       "<phone-numbering-map country-code=\"" + long40 + "\" icity=\"9\"/>" +
                       "<gprs><apn id=\"a\" name=\"" + std::string(60, 'n') + "\"/></gprs>" +
                       "<dpins><dpin id=\"1\" type=\"0\" devid=\"" + long40 + "\"/></dpins>";
    // The root type attribute is 40 characters as well. A result of 0 shows that cutting a value
    // is not logged as an error.
    EXPECT_EQ(read_config(body, "id=\"1\" type=\"" + long40 + "\""), 0) << log_text();
    // strnlen with a bound one past the expected length returns 11, not 12. So devid holds 11
    // characters and is still terminated inside the record.
    EXPECT_EQ(strnlen(loop_table[1].devid, 12), 11u);
    EXPECT_EQ(strnlen(dpin[0].devid, 12), 11u);
    EXPECT_EQ(strnlen(general_settings.type, 15), 14u);
    EXPECT_EQ(strnlen(general_settings.passw, 9), 8u);
    // The country code is cut to 5 characters, below the bound of 7 used in this check.
    EXPECT_EQ(strnlen(general_settings.country_code, 7), 5u);
    // The description, 300 characters long, is kept to 119. The APN name, 60 characters, is kept
    // to 39.
    EXPECT_EQ(config_description.size(), 119u);
    EXPECT_EQ(apn_sets[0].name.size(), 39u);
}

// Texts share one string pool of 255 entries.
TEST_F(XmlRead, MoreThan255TextsAreRefusedWithTheMessage) {
    std::string phones;
    // Numbers from 1000000 up are all different, so every phone needs an entry of its own.
    for (int i = 0; i < 300; i++)
        phones += "<phone>" + std::to_string(1000000 + i) + "</phone>";
    EXPECT_EQ(read_config(std::string(loop1) + "<ctlphones>" + phones + "</ctlphones>"), 1);
    // The pool fills to its limit of 255. The read still returns 1, and both the logged line and
    // the message box report the real total of 300.
    EXPECT_EQ(string_pool.count(), 255);
    auto l = lines();
    EXPECT_NE(std::find(l.begin(), l.end(), "Общее число 300 строк превышает допустимое (255)"),
              l.end());
    // boxes records the message boxes the code showed. The last one must be the warning about too
    // many strings.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().lines[0], "В конфигурации 300 строк, а допустимо");
}

TEST_F(XmlRead, SavedTextIsAlwaysWellFormed) {
    EXPECT_EQ(read_config(loop1), 0);
    // The literal is split because a \x escape takes every hex digit after it: "\x01B" would be
    // one byte, 0x1B, and the B would be lost.
    config_description =
        "A\x01"
        "B\x1F"
        "C\xB0";                                 // control bytes and a box-drawing character
    // Four bytes are copied: the three characters and the terminating zero.
    memcpy(loop_table[1].devid, "\x80\x98Z", 4); // CP1251 bytes CP866 lacks
    // An empty type and a city code of 0 must not stop the save.
    general_settings.type[0] = 0;                // an empty type does not stop the save
    general_settings.icity = 0;                  // nor a country code without a city code
    std::string path = std::string(K480_BINARY_DIR) + "/xml_wellformed.xml";
    ASSERT_EQ(CreateCFG_to(path, 0), 0);
    // xmllint --noout exits with 0 only if the saved file is well-formed XML.
    EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0);
    ASSERT_EQ(loadXML(path.c_str()), 0);
    clearVars();
    xml2cfg(1);
    // The two control bytes come back as '?', so the writer replaced what it cannot write. Only
    // the first five characters are checked.
    EXPECT_EQ(config_description.substr(0, 5), "A?B?C");
    // Each of the two bytes that CP866 lacks becomes one '?', while Z is kept.
    EXPECT_STREQ(loop_table[1].devid, "??Z");
    std::remove(path.c_str());
}

TEST_F(XmlRead, FailedSavesLeaveTheOldFileAndSaySo) {
    EXPECT_EQ(read_config(loop1), 0);
    // A path inside a missing directory makes the save return 1 and show exactly one box.
    EXPECT_EQ(CreateCFG_to("/nonexistent-k480-dir/cfg.xml", 0), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].lines[0], "Не могу создать или открыть на запись файл");
    // The target is a folder: the rename fails, nothing is left behind.
    std::string dir = std::string(K480_BINARY_DIR) + "/xml_save_target";
    // The old file inside the folder is there to show that a failed save onto the folder's path
    // touches nothing in it.
    mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/keep.txt") << "old";
    // The target path names a directory, so the save must fail and return 1.
    EXPECT_EQ(CreateCFG_to(dir, 0), 1);
    std::ifstream keep(dir + "/keep.txt");
    std::string old;
    keep >> old;
    EXPECT_EQ(old, "old");
    std::remove((dir + "/keep.txt").c_str());
    // rmdir succeeds only on an empty directory, so this also shows nothing new was written inside
    // the folder.
    EXPECT_EQ(rmdir(dir.c_str()), 0); // no temporary file was left beside it
    // An empty file name is refused.
    config_file_name.clear();
    EXPECT_EQ(CreateCFG(0, 0), 1);
}

// Root version="3" makes the reader convert old codes and warn in a box that the file is old.
TEST_F(XmlRead, Version3FilesAreConverted) {
    EXPECT_EQ(read_config(std::string(loop1) + "<dpins><dpin id=\"2\" type=\"5\"/></dpins>"
                                               "<relays><relay id=\"1\" type=\"1\"/></relays>",
                          "id=\"1\" type=\"K480\" version=\"3\""),
              0)
        << log_text();
    // Tamper 2 (index 1) of old type 5 becomes type 14 with dpflags 4. parm() is unsigned, hence
    // 199u.
    EXPECT_EQ(dpin[1].type, 14);
    EXPECT_EQ(dpin[1].dpflags, 4);
    EXPECT_EQ(dpin[1].parm(), 199u);
    // Relay type 1 becomes type 2, and the change is logged by name.
    EXPECT_EQ(output_table[0].type, 2);
    auto l = lines();
    EXPECT_NE(std::find(l.begin(), l.end(), "Реле 1 \"Квитанция\" заменено на реле \"Лампа\""),
              l.end());
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].title, " Внимание! ");
    EXPECT_EQ(boxes[0].lines[0], "Вы загружаете файл конфигурации версии 3!");
}

// When a recipient's mask is exactly a union of templates, it is saved as template references;
// otherwise it is saved as one number.
TEST_F(XmlRead, FiltersAreWrittenAsTemplatesWhenTheyCoverThem) {
    EXPECT_EQ(read_config(std::string(loop1) +
                          "<recpt id=\"1\"><group use=\"alarms\"/><group use=\"arming\"/></recpt>"
                          "<recpt id=\"2\"><group use=\"alarms\"/><group>30</group></recpt>"),
              0);
    std::string text;
    ASSERT_EQ(CreateCFG_text(text, 0), 0);
    // Recipient 1's mask is made only of alarms and arming, so two consecutive use= lines are
    // written, in the writer's indentation.
    EXPECT_NE(text.find("<group use=\"alarms\"/>\n        <group use=\"arming\"/>"),
              std::string::npos);
    // Group n is bit n (group 2 gives mask 4 in the tests below). So 0x4000000E is bit 30,
    // 0x40000000, plus 0xE from alarms. Bit 30 comes from no template, so the mask is written as
    // one number.
    EXPECT_NE(text.find("<group>0x4000000E</group>"), std::string::npos);
}

// Faults in a standard settings text that only log notes: the result stays 0 and the usable
// entries are kept.
TEST_F(XmlRead, StandardFileDescriptorFaults) {
    ASSERT_EQ(clearVars(), 0);
    std::string std_text =
        U(u8"<uop id=\"tmpl\" type=\"K480\">"
          u8"<relay-types-desc><code id=\"3\" base-id=\"15\">Реле</code><code "
          u8"id=\"40\">Лишнее</code></relay-types-desc>"
          u8"<dpins-types-desc><code id=\"4\" base-id=\"2\">Тампер</code></dpins-types-desc>"
          u8"<msg-template id=\"a\"><group>1</group></msg-template>"
          u8"<msg-template id=\"a\"><group>2</group></msg-template>"
          u8"</uop>");
    ASSERT_EQ(OnXML(std_text.data(), std_text.size()), 0);
    // xml2cfg(0) reads this text the way a standard settings file is read.
    EXPECT_EQ(xml2cfg(0), 0); // notes only: the file stays usable
    // An unknown relay base type 15 falls back to base type 6. An unknown tamper base type 2 falls
    // back to 0.
    EXPECT_EQ(output_type(3)->base_type, 6);
    EXPECT_EQ(tamper_type(4)->base_type, 0);
    // Relay code id 40 is dropped entirely; the next test gives its note.
    EXPECT_EQ(output_type(40), nullptr);
    ASSERT_NE(template_find("a"), nullptr);
    // The second template "a" replaced the first instead of taking a new slot. Its group 2 gives
    // 1<<2 = 4.
    EXPECT_EQ(template_find("a")->mask, 4u); // the second one replaced the first
    EXPECT_EQ(msg_templates.size(), 1u);
    auto l = lines();
    EXPECT_NE(std::find(l.begin(), l.end(), "Базовый тип реле 15?"), l.end()) << log_text();
    EXPECT_NE(std::find(l.begin(), l.end(), "Базовый тип тампера 2?"), l.end());
}

// Each faulty entry added to the shipped standard settings file gives its note and leaves the
// file usable: a non-zero result would stop every load.
TEST_F(XmlRead, StandardFileNotesKeepItUsable) {
    // Read in binary mode so the shipped bytes are kept exactly. An empty result means the file
    // was not found in the working directory.
    std::string shipped;
    {
        std::ifstream f("k480std4.xml", std::ios::binary);
        shipped.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    ASSERT_FALSE(shipped.empty());
    // table names the descriptor section, entry is the faulty element put into it, note is the
    // expected logged line, and check looks at the resulting types.
    struct Case {
        const char *table;
        std::string entry; // UTF-8
        const char *note;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"relay-types-desc", U(u8"<code id=\"20\" base-id=\"15\">Тест реле</code>"),
         "Базовый тип реле 15?", [] { EXPECT_EQ(output_type(20)->base_type, 6); }},
        {"dpins-types-desc", U(u8"<code id=\"20\" base-id=\"2\">Тест тампера</code>"),
         "Базовый тип тампера 2?", [] { EXPECT_EQ(tamper_type(20)->base_type, 0); }},
        {"dpins-types-desc", U(u8"<code id=\"21\" base-id=\"10\">Тест тампера</code>"),
         "Базовый тип тампера 10?", [] { EXPECT_EQ(tamper_type(21)->base_type, 0); }},
        {"relay-types-desc", U(u8"<code base-id=\"6\">Без номера</code>"),
         "Не указан id или расшифровка relay-types-desc", [] {}},
        {"dpins-types-desc", "<code id=\"22\"/>", "Не указан id или расшифровка dpins-types-desc",
         [] { EXPECT_EQ(tamper_type(22), nullptr); }},
        {"loop-types-desc", "<code id=\"13\"/>", "Не указан id или расшифровка loop-types-desc",
         [] {}},
        {"relay-types-desc", U(u8"<code id=\"40\">Лишний</code>"),
         "Неверный id 40 в relay-types-desc", [] { EXPECT_EQ(output_type(40), nullptr); }},
    };
    // Each case starts from an unchanged copy of the shipped text, so only one fault is present at
    // a time.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        std::string text = shipped;
        // The entry goes right after the section's opening tag, so it becomes the first child. The
        // search needs the tag written exactly as "<name>", with no attributes.
        std::string open = std::string("<") + c.table + ">";
        size_t at = text.find(open);
        ASSERT_NE(at, std::string::npos);
        text.insert(at + open.size(), c.entry);
        // clearVars runs before each parse so that types from the previous case cannot satisfy
        // this one's checks.
        ASSERT_EQ(clearVars(), 0);
        ASSERT_EQ(OnXML(text.data(), text.size()), 0);
        EXPECT_EQ(xml2cfg(0), 0) << log_text();
        auto l = lines();
        EXPECT_NE(std::find(l.begin(), l.end(), c.note), l.end()) << log_text();
        c.check();
        // Relay type 6 and a non-empty template list show that reading went past the faulty entry
        // to the rest of the file.
        EXPECT_NE(output_type(6), nullptr); // the rest of the file was read
        EXPECT_FALSE(msg_templates.empty());
    }
}

// Templates beyond what the table holds are left out with one note; the first ones stay and
// the rest of the file is read (the recipients come after the templates).
TEST_F(XmlRead, TooManyTemplatesKeepTheFirst) {
    // -mt makes templates in the configuration file itself be read.
    options.templates_from_file = true;
    std::string body = std::string(loop1) + "<recpt id=\"1\"><group>1</group></recpt>";
    // Exactly MSG_TEMPLATES_MAX new names are added. With the standard file's templates already
    // loaded, from_std of them cannot fit.
    for (int i = 0; i < MSG_TEMPLATES_MAX; i++)
        body += "<msg-template id=\"t" + std::to_string(i) + "\"><group>1</group></msg-template>";
    ASSERT_EQ(clearVars(), 0); // the templates of the standard settings file come first
    ASSERT_EQ(loadXML("k480std4.xml"), 0);
    ASSERT_EQ(xml2cfg(0), 0);
    // Templates loaded from the standard file take their slots first.
    const int from_std = (int)msg_templates.size();
    ASSERT_GT(from_std, 0);
    EXPECT_EQ(read_config(body), 0) << log_text();
    // The first kept names fit. For instance, a table of 64 with 10 from the standard file keeps
    // t0..t53 and drops t54..t63, and the note says 10 not loaded.
    const int kept = MSG_TEMPLATES_MAX - from_std;
    // The table ends full, so the standard file's templates were kept alongside the new ones.
    EXPECT_EQ(msg_templates.size(), (size_t)MSG_TEMPLATES_MAX);
    EXPECT_NE(template_find("t" + std::to_string(kept - 1)), nullptr);
    EXPECT_EQ(template_find("t" + std::to_string(kept)), nullptr);
    EXPECT_EQ(recpt[0].id, 1); // what comes after the templates is read
    EXPECT_EQ(loop_table[1].type, 0);
    // After the read, xml_document is back to nullptr.
    EXPECT_EQ(xml_document, nullptr);
    auto l = lines();
    std::string msg = "Допустимо не более " + std::to_string(MSG_TEMPLATES_MAX) +
                      " шаблонов фильтров: " + std::to_string(from_std) + " не загружено";
    // One note for the whole overflow, not one per dropped template. Its count equals from_std,
    // because exactly MSG_TEMPLATES_MAX names were offered.
    EXPECT_EQ(std::count(l.begin(), l.end(), msg), 1) << log_text();
    // Running out of template room must not be reported as a memory shortage.
    for (const std::string &line : l)
        EXPECT_EQ(line.find("Мало памяти"), std::string::npos) << line;
    // Replacing templates of the same name needs no room.
    std::string same = std::string(loop1);
    // Each repeat of "alarms" replaces the one before, so MSG_TEMPLATES_MAX copies still use a
    // single slot. The final mask is 1<<2 = 4.
    for (int i = 0; i < MSG_TEMPLATES_MAX; i++)
        same += "<msg-template id=\"alarms\"><group>2</group></msg-template>";
    EXPECT_EQ(read_config(same), 0) << log_text();
    EXPECT_EQ(template_find("alarms")->mask, 4u);
    // A template without its name or group is left out.
    EXPECT_EQ(read_config(std::string(loop1) + "<msg-template><group>1</group></msg-template>"
                                               "<msg-template id=\"x\"/>"),
              1);
    EXPECT_EQ(template_find("x"), nullptr);
    l = lines();
    EXPECT_EQ(
        std::count(l.begin(), l.end(),
                   "Нет обязательного элемента шаблона фильтра извещений (идентификатора, msg)"),
        2)
        << log_text();
    // Without -mt the file's templates are not read at all.
    options.templates_from_file = false;
    // Without the option, the file's templates are skipped: t0 is absent, yet the recipient is
    // still read.
    EXPECT_EQ(read_config(body), 0) << log_text();
    EXPECT_EQ(recpt[0].id, 1);
    EXPECT_EQ(template_find("t0"), nullptr);
}
