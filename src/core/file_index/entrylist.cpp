#include "file_index/entrylist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "util/bytes.h"
#include "util/text.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace trovix {
namespace {

using Index = EntryList::Index;
using FolderId = EntryList::FolderId;

// Memory of large lists comes in blocks of whole 2 MiB pages with
// transparent huge pages asked for: a list of a million entries then takes
// tens of page faults instead of tens of thousands, which is most of the cost
// of building it where page faults are slow (virtual machines). Small lists
// keep ordinary pages, so that they stay small.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Block = std::unique_ptr<T, FreeBlock>;

void* allocateBlock(std::size_t bytes, bool huge) {
    void* p = nullptr;
    if (huge) {
        bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
#ifdef __linux__
        p = std::aligned_alloc(kHugePage, bytes);
        if (p != nullptr) ::madvise(p, bytes, MADV_HUGEPAGE);
#else
        // No transparent huge pages to ask for (and no aligned_alloc in the
        // Windows C runtime, whose aligned blocks need a free of their own).
        p = std::malloc(bytes);
#endif
    } else {
        p = std::malloc(bytes == 0 ? 1 : bytes);
    }
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Bytes appended into blocks of 4 MiB that never move, so views into them
// stay valid as long as the arena. A position counts bytes over all blocks:
// block = position >> 22. A text never straddles two blocks, except one
// larger than a block, which gets one allocation spanning as many block
// numbers as it needs.
class TextArena {
public:
    static constexpr unsigned kBlockBits = 22;
    static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;

    char* allocate(std::size_t n, std::uint64_t& position) {
        // Even an empty text takes a place inside a block, so that its
        // position names that block.
        if (blocks_.empty() || kBlockSize - used_ < std::max<std::size_t>(n, 1)) {
            const std::size_t spans = n <= kBlockSize ? 1 : (n + kBlockSize - 1) / kBlockSize;
            // The first blocks are ordinary pages (see kHugePage).
            owned_.emplace_back(
                static_cast<char*>(allocateBlock(spans * kBlockSize, spans == 1 && owned_.size() >= 2)));
            blocks_.push_back(owned_.back().get());
            // The further block numbers of a large text are never looked up:
            // every position inside it is reached from its start.
            for (std::size_t k = 1; k < spans; ++k) blocks_.push_back(nullptr);
            used_ = spans == 1 ? 0 : kBlockSize;
            if (spans > 1) {
                position = static_cast<std::uint64_t>(blocks_.size() - spans) << kBlockBits;
                return owned_.back().get();
            }
        }
        position = (static_cast<std::uint64_t>(blocks_.size() - 1) << kBlockBits) | used_;
        char* p = blocks_.back() + used_;
        used_ += n;
        return p;
    }

    [[nodiscard]] const char* at(std::uint64_t position) const {
        return blocks_[position >> kBlockBits] + (position & (kBlockSize - 1));
    }

private:
    std::vector<Block<char>> owned_;
    std::vector<char*> blocks_;
    std::size_t used_ = 0;
};

std::size_t varintSize(std::uint64_t v) {
    std::size_t n = 1;
    for (; v >= 0x80; v >>= 7) ++n;
    return n;
}

char* putVarint(char* p, std::uint64_t v) {
    for (; v >= 0x80; v >>= 7) *p++ = static_cast<char>(v | 0x80);
    *p++ = static_cast<char>(v);
    return p;
}

const char* getVarint(const char* p, std::uint64_t& v) {
    auto byte = static_cast<unsigned char>(*p++);
    v = byte & 0x7F;
    for (int shift = 7; byte >= 0x80; shift += 7) {
        byte = static_cast<unsigned char>(*p++);
        v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    }
    return p;
}

// A quick hash for the lookup tables (folder paths, size and date texts).
std::uint32_t hashText(std::string_view s) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = s.size() * kMul;
    const char* p = s.data();
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) h = (h ^ load8(p)) * kMul, h ^= h >> 29;
    if (n > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * kMul;
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    return static_cast<std::uint32_t>(h >> 32);
}

// An open-addressing table from a text to an id; the texts themselves live
// in the list, keyOf(id) gives them back.
class IdTable {
public:
    template <class KeyOf, class Add>
    std::uint32_t intern(std::string_view text, KeyOf keyOf, Add add) {
        if (slots_.empty()) slots_.assign(64, Slot{});
        const std::uint32_t h = hashText(text);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.id == kEmpty) {
                const std::uint32_t id = add();
                slot = Slot{id, h};
                if (++count_ * 2 > slots_.size()) grow();
                return id;
            }
            if (slot.hash == h && keyOf(slot.id) == text) return slot.id;
        }
    }

private:
    static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
    struct Slot {
        std::uint32_t id = kEmpty;
        std::uint32_t hash = 0;
    };

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.id == kEmpty) continue;
            std::size_t i = s.hash & mask;
            while (slots_[i].id != kEmpty) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// Unsigned byte-wise three-way comparison of the concatenations of up to
// three pieces each, without making the concatenated texts.
struct Pieces {
    std::string_view part[3];
};

int compareConcat(Pieces a, Pieces b) {
    int i = 0;
    int j = 0;
    for (;;) {
        while (i < 3 && a.part[i].empty()) ++i;
        while (j < 3 && b.part[j].empty()) ++j;
        if (i == 3 || j == 3) return (j == 3) - (i == 3);
        const std::size_t m = std::min(a.part[i].size(), b.part[j].size());
        if (const int r = std::memcmp(a.part[i].data(), b.part[j].data(), m)) return r;
        a.part[i].remove_prefix(m);
        b.part[j].remove_prefix(m);
    }
}

std::uint64_t bigEndianPrefix(std::string_view s) {
    unsigned char b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(b, s.data(), std::min<std::size_t>(8, s.size()));
    std::uint64_t v = 0;
    for (unsigned char c : b) v = v << 8 | c;
    return v;
}

int compareBytes(std::string_view a, std::string_view b) {
    const std::size_t m = std::min(a.size(), b.size());
    if (m > 0)
        if (const int r = std::memcmp(a.data(), b.data(), m)) return r;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

constexpr unsigned kChunkBits = 17;  // a chunk is 2 MiB: 128Ki entries of 16 bytes
constexpr Index kChunkSize = Index{1} << kChunkBits;
constexpr std::uint32_t kSameAsPath = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// The entries live in chunks of 128Ki, one array per field: where the entry's
// names are in the arena (as an offset from the chunk's first entry, since
// they are stored in entry order), its folder, and the ids of its size and
// date texts.
// The arena holds, per entry, a varint (name length << 1 | has a different
// lower-cased form), the name, and when flagged a varint length and the
// lower-cased name; per folder its path and, when different, its lower-cased
// path. 16 bytes per entry, 8 for the two orders, plus the names.
struct EntryList::Data {
    struct Chunk {
        std::uint32_t text[kChunkSize];
        FolderId folder[kChunkSize];
        std::uint32_t size[kChunkSize];
        std::uint32_t date[kChunkSize];
    };
    struct Folder {
        std::uint64_t text;
        std::uint32_t length;
        std::uint32_t lowerLength;  // kSameAsPath: the path has no upper case
    };

    static_assert(sizeof(Chunk) == kHugePage);

    TextArena arena;
    std::vector<Block<Chunk>> chunks;
    std::vector<std::uint64_t> chunkBase;  // arena position of each chunk's first entry
    Index count = 0;
    std::vector<Folder> folders;
    std::vector<std::string_view> shortTexts;  // each distinct size and date text once
    Block<Index[]> byName;
    Block<Index[]> byDate;

    [[nodiscard]] const Chunk& chunk(Index i) const { return *chunks[i >> kChunkBits]; }
    [[nodiscard]] static Index slot(Index i) { return i & (kChunkSize - 1); }

    [[nodiscard]] const char* text(Index i) const {
        return arena.at(chunkBase[i >> kChunkBits] + chunk(i).text[slot(i)]);
    }

    [[nodiscard]] std::string_view name(Index i) const {
        std::uint64_t head;
        const char* p = getVarint(text(i), head);
        return {p, static_cast<std::size_t>(head >> 1)};
    }

    [[nodiscard]] std::string_view lowerName(Index i) const {
        std::uint64_t head;
        const char* p = getVarint(text(i), head);
        const auto length = static_cast<std::size_t>(head >> 1);
        if ((head & 1) == 0) return {p, length};
        std::uint64_t lowerLength;
        p = getVarint(p + length, lowerLength);
        return {p, static_cast<std::size_t>(lowerLength)};
    }

    [[nodiscard]] std::string_view path(FolderId f) const { return {arena.at(folders[f].text), folders[f].length}; }

    [[nodiscard]] std::string_view lowerPath(FolderId f) const {
        const Folder& folder = folders[f];
        const char* p = arena.at(folder.text);
        if (folder.lowerLength == kSameAsPath) return {p, folder.length};
        return {p + folder.length, folder.lowerLength};
    }
};

EntryList::EntryList() : d_(std::make_unique<Data>()) {}
EntryList::~EntryList() = default;

std::size_t EntryList::size() const { return d_->count; }

EntryRef EntryList::operator[](Index i) const {
    const auto& c = d_->chunk(i);
    const Index s = Data::slot(i);
    return EntryRef{d_->name(i), d_->path(c.folder[s]), d_->shortTexts[c.size[s]], d_->shortTexts[c.date[s]]};
}

EntryList::FolderId EntryList::folderOf(Index i) const { return d_->chunk(i).folder[Data::slot(i)]; }
std::size_t EntryList::folderCount() const { return d_->folders.size(); }
std::string_view EntryList::folderPath(FolderId f) const { return d_->path(f); }
std::string_view EntryList::lowerFolderPath(FolderId f) const { return d_->lowerPath(f); }
std::string_view EntryList::lowerFilename(Index i) const { return d_->lowerName(i); }
std::span<const EntryList::Index> EntryList::nameOrder() const { return {d_->byName.get(), d_->count}; }
std::span<const EntryList::Index> EntryList::dateOrder() const { return {d_->byDate.get(), d_->count}; }

struct EntryListBuilder::State {
    IdTable folderIds;
    IdTable textIds;
    // The size and date texts in the forms that scans make skip the hash
    // table: each has a slot here holding its id + 1 (0: not seen yet). The
    // table is zeroed by the system and only the slots in use are touched.
    Block<std::uint32_t[]> direct;
    FolderId lastFolder = std::numeric_limits<FolderId>::max();
    std::string lower;  // scratch for lower-casing
    // The folders whose path is not valid UTF-8: the orders compare their
    // paths as shown, with U+FFFD.
    std::vector<FolderId> oddPaths;

    // Lower-cases text into `lower`; false when the lower-cased form is text
    // itself (then `lower` is left alone). Pure lower-case ASCII, the usual
    // case, costs one scan. With valid given, also tells whether text is
    // valid UTF-8 (ASCII always is; the rest is looked at only then).
    bool lowerDiffers(std::string_view text, bool* valid = nullptr) {
        if (valid != nullptr) *valid = true;
        std::size_t i = 0;
        for (; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80 || (c >= 'A' && c <= 'Z')) break;
        }
        if (i == text.size()) return false;
        lower.resize(text.size());
        std::memcpy(lower.data(), text.data(), i);
        // ASCII, upper case included: the usual rest of a name.
        for (; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80) break;
            lower[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
        if (i == text.size()) return true;  // an upper-case letter was met
        lower.resize(i);
        appendLowerUtf8(lower, text.substr(i));
        if (valid != nullptr) *valid = isValidUtf8(text.substr(i));
        return lower != text;
    }
};

namespace {

constexpr std::size_t kUnitSlots = 100000;         // "N", "NK", "N Mb", "N Gb" for N < 100000
constexpr std::size_t kDateSlots = 256 * 13 * 32;  // "yyyy-mm-dd" for the years 1900-2155
constexpr std::size_t kSpaceSlot = 4 * kUnitSlots + kDateSlots;
constexpr std::size_t kDirectSlots = kSpaceSlot + 1;
constexpr std::size_t kNoSlot = kDirectSlots;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The direct slot of a size or date text, or kNoSlot.
std::size_t directSlot(std::string_view t) {
    if (t.size() == 1 && t[0] == ' ') return kSpaceSlot;
    if (t.size() == 10 && t[4] == '-' && t[7] == '-') {
        int v[8];
        int k = 0;
        for (std::size_t i = 0; i < 10; ++i) {
            if (i == 4 || i == 7) continue;
            if (!isDigit(t[i])) return kNoSlot;
            v[k++] = t[i] - '0';
        }
        const int year = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
        const int month = v[4] * 10 + v[5];
        const int day = v[6] * 10 + v[7];
        if (year < 1900 || year > 2155 || month > 12 || day > 31) return kNoSlot;
        return 4 * kUnitSlots + static_cast<std::size_t>(((year - 1900) * 13 + month) * 32 + day);
    }
    std::size_t digits = 0;
    std::size_t n = 0;
    while (digits < t.size() && digits < 6 && isDigit(t[digits]))
        n = n * 10 + static_cast<std::size_t>(t[digits++] - '0');
    if (digits == 0 || digits > 5 || (t[0] == '0' && digits > 1)) return kNoSlot;
    const std::string_view unit = t.substr(digits);
    if (unit.empty()) return n;
    if (unit == "K") return kUnitSlots + n;
    if (unit == " Mb") return 2 * kUnitSlots + n;
    if (unit == " Gb") return 3 * kUnitSlots + n;
    return kNoSlot;
}

}  // namespace

EntryListBuilder::EntryListBuilder() : list_(new EntryList()), state_(std::make_unique<State>()) {}
EntryListBuilder::~EntryListBuilder() = default;

EntryList::FolderId EntryListBuilder::addFolder(std::string_view path) {
    auto& d = *list_->d_;
    State& st = *state_;
    if (st.lastFolder < d.folders.size() && d.path(st.lastFolder) == path) return st.lastFolder;
    if (path.size() >= kSameAsPath) throw std::length_error("folder path too long");
    st.lastFolder = st.folderIds.intern(
        path, [&d](std::uint32_t id) { return d.path(id); },
        [&] {
            bool valid = true;
            const bool differs = st.lowerDiffers(path, &valid);
            const std::size_t bytes = path.size() + (differs ? st.lower.size() : 0);
            EntryList::Data::Folder folder{0, static_cast<std::uint32_t>(path.size()), kSameAsPath};
            char* p = d.arena.allocate(bytes, folder.text);
            if (!path.empty()) std::memcpy(p, path.data(), path.size());
            if (differs) {
                if (!st.lower.empty()) std::memcpy(p + path.size(), st.lower.data(), st.lower.size());
                folder.lowerLength = static_cast<std::uint32_t>(st.lower.size());
            }
            if (d.folders.size() >= std::numeric_limits<FolderId>::max()) throw std::length_error("too many folders");
            if (!valid) st.oddPaths.push_back(static_cast<FolderId>(d.folders.size()));
            d.folders.push_back(folder);
            return static_cast<FolderId>(d.folders.size() - 1);
        });
    return st.lastFolder;
}

void EntryListBuilder::addEntry(EntryList::FolderId folder, std::string_view filename, std::string_view size,
                                std::string_view datetime) {
    auto& d = *list_->d_;
    State& st = *state_;
    if (d.count == std::numeric_limits<Index>::max()) throw std::length_error("too many entries");
    auto textId = [&](std::string_view text) {
        const std::size_t slot = directSlot(text);
        if (slot != kNoSlot) {
            if (!st.direct) {
                st.direct.reset(static_cast<std::uint32_t*>(std::calloc(kDirectSlots, sizeof(std::uint32_t))));
                if (!st.direct) throw std::bad_alloc();
            }
            if (st.direct[slot] != 0) return st.direct[slot] - 1;
        }
        const std::uint32_t id = st.textIds.intern(
            text, [&d](std::uint32_t id) { return d.shortTexts[id]; },
            [&] {
                std::uint64_t position;
                char* p = d.arena.allocate(text.size(), position);
                if (!text.empty()) std::memcpy(p, text.data(), text.size());
                d.shortTexts.emplace_back(p, text.size());
                return static_cast<std::uint32_t>(d.shortTexts.size() - 1);
            });
        if (slot != kNoSlot) st.direct[slot] = id + 1;
        return id;
    };
    const std::uint32_t sizeId = textId(size);
    const std::uint32_t dateId = textId(datetime);

    const bool differs = st.lowerDiffers(filename);
    const std::uint64_t head = (static_cast<std::uint64_t>(filename.size()) << 1) | (differs ? 1 : 0);
    std::size_t bytes = varintSize(head) + filename.size();
    if (differs) bytes += varintSize(st.lower.size()) + st.lower.size();
    std::uint64_t position;
    char* p = putVarint(d.arena.allocate(bytes, position), head);
    if (!filename.empty()) std::memcpy(p, filename.data(), filename.size());
    if (differs) {
        p = putVarint(p + filename.size(), st.lower.size());
        std::memcpy(p, st.lower.data(), st.lower.size());
    }

    if ((d.count >> kChunkBits) == d.chunks.size()) {
        d.chunks.emplace_back(
            static_cast<EntryList::Data::Chunk*>(allocateBlock(sizeof(EntryList::Data::Chunk), !d.chunks.empty())));
        d.chunkBase.push_back(position);
    }
    auto& c = *d.chunks.back();
    const Index s = EntryList::Data::slot(d.count);
    if (position - d.chunkBase.back() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("file names too long");  // 4 GiB of names in 128Ki entries
    c.text[s] = static_cast<std::uint32_t>(position - d.chunkBase.back());
    c.folder[s] = folder;
    c.size[s] = sizeId;
    c.date[s] = dateId;
    ++d.count;
}

void EntryListBuilder::add(std::string_view filename, std::string_view path, std::string_view size,
                           std::string_view datetime) {
    addEntry(addFolder(path), filename, size, datetime);
}

std::size_t EntryListBuilder::size() const { return list_->d_->count; }

void EntryListBuilder::setInfo(ScanInfo info) { list_->info_ = std::move(info); }

// Folder-and-name order is the order of the texts shown(path) + "." +
// lowerName, where shown(path) has U+FFFD for each byte that is not UTF-8;
// equal texts go by path + "." + name in their real bytes, then by index.
// With k(f) = shown(path(f)) + ".", sorting the folders by k once gives most
// of it: when neither of two folder keys is a prefix of the other, the keys
// differ within the shorter one and decide between all entries of the two
// folders, so entries sort by (rank of k, lowerName). Keys that are prefixes
// of others ("a/b." of "a/b.old/x.") or equal to others (paths that differ
// only in bytes shown as U+FFFD) form, in sorted order, a contiguous family
// after the shortest key; only inside such a family do the entries of several
// folders interleave, and there they are sorted by the full texts, compared
// piece by piece.
Entries EntryListBuilder::finish() {
    auto& d = *list_->d_;
    const Index n = d.count;
    const auto folderCount = static_cast<FolderId>(d.folders.size());

    std::vector<std::string_view> shown(folderCount);
    for (FolderId f = 0; f < folderCount; ++f) shown[f] = d.path(f);
    std::vector<std::string> shownOdd;
    shownOdd.reserve(state_->oddPaths.size());  // no reallocation: shown keeps views into it
    for (const FolderId f : state_->oddPaths) shown[f] = shownOdd.emplace_back(toValidUtf8(d.path(f)));

    // Folder keys sorted once; keys shown alike go by their real bytes.
    struct FolderKey {
        std::string_view path;  // as shown
        FolderId id;
    };
    std::vector<FolderKey> byKey(folderCount);
    for (FolderId f = 0; f < folderCount; ++f) byKey[f] = {shown[f], f};
    std::sort(byKey.begin(), byKey.end(), [&d](const FolderKey& a, const FolderKey& b) {
        // path + "." against path + ".", without making either.
        const std::size_t m = std::min(a.path.size(), b.path.size());
        if (m > 0)
            if (const int r = std::memcmp(a.path.data(), b.path.data(), m)) return r < 0;
        if (a.path.size() == b.path.size()) return compareBytes(d.path(a.id), d.path(b.id)) < 0;
        if (a.path.size() < b.path.size()) return static_cast<unsigned char>(b.path[m]) >= '.';
        return static_cast<unsigned char>(a.path[m]) < '.';
    });
    std::vector<Index> rankOf(folderCount);
    for (FolderId r = 0; r < folderCount; ++r) rankOf[byKey[r].id] = r;

    // bucketStart[r]: where folder rank r's entries begin in the name order.
    std::vector<Index> bucketStart(static_cast<std::size_t>(folderCount) + 1, 0);
    for (Index i = 0; i < n; ++i) ++bucketStart[rankOf[d.chunk(i).folder[EntryList::Data::slot(i)]] + 1];
    for (FolderId r = 0; r < folderCount; ++r) bucketStart[r + 1] += bucketStart[r];
    const bool hugeOrders = std::size_t{n} * sizeof(Index) >= kHugePage;
    d.byName.reset(static_cast<Index*>(allocateBlock(std::size_t{n} * sizeof(Index), hugeOrders)));
    {
        std::vector<Index> next(bucketStart.begin(), bucketStart.end() - 1);
        for (Index i = 0; i < n; ++i) d.byName[next[rankOf[d.chunk(i).folder[EntryList::Data::slot(i)]]]++] = i;
    }

    // The first eight bytes, zero-padded, as a number: ordering these numbers
    // agrees with ordering the texts wherever the numbers differ.
    struct NameKey {
        std::uint64_t prefix;
        std::string_view name;
        Index index;
    };
    std::vector<NameKey> run;
    for (FolderId top = 0; top < folderCount;) {
        const std::string_view topPath = byKey[top].path;
        FolderId end = top + 1;
        while (end < folderCount) {
            const std::string_view p = byKey[end].path;
            if (p != topPath && !(p.size() > topPath.size() && p[topPath.size()] == '.' && p.starts_with(topPath)))
                break;
            ++end;
        }
        Index* first = d.byName.get() + bucketStart[top];
        Index* last = d.byName.get() + bucketStart[end];
        if (last - first > 1) {
            if (end == top + 1) {
                run.clear();
                for (Index* it = first; it != last; ++it) {
                    const std::string_view name = d.lowerName(*it);
                    run.push_back({bigEndianPrefix(name), name, *it});
                }
                std::sort(run.begin(), run.end(), [&d](const NameKey& a, const NameKey& b) {
                    if (a.prefix != b.prefix) return a.prefix < b.prefix;
                    int r = compareBytes(a.name, b.name);
                    if (r == 0) r = compareBytes(d.name(a.index), d.name(b.index));
                    return r != 0 ? r < 0 : a.index < b.index;
                });
                for (std::size_t k = 0; k < run.size(); ++k) first[k] = run[k].index;
            } else {
                std::sort(first, last, [&d, &shown](Index a, Index b) {
                    const FolderId fa = d.chunk(a).folder[EntryList::Data::slot(a)];
                    const FolderId fb = d.chunk(b).folder[EntryList::Data::slot(b)];
                    int r = compareConcat({shown[fa], ".", d.lowerName(a)}, {shown[fb], ".", d.lowerName(b)});
                    if (r == 0) r = compareConcat({d.path(fa), ".", d.name(a)}, {d.path(fb), ".", d.name(b)});
                    return r != 0 ? r < 0 : a < b;
                });
            }
        }
        top = end;
    }

    // Newest first: a stable counting sort of the name order by the rank of
    // the date text, highest text first. Only texts used as dates are ranked.
    const auto textCount = static_cast<std::uint32_t>(d.shortTexts.size());
    std::vector<Index> dateCount(textCount, 0);
    for (Index i = 0; i < n; ++i) ++dateCount[d.chunk(i).date[EntryList::Data::slot(i)]];
    std::vector<std::uint32_t> textsDown;
    for (std::uint32_t t = 0; t < textCount; ++t)
        if (dateCount[t] > 0) textsDown.push_back(t);
    std::sort(textsDown.begin(), textsDown.end(),
              [&d](std::uint32_t a, std::uint32_t b) { return d.shortTexts[a] > d.shortTexts[b]; });
    // dateStart[t]: where the entries with date text t begin in the date order.
    std::vector<Index> dateStart(textCount, 0);
    Index at = 0;
    for (const std::uint32_t t : textsDown) {
        dateStart[t] = at;
        at += dateCount[t];
    }
    d.byDate.reset(static_cast<Index*>(allocateBlock(std::size_t{n} * sizeof(Index), hugeOrders)));
    for (Index k = 0; k < n; ++k) {
        const Index i = d.byName[k];
        d.byDate[dateStart[d.chunk(i).date[EntryList::Data::slot(i)]]++] = i;
    }

    Entries out(std::move(list_));
    list_.reset(new EntryList());
    state_ = std::make_unique<State>();
    return out;
}

}  // namespace trovix
