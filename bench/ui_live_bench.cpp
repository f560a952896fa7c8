// The window while a watched tab takes a burst of file creations, offscreen:
//   ui_live_bench [FILES]
//   ui_live_bench latency TREE
//   ui_live_bench situations [ROUNDS]
// A tab over a small tree in a temporary folder is opened and watched; then a
// thread creates FILES files (default 100000) in 100 new folders as fast as it
// can, while a key is typed into the search field every 50 ms (a letter, then
// a backspace). Reported: the time from each key to the painted rows of its
// result while the burst is under way and applied (median, 90th percentile),
// how long the burst took, and when the list held every created file, then the
// CPU used while idle. With "latency", a tab of every file of TREE (a tree of
// bench/gen_tree, such as the 1M one) is opened, and five times a file is
// created in its top folder, renamed and deleted: the time from each change to
// the list that shows it, with a query that finds the file. With
// "situations", each of the changes below is made ROUNDS times (default 5),
// each time in a new window over a new tab, with the program's own timings,
// and the time from the change to the list that a fresh scan would give is
// reported (each round, the median, the load average): a location missing at
// start then made; a location of 501 entries deleted and made again with 20
// files; a file system mounted over a watched folder, then unmounted (as
// root, else left out with the reason); a link's target folder deleted
// (found by the timed check, up to a minute). Speed is measured here, never
// asserted in tests.
#include <sys/mount.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "benchenv.h"
#include "file_index/cache.h"
#include "main_window/filelistmodel.h"
#include "main_window/filelistview.h"
#include "main_window/filesstatetab.h"
#include "main_window/listviewbuilderstate.h"
#include "main_window/livetab.h"
#include "main_window/mainstateapp.h"
#include "main_window/maintabbar.h"
#include "settings/settings.h"
#include "util/console.h"

namespace {

using namespace trovix;
namespace fs = std::filesystem;

using bench::loadAverage;

void press(QWidget* target, int key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &up);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

bool showsName(const ListViewBuilderState* view, const std::string& name) {
    for (int r = 0; r < view->model().rowCount(); ++r)
        if (view->model().entry(r).filename == name) return true;
    return false;
}

// Creation, rename and deletion to the list, in the window, on a large tab.
int latencyRounds(const std::string& tree) {
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    std::ofstream("settings.yaml") << "author: 'Velmora'\ntabs:\n  Large:\n    suffixes: []\n"
                                   << "    locations:\n      - '" << tree << "'\nignore: []\n";
    std::printf("load average at start %s\n", loadAverage().c_str());
    QElapsedTimer clock;
    clock.start();
    auto mainApp = std::make_unique<MainStateApp>();
    MainTabBar& window = mainApp->mainWindow();
    window.resize(1000, 700);
    window.show();
    ListViewBuilderState* view = nullptr;
    const auto watching = [&] {
        if (!(view = window.tabContent.front()->listState)) return false;
        const QString f = view->freshness();
        return f == "live" || f.startsWith("partly live");
    };
    if (!waitFor(watching, 900000)) {
        std::fprintf(stderr, "ui_live_bench: the tab did not become live\n");
        return 1;
    }
    std::printf("%d entries; scanned and watched after %lld ms: %s\n", view->model().rowCount(),
                static_cast<long long>(clock.elapsed()), view->freshness().toStdString().c_str());
    const QString query = QStringLiteral("ui-latency");
    view->searchField()->setText(query);
    view->_searchUpdated(query);
    waitFor([&] { return !view->searching(); }, 60000);

    std::vector<double> appear, renamed, gone;
    for (int r = 0; r < 5; ++r) {
        const std::string a = "ui-latency-" + std::to_string(r) + ".txt",
                          b = "ui-latency-" + std::to_string(r) + "-b.txt";
        clock.restart();
        std::ofstream(tree + "/" + a) << "x";
        waitFor([&] { return showsName(view, a); }, 60000);
        appear.push_back(static_cast<double>(clock.elapsed()));
        clock.restart();
        fs::rename(tree + "/" + a, tree + "/" + b);
        waitFor([&] { return showsName(view, b) && !showsName(view, a); }, 60000);
        renamed.push_back(static_cast<double>(clock.elapsed()));
        clock.restart();
        fs::remove(tree + "/" + b);
        waitFor([&] { return !showsName(view, b); }, 60000);
        gone.push_back(static_cast<double>(clock.elapsed()));
        std::printf("round %d: created %.0f ms, renamed %.0f ms, deleted %.0f ms; load %s\n", r + 1, appear.back(),
                    renamed.back(), gone.back(), loadAverage().c_str());
    }
    std::printf("change to list, median of 5: created %.0f ms, renamed %.0f ms, deleted %.0f ms\n",
                percentile(appear, 0.5), percentile(renamed, 0.5), percentile(gone, 0.5));
    std::printf("load average at end %s\n", loadAverage().c_str());
    mainApp.reset();
    LiveTab::pool().waitForDone();
    ListViewBuilderState::searchPool().waitForDone();
    return 0;
}

// One situation of the "situations" mode: the tree it starts with (the
// tab's location is root + "/tab"), the change, and what the list shows once
// the change is in.
struct Situation {
    std::string name;
    std::function<void(const std::string& root)> before;
    std::function<bool(const std::string& root)> change;  // false: cannot be made here
    std::function<bool(const ListViewBuilderState*)> noticed;
    std::function<void(const std::string& root)> after = [](const std::string&) {};
};

void writeFile(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

std::size_t fileRows(const ListViewBuilderState* view) {
    std::size_t n = 0;
    for (int r = 0; r < view->model().rowCount(); ++r) n += !view->model().entry(r).filename.empty();
    return n;
}

int situationRounds(int rounds) {
    const std::vector<Situation> situations = {
        {"missing at start, then made", [](const std::string&) {},
         [](const std::string& root) {
             writeFile(root + "/tab/deep/first.txt");
             return true;
         },
         [](const ListViewBuilderState* v) { return showsName(v, "first.txt"); }},
        {"501 entries deleted, made again with 20 files",
         [](const std::string& root) {
             for (int i = 0; i < 500; ++i)
                 writeFile(root + "/tab/d" + std::to_string(i % 10) + "/old" + std::to_string(i) + ".txt");
         },
         [](const std::string& root) {
             fs::remove_all(root + "/tab");
             for (int i = 0; i < 20; ++i) writeFile(root + "/tab/new" + std::to_string(i) + ".txt");
             return true;
         },
         [](const ListViewBuilderState* v) { return fileRows(v) == 20 && v->freshness() == "live"; }},
        {"tmpfs mounted over a watched folder",
         [](const std::string& root) { writeFile(root + "/tab/sub/covered.txt"); },
         [](const std::string& root) {
             if (::mount("tmpfs", (root + "/tab/sub").c_str(), "tmpfs", 0, "size=1m") != 0) return false;
             writeFile(root + "/tab/sub/mounted.txt");
             return true;
         },
         [](const ListViewBuilderState* v) { return showsName(v, "mounted.txt") && !showsName(v, "covered.txt"); },
         [](const std::string& root) { (void)::umount2((root + "/tab/sub").c_str(), MNT_DETACH); }},
        {"tmpfs unmounted from a watched folder",
         [](const std::string& root) {
             writeFile(root + "/tab/sub/covered.txt");
             if (::mount("tmpfs", (root + "/tab/sub").c_str(), "tmpfs", 0, "size=1m") == 0)
                 writeFile(root + "/tab/sub/mounted.txt");
         },
         [](const std::string& root) { return ::umount2((root + "/tab/sub").c_str(), 0) == 0; },
         [](const ListViewBuilderState* v) { return showsName(v, "covered.txt") && !showsName(v, "mounted.txt"); }},
        {"a link's target folder deleted",
         [](const std::string& root) {
             writeFile(root + "/tab/a.txt");
             fs::create_directories(root + "/outside/target");
             fs::create_directory_symlink("../outside/target", root + "/tab/link.txt");
         },
         [](const std::string& root) {
             fs::remove_all(root + "/outside/target");
             return true;
         },
         [](const ListViewBuilderState* v) { return showsName(v, "link.txt"); }},
    };
    std::printf("load average at start %s\n", loadAverage().c_str());
    for (const Situation& s : situations) {
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) {
            QTemporaryDir dir;
            QDir::setCurrent(dir.path());
            const std::string root = dir.path().toStdString();
            s.before(root);
            std::ofstream("settings.yaml") << "author: 'Velmora'\ntabs:\n  Tab:\n    suffixes:\n      - 'txt'\n"
                                           << "    locations:\n      - '" << root << "/tab'\nignore: []\n";
            Cache::reset();
            SettingsYaml::reset();
            auto mainApp = std::make_unique<MainStateApp>();
            MainTabBar& window = mainApp->mainWindow();
            window.resize(1000, 700);
            window.show();
            ListViewBuilderState* view = nullptr;
            const bool watching = waitFor(
                [&] {
                    if (!(view = window.tabContent.front()->listState) || view->searching()) return false;
                    const QString f = view->freshness();
                    return f == "live" || f.startsWith("partly live");
                },
                60000);
            bool made = false;
            QElapsedTimer clock;
            clock.start();
            if (watching) made = s.change(root);
            const bool noticed = made && waitFor([&] { return s.noticed(view); }, 90000);
            const double ms = static_cast<double>(clock.elapsed());
            mainApp.reset();
            LiveTab::pool().waitForDone();
            ListViewBuilderState::searchPool().waitForDone();
            Cache::get().waitForSnapshots();
            s.after(root);
            QDir::setCurrent(QDir::tempPath());
            if (!watching || !made) {
                std::printf("%s: %s\n", s.name.c_str(),
                            !watching ? "the tab did not become live" : "cannot be made here (mounting needs root)");
                break;
            }
            if (!noticed) {
                std::printf("%s, round %d: not noticed within 90 s\n", s.name.c_str(), r + 1);
                continue;
            }
            times.push_back(ms);
            std::printf("%s, round %d: %.0f ms; load %s\n", s.name.c_str(), r + 1, ms, loadAverage().c_str());
        }
        if (!times.empty())
            std::printf("%s: median of %zu rounds %.0f ms (min %.0f, max %.0f)\n", s.name.c_str(), times.size(),
                        percentile(times, 0.5), percentile(times, 0.0), percentile(times, 1.0));
    }
    std::printf("load average at end %s\n", loadAverage().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setConsoleSink([](ConsoleLevel, std::string_view) {});
    if (argc > 2 && std::string_view(argv[1]) == "latency") return latencyRounds(argv[2]);
    if (argc > 1 && std::string_view(argv[1]) == "situations")
        return situationRounds(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
    const int files = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const std::string tree = dir.path().toStdString() + "/tree";
    for (int i = 0; i < 1000; ++i) {
        const std::string folder = tree + "/base/" + std::to_string(i % 10);
        fs::create_directories(folder);
        std::ofstream(folder + "/f" + std::to_string(i) + ".txt");
    }
    std::ofstream("settings.yaml") << "author: 'Velmora'\ntabs:\n  Burst:\n    suffixes:\n      - 'txt'\n"
                                   << "    locations:\n      - '" << tree << "'\nignore: []\n";

    std::printf("load average at start %s\n", loadAverage().c_str());
    auto mainApp = std::make_unique<MainStateApp>();
    MainTabBar& window = mainApp->mainWindow();
    window.resize(1000, 700);
    window.show();
    ListViewBuilderState* view = nullptr;
    if (!waitFor([&] { return (view = window.tabContent.front()->listState) && view->freshness() == "live"; }, 60000)) {
        std::fprintf(stderr, "ui_live_bench: the tab did not become live\n");
        return 1;
    }

    std::atomic<bool> bursting{true};
    QElapsedTimer burstClock;
    burstClock.start();
    std::atomic<qint64> burstMs{0};
    std::thread burst([&] {
        for (int i = 0; i < files; ++i) {
            const std::string folder = tree + "/burst/" + std::to_string(i % 100);
            if (i < 100) fs::create_directories(folder);
            std::ofstream(folder + "/b" + std::to_string(i) + ".txt");
        }
        burstMs = burstClock.elapsed();
        bursting = false;
    });

    // The files the list must hold in the end, with the empty query.
    const auto expectedRows = static_cast<int>(1000 + files);
    QLineEdit* field = view->searchField();
    field->setFocus();
    std::vector<double> latencies;
    bool letter = true;
    qint64 exactMs = -1;
    while (exactMs < 0 && burstClock.elapsed() < 300000) {
        QElapsedTimer key;
        key.start();
        bool shown = false;
        auto c = QObject::connect(view, &ListViewBuilderState::resultShown, [&] { shown = true; });
        if (letter)
            press(field, Qt::Key_B, QStringLiteral("b"));
        else
            press(field, Qt::Key_Backspace, QString());
        letter = !letter;
        waitFor([&] { return shown; }, 60000);
        QObject::disconnect(c);
        (void)view->list()->viewport()->grab();
        latencies.push_back(static_cast<double>(key.nsecsElapsed()) / 1e6);
        if (!bursting && field->text().isEmpty()) {
            int shownFiles = 0;
            for (int r = 0; r < view->model().rowCount(); ++r) shownFiles += !view->model().entry(r).filename.empty();
            if (shownFiles == expectedRows) exactMs = burstClock.elapsed();
        }
        const qint64 next = key.elapsed() < 50 ? 50 - key.elapsed() : 0;
        waitFor([&] { return false; }, static_cast<int>(next));
    }
    burst.join();
    // Idle: nothing changes for ten seconds; the process's CPU time meanwhile.
    const auto cpuNow = [] {
        rusage use{};
        ::getrusage(RUSAGE_SELF, &use);
        return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
               static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
    };
    waitFor([&] { return !view->live()->busy(); }, 60000);
    LiveTab::pool().waitForDone();  // the quiet-period write of the cache file
    Cache::get().waitForSnapshots();
    const double cpuBefore = cpuNow();
    {
        QEventLoop idle;
        QTimer::singleShot(10000, &idle, &QEventLoop::quit);
        idle.exec();
    }
    const double idleCpuMs = cpuNow() - cpuBefore;
    std::printf(
        "%d files created in 100 new folders in %lld ms; keys typed meanwhile: %zu, key to painted rows "
        "median %.1f ms, 90th percentile %.1f ms, max %.1f ms; the list exact %lld ms after the burst began\n",
        files, static_cast<long long>(burstMs.load()), latencies.size(), percentile(latencies, 0.5),
        percentile(latencies, 0.9), percentile(latencies, 1.0), static_cast<long long>(exactMs));
    std::printf("idle for 10 s afterwards (tab %s): %.1f ms of CPU\n", view->freshness().toStdString().c_str(),
                idleCpuMs);
    std::printf("load average at end %s\n", loadAverage().c_str());
    mainApp.reset();
    LiveTab::pool().waitForDone();
    ListViewBuilderState::searchPool().waitForDone();
    return exactMs < 0 ? 1 : 0;
}
