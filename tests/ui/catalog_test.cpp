// Catalog tabs in the window: a catalog made where the files live (by the
// update trovix-find --update runs, in a server folder), read in a desktop
// folder with a map; offscreen, with the platform faked.
#include "file_index/catalog.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTabBar>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "file_index/cache.h"
#include "main_window/catalogfollow.h"
#include "main_window/filelistmodel.h"
#include "main_window/filelistview.h"
#include "main_window/listviewbuilderstate.h"
#include "main_window/rowactions.h"
#include "main_window/scannotice.h"
#include "main_window/windowstate.h"
#include "settings/settings.h"
#include "windowfixture.h"

using namespace trovix;
using namespace trovix::test;
using namespace trovix::uitest;

namespace {

namespace fs = std::filesystem;

QStringList pathsOf(const ListViewBuilderState* view) {
    QStringList out;
    const auto& m = view->model();
    for (int r = 0; r < m.rowCount(); ++r) out << QString::fromStdString(entryPath(m.entry(r)));
    return out;
}

int rowOf(const ListViewBuilderState* view, const QString& path) { return pathsOf(view).indexOf(path); }

}  // namespace

class CatalogTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> f_;

    TempTree& tree() { return *f_->tree; }

    // The server's run: the update of trovix-find --update, in its own folder.
    void updateCatalog() {
        const fs::path here = fs::current_path();
        fs::current_path(tree().root() / "server");
        ScanScope scope;
        scope.tab.name = "Projects";
        scope.tab.locations = {tree().path("data/projects")};
        Cache::get().setNotesOrigin(true);
        (void)Cache::get().update(scope);
        Cache::get().waitForSnapshots();
        Cache::get().setNotesOrigin(false);
        fs::current_path(here);
    }

    // The server's tree and catalog, and the desktop's settings: a tab of
    // every entry mapped to a mount, one of the txt files alone.
    MainTabBar& openDesktop(const std::string& extra = {}) {
        tree().file("data/projects/plan.txt", "p");
        tree().file("data/projects/a/notes.txt", "n");
        tree().file("data/projects/a/deep.md", "d");
        tree().folder("server");
        updateCatalog();
        tree().file("desk/settings.yaml",
                    "tabs:\n"
                    "  Projects on nas:\n"
                    "    catalog: '" +
                        tree().path("server/Projects.json") +
                        "'\n"
                        "    map:\n"
                        "      '" +
                        tree().path("data/projects") + "': '/mnt/nas/projects'\n" + extra +
                        "  Texts:\n"
                        "    suffixes: [txt]\n"
                        "    catalog: ../server/Projects.json\n"
                        "    map:\n"
                        "      '" +
                        tree().path("data") + "': '/mnt/nas'\n");
        return showDesktop();
    }

    // The window on the desktop's folder, shown and active.
    MainTabBar& showDesktop() {
        fs::current_path(tree().root() / "desk");
        f_->app = std::make_unique<MainStateApp>();
        MainTabBar& window = f_->app->mainWindow();
        window.resize(1000, 640);
        window.show();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window)) qWarning("window not active");
        return window;
    }

    // Everything there is to see of a folder: names, contents and times.
    std::vector<std::string> folder(const fs::path& at) {
        std::vector<std::string> out;
        if (!fs::exists(at)) return out;
        for (const auto& name : filesIn(at)) {
            const fs::path p = at / name;
            out.push_back(name + "@" + std::to_string(fs::last_write_time(p).time_since_epoch().count()) +
                          (fs::is_regular_file(p) ? "=" + std::to_string(fs::file_size(p)) : std::string("/")));
        }
        return out;
    }

private slots:
    void init() { f_ = std::make_unique<WindowFixture>(); }

    // "catalog made on nas, 2026-12-17 03:00 (7 h ago)", with what is known.
    void statusLineOfACatalog() {
        const std::int64_t made = QDateTime(QDate(2026, 12, 17), QTime(3, 0)).toSecsSinceEpoch();
        ScanInfo info;
        info.source = ScanInfo::Source::Catalog;
        info.madeAt = made;
        info.madeOn = "nas";
        QCOMPARE(windowstate::catalogText(info, made + 7 * 3600 + 1200),
                 QStringLiteral("catalog made on nas, 2026-12-17 03:00 (7 h ago)"));
        info.madeOn.clear();
        QCOMPARE(windowstate::catalogText(info, made + 30), QStringLiteral("catalog made 2026-12-17 03:00 (just now)"));
        info.madeAt = 0;
        QCOMPARE(windowstate::catalogText(info, made), QStringLiteral("catalog"));
        const struct {
            std::int64_t ago;
            const char* text;
        } ages[] = {{0, "just now"},           {59, "just now"},
                    {60, "1 min ago"},         {3599, "59 min ago"},
                    {3600, "1 h ago"},         {47 * 3600, "47 h ago"},
                    {48 * 3600, "2 days ago"}, {400 * 86400, "400 days ago"},
                    {-30, "just now"},         {-3600, ""}};
        for (const auto& a : ages) QCOMPARE(windowstate::ageText(made - a.ago, made), QString::fromLatin1(a.text));
    }
    void cleanup() {
        fs::current_path(tree().root());
        f_.reset();
    }

    // Every path the tab shows, opens, shows in its folder, copies or drags
    // is the mapped one; the status line says whose catalog it is and how old.
    void mappedPathsShownOpenedCopiedAndDragged() {
        MainTabBar& window = openDesktop();
        ListViewBuilderState* view = WindowFixture::shownView(window, 0);
        QVERIFY(view);
        QCOMPARE(pathsOf(view), (QStringList{"/mnt/nas/projects", "/mnt/nas/projects/plan.txt",
                                             "/mnt/nas/projects/a/deep.md", "/mnt/nas/projects/a/notes.txt"}));
        const QString made = QStringLiteral("catalog made on %1, ").arg(QString::fromStdString(catalog::hostName()));
        QVERIFY2(view->statusLine()->text().startsWith(QStringLiteral("4 of 4  ·  ") + made),
                 qPrintable(view->statusLine()->text()));
        QVERIFY2(view->statusLine()->text().endsWith(QStringLiteral(" (just now)")),
                 qPrintable(view->statusLine()->text()));
        QVERIFY(!view->notice()->isVisible());
        QVERIFY(view->live() == nullptr);  // never watched nor scanned
        QVERIFY(view->catalog() != nullptr);

        FileListView* list = view->list();
        const int plan = rowOf(view, QStringLiteral("/mnt/nas/projects/plan.txt"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(view->model().index(plan, FileListModel::Name)).center());
        QCOMPARE(f_->opened->back(), std::string("file /mnt/nas/projects/plan.txt"));
        view->rows().showRowsInFolder({rowOf(view, QStringLiteral("/mnt/nas/projects/a/deep.md"))});
        QCOMPARE(f_->opened->back(), std::string("show /mnt/nas/projects/a/deep.md"));
        view->rows().copyRows({plan}, RowActions::CopyWhat::Path);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("/mnt/nas/projects/plan.txt"));
        view->rows().copyRows({plan}, RowActions::CopyWhat::Folder);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("/mnt/nas/projects"));
        std::unique_ptr<QMimeData> dragged(view->model().mimeData({view->model().index(plan, 0)}));
        QCOMPARE(dragged->urls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/mnt/nas/projects/plan.txt"))});

        // The search reads the mapped paths.
        QTest::keyClicks(view->searchField(), QStringLiteral("nas projects a"));
        QCOMPARE(view->searchField()->text(), QStringLiteral("nas projects a"));
        QTRY_COMPARE(pathsOf(view), (QStringList{"/mnt/nas/projects/a/deep.md", "/mnt/nas/projects/a/notes.txt"}));

        // The tab's suffixes filter the same catalog, mapped otherwise.
        window.tabController()->setCurrentIndex(1);
        ListViewBuilderState* texts = WindowFixture::shownView(window, 1);
        QVERIFY(texts);
        QCOMPARE(pathsOf(texts),
                 (QStringList{"/mnt/nas/projects", "/mnt/nas/projects/plan.txt", "/mnt/nas/projects/a/notes.txt"}));
        // Nothing of the desktop's was written beside its settings.
        QCOMPARE(filesIn(tree().root() / "desk"), (std::set<std::string>{"settings.yaml"}));
    }

    // The server's next run replaces the catalog: the open list follows,
    // with the query and without a refresh. A version that cannot be read
    // leaves the list shown, and the notice says why.
    void aReplacedCatalogIsFollowed() {
        MainTabBar& window = openDesktop("    recheck: 1 s\n");
        ListViewBuilderState* view = WindowFixture::shownView(window, 0);
        QVERIFY(view);
        QCOMPARE(view->catalog()->checkSeconds(), 1);
        QTest::keyClicks(view->searchField(), QStringLiteral("txt"));
        QTRY_COMPARE(view->model().rowCount(), 2);

        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a new time for the new version
        tree().file("data/projects/later.txt", "l");
        updateCatalog();
        QTRY_VERIFY_WITH_TIMEOUT(pathsOf(view).contains(QStringLiteral("/mnt/nas/projects/later.txt")), 10000);
        QCOMPARE(view->model().rowCount(), 3);
        QCOMPARE(view->searchField()->text(), QStringLiteral("txt"));

        const auto server = folder(tree().root() / "server");
        tree().file("server/Projects.json", "<html>Log in first</html>");
        QTRY_VERIFY_WITH_TIMEOUT(view->notice()->isVisible(), 10000);
        QVERIFY2(view->notice()->fullText().startsWith(
                     QStringLiteral("The catalog was replaced but could not be read: cache file ")),
                 qPrintable(view->notice()->fullText()));
        QCOMPARE(view->model().rowCount(), 3);  // the list read before stays

        // Put right again: the list is the catalog's, and the notice goes.
        tree().file("data/projects/last.txt", "l");
        updateCatalog();
        QTRY_VERIFY_WITH_TIMEOUT(pathsOf(view).contains(QStringLiteral("/mnt/nas/projects/last.txt")), 10000);
        QTRY_VERIFY(!view->notice()->isVisible());
        QCOMPARE(filesIn(tree().root() / "desk"), (std::set<std::string>{"settings.yaml"}));
    }

    // Missing, a folder in its place, or broken from the start: the notice
    // says why, the list says it has nothing, nothing is written anywhere.
    void aCatalogThatCannotBeReadSaysSo() {
        const struct {
            const char* name;
            std::function<void(TempTree&)> make;
            const char* says;
        } cases[] = {
            {"missing", [](TempTree& t) { fs::remove(t.root() / "server/Projects.json"); }, "cannot read "},
            {"a folder",
             [](TempTree& t) {
                 fs::remove(t.root() / "server/Projects.json");
                 t.folder("server/Projects.json");
             },
             "it is a folder"},
            {"broken", [](TempTree& t) { t.file("server/Projects.json", "[{\"filename\":"); }, "not valid JSON"},
        };
        for (const auto& c : cases) {
            cleanup();
            init();
            tree().file("data/projects/plan.txt", "p");
            tree().folder("server");
            updateCatalog();
            c.make(tree());
            fs::remove_all(tree().cacheHome() / "trovix");
            const auto server = folder(tree().root() / "server");
            tree().file("desk/settings.yaml",
                        "tabs:\n"
                        "  Projects on nas:\n"
                        "    catalog: '" +
                            tree().path("server/Projects.json") +
                            "'\n"
                            "    map:\n"
                            "      /srv: /mnt/nas\n");
            MainTabBar& window = showDesktop();
            ListViewBuilderState* view = nullptr;
            QTRY_VERIFY((view = window.tabContent.front()->listState) != nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(!view->searching() && view->notice()->isVisible(), 10000);
            QVERIFY2(view->notice()->fullText().startsWith(QStringLiteral("The catalog could not be read: ")), c.name);
            QVERIFY2(view->notice()->fullText().contains(QLatin1String(c.says)),
                     qPrintable(QString::fromLatin1(c.name) + ": " + view->notice()->fullText()));
            QCOMPARE(view->model().rowCount(), 0);
            QCOMPARE(view->list()->emptyText(),
                     QStringLiteral("Nothing to show: the catalog of this tab could not be read (above)."));
            // A refresh reads it again; still nothing is written.
            view->_refresh();
            QTRY_VERIFY(!view->searching());
            QVERIFY(view->notice()->isVisible());
            QCOMPARE(folder(tree().root() / "server"), server);
            QCOMPARE(filesIn(tree().root() / "desk"), (std::set<std::string>{"settings.yaml"}));
            QVERIFY2(!fs::exists(tree().cacheHome() / "trovix") || filesIn(tree().cacheHome() / "trovix").empty(),
                     c.name);
        }
    }
};

QTEST_MAIN(CatalogTest)
#include "catalog_test.moc"
