// The trovix executable: start-up and nothing else.
#include <QApplication>
#include <QMessageBox>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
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
#include "startoptions.h"
#include "util/datafolder.h"
#include "util/version.h"

int main(int argc, char** argv) {
#ifdef _WIN32
    // Lines end in "\n" as trovix-find's do (--help, --version, the
    // diagnostic lines where the output is redirected).
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::string error;
    const auto options = trovix::parseStartOptions(std::vector<std::string_view>(argv + 1, argv + argc), error);
    if (!options) {
        const std::string_view usage = trovix::startUsageText();
        std::fprintf(stderr, "trovix: %s\n%s", error.c_str(), std::string(usage.substr(0, usage.find("\n\n") + 1)).c_str());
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
    // Before anything reads the settings: everything in trovix reads the
    // current directory, and a restart starts the new instance in it, so the
    // folder holds for the whole session.
    if (!trovix::datafolder::enterChosen(options->dir, options->user, error)) {
        std::fprintf(stderr, "trovix: %s\n", error.c_str());
        if (options->user) {  // started from the menu: say it where the user looks
            QApplication app(argc, argv);
            QMessageBox::critical(nullptr, QStringLiteral("trovix"), QString::fromStdString(error));
        }
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("trovix"));
    QApplication::setApplicationVersion(QLatin1String(trovix::kVersion));

    int code = 0;
    {
        trovix::MainStateApp mainApp;
        mainApp.mainWindow().show();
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
