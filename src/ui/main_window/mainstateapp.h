#pragma once

#include <memory>

namespace trovix {

class MainTabBar;

// MainStateApp is the application object, no QObject: main() keeps it on its
// stack beside the QApplication, and it makes the main window (MainTabBar) the
// first time it is asked for it. UI thread only.
class MainStateApp final {
public:
    MainStateApp();
    ~MainStateApp();
    MainStateApp(const MainStateApp&) = delete;
    MainStateApp& operator=(const MainStateApp&) = delete;

    // The main window, made on the first call.
    [[nodiscard]] MainTabBar& mainWindow();

private:
    std::unique_ptr<MainTabBar> mainWindow_;
};

}  // namespace trovix
