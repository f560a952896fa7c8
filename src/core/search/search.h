#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "file_index/entrylist.h"
#include "settings/tabdefinition.h"

namespace trovix {

// The order in which a search hands back its matches.
enum class Order { FolderAndName, NewestFirst };

// What one search found: indices into list, in the order asked for. Holds the
// list alive, so a result stays valid however many searches follow.
struct SearchResult {
    Entries list;
    std::vector<EntryList::Index> rows;

    [[nodiscard]] std::size_t size() const { return rows.size(); }
    [[nodiscard]] EntryRef operator[](std::size_t row) const { return (*list)[rows[row]]; }
};

// Picks a tab's entries for a typed query: ordered, case-insensitive tokens
// in the file name or the folder path, and the tab's suffixes. One per view.
// Thread-safe: overlapping searches each get their own result.
class Search final {
public:
    [[nodiscard]] SearchResult searchForFilesAndFolders(std::string_view query, const TabDefinition& tab,
                                                        Order order = Order::FolderAndName);
    void clear(const TabDefinition& tab);

    [[nodiscard]] static std::vector<std::string> _tokenize(std::string_view query);
    [[nodiscard]] static bool _matchSearch(const std::vector<std::string>& tokens, std::string_view text);
    [[nodiscard]] static bool _suffixMatch(std::string_view filename, const std::vector<std::string>& suffixes);
};

}  // namespace trovix
