#pragma once
// Moving texts between the string pool and the editing lists, and the checks a configuration
// must pass before it may go to the panel.
//
// splitphones() runs after every load and panel read: it spreads the phone runs of the pool
// into the editing lists. joinall() runs before every save and every write to the panel: it
// rebuilds the pool from scratch in a fixed order, gives every text reference its new index
// and turns the editing lists back into runs.
#include <cstdint>
#include <string>
#include <string_view>

// No result: directions without a recipient get list counts 0; phone directions get their
// lists from the pool; the control and listening phone lists are filled from their runs.
void splitphones();

// Returns 0, or 1 when the configuration may not go to the panel: a recipient's phone
// direction without phones, or more texts than the pool can index. On 1 a box has told the
// user and the model is unchanged.
int joinall();

// IPv4 in dotted form: four numbers 0..255, the first not 0. Returns true and the value
// (first number most significant), or false.
bool parse_ipv4(std::string_view text, uint32_t &value);
std::string ipv4_text(uint32_t value);
