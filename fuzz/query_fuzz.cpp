// The query tokenizer and the matcher on any query over a small list made
// of the input. Input: the query, then after a line break one entry per
// line, "folder path" TAB "file name" (no tab: the folder's own entry).
// Every row found must be one the highlighter finds the tokens in, and a
// search that narrows an earlier one (the memo) must find what a fresh
// search finds.
#include <string>
#include <string_view>
#include <vector>

#include "fuzzsupport.h"
#include "search/search.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace trovix;
    std::string_view text = fuzz::textOf(data, size);
    const std::size_t lineEnd = text.find('\n');
    const std::string_view query = text.substr(0, lineEnd);
    text = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1);

    EntryListBuilder builder;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            builder.add("", line, " ", " ");
        else
            builder.add(line.substr(tab + 1), line.substr(0, tab), "1K", "2024-02-29");
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    const Entries list = builder.finish();

    const std::vector<std::string> tokens = Search::_tokenize(query);
    for (const std::string& token : tokens) FUZZ_CHECK(token.find_first_of("\"/") == std::string::npos);

    for (const Order order : {Order::FolderAndName, Order::NewestFirst}) {
        Search fresh;
        const SearchResult found = fresh.filter(list, query, {}, order);
        for (std::size_t row = 0; row < found.size(); ++row) {
            const EntryRef entry = found[row];
            const MatchSpans spans = Search::matchSpans(tokens, entry);
            FUZZ_CHECK(spans.where != MatchSpans::Where::None);
            const std::string_view shown = spans.where == MatchSpans::Where::Name ? entry.filename : entry.path;
            FUZZ_CHECK(Search::_matchSearch(tokens, shown));
            std::size_t at = 0;
            for (const auto& span : spans.spans) {
                FUZZ_CHECK(span.begin >= at && span.begin <= span.end && span.end <= shown.size());
                at = span.begin;
            }
        }
        // Typed a character at a time: each search narrows the one before.
        Search typed;
        SearchResult last;
        for (std::size_t n = 0; n <= query.size(); ++n) last = typed.filter(list, query.substr(0, n), {}, order);
        FUZZ_CHECK(last.rows == found.rows);
    }
    return 0;
}
