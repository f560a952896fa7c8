#include "file_index/cache.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "file_index/cachefile.h"
#include "file_index/catalog.h"
#include "file_index/scan_update.h"
#include "file_index/snapshot.h"
#include "util/console.h"
#include "util/fileio.h"
#include "util/freememory.h"

namespace fs = std::filesystem;

namespace trovix {

struct Cache::State {
    // A load (cache file or scan) in progress; requests for the same tab wait
    // for it instead of starting their own.
    struct Flight {
        std::shared_future<Entries> result;
        std::uint64_t id;
        // Entries found by the flight's scan so far; null until a scan starts.
        std::shared_ptr<std::atomic<std::uint64_t>> found;
    };

    FileManager fileManager;
    std::mutex mutex;  // guards the two maps and nextFlight, never held over I/O
    std::unordered_map<std::string, Entries> entriesByTab;
    std::unordered_map<std::string, Flight> inFlight;
    // The entries found so far by each refresh's scan, by tab.
    std::unordered_map<std::string, std::shared_ptr<std::atomic<std::uint64_t>>> refreshing;
    std::uint64_t nextFlight = 0;
    // The tabs whose latest cache file write failed.
    std::unordered_map<std::string, bool> writeFailed;
    std::atomic<bool> notesOrigin{false};

    // Snapshots being written in the background.
    std::mutex writingMutex;
    std::condition_variable written;
    std::size_t writing = 0;

    void writeSnapshotLater(const std::filesystem::path& file, std::string source, Entries list,
                            const FileIdentity& identity);
    void writeSnapshotLater(const std::string& name, Entries list, const FileIdentity& identity);
};

namespace {

// The cache file of a tab as an absolute path, which names its snapshot;
// empty when the current directory cannot be had.
fs::path absoluteCacheFile(const std::string& name) {
    std::error_code ec;
    fs::path file = fs::absolute(Cache::cacheFilePath(name), ec);
    return ec ? fs::path() : file;
}

// What a list read from the cache file (or from its snapshot) tells of its
// origin: the file's time and the tab's locations. The file says nothing of
// what its scan could not read; what is missing now costs one status call per
// location to tell.
ScanInfo cacheFileInfo(const fs::path& file, const std::vector<std::string>& locations) {
    ScanInfo info;
    info.source = ScanInfo::Source::CacheFile;
    std::error_code ec;
    const auto written = fs::last_write_time(file, ec);
    if (!ec)
        info.madeAt = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::file_clock::to_sys(written).time_since_epoch())
                          .count();
    info.locations = locations;
    info.problems = missingLocations(locations);
    return info;
}

// _readJson, telling also whether every element of the file was taken: only
// then may a snapshot stand for the file, since reading the snapshot prints
// none of the lines of passed-over elements.
Entries loadJson(const std::string& name, const std::vector<std::string>& locations, bool& whole) {
    whole = false;
    const std::string file = textOfPath(Cache::cacheFilePath(name));
    std::error_code ec;
    if (!fs::exists(pathFromText(file), ec)) return nullptr;
    try {
        EntryListBuilder builder;
        const cachefile::ReadOutcome read = cachefile::read(file, name, builder);
        if (!read.status.ok()) {
            consoleWarning(read.status.message());
            return nullptr;
        }
        whole = read.passedOver == 0;
        builder.setInfo(cacheFileInfo(pathFromText(file), locations));
        Entries list = builder.finish();
        releaseFreedMemory();  // the parsers' buffers and the builder's tables
        return list;
    } catch (const std::exception& e) {  // out of memory, or names beyond what a list holds
        consoleWarning("cannot load " + file + ": " + e.what());
        return nullptr;
    }
}

}  // namespace

namespace {

// The cache files placed elsewhere (placeCacheFile), by tab name.
struct PlacedFiles {
    std::mutex mutex;
    std::map<std::string, fs::path, std::less<>> files;
};
PlacedFiles& placedFiles() {
    static PlacedFiles* const placed = new PlacedFiles();  // outlives every worker, as the cache does
    return *placed;
}

}  // namespace

Cache::Cache() : s_(std::make_unique<State>()) {}
Cache::~Cache() = default;

Cache& Cache::get() {
    // Made on first use and never destroyed. A search of the window runs on a
    // pool thread and may still wait for a scan when the process ends; that
    // pool is a function-local static made before the first search reaches
    // the cache, so static destruction would tear the cache down first and
    // leave the scan to store into a destroyed map. Left alone, the cache
    // outlives every thread that may use it; the system takes the memory back.
    static Cache* const cache = new Cache();
    return *cache;
}

void Cache::reset() {
    {
        PlacedFiles& placed = placedFiles();
        std::lock_guard lock(placed.mutex);
        placed.files.clear();
    }
    Cache& cache = get();
    std::lock_guard lock(cache.s_->mutex);
    cache.s_->entriesByTab.clear();
    cache.s_->inFlight.clear();
}

std::string Cache::cacheFileName(std::string_view tabName) { return cachefile::fileFor(tabName); }

void Cache::placeCacheFile(const std::string& tabName, fs::path file) {
    PlacedFiles& placed = placedFiles();
    std::lock_guard lock(placed.mutex);
    placed.files[tabName] = std::move(file);
}

fs::path Cache::cacheFilePath(std::string_view tabName) {
    {
        PlacedFiles& placed = placedFiles();
        std::lock_guard lock(placed.mutex);
        if (const auto it = placed.files.find(tabName); it != placed.files.end()) return it->second;
    }
    return pathFromText(cacheFileName(tabName));
}

Entries Cache::getAllHash(const ScanScope& scope) {
    const std::string& name = scope.tab.name;
    State& s = *s_;
    std::promise<Entries> promise;
    std::uint64_t flight = 0;
    {
        std::unique_lock lock(s.mutex);
        if (auto it = s.entriesByTab.find(name); it != s.entriesByTab.end()) {
            Entries found = it->second;
            lock.unlock();
            console("found cache in memory, return data for " + name);
            return found;
        }
        if (auto it = s.inFlight.find(name); it != s.inFlight.end()) {
            std::shared_future<Entries> pending = it->second.result;
            lock.unlock();
            console("not found in memory " + name);
            return pending.get();
        }
        flight = ++s.nextFlight;
        s.inFlight.emplace(name, State::Flight{promise.get_future().share(), flight, nullptr});
    }
    console("not found in memory " + name);

    // Stores the list unless the tab was cleared or reset while it loaded;
    // answers whether it did. Ends this request's flight either way.
    auto settle = [&](const Entries& list) {
        std::lock_guard lock(s.mutex);
        auto it = s.inFlight.find(name);
        const bool current = it != s.inFlight.end() && it->second.id == flight;
        if (!current) return false;
        s.inFlight.erase(it);
        if (list) s.entriesByTab[name] = list;
        return true;
    };

    try {
        if (scope.tab.isCatalog()) {
            // Read, never scanned: a catalog that cannot be read gives a list
            // of no entries that says why.
            Entries list = loadCatalog(scope);
            console("read the catalog " + scope.tab.catalog + " for " + name);
            settle(list);
            promise.set_value(list);
            return list;
        }
        // The snapshot stands for the cache file when it was made from the
        // file as it is now; else the file is read, and a snapshot made of it
        // in the background when it was read whole and did not change meanwhile.
        Entries list = _readSnapshot(name, scope.tab.locations);
        if (!list) {
            const fs::path json = absoluteCacheFile(name);
            const auto before = json.empty() ? std::nullopt : fileIdentity(json);
            bool whole = false;
            list = loadJson(name, scope.tab.locations, whole);
            if (list && whole && before && fileIdentity(json) == before) s.writeSnapshotLater(name, list, *before);
        }
        if (list) {
            console("found json file of data to use for " + name + ", loading and return");
            settle(list);
        } else {
            console("found nothing for " + name + " need to read hard-drives");
            auto found = std::make_shared<std::atomic<std::uint64_t>>(0);
            {
                std::lock_guard lock(s.mutex);
                if (auto it = s.inFlight.find(name); it != s.inFlight.end() && it->second.id == flight)
                    it->second.found = found;
            }
            list = s.fileManager.readHardDrives(scope, found.get());
            try {
                console("put dat shit into " + name + " " + std::to_string(list->size()));
                if (settle(list)) (void)save(name, list);
            } catch (const std::exception& e) {
                consoleWarning("getAll(" + name + ") exception " + e.what());
            }
        }
        promise.set_value(list);
        return list;
    } catch (...) {
        settle(nullptr);
        promise.set_exception(std::current_exception());
        throw;
    }
}

std::optional<std::uint64_t> Cache::scanProgress(const std::string& tabName) const {
    std::lock_guard lock(s_->mutex);
    if (auto it = s_->refreshing.find(tabName); it != s_->refreshing.end())
        return it->second->load(std::memory_order_relaxed);
    if (auto it = s_->inFlight.find(tabName); it != s_->inFlight.end() && it->second.found)
        return it->second.found->load(std::memory_order_relaxed);
    return std::nullopt;
}

Cache::Refreshed Cache::refresh(const ScanScope& scope) {
    const std::string& name = scope.tab.name;
    // A catalog is never scanned here: it is read again.
    if (scope.tab.isCatalog()) {
        clear(scope.tab);
        return {getAllHash(scope), {}};
    }
    State& s = *s_;
    auto found = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Ends this refresh's progress; with keep, the list becomes the tab's.
    auto settle = [&](const Entries& list) {
        std::lock_guard lock(s.mutex);
        if (auto it = s.refreshing.find(name); it != s.refreshing.end() && it->second == found) s.refreshing.erase(it);
        if (!list) return;
        // A load that started meanwhile read the earlier file: its result
        // goes to its waiters, but the new list is the one kept.
        s.inFlight.erase(name);
        s.entriesByTab[name] = list;
    };
    bool held = false;
    {
        std::lock_guard lock(s.mutex);
        s.inFlight.erase(name);
        s.refreshing[name] = found;
        held = s.entriesByTab.count(name) > 0;
    }
    // The lines that have always told that a scan starts.
    if (!held) console("not found in memory " + name);
    console("found nothing for " + name + " need to read hard-drives");
    Entries list;
    try {
        list = s.fileManager.readHardDrives(scope, found.get());
    } catch (...) {
        settle(nullptr);
        throw;
    }
    console("put dat shit into " + name + " " + std::to_string(list->size()));
    settle(list);
    return {list, store(name, list)};
}

bool Cache::save(const std::string& name, const Entries& list) {
    // A catalog's entries are another machine's: nothing is written of them.
    if (list->info().source == ScanInfo::Source::Catalog) return false;
    const IoStatus stored = store(name, list);
    if (!stored.ok()) consoleWarning(stored.message());
    return stored.ok();
}

IoStatus Cache::store(const std::string& name, const Entries& list) {
    if (list->info().source == ScanInfo::Source::Catalog)
        return IoStatus::failure("not written: the entries of " + name + " are a catalog's, made elsewhere");
    // The snapshot stands for the file this call wrote, named by what was
    // written, not by what the name leads to afterwards: another writer may
    // rename its own file into place at any moment.
    std::optional<FileIdentity> written;
    IoStatus status = writeCacheFile(name, *list, &written);
    {
        std::lock_guard lock(s_->mutex);
        s_->writeFailed[name] = !status.ok();
    }
    if (!status.ok()) return status;
    if (written) s_->writeSnapshotLater(name, list, *written);
    if (s_->notesOrigin.load()) {
        // When the list was made: a scan's start, else now (an update that
        // found nothing changed has the earlier list, of an earlier time).
        const ScanInfo& info = list->info();
        const std::int64_t madeAt =
            info.source == ScanInfo::Source::Scan && info.madeAt > 0
                ? info.madeAt
                : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                      .count();
        std::error_code ec;
        const fs::path file = fs::absolute(cacheFilePath(name), ec);
        if (IoStatus noted = catalog::writeNote(ec ? cacheFilePath(name) : file, madeAt); !noted.ok())
            consoleWarning(noted.message());
    }
    return {};
}

void Cache::setNotesOrigin(bool notes) { s_->notesOrigin.store(notes); }

bool Cache::lastWriteFailed(const std::string& name) const {
    std::lock_guard lock(s_->mutex);
    const auto it = s_->writeFailed.find(name);
    return it != s_->writeFailed.end() && it->second;
}

Entries Cache::loadCatalog(const ScanScope& scope) {
    const TabDefinition& tab = scope.tab;
    if (Entries list = catalog::readSnapshot(tab)) return list;
    catalog::Read read = catalog::read(tab);
    if (read.whole && read.list->info().catalogIdentity)
        s_->writeSnapshotLater(catalog::snapshotFile(tab), catalog::snapshotSource(tab), read.list,
                               *read.list->info().catalogIdentity);
    return read.list;
}

Entries Cache::inMemory(const std::string& name) const {
    std::lock_guard lock(s_->mutex);
    const auto it = s_->entriesByTab.find(name);
    return it == s_->entriesByTab.end() ? nullptr : it->second;
}

bool Cache::replace(const std::string& name, const Entries& earlier, Entries updated) {
    std::lock_guard lock(s_->mutex);
    const auto it = s_->entriesByTab.find(name);
    if (it == s_->entriesByTab.end() || it->second != earlier) return false;
    it->second = std::move(updated);
    return true;
}

Entries Cache::update(const ScanScope& scope) {
    const std::string& name = scope.tab.name;
    if (scope.tab.isCatalog()) {
        // A catalog is brought up to date where it is made: here it is read again.
        clear(scope.tab);
        return getAllHash(scope);
    }
    std::error_code ec;
    const bool known = inMemory(name) != nullptr || fs::exists(cacheFilePath(name), ec);
    const Entries earlier = getAllHash(scope);
    if (!known) return earlier;  // just scanned
    scan::UpdateOutcome outcome = scan::updateTab(scope, earlier, {});
    console("updated " + name + ": " + std::to_string(outcome.listed) + " folders listed, " +
            std::to_string(outcome.checked) + " unchanged, " + std::to_string(outcome.list->size()) + " entries");
    // A refresh meanwhile made its own list, which stays.
    if (!replace(name, earlier, outcome.list)) {
        Entries now = inMemory(name);
        return now ? now : outcome.list;
    }
    (void)save(name, outcome.list);
    return outcome.list;
}

void Cache::clear(const TabDefinition& tab) {
    const std::string file = textOfPath(cacheFilePath(tab.name));
    std::error_code ec;
    if (tab.isCatalog()) {
        // The catalog and what lies beside it are never touched; the snapshot
        // is this machine's own, and goes so that the catalog is read again.
        if (const fs::path snap = catalog::snapshotFile(tab); !snap.empty()) fs::remove(snap, ec);
        std::lock_guard lock(s_->mutex);
        s_->entriesByTab.erase(tab.name);
        s_->inFlight.erase(tab.name);
        return;
    }
    // The snapshot is derived from the cache file: it goes in any case.
    if (const fs::path snap = snapshotFile(tab.name); !snap.empty()) fs::remove(snap, ec);
    if (fs::exists(pathFromText(file), ec) && !fs::remove(pathFromText(file), ec) && ec) {
        // The entries stay in memory, so the tab keeps showing what it had.
        consoleWarning("cannot delete " + file + ": " + ec.message());
        return;
    }
    // Without a file (deleted by the user, or never written because the
    // folder is read-only) the memory goes all the same: a refresh scans.
    std::lock_guard lock(s_->mutex);
    s_->entriesByTab.erase(tab.name);
    // A load still running for the tab started before the clear: its result
    // goes to the requests waiting for it, but is neither kept nor written.
    s_->inFlight.erase(tab.name);
}

Entries Cache::_readJson(const std::string& name, const std::vector<std::string>& locations) {
    bool whole = false;
    return loadJson(name, locations, whole);
}

fs::path Cache::snapshotFile(const std::string& name) {
    const fs::path json = absoluteCacheFile(name);
    return json.empty() ? fs::path() : snapshot::fileFor(json);
}

Entries Cache::_readSnapshot(const std::string& name, const std::vector<std::string>& locations) {
    try {
        const fs::path json = absoluteCacheFile(name);
        if (json.empty()) return nullptr;
        const auto identity = fileIdentity(json);
        const fs::path file = snapshot::fileFor(json);
        if (!identity || file.empty()) return nullptr;
        return snapshot::read(file, textOfPath(json), *identity, nullptr, cacheFileInfo(json, locations));
    } catch (const std::exception&) {  // out of memory: the cache file serves
        return nullptr;
    }
}

void Cache::State::writeSnapshotLater(const std::string& name, Entries list, const FileIdentity& identity) {
    const fs::path json = absoluteCacheFile(name);
    if (json.empty()) return;
    writeSnapshotLater(snapshot::fileFor(json), textOfPath(json), std::move(list), identity);
}

void Cache::State::writeSnapshotLater(const fs::path& file, std::string source, Entries list,
                                      const FileIdentity& identity) {
    if (file.empty()) return;
    {
        std::lock_guard lock(writingMutex);
        ++writing;
    }
    auto done = [this] {
        std::lock_guard lock(writingMutex);
        if (--writing == 0) written.notify_all();
    };
    try {
        // A snapshot that cannot be written costs only the next start its
        // speed: nothing is said.
        std::thread([list = std::move(list), file, source = std::move(source), identity, done] {
            try {
                (void)snapshot::write(file, *list, source, identity);
            } catch (const std::exception&) {
            }
            done();
        }).detach();
    } catch (const std::system_error&) {
        done();
    }
}

void Cache::waitForSnapshots() {
    std::unique_lock lock(s_->writingMutex);
    s_->written.wait(lock, [this] { return s_->writing == 0; });
}

bool Cache::_save2disk(const std::string& name, const EntryList& list) {
    if (IoStatus written = writeCacheFile(name, list); !written.ok()) {
        consoleWarning(written.message());
        return false;
    }
    return true;
}

IoStatus Cache::writeCacheFile(const std::string& name, const EntryList& list, std::optional<FileIdentity>* written) {
    return cachefile::write(textOfPath(cacheFilePath(name)), list, written);
}

}  // namespace trovix
