#pragma once
// Why two configurations differ, for the failure message of a test that expects them equal:
// the lines of the comparison, or a note when the difference lies outside what it describes
// (descriptions, descriptor tables, the state, the file name, ...).
#include <string>

#include "model/compare.h"
#include "model/config.h"

inline std::string config_difference(const Configuration &first, const Configuration &second) {
    if (first == second) return "";
    std::string s;
    for (const ModelDifference &d :
         model_differences(describe_model(first), describe_model(second)))
        s += std::string(compare_area_title(d.area)) + ": " + d.text + "\n";
    return s.empty() ? "the configurations differ outside the compared values" : s;
}
