#pragma once
// The comparison of configurations: the panel's against the one in memory, and two files.
#include <string>
#include <vector>

// One difference: the area it belongs to and its line (CP866).
struct CompareDiff {
    std::string area;
    std::string text;
};

// Reads the panel's configuration into a scratch model and compares it with the model.
// Returns 0, or the read's nonzero result.
int device_compare(std::vector<CompareDiff> &diffs);
// Compares two configuration files. Returns 0, or 2 when a file won't load.
int files_compare(const std::string &first, const std::string &second, std::vector<CompareDiff> &diffs);
