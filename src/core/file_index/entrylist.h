#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "file_index/filespec.h"
#include "file_index/scaninfo.h"

namespace trovix {

// Room for a file name that a list makes from its lower-cased form (see
// EntryList::filename): longer names are kept whole.
inline constexpr std::size_t kMadeNameMax = 255;
using NameBuffer = char[kMadeNameMax];

// The four texts of one entry of an EntryList, as views into it (valid while
// the list lives), but for a name that the list makes: its bytes are held in
// the EntryRef itself, so that filename is valid while the EntryRef is (a
// copy holds its own).
struct EntryRef {
    std::string_view filename;
    std::string_view path;
    std::string_view size;
    std::string_view datetime;

    EntryRef(std::string_view filename, std::string_view path, std::string_view size, std::string_view datetime)
        : filename(filename), path(path), size(size), datetime(datetime) {}
    EntryRef(const EntryRef& other) { *this = other; }
    EntryRef& operator=(const EntryRef& other) {
        path = other.path;
        size = other.size;
        datetime = other.datetime;
        if (other.holdsName()) {
            std::copy(other.filename.begin(), other.filename.end(), made_);
            filename = std::string_view(made_, other.filename.size());
        } else {
            filename = other.filename;
        }
        return *this;
    }

    [[nodiscard]] bool isFolder() const { return filename.empty(); }
    [[nodiscard]] FileSpec toFileSpec() const { return FileSpec::s(datetime, filename, path, size); }

private:
    friend class EntryList;
    EntryRef() = default;
    [[nodiscard]] bool holdsName() const {
        const std::less<const char*> before;
        return !filename.empty() && !before(filename.data(), made_) && before(filename.data(), made_ + kMadeNameMax);
    }
    NameBuffer made_;  // not cleared: only the bytes filename views are set
};

// The display orders of a list. Each is worked out once per list, when first
// asked for (the first two may be read from the list's snapshot). Wherever two
// entries are equal under an order's key, they keep folder-and-name order.
enum class Order : std::uint8_t {
    // By path, then ".", then the lower-cased file name, compared byte by
    // byte: a folder's own entry first, then its files, then its sub-folders.
    // The path is compared as shown, with U+FFFD for a byte that is not
    // UTF-8, and the name in its lower-cased form (lowerUtf8), so that entries
    // read back from a cache file that shows U+FFFD order as they did when
    // scanned. Entries equal so go by their real bytes (path, ".", name), then
    // in scan order.
    FolderAndName,
    // By date text descending (a folder's " " last).
    NewestFirst,
    // FolderAndName backwards.
    FolderAndNameReversed,
    // By date text ascending (folders first).
    OldestFirst,
    // By lower-cased file name, byte by byte (folders, with no name, first),
    // and backwards (folders last).
    NameAscending,
    NameDescending,
    // By the bytes behind the size text (FileSpec::bytesOfSizeText: "50K"
    // before "1 Mb"); a folder or an unreadable size counts as less than 0 bytes.
    SmallestFirst,
    LargestFirst,
    // Not an order: the number of orders (kOrderCount). A new order goes
    // above it, with its rule in entrylist_orders.h (ruleOf).
    Count,
};
inline constexpr std::size_t kOrderCount = static_cast<std::size_t>(Order::Count);
// The orders that a snapshot carries: FolderAndName and NewestFirst, the first two.
inline constexpr std::size_t kSnapshotOrderCount = 2;
static_assert(static_cast<std::size_t>(Order::FolderAndName) == 0 && static_cast<std::size_t>(Order::NewestFirst) == 1);

class EntryList;
using Entries = std::shared_ptr<const EntryList>;

// One tab's entries in scan order, immutable once made, shared by the cache,
// the search results and the views through Entries (a shared_ptr to const).
// Laid out as flat arrays that the search reads in place: the lower-cased
// names end to end (followed by kPadding readable bytes), each entry's start
// in them, its folder and the ids of its size and date texts; each folder's
// path and lower-cased path; the orders. A built list holds these arrays in
// its own memory; a list read from a snapshot file (file_index/snapshot.h)
// points them into the mapped file; the two are the same to every reader.
// It also tells where the entries came from (ScanInfo). Thread-safe for
// reading, orders included.
class EntryList final {
public:
    using Index = std::uint32_t;
    using FolderId = std::uint32_t;

    // Readable bytes behind every lower-cased text, for matchers that load
    // several bytes at a time.
    static constexpr std::size_t kPadding = 64;
    // A folder's modification time when it is not known (a list made from a
    // cache file).
    static constexpr std::int64_t kUnknownTime = std::numeric_limits<std::int64_t>::min();

    [[nodiscard]] std::size_t size() const { return v_.count; }
    [[nodiscard]] bool empty() const { return v_.count == 0; }
    [[nodiscard]] EntryRef operator[](Index i) const {
        EntryRef e;
        e.filename = filename(i, e.made_);
        e.path = folderPath(folderOf(i));
        e.size = shortText(v_.sizeTextOf(i));
        e.datetime = shortText(v_.dateTextOf(i));
        return e;
    }
    // The entry's file name in its real bytes. A name that differs from its
    // lower-cased form only in letters whose byte differs by 0x20 (A and a,
    // É and é, Д and д), and is at most kMadeNameMax bytes, is stored as that
    // form and a mark per byte to flip; it is made in buffer, which the view
    // then points into. Other names are views into the list.
    [[nodiscard]] std::string_view filename(Index i, NameBuffer& buffer) const;

    // The folder that holds a file entry, or a folder entry's own path. Entries
    // with the same path share one FolderId; a list from a scan also has the
    // folders that hold no entry.
    [[nodiscard]] FolderId folderOf(Index i) const { return v_.folder[i]; }
    [[nodiscard]] std::size_t folderCount() const { return v_.folderCount; }
    [[nodiscard]] std::string_view folderPath(FolderId f) const {
        return {v_.paths + v_.pathStart[f], static_cast<std::size_t>(v_.pathStart[f + 1] - v_.pathStart[f])};
    }
    // The folder's modification time in nanoseconds since 1970, as the scan
    // saw it when it listed the folder; kUnknownTime when not known.
    [[nodiscard]] std::int64_t folderTime(FolderId f) const { return v_.folderTime[f]; }

    // The lower-cased texts the search matches (lowerUtf8: valid UTF-8,
    // U+FFFD for each byte that is not), each followed by at least kPadding
    // readable bytes.
    [[nodiscard]] std::string_view lowerFolderPath(FolderId f) const {
        return {v_.lowerPaths + v_.lowerPathStart[f],
                static_cast<std::size_t>(v_.lowerPathStart[f + 1] - v_.lowerPathStart[f])};
    }
    [[nodiscard]] std::string_view lowerFilename(Index i) const {
        return {v_.lowerNames + v_.nameStart[i], static_cast<std::size_t>(v_.nameStart[i + 1] - v_.nameStart[i])};
    }
    // All lower-cased names end to end in index order: name i is
    // lowerNames()[lowerNameStart(i), lowerNameStart(i + 1)), so a matcher can
    // sweep the names of many entries at once.
    [[nodiscard]] const char* lowerNames() const { return v_.lowerNames; }
    [[nodiscard]] std::size_t lowerNameStart(Index i) const { return v_.nameStart[i]; }
    // Bit i % 64 of word i / 64: entry i is a file whose name passes the
    // filter's dot rule (filterTakes with no suffixes), worked out once per list.
    [[nodiscard]] std::uint64_t dotRuleWord(std::size_t w) const { return v_.dotRule[w]; }

    // The entries in the given order, worked out on the first call for each
    // order and kept for the life of the list.
    [[nodiscard]] std::span<const Index> order(Order kind) const;
    [[nodiscard]] std::span<const Index> nameOrder() const { return order(Order::FolderAndName); }
    [[nodiscard]] std::span<const Index> dateOrder() const { return order(Order::NewestFirst); }

    // Whether the list's arrays lie in a mapped snapshot file.
    [[nodiscard]] bool isMapped() const;

    // A list of base's entries in the folders that keepFolder marks (one
    // mark per folder of base), in base's order and with their folders'
    // times, followed by added's entries. Base's entries are copied as they
    // are, not lower-cased, looked up or sorted again, and each order that
    // base had made is carried over with added's entries merged in, so that
    // the cost grows with added, not with base, but for a copy of the
    // arrays. The folders are base's kept ones in base's order, then
    // added's; a path in both is one folder, whose own entry base gives.
    // info is the new list's.
    [[nodiscard]] static Entries splice(const EntryList& base, const std::vector<char>& keepFolder,
                                        const EntryList& added, ScanInfo info);

    // Where the entries came from: a scan or a cache file, when, and what
    // could not be read.
    [[nodiscard]] const ScanInfo& info() const { return info_; }

    ~EntryList();
    EntryList(const EntryList&) = delete;
    EntryList& operator=(const EntryList&) = delete;

    // Where each array lies: in the list's own memory or in a mapped file.
    // The snapshot reader and writer see it; nothing else should.
    struct Layout {
        Index count = 0;
        FolderId folderCount = 0;
        std::uint32_t textCount = 0;  // distinct size and date texts
        std::uint32_t ownCount = 0;   // names kept apart: their lower-cased form differs otherwise than in case marks
        // The texts that some entry has as its date are the first
        // dateTextCount; a packed list (packShift > 0) holds an entry's two
        // ids in one word of sizeId: the size text's id in its low packShift
        // bits, the date text's above them, and dateId is null.
        std::uint32_t dateTextCount = 0;
        std::uint32_t packShift = 0;
        const std::uint32_t* nameStart = nullptr;  // count + 1, into lowerNames
        const char* lowerNames = nullptr;
        const FolderId* folder = nullptr;       // count
        const std::uint32_t* sizeId = nullptr;  // count, into the texts (or both ids: see packShift)
        const std::uint32_t* dateId = nullptr;  // count, or null when packed

        [[nodiscard]] std::uint32_t sizeTextOf(Index i) const {
            return packShift == 0 ? sizeId[i] : sizeId[i] & ((std::uint32_t{1} << packShift) - 1);
        }
        [[nodiscard]] std::uint32_t dateTextOf(Index i) const {
            return packShift == 0 ? dateId[i] : sizeId[i] >> packShift;
        }
        // Names kept apart because their lower-cased form differs: bit i of
        // ownBits marks entry i; ownRank[w] counts the marks before word w;
        // the k-th marked entry's name is ownNames[ownStart[k], ownStart[k + 1]).
        const std::uint64_t* dotRule = nullptr;  // (count + 63) / 64: see dotRuleWord
        const std::uint64_t* ownBits = nullptr;  // (count + 63) / 64
        // Bit p % 64 of word p / 64: byte p of lowerNames is, in the real
        // name, that byte ^ 0x20 (see filename). At least one word.
        const std::uint64_t* caseMarks = nullptr;  // max(1, (nameStart[count] + 63) / 64)
        const std::uint32_t* ownRank = nullptr;    // (count + 63) / 64
        const std::uint32_t* ownStart = nullptr;   // ownCount + 1
        const char* ownNames = nullptr;
        const std::uint64_t* pathStart = nullptr;  // folderCount + 1, into paths
        const char* paths = nullptr;
        const std::uint64_t* lowerPathStart = nullptr;  // folderCount + 1, into lowerPaths
        const char* lowerPaths = nullptr;
        const std::int64_t* folderTime = nullptr;  // folderCount
        const std::uint32_t* textStart = nullptr;  // textCount + 1, into texts
        const char* texts = nullptr;
    };

private:
    friend class EntryListBuilder;
    friend struct SnapshotAccess;
    struct Storage;

    EntryList(const Layout& layout, std::unique_ptr<Storage> storage);
    // A list whose arrays lie in memory that owner keeps alive (a mapped
    // file), with the orders offered where they are not null: each is
    // checked to hold every entry once when first asked for, and used if it
    // does (else that order is made in memory like any other). The caller
    // has checked that the other arrays' offsets and ids lie within them.
    [[nodiscard]] static Entries inPlace(const Layout& layout, std::shared_ptr<const void> owner,
                                         const std::array<const Index*, kSnapshotOrderCount>& offered, ScanInfo info);
    [[nodiscard]] std::string_view shortText(std::uint32_t t) const {
        return {v_.texts + v_.textStart[t], static_cast<std::size_t>(v_.textStart[t + 1] - v_.textStart[t])};
    }
    void makeOrder(Order kind) const;

    Layout v_;
    std::unique_ptr<Storage> storage_;
    mutable std::atomic<const Index*> orders_[kOrderCount];
    mutable std::once_flag orderMade_[kOrderCount];
    // Orders of a mapped file, not yet checked (see inPlace).
    std::array<const Index*, kSnapshotOrderCount> offered_{};
    ScanInfo info_;
};

// Whether a and b hold the same entries (name, folder, size and date texts)
// in the same order.
[[nodiscard]] bool sameEntries(const EntryList& a, const EntryList& b);

// Builds an EntryList in one pass; not thread-safe (one builder per scan or load).
class EntryListBuilder final {
public:
    EntryListBuilder();
    ~EntryListBuilder();
    EntryListBuilder(const EntryListBuilder&) = delete;
    EntryListBuilder& operator=(const EntryListBuilder&) = delete;

    // One entry with its own path text.
    void add(std::string_view filename, std::string_view path, std::string_view size, std::string_view datetime);
    void add(const FileSpec& spec) { add(spec.filename, spec.path, spec.size, spec.datetime); }

    // The scanner's fast path: a folder path registered once (the same path
    // gives the same id), then any number of entries in it. A folder's own
    // entry is addEntry(folder, "", " ", " ").
    [[nodiscard]] EntryList::FolderId addFolder(std::string_view path);
    void addEntry(EntryList::FolderId folder, std::string_view filename, std::string_view size,
                  std::string_view datetime);
    // The folder's modification time (nanoseconds since 1970), when the scan knows it.
    void setFolderTime(EntryList::FolderId folder, std::int64_t nanoseconds);

    [[nodiscard]] std::size_t size() const;

    // What the list will tell of its origin (EntryList::info).
    void setInfo(ScanInfo info);

    // Makes the folder-and-name order and hands the list over (the other
    // orders come when first asked for); the builder is empty afterwards.
    [[nodiscard]] Entries finish();

private:
    friend class EntryList;
    struct State;

    // For EntryList::splice: base's size and date texts become this list's
    // first texts; then addKept copies an entry of base as it is.
    void seedTexts(const EntryList& base);
    void addKept(EntryList::FolderId folder, const EntryList& base, EntryList::Index i);
    // Folder f of base with its time, its lower-cased path copied as base
    // keeps it.
    [[nodiscard]] EntryList::FolderId addKeptFolder(const EntryList& base, EntryList::FolderId f);
    // addFolder with the lower-cased path given (null: made here).
    [[nodiscard]] EntryList::FolderId addFolder(std::string_view path, const std::string_view* lowerPath);
    // finish() without making the folder-and-name order.
    [[nodiscard]] std::shared_ptr<EntryList> build();
    std::unique_ptr<State> state_;
};

}  // namespace trovix
