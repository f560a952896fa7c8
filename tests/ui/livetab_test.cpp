// A tab's list kept fresh while the window runs: files created, renamed and
// deleted in its folders reach the open list (with its query, scroll position
// and selection) and the cache file; at start the cached list is brought up to
// date in the background. Real inotify in a temporary folder, offscreen.
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QThreadPool>
#include <QtTest>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

#include "file_index/cache.h"
#include "file_index/watch.h"
#include "main_window/filelistmodel.h"
#include "main_window/filelistview.h"
#include "main_window/filesstatetab.h"
#include "main_window/listviewbuilderstate.h"
#include "main_window/livetab.h"
#include "main_window/mainstateapp.h"
#include "main_window/maintabbar.h"
#include "settings/settings.h"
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

        // Scrolled down, four rows selected with the keys: the entry at the
        // top, the current one and all four selected stay while the list
        // follows, though a new row comes before them.
        FileListView* list = view->list();
        const int picked = rowOf(view, QStringLiteral("file130.txt"));
        QVERIFY(picked > 0);
        list->setFocus();
        list->setCurrentIndex(view->model().index(picked, 0));
        for (int i = 0; i < 3; ++i) QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(list->selectedRows().size(), std::size_t(4));
        list->verticalScrollBar()->setValue(picked - 3);
        const QString top = namesOf(view).at(list->verticalScrollBar()->value());
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        const QString copied = QGuiApplication::clipboard()->text();
        QCOMPARE(copied.count(QLatin1Char('\n')), 3);

        tree_->file("docs/created.txt");
        QTRY_VERIFY_WITH_TIMEOUT(namesOf(view).contains(QStringLiteral("created.txt")), 10000);
        QCOMPARE(rowOf(view, QStringLiteral("file130.txt")), picked + 1);
        QCOMPARE(namesOf(view).at(list->verticalScrollBar()->value()), top);
        QCOMPARE(view->model().entry(list->currentIndex().row()).filename, std::string_view("file133.txt"));
        QCOMPARE(list->selectedRows(), (std::vector<int>{picked + 1, picked + 2, picked + 3, picked + 4}));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);

        // One of them deleted, and the row at the top: the others stay
        // selected, and the next row below takes the top.
        const QString below = namesOf(view).at(list->verticalScrollBar()->value() + 1);
        fs::remove(tree_->root() / "docs/file131.txt");
        fs::remove(tree_->root() / ("docs/" + top.toStdString()));
        QTRY_VERIFY_WITH_TIMEOUT(!namesOf(view).contains(QStringLiteral("file131.txt")), 10000);
        QCOMPARE(namesOf(view).at(list->verticalScrollBar()->value()), below);
        QCOMPARE(list->selectedRows().size(), std::size_t(3));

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

    void freshnessWordsSayWhatIsNotLive() {
        const struct {
            Freshness freshness;
            int seconds;
            const char* words;
        } cases[] = {
            {{true, 12, 0, 0, 0}, 60, "live"},
            {{true, 0, 0, 2, 0}, 60, "live"},  // missing locations watched for
            {{false, 0, 0, 0, 0}, 60, "not watched"},
            {{true, 10, 1, 0, 0}, 60, "partly live: 1 folder checked every 60 s"},
            {{true, 10, 3, 0, 0}, 300, "partly live: 3 folders checked every 5 min"},
            {{true, 10, 3, 0, 0}, 90, "partly live: 3 folders checked every 90 s"},
            {{true, 10, 0, 0, 1}, 60, "partly live: 1 missing location shown as last seen"},
            {{true, 10, 2, 1, 2},
             60,
             "partly live: 2 folders checked every 60 s; 2 missing locations shown as last seen"},
        };
        for (const auto& c : cases) QCOMPARE(freshnessWords(c.freshness, c.seconds), QString::fromUtf8(c.words));

        // Folders on shares, checked on a timer of their own, and when that ran.
        const QDateTime at(QDate(2026, 12, 17), QTime(10, 42, 5));
        const struct {
            Freshness freshness;
            int seconds, shareSeconds;
            QDateTime last;
            const char* words;
        } shares[] = {
            {{true, 0, 0, 0, 0, 1000}, 60, 900, at, "share: checked every 15 min, last 10:42"},
            {{true, 0, 0, 0, 0, 1}, 60, 7200, at, "share: checked every 2 h, last 10:42"},
            {{true, 0, 0, 0, 0, 1}, 60, 90, {}, "share: checked every 90 s"},
            {{true, 0, 0, 0, 0, 4}, 60, 0, at, "share: not checked on a timer, last 10:42"},
            {{true, 5, 0, 0, 0, 1}, 60, 900, at, "partly live: 1 share folder checked every 15 min, last 10:42"},
            {{true, 5, 2, 0, 0, 1200},
             60,
             900,
             at,
             "partly live: 2 folders checked every 60 s; 1,200 share folders checked every 15 min, last 10:42"},
            {{true, 5, 2, 0, 0, 0}, 0, 900, at, "partly live: 2 folders not checked on a timer"},
        };
        for (const auto& c : shares)
            QCOMPARE(freshnessWords(c.freshness, c.seconds, c.shareSeconds, c.last), QString::fromUtf8(c.words));
    }

    // A tab without folders (none in its settings, or the placeholder tab of
    // a folder without settings, whose made-up folder stands for none) has
    // nothing to watch or check, and its status line claims neither; once
    // the placeholder tab is given a folder of the user's, that is watched.
    void aTabWithoutFoldersClaimsNoFreshness() {
        if (!WatchSource::make()) QSKIP("no file system watching here");
        const struct {
            const char* what;
            bool settingsFile;
        } cases[] = {{"the placeholder tab", false}, {"a tab with locations: []", true}};
        for (const auto& c : cases) {
            cleanup();
            init();
            tree_->file("docs/alpha.txt");
            if (c.settingsFile) tree_->file("settings.yaml", settingsYaml({{"Empty", {"txt"}, {}}}));
            MainTabBar& window = openWindow();
            ListViewBuilderState* view = nullptr;
            QTRY_VERIFY((view = window.tabContent.front()->listState) != nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(!view->searching() && view->live() != nullptr, 10000);
            QVERIFY2(SettingsYaml::get().isPlaceholderTab(*window.tabContent.front()->mytabdef) != c.settingsFile,
                     c.what);
            QVERIFY2(view->freshness().isEmpty(), qPrintable(QString::fromLatin1(c.what) + ": " + view->freshness()));
            const QString status = view->statusLine()->text();
            QVERIFY2(status.startsWith(QStringLiteral("0 of 0")) && !status.contains(QStringLiteral("checked")) &&
                         !status.contains(QStringLiteral("live")),
                     qPrintable(QString::fromLatin1(c.what) + ": " + status));
            auto* tabs = window.findChild<QTabBar*>(QStringLiteral("tabBar"));
            QVERIFY(tabs);
            QCOMPARE(tabs->tabToolTip(0), QString::fromStdString(window.tabContent.front()->mytabdef->name));
            if (c.settingsFile) continue;

            // Given a folder, as the settings page does: watched like any other.
            window.tabContent.front()->mytabdef->locations = {tree_->path("docs")};
            view->scopeChanged();
            QTRY_VERIFY_WITH_TIMEOUT(!view->searching() && view->model().rowCount() > 0, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(view->freshness(), QStringLiteral("live"), 10000);
        }
    }

    void missingAndRecreatedLocationsComeIn() {
#ifdef Q_OS_WIN
        QSKIP(
            "Windows watches a location's whole tree from the location itself: a missing one is checked every "
            "minute rather than watched for, and a watched one is held open (WatchTest covers both)");
#endif
        if (!WatchSource::make()) QSKIP("no inotify here");
        tree_->file("settings.yaml", settingsYaml({{"Docs", {"txt"}, {tree_->path("later/docs")}}}));
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = nullptr;
        QTRY_VERIFY((view = window.tabContent.front()->listState) != nullptr);
        // Not there: watched for from the folder above, and so live.
        QTRY_VERIFY_WITH_TIMEOUT(!view->searching() && view->freshness() == QStringLiteral("live"), 10000);
        QCOMPARE(view->model().rowCount(), 0);

        tree_->file("later/docs/first.txt");
        tree_->file("later/docs/sub/second.txt");
        QTRY_VERIFY_WITH_TIMEOUT(
            namesOf(view).contains(QStringLiteral("first.txt")) && namesOf(view).contains(QStringLiteral("second.txt")),
            10000);
        QTRY_COMPARE_WITH_TIMEOUT(view->freshness(), QStringLiteral("live"), 10000);

        // Deleted: its entries stay, and the status line says they are old.
        fs::remove_all(tree_->root() / "later/docs");
        QTRY_COMPARE_WITH_TIMEOUT(view->freshness(),
                                  QStringLiteral("partly live: 1 missing location shown as last seen"), 10000);
        // The line follows when the update is taken in on the UI thread.
        QTRY_VERIFY_WITH_TIMEOUT(view->statusLine()->text().endsWith(
                                     QStringLiteral("  ·  partly live: 1 missing location shown as last seen")),
                                 10000);
        QVERIFY(namesOf(view).contains(QStringLiteral("first.txt")));

        // Made again: the new files replace the old, and it is watched.
        for (int i = 0; i < 20; ++i) tree_->file("later/docs/new" + std::to_string(i) + ".txt");
        QTRY_VERIFY_WITH_TIMEOUT(namesOf(view).size() == 21 && !namesOf(view).contains(QStringLiteral("first.txt")),
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(view->freshness(), QStringLiteral("live"), 10000);
        tree_->file("later/docs/after.txt");
        QTRY_VERIFY_WITH_TIMEOUT(namesOf(view).contains(QStringLiteral("after.txt")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !view->live()->busy() && QString::fromStdString(tree_->read("Docs.json")).contains("after.txt"), 15000);
        QVERIFY(!QString::fromStdString(tree_->read("Docs.json")).contains("first.txt"));
    }

#ifdef Q_OS_LINUX
    void aMountOverAFolderComesIn() {
        if (!WatchSource::make()) QSKIP("no inotify here");
        writeSettings();
        const std::string covered = (tree_->root() / "docs/old").string();
        if (::mount("tmpfs", covered.c_str(), "tmpfs", 0, "size=1m") != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (%1): mounting needs CAP_SYS_ADMIN")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        (void)::umount2(covered.c_str(), 0);
        // Whatever fails, nothing stays mounted in the temporary folder.
        struct Unmount {
            std::string path;
            ~Unmount() { (void)::umount2(path.c_str(), MNT_DETACH); }
        } unmount{covered};
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = liveView(window);
        QVERIFY(view);
        QVERIFY(namesOf(view).contains(QStringLiteral("gamma.txt")));

        QCOMPARE(::mount("tmpfs", covered.c_str(), "tmpfs", 0, "size=1m"), 0);
        tree_->file("docs/old/on the mount.txt");
        QTRY_VERIFY_WITH_TIMEOUT(namesOf(view).contains(QStringLiteral("on the mount.txt")) &&
                                     !namesOf(view).contains(QStringLiteral("gamma.txt")),
                                 10000);
        tree_->file("docs/old/later.txt");
        QTRY_VERIFY_WITH_TIMEOUT(namesOf(view).contains(QStringLiteral("later.txt")), 10000);

        QCOMPARE(::umount2(covered.c_str(), 0), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!namesOf(view).contains(QStringLiteral("on the mount.txt")) &&
                                     namesOf(view).contains(QStringLiteral("gamma.txt")),
                                 10000);
        QCOMPARE(view->freshness(), QStringLiteral("live"));
    }
#endif

#ifdef Q_OS_LINUX
    // A tab on a FUSE mount (bindfs): nothing the server side does is
    // reported, so the tab is checked on the shares' timer, by the tab's
    // recheck or every 15 minutes, and the status line says when it last was.
    void aShareIsCheckedOnItsOwnTimer() {
        if (!WatchSource::make()) QSKIP("no inotify here");
        tree_->file("served/a/first.txt");
        tree_->file("served/b/other.txt");
        tree_->folder("share");
        const char* path = std::getenv("PATH");
        QString bindfs;
        for (const QString& dir : QString::fromLocal8Bit(path ? path : "/usr/bin").split(QLatin1Char(':')))
            if (QFileInfo(dir + QStringLiteral("/bindfs")).isExecutable()) bindfs = dir + QStringLiteral("/bindfs");
        if (bindfs.isEmpty()) QSKIP("bindfs is missing (apt-get install bindfs)");
        const std::string mountPoint = (tree_->root() / "share").string();
        // No attribute cache: the test looks right after each change.
        const std::string command = bindfs.toStdString() + " -o attr_timeout=0 '" +
                                    (tree_->root() / "served").string() + "' '" + mountPoint + "' 2>&1";
        if (std::system(command.c_str()) != 0) QSKIP("cannot mount with bindfs here (no FUSE, or no right to)");
        struct Unmount {
            std::string path;
            ~Unmount() { (void)::umount2(path.c_str(), MNT_DETACH); }
        } unmount{mountPoint};
        tree_->file("settings.yaml",
                    "tabs:\n"
                    "  Share:\n"
                    "    suffixes: [txt]\n"
                    "    locations: ['" +
                        tree_->path("share") +
                        "']\n"
                        "    recheck: 1 s\n"
                        "  Default:\n"
                        "    suffixes: [txt]\n"
                        "    locations: ['" +
                        tree_->path("share") + "']\n");
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = nullptr;
        QTRY_VERIFY((view = window.tabContent.front()->listState) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!view->searching() && view->model().rowCount() == 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(view->freshness().startsWith(QStringLiteral("share: checked every 1 s, last ")),
                                 10000);
        QVERIFY(view->live()->lastShareCheck().isValid());
        QVERIFY(view->statusLine()->text().contains(QStringLiteral("share: checked every 1 s, last ") +
                                                    view->live()->lastShareCheck().toString(QStringLiteral("HH:mm"))));

        // Made on the server side: no event, the next check finds it.
        tree_->file("served/b/later.txt");
        QTRY_VERIFY_WITH_TIMEOUT(namesOf(view).contains(QStringLiteral("later.txt")), 10000);

        // Without a recheck of its own, a share is checked every 15 minutes.
        window.tabController()->setCurrentIndex(1);
        ListViewBuilderState* other = nullptr;
        QTRY_VERIFY((other = window.tabContent[1]->listState) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(other->freshness().startsWith(QStringLiteral("share: checked every 15 min, last ")),
                                 10000);
        QCOMPARE(other->live()->shareCheckSeconds(), LiveTab::kShareCheckSeconds);
    }
#endif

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
        QTRY_VERIFY_WITH_TIMEOUT(
            !view->live()->busy() && QString::fromStdString(tree_->read("Docs.json")).contains("while away.txt"),
            15000);
    }
};

QTEST_MAIN(LiveTabTest)
#include "livetab_test.moc"
