#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "main_window/columns.h"
#include "search/search.h"

namespace trovix {

// An entry's full path as trovix opens it: path + "/" + filename for a file
// (joinedPath: "\" on a path of backslashes), the path itself for a folder.
[[nodiscard]] std::string entryPath(const EntryRef& entry);

// The rows of one file list: a search result shown in the columns of
// kColumns (columns.h) under their headers. It shares the result (the entry
// list and the row indices) and never copies an entry; cell texts and the
// spans that the query's tokens matched are made only for the rows that the
// view paints. Dragged rows leave as file URLs. Owned by its view; UI thread only.
class FileListModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    // The columns (columns.h), also as FileListModel::Name and so on.
    using Column = trovix::Column;
    using enum trovix::column::Column;
    // data() of a name or folder cell under this role: where the query's
    // tokens matched in it (Search::matchSpans), as a QVariantList of
    // QPoint(first, end) in the cell text's UTF-16 positions; empty when the
    // match lies in the other cell or there are no tokens.
    static constexpr int MatchRole = Qt::UserRole + 1;

    explicit FileListModel(QObject* parent = nullptr);

    // Shows result (null shows nothing) in place of the current rows; tokens
    // (Search::_tokenize of the query that found it) mark what matched.
    void setResult(std::shared_ptr<const SearchResult> result, std::vector<std::string> tokens = {});
    // Shows result in place of the current rows when they are its first
    // rows (same list, same entries in the same order): the rows beyond are
    // inserted, so that the view's scroll position and selection stay; the
    // tokens stay. False, changing nothing, when they are not its first rows.
    bool extendResult(std::shared_ptr<const SearchResult> result);
    [[nodiscard]] const std::shared_ptr<const SearchResult>& result() const { return result_; }
    [[nodiscard]] const std::vector<std::string>& tokens() const { return tokens_; }
    // The entry of a row; row must be below rowCount().
    [[nodiscard]] EntryRef entry(int row) const { return (*result_)[static_cast<std::size_t>(row)]; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The rows of indexes (each once, in row order) as text/uri-list of file
    // URLs and as plain text, one full path a line.
    [[nodiscard]] QStringList mimeTypes() const override;
    [[nodiscard]] QMimeData* mimeData(const QModelIndexList& indexes) const override;
    [[nodiscard]] Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    std::shared_ptr<const SearchResult> result_;
    std::vector<std::string> tokens_;
};

// The rows of result in another order, without a sort: the entry list makes
// each order of all its entries once, and one pass over the wanted order picks
// the rows that result holds. Linear in the list's size, plus the order's own
// making on its first use; safe on any thread.
[[nodiscard]] SearchResult reordered(const SearchResult& result, Order order);

}  // namespace trovix
