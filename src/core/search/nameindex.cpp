/*
 * Packs an entry list's lower-cased names and folder paths into one block each, and copies each
 * entry's folder id beside them. The work is split by index, so threads write disjoint elements
 * and need no lock.
 */
#include "search/nameindex.h"

#include <cstring>

#include "search/parallel.h"

namespace trovix {
namespace {

// Calls body(i) for every i below n, split over a few threads.
template <class Body>
void forEachInParts(std::size_t n, const Body& body) {
    const std::size_t parts = parallel::partCount(n);
    parallel::runParts(parts, [&](std::size_t k) {
        // With n = 100000 and 3 parts the stretches begin at 0, 33333 and 66666.
        for (std::size_t i = parallel::partBegin(n, parts, k), end = parallel::partBegin(n, parts, k + 1); i < end; ++i)
            body(i);
    });
}

}  // namespace

// text runs twice per index, possibly on several threads at once, and must return the same length
// both times.
PackedTexts::PackedTexts(std::size_t n, const std::function<std::string_view(std::size_t)>& text) : start_(n + 1, 0) {
    // First the lengths, then, from their running sum, the bytes.
    forEachInParts(n, [&](std::size_t i) { start_[i + 1] = text(i).size(); });
    // Lengths 3, 0, 5 turn the offsets into 0, 3, 3, 8.
    for (std::size_t i = 0; i < n; ++i) start_[i + 1] += start_[i];
    bytes_ = std::make_unique_for_overwrite<char[]>(start_[n] + kPadding);
    // The block is allocated uninitialized, so the padding needs its own zeroing.
    std::memset(bytes_.get() + start_[n], 0, kPadding);
    forEachInParts(n, [&](std::size_t i) {
        const std::string_view t = text(i);
        // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
        if (!t.empty()) std::memcpy(bytes_.get() + start_[i], t.data(), t.size());
    });
}

NameIndex::NameIndex(const EntryList& list)
    : names_(list.size(), [&](std::size_t i) { return list.lowerFilename(static_cast<EntryList::Index>(i)); }),
      paths_(list.folderCount(),
             [&](std::size_t f) { return list.lowerFolderPath(static_cast<EntryList::FolderId>(f)); }),
      folder_(list.size()) {
    forEachInParts(list.size(), [&](std::size_t i) { folder_[i] = list.folderOf(static_cast<EntryList::Index>(i)); });
}

}  // namespace trovix
