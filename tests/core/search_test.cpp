#include "search/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "file_index/cache.h"
#include "search/textmatch.h"
#include "temptree.h"
#include "util/parallel.h"
#include "util/text.h"
#include "util/utf8.h"

namespace trovix {
namespace {

using Tokens = std::vector<std::string>;
using Index = EntryList::Index;

const std::vector<std::string> kNoSuffixes;

// ---------------------------------------------------------------- helpers

struct Entry {
    std::string filename, path, datetime = "2020-01-01";
};

Entries makeList(const std::vector<Entry>& entries) {
    EntryListBuilder builder;
    for (const auto& e : entries) {
        const bool folder = e.filename.empty();
        builder.add(e.filename, e.path, folder ? " " : "1", folder ? " " : e.datetime);
    }
    return builder.finish();
}

// "path|filename" per row, in the result's order.
std::vector<std::string> shown(const SearchResult& result) {
    std::vector<std::string> out;
    for (std::size_t r = 0; r < result.size(); ++r)
        out.push_back(std::string(result[r].path) + "|" + std::string(result[r].filename));
    return out;
}

std::vector<std::string> sortedShown(const SearchResult& result) {
    auto out = shown(result);
    std::sort(out.begin(), out.end());
    return out;
}

// The matcher exactly as written down: lower-case both sides (a byte that is
// not UTF-8 becomes U+FFFD), look for each token from the current position,
// move to one character past the match's start.
bool plainMatch(const Tokens& tokens, std::string_view text) {
    const std::string lowerText = lowerUtf8(text);
    std::size_t from = 0;
    for (const auto& token : tokens) {
        if (from > lowerText.size()) return false;
        const std::size_t at = lowerText.find(lowerUtf8(token), from);
        if (at == std::string::npos) return false;
        from = at == lowerText.size() ? at + 1 : at + decodeUtf8(lowerText, at).length;
    }
    return true;
}

// The filter the plain way: every entry in scan order, lower-casing per entry,
// then sorted by path (U+FFFD for a byte that is not UTF-8) + "." +
// lower-cased name (byte by byte), and for newest first by date text
// descending over that.
std::vector<Index> plainFilter(const EntryList& list, std::string_view query, const std::vector<std::string>& suffixes,
                               Order order) {
    const Tokens tokens = Search::_tokenize(query);
    std::vector<Index> rows;
    for (Index i = 0; i < list.size(); ++i) {
        const EntryRef e = list[i];
        if (e.isFolder()) {
            if (plainMatch(tokens, e.path)) rows.push_back(i);
            continue;
        }
        const std::size_t dot = e.filename.rfind('.');
        if (dot == std::string_view::npos || dot == 0) continue;
        if (!suffixes.empty()) {
            const std::string extension = lowerUtf8(e.filename.substr(dot));
            if (std::none_of(suffixes.begin(), suffixes.end(),
                             [&](const std::string& s) { return extension.ends_with(lowerUtf8(s)); }))
                continue;
        }
        if (plainMatch(tokens, e.filename) || plainMatch(tokens, e.path)) rows.push_back(i);
    }
    struct Keyed {
        std::string key;
        std::string_view date;
        Index index;
    };
    std::vector<Keyed> keyed;
    for (const Index i : rows)
        keyed.push_back({toValidUtf8(list[i].path) + "." + lowerUtf8(list[i].filename), list[i].datetime, i});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    if (order == Order::NewestFirst)
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.date > b.date; });
    for (std::size_t r = 0; r < keyed.size(); ++r) rows[r] = keyed[r].index;
    return rows;
}

// What the user sees of a row order: the sort keys (and for newest first the
// date before them). Entries with equal keys may come in any order, so two
// orders are compared by these and by the set of entries.
std::vector<std::string> orderKeys(const EntryList& list, const std::vector<Index>& rows, Order order) {
    std::vector<std::string> keys;
    for (const Index i : rows) {
        std::string key = toValidUtf8(list[i].path) + "." + lowerUtf8(list[i].filename);
        if (order == Order::NewestFirst) key = std::string(list[i].datetime) + "\n" + key;
        keys.push_back(std::move(key));
    }
    return keys;
}

void expectSameAsPlain(const SearchResult& got, std::string_view query, const std::vector<std::string>& suffixes,
                       Order order, const std::string& context) {
    const EntryList& list = *got.list;
    const auto want = plainFilter(list, query, suffixes, order);
    ASSERT_EQ(orderKeys(list, got.rows, order), orderKeys(list, want, order)) << context;
    EXPECT_EQ(std::set<Index>(got.rows.begin(), got.rows.end()), std::set<Index>(want.begin(), want.end())) << context;
    // What the list can show at all is what an empty query finds.
    EXPECT_EQ(got.showable, plainFilter(list, "", suffixes, order).size()) << context;
}

// ---------------------------------------------------------------- tokenizer

TEST(Tokenize, TypedTextsGiveTheirTokens) {
    struct Case {
        std::string typed;
        Tokens tokens;
    };
    const Case cases[] = {
        {"report 2021", {"report", "2021"}},
        {"\"annual report\" 2021", {"annual report", "2021"}},
        {"docs/2021", {"docs 2021"}},
        {"a  b", {"a", "", "b"}},
        {"pdf ", {"pdf", ""}},
        {"\"a b\" \"c d", {"a b", "c", "d"}},
        {"ab\"c d\"e", {"abc de"}},
        {"\"a\"\"b c\"", {"ab c"}},
        {"\" pdf\"", {" pdf"}},
        {"\"\"", {""}},
        {"\"", {""}},
        {"\"\"\"", {""}},
        {"", {}},
        {" a", {"", "a"}},
        {" ", {"", ""}},
        {"   ", {"", "", "", ""}},
        {"/", {" "}},
        {"a/ b", {"a ", "b"}},
        {"\"x y\"/z w", {"x y z", "w"}},
        {"\"a  b\"", {"a  b"}},
        {"\xC3\x89T\xC3\x89 \"caf\xC3\xA9 au\"", {"\xC3\x89T\xC3\x89", "caf\xC3\xA9 au"}},  // not lower-cased here
    };
    for (const auto& c : cases) EXPECT_EQ(Search::_tokenize(c.typed), c.tokens) << "typed: [" << c.typed << "]";
}

// ---------------------------------------------------------------- matcher

TEST(MatchSearch, TokensInOrderWithOverlapsAndEmptyTokens) {
    struct Case {
        Tokens tokens;
        std::string text;
        bool match;
    };
    const std::string longPath = "c:/users/alex/documents/projects/2021/clients/acme corp/reports/quarterly/final";
    const Case cases[] = {
        {{"ab", "b"}, "xab", true},
        {{"b", "a"}, "ab", false},
        {{"abc", "bcd"}, "ABCD", true},
        {{"a", "a"}, "ab", false},
        {{"a", "a"}, "aa", true},
        {{"a", "b"}, "ab", true},
        {{"a", "", "b"}, "ab", false},
        {{"a", "", "b"}, "axb", true},
        {{}, "anything", true},
        {{}, "", true},
        {{""}, "", true},
        {{"", ""}, "", false},   // the second empty token is looked for from 1, past the end
        {{"t", ""}, "t", true},  // the empty token is found at the very end
        {{"t", "", ""}, "t", false},
        {{"t", "", "x"}, "t", false},
        {{"PDF"}, "report.pdf", true},
        {{"\xC3\x89T\xC3\x89"}, "\xC3\xA9t\xC3\xA9.txt", true},  // ÉTÉ finds été.txt
        {{"\xC3\xA9t\xC3\xA9"}, "\xC3\x89T\xC3\x89.TXT", true},  // and the other way round
        {{"ete"}, "\xC3\xA9t\xC3\xA9.txt", false},               // no folding of accents
        {{"work 2021"}, "c:/work/2021", false},
        {{"work", "2021"}, "c:/work/2021", true},
        {{"users", "acme", "final"}, longPath, true},  // a text longer than one block
        {{"final", "acme"}, longPath, false},
        {{"quarterly/final"}, longPath, true},
        {{"final", "", "", "", "", ""}, longPath, true},       // the fifth empty token at the very end
        {{"final", "", "", "", "", "", ""}, longPath, false},  // the sixth past it
        // An empty token moves on by one character, also by one of two bytes.
        {{"\xC3\xA9", "", "x"}, "\xC3\xA9x.md", false},  // as "a  x" does not find ax.md
        {{"a", "", "x"}, "ax.md", false},
        {{"\xC3\xA9", "", "x"}, "\xC3\xA9yx.md", true},
        {{"", "", "x"}, "\xC3\xA9x", false},
        {{"", "", "x"}, "\xE2\x82\xACx", false},  // three bytes: €
        {{"", "x"}, "\xF0\x9F\x98\x80x", true},   // four: one empty token takes them all
        {{"\xF0\x9F\x98\x80", "", "", ""}, "\xF0\x9F\x98\x80", false},
        {{"\xF0\x9F\x98\x80", ""}, "\xF0\x9F\x98\x80", true},
        // A byte that is not UTF-8 is matched as U+FFFD, in the text and in
        // the token alike; it is one character.
        {{"\xEF\xBF\xBD"}, "r\xE9sum\xE9.txt", true},
        {{"r\xE9sum"}, "r\xE8sum.txt", true},
        {{"r\xE9sum"}, "r\xC3\xA9sum.txt", false},  // é is no U+FFFD
        {{"sum\xE9."}, "R\xE9SUM\xE9.TXT", true},
        {{"r", "", "s"}, "r\xE9s", true},
        {{"r", "", "", "s"}, "r\xE9s", false},
    };
    for (const auto& c : cases) {
        std::string shownTokens;
        for (const auto& t : c.tokens) shownTokens += "[" + t + "]";
        EXPECT_EQ(Search::_matchSearch(c.tokens, c.text), c.match) << shownTokens << " in [" << c.text << "]";
    }
}

// The screened search against string_view::find on random texts of every
// length around the 16- and 64-byte steps, with needles that occur often.
TEST(TextMatch, FindAgreesWithStringFind) {
    std::mt19937 random(7);
    const std::string alphabet = "abc";
    auto randomText = [&](std::size_t length) {
        std::string s(length, 'a');
        for (auto& ch : s) ch = alphabet[random() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string text = randomText(random() % 150);
        const std::string needle = randomText(round % 50 == 0 ? random() % 40 : random() % 5);
        const std::size_t from = random() % (text.size() + 3);
        // The text sits inside a larger buffer, as the packed names do.
        const std::string padded = text + randomText(textmatch::kPadding);
        const std::string_view inPlace(padded.data(), text.size());
        ASSERT_EQ(textmatch::find(text, needle, from), std::string_view(text).find(needle, from))
            << "[" << needle << "] in [" << text << "] from " << from;
        const Tokens tokens = {needle, randomText(random() % 3)};
        const bool want = plainMatch(tokens, text);
        ASSERT_EQ(textmatch::inOrder(tokens, text), want)
            << "[" << tokens[0] << "][" << tokens[1] << "] in [" << text << "]";
        ASSERT_EQ(textmatch::inOrderPadded(tokens, inPlace), want)
            << "[" << tokens[0] << "][" << tokens[1] << "] in [" << text << "]";
    }
}

// ---------------------------------------------------------------- spans

std::string showSpans(const std::optional<std::vector<textmatch::Span>>& spans) {
    if (!spans) return "no match";
    std::string out;
    for (const auto& s : *spans) out += "{" + std::to_string(s.begin) + "," + std::to_string(s.end) + "}";
    return out;
}

TEST(MatchSpans, RangesOfTheShownTextWhereEachTokenWasFound) {
    const std::string kelvin = "\xE2\x84\xAA";  // KELVIN SIGN, 3 bytes, lower-cases to "k"
    struct Case {
        Tokens tokens;  // lower-cased, as the filter has them
        std::string text;
        std::string spans;
    };
    const Case cases[] = {
        {{"rep", "20"}, "Report 2021", "{0,3}{7,9}"},
        {{"ab", "b"}, "xAB", "{1,3}"},      // overlapping matches merge
        {{"a", "b"}, "ab", "{0,2}"},        // touching ones too
        {{"a", "a"}, "aXa", "{0,1}{2,3}"},  // the second "a" is looked for from 1
        {{"b", "a"}, "ab", "no match"},
        {{}, "anything", ""},                   // no tokens: a match with nothing to mark
        {{"a", "", "b"}, "axb", "{0,1}{2,3}"},  // an empty token moves on, marks nothing
        {{"a", "", "b"}, "ab", "no match"},
        {{"\xC3\xA9", "", "x"}, "\xC3\x89x", "no match"},  // the empty token steps over the whole É
        {{"t\xC3\xA9"}, "\xC3\x89T\xC3\x89", "{2,5}"},     // té in ÉTÉ: whole code points
        {{"k.txt"}, "a" + kelvin + ".TXT", "{1,8}"},       // a 3-byte letter matched by "k"
        {{"x"}, "a" + kelvin + "x", "{4,5}"},              // offsets after it are the text's own
        {{"\xEF\xBF\xBD"},
         "a\xFF"
         "b",
         "{1,2}"},  // a byte that is not UTF-8 is matched as U+FFFD
        {{"quarterly final"}, "reports/Quarterly Final.pdf", "{8,23}"},
    };
    for (const auto& c : cases) {
        std::string shownTokens;
        for (const auto& t : c.tokens) shownTokens += "[" + t + "]";
        EXPECT_EQ(showSpans(textmatch::matchSpans(c.tokens, c.text)), c.spans)
            << shownTokens << " in [" << c.text << "]";
    }
}

// matchSpans finds what the filter's matcher finds, and every range it gives
// starts and ends on a code point of the text and holds a match of a token.
TEST(MatchSpans, AgreesWithTheMatcherOnRandomTexts) {
    std::mt19937 random(11);
    const std::vector<std::string> pieces = {"a", "B", "b", "\xC3\x89", "\xC3\xA9", "\xE2\x84\xAA", "k", "\xFF", "."};
    const std::vector<std::string> lowerPieces = {"a", "b", "\xC3\xA9", "k", "\xEF\xBF\xBD", "."};
    auto randomText = [&](const std::vector<std::string>& from, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += from[random() % from.size()];
        return s;
    };
    for (int round = 0; round < 5000; ++round) {
        const std::string text = randomText(pieces, random() % 12);
        Tokens tokens(random() % 3);
        for (auto& t : tokens) t = randomText(lowerPieces, random() % 3);
        const auto spans = textmatch::matchSpans(tokens, text);
        ASSERT_EQ(spans.has_value(), Search::_matchSearch(tokens, text)) << text;
        if (!spans) continue;
        std::size_t previousEnd = 0;
        for (const auto& span : *spans) {
            ASSERT_LT(span.begin, span.end) << text;
            ASSERT_TRUE(span.begin == 0 || span.begin > previousEnd) << text;
            previousEnd = span.end;
            // Whole code points: a range never starts or ends inside a sequence.
            for (std::size_t edge : {span.begin, span.end}) {
                ASSERT_TRUE(edge == text.size() || (static_cast<unsigned char>(text[edge]) & 0xC0) != 0x80)
                    << text << " at " << edge;
            }
        }
    }
}

TEST(MatchSpans, AnEntryIsMarkedInItsNameElseInItsFolderPath) {
    struct Case {
        std::string query, filename, path;
        MatchSpans::Where where;
        std::string spans;
    };
    const Case cases[] = {
        {"rep", "Report.txt", "/a/reports", MatchSpans::Where::Name, "{0,3}"},
        {"a rep", "Report.txt", "/a/reports", MatchSpans::Where::Path, "{1,2}{3,6}"},
        {"\"annual report\"", "Annual Report.doc", "/x", MatchSpans::Where::Name, "{0,13}"},
        {"docs/2021", "b.txt", "/docs 2021", MatchSpans::Where::Path, "{1,10}"},  // "/" typed is a space
        {"old", "", "/data/old", MatchSpans::Where::Path, "{6,9}"},               // a folder: its path
        {"zzz", "a.txt", "/data", MatchSpans::Where::None, "no match"},
        {"", "a.txt", "/data", MatchSpans::Where::Name, ""},
    };
    for (const auto& c : cases) {
        const EntryRef entry{c.filename, c.path, c.filename.empty() ? " " : "1", " "};
        const MatchSpans got = Search::matchSpans(Search::_tokenize(c.query), entry);
        EXPECT_EQ(got.where, c.where) << c.query;
        EXPECT_EQ(showSpans(got.where == MatchSpans::Where::None ? std::nullopt : std::optional(got.spans)), c.spans)
            << c.query;
    }
}

// ---------------------------------------------------------------- suffix test

TEST(SuffixMatch, LowerCasedExtensionEndsWithASuffix) {
    struct Case {
        std::string filename;
        std::vector<std::string> suffixes;
        bool passes;  // the suffix test alone
        bool listed;  // the filter's rule: the dot rule and the suffix test
    };
    const Case cases[] = {
        {"Report.DOC", {"doc", "txt"}, true, true},
        {"x.mydoc", {"doc", "txt"}, true, true},
        {"a.docx", {"doc", "txt"}, false, false},
        {"a.doc.bak", {"doc", "txt"}, false, false},
        {"a.pdf", {"PDF"}, true, true},
        {"Makefile", {}, true, false},  // no suffixes: every name passes the test, but the dot rule drops it
        {"Makefile", {"doc"}, false, false},
        {"Makefile", {""}, true, false},  // an empty suffix fits every extension, even none
        {"a.doc", {"txt", ""}, true, true},
        {"\xC3\x89T\xC3\x89.TXT", {"txt"}, true, true},
        {"a.\xC3\x89T\xC3\x89", {"\xC3\xA9t\xC3\xA9"}, true, true},
        {"a.t", {"txt"}, false, false},  // the extension must end with the suffix, not the other way round
        {".txt", {}, true, false},       // the only "." is the first character
        {".txt", {"txt"}, true, false},
        {".a.txt", {"txt"}, true, true},  // the last "." is not the first character
        {"a.", {}, true, true},
        {"a.", {"txt"}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Search::_suffixMatch(c.filename, c.suffixes), c.passes) << c.filename;
        // As the filter asks it: with the list's lower-cased name and the
        // suffixes lower-cased once per search.
        EXPECT_EQ(filterTakes(lowerUtf8(c.filename), lowerSuffixes(c.suffixes)), c.listed) << c.filename;
    }
}

// ---------------------------------------------------------------- filter

class FilterTest : public ::testing::Test {
protected:
    Entries list = makeList({
        {"", "c:/work"},
        {"Report.DOC", "c:/work"},
        {"x.mydoc", "c:/work"},
        {"a.docx", "c:/work"},
        {"a.doc.bak", "c:/work"},
        {"Makefile", "c:/work"},
        {".txt", "c:/work"},
        {"", "c:/work/2021"},
        {"budget.txt", "c:/work/2021"},
        {"\xC3\xA9t\xC3\xA9.txt", "c:/work/2021"},  // été.txt
        {"report.pdf",
         "c:/\xC3\x9C"
         "bersicht"},  // in c:/Übersicht
    });
    const std::vector<std::string> docTxt = {"doc", "txt"};

    std::vector<std::string> find(std::string_view query, const std::vector<std::string>& suffixes) {
        return sortedShown(Search().filter(list, query, suffixes, Order::FolderAndName));
    }
};

TEST_F(FilterTest, DotRuleAndSuffixTest) {
    EXPECT_EQ(find("", docTxt), (std::vector<std::string>{"c:/work/2021|", "c:/work/2021|budget.txt",
                                                          "c:/work/2021|\xC3\xA9t\xC3\xA9.txt", "c:/work|",
                                                          "c:/work|Report.DOC", "c:/work|x.mydoc"}));
    // Without suffixes every file with an extension is listed, and still
    // neither Makefile nor .txt.
    const auto all = find("", kNoSuffixes);
    EXPECT_EQ(all.size(), 9u);
    EXPECT_EQ(std::count(all.begin(), all.end(), "c:/work|Makefile"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "c:/work|.txt"), 0);
    // Case is ignored on both sides of the suffix test.
    EXPECT_EQ(find("report", {"PDF"}), (std::vector<std::string>{"c:/\xC3\x9C"
                                                                 "bersicht|report.pdf"}));
    // An empty suffix fits every extension; the dot rule still holds.
    EXPECT_EQ(find("", {""}), all);
}

TEST_F(FilterTest, NameOrPathWithTheWorkedExamples) {
    struct Case {
        std::string query;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"budget", {"c:/work/2021|budget.txt"}},
        {"work 2021", {"c:/work/2021|", "c:/work/2021|budget.txt", "c:/work/2021|\xC3\xA9t\xC3\xA9.txt"}},
        {"2021 budget", {}},  // 2021 is not in the name, budget does not follow 2021 in the path
        {"work/2021", {}},    // the "/" became a space, which the path does not hold
        {"c:/work", {}},      // "/" never matches a folder separator
        {"work budget", {}},  // tokens spread over path and name do not match
        {"work",
         {"c:/work/2021|", "c:/work/2021|budget.txt", "c:/work/2021|\xC3\xA9t\xC3\xA9.txt", "c:/work|",
          "c:/work|Report.DOC", "c:/work|x.mydoc"}},
        {"REPORT", {"c:/work|Report.DOC"}},
        {"\xC3\x89T\xC3\x89", {"c:/work/2021|\xC3\xA9t\xC3\xA9.txt"}},  // ÉTÉ
        {"txt", {"c:/work/2021|budget.txt", "c:/work/2021|\xC3\xA9t\xC3\xA9.txt"}},
        {"zzz", {}},  // folder entries are dropped when their path does not match
    };
    for (const auto& c : cases) EXPECT_EQ(find(c.query, docTxt), c.shown) << c.query;
    // A folder entry never takes the suffix test and an upper-case folder is
    // found by lower-case tokens.
    EXPECT_EQ(find("\xC3\xBC"
                   "bersicht",
                   {"doc"}),
              (std::vector<std::string>{}));
    EXPECT_EQ(find("\xC3\xBC"
                   "bersicht",
                   kNoSuffixes),
              (std::vector<std::string>{"c:/\xC3\x9C"
                                        "bersicht|report.pdf"}));
    EXPECT_EQ(find("2021", {"none"}), (std::vector<std::string>{"c:/work/2021|"}));
}

TEST_F(FilterTest, OddQueriesNeverFail) {
    const auto empty = find("", docTxt);
    for (const std::string query : {"\"", "\"\"", "\"\"\"\""}) EXPECT_EQ(find(query, docTxt), empty) << query;
    // Empty tokens from spaces: each moves one on, so they only ask for more
    // characters; a trailing run runs off the end of short texts.
    for (const std::string query : {" ", "  ", " budget", "budget ", "budget  ", "  budget", "/", "//", "\" \"",
                                    "budget\"", "\"budget", "t         "})
        EXPECT_EQ(find(query, docTxt),
                  sortedShown(SearchResult{list, plainFilter(*list, query, docTxt, Order::FolderAndName)}))
            << "[" << query << "]";
    EXPECT_EQ(find("budget ", docTxt), (std::vector<std::string>{"c:/work/2021|budget.txt"}));
    // "txt" ends both names; each empty token moves one on from the start of
    // the match before it, so three fit and the fourth is looked for past the end.
    EXPECT_EQ(find("txt   ", docTxt),
              (std::vector<std::string>{"c:/work/2021|budget.txt", "c:/work/2021|\xC3\xA9t\xC3\xA9.txt"}));
    EXPECT_EQ(find("txt    ", docTxt), (std::vector<std::string>{}));
}

TEST(Filter, NullAndEmptyLists) {
    Search search;
    EXPECT_EQ(search.filter(nullptr, "a", kNoSuffixes, Order::FolderAndName).size(), 0u);
    const Entries empty = makeList({});
    EXPECT_EQ(search.filter(empty, "", kNoSuffixes, Order::FolderAndName).size(), 0u);
    EXPECT_EQ(search.filter(empty, "a", kNoSuffixes, Order::NewestFirst).size(), 0u);
}

TEST(Filter, ResultKeepsItsListAlive) {
    Entries list = makeList({{"", "c:/a"}, {"b.txt", "c:/a"}});
    const SearchResult result = Search().filter(list, "b", kNoSuffixes, Order::FolderAndName);
    list.reset();
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].filename, "b.txt");
    EXPECT_EQ(result[0].path, "c:/a");
}

// ---------------------------------------------------------------- orders

TEST(Filter, FolderAndNameOrderFromTheList) {
    const Entries list = makeList({
        {"a.txt", "c:/docs/old"},
        {"", "c:/docs/old"},
        {"B.txt", "c:/docs"},
        {"x.txt", "c:/docs-2024"},
        {"", "c:/docs"},
        {"", "c:/docs-2024"},
        {"a.txt", "C:/Docs"},  // upper-case paths sort first: the path is not lower-cased
    });
    EXPECT_EQ(shown(Search().filter(list, "", kNoSuffixes, Order::FolderAndName)),
              (std::vector<std::string>{"C:/Docs|a.txt", "c:/docs-2024|", "c:/docs-2024|x.txt", "c:/docs|",
                                        "c:/docs|B.txt", "c:/docs/old|", "c:/docs/old|a.txt"}));
}

TEST(Filter, NewestFirstWithTiesInFolderAndNameOrder) {
    const Entries list = makeList({
        {"old.txt", "c:/b", "2019-05-01"},
        {"new.txt", "c:/b", "2024-01-31"},
        {"", "c:/b"},
        {"same2.txt", "c:/b", "2021-03-03"},
        {"Same1.txt", "c:/b", "2021-03-03"},
        {"same.txt", "c:/a", "2021-03-03"},
    });
    EXPECT_EQ(shown(Search().filter(list, "", kNoSuffixes, Order::NewestFirst)),
              (std::vector<std::string>{"c:/b|new.txt", "c:/a|same.txt", "c:/b|Same1.txt", "c:/b|same2.txt",
                                        "c:/b|old.txt", "c:/b|"}));  // folders have " " as date: last
    expectSameAsPlain(Search().filter(list, "s", kNoSuffixes, Order::NewestFirst), "s", kNoSuffixes, Order::NewestFirst,
                      "s");
}

// ---------------------------------------------------------------- randomized

// Entries whose names and paths are drawn from a few letters, so that
// queries match often, overlap and tie, with upper case, non-ASCII letters,
// spaces, dots and equal keys in both orders.
Entries randomList(std::mt19937& random, std::size_t files, std::size_t folders) {
    const std::vector<std::string> pieces = {"a", "b", "A", "B", "ab", " ", ".", "\xC3\xA9", "\xC3\x89", "x"};
    auto text = [&](std::size_t maxPieces) {
        std::string s;
        for (std::size_t k = random() % (maxPieces + 1); k > 0; --k) s += pieces[random() % pieces.size()];
        return s;
    };
    std::vector<std::string> paths;
    for (std::size_t f = 0; f < folders; ++f) paths.push_back("c:/" + text(4) + (f % 3 == 0 ? "" : "/" + text(3)));
    std::vector<Entry> entries;
    for (const auto& p : paths) entries.push_back({"", p});
    for (std::size_t i = 0; i < files; ++i) {
        std::string name = text(5);
        if (random() % 4 != 0) name += "." + std::string(random() % 2 ? "txt" : "TXT");
        const std::string date = "202" + std::to_string(random() % 3) + "-01-0" + std::to_string(1 + random() % 2);
        entries.push_back({name, paths[random() % paths.size()], date});
    }
    std::shuffle(entries.begin(), entries.end(), random);
    return makeList(entries);
}

std::string randomQuery(std::mt19937& random) {
    const std::vector<std::string> pieces = {"a", "b", "A", "B", " ", "\"", "/", ".", "\xC3\x89", "t", "c:", "x"};
    std::string q;
    for (std::size_t k = random() % 6; k > 0; --k) q += pieces[random() % pieces.size()];
    return q;
}

TEST(Filter, SameAsThePlainFilterOnRandomLists) {
    std::mt19937 random(11);
    const std::vector<std::vector<std::string>> suffixSets = {{}, {"txt"}, {"T"}, {"", "x"}};
    for (int round = 0; round < 30; ++round) {
        const Entries list = randomList(random, 300, 20);
        for (int q = 0; q < 20; ++q) {
            const std::string query = randomQuery(random);
            const auto& suffixes = suffixSets[random() % suffixSets.size()];
            for (const Order order : {Order::FolderAndName, Order::NewestFirst})
                expectSameAsPlain(Search().filter(list, query, suffixes, order), query, suffixes, order,
                                  "[" + query + "]");
            EXPECT_EQ(Search().count(list, query, suffixes), Search().filter(list, query, suffixes, {}).size())
                << "[" << query << "]";
        }
    }
}

// Large enough to be split over threads.
TEST(Filter, SameAsThePlainFilterOnALargeList) {
    std::mt19937 random(5);
    const Entries list = randomList(random, 70000, 1500);
    Search search;
    for (const std::string query : {"a", "ab b", "\"a b\"", "\xC3\xA9"})
        for (const Order order : {Order::FolderAndName, Order::NewestFirst})
            expectSameAsPlain(search.filter(list, query, kNoSuffixes, order), query, kNoSuffixes, order, query);
}

// ---------------------------------------------------------------- typing on

// One Search typed into key by key (and with keys taken back) gives at every
// step exactly what a fresh Search gives, also where a space or a quote
// changes earlier tokens.
TEST(Filter, TypingOnGivesWhatAFreshSearchGives) {
    std::mt19937 random(3);
    const Entries list = randomList(random, 2000, 60);
    const std::vector<std::vector<std::string>> sequences = {
        {"a", "ab", "ab ", "ab b", "ab ba", "ab b", "ab ", "ab"},
        {"\"", "\"a", "\"a ", "\"a b", "\"a b\"", "\"a b\" ", "\"a b\" x"},
        {"a", "a ", "a \"", "a \"b", "a \"b ", "a \"b x", "a \"b x\""},
        {"b", "b/", "b/a", "b/a ", "b/a  ", "b/a  x"},
        {"A", "AB", "ABA", "ABA.", "ABA.T", "ABA.TX", "ABA.TXT"},
        {" ", "  ", "   ", "   a", "   a\"", "   a\" b"},
        {"\xC3", "\xC3\x89",
         "\xC3\x89"
         "a",
         "\xC3\x89"
         "a\"",
         "\xC3\x89"
         "a\"b"},  // a character typed in two steps
        {"ab", "a", "", "x", "x.", "x.t"},
    };
    for (const Order order : {Order::FolderAndName, Order::NewestFirst}) {
        for (const auto& sequence : sequences) {
            Search typing;
            for (const auto& query : sequence) {
                const auto got = typing.filter(list, query, kNoSuffixes, order);
                const auto want = Search().filter(list, query, kNoSuffixes, order);
                ASSERT_EQ(got.rows, want.rows) << "[" << query << "]";
                expectSameAsPlain(got, query, kNoSuffixes, order, "[" + query + "]");
            }
        }
    }
}

TEST(Filter, TypingOnAcrossChangesOfOrderSuffixesAndList) {
    std::mt19937 random(9);
    const Entries first = randomList(random, 1500, 40);
    const Entries second = randomList(random, 1500, 40);
    struct Step {
        std::string query;
        std::vector<std::string> suffixes;
        Order order;
        bool secondList;
    };
    const Step steps[] = {
        {"a", {}, Order::FolderAndName, false},        {"ab", {}, Order::NewestFirst, false},
        {"ab ", {"txt"}, Order::NewestFirst, false},   {"ab b", {}, Order::NewestFirst, false},
        {"ab ba", {}, Order::NewestFirst, true},       {"ab bax", {}, Order::FolderAndName, true},
        {"ab bax", {"x"}, Order::FolderAndName, true}, {"ab bax", {"x"}, Order::NewestFirst, true},
        {"ab bax", {"x"}, Order::NewestFirst, false},
    };
    Search typing;
    for (const auto& s : steps) {
        const Entries& list = s.secondList ? second : first;
        const auto got = typing.filter(list, s.query, s.suffixes, s.order);
        ASSERT_EQ(got.rows, Search().filter(list, s.query, s.suffixes, s.order).rows) << "[" << s.query << "]";
        expectSameAsPlain(got, s.query, s.suffixes, s.order, "[" + s.query + "]");
    }
}

// Counting shares the typing on: a count between searches (as trovix-find
// --count runs one) gives the number of rows a fresh search gives.
TEST(Filter, RandomTypingGivesWhatAFreshSearchGives) {
    std::mt19937 random(21);
    const Entries list = randomList(random, 3000, 80);
    const std::vector<std::string> keys = {"a", "b", "A", " ", "\"", "/", ".", "t", "x", "\xC3\x89"};
    for (int session = 0; session < 40; ++session) {
        Search typing;
        std::string query;
        const Order order = session % 2 ? Order::NewestFirst : Order::FolderAndName;
        for (int step = 0; step < 25; ++step) {
            const auto roll = random() % 10;
            if (roll == 0 && !query.empty())
                query.pop_back();  // may cut a character in two: the search must cope
            else if (roll == 1)
                query.clear();
            else
                query += keys[random() % keys.size()];
            const SearchResult want = Search().filter(list, query, kNoSuffixes, order);
            if (random() % 3 == 0)
                ASSERT_EQ(typing.count(list, query, kNoSuffixes), want.size()) << "[" << query << "]";
            else
                ASSERT_EQ(typing.filter(list, query, kNoSuffixes, order).rows, want.rows) << "[" << query << "]";
        }
    }
}

// The first rows are the head of the whole result, whatever the query, the
// order, the suffixes and what the search before narrows; a walk that
// reaches the end gives the whole result.
TEST(Filter, FirstRowsAreTheHeadOfTheWholeResult) {
    std::mt19937 random(31);
    const Entries list = randomList(random, 3000, 80);
    const std::vector<std::vector<std::string>> suffixSets = {{}, {"txt"}, {"T"}};
    const Order orders[] = {Order::FolderAndName, Order::NewestFirst, Order::NameAscending, Order::LargestFirst};
    for (int session = 0; session < 30; ++session) {
        Search typing;
        std::string query;
        const auto& suffixes = suffixSets[random() % suffixSets.size()];
        for (int step = 0; step < 12; ++step) {
            const auto roll = random() % 8;
            if (roll == 0 && !query.empty())
                query.pop_back();
            else
                query += randomQuery(random).substr(0, 1 + random() % 2);
            const Order order = orders[random() % std::size(orders)];
            const std::vector<Index> whole = Search().filter(list, query, suffixes, order).rows;
            const std::size_t want = 1 + random() % 40, budget = random() % 2 ? 3000 : 1 + random() % 500;
            const Search::FirstRows first = typing.firstRows(list, query, suffixes, order, want, budget);
            const auto& rows = first.result.rows;
            EXPECT_EQ(first.result.list, list);
            ASSERT_LE(rows.size(), std::min(want, whole.size())) << "[" << query << "]";
            EXPECT_TRUE(std::equal(rows.begin(), rows.end(), whole.begin())) << "[" << query << "]";
            // A walk to the end found everything there is.
            if (first.whole) {
                EXPECT_EQ(rows, whole) << "[" << query << "]";
            }
            if (budget >= list->size()) {
                EXPECT_EQ(rows.size(), std::min(want, whole.size())) << "[" << query << "]";
            }
            // The search that follows (as the window runs it) builds on the one before.
            ASSERT_EQ(typing.filter(list, query, suffixes, order).rows, whole) << "[" << query << "]";
        }
    }
}

// ---------------------------------------------------------------- threads

// Searches on one Search object from two threads at once, as the window runs
// them: each gets exactly its own matches, however they interleave.
TEST(Filter, OverlappingSearchesFromTwoThreads) {
    std::mt19937 random(13);
    const Entries big = randomList(random, 80000, 1500);  // split over threads inside each search, too
    const Entries small = randomList(random, 500, 30);
    struct Job {
        const Entries* list;
        std::string query;
        Order order;
        std::vector<Index> want;
    };
    std::vector<Job> jobs;
    for (const std::string query : {"a", "ab", "ab ", "ab b", "b", "\"a b", "x", ""})
        for (const Entries* list : {&big, &small})
            for (const Order order : {Order::FolderAndName, Order::NewestFirst})
                jobs.push_back({list, query, order, Search().filter(*list, query, kNoSuffixes, order).rows});

    Search shared;
    auto run = [&](std::size_t first) {
        for (int round = 0; round < 3; ++round)
            for (std::size_t j = 0; j < jobs.size(); ++j) {
                const Job& job = jobs[(first + j * 7) % jobs.size()];
                const auto got = shared.filter(*job.list, job.query, kNoSuffixes, job.order);
                EXPECT_EQ(got.list, *job.list);
                EXPECT_EQ(got.rows, job.want) << "[" << job.query << "]";
            }
    };
    std::thread other(run, 3);
    run(0);
    other.join();
}

// ---------------------------------------------------------------- parts over threads

TEST(Parallel, RunsEveryPartOnceAlsoFromSeveralThreads) {
    auto runAndCount = [] {
        for (const std::size_t parts : {0, 1, 2, 7, 64}) {
            std::vector<std::atomic<int>> runs(parts);
            parallel::runParts(parts, [&](std::size_t k) { ++runs[k]; });
            for (std::size_t k = 0; k < parts; ++k) ASSERT_EQ(runs[k].load(), 1) << k << " of " << parts;
        }
    };
    std::thread a([&] {
        for (int i = 0; i < 200; ++i) runAndCount();
    });
    std::thread b([&] {
        for (int i = 0; i < 200; ++i) runAndCount();
    });
    runAndCount();
    a.join();
    b.join();
}

TEST(Parallel, AFailingPartReachesTheCallerAfterAllParts) {
    std::atomic<int> ran = 0;
    EXPECT_THROW(parallel::runParts(16,
                                    [&](std::size_t k) {
                                        ++ran;
                                        if (k == 5) throw std::runtime_error("part 5");
                                    }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 16);
}

// ---------------------------------------------------------------- through the cache

class SearchTabTest : public ::testing::Test {
protected:
    SearchTabTest() {
        Cache::reset();
        tree.file("docs/Budget 2021.txt", "x");
        tree.file("docs/notes.md", "x");
        tree.file("docs/old/report.TXT", "x");
        tab.name = "SearchTab";
        tab.suffixes = {"txt", "md"};
        tab.locations = {tree.path("docs")};
    }
    ~SearchTabTest() override { Cache::reset(); }

    test::TempTree tree;
    test::ConsoleCapture console;  // keeps the cache's and scanner's lines out of the test output
    ScanScope scope;
    TabDefinition& tab = scope.tab;
};

TEST_F(SearchTabTest, SearchesTheTabsEntriesInEitherOrder) {
    Search search;
    const std::string docs = tree.path("docs");
    EXPECT_EQ(shown(search.searchForFilesAndFolders("budget", scope)),
              (std::vector<std::string>{docs + "|Budget 2021.txt"}));
    EXPECT_EQ(shown(search.searchForFilesAndFolders("", scope)),
              (std::vector<std::string>{docs + "|", docs + "|Budget 2021.txt", docs + "|notes.md",
                                        docs + "/old|report.TXT"}));
    tree.file("docs/older.md", "x");  // not seen: the tab's entries come from memory
    EXPECT_EQ(shown(search.searchForFilesAndFolders("old", scope, Order::NewestFirst)),
              (std::vector<std::string>{docs + "/old|report.TXT"}));
    // The suffixes are read at every search: files of a removed suffix go at once.
    tab.suffixes = {"md"};
    EXPECT_EQ(shown(search.searchForFilesAndFolders("", scope)),
              (std::vector<std::string>{docs + "|", docs + "|notes.md"}));
}

TEST_F(SearchTabTest, ClearMakesTheNextSearchScanAgain) {
    Search search;
    EXPECT_EQ(search.searchForFilesAndFolders("budget", scope).size(), 1u);
    tree.file("docs/budget 2022.txt", "x");
    EXPECT_EQ(search.searchForFilesAndFolders("budget", scope).size(), 1u);  // still the entries in memory
    EXPECT_EQ(search.searchForFilesAndFolders("budget ", scope).size(), 1u);
    search.clear(tab);
    EXPECT_FALSE(tree.exists(Cache::cacheFileName(tab.name)));
    EXPECT_EQ(search.searchForFilesAndFolders("budget ", scope).size(), 2u);
    EXPECT_EQ(search.searchForFilesAndFolders("budget 2", scope).size(), 2u);
}

}  // namespace
}  // namespace trovix
