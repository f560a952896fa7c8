#include "main_window/filelistview.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <array>

#include "main_window/busyindicator.h"
#include "main_window/filelistmodel.h"

namespace trovix {
namespace {

constexpr std::array<int, FileListModel::ColumnCount> kShares = {4, 4, 1, 1};

// Paints the cells as the style does, with two changes: a folder path is cut
// in its middle (its drive and its last folders say the most), and a cell's
// tooltip shows only when its text was cut.
class CellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = index.column() == FileListModel::Folder ? Qt::ElideMiddle : Qt::ElideRight;
        option->state &= ~QStyle::State_HasFocus;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        // The style keeps a few pixels of margin on each side of the text.
        const int room = option.rect.width() - 8;
        if (!text.trimmed().isEmpty() && option.fontMetrics.horizontalAdvance(text) > room) {
            QToolTip::showText(event->globalPos(), text, view);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
};

}  // namespace

FileListView::FileListView(QWidget* parent) : QTableView(parent), busy_(new BusyIndicator(this)) {
    setObjectName(QStringLiteral("fileList"));
    setShowGrid(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One height for every row, with a little air around the text: the view
    // then never asks a row for its size, so a million rows cost no layout.
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 10);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new CellDelegate(this));
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(0);
    viewport()->setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit openRequested(index);
    });
}

void FileListView::setCellsShown(bool size, bool date) {
    setColumnHidden(FileListModel::Size, !size);
    setColumnHidden(FileListModel::Date, !date);
    shareWidth();
}

void FileListView::shareWidth() {
    if (!model()) return;
    const int width = viewport()->width();
    int total = 0;
    int lastShown = -1;
    for (int c = 0; c < FileListModel::ColumnCount; ++c) {
        if (isColumnHidden(c)) continue;
        total += kShares[c];
        lastShown = c;
    }
    if (total == 0) return;
    int used = 0;
    for (int c = 0; c < FileListModel::ColumnCount; ++c) {
        if (isColumnHidden(c)) continue;
        // The last shown cell takes what rounding left over, so the row is filled exactly.
        const int w = c == lastShown ? width - used : width * kShares[c] / total;
        horizontalHeader()->resizeSection(c, w);
        used += w;
    }
}

void FileListView::placeBusyIndicator() {
    const QRect area = viewport()->geometry();
    const int margin = 12;
    busy_->move(area.right() - busy_->width() - margin + 1, area.bottom() - busy_->height() - margin + 1);
    busy_->raise();
}

bool FileListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        shareWidth();
        placeBusyIndicator();
    }
    return QTableView::viewportEvent(event);
}

void FileListView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    shareWidth();
    placeBusyIndicator();
}

void FileListView::setEmptyText(const QString& text) {
    if (text == emptyText_) return;
    emptyText_ = text;
    viewport()->update();
}

void FileListView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (emptyText_.isEmpty() || (model() && model()->rowCount() > 0)) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QRect area = viewport()->rect().adjusted(24, 24, -24, -24);
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, emptyText_);
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        emit openRequested(currentIndex());
        return;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace trovix
