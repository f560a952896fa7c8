// One window per folder of files: the requests' line on the local socket, a
// second start that hands its request to the first, and the window acting on
// each request (a search into a tab, the window shown and hidden, a folder's
// temporary tab, the settings page).
#include "main_window/singleinstance.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "file_index/cache.h"
#include "main_window/filelistmodel.h"
#include "main_window/listviewbuilderstate.h"
#include "main_window/livetab.h"
#include "main_window/mainstateapp.h"
#include "main_window/maintabbar.h"
#include "platform.h"
#include "settings/settings.h"
#include "settings_screen/settingsscreen.h"
#include "settingsfixture.h"
#include "temptree.h"
#include "uitest.h"
#include "windowfixture.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace trovix;
using namespace trovix::test;
using namespace trovix::uitest;
using Kind = InstanceRequest::Kind;
namespace fs = std::filesystem;

namespace {

// Hands request over on a thread of its own, as a second trovix would: the
// answer needs this thread's event loop.
std::future<bool> deliverLater(const QString& name, const InstanceRequest& request) {
    return std::async(std::launch::async, [name, request] { return SingleInstance::deliver(name, request); });
}

QStringList namesOf(const ListViewBuilderState* view) {
    QStringList names;
    const auto& m = view->model();
    for (int r = 0; r < m.rowCount(); ++r) names << m.data(m.index(r, FileListModel::Name)).toString();
    names.removeAll(QString());
    return names;
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> f_;

    MainTabBar& openWindow() { return f_->openWindow(); }
    QString socketName(const char* folder) const {
        return QString::fromStdString(instanceServerName(f_->tree->root() / folder));
    }
    static ListViewBuilderState* shownView(MainTabBar& window, int index) {
        return WindowFixture::shownView(window, index);
    }

private slots:
    void init() { f_ = std::make_unique<WindowFixture>(); }
    void cleanup() { f_.reset(); }

    // Every request survives its line, whatever its texts hold; a line of
    // anything else is no request.
    void requestLines() {
        const InstanceRequest requests[] = {
            {Kind::Show, {}, {}},
            {Kind::Toggle, {}, {}},
            {Kind::Settings, {}, {}},
            {Kind::Search, QStringLiteral("tax 2024"), QStringLiteral("Docs")},
            {Kind::Search, QString(), QString()},
            {Kind::Search, QStringLiteral("line\nend \u00e9t\u00e9 - \"q\""), QStringLiteral("a tab name")},
            {Kind::Folder, QStringLiteral("/home/me/My Files, 2024"), {}},
        };
        for (const InstanceRequest& r : requests) {
            const QByteArray line = r.encode();
            QVERIFY(line.endsWith('\n'));
            QCOMPARE(line.count('\n'), 1);
            QVERIFY2(InstanceRequest::decode(line) == r, line.constData());
        }
        QCOMPARE(InstanceRequest({Kind::Search, QStringLiteral("tax 2024"), QStringLiteral("Docs")}).encode(),
                 QByteArray("trovix1 search dGF4IDIwMjQ= RG9jcw==\n"));
        for (const char* bad : {"", "trovix1\n", "trovix1 search - \n", "trovix1 jump - -\n", "other search - -\n",
                                "trovix1 search !!! -\n", "trovix1 show - - -\n"})
            QVERIFY2(!InstanceRequest::decode(bad), bad);
    }

    // One name per folder of files, however the folder is spelled, for this user.
    void socketNamePerFolder() {
        f_->tree->folder("a");
        f_->tree->folder("b");
        const QString a = socketName("a");
        QCOMPARE(QString::fromStdString(instanceServerName(f_->tree->root() / "b/../a/")), a);
        QVERIFY(socketName("b") != a);
#ifndef _WIN32
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(f_->tree->path()));
        QVERIFY(socketName("a").startsWith(qtext(f_->tree->path()) + QStringLiteral("/trovix-")));
        qunsetenv("XDG_RUNTIME_DIR");
        QVERIFY(socketName("a").startsWith(QStringLiteral("trovix-%1-").arg(getuid())));
        if (!runtime.isNull()) qputenv("XDG_RUNTIME_DIR", runtime);
#endif
    }

    // The first listens; a second start finds it and hands its request over;
    // a name left behind by a trovix that crashed is taken over; with nobody
    // listening, deliver says so at once.
    void secondStartHandsItsRequestOver() {
        const QString name = socketName("data");
        QVERIFY(!SingleInstance::deliver(name, {}));
        SingleInstance first;
        QVERIFY(first.listen(name));
        SingleInstance second;
        QVERIFY(!second.listen(name));

        QSignalSpy spy(&first, &SingleInstance::requested);
        const InstanceRequest request{Kind::Search, QStringLiteral("alp"), QStringLiteral("Docs")};
        auto taken = deliverLater(name, request);
        QTRY_COMPARE(spy.count(), 1);
        QVERIFY(spy.at(0).at(0).value<InstanceRequest>() == request);
        QVERIFY(taken.get());

        // A connection that says nothing, or something else, asks nothing.
        QLocalSocket idle;
        idle.connectToServer(name);
        QVERIFY(idle.waitForConnected(1000));
        idle.write("GET / HTTP/1.0\n");
        QTRY_VERIFY(idle.state() == QLocalSocket::UnconnectedState);
        QCOMPARE(spy.count(), 1);
    }

#ifndef _WIN32
    void aNameLeftByACrashIsTakenOver() {
        const QString name = qtext(f_->tree->path("left.socket"));
        // A socket file that nobody listens on, as a killed trovix leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = name.toLocal8Bit();
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()) + 1);
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        ::close(fd);
        QVERIFY(fs::exists(f_->tree->root() / "left.socket"));

        SingleInstance instance;
        QVERIFY(instance.listen(name));
        QSignalSpy spy(&instance, &SingleInstance::requested);
        auto taken = deliverLater(name, {Kind::Toggle, {}, {}});
        QTRY_COMPARE(spy.count(), 1);
        QVERIFY(taken.get());
    }
#endif

    // A search goes into the tab named (or the one in front), a folder gets
    // a temporary tab, the settings page opens, and the window is shown and
    // hidden.
    void theWindowActsOnRequests() {
        MainTabBar& window = openWindow();
        QVERIFY(shownView(window, 0));
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));

        window.handleRequest({Kind::Search, QStringLiteral("main"), QStringLiteral("Code")});
        QCOMPARE(window.tabController()->currentIndex(), 1);
        ListViewBuilderState* code = shownView(window, 1);
        QVERIFY(code);
        QCOMPARE(code->searchField()->text(), QStringLiteral("main"));
        QVERIFY(code->searchField()->hasFocus());
        QTRY_COMPARE(namesOf(code), QStringList{"main.h"});
        // No such tab: the tab in front; an empty text empties the field.
        window.handleRequest({Kind::Search, QString(), QStringLiteral("Nowhere")});
        QCOMPARE(window.tabController()->currentIndex(), 1);
        QCOMPARE(code->searchField()->text(), QString());
        QVERIFY(f_->lines->has("no tab named Nowhere: the search goes to the tab in front"));

        window.handleRequest({Kind::Settings, {}, {}});
        QPointer<SettingsScreen> page = SettingsScreen::openOver(&window);
        QVERIFY(page);
        // A search asked meanwhile leaves the page, which would cover the field.
        window.handleRequest({Kind::Search, QStringLiteral("alp"), QStringLiteral("Docs")});
        QTRY_VERIFY(!page);
        QTRY_COMPARE(namesOf(shownView(window, 0)), QStringList{"alpha.txt"});

        // Toggle: in front and active it hides, hidden it comes back.
        QVERIFY(window.isActiveWindow());
        window.handleRequest({Kind::Toggle, {}, {}});
        QVERIFY(!window.isVisible());
        window.handleRequest({Kind::Toggle, {}, {}});
        QVERIFY(window.isVisible());
        window.showMinimized();
        window.handleRequest({Kind::Show, {}, {}});
        QTRY_VERIFY(window.isVisible() && !window.isMinimized());
    }

    // The folder's temporary tab: every file in it, its cache file in the
    // cache folder and never in the folder of the settings, nothing of it in
    // settings.yaml however the settings are saved; the same folder again
    // selects the same tab; Ctrl+W closes it, never a tab of the settings.
    void aFolderGetsATemporaryTab() {
        MainTabBar& window = openWindow();
        QVERIFY(shownView(window, 0));
        f_->tree->file("handed/one.txt");
        f_->tree->file("handed/sub/two.md");
        const QString folder = qtext(f_->tree->path("handed"));

        window.handleRequest({Kind::Folder, folder, {}});
        QCOMPARE(window.tabController()->count(), 3);
        QCOMPARE(window.tabController()->currentIndex(), 2);
        QCOMPARE(window.tabController()->tabText(2), QStringLiteral("Folder: handed"));
        QVERIFY(window.tabController()->tabToolTip(2).contains(folder));
        QVERIFY(window.isFolderTab(2) && !window.isFolderTab(0));
        ListViewBuilderState* view = shownView(window, 2);
        QVERIFY(view);
        QTRY_COMPARE(namesOf(view), (QStringList{"one.txt", "two.md"}));
        const fs::path cacheFile = Cache::cacheFilePath("Folder: handed");
        QTRY_VERIFY(fs::is_regular_file(cacheFile));
        QCOMPARE(cacheFile.parent_path(), f_->tree->cacheHome() / "trovix" / "folders");
        QVERIFY(!f_->tree->exists("Folder: handed.json"));
        QVERIFY(!f_->tree->exists("Folder%3A handed.json"));

        // A save of the settings writes the tabs of the settings alone.
        QVERIFY(SettingsYaml::get().save(false).ok());
        QVERIFY(!QString::fromStdString(f_->tree->read("settings.yaml")).contains(QStringLiteral("handed")));
        // The settings page opened from it shows the tabs of the settings.
        view->openSettings();
        SettingsScreen* page = SettingsScreen::openOver(&window);
        QVERIFY(page);
        page->back();
        QTRY_VERIFY(!SettingsScreen::openOver(&window));

        window.handleRequest({Kind::Folder, folder + QStringLiteral("/"), {}});
        QCOMPARE(window.tabController()->count(), 3);
        window.tabController()->setCurrentIndex(0);
        window.handleRequest({Kind::Folder, folder, {}});
        QCOMPARE(window.tabController()->currentIndex(), 2);

        // Another folder of the same last name gets a name of its own.
        f_->tree->file("other/handed/three.txt");
        window.handleRequest({Kind::Folder, qtext(f_->tree->path("other/handed")), {}});
        QCOMPARE(window.tabController()->count(), 4);
        QCOMPARE(window.tabController()->tabText(3), QStringLiteral("Folder: handed (2)"));
        QTRY_COMPARE(namesOf(shownView(window, 3)), QStringList{"three.txt"});

        // Its close button, and Ctrl+W; a tab of the settings stays.
        auto* close = qobject_cast<QToolButton*>(window.tabController()->tabButton(3, QTabBar::RightSide));
        QVERIFY(close);
        close->click();
        QCOMPARE(window.tabController()->count(), 3);
        QCOMPARE(window.tabContent.size(), std::size_t(3));
        QCOMPARE(window.mainTabs.size(), 3);
        window.tabController()->setCurrentIndex(2);
        QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(window.tabController()->count(), 2);
        QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(window.tabController()->count(), 2);
        // The views of the tabs left still work, the scanning sign included.
        ListViewBuilderState* docs = shownView(window, 0);
        QVERIFY(docs);
        emit docs->scanningChanged(true);
        QVERIFY(!window.tabController()->tabIcon(0).isNull());
        emit docs->scanningChanged(false);
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "singleinstance_test.moc"
