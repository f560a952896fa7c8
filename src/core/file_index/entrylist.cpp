#include "file_index/entrylist.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "util/text.h"

namespace trovix {
namespace {

using Index = EntryList::Index;
using FolderId = EntryList::FolderId;

// Bytes appended into large blocks that never move, so views into them stay
// valid as long as the arena. A position is block << 32 | offset; a text
// larger than a block gets a block of its own.
class TextArena {
public:
    static constexpr std::size_t kBlockSize = std::size_t{4} << 20;

    char* allocate(std::size_t n, std::uint64_t& position) {
        if (blocks_.empty() || capacity_ - used_ < n) {
            const std::size_t size = std::max(kBlockSize, n);
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            capacity_ = size;
            used_ = 0;
        }
        position = (static_cast<std::uint64_t>(blocks_.size() - 1) << 32) | used_;
        char* p = blocks_.back().get() + used_;
        used_ += n;
        return p;
    }

    [[nodiscard]] const char* at(std::uint64_t position) const {
        return blocks_[position >> 32].get() + (position & 0xFFFFFFFFu);
    }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t capacity_ = 0;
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

std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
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

int compareBytes(std::string_view a, std::string_view b) {
    const std::size_t m = std::min(a.size(), b.size());
    if (m > 0)
        if (const int r = std::memcmp(a.data(), b.data(), m)) return r;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

constexpr unsigned kChunkBits = 16;
constexpr Index kChunkSize = Index{1} << kChunkBits;
constexpr std::uint32_t kSameAsPath = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// The entries live in chunks of 64Ki, one array per field: where the entry's
// names are in the arena, its folder, and the ids of its size and date texts.
// The arena holds, per entry, a varint (name length << 1 | has a different
// lower-cased form), the name, and when flagged a varint length and the
// lower-cased name; per folder its path and, when different, its lower-cased
// path. About 28 bytes per entry plus the names.
struct EntryList::Data {
    struct Chunk {
        std::uint64_t text[kChunkSize];
        FolderId folder[kChunkSize];
        std::uint32_t size[kChunkSize];
        std::uint32_t date[kChunkSize];
    };
    struct Folder {
        std::uint64_t text;
        std::uint32_t length;
        std::uint32_t lowerLength;  // kSameAsPath: the path has no upper case
    };

    TextArena arena;
    std::vector<std::unique_ptr<Chunk>> chunks;
    Index count = 0;
    std::vector<Folder> folders;
    std::vector<std::string_view> shortTexts;  // each distinct size and date text once
    std::unique_ptr<Index[]> byName;
    std::unique_ptr<Index[]> byDate;

    [[nodiscard]] const Chunk& chunk(Index i) const { return *chunks[i >> kChunkBits]; }
    [[nodiscard]] static Index slot(Index i) { return i & (kChunkSize - 1); }

    [[nodiscard]] std::string_view name(Index i) const {
        std::uint64_t head;
        const char* p = getVarint(arena.at(chunk(i).text[slot(i)]), head);
        return {p, static_cast<std::size_t>(head >> 1)};
    }

    [[nodiscard]] std::string_view lowerName(Index i) const {
        std::uint64_t head;
        const char* p = getVarint(arena.at(chunk(i).text[slot(i)]), head);
        const auto length = static_cast<std::size_t>(head >> 1);
        if ((head & 1) == 0) return {p, length};
        std::uint64_t lowerLength;
        p = getVarint(p + length, lowerLength);
        return {p, static_cast<std::size_t>(lowerLength)};
    }

    [[nodiscard]] std::string_view path(FolderId f) const {
        return {arena.at(folders[f].text), folders[f].length};
    }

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
    FolderId lastFolder = std::numeric_limits<FolderId>::max();
    std::string lower;  // scratch for lower-casing

    // Lower-cases text into `lower`; false when the lower-cased form is text
    // itself (then `lower` is left alone). Pure lower-case ASCII, the usual
    // case, costs one scan.
    bool lowerDiffers(std::string_view text) {
        std::size_t i = 0;
        for (; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80 || (c >= 'A' && c <= 'Z')) break;
        }
        if (i == text.size()) return false;
        lower.assign(text.data(), i);
        appendLowerUtf8(lower, text.substr(i));
        return lower != text;
    }
};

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
            const bool differs = st.lowerDiffers(path);
            const std::size_t bytes = path.size() + (differs ? st.lower.size() : 0);
            EntryList::Data::Folder folder{0, static_cast<std::uint32_t>(path.size()), kSameAsPath};
            char* p = d.arena.allocate(bytes, folder.text);
            if (!path.empty()) std::memcpy(p, path.data(), path.size());
            if (differs) {
                if (!st.lower.empty()) std::memcpy(p + path.size(), st.lower.data(), st.lower.size());
                folder.lowerLength = static_cast<std::uint32_t>(st.lower.size());
            }
            if (d.folders.size() >= std::numeric_limits<FolderId>::max()) throw std::length_error("too many folders");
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
        return st.textIds.intern(
            text, [&d](std::uint32_t id) { return d.shortTexts[id]; },
            [&] {
                std::uint64_t position;
                char* p = d.arena.allocate(text.size(), position);
                if (!text.empty()) std::memcpy(p, text.data(), text.size());
                d.shortTexts.emplace_back(p, text.size());
                return static_cast<std::uint32_t>(d.shortTexts.size() - 1);
            });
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

    if ((d.count >> kChunkBits) == d.chunks.size()) d.chunks.push_back(std::make_unique_for_overwrite<EntryList::Data::Chunk>());
    auto& c = *d.chunks.back();
    const Index s = EntryList::Data::slot(d.count);
    c.text[s] = position;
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

// Folder-and-name order is the order of the texts path + "." + lowerName.
// With k(f) = path(f) + ".", sorting the folders by k once gives most of it:
// when neither of two folder keys is a prefix of the other, the keys differ
// within the shorter one and decide between all entries of the two folders,
// so entries sort by (rank of k, lowerName). Keys that are prefixes of others
// ("a/b." of "a/b.old/x.") form, in sorted order, a contiguous family after
// the shortest key; only inside such a family do the entries of several
// folders interleave, and there they are sorted by the full text, compared
// piece by piece. Equal texts keep scan order in both cases.
Entries EntryListBuilder::finish() {
    auto& d = *list_->d_;
    const Index n = d.count;
    const auto folderCount = static_cast<FolderId>(d.folders.size());

    std::vector<FolderId> byKey(folderCount);
    for (FolderId f = 0; f < folderCount; ++f) byKey[f] = f;
    std::sort(byKey.begin(), byKey.end(), [&d](FolderId a, FolderId b) {
        return compareConcat({d.path(a), "."}, {d.path(b), "."}) < 0;
    });
    std::vector<Index> rankOf(folderCount);
    for (FolderId r = 0; r < folderCount; ++r) rankOf[byKey[r]] = r;

    // bucketStart[r]: where folder rank r's entries begin in the name order.
    std::vector<Index> bucketStart(static_cast<std::size_t>(folderCount) + 1, 0);
    for (Index i = 0; i < n; ++i) ++bucketStart[rankOf[d.chunk(i).folder[EntryList::Data::slot(i)]] + 1];
    for (FolderId r = 0; r < folderCount; ++r) bucketStart[r + 1] += bucketStart[r];
    d.byName = std::make_unique_for_overwrite<Index[]>(n);
    {
        std::vector<Index> next(bucketStart.begin(), bucketStart.end() - 1);
        for (Index i = 0; i < n; ++i) d.byName[next[rankOf[d.chunk(i).folder[EntryList::Data::slot(i)]]]++] = i;
    }

    std::vector<std::pair<std::string_view, Index>> run;
    for (FolderId top = 0; top < folderCount;) {
        const std::string_view topPath = d.path(byKey[top]);
        FolderId end = top + 1;
        while (end < folderCount) {
            const std::string_view p = d.path(byKey[end]);
            if (!(p.size() > topPath.size() && p[topPath.size()] == '.' && p.starts_with(topPath))) break;
            ++end;
        }
        Index* first = d.byName.get() + bucketStart[top];
        Index* last = d.byName.get() + bucketStart[end];
        if (last - first > 1) {
            if (end == top + 1) {
                run.clear();
                for (Index* it = first; it != last; ++it) run.emplace_back(d.lowerName(*it), *it);
                std::sort(run.begin(), run.end(), [](const auto& a, const auto& b) {
                    const int r = compareBytes(a.first, b.first);
                    return r != 0 ? r < 0 : a.second < b.second;
                });
                for (std::size_t k = 0; k < run.size(); ++k) first[k] = run[k].second;
            } else {
                std::sort(first, last, [&d](Index a, Index b) {
                    const int r = compareConcat({d.path(d.chunk(a).folder[EntryList::Data::slot(a)]), ".", d.lowerName(a)},
                                                {d.path(d.chunk(b).folder[EntryList::Data::slot(b)]), ".", d.lowerName(b)});
                    return r != 0 ? r < 0 : a < b;
                });
            }
        }
        top = end;
    }

    // Newest first: a stable counting sort of the name order by the rank of
    // the date text, highest text first.
    const auto textCount = static_cast<std::uint32_t>(d.shortTexts.size());
    std::vector<std::uint32_t> textsDown(textCount);
    for (std::uint32_t t = 0; t < textCount; ++t) textsDown[t] = t;
    std::sort(textsDown.begin(), textsDown.end(),
              [&d](std::uint32_t a, std::uint32_t b) { return d.shortTexts[a] > d.shortTexts[b]; });
    std::vector<Index> dateStart(static_cast<std::size_t>(textCount) + 1, 0);
    std::vector<std::uint32_t> dateRank(textCount);
    for (std::uint32_t r = 0; r < textCount; ++r) dateRank[textsDown[r]] = r;
    for (Index i = 0; i < n; ++i) ++dateStart[dateRank[d.chunk(i).date[EntryList::Data::slot(i)]] + 1];
    for (std::uint32_t r = 0; r < textCount; ++r) dateStart[r + 1] += dateStart[r];
    d.byDate = std::make_unique_for_overwrite<Index[]>(n);
    for (Index k = 0; k < n; ++k) {
        const Index i = d.byName[k];
        d.byDate[dateStart[dateRank[d.chunk(i).date[EntryList::Data::slot(i)]]]++] = i;
    }

    Entries out(std::move(list_));
    list_.reset(new EntryList());
    state_ = std::make_unique<State>();
    return out;
}

}  // namespace trovix
