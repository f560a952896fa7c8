#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "file_index/entrylist.h"
#include "file_index/filemanager.h"
#include "file_index/scan_walk.h"

namespace trovix::scan {

// How an update treats one folder of the list it renews.
enum class FolderCheck : std::uint8_t {
    // Unchanged as far as anyone knows (a watched folder without events):
    // its files and sub-folders come from the earlier list, no system call.
    Trust,
    // Opened; when its modification time is the one the earlier list
    // recorded, only the status of each file it keeps is read (sizes and
    // dates), else it is listed again.
    Times,
    // Listed again (a watch reported a change in it).
    Relist,
    // One status read of the folder, which is not opened: when its time is
    // the one recorded, its files and sub-folders come from the earlier list
    // as they are (a file changed in place keeps its old size and date until
    // it is listed again), else it is listed again. For folders on network
    // and FUSE file systems, where each call is a round trip to the server.
    OwnTime,
};

// What an update learned, beside the new list: for each folder of the new
// list, the folder of the earlier list it continues (kNoFolder: new), and
// the token that onVisit gave when the folder was visited (-1: not visited,
// as a trusted folder is not; kNotWalked: no walk went through the folder,
// as through a location's own entry written otherwise than its walk's root).
struct UpdateOutcome {
    static constexpr EntryList::FolderId kNoFolder = std::numeric_limits<EntryList::FolderId>::max();
    static constexpr std::int32_t kNotWalked = std::numeric_limits<std::int32_t>::min();
    Entries list;
    std::vector<EntryList::FolderId> baseOf;
    std::vector<std::int32_t> token;
    std::size_t listed = 0;   // folders listed whole
    std::size_t checked = 0;  // folders found unchanged by their times
    std::size_t trusted = 0;  // folders taken from the earlier list unopened
    bool rescanned = false;   // the scope's locations overlap: a full scan was made
    // What the walk asked of the file system: folders opened, and status
    // reads (of folders and files, by name or of an open folder).
    std::size_t opened = 0;
    std::size_t statusReads = 0;
    bool statusChanged = false;  // a file in a folder found unchanged has a new size or date
    bool narrowed = false;       // an entry of the earlier list is one the rules no longer take
    // The earlier list was made by other rules than the scope's, or by rules
    // it does not know (a list read from a cache file alone): narrower ones
    // are checked like an update at start, others list every folder again.
    bool rulesChanged = false;
    // Whether the list was spliced: the earlier list's entries in the folders
    // the walk did not need to go through, copied whole, with what the walk
    // found (EntryList::splice). Then sameAsEarlier tells whether the list
    // holds the very entries of the earlier one. When the update changed
    // nothing at all (changed() is false and no folder became unreadable),
    // the list is the earlier list itself and sameAsEarlier is true.
    bool spliced = false;
    bool sameAsEarlier = false;
    // Whether the list may differ from the earlier one.
    [[nodiscard]] bool changed() const { return listed > 0 || rescanned || statusChanged || narrowed || rulesChanged; }
};

// The plan of an update.
struct UpdatePlan {
    // How to treat each folder of the earlier list, by its FolderId; empty:
    // Times for all (the update of `trovix-find --update` and of the start).
    // A trusted folder with nothing but trusted folders below it is not
    // walked at all: its entries and those below are copied whole from the
    // earlier list, so an update that lists a few folders again costs with
    // those folders and the folders above them, not with the tab.
    std::vector<FolderCheck> check;
    // Called on a walker thread, before a folder is opened (every folder but
    // a trusted one), with its "/"-form path and its folder in the earlier
    // list (kNoFolder: new); its answer is kept as the folder's token. The
    // watcher adds its watch here, so that a change made while the folder
    // is listed is reported. Must be thread-safe.
    std::function<std::int32_t(const std::string&, EntryList::FolderId)> onVisit;
    // Whether a Times folder found unchanged has its files' status read.
    // Without, a file changed in place keeps its old size and date (as in
    // the locate family); the benchmark measures what the reads cost.
    bool readStatus = true;
};

// The earlier list, arranged for one update: each walked folder by path, its
// files and its sub-folders. Read-only while the walk runs but for the
// counters and the outcome that the walk fills in.
class UpdateBase final {
public:
    UpdateBase(const Entries& list, const ScanScope& scope, UpdatePlan plan);

    [[nodiscard]] const EntryList& list() const { return *list_; }
    [[nodiscard]] const Entries& shared() const { return list_; }
    // The folder of the earlier list walked at this path, or kNoFolder.
    [[nodiscard]] EntryList::FolderId find(std::string_view slashPath) const;
    [[nodiscard]] FolderCheck check(EntryList::FolderId f) const {
        return plan_.check.empty() ? FolderCheck::Times : plan_.check[f];
    }
    // Whether the folder and everything below it are trusted: the walk does
    // not go in, and keepWhole records it.
    [[nodiscard]] bool trustedWhole(EntryList::FolderId f) const { return !needed_.empty() && needed_[f] == 0; }
    void keepWhole(EntryList::FolderId f);
    // By folder of the earlier list: 1 for the folders that keepWhole
    // recorded and those below them, which the new list takes whole.
    [[nodiscard]] std::vector<char> keptFolders() const;
    [[nodiscard]] std::span<const EntryList::Index> filesOf(EntryList::FolderId f) const {
        return {files_.data() + fileStart_[f], files_.data() + fileStart_[f + 1]};
    }
    [[nodiscard]] std::span<const EntryList::FolderId> childrenOf(EntryList::FolderId f) const {
        return {children_.data() + childStart_[f], children_.data() + childStart_[f + 1]};
    }
    // The names of the links to folders that the earlier list met in the folder.
    [[nodiscard]] std::span<const std::string_view> linksOf(EntryList::FolderId f) const {
        return {links_.data() + linkStart_[f], links_.data() + linkStart_[f + 1]};
    }
    [[nodiscard]] bool readStatus() const { return plan_.readStatus; }
    [[nodiscard]] std::int32_t visit(const std::string& slashPath, EntryList::FolderId f) const {
        return plan_.onVisit ? plan_.onVisit(slashPath, f) : -1;
    }

    // Adds the earlier list's entries of a location that is not there now,
    // as they were, with their folders' times, less those the rules no
    // longer take; and its links to folders to folderLinks.
    void keepLocation(const std::string& location, const ScanRules& rules, EntryListBuilder& builder,
                      std::vector<std::string>& folderLinks) const;

    // Called by the walk as it hands a folder to the builder.
    void note(EntryList::FolderId newId, EntryList::FolderId baseId, std::int32_t token);

    std::atomic<std::size_t> listed{0}, checked{0}, trusted{0}, opened{0}, statusReads{0};
    std::atomic<bool> statusChanged{false};
    // A file or folder of the earlier list that the rules no longer take.
    std::atomic<bool> narrowed{false};
    UpdateOutcome outcome;

private:
    Entries list_;
    UpdatePlan plan_;
    std::unordered_map<std::string_view, EntryList::FolderId> byPath_;
    std::vector<std::uint32_t> fileStart_, childStart_, linkStart_;
    std::vector<EntryList::Index> files_;
    std::vector<std::string_view> links_;  // into the earlier list's info
    std::vector<EntryList::FolderId> children_;
    // By folder: 1 when the walk must go through it (a folder not trusted,
    // or one above such a folder); empty when the plan checks every folder.
    std::vector<char> needed_;
    mutable std::mutex keptMutex_;
    std::vector<EntryList::FolderId> keptWhole_;
};

// Renews earlier, a list that a scan of the same scope made, by the plan:
// the new list holds what a full scan would find now (the same entries; the
// order of a folder's entries is its listing order as a scan would give it).
// A location whose folders overlap another's is scanned whole instead. When
// earlier was made by other rules (ScanInfo::rules), the plan gives way: to
// every folder checked by its time when the scope's rules only take fewer
// entries, else to every folder listed again, since anything may be new.
// Failures are passed over with the scan's console lines.
[[nodiscard]] UpdateOutcome updateTab(const ScanScope& scope, const Entries& earlier, UpdatePlan plan,
                                      const ScanOptions& options = {});

}  // namespace trovix::scan
