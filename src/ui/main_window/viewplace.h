#pragma once

#include <memory>
#include <vector>

#include "search/search.h"

namespace trovix {

class FileListModel;
class FileListView;

// Where a file list view stands, told by its entries rather than its rows:
// the entry at its top, the current entry and the selected ones. Taken
// before the view's rows are replaced by those of an updated list, and put
// back after, so that a change elsewhere in the list neither moves what the
// user looks at nor drops what they selected. An entry that is gone is
// passed over: the view's top goes to the first entry below it that is
// still there. Keeps the old result alive in between. UI thread only.
class ViewPlace final {
public:
    // Where view stands while model shows its rows.
    [[nodiscard]] static ViewPlace of(const FileListView& view, const FileListModel& model);

    // Makes view, whose model now shows other rows, stand there again.
    void restore(FileListView& view, const FileListModel& model) const;

    // The rows of now that hold the entries of rows of was (-1 for one that
    // now lacks), each looked for near its old row first, then, for those
    // not found there, by one pass over now.
    [[nodiscard]] static std::vector<int> findRows(const SearchResult& was, const std::vector<int>& rows,
                                                   const SearchResult& now);

private:
    std::shared_ptr<const SearchResult> was_;
    std::vector<int> top_;  // the row at the top, then those below it in view
    int current_ = -1;
    int currentColumn_ = 0;
    std::vector<int> selected_;  // in row order
};

}  // namespace trovix
