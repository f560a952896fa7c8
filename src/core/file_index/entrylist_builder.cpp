// EntryListBuilder: an EntryList's arrays grown entry by entry, folder paths
// and size and date texts looked up so that each is kept once, then handed
// over to the list (finish, and splice's build).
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

#include "file_index/entrylist.h"
#include "file_index/entrylist_memory.h"
#include "settings/tabdefinition.h"
#include "util/bytes.h"
#include "util/text.h"

namespace trovix {
namespace {

using entrylist::as;
using entrylist::FreeBlock;
using entrylist::GrowBuffer;
using Index = EntryList::Index;
using FolderId = EntryList::FolderId;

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

}  // namespace

// The arrays being built, in the order of the Layout.
struct EntryListBuilder::State {
    GrowBuffer nameStart, lowerNames, folder, sizeId, dateId;
    GrowBuffer dotRule, ownBits, ownStart, ownNames, caseMarks;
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
    // differs (else empty), whether the dot rule takes it, its text ids. An
    // own name that differs only in bytes ^ 0x20 is kept as case marks.
    // With copiedMarks, the entry is another list's, copied as it is: an own
    // name is one that list kept apart, else the name's case marks are that
    // list's from bit copiedFrom on.
    void push(FolderId folderId, std::string_view lowerName, std::string_view ownName, bool dotRuleTakes,
              std::uint32_t sizeText, std::uint32_t dateText, const std::uint64_t* copiedMarks = nullptr,
              std::size_t copiedFrom = 0);
    // Marks the bytes of the name just appended at `at` that the own name
    // has ^ 0x20; false (nothing marked) when the names differ otherwise.
    bool markCase(std::size_t at, std::string_view lowerName, std::string_view ownName);
    // Marks the bytes of the name just appended at `at` as marks gives them
    // for the bytes from `from` on: a name of another list, copied as it is.
    void copyCaseMarks(std::size_t at, std::size_t length, const std::uint64_t* marks, std::size_t from);
    // Puts each entry's size and date text ids into one word of sizeId when
    // they fit: the texts are numbered anew, those used as dates first
    // (dateTextCount of them), so that a date id needs few bits; dateId is
    // then emptied. Answers the size id's bits (Layout::packShift), 0 when
    // the ids stay apart.
    std::uint32_t packTextIds();
    std::uint32_t dateTextCount = 0;

    State() {
        nameStart.push<std::uint32_t>(0);
        pathStart.push<std::uint64_t>(0);
        lowerPathStart.push<std::uint64_t>(0);
        textStart.push<std::uint32_t>(0);
        ownStart.push<std::uint32_t>(0);
    }

    [[nodiscard]] FolderId folderCount() const {
        return static_cast<FolderId>(folderTime.size() / sizeof(std::int64_t));
    }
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

EntryList::FolderId EntryListBuilder::addFolder(std::string_view path) { return addFolder(path, nullptr); }

EntryList::FolderId EntryListBuilder::addKeptFolder(const EntryList& base, EntryList::FolderId f) {
    const std::string_view lower = base.lowerFolderPath(f);
    const EntryList::FolderId id = addFolder(base.folderPath(f), &lower);
    if (base.folderTime(f) != EntryList::kUnknownTime) setFolderTime(id, base.folderTime(f));
    return id;
}

EntryList::FolderId EntryListBuilder::addFolder(std::string_view path, const std::string_view* lowerPath) {
    State& st = *state_;
    if (st.lastFolder < st.folderCount() && st.path(st.lastFolder) == path) return st.lastFolder;
    st.lastFolder = st.folderIds.intern(
        path, [&st](std::uint32_t id) { return st.path(id); },
        [&] {
            if (st.folderCount() >= std::numeric_limits<FolderId>::max() - 1)
                throw std::length_error("too many folders");
            st.paths.append(path.data(), path.size());
            st.pathStart.push<std::uint64_t>(st.paths.size());
            if (lowerPath != nullptr)
                st.lowerPaths.append(lowerPath->data(), lowerPath->size());
            else if (st.lowerDiffers(path))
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
                                   bool dotRuleTakes, std::uint32_t sizeText, std::uint32_t dateText,
                                   const std::uint64_t* copiedMarks, std::size_t copiedFrom) {
    if (count == std::numeric_limits<Index>::max() - 1) throw std::length_error("too many entries");
    if (dotRuleTakes) dotWord |= std::uint64_t{1} << (count % 64);
    const std::size_t at = lowerNames.size();
    lowerNames.append(lowerName.data(), lowerName.size());
    while (caseMarks.size() / 8 * 64 < lowerNames.size()) caseMarks.push<std::uint64_t>(0);
    const bool keptApart =
        copiedMarks != nullptr ? !ownName.empty() : !ownName.empty() && !markCase(at, lowerName, ownName);
    if (copiedMarks != nullptr && !keptApart) copyCaseMarks(at, lowerName.size(), copiedMarks, copiedFrom);
    if (keptApart) {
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

bool EntryListBuilder::State::markCase(std::size_t at, std::string_view lowerName, std::string_view ownName) {
    if (ownName.size() != lowerName.size() || ownName.size() > kMadeNameMax) return false;
    for (std::size_t k = 0; k < ownName.size(); ++k)
        if (const auto d = static_cast<unsigned char>(ownName[k] ^ lowerName[k]); d != 0 && d != 0x20) return false;
    auto* words = reinterpret_cast<std::uint64_t*>(caseMarks.data());
    for (std::size_t k = 0; k < ownName.size(); ++k)
        if (ownName[k] != lowerName[k]) words[(at + k) / 64] |= std::uint64_t{1} << ((at + k) % 64);
    return true;
}

void EntryListBuilder::State::copyCaseMarks(std::size_t at, std::size_t length, const std::uint64_t* marks,
                                            std::size_t from) {
    auto* words = reinterpret_cast<std::uint64_t*>(caseMarks.data());
    for (std::size_t k = 0; k < length;) {
        const std::size_t p = from + k;
        const std::size_t take = std::min<std::size_t>(64 - p % 64, length - k);
        std::uint64_t w = marks[p / 64] >> (p % 64);
        if (take < 64) w &= (std::uint64_t{1} << take) - 1;
        for (; w != 0; w &= w - 1) {
            const std::size_t q = at + k + static_cast<std::size_t>(std::countr_zero(w));
            words[q / 64] |= std::uint64_t{1} << (q % 64);
        }
        k += take;
    }
}

std::uint32_t EntryListBuilder::State::packTextIds() {
    const auto textCount = static_cast<std::uint32_t>(textStart.size() / sizeof(std::uint32_t) - 1);
    if (count == 0 || textCount == 0) return 0;
    auto* sizes = reinterpret_cast<std::uint32_t*>(sizeId.data());
    const auto* dates = as<std::uint32_t>(dateId);
    std::vector<char> isDate(textCount, 0);
    for (Index i = 0; i < count; ++i) isDate[dates[i]] = 1;
    std::vector<std::uint32_t> newId(textCount);
    std::uint32_t next = 0;
    for (std::uint32_t t = 0; t < textCount; ++t)
        if (isDate[t] != 0) newId[t] = next++;
    const std::uint32_t dateTexts = next;
    for (std::uint32_t t = 0; t < textCount; ++t)
        if (isDate[t] == 0) newId[t] = next++;
    const auto sizeBits = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::bit_width(textCount - 1)));
    const auto dateBits = static_cast<std::uint32_t>(std::bit_width(std::max<std::uint32_t>(dateTexts, 1) - 1));
    if (sizeBits + dateBits > 32 || sizeBits >= 32) return 0;
    // The texts in their new order.
    std::vector<std::uint32_t> oldOf(textCount);
    for (std::uint32_t t = 0; t < textCount; ++t) oldOf[newId[t]] = t;
    GrowBuffer newStart, newTexts;
    newStart.push<std::uint32_t>(0);
    for (const std::uint32_t t : oldOf) {
        const std::string_view shown = text(t);
        newTexts.append(shown.data(), shown.size());
        newStart.push<std::uint32_t>(static_cast<std::uint32_t>(newTexts.size()));
    }
    textStart = std::move(newStart);
    texts = std::move(newTexts);
    for (Index i = 0; i < count; ++i) sizes[i] = newId[sizes[i]] | newId[dates[i]] << sizeBits;
    dateId = GrowBuffer();
    dateId.push<std::uint64_t>(0);
    dateTextCount = dateTexts;
    return sizeBits;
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
    const bool dot = ((base.v_.dotRule[i / 64] >> (i % 64)) & 1) != 0;
    // The name as base keeps it: kept apart, or its lower-cased bytes and
    // their case marks copied, not made and marked again.
    const bool own = ((base.v_.ownBits[i / 64] >> (i % 64)) & 1) != 0;
    NameBuffer made;
    const std::string_view lower = base.lowerFilename(i), name = own ? base.filename(i, made) : std::string_view();
    st.push(folder, lower, name, dot, st.seededText[base.v_.sizeTextOf(i)], st.seededText[base.v_.dateTextOf(i)],
            base.v_.caseMarks, base.v_.nameStart[i]);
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
    // What only the adding needs goes first, and the date ids are folded
    // into the size ids before anything grows: the list's arrays are whole
    // here, so this is the peak of a build.
    st.folderIds = IdTable();
    st.textIds = IdTable();
    st.direct.reset();
    st.seededText = std::vector<std::uint32_t>();
    const std::uint32_t packShift = st.packTextIds();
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
                          &st.folderTime, &st.texts, &st.caseMarks})
        if (b->size() == 0) b->push<std::uint64_t>(0);

    // The room beyond each buffer's bytes goes, before the list points into
    // them (a small buffer may move as it shrinks).
    for (GrowBuffer* b : {&st.nameStart, &st.lowerNames, &st.folder, &st.sizeId, &st.dateId, &st.dotRule, &st.ownBits,
                          &st.ownStart, &st.ownNames, &st.caseMarks, &st.pathStart, &st.paths, &st.lowerPathStart,
                          &st.lowerPaths, &st.folderTime, &st.textStart, &st.texts, &ownRank})
        b->shrinkToFit();

    EntryList::Layout v;
    v.count = st.count;
    v.folderCount = folderCount;
    v.textCount = static_cast<std::uint32_t>(st.textStart.size() / sizeof(std::uint32_t) - 1);
    v.ownCount = st.ownCount;
    v.packShift = packShift;
    v.dateTextCount = packShift > 0 ? st.dateTextCount : v.textCount;
    v.nameStart = as<std::uint32_t>(st.nameStart);
    v.lowerNames = st.lowerNames.data();
    v.folder = as<FolderId>(st.folder);
    v.sizeId = as<std::uint32_t>(st.sizeId);
    v.dateId = packShift > 0 ? nullptr : as<std::uint32_t>(st.dateId);
    v.dotRule = as<std::uint64_t>(st.dotRule);
    v.ownBits = as<std::uint64_t>(st.ownBits);
    v.ownRank = as<std::uint32_t>(ownRank);
    v.ownStart = as<std::uint32_t>(st.ownStart);
    v.ownNames = st.ownNames.data();
    v.caseMarks = as<std::uint64_t>(st.caseMarks);
    v.pathStart = as<std::uint64_t>(st.pathStart);
    v.paths = st.paths.data();
    v.lowerPathStart = as<std::uint64_t>(st.lowerPathStart);
    v.lowerPaths = st.lowerPaths.data();
    v.folderTime = as<std::int64_t>(st.folderTime);
    v.textStart = as<std::uint32_t>(st.textStart);
    v.texts = st.texts.data();

    auto storage = std::make_unique<EntryList::Storage>();
    for (GrowBuffer* b : {&st.nameStart, &st.lowerNames, &st.folder, &st.sizeId, &st.dateId, &st.dotRule, &st.ownBits,
                          &st.ownStart, &st.ownNames, &st.caseMarks, &st.pathStart, &st.paths, &st.lowerPathStart,
                          &st.lowerPaths, &st.folderTime, &st.textStart, &st.texts})
        storage->buffers.push_back(std::move(*b));
    storage->buffers.push_back(std::move(ownRank));
    std::shared_ptr<EntryList> out(new EntryList(v, std::move(storage)));
    out->info_ = std::move(st.info);
    state_ = std::make_unique<State>();
    return out;
}

}  // namespace trovix
