#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "util/console.h"
#include "util/fileio.h"
#include "wincmd.h"

#ifdef _WIN32
#include <qt_windows.h>

#include <QProcessEnvironment>
#else
#include <QDesktopServices>
#endif

namespace trovix {
namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Ends the process with code: through the event loop when one runs, so that
// main returns it and everything is torn down in order; else at once.
void exitWith(int code) {
    std::fflush(stdout);
    if (QCoreApplication::instance()) {
        QCoreApplication::exit(code);
    } else {
        std::exit(code);
    }
}

#ifdef _WIN32

// Windows: files and web pages through cmd's start (see wincmd.h for how the
// command line is read), folders through explorer, a restart through the
// executable's bare name in the current directory.
class WindowsPlatform final : public Platform {
public:
    void openFile(const std::string& path) override { start(path); }
    void openWebPage(const std::string& url) override { start(url); }

    void openFolder(const std::string& path) override {
        const auto argument = wincmd::quoteArgument(wincmd::toBackslashes(path));
        if (!argument) {
            console("cannot hand this folder to explorer: " + path);
            return;
        }
        QProcess process;
        process.setProgram(QStringLiteral("explorer"));
        process.setNativeArguments(fromUtf8(*argument));
        if (!process.startDetached()) console("could not start explorer for " + path);
    }

    bool startSelf() override { return QProcess::startDetached(QStringLiteral("trovix.exe"), {}, QDir::currentPath()); }

    void exitProcess(int code) override { exitWith(code); }

private:
    static void start(const std::string& target) {
        const auto command = wincmd::cmdStart(target);
        if (!command) {
            console("cannot hand this target to cmd: " + target);
            return;
        }
        QProcess process;
        process.setProgram(fromUtf8(command->program));
        process.setNativeArguments(fromUtf8(command->arguments));
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(fromUtf8(command->variable), fromUtf8(command->value));
        process.setProcessEnvironment(environment);
        // cmd only hands the target on; it needs no console window of its own.
        process.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
        if (!process.startDetached()) console("could not start cmd for " + target);
    }
};

using NativePlatform = WindowsPlatform;

#else

// Linux and the BSDs: the desktop's own handlers (xdg-open and friends) through
// QDesktopServices, and the running executable's full path for a restart (its
// bare name is usually not on PATH).
class DesktopPlatform final : public Platform {
public:
    void openFile(const std::string& path) override { openLocal(path); }
    void openFolder(const std::string& path) override { openLocal(path); }

    void openWebPage(const std::string& url) override {
        if (!QDesktopServices::openUrl(QUrl(fromUtf8(url), QUrl::StrictMode))) console("could not open " + url);
    }

    bool startSelf() override {
        return QProcess::startDetached(QCoreApplication::applicationFilePath(), {}, QDir::currentPath());
    }

    void exitProcess(int code) override { exitWith(code); }

private:
    // Through the encoded address: a QString would turn a byte that is not
    // UTF-8 into U+FFFD and name a file that does not exist.
    static void openLocal(const std::string& path) {
        const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(localFileUrl(path)), QUrl::StrictMode);
        if (!QDesktopServices::openUrl(url)) console("could not open " + path);
    }
};

using NativePlatform = DesktopPlatform;

#endif

std::unique_ptr<Platform>& current() {
    static std::unique_ptr<Platform> p;
    return p;
}

}  // namespace

std::string localFileUrl(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(pathFromText(path), ec);
    const std::string full = ec ? path : textOfPath(absolute);
    const QByteArray encoded = QByteArray::fromStdString(full).toPercentEncoding("/");
    return "file://" + std::string(full.starts_with('/') ? "" : "/") + encoded.toStdString();
}

Platform& platform() {
    if (!current()) current() = std::make_unique<NativePlatform>();
    return *current();
}

std::unique_ptr<Platform> setPlatform(std::unique_ptr<Platform> p) { return std::exchange(current(), std::move(p)); }

}  // namespace trovix
