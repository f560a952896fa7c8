// A tab's list kept fresh while the window runs: files created, renamed and
// deleted in its folders reach the open list (with its query, scroll position
// and selection) and the cache file; at start the cached list is brought up to
// date in the background. Real inotify in a temporary folder, offscreen.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QThreadPool>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "file_index/cache.h"
#include "file_index/watch.h"
#include "main_window/filelistmodel.h"
#include "main_window/filelistview.h"
#include "main_window/filesstatetab.h"
#include "main_window/listviewbuilderstate.h"
#include "main_window/livetab.h"
#include "main_window/mainstateapp.h"
#include "main_window/maintabbar.h"
#include "settingsfixture.h"
#include "temptree.h"
#include "uitest.h"

using namespace trovix;
using namespace trovix::test;
using namespace trovix::uitest;

namespace {

namespace fs = std::filesystem;

QStringList namesOf(const ListViewBuilderState* view) {
    QStringList names;
    const auto& m = view->model();
    for (int r = 0; r < m.rowCount(); ++r) names << QString::fromStdString(std::string(m.entry(r).filename));
    return names;
}

}  // namespace

class LiveTabTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempTree> tree_;
    std::unique_ptr<FreshStores> stores_;
    std::unique_ptr<ConsoleCapture> lines_;
    std::unique_ptr<MainStateApp> app_;

    void writeSettings() {
        for (int i = 0; i < 60; ++i) tree_->file("docs/file" + std::to_string(100 + i) + ".txt");
        tree_->file("docs/alpha.txt");
        tree_->file("docs/Zeta.txt");
        tree_->file("docs/old/gamma.txt");
        tree_->file("outside/incoming.txt");
        tree_->file("settings.yaml", settingsYaml({{"Docs", {"txt"}, {tree_->path("docs")}}}));
    }

    MainTabBar& openWindow() {
        app_ = std::make_unique<MainStateApp>();
        MainTabBar& window = app_->mainWindow();
        window.resize(800, 400);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) qWarning("window not exposed");
        return window;
    }

    void closeWindow() {
        app_.reset();
        LiveTab::pool().waitForDone();
        ListViewBuilderState::searchPool().waitForDone();
        Cache::get().waitForSnapshots();
        QCoreApplication::processEvents();
    }

    // The view of the first tab once it shows its list and watches it.
    static ListViewBuilderState* liveView(MainTabBar& window) {
        ListViewBuilderState* view = nullptr;
        [&] { QTRY_VERIFY((view = window.tabContent.front()->listState) != nullptr); }();
        if (!view) return nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!view->searching() && view->model().rowCount() > 0, 10000); }();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(view->freshness() == QStringLiteral("live"), 10000); }();
        return view;
    }

    static int rowOf(const ListViewBuilderState* view, const QString& name) { return namesOf(view).indexOf(name); }

private slots:
    void init() {
        tree_ = std::make_unique<TempTree>();
        stores_ = std::make_unique<FreshStores>();
        lines_ = std::make_unique<ConsoleCapture>();
        setPlatform(std::make_unique<FakePlatform>(std::make_shared<std::vector<std::string>>()));
        keepWindowSettingsIn(tree_->path());
        shortenWaits();
    }

    void cleanup() {
        closeWindow();
        setPlatform(nullptr);
        lines_.reset();
        stores_.reset();
        tree_.reset();
    }

    void changesReachTheOpenListAndTheCacheFile() {
        if (!WatchSource::make()) QSKIP("no inotify here");
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = liveView(window);
        QVERIFY(view);
        auto* tabs = window.findChild<QTabBar*>(QStringLiteral("tabBar"));
        QVERIFY(tabs);
        QCOMPARE(tabs->tabToolTip(0), QStringLiteral("Docs\nlive"));
        QVERIFY(view->statusLine()->text().endsWith(QStringLiteral("  ·  live")));

        // Scrolled down, a row in view selected: both stay while the list
        // follows, though a new row comes before them.
        const int picked = rowOf(view, QStringLiteral("file130.txt"));
        QVERIFY(picked > 0);
        view->list()->setCurrentIndex(view->model().index(picked, 0));
        view->list()->verticalScrollBar()->setValue(picked - 3);
        const int scroll = view->list()->verticalScrollBar()->value();
        QCOMPARE(scroll, picked - 3);

        tree_->file("docs/created.txt");
        QTRY_VERIFY_WITH_TIMEOUT(namesOf(view).contains(QStringLiteral("created.txt")), 10000);
        QCOMPARE(rowOf(view, QStringLiteral("file130.txt")), picked + 1);
        QCOMPARE(view->model().entry(view->list()->currentIndex().row()).filename, std::string_view("file130.txt"));
        QCOMPARE(view->list()->verticalScrollBar()->value(), scroll);

        fs::rename(tree_->root() / "docs/alpha.txt", tree_->root() / "docs/old/omega.txt");
        fs::rename(tree_->root() / "outside/incoming.txt", tree_->root() / "docs/incoming.txt");
        fs::remove(tree_->root() / "docs/file100.txt");
        QTRY_VERIFY_WITH_TIMEOUT(namesOf(view).contains(QStringLiteral("omega.txt")) &&
                                     namesOf(view).contains(QStringLiteral("incoming.txt")) &&
                                     !namesOf(view).contains(QStringLiteral("alpha.txt")) &&
                                     !namesOf(view).contains(QStringLiteral("file100.txt")),
                                 10000);

        // After a quiet moment the cache file holds the changes.
        QTRY_VERIFY_WITH_TIMEOUT(
            !view->live()->busy() && QString::fromStdString(tree_->read("Docs.json")).contains("omega.txt"), 15000);
        QVERIFY(!QString::fromStdString(tree_->read("Docs.json")).contains("alpha.txt"));

        // The list follows with the query typed.
        QTest::keyClicks(view->searchField(), QStringLiteral("zeta"));
        QTRY_VERIFY_WITH_TIMEOUT(!view->searching() && namesOf(view) == QStringList{"Zeta.txt"}, 10000);
        tree_->file("docs/zeta two.txt");
        tree_->file("docs/unrelated.txt");
        QTRY_VERIFY_WITH_TIMEOUT(namesOf(view).size() == 2, 10000);
        QVERIFY(namesOf(view).contains(QStringLiteral("zeta two.txt")));
        QCOMPARE(view->searchField()->text(), QStringLiteral("zeta"));
    }

    void atStartTheCachedListIsShownThenUpdated() {
        writeSettings();
        {
            MainTabBar& window = openWindow();
            QTRY_VERIFY(window.tabContent.front()->listState != nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(window.tabContent.front()->listState->model().rowCount() > 0, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(tree_->exists("Docs.json"), 10000);
        }
        closeWindow();
        // Changed while trovix was not running.
        tree_->file("docs/old/while away.txt");
        fs::remove(tree_->root() / "docs/Zeta.txt");
        Cache::reset();
        lines_->clear();

        MainTabBar& window = openWindow();
        ListViewBuilderState* view = nullptr;
        QTRY_VERIFY((view = window.tabContent.front()->listState) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(namesOf(view).contains(QStringLiteral("while away.txt")) &&
                                     !namesOf(view).contains(QStringLiteral("Zeta.txt")),
                                 10000);
        // The list came from the cache file, not from a scan.
        QVERIFY(lines_->has("found json file of data to use for Docs, loading and return"));
        QVERIFY(!lines_->contains("need to read hard-drives"));
        QTRY_VERIFY_WITH_TIMEOUT(!view->live()->busy() && QString::fromStdString(tree_->read("Docs.json"))
                                                                .contains("while away.txt"),
                                 15000);
    }
};

QTEST_MAIN(LiveTabTest)
#include "livetab_test.moc"
