#pragma once

#include <QString>
#include <QTableView>

namespace trovix {

class BusyIndicator;

// The list of a file list tab: one single-line row per entry of its
// FileListModel, painted only for the rows in view. All rows have one fixed
// height, so a new result of a million rows needs no layout pass. The
// shown cells share the row's width in the proportion name 4, folder 4, size 1,
// date 1; a hidden cell takes no room. A click on a row or Enter on the
// current row asks for it to be opened. Carries the busy indicator over its
// lower right corner. UI thread only.
class FileListView final : public QTableView {
    Q_OBJECT

public:
    explicit FileListView(QWidget* parent = nullptr);

    // Shows or hides the size and the date cells and shares the width anew.
    void setCellsShown(bool size, bool date);
    // A quiet text in the middle of the list while it has no rows ("No
    // entries match ..."); empty shows nothing.
    void setEmptyText(const QString& text);
    [[nodiscard]] const QString& emptyText() const { return emptyText_; }
    [[nodiscard]] BusyIndicator* busyIndicator() const { return busy_; }

signals:
    void openRequested(const QModelIndex& index);

protected:
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void shareWidth();
    void placeBusyIndicator();

    BusyIndicator* busy_;
    QString emptyText_;
};

}  // namespace trovix
