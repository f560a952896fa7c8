#include "search/search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <span>
#include <utility>

#include "search/textmatch.h"
#include "util/parallel.h"
#include "util/text.h"

namespace trovix {
static_assert(EntryList::kPadding >= textmatch::kPadding);

namespace {

using Index = EntryList::Index;
using FolderId = EntryList::FolderId;

// One bit per entry of a list, by index.
using Bits = std::vector<std::uint64_t>;

// A search remembers its rows for the next one when they are at most one in
// this many of the list's entries.
constexpr std::size_t kRowsToRememberPerEntry = 8;

}  // namespace

// What the latest search of a Search worked out, so that the next one can
// build on it: which entries pass the dot rule and the suffix test (for this
// list and these suffixes), which of them the tokens kept, and in what order
// they were shown.
struct Search::Memo {
    Entries list;
    std::vector<std::string> suffixes;  // lower-cased
    std::shared_ptr<const Bits> passRules;
    std::size_t passCount;            // the bits set in passRules
    std::vector<std::string> tokens;  // lower-cased
    Bits kept;                        // bit i set: entry i was found
    std::size_t keptCount;
    Order order;
    std::vector<Index> rows;  // only when small: see kRowsToRememberPerEntry
    bool hasRows;
    std::uint64_t startedAs;  // the search's number; a later search's memo wins
};

namespace {

// A query made ready for the filter: tokens and suffixes lower-cased once per
// search, so that entries are compared with their pre-lowered texts as they are.
struct Prepared {
    std::vector<std::string> tokens;
    std::vector<std::string> suffixes;
};

Prepared prepare(std::string_view query, const std::vector<std::string>& suffixes) {
    Prepared p;
    p.tokens = Search::_tokenize(query);
    for (auto& t : p.tokens) t = lowerUtf8(t);
    p.suffixes = lowerSuffixes(suffixes);
    return p;
}

// True when every entry that matches `next` also matches `prev`, judged on the
// token lists alone: next is prev with its last token extended at its end
// (or kept) and any tokens appended. The first tokens match at the same
// places under both lists; where next's longer last token matches, prev's
// last token matches too (at that place or earlier, which only helps); extra
// tokens only add conditions. Adding a space or a quote can change earlier
// tokens (`report` -> `"report 2`), which this test sees and refuses.
bool narrows(const std::vector<std::string>& prev, const std::vector<std::string>& next) {
    if (prev.empty()) return true;
    if (next.size() < prev.size()) return false;
    const std::size_t last = prev.size() - 1;
    for (std::size_t i = 0; i < last; ++i)
        if (prev[i] != next[i]) return false;
    return std::string_view(next[last]).starts_with(prev[last]);
}

// Calls f(i, bit) for every entry i whose bit is set in word w of todo.
template <class F>
void forEachBit(std::size_t w, std::uint64_t todo, const F& f) {
    for (; todo != 0; todo &= todo - 1)
        f(static_cast<Index>(w * 64 + static_cast<std::size_t>(std::countr_zero(todo))), todo & (~todo + 1));
}

// Works out, word by word in index order, the bits that judge(w, todo) keeps
// of the entries `todo` of word w: those set in `among` (all entries when
// among is null). Index order is the order the list stores its entries in,
// so memory is read front to back. Threads take whole words; each makes its
// own judge from make().
template <class MakeJudge>
Bits markEntries(std::size_t n, const Bits* among, std::size_t work, const MakeJudge& make) {
    const std::size_t words = (n + 63) / 64;
    Bits marked(words, 0);
    const std::size_t parts = parallel::partCount(work);
    parallel::runParts(parts, [&](std::size_t k) {
        auto judge = make();
        for (std::size_t w = parallel::partBegin(words, parts, k), end = parallel::partBegin(words, parts, k + 1);
             w < end; ++w) {
            std::uint64_t todo = among ? (*among)[w] : ~std::uint64_t{0};
            if (w == words - 1 && n % 64 != 0) todo &= (std::uint64_t{1} << (n % 64)) - 1;
            if (todo != 0) marked[w] = judge(w, todo);
        }
    });
    return marked;
}

// Bit i: entry i is a folder entry, or a file entry that passes the dot rule
// and the suffix test. The same for every query, so made once per list and
// suffixes.
// The list knows which files pass the dot rule, so only their extensions
// are looked at, and only when there are suffixes.
Bits markPassRules(const EntryList& index, const std::vector<std::string>& suffixes) {
    return markEntries(index.size(), nullptr, index.size(), [&] {
        return [&](std::size_t w, std::uint64_t todo) {
            const std::uint64_t dotted = index.dotRuleWord(w) & todo;
            std::uint64_t kept = suffixes.empty() ? dotted : 0;
            if (!suffixes.empty())
                forEachBit(w, dotted, [&](Index i, std::uint64_t bit) {
                    if (filterTakes(index.lowerFilename(i), suffixes)) kept |= bit;
                });
            forEachBit(w, todo & ~dotted, [&](Index i, std::uint64_t bit) {
                if (index.lowerNameStart(i + 1) == index.lowerNameStart(i)) kept |= bit;  // a folder entry
            });
            return kept;
        };
    });
}

// What a search found of each folder path: unknown yet, no, yes. Shared by
// the threads of one search; a folder that two threads judge at once gets the
// same answer from both.
using FolderMatches = std::unique_ptr<std::atomic<std::uint8_t>[]>;

// Judges the entries of one word for one thread: a folder entry by its path,
// a file entry by its path or else its name. A folder path is matched at most
// once or twice per search; its answer is kept in folderMatch. Where many
// entries of a word are left for the name test, their names are swept in one
// go for the first token and only the names it occurs in are looked at
// further; else name by name.
class TokenJudge final {
public:
    TokenJudge(const EntryList& index, const std::vector<std::string>& tokens, std::atomic<std::uint8_t>* folderMatch)
        : index_(index), tokens_(tokens), folderMatch_(folderMatch) {}

    std::uint64_t operator()(std::size_t w, std::uint64_t todo) {
        // The path first: its answer is a lookup for all but the first entry
        // of a folder, and it spares the name test of every entry it keeps.
        std::uint64_t byPath = 0;
        forEachBit(w, todo, [&](Index i, std::uint64_t bit) {
            if (pathMatches(index_.folderOf(i))) byPath |= bit;
        });
        const std::uint64_t rest = todo & ~byPath;
        if (rest == 0) return byPath;
        const bool sweep = !tokens_.front().empty() && std::popcount(rest) >= kSweepFrom;
        return byPath | (sweep ? sweepNames(w, rest) : eachName(w, rest));
    }

private:
    static constexpr std::uint8_t kUnknown = 0, kNo = 1, kYes = 2;  // kUnknown: a new table's zero
    static constexpr int kSweepFrom = 16;

    std::uint64_t eachName(std::size_t w, std::uint64_t todo) const {
        std::uint64_t matched = 0;
        forEachBit(w, todo, [&](Index i, std::uint64_t bit) {
            const std::string_view name = index_.lowerFilename(i);
            if (!name.empty() && textmatch::inOrderPadded(tokens_, name)) matched |= bit;
        });
        return matched;
    }

    // The names of the word's entries lie end to end. The matcher takes the
    // first token's first place in a name and goes on from there, so only
    // the first occurrence inside each name counts; an occurrence that runs
    // over a name's end into the next name is none.
    std::uint64_t sweepNames(std::size_t w, std::uint64_t todo) const {
        const EntryList& names = index_;
        const std::size_t first = w * 64, last = std::min(index_.size(), first + 64);
        const std::string& token = tokens_.front();
        auto start = [&names](std::size_t i) { return names.lowerNameStart(static_cast<Index>(i)); };
        std::uint64_t matched = 0, decided = 0;
        std::size_t entry = first;
        textmatch::forEachOccurrence(names.lowerNames(), start(first), start(last), token, [&](std::size_t p) {
            while (start(entry + 1) <= p) ++entry;
            const std::uint64_t bit = std::uint64_t{1} << (entry - first);
            if ((todo & bit) == 0 || (decided & bit) != 0 || p + token.size() > start(entry + 1)) return;
            decided |= bit;
            const std::size_t at = p - start(entry);
            const std::string_view name = names.lowerFilename(static_cast<Index>(entry));
            if (tokens_.size() == 1 || textmatch::restInOrderPadded(tokens_, 1, name, textmatch::stepPast(name, at)))
                matched |= bit;
        });
        return matched;
    }

    bool pathMatches(FolderId f) {
        std::uint8_t known = folderMatch_[f].load(std::memory_order_relaxed);
        if (known == kUnknown) {
            known = textmatch::inOrderPadded(tokens_, index_.lowerFolderPath(f)) ? kYes : kNo;
            folderMatch_[f].store(known, std::memory_order_relaxed);
        }
        return known == kYes;
    }

    const EntryList& index_;
    const std::vector<std::string>& tokens_;
    std::atomic<std::uint8_t>* folderMatch_;
};

// The entries of source (an order of the list, or a previous result in that
// order) whose bit is set, in source's order. Each thread first counts the
// matches of its stretch, then writes them straight to their place in the
// result, so the rows are written once and no buffer is grown.
std::vector<Index> collectMarked(std::span<const Index> source, const Bits& marked) {
    auto isMarked = [&](Index i) { return (marked[i / 64] >> (i % 64)) & 1; };
    const std::size_t parts = parallel::partCount(source.size());
    std::vector<std::size_t> counts(parts + 1, 0);
    parallel::runParts(parts, [&](std::size_t k) {
        const std::size_t end = parallel::partBegin(source.size(), parts, k + 1);
        for (std::size_t r = parallel::partBegin(source.size(), parts, k); r < end; ++r)
            counts[k + 1] += isMarked(source[r]);
    });
    for (std::size_t k = 0; k < parts; ++k) counts[k + 1] += counts[k];
    std::vector<Index> rows(counts[parts]);
    parallel::runParts(parts, [&](std::size_t k) {
        Index* out = rows.data() + counts[k];
        const std::size_t end = parallel::partBegin(source.size(), parts, k + 1);
        for (std::size_t r = parallel::partBegin(source.size(), parts, k); r < end; ++r)
            if (isMarked(source[r])) *out++ = source[r];
    });
    return rows;
}

// The filter's verdict on one entry at a time, for walking an order: the
// same rules as markPassRules and TokenJudge (a folder entry, or a file that
// passes the dot rule and the suffix test; then the tokens in its folder
// path or else in its name), among the entries of `among` when given. The
// answer for the folder path of the entry before is kept, since an order
// mostly visits a folder's entries one after another.
class EntryJudge final {
public:
    EntryJudge(const EntryList& list, const std::vector<std::string>& tokens, const std::vector<std::string>& suffixes,
               const Bits* passRules, const Bits* among)
        : list_(list), tokens_(tokens), suffixes_(suffixes), passRules_(passRules), among_(among) {}

    bool takes(Index i) {
        if (among_ != nullptr && ((*among_)[i / 64] >> (i % 64) & 1) == 0) return false;
        if (!passes(i)) return false;
        if (tokens_.empty()) return true;
        const FolderId f = list_.folderOf(i);
        if (f != lastFolder_) {
            lastFolder_ = f;
            lastPathMatches_ = textmatch::inOrderPadded(tokens_, list_.lowerFolderPath(f));
        }
        if (lastPathMatches_) return true;
        const std::string_view name = list_.lowerFilename(i);
        return !name.empty() && textmatch::inOrderPadded(tokens_, name);
    }

private:
    bool passes(Index i) const {
        if (passRules_ != nullptr) return ((*passRules_)[i / 64] >> (i % 64) & 1) != 0;
        if ((list_.dotRuleWord(i / 64) >> (i % 64) & 1) != 0)
            return suffixes_.empty() || filterTakes(list_.lowerFilename(i), suffixes_);
        return list_.lowerNameStart(i + 1) == list_.lowerNameStart(i);  // a folder entry
    }

    const EntryList& list_;
    const std::vector<std::string>& tokens_;
    const std::vector<std::string>& suffixes_;
    const Bits* passRules_;
    const Bits* among_;
    FolderId lastFolder_ = std::numeric_limits<FolderId>::max();
    bool lastPathMatches_ = false;
};

}  // namespace

Search::Search() = default;
Search::~Search() = default;

SearchResult Search::filter(const Entries& list, std::string_view query, const std::vector<std::string>& suffixes,
                            Order order) {
    SearchResult result{list, {}};
    if (list) (void)pick(list, query, suffixes, order, &result);
    return result;
}

std::size_t Search::count(const Entries& list, std::string_view query, const std::vector<std::string>& suffixes) {
    return list ? pick(list, query, suffixes, Order::FolderAndName, nullptr) : 0;
}

Search::FirstRows Search::firstRows(const Entries& list, std::string_view query,
                                    const std::vector<std::string>& suffixes, Order order, std::size_t want,
                                    std::size_t budget) {
    FirstRows first{{list, {}}, true};
    if (!list) return first;
    const Prepared prepared = prepare(query, suffixes);
    std::shared_ptr<const Memo> memo;
    {
        std::lock_guard lock(mutex_);
        memo = memo_;
    }
    // As pick: what the latest search worked out narrows the walk.
    const bool sameBase = memo && memo->list == list && memo->suffixes == prepared.suffixes;
    const bool narrowing = sameBase && narrows(memo->tokens, prepared.tokens);
    std::span<const Index> source = list->order(order);
    const Bits* among = nullptr;
    if (narrowing) {
        if (memo->order == order && memo->hasRows)
            source = memo->rows;  // in this order already
        else
            among = &memo->kept;
    }
    EntryJudge judge(*list, prepared.tokens, prepared.suffixes, sameBase ? memo->passRules.get() : nullptr, among);
    std::vector<Index>& rows = first.result.rows;
    std::size_t r = 0;
    for (; r < source.size() && rows.size() < want && r < budget; ++r)
        if (judge.takes(source[r])) rows.push_back(source[r]);
    first.whole = r == source.size();
    return first;
}

std::size_t Search::pick(const Entries& list, std::string_view query, const std::vector<std::string>& suffixes,
                         Order order, SearchResult* result) {
    Prepared prepared = prepare(query, suffixes);

    std::shared_ptr<const Memo> memo;
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        number = ++started_;
        memo = memo_;
    }

    // What the previous search can give: for the same list, its packed names;
    // for the same suffixes too, its rule bits; when the new tokens can only
    // narrow its result, also the entries it kept (in whatever order); when
    // the order is the same as well, its rows, which are in that order.
    const bool sameList = memo && memo->list == list;
    const bool sameBase = sameList && memo->suffixes == prepared.suffixes;
    const bool narrowing = sameBase && narrows(memo->tokens, prepared.tokens);
    const bool sameRows = narrowing && memo->order == order && memo->hasRows;
    if (narrowing && memo->tokens == prepared.tokens && (sameRows || result == nullptr)) {
        if (result != nullptr) {
            result->rows = memo->rows;
            result->showable = memo->passCount;
        }
        return memo->keptCount;
    }

    const EntryList& index = *list;
    std::shared_ptr<const Bits> passRules =
        sameBase ? memo->passRules : std::make_shared<const Bits>(markPassRules(index, prepared.suffixes));
    std::size_t passCount = 0;
    if (sameBase)
        passCount = memo->passCount;
    else
        for (const std::uint64_t word : *passRules) passCount += static_cast<std::size_t>(std::popcount(word));
    Bits kept;
    if (narrowing && memo->tokens == prepared.tokens) {
        kept = memo->kept;
    } else if (prepared.tokens.empty()) {
        kept = *passRules;
    } else {
        const Bits& among = narrowing ? memo->kept : *passRules;
        const FolderMatches folderMatch(new std::atomic<std::uint8_t>[std::max<std::size_t>(1, index.folderCount())]());
        kept = markEntries(list->size(), &among, narrowing ? memo->keptCount : list->size(),
                           [&] { return TokenJudge(index, prepared.tokens, folderMatch.get()); });
    }
    std::size_t found = 0;
    if (result != nullptr) {
        // The list's own orders (or the previous rows, which follow one of
        // them) give the display order: nothing is sorted here.
        const std::span<const Index> source = sameRows ? std::span<const Index>(memo->rows) : list->order(order);
        result->rows = collectMarked(source, kept);
        result->showable = passCount;
        found = result->rows.size();
    } else {
        for (const std::uint64_t w : kept) found += static_cast<std::size_t>(std::popcount(w));
    }

    // Remember this search unless a later one did already, or the memo was
    // dropped since this search started.
    // Large results are not copied: walking the whole order again costs no
    // more than walking them.
    const bool rememberRows = result != nullptr && found <= list->size() / kRowsToRememberPerEntry;
    std::shared_ptr<const Memo> next = std::make_shared<const Memo>(
        Memo{list, std::move(prepared.suffixes), std::move(passRules), passCount, std::move(prepared.tokens),
             std::move(kept), found, order, rememberRows ? result->rows : std::vector<Index>(), rememberRows, number});
    {
        std::lock_guard lock(mutex_);
        if (number > clearedAt_ && (!memo_ || memo_->startedAs < number)) std::swap(memo_, next);
    }
    return found;
}

void Search::forget() {
    std::shared_ptr<const Memo> old;  // released after the lock
    std::lock_guard lock(mutex_);
    clearedAt_ = started_;
    std::swap(old, memo_);
}

std::vector<std::string> Search::_tokenize(std::string_view query) {
    if (query.empty()) return {};
    std::string text(query);
    // Spaces inside each pair of quotes become "/" so that the split below
    // leaves them alone; a quote without a partner protects nothing.
    std::size_t open = text.find('"');
    std::size_t close = open == std::string::npos ? std::string::npos : text.find('"', open + 1);
    while (open != std::string::npos && close != std::string::npos) {
        std::replace(text.begin() + static_cast<std::ptrdiff_t>(open),
                     text.begin() + static_cast<std::ptrdiff_t>(close), ' ', '/');
        open = text.find('"', close + 1);
        close = open == std::string::npos ? std::string::npos : text.find('"', open + 1);
    }
    std::erase(text, '"');
    std::vector<std::string> tokens = split(text, ' ');
    for (auto& token : tokens) std::replace(token.begin(), token.end(), '/', ' ');
    return tokens;
}

MatchSpans Search::matchSpans(const std::vector<std::string>& tokens, const EntryRef& entry) {
    std::vector<std::string> lower;
    lower.reserve(tokens.size());
    for (const auto& t : tokens) lower.push_back(lowerUtf8(t));
    if (!entry.isFolder()) {
        if (auto spans = textmatch::matchSpans(lower, entry.filename))
            return {MatchSpans::Where::Name, std::move(*spans)};
    }
    if (auto spans = textmatch::matchSpans(lower, entry.path)) return {MatchSpans::Where::Path, std::move(*spans)};
    return {};
}

bool Search::_matchSearch(const std::vector<std::string>& tokens, std::string_view text) {
    std::vector<std::string> lower;
    lower.reserve(tokens.size());
    for (const auto& t : tokens) lower.push_back(lowerUtf8(t));
    return textmatch::inOrder(lower, lowerUtf8(text));
}

bool Search::_suffixMatch(std::string_view filename, const std::vector<std::string>& suffixes) {
    const std::size_t dot = filename.rfind('.');
    return extensionFits(lowerUtf8(dot == std::string_view::npos ? std::string_view() : filename.substr(dot)),
                         lowerSuffixes(suffixes));
}

}  // namespace trovix
