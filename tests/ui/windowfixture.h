#pragma once

// The set-up of a window test: a temporary folder with a settings file of
// two tabs (Docs: txt files in docs/, Code: h files in code/), fresh stores,
// the console captured, the platform faked, the window's settings and waits
// the test's own; and the window on it.
#include <QApplication>
#include <QTest>
#include <QThreadPool>
#include <memory>
#include <string>
#include <vector>

#include "main_window/filelistmodel.h"
#include "main_window/listviewbuilderstate.h"
#include "main_window/livetab.h"
#include "main_window/mainstateapp.h"
#include "main_window/maintabbar.h"
#include "settingsfixture.h"
#include "temptree.h"
#include "uitest.h"

namespace trovix::uitest {

class WindowFixture {
public:
    WindowFixture()
        : tree(std::make_unique<test::TempTree>()),
          stores(std::make_unique<test::FreshStores>()),
          lines(std::make_unique<test::ConsoleCapture>()),
          opened(std::make_shared<std::vector<std::string>>()) {
        setPlatform(std::make_unique<FakePlatform>(opened));
        keepWindowSettingsIn(tree->path());
        shortenWaits();
    }

    ~WindowFixture() {
        app.reset();
        ListViewBuilderState::searchPool().waitForDone();
        LiveTab::pool().waitForDone();
        QCoreApplication::processEvents();
        setPlatform(nullptr);
        lines.reset();
        stores.reset();
        tree.reset();
    }

    // The two tabs' tree and settings, then the window, shown and active.
    MainTabBar& openWindow() {
        tree->file("docs/alpha.txt");
        tree->file("docs/beta.txt");
        tree->file("code/main.h");
        tree->file("settings.yaml", test::settingsYaml({{"Docs", {"txt"}, {tree->path("docs")}},
                                                        {"Code", {"h"}, {tree->path("code")}}}));
        app = std::make_unique<MainStateApp>();
        MainTabBar& window = app->mainWindow();
        window.resize(1000, 640);
        window.show();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window)) qWarning("window not active");
        return window;
    }

    // The view of tab index once its list shows its first result.
    static ListViewBuilderState* shownView(MainTabBar& window, int index) {
        ListViewBuilderState* view = nullptr;
        [&] { QTRY_VERIFY((view = window.tabContent.at(static_cast<std::size_t>(index))->listState) != nullptr); }();
        if (!view) return nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!view->searching() && view->model().rowCount() > 0, 10000); }();
        return view;
    }

    std::unique_ptr<test::TempTree> tree;
    std::unique_ptr<test::FreshStores> stores;
    std::unique_ptr<test::ConsoleCapture> lines;
    std::shared_ptr<std::vector<std::string>> opened;
    std::unique_ptr<MainStateApp> app;
};

}  // namespace trovix::uitest
