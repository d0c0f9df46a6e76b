// The configuration reader: phone lists, special phones, Ethernet, GPRS and the recipients
// with their delivery directions.
#include <cstring>

#include "model/checks.h"
#include "model/partitions.h"
#include "xmlcfg/xmlcfg.h"
#include "xmlcfg/xmlread_int.h"

namespace {
// gs is a reference to general_settings, so every reader in this file writes into the same shared
// settings record.
GeneralSettings &gs = general_settings;
}

// The control phones go into the string pool as one contiguous run, and its first index and count
// are stored in the settings. An absent or childless element leaves the settings untouched.
void read_ctlphones(const XmlElement *root) {
    XmlElement *c = xchild(root, "ctlphones");
    if (!has_children(c)) return;
    gs.ctlphones_count = (uint8_t)read_phone_run(c, false, gs.ctlphones_first);
    // Only the exact value 1 sets the redirect flag. Nothing here clears the flag, so a flag set
    // earlier stays set.
    if (xnum(xml_attr(c, "unk-sms-redirect")) == 1) gs.flags_a |= FA_UNK_SMS_REDIRECT;
}

void read_tap_phones(const XmlElement *root) {
    XmlElement *t = xchild(root, "tap-phones");
    if (!has_children(t)) return;
    gs.tap_phones_count = (uint8_t)read_phone_run(t, false, gs.tap_phones_first);
    // The cast keeps only the low 8 bits of loudmask, e.g. 300 becomes 44.
    gs.loudmask = (uint8_t)xnum(xml_attr(t, "loudmask"));
}

void read_special_phones(const XmlElement *root) {
    XmlElement *r = xchild(root, "regenerate-mode");
    if (!has_children(r)) return;
    // Every slot starts as 0xFF bytes, and only the slots that receive a phone below are zeroed
    // and filled, so unused slots keep 0xFF.
    memset(special_phones, 0xFF, sizeof special_phones);
    special_phone_count = 0;
    for (XmlElement *m : find_children(r, "rmode")) {
        const char *t = m->text();
        // An empty rmode takes no slot and gives no message, while phones beyond SPECIAL_PHONES
        // are dropped silently by the break below.
        if (!t || !*t) continue;
        if (special_phone_count >= SPECIAL_PHONES) break;
        size_t len = strlen(t);
        std::string phone;
        // The length check comes before decoding, and the loop condition stops as soon as ok turns
        // false, so an overlong or bad text is never stored.
        bool ok = len <= SPECIAL_PHONE_SIZE - 1;
        for (size_t i = 0; ok && i < len; i++) {
            // Each stored byte is the file byte minus RMODE_SHIFT, and the result must be a
            // printable non-blank ASCII code in 0x21..0x7E.
            int c = (unsigned char)t[i] - RMODE_SHIFT;
            if (c <= 0x20 || c >= 0x7F) ok = false; // never a blank, a control byte or NUL
            phone.push_back((char)c);
        }
        if (!ok) {
            rd_error(m, "rmode: Ошибочный специальный телефон %s (не более %d символов)", t,
                     SPECIAL_PHONE_SIZE - 1);
            continue;
        }
        // Zeroing the slot first leaves a terminating NUL, because a phone is at most
        // SPECIAL_PHONE_SIZE - 1 bytes.
        memset(special_phones[special_phone_count], 0, SPECIAL_PHONE_SIZE);
        memcpy(special_phones[special_phone_count], phone.data(), phone.size());
        special_phone_count++;
    }
}

void read_ethernet(const XmlElement *root) {
    XmlElement *e = xchild(root, "ethernet");
    if (!e) return;
    uint32_t ip = 0, mask = 0, gate = 0, dns = 0;
    bool dns_ok = true;
    // IP, mask and gate are accepted together or not at all: if any one fails, none is stored and
    // the DNS entries are skipped too. Only the IP refuses the broadcast address. Without an ip
    // element, only the DNS servers are read.
    if (XmlElement *ipe = xchild(e, "ip")) {
        if (!xipv4(ipe->text(), ip, false) || !xipv4(xchild_text(e, "mask"), mask, true) ||
            !xipv4(xchild_text(e, "gate"), gate, true)) {
            rd_error(ipe, "Ошибки в IP/mask/gate ethernet-модуля");
            return;
        }
        gs.eth_ip = ip;
        gs.eth_mask = mask;
        gs.eth_gate = gate;
        // A missing dns1 is only a note, so it does not make the reading faulty.
        if (!xchild(e, "dns1")) rd_note(e, "Отсутствует dns1");
    }
    if (XmlElement *d1 = xchild(e, "dns1")) {
        if (xipv4(d1->text(), dns, true))
            gs.eth_dns1 = dns;
        else {
            rd_error(d1, "Ошибка dns1");
            dns_ok = false;
        }
        // dns2 is read only when dns1 exists and parsed, so a dns2 without a valid dns1 is
        // ignored.
        if (dns_ok)
            if (XmlElement *d2 = xchild(e, "dns2")) {
                if (xipv4(d2->text(), dns, true))
                    gs.eth_dns2 = dns;
                else
                    rd_error(d2, "Ошибка dns2");
            }
    }
}

void read_gprs(const XmlElement *root) {
    XmlElement *g = xchild(root, "gprs");
    if (!g) return;
    for (XmlElement *a : find_children(g, "apn")) {
        const char *id = xml_attr(a, "id");
        int set = -1;
        // The id picks the set: a, A or 0 gives 0; b, B or 1 gives 1; 2 gives 2 only when
        // kazakh_style is true. Any other or missing id is an error and the apn is skipped.
        if (id && (!strcmp(id, "a") || !strcmp(id, "A") || !strcmp(id, "0"))) set = 0;
        if (id && (!strcmp(id, "b") || !strcmp(id, "B") || !strcmp(id, "1"))) set = 1;
        if (id && !strcmp(id, "2") && kazakh_style) set = 2;
        if (set < 0) {
            rd_error(a, "Не указана или неверная SIM карта %s", id ? id : "");
            continue;
        }
        const char *name = xml_attr(a, "name");
        if (!name) {
            rd_error(a, "Нет APN-имени");
            continue;
        }
        // A later apn for the same set overwrites the earlier one.
        ApnSet &s = apn_sets[set];
        const char *user = xml_attr(a, "user");
        const char *pass = xml_attr(a, "pass");
        // Each text is cut to APN_TEXT_MAX characters, and a missing user or pass is stored as an
        // empty string.
        s.name = std::string(name).substr(0, APN_TEXT_MAX);
        s.user = std::string(user ? user : "").substr(0, APN_TEXT_MAX);
        s.pass = std::string(pass ? pass : "").substr(0, APN_TEXT_MAX);
        if (set == 2)
            if (const char *t = xml_attr(a, "apn-time")) {
                // Only set 2 reads apn-time. It is divided by 10 and held in 0..65535, e.g. "1234"
                // gives 123.
                long v = xnum(t) / 10;
                gs.apn_time = (uint16_t)(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
            }
    }
    // DNS addresses are stored as string-pool indexes. Index 0 means no address: missing, invalid,
    // or refused by the full pool.
    const char *texts[2] = {xchild_text(g, "dns1"), xchild_text(g, "dns2")};
    uint8_t idx[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
        if (!texts[i]) continue;
        uint32_t v;
        if (!xipv4(texts[i], v, false)) {
            rd_error(xchild(g, i ? "dns2" : "dns1"), "Ошибка GPRS %s-адреса %s",
                     i ? "dns2" : "dns1", texts[i]);
            continue;
        }
        idx[i] = rd_pool_add(texts[i]);
    }
    // When only dns2 is usable it moves into the dns1 slot, so dns2 is never set while dns1 is
    // empty.
    if (!idx[0]) {
        idx[0] = idx[1];
        idx[1] = 0;
    }
    gs.gprs_dns1 = idx[0];
    gs.gprs_dns2 = idx[1];
    // The lambda returns the number in the child's value attribute, or def when the child or the
    // attribute is missing. A present but non-numeric value gives 0 through xnum.
    auto value = [g](const char *name, long def) {
        XmlElement *c = xchild(g, name);
        const char *v = c ? xml_attr(c, "value") : nullptr;
        return v ? xnum(v) : def;
    };
    // c16 holds a value to 16 bits, e.g. -5 gives 0 and 70000 gives 65535, while udp-retryes below
    // is held to 0..255 with a default of 3.
    auto c16 = [](long v) { return (uint16_t)(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
    long r = value("udp-retryes", 3);
    gs.udp_retryes = (uint8_t)(r < 0 ? 0 : r > 255 ? 255 : r);
    gs.tcp_period = c16(value("tcp-period", 0));
    gs.cfm_tiot = c16(value("cfm-tiot", 10));
    gs.udp_period = c16(value("udp-period", 30));
    gs.tcp_hold_time = c16(value("tcp-hold-time", 1000));
}

namespace {

// Servers of a network direction (also protocol 9).
void read_servers(const XmlElement *lc, DirectionRecord &d, int dn) {
    // Before reading, all four places get default ports and address 0, so any place left unfilled
    // keeps these.
    for (int i = 0; i < 4; i++)
        d.uport[i] = d.tport[i] = DEFAULT_SERVER_PORT;
    memset(d.servers, 0, sizeof d.servers);
    // dn is 1-based, so server_lists and log_channel are indexed with dn - 1.
    server_lists[dn - 1].clear();
    int place = 0;
    for (XmlElement *s : find_children(lc, "server")) {
        const char *id = xml_attr(s, "id");
        // The id must only start with a non-negative number. Its value does not choose the place,
        // because servers fill places 0..3 in file order.
        if (!id || !xhas_num(id) || xnum(id) < 0) {
            rd_note(s, "Не указан или неверный сервер %s", id ? id : "");
            continue;
        }
        if (place >= 4) {
            rd_note(s, "Не указан или неверный сервер %s", id);
            continue;
        }
        // The pairs hold pointers into d's port arrays, so the writes land in d. A port is kept
        // only if it is 0 or in 1000..65535. Ports are written before the address is checked, and
        // if the address then fails, place is not advanced, so the next accepted server reuses
        // this place.
        for (auto [name, ports] : {std::pair{"tport", d.tport}, std::pair{"uport", d.uport}}) {
            const char *p = xml_attr(s, name);
            if (!p) continue;
            long v = xnum(p);
            if (v == 0 || (v >= 1000 && v <= 65535)) ports[place] = (uint16_t)v;
        }
        const char *ip = xml_attr(s, "ip");
        uint32_t v4;
        std::string host;
        if (ip && xipv4(ip, v4, false)) {
            d.servers[place] = v4;
            server_lists[dn - 1].set(place, ip);
        } else if (ip && check_server_address(ip, host) && !parse_ipv4(host, v4)) {
            uint8_t i = rd_pool_add(host);
            // When the full pool refuses the host, the server is dropped without a note;
            // rd_pool_add has already counted the refusal.
            if (!i) continue;
            d.servers[place] = i;
            server_lists[dn - 1].set(place, host);
        } else {
            rd_note(s, "Ошибка в IP %s", ip ? ip : "");
            continue;
        }
        place++;
    }
    // For network protocols lista_count holds the server count, where phone protocols use it for
    // the phone count.
    d.lista_count = (uint8_t)place;
}

void read_direction(const XmlElement *lc, int r, RecipientRecord &rec) {
    long dn = xnum(xml_attr(lc, "id"));
    // A missing id would give dn 0, which is why the presence of the attribute is checked as well.
    if (!xml_attr(lc, "id") || dn < 1 || dn > DIRECTIONS) {
        rd_error(lc, "Получатель %d. Ошибка номера направления %ld", r, dn);
        return;
    }
    DirectionRecord &d = log_channel[dn - 1];
    // A direction already owned by any recipient, this one included, is refused and left
    // untouched.
    if (d.recipient != 0) {
        rd_error(lc, "Направление %ld уже приписано получателю %d)", dn, d.recipient);
        return;
    }
    // The record and its phone and server lists are cleared, so nothing from an earlier reading of
    // this direction remains.
    memset(&d, 0, sizeof d);
    phone_lists[dn - 1][0].clear();
    phone_lists[dn - 1][1].clear();
    server_lists[dn - 1].clear();
    d.number = (uint8_t)(dn - 1);
    const char *p = xml_attr(lc, "proto");
    long proto = p ? xnum(p) : -1;
    // On a bad protocol the record stays cleared with recipient 0, so a later log-channel may
    // still claim this direction number.
    if (!p || proto < 0 || proto >= PROTOCOLS) {
        rd_error(lc, "Неверный номер протокола %lX направления доставки %ld", proto, dn);
        return; // the direction stays unusable (no recipient)
    }
    d.recipient = (uint8_t)r;
    d.proto = (uint8_t)proto;
    if (proto == PROTO_SMS) {
        // A missing smscode gives 0, which is valid. A value outside 0..3 leaves the 0 from
        // clearing.
        long sc = xnum(xml_attr(lc, "smscode"));
        if (sc < 0 || sc > 3)
            rd_error(lc, "Неверная кодировка SMS %ld у направления доставки %ld", sc, dn);
        else
            d.b.smscode = (uint8_t)sc;
    }
    if (const char *a = xml_attr(lc, "altchan")) {
        long alt = xnum(a);
        // Here altchan only has to name another direction in 1..DIRECTIONS; check_chain later
        // checks whether it belongs to the same recipient.
        if (alt < 1 || alt > DIRECTIONS || alt == dn)
            rd_error(lc, "Неверное альтернативное %ld у направления доставки %ld", alt, dn);
        else
            d.altchan = (uint8_t)alt;
    }
    // Phone protocols read list A from phone and then phonea, plus phoneb for protocols with list
    // B. All other protocols read servers instead.
    if (is_phone_proto((int)proto)) {
        d.lista_count = (uint8_t)read_phone_run(lc, false, d.lista_first);
        if (d.lista_count == 0)
            rd_error(lc, "Получатель %d Направление доставки %ld не указаны телефоны", r, dn);
        if (has_list_b((int)proto))
            d.b.listb_count = (uint8_t)read_phone_run(lc, true, d.b.listb_first);
    } else {
        read_servers(lc, d, (int)dn);
    }
    if (XmlElement *tp = xchild(lc, "test-period")) {
        long s;
        if (!xtime(tp->text(), s)) {
            rd_error(tp, "Ошибка периода отправки тестовых в направлении %ld", dn);
            // A bad test period stops the reading, but the direction stays owned with the fields
            // read so far.
            return;
        }
        // The period is stored in seconds and held at 65535, e.g. "20:00" gives 1200.
        d.test_period = (uint16_t)(s > 0xFFFF ? 0xFFFF : s);
        // A nonzero period sets bits 0 and 17 of the recipient's filter. read_recipients assigns
        // msgfilter before reading directions, so these bits survive.
        if (s) rec.msgfilter |= 1u | 1u << 17;
    }
}

// Checks the chain of recipient r from lfirst along altchan: a direction not on the chain
// is cleared, a link out of the recipient's directions or back into the chain is cut.
void check_chain(const XmlElement *el, int r, RecipientRecord &rec) {
    // mine sets bit d for each direction d owned by r, and bit 0 stays unused. This fits in
    // unsigned only while DIRECTIONS is at most 31.
    unsigned mine = 0;
    for (int d = 1; d <= DIRECTIONS; d++)
        if (log_channel[d - 1].recipient == r) mine |= 1u << d;
    if (!mine) {
        rec.lfirst = 0;
        return;
    }
    // When no lfirst was given, the lowest owned direction starts the chain.
    if (rec.lfirst == 0)
        for (int d = 1; d <= DIRECTIONS && !rec.lfirst; d++)
            if (mine >> d & 1) rec.lfirst = (uint8_t)d;
    // An lfirst that r does not own, such as one whose log-channel failed, is replaced by the
    // lowest owned direction.
    if (!(mine >> rec.lfirst & 1)) {
        rd_error(el, "У получателя %d указано ошибочное направления %d", r, rec.lfirst);
        for (int d = 1; d <= DIRECTIONS; d++)
            if (mine >> d & 1) {
                rec.lfirst = (uint8_t)d;
                break;
            }
    }
    unsigned seen = 0;
    bool broken = false;
    // The walk follows altchan from lfirst. Example: r owns 2, 3 and 5, lfirst is 2, 2 links to 5
    // and 5 links to 2. At 5 the next direction, 2, is already seen, so 5's link is cut; 3 is
    // never reached and is cleared below.
    for (int d = rec.lfirst;;) {
        seen |= 1u << d;
        int next = log_channel[d - 1].altchan;
        if (next == 0) break;
        if (!(mine >> next & 1) || (seen >> next & 1)) { // another recipient's, or a circle
            log_channel[d - 1].altchan = 0;
            broken = true;
            break;
        }
        d = next;
    }
    // An owned direction the walk never reached is cleared whole, which sets its recipient to 0
    // and frees it for later recipients.
    for (int d = 1; d <= DIRECTIONS; d++) {
        if ((mine >> d & 1) && !(seen >> d & 1)) {
            memset(&log_channel[d - 1], 0, sizeof(DirectionRecord));
            phone_lists[d - 1][0].clear();
            phone_lists[d - 1][1].clear();
            server_lists[d - 1].clear();
            broken = true;
        }
    }
    if (broken) rd_error(el, "У получателя %d разрушен список резерва", r);
}

} // namespace

void read_recipients(const XmlElement *root) {
    for (XmlElement *el : find_children(root, "recpt")) {
        const char *id = xml_attr(el, "id");
        long r = xnum(id);
        // The id must be 1..RECIPIENTS. For a duplicate id the first recipient is kept and the
        // later one is refused.
        if (!id || r < 1 || r > RECIPIENTS) {
            rd_error(el, "Нет номера получателя или он неверен (%ld)", r);
            continue;
        }
        RecipientRecord &rec = recpt[r - 1];
        if (rec.id != 0) {
            rd_error(el, "Получатель уже есть (%ld)", r);
            continue;
        }
        memset(&rec, 0, sizeof rec);
        rec.id = (uint8_t)r;
        rec.delivery = 5;
        // Only the low 4 bits of delivery are kept, e.g. 21 gives 5. Without the attribute,
        // delivery is 5.
        if (const char *dl = xml_attr(el, "delivery")) rec.delivery = (uint8_t)(xnum(dl) & 0x0F);
        if (const char *lf = xml_attr(el, "lfirst")) {
            long v = xnum(lf);
            // An invalid lfirst leaves 0, so check_chain then picks the lowest owned direction.
            if (v < 1 || v > DIRECTIONS)
                rd_error(el, "У получателя %ld неверное направление доставки %ld", r, v);
            else
                rec.lfirst = (uint8_t)v;
        }
        if (const char *d = xchild_text(el, "description")) recpt_descriptions.set((int)r - 1, d);
        uint32_t mask = 0;
        // Any fault in the groups discards the whole filter, just as any bad x10msg below discards
        // every X10 bit.
        if (read_msg_filter(el, mask)) mask = 0;
        rec.msgfilter = mask;
        uint32_t x10 = 0;
        bool x10_bad = false;
        for (XmlElement *x : find_children(el, "x10msg")) {
            uint32_t bits = 0;
            const char *t = x->text() ? x->text() : "";
            int rc = xmask(t, bits);
            if (rc == 1) rd_error(x, "Ошибка в записи маски X10 %s", t);
            if (rc == 2) rd_error(x, "Ошибочный номер извещения X10 %s", t);
            if (rc)
                x10_bad = true;
            else
                x10 |= bits;
        }
        rec.x10msg = x10_bad ? 0 : x10;
        rec.partition = xparts(el);
        std::string name = xml_format("Получ.%ld", r);
        collect2bits(rec.partition, name.c_str(), true);
        // check_chain must run after all of this recipient's log-channels, because it scans
        // log_channel for everything the recipient owns.
        for (XmlElement *lc : find_children(el, "log-channel"))
            read_direction(lc, (int)r, rec);
        check_chain(el, (int)r, rec);
        // The counts keep the highest recipient number and the highest owned direction seen so
        // far, and are never lowered here.
        if (gs.recpt_count < r) gs.recpt_count = (uint8_t)r;
        for (int d = DIRECTIONS; d >= 1; d--)
            if (log_channel[d - 1].recipient == r) {
                if (gs.direction_count < d) gs.direction_count = (uint8_t)d;
                break;
            }
    }
}
