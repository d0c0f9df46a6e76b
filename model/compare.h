#pragma once
// Comparing two configurations: the model in memory is described as an ordered list of the
// values the panel keeps, and two such lists give the differences, one line each.
//
//   std::vector<ModelEntry> a = describe_model(first);   // two configurations
//   std::vector<ModelEntry> b = describe_model(second);
//   std::vector<ModelDifference> d = model_differences(a, b);   // "Шлейф 21: раздел 2 -> 4"
//
// Only what the panel keeps is described: descriptions, names that live only in files, the
// descriptor tables of the standard settings, X10 modules and the special phones (the panel
// never gives them back) are left out, and so are the fields the write computes. Values the
// write or the read repairs are described in their repaired form, so that a configuration and
// the same configuration read back from the panel have equal descriptions. Texts are CP866.
#include <cstdint>
#include <string>
#include <vector>

#include "model/config.h"

// The areas in the order the differences are listed.
enum CompareArea {
    AREA_GENERAL,
    AREA_LOOPS,
    AREA_TAMPERS,
    AREA_OUTPUTS,
    AREA_TEMPERATURE,
    AREA_KEYS,
    AREA_KEYPADS,
    AREA_RECIPIENTS,
    AREA_PHONES,
    AREA_SREGS,
    AREA_COUNT
};
// The heading of an area ("Общие настройки", "Шлейфы", ...).
const char *compare_area_title(int area);

// One described value. rank orders the entries and identifies them: area, item (a loop's
// number, a key's...) and field; field 0 is the item's presence, and when the item is present
// in one configuration only, that single line stands for all of its fields.
struct ModelEntry {
    uint64_t rank = 0;
    std::string label; // up to the values: "Шлейф 21: раздел "
    std::string value; // compared
    std::string shown; // shown instead of value when not empty (secrets)
};
uint64_t compare_rank(int area, int item, int field);
int compare_rank_area(uint64_t rank);

// Describes a configuration (the one in memory when none is given).
std::vector<ModelEntry> describe_model(const Configuration &c = current_config);

// One difference: the area's heading and the line "label: first -> second".
struct ModelDifference {
    int area = 0;
    std::string text;
};
// The differences of two descriptions in rank order. A value missing on one side is "нет".
std::vector<ModelDifference> model_differences(const std::vector<ModelEntry> &first,
                                               const std::vector<ModelEntry> &second);
