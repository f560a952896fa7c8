#include "file_index/watch.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "file_index/scan_paths.h"

namespace trovix {
namespace {

// Whether two lists hold the same entries in the same order. A folder
// listed again because its time was too recent to trust often holds just
// what it held: then nothing needs showing or writing.
bool sameEntries(const EntryList& a, const EntryList& b) {
    if (a.size() != b.size()) return false;
    for (EntryList::Index i = 0; i < a.size(); ++i) {
        const EntryRef x = a[i], y = b[i];
        if (x.filename != y.filename || x.path != y.path || x.size != y.size || x.datetime != y.datetime) return false;
    }
    return true;
}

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
    budget_.give(table_.size());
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
        // A file the tab would not list changes nothing it shows (a build's
        // object files, an editor's swap files).
        if (!event.isFolder && !event.name.empty() && !rules_.takes(event.name)) continue;
        // Nor does anything in an ignored folder, which a watch of the whole
        // tree reports too.
        if (!event.folder.empty() && rules_.ignored(scan::childPath(event.folder, event.name))) continue;
        events_.push_back(std::move(event));
    }
    return overflow_ || !events_.empty();
}

bool TabWatch::pending() const {
    std::lock_guard lock(mutex_);
    return overflow_ || !events_.empty();
}

TabWatch::Applied TabWatch::apply(const Entries& earlier, bool checkUnwatched) {
    std::vector<WatchSource::Event> events;
    bool overflow = false;
    {
        std::lock_guard lock(mutex_);
        events.swap(events_);
        overflow = overflow_;
        overflow_ = false;
    }
    // The table names folders of the list the last apply made; for any other
    // list every folder is opened and watched again (a folder watched already
    // keeps its watch).
    const bool known = source_ && earlier && earlier == made_;
    const std::size_t folders = earlier ? earlier->folderCount() : 0;

    std::vector<std::int32_t> watchOf;  // per folder of earlier
    scan::UpdatePlan plan;
    if (known) {
        watchOf.assign(folders, -1);
        for (const auto& [watch, folder] : table_) watchOf[folder] = watch;
        if (!overflow) {
            plan.check.resize(folders);
            for (std::size_t f = 0; f < folders; ++f)
                plan.check[f] = watchOf[f] >= 0 || !checkUnwatched ? scan::FolderCheck::Trust : scan::FolderCheck::Times;
            bool byPath = false;
            for (const auto& event : events) {
                byPath = byPath || !event.folder.empty();
                const auto it = std::lower_bound(table_.begin(), table_.end(),
                                                 std::pair{event.watch, EntryList::FolderId{0}});
                if (it != table_.end() && it->first == event.watch) plan.check[it->second] = scan::FolderCheck::Relist;
            }
            // An event the list has no place for: everything is checked, as after lost events.
            if (byPath && !relistNamedFolders(*earlier, events, plan.check)) plan.check.clear();
        }
    }

    std::mutex addMutex;
    std::unordered_set<std::int32_t> added;  // watches this apply added and counted
    if (source_) {
        plan.onVisit = [&](const std::string& path, EntryList::FolderId base) -> std::int32_t {
            if (known && base != scan::UpdateOutcome::kNoFolder && watchOf[base] >= 0) return watchOf[base];
            if (!budget_.take()) return -1;
            if (source_->unreported(path)) {
                budget_.give();
                return -1;
            }
            const std::int32_t watch = source_->add(path);
            bool counted = false;
            if (watch >= 0) {
                const auto it =
                    std::lower_bound(table_.begin(), table_.end(), std::pair{watch, EntryList::FolderId{0}});
                const bool held = it != table_.end() && it->first == watch;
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
    std::size_t unwatched = 0;  // walked folders without a watch
    const EntryList& list = *outcome.list;
    for (EntryList::FolderId f = 0; f < list.folderCount(); ++f) {
        std::int32_t watch = outcome.token[f];
        if (watch == scan::UpdateOutcome::kNotWalked) continue;
        if (watch < 0 && known && outcome.baseOf[f] != scan::UpdateOutcome::kNoFolder) watch = watchOf[outcome.baseOf[f]];
        if (watch >= 0)
            table.emplace_back(watch, f);
        else
            ++unwatched;
    }
    std::sort(table.begin(), table.end());
    // One folder per watch (a folder reached by two paths keeps the first).
    table.erase(std::unique(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                table.end());
    // Watches of folders that left the list (deleted, moved out, now ignored) end.
    if (source_) {
        std::size_t ended = 0;
        for (const auto& [watch, folder] : table_)
            if (!std::binary_search(table.begin(), table.end(), std::pair{watch, EntryList::FolderId{0}},
                                    [](const auto& a, const auto& b) { return a.first < b.first; })) {
                source_->remove(watch);
                ++ended;
            }
        budget_.give(ended);
    }
    table.shrink_to_fit();
    table_ = std::move(table);
    made_ = outcome.list;
    watched_.store(table_.size(), std::memory_order_relaxed);
    checked_.store(unwatched, std::memory_order_relaxed);
    ownBytes_.store(table_.capacity() * sizeof(Table::value_type), std::memory_order_relaxed);
    const bool same = outcome.sameAsEarlier || (!outcome.spliced && earlier && sameEntries(*earlier, *outcome.list));
    return Applied{outcome.list, outcome.changed() && !same};
}

Freshness TabWatch::freshness() const {
    return Freshness{source_ != nullptr, watched_.load(std::memory_order_relaxed),
                     checked_.load(std::memory_order_relaxed)};
}

std::size_t TabWatch::ownBytes() const { return ownBytes_.load(std::memory_order_relaxed); }

}  // namespace trovix
