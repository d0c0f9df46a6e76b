/*
 * Compares the configuration in memory with one read from the panel, or two configuration files
 * with each other. Each configuration is turned into model entries, and the entry lists are diffed
 * into items tagged with an area title. Reading and loading both work through the global
 * current_config, so each path saves the globals it disturbs and restores them afterwards. The
 * resulting list feeds area-grouped view lines, a count summary and a log dump.
 */
#include "device/compare.h"

#include "base/log.h"
#include "device/device.h"
#include "device/device_ui.h"
#include "device/device_xchg.h"
#include "link/link.h"
#include "model/compare.h"
#include "model/config.h"
#include "xmlcfg/xmlcfg.h"

namespace {

std::vector<CompareDiff> differences(const std::vector<ModelEntry> &first,
                                     const std::vector<ModelEntry> &second) {
    std::vector<CompareDiff> out;
    for (const ModelDifference &d : model_differences(first, second))
        out.push_back({compare_area_title(d.area), d.text});
    return out;
}

// What a read must not touch while the panel's configuration only passes through the model:
// the configuration in memory, the password offered first, the bank of the undo item, and the
// hooks that would change the title, ask the save question or switch the undo item.
struct ScratchRead {
    // Members are initialised before the constructor body runs, so these snapshots hold the
    // original values, including the original UI hooks.
    const Configuration kept = current_config;
    std::string password = configured_password;
    int bank = previous_bank;
    DeviceUi ui = device_ui;

    ScratchRead() {
        device_ui.set_title = nullptr;
        device_ui.file_changed_prompt = nullptr;
        device_ui.undo_write = nullptr;
    }
    ~ScratchRead() {
        current_config = kept;
        configured_password = password;
        previous_bank = bank;
        device_ui = ui;
    }
    ScratchRead(const ScratchRead &) = delete;
    ScratchRead &operator=(const ScratchRead &) = delete;
};

} // namespace

int device_compare(std::vector<CompareDiff> &diffs) {
    diffs.clear();
    if (link_port_number == 0) {
        log_timed(ATTR_ERROR, "не выбран порт подключения");
        return 1;
    }
    if (config_state == 0) {
        ui_message(TITLE_ERROR, {"Нет конфигурации - ни новой, ни из файла, ни из устройства!"});
        return 1;
    }
    trace_point("device_compare", 0);
    Configuration panel;
    int rc;
    {
        // The scope must close before the diff is taken: the destructor restores current_config,
        // so the comparison at the end runs against the configuration that was in memory, not the
        // panel copy.
        ScratchRead scratch;
        rc = read_panel_into_model(true);
        if (rc == 0) panel = current_config;
    }
    if (rc != 0) {
        log_timed(ATTR_ERROR, "конфигурация в памяти не изменена");
        trace_point("device_compare end", 1);
        // A damaged-standard read is reported as plain failure 1; every other nonzero code passes
        // through unchanged.
        return rc == READ_STANDARD_DAMAGED ? 1 : rc;
    }
    diffs = differences(describe_model(current_config), describe_model(panel));
    trace_point("device_compare end", 0);
    return 0;
}

int files_compare(const std::string &first, const std::string &second,
                  std::vector<CompareDiff> &diffs) {
    diffs.clear();
    const Configuration kept = current_config;
    const int port = server_port; // a file's configurator server port may set it
    Configuration loaded[2];
    const std::string *paths[2] = {&first, &second};
    int rc = 0;
    // The loop stops at the first failed load; a negative loader result becomes code 2, and then
    // no differences are computed.
    for (int i = 0; i < 2 && rc == 0; i++) {
        rc = xml_load_config(paths[i]->c_str()) < 0 ? 2 : 0;
        loaded[i] = current_config;
    }
    // This runs even after a failure, so the caller's configuration and port survive either
    // outcome.
    current_config = kept;
    server_port = port;
    if (rc == 0) diffs = differences(describe_model(loaded[0]), describe_model(loaded[1]));
    return rc;
}

std::vector<std::string> compare_view_lines(const std::vector<CompareDiff> &diffs) {
    std::vector<std::string> lines;
    const std::string *area = nullptr;
    for (const CompareDiff &d : diffs) {
        // Only consecutive equal areas are grouped: areas A, A, B, A give headers A, B, A.
        if (!area || *area != d.area) {
            area = &d.area;
            lines.push_back(d.area);
        }
        lines.push_back("  " + d.text);
    }
    return lines;
}

std::string compare_summary(const std::vector<CompareDiff> &diffs) {
    // For example, three differences give the count text followed by 3.
    return diffs.empty() ? std::string("Отличий нет") : "Отличий: " + std::to_string(diffs.size());
}

void log_compare_result(const std::vector<CompareDiff> &diffs) {
    for (const std::string &line : compare_view_lines(diffs))
        log_line(ATTR_NORMAL, "%s", line.c_str());
    log_line(ATTR_NORMAL, "%s", compare_summary(diffs).c_str());
}
