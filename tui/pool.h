#pragma once
// Pools of records referred to by small integer handles.
//
// A pool holds `capacity` records of one type; every record begins with two links, next and
// previous (handles, -1 none). Free records form a chain through their next link. Taking a
// record links it into a caller's doubly-linked list after a given record (or starts a new
// list) and resets the rest of it; when no record is free the pool grows by its step. Handles
// are positions, so a handle stays valid when the pool grows (pointers into the pool do not:
// take them again after any pool_take).
//
// The record type R must be default-constructible and have `int next, prev;` members.
#include <new>
#include <vector>

template <class R>
struct Pool {
    int first_free = -1;
    int capacity = 0;
    int step = 0;
    std::vector<R> recs;
    std::vector<char> used;
};

// Reports a bad handle given back to a pool (toolkit error 950 "H4FREE"); defined in window.cpp.
void pool_bad_handle(int handle);

// Creates the pool with capacity records and the growth step. Returns 0 (or -1 for bad sizes).
template <class R>
int pool_init(Pool<R> &p, int capacity, int step) {
    if (capacity < 1 || step < 1) return -1;
    p.recs.clear();
    p.used.clear();
    p.recs.resize(capacity);
    p.used.assign(capacity, 0);
    p.capacity = capacity;
    p.step = step;
    for (int i = 0; i < capacity; i++)
        p.recs[i].next = i + 1 < capacity ? i + 1 : -1;
    p.first_free = 0;
    return 0;
}

template <class R>
bool pool_exists(const Pool<R> &p) {
    return p.capacity > 0;
}

// Takes a free record, links it after `after` (-1: starts a new list of its own) and resets the
// rest of it. Returns its handle, or -1 when the pool does not exist or cannot grow.
template <class R>
int pool_take(Pool<R> &p, int after) {
    if (p.capacity <= 0) return -1;
    if (p.first_free < 0) {
        int old = p.capacity;
        int grown = old + p.step;
        try {
            p.recs.reserve(grown);
            p.used.reserve(grown);
        } catch (const std::bad_alloc &) {
            return -1; // the caller reports "Out of Memory" (toolkit error 900)
        }
        p.recs.resize(grown);
        p.used.resize(grown, 0);
        for (int i = old; i < grown; i++)
            p.recs[i].next = i + 1 < grown ? i + 1 : -1;
        p.first_free = old;
        p.capacity = grown;
    }
    int h = p.first_free;
    p.first_free = p.recs[h].next;
    p.recs[h] = R{};
    p.used[h] = 1;
    R &r = p.recs[h];
    r.next = -1;
    r.prev = -1;
    if (after >= 0 && after < p.capacity && p.used[after]) {
        r.prev = after;
        r.next = p.recs[after].next;
        if (r.next >= 0) p.recs[r.next].prev = h;
        p.recs[after].next = h;
    }
    return h;
}

// Unlinks a record from its list without freeing it (for moving it to another list).
template <class R>
void pool_unlink(Pool<R> &p, int h) {
    if (h < 0 || h >= p.capacity || !p.used[h]) return;
    R &r = p.recs[h];
    if (r.prev >= 0) p.recs[r.prev].next = r.next;
    if (r.next >= 0) p.recs[r.next].prev = r.prev;
    r.next = r.prev = -1;
}

// Links a record (not in any list) after `after`.
template <class R>
void pool_link_after(Pool<R> &p, int h, int after) {
    if (h < 0 || h >= p.capacity || !p.used[h]) return;
    if (after < 0 || after >= p.capacity || !p.used[after]) return;
    R &r = p.recs[h];
    r.prev = after;
    r.next = p.recs[after].next;
    if (r.next >= 0) p.recs[r.next].prev = h;
    p.recs[after].next = h;
}

// Gives a record back: unlinks it from its list and puts it at the head of the free chain.
// A handle outside the pool, or of a record already free, is toolkit error 950 "H4FREE"
// (which ends the program). Returns 0.
template <class R>
int pool_give(Pool<R> &p, int h) {
    if (h < 0 || h >= p.capacity || !p.used[h]) {
        pool_bad_handle(h);
        return -1;
    }
    pool_unlink(p, h);
    p.recs[h] = R{};
    p.used[h] = 0;
    p.recs[h].next = p.first_free;
    p.recs[h].prev = -1;
    p.first_free = h;
    return 0;
}

// The record of a handle in use, or nullptr.
template <class R>
R *pool_get(Pool<R> &p, int h) {
    if (h < 0 || h >= p.capacity || !p.used[h]) return nullptr;
    return &p.recs[h];
}

// Frees the whole pool.
template <class R>
void pool_free(Pool<R> &p) {
    p = Pool<R>{};
}
