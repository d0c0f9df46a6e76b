/*
 * Lists configurations that the write checks must refuse, each as a name, a setup that changes
 * only what differs from small_config(), and the text expected in the output. fill_pool_texts
 * grows the string pool to a chosen number of texts, both for the 256-text refusal here and for
 * the 255-text edge test. The expected messages are parts of the full texts, so a reworded message
 * must be changed here too.
 */
#pragma once
// Configurations the write checks refuse, each with the message it must show.
#include <functional>
#include <vector>

#include "device_fixture.h"

struct Refusal {
    const char *name;
    std::function<void()> setup; // applied to small_config()
    const char *message;         // CP866, found in a box or a log line
};

// Short texts up to total texts in the pool (with the relay and sounder programs and the phone
// of small_config): output programs, then own messages of bus expander loops.
inline void fill_pool_texts(int total) {
    int have = 3;
    // Output 0 is skipped and keeps its program from small_config. Every other output gets three
    // distinct texts whatever total is, so only the loop phase below stops at total.
    for (int o = 1; o < OUTPUTS; o++) {
        OutputRecord &out = output_table[o];
        out.base_type = out.type = 6;
        for (uint8_t *f : {&out.job_on, &out.job_off, &out.job_alarm})
            *f = pool_add("+" + std::to_string(have++));
    }
    // Loops 10 to 67 become bus expander loops, and their own messages take the remaining texts.
    // Filling stops as soon as have reaches total, even partway through a loop.
    for (int n = 10; n < 68 && have < total; n++) {
        set_loop(n, 2, 1, LF_ONBUS);
        for (int m = 0; m < OWN_MSGS && have < total; m++, have++)
            loop_table[n].own_msg[m] = pool_add("m" + std::to_string(have));
    }
}

inline std::vector<Refusal> refusal_cases() {
    return {
        {"phone direction without phones", [] { set_recipient(1, 1, 0, {}); },
         "нет ни одного телефона."},
        {"pool bytes",
         [] {
             // Six loops each carry OWN_MSGS texts of 151 or more bytes. The letter for each loop
             // and the index suffix keep every text distinct, which pushes the byte total over the
             // limit.
             for (int n = 1; n <= 6; n++) {
                 set_loop(n, 2, 1);
                 for (int m = 0; m < OWN_MSGS; m++)
                     loop_table[n].own_msg[m] =
                         pool_add(std::string(150, (char)('a' + n)) + std::to_string(m));
             }
         },
         "Длина строк больше допустимой."},
        {"256 short texts", [] { fill_pool_texts(256); },
         "В конфигурации 256 строк, а допустимо"}, // joinall counts them first
        {"key names",
         [] {
             // Each key gets a name of at least 61 characters, so the sum of the names passes the
             // allowed total.
             for (int k = 0; k < KEYS; k++) {
                 keys[k].code = 0x10000 + k;
                 keys[k].partition = 1;
                 keys[k].name = (uint8_t)key_names.add(std::string(60, 'k') + std::to_string(k));
             }
         },
         "Сумма длин названий больше допустимой."},
        {"aurelio partition",
         [] {
             // Loop 1 is a type 9 expander with five fire sensors, and bit 0 marks it addressable.
             set_loop(1, 9, 2);
             loop_table[1].num_fire_sensors = 5;
             general_settings.addressable_loops = 1;
         },
         "с расширителем QA-3L Aurelio (шлейф 1)"},
        {"radio expanders in one net",
         [] {
             // Loops 1–2 and 3–4 form two radio expanders. Their radio entries 0 and 2 share
             // net_id 7 and differ only in freq_id, and the addressable mask ends up as 5.
             for (int b : {1, 3}) {
                 set_loop(b, 11, b + 2);
                 set_loop(b + 1, 11, b + 3);
                 loop_table[b].num_fire_sensors = 1;
                 general_settings.radio[b - 1].subtype = 20;
                 general_settings.radio[b - 1].net_id = 7;
                 general_settings.radio[b - 1].freq_id = (uint8_t)b;
                 general_settings.addressable_loops |= (uint8_t)(1u << (b - 1));
             }
         },
         "Расширители QR-5 1 и 3 находяся в одной сети"},
        {"recipient without directions", [] { recpt[0].lfirst = 0; },
         "Получатель 1. Нет направлений доставки"},
        {"GPRS without APN",
         [] {
             set_recipient(1, 1, 12, {});
             server_lists[0].add("10.0.0.1");
         },
         "Получатель 1. Есть GPRS, но APN отсутствует"},
        {"voice and digital",
         [] {
             // Direction 1 chains to direction 2 through altchan. Protocol 2 on one and protocol 0
             // with its own phone on the other give the mixed protocols.
             set_recipient(1, 1, 2, {"84951234567"});
             log_channel[0].altchan = 2;
             log_channel[1].recipient = 1;
             log_channel[1].proto = 0;
             phone_lists[1][0].add("84957654321");
         },
         "Получатель 1. Есть несовместимые протоколы!"},
        {"network direction without IP request",
         [] {
             // This is a chain of three directions for recipient 1. Direction 2 uses protocol 13
             // and falls back to direction 3, which uses protocol 0.
             apn_sets[0].name = "internet";
             set_recipient(1, 1, 0, {"84951234567"});
             log_channel[0].altchan = 2;
             log_channel[1].recipient = 1;
             log_channel[1].proto = 13;
             log_channel[1].altchan = 3;
             log_channel[2].recipient = 1;
             log_channel[2].proto = 0;
             phone_lists[2][0].add("8495");
         },
         "IP = 0! Добавьте протокол"},
        {"Ethernet host name without DNS",
         [] {
             set_recipient(1, 1, 11, {});
             server_lists[0].add("srv.example.net");
             // A fixed Ethernet address with no DNS, together with a host name rather than a
             // numeric server, gives the DNS refusal.
             general_settings.eth_ip = 0xC0A80002;
         },
         "Получатель 1. НД Ethernet. DHCP выключен. Нужен DNS"},
        {"configurator server without APN", [] { ecfg_server_texts.set(0, "cfg.example.net"); },
         "Не задан APN для доступа к серверу конфигуратора (GPRS)"},
        {"GSM placeholder only", [] { set_recipient(1, 1, 7, {"+"}); },
         "В направлениях доставки GSM, не задан"},
        {"two network tampers",
         [] {
             // Tampers 2 and 4 both get base 1, which allows only one.
             for (int t : {2, 4})
                 dpin[t - 1].base_type = 1, dpin[t - 1].type = 1, dpin[t - 1].id = (uint8_t)t;
         },
         "У Вас тамперы контроля сети: 2 и 4"},
        {"calling tamper without listening phone", [] { dpin[0].base_type = 8; },
         "Есть звонковый тампер, но нет телефона прослушки"},
        {"key drives a wrong output",
         [] {
             keys[1].code = 0x12345;
             keys[1].keytype = KT_OUTPUT;
             // With KT_OUTPUT the partition field is read as a relay number, so 12 is out of
             // range.
             keys[1].partition = 12;
         },
         "Хозорган 2 ошибочный номер реле 12"},
        {"key drives an output with partitions",
         [] {
             keys[1].code = 0x12345;
             keys[1].keytype = KT_OUTPUT;
             keys[1].partition = 5;
             output_table[4].base_type = 3, output_table[4].type = 3, output_table[4].partition = 1;
         },
         "Хозорган 2 выход ОК 2"},
        {"61 loops",
         [] {
             // 60 bus loops plus the two loops of small_config, less the emptied loop 2, give the
             // 61 in the message.
             for (int n = 10; n < 70; n++)
                 set_loop(n, 2, 1, LF_ONBUS);
             loop_table[2].type = EMPTY_TYPE;
         },
         "Число шлейфов в конфигурации 61"},
        {"bus and wired expanders",
         [] {
             set_loop(11, 2, 1);
             // Loop 11 is a plain expander loop and loop 20 is on the bus, so both kinds are
             // present.
             set_loop(20, 2, 1, LF_ONBUS);
         },
         "Подключены и шинный (QB-7), и обычный расширитель (QW-4)!"},
        {"multi-number A",
         [] {
             general_settings.id = 9;
             general_settings.flags_c |= FC_HEX_ID;
             general_settings.multipanel = 0x81;
             recpt[0].partition = 3;
         },
         "Мультиномер раздела 2 нарушает"},
        {"loop partition above 10", [] { loop_table[2].partition = 11; },
         "Ошибочный раздел 11 у шлейфа 2?"},
        {"disarmable and fire loops in one partition", [] { set_loop(3, 4, 1); }, "В разделах 1"},
        {"expander power with a guard loop",
         [] {
             set_loop(11, 6, 3);
             set_loop(12, 2, 3);
             // Output 2 powers partition set 4, which is partition 3. That set covers loop 12, a
             // guard loop, on the powered expander.
             output_table[1].base_type = 9, output_table[1].type = 9, output_table[1].partition = 4;
         },
         "подключен не пожарный шлейф 12."},
    };
}
