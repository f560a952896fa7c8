// EntryList itself: its memory, the texts it gives back, its orders made on
// first use (by entrylist_orders.cpp) and splice. The builder is in
// entrylist_builder.cpp.
#include "file_index/entrylist.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "file_index/entrylist_memory.h"
#include "file_index/entrylist_orders.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace trovix {
namespace entrylist {

// Grows to at least double, so a run of appends costs constant time on average. The bytes may
// move, which makes earlier pointers into the buffer stale. When memory runs out it throws before
// a member changes, and the old block is still held.
void GrowBuffer::reserve(std::size_t need) {
    if (need <= capacity_) return;
    std::size_t capacity = std::max<std::size_t>({need, 2 * capacity_, 256});
#ifdef __linux__
    if (capacity >= kMapFrom) {
        capacity = (capacity + kHugePage - 1) / kHugePage * kHugePage;
        void* p = MAP_FAILED;
        if (mapped_) {
            // Moves the mapping by its page tables, so a large buffer grows without its bytes
            // being copied.
            p = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
        } else {
            // The first step from heap to mapping: the bytes must be copied, and the heap block is
            // freed only once the mapping exists, so a failure loses nothing.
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

void GrowBuffer::shrinkToFit() {
#ifdef __linux__
    if (mapped_) {
        static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        // At least one page stays, so data_ still points at a mapping when size_ is 0. With
        // 4096-byte pages, 5000 bytes keep 8192.
        const std::size_t keep = std::max(page, (size_ + page - 1) / page * page);
        if (keep < capacity_ && ::munmap(data_ + keep, capacity_ - keep) == 0) capacity_ = keep;
        return;
    }
#endif
    // An empty buffer is left alone: realloc to 0 bytes may free the block and return null,
    // leaving data_ dangling. A failed shrink just keeps the larger block.
    if (size_ > 0 && size_ < capacity_) {
        if (void* p = std::realloc(data_, size_); p != nullptr) {
            data_ = static_cast<char*>(p);
            capacity_ = size_;
        }
    }
}

// The members keep their old values, so the buffer must not be used afterwards until they are set
// anew.
void GrowBuffer::release() {
#ifdef __linux__
    if (mapped_) {
        ::munmap(data_, capacity_);
        return;
    }
#endif
    std::free(data_);
}

// mapped is both flag and length: 0 means the block came from malloc, else it is the byte count to
// unmap.
void LargeFree::operator()(void* p) const {
#ifdef __linux__
    if (mapped > 0) {
        ::munmap(p, mapped);
        return;
    }
#endif
    std::free(p);
}

LargeBlock<char> allocateLarge(std::size_t bytes) {
#ifdef __linux__
    if (bytes >= kHugePage) {
        // A mapping with room to start at a huge page's boundary; the rest is cut off.
        const std::size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        char* const start = static_cast<char*>(p);
        // The outer remainder turns a full kHugePage into 0 when start is already aligned. If
        // start lies 0x3000 past a boundary, kHugePage - 0x3000 bytes are cut in front and 0x3000
        // behind.
        char* const aligned = start + (kHugePage - reinterpret_cast<std::uintptr_t>(start) % kHugePage) % kHugePage;
        if (aligned > start) ::munmap(start, static_cast<std::size_t>(aligned - start));
        if (const std::size_t after = static_cast<std::size_t>(start + length + kHugePage - (aligned + length));
            after > 0)
            ::munmap(aligned + length, after);
        ::madvise(aligned, length, MADV_HUGEPAGE);
        return LargeBlock<char>(aligned, LargeFree{length});
    }
#endif
    // malloc(0) may return null, which would be taken for a failure here.
    void* p = std::malloc(std::max<std::size_t>(bytes, 1));
    if (p == nullptr) throw std::bad_alloc();
    return LargeBlock<char>(static_cast<char*>(p), LargeFree{0});
}

}  // namespace entrylist

EntryList::EntryList(const Layout& layout, std::unique_ptr<Storage> storage)
    : v_(layout), storage_(std::move(storage)) {
    // Null means "not made yet" to order(). Relaxed is enough, as no other thread can see the list
    // before it is handed out.
    for (auto& o : orders_) o.store(nullptr, std::memory_order_relaxed);
}
// Defined here because Storage is incomplete in the header, and unique_ptr needs the whole type to
// delete it.
EntryList::~EntryList() = default;

Entries EntryList::inPlace(const Layout& layout, std::shared_ptr<const void> owner,
                           const std::array<const Index*, kSnapshotOrderCount>& offered, ScanInfo info) {
    auto storage = std::make_unique<Storage>();
    storage->owner = std::move(owner);
    std::shared_ptr<EntryList> list(new EntryList(layout, std::move(storage)));
    list->info_ = std::move(info);
    list->offered_ = offered;
    return list;
}

bool EntryList::isMapped() const { return storage_->owner != nullptr; }

std::string_view EntryList::filename(Index i, NameBuffer& buffer) const {
    const std::size_t w = i / 64;
    const std::uint64_t bits = v_.ownBits[w];
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    if ((bits & bit) != 0) {
        // The name's place among those kept apart: the marks in earlier words plus those below
        // this bit. For entry 70 (word 1, bit 6) with bits 2, 5 and 6 set and ownRank[1] = 4, k is
        // 6.
        const std::uint32_t k = v_.ownRank[w] + static_cast<std::uint32_t>(std::popcount(bits & (bit - 1)));
        return {v_.ownNames + v_.ownStart[k], static_cast<std::size_t>(v_.ownStart[k + 1] - v_.ownStart[k])};
    }
    const std::string_view lower = lowerFilename(i);
    if (lower.empty()) return lower;
    const std::size_t begin = v_.nameStart[i], end = begin + lower.size();
    // The case marks of the name's bytes: none for most names.
    std::uint64_t any = 0;
    // Whole words are tested, so a neighbouring name's marks can make this nonzero; flipped
    // settles it below. A name at bytes 60 to 70 reads words 0 and 1.
    for (std::size_t m = begin / 64; m * 64 < end; ++m) any |= v_.caseMarks[m];
    // A name too long for buffer never gets marks of its own (markCase refuses it), so its
    // lower-cased form is the real one.
    if (any == 0 || lower.size() > kMadeNameMax) return lower;
    bool flipped = false;
    for (std::size_t p = begin; p < end; ++p) {
        const bool flip = (v_.caseMarks[p / 64] >> (p % 64) & 1) != 0;
        buffer[p - begin] = static_cast<char>(lower[p - begin] ^ (flip ? 0x20 : 0));
        flipped = flipped || flip;
    }
    // Without a flip the view points into the list, and so outlives buffer.
    return flipped ? std::string_view(buffer, lower.size()) : lower;
}

std::span<const EntryList::Index> EntryList::order(Order kind) const {
    const auto k = static_cast<std::size_t>(kind);
    // Acquire pairs with the release store that publishes an order, so its contents are visible
    // with the pointer. The pointer is tested before the once flag because splice stores orders
    // without setting that flag.
    const Index* p = orders_[k].load(std::memory_order_acquire);
    if (p == nullptr) {
        std::call_once(orderMade_[k], [this, kind] { makeOrder(kind); });
        p = orders_[k].load(std::memory_order_acquire);
    }
    return {p, v_.count};
}

Entries EntryList::splice(const EntryList& base, const std::vector<char>& keepFolder, const EntryList& added,
                          ScanInfo info) {
    using entrylist::OrderBlock;
    constexpr Index kGone = std::numeric_limits<Index>::max();
    EntryListBuilder builder;
    // Must come before any addKept, which translates base's text ids through the table filled
    // here.
    builder.seedTexts(base);
    std::vector<FolderId> folderOfKept(base.folderCount(), std::numeric_limits<FolderId>::max());
    for (FolderId f = 0; f < base.folderCount(); ++f) {
        if (f >= keepFolder.size() || keepFolder[f] == 0) continue;
        folderOfKept[f] = builder.addKeptFolder(base, f);
    }
    // Old index to new. If entries 1 and 3 of five are dropped, 0, 2 and 4 become 0, 1 and 2:
    // survivors keep their relative order, so ties decided by index still fall the same way.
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
    // Registers added's folders even where they hold no entry. A time known to added replaces
    // base's for a shared path; an unknown one leaves it.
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
    // Not finish(), which would make the name order from nothing before the loop below can merge
    // it.
    std::shared_ptr<EntryList> out = builder.build();
    const EntryList& l = *out;
    const Layout& v = l.v_;

    // Each order base had: base's order without the entries left out, with
    // added's entries (sorted alike) put in their places. Every order is a
    // strict total order (ties go by folder-and-name order, whose last key
    // is the index), so each place is found by a binary search with the
    // order's comparison (entrylist_orders.h).
    for (std::size_t k = 0; k < kOrderCount; ++k) {
        const auto kind = static_cast<Order>(k);
        // An order the base's file offered counts as made: it is checked now.
        if (k < kSnapshotOrderCount && base.offered_[k] != nullptr) (void)base.order(kind);
        const Index* from = base.orders_[k].load(std::memory_order_acquire);
        if (from == nullptr || kind == Order::FolderAndNameReversed) continue;  // that one is a cheap copy
        // Compares by indices of the new list, so base's must be translated before they are
        // searched.
        const entrylist::OrderLess less(l, v, kind);
        std::vector<Index> extra;
        for (Index j = kept; j < l.size(); ++j) extra.push_back(j);
        std::sort(extra.begin(), extra.end(), less);
        OrderBlock block = entrylist::allocateOrder(l.size());
        Index* o = block.get();
        std::size_t m = 0;
        for (Index r = 0; r < base.size(); ++r)
            if (const Index i = indexOfKept[from[r]]; i != kGone) o[m++] = i;
        std::vector<std::size_t> place(extra.size());
        // All places are found before anything moves, while o[0, m) is still sorted. They never
        // decrease, since extra is sorted too.
        for (std::size_t e = 0; e < extra.size(); ++e)
            place[e] = static_cast<std::size_t>(std::upper_bound(o, o + m, extra[e], less) - o);
        // From the back, each run of base's entries moves up by the number
        // of added entries before it.
        std::size_t end = m;
        // With o = A C E and extra = B D, the places are 1 and 2. First E moves to slot 4 and D
        // goes into 3, then C moves to 2 and B goes into 1: A B C D E. Going forwards would
        // overwrite entries not yet moved.
        for (std::size_t e = extra.size(); e-- > 0;) {
            const std::size_t p = place[e];
            std::memmove(o + p + e + 1, o + p, (end - p) * sizeof(Index));
            o[p + e] = extra[e];
            end = p;
        }
        // The pointer is taken before the block is moved from; the move leaves the array where it
        // is, and storage_ then keeps it alive as long as the list.
        out->orders_[k].store(block.get(), std::memory_order_release);
        out->storage_->orders[k] = std::move(block);
    }
    (void)out->nameOrder();  // base without its name order (never so, but cheap to be sure)
    return out;
}

// Compares texts, not ids, as two lists may number the same folders and texts differently. Folder
// times and ScanInfo don't count.
bool sameEntries(const EntryList& a, const EntryList& b) {
    if (a.size() != b.size()) return false;
    for (EntryList::Index i = 0; i < a.size(); ++i) {
        const EntryRef x = a[i], y = b[i];
        if (x.filename != y.filename || x.path != y.path || x.size != y.size || x.datetime != y.datetime) return false;
    }
    return true;
}

}  // namespace trovix
