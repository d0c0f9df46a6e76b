#pragma once
// Comparing the configuration in memory with the panel's, and two configuration files, as
// lines of differences grouped by area (model/compare.h). Texts are CP866.
#include <string>
#include <vector>

struct CompareDiff {
    std::string area; // the area's heading
    std::string text; // "Шлейф 21: раздел 2 -> 4": the memory's (first file's) value first
};

// Reads the panel's configuration into a scratch copy and lists how it differs from the
// configuration in memory, which is left exactly as it was (also on failure).
// 0, or the read's nonzero result (its messages are in the protocol).
int device_compare(std::vector<CompareDiff> &diffs);

// Loads two configuration files (the standard settings file first, as a load does) and
// lists their differences; the configuration in memory is left as it was.
// 0, or 2 when a file cannot be loaded (the loader's message in the protocol).
int files_compare(const std::string &first, const std::string &second,
                  std::vector<CompareDiff> &diffs);

// The lines of the result: each area's heading, then its differences (the scroll view's text).
std::vector<std::string> compare_view_lines(const std::vector<CompareDiff> &diffs);
// The summary line: "Отличий нет" or "Отличий: N".
std::string compare_summary(const std::vector<CompareDiff> &diffs);
// Writes the result into the protocol: the lines above, then the summary line.
void log_compare_result(const std::vector<CompareDiff> &diffs);
