#pragma once
// CSArray: a growable array of owned texts (CP866). A slot is either empty or holds a text
// (possibly an empty one); positions are 0-based for set/get0/free0 and 1-based for
// add/get1/free1, as the panel's 1-byte text indexes are.
//
// A CSArray may carry a limit on its slot count (the string pool: 255, because its positions
// are stored in single bytes). Growing past the limit is refused: add() returns 0 and
// set() does nothing, each writing the array's overflow message into the work log once per
// refused text. Nothing ever wraps.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CSArray {
public:
    // limit: the largest slot count (0 = no limit); overflow: the log line for a refused
    // text, a printf form with one %u (the slot count that was asked for). Both must live
    // for the whole run.
    constexpr explicit CSArray(int limit = 0, const char *overflow = nullptr)
        : limit_(limit), overflow_(overflow) {}

    // Number of slots (empty ones included).
    int count() const { return (int)slots_.size(); }
    int limit() const { return limit_; }

    // Stores a copy in the first empty slot or appends one; returns its 1-based position,
    // or 0 when the limit refuses it.
    int add(std::string_view text);
    // 0-based; grows the array (new slots empty). A text replaces the slot's copy; nullptr
    // frees the slot. Returns 0, or 1 when the position is negative or beyond the limit.
    int set(int position, const char *text);
    int set(int position, std::string_view text);
    // 1-based; the text, or "" for an empty slot, position 0 or a position beyond the count.
    const char *get1(int position) const;
    // 0-based; the text or nullptr.
    const char *get0(int position) const;
    // 0-based; the text or "".
    const char *get0s(int position) const;
    bool empty_at0(int position) const { return get0(position) == nullptr; }
    void free1(int position) { free0(position - 1); }
    void free0(int position);
    // Moves the non-empty slots to the front in their order, drops the rest; returns the count.
    int compact();
    // add() of every non-empty text of another array in order; returns the new count.
    int append_all(const CSArray &other);
    // Sum over the slots of (length + 1); an empty slot counts 1.
    int total_size() const;
    // All slots one after another, converted to CP1251, each with its NUL (an empty slot as a
    // lone NUL); exactly total_size() bytes.
    std::string to_block() const;
    // Clears, then reads the NUL-terminated texts of the block (CP1251) into positions 0, 1, ...;
    // an empty text leaves its position empty. A last text without NUL ends at the block end.
    // Texts beyond the limit are refused (logged). Returns the count.
    int from_block(const char *buffer, size_t length);
    // Replaces the contents by copies of another array's slots, empty slots kept in place
    // (slots beyond this array's limit are refused and logged).
    void copy(const CSArray &other);
    // 0-based position of the first equal text, or -1.
    int find(std::string_view text) const;
    // Shifts later slots down by one; the last slot becomes empty, the count stays.
    void remove_at(int position);
    void clear() {
        slots_.clear();
        free_from_ = 0;
    }

    // Two arrays are equal when their slots are (the limit and the message are not compared).
    bool operator==(const CSArray &other) const { return slots_ == other.slots_; }

private:
    bool refuse(int wanted) const;

    std::vector<std::optional<std::string>> slots_;
    // Every slot before this one holds a text: add() searches for an empty slot from here,
    // so that filling an array one text after another takes time in proportion to its size.
    size_t free_from_ = 0;
    int limit_ = 0;
    const char *overflow_ = nullptr;
};
