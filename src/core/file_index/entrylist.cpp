#include "file_index/entrylist.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "settings/tabdefinition.h"
#include "util/bytes.h"
#include "util/parallel.h"
#include "util/text.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace trovix {
namespace {

using Index = EntryList::Index;
using FolderId = EntryList::FolderId;

// Large arrays take whole 2 MiB pages with transparent huge pages asked for:
// a list of a million entries then takes tens of page faults instead of tens
// of thousands, which is most of the cost of building it where page faults
// are slow (virtual machines).
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A byte array that grows at its end without copying what it holds where the
// system allows: on Linux a large one is a mapping that mremap enlarges in
// place or moves by its page tables; elsewhere, and while small, realloc.
class GrowBuffer {
public:
    GrowBuffer() = default;
    GrowBuffer(GrowBuffer&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)),
          size_(std::exchange(o.size_, 0)),
          capacity_(std::exchange(o.capacity_, 0)),
          mapped_(std::exchange(o.mapped_, false)) {}
    GrowBuffer& operator=(GrowBuffer&& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
        std::swap(mapped_, o.mapped_);
        return *this;
    }
    ~GrowBuffer() { release(); }

    [[nodiscard]] char* data() const { return data_; }
    [[nodiscard]] std::size_t size() const { return size_; }

    // Room for n more bytes at the end; the bytes count as held at once.
    char* grow(std::size_t n) {
        if (capacity_ - size_ < n) reserve(size_ + n);
        char* p = data_ + size_;
        size_ += n;
        return p;
    }
    void append(const void* p, std::size_t n) {
        if (n > 0) std::memcpy(grow(n), p, n);
    }
    template <class T>
    void push(T value) {
        std::memcpy(grow(sizeof value), &value, sizeof value);
    }

    // Room for need bytes in all, so that growing up to them moves nothing.
    void reserve(std::size_t need) {
        if (need <= capacity_) return;
        std::size_t capacity = std::max<std::size_t>({need, 2 * capacity_, 256});
#ifdef __linux__
        if (capacity >= kMapFrom) {
            capacity = (capacity + kHugePage - 1) / kHugePage * kHugePage;
            void* p = MAP_FAILED;
            if (mapped_) {
                p = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
            } else {
                p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (p != MAP_FAILED && size_ > 0) std::memcpy(p, data_, size_);
                if (p != MAP_FAILED) std::free(data_);
            }
            if (p == MAP_FAILED) throw std::bad_alloc();
            ::madvise(p, capacity, MADV_HUGEPAGE);
            data_ = static_cast<char*>(p);
            capacity_ = capacity;
            mapped_ = true;
            return;
        }
#endif
        void* p = std::realloc(data_, capacity);
        if (p == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(p);
        capacity_ = capacity;
    }

private:
    static constexpr std::size_t kMapFrom = std::size_t{1} << 20;

    void release() {
#ifdef __linux__
        if (mapped_) {
            ::munmap(data_, capacity_);
            return;
        }
#endif
        std::free(data_);
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

template <class T>
const T* as(const GrowBuffer& b) {
    return reinterpret_cast<const T*>(b.data());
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
    // An empty view may have no data at all: memcpy wants a pointer even for 0 bytes.
    if (!s.empty()) std::memcpy(b, s.data(), std::min<std::size_t>(8, s.size()));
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

struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
};
using OrderBlock = std::unique_ptr<Index[], FreeBlock>;

OrderBlock allocateOrder(std::size_t n) {
    std::size_t bytes = std::max<std::size_t>(n, 1) * sizeof(Index);
    void* p = nullptr;
#ifdef __linux__
    if (bytes >= kHugePage) {
        bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        p = std::aligned_alloc(kHugePage, bytes);
        if (p != nullptr) ::madvise(p, bytes, MADV_HUGEPAGE);
    } else {
        p = std::malloc(bytes);
    }
#else
    p = std::malloc(bytes);
#endif
    if (p == nullptr) throw std::bad_alloc();
    return OrderBlock(static_cast<Index*>(p));
}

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
void makeNameOrder(const EntryList& list, Index* out) {
    const auto n = static_cast<Index>(list.size());
    const auto folderCount = static_cast<FolderId>(list.folderCount());

    // Each folder's path as shown: U+FFFD for each byte that is not UTF-8
    // (rare; only paths with such bytes are copied).
    std::vector<std::string_view> shown(folderCount);
    std::vector<std::string> shownOdd;
    std::vector<FolderId> odd;
    for (FolderId f = 0; f < folderCount; ++f) {
        shown[f] = list.folderPath(f);
        if (!isValidUtf8(shown[f])) odd.push_back(f);
    }
    shownOdd.reserve(odd.size());  // no reallocation: shown keeps views into it
    for (const FolderId f : odd) shown[f] = shownOdd.emplace_back(toValidUtf8(list.folderPath(f)));

    // Folder keys sorted once; keys shown alike go by their real bytes.
    struct FolderKey {
        std::string_view path;  // as shown
        FolderId id;
    };
    std::vector<FolderKey> byKey(folderCount);
    for (FolderId f = 0; f < folderCount; ++f) byKey[f] = {shown[f], f};
    std::sort(byKey.begin(), byKey.end(), [&list](const FolderKey& a, const FolderKey& b) {
        // path + "." against path + ".", without making either.
        const std::size_t m = std::min(a.path.size(), b.path.size());
        if (m > 0)
            if (const int r = std::memcmp(a.path.data(), b.path.data(), m)) return r < 0;
        if (a.path.size() == b.path.size()) return compareBytes(list.folderPath(a.id), list.folderPath(b.id)) < 0;
        if (a.path.size() < b.path.size()) return static_cast<unsigned char>(b.path[m]) >= '.';
        return static_cast<unsigned char>(a.path[m]) < '.';
    });
    std::vector<Index> rankOf(folderCount);
    for (FolderId r = 0; r < folderCount; ++r) rankOf[byKey[r].id] = r;

    // bucketStart[r]: where folder rank r's entries begin in the name order.
    std::vector<Index> bucketStart(static_cast<std::size_t>(folderCount) + 1, 0);
    for (Index i = 0; i < n; ++i) ++bucketStart[rankOf[list.folderOf(i)] + 1];
    for (FolderId r = 0; r < folderCount; ++r) bucketStart[r + 1] += bucketStart[r];
    {
        std::vector<Index> next(bucketStart.begin(), bucketStart.end() - 1);
        for (Index i = 0; i < n; ++i) out[next[rankOf[list.folderOf(i)]]++] = i;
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
        Index* first = out + bucketStart[top];
        Index* last = out + bucketStart[end];
        if (last - first > 1) {
            if (end == top + 1) {
                run.clear();
                for (Index* it = first; it != last; ++it) {
                    const std::string_view name = list.lowerFilename(*it);
                    run.push_back({bigEndianPrefix(name), name, *it});
                }
                std::sort(run.begin(), run.end(), [&list](const NameKey& a, const NameKey& b) {
                    if (a.prefix != b.prefix) return a.prefix < b.prefix;
                    int r = compareBytes(a.name, b.name);
                    if (r == 0) r = compareBytes(list.filename(a.index), list.filename(b.index));
                    return r != 0 ? r < 0 : a.index < b.index;
                });
                for (std::size_t k = 0; k < run.size(); ++k) first[k] = run[k].index;
            } else {
                std::sort(first, last, [&list, &shown](Index a, Index b) {
                    const FolderId fa = list.folderOf(a), fb = list.folderOf(b);
                    int r = compareConcat({shown[fa], ".", list.lowerFilename(a)}, {shown[fb], ".", list.lowerFilename(b)});
                    if (r == 0)
                        r = compareConcat({list.folderPath(fa), ".", list.filename(a)},
                                          {list.folderPath(fb), ".", list.filename(b)});
                    return r != 0 ? r < 0 : a < b;
                });
            }
        }
        top = end;
    }
}

// A stable counting sort of the name order by a rank of each entry's size or
// date text (texts with equal keys share a rank): equal keys keep
// folder-and-name order.
void distributeByRank(std::span<const Index> byName, const std::uint32_t* textId, const std::vector<Index>& rankOf,
                      Index rankCount, Index* out) {
    std::vector<Index> start(static_cast<std::size_t>(rankCount) + 1, 0);
    for (const Index i : byName) ++start[rankOf[textId[i]] + 1];
    for (Index r = 0; r < rankCount; ++r) start[r + 1] += start[r];
    for (const Index i : byName) out[start[rankOf[textId[i]]]++] = i;
}

// Ranks the texts used in textId by less(a, b) between texts; texts that
// neither precedes share a rank. Answers the rank count.
template <typename Less>
Index rankTexts(const EntryList::Layout& v, const std::uint32_t* textId, std::vector<Index>& rankOf, Less less) {
    std::vector<char> used(v.textCount, 0);
    for (Index i = 0; i < v.count; ++i) used[textId[i]] = 1;
    std::vector<std::uint32_t> texts;
    for (std::uint32_t t = 0; t < v.textCount; ++t)
        if (used[t]) texts.push_back(t);
    std::sort(texts.begin(), texts.end(), less);
    rankOf.assign(v.textCount, 0);
    Index rank = 0;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (k > 0 && less(texts[k - 1], texts[k])) ++rank;
        rankOf[texts[k]] = rank;
    }
    return texts.empty() ? 0 : rank + 1;
}

std::string_view textOf(const EntryList::Layout& v, std::uint32_t t) {
    return {v.texts + v.textStart[t], static_cast<std::size_t>(v.textStart[t + 1] - v.textStart[t])};
}

// By date text, newest or oldest first. Date texts are "yyyy-MM-dd", so text
// order is date order.
void makeDateOrder(const EntryList::Layout& v, std::span<const Index> byName, bool newestFirst, Index* out) {
    std::vector<Index> rankOf;
    const Index ranks = rankTexts(v, v.dateId, rankOf, [&v, newestFirst](std::uint32_t a, std::uint32_t b) {
        return newestFirst ? textOf(v, a) > textOf(v, b) : textOf(v, a) < textOf(v, b);
    });
    distributeByRank(byName, v.dateId, rankOf, ranks, out);
}

// By the bytes behind the size text; a text that names no size (a folder's
// " ") counts as -1.
void makeSizeOrder(const EntryList::Layout& v, std::span<const Index> byName, bool smallestFirst, Index* out) {
    std::vector<std::int64_t> bytes(v.textCount);
    for (std::uint32_t t = 0; t < v.textCount; ++t) bytes[t] = FileSpec::bytesOfSizeText(textOf(v, t)).value_or(-1);
    std::vector<Index> rankOf;
    const Index ranks = rankTexts(v, v.sizeId, rankOf, [&bytes, smallestFirst](std::uint32_t a, std::uint32_t b) {
        return smallestFirst ? bytes[a] < bytes[b] : bytes[a] > bytes[b];
    });
    distributeByRank(byName, v.sizeId, rankOf, ranks, out);
}

// By lower-cased file name, ascending or descending; equal names keep their
// place in the name order. The names are compared sixteen bytes at a time as
// two numbers held in the sort keys themselves, so that a sort touches no
// name text: first by their first sixteen bytes, then, inside each run of keys
// that agree there and whose names go on, by the next sixteen, and so on. A
// name that ends within the bytes compared (zero-padded) precedes one that
// goes on, since it is a prefix of it; names that end there are equal when
// their lengths are. The first level deals the keys into buckets by their
// first two bytes and sorts the buckets on several threads.
void makeFileNameOrder(const EntryList& list, std::span<const Index> byName, bool ascending, Index* out) {
    struct Key {
        std::uint64_t high;
        std::uint64_t low;
        std::uint32_t length;
        Index rank;   // the entry's place in the name order
        Index index;  // the entry
        std::uint32_t unused;
    };
    const auto n = static_cast<Index>(byName.size());
    std::vector<Index> rankOf(n);
    for (Index r = 0; r < n; ++r) rankOf[byName[r]] = r;
    std::vector<Key> keys(n);
    auto fill = [&](Key& k, std::size_t offset) {
        const std::string_view name = list.lowerFilename(k.index);
        const std::string_view rest = offset < name.size() ? name.substr(offset) : std::string_view();
        k.high = bigEndianPrefix(rest);
        k.low = bigEndianPrefix(rest.size() > 8 ? rest.substr(8) : std::string_view());
    };
    // Keys of one level: at offset, a key is finished when its name ends
    // within the sixteen bytes from there.
    auto lessAt = [ascending](std::size_t offset) {
        return [ascending, end = offset + 16](const Key& a, const Key& b) {
            if (a.high != b.high) return ascending == (a.high < b.high);
            if (a.low != b.low) return ascending == (a.low < b.low);
            const bool aDone = a.length <= end, bDone = b.length <= end;
            if (aDone != bDone) return ascending == aDone;
            if (aDone && a.length != b.length) return ascending == (a.length < b.length);
            return a.rank < b.rank;
        };
    };
    // The first level: the keys dealt into buckets by their names' first two
    // bytes (in the order asked for), read front to back in storage order,
    // then each bucket sorted, groups of buckets on several threads.
    constexpr std::size_t kBuckets = 1 << 16;
    auto bucketOf = [&list, ascending](Index i) {
        const std::string_view name = list.lowerFilename(i);
        std::size_t top = name.empty() ? 0 : static_cast<std::size_t>(static_cast<unsigned char>(name[0])) << 8;
        if (name.size() > 1) top |= static_cast<unsigned char>(name[1]);
        return ascending ? top : kBuckets - 1 - top;
    };
    std::vector<Index> bucketStart(kBuckets + 1, 0);
    for (Index i = 0; i < n; ++i) ++bucketStart[bucketOf(i) + 1];
    for (std::size_t b = 0; b < kBuckets; ++b) bucketStart[b + 1] += bucketStart[b];
    {
        std::vector<Index> next(bucketStart.begin(), bucketStart.end() - 1);
        for (Index i = 0; i < n; ++i) {
            Key& key = keys[next[bucketOf(i)]++];
            key.index = i;
            key.rank = rankOf[i];
            key.length = static_cast<std::uint32_t>(list.lowerFilename(i).size());
            key.unused = 0;
            fill(key, 0);
        }
    }
    const std::size_t parts = std::max<std::size_t>(1, parallel::partCount(n));
    std::vector<std::size_t> groupStart = {0};
    for (std::size_t b = 0; b < kBuckets; ++b)
        if (bucketStart[b + 1] >= n * groupStart.size() / parts && bucketStart[b + 1] > bucketStart[groupStart.back()])
            groupStart.push_back(b + 1);
    if (groupStart.back() != kBuckets) groupStart.push_back(kBuckets);
    parallel::runParts(groupStart.size() - 1, [&](std::size_t g) {
        for (std::size_t b = groupStart[g]; b < groupStart[g + 1]; ++b)
            if (bucketStart[b + 1] - bucketStart[b] > 1)
                std::sort(keys.begin() + static_cast<std::ptrdiff_t>(bucketStart[b]),
                          keys.begin() + static_cast<std::ptrdiff_t>(bucketStart[b + 1]), lessAt(0));
    });

    // Runs of keys that agree so far and whose names go on: [begin, end) at offset.
    struct Run {
        std::size_t begin, end, offset;
    };
    std::vector<Run> todo;
    auto findRuns = [&](std::size_t begin, std::size_t end, std::size_t offset) {
        for (std::size_t i = begin; i < end;) {
            std::size_t j = i + 1;
            if (keys[i].length > offset + 16)
                while (j < end && keys[j].high == keys[i].high && keys[j].low == keys[i].low &&
                       keys[j].length > offset + 16)
                    ++j;
            if (j - i > 1) todo.push_back({i, j, offset + 16});
            i = j;
        }
    };
    findRuns(0, n, 0);
    while (!todo.empty()) {
        const Run run = todo.back();
        todo.pop_back();
        for (std::size_t i = run.begin; i < run.end; ++i) fill(keys[i], run.offset);
        std::sort(keys.begin() + static_cast<std::ptrdiff_t>(run.begin),
                  keys.begin() + static_cast<std::ptrdiff_t>(run.end), lessAt(run.offset));
        findRuns(run.begin, run.end, run.offset);
    }
    for (Index k = 0; k < n; ++k) out[k] = keys[k].index;
}

}  // namespace

// What holds a list's arrays: the builder's buffers, or whatever keeps a
// mapped file alive; and the orders made in memory.
struct EntryList::Storage {
    std::vector<GrowBuffer> buffers;
    std::shared_ptr<const void> owner;
    OrderBlock orders[kOrderCount];
};

EntryList::EntryList(const Layout& layout, std::unique_ptr<Storage> storage)
    : v_(layout), storage_(std::move(storage)) {
    for (auto& o : orders_) o.store(nullptr, std::memory_order_relaxed);
}
EntryList::~EntryList() = default;

Entries EntryList::inPlace(const Layout& layout, std::shared_ptr<const void> owner,
                           const std::array<const Index*, kSnapshotOrderCount>& orders, ScanInfo info) {
    auto storage = std::make_unique<Storage>();
    storage->owner = std::move(owner);
    std::shared_ptr<EntryList> list(new EntryList(layout, std::move(storage)));
    list->info_ = std::move(info);
    for (std::size_t k = 0; k < kSnapshotOrderCount; ++k)
        list->orders_[k].store(orders[k], std::memory_order_release);
    return list;
}

bool EntryList::isMapped() const { return storage_->owner != nullptr; }

std::string_view EntryList::filename(Index i) const {
    const std::size_t w = i / 64;
    const std::uint64_t bits = v_.ownBits[w];
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    if ((bits & bit) == 0) return lowerFilename(i);
    const std::uint32_t k = v_.ownRank[w] + static_cast<std::uint32_t>(std::popcount(bits & (bit - 1)));
    return {v_.ownNames + v_.ownStart[k], static_cast<std::size_t>(v_.ownStart[k + 1] - v_.ownStart[k])};
}

std::span<const EntryList::Index> EntryList::order(Order kind) const {
    const auto k = static_cast<std::size_t>(kind);
    const Index* p = orders_[k].load(std::memory_order_acquire);
    if (p == nullptr) {
        std::call_once(orderMade_[k], [this, kind] { makeOrder(kind); });
        p = orders_[k].load(std::memory_order_acquire);
    }
    return {p, v_.count};
}

void EntryList::makeOrder(Order kind) const {
    const auto k = static_cast<std::size_t>(kind);
    if (orders_[k].load(std::memory_order_acquire) != nullptr) return;
    OrderBlock block = allocateOrder(v_.count);
    switch (kind) {
        case Order::FolderAndName:
            makeNameOrder(*this, block.get());
            break;
        case Order::NewestFirst:
        case Order::OldestFirst:
            makeDateOrder(v_, nameOrder(), kind == Order::NewestFirst, block.get());
            break;
        case Order::FolderAndNameReversed:
            std::reverse_copy(nameOrder().begin(), nameOrder().end(), block.get());
            break;
        case Order::NameAscending:
        case Order::NameDescending:
            makeFileNameOrder(*this, nameOrder(), kind == Order::NameAscending, block.get());
            break;
        case Order::SmallestFirst:
        case Order::LargestFirst:
            makeSizeOrder(v_, nameOrder(), kind == Order::SmallestFirst, block.get());
            break;
    }
    orders_[k].store(block.get(), std::memory_order_release);
    storage_->orders[k] = std::move(block);
}

namespace {

// Folder-and-name order between two entries, by the rule makeNameOrder
// follows: shown(path) + "." + lowerName, then path + "." + name in their
// real bytes, then the index.
bool folderAndNameLess(const EntryList& l, Index a, Index b) {
    if (a == b) return false;
    const FolderId fa = l.folderOf(a), fb = l.folderOf(b);
    std::string oddA, oddB;
    std::string_view shownA = l.folderPath(fa), shownB = l.folderPath(fb);
    if (!isValidUtf8(shownA)) shownA = oddA = toValidUtf8(shownA);
    if (!isValidUtf8(shownB)) shownB = oddB = toValidUtf8(shownB);
    int r = compareConcat({shownA, ".", l.lowerFilename(a)}, {shownB, ".", l.lowerFilename(b)});
    if (r == 0) r = compareConcat({l.folderPath(fa), ".", l.filename(a)}, {l.folderPath(fb), ".", l.filename(b)});
    return r != 0 ? r < 0 : a < b;
}

}  // namespace

Entries EntryList::splice(const EntryList& base, const std::vector<char>& keepFolder, const EntryList& added,
                          ScanInfo info) {
    constexpr Index kGone = std::numeric_limits<Index>::max();
    EntryListBuilder builder;
    builder.seedTexts(base);
    std::vector<FolderId> folderOfKept(base.folderCount(), std::numeric_limits<FolderId>::max());
    for (FolderId f = 0; f < base.folderCount(); ++f) {
        if (f >= keepFolder.size() || keepFolder[f] == 0) continue;
        folderOfKept[f] = builder.addFolder(base.folderPath(f));
        if (base.folderTime(f) != kUnknownTime) builder.setFolderTime(folderOfKept[f], base.folderTime(f));
    }
    std::vector<Index> indexOfKept(base.size(), kGone);
    std::vector<char> hasOwnEntry;  // by folder of the new list: base gave its folder entry
    for (Index i = 0; i < base.size(); ++i) {
        const FolderId f = folderOfKept[base.folderOf(i)];
        if (f == std::numeric_limits<FolderId>::max()) continue;
        indexOfKept[i] = static_cast<Index>(builder.size());
        builder.addKept(f, base, i);
        if (base.lowerFilename(i).empty()) {
            if (hasOwnEntry.size() <= f) hasOwnEntry.resize(f + 1, 0);
            hasOwnEntry[f] = 1;
        }
    }
    const auto kept = static_cast<Index>(builder.size());
    for (FolderId g = 0; g < added.folderCount(); ++g) {
        const FolderId f = builder.addFolder(added.folderPath(g));
        if (added.folderTime(g) != kUnknownTime) builder.setFolderTime(f, added.folderTime(g));
    }
    for (Index j = 0; j < added.size(); ++j) {
        const EntryRef e = added[j];
        const FolderId f = builder.addFolder(e.path);
        if (e.isFolder() && f < hasOwnEntry.size() && hasOwnEntry[f] != 0) continue;
        builder.addEntry(f, e.filename, e.size, e.datetime);
    }
    builder.setInfo(std::move(info));
    std::shared_ptr<EntryList> out = builder.build();
    const EntryList& l = *out;
    const Layout& v = l.v_;

    // Each order base had: base's order without the entries left out, with
    // added's entries (sorted alike) put in their places. Every order is a
    // strict total order (ties go by folder-and-name order, whose last key
    // is the index), so each place is found by a binary search.
    auto byName = [&l](Index a, Index b) { return folderAndNameLess(l, a, b); };
    auto textAt = [&v](const std::uint32_t* id, Index i) { return textOf(v, id[i]); };
    auto bytesAt = [&v](Index i) { return FileSpec::bytesOfSizeText(textOf(v, v.sizeId[i])).value_or(-1); };
    for (std::size_t k = 0; k < kOrderCount; ++k) {
        const Index* from = base.orders_[k].load(std::memory_order_acquire);
        const auto kind = static_cast<Order>(k);
        if (from == nullptr || kind == Order::FolderAndNameReversed) continue;  // that one is a cheap copy
        std::function<bool(Index, Index)> less;
        switch (kind) {
            case Order::FolderAndName:
            case Order::FolderAndNameReversed:
                less = byName;
                break;
            case Order::NewestFirst:
            case Order::OldestFirst:
                less = [&, newest = kind == Order::NewestFirst](Index a, Index b) {
                    const std::string_view x = textAt(v.dateId, a), y = textAt(v.dateId, b);
                    if (x != y) return newest ? x > y : x < y;
                    return byName(a, b);
                };
                break;
            case Order::NameAscending:
            case Order::NameDescending:
                less = [&, ascending = kind == Order::NameAscending](Index a, Index b) {
                    const int r = compareBytes(l.lowerFilename(a), l.lowerFilename(b));
                    if (r != 0) return ascending ? r < 0 : r > 0;
                    return byName(a, b);
                };
                break;
            case Order::SmallestFirst:
            case Order::LargestFirst:
                less = [&, smallest = kind == Order::SmallestFirst](Index a, Index b) {
                    const std::int64_t x = bytesAt(a), y = bytesAt(b);
                    if (x != y) return smallest ? x < y : x > y;
                    return byName(a, b);
                };
                break;
        }
        std::vector<Index> extra;
        for (Index j = kept; j < l.size(); ++j) extra.push_back(j);
        std::sort(extra.begin(), extra.end(), less);
        OrderBlock block = allocateOrder(l.size());
        Index* o = block.get();
        std::size_t m = 0;
        for (Index r = 0; r < base.size(); ++r)
            if (const Index i = indexOfKept[from[r]]; i != kGone) o[m++] = i;
        std::vector<std::size_t> place(extra.size());
        for (std::size_t e = 0; e < extra.size(); ++e)
            place[e] = static_cast<std::size_t>(std::upper_bound(o, o + m, extra[e], less) - o);
        // From the back, each run of base's entries moves up by the number
        // of added entries before it.
        std::size_t end = m;
        for (std::size_t e = extra.size(); e-- > 0;) {
            const std::size_t p = place[e];
            std::memmove(o + p + e + 1, o + p, (end - p) * sizeof(Index));
            o[p + e] = extra[e];
            end = p;
        }
        out->orders_[k].store(block.get(), std::memory_order_release);
        out->storage_->orders[k] = std::move(block);
    }
    (void)out->nameOrder();  // base without its name order (never so, but cheap to be sure)
    return out;
}

// The arrays being built, in the order of the Layout.
struct EntryListBuilder::State {
    GrowBuffer nameStart, lowerNames, folder, sizeId, dateId;
    GrowBuffer dotRule, ownBits, ownStart, ownNames;
    GrowBuffer pathStart, paths, lowerPathStart, lowerPaths, folderTime;
    GrowBuffer textStart, texts;
    Index count = 0;
    std::uint32_t ownCount = 0;
    std::uint64_t ownWord = 0;  // the marks of the entries since the last whole word
    std::uint64_t dotWord = 0;

    IdTable folderIds;
    IdTable textIds;
    // The size and date texts in the forms that scans make skip the hash
    // table: each has a slot here holding its id + 1 (0: not seen yet). The
    // table is zeroed by the system and only the slots in use are touched.
    std::unique_ptr<std::uint32_t[], FreeBlock> direct;
    FolderId lastFolder = std::numeric_limits<FolderId>::max();
    std::string lower;  // scratch for lower-casing
    ScanInfo info;
    std::vector<std::uint32_t> seededText;  // a seeding list's text id -> this list's

    // The id of a size or date text, added when new.
    std::uint32_t textId(std::string_view text);
    // Appends one entry: its lower-cased name, its own name when that
    // differs (else empty), whether the dot rule takes it, its text ids.
    void push(FolderId folderId, std::string_view lowerName, std::string_view ownName, bool dotRuleTakes,
              std::uint32_t sizeText, std::uint32_t dateText);

    State() {
        nameStart.push<std::uint32_t>(0);
        pathStart.push<std::uint64_t>(0);
        lowerPathStart.push<std::uint64_t>(0);
        textStart.push<std::uint32_t>(0);
        ownStart.push<std::uint32_t>(0);
    }

    [[nodiscard]] FolderId folderCount() const { return static_cast<FolderId>(folderTime.size() / sizeof(std::int64_t)); }
    [[nodiscard]] std::string_view path(FolderId f) const {
        const auto* start = as<std::uint64_t>(pathStart);
        return {paths.data() + start[f], static_cast<std::size_t>(start[f + 1] - start[f])};
    }
    [[nodiscard]] std::string_view text(std::uint32_t t) const {
        const auto* start = as<std::uint32_t>(textStart);
        return {texts.data() + start[t], static_cast<std::size_t>(start[t + 1] - start[t])};
    }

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

// An offset into a text array of 32-bit starts; the arrays hold at most 4 GiB.
std::uint32_t offset32(std::size_t bytes, const char* what) {
    if (bytes > std::numeric_limits<std::uint32_t>::max()) throw std::length_error(what);
    return static_cast<std::uint32_t>(bytes);
}

}  // namespace

EntryListBuilder::EntryListBuilder() : state_(std::make_unique<State>()) {}
EntryListBuilder::~EntryListBuilder() = default;

EntryList::FolderId EntryListBuilder::addFolder(std::string_view path) {
    State& st = *state_;
    if (st.lastFolder < st.folderCount() && st.path(st.lastFolder) == path) return st.lastFolder;
    st.lastFolder = st.folderIds.intern(
        path, [&st](std::uint32_t id) { return st.path(id); },
        [&] {
            if (st.folderCount() >= std::numeric_limits<FolderId>::max() - 1)
                throw std::length_error("too many folders");
            st.paths.append(path.data(), path.size());
            st.pathStart.push<std::uint64_t>(st.paths.size());
            if (st.lowerDiffers(path))
                st.lowerPaths.append(st.lower.data(), st.lower.size());
            else
                st.lowerPaths.append(path.data(), path.size());
            st.lowerPathStart.push<std::uint64_t>(st.lowerPaths.size());
            st.folderTime.push<std::int64_t>(EntryList::kUnknownTime);
            return static_cast<FolderId>(st.folderCount() - 1);
        });
    return st.lastFolder;
}

void EntryListBuilder::setFolderTime(EntryList::FolderId folder, std::int64_t nanoseconds) {
    State& st = *state_;
    if (folder < st.folderCount())
        std::memcpy(st.folderTime.data() + std::size_t{folder} * sizeof(std::int64_t), &nanoseconds,
                    sizeof nanoseconds);
}

std::uint32_t EntryListBuilder::State::textId(std::string_view text) {
    const std::size_t slot = directSlot(text);
    if (slot != kNoSlot) {
        if (!direct) {
            direct.reset(static_cast<std::uint32_t*>(std::calloc(kDirectSlots, sizeof(std::uint32_t))));
            if (!direct) throw std::bad_alloc();
        }
        if (direct[slot] != 0) return direct[slot] - 1;
    }
    const std::uint32_t id = textIds.intern(
        text, [this](std::uint32_t id) { return this->text(id); },
        [&] {
            texts.append(text.data(), text.size());
            textStart.push<std::uint32_t>(offset32(texts.size(), "size and date texts too long"));
            return static_cast<std::uint32_t>(textStart.size() / sizeof(std::uint32_t) - 2);
        });
    if (slot != kNoSlot) direct[slot] = id + 1;
    return id;
}

void EntryListBuilder::State::push(FolderId folderId, std::string_view lowerName, std::string_view ownName,
                                   bool dotRuleTakes, std::uint32_t sizeText, std::uint32_t dateText) {
    if (count == std::numeric_limits<Index>::max() - 1) throw std::length_error("too many entries");
    if (dotRuleTakes) dotWord |= std::uint64_t{1} << (count % 64);
    lowerNames.append(lowerName.data(), lowerName.size());
    if (!ownName.empty()) {
        ownNames.append(ownName.data(), ownName.size());
        ownStart.push<std::uint32_t>(offset32(ownNames.size(), "file names too long"));
        ownWord |= std::uint64_t{1} << (count % 64);
        ++ownCount;
    }
    nameStart.push<std::uint32_t>(offset32(lowerNames.size(), "file names too long"));
    folder.push<FolderId>(folderId);
    sizeId.push<std::uint32_t>(sizeText);
    dateId.push<std::uint32_t>(dateText);
    ++count;
    if (count % 64 == 0) {
        ownBits.push<std::uint64_t>(ownWord);
        dotRule.push<std::uint64_t>(dotWord);
        ownWord = dotWord = 0;
    }
}

void EntryListBuilder::addEntry(EntryList::FolderId folder, std::string_view filename, std::string_view size,
                                std::string_view datetime) {
    State& st = *state_;
    const std::uint32_t sizeId = st.textId(size);
    const std::uint32_t dateId = st.textId(datetime);
    static const std::vector<std::string> kNoSuffixes;
    const bool differs = st.lowerDiffers(filename);
    const std::string_view lower = differs ? std::string_view(st.lower) : filename;
    st.push(folder, lower, differs ? filename : std::string_view(), filterTakes(lower, kNoSuffixes), sizeId, dateId);
}

void EntryListBuilder::seedTexts(const EntryList& base) {
    State& st = *state_;
    // Room for base's entries at once: the arrays are not moved as they grow.
    const std::size_t n = base.size() + 1;
    st.nameStart.reserve(n * sizeof(std::uint32_t));
    st.lowerNames.reserve(base.v_.nameStart[base.v_.count] + EntryList::kPadding);
    st.folder.reserve(n * sizeof(FolderId));
    st.sizeId.reserve(n * sizeof(std::uint32_t));
    st.dateId.reserve(n * sizeof(std::uint32_t));
    st.seededText.resize(base.v_.textCount);
    for (std::uint32_t t = 0; t < base.v_.textCount; ++t) st.seededText[t] = st.textId(base.shortText(t));
}

void EntryListBuilder::addKept(EntryList::FolderId folder, const EntryList& base, EntryList::Index i) {
    State& st = *state_;
    const bool own = ((base.v_.ownBits[i / 64] >> (i % 64)) & 1) != 0;
    const bool dot = ((base.v_.dotRule[i / 64] >> (i % 64)) & 1) != 0;
    st.push(folder, base.lowerFilename(i), own ? base.filename(i) : std::string_view(), dot,
            st.seededText[base.v_.sizeId[i]], st.seededText[base.v_.dateId[i]]);
}

void EntryListBuilder::add(std::string_view filename, std::string_view path, std::string_view size,
                           std::string_view datetime) {
    addEntry(addFolder(path), filename, size, datetime);
}

std::size_t EntryListBuilder::size() const { return state_->count; }

void EntryListBuilder::setInfo(ScanInfo info) { state_->info = std::move(info); }

Entries EntryListBuilder::finish() {
    Entries out = build();
    (void)out->nameOrder();
    return out;
}

std::shared_ptr<EntryList> EntryListBuilder::build() {
    State& st = *state_;
    const FolderId folderCount = st.folderCount();
    if (st.count % 64 != 0) {
        st.ownBits.push<std::uint64_t>(st.ownWord);
        st.dotRule.push<std::uint64_t>(st.dotWord);
    }
    // ownRank[w]: the marked entries before word w.
    GrowBuffer ownRank;
    {
        const std::size_t words = st.ownBits.size() / sizeof(std::uint64_t);
        std::uint32_t* rank = reinterpret_cast<std::uint32_t*>(ownRank.grow(std::max<std::size_t>(words, 1) * 4));
        std::uint32_t before = 0;
        for (std::size_t w = 0; w < words; ++w) {
            rank[w] = before;
            before += static_cast<std::uint32_t>(std::popcount(as<std::uint64_t>(st.ownBits)[w]));
        }
    }
    // Every buffer gets a place, even an empty one; the texts the search reads get their padding.
    st.lowerNames.grow(EntryList::kPadding);
    std::memset(st.lowerNames.data() + st.lowerNames.size() - EntryList::kPadding, 0, EntryList::kPadding);
    st.lowerPaths.grow(EntryList::kPadding);
    std::memset(st.lowerPaths.data() + st.lowerPaths.size() - EntryList::kPadding, 0, EntryList::kPadding);
    for (GrowBuffer* b : {&st.folder, &st.sizeId, &st.dateId, &st.dotRule, &st.ownBits, &st.ownNames, &st.paths,
                          &st.folderTime, &st.texts})
        if (b->size() == 0) b->push<std::uint64_t>(0);

    EntryList::Layout v;
    v.count = st.count;
    v.folderCount = folderCount;
    v.textCount = static_cast<std::uint32_t>(st.textStart.size() / sizeof(std::uint32_t) - 1);
    v.ownCount = st.ownCount;
    v.nameStart = as<std::uint32_t>(st.nameStart);
    v.lowerNames = st.lowerNames.data();
    v.folder = as<FolderId>(st.folder);
    v.sizeId = as<std::uint32_t>(st.sizeId);
    v.dateId = as<std::uint32_t>(st.dateId);
    v.dotRule = as<std::uint64_t>(st.dotRule);
    v.ownBits = as<std::uint64_t>(st.ownBits);
    v.ownRank = as<std::uint32_t>(ownRank);
    v.ownStart = as<std::uint32_t>(st.ownStart);
    v.ownNames = st.ownNames.data();
    v.pathStart = as<std::uint64_t>(st.pathStart);
    v.paths = st.paths.data();
    v.lowerPathStart = as<std::uint64_t>(st.lowerPathStart);
    v.lowerPaths = st.lowerPaths.data();
    v.folderTime = as<std::int64_t>(st.folderTime);
    v.textStart = as<std::uint32_t>(st.textStart);
    v.texts = st.texts.data();

    auto storage = std::make_unique<EntryList::Storage>();
    for (GrowBuffer* b : {&st.nameStart, &st.lowerNames, &st.folder, &st.sizeId, &st.dateId, &st.dotRule, &st.ownBits,
                          &st.ownStart, &st.ownNames, &st.pathStart, &st.paths, &st.lowerPathStart, &st.lowerPaths,
                          &st.folderTime, &st.textStart, &st.texts})
        storage->buffers.push_back(std::move(*b));
    storage->buffers.push_back(std::move(ownRank));
    std::shared_ptr<EntryList> out(new EntryList(v, std::move(storage)));
    out->info_ = std::move(st.info);
    state_ = std::make_unique<State>();
    return out;
}

}  // namespace trovix
