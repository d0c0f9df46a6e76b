/*
 * Collects what the model shows during the tests. capture_reset clears the log history and the
 * caught boxes and hooks model boxes, while logged and logged_has read the history.
 * error_log_fails switches the error log between the test folder and a folder that doesn't exist.
 */
#include "log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "base/log.h"
#include "model/config.h"

std::vector<std::string> caught_boxes;

namespace {

std::string folder;

void catch_box(const char *title, const std::vector<std::string> &lines) {
    std::string s = title;
    for (auto &l : lines)
        s += "|" + l;
    caught_boxes.push_back(s);
}

// The error logs of the tests go into a folder of their own, removed at the end.
class ErrorLogFolder : public ::testing::Environment {
public:
    void SetUp() override {
        // If mkdtemp fails, folder stays empty, that empty folder is passed on, and TearDown
        // removes nothing.
        char tmpl[] = "/tmp/k480-model-XXXXXX";
        if (mkdtemp(tmpl)) folder = tmpl;
        error_log_set_folder(folder);
    }
    void TearDown() override {
        // The error log is closed before rmdir, because rmdir only removes an empty folder.
        error_log_close(true);
        if (!folder.empty()) rmdir(folder.c_str());
    }
};
::testing::Environment *const error_log_folder =
    ::testing::AddGlobalTestEnvironment(new ErrorLogFolder);

} // namespace

void capture_reset() {
    log_history_clear();
    caught_boxes.clear();
    model_box_hook = catch_box;
}

std::vector<std::string> logged() {
    std::vector<std::string> out;
    for (const LogLine &l : log_history())
        out.push_back(l.text);
    return out;
}

bool logged_has(const std::string &part) {
    for (auto &l : logged())
        if (l.find(part) != std::string::npos) return true;
    return false;
}

void error_log_fails(bool fail) {
    // Passing false points the log back at the test folder made in SetUp.
    error_log_set_folder(fail ? "/nonexistent-k480/" : folder);
}
