#pragma once

#include <string>
#include <string_view>

#include "file_index/entrylist.h"
#include "file_index/filemanager.h"
#include "settings/tabdefinition.h"

namespace trovix {

// The process-wide store of each tab's entries, keyed by tab name: memory,
// then the tab's cache file ("<name>.json" in the current directory), then a
// scan that is kept and written. Thread-safe; the lock is never held during a
// scan or file I/O, and concurrent requests for a tab share its scan in flight.
class Cache final {
public:
    [[nodiscard]] static Cache& get();

    // All entries of tab, in scan order (or the cache file's order).
    [[nodiscard]] Entries getAllHash(const TabDefinition& tab);

    // Deletes the tab's cache file and, when it existed, forgets the entries in
    // memory, so that the next getAllHash scans again.
    void clear(const TabDefinition& tab);

    // The cache file name of a tab: name + ".json", with path separators,
    // "..", characters that Windows forbids and control characters
    // percent-encoded so that the file stays in the current directory.
    [[nodiscard]] static std::string cacheFileName(std::string_view tabName);

    // For tests: forgets everything held in memory.
    static void reset();

    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

private:
    Cache();
    struct State;
    State* s_;
};

}  // namespace trovix
