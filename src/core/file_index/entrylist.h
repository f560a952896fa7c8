#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "file_index/filespec.h"
#include "file_index/scaninfo.h"

namespace trovix {

// The four texts of one entry of an EntryList, as views into it; valid while
// the list lives.
struct EntryRef {
    std::string_view filename;
    std::string_view path;
    std::string_view size;
    std::string_view datetime;

    [[nodiscard]] bool isFolder() const { return filename.empty(); }
    [[nodiscard]] FileSpec toFileSpec() const { return FileSpec::s(datetime, filename, path, size); }
};

// One tab's entries in scan order, immutable once built, shared by the cache,
// the search results and the views through Entries (a shared_ptr to const).
// Stored compactly: each folder path once, names in large shared blocks, each
// distinct size and date text once. It also holds what the search needs made
// once per list: the lower-cased names and folder paths, and the two display
// orders, and where the entries came from (ScanInfo). Thread-safe for reading.
class EntryList final {
public:
    using Index = std::uint32_t;
    using FolderId = std::uint32_t;

    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] EntryRef operator[](Index i) const;

    // The folder that holds a file entry, or a folder entry's own path. Entries
    // with the same path share one FolderId.
    [[nodiscard]] FolderId folderOf(Index i) const;
    [[nodiscard]] std::size_t folderCount() const;
    [[nodiscard]] std::string_view folderPath(FolderId f) const;
    // The lower-cased texts that the search matches (lowerUtf8: valid UTF-8,
    // U+FFFD for each byte that is not).
    [[nodiscard]] std::string_view lowerFolderPath(FolderId f) const;
    [[nodiscard]] std::string_view lowerFilename(Index i) const;

    // Folder-and-name order: by path, then ".", then the lower-cased file
    // name, compared byte by byte (a folder's own entry first, then its files,
    // then its sub-folders). The path is compared as shown, with U+FFFD for a
    // byte that is not UTF-8, and the name in its lower-cased form (lowerUtf8),
    // so that entries read back from a cache file that shows U+FFFD order as
    // they did when scanned. Entries equal so go by their real bytes (path,
    // ".", name), then in scan order.
    [[nodiscard]] std::span<const Index> nameOrder() const;
    // Newest first: by date text descending; equal dates in folder-and-name order.
    [[nodiscard]] std::span<const Index> dateOrder() const;

    // Where the entries came from: a scan or a cache file, when, and what
    // could not be read.
    [[nodiscard]] const ScanInfo& info() const { return info_; }

    ~EntryList();
    EntryList(const EntryList&) = delete;
    EntryList& operator=(const EntryList&) = delete;

private:
    friend class EntryListBuilder;
    EntryList();
    struct Data;
    std::unique_ptr<Data> d_;
    ScanInfo info_;
};

using Entries = std::shared_ptr<const EntryList>;

// Builds an EntryList in one pass; not thread-safe (one builder per scan or load).
class EntryListBuilder final {
public:
    EntryListBuilder();
    ~EntryListBuilder();

    // One entry with its own path text.
    void add(std::string_view filename, std::string_view path, std::string_view size, std::string_view datetime);
    void add(const FileSpec& spec) { add(spec.filename, spec.path, spec.size, spec.datetime); }

    // The scanner's fast path: a folder path registered once (the same path
    // gives the same id), then any number of entries in it. A folder's own
    // entry is addEntry(folder, "", " ", " ").
    [[nodiscard]] EntryList::FolderId addFolder(std::string_view path);
    void addEntry(EntryList::FolderId folder, std::string_view filename, std::string_view size,
                  std::string_view datetime);

    [[nodiscard]] std::size_t size() const;

    // What the list will tell of its origin (EntryList::info).
    void setInfo(ScanInfo info);

    // Makes the lower-cased texts and the orders and hands the list over; the
    // builder is empty afterwards.
    [[nodiscard]] Entries finish();

private:
    struct State;  // lookup tables that only building needs
    std::unique_ptr<EntryList> list_;
    std::unique_ptr<State> state_;
};

}  // namespace trovix
