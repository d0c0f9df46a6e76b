// The state views of the bus devices: what each reply shows, and the polling frame that
// shows it until Esc.
#include "bustools/views.h"

#include <cstdio>

#include "bustools/internal.h"
#include "base/log.h"
#include "device/device_ui.h"
#include "model/config.h"
#include "model/descriptors.h"
#include "platform/clock.h"
#include "platform/keycodes.h"
#include "protocol/commands.h"
#include "tui/window.h"

namespace {

// The frame characters given to w4_set_border when draw opens the window; the frame is set once
// per view, on its first frame.
constexpr const char *kBorder = "\315\315\272\272\311\273\310\274";
constexpr const char *kFooter = " ESC - завершить просмотр ";
// Upper bound on a reply's length in radio_screen and qb7_screen; a longer reply gives the length
// message and ends the view.
constexpr int kMaxReply = 512;

// Each legend array goes to legend(), whose template takes its line count, so a line added here
// moves that view's clock row down by one.
const char *const kQa3lLegend[] = {
    " + - норма, +! - вероятная пожарная тревога, П - пожар,",
    " S - требуется техобслуживание, T - низкая температура,",
    " ? - извещатель не обнаружен, С - нет связи, Н - неисправность"};
const char *const kRadioLegend[] = {
    " + - взят под охрану/норма, П - пожар, Т - тревога, ? - не обнаружен,",
    " N - снят, не готов (есть сигнал тревоги), * - тревожная кнопка/брелок,",
    " О - обход зоны, Н - неисправность, В - вскрытие датчика",
    " Разряд батарей (желтый): Б - основная, б - резервная; Б (красный) - обе"};
const char *const kQa3rLegend[] = {
    " ? - извещатель не обнаружен, Р - выход на режим, В - вскрытие датчика, ",
    " + - взят под охрану/норма, +! - вероятная пожарная тревога, П - пожар,",
    " Т - тревога, Н - неисправность, К - короткое замыкание, Х - обрыв,",
    " З - загрязнение, N - снят, не готов (есть Т/К/Х), О - обход зоны,",
    " А - короткое замыкание адресного шлейфа"};

// Indexed by the QB-7 record's state byte, 0 to 18; qb7_screen shows a larger state as its number
// followed by "Сост?".
const char *const kLoopStates[19] = {"Снят",
                                     "Не готов",
                                     "Не взят",
                                     "Технологический замкнут",
                                     "Попытка взятия",
                                     "Зона не активна (выход)",
                                     "Задержка взятия на охрану",
                                     "Ждет готовности раздела",
                                     "Взят",
                                     "Вероятная пожарная тревога",
                                     "Проходная зона не активна (вход)",
                                     "Предтревожное",
                                     "Тревога проникновения (сработка)",
                                     "Тревога",
                                     "Блокирован после 3-х тревог",
                                     "Короткое замыкание",
                                     "Обрыв",
                                     "Ждет окончания сброса питанием",
                                     "Обход зоны"};

// Cells are drawn in the order they were put, so a later cell at the same place covers an earlier
// one; qa3r_screen relies on this when "П" replaces a fire detector's "+".
void put(BusScreen &s, int row, int col, const std::string &text, int attr = VIEW_TEXT) {
    s.cells.push_back({row, col, text, attr});
}

// A screen holding only the message: run_view logs it and ends the view without drawing, so the
// other fields of this screen are never used.
BusScreen failed(const std::string &message) {
    BusScreen s;
    s.error = message;
    return s;
}

// The legend block: its heading at row, the lines below it; the clock two rows further.
template <size_t N>
void legend(BusScreen &s, int row, const char *const (&lines)[N]) {
    // The heading is three cells so that only the middle phrase takes VIEW_WARN; each part's
    // column follows from the lengths of the parts put before it.
    const std::string head = "Состояние датчиков (", fire = "цветом выделены пожарные";
    put(s, row, 1, head);
    put(s, row, 1 + (int)head.size(), fire, VIEW_WARN);
    put(s, row, 1 + (int)(head.size() + fire.size()), "):");
    for (size_t i = 0; i < N; i++)
        put(s, row + 1 + (int)i, 1, lines[i]);
    // Heading at row, its lines at row+1 to row+N, one empty row, then the clock: the three QA-3L
    // lines under a heading at row 7 put the clock at row 12.
    s.clock_row = row + (int)N + 2;
}

void tamper(BusScreen &s, int col, bool open) {
    put(s, 0, col, open ? "корп.вскрыт" : "корп.закрыт", open ? VIEW_BAD : VIEW_GOOD);
}

// The bus column of the addressable expanders' controller line.
void bus_state(BusScreen &s, uint8_t flags) {
    // Only the first set bit of the low three is shown, bit 0 before bit 1 before bit 2: flags 6
    // show "нет опроса извещ.", and none of the three set shows "норма".
    if (flags & 1)
        put(s, 0, 34, "короткое замыкание", VIEW_BAD);
    else if (flags & 2)
        put(s, 0, 34, "нет опроса извещ.", VIEW_BAD);
    else if (flags & 4)
        put(s, 0, 34, "ошибка числа извещ.", VIEW_BAD);
    else
        put(s, 0, 34, "норма", VIEW_GOOD);
}

// --- The polling frame ---------------------------------------------------------------------

struct ViewSpec {
    // The sub-command sent on each poll; the QA-3L, QA-3R and QB-7 views keep this state read,
    // while radio_view picks another by mode.
    uint8_t sub = BUS_READ_STATE;
    // Turns one reply into a screen; run_view calls it on every poll without a check, so each
    // ViewSpec needs it set. mode is handed to it unchanged.
    BusScreen (*screen)(const std::vector<uint8_t> &reply, int device, int mode) = nullptr;
    int mode = 0;
};

// Shared by draw, tick and run_view: -1 while no window is open; draw sets it on the first frame,
// and tick does nothing while it is negative.
int window = -1; // the open view
// Clock text of the current view's first frame, repeated after "Начало обзора: " on every redraw.
std::string started;

std::string clock_text() {
    struct tm t = local_now();
    return dev_format("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
}

// Only the first frame creates the window, so its size comes from the first screen; later screens
// change the title and the contents but not the frame. When creation fails, window stays negative
// and run_view ends the view.
void draw(const BusScreen &s, bool first) {
    if (first) {
        window = w4_create(s.top, s.left, s.bottom, s.right);
        if (window < 0) return;
        w4_set_border(kBorder, 7);
        w4_set_title(0, -1, s.title.c_str(), BUS_ATTR_TITLE);
        w4_set_footer(kFooter, BUS_ATTR_TITLE);
        w4_attr(VIEW_TEXT);
        w4_popup();
        w4_show(window);
        // The start time is taken once, after the window has been shown.
        started = clock_text();
    }
    w4_select(window);
    w4_set_title(0, -1, s.title.c_str(), BUS_ATTR_TITLE);
    // The interior is cleared first so that cells of the previous reply which the new one lacks do
    // not stay on the screen.
    w4_clear(0);
    for (const BusCell &c : s.cells)
        w4_write_attr(c.row, c.col, c.text.data(), (int)c.text.size(), c.attr);
    std::string start = "Начало обзора: " + started;
    // The start line shares the clock row: tick writes the running clock at column 1 of that row,
    // and this text goes at start_col to its right.
    w4_write_attr(s.clock_row, s.start_col, start.data(), (int)start.size(), VIEW_TEXT);
}

void tick(const BusScreen &s) {
    // Only the clock is rewritten each waited second, without clearing or redrawing the cells.
    if (window < 0) return;
    std::string t = clock_text();
    w4_select(window);
    w4_write_attr(s.clock_row, 1, t.data(), (int)t.size(), VIEW_TEXT);
}

// Polls until Esc or a failure. Returns true when a reply showed a radio expander in binding.
bool run_view(const ViewSpec &v) {
    // The selection returned here is given back at the end, whichever way the loop ends.
    int prev = w4_select(-1);
    window = -1;
    bool binding = false;
    // The device is read once, so the whole view polls the same device.
    uint8_t device = (uint8_t)bus_tools.device;
    for (bool first = true;; first = false) {
        std::vector<uint8_t> reply;
        int rc = bus_request(v.sub, 0, 0, device, &reply);
        // A transport error gets one more try after retry_wait_ms, unless Esc comes during that
        // wait; a second failure, or any other nonzero result, ends the view.
        if (rc == BUS_TRANSPORT_ERROR) {
            if (bus_wait_key(bus_tools.retry_wait_ms) == K4_ESC) break;
            rc = bus_request(v.sub, 0, 0, device, &reply);
        }
        if (rc != 0) break;
        BusScreen s = v.screen(reply, device, v.mode);
        // A bad reply is logged and ends the view; the frame of the last good reply is not
        // redrawn.
        if (!s.error.empty()) {
            log_timed(ATTR_ERROR, s.error.c_str());
            break;
        }
        // Kept once set: a single reply in binding mode makes radio_view send the reset after the
        // view, even if later replies show none.
        binding = binding || s.binding;
        draw(s, first);
        // draw leaves window negative when the window could not be created, and nothing more can
        // be shown.
        if (window < 0) break;
        bool esc = false;
        // waits seconds, each with a clock update and a one-second key wait: a QA-3L state view
        // with waits 5 polls about every five seconds. Only Esc ends the view here.
        for (int i = 0; i < s.waits && !esc; i++) {
            tick(s);
            esc = bus_wait_key(bus_tools.second_ms) == K4_ESC;
        }
        if (esc) break;
    }
    // Only a window that was opened is hidden and closed; window is then reset so the next view
    // starts without one.
    if (window >= 0) {
        w4_hide(window);
        w4_close(window);
    }
    window = -1;
    w4_select(prev);
    return binding;
}

// These adapters give the screen functions the ViewSpec signature: qa3l_mode turns mode into the
// test flag, radio_mode passes it on, qa3r_mode and qb7_mode ignore it.
BusScreen qa3l_mode(const std::vector<uint8_t> &r, int device, int mode) {
    return qa3l_screen(r, device, mode != 0);
}
BusScreen qa3r_mode(const std::vector<uint8_t> &r, int device, int) {
    return qa3r_screen(r, device);
}
BusScreen qb7_mode(const std::vector<uint8_t> &r, int device, int) {
    return qb7_screen(r, device);
}

// A row of panic_zones ends at its first zero: {5, 12, 0, 7} gives 5 and 12. A device outside 1 to
// PANIC_ROWS has no panic zones.
std::vector<int> panic_of(int device) {
    std::vector<int> zones;
    if (device < 1 || device > PANIC_ROWS) return zones;
    for (uint8_t z : panic_zones[device - 1]) {
        if (!z) break;
        zones.push_back(z);
    }
    return zones;
}

BusScreen radio_mode(const std::vector<uint8_t> &r, int device, int mode) {
    // The class comes from bus_tools and tells a QR-6 from a QR-5 in radio_screen.
    return radio_screen(r, device, bus_tools.device_class, mode, panic_of(device));
}

} // namespace

// --- QA-3L ----------------------------------------------------------------------------------

BusScreen qa3l_screen(const std::vector<uint8_t> &r, int device, bool test) {
    size_t len = r.size();
    int n = len >= 2 ? r[1] : 0;
    // The missing-expander check comes first, since it needs only the first byte: bits 0x70 all
    // set give that message whatever the length.
    if (len >= 1 && (r[0] & 0x70) == 0x70) return failed("Расширитель QA-3L Aurelio не обнаружен");
    if (len >= 2 && n >= 100) return failed("Ошибочное число извещателей Aurelio");
    // The length must be the count plus 3 or plus 4: with 20 detectors only 23 or 24 bytes pass. A
    // count of 100 or more was refused just before.
    if (len < 2 || (len != (size_t)n + 4 && len != (size_t)n + 3))
        return failed(dev_format("Ошибка retlen %d датчиков %d", (int)len, n));
    // The detector bytes follow the tamper byte, which sits at 3 in the longer reply and at 2 in
    // the shorter; either way the last detector is the reply's last byte.
    size_t tamper_at = len == (size_t)n + 4 ? 3 : 2;
    BusScreen s;
    // Height grows with the count: 20 detectors give 29 / 5 + 11 = 16; the legend starts at 29 / 5
    // + 2 = 7, below the detector rows 2 and 4.
    s.bottom = (n + 9) / 5 + 11;
    s.title = test ? dev_format(" Р.QA-3L %d. Режим тестирования извещателей ", device)
                   : dev_format(" Расширитель QA-3L. %d ", device);
    // Test mode polls every two seconds, the state view every five.
    s.waits = test ? 2 : 5;
    legend(s, (n + 9) / 5 + 2, kQa3lLegend);
    uint8_t f = r[0];
    put(s, 0, 1, "Контроллер:                Шина:                        Тампер:");
    // 0x70 never gets here; 0x30 shows programming, and any value with 0x40 set shows
    // initialisation.
    switch (f & 0x70) {
    case 0:
        put(s, 0, 13, "работа", VIEW_GOOD);
        break;
    case 0x10:
        put(s, 0, 13, "тестирование", VIEW_BAD);
        break;
    case 0x20:
        put(s, 0, 13, "программиров.", VIEW_BAD);
        break;
    default:
        put(s, 0, 13, f & 0x40 ? "инициализация" : "программиров.", VIEW_BAD);
        break;
    }
    // The bus column stays empty while bit 0x40 is set.
    if (!(f & 0x40)) bus_state(s, f);
    // Open when any of the low four bits is set.
    tamper(s, 65, (r[tamper_at] & 0x0F) != 0);
    for (int j = 0; j < n; j++) {
        uint8_t b = r[tamper_at + 1 + (size_t)j];
        // Ten detectors a row, rows two apart, seven columns each: detector 14 (j = 13) is at row
        // 4, column 24.
        int row = j / 10 * 2 + 2, col = j % 10 * 7 + 3;
        put(s, row, col, dev_format("%2d", j + 1), VIEW_WARN);
        // The low four bits choose the mark: 0 "+" (with "!" for bit 0x40), 1 to 5 the letters
        // table, 6 "P", 14 "?", 15 a two-character mark; 7 to 13 leave only the number.
        int st = b & 0x0F;
        static const char *const letters[] = {"", "?", "C", "H", "S", "T"};
        if (st == 0) {
            put(s, row, col + 3, "+", VIEW_GOOD);
            if (b & 0x40) put(s, row, col + 4, "!", VIEW_BAD);
        } else if (st <= 5) {
            put(s, row, col + 3, letters[st], VIEW_BAD);
        } else if (st == 6) {
            put(s, row, col + 3, "P", VIEW_GOOD);
        } else if (st == 14) {
            put(s, row, col + 3, "?", VIEW_BAD);
        } else if (st == 15) {
            put(s, row, col + 3, b & 0x40 ? "+!" : "П ", VIEW_BAD);
            // A further mark one column to the right when bit 0x20 is set.
            if (b & 0x20) put(s, row, col + 5, "\247", VIEW_BAD);
        }
    }
    return s;
}

// --- Radio expanders ------------------------------------------------------------------------

BusScreen radio_screen(const std::vector<uint8_t> &r, int device, int cls, int mode,
                       const std::vector<int> &panic) {
    size_t len = r.size();
    bool qr6 = cls == BUS_CLASS_QR6;
    // Bounds first, so that the checks below can read the first bytes; the later checks need at
    // least four.
    if (len < 2 || len > (size_t)kMaxReply)
        return failed(dev_format("Длина ответа %u?", (unsigned)len));
    // Comes before the four-byte check, so a short reply with bits 0x70 set still reads as a
    // missing expander.
    if ((r[0] & 0x70) == 0x70)
        return failed(qr6 ? "Радиорасширитель QR-6 не обнаружен"
                          : "Радиорасширитель QR-5 не обнаружен");
    if (len < 4) return failed(dev_format("Длина ответа %u?", (unsigned)len));
    unsigned nf = r[1], ng = r[2];
    // Fire zones plus guard zones may not pass 100.
    if (nf + ng > 100) return failed(dev_format("Ошибочное число датчиков (зон) %u + %u", nf, ng));
    // The zones, then (QR-6) the count of special devices and their bytes: exactly so many.
    size_t zones_end = 4 + nf + ng;
    // The reply is flags, fire count, guard count, tamper, then the zones; a QR-6 adds a count of
    // special devices and their bytes. With 10 and 5 zones a QR-5 needs exactly 19 bytes; a QR-6
    // whose byte 19 is 3 needs 23.
    size_t specials = 0;
    // The count is read only when a byte is there; otherwise specials stays 0 and the length check
    // refuses a QR-6 reply that ends with its zones.
    if (qr6 && len > zones_end) specials = r[zones_end];
    size_t want = qr6 ? zones_end + 1 + specials : zones_end;
    if (len != want || specials > 18) return failed(dev_format("Длина ответа %u?", (unsigned)len));

    BusScreen s;
    // Mode 16 shows signal levels instead of states: no legend, the clock at row 22 and a shorter
    // frame.
    bool levels = mode == 16;
    const char *model = qr6 ? "QR-6" : "QR-5";
    s.bottom = levels ? 25 : 30;
    if (levels)
        s.title = qr6 ? dev_format(" Р. %d QR-6. уровень сигнала датчиков (%%) ", device)
                      : dev_format(" Р. %d QR-5. уровень сигнала датчиков (dBm) ", device);
    else if (mode == 1 || mode == 2)
        s.title = dev_format(" Р. %d %s. Привязка датчиков ", device, model);
    else
        s.title = dev_format(" Расширитель %d %s ", device, model);
    // The binding modes poll every two seconds, the state and level views every four.
    s.waits = mode == 1 || mode == 2 ? 2 : 4;
    if (levels)
        s.clock_row = 22;
    else
        legend(s, 21, kRadioLegend);
    uint8_t f = r[0];
    put(s, 0, 1, "Контроллер:                                             Тампер:");
    bool binding = mode == 1 || mode == 2;
    // RF-module trouble (bit 0x02) wins over initialisation, initialisation over binding; "работа"
    // needs bits 0x70 and 0x02 all clear.
    if ((f & 0x70) == 0 && !(f & 0x02)) {
        put(s, 0, 13, "работа", VIEW_GOOD);
    } else if (f & 0x02) {
        put(s, 0, 13, "нет связи с RF-модулем", VIEW_BAD);
    } else if (f & 0x40) {
        put(s, 0, 13, "инициализация", VIEW_BAD);
    } else if (f & 0x10) {
        put(s, 0, 13, "привязка", VIEW_BAD);
    }
    // Bit 0x10 switches the zone marks to binding marks even in the state view, and goes up to
    // run_view through s.binding.
    if (f & 0x10) {
        binding = true;
        s.binding = true;
    }
    tamper(s, 65, (r[3] & 0x0F) != 0);
    size_t count = nf + ng + specials;
    // Zones are numbered by kind: the first nf are fire zones from 0, the next ng guard zones from
    // 50, the specials from 82. With nf 3 and ng 2, k 3 and 4 become zones 50 and 51 and k 5 zone
    // 82.
    for (size_t k = 0; k < count; k++) {
        bool special = k >= nf + ng;
        uint8_t b = special ? r[zones_end + 1 + (k - nf - ng)] : r[4 + k];
        int z = special ? 82 + (int)(k - nf - ng) : k < nf ? (int)k : (int)(k - nf) + 50;
        // Row and column follow the zone number, so guard zones always start at row 12 and
        // specials at row 18, whatever the counts.
        int row = z / 10 * 2 + 2, base = z % 10 * 7;
        put(s, row, base + 3, dev_format("%2d", z), z < 50 ? VIEW_WARN : VIEW_GUARD);
        if (levels) {
            // A QR-6 byte is a percentage, valid up to 100; a QR-5 byte is signed, valid below
            // -19: 0xB5 is -75 and is shown, 0xF0 is -16 and shows "?".
            bool valid = qr6 ? b <= 100 : (int8_t)b < -19;
            if (valid)
                put(s, row, base + 5, dev_format("%4d", qr6 ? (int)b : (int)(int8_t)b));
            else
                put(s, row, base + 6, "?", VIEW_BAD);
            continue;
        }
        // In binding only a zone without bit 0x10 is marked; no state or battery mark is drawn.
        if (binding) {
            if (!(b & 0x10)) put(s, row, base + 6, "?", VIEW_BAD);
            continue;
        }
        // Bit 0x08 marks the zone "?" and skips every other mark, battery included.
        if (b & 0x08) {
            put(s, row, base + 6, "?", VIEW_BAD);
            continue;
        }
        // A zone with bit 0x80 shows "О" in place of its state letters, but its battery marks are
        // still drawn.
        if (b & 0x80) {
            put(s, row, base + 7, "О", VIEW_WARN);
        } else {
            // Both low bits mean alarm: "П" for fire zones, "T" for the others; bit 0x02 alone is
            // "*" for panic zones and every special, "+" otherwise.
            bool fire = z < 50;
            bool panic_zone = special;
            for (int p : panic)
                panic_zone = panic_zone || p == z;
            if ((b & 0x03) == 0x03)
                put(s, row, base + 6, fire ? "П" : "T", VIEW_BAD);
            else if (b & 0x02)
                put(s, row, base + 6, panic_zone ? "*" : "+", VIEW_GOOD);
            else if (b & 0x01)
                put(s, row, base + 6, "N", VIEW_WARN);
            // Bit 0x04 shows "H" and wins over bit 0x40, which shows "B" only when alone.
            if (b & 0x44) put(s, row, base + 7, b & 0x04 ? "H" : "B", VIEW_WARN);
        }
        // Bit 0x20 shows "Б", bit 0x10 alone "б"; both set make the mark VIEW_BAD, one alone
        // VIEW_WARN.
        if (b & 0x30)
            put(s, row, base + 8, b & 0x20 ? "Б" : "б", (b & 0x30) == 0x30 ? VIEW_BAD : VIEW_WARN);
    }
    return s;
}

// --- QA-3R ----------------------------------------------------------------------------------

BusScreen qa3r_screen(const std::vector<uint8_t> &r, int device) {
    size_t len = r.size();
    // Counts are read only when present, so the not-found and count checks work on any length.
    int nf = len >= 2 ? r[1] : 0, ng = len >= 3 ? r[2] : 0;
    if (len >= 1 && (r[0] & 0x70) == 0x70)
        return failed("Расширитель QA-3R (Сорель-А) не обнаружен");
    // More than 64 detectors is refused before the length is checked.
    if (nf + ng > 64) return failed("Ошибочное число адресных извещателей");
    // Four header bytes and one byte a detector, exactly: 10 fire and 6 guard detectors need 20
    // bytes.
    if (len < 4 || len != (size_t)(nf + ng + 4))
        return failed(dev_format("Ошибка retlen %d датчиков %d + %d", (int)len, nf, ng));
    BusScreen s;
    // Fixed frame: the legend at row 16 with its five lines puts the clock at row 23.
    s.bottom = 26;
    s.title = dev_format(" Р. %d ", device);
    s.waits = 2;
    legend(s, 16, kQa3rLegend);
    uint8_t f = r[0];
    put(s, 0, 1, "Контроллер:                Шина:                        Тампер:");
    // Bit 0x40 wins; "работа" needs bits 0x70 all clear, and other values leave the column empty.
    if (f & 0x40)
        put(s, 0, 13, "инициализация", VIEW_BAD);
    else if ((f & 0x70) == 0)
        put(s, 0, 13, "работа", VIEW_GOOD);
    if (!(f & 0x40)) bus_state(s, f);
    tamper(s, 65, (r[3] & 0x0F) != 0);
    // Detectors are numbered from 1; the first nf are fire detectors, the rest guard detectors.
    for (int j = 0; j < nf + ng; j++) {
        uint8_t b = r[4 + (size_t)j];
        int l = b & 0x0F, row = j / 10 * 2 + 2, base = j % 10 * 7 + 3;
        bool fire = j < nf;
        put(s, row, base, dev_format("%2d", j + 1), fire ? VIEW_WARN : VIEW_GUARD);
        // Bit 0x80 shows "О" and nothing else for the detector.
        if (b & 0x80) {
            put(s, row, base + 3, "О");
            continue;
        }
        // Low nibble 8 or 14 marks the detector "?" and nothing else.
        if (l == 8 || l == 14) {
            put(s, row, base + 3, "?", VIEW_BAD);
            continue;
        }
        bool armed = b & 0x10;
        // Fire detectors always show "+", guard ones only when bit 0x10 is set; the letters below
        // overwrite or follow it.
        if (fire || armed) put(s, row, base + 3, "+", VIEW_GUARD);
        if (fire) {
            // Low nibble 1 puts "П" over the "+"; 4, 5 and 6 add a letter after it; any other
            // value leaves the "+" alone.
            if (l == 1)
                put(s, row, base + 3, "П", VIEW_BAD);
            else if (l == 4)
                put(s, row, base + 4, "З", VIEW_BAD);
            else if (l == 5)
                put(s, row, base + 4, "!", VIEW_BAD);
            else if (l == 6)
                put(s, row, base + 4, "A", VIEW_BAD);
            continue;
        }
        // Guard detectors: what a state shows armed and disarmed (column from the base).
        struct Guard {
            const char *armed_text;
            int armed_col, armed_attr;
            const char *text;
            int col, attr;
        };
        static const Guard guard[8] = {
            {"", 0, 0, "", 0, 0},
            {"Т", 3, VIEW_BAD, "N", 3, VIEW_GUARD},
            {"В", 4, VIEW_BAD, "В", 4, VIEW_BAD},
            {"Н", 4, VIEW_BAD, "Н", 4, VIEW_BAD},
            {"TК", 3, VIEW_BAD, "К", 4, VIEW_WARN},
            {"TX", 3, VIEW_BAD, "X", 4, VIEW_WARN},
            {"A", 4, VIEW_BAD, "A", 4, VIEW_BAD},
            {"Р", 4, VIEW_WARN, "Р", 4, VIEW_WARN},
        };
        // Values 0, 9 to 13 and 15 add nothing: an armed guard detector keeps its "+", a disarmed
        // one shows only its number.
        if (l >= 1 && l <= 7) {
            const Guard &g = guard[l];
            if (armed)
                put(s, row, base + g.armed_col, g.armed_text, g.armed_attr);
            else
                put(s, row, base + g.col, g.text, g.attr);
        }
    }
    return s;
}

// --- QB-7 -----------------------------------------------------------------------------------

BusScreen qb7_screen(const std::vector<uint8_t> &r, int device) {
    size_t len = r.size();
    // Any non-empty reply up to kMaxReply bytes is read further.
    if (len == 0 || len > (size_t)kMaxReply)
        return failed(dev_format("Длина ответа %u?", (unsigned)len));
    BusScreen s;
    // A narrower frame than the other views, with its own clock row and start column.
    s.left = 13;
    s.right = 67;
    s.bottom = 27;
    s.clock_row = 24;
    s.start_col = 28;
    s.title = dev_format(" Расширитель %d QB-7 ", device);
    s.waits = 2;
    put(s, 0, 1, "Контроллер:                Тампер:");
    // Exactly 0x70 in the first byte shows "Нет связи" with no records; this is not an error, so
    // the view keeps polling.
    if (r[0] == 0x70) {
        put(s, 0, 13, "Нет связи", VIEW_BAD);
        return s;
    }
    // The loop records: 6 bytes each, nothing left over.
    if (len < 2 || (len - 2) % 6 != 0) return failed(dev_format("Длина ответа %u?", (unsigned)len));
    put(s, 0, 13, "Работа", VIEW_GOOD);
    // Open when bit 0 of the second byte is set.
    tamper(s, 36, r[1] & 1);
    put(s, 2, 1, "NN/P  Тип", VIEW_WARN);
    // The interior width: 67 - 13 - 1 = 53, leaving 34 columns for the state text at column 19.
    const int width = s.right - s.left - 1;
    int row = 3;
    // Records go every second row from row 3 while above the clock row 24, so at most 11 are
    // shown; further records are not drawn.
    for (size_t at = 2; at + 6 <= len && row < s.clock_row; at += 6, row += 2) {
        const uint8_t *rec = &r[at];
        // Each record is a little-endian 16-bit value shown divided by 100 with "k", then loop
        // number, type, state and partition bytes: value 1234 shows "12.3k".
        int value = rec[0] | rec[1] << 8, loop = rec[2], type = rec[3], state = rec[4],
            part = rec[5];
        // Partitions above 10 are shown as 0.
        if (part > 10) part = 0;
        const char *name = desc_name(loop_types_short, type);
        // Unknown types show as their two-digit number; named ones keep their first five
        // characters.
        std::string type_text = name ? dev_format("%.5s", name) : dev_format("%02d", type);
        put(s, row, 1,
            dev_format("%02d/%02d %s %5.1fk", loop, part, type_text.c_str(), value / 100.0));
        std::string text;
        // Type 1 in state 0 shows no state text.
        if (type == 1 && state == 0)
            text = "";
        else if (state <= 18)
            text = kLoopStates[state];
        else
            text = dev_format("%2d: %s", state, "Сост?");
        int attr = VIEW_TEXT;
        if (state == 1 || state == 2 || state == 15 || state == 16)
            attr = 0x14;
        else if (state == 9)
            attr = 0x13;
        else if (state == 13 || state == 14)
            attr = VIEW_BAD;
        // Padded or cut to exactly 34 characters, so that the attribute covers the same width on
        // every row.
        text.resize((size_t)(width - 19 > 0 ? width - 19 : 0), ' ');
        put(s, row, 19, text, attr);
    }
    return s;
}

// --- The views ------------------------------------------------------------------------------

int qa3l_view(int test) {
    uint8_t device = (uint8_t)bus_tools.device;
    // Test mode is switched on first; if that request fails no view opens.
    if (test && bus_request(BUS_TEST_MODE, 1, 0, device) != 0) return 0;
    ViewSpec v;
    v.screen = qa3l_mode;
    v.mode = test;
    run_view(v);
    // Switched off again however the view ended.
    if (test) bus_request(BUS_TEST_MODE, 0, 0, device);
    return 0;
}

int radio_view(int mode) {
    uint8_t device = (uint8_t)bus_tools.device;
    // The binding modes first start binding on the expander, mode 1 and mode 2 with different
    // commands; if that request fails no view opens.
    if (mode == 1 || mode == 2) {
        if (bus_request(mode == 1 ? BUS_BIND : BUS_SOLVANE_BIND, 0, 0, device) != 0) return 0;
    }
    ViewSpec v;
    // Mode 0 reads the state, 16 the signal levels, any other mode the binding state.
    v.sub = mode == 0 ? BUS_READ_STATE : mode == 16 ? BUS_SIGNAL_LEVELS : BUS_BIND_STATE;
    v.screen = radio_mode;
    v.mode = mode;
    // True when any reply showed the expander binding, even in the state or level view.
    bool binding = run_view(v);
    // A binding mode is left with a general reset, however the view ended.
    if (mode == 1 || mode == 2 || binding) bus_request(BUS_RESET, 0, 0, device);
    return 0;
}

int qa3r_view(int) {
    // Left at its defaults, the spec reads the state; the argument is not used.
    ViewSpec v;
    v.screen = qa3r_mode;
    run_view(v);
    return 0;
}

int qb7_view(int) {
    ViewSpec v;
    v.screen = qb7_mode;
    run_view(v);
    return 0;
}
