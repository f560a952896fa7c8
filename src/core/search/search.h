#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "file_index/entrylist.h"
#include "file_index/filemanager.h"
#include "search/textmatch.h"
#include "settings/tabdefinition.h"

namespace trovix {

// What one search found: indices into list, in the order asked for. Holds the
// list alive, so a result stays valid however many searches follow.
struct SearchResult {
    Entries list;
    std::vector<EntryList::Index> rows;
    // How many entries of list the tab can show at all: those that pass its
    // suffixes and the filter's dot rule, which an empty query finds.
    std::size_t showable = 0;

    [[nodiscard]] std::size_t size() const { return rows.size(); }
    [[nodiscard]] EntryRef operator[](std::size_t row) const { return (*list)[rows[row]]; }
};

// Where a search's tokens were found in an entry: in its file name when they
// all are there in order (a file), else in its folder path; spans are byte
// ranges of that text (see textmatch::matchSpans).
struct MatchSpans {
    enum class Where { None, Name, Path };
    Where where = Where::None;
    std::vector<textmatch::Span> spans;
};

// Picks a tab's entries for a typed query: ordered, case-insensitive tokens
// in the file name or the folder path, and the tab's suffixes. One per view.
// Thread-safe: overlapping searches each get their own result. Keeps what its
// latest search made of the list, so that a query typed on filters only its matches.
class Search final {
public:
    Search();
    ~Search();
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // The entries of the scope's tab (Cache::getAllHash) that fit the query
    // and the tab's suffixes, in the order asked for. The scope is the tab's
    // definition and the settings' global ignore list, copied by the caller
    // when the search starts; it is read during the call only. Failures of
    // the cache reach the caller.
    [[nodiscard]] SearchResult searchForFilesAndFolders(std::string_view query, const ScanScope& scope,
                                                        Order order = Order::FolderAndName);

    // Clears the tab in the cache (Cache::clear) and forgets the remembered
    // result, so that the next search starts from the fresh entries.
    void clear(const TabDefinition& tab);

    // The filter of searchForFilesAndFolders on a given list: entries of list
    // that pass the filter's rule (filterTakes, for files) and whose file name
    // or folder path holds the query's tokens in order, in list's
    // folder-and-name order or newest-first order. A null list gives an empty result.
    [[nodiscard]] SearchResult filter(const Entries& list, std::string_view query,
                                      const std::vector<std::string>& suffixes, Order order);
    // The first rows of filter's result, for showing them before the whole
    // result is worked out: the entries of the order asked for that filter
    // keeps, found by walking the order from its start (narrowed by the
    // latest search as filter is), until want are found or budget entries
    // have been looked at. whole is true when the walk reached the order's
    // end: the rows are then filter's whole result. Else they are its first
    // rows. Remembers nothing.
    struct FirstRows {
        SearchResult result;
        bool whole = false;
    };
    [[nodiscard]] FirstRows firstRows(const Entries& list, std::string_view query,
                                      const std::vector<std::string>& suffixes, Order order, std::size_t want,
                                      std::size_t budget);
    // How many entries filter would give, without listing them (no order is
    // read or made).
    [[nodiscard]] std::size_t count(const Entries& list, std::string_view query,
                                    const std::vector<std::string>& suffixes);

    // Splits a query into tokens at single spaces; text between a pair of
    // double quotes keeps its spaces; every "/" becomes a space; the quotes go.
    //   ⟦"annual report" 2021⟧ -> ⟦annual report⟧, ⟦2021⟧
    //   ⟦a  b⟧ -> ⟦a⟧, ⟦⟧, ⟦b⟧      ⟦docs/2021⟧ -> ⟦docs 2021⟧      ⟦⟧ -> no tokens
    [[nodiscard]] static std::vector<std::string> _tokenize(std::string_view query);

    // True when every token occurs, case-insensitively, in text in the given
    // order; each token is looked for from one character past the start of
    // the previous token's match, so matches may overlap and an empty token
    // moves on by one character. Both sides are compared in their lower-cased
    // form (lowerUtf8), where a byte that is not UTF-8 is U+FFFD.
    //   ⟦ab⟧,⟦b⟧ in ⟦xab⟧: true      ⟦a⟧,⟦⟧,⟦b⟧ in ⟦ab⟧: false      ⟦é⟧,⟦⟧,⟦x⟧ in ⟦éx⟧: false
    [[nodiscard]] static bool _matchSearch(const std::vector<std::string>& tokens, std::string_view text);

    // Where the tokens of a query (as _tokenize gives them, any case) occur in
    // an entry, for highlighting: the name of a file entry first, else the
    // folder path; Where::None when the entry does not match them.
    //   tokens ⟦rep⟧ in {name ⟦Report.txt⟧, path ⟦/a/reports⟧}: Name {0,3}
    //   tokens ⟦a⟧,⟦rep⟧ in the same entry: Path {1,2} {3,6}
    [[nodiscard]] static MatchSpans matchSpans(const std::vector<std::string>& tokens, const EntryRef& entry);

    // The suffix test of a file name: true when suffixes is empty or the
    // lower-cased extension (from the last "." on, empty without a ".") ends
    // with a lower-cased suffix (extensionFits). The filter's dot rule is not
    // part of it; the filter applies both in filterTakes.
    [[nodiscard]] static bool _suffixMatch(std::string_view filename, const std::vector<std::string>& suffixes);

private:
    struct Memo;

    // filter and count: the number of entries found, and with result given
    // also the entries themselves in the order asked for, and how many the
    // tab can show.
    std::size_t pick(const Entries& list, std::string_view query, const std::vector<std::string>& suffixes, Order order,
                     SearchResult* result);

    // Drops the remembered result; searches that started before do not store theirs.
    void forget();

    std::mutex mutex_;
    std::shared_ptr<const Memo> memo_;  // the latest started search's result
    std::uint64_t started_ = 0;         // searches started so far
    std::uint64_t clearedAt_ = 0;       // value of started_ at the last clear
};

}  // namespace trovix
