// The main window and its file list tabs, driven through their widgets on the
// offscreen platform, in a temporary folder with a settings file and a small
// folder tree.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QThreadPool>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include "file_index/cache.h"
#include "file_index/entrylist.h"
#include "file_index/filespec.h"
#include "main_window/alert.h"
#include "main_window/busyindicator.h"
#include "main_window/filelistmodel.h"
#include "main_window/filelistview.h"
#include "main_window/filesstatetab.h"
#include "main_window/listviewbuilderstate.h"
#include "main_window/livetab.h"
#include "main_window/mainstateapp.h"
#include "main_window/maintabbar.h"
#include "main_window/rowactions.h"
#include "main_window/scannotice.h"
#include "main_window/theme.h"
#include "main_window/windowstate.h"
#include "search/search.h"
#include "settings/settings.h"
#include "settings_screen/settingsscreen.h"
#include "settings_screen/tabselector.h"
#include "settings_screen/tabsettingsstate.h"
#include "settingsfixture.h"
#include "smalldisk.h"
#include "temptree.h"
#include "uitest.h"
#include "unreadable.h"

using namespace trovix;
using namespace trovix::test;
using namespace trovix::uitest;

namespace {

struct Row {
    QString name, path, size, date;
};

std::vector<Row> rowsOf(const ListViewBuilderState* view) {
    std::vector<Row> rows;
    const auto& m = view->model();
    for (int r = 0; r < m.rowCount(); ++r) {
        auto cell = [&](int c) { return m.data(m.index(r, c)).toString(); };
        rows.push_back({cell(FileListModel::Name), cell(FileListModel::Folder), cell(FileListModel::Size),
                        cell(FileListModel::Date)});
    }
    return rows;
}

QStringList namesOf(const ListViewBuilderState* view) {
    QStringList names;
    for (const auto& r : rowsOf(view)) names << (r.name.isEmpty() ? r.path + "/" : r.name);
    return names;
}

// Folder-and-name order: by path, then ".", then the lower-cased name, byte by byte.
bool inFolderAndNameOrder(const std::vector<Row>& rows) {
    auto key = [](const Row& r) { return (r.path + "." + r.name.toLower()).toStdString(); };
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (key(rows[i - 1]) > key(rows[i])) return false;
    return true;
}

bool newestFirst(const std::vector<Row>& rows) {
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i - 1].date.toStdString() < rows[i].date.toStdString()) return false;
    return true;
}

// The lines of the window's own start-up and tab story, in the order printed.
QStringList storyLines(const ConsoleCapture& lines) {
    static const std::vector<std::string> story = {
        "constructor main state app",
        "constructor main tab bar",
        "rebuild tabs",
        " ",
        "building main tab bar",
        " why??? ",
        "build (all) tab content ",
        "constructor files state tab",
        "listviewbiulderstate initstate is called and tab tbody list builder hsa value true"};
    QStringList out;
    for (const auto& l : lines.lines())
        if (std::find(story.begin(), story.end(), l) != story.end() || l.rfind("index is now ", 0) == 0)
            out.push_back(QString::fromStdString(l));
    return out;
}

QDialog* visibleDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

QToolButton* button(QWidget& window, const char* name) { return window.findChild<QToolButton*>(QLatin1String(name)); }

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempTree> tree_;
    std::unique_ptr<FreshStores> stores_;
    std::unique_ptr<ConsoleCapture> lines_;
    std::shared_ptr<std::vector<std::string>> opened_;
    std::unique_ptr<MainStateApp> app_;

    // root / relative, as the scanner lists it.
    QString path(std::string_view relative = {}) const { return qtext(tree_->path(relative)); }

    // Docs lists txt and md files under docs/, Code the h files under code/.
    void writeSettings() {
        tree_->datedFile("docs/alpha.txt", "2021-03-01");
        tree_->datedFile("docs/Beta.md", "2024-05-02");
        tree_->datedFile("docs/notes.pdf", "2023-01-01");
        tree_->datedFile("docs/old/gamma.txt", "2019-01-01");
        tree_->datedFile("docs/old/beta-old.txt", "2022-07-07");
        tree_->datedFile("docs/Zeta.txt", "2020-06-15");
        tree_->datedFile("code/main.h", "2022-02-02");
        tree_->datedFile("code/util.h", "2023-03-03");
        tree_->file("settings.yaml", settingsYaml({{"Docs", {"txt", "md"}, {tree_->path("docs")}},
                                                   {"Code", {"h"}, {tree_->path("code")}}}));
    }

    MainTabBar& openWindow() {
        app_ = std::make_unique<MainStateApp>();
        MainTabBar& window = app_->mainWindow();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) qWarning("window not exposed");
        return window;
    }

    static ListViewBuilderState* viewAt(MainTabBar& window, int index) {
        if (index >= static_cast<int>(window.tabContent.size())) return nullptr;
        return window.tabContent[static_cast<std::size_t>(index)]->listState;
    }

    // The view of tab index once its list shows its first result.
    ListViewBuilderState* shownView(MainTabBar& window, int index) {
        ListViewBuilderState* view = nullptr;
        [&] { QTRY_VERIFY((view = viewAt(window, index)) != nullptr); }();
        if (!view) return nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!view->searching() && view->model().rowCount() > 0, 10000); }();
        return view;
    }

private slots:
    void init() {
        tree_ = std::make_unique<TempTree>();
        stores_ = std::make_unique<FreshStores>();
        lines_ = std::make_unique<ConsoleCapture>();
        opened_ = std::make_shared<std::vector<std::string>>();
        setPlatform(std::make_unique<FakePlatform>(opened_));
        keepWindowSettingsIn(tree_->path());
        shortenWaits();
    }

    void cleanup() {
        app_.reset();
        ListViewBuilderState::searchPool().waitForDone();
        LiveTab::pool().waitForDone();
        QCoreApplication::processEvents();
        setPlatform(nullptr);
        lines_.reset();
        stores_.reset();
        tree_.reset();
    }

    void windowTitleToolbarAndTabs() {
        writeSettings();
        MainTabBar& window = openWindow();

        QCOMPARE(window.windowTitle(), QStringLiteral("find your files"));
        auto* title = window.findChild<QLabel*>(QStringLiteral("title"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("find your files"));
        QVERIFY(title->isVisible());

        const std::pair<const char*, QString> expected[] = {
            {"sizeButton", "Show or hide the file size"},
            {"dateButton", "Show or hide the file date"},
            {"refreshButton", "Refresh"},
            {"settingsButton", "Settings"},
            {"versionButton", "Version 1.3.4, MIT licence"},
            {"homeButton", "Open the manual in your browser (F1)"},
        };
        int previousX = title->mapTo(&window, QPoint(title->width(), 0)).x();
        for (const auto& [name, tooltip] : expected) {
            QToolButton* b = button(window, name);
            QVERIFY2(b, name);
            QCOMPARE(b->toolTip(), tooltip);
            QVERIFY(b->text().isEmpty() || b->toolButtonStyle() == Qt::ToolButtonIconOnly);
            QVERIFY2(!b->icon().pixmap(24, 24).isNull(), name);
            QVERIFY(b->isVisible());
            // In the order of the table, left to right after the title.
            const int x = b->mapTo(&window, QPoint(0, 0)).x();
            QVERIFY2(x > previousX, name);
            previousX = x;
        }

        QTabBar* tabs = window.tabController();
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Docs"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Code"));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(window.mainTabs, QStringList({"Docs", "Code"}));
        QCOMPARE(window.tabContent.size(), std::size_t(2));

        // Only the selected tab has a view; it shows the search bar and an empty list.
        ListViewBuilderState* view = viewAt(window, 0);
        QVERIFY(view);
        QVERIFY(!viewAt(window, 1));
        QCOMPARE(view->searchField()->placeholderText(), QStringLiteral("Type your search here..."));
        auto* label = view->findChild<QWidget*>(QStringLiteral("searchBar"))->findChild<QLabel*>();
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Search:"));

        // About 1100 x 700 and on the screen.
        const QRect screen = window.screen()->availableGeometry();
        QVERIFY(window.width() <= 1100 && window.height() <= 700);
        QVERIFY(window.width() >= std::min(1000, screen.width() * 8 / 10));
        QVERIFY(screen.contains(window.frameGeometry()) || screen.contains(window.geometry()));

        QCOMPARE(storyLines(*lines_),
                 (QStringList{"constructor main state app", "constructor main tab bar", "rebuild tabs", " ",
                              "building main tab bar", " why??? ", "build (all) tab content ",
                              "constructor files state tab", "constructor files state tab",
                              "listviewbiulderstate initstate is called and tab tbody list builder "
                              "hsa value true"}));

        // The version button shows the About box: the version and the licence.
        button(window, "versionButton")->click();
        QVERIFY(opened_->empty());
        QDialog* about = visibleDialog();
        QVERIFY(about);
        QCOMPARE(about->windowTitle(), QStringLiteral("About trovix"));
        const QString said = about->findChild<QLabel*>(QString::fromLatin1(kAlertTextName))->text();
        QVERIFY2(said.startsWith(QStringLiteral("trovix 1.3.4\n")), qPrintable(said));
        QVERIFY(said.contains(QStringLiteral("MIT licence")));
        QVERIFY(said.contains(QStringLiteral("Permission is hereby granted, free of charge")));
        QTest::mouseClick(about->findChild<QPushButton*>(QString::fromLatin1(kOkayButtonName)), Qt::LeftButton);
        QTRY_VERIFY(!visibleDialog());
        // The help button (and F1) opens the manual made from the README, the
        // build tree's copy of what is installed.
        button(window, "homeButton")->click();
        QCOMPARE(opened_->size(), std::size_t(1));
        const std::string manual = opened_->front().substr(5);
        QCOMPARE(opened_->front().substr(0, 5), std::string("file "));
        QVERIFY2(manual.ends_with("/share/doc/trovix/trovix.html"), manual.c_str());
        QFile page(qtext(manual));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        QVERIFY(html.contains(QStringLiteral("<h2>Searching</h2>")));
        QVERIFY(html.contains(QStringLiteral("<table>")));
        QTest::keyClick(&window, Qt::Key_F1);
        QCOMPARE(opened_->size(), std::size_t(2));
        QCOMPARE(opened_->back(), opened_->front());
    }

    // The window's header and the settings page's title bar are painted in the
    // one header colour, between their labels and buttons.
    void headerBarsInTheHeaderColour() {
        writeSettings();
        MainTabBar& window = openWindow();
        auto colourOf = [](QWidget* bar) {
            QVERIFY2(bar, "no bar");
            const QImage image = bar->grab().toImage();
            const QPoint spot(image.width() / 2, 3);
            QCOMPARE(image.pixelColor(spot).rgb(), QColor(kHeaderColor).rgb());
        };
        colourOf(window.findChild<QWidget*>(QStringLiteral("header")));
        QVERIFY(shownView(window, 0));
        button(window, "settingsButton")->click();
        colourOf(window.findChild<QWidget*>(QStringLiteral("settingsHeader")));
    }

    void placeholderTabWithoutSettings() {
        MainTabBar& window = openWindow();
        QCOMPARE(window.tabController()->count(), 1);
        QCOMPARE(window.tabController()->tabText(0), QStringLiteral("Place holder only"));
        // Its folder does not exist: the list ends empty and the indicator stops.
        ListViewBuilderState* view = viewAt(window, 0);
        QVERIFY(view);
        QTRY_VERIFY(lines_->has("listviewbiulderstate initstate is called and tab tbody list builder hsa value true"));
        QTRY_VERIFY_WITH_TIMEOUT(
            view->firstShow() == false && !view->searching() && !view->list()->busyIndicator()->isRunning(), 5000);
        // The list says why the tab is there, and where settings.yaml goes.
        QTRY_VERIFY2(view->list()->emptyText().contains(QStringLiteral("no settings.yaml")) &&
                         view->list()->emptyText().contains(path()),
                     qPrintable(view->list()->emptyText()));
    }

    // The failure tab: a short label with the whole text in its tooltip, the
    // text readable in its page, no search (so no cache file named after the
    // error), and the settings page within reach from it.
    void failureTabAfterGoodTabs() {
        writeSettings();
        // The second tab's suffixes are not a list: it becomes the failure tab.
        std::string yaml = "tabs:\n";
        yaml += "  Docs:\n    suffixes: ['txt']\n    locations: ['" + tree_->path("docs") + "']\n";
        yaml += "  Broken:\n    suffixes: 7\n    locations: ['" + tree_->path("code") + "']\n";
        tree_->file("settings.yaml", yaml);
        const QString failure = qtext(SettingsYaml::get().readFailure());
        QVERIFY(failure.contains(QStringLiteral("Broken")));
        MainTabBar& window = openWindow();
        QTabBar* tabs = window.tabController();
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Docs"));
        QCOMPARE(tabs->tabToolTip(1), failure);
        QCOMPARE(window.mainTabs.at(1), failure);
        const QString label = tabs->tabText(1);
        QVERIFY2(label.size() <= 40 && !label.contains(QLatin1Char('\n')), qPrintable(label));
        QVERIFY(failure.startsWith(label.chopped(1)));
        QVERIFY(tabs->tabRect(1).width() < 400);

        tabs->setCurrentIndex(1);
        ListViewBuilderState* view = nullptr;
        QTRY_VERIFY((view = viewAt(window, 1)) != nullptr);
        QVERIFY(view->showsReadFailure());
        auto* text = view->findChild<QLabel*>(QStringLiteral("readFailureText"));
        QVERIFY(text);
        QCOMPARE(text->text(), failure);
        QVERIFY(text->isVisible());
        QVERIFY(text->wordWrap());
        QVERIFY(!view->list()->isVisible());
        QVERIFY(!view->searchField()->isVisible());
        QTest::qWait(700);  // past the first search's timer
        button(window, "refreshButton")->click();
        ListViewBuilderState::searchPool().waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!view->searching());
        for (const auto& entry : std::filesystem::directory_iterator(tree_->root())) {
            const std::string name = entry.path().filename().string();
            QVERIFY2(!entry.is_regular_file() || name == "settings.yaml" || name == "Docs.json", name.c_str());
        }

        // The settings open from here too, and say what could not be read.
        button(window, "settingsButton")->click();
        auto* page = SettingsScreen::openOver(&window);
        QVERIFY(page);
        auto* notice = page->findChild<QLabel*>(QString::fromLatin1(kSettingsNoticeName));
        QVERIFY(notice && notice->isVisible());
        QVERIFY(notice->text().contains(failure));
        // In the drop-down list the failure tab has its short label too, and
        // its fields take nothing: it is never written.
        auto* combo = page->findChild<QComboBox*>(QString::fromLatin1(kTabComboName));
        QCOMPARE(combo->itemText(1), label);
        QCOMPARE(combo->itemData(1, Qt::ToolTipRole).toString(), failure);
        // The page opens on the tab on screen, the failure tab.
        auto* suffixes = page->findChild<QLineEdit*>(QString::fromLatin1(kSuffixesFieldName));
        QCOMPARE(combo->currentIndex(), 1);
        QVERIFY(!suffixes->isEnabled());
        combo->showPopup();
        combo->view()->setCurrentIndex(combo->model()->index(0, 0));
        QTest::keyClick(combo->view(), Qt::Key_Return);
        QCOMPARE(combo->currentIndex(), 0);
        QVERIFY(suffixes->isEnabled());
        combo->showPopup();
        combo->view()->setCurrentIndex(combo->model()->index(1, 0));
        QTest::keyClick(combo->view(), Qt::Key_Return);
        QCOMPARE(combo->currentIndex(), 1);
        QVERIFY(!suffixes->isEnabled());
        for (const char* name : {kFoldersListName, kIgnoreListName, kChildFoldersName})
            QVERIFY2(!page->findChild<QWidget*>(QString::fromLatin1(name))->isEnabled(), name);
        page->discard();
    }

    // What a scan could not read stands in one line above the list, each
    // folder with its cause in the tooltip; lists without rows say why.
    void problemsAndEmptyListsAreShown() {
        writeSettings();
        tree_->file("plain.txt", "a file where a folder belongs");
        tree_->file(
            "settings.yaml",
            settingsYaml({{"Docs", {"txt"}, {tree_->path("docs"), tree_->path("gone"), tree_->path("plain.txt")}},
                          {"Empty", {"txt"}, {tree_->path("nothing")}},
                          {"None", {"txt"}, {}}}));
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        ScanNotice* notice = view->notice();
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->fullText(),
                 QStringLiteral("2 folders not found: %1, %2").arg(path("gone"), path("plain.txt")));
        QCOMPARE(notice->toolTip(),
                 QStringLiteral("%1 not found (it does not exist)\n%2 not found (it is not a folder)")
                     .arg(path("gone"), path("plain.txt")));
        QVERIFY(notice->geometry().bottom() < view->list()->geometry().top());
        QCOMPARE(view->list()->emptyText(), QString());

        // No match: a quiet line in the list, with the query.
        QTest::keyClicks(view->searchField(), QStringLiteral("zzz"));
        QTRY_VERIFY(!view->searching() && view->list()->emptyText() != QString());
        QCOMPARE(view->model().rowCount(), 0);
        QCOMPARE(view->list()->emptyText(), QStringLiteral("No entries match \u201czzz\u201d"));
        QVERIFY(notice->isVisible());
        view->searchField()->selectAll();
        QTest::keyClick(view->searchField(), Qt::Key_Backspace);
        QTRY_VERIFY(!view->searching() && view->model().rowCount() > 0);
        QCOMPARE(view->list()->emptyText(), QString());

        // A cut line keeps its whole text in fullText and never widens the window.
        window.resize(500, window.height());
        QTRY_VERIFY(notice->text() != notice->fullText());
        QVERIFY(notice->text().endsWith(QChar(0x2026)));
        QVERIFY(window.width() <= 520);

        // A tab without any entry names the folders it scanned; one without
        // folders says where to add them.
        struct Case {
            int tab;
            QString empty, notice;
        };
        const Case cases[] = {
            {1, QStringLiteral("No entries in this tab's folders: %1").arg(path("nothing")),
             QStringLiteral("Folder not found: %1").arg(path("nothing"))},
            {2, QStringLiteral("This tab has no folders to scan. Add some on the settings page (the gear above)."),
             QString()},
        };
        for (const Case& c : cases) {
            window.tabController()->setCurrentIndex(c.tab);
            ListViewBuilderState* other = nullptr;
            QTRY_VERIFY((other = viewAt(window, c.tab)) != nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(other->list()->emptyText() == c.empty, 10000);
            QCOMPARE(other->notice()->fullText(), c.notice);
            QCOMPARE(other->notice()->isVisible(), !c.notice.isEmpty());
        }
    }

    // The texts of the notice for any mix of problems.
    void noticeTexts() {
        using Kind = ScanProblem::Kind;
        struct Case {
            std::vector<ScanProblem> problems;
            QString summary, details;
        };
        const Case cases[] = {
            {{}, QString(), QString()},
            {{{Kind::MissingLocation, "/m", "it does not exist"}},
             QStringLiteral("Folder not found: /m"),
             QStringLiteral("/m not found (it does not exist)")},
            {{{Kind::UnreadableFolder, "/d/a", "Permission denied"}, {Kind::MissingLocation, "/m", "x"}},
             QStringLiteral("Folder not found: /m \u00b7 Folder could not be read: /d/a"),
             QStringLiteral("/d/a could not be read (Permission denied)\n/m not found (x)")},
            {{{Kind::UnreadableFolder, "/1", "e"},
              {Kind::UnreadableFolder, "/2", "e"},
              {Kind::UnreadableFolder, "/3", "e"},
              {Kind::UnreadableFolder, "/4", "e"},
              {Kind::UnreadableFolder, "/5", "e"}},
             QStringLiteral("5 folders could not be read: /1, /2, /3 and 2 more"),
             QStringLiteral("/1 could not be read (e)\n/2 could not be read (e)\n/3 could not be read (e)\n"
                            "/4 could not be read (e)\n/5 could not be read (e)")},
        };
        for (const Case& c : cases) {
            ScanInfo info;
            info.problems = c.problems;
            QCOMPARE(ScanNotice::summary(info), c.summary);
            QCOMPARE(ScanNotice::details(info), c.details);
        }
        // A long story is cut in the tooltip.
        ScanInfo many;
        for (int i = 0; i < 40; ++i) many.problems.push_back({Kind::UnreadableFolder, "/f" + std::to_string(i), "e"});
        const QStringList lines = ScanNotice::details(many).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 26);
        QCOMPARE(lines.back(), QStringLiteral("... and 15 more"));
    }

    // A folder that cannot be read (POSIX: its rights, which root reads past;
    // Windows: held open without sharing).
    void unreadableFolderIsNamed() {
        writeSettings();
        tree_->file("docs/locked/secret.txt", "x");
        std::optional<Unreadable> locked(std::in_place, tree_->root() / "docs/locked");
        if (!locked->held()) QSKIP("this user reads any folder (root)");
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        locked.reset();
        QVERIFY(view);
        QCOMPARE(view->notice()->fullText(), QStringLiteral("Folder could not be read: %1").arg(path("docs/locked")));
        QVERIFY(view->notice()->toolTip().contains(QStringLiteral("Permission denied")));
    }

    void noTabsAtAll() {
        // The store never reads zero tabs from a file, but its list can be emptied.
        SettingsYaml::get().tabs.clear();
        MainTabBar& window = openWindow();
        QCOMPARE(window.tabController()->count(), 0);
        QVERIFY(window.tabContent.empty());
        QVERIFY(!window.currentView());
        auto* pages = window.findChild<QStackedWidget*>(QStringLiteral("pages"));
        QVERIFY(pages);
        auto* hint = qobject_cast<QLabel*>(pages->currentWidget());
        QVERIFY(hint);
        QVERIFY(hint->text().contains(QStringLiteral("settings")));
        // Nothing to act on, and nothing breaks.
        for (const char* name : {"sizeButton", "dateButton", "refreshButton"}) button(window, name)->click();
        SettingsYaml::get().restartNeeded = true;
        window.settingsChanged();
        QVERIFY(opened_->empty());
    }

    void firstSearchAfterHalfASecond() {
        setTimingsForTests(Timings{});  // the program's half second
        writeSettings();
        QElapsedTimer clock;
        clock.start();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = viewAt(window, 0);
        QVERIFY(view);
        QVERIFY(!view->firstShow());
        QCOMPARE(view->model().rowCount(), 0);
        QVERIFY(!view->searching());
        QSignalSpy shown(view, &ListViewBuilderState::resultShown);
        QTest::qWait(250);
        if (clock.elapsed() < 450) {
            QVERIFY(!view->searching());
            QCOMPARE(shown.count(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 10000);
        QVERIFY(clock.elapsed() >= 500);
        QVERIFY(!view->searching());
        QVERIFY(!view->list()->busyIndicator()->isRunning());

        const auto rows = rowsOf(view);
        QVERIFY(inFolderAndNameOrder(rows));
        const QStringList names = namesOf(view);
        for (const char* name : {"alpha.txt", "Beta.md", "Zeta.txt", "gamma.txt", "beta-old.txt"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
        QVERIFY(!names.contains(QStringLiteral("notes.pdf")));
        QVERIFY(names.contains(path("docs") + "/"));
        // The view's result is the tab's record.
        QCOMPARE(view->tab().files->size(), rows.size());
        QCOMPARE(view->tab().query, QString());
    }

    void typingFiltersAndEnterSearchesAgain() {
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        lines_->clear();

        QTest::keyClicks(view->searchField(), QStringLiteral("beta"));
        QVERIFY(view->searching());
        QTRY_VERIFY(!view->searching());
        QCOMPARE(namesOf(view), QStringList({"Beta.md", "beta-old.txt"}));
        QVERIFY(!view->list()->busyIndicator()->isRunning());
        QCOMPARE(view->tab().query, QStringLiteral("beta"));
        for (const char* l : {"search for: b", "search for: be", "search for: bet", "search for: beta"})
            QVERIFY2(lines_->has(l), l);

        // Two words, in the order typed, within one name.
        view->searchField()->clear();
        QTest::keyClicks(view->searchField(), QStringLiteral("beta old"));
        QTRY_VERIFY(!view->searching());
        QCOMPARE(namesOf(view), QStringList({"beta-old.txt"}));
        view->searchField()->clear();
        QTest::keyClicks(view->searchField(), QStringLiteral("old beta"));
        QTRY_VERIFY(!view->searching());
        QCOMPARE(namesOf(view), QStringList());
        view->searchField()->clear();
        QTest::keyClicks(view->searchField(), QStringLiteral("gam"));
        QTRY_VERIFY(!view->searching());
        QCOMPARE(namesOf(view), QStringList({"gamma.txt"}));

        // Enter blanks the list and fills it again for the same text.
        QSignalSpy shown(view, &ListViewBuilderState::resultShown);
        QTest::keyClick(view->searchField(), Qt::Key_Return);
        QCOMPARE(view->model().rowCount(), 0);
        QVERIFY(view->searching());
        QTRY_COMPARE(shown.count(), 1);
        QCOMPARE(namesOf(view), QStringList({"gamma.txt"}));
    }

    // A search of a large tab may show its first rows before its whole
    // result: the status line then says it is counting, and those rows are
    // the head of the whole result, which takes their place.
    void aLargeTabShowsItsFirstRowsThenTheWholeResult() {
        // Entries of a location that is gone, which the tab keeps as last seen.
        EntryListBuilder builder;
        for (int f = 0; f < 700; ++f) {
            const std::string folder = tree_->path("big") + "/f" + std::to_string(f);
            builder.add("", folder, " ", " ");
            for (int i = 0; i < 100; ++i)
                builder.add("report " + std::to_string(f * 100 + i) + ".txt", folder, "1K", "2022-01-01");
        }
        const Entries big = builder.finish();
        QVERIFY(big->size() >= 65536);
        QVERIFY(Cache::_save2disk("Big", *big));
        tree_->file("settings.yaml", settingsYaml({{"Big", {}, {tree_->path("big")}}}));
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        QCOMPARE(view->model().rowCount(), static_cast<int>(big->size()));

        struct Seen {
            std::vector<EntryList::Index> rows;
            QString status;
        };
        std::vector<Seen> seen;
        connect(view, &ListViewBuilderState::rowsShown, this, [&] {
            seen.push_back({view->model().result()->rows, view->statusLine()->text()});
        });
        QSignalSpy shown(view, &ListViewBuilderState::resultShown);
        for (const QString& query : {QStringLiteral("report 1"), QStringLiteral("report 12"), QStringLiteral("f3")}) {
            seen.clear();
            view->searchField()->setText(query);
            view->_searchUpdated(query);
            QTRY_VERIFY(!view->searching());
            const std::vector<EntryList::Index> whole =
                Search().filter(view->model().result()->list, query.toStdString(), {}, Order::FolderAndName).rows;
            QCOMPARE(view->model().result()->rows, whole);
            QVERIFY(!seen.empty());
            QCOMPARE(seen.back().rows, whole);
            QVERIFY(
                seen.back().status.startsWith(QStringLiteral("%1 of ").arg(windowstate::groupThousands(whole.size()))));
            for (std::size_t k = 0; k + 1 < seen.size(); ++k) {
                QVERIFY(seen[k].rows.size() <= 128);
                QVERIFY(std::equal(seen[k].rows.begin(), seen[k].rows.end(), whole.begin()));
                QVERIFY2(seen[k].status.startsWith(windowstate::countingText()), qPrintable(seen[k].status));
            }
        }
    }

    void newerSearchSupersedesOlder() {
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        QSignalSpy shown(view, &ListViewBuilderState::resultShown);
        view->_findFiles(QStringLiteral("alpha"));
        view->_findFiles(QStringLiteral("zeta"));
        view->_findFiles(QStringLiteral("gamma"));
        QTRY_COMPARE(shown.count(), 1);
        QCOMPARE(namesOf(view), QStringList({"gamma.txt"}));
        QTest::qWait(200);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(namesOf(view), QStringList({"gamma.txt"}));
        QCOMPARE(view->tab().query, QStringLiteral("gamma"));
    }

    void busyIndicatorFloatsOverLowerRightCorner() {
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        view->_findFiles(QStringLiteral("a"));
        BusyIndicator* busy = view->list()->busyIndicator();
        QVERIFY(busy->isRunning());
        QVERIFY(busy->isVisible());
        const QRect list = view->list()->rect();
        const QRect at = busy->geometry();
        QVERIFY(list.contains(at));
        QVERIFY(at.center().x() > list.center().x() && at.center().y() > list.center().y());
        QTRY_VERIFY(!busy->isVisible());
    }

    void dateToggleOrder() {
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        FileListView* list = view->list();
        QVERIFY(list->isColumnHidden(FileListModel::Date));
        const auto byName = rowsOf(view);

        button(window, "dateButton")->click();
        QVERIFY(view->showDate());
        QVERIFY(!list->isColumnHidden(FileListModel::Date));
        QTRY_VERIFY(!view->searching());
        auto rows = rowsOf(view);
        QCOMPARE(rows.size(), byName.size());
        QVERIFY(newestFirst(rows));
        QCOMPARE(rows.front().name, QStringLiteral("Beta.md"));

        button(window, "dateButton")->click();
        QVERIFY(!view->showDate());
        QVERIFY(list->isColumnHidden(FileListModel::Date));
        QTRY_VERIFY(!view->searching());
        rows = rowsOf(view);
        QVERIFY(inFolderAndNameOrder(rows));
        QCOMPARE(rows.size(), byName.size());

        // With the dates shown, the next search keeps newest first, and the
        // Date header says so.
        button(window, "dateButton")->click();
        QTRY_VERIFY(!view->searching());
        QVERIFY(newestFirst(rowsOf(view)));
        QTest::keyClicks(view->searchField(), QStringLiteral("t"));
        QTRY_VERIFY(!view->searching());
        QVERIFY(view->showDate());
        rows = rowsOf(view);
        QVERIFY(rows.size() > 2);
        QVERIFY(newestFirst(rows));
        QVERIFY(!inFolderAndNameOrder(rows));
        QHeaderView* header = list->horizontalHeader();
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), int(FileListModel::Date));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QVERIFY(button(window, "dateButton")->isChecked());
    }

    void sizeToggleKeepsOrderAndSelection() {
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        // Wide enough that the shares alone decide.
        window.resize(1300, 700);
        QTRY_COMPARE(window.width(), 1300);
        FileListView* list = view->list();
        QHeaderView* header = list->horizontalHeader();
        const int width = list->viewport()->width();
        auto w = [&](int c) { return list->isColumnHidden(c) ? 0 : header->sectionSize(c); };

        // Name, folder and size share the width 4:4:1; the hidden date takes none.
        QVERIFY(!list->isColumnHidden(FileListModel::Size));
        QCOMPARE(w(0) + w(1) + w(2) + w(3), width);
        QVERIFY(std::abs(w(0) - 4 * width / 9) <= 1);
        QVERIFY(std::abs(w(1) - 4 * width / 9) <= 2);
        QVERIFY(std::abs(w(2) - width / 9) <= 2);

        list->setCurrentIndex(view->model().index(2, 0));
        const auto before = namesOf(view);
        const int selected = list->currentIndex().row();

        button(window, "sizeButton")->click();
        QVERIFY(!view->showSize());
        QVERIFY(list->isColumnHidden(FileListModel::Size));
        QCOMPARE(w(0) + w(1), width);
        QVERIFY(std::abs(w(0) - w(1)) <= 1);
        QCOMPARE(namesOf(view), before);
        QCOMPARE(list->currentIndex().row(), selected);
        QVERIFY(list->selectionModel()->isRowSelected(selected, {}));

        button(window, "sizeButton")->click();
        QVERIFY(view->showSize());
        QCOMPARE(namesOf(view), before);
        QCOMPARE(list->currentIndex().row(), selected);

        // All four: 4:4:1:1.
        button(window, "dateButton")->click();
        QCOMPARE(w(0) + w(1) + w(2) + w(3), width);
        QVERIFY(std::abs(w(2) - width / 10) <= 2);
        QVERIFY(std::abs(w(3) - width / 10) <= 2);
        QVERIFY(std::abs(w(0) - 4 * width / 10) <= 2);

        // Narrow, the size and the date keep room for their texts; name and
        // folder share the rest.
        window.resize(480, 600);
        QTRY_COMPARE(list->viewport()->width(), w(0) + w(1) + w(2) + w(3));
        const QFontMetrics fm = list->fontMetrics();
        QVERIFY(w(2) > fm.horizontalAdvance(QStringLiteral("0000000")) + 12);
        QVERIFY(w(3) > fm.horizontalAdvance(QStringLiteral("0000-00-00")) + 12);
        QVERIFY(std::abs(w(0) - w(1)) <= 1);
    }

    void refreshRescansWithStoredQuery() {
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        QTest::keyClicks(view->searchField(), QStringLiteral("ta."));
        QTRY_VERIFY(!view->searching());
        QCOMPARE(namesOf(view), QStringList({"Beta.md", "Zeta.txt"}));

        tree_->datedFile("docs/delta.txt", "2024-12-24");
        // From the cache the tab's entries stay as scanned.
        QTest::keyClick(view->searchField(), Qt::Key_Return);
        QTRY_VERIFY(!view->searching());
        QVERIFY(!namesOf(view).contains(QStringLiteral("delta.txt")));

        button(window, "refreshButton")->click();
        QVERIFY(view->searching());
        QTRY_VERIFY_WITH_TIMEOUT(!view->searching(), 10000);
        QCOMPARE(namesOf(view), QStringList({"Beta.md", "delta.txt", "Zeta.txt"}));
        QCOMPARE(view->searchField()->text(), QStringLiteral("ta."));
        QCOMPARE(view->tab().query, QStringLiteral("ta."));

        // Without the cache file (the user deleted it) refresh scans all the same.
        QVERIFY(QFile::remove(path("Docs.json")));
        tree_->datedFile("docs/theta.txt", "2024-12-25");
        lines_->clear();
        button(window, "refreshButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!view->searching(), 10000);
        QCOMPARE(namesOf(view), QStringList({"Beta.md", "delta.txt", "theta.txt", "Zeta.txt"}));
        QVERIFY(lines_->has("found nothing for Docs need to read hard-drives"));
        QVERIFY(!lines_->has("found cache in memory, return data for Docs"));
        QVERIFY(tree_->exists("Docs.json"));
    }

    // A refresh whose cache file cannot be written (a full disk): the rows of
    // the new scan show, the notice above them says what failed, and the
    // earlier cache file stays; a refresh that can write clears the notice.
    void aRefreshThatCannotBeKeptSaysSoOnScreen() {
        writeSettings();
        test::SmallDisk disk(tree_->root() / "disk", 64 * 1024);
        if (!disk.mounted()) QSKIP(disk.whyNot().c_str());
        tree_->file("disk/settings.yaml", tree_->read("settings.yaml"));
        QDir::setCurrent(qtext(disk.folder().string()));
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        QTRY_VERIFY(!view->searching());
        const QStringList earlier = namesOf(view);
        QVERIFY(!earlier.isEmpty());
        const std::string before = tree_->read("disk/Docs.json");

        disk.fill();
        tree_->datedFile("docs/delta.txt", "2024-12-24");
        button(window, "refreshButton")->click();
        QVERIFY(view->searching());
        QCOMPARE(namesOf(view), earlier);  // the earlier rows stay while it scans
        QTRY_VERIFY_WITH_TIMEOUT(!view->searching(), 10000);
        QVERIFY(namesOf(view).contains(QStringLiteral("delta.txt")));
        ScanNotice* notice = view->notice();
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->fullText().contains(QStringLiteral("No space left on device")),
                 qPrintable(notice->fullText()));
        QVERIFY(notice->fullText().contains(QStringLiteral("The earlier cache file stays")));
        QCOMPARE(tree_->read("disk/Docs.json"), before);

        disk.empty();
        button(window, "refreshButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!view->searching(), 10000);
        QVERIFY(!notice->fullText().contains(QStringLiteral("No space left on device")));
        QVERIFY(tree_->read("disk/Docs.json").find("delta.txt") != std::string::npos);
        QDir::setCurrent(qtext(tree_->path()));
    }

    void toolbarActsOnTheSelectedTab() {
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* first = shownView(window, 0);
        QVERIFY(first);
        lines_->clear();

        window.tabController()->setCurrentIndex(1);
        QCOMPARE(window.selectedIndex, 1);
        QVERIFY(lines_->has("index is now 1"));
        ListViewBuilderState* second = shownView(window, 1);
        QVERIFY(second);
        QVERIFY(second != first);
        QCOMPARE(namesOf(second), QStringList({path("code") + "/", "main.h", "util.h"}));
        QCOMPARE(window.currentView(), second);

        button(window, "sizeButton")->click();
        button(window, "dateButton")->click();
        QVERIFY(!second->showSize());
        QVERIFY(second->showDate());
        QVERIFY(first->showSize());
        QVERIFY(!first->showDate());
        QTRY_VERIFY(!second->searching());
        QCOMPARE(namesOf(second).front(), QStringLiteral("util.h"));

        // Back on the first tab, its view is the same one, as it was left.
        window.tabController()->setCurrentIndex(0);
        QVERIFY(lines_->has("index is now 0"));
        QCOMPARE(window.currentView(), first);
        QVERIFY(first->isVisible());
        QVERIFY(!second->isVisible());
        const auto all = lines_->lines();
        QCOMPARE(std::count(all.begin(), all.end(),
                            std::string("listviewbiulderstate initstate is called and tab tbody list builder hsa "
                                        "value true")),
                 1);
    }

    void rowClicksOpenFoldersAndFiles() {
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        FileListView* list = view->list();
        const auto rows = rowsOf(view);
        auto rowOf = [&](const QString& name, const QString& path) {
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (rows[i].name == name && rows[i].path == path) return static_cast<int>(i);
            return -1;
        };
        const int folderRow = rowOf(QString(), path("docs"));
        const int fileRow = rowOf(QStringLiteral("gamma.txt"), path("docs/old"));
        QVERIFY(folderRow >= 0 && fileRow >= 0);

        // Anywhere on the row: the empty name cell of a folder row, the size cell of a file row.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(view->model().index(folderRow, FileListModel::Name)).center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(view->model().index(fileRow, FileListModel::Size)).center());
        QCOMPARE(*opened_, (std::vector<std::string>{"folder " + tree_->path("docs"),
                                                     "file " + tree_->path("docs/old/gamma.txt")}));

        // Enter on the current row opens it too.
        list->setFocus();
        list->setCurrentIndex(view->model().index(fileRow, 0));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(opened_->size(), std::size_t(3));
        QCOMPARE(opened_->back(), "file " + tree_->path("docs/old/gamma.txt"));
    }

    void rowColours() {
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        const auto& m = view->model();
        bool sawFolder = false, sawFile = false;
        for (int r = 0; r < m.rowCount(); ++r) {
            const bool folder = m.data(m.index(r, FileListModel::Name)).toString().isEmpty();
            const QColor c = m.data(m.index(r, FileListModel::Folder), Qt::ForegroundRole).value<QBrush>().color();
            QVERIFY(folder ? c.red() > 150 && c.blue() < 100 : c.blue() > 150 && c.red() < 100);
            QVERIFY(!m.data(m.index(r, FileListModel::Name), Qt::ForegroundRole).isValid());
            (folder ? sawFolder : sawFile) = true;
        }
        QVERIFY(sawFolder && sawFile);
    }

    void restartCheckNeedsFlagAndView() {
        writeSettings();
        MainTabBar& window = openWindow();
        QVERIFY(shownView(window, 0));

        // No restart needed: nothing is asked.
        window.settingsChanged();
        // Needed, but the tab at selectedIndex has no view: nothing is asked either.
        SettingsYaml::get().restartNeeded = true;
        window.selectedIndex = 1;
        window.settingsChanged();
        window.tabContent[1]->maybeRestart();
        QTest::qWait(50);
        QVERIFY(!visibleDialog());
        QVERIFY(opened_->empty());
        QVERIFY(SettingsYaml::get().restartNeeded);

        // The store's callback reaches the window.
        window.selectedIndex = 0;
        SettingsYaml::get().restartNeeded = false;
        QVERIFY(SettingsYaml::get().save(true).ok());
        QVERIFY(opened_->empty());
    }

    void restartAnsweredYesStartsAndExits() {
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        SettingsYaml::get().restartNeeded = true;
        window.settingsChanged();
        QVERIFY(QTest::qWaitFor([] { return visibleDialog() != nullptr; }, 3000));
        QDialog* dialog = visibleDialog();
        QPushButton* yes = nullptr;
        for (auto* b : dialog->findChildren<QPushButton*>())
            if (b->text().remove('&') == QStringLiteral("Yes")) yes = b;
        QVERIFY(yes);
        QElapsedTimer clock;
        clock.start();
        yes->click();
        QTRY_COMPARE(*opened_, (std::vector<std::string>{"start", "exit 0"}));
        QVERIFY(clock.elapsed() >= 450);
    }

    void lateResultsTouchNoViewThatIsGone() {
        writeSettings();
        auto tab = std::make_shared<FilesStateTab>(SettingsYaml::get().tabs.front());
        {
            // The first search's timer is armed, then the view goes.
            auto* view = new ListViewBuilderState(tab);
            view->show();
            QCOMPARE(tab->listState.data(), view);
            delete view;
            QVERIFY(!tab->listState);
        }
        {
            // A search is running, then the view goes.
            auto* view = new ListViewBuilderState(tab);
            view->show();
            view->_findFiles(QStringLiteral("a"));
            view->_toggleDate();
            delete view;
        }
        QTest::qWait(700);
        ListViewBuilderState::searchPool().waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(tab->query, QStringLiteral("a"));
        // No view was left to put a result into the record.
        QCOMPARE(tab->files->size(), std::size_t(0));
    }

    // A click on a header sorts by its column, a second click the other way;
    // the rows match a plain stable sort of the folder-and-name rows by the
    // column's key, and the order holds while typing and after a refresh.
    void headerClicksSort_data() {
        QTest::addColumn<int>("column");
        QTest::newRow("name") << int(FileListModel::Name);
        QTest::newRow("folder") << int(FileListModel::Folder);
        QTest::newRow("size") << int(FileListModel::Size);
        QTest::newRow("date") << int(FileListModel::Date);
    }

    void headerClicksSort() {
        QFETCH(int, column);
        writeSettings();
        // Sizes whose texts sort otherwise than their bytes: "1 Mb" < "59K" < "900".
        tree_->datedFile("docs/big.txt", "2020-01-01", std::string(1100 * 1024, 'x'));
        tree_->datedFile("docs/mid.txt", "2022-01-01", std::string(60 * 1024, 'x'));
        tree_->datedFile("docs/small.txt", "2023-01-01", std::string(900, 'x'));
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        FileListView* list = view->list();
        QHeaderView* header = list->horizontalHeader();
        QVERIFY(header->isVisible());
        QVERIFY(!header->isSortIndicatorShown());
        const QStringList titles = {"Name", "Folder", "Size", "Date"};
        for (int c = 0; c < FileListModel::ColumnCount; ++c)
            QCOMPARE(view->model().headerData(c, Qt::Horizontal).toString(), titles[c]);
        QVERIFY(inFolderAndNameOrder(rowsOf(view)));
        if (column == FileListModel::Date) {
            button(window, "dateButton")->click();  // shows the column, newest first
            QTRY_VERIFY(!view->searching());
        }

        using Key = std::variant<std::string, qint64>;
        auto key = [column](const Row& r) -> Key {
            switch (column) {
                case FileListModel::Name:
                    return r.name.toLower().toStdString();
                case FileListModel::Folder:
                    return (r.path + "." + r.name.toLower()).toStdString();
                case FileListModel::Size:
                    return qint64(FileSpec::bytesOfSizeText(r.size.toStdString()).value_or(-1));
                default:
                    return r.date.toStdString();
            }
        };
        // The rows as a plain sort gives them: folder-and-name order, then a stable sort by the key.
        auto expected = [&](std::vector<Row> rows, bool descending) {
            std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
                return (a.path + "." + a.name.toLower()).toStdString() <
                       (b.path + "." + b.name.toLower()).toStdString();
            });
            std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
                return descending ? key(a) > key(b) : key(a) < key(b);
            });
            QStringList out;
            for (const auto& r : rows) out << r.path + "|" + r.name;
            return out;
        };
        auto shown = [&] {
            QStringList out;
            for (const auto& r : rowsOf(view)) out << r.path + "|" + r.name;
            return out;
        };
        auto clickHeader = [&] {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
            QTRY_VERIFY(!view->searching());
        };

        for (const bool descending : {false, true}) {
            clickHeader();
            QCOMPARE(view->sortColumn(), column);
            QCOMPARE(view->sortDescending(), descending);
            QVERIFY(header->isSortIndicatorShown());
            QCOMPARE(header->sortIndicatorSection(), column);
            QCOMPARE(header->sortIndicatorOrder(), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
            QCOMPARE(shown(), expected(rowsOf(view), descending));
        }
        if (column == FileListModel::Size) {
            // By bytes, largest first: 1 Mb, then 60K, then 900.
            QStringList names;
            for (const auto& r : rowsOf(view)) names << r.name;
            QVERIFY(names.indexOf("big.txt") < names.indexOf("mid.txt"));
            QVERIFY(names.indexOf("mid.txt") < names.indexOf("small.txt"));
        }

        // Typing narrows the rows and keeps the order; so does a refresh.
        QTest::keyClicks(view->searchField(), QStringLiteral("t"));
        QTRY_VERIFY(!view->searching());
        QVERIFY(rowsOf(view).size() > 3);
        QCOMPARE(shown(), expected(rowsOf(view), true));
        button(window, "refreshButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!view->searching(), 10000);
        QCOMPARE(shown(), expected(rowsOf(view), true));
        QCOMPARE(header->sortIndicatorSection(), column);
    }

    // Hiding the column sorted by goes back to folder-and-name order.
    void hidingTheSortedColumnRestoresFolderOrder() {
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        view->sortByColumn(FileListModel::Size);
        QTRY_VERIFY(!view->searching());
        QCOMPARE(view->currentOrder(), Order::SmallestFirst);
        QVERIFY(button(window, "sizeButton")->isChecked());
        button(window, "sizeButton")->click();
        QVERIFY(!button(window, "sizeButton")->isChecked());
        QTRY_VERIFY(!view->searching());
        QCOMPARE(view->sortColumn(), -1);
        QVERIFY(!view->list()->horizontalHeader()->isSortIndicatorShown());
        QVERIFY(inFolderAndNameOrder(rowsOf(view)));
    }

    void statusLineCounts() {
        writeSettings();
        // Scanned, but never shown: a name that is all extension fails the
        // filter's dot rule. The count is of what the list can show.
        tree_->file("docs/.txt");
        tree_->file("docs/old/.md");
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        QLabel* status = view->statusLine();
        QVERIFY(status->isVisible());
        const auto total = rowsOf(view).size();
        QCOMPARE(view->model().result()->list->size(), total + 2);
        QVERIFY(status->text().startsWith(QStringLiteral("%1 of %1  ·  scanned 20").arg(total)));
        QTest::keyClicks(view->searchField(), QStringLiteral("beta"));
        QTRY_VERIFY(!view->searching());
        QCOMPARE(rowsOf(view).size(), std::size_t(2));
        QVERIFY(status->text().startsWith(QStringLiteral("2 of %1  ·  ").arg(total)));

        // A second window reads the tab from its cache file.
        app_.reset();
        Cache::reset();
        MainTabBar& again = openWindow();
        ListViewBuilderState* second = shownView(again, 0);
        QVERIFY(second);
        QVERIFY(second->statusLine()->text().contains(QStringLiteral("  ·  read from the cache file, scanned 20")));
    }

    void statusTexts_data() {
        QTest::addColumn<qulonglong>("shown");
        QTest::addColumn<qulonglong>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0ull << 0ull << "0 of 0";
        QTest::newRow("three digits") << 999ull << 1000ull << "999 of 1,000";
        QTest::newRow("example") << 12345ull << 983073ull << "12,345 of 983,073";
        QTest::newRow("millions") << 1234567ull << 1000000000ull << "1,234,567 of 1,000,000,000";
    }

    void statusTexts() {
        QFETCH(qulonglong, shown);
        QFETCH(qulonglong, total);
        QFETCH(QString, text);
        // Whatever the locale says about separators.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(windowstate::statusText(shown, total, ScanInfo{}), text);
        // With where the entries came from.
        ScanInfo scanned;
        scanned.source = ScanInfo::Source::Scan;
        scanned.madeAt = QDateTime(QDate(2026, 12, 16), QTime(13, 4)).toSecsSinceEpoch();
        QCOMPARE(windowstate::statusText(shown, total, scanned), text + "  ·  scanned 2026-12-16 13:04");
        scanned.source = ScanInfo::Source::CacheFile;
        QCOMPARE(windowstate::statusText(shown, total, scanned),
                 text + "  ·  read from the cache file, scanned 2026-12-16 13:04");
        QCOMPARE(windowstate::scanningText(total), "Scanning… " + text.section(" of ", 1) + " entries found");
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Ctrl- and Shift-clicks select without opening; a right-click selects
    // the row under it when it is not selected and offers the row menu.
    void selectionAndRowMenu() {
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        FileListView* list = view->list();
        const auto rows = rowsOf(view);
        QVERIFY(rows.size() >= 5);
        auto at = [&](int row) { return list->visualRect(view->model().index(row, FileListModel::Folder)).center(); };
        auto full = [&](int row) {
            return (rows[row].name.isEmpty() ? rows[row].path : rows[row].path + "/" + rows[row].name).toStdString();
        };

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at(1));
        QCOMPARE(*opened_, std::vector<std::string>{"file " + full(1)});
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, at(3));
        QCOMPARE(list->selectedRows(), (std::vector<int>{1, 3}));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(4));
        QCOMPARE(list->selectedRows(), (std::vector<int>{1, 3, 4}));
        QCOMPARE(opened_->size(), std::size_t(1));

        auto rightClick = [&](int row) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at(row), list->viewport()->mapToGlobal(at(row)));
            QApplication::sendEvent(list->viewport(), &event);
            QMenu* menu = nullptr;
            [&] { QTRY_VERIFY((menu = view->findChild<QMenu*>(QStringLiteral("rowMenu"))) != nullptr); }();
            return menu;
        };
        auto trigger = [&](QMenu* menu, const char* action) {
            QAction* a = menu->findChild<QAction*>(QLatin1String(action));
            QVERIFY2(a, action);
            a->trigger();
            menu->close();
            delete menu;
        };
        auto clipboardLines = [] { return QGuiApplication::clipboard()->text().split(QLatin1Char('\n')); };

        // On a selected row the selection stays.
        QMenu* menu = rightClick(3);
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) texts << a->text();
        QCOMPARE(texts, QStringList({"Open", "Open containing folder", "Copy path", "Copy name", "Copy folder path"}));
        trigger(menu, "copyPathAction");
        QCOMPARE(clipboardLines(), QStringList({qtext(full(1)), qtext(full(3)), qtext(full(4))}));

        // On another row only that row.
        const int folderRow = 0;
        QVERIFY(rows[folderRow].name.isEmpty());
        trigger(rightClick(folderRow), "copyNameAction");
        QCOMPARE(list->selectedRows(), std::vector<int>{folderRow});
        QCOMPARE(clipboardLines(), QStringList({"docs"}));
        trigger(rightClick(2), "copyFolderAction");
        QCOMPARE(clipboardLines(), QStringList({rows[2].path}));
        trigger(rightClick(2), "copyNameAction");
        QCOMPARE(clipboardLines(), QStringList({rows[2].name}));
        opened_->clear();
        trigger(rightClick(2), "openAction");
        trigger(rightClick(2), "showInFolderAction");
        QCOMPARE(*opened_, (std::vector<std::string>{"file " + full(2), "show " + full(2)}));

        // The rows dragged out: file URLs and the paths as text, one a line.
        list->selectionModel()->select(QItemSelection(view->model().index(0, 0), view->model().index(2, 3)),
                                       QItemSelectionModel::ClearAndSelect);
        std::unique_ptr<QMimeData> mime(view->model().mimeData(list->selectionModel()->selectedIndexes()));
        QVERIFY(mime);
        QVERIFY(mime->hasFormat("text/uri-list"));
        const QList<QUrl> urls = mime->urls();
        QCOMPARE(urls.size(), 3);
        for (int r = 0; r < 3; ++r) {
            QVERIFY(urls[r].isLocalFile());
            QCOMPARE(urls[r].toLocalFile(), qtext(full(r)));
        }
        QCOMPARE(mime->text(), QStringList({qtext(full(0)), qtext(full(1)), qtext(full(2))}).join('\n'));
    }

    // Opening more than ten rows asks first, with the keyboard on "No".
    void openingManyRowsAsks() {
        writeSettings();
        for (int i = 0; i < 12; ++i) tree_->datedFile("docs/many/f" + std::to_string(i) + ".txt", "2021-01-01");
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        FileListView* list = view->list();
        list->setFocus();
        list->selectAll();
        const std::size_t count = list->selectedRows().size();
        QVERIFY(count > 10);

        view->rows().openRows(list->selectedRows());
        QDialog* question = visibleDialog();
        QVERIFY(question);
        auto* no = question->findChild<QPushButton*>(QString::fromLatin1(kNoButtonName));
        QTRY_COMPARE(question->focusWidget(), no);
        QTest::keyClick(no, Qt::Key_Return);
        QTRY_VERIFY(!visibleDialog());
        QVERIFY(opened_->empty());

        view->rows().openRows(list->selectedRows());
        question = visibleDialog();
        QVERIFY(question);
        QTest::mouseClick(question->findChild<QPushButton*>(QString::fromLatin1(kYesButtonName)), Qt::LeftButton);
        QTRY_COMPARE(opened_->size(), count);
    }

    void keyboardPaths() {
        writeSettings();
        MainTabBar& window = openWindow();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        FileListView* list = view->list();
        QLineEdit* field = view->searchField();
        const auto rows = rowsOf(view);
        auto full = [&](int row) {
            return (rows[row].name.isEmpty() ? rows[row].path : rows[row].path + "/" + rows[row].name).toStdString();
        };
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());

        // Down into the list, Down again, Up twice back to the field.
        QTest::keyClick(field, Qt::Key_Down);
        QVERIFY(list->hasFocus());
        QCOMPARE(list->currentIndex().row(), 0);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 1);
        QTest::keyClick(list, Qt::Key_Return);
        QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(*opened_, (std::vector<std::string>{"file " + full(1), "show " + full(1)}));
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), qtext(full(1)));
        // With several rows selected, Enter and Ctrl+Enter act on all of them,
        // as the row menu's Open and Open containing folder do.
        QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(list->selectedRows(), (std::vector<int>{1, 2}));
        opened_->clear();
        QTest::keyClick(list, Qt::Key_Return);
        QTest::keyClick(list, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        // (Both lie in one folder, which is shown once.)
        QCOMPARE(rows[1].path, rows[2].path);
        QCOMPARE(*opened_, (std::vector<std::string>{"file " + full(1), "file " + full(2), "show " + full(1)}));
        QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Up);
        QVERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Up);
        QVERIFY(field->hasFocus());

        // Escape clears the field and searches; in an empty field it does nothing.
        QTest::keyClicks(field, QStringLiteral("beta"));
        QTRY_VERIFY(!view->searching());
        QCOMPARE(rowsOf(view).size(), std::size_t(2));
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(field->text(), QString());
        QTRY_VERIFY(!view->searching());
        QCOMPARE(rowsOf(view).size(), rows.size());
        lines_->clear();
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!view->searching());
        QVERIFY(!lines_->has("search for: "));
        // Escape in the list does the same and puts the keyboard back in the field.
        QTest::keyClicks(field, QStringLiteral("beta"));
        QTRY_VERIFY(!view->searching());
        QTest::keyClick(field, Qt::Key_Down);
        QVERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Escape);
        QVERIFY(field->hasFocus());
        QCOMPARE(field->text(), QString());
        QTRY_VERIFY(!view->searching());
        QCOMPARE(rowsOf(view).size(), rows.size());
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Escape);
        QVERIFY(field->hasFocus());

        // Tabs: Ctrl+Tab and Ctrl+PageDown forward, Ctrl+Shift+Tab and
        // Ctrl+PageUp back (round the ends), Alt+n the n-th. Ctrl+Shift+Tab
        // comes in each form a platform gives it (X: Ctrl+Backtab).
        QTabBar* tabs = window.tabController();
        const std::pair<QKeyCombination, int> steps[] = {
            {Qt::CTRL | Qt::Key_Tab, 1},
            {Qt::CTRL | Qt::Key_Tab, 0},
            {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, 1},
            {Qt::CTRL | Qt::Key_Backtab, 0},
            {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, 1},
            {Qt::CTRL | Qt::Key_PageUp, 0},
            {Qt::CTRL | Qt::Key_PageDown, 1},
            {Qt::ALT | Qt::Key_1, 0},
            {Qt::ALT | Qt::Key_2, 1},
            {Qt::ALT | Qt::Key_9, 1},
        };
        for (const auto& [keys, index] : steps) {
            QTest::keyClick(QApplication::focusWidget(), keys.key(), keys.keyboardModifiers());
            QCOMPARE(tabs->currentIndex(), index);
        }

        // Ctrl+L and Ctrl+F go to the selected tab's field.
        ListViewBuilderState* second = shownView(window, 1);
        QVERIFY(second);
        for (const QKeyCombination keys : {Qt::CTRL | Qt::Key_L, Qt::CTRL | Qt::Key_F}) {
            second->list()->setFocus();
            QTRY_VERIFY(second->list()->hasFocus());
            QTest::keyClick(second->list(), keys.key(), keys.keyboardModifiers());
            QVERIFY(second->searchField()->hasFocus());
        }
    }

    // The parts of the name or folder cell that the query's tokens matched,
    // in the cell text's positions.
    void highlightedSpans_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("nameSpans");
        QTest::addColumn<QString>("folderSpans");
        QTest::newRow("in the name") << "alp"
                                     << "alpha.txt"
                                     << "0-3"
                                     << "";
        QTest::newRow("two tokens in order") << "a t"
                                             << "alpha.txt"
                                             << "0-1 6-7"
                                             << "";
        QTest::newRow("case ignored") << "BETA"
                                      << "Beta.md"
                                      << "0-4"
                                      << "";
        QTest::newRow("quoted phrase") << "\"ta.t\""
                                       << "Zeta.txt"
                                       << "2-6"
                                       << "";
        QTest::newRow("beyond ASCII") << "té"
                                      << "Été notes.txt"
                                      << "1-3"
                                      << "";
        QTest::newRow("in the folder") << "docs old"
                                       << "gamma.txt"
                                       << ""
                                       << "docs/old";
    }

    void highlightedSpans() {
        QFETCH(QString, query);
        QFETCH(QString, name);
        QFETCH(QString, nameSpans);
        QFETCH(QString, folderSpans);
        writeSettings();
        tree_->datedFile("docs/Été notes.txt", "2021-01-01");
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        // As typed in one go (keyClicks knows only ASCII keys).
        view->searchField()->insert(query);
        QTRY_VERIFY(!view->searching());
        QCOMPARE(view->tab().query, query);
        const auto rows = rowsOf(view);
        int row = -1;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == name) row = static_cast<int>(i);
        QVERIFY2(row >= 0, qPrintable(name));
        auto spans = [&](int column) {
            QStringList out;
            for (const QVariant& v :
                 view->model().data(view->model().index(row, column), FileListModel::MatchRole).toList())
                out << QStringLiteral("%1-%2").arg(v.toPoint().x()).arg(v.toPoint().y());
            return out.join(' ');
        };
        QCOMPARE(spans(FileListModel::Name), nameSpans);
        if (folderSpans.isEmpty()) {
            QCOMPARE(spans(FileListModel::Folder), QString());
        } else {
            // folderSpans is the path's tail that holds the tokens, one after the other.
            const QString& path = rows[row].path;
            QVERIFY(path.endsWith(folderSpans));
            QStringList expected;
            qsizetype from = path.size() - folderSpans.size();
            for (const QString& token : query.split(' ')) {
                from = path.indexOf(token, from);
                expected << QStringLiteral("%1-%2").arg(from).arg(from + token.size());
                from += 1;
            }
            QCOMPARE(spans(FileListModel::Folder), expected.join(' '));
        }
        QCOMPARE(spans(FileListModel::Size), QString());
        // Painting the row with its spans, cut or not, is sound.
        view->list()->viewport()->repaint();
    }

    // The window's place and size and the column shares come back at the next
    // start; a place off every screen is not used.
    void windowComesBackAsLeft() {
        writeSettings();
        {
            MainTabBar& window = openWindow();
            ListViewBuilderState* view = shownView(window, 0);
            QVERIFY(view);
            const QRect free = window.screen()->availableGeometry();
            window.resize(700, 500);
            window.move(free.topLeft() + QPoint(30, 40));
            QTRY_COMPARE(window.size(), QSize(700, 500));
            // A drag of the name's right edge, as the header does it.
            QHeaderView* header = view->list()->horizontalHeader();
            header->resizeSection(FileListModel::Name, header->sectionSize(FileListModel::Name) + 60);
            QCOMPARE(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2),
                     view->list()->viewport()->width());
            window.close();
        }
        const FileListView::Shares shares = viewAt(app_->mainWindow(), 0)->list()->shares();
        QVERIFY(shares[0] > shares[1]);
        // The hidden date keeps its part of the row: a tenth once shown.
        QCOMPARE(shares[3], 1.0);
        QVERIFY(std::abs(shares[0] + shares[1] + shares[2] - 9.0) < 1e-6);
        const QPoint pos = app_->mainWindow().pos();
        app_.reset();

        MainTabBar& again = openWindow();
        QCOMPARE(again.size(), QSize(700, 500));
        QCOMPARE(again.pos(), pos);
        ListViewBuilderState* view = shownView(again, 0);
        QVERIFY(view);
        for (int c = 0; c < 4; ++c) QVERIFY(std::abs(view->list()->shares()[c] - shares[c]) < 1e-3);
        app_.reset();

        // Saved off every screen: the size stays, the place is on the screen.
        windowstate::settings()->setValue(QStringLiteral("window/geometry"), QRect(-9000, -9000, 700, 500));
        MainTabBar& moved = openWindow();
        QCOMPARE(moved.size(), QSize(700, 500));
        QVERIFY(moved.screen()->availableGeometry().contains(QRect(moved.pos(), QSize(700, 40))));
    }

    // The sort arrow lies beside a header's title, never over it, also for
    // the size's title, which is aligned right.
    void sortArrowBesideTheTitle() {
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        QHeaderView* header = view->list()->horizontalHeader();
        for (const int column : {int(FileListModel::Name), int(FileListModel::Size)}) {
            const QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column),
                                header->height());
            view->_properSort();
            QTRY_VERIFY(!view->searching());
            const QImage plain = header->grab(section).toImage();
            view->sortByColumn(column);
            QTRY_VERIFY(!view->searching());
            const QImage sorted = header->grab(section).toImage();
            QCOMPARE(sorted.size(), plain.size());
            // The title's pixels: those that differ from the background
            // beside them (the section's first column inside its padding).
            int titleLeft = plain.width(), titleRight = -1, arrowLeft = plain.width();
            for (int y = 0; y < plain.height(); ++y) {
                const QRgb background = plain.pixel(2, y);
                for (int x = 0; x < plain.width() - 2; ++x) {
                    if (plain.pixel(x, y) != background) {
                        titleLeft = std::min(titleLeft, x);
                        titleRight = std::max(titleRight, x);
                    }
                    if (sorted.pixel(x, y) != plain.pixel(x, y)) arrowLeft = std::min(arrowLeft, x);
                }
            }
            QVERIFY2(titleRight >= 0, "no title drawn");
            QVERIFY2(arrowLeft < plain.width(), "no arrow drawn");
            QVERIFY2(arrowLeft > titleRight, qPrintable(QStringLiteral("column %1: title %2..%3, arrow from %4")
                                                            .arg(column)
                                                            .arg(titleLeft)
                                                            .arg(titleRight)
                                                            .arg(arrowLeft)));
        }
    }

    // The refresh sign on a scanning tab's label leaves the tab bar's height,
    // so the page below does not jump.
    void scanningSignKeepsTheTabBarHeight() {
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        QTabBar* tabs = window.tabController();
        const int height = tabs->height();
        const int pageTop = view->mapTo(&window, QPoint()).y();
        emit view->scanningChanged(true);
        QVERIFY(!tabs->tabIcon(0).isNull());
        QCOMPARE(tabs->sizeHint().height(), height);
        QCoreApplication::processEvents();
        QCOMPARE(tabs->height(), height);
        QCOMPARE(view->mapTo(&window, QPoint()).y(), pageTop);
        emit view->scanningChanged(false);
        QVERIFY(tabs->tabIcon(0).isNull());
    }

    // The place, the size and the shares are written a moment after they
    // change, with no close: an end by SIGTERM loses nothing. A maximized
    // window keeps its normal place, which the next start restores.
    void windowStateIsSavedAsItChanges() {
        writeSettings();
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = shownView(window, 0);
        QVERIFY(view);
        auto saved = [](const char* key) { return windowstate::settings()->value(QLatin1String(key)); };
        const QRect free = window.screen()->availableGeometry();
        const QPoint place = free.topLeft() + QPoint(50, 60);
        window.resize(640, 480);
        window.move(place);
        QTRY_COMPARE(saved("window/geometry").toRect(), QRect(place, QSize(640, 480)));
        QCOMPARE(saved("window/maximized").toBool(), false);

        QHeaderView* header = view->list()->horizontalHeader();
        header->resizeSection(FileListModel::Name, header->sectionSize(FileListModel::Name) + 40);
        QTRY_COMPARE(saved("list/shares").toString(), windowstate::sharesText(view->list()->shares()));

        window.setWindowState(Qt::WindowMaximized);
        QTRY_COMPARE(saved("window/maximized").toBool(), true);
        QCOMPARE(saved("window/geometry").toRect(), QRect(place, QSize(640, 480)));
        // Ended without a close (as a SIGTERM ends it), then started again.
        app_.reset();
        MainTabBar& again = openWindow();
        QTRY_VERIFY(again.isMaximized());
        again.setWindowState(Qt::WindowNoState);
        QTRY_COMPARE(QRect(again.pos(), again.size()), QRect(place, QSize(640, 480)));
        QTRY_COMPARE(saved("window/maximized").toBool(), false);
        QCOMPARE(saved("window/geometry").toRect(), QRect(place, QSize(640, 480)));
    }

    // The shares in a window.conf of an earlier version are the list's.
    void earlierSavedSharesAreRead() {
        writeSettings();
        windowstate::settings()->setValue(QStringLiteral("list/shares"), QStringLiteral("6,2,1,1"));
        MainTabBar& window = openWindow();
        ListViewBuilderState* view = viewAt(window, 0);
        QVERIFY(view);
        QVERIFY(view->list()->shares() == (FileListView::Shares{6, 2, 1, 1}));
    }

    // The saved column shares are read by the columns' keys; the four bare
    // numbers of earlier versions are name, folder, size and date.
    void savedShares_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shares");  // as sharesText writes them; empty: nothing read
        const QString defaults = QStringLiteral("name:4,folder:4,size:1,date:1");
        QTest::newRow("written") << "name:5.5,folder:2.5,size:1,date:1"
                                 << "name:5.5,folder:2.5,size:1,date:1";
        QTest::newRow("in another order") << "date:2, size:3, folder:1, name:6"
                                          << "name:6,folder:1,size:3,date:2";
        QTest::newRow("earlier form") << "5,3,1.5,0.5"
                                      << "name:5,folder:3,size:1.5,date:0.5";
        QTest::newRow("a column not named keeps its default") << "name:6,folder:2"
                                                              << "name:6,folder:2,size:1,date:1";
        QTest::newRow("a column that is gone is passed over") << "name:6,gone:2,folder:2,size:1,date:1"
                                                              << "name:6,folder:2,size:1,date:1";
        QTest::newRow("defaults") << defaults << defaults;
        QTest::newRow("nothing saved") << ""
                                       << "";
        QTest::newRow("three bare numbers") << "4,4,1"
                                            << "";
        QTest::newRow("five bare numbers") << "4,4,1,1,1"
                                           << "";
        QTest::newRow("not numbers") << "a,b,c,d"
                                     << "";
        QTest::newRow("a zero") << "name:0,folder:4,size:1,date:1"
                                << "";
        QTest::newRow("below zero") << "4,-4,1,1"
                                    << "";
        QTest::newRow("too large") << "name:1e9"
                                   << "";
        QTest::newRow("a part without its key") << "name:4,4"
                                                << "";
        QTest::newRow("no column named") << "gone:2"
                                         << "";
    }

    void savedShares() {
        QFETCH(QString, text);
        QFETCH(QString, shares);
        const auto read = windowstate::sharesFromText(text);
        QCOMPARE(read ? windowstate::sharesText(*read) : QString(), shares);
    }

    void placeOnScreens_data() {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QRect>("placed");
        const QRect two(1920, 0, 1280, 1024);  // a second screen to the right
        QTest::newRow("on the first") << QRect(100, 100, 800, 600) << QRect(100, 100, 800, 600);
        QTest::newRow("on the second") << QRect(2000, 50, 800, 600) << QRect(2000, 50, 800, 600);
        QTest::newRow("across both") << QRect(1500, 50, 800, 600) << QRect(1500, 50, 800, 600);
        QTest::newRow("title bar above the screens") << QRect(100, -300, 800, 600) << QRect(560, 240, 800, 600);
        QTest::newRow("far away") << QRect(-9000, 9000, 800, 600) << QRect(560, 240, 800, 600);
        QTest::newRow("larger than the screen") << QRect(-9000, 0, 4000, 3000) << QRect(0, 0, 1920, 1080);
        QTest::newRow("nothing saved") << QRect() << QRect();
    }

    void placeOnScreens() {
        QFETCH(QRect, saved);
        QFETCH(QRect, placed);
        const auto got = windowstate::placeOnScreens(saved, {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)});
        QCOMPARE(got.value_or(QRect()), placed);
    }
};

QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
