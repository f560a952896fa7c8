#pragma once

// The display orders of an EntryList as comparisons, each written once. The
// order makers (entrylist_orders.cpp) sort by them, or by a faster form of the
// same key where a sort of a million entries needs one (each says so), and
// EntryList::splice (entrylist.cpp) merges new entries into orders made
// before by them. Every order is a strict total order: its own key, then
// folder-and-name order, whose last tie-break is the index; so a merge by the
// comparison gives what a fresh sort would.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "file_index/entrylist.h"
#include "file_index/filespec.h"
#include "util/text.h"

namespace trovix::entrylist {

using Index = EntryList::Index;
using FolderId = EntryList::FolderId;

// Unsigned byte-wise three-way comparison.
inline int compareBytes(std::string_view a, std::string_view b) {
    const std::size_t m = std::min(a.size(), b.size());
    if (m > 0)
        if (const int r = std::memcmp(a.data(), b.data(), m)) return r;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Unsigned byte-wise three-way comparison of the concatenations of up to
// three pieces each, without making the concatenated texts.
struct Pieces {
    std::string_view part[3];
};

inline int compareConcat(Pieces a, Pieces b) {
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

// What an order sorts by ahead of folder-and-name order, and which way.
enum class Key : std::uint8_t {
    FolderAndName,  // nothing ahead: folder-and-name order itself
    Date,           // the date text (compareDates)
    Size,           // the bytes behind the size text (sizeKey, compareSizes)
    Name,           // the lower-cased file name (compareNames)
};
struct Rule {
    Key key;
    // The key backwards; equal keys still go by folder-and-name order. For
    // Key::FolderAndName, the whole order backwards.
    bool descending;
};

constexpr Rule ruleOf(Order kind) {
    switch (kind) {
        case Order::FolderAndName:
            return {Key::FolderAndName, false};
        case Order::FolderAndNameReversed:
            return {Key::FolderAndName, true};
        case Order::NewestFirst:
            return {Key::Date, true};
        case Order::OldestFirst:
            return {Key::Date, false};
        case Order::NameAscending:
            return {Key::Name, false};
        case Order::NameDescending:
            return {Key::Name, true};
        case Order::SmallestFirst:
            return {Key::Size, false};
        case Order::LargestFirst:
            return {Key::Size, true};
        case Order::Count:
            break;
    }
    return {Key::FolderAndName, false};
}

// Each compareX(a, b, descending) below is three-way: below 0 when a comes
// first, 0 when the keys are equal. Descending swaps a and b.

inline std::string_view textOf(const EntryList::Layout& v, std::uint32_t t) {
    return {v.texts + v.textStart[t], static_cast<std::size_t>(v.textStart[t + 1] - v.textStart[t])};
}

// The date key: the date text compared byte by byte. Date texts are
// "yyyy-MM-dd", so text order is date order; a folder's " " comes first.
inline int compareDates(std::string_view a, std::string_view b, bool descending) {
    return descending ? compareBytes(b, a) : compareBytes(a, b);
}

// The size key: the bytes behind the size text (FileSpec::bytesOfSizeText:
// "50K" before "1 Mb"); a text that names no size (a folder's " ") counts as -1.
inline std::int64_t sizeKey(std::string_view sizeText) { return FileSpec::bytesOfSizeText(sizeText).value_or(-1); }
inline int compareSizes(std::int64_t a, std::int64_t b, bool descending) {
    // Written so that compareSizes(...) < 0 compiles to a single comparison.
    if (a == b) return 0;
    return (descending ? b < a : a < b) ? -1 : 1;
}

// The name key: the lower-cased file name compared byte by byte; a folder's
// empty one comes first.
inline int compareNames(std::string_view a, std::string_view b, bool descending) {
    return descending ? compareBytes(b, a) : compareBytes(a, b);
}

// Folder-and-name order: by the texts shown(path) + "." + lowerName, where
// shown(path) has U+FFFD for each byte that is not UTF-8; equal texts by path +
// "." + name in their real bytes, then by index.
class FolderAndNameLess {
public:
    // shown, when not empty, holds each folder's path as shown, by FolderId;
    // else each comparison works it out (cheap for the few of a merge).
    explicit FolderAndNameLess(const EntryList& list, std::span<const std::string_view> shown = {})
        : list_(&list), shown_(shown) {}

    bool operator()(Index a, Index b) const {
        if (a == b) return false;
        const FolderId fa = list_->folderOf(a), fb = list_->folderOf(b);
        if (!shown_.empty()) return less(a, b, fa, fb, shown_[fa], shown_[fb]);
        std::string oddA, oddB;
        std::string_view shownA = list_->folderPath(fa), shownB = list_->folderPath(fb);
        if (!isValidUtf8(shownA)) shownA = oddA = toValidUtf8(shownA);
        if (!isValidUtf8(shownB)) shownB = oddB = toValidUtf8(shownB);
        return less(a, b, fa, fb, shownA, shownB);
    }

private:
    bool less(Index a, Index b, FolderId fa, FolderId fb, std::string_view shownA, std::string_view shownB) const {
        const EntryList& l = *list_;
        int r = compareConcat({shownA, ".", l.lowerFilename(a)}, {shownB, ".", l.lowerFilename(b)});
        if (r == 0) {
            NameBuffer x, y;
            r = compareConcat({l.folderPath(fa), ".", l.filename(a, x)}, {l.folderPath(fb), ".", l.filename(b, y)});
        }
        return r != 0 ? r < 0 : a < b;
    }

    const EntryList* list_;
    std::span<const std::string_view> shown_;
};

// One order between two entries of a list (v is the list's layout): its
// rule's key in the rule's direction, then folder-and-name order.
class OrderLess {
public:
    OrderLess(const EntryList& list, const EntryList::Layout& v, Order kind)
        : list_(&list), v_(&v), rule_(ruleOf(kind)), byName_(list) {}

    // The keys of a and b compared three-way in the order's direction; 0
    // when they are equal (or the order has no key of its own).
    [[nodiscard]] int compareKeys(Index a, Index b) const {
        switch (rule_.key) {
            case Key::FolderAndName:
                return 0;
            case Key::Date:
                return compareDates(textOf(*v_, v_->dateTextOf(a)), textOf(*v_, v_->dateTextOf(b)), rule_.descending);
            case Key::Size:
                return compareSizes(sizeKey(textOf(*v_, v_->sizeTextOf(a))), sizeKey(textOf(*v_, v_->sizeTextOf(b))),
                                    rule_.descending);
            case Key::Name:
                return compareNames(list_->lowerFilename(a), list_->lowerFilename(b), rule_.descending);
        }
        return 0;
    }

    bool operator()(Index a, Index b) const {
        if (rule_.key == Key::FolderAndName) return rule_.descending ? byName_(b, a) : byName_(a, b);
        const int r = compareKeys(a, b);
        return r != 0 ? r < 0 : byName_(a, b);
    }

private:
    const EntryList* list_;
    const EntryList::Layout* v_;
    Rule rule_;
    FolderAndNameLess byName_;
};

// Whether order holds each of its size's entries exactly once: an order read
// from a file is used only then.
[[nodiscard]] bool holdsEachOnce(std::span<const Index> order);

}  // namespace trovix::entrylist
