#include "file_index/watch.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "file_index/scan_paths.h"
#include "util/fileio.h"
#include "util/freememory.h"

namespace fs = std::filesystem;

namespace trovix {
namespace {

// The token of a visited folder that lies on a share: not watched, checked
// by its own time on the shares' timer.
constexpr std::int32_t kShare = -2;

// The folders of list that events from a source watching whole trees name
// by path, marked Relist in check. An event's folder that the list does not
// hold (made after the list, or below a folder that could not be listed)
// has its nearest listed folder above listed again, which finds it new.
// False when an event lies outside every folder of the list.
bool relistNamedFolders(const EntryList& list, const std::vector<WatchSource::Event>& events,
                        std::vector<scan::FolderCheck>& check) {
    // The paths wanted, each event's folder and the folders above it; then
    // one pass over the list's folders, comparing only paths of a wanted
    // length.
    std::unordered_map<std::string_view, EntryList::FolderId> wanted;
    std::vector<bool> lengths;
    for (const auto& event : events) {
        for (std::string_view path = event.folder; !path.empty();) {
            if (!wanted.try_emplace(path, scan::UpdateOutcome::kNoFolder).second) break;
            if (lengths.size() <= path.size()) lengths.resize(path.size() + 1);
            lengths[path.size()] = true;
            const std::string_view up = scan::parentFolder(path);
            if (up.size() >= path.size()) break;
            path = up;
        }
    }
    for (EntryList::FolderId f = 0; f < list.folderCount(); ++f) {
        const std::string_view path = list.folderPath(f);
        if (path.size() >= lengths.size() || !lengths[path.size()]) continue;
        const auto it = wanted.find(path);
        if (it != wanted.end() && it->second == scan::UpdateOutcome::kNoFolder) it->second = f;
    }
    for (const auto& event : events) {
        if (event.folder.empty()) continue;
        bool placed = false;
        for (std::string_view path = event.folder; !placed && !path.empty();) {
            const EntryList::FolderId f = wanted.at(path);
            if (f != scan::UpdateOutcome::kNoFolder) {
                check[f] = scan::FolderCheck::Relist;
                placed = true;
            }
            const std::string_view up = scan::parentFolder(path);
            if (up.size() >= path.size()) break;
            path = up;
        }
        if (!placed) return false;
    }
    return true;
}

// Whether a table of watches (sorted by watch) holds watch.
bool holds(const std::vector<std::pair<std::int32_t, EntryList::FolderId>>& table, std::int32_t watch) {
    const auto it = std::lower_bound(table.begin(), table.end(), std::pair{watch, EntryList::FolderId{0}});
    return it != table.end() && it->first == watch;
}

// The folder of a location's list that a mount at point (a "/"-form path as
// the mount table names it) changes: the point as the list names it when it
// lies at or below the location, the location's own folder when the point
// lies above it, else nothing. The mount table names real paths: the
// location is compared by its real path (links resolved), when it exists.
std::optional<std::string> mountedAt(const std::string& location, std::string_view point) {
    if (location.empty()) return std::nullopt;
    const std::string listed(scan::trimmedFolder(scan::slashForm(location)));
    std::error_code ec;
    const fs::path real = fs::canonical(pathFromText(location), ec);
    const std::string realPath = ec ? listed : std::string(scan::trimmedFolder(scan::slashForm(textOfPath(real))));
    point = scan::trimmedFolder(point);
    if (scan::atOrBelow(point, realPath)) {
        std::string_view rest = point.substr(realPath.size());
        if (listed.ends_with('/') && rest.starts_with('/')) rest.remove_prefix(1);
        return listed + std::string(rest);
    }
    if (scan::atOrBelow(realPath, point)) return listed;
    return std::nullopt;
}

// Where the coming of a missing location shows first: the nearest folder
// above it that exists, and the name in it of the next part of the
// location's path. Nothing for a path that is not absolute, or when that
// name is a link (its target may come where nothing reports it).
struct Awaited {
    std::string folder, name;

    // Whether the entry is a folder by now.
    [[nodiscard]] bool cameMeanwhile() const {
        std::error_code ec;
        return fs::is_directory(pathFromText(scan::childPath(folder, name)), ec);
    }
};

std::optional<Awaited> awaitedEntry(const std::string& location) {
    std::string path(scan::trimmedFolder(scan::slashForm(location)));
    if (!path.starts_with('/')) return std::nullopt;
    for (;;) {
        const std::string up(scan::parentFolder(path));
        if (up.size() >= path.size()) return std::nullopt;
        std::error_code ec;
        if (fs::is_directory(pathFromText(up), ec)) {
            Awaited awaited{up, path.substr(path.rfind('/') + 1)};
            if (fs::is_symlink(fs::symlink_status(pathFromText(path), ec))) return std::nullopt;
            return awaited;
        }
        path = up;
    }
}

}  // namespace

bool WatchBudget::take() {
    std::size_t used = used_.load(std::memory_order_relaxed);
    do {
        if (used >= limit_) return false;
    } while (!used_.compare_exchange_weak(used, used + 1, std::memory_order_relaxed));
    return true;
}

TabWatch::TabWatch(ScanScope scope, WatchBudget& budget, std::unique_ptr<WatchSource> source)
    : scope_(std::move(scope)), rules_(scope_), budget_(budget), source_(std::move(source)) {}

TabWatch::~TabWatch() {
    if (!source_) return;
    for (const auto& [watch, folder] : table_) source_->remove(watch);
    std::size_t given = table_.size();
    for (const Guard& g : guards_)
        if (!holds(table_, g.watch)) {
            source_->remove(g.watch);
            ++given;
        }
    budget_.give(given);
}

bool TabWatch::readEvents() {
    if (!source_) return false;
    reading_.clear();
    source_->read(reading_);
    std::lock_guard lock(mutex_);
    for (auto& event : reading_) {
        if (event.overflow) {
            overflow_ = true;
            continue;
        }
        // Whatever happens to the entry a missing location waits for matters
        // (a link or a file of its name, too); the rest of that folder's
        // events matter only when the tab watches it for itself.
        bool guarded = false, unlisted = false;
        for (auto it = std::lower_bound(guardWatches_.begin(), guardWatches_.end(), GuardWatch{event.watch, {}, false});
             it != guardWatches_.end() && it->watch == event.watch; ++it) {
            guarded = guarded || event.self || event.name == it->awaited;
            unlisted = !it->listed;
        }
        if (unlisted && !guarded) continue;
        // A file the tab would not list changes nothing it shows (a build's
        // object files, an editor's swap files).
        if (!guarded && !event.isFolder && !event.name.empty() && !rules_.takes(event.name)) continue;
        // Nor does anything in an ignored folder, which a watch of the whole
        // tree reports too.
        if (!event.folder.empty() && rules_.ignored(scan::childPath(event.folder, event.name))) continue;
        events_.push_back(std::move(event));
    }
    return overflow_ || again_ || !events_.empty();
}

bool TabWatch::readMounts() {
    if (!source_) return false;
    mounts_.clear();
    source_->readMounts(mounts_);
    std::vector<WatchSource::Event> found;
    for (const std::string& point : mounts_)
        for (const std::string& location : scope_.tab.locations)
            if (auto folder = mountedAt(location, point)) {
                WatchSource::Event event;
                event.mount = true;
                event.folder = std::move(*folder);
                found.push_back(std::move(event));
            }
    std::lock_guard lock(mutex_);
    for (auto& event : found) events_.push_back(std::move(event));
    return overflow_ || again_ || !events_.empty();
}

bool TabWatch::pending() const {
    std::lock_guard lock(mutex_);
    return overflow_ || again_ || !events_.empty();
}

std::vector<TabWatch::Guard> TabWatch::guardMissing(const EntryList& list, const Table& table, std::size_t& timed) {
    std::vector<Guard> guards;
    bool came = false;
    for (const ScanProblem& problem : list.info().problems) {
        if (problem.kind != ScanProblem::Kind::MissingLocation) continue;
        const std::optional<Awaited> awaited = source_->watchesOneFolder() ? awaitedEntry(problem.path) : std::nullopt;
        if (!awaited || !budget_.take()) {
            ++timed;
            continue;
        }
        const std::int32_t watch = source_->unreported(awaited->folder) ? -1 : source_->add(awaited->folder);
        const bool counted =
            holds(table, watch) || holds(table_, watch) ||
            std::any_of(guards_.begin(), guards_.end(), [&](const Guard& g) { return g.watch == watch; }) ||
            std::any_of(guards.begin(), guards.end(), [&](const Guard& g) { return g.watch == watch; });
        if (watch < 0 || counted) budget_.give();
        if (watch < 0) {
            ++timed;
            continue;
        }
        guards.push_back({watch, awaited->name});
        // Made between the update's look and the watch: nothing will report it.
        came = came || awaited->cameMeanwhile();
    }
    if (came) {
        std::lock_guard lock(mutex_);
        again_ = true;
    }
    return guards;
}

TabWatch::Applied TabWatch::apply(const Entries& earlier, bool checkUnwatched, bool checkShares) {
    std::vector<WatchSource::Event> events;
    bool overflow = false;
    {
        std::lock_guard lock(mutex_);
        events.swap(events_);
        overflow = overflow_;
        overflow_ = false;
        again_ = false;
    }
    // The table names folders of the list the last apply made; for any other
    // list every folder is opened and watched again (a folder watched already
    // keeps its watch).
    const bool known = source_ && earlier && earlier == made_;
    const std::size_t folders = earlier ? earlier->folderCount() : 0;

    std::vector<std::int32_t> watchOf;  // per folder of earlier
    std::vector<char> rewatch;          // per folder of earlier: watched anew when visited
    scan::UpdatePlan plan;
    if (known) {
        watchOf.assign(folders, -1);
        rewatch.assign(folders, 0);
        for (const auto& [watch, folder] : table_) watchOf[folder] = watch;
        plan.check.resize(folders);
        // Unwatched folders are checked by their times, those on shares by
        // their own times alone: one status read each, none of their files'.
        for (std::size_t f = 0; f < folders; ++f)
            plan.check[f] = watchOf[f] >= 0  ? scan::FolderCheck::Trust
                            : share_[f] != 0 ? (checkShares ? scan::FolderCheck::OwnTime : scan::FolderCheck::Trust)
                            : checkUnwatched ? scan::FolderCheck::Times
                                             : scan::FolderCheck::Trust;
        // Folders of a location that was away are checked by their times:
        // nothing while it stays away, what changed once it is back.
        for (const EntryList::FolderId f : notWalked_) plan.check[f] = scan::FolderCheck::Times;
        // A link's target may change where nothing reports it.
        for (const EntryList::FolderId f : linkFolders_)
            if (share_[f] != 0 ? checkShares : checkUnwatched) plan.check[f] = scan::FolderCheck::Times;
        // Folders that are no longer what their watches watch: listed again
        // with every folder below them, each watched anew.
        std::vector<std::string_view> renewed;
        bool byPath = false;
        for (const auto& event : events) {
            if (event.mount) {
                renewed.push_back(event.folder);
                continue;
            }
            byPath = byPath || !event.folder.empty();
            const auto it =
                std::lower_bound(table_.begin(), table_.end(), std::pair{event.watch, EntryList::FolderId{0}});
            if (it == table_.end() || it->first != event.watch) continue;  // a guard's, or one that ended
            plan.check[it->second] = scan::FolderCheck::Relist;
            if (event.self) renewed.push_back(earlier->folderPath(it->second));
        }
        if (!renewed.empty()) {
            // Each folder's path and the paths above it against the set: a
            // tree deleted whole names each of its folders.
            std::unordered_set<std::string_view> tops;
            for (const std::string_view top : renewed) tops.insert(scan::trimmedFolder(top));
            for (EntryList::FolderId f = 0; f < folders; ++f)
                for (std::string_view path = scan::trimmedFolder(earlier->folderPath(f));;) {
                    if (tops.count(path) != 0) {
                        plan.check[f] = scan::FolderCheck::Relist;
                        rewatch[f] = 1;
                        break;
                    }
                    const std::string_view up = scan::parentFolder(path);
                    if (up.size() >= path.size()) break;
                    path = up;
                }
        }
        // A mount point the list holds no folder of: the nearest folder above
        // lists it again (new folders are watched when first visited). One
        // outside every folder lies at or above a location that is missing,
        // which every update looks for anyway.
        for (const auto& event : events)
            if (event.mount) {
                WatchSource::Event at;
                at.folder = event.folder;
                (void)relistNamedFolders(*earlier, {at}, plan.check);
            }
        // An event the list has no place for: everything is checked, as after lost events.
        if (byPath && !relistNamedFolders(*earlier, events, plan.check)) overflow = true;
        if (overflow) plan.check.clear();
    }

    std::mutex addMutex;
    std::unordered_set<std::int32_t> added;  // watches this apply added and counted
    std::atomic<std::size_t> kindQueries{0};
    if (source_) {
        plan.onVisit = [&](const std::string& path, EntryList::FolderId base) -> std::int32_t {
            if (known && base != scan::UpdateOutcome::kNoFolder && watchOf[base] >= 0 && rewatch[base] == 0)
                return watchOf[base];
            // A folder known to be on a share stays one (a mount renews it).
            if (known && base != scan::UpdateOutcome::kNoFolder && share_[base] != 0 && rewatch[base] == 0)
                return kShare;
            if (!budget_.take()) return -1;
            kindQueries.fetch_add(1, std::memory_order_relaxed);
            if (source_->unreported(path)) {
                budget_.give();
                return kShare;
            }
            const std::int32_t watch = source_->add(path);
            bool counted = false;
            if (watch >= 0) {
                const bool held = holds(table_, watch) || std::any_of(guards_.begin(), guards_.end(),
                                                                      [&](const Guard& g) { return g.watch == watch; });
                std::lock_guard lock(addMutex);
                counted = !held && added.insert(watch).second;
            }
            if (!counted) budget_.give();
            return watch;
        };
    }

    scan::UpdateOutcome outcome = scan::updateTab(scope_, earlier, std::move(plan));

    // The new table: each folder's watch, as visited or as it had.
    Table table;
    std::size_t unwatched = 0;  // walked folders without a watch, not on a share
    std::vector<EntryList::FolderId> notWalked;
    const EntryList& list = *outcome.list;
    std::vector<char> share(list.folderCount(), 0);
    std::size_t shares = 0;
    for (EntryList::FolderId f = 0; f < list.folderCount(); ++f) {
        std::int32_t watch = outcome.token[f];
        if (watch == scan::UpdateOutcome::kNotWalked) {
            notWalked.push_back(f);
            continue;
        }
        const EntryList::FolderId was = outcome.baseOf[f];
        if (watch == -1 && known && was != scan::UpdateOutcome::kNoFolder && rewatch[was] == 0)
            watch = share_[was] != 0 ? kShare : watchOf[was];
        if (watch >= 0) {
            table.emplace_back(watch, f);
        } else if (watch == kShare) {
            share[f] = 1;
            ++shares;
        } else {
            ++unwatched;
        }
    }
    std::sort(table.begin(), table.end());
    // One folder per watch (a folder reached by two paths keeps the first).
    table.erase(
        std::unique(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        table.end());

    // The folders holding links to folders, checked on the timer.
    std::vector<EntryList::FolderId> linkFolders;
    if (!list.info().folderLinks.empty()) {
        std::vector<WatchSource::Event> holders;
        for (const std::string& link : list.info().folderLinks)
            holders.emplace_back().folder = scan::parentFolder(link);
        std::vector<scan::FolderCheck> marked(list.folderCount(), scan::FolderCheck::Trust);
        (void)relistNamedFolders(list, holders, marked);
        for (EntryList::FolderId f = 0; f < list.folderCount(); ++f)
            if (marked[f] == scan::FolderCheck::Relist) linkFolders.push_back(f);
    }

    // The missing locations: watched for from the folder above, or checked
    // on the timer.
    std::size_t timed = 0, keptAway = 0;
    std::vector<Guard> guards;
    for (const ScanProblem& problem : list.info().problems) {
        if (problem.kind != ScanProblem::Kind::MissingLocation) continue;
        const std::string root(scan::trimmedFolder(scan::slashForm(problem.path)));
        keptAway += std::any_of(notWalked.begin(), notWalked.end(), [&](EntryList::FolderId f) {
            return scan::atOrBelow(list.folderPath(f), root) || list.folderPath(f) == problem.path;
        });
    }
    if (source_) guards = guardMissing(list, table, timed);

    // Watches of folders that left the list (deleted, moved out, now ignored)
    // end, and those of guards no longer needed, unless the other table
    // holds them still.
    if (source_) {
        auto guardHolds = [](const std::vector<Guard>& g, std::int32_t watch) {
            return std::any_of(g.begin(), g.end(), [&](const Guard& x) { return x.watch == watch; });
        };
        std::vector<std::int32_t> gone;
        for (const auto& [watch, folder] : table_)
            if (!holds(table, watch) && !guardHolds(guards, watch)) gone.push_back(watch);
        for (const Guard& g : guards_)
            if (!holds(table, g.watch) && !guardHolds(guards, g.watch) && !holds(table_, g.watch))
                gone.push_back(g.watch);
        std::sort(gone.begin(), gone.end());
        gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
        for (const std::int32_t watch : gone) source_->remove(watch);
        budget_.give(gone.size());
    }
    std::vector<GuardWatch> guardWatches;
    for (const Guard& g : guards) guardWatches.push_back({g.watch, g.awaited, holds(table, g.watch)});
    std::stable_sort(guardWatches.begin(), guardWatches.end());
    {
        std::lock_guard lock(mutex_);
        guardWatches_ = std::move(guardWatches);
    }

    table.shrink_to_fit();
    table_ = std::move(table);
    guards_ = std::move(guards);
    made_ = outcome.list;
    notWalked_ = std::move(notWalked);
    std::size_t linkedWatched = 0;  // the others are counted as unwatched
    if (!linkFolders.empty()) {
        std::vector<char> watched(list.folderCount(), 0);
        for (const auto& [watch, folder] : table_) watched[folder] = 1;
        for (const EntryList::FolderId f : linkFolders) linkedWatched += watched[f];
    }
    linkFolders_ = std::move(linkFolders);
    share_ = std::move(share);
    shares_.store(shares, std::memory_order_relaxed);
    {
        std::lock_guard lock(costMutex_);
        cost_ = ApplyCost{outcome.listed, outcome.checked, outcome.opened, outcome.statusReads, kindQueries.load()};
    }
    watched_.store(table_.size(), std::memory_order_relaxed);
    checked_.store(unwatched + linkedWatched + timed, std::memory_order_relaxed);
    awaited_.store(guards_.size(), std::memory_order_relaxed);
    keptAway_.store(keptAway, std::memory_order_relaxed);
    ownBytes_.store(table_.capacity() * sizeof(Table::value_type), std::memory_order_relaxed);
    // A folder listed again because its time was too recent to trust often
    // holds just what it held: then nothing needs showing or writing.
    const bool same = outcome.sameAsEarlier || (!outcome.spliced && earlier && sameEntries(*earlier, *outcome.list));
    Applied applied{outcome.list, outcome.changed() && !same};
    outcome = {};
    releaseFreedMemory();  // the update's tables and the lists it made and dropped
    return applied;
}

Freshness TabWatch::freshness() const {
    return Freshness{source_ != nullptr,
                     watched_.load(std::memory_order_relaxed),
                     checked_.load(std::memory_order_relaxed),
                     awaited_.load(std::memory_order_relaxed),
                     keptAway_.load(std::memory_order_relaxed),
                     shares_.load(std::memory_order_relaxed)};
}

ApplyCost TabWatch::lastCost() const {
    std::lock_guard lock(costMutex_);
    return cost_;
}

std::size_t TabWatch::ownBytes() const { return ownBytes_.load(std::memory_order_relaxed); }

}  // namespace trovix
