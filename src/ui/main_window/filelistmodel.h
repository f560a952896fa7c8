#pragma once

#include <QAbstractTableModel>
#include <memory>

#include "search/search.h"

namespace trovix {

// The rows of one file list: a search result shown as four columns (name,
// folder, size, date). It shares the result (the entry list and the row
// indices) and never copies an entry; cell texts are made only for the rows
// that the view paints. Owned by its view; UI thread only.
class FileListModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column : int { Name, Folder, Size, Date, ColumnCount };

    explicit FileListModel(QObject* parent = nullptr);

    // Shows result (null shows nothing) in place of the current rows.
    void setResult(std::shared_ptr<const SearchResult> result);
    [[nodiscard]] const std::shared_ptr<const SearchResult>& result() const { return result_; }
    // The entry of a row; row must be below rowCount().
    [[nodiscard]] EntryRef entry(int row) const { return (*result_)[static_cast<std::size_t>(row)]; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const SearchResult> result_;
};

// The rows of result in another order, without a sort: the entry list keeps
// both orders of all its entries, and one pass over the wanted order picks
// the rows that result holds. Linear in the list's size; safe on any thread.
[[nodiscard]] SearchResult reordered(const SearchResult& result, Order order);

}  // namespace trovix
