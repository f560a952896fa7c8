// The window's speed on a large tab, offscreen, at each size asked for
// (--entries=1m,10m; 200k and 1M by default): from a key in the search field
// to the first paint of the visible rows of its result (matches highlighted)
// and of the status line; the list's own part (model reset and paint); the
// date toggle; the first sort by a column and the switch back to an order
// already made; start-up to a painted window; the first rows from a
// snapshot; and the window's memory after a search and a sort by name.
// The bare search, without any window, runs alongside as the reference.
// Each size's tab (settings and cache file) is made once in
// $TROVIX_BENCH_DATA/ui-<size> and kept; the snapshots go to
// $TROVIX_BENCH_DATA/ui-cache, never to the user's cache folder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "benchenv.h"
#include "file_index/cache.h"
#include "genlist.h"
#include "main_window/filelistmodel.h"
#include "main_window/filelistview.h"
#include "main_window/filesstatetab.h"
#include "main_window/listviewbuilderstate.h"
#include "main_window/mainstateapp.h"
#include "main_window/maintabbar.h"
#include "main_window/timings.h"
#include "main_window/windowstate.h"
#include "search/search.h"
#include "settings/settings.h"
#include "util/console.h"

namespace {

using namespace trovix;

// One folder per entry count: a settings file with the one tab "Bench <n>" and
// its cache file of n generated entries, so that the tab loads from the file
// (or its snapshot) and nothing is scanned. The window on it is open with its
// first result shown.
struct World {
    QString dir;
    std::unique_ptr<MainStateApp> app;
    ListViewBuilderState* view = nullptr;
};

bool waitForResult(ListViewBuilderState* view, int timeoutMs = 120000) {
    QEventLoop loop;
    QObject::connect(view, &ListViewBuilderState::resultShown, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.exit(1); });
    return loop.exec() == 0;
}

// Waits until rows of the view's latest search are in the list.
bool waitForRows(ListViewBuilderState* view, int timeoutMs = 120000) {
    QEventLoop loop;
    QObject::connect(view, &ListViewBuilderState::rowsShown, &loop, &QEventLoop::quit);
    QObject::connect(view, &ListViewBuilderState::resultShown, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.exit(1); });
    return loop.exec() == 0;
}

std::string tabName(std::size_t n) { return "Bench " + std::to_string(n); }

void writeSettings(const std::string& tab, const char* location) {
    std::ofstream("settings.yaml") << "author: 'Velmora'\ntabs:\n  " << tab
                                   << ":\n    suffixes: []\n    locations:\n      - '" << location << "'\nignore: []\n";
}

// A tab over the generated entries' own locations (genlist.h), which it
// keeps as last seen.
void writeGeneratedSettings(const std::string& tab) {
    std::ofstream("settings.yaml") << "author: 'Velmora'\ntabs:\n  " << tab << ":\n    suffixes: []\n    locations:\n"
                                   << bench::generatedLocationsYaml("      ") << "ignore: []\n";
}

// The open windows, closed by main() while the application still exists.
std::map<std::size_t, std::unique_ptr<World>>& worlds() {
    static std::map<std::size_t, std::unique_ptr<World>> all;
    return all;
}

// The folder of the tab of n entries, made once: its settings and cache file.
QString tabFolder(std::size_t n) {
    const QString dir = QString::fromStdString(bench::benchDataFolder() + "/ui-" + bench::sizeLabel(n));
    QDir().mkpath(dir);
    QDir::setCurrent(dir);
    const std::string done = "made-" + std::to_string(n);
    writeGeneratedSettings(tabName(n));
    if (!QFile::exists(QString::fromStdString(done))) {
        if (!Cache::_save2disk(tabName(n), *bench::makeEntryList(n, 1))) std::abort();
        std::ofstream(done) << n << "\n";
    }
    return dir;
}

World& world(std::size_t n) {
    auto& w = worlds()[n];
    if (w) {
        QDir::setCurrent(w->dir);
        return *w;
    }
    w = std::make_unique<World>();
    w->dir = tabFolder(n);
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

// A key in the field to the painted rows of its result: its first rows
// (rowsShown: on a large tab the rows on screen come before the whole result
// is counted) painted with the status line; the time to the whole result
// (resultShown) is counted apart (whole_*). The next key is pressed once the
// whole result is shown, as a person typing sees it.
void BM_KeystrokeToPaint(benchmark::State& state) {
    World& w = world(static_cast<std::size_t>(state.range(0)));
    QLineEdit* field = w.view->searchField();
    field->setFocus();
    const auto keys = typingSequence();
    std::vector<double> latencies, whole;
    std::size_t i = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        QEventLoop rows, done;
        bool rowsIn = false, doneIn = false;
        double rowsMs = 0;
        auto c1 = QObject::connect(w.view, &ListViewBuilderState::rowsShown, [&] {
            if (rowsIn) return;
            rowsIn = true;
            benchmark::DoNotOptimize(w.view->list()->viewport()->grab());
            benchmark::DoNotOptimize(w.view->statusLine()->grab());
            rowsMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            rows.quit();
        });
        auto c2 = QObject::connect(w.view, &ListViewBuilderState::resultShown, [&] {
            doneIn = true;
            done.quit();
        });
        clock.start();
        press(field, keys[i++ % keys.size()]);
        if (!rowsIn) rows.exec();
        if (!doneIn) done.exec();
        whole.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        latencies.push_back(rowsMs);
        state.SetIterationTime(rowsMs / 1e3);
    }
    state.counters["rows"] = static_cast<double>(w.view->model().rowCount());
    std::sort(whole.begin(), whole.end());
    if (!whole.empty()) {
        state.counters["whole_median_ms"] = whole[whole.size() / 2];
        state.counters["whole_p90_ms"] = whole[whole.size() * 9 / 10];
    }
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
    World& w = world(static_cast<std::size_t>(state.range(0)));
    const int column = static_cast<int>(state.range(1));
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
    World& w = world(static_cast<std::size_t>(state.range(0)));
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

// What /proc/self/smaps_rollup says, in KiB.
std::map<std::string, double> smapsRollup() {
    std::map<std::string, double> kib;
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        try {
            kib[line.substr(0, colon)] = std::stod(line.substr(colon + 1));
        } catch (const std::exception&) {
        }
    }
    return kib;
}

// The resident KiB of the process's mappings of files whose path holds what.
double mappedResidentKib(const std::string& what) {
    std::ifstream in("/proc/self/smaps");
    std::string line;
    bool inIt = false;
    double kib = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
            inIt = line.find(what) != std::string::npos;
        } else if (inIt && line.starts_with("Rss:")) {
            kib += std::stod(line.substr(4));
        }
    }
    return kib;
}

// The snapshot of the tab of n entries, written once beside its cache file.
// What memory measures (in KiB) with a window open on an empty tab: the
// part of a window's memory that its list does not make.
double emptyWindowMemory(const std::function<double()>& measure) {
    QTemporaryDir empty;
    QDir::setCurrent(empty.path());
    writeSettings("Empty", "/nonexistent/trovix-bench-empty");
    SettingsYaml::reset();
    MainStateApp app;
    app.mainWindow().show();
    if (!waitForResult(app.mainWindow().tabContent.front()->listState)) std::abort();
    return measure();
}

// The list is brought up to date once (Cache::update), as a window's live
// update would, so that the snapshot knows the rules its list was made by:
// the window's update at start then finds the list as it is and keeps the
// mapped one (a list read from a cache file alone, whose rules are not
// known, would be listed again whole and replaced by one in memory).
void makeSnapshot(std::size_t n) {
    static std::set<std::size_t> made;
    tabFolder(n);
    Cache::reset();
    SettingsYaml::reset();
    if (made.insert(n).second) {
        (void)Cache::get().update(ScanScope{*SettingsYaml::get().tabs.front(), {}});
        Cache::get().waitForSnapshots();
    }
    Cache::reset();
}

// Waits until the view's live tab has done its update at start.
void waitForLive(ListViewBuilderState* view) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 600000 && (view->freshness().isEmpty() || view->freshness() == QStringLiteral("updating")))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A new window on a tab of n entries whose cache file and snapshot are
// there: from the start of the first search (the first-search delay after
// the window is shown) to its first painted rows (to the whole result:
// whole_median_ms), and the anonymous memory the
// process then holds beyond a window on an empty tab, per entry. Each
// iteration is a window made anew with nothing in memory, as after a start.
void BM_FirstSearchFromSnapshot(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const double baseline = emptyWindowMemory(rssAnonKib);
    makeSnapshot(n);
    std::vector<double> latencies, wholeMs;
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
            if (!view || !waitForRows(view)) std::abort();
            benchmark::DoNotOptimize(view->list()->viewport()->grab());
            const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6 - timings().firstSearchMs;
            if (view->searching() && !waitForResult(view)) std::abort();
            wholeMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6 - timings().firstSearchMs);
            latencies.push_back(ms);
            state.SetIterationTime(ms / 1e3);
            perEntry = (rssAnonKib() - baseline) * 1024 / static_cast<double>(n);
            mapped = view->tab().files && view->tab().files->list && view->tab().files->list->isMapped();
        }
        QCoreApplication::processEvents();
    }
    state.counters["anon_bytes_per_entry"] = perEntry;
    state.counters["mapped"] = mapped ? 1 : 0;
    std::sort(wholeMs.begin(), wholeMs.end());
    state.counters["whole_median_ms"] = wholeMs[wholeMs.size() / 2];
    reportLatencies(state, latencies);
}

// The window's own memory on a tab of n entries read from its snapshot,
// beyond a window on an empty tab, once its live update at start is done:
// after its first search (every entry), after "report 2019" is typed, and
// after a sort by name of that result.
// Private memory is Private_Dirty + Private_Clean of /proc/self/smaps_rollup;
// the snapshot's mapped pages are file pages, which the system may drop and
// read again, and which are shared with every process that maps the file:
// their resident size is counted apart (mapped_snapshot_bytes_per_entry)
// and left out of private_bytes_per_entry. Run it alone
// (--benchmark_filter=WindowMemory), in a process that made no list before.
void BM_WindowMemory(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    makeSnapshot(n);
    auto privateKib = [] {
        auto kib = smapsRollup();
        return kib["Private_Dirty"] + kib["Private_Clean"] - mappedResidentKib(".snapshot");
    };
    const double baseline = emptyWindowMemory(privateKib);
    tabFolder(n);
    double first = 0, searched = 0, sorted = 0, snapshot = 0;
    for (auto _ : state) {
        Cache::reset();
        SettingsYaml::reset();
        MainStateApp app;
        MainTabBar& window = app.mainWindow();
        window.show();
        ListViewBuilderState* view = window.tabContent.front()->listState;
        if (!view || !waitForResult(view)) std::abort();
        waitForLive(view);
        // Measured at rest: once the jobs on the pool (the trim after a
        // large search among them) are done.
        auto perEntry = [&] {
            ListViewBuilderState::searchPool().waitForDone();
            return (privateKib() - baseline) * 1024 / static_cast<double>(n);
        };
        first = perEntry();
        view->searchField()->setText(QStringLiteral("report 2019"));
        view->_searchUpdated(view->searchField()->text());
        if (!waitForResult(view)) std::abort();
        searched = perEntry();
        view->sortByColumn(FileListModel::Name);
        if (!waitForResult(view)) std::abort();
        sorted = perEntry();
        snapshot = mappedResidentKib(".snapshot") * 1024 / static_cast<double>(n);
        state.counters["rows"] = static_cast<double>(view->model().rowCount());
    }
    state.counters["private_bytes_per_entry_first"] = first;
    state.counters["private_bytes_per_entry_searched"] = searched;
    state.counters["private_bytes_per_entry_sorted"] = sorted;
    state.counters["mapped_snapshot_bytes_per_entry"] = snapshot;
}

void registerAll(const std::vector<std::size_t>& sizes) {
    auto ms = [](benchmark::internal::Benchmark* b) { return b->UseManualTime()->Unit(benchmark::kMillisecond); };
    for (const std::size_t n : sizes) {
        const auto arg = static_cast<std::int64_t>(n);
        ms(benchmark::RegisterBenchmark("BM_FirstSearchFromSnapshot", BM_FirstSearchFromSnapshot)->Arg(arg))
            ->Iterations(7);
        ms(benchmark::RegisterBenchmark("BM_SearchOnly", BM_SearchOnly)->Arg(arg))->Iterations(66);
        ms(benchmark::RegisterBenchmark("BM_KeystrokeToPaint", BM_KeystrokeToPaint)->Arg(arg))->Iterations(66);
        benchmark::RegisterBenchmark("BM_ModelResetAndPaint", BM_ModelResetAndPaint)
            ->Arg(arg)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_DateToggleToPaint", BM_DateToggleToPaint)
            ->Arg(arg)
            ->Iterations(10)
            ->Unit(benchmark::kMillisecond);
        ms(benchmark::RegisterBenchmark("BM_FirstSortToPaint", BM_FirstSortToPaint)
               ->Args({arg, FileListModel::Name})
               ->Args({arg, FileListModel::Size}))
            ->Iterations(5);
        ms(benchmark::RegisterBenchmark("BM_SwitchToMadeOrder", BM_SwitchToMadeOrder)->Arg(arg))->Iterations(10);
        benchmark::RegisterBenchmark("BM_WindowMemory", BM_WindowMemory)->Arg(arg)->Iterations(1);
    }
    ms(benchmark::RegisterBenchmark("BM_StartupToPaintedWindow", BM_StartupToPaintedWindow))->Iterations(20);
}

}  // namespace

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
    const std::vector<std::size_t> sizes = trovix::bench::takeSizes(argc, argv, {200'000, 1'000'000});
    // Snapshots stay with the benchmarks' data, out of the user's cache folder.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(trovix::bench::benchDataFolder() + "/ui-cache"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll(sizes);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    trovix::ListViewBuilderState::searchPool().waitForDone();
    QDir::setCurrent(previous);
    worlds().clear();
    return 0;
}
