#pragma once
// "Получатели...": the recipients 1..5 of the panel's notifications and their delivery
// directions 1..9. Each recipient has an ordered list of protocols; for each protocol the
// editor makes one delivery direction, the first the main one and the others its reserves,
// chained from the recipient's `lfirst` along each direction's `altchan`.
//
// Every function with an int argument is a menu action and returns 0 unless it says otherwise.
#include <cstdint>
#include <string>
#include <vector>

// The recipient list (guarded).
int do_recpts(int value);
// The menu of recipient index 0..4: general settings, delivery directions, delete.
int do_recpt_cfg(int index);
// The general form of recipient index 0..4 (also the first store of a new recipient).
int recpt_general_cfg(int index);
// Deletes recipient index 0..4 after the question. Returns -1 when it was deleted.
int recpt_delete(int index);
// The direction list of recipient index 0..4 (guarded again), and the form of direction slot
// 0..8.
int do_log(int index);
int do_log_cfg(int slot);

// The directions (numbers 1..9) of recipient r (1..5) in the order of its chain: from
// `lfirst` along `altchan`. Every walk stops at a number outside 1..9, at a direction already
// visited and at a direction that does not belong to the recipient.
std::vector<int> direction_chain(int r);
// Frees recipient r's directions: the chain's lists emptied and records zeroed.
void free_directions_of(int r);

// The check of a protocol text ("3,6" ...) against `available` directions: the boxes of a
// refusal are shown. *free_out gets available minus the number of distinct protocols. Answers
// 0 when the text is accepted.
int check_protocol_text(const std::string &text, int available, int *free_out);

// Protocols 11 and 14 (Ethernet) are offered when the standard settings name either.
bool ethernet_offered();

// A phone as the directions keep it: without '-' and without characters below '!'.
std::string compact_phone(const std::string &phone);

// The pause before the second operator choice of the direction form (ms); tests make it 0.
extern int direction_choice_pause_ms;
