#include "main_window/mainstateapp.h"

#include <QtGlobal>

#include "main_window/maintabbar.h"
#include "util/console.h"

// Q_INIT_RESOURCE must stand outside any namespace. The icons live in a static
// library, whose resource object the linker would otherwise drop.
static void initIconResources() {
    Q_INIT_RESOURCE(icons);
    Q_INIT_RESOURCE(about);
}

namespace trovix {

MainStateApp::MainStateApp() {
    console("constructor main state app");
    initIconResources();
}

MainStateApp::~MainStateApp() = default;

MainTabBar& MainStateApp::mainWindow() {
    if (!mainWindow_) mainWindow_ = std::make_unique<MainTabBar>();
    return *mainWindow_;
}

}  // namespace trovix
