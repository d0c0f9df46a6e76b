#pragma once
// Stored events as the fleet commands show them: the journal report's own cells
// (journal/report.h), decoded through the configuration in the model, as plain text.
#include <cstdint>
#include <string>
#include <vector>

#include "journal/report.h"

// The cells of the report's full form as plain text (CP866): created, event, owner, place,
// recipients, directions, delivered.
std::vector<std::string> event_text_cells(const EventRecord &e, const RowContext &ctx);
// An HTML cell as plain text: tags left out, character references decoded (CP866 in and out).
std::string plain_cell(const std::string &html);
// A packed time as "YYYY-MM-DDThh:mm:ss" ("" when it has no year).
std::string iso_time(uint32_t packed);
// "YYYY-MM-DD", "YYYY-MM-DD hh:mm" or "YYYY-MM-DD hh:mm:ss" ('T' allowed for the blank) as a
// time key (packed, without the mark). Returns 0, or 1 when it is not such a time within
// 2012..2043.
int parse_time_key(const std::string &text, uint32_t &key);
