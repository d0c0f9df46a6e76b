// The comparison of configurations (not built yet: every call says so).
#include "device/compare.h"

#include "base/log.h"

int device_compare(std::vector<CompareDiff> &diffs) {
    diffs.clear();
    log_line(ATTR_ERROR, "Сравнение конфигураций пока недоступно");
    return 2;
}

int files_compare(const std::string &, const std::string &, std::vector<CompareDiff> &diffs) {
    diffs.clear();
    log_line(ATTR_ERROR, "Сравнение конфигураций пока недоступно");
    return 2;
}
