#include "fuzzlist.h"

#include <vector>

#include "fuzzsupport.h"
#include "search/search.h"

namespace trovix::fuzz {

void exercise(const Entries& list) {
    std::size_t bytes = 0;
    for (EntryList::Index i = 0; i < list->size(); ++i) {
        const EntryRef e = (*list)[i];
        bytes += e.filename.size() + e.path.size() + e.size.size() + e.datetime.size();
        bytes += list->lowerFilename(i).size();
        const EntryList::FolderId f = list->folderOf(i);
        FUZZ_CHECK(f < list->folderCount());
        bytes += list->lowerFolderPath(f).size();
        (void)list->folderTime(f);
    }
    (void)bytes;
    for (std::size_t k = 0; k < kOrderCount; ++k) {
        const auto order = list->order(static_cast<Order>(k));
        FUZZ_CHECK(order.size() == list->size());
        std::vector<char> seen(list->size(), 0);
        for (const EntryList::Index i : order) {
            FUZZ_CHECK(i < list->size() && !seen[i]);
            seen[i] = 1;
        }
    }
    Search search;
    for (const char* query : {"a", "e \"x y\"", "/", ""}) {
        const SearchResult found = search.filter(list, query, {}, Order::FolderAndName);
        for (std::size_t row = 0; row < found.size(); ++row)
            (void)Search::matchSpans(Search::_tokenize(query), found[row]);
    }
}

}  // namespace trovix::fuzz
