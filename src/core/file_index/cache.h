#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_index/entrylist.h"
#include "file_index/filemanager.h"
#include "settings/tabdefinition.h"

namespace trovix {

// The process-wide store of each tab's entries, keyed by tab name: memory,
// then the tab's cache file ("<name>.json" in the current directory), then a
// scan that is kept and written. Thread-safe; the lock is never held during a
// scan or file I/O, and concurrent requests for a tab share its scan in flight.
// The one instance lives until the process ends, past static destruction.
class Cache final {
public:
    [[nodiscard]] static Cache& get();

    // All entries of the scope's tab, in scan order (or the cache file's
    // order); a scan, when one is needed, reads the scope alone.
    [[nodiscard]] Entries getAllHash(const ScanScope& scope);

    // Deletes the tab's cache file, when there is one, and forgets the
    // entries in memory, so that the next getAllHash scans again. A file that
    // cannot be deleted gives a console line and keeps the memory entry (the
    // file would otherwise be read again).
    void clear(const TabDefinition& tab);

    // The cache file name of a tab: name + ".json", with path separators,
    // "..", characters that Windows forbids and control characters
    // percent-encoded so that the file stays in the current directory, and
    // the first character of a name that Windows takes for a device ("CON",
    // "nul.txt", "Com3") encoded so that the file is a file there. One to
    // one: a name that already looks percent-encoded is encoded again.
    [[nodiscard]] static std::string cacheFileName(std::string_view tabName);

    // For tests: forgets everything held in memory.
    static void reset();

    // The steps of getAllHash that touch the cache file, public for the
    // benchmarks. _readJson loads the tab's cache file into a new list, or
    // answers null when there is no file or it cannot be read as a JSON
    // array (with a console line then); a bad element is passed over with a
    // console line. The list's info names the file's time, the tab's
    // locations and those of them that are missing now. _save2disk writes the list in one streaming pass through
    // the atomic file writer; false (with a console line) when that fails,
    // leaving any old file as it was.
    [[nodiscard]] static Entries _readJson(const std::string& name, const std::vector<std::string>& locations = {});
    static bool _save2disk(const std::string& name, const EntryList& list);

    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

private:
    Cache();
    ~Cache();
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace trovix
