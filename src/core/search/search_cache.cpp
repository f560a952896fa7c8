// The members of Search that go through the scan cache; the filter itself
// (search.cpp) works on any entry list and links without the cache.
#include "file_index/cache.h"
#include "search/search.h"

namespace trovix {

SearchResult Search::searchForFilesAndFolders(std::string_view query, const ScanScope& scope, Order order) {
    const Entries list = Cache::get().getAllHash(scope);
    return filter(list, query, scope.tab.suffixes, order);
}

void Search::clear(const TabDefinition& tab) {
    forget();
    Cache::get().clear(tab);
}

}  // namespace trovix
