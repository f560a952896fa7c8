#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_index/entrylist.h"
#include "file_index/filemanager.h"
#include "settings/tabdefinition.h"
#include "util/ioresult.h"
#include "util/mappedfile.h"

namespace trovix {

// The process-wide store of each tab's entries, keyed by tab name: memory,
// then the tab's cache file ("<name>.json" in the current directory), read
// through its snapshot (file_index/snapshot.h) when a sound one is there,
// then a scan that is kept and written. A catalog tab (file_index/catalog.h)
// reads its catalog instead, through the catalog's snapshot when a sound one
// is there, and is never scanned nor written. Thread-safe; the lock is never held
// during a scan or file I/O, and concurrent requests for a tab share its scan
// in flight. The one instance lives until the process ends, past static
// destruction.
class Cache final {
public:
    [[nodiscard]] static Cache& get();

    // All entries of the scope's tab, in scan order (or the cache file's
    // order); a scan, when one is needed, reads the scope alone.
    [[nodiscard]] Entries getAllHash(const ScanScope& scope);

    // The entries that a scan of the tab running now has found so far;
    // nothing when no scan of it runs. Cheap enough to ask a few times a second.
    [[nodiscard]] std::optional<std::uint64_t> scanProgress(const std::string& tabName) const;

    // Deletes the tab's cache file, when there is one, and its snapshot, and
    // forgets the entries in memory, so that the next getAllHash scans again:
    // for a tab whose scope changed, whose earlier entries are no answer.
    // A cache file that cannot be deleted gives a console line and keeps the
    // memory entry (the file would otherwise be read again). Of a catalog
    // tab only the snapshot goes (the next getAllHash reads the catalog
    // again); the catalog is never touched.
    void clear(const TabDefinition& tab);

    // What a refresh made: the tab's new list, and whether its cache file
    // was written (a failure, such as a full disk, says why; the earlier file
    // and its snapshot then stay as they were).
    struct Refreshed {
        Entries list;
        IoStatus saved;
    };

    // Scans the tab anew and keeps the result: the new list goes into
    // memory, and the new cache file replaces the earlier one only once it is
    // whole (the atomic writer), so a refresh that cannot write (a full disk)
    // leaves the earlier file and its snapshot for the next start. Until the
    // scan ends, requests for the tab are answered from what it had: its list
    // in memory, else its cache file. A load of the tab under way is not
    // kept. Prints the lines of a scan ("not found in memory <tab>" when it
    // is not, "found nothing for <tab> need to read hard-drives", "put dat
    // shit into <tab> <count>"), not the failure: the caller shows it. A
    // catalog tab is not scanned: its catalog is read again (clear, then
    // getAllHash), and nothing is written.
    [[nodiscard]] Refreshed refresh(const ScanScope& scope);

    // Brings the tab's entries up to date without a full scan: lists again
    // only the folders whose modification time changed since the list was
    // made, reads the status of the files it keeps, and keeps and writes the
    // result (cache file and snapshot). Without entries in memory or a
    // cache file, getAllHash's scan serves; a list read from a cache file
    // alone (no folder times) is listed whole. A catalog tab's catalog is
    // read again (clear, then getAllHash).
    [[nodiscard]] Entries update(const ScanScope& scope);

    // A catalog tab's entries as its catalog is now: from the catalog's
    // snapshot when one was made from the file as it is and for the tab's
    // map, else read from the catalog (and a snapshot made of it in the
    // background). Never null: a catalog that cannot be read gives a list
    // of no entries whose info says why. Keeps nothing in memory.
    [[nodiscard]] Entries loadCatalog(const ScanScope& scope);

    // Puts updated in place of earlier as the tab's entries, only when
    // earlier is still what the tab holds (a refresh or another update
    // meanwhile wins); answers whether it did. Writes nothing.
    bool replace(const std::string& name, const Entries& earlier, Entries updated);
    // The tab's entries in memory, or null; prints nothing.
    [[nodiscard]] Entries inMemory(const std::string& name) const;
    // Writes the cache file and, in the background, the snapshot of list;
    // false (with a console line) when the cache file cannot be written.
    // A catalog's list is never written (false, without a line).
    bool save(const std::string& name, const Entries& list);
    // save, answering why the cache file could not be written (a catalog's
    // list never is); prints nothing.
    IoStatus store(const std::string& name, const Entries& list);
    // Whether the latest write of the tab's cache file failed.
    [[nodiscard]] bool lastWriteFailed(const std::string& name) const;
    // With notes on, every cache file written gets the note beside it that
    // tells other machines where and when it was made (catalog::writeNote):
    // trovix-find --update and --refresh, which make a file server's catalogs.
    void setNotesOrigin(bool notes);

    // Waits until the snapshots that getAllHash started writing in the
    // background (after a scan, or after reading a cache file) are written.
    // A process that ends at once after its answer calls it first.
    void waitForSnapshots();

    // The cache file name of a tab: name + ".json", encoded so that the file
    // stays in the current directory and is a file on Windows too
    // (cachefile::fileFor).
    [[nodiscard]] static std::string cacheFileName(std::string_view tabName);
    // Keeps the tab's cache file at file from now on, instead of
    // cacheFileName in the current directory: the window's temporary tabs
    // keep theirs in the user's cache folder, out of the folder of the
    // settings. The folder that holds file must exist for it to be written.
    static void placeCacheFile(const std::string& tabName, std::filesystem::path file);
    // Where the tab's cache file is: the placed file, else cacheFileName.
    [[nodiscard]] static std::filesystem::path cacheFilePath(std::string_view tabName);

    // For tests: forgets everything held in memory.
    static void reset();

    // The steps of getAllHash that touch the cache file, public for the
    // benchmarks; the file's format is file_index/cachefile.h. _readJson
    // loads the tab's cache file into a new list, or answers null when there
    // is no file or it cannot be read as a JSON array (with a console line
    // then); a bad element is passed over with a console line. The list's
    // info names the file's time, the tab's locations and those of them that
    // are missing now. _save2disk writes the list in one streaming pass
    // through the atomic file writer; false (with a console line) when that
    // fails, leaving any old file as it was.
    [[nodiscard]] static Entries _readJson(const std::string& name, const std::vector<std::string>& locations = {});
    static bool _save2disk(const std::string& name, const EntryList& list);
    // _save2disk without the console line; the identity of the file written,
    // taken from it before it was renamed into place, in *written.
    static IoStatus writeCacheFile(const std::string& name, const EntryList& list,
                                   std::optional<FileIdentity>* written = nullptr);
    // The tab's list from its snapshot, when the snapshot is sound and was
    // made from the tab's cache file as that file is now; null otherwise.
    // Its info is that of a list read from the cache file. Prints nothing.
    [[nodiscard]] static Entries _readSnapshot(const std::string& name, const std::vector<std::string>& locations = {});
    // The snapshot file of a tab's cache file (the current directory's).
    [[nodiscard]] static std::filesystem::path snapshotFile(const std::string& name);

    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

private:
    Cache();
    ~Cache();
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace trovix
