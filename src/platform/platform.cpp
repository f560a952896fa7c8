#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "util/console.h"
#include "util/fileio.h"
#include "util/hash.h"
#include "wincmd.h"

#ifdef _WIN32
#include <qt_windows.h>

#include <QProcessEnvironment>
#else
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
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
        explorer(wincmd::quoteArgument(wincmd::toBackslashes(path)), path, "cannot hand this folder to explorer: ");
    }

    void showInFolder(const std::string& path) override {
        explorer(wincmd::explorerSelect(path), path, "cannot hand this path to explorer: ");
    }

    bool startSelf() override { return QProcess::startDetached(QStringLiteral("trovix.exe"), {}, QDir::currentPath()); }

    void exitProcess(int code) override { exitWith(code); }

private:
    // Starts explorer with its command line after the program name, or says
    // why it was not started.
    static void explorer(const std::optional<std::string>& arguments, const std::string& path, const char* refused) {
        if (!arguments) {
            console(refused + path);
            return;
        }
        QProcess process;
        process.setProgram(QStringLiteral("explorer"));
        process.setNativeArguments(fromUtf8(*arguments));
        if (!process.startDetached()) console("could not start explorer for " + path);
    }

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

    // The desktop's file manager through its D-Bus interface
    // (org.freedesktop.FileManager1, which Nautilus, Dolphin, Nemo, Thunar and
    // others serve); without a session bus, or when the call fails, the
    // folder holding path is opened instead.
    void showInFolder(const std::string& path) override {
        const QString file = fromUtf8(path);
        const QString parent = QFileInfo(file).absolutePath();
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            openLocal(parent.toStdString());
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
        // Asynchronous: a file manager that is slow to start never blocks the window.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), QCoreApplication::instance());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, parent] {
            watcher->deleteLater();
            if (watcher->isError()) openLocal(parent.toStdString());
        });
    }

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

#ifndef _WIN32
std::string localFileUrl(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(pathFromText(path), ec);
    const std::string full = ec ? path : textOfPath(absolute);
    const QByteArray encoded = QByteArray::fromStdString(full).toPercentEncoding("/");
    return "file://" + std::string(full.starts_with('/') ? "" : "/") + encoded.toStdString();
}
#endif

std::string instanceServerName(const std::filesystem::path& dataFolder) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::absolute(dataFolder, ec), ec);
    if (ec) folder = dataFolder;
    const std::string text = textOfPath(folder);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash64(text.data(), text.size())));
#ifdef _WIN32
    // Named pipes are shared by the machine's sessions: the user's name keeps them apart.
    const QString user = qEnvironmentVariable("USERNAME", QStringLiteral("user"));
    return "trovix-" + user.toStdString() + "-" + hex;
#else
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')) && QFileInfo(runtime).isDir())
        return runtime.toStdString() + "/trovix-" + hex + ".socket";
    return "trovix-" + std::to_string(getuid()) + "-" + hex;
#endif
}

void allowOtherToActivate() {
#ifdef _WIN32
    AllowSetForegroundWindow(ASFW_ANY);
#endif
}

Platform& platform() {
    if (!current()) current() = std::make_unique<NativePlatform>();
    return *current();
}

std::unique_ptr<Platform> setPlatform(std::unique_ptr<Platform> p) { return std::exchange(current(), std::move(p)); }

}  // namespace trovix
