#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "file_index/entrylist.h"
#include "file_index/filemanager.h"
#include "file_index/scan_update.h"

namespace trovix {

// How many folder watches trovix may hold across all tabs: on Linux a quarter
// of the user's limit (other programs share it); on Windows, where one watch
// covers a location's whole tree, no limit. Thread-safe.
class WatchBudget final {
public:
    explicit WatchBudget(std::size_t limit) : limit_(limit) {}

    // The process's budget: a quarter of /proc/sys/fs/inotify/max_user_watches
    // on Linux, read once; elsewhere unlimited.
    [[nodiscard]] static WatchBudget& process();

    // One more watch; false when the budget is spent.
    [[nodiscard]] bool take();
    void give(std::size_t count = 1) { used_.fetch_sub(count, std::memory_order_relaxed); }
    [[nodiscard]] std::size_t used() const { return used_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::size_t limit() const { return limit_; }

private:
    std::atomic<std::size_t> used_{0};
    std::size_t limit_;
};

// What the system reports of watched folders. The Linux kind watches one
// folder per watch with inotify, and its events name the watch; the Windows
// kind watches each location's whole tree with ReadDirectoryChangesW, and
// its events name the folder by its path. Where there is none, make() gives
// null and the tabs are not watched. Not thread-safe but for add(),
// remove() and unreported(), which walker threads call.
class WatchSource {
public:
    struct Event {
        std::int32_t watch = -1;  // the watched folder's number; -1 when folder names it
        bool isFolder = false;    // the entry named is (or may have been) a folder
        bool overflow = false;    // events were lost: everything must be checked
        // The folder itself: deleted, moved, or its file system unmounted
        // (name is empty then too).
        bool self = false;
        // Something was mounted or unmounted at folder, which is then a
        // "/"-form path as the tab's list names it (TabWatch::readMounts).
        bool mount = false;
        std::string name;    // the entry of the folder that changed; empty: the folder itself
        std::string folder;  // from a source that watches whole trees: the folder's "/"-form path
    };

    // A handle to wait on (a file descriptor on Linux, readable when events
    // wait; an event object's HANDLE on Windows, signalled then), for the
    // event loop to wait on without polling; -1 for none.
    using Handle = std::intptr_t;

    virtual ~WatchSource() = default;
    [[nodiscard]] virtual Handle handle() const = 0;
    // Watches the folder at path; the watch's number, or -1. Adding a folder
    // watched already gives its number again (on Windows: a location's
    // folder; a folder inside a watched tree gets a number of its own, which
    // stands for the tree's watch).
    [[nodiscard]] virtual std::int32_t add(const std::string& path) = 0;
    virtual void remove(std::int32_t watch) = 0;
    // Appends the events that wait, without blocking.
    virtual void read(std::vector<Event>& out) = 0;
    // Whether changes made to the folder elsewhere go unreported (a network
    // or FUSE file system): such a folder is checked on a timer instead.
    [[nodiscard]] virtual bool unreported(const std::string& path) const = 0;
    // Whether a watch covers one folder and reports the entries made in it
    // (inotify), so that the folder above a missing location can be watched
    // for its coming; a source that watches whole trees would report all
    // that happens below that folder, and the location is checked on a
    // timer instead.
    [[nodiscard]] virtual bool watchesOneFolder() const { return false; }
    // A handle that signals a change of the system's mount table (Linux: the
    // descriptor of /proc/self/mountinfo, which polls as priority data,
    // POLLPRI, after a change); -1 where there is none.
    [[nodiscard]] virtual Handle mountHandle() const { return -1; }
    // Appends the mount points ("/"-form paths) where something was mounted
    // or unmounted since the last call, without blocking.
    virtual void readMounts(std::vector<std::string>& changed) { (void)changed; }

    [[nodiscard]] static std::unique_ptr<WatchSource> make();
};

// How fresh a tab's list is kept.
struct Freshness {
    bool supported = false;   // false: the tab is not watched at all
    std::size_t watched = 0;  // folders watched
    // Folders checked by their times on a timer: folders beyond the watch
    // budget or on network file systems, folders that hold links to folders
    // (a target's change is reported elsewhere or nowhere), and missing
    // locations whose coming cannot be watched.
    std::size_t checked = 0;
    // Missing locations whose coming is watched (by a watch on the nearest
    // folder above that exists).
    std::size_t awaited = 0;
    // Missing locations whose entries the list keeps as they were last seen
    // (a drive unmounted, a folder deleted): only a refresh drops them.
    std::size_t keptAway = 0;
    // Folders on network and FUSE file systems, where a change made
    // elsewhere goes unreported: checked on a timer of their own, each by
    // one status read of the folder (FolderCheck::OwnTime).
    std::size_t shares = 0;
};

// What one apply asked of the file system: the update's own counts
// (UpdateOutcome) and the queries of the file system's kind (statfs) that
// tell whether a folder can be watched.
struct ApplyCost {
    std::size_t listed = 0;
    std::size_t checked = 0;
    std::size_t opened = 0;
    std::size_t statusReads = 0;
    std::size_t kindQueries = 0;
};

// One tab's live watching: a watch per folder of its list, and the changes
// they report, applied as updates of the list (scan_update.h). The events
// are read on one thread (readEvents); apply() runs on a worker, one at a
// time, and may overlap readEvents. Owns its watches and gives them back,
// and their budget, when it goes.
class TabWatch final {
public:
    TabWatch(ScanScope scope, WatchBudget& budget, std::unique_ptr<WatchSource> source = WatchSource::make());
    ~TabWatch();
    TabWatch(const TabWatch&) = delete;
    TabWatch& operator=(const TabWatch&) = delete;

    [[nodiscard]] const ScanScope& scope() const { return scope_; }
    // The handle to wait on; -1 when the tab is not watched.
    [[nodiscard]] WatchSource::Handle handle() const { return source_ ? source_->handle() : -1; }
    // The handle that signals a change of mounts (WatchSource::mountHandle).
    [[nodiscard]] WatchSource::Handle mountHandle() const { return source_ ? source_->mountHandle() : -1; }

    // Reads the events that wait (without blocking) and keeps those that
    // matter to the tab; true when an update is due.
    bool readEvents();
    // Reads the changes of the mount table and keeps those at, above or
    // below the tab's locations; true when an update is due. The folders at
    // and below such a mount point are then listed again and watched anew.
    bool readMounts();
    // Whether events (or a lost event) wait for apply().
    [[nodiscard]] bool pending() const;

    // Brings earlier, the tab's current list, up to date. The first call (or
    // one with a list that the last did not make) opens every folder, watches
    // it before listing it, and lists again what changed since earlier was
    // made. Later calls list again only the folders events named, and take
    // the other watched ones as they are; unwatched folders (beyond the
    // budget, or on network file systems) and folders holding links to
    // folders are checked by their times when checkUnwatched. After lost
    // events every folder is checked. A folder that was deleted or moved
    // itself, or that a mount covered or bared, is listed again with every
    // folder below, each watched anew. Folders kept from a location that is
    // away are checked by their times, which costs nothing while it stays
    // away. Each location that is missing gets a watch on the nearest folder
    // above it that exists, so that its coming is reported. changed tells
    // whether the list may differ from earlier. Folders on shares
    // (Freshness::shares) are checked when checkShares, by their own times
    // alone; they are known as such from the first apply on, which asks the
    // file system's kind of each folder once.
    struct Applied {
        Entries list;
        bool changed = false;
    };
    Applied apply(const Entries& earlier, bool checkUnwatched, bool checkShares);
    Applied apply(const Entries& earlier, bool checkUnwatched) {
        return apply(earlier, checkUnwatched, checkUnwatched);
    }

    [[nodiscard]] Freshness freshness() const;
    // What the latest apply asked of the file system.
    [[nodiscard]] ApplyCost lastCost() const;
    // Bytes that the watches cost beyond the kernel's: the table of watches.
    [[nodiscard]] std::size_t ownBytes() const;

private:
    // The watches of the latest list: (watch, folder) sorted by watch.
    using Table = std::vector<std::pair<std::int32_t, EntryList::FolderId>>;
    // A watch on the nearest folder above a missing location that exists,
    // waiting for the entry named awaited (the next part of the location's
    // path) to come, change or go.
    struct Guard {
        std::int32_t watch;
        std::string awaited;
    };

    // Watches the folders above the missing locations of list; counts in
    // timed those whose coming cannot be watched.
    std::vector<Guard> guardMissing(const EntryList& list, const Table& table, std::size_t& timed);

    ScanScope scope_;
    scan::ScanRules rules_;
    WatchBudget& budget_;
    std::unique_ptr<WatchSource> source_;

    mutable std::mutex mutex_;  // guards events_, overflow_, again_ and guardWatches_
    std::vector<WatchSource::Event> events_;
    bool overflow_ = false;
    bool again_ = false;  // a missing location came while it was being watched for
    // The guards' watches and the names they wait for, sorted by watch: an
    // event of that name (or of the folder itself) matters, whatever it is;
    // the others only when the tab's list holds the folder too.
    struct GuardWatch {
        std::int32_t watch;
        std::string awaited;
        bool listed;  // the watch is one of the table's too
        bool operator<(const GuardWatch& o) const { return watch < o.watch; }
    };
    std::vector<GuardWatch> guardWatches_;
    std::vector<WatchSource::Event> reading_;  // readEvents' buffer
    std::vector<std::string> mounts_;          // readMounts' buffer

    // Touched by apply() alone.
    Table table_;
    std::vector<Guard> guards_;
    Entries made_;  // the list the table belongs to
    // Of made_'s folders: those no walk went through (kept from a location
    // that is away), and those holding links to folders.
    std::vector<EntryList::FolderId> notWalked_, linkFolders_;
    // By folder of made_: 1 for a folder on a share (unreported).
    std::vector<char> share_;
    std::atomic<std::size_t> watched_{0}, checked_{0}, awaited_{0}, keptAway_{0}, shares_{0}, ownBytes_{0};
    mutable std::mutex costMutex_;
    ApplyCost cost_;
};

}  // namespace trovix
