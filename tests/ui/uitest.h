#pragma once

// What the window tests share beyond the fixtures of tests/support (TempTree,
// ConsoleCapture, FreshStores, settingsYaml): a platform fake that records
// what would have been opened or started, the window's waits made short, and
// the bridge from those fixtures' texts to Qt's.
#include <QStandardPaths>
#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "main_window/timings.h"
#include "main_window/windowstate.h"
#include "platform.h"

namespace trovix::uitest {

// Records every request instead of carrying it out.
class FakePlatform final : public Platform {
public:
    explicit FakePlatform(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
    void openFile(const std::string& path) override { log_->push_back("file " + path); }
    void openFolder(const std::string& path) override { log_->push_back("folder " + path); }
    void showInFolder(const std::string& path) override { log_->push_back("show " + path); }
    void openWebPage(const std::string& url) override { log_->push_back("web " + url); }
    bool startSelf() override {
        log_->push_back("start");
        return true;
    }
    void exitProcess(int code) override { log_->push_back("exit " + std::to_string(code)); }

private:
    std::shared_ptr<std::vector<std::string>> log_;
};

// The window's remembered place and column shares go to folder/window.ini,
// never to the user's configuration; Qt's own paths go to its test folders.
inline void keepWindowSettingsIn(std::string_view folder) {
    QStandardPaths::setTestModeEnabled(true);
    windowstate::useSettingsFile(QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size())) +
                                 QStringLiteral("/window.ini"));
}

// The window's waits made short for the views and LiveTabs made after it: a
// test that checks one of them sets the program's own (Timings{}).
inline void shortenWaits() {
    setTimingsForTests({.firstSearchMs = 10, .gatherMs = 50, .quietMs = 200, .saveDelayMs = 20});
}

// A UTF-8 text of the fixtures (a TempTree path, a file's content) as a QString.
[[nodiscard]] inline QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace trovix::uitest
