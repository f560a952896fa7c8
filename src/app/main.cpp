// The trovix executable: start-up and nothing else.
#include <QApplication>
#include <QMessageBox>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "file_index/cache.h"
#include "main_window/listviewbuilderstate.h"
#include "main_window/livetab.h"
#include "main_window/mainstateapp.h"
#include "main_window/maintabbar.h"
#include "main_window/singleinstance.h"
#include "platform.h"
#include "startoptions.h"
#include "util/arguments.h"
#include "util/datafolder.h"
#include "util/fileio.h"
#include "util/version.h"

namespace {

// Qt's messages while the QApplication is made: a platform plugin that finds
// no display is fatal there (Qt aborts with its list of plugins). Until the
// application stands, messages are held; a fatal one becomes trovix's own line
// and exit code 2, the held ones are passed on once it stands.
struct HeldMessage {
    QtMsgType type;
    QString category, text;
};
std::vector<HeldMessage>& heldMessages() {
    static std::vector<HeldMessage> held;
    return held;
}
QtMessageHandler& qtHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

void holdStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        heldMessages().push_back({type, QString::fromLatin1(context.category ? context.category : ""), text});
        return;
    }
    // The platform plugin's first words, when it left some ("could not
    // connect to display :9").
    std::string why;
    for (const HeldMessage& m : heldMessages())
        if (why.empty() && m.category.startsWith(QLatin1String("qt.qpa")))
            why = m.text.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString();
    std::fputs(trovix::noDisplayText(why).c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(2);
}

// The application, or trovix's line that it needs a display and exit code 2.
std::unique_ptr<QApplication> makeApplication(int& argc, char** argv) {
    if (trovix::lacksDisplay(std::vector<std::string_view>(argv + 1, argv + argc))) {
        std::fputs(trovix::noDisplayText().c_str(), stderr);
        std::exit(2);
    }
    qtHandler() = qInstallMessageHandler(holdStartupMessage);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(qtHandler());
    for (const HeldMessage& m : std::exchange(heldMessages(), {})) {
        const QByteArray category = m.category.toLatin1();
        QMessageLogContext context(nullptr, 0, nullptr, category.isEmpty() ? "default" : category.constData());
        qt_message_output(m.type, context, m.text);
    }
    return app;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Lines end in "\n" as trovix-find's do (--help, --version, the
    // diagnostic lines where the output is redirected).
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    // The options as UTF-8: on Windows from the wide command line, so that a
    // search text or a folder beyond the ANSI code page arrives whole.
    const std::vector<std::string> utf8 = trovix::utf8Arguments(argc, argv);
    const std::vector<std::string_view> args(utf8.begin(), utf8.end());
    std::string error;
    const auto options = trovix::parseStartOptions(args, error);
    if (!options) {
        const std::string_view usage = trovix::startUsageText();
        std::fprintf(stderr, "trovix: %s\n%s", error.c_str(),
                     std::string(usage.substr(0, usage.find("\n\n") + 1)).c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(std::string(trovix::startUsageText()).c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("trovix %s\n", trovix::kVersion);
        return 0;
    }
    // What this start asks of the window. A folder handed over is read
    // relative to where trovix was started, before it changes directory.
    trovix::InstanceRequest request;
    if (options->toggle) request.kind = trovix::InstanceRequest::Kind::Toggle;
    if (options->settings) request.kind = trovix::InstanceRequest::Kind::Settings;
    if (options->search) {
        request.kind = trovix::InstanceRequest::Kind::Search;
        request.text = QString::fromStdString(*options->search);
        if (options->tab) request.tab = QString::fromStdString(*options->tab);
    }
    if (options->folder) {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::absolute(trovix::pathFromText(*options->folder), ec);
        if (ec || !std::filesystem::is_directory(folder, ec)) {
            std::fprintf(stderr, "trovix: no such folder: %s\n", options->folder->c_str());
            return 2;
        }
        request.kind = trovix::InstanceRequest::Kind::Folder;
        request.text = QString::fromStdString(trovix::textOfPath(folder.lexically_normal()));
    }

    // Before anything reads the settings: everything in trovix reads the
    // current directory, and a restart starts the new instance in it, so the
    // folder holds for the whole session.
    if (!trovix::datafolder::enterChosen(options->dir, options->user, error)) {
        std::fprintf(stderr, "trovix: %s\n", error.c_str());
        if (options->user && !trovix::lacksDisplay(args)) {
            // Started from the menu: say it where the user looks.
            const auto app = makeApplication(argc, argv);
            QMessageBox::critical(nullptr, QStringLiteral("trovix"), QString::fromStdString(error));
        }
        return 2;
    }

    // One window per folder of files: when one runs, it gets the request.
    std::error_code ec;
    const QString instanceName = QString::fromStdString(trovix::instanceServerName(std::filesystem::current_path(ec)));
    trovix::allowOtherToActivate();
    if (trovix::SingleInstance::deliver(instanceName, request)) return 0;

    const auto app = makeApplication(argc, argv);
    trovix::SingleInstance instance;
    // Another start may have come first meanwhile: it takes the request then.
    if (!instance.listen(instanceName)) {
        if (trovix::SingleInstance::deliver(instanceName, request)) return 0;
        std::fprintf(stderr, "trovix: cannot listen on %s; a later start opens a second window\n",
                     instanceName.toLocal8Bit().constData());
    }
    QApplication::setApplicationName(QStringLiteral("trovix"));
    QApplication::setApplicationVersion(QLatin1String(trovix::kVersion));

    int code = 0;
    {
        trovix::MainStateApp mainApp;
        trovix::MainTabBar& window = mainApp.mainWindow();
        QObject::connect(&instance, &trovix::SingleInstance::requested, &window, &trovix::MainTabBar::handleRequest);
        window.show();
        if (request.kind != trovix::InstanceRequest::Kind::Show &&
            request.kind != trovix::InstanceRequest::Kind::Toggle)
            window.handleRequest(request);
        code = QApplication::exec();
    }
    // An update of a tab's list (main_window/livetab.h) may be writing its
    // cache file: it gets a moment too.
    const bool updated = trovix::LiveTab::pool().waitForDone(2000);
    // Snapshots of tabs still being written are finished; they take a moment.
    trovix::Cache::get().waitForSnapshots();
    // A search may still wait for a scan of a large folder, which cannot be
    // interrupted: give the workers a moment, then end without them. Cache
    // files are written beside and renamed into place, so none is left half.
    if (!trovix::ListViewBuilderState::searchPool().waitForDone(2000) || !updated) {
        std::fflush(stdout);
        std::_Exit(code);
    }
    return code;
}
