// The window's speed on a large tab, offscreen: from a key in the search field
// to the first paint of the visible rows of its result (matches highlighted)
// and of the status line; the list's own part (model reset and paint); the
// date toggle; the first sort by a column and the switch back to an order
// already made; and start-up to a painted window.
// The bare search, without any window, runs alongside as the reference.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "file_index/cache.h"
#include "genlist.h"
#include "main_window/filelistmodel.h"
#include "main_window/filelistview.h"
#include "main_window/filesstatetab.h"
#include "main_window/listviewbuilderstate.h"
#include "main_window/mainstateapp.h"
#include "main_window/maintabbar.h"
#include "main_window/windowstate.h"
#include "search/search.h"
#include "settings/settings.h"
#include "util/console.h"

namespace {

using namespace trovix;

// One folder per entry count: a settings file with the one tab "Bench <n>" and
// its cache file of n generated entries, so that the tab loads from the file
// and nothing is scanned. The window on it is open with its first result shown.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<MainStateApp> app;
    ListViewBuilderState* view = nullptr;
};

bool waitForResult(ListViewBuilderState* view, int timeoutMs = 120000) {
    QEventLoop loop;
    QObject::connect(view, &ListViewBuilderState::resultShown, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.exit(1); });
    return loop.exec() == 0;
}

std::string tabName(std::size_t n) { return "Bench " + std::to_string(n); }

void writeSettings(const std::string& tab, const char* location) {
    std::ofstream("settings.yaml") << "author: 'Velmora'\ntabs:\n  " << tab
                                   << ":\n    suffixes: []\n    locations:\n      - '" << location << "'\nignore: []\n";
}

// The open windows, closed by main() while the application still exists.
std::map<std::size_t, std::unique_ptr<World>>& worlds() {
    static std::map<std::size_t, std::unique_ptr<World>> all;
    return all;
}

World& world(std::size_t n) {
    auto& w = worlds()[n];
    if (w) {
        QDir::setCurrent(w->dir.path());
        return *w;
    }
    w = std::make_unique<World>();
    QDir::setCurrent(w->dir.path());
    writeSettings(tabName(n), "/nonexistent/trovix-bench");
    if (!Cache::_save2disk(tabName(n), *bench::makeEntryList(n, 1))) std::abort();
    SettingsYaml::reset();
    w->app = std::make_unique<MainStateApp>();
    MainTabBar& window = w->app->mainWindow();
    window.show();
    w->view = window.tabContent.front()->listState;
    if (!w->view || !waitForResult(w->view)) std::abort();
    return *w;
}

// Typing "report 2019" and deleting it again, one key at a time.
struct Key {
    int key;
    QString text;
};
std::vector<Key> typingSequence() {
    std::vector<Key> keys;
    for (const QChar c : QStringLiteral("report 2019")) keys.push_back({c == ' ' ? int(Qt::Key_Space) : 0, QString(c)});
    for (int i = 0; i < 11; ++i) keys.push_back({Qt::Key_Backspace, QString()});
    return keys;
}

void press(QWidget* target, const Key& k) {
    QKeyEvent down(QEvent::KeyPress, k.key ? k.key : k.text.at(0).unicode(), Qt::NoModifier, k.text);
    QCoreApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, k.key ? k.key : k.text.at(0).unicode(), Qt::NoModifier, k.text);
    QCoreApplication::sendEvent(target, &up);
}

void reportLatencies(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
    state.counters["max_ms"] = ms.back();
}

// A key in the field to the painted rows of its result.
void BM_KeystrokeToPaint(benchmark::State& state) {
    World& w = world(static_cast<std::size_t>(state.range(0)));
    QLineEdit* field = w.view->searchField();
    field->setFocus();
    const auto keys = typingSequence();
    std::vector<double> latencies;
    std::size_t i = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        press(field, keys[i++ % keys.size()]);
        if (!waitForResult(w.view)) state.SkipWithError("no result");
        benchmark::DoNotOptimize(w.view->list()->viewport()->grab());
        benchmark::DoNotOptimize(w.view->statusLine()->grab());
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["rows"] = static_cast<double>(w.view->model().rowCount());
    reportLatencies(state, latencies);
}

// The tab's entries read anew (from their snapshot), as after a start, with
// every entry shown in folder-and-name order: no other order is made yet.
void freshList(World& w) {
    Cache::reset();
    w.view->_properSort();
    waitForResult(w.view);
    w.view->_findFiles(QString());
    if (!waitForResult(w.view)) std::abort();
}

// A click on a column's header on a fresh list of every entry: the order is
// made on a worker, then the rows are picked, shown and painted.
void BM_FirstSortToPaint(benchmark::State& state) {
    World& w = world(1'000'000);
    const int column = static_cast<int>(state.range(0));
    std::vector<double> latencies;
    for (auto _ : state) {
        state.PauseTiming();
        freshList(w);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        w.view->sortByColumn(column);
        if (!waitForResult(w.view)) state.SkipWithError("no result");
        benchmark::DoNotOptimize(w.view->list()->viewport()->grab());
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["rows"] = static_cast<double>(w.view->model().rowCount());
    reportLatencies(state, latencies);
    w.view->_properSort();
    waitForResult(w.view);
}

// Back and forth between two orders that the list has made already (by name,
// by folder): the rows picked again, shown and painted.
void BM_SwitchToMadeOrder(benchmark::State& state) {
    World& w = world(1'000'000);
    w.view->_findFiles(QString());
    waitForResult(w.view);
    w.view->sortByColumn(FileListModel::Name);
    waitForResult(w.view);
    std::vector<double> latencies;
    int next = FileListModel::Folder;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        w.view->sortByColumn(next);
        if (!waitForResult(w.view)) state.SkipWithError("no result");
        benchmark::DoNotOptimize(w.view->list()->viewport()->grab());
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1e3);
        next = next == FileListModel::Folder ? FileListModel::Name : FileListModel::Folder;
    }
    state.counters["rows"] = static_cast<double>(w.view->model().rowCount());
    reportLatencies(state, latencies);
    w.view->_properSort();
    waitForResult(w.view);
}

// The reference: the same searches on the calling thread, no window.
void BM_SearchOnly(benchmark::State& state) {
    World& w = world(static_cast<std::size_t>(state.range(0)));
    const ScanScope scope{*w.view->tab().mytabdef, SettingsYaml::get().ignore};
    Search search;
    const auto keys = typingSequence();
    QString text;
    std::vector<double> latencies;
    std::size_t i = 0;
    for (auto _ : state) {
        const Key& k = keys[i++ % keys.size()];
        text = k.key == Qt::Key_Backspace ? text.chopped(1) : text + k.text;
        QElapsedTimer clock;
        clock.start();
        auto result = search.searchForFilesAndFolders(text.toStdString(), scope, Order::FolderAndName);
        benchmark::DoNotOptimize(result.rows.data());
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1e3);
    }
    reportLatencies(state, latencies);
}

// The list's own part: a new result of every entry into the model, then the
// paint of the visible rows.
void BM_ModelResetAndPaint(benchmark::State& state) {
    World& w = world(static_cast<std::size_t>(state.range(0)));
    Search search;
    const auto all = std::make_shared<const SearchResult>(search.searchForFilesAndFolders(
        "", ScanScope{*w.view->tab().mytabdef, SettingsYaml::get().ignore}, Order::FolderAndName));
    FileListModel model;
    FileListView list;
    list.setModel(&model);
    list.resize(1000, 600);
    list.show();
    for (auto _ : state) {
        model.setResult(all);
        benchmark::DoNotOptimize(list.viewport()->grab());
    }
    state.counters["rows"] = static_cast<double>(all->size());
}

// The date toggle on a list of every entry: reorder off the UI thread, reset, paint.
void BM_DateToggleToPaint(benchmark::State& state) {
    World& w = world(static_cast<std::size_t>(state.range(0)));
    w.view->_findFiles(QString());
    waitForResult(w.view);
    for (auto _ : state) {
        w.view->_toggleDate();
        if (!waitForResult(w.view)) state.SkipWithError("no result");
        benchmark::DoNotOptimize(w.view->list()->viewport()->grab());
    }
    if (w.view->showDate()) {
        w.view->_toggleDate();
        waitForResult(w.view);
    }
    state.counters["rows"] = static_cast<double>(w.view->model().rowCount());
}

// Start-up: the settings read, the window built, shown and painted, with an
// empty first tab. The first iteration is the cold one (fonts, icons, style).
void BM_StartupToPaintedWindow(benchmark::State& state) {
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    writeSettings("Empty", "/nonexistent/trovix-bench-empty");
    std::vector<double> latencies;
    for (auto _ : state) {
        SettingsYaml::reset();
        QElapsedTimer clock;
        clock.start();
        {
            MainStateApp app;
            MainTabBar& window = app.mainWindow();
            window.show();
            benchmark::DoNotOptimize(window.grab());
            const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            latencies.push_back(ms);
            state.SetIterationTime(ms / 1e3);
        }
        QCoreApplication::processEvents();
    }
    if (!latencies.empty()) state.counters["cold_ms"] = latencies.front();
    reportLatencies(state, latencies);
}

// The process's anonymous resident memory (heap, stacks), from /proc/self/status.
double rssAnonKib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        double kib = 0;
        if (key == "RssAnon:" && status >> kib) return kib;
    }
    return 0;
}

// A new window on a tab of n entries whose cache file and snapshot an earlier
// run left: from the start of the first search (500 ms after the window is
// shown) to its painted rows, and the anonymous memory the process then holds
// beyond a window on an empty tab, per entry. Each iteration is a window made
// anew with nothing in memory, as after a start.
void BM_FirstSearchFromSnapshot(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    writeSettings("Empty", "/nonexistent/trovix-bench-empty");
    double baseline = 0;
    {
        SettingsYaml::reset();
        MainStateApp app;
        app.mainWindow().show();
        if (!waitForResult(app.mainWindow().tabContent.front()->listState)) std::abort();
        baseline = rssAnonKib();
    }
    writeSettings(tabName(n), "/nonexistent/trovix-bench");
    {
        if (!Cache::_save2disk(tabName(n), *bench::makeEntryList(n, 1))) std::abort();
        Cache::reset();
        SettingsYaml::reset();
        (void)Cache::get().getAllHash(ScanScope{*SettingsYaml::get().tabs.front(), {}});
        Cache::get().waitForSnapshots();
    }
    std::vector<double> latencies;
    double perEntry = 0;
    bool mapped = false;
    for (auto _ : state) {
        Cache::reset();
        SettingsYaml::reset();
        QElapsedTimer clock;
        {
            MainStateApp app;
            MainTabBar& window = app.mainWindow();
            clock.start();
            window.show();
            ListViewBuilderState* view = window.tabContent.front()->listState;
            if (!view || !waitForResult(view)) std::abort();
            benchmark::DoNotOptimize(view->list()->viewport()->grab());
            const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6 - 500;
            latencies.push_back(ms);
            state.SetIterationTime(ms / 1e3);
            perEntry = (rssAnonKib() - baseline) * 1024 / static_cast<double>(n);
            mapped = view->tab().files && view->tab().files->list && view->tab().files->list->isMapped();
        }
        QCoreApplication::processEvents();
    }
    state.counters["anon_bytes_per_entry"] = perEntry;
    state.counters["mapped"] = mapped ? 1 : 0;
    reportLatencies(state, latencies);
}

}  // namespace

BENCHMARK(BM_FirstSearchFromSnapshot)->Arg(1'000'000)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupToPaintedWindow)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOnly)->Arg(200'000)->Arg(1'000'000)->Iterations(66)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeToPaint)
    ->Arg(200'000)
    ->Arg(1'000'000)
    ->Iterations(66)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelResetAndPaint)->Arg(200'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateToggleToPaint)->Arg(1'000'000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstSortToPaint)
    ->Arg(FileListModel::Name)
    ->Arg(FileListModel::Size)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchToMadeOrder)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The benchmarks paint offscreen unless told otherwise.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString previous = QDir::currentPath();
    QApplication app(argc, argv);
    // The windows' remembered place stays out of the user's configuration.
    QTemporaryDir config;
    trovix::windowstate::useSettingsFile(config.filePath(QStringLiteral("window.ini")));
    // Diagnostic lines would mix with the results.
    trovix::setConsoleSink([](trovix::ConsoleLevel, std::string_view) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    trovix::ListViewBuilderState::searchPool().waitForDone();
    QDir::setCurrent(previous);
    worlds().clear();
    return 0;
}
