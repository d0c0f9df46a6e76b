/*
 * Keeps the texts as a vector of optional strings, in which an empty optional is an empty slot.
 * free_from_ is a search hint that never lies past the first empty slot: free0, remove_at and copy
 * lower it, and add and compact raise it. Every path that grows the array asks refuse() first, and
 * refuse() logs the overflow line. Texts stay CP866 in memory and are converted to and from CP1251
 * only by the block methods.
 */
#include "model/csarray.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/codepage.h"
#include "base/exit.h"
#include "base/log.h"

namespace {

// A text that cannot be stored ends the program: the model would be left inconsistent.
[[noreturn]] void out_of_memory(int position) {
    fprintf(stderr, "No mem for CSArray el %d\n", position);
    fatal_stop(1, "Мало памяти");
}

} // namespace

// With a limit of 255, wanted 256 is refused and logged with 256. A limit of 0 or below accepts
// anything.
bool CSArray::refuse(int wanted) const {
    if (limit_ <= 0 || wanted <= limit_) return false;
    if (overflow_) log_line(ATTR_ERROR, overflow_, (unsigned)wanted);
    return true;
}

int CSArray::add(std::string_view text) {
    // Starts from the hint, at most the size. Example: [a, empty, b] with hint 0 stops at i = 1,
    // stores the text there and returns 2.
    size_t i = free_from_ < slots_.size() ? free_from_ : slots_.size();
    while (i < slots_.size() && slots_[i])
        i++;
    free_from_ = i;
    // Only appending can pass the limit, because filling a hole keeps the count.
    if (i == slots_.size() && refuse(count() + 1)) return 0;
    if (set((int)i, text)) return 0;
    free_from_ = i + 1;
    return (int)i + 1;
}

int CSArray::set(int position, const char *text) {
    if (!text) {
        free0(position);
        // A null text at any non-negative position succeeds, even one past the count.
        return position < 0 ? 1 : 0;
    }
    return set(position, std::string_view(text));
}

int CSArray::set(int position, std::string_view text) {
    // position + 1 is the count that is needed, so position 254 passes a limit of 255 and position
    // 255 does not.
    if (position < 0 || refuse(position + 1)) return 1;
    try {
        if (position >= count()) slots_.resize((size_t)position + 1);
        slots_[(size_t)position].emplace(text);
    } catch (const std::bad_alloc &) {
        out_of_memory(position);
    }
    return 0;
}

const char *CSArray::get1(int position) const {
    return get0s(position - 1);
}

const char *CSArray::get0(int position) const {
    if (position < 0 || position >= count() || !slots_[(size_t)position]) return nullptr;
    return slots_[(size_t)position]->c_str();
}

const char *CSArray::get0s(int position) const {
    const char *t = get0(position);
    return t ? t : "";
}

void CSArray::free0(int position) {
    if (position < 0 || position >= count()) return;
    slots_[(size_t)position].reset();
    if ((size_t)position < free_from_) free_from_ = (size_t)position;
}

int CSArray::compact() {
    std::vector<std::optional<std::string>> kept;
    for (auto &s : slots_)
        if (s) kept.push_back(std::move(s));
    slots_ = std::move(kept);
    free_from_ = slots_.size();
    return count();
}

int CSArray::append_all(const CSArray &other) {
    for (auto &s : other.slots_)
        if (s) add(*s);
    return count();
}

int CSArray::total_size() const {
    size_t n = 0;
    for (auto &s : slots_)
        n += (s ? s->size() : 0) + 1;
    return (int)n;
}

std::string CSArray::to_block() const {
    std::string out;
    for (auto &s : slots_) {
        if (s) {
            std::string t = cp866_to_cp1251(*s);
            // A NUL inside a text would split it in the panel's block.
            out.append(t.c_str(), strlen(t.c_str()));
        }
        // Written for empty slots too, so positions survive a round trip through from_block.
        out.push_back('\0');
    }
    return out;
}

int CSArray::from_block(const char *buffer, size_t length) {
    clear(); // the empty slots it makes lie after free_from_ (0)
    size_t pos = 0;
    int k = 0;
    while (pos < length) {
        const char *start = buffer + pos;
        const void *nul = memchr(start, 0, length - pos);
        size_t len = nul ? (size_t)((const char *)nul - start) : length - pos;
        // Example: "ab\0\0c" of length 5 gives "ab" at 0, an empty slot at 1 and "c" at 2.
        if (len > 0) {
            if (set(k, cp1251_to_cp866(std::string_view(start, len)))) break;
        } else if (!refuse(k + 1)) {
            slots_.resize((size_t)k + 1);
        } else {
            break;
        }
        pos += len + 1;
        k++;
    }
    return count();
}

void CSArray::copy(const CSArray &other) {
    if (this == &other) return;
    slots_ = other.slots_;
    // The other array's holes may lie anywhere, so the hint restarts at 0.
    free_from_ = 0;
    if (limit_ > 0 && count() > limit_) {
        refuse(count());
        slots_.resize((size_t)limit_);
    }
}

int CSArray::find(std::string_view text) const {
    for (size_t i = 0; i < slots_.size(); i++)
        if (slots_[i] && *slots_[i] == text) return (int)i;
    return -1;
}

void CSArray::remove_at(int position) {
    if (position < 0 || position >= count()) return;
    for (size_t i = (size_t)position; i + 1 < slots_.size(); i++)
        slots_[i] = std::move(slots_[i + 1]);
    slots_.back().reset();
    // The shift may have moved an empty slot down to position, so the hint must not stay above it.
    if ((size_t)position < free_from_) free_from_ = (size_t)position;
}
