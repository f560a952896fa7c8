// The trovix executable: start-up and nothing else.
#include <QApplication>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>

#include "main_window/listviewbuilderstate.h"
#include "main_window/mainstateapp.h"
#include "main_window/maintabbar.h"
#include "util/version.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("trovix"));
    QApplication::setApplicationVersion(QLatin1String(trovix::kVersion));

    int code = 0;
    {
        trovix::MainStateApp mainApp;
        mainApp.mainWindow().show();
        code = QApplication::exec();
    }
    // A search may still wait for a scan of a large folder, which cannot be
    // interrupted: give the workers a moment, then end without them. Cache
    // files are written beside and renamed into place, so none is left half.
    if (!trovix::ListViewBuilderState::searchPool().waitForDone(2000)) {
        std::fflush(stdout);
        std::_Exit(code);
    }
    return code;
}
