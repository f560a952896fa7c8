#include "file_index/entrylist.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "settings/tabdefinition.h"
#include "util/bytes.h"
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

private:
    static constexpr std::size_t kMapFrom = std::size_t{1} << 20;

    void reserve(std::size_t need) {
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

void makeDateOrder(const EntryList::Layout& v, std::span<const Index> byName, Index* out) {
    const Index n = v.count;
    auto text = [&v](std::uint32_t t) {
        return std::string_view(v.texts + v.textStart[t], v.textStart[t + 1] - v.textStart[t]);
    };
    std::vector<Index> dateCount(v.textCount, 0);
    for (Index i = 0; i < n; ++i) ++dateCount[v.dateId[i]];
    std::vector<std::uint32_t> textsDown;
    for (std::uint32_t t = 0; t < v.textCount; ++t)
        if (dateCount[t] > 0) textsDown.push_back(t);
    std::sort(textsDown.begin(), textsDown.end(), [&](std::uint32_t a, std::uint32_t b) { return text(a) > text(b); });
    // dateStart[t]: where the entries with date text t begin in the date order.
    std::vector<Index> dateStart(v.textCount, 0);
    Index at = 0;
    for (const std::uint32_t t : textsDown) {
        dateStart[t] = at;
        at += dateCount[t];
    }
    for (Index k = 0; k < n; ++k) {
        const Index i = byName[k];
        out[dateStart[v.dateId[i]]++] = i;
    }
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
                           const std::array<const Index*, kOrderCount>& orders, ScanInfo info) {
    auto storage = std::make_unique<Storage>();
    storage->owner = std::move(owner);
    std::shared_ptr<EntryList> list(new EntryList(layout, std::move(storage)));
    list->info_ = std::move(info);
    for (std::size_t k = 0; k < kOrderCount; ++k) list->orders_[k].store(orders[k], std::memory_order_release);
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
            makeDateOrder(v_, nameOrder(), block.get());
            break;
    }
    orders_[k].store(block.get(), std::memory_order_release);
    storage_->orders[k] = std::move(block);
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

void EntryListBuilder::addEntry(EntryList::FolderId folder, std::string_view filename, std::string_view size,
                                std::string_view datetime) {
    State& st = *state_;
    if (st.count == std::numeric_limits<Index>::max() - 1) throw std::length_error("too many entries");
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
            text, [&st](std::uint32_t id) { return st.text(id); },
            [&] {
                st.texts.append(text.data(), text.size());
                st.textStart.push<std::uint32_t>(offset32(st.texts.size(), "size and date texts too long"));
                return static_cast<std::uint32_t>(st.textStart.size() / sizeof(std::uint32_t) - 2);
            });
        if (slot != kNoSlot) st.direct[slot] = id + 1;
        return id;
    };
    const std::uint32_t sizeId = textId(size);
    const std::uint32_t dateId = textId(datetime);

    static const std::vector<std::string> kNoSuffixes;
    const bool differs = st.lowerDiffers(filename);
    if (filterTakes(differs ? std::string_view(st.lower) : filename, kNoSuffixes))
        st.dotWord |= std::uint64_t{1} << (st.count % 64);
    if (differs) {
        st.lowerNames.append(st.lower.data(), st.lower.size());
        st.ownNames.append(filename.data(), filename.size());
        st.ownStart.push<std::uint32_t>(offset32(st.ownNames.size(), "file names too long"));
        st.ownWord |= std::uint64_t{1} << (st.count % 64);
        ++st.ownCount;
    } else {
        st.lowerNames.append(filename.data(), filename.size());
    }
    st.nameStart.push<std::uint32_t>(offset32(st.lowerNames.size(), "file names too long"));
    st.folder.push<FolderId>(folder);
    st.sizeId.push<std::uint32_t>(sizeId);
    st.dateId.push<std::uint32_t>(dateId);
    ++st.count;
    if (st.count % 64 == 0) {
        st.ownBits.push<std::uint64_t>(st.ownWord);
        st.dotRule.push<std::uint64_t>(st.dotWord);
        st.ownWord = st.dotWord = 0;
    }
}

void EntryListBuilder::add(std::string_view filename, std::string_view path, std::string_view size,
                           std::string_view datetime) {
    addEntry(addFolder(path), filename, size, datetime);
}

std::size_t EntryListBuilder::size() const { return state_->count; }

void EntryListBuilder::setInfo(ScanInfo info) { state_->info = std::move(info); }

Entries EntryListBuilder::finish() {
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
    auto* list = new EntryList(v, std::move(storage));
    list->info_ = std::move(st.info);
    Entries out(list);
    state_ = std::make_unique<State>();
    (void)out->nameOrder();
    return out;
}

}  // namespace trovix
