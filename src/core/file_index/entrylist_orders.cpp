// The display orders of an EntryList, each made on the first call of
// EntryList::order for it, by the rules of entrylist_orders.h.
#include "file_index/entrylist_orders.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_index/entrylist.h"
#include "file_index/entrylist_memory.h"
#include "util/bytes.h"
#include "util/freememory.h"
#include "util/parallel.h"
#include "util/text.h"

namespace trovix {
namespace {

using entrylist::allocateOrder;
using entrylist::compareBytes;
using entrylist::FolderAndNameLess;
using entrylist::FolderId;
using entrylist::Index;
using entrylist::OrderBlock;
using entrylist::textOf;

// The bytes of a lower-cased name from offset on, the first eight of them as
// a big-endian number, zero past the name's end. Reads eight bytes in place:
// every name is followed by at least EntryList::kPadding readable bytes.
std::uint64_t wordAt(std::string_view name, std::size_t offset) {
    if (offset >= name.size()) return 0;
    std::uint64_t w = load8(name.data() + offset);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    const std::size_t m = name.size() - offset;
    return m >= 8 ? w : w & ~(~std::uint64_t{0} >> (8 * m));
}

// The entries of a family of folders (see makeNameOrder), in folder-and-name
// order. Kept out of makeNameOrder: inlined there, this rare sort slows the
// sort of each folder's own entries, the common case, by some 8% at 1M entries.
[[gnu::noinline]] void sortFamily(const EntryList& list, std::span<const std::string_view> shown, Index* first,
                                  Index* last) {
    std::sort(first, last, FolderAndNameLess(list, shown));
}

// Folder-and-name order (FolderAndNameLess) is the order of the texts
// shown(path) + "." + lowerName, where shown(path) has U+FFFD for each byte
// that is not UTF-8; equal texts go by path + "." + name in their real bytes,
// then by index. With k(f) = shown(path(f)) + ".", sorting the folders by k
// once gives most of it: when neither of two folder keys is a prefix of the
// other, the keys differ within the shorter one and decide between all
// entries of the two folders, so entries sort by (rank of k, lowerName). Keys that are prefixes
// of others ("a/b." of "a/b.old/x.") or equal to others (paths that differ
// only in bytes shown as U+FFFD) form, in sorted order, a contiguous family
// after the shortest key; only inside such a family do the entries of several
// folders interleave, and there they are sorted by FolderAndNameLess itself.
void makeNameOrder(const EntryList& list, Index* out) {
    const auto n = static_cast<Index>(list.size());
    const auto folderCount = static_cast<FolderId>(list.folderCount());

    // The scratch here is per folder, and a list may have a folder for every
    // few entries: each array is kept to what it must hold, as the order is
    // made when a list is loaded, where it adds to the peak of the load.
    // Each folder's path as shown: U+FFFD for each byte that is not UTF-8.
    // Only when some path has such bytes is the table made, and only those
    // paths are copied; else a path is shown as it is.
    std::vector<FolderId> odd;
    for (FolderId f = 0; f < folderCount; ++f)
        if (!isValidUtf8(list.folderPath(f))) odd.push_back(f);
    std::vector<std::string_view> shown;
    std::vector<std::string> shownOdd;
    if (!odd.empty()) {
        shown.resize(folderCount);
        for (FolderId f = 0; f < folderCount; ++f) shown[f] = list.folderPath(f);
        shownOdd.reserve(odd.size());  // no reallocation: shown keeps views into it
        for (const FolderId f : odd) shown[f] = shownOdd.emplace_back(toValidUtf8(list.folderPath(f)));
    }
    auto shownPath = [&](FolderId f) { return shown.empty() ? list.folderPath(f) : shown[f]; };

    // Folder keys sorted once; keys shown alike go by their real bytes. The
    // path as shown is held as a pointer and a length (16 bytes a folder);
    // one longer than 4 GiB is left to shownPath.
    struct FolderKey {
        const char* data;
        std::uint32_t size;
        FolderId id;
    };
    constexpr std::uint32_t kLongKey = std::numeric_limits<std::uint32_t>::max();
    std::vector<FolderKey> byKey(folderCount);
    for (FolderId f = 0; f < folderCount; ++f) {
        const std::string_view p = shownPath(f);
        byKey[f] = {p.data(), p.size() < kLongKey ? static_cast<std::uint32_t>(p.size()) : kLongKey, f};
    }
    auto keyPath = [&](const FolderKey& k) {
        return k.size < kLongKey ? std::string_view(k.data, k.size) : shownPath(k.id);
    };
    std::sort(byKey.begin(), byKey.end(), [&list, &keyPath](const FolderKey& ka, const FolderKey& kb) {
        // path + "." against path + ".", without making either.
        const std::string_view a = keyPath(ka), b = keyPath(kb);
        const std::size_t m = std::min(a.size(), b.size());
        if (m > 0)
            if (const int r = std::memcmp(a.data(), b.data(), m)) return r < 0;
        if (a.size() == b.size()) return compareBytes(list.folderPath(ka.id), list.folderPath(kb.id)) < 0;
        if (a.size() < b.size()) return static_cast<unsigned char>(b[m]) >= '.';
        return static_cast<unsigned char>(a[m]) < '.';
    });
    std::vector<Index> rankOf(folderCount);
    for (FolderId r = 0; r < folderCount; ++r) rankOf[byKey[r].id] = r;

    // bucketStart[r]: where folder rank r's entries begin in the name order.
    // Counted into bucketStart[r + 2] and summed, bucketStart[r + 1] is that
    // start, and serves as the place of the next entry of rank r while they
    // are put in order, which leaves it at the start of rank r + 1.
    std::vector<Index> bucketStart(static_cast<std::size_t>(folderCount) + 2, 0);
    for (Index i = 0; i < n; ++i) ++bucketStart[rankOf[list.folderOf(i)] + 2];
    for (FolderId r = 0; r < folderCount; ++r) bucketStart[r + 2] += bucketStart[r + 1];
    for (Index i = 0; i < n; ++i) out[bucketStart[rankOf[list.folderOf(i)] + 1]++] = i;
    rankOf = std::vector<Index>();

    // A folder's own entries by FolderAndNameLess, which for one folder is by
    // lowerName, then name, then index. The first eight bytes of lowerName,
    // zero-padded, as a number: ordering these numbers agrees with ordering
    // the texts wherever the numbers differ.
    struct NameKey {
        std::uint64_t prefix;
        std::string_view name;
        Index index;
    };
    std::vector<NameKey> run;
    for (FolderId top = 0; top < folderCount;) {
        const std::string_view topPath = keyPath(byKey[top]);
        FolderId end = top + 1;
        while (end < folderCount) {
            const std::string_view p = keyPath(byKey[end]);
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
                    run.push_back({wordAt(name, 0), name, *it});
                }
                std::sort(run.begin(), run.end(), [&list](const NameKey& a, const NameKey& b) {
                    if (a.prefix != b.prefix) return a.prefix < b.prefix;
                    int r = compareBytes(a.name, b.name);
                    if (r == 0) {
                        NameBuffer x, y;
                        r = compareBytes(list.filename(a.index, x), list.filename(b.index, y));
                    }
                    return r != 0 ? r < 0 : a.index < b.index;
                });
                for (std::size_t k = 0; k < run.size(); ++k) first[k] = run[k].index;
            } else {
                sortFamily(list, shown, first, last);  // shown empty: FolderAndNameLess works it out
            }
        }
        top = end;
    }
}

// A stable counting sort of the name order by a rank of each entry's size or
// date text (textOf(i): the entry's text id; texts with equal keys share a
// rank): equal keys keep folder-and-name order.
template <typename TextOf>
void distributeByRank(std::span<const Index> byName, const TextOf& textOf, const std::vector<Index>& rankOf,
                      Index rankCount, Index* out) {
    std::vector<Index> start(static_cast<std::size_t>(rankCount) + 1, 0);
    for (const Index i : byName) ++start[rankOf[textOf(i)] + 1];
    for (Index r = 0; r < rankCount; ++r) start[r + 1] += start[r];
    for (const Index i : byName) out[start[rankOf[textOf(i)]]++] = i;
}

// Ranks the texts that textOf gives the entries by less(a, b) between texts;
// texts that neither precedes share a rank. Answers the rank count.
template <typename TextOf, typename Less>
Index rankTexts(const EntryList::Layout& v, const TextOf& textOf, std::vector<Index>& rankOf, Less less) {
    std::vector<char> used(v.textCount, 0);
    for (Index i = 0; i < v.count; ++i) used[textOf(i)] = 1;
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

// By the date key (compareDates), newest or oldest first.
void makeDateOrder(const EntryList::Layout& v, std::span<const Index> byName, bool descending, Index* out) {
    std::vector<Index> rankOf;
    const auto dateOf = [&v](Index i) { return v.dateTextOf(i); };
    const Index ranks = rankTexts(v, dateOf, rankOf, [&v, descending](std::uint32_t a, std::uint32_t b) {
        return entrylist::compareDates(textOf(v, a), textOf(v, b), descending) < 0;
    });
    distributeByRank(byName, dateOf, rankOf, ranks, out);
}

// By the size key (sizeKey, compareSizes), smallest or largest first; each
// text's key is worked out once.
void makeSizeOrder(const EntryList::Layout& v, std::span<const Index> byName, bool descending, Index* out) {
    std::vector<std::int64_t> bytes(v.textCount);
    for (std::uint32_t t = 0; t < v.textCount; ++t) bytes[t] = entrylist::sizeKey(textOf(v, t));
    std::vector<Index> rankOf;
    const auto sizeOf = [&v](Index i) { return v.sizeTextOf(i); };
    const Index ranks = rankTexts(v, sizeOf, rankOf, [&bytes, descending](std::uint32_t a, std::uint32_t b) {
        return entrylist::compareSizes(bytes[a], bytes[b], descending) < 0;
    });
    distributeByRank(byName, sizeOf, rankOf, ranks, out);
}

// By the name key (compareNames), ascending or descending; equal names keep
// their place in the name order. This is the faster form of that
// comparison: the names are compared sixteen bytes at a time as two numbers
// held in the sort keys themselves, so that a sort touches no name text:
// first by their first sixteen bytes, then, inside each run of keys that
// agree there and whose names go on, by the next sixteen, and so on. A name
// that ends within the bytes compared (zero-padded) precedes one that goes
// on, since it is a prefix of it; names that end there are equal when their
// lengths are. The first level deals the keys into buckets by their names'
// first two bytes (a counting sort, each thread counting and dealing a
// stretch of the entries); each bucket is then sorted and its runs refined
// by one thread, groups of buckets on several threads at once.
void makeFileNameOrder(const EntryList& list, std::span<const Index> byName, bool descending, Index* out) {
    const bool ascending = !descending;
    struct Key {
        std::uint64_t high;
        std::uint64_t low;
        std::uint32_t length;
        Index rank;   // the entry's place in the name order
        Index index;  // the entry
        std::uint32_t unused;
    };
    const auto n = static_cast<Index>(byName.size());
    const std::size_t parts = std::max<std::size_t>(1, parallel::partCount(n));
    auto eachPart = [&](auto&& f) {
        parallel::runParts(parts, [&](std::size_t k) {
            f(k, parallel::partBegin(n, parts, k), parallel::partBegin(n, parts, k + 1));
        });
    };
    entrylist::LargeBlock<Index> rankOf = entrylist::allocateLargeBlock<Index>(n);
    eachPart([&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) rankOf[byName[r]] = static_cast<Index>(r);
    });
    auto fill = [&](Key& k, std::size_t offset) {
        const std::string_view name = list.lowerFilename(k.index);
        k.high = wordAt(name, offset);
        k.low = wordAt(name, offset + 8);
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
    // bytes, in the order asked for.
    constexpr std::size_t kBuckets = 1 << 16;
    auto bucketOf = [ascending](std::uint64_t high) {
        const auto top = static_cast<std::size_t>(high >> 48);
        return ascending ? top : kBuckets - 1 - top;
    };
    // counts[k * kBuckets + b]: part k's keys in bucket b, then where they go.
    entrylist::LargeBlock<Index> counts = entrylist::allocateLargeBlock<Index>(parts * kBuckets);
    std::fill(counts.get(), counts.get() + parts * kBuckets, Index{0});
    eachPart([&](std::size_t k, std::size_t begin, std::size_t end) {
        Index* mine = counts.get() + k * kBuckets;
        for (std::size_t i = begin; i < end; ++i)
            ++mine[bucketOf(wordAt(list.lowerFilename(static_cast<Index>(i)), 0))];
    });
    std::vector<std::size_t> bucketStart(kBuckets + 1, 0);
    {
        std::size_t at = 0;
        for (std::size_t b = 0; b < kBuckets; ++b) {
            bucketStart[b] = at;
            for (std::size_t k = 0; k < parts; ++k) {
                const Index c = counts[k * kBuckets + b];
                counts[k * kBuckets + b] = static_cast<Index>(at);
                at += c;
            }
        }
        bucketStart[kBuckets] = at;
    }
    const entrylist::LargeBlock<Key> keyBlock = entrylist::allocateLargeBlock<Key>(n);
    Key* const keys = keyBlock.get();
    eachPart([&](std::size_t k, std::size_t begin, std::size_t end) {
        Index* next = counts.get() + k * kBuckets;
        for (std::size_t i = begin; i < end; ++i) {
            const auto index = static_cast<Index>(i);
            Key key;
            key.index = index;
            key.rank = rankOf[index];
            key.length = static_cast<std::uint32_t>(list.lowerFilename(index).size());
            key.unused = 0;
            fill(key, 0);
            keys[next[bucketOf(key.high)]++] = key;
        }
    });
    rankOf.reset();
    counts.reset();

    // Each bucket sorted, then each run of keys in it that agree so far and
    // whose names go on sorted by the next sixteen bytes, and so on: all on
    // the thread that took the bucket's group.
    struct Run {
        std::size_t begin, end, offset;
    };
    auto sortBucket = [&](std::size_t begin, std::size_t end, std::vector<Run>& todo) {
        std::sort(keys + begin, keys + end, lessAt(0));
        auto findRuns = [&](std::size_t from, std::size_t to, std::size_t offset) {
            for (std::size_t i = from; i < to;) {
                std::size_t j = i + 1;
                if (keys[i].length > offset + 16)
                    while (j < to && keys[j].high == keys[i].high && keys[j].low == keys[i].low &&
                           keys[j].length > offset + 16)
                        ++j;
                if (j - i > 1) todo.push_back({i, j, offset + 16});
                i = j;
            }
        };
        findRuns(begin, end, 0);
        while (!todo.empty()) {
            const Run run = todo.back();
            todo.pop_back();
            for (std::size_t i = run.begin; i < run.end; ++i) fill(keys[i], run.offset);
            std::sort(keys + run.begin, keys + run.end, lessAt(run.offset));
            findRuns(run.begin, run.end, run.offset);
        }
    };
    std::vector<std::size_t> groupStart = {0};
    for (std::size_t b = 0; b < kBuckets; ++b)
        if (bucketStart[b + 1] >= n * groupStart.size() / parts && bucketStart[b + 1] > bucketStart[groupStart.back()])
            groupStart.push_back(b + 1);
    if (groupStart.back() != kBuckets) groupStart.push_back(kBuckets);
    parallel::runParts(groupStart.size() - 1, [&](std::size_t g) {
        std::vector<Run> todo;
        for (std::size_t b = groupStart[g]; b < groupStart[g + 1]; ++b)
            if (bucketStart[b + 1] - bucketStart[b] > 1) sortBucket(bucketStart[b], bucketStart[b + 1], todo);
    });
    eachPart([&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) out[k] = keys[k].index;
    });
}

}  // namespace

namespace entrylist {

bool holdsEachOnce(std::span<const Index> order) {
    const std::size_t n = order.size();
    const std::size_t words = (n + 63) / 64;
    // Each part marks the entries of its stretch in bits of its own, then
    // the parts' bits must not meet.
    const std::size_t parts = std::min<std::size_t>(parallel::partCount(n), 4);
    std::vector<std::vector<std::uint64_t>> seen(parts);
    std::vector<char> sound(parts, 1);
    parallel::runParts(parts, [&](std::size_t k) {
        std::vector<std::uint64_t>& bits = seen[k];
        bits.assign(words, 0);
        std::uint64_t twice = 0;
        Index worst = 0;
        for (std::size_t r = parallel::partBegin(n, parts, k), end = parallel::partBegin(n, parts, k + 1); r < end;
             ++r) {
            const Index i = order[r];
            worst = std::max(worst, i);
            if (i >= n) continue;
            const std::uint64_t bit = std::uint64_t{1} << (i % 64);
            twice |= bits[i / 64] & bit;
            bits[i / 64] |= bit;
        }
        sound[k] = (n == 0 || worst < n) && twice == 0;
    });
    if (std::find(sound.begin(), sound.end(), 0) != sound.end()) return false;
    for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t all = 0;
        for (std::size_t k = 0; k < parts; ++k) {
            if ((all & seen[k][w]) != 0) return false;
            all |= seen[k][w];
        }
    }
    return true;
}

}  // namespace entrylist

void EntryList::makeOrder(Order kind) const {
    const auto k = static_cast<std::size_t>(kind);
    if (orders_[k].load(std::memory_order_acquire) != nullptr) return;
    if (k < kSnapshotOrderCount && offered_[k] != nullptr && entrylist::holdsEachOnce({offered_[k], v_.count})) {
        orders_[k].store(offered_[k], std::memory_order_release);
        return;
    }
    OrderBlock block = allocateOrder(v_.count);
    const entrylist::Rule rule = entrylist::ruleOf(kind);
    switch (rule.key) {
        case entrylist::Key::FolderAndName:
            if (rule.descending)
                std::reverse_copy(nameOrder().begin(), nameOrder().end(), block.get());
            else
                makeNameOrder(*this, block.get());
            break;
        case entrylist::Key::Date:
            makeDateOrder(v_, nameOrder(), rule.descending, block.get());
            break;
        case entrylist::Key::Name:
            makeFileNameOrder(*this, nameOrder(), rule.descending, block.get());
            break;
        case entrylist::Key::Size:
            makeSizeOrder(v_, nameOrder(), rule.descending, block.get());
            break;
    }
    orders_[k].store(block.get(), std::memory_order_release);
    storage_->orders[k] = std::move(block);
    releaseFreedMemory();  // the sort's scratch
}

}  // namespace trovix
