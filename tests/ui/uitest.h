#pragma once

// Shared fixture of the window tests: a temporary folder that the test runs
// in, with a settings file and a small folder tree; the console lines; and a
// platform fake that records what would have been opened or started.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "file_index/cache.h"
#include "platform.h"
#include "settings/settings.h"
#include "util/console.h"

namespace trovix::uitest {

// Records every request instead of carrying it out.
class FakePlatform final : public Platform {
public:
    explicit FakePlatform(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
    void openFile(const std::string& path) override { log_->push_back("file " + path); }
    void openFolder(const std::string& path) override { log_->push_back("folder " + path); }
    void openWebPage(const std::string& url) override { log_->push_back("web " + url); }
    bool startSelf() override {
        log_->push_back("start");
        return true;
    }
    void exitProcess(int code) override { log_->push_back("exit " + std::to_string(code)); }

private:
    std::shared_ptr<std::vector<std::string>> log_;
};

// Console lines, collected from any thread.
class Lines {
public:
    Lines()
        : state_(std::make_shared<State>()), previous_(setConsoleSink([s = state_](std::string_view line) {
              std::lock_guard lock(s->mutex);
              s->lines.emplace_back(line);
          })) {}
    ~Lines() { setConsoleSink(previous_); }
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;

    [[nodiscard]] std::vector<std::string> all() const {
        std::lock_guard lock(state_->mutex);
        return state_->lines;
    }
    [[nodiscard]] bool has(const std::string& line) const {
        for (const auto& l : all())
            if (l == line) return true;
        return false;
    }
    void clear() {
        std::lock_guard lock(state_->mutex);
        state_->lines.clear();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> state_;
    ConsoleSink previous_;
};

// A temporary folder made current for the test's life, with fresh settings
// store and cache before and after.
class Folder {
public:
    Folder() : previous_(QDir::currentPath()) {
        QDir::setCurrent(dir_.path());
        SettingsYaml::reset();
        Cache::reset();
    }
    ~Folder() {
        SettingsYaml::reset();
        Cache::reset();
        QDir::setCurrent(previous_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    [[nodiscard]] bool valid() const { return dir_.isValid(); }
    [[nodiscard]] QString path(const QString& relative = {}) const {
        return relative.isEmpty() ? QDir(dir_.path()).canonicalPath()
                                  : QDir(dir_.path()).canonicalPath() + "/" + relative;
    }
    // Writes a file (making its folders), dated at noon of date ("yyyy-MM-dd").
    void file(const QString& relative, const QString& date = QStringLiteral("2020-01-01"),
              const QByteArray& content = "x") const {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile f(full);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write(content);
        f.flush();  // a later flush would move the time again
        f.setFileTime(QDateTime::fromString(date + " 12:00", "yyyy-MM-dd HH:mm"), QFileDevice::FileModificationTime);
    }
    void text(const QString& relative, const QByteArray& content) const {
        QFile f(path(relative));
        if (f.open(QIODevice::WriteOnly)) f.write(content);
    }

private:
    QTemporaryDir dir_;
    QString previous_;
};

}  // namespace trovix::uitest
