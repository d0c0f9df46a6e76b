/*
 * Converts partition sets, where bit p - 1 stands for partition p, to and from lists such as
 * "1-3,5". It can leave out internal partitions, which are those of LOOP_TYPE_NOTIFY loops.
 * rebuild2bits walks technological loops, keys, technological tampers, outputs, the sounder and
 * recipients in that order. Through collect2bits it logs each set that names a partition with no
 * counting loop, then it calls pack_loops.
 */
#include "model/partitions.h"

#include <cstdio>
#include <cstring>

#include "base/log.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number at s[pos] as strtol reads it: leading blanks and a sign are taken, the
// value saturates instead of overflowing. Returns 0 when there are no digits.
long read_number(std::string_view s, size_t pos) {
    while (pos < s.size() && (is_blank(s[pos]) || s[pos] == '\n' || s[pos] == '\r'))
        pos++;
    bool neg = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) neg = s[pos++] == '-';
    long v = 0;
    while (pos < s.size() && is_digit(s[pos])) {
        // Digits past 1000000 still advance pos but no longer grow v, so a long digit run reads as
        // a large out-of-range number instead of overflowing.
        if (v < 1000000) v = v * 10 + (s[pos] - '0');
        pos++;
    }
    return neg ? -v : v;
}

size_t skip_digits(std::string_view s, size_t pos) {
    while (pos < s.size() && is_digit(s[pos]))
        pos++;
    return pos;
}

partition_set range_bits(long from, long to) {
    // Example: from 2 to 4 gives binary 1110.
    partition_set s = 0;
    for (long p = from; p <= to; p++)
        s |= 1u << (p - 1);
    return s;
}

bool loop_counts_for_partition(const LoopRecord &l) {
    return l.type != EMPTY_TYPE && l.type != LOOP_TYPE_TECH && l.type != 1;
}

} // namespace

partition_set internal_partitions() {
    partition_set s = 0;
    for (auto &l : loop_table)
        if (l.type == LOOP_TYPE_NOTIFY && l.partition >= 1 && l.partition <= 32)
            s |= 1u << (l.partition - 1);
    return s;
}

std::string tyed_part_list(partition_set set, bool keep_internal) {
    if (!keep_internal) set &= ~internal_partitions();
    std::string out;
    char buf[32];
    int start = 0, end = 0; // open run, 0 = none
    auto close = [&]() {
        if (!start) return;
        // A run of two is written as a pair, not a range. Example: partitions 1, 2, 3, 5, 6 and 8
        // give "1-3,5,6,8".
        if (end == start + 1)
            snprintf(buf, sizeof buf, "%d,%d,", start, end);
        else if (end == start)
            snprintf(buf, sizeof buf, "%d,", start);
        else
            snprintf(buf, sizeof buf, "%d-%d,", start, end);
        out += buf;
        start = 0;
    };
    // The loop stops once no higher bits remain, and the trailing comma is dropped below. An empty
    // set gives "".
    for (int i = 1; i <= PARTITIONS && set; i++, set >>= 1) {
        if (set & 1) {
            if (!start) start = i;
            end = i;
        } else {
            close();
        }
    }
    close();
    if (!out.empty()) out.pop_back();
    return out;
}

int list2tyed_part(std::string_view text, partition_set &out, bool keep_internal) {
    if (text.size() > 99) text = text.substr(0, 99);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    partition_set set = 0;
    int count = 0;
    size_t pos = 0;
    // Shows the fault with the text from the scan position; the set keeps what was read.
    auto fault = [&](const char *message) {
        model_box(TITLE_ERROR, {message, std::string(text.substr(pos))});
        out = set;
        return count;
    };
    while (pos < text.size()) {
        long first = read_number(text, pos);
        if (first < 1 || first > PARTITIONS) return fault("Неверный номере раздела");
        pos = skip_digits(text, pos);
        if (pos < text.size() && text[pos] == '-') {
            pos++;
            long second = read_number(text, pos);
            if (second < 1 || second > PARTITIONS) return fault("Неверный номере раздела");
            pos = skip_digits(text, pos);
            // A reversed range is accepted: "5-3" adds 3, 4 and 5.
            if (second < first) std::swap(first, second);
            set |= range_bits(first, second);
            // count adds every partition named, duplicates and internal ones included, so "1,1"
            // returns 2.
            count += (int)(second - first + 1);
        } else {
            set |= range_bits(first, first);
            count++;
        }
        // A blank after a number ends the list without error. Any other character but a comma is a
        // fault.
        if (pos >= text.size() || is_blank(text[pos])) break;
        if (text[pos] != ',') return fault("Ожидается запятая");
        pos++;
    }
    // Internal partitions are dropped only after a full parse. A fault returns the partial set
    // unfiltered.
    if (!keep_internal) set &= ~internal_partitions();
    out = set;
    return count;
}

partition_set collect2bits(partition_set set, const char *name, bool quiet_if_empty, int *missing) {
    // rest starts as the requested partitions and loses each one that holds a loop passing
    // loop_counts_for_partition.
    partition_set rest = set & ALL_PARTITIONS;
    for (auto &l : loop_table)
        if (loop_counts_for_partition(l) && l.partition >= 1 && l.partition <= 32)
            rest &= ~(1u << (l.partition - 1));
    // Only the lowest missing partition is logged. Example: set 101 in binary with loops only in
    // partition 1 leaves rest 100 and logs partition 3.
    if (rest) {
        int p = 1;
        while (!(rest & 1))
            rest >>= 1, p++;
        log_line(ATTR_NORMAL, "%s: отсутствует связанный раздел %d", name, p);
        if (missing) *missing = 1;
    } else if (set == 0 && !quiet_if_empty) {
        log_line(ATTR_NORMAL, "%s: отсутствуют связанные разделы", name);
    }
    return set;
}

// Returns 1 when some checked set names a partition without a counting loop, else 0. with_keys
// false skips the keys.
int rebuild2bits(bool with_keys) {
    int missing = 0;
    char name[40];
    // 1. Outputs taken by the temperature sensor.
    bool ds_on = ds1820.lowflag & DS_CONFIGURED;
    auto taken_by_sensor = [&](int output) {
        return ds_on && output >= 1 && (output == ds1820.lowrelay || output == ds1820.highrelay);
    };
    // 2. Technological loops.
    for (int n = 0; n < LOOP_SLOTS; n++) {
        if (loop_table[n].type != LOOP_TYPE_TECH) continue;
        snprintf(name, sizeof name, "Технологический %d", n);
        collect2bits(loop_table[n].loops_on(), name, false, &missing);
    }
    // 3. Keys.
    if (with_keys) {
        for (int k = 1; k < KEYS; k++) {
            // Key 0 is not checked, nor are unused keys (code 0) or keys with the KT_OUTPUT bit.
            if (!keys[k].code || (keys[k].keytype & KT_OUTPUT)) continue;
            snprintf(name, sizeof name, "Ключ %d", k);
            collect2bits(keys[k].partition, name, true, &missing);
        }
    }
    // 4. Technological tampers.
    for (int t = 0; t < TAMPERS; t++) {
        if (dpin[t].base_type != TAMPER_BASE_TECH) continue;
        snprintf(name, sizeof name, "Тампер %d", t + 1);
        collect2bits(dpin[t].partition, name, false, &missing);
    }
    // 5. Relays, then OK outputs.
    for (int o = 0; o < OUTPUTS; o++) {
        OutputRecord &r = output_table[o];
        if (r.base_type == EMPTY_TYPE) continue;
        // Outputs of base type 7 and outputs used by a configured temperature sensor have their
        // partition set cleared instead of being checked.
        if (r.base_type == 7 || taken_by_sensor(o + 1)) {
            r.partition = 0;
            continue;
        }
        if (o < RELAYS)
            snprintf(name, sizeof name, "Реле %d", o + 1);
        else
            snprintf(name, sizeof name, "Выход %d", o + 1 - RELAYS);
        // Relays are named from 1, and the outputs after them are named again from 1. An empty set
        // is not reported for base type 6.
        collect2bits(r.partition, name, r.base_type == 6, &missing);
    }
    // 6. The sounder.
    collect2bits(general_settings.sound_partition, "sound", true, &missing);
    // 7. Recipients.
    for (int r = 0; r < RECIPIENTS; r++) {
        if (!recpt[r].id) continue;
        snprintf(name, sizeof name, "Получатель %d", r + 1);
        collect2bits(recpt[r].partition, name, false, &missing);
    }
    // 8. Pack the loops.
    pack_loops();
    return missing;
}

int pack_loops() {
    int n = 0;
    // Loops are copied in slot order up to MAX_LOOPS, each one given its packed position, and
    // further used slots are dropped.
    for (int slot = 0; slot < LOOP_SLOTS && n < MAX_LOOPS; slot++) {
        if (loop_table[slot].type == EMPTY_TYPE) continue;
        packed_loops[n] = loop_table[slot];
        packed_loops[n].position = (uint8_t)n;
        n++;
    }
    general_settings.loop_count = (uint8_t)n;
    return n;
}

int loop2pos(int number, const char *prefix) {
    // Valid numbers come back unchanged: 1..PANEL_LOOPS, or 10 up to LOOP_SLOTS - 1. Any other
    // number is logged and gives -1.
    if ((number >= 10 && number < LOOP_SLOTS) || (number >= 1 && number <= PANEL_LOOPS))
        return number;
    log_line(ATTR_ERROR, "%sloop2pos: Ошибочный номер шлейфа %d", prefix ? prefix : "", number);
    return -1;
}
