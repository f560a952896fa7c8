/*
 * Keeps a list's scroll position, current cell and selection across a change of its search result.
 * of() notes row numbers along with the old result they belong to; restore() has findRows look up
 * the same entries in the model's new result and applies the rows it gets. Entries are matched by
 * path and name, since their row numbers may shift. So of() must run before the model takes the
 * new result, and restore() after it.
 */
#include "main_window/viewplace.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "main_window/filelistmodel.h"
#include "main_window/filelistview.h"

namespace trovix {
namespace {

// How far from its old row an entry is looked for before the whole list is:
// a change moves the entries in view by a few rows, as a rule.
constexpr int kNear = 256;

// Path and name; the name a copy, since an EntryRef may hold its name's
// bytes itself (EntryList::filename).
using Key = std::pair<std::string_view, std::string>;

struct KeyHash {
    std::size_t operator()(const Key& k) const {
        const std::size_t a = std::hash<std::string_view>()(k.first);
        return a ^ (std::hash<std::string_view>()(k.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

// The path stays a view, so a key must not outlive the result its entry came from.
Key keyOf(const EntryRef& e) { return {e.path, std::string(e.filename)}; }

}  // namespace

// Returns one number for each element of rows, in the same order, with -1 for an entry not found
// or an old row out of range. The search goes outwards from the old row: for row 100 it tries 100,
// 99, 101, 98, 102 and so on.
std::vector<int> ViewPlace::findRows(const SearchResult& was, const std::vector<int>& rows, const SearchResult& now) {
    const int count = static_cast<int>(now.size());
    std::vector<int> found(rows.size(), -1);
    // One entry can be asked for several times, as top, current and selected row at once, so a key
    // holds all its positions in rows.
    std::unordered_map<Key, std::vector<std::size_t>, KeyHash> far;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const int old = rows[k];
        if (old < 0 || static_cast<std::size_t>(old) >= was.size()) continue;
        const Key key = keyOf(was[static_cast<std::size_t>(old)]);
        const int from = std::min(old, count - 1);
        for (int d = 0; d <= kNear && found[k] < 0; ++d) {
            for (const int row : {from - d, from + d})
                if (row >= 0 && row < count && keyOf(now[static_cast<std::size_t>(row)]) == key) {
                    found[k] = row;
                    break;
                }
            // Both ends of the new list are passed, so larger distances cannot match.
            if (from - d < 0 && from + d >= count) break;
        }
        if (found[k] < 0 && count > 2 * kNear + 1) far[key].push_back(k);
    }
    // A single pass serves all the gathered keys, instead of one pass for each.
    if (!far.empty())
        for (int row = 0; row < count; ++row)
            if (const auto it = far.find(keyOf(now[static_cast<std::size_t>(row)])); it != far.end())
                for (const std::size_t k : it->second) found[k] = row;
    return found;
}

ViewPlace ViewPlace::of(const FileListView& view, const FileListModel& model) {
    ViewPlace place;
    place.was_ = model.result();
    const int rows = model.rowCount();
    if (!place.was_ || rows == 0) return place;
    // The scroll bar's value is taken as a row number, which relies on the view scrolling by whole
    // rows; restore() sets it the same way.
    const int top = std::clamp(view.verticalScrollBar()->value(), 0, rows - 1);
    // The rows in view after the top one stand in for it when it is gone.
    const int shown = std::max(1, view.viewport()->height() / std::max(1, view.verticalHeader()->defaultSectionSize()));
    // A viewport 600 pixels high with rows of 20 gives shown = 30, so up to 31 rows are noted, the
    // top one first.
    for (int row = top; row < rows && row <= top + shown; ++row) place.top_.push_back(row);
    if (const QModelIndex current = view.currentIndex(); current.isValid() && current.row() < rows) {
        place.current_ = current.row();
        place.currentColumn_ = current.column();
    }
    place.selected_ = view.selectedRows();
    return place;
}

void ViewPlace::restore(FileListView& view, const FileListModel& model) const {
    const std::shared_ptr<const SearchResult>& now = model.result();
    if (!was_ || !now || model.rowCount() == 0) return;
    std::vector<int> wanted = top_;
    // found will run parallel to wanted: the top candidates, then exactly one place for the
    // current row, then the selection. The indexes below depend on this order.
    wanted.push_back(current_);
    wanted.insert(wanted.end(), selected_.begin(), selected_.end());
    const std::vector<int> found = findRows(*was_, wanted, *now);

    view.doItemsLayout();  // the scroll range of the new rows
    // The first candidate that still exists becomes the top row: if old row 40 is gone and old row
    // 41 now stands at 40, the view scrolls to 40.
    const auto topFound = std::find_if(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(top_.size()),
                                       [](int row) { return row >= 0; });
    if (topFound != found.begin() + static_cast<std::ptrdiff_t>(top_.size()))
        view.verticalScrollBar()->setValue(*topFound);

    QItemSelectionModel* selection = view.selectionModel();
    if (selection == nullptr) return;
    // NoUpdate moves the current cell without selecting it; the selection is set separately at the
    // end.
    if (const int current = found[top_.size()]; current >= 0)
        selection->setCurrentIndex(model.index(current, currentColumn_), QItemSelectionModel::NoUpdate);
    std::vector<int> rows;
    for (std::size_t k = top_.size() + 1; k < found.size(); ++k)
        if (found[k] >= 0) rows.push_back(found[k]);
    // The grouping below needs ascending rows without duplicates.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Runs of rows as ranges: a selection of many rows stays a few ranges.
    QItemSelection kept;
    const int last = model.columnCount() - 1;
    // Rows 3, 4, 5 and 9 become two ranges, 3 to 5 and 9 to 9.
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        kept.select(model.index(rows[i], 0), model.index(rows[j], last));
        i = j + 1;
    }
    // Replaces whatever is selected, so when no selected entry was found the selection ends up
    // empty.
    selection->select(kept, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace trovix
