// The journal report: rows decoded through the configuration, the HTML page and its file.
#include "journal/report.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "device/device_ui.h"
#include "model/descriptors.h"
#include "model/partitions.h"
#include "platform/browser.h"
#include "platform/codepage.h"
#include "base/log.h"

namespace {

// The placeholder shown in every empty cell. event_cells also turns empty texts into it.
const char *const NONE = " - ";

// Formatting goes through the device commands' printf helper.
constexpr auto fmt = dev_format;

// The texts of code 70, indexed by param / 2. Bit 0 of the same param picks SIM A or B in
// event_text.
const char *const gsm_texts[] = {
    "Принудительное переключение операторов",
    "GSM-модуль не включился",
    "Не выполнена инициализация или регистрация GSM-модуля",
    "Проблемы с SIM-картой",
    "Низкий уровень сигнала",
    "Потеря регистрации",
    "GSM-модуль не ответил на запрос уровня",
    "Не работает направление доставки",
    "Не работает направление доставки (ошибка передачи)",
    "Не работают все направления доставки",
    "Не работают все направления доставки (ошибка передачи)",
    "Не активирован GPRS контекст",
    "Не установлено TCP соединение",
    "Не установлено UDP соединение",
    "Ошибка передачи UDP",
    "Ошибка передачи TCP",
    "Не работают все направления доставки получателя",
    "Переключение на SIM-A по времени",
    "Тестовое переключение на SIM-B",
};
constexpr int GSM_TEXTS = (int)(sizeof gsm_texts / sizeof gsm_texts[0]);

// Service texts 19..32 (codes 79 and 89, index 19 + parameter).
const char *const service_texts[] = {
    "Записана новая конфигурация",
    "Перепрограммирование ключей",
    "Изменен мастер-ключ",
    "Удалены все не переданные извещения",
    "Установка времени",
    "Стирание привязки датчиков",
    "SMS Перезагрузка",
    "SMS Управление выходом (реле/ОК)",
    "SMS Переключить SIM-карту",
    "SMS Смена № телефона",
    "Cмена № телефона отчета темп. датчика", // Latin "C", as the panel's text has it
    "Обновление прошивки ППКОП",
    "Обновление прошивки контроллера",
    "Порча или несанкционированное изменение NVRAM",
};
// This is the last index of service_texts. Parameters above it fall through to the generic owner
// text, with " - " as the place.
constexpr int SERVICE_PARAM_MAX = 13;

const char *const EXHAUSTED_TEXT = "Исчерпаны попытки передачи. Удалено (тест или необяз.доставка)";

// For code 91 these parameter values give the place "№ n" and the owner "Клав.KP-40/50".
bool is_lcd_keypad_address(int a) {
    return a == 8 || a == 9 || a == 11;
}

// The X10 module of a slot, or nullptr.
const X10Record *x10_module(int slot) {
    // Slots outside the table or of EMPTY_TYPE give nullptr. Callers then fall back to numeric
    // texts.
    if (slot < 0 || slot >= X10_SLOTS || x10dev[slot].type == EMPTY_TYPE) return nullptr;
    return &x10dev[slot];
}

// The packed loop of a loop number, or nullptr.
const LoopRecord *find_loop(const RowContext &ctx, int number) {
    // Linear search by id over the loops from report_packed_loops.
    for (const LoopRecord &l : ctx.loops)
        if (l.id == number) return &l;
    return nullptr;
}

// A loop's device identifier (CP1251 in the model) as CP866, "" when none.
std::string loop_devid(const LoopRecord &l) {
    // strnlen keeps the read inside the field when the identifier fills it without a terminator.
    size_t n = strnlen(l.devid, sizeof l.devid);
    return cp1251_to_cp866(std::string_view(l.devid, n));
}

// event_text sets report and place_text sets zone_shown, and owner_text reads zone_shown. This is
// why event_cells runs them in that order.
struct Decoded {
    std::string event, owner, place;
    bool report = false;     // "Отчет"
    bool zone_shown = false; // the place shows a zone of an addressable or radio loop
};

// Codes 0..103 take the name and hex CID from the tables, and codes 104..119 are unknown. Codes
// 120..123 take the own message of the X10 module in slot param: code 121 with param 2 gives
// x10dev[2].own_msg[1]. The report flag is set only when the own-message branch did not answer.
std::string event_text(const EventRecord &e, Decoded &d) {
    int code = e.code;
    if (code <= EV_KNOWN_LAST) {
        const char *name = desc_name(msg_names, code);
        if (!name || !*name) return fmt("N сообщ. %d?", code);
        std::string n = html_escape(name);
        if (code == EV_GSM_PROBLEM || code == EV_GSM_RESTORE)
            n += (e.param & 1) ? " SIM B" : " SIM A";
        unsigned cid = event_codes[code].cid;
        // Codes 80 and 81 are printed in red.
        if (code == EV_POWER_ON || code == EV_POWER_ON + 1)
            return fmt("<b>%04X&#160;&#160;<font color=\"#ff0000\">%s</font></b>", cid, n.c_str());
        return fmt("<b>%04X</b>&#160;&#160;%s", cid, n.c_str());
    }
    if (code < EV_X10_FIRST) return fmt("N сообщ. %d?", code);
    int m = code - EV_X10_FIRST;
    const X10Record *x = x10_module(e.param);
    if (m < OWN_MSGS && x) {
        const char *text = pool_text(x->own_msg[m]);
        if (*text) return html_escape(text);
        return fmt("X10 пустое сообщ. %d?", m);
    }
    if (code == EV_X10_REPORT) {
        d.report = true;
        return "Отчет";
    }
    return fmt("X10 сообщ. %d?", m);
}

std::string place_text(const EventRecord &e, const RowContext &ctx, Decoded &d) {
    int code = e.code;
    unsigned part = e.partition, src = e.source;
    // For codes above 103, the exhausted marker gives " - ". Anything else shows the raw partition
    // and source with "?".
    if (code > EV_KNOWN_LAST) {
        if (e.delivery == DELIVERY_EXHAUSTED) return NONE;
        return fmt("P%u,%u?", part, src);
    }
    uint16_t flags = event_codes[code].flags;
    if (flags & EVF_PLACE) {
        // Here only the partition counts. A nonzero source without a partition is shown raw with
        // "?".
        if (src == 0 || (flags & EVF_PARTITION)) {
            if (part != 0) return fmt("P%u", part);
            if (src != 0) return fmt("P%u,%u?", part, src);
            return NONE;
        }
        // Sources from 970 up and from 900 up are numbered devices: 972 gives "№ 2" and 905 gives
        // "№ 5".
        if (src >= 970) return fmt("№ %d", (int)src - 970);
        if (src >= 900) return fmt("№ %d", (int)src - 900);
        // Otherwise the source is a loop, or loop*100 + zone. Source 305 in partition 2 gives
        // "P2,3-05" and sets zone_shown. Source 7 gives "P2,7". A loop missing from the
        // configuration gives "P2,305?".
        int loop = src >= 100 ? (int)src / 100 : (int)src;
        const LoopRecord *l = find_loop(ctx, loop);
        if (!l) return fmt("P%u,%u?", part, src);
        // The device identifier is shown only to experts.
        std::string devid = ctx.expert ? html_escape(loop_devid(*l)) : "";
        if (src >= 100) {
            d.zone_shown = true;
            if (!devid.empty())
                return fmt("P%u,%u-%02u(%s)", part, (unsigned)loop, src % 100, devid.c_str());
            return fmt("P%u,%u-%02u", part, (unsigned)loop, src % 100);
        }
        if (!devid.empty()) return fmt("P%u,%u(%s)", part, (unsigned)loop, devid.c_str());
        return fmt("P%u,%u", part, (unsigned)loop);
    }
    switch (code) {
    case EV_KEYPAD_A:
    case EV_KEYPAD_B:
        // A parameter of 70 or more is a KT-9 address: 72 gives "№ 2".
        return fmt("№ %d", e.param >= 70 ? e.param - 70 : e.param);
    case EV_KEYPAD_KT9:
        return fmt("№ %d", e.param);
    case EV_EXPANDER_A:
    case EV_EXPANDER_B:
        return fmt("%d", e.param);
    case EV_SERVICE_A:
    case EV_SERVICE_B:
        // Service parameters 0..13 show the partition as the place.
        if (e.param <= SERVICE_PARAM_MAX) return fmt("%u", part);
        break;
    case EV_REMOTE_CONTROL:
        if (is_lcd_keypad_address(e.param)) return fmt("№ %d", e.param);
        break;
    }
    return NONE;
}

std::string owner_text(const EventRecord &e, const RowContext &ctx, const Decoded &d) {
    int code = e.code;
    unsigned p = e.param;
    // X10 owners are the house letter and unit, with '?' for a house letter outside the valid
    // range. Code 124 without a module gives " - ", and other cases give the raw parameter.
    if (code >= EV_X10_FIRST) {
        const X10Record *x = x10_module(e.param);
        if (x && code - EV_X10_FIRST < OWN_MSGS) {
            char house = x->house >= 'A' && x->house < 'A' + X10_HOUSES ? (char)x->house : '?';
            return fmt("%c%d", house, x->unit);
        }
        if (code == EV_X10_REPORT) return NONE;
        return fmt("%u", p);
    }
    switch (code) {
    case EV_GSM_PROBLEM:
        // Example: param 7 gives index 3, "Проблемы с SIM-картой", and its bit 0 made event_text
        // append " SIM B".
        if (p / 2 < (unsigned)GSM_TEXTS) return gsm_texts[p / 2];
        return fmt("%u", p / 2);
    case EV_GSM_RESTORE:
        return NONE;
    case EV_KEYPAD_A:
    case EV_KEYPAD_B:
        if (p >= 70) return "Клав.КТ-9";
        // Param 70 and up is a KT-9 keypad. Multiples of 10 and values up to 6 are an expander, so
        // 20 is "Расширитель" while 8 is "Клав.KP-40/50".
        return (p % 10 == 0 || p <= 6) ? "Расширитель" : "Клав.KP-40/50";
    case EV_KEYPAD_KT9:
        return "Клав.КТ-9";
    case EV_EXPANDER_A:
    case EV_EXPANDER_B:
        return NONE;
    // The low half-byte is shown in hex, then the cause. Bit 0 means power on. The reset bits are
    // spelled out only in factory mode and only when bit 0 is clear: p = 6 gives "6 Внешний сброс?
    // WD, ручная перезагрузка.".
    case EV_POWER_ON: {
        if (p == 0) return NONE;
        std::string t = fmt("%X ", p & 0x0F);
        if (p & 1)
            t += "Вкл.питания";
        else if (ctx.factory) {
            if (p & 2) t += "Внешний сброс?";
            if (p & 4) t += " WD, ручная перезагрузка.";
            if (p & 8) t += " Просадка Vcc";
        }
        return t;
    }
    default:
        break;
    }
    // When the place already shows a zone, the owner cell stays " - ". This relies on place_text
    // having run first.
    if (d.zone_shown) return NONE;
    if ((code == EV_SERVICE_A || code == EV_SERVICE_B) && p <= SERVICE_PARAM_MAX)
        return service_texts[p];
    if (code == EV_SIM_A || code == EV_SIM_B) return fmt("SIM-%c", (p & 1) ? 'B' : 'A');
    if (code == EV_REMOTE_CONTROL) {
        if (p == 0) return "конфигуратор";
        if (is_lcd_keypad_address((int)p)) return "Клав.KP-40/50";
        // Other parameters index the remote-control phone list. An empty entry falls back to the
        // number.
        const char *phone = ctlphones.get1((int)p);
        if (*phone) return "удаленно " + html_escape(phone);
        return fmt("удаленно %u", p);
    }
    uint16_t flags = code <= EV_KNOWN_LAST ? event_codes[code].flags : 0;
    std::string t;
    if (flags & EVF_TEMPERATURE)
        t = fmt("%+d°C", (int)(int8_t)p);
    else if (code == EV_OUTPUT && (p & 0x80))
        t = fmt("X/O %u", p & 0x7F);
    else if (p == 254 || p == 255)
        t = NONE;
    else
        t = fmt("%u", p);
    // Experts see the key's name for parameters 1..31 when that key has a name.
    if (ctx.expert && (code == EV_OUTPUT || (flags & EVF_PLACE)) && p >= 1 && p <= 31 &&
        keys[p].name != 0) {
        const char *name = key_names.get1(keys[p].name);
        if (*name) t += " (" + html_escape(name) + ")";
    }
    return t;
}

// Bits 0..5 list recipients 1..6, so 0x05 gives "1,3". A byte of 0 or 32 (only bit 5) gives " - ",
// as do report rows.
std::string recipients_text(const EventRecord &e, bool report) {
    if (report || e.recipients == 0 || e.recipients == 32) return NONE;
    std::string t;
    for (int bit = 0; bit < 6; bit++)
        if (e.recipients >> bit & 1) {
            if (!t.empty()) t += ',';
            t += std::to_string(bit + 1);
        }
    return t.empty() ? NONE : t;
}

std::string directions_text(const EventRecord &e) {
    if (e.recipients == 0) return NONE;
    int n = (int)(e.delivery >> 24);
    if (n == 0) return NONE;
    if (n == DELIVERY_SMS_ANSWER) return "Отв. на SMS";
    if (n >= 1 && n <= DIRECTIONS && log_channel[n - 1].recipient != 0) {
        const char *name = desc_name(proto_types_short, log_channel[n - 1].proto);
        if (name && *name) return fmt("%d (%s)", n, html_escape(name).c_str());
    }
    return fmt("%d", n);
}

// The low 22 bits are a day-and-time stamp. Resolving it against the creation time picks its
// month: a smaller day than the creation's means the next month.
std::string delivered_text(const EventRecord &e) {
    if (e.delivery == DELIVERY_EXHAUSTED) return EXHAUSTED_TEXT;
    if (e.delivery != 0 && e.recipients != 0)
        return short_time_text(e.delivery & 0x3FFFFF, e.created);
    return NONE;
}

// Bit 31 of the time adds a red "?" after the text.
std::string created_text(uint32_t t, const RowContext &ctx) {
    std::string s = full_time_text(t, ctx.now);
    if (t >> 31) s += "<font color=\"#ff0000\">?</font>";
    return s;
}

// Call rows take their time from the delivery field. An unknown kind gives " - " for both kind and
// phone. The full form adds an empty direction and a duration only for kinds 0..2: a duration byte
// of 13 is 130 s, "2:10".
std::vector<std::string> call_cells(const EventRecord &e, bool full, const RowContext &ctx) {
    int kind = call_kind(e);
    const char *kind_text = call_kind_text(kind);
    std::vector<std::string> c;
    c.push_back(created_text(call_time(e), ctx));
    c.push_back(kind_text ? kind_text : NONE);
    c.push_back(kind_text ? call_phone(e) : NONE);
    if (c.back().empty()) c.back() = NONE;
    c.push_back(NONE);
    c.push_back(NONE);
    if (full) {
        c.push_back(NONE);
        int seconds = call_duration(e) * 10;
        c.push_back(kind <= 2 ? fmt("%d:%02d", seconds / 60, seconds % 60) : NONE);
    }
    return c;
}

} // namespace

// Only the five HTML-special characters change. Every other byte passes as it is, so CP866 text
// stays intact until put converts it.
std::string html_escape(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A loop right after a radio or addressable loop becomes its second half, with the same guard
// count and no fire sensors. The check reads the already updated previous type, so a second half
// never changes the loop after it.
std::vector<LoopRecord> report_packed_loops() {
    int n = pack_loops();
    std::vector<LoopRecord> loops(packed_loops, packed_loops + n);
    for (int i = 1; i < n && i < PANEL_LOOPS; i++) {
        uint8_t before = loops[i - 1].type;
        if (before != LOOP_TYPE_RADIO && before != LOOP_TYPE_ADDR) continue;
        loops[i].type = before == LOOP_TYPE_RADIO ? LOOP_TYPE_RADIO_2ND : LOOP_TYPE_ADDR_2ND;
        loops[i].num_guard_sensors = loops[i - 1].num_guard_sensors;
        loops[i].num_fire_sensors = 0;
    }
    return loops;
}

// A full row has 7 cells and a short one 5. Together with the number column that makes the 8 and 6
// columns of HEAD_FULL and HEAD_SHORT.
std::vector<std::string> event_cells(const EventRecord &e, bool full, const RowContext &ctx) {
    if (e.code == EV_CALL) return call_cells(e, full, ctx);
    Decoded d;
    std::vector<std::string> c;
    c.push_back(created_text(e.created, ctx));
    d.event = event_text(e, d);
    d.place = place_text(e, ctx, d);
    d.owner = owner_text(e, ctx, d);
    c.push_back(d.event);
    c.push_back(d.owner);
    c.push_back(d.place);
    c.push_back(recipients_text(e, d.report));
    if (full) {
        c.push_back(directions_text(e));
        c.push_back(delivered_text(e));
    }
    for (std::string &s : c)
        if (s.empty()) s = NONE;
    return c;
}

// The number and time columns have their own alignment; every later cell is centered.
std::string event_row(int number, const EventRecord &e, bool full, const RowContext &ctx) {
    std::vector<std::string> c = event_cells(e, full, ctx);
    std::string row = fmt("<tr><td align='right'>%d</td><td align='center'>%s</td><td>%s</td>",
                          number, c[0].c_str(), c[1].c_str());
    for (size_t i = 2; i < c.size(); i++)
        row += "<td align='center'>" + c[i] + "</td>";
    return row + "</tr>";
}

// Device 26 gives "jrn_0026.html", or "jrn_001A.html" in hex.
std::string report_file_name(int device_number, bool hex_number) {
    return fmt(hex_number ? "jrn_%04X.html" : "jrn_%04d.html", device_number);
}

// ---- The file ----------------------------------------------------------------------------------

namespace {

// Writes CP866 text as CP1251.
void put(JournalReport &r, const std::string &cp866) {
    std::string out = cp866_to_cp1251(cp866);
    // A short write only sets write_error. report_finish checks the flag before committing.
    if (fwrite(out.data(), 1, out.size(), r.file) != out.size()) r.write_error = true;
}
void put_line(JournalReport &r, const std::string &cp866) {
    put(r, cp866 + "\n");
}

// The destructor calls this too, so a report that was never finished leaves no file behind.
void drop_temp(JournalReport &r) {
    if (r.file) fclose(r.file);
    r.file = nullptr;
    safe_file_discard(r.out);
}

// Opens the temporary file and writes the page's head. Returns 0 or 1 (logged).
int open_report(JournalReport &r) {
    // The file is opened lazily by the first section, queue or finish. Later calls return at once.
    if (r.file) return 0;
    if (r.name.empty()) r.name = report_file_name(r.info.device_number, r.info.hex_number);
    // The stream writes through its own descriptor; the safe file keeps the one it commits.
    int fd = safe_file_open(r.out, r.name, 0644) == 0 ? dup(r.out.fd) : -1;
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) close(fd);
        safe_file_discard(r.out);
        log_line(ATTR_ERROR, "Не могу создать файл %s журнала", r.name.c_str());
        return 1;
    }
    r.file = f;
    // Row counter, queue table flag and write error start fresh with each file.
    r.rows = 0;
    r.queue_table = false;
    r.write_error = false;
    const char *number = r.info.hex_number ? "%04X" : "%04d";
    std::string title = fmt(number, r.info.device_number);
    if (!r.info.serial.empty()) title += " (" + html_escape(r.info.serial) + ")";
    put_line(r, "<html><head><meta charset=\"windows-1251\"><title>Журнал устройства " + title +
                    " от " + r.info.today + " (конф. " + html_escape(r.info.config_time) +
                    ")</title></head><body>");
    if (!r.info.ident.empty())
        put_line(r, "<h3 align='center'>" + html_escape(r.info.ident) + "</h3>");
    return 0;
}

const char *const HEAD_FULL =
    "<table border='1' cellpadding='2' cellspacing='2' width='90%' align='center'><tr><th>№№</th>"
    "<th>Cоздано</th><th "
    "align='center'>Извещение</th><th>Хозорган/Диагностика</th><th>Раздел,Зона/Тампер</th>"
    "<th>Получатели</th><th>Отправлено<br/>через направления</th><th>Доставлено</th></tr>";
const char *const HEAD_SHORT =
    "<table border='1' cellpadding='2' cellspacing='2' width='70%' align='center'><tr><th>№№</th>"
    "<th>Создано</th><th "
    "align='center'>Извещение</th><th>Хозорган/Диагностика</th><th>Раздел,Зона/Тампер</th>"
    "<th>Получатели</th></tr>";

void section_head(JournalReport &r, const char *title, bool full) {
    put_line(r, fmt("<h2 align='center'>%s</h2>", title));
    put_line(r, full ? HEAD_FULL : HEAD_SHORT);
}

void table_end(JournalReport &r, bool full) {
    put_line(r, "</table><br/>");
    if (!full) return;
    put_line(r,
             "<p align=\"center\"><b>Отсутствие получателя</b> означает, что событие было "
             "зафиксировано, но не "
             "востребовано или не подлежит передаче.<br/>");
    put_line(r,
             "<font color=\"#ff0000\"><b>?</b></font> возле времени доставки, означает, что SMS "
             "была отправлена, "
             "но уведомление о доставке не получено</p><br/>");
}

} // namespace

JournalReport::~JournalReport() {
    drop_temp(*this);
}

// Any open queue table is closed first. Rows are then numbered from 1 for this section.
int report_section(JournalReport &r, std::span<const EventRecord> records, const char *title,
                   bool full) {
    if (open_report(r) != 0) return 1;
    report_end_queues(r);
    section_head(r, title, full);
    r.rows = 0;
    for (const EventRecord &e : records)
        put_line(r, event_row(++r.rows, e, full, r.ctx));
    table_end(r, full);
    return 0;
}

int report_queue(JournalReport &r, std::span<const EventRecord> ring, int first, int count,
                 int capacity, const char *title) {
    // The ring must hold at least capacity records, with first and count inside it. Otherwise
    // nothing is written and the result is 1.
    if (capacity <= 0 || (size_t)capacity > ring.size() || first < 0 || first >= capacity ||
        count < 0 || count > capacity)
        return 1;
    if (open_report(r) != 0) return 1;
    // All queue rows share one table, opened by the first call. Their numbers continue from
    // r.rows.
    if (!r.queue_table) {
        section_head(r, title, false);
        r.queue_table = true;
    }
    for (int i = 0; i < count; i++)
        put_line(r, event_row(++r.rows, ring[(size_t)((first + i) % capacity)], false, r.ctx));
    return 0;
}

// Does nothing when no file is open or no queue table is open. Otherwise it closes the table so a
// later section or the page end starts outside it.
void report_end_queues(JournalReport &r) {
    if (!r.file || !r.queue_table) return;
    table_end(r, false);
    r.queue_table = false;
}

int report_finish(JournalReport &r, const std::vector<std::string> &empty) {
    bool was_open = r.file != nullptr;
    // The file is opened here if nothing was written yet, so an empty journal still yields a page
    // with the empty lines.
    if (open_report(r) != 0) return 1;
    report_end_queues(r);
    if (!was_open)
        for (const std::string &line : empty)
            put_line(r, "<p align='center'>" + html_escape(line) + "</p>");
    put_line(r, "</body></html>");
    // A write error, a failed flush and a failed close all count. Only a clean file is committed.
    bool bad = r.write_error || fflush(r.file) != 0;
    bad = (fclose(r.file) != 0) || bad;
    r.file = nullptr;
    if (bad || safe_file_commit(r.out) != 0) {
        log_line(ATTR_ERROR, "Ошибка записи файла %s журнала", r.name.c_str());
        drop_temp(r);
        return 1;
    }
    char cwd[4096];
    // Relative names are made absolute with the current folder. If getcwd fails, the name is used
    // as it is.
    std::string path =
        r.name[0] != '/' && getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + r.name : r.name;
    int rc = r.browser ? r.browser(path) : viewer_start(path, nullptr);
    // A browser that fails is only logged. The report was written, so the result stays 0.
    if (rc != 0) log_line(ATTR_ERROR, "Не могу открыть %s в браузере (%d)", r.name.c_str(), rc);
    return 0;
}
