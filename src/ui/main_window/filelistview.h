#pragma once

#include <QString>
#include <QTableView>
#include <vector>

#include "main_window/columns.h"

namespace trovix {

class BusyIndicator;

// The list of a file list tab: one single-line row per entry of its
// FileListModel under a header row, painted only for the rows in view. All
// rows have one fixed height, so a new result of a million rows needs no
// layout pass. The shown cells share the row's width by their shares (those
// of kColumns until the user drags a header edge); a hidden cell takes no
// room. A plain click on a row opens it, Enter the selected rows; Ctrl- and
// Shift-clicks select; the parts of a cell that the query matched are tinted; the row under
// the mouse is lit; rows drag out as file URLs. Carries the busy indicator
// over its lower right corner. UI thread only.
class FileListView final : public QTableView {
    Q_OBJECT

public:
    using Shares = ColumnShares;

    explicit FileListView(QWidget* parent = nullptr);

    // Shows the cells of the columns marked, hides the others and shares the
    // width anew.
    void setCellsShown(const ColumnFlags& shown);
    // The sort indicator on column's header, or none for column -1.
    void showSortIndicator(int column, Qt::SortOrder order);
    // A quiet text in the middle of the list while it has no rows ("No
    // entries match ..."); empty shows nothing.
    void setEmptyText(const QString& text);
    [[nodiscard]] const QString& emptyText() const { return emptyText_; }
    [[nodiscard]] BusyIndicator* busyIndicator() const { return busy_; }
    // The selected rows, each once, top to bottom.
    [[nodiscard]] std::vector<int> selectedRows() const;
    // The cells' shares of the row's width (columns in model order).
    [[nodiscard]] const Shares& shares() const { return shares_; }
    // Takes shares with every value above 0 (else keeps the current ones).
    void setShares(const Shares& shares);
    // The row under the mouse, -1 when none; it is painted lit.
    [[nodiscard]] int hoverRow() const { return hoverRow_; }

signals:
    // A click on a row: that row.
    void openRequested(const QModelIndex& index);
    // Enter: the selected rows (the current one when none is selected), as
    // the row menu's "Open" does.
    void openSelectedRequested();
    // Ctrl+Enter: the selected rows' containing folders, as the row menu's
    // "Open containing folder" does.
    void showInFolderRequested();
    // Escape in the list: back to the search field, emptied.
    void escapePressed();
    // Up on the first row: the keyboard goes back to the search field.
    void leftUpwards();
    // Ctrl+C in the list.
    void copyRequested();
    // A right-click, after the row under it was selected.
    void rowMenuRequested(const QPoint& globalPos);
    // A click on a column's header.
    void sortRequested(int column);
    // The user dragged a header edge; shares() holds the new shares.
    void sharesChanged();

protected:
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void shareWidth();
    void placeBusyIndicator();
    void setHoverRow(int row);
    void onSectionResized(int column, int oldWidth, int newWidth);

    BusyIndicator* busy_;
    Shares shares_ = defaultShares();
    bool sharing_ = false;  // shareWidth is resizing the sections
    int hoverRow_ = -1;
    // The press that may become a click: a plain left press on a row.
    QPersistentModelIndex pressed_;
    bool pressPlain_ = false;
    QString emptyText_;
};

}  // namespace trovix
