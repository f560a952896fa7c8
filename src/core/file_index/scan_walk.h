#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_index/entrylist.h"
#include "file_index/filemanager.h"
#include "file_index/scan_reader.h"
#include "util/ioresult.h"

namespace trovix::scan {

class UpdateBase;

// How a scan lists folders. The defaults are what FileManager uses; tests
// pick the reader kind and put a reader of their own in (to make a folder
// fail to open even for root).
struct ScanOptions {
    FolderReader::Kind reader = FolderReader::Kind::Native;  // Filesystem where Native does not exist
    unsigned threads = 0;                                    // 0: one per core, at most 4
    // Makes one reader per thread; when empty, FolderReader::make(reader).
    std::function<std::unique_ptr<FolderReader>()> makeReader;
    // When set, the number of entries kept so far grows by each listed
    // folder's count, one relaxed add per folder: what a window shows as
    // progress while it waits.
    std::atomic<std::uint64_t>* progress = nullptr;
    // How many listed folders a walk keeps open at a time for opening their
    // sub-folders relative to them (FolderReader::keep). Beyond that, a
    // sub-folder is opened relative to the nearest folder that is kept, or
    // by its whole path; so a walk holds a bounded number of descriptors,
    // however many folders wait to be listed.
    unsigned keptFolders = 64;
};

// FileManager::readHardDrives with a choice of options (defined with
// FileManager); with an earlier list (base), the update of scan_update.h.
[[nodiscard]] Entries scanTab(const ScanScope& scope, const ScanOptions& options, UpdateBase* base = nullptr);

// What a scan takes from its scope, made once per scan; the scope must
// outlive it. Read-only while the scan's threads run.
class ScanRules final {
public:
    explicit ScanRules(const ScanScope& scope);

    // The ignore test (pathIgnored) of a "/"-form path.
    [[nodiscard]] bool ignored(std::string_view slashPath) const;
    // Whether any ignore entry exists, global or the tab's: without one no
    // path needs building for the test.
    [[nodiscard]] bool anyIgnore() const { return anyIgnore_; }
    // The scanner's suffix rule (scannerTakes) for a listed file name.
    [[nodiscard]] bool takes(std::string_view filename) const;
    // Whether a sub-folder's "/"-form path is one of the tab's locations, so
    // that its folder entry stays in the result.
    [[nodiscard]] bool isLocation(std::string_view slashPath) const;

private:
    const ScanScope& scope_;
    bool anyIgnore_;
    std::vector<std::string> lowerSuffixes_;
};

// The rules of a scope as a list records them (ScanInfo::rules).
[[nodiscard]] ListRules rulesOf(const ScanScope& scope);

// Lists everything below one location (already known to be a folder) into
// builder: the files that the rules take and the folder entries of
// sub-folders that are locations themselves. Several threads list folders
// from one shared queue; the entries reach builder afterwards in a fixed
// order (depth first, each folder's entries in listing order before its
// sub-folders), so the result does not depend on how the threads raced.
// Sub-folders are opened relative to their folder (see keptFolders), so that
// trees deeper than the longest path the system takes are listed whole.
// A folder that cannot be opened or read is passed over; the answer holds
// one failure per such folder, in the same order. Ignored folders are not
// walked: everything below them would be ignored too. With an earlier list
// (base, scan_update.h), a folder that it shows unchanged is taken from it
// instead of being listed. The links to folders met (which leave no entry)
// are appended to folderLinks, when given, by "/"-form path in the same
// order as the entries.
struct FolderFailure {
    std::string folder;  // the location as given, or a sub-folder's "/"-form path
    IoStatus status;     // "cannot open /data/x: Permission denied"
};
[[nodiscard]] std::vector<FolderFailure> walkLocation(const std::string& location, const ScanRules& rules,
                                                      EntryListBuilder& builder, const ScanOptions& options,
                                                      UpdateBase* base = nullptr,
                                                      std::vector<std::string>* folderLinks = nullptr);

}  // namespace trovix::scan
