#include "main_window/filelistview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPoint>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

#include "main_window/busyindicator.h"
#include "main_window/filelistmodel.h"
#include "main_window/theme.h"

namespace trovix {
namespace {

constexpr int kMinimumCellWidth = 24;
// Room on each side of a cell's text; a text aligned right (the size) keeps a
// wider gap on its right, and so does the next cell's text (the date) on its
// left, so that the two never seem one.
constexpr int kCellPadding = 6;
constexpr int kWideGap = 9;

bool alignedRight(int column) {
    return column >= 0 && column < kColumnCount && (columnSpec(column).alignment & Qt::AlignRight);
}
int leftPadding(int column) { return alignedRight(column - 1) ? kWideGap : kCellPadding; }
int rightPadding(int column) { return alignedRight(column) ? kWideGap : kCellPadding; }

const QColor kMatchTint(0xff, 0xd5, 0x4f, 200);  // amber behind what the query matched
const QColor kHoverTint(0x1f, 0x4e, 0x8c, 26);   // the header blue, faint

// A's spans (UTF-16, [first, end)) of text as they fall in shown, the text
// as elided: a part cut away is dropped, a part behind a middle ellipsis moves.
QList<QPoint> spansInShown(const QVariantList& spans, const QString& text, const QString& shown) {
    QList<QPoint> out;
    const QChar ellipsis(0x2026);
    const qsizetype cut = shown == text ? -1 : shown.indexOf(ellipsis);
    const auto left = cut < 0 ? text.size() : cut;            // chars kept from the start
    const auto right = cut < 0 ? 0 : shown.size() - cut - 1;  // chars kept from the end
    for (const QVariant& v : spans) {
        const QPoint s = v.toPoint();
        const int first = std::max(0, s.x());
        const int end = std::min(static_cast<int>(text.size()), s.y());
        if (first < std::min<qsizetype>(end, left))
            out.append(QPoint(first, static_cast<int>(std::min<qsizetype>(end, left))));
        const auto tailStart = text.size() - right;
        if (cut >= 0 && right > 0 && end > tailStart) {
            const auto a = std::max<qsizetype>(first, tailStart);
            out.append(QPoint(static_cast<int>(cut + 1 + a - tailStart), static_cast<int>(cut + 1 + end - tailStart)));
        }
    }
    return out;
}

// Paints the cells: the style's background (selection, alternate rows), a
// faint tint over the row under the mouse, amber behind the parts the query
// matched, and the text cut to fit: a folder path in its middle (its drive
// and its last folders say the most), anything else at its end. A cell's
// tooltip shows only when its text was cut.
class CellDelegate final : public QStyledItemDelegate {
public:
    explicit CellDelegate(FileListView* view) : QStyledItemDelegate(view), view_(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const bool selected = (opt.state & QStyle::State_Selected) != 0;
        if (!selected && view_->hoverRow() == index.row()) painter->fillRect(opt.rect, kHoverTint);
        if (text.isEmpty()) return;

        const QRect area = textArea(opt.rect, index.column());
        const QString shown = opt.fontMetrics.elidedText(text, opt.textElideMode, area.width());
        const QVariant spans = index.data(FileListModel::MatchRole);
        painter->save();
        if (spans.isValid() && !spans.toList().isEmpty()) {
            for (const QPoint& s : spansInShown(spans.toList(), text, shown)) {
                const int x = area.left() + opt.fontMetrics.horizontalAdvance(shown.left(s.x()));
                const int w = opt.fontMetrics.horizontalAdvance(shown.mid(s.x(), s.y() - s.x()));
                const int h = opt.fontMetrics.height();
                painter->fillRect(QRect(x, area.center().y() - h / 2, w, h), kMatchTint);
            }
        }
        const QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(opt.font);
        painter->drawText(area, static_cast<int>(opt.displayAlignment | Qt::TextSingleLine), shown);
        painter->restore();
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = columnSpec(index.column()).elide;
        option->state &= ~QStyle::State_HasFocus;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        const int room = textArea(option.rect, index.column()).width();
        if (!text.trimmed().isEmpty() && option.fontMetrics.horizontalAdvance(text) > room) {
            QToolTip::showText(event->globalPos(), index.data(Qt::ToolTipRole).toString(), view);
        } else {
            QToolTip::hideText();
        }
        return true;
    }

private:
    static QRect textArea(const QRect& cell, int column) {
        return cell.adjusted(leftPadding(column), 0, -rightPadding(column), 0);
    }

    FileListView* view_;
};

}  // namespace

FileListView::FileListView(QWidget* parent) : QTableView(parent), busy_(new BusyIndicator(this)) {
    setObjectName(QStringLiteral("fileList"));
    setShowGrid(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One height for every row, with a little air around the text: the view
    // then never asks a row for its size, so a million rows cost no layout.
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 10);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next control, as everywhere in the window:
    // moving from cell to cell would keep the keyboard in it.
    setTabKeyNavigation(false);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new CellDelegate(this));
    setMouseTracking(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);

    QHeaderView* header = horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(kMinimumCellWidth);
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header, &QHeaderView::sectionClicked, this, &FileListView::sortRequested);
    connect(header, &QHeaderView::sectionResized, this, &FileListView::onSectionResized);
    viewport()->setCursor(Qt::PointingHandCursor);
}

void FileListView::setCellsShown(const ColumnFlags& shown) {
    // Showing or hiding a cell resizes its section: no drag of the user's.
    sharing_ = true;
    for (int c = 0; c < kColumnCount; ++c) setColumnHidden(c, !shown[static_cast<std::size_t>(c)]);
    sharing_ = false;
    shareWidth();
}

void FileListView::showSortIndicator(int column, Qt::SortOrder order) {
    horizontalHeader()->setSortIndicatorShown(column >= 0);
    // Without a column the indicator rests on no section at all.
    horizontalHeader()->setSortIndicator(column >= 0 ? column : -1, order);
}

std::vector<int> FileListView::selectedRows() const {
    std::vector<int> rows;
    if (!selectionModel()) return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void FileListView::setShares(const Shares& shares) {
    if (std::any_of(shares.begin(), shares.end(), [](double s) { return !(s > 0); })) return;
    shares_ = shares;
    shareWidth();
}

void FileListView::shareWidth() {
    if (!model()) return;
    const int width = viewport()->width();
    // A cell with a widest text (the size, the date) never gets narrower
    // than that text and its padding: a cut number or date says nothing.
    const QFontMetrics fm = fontMetrics();
    std::array<int, kColumnCount> least{};
    for (int c = 0; c < kColumnCount; ++c)
        if (const char* widest = columnSpec(c).widest)
            least[c] = fm.horizontalAdvance(QString::fromUtf8(widest)) + leftPadding(c) + rightPadding(c) + 2;
    double total = 0;
    int lastShown = -1;
    for (int c = 0; c < kColumnCount; ++c) {
        if (isColumnHidden(c)) continue;
        total += shares_[c];
        lastShown = c;
    }
    if (total <= 0) return;
    std::array<int, kColumnCount> w{};
    int fixed = 0;
    double flexible = 0;
    for (int c = 0; c < kColumnCount; ++c) {
        if (isColumnHidden(c)) continue;
        w[c] = static_cast<int>(width * shares_[c] / total);
        if (w[c] < least[c]) {
            w[c] = least[c];
            fixed += w[c];
        } else {
            flexible += shares_[c];
        }
    }
    // What the widened cells took comes out of the others, in their shares.
    if (fixed > 0 && flexible > 0) {
        for (int c = 0; c < kColumnCount; ++c)
            if (!isColumnHidden(c) && w[c] != least[c])
                w[c] = std::max(kMinimumCellWidth, static_cast<int>((width - fixed) * shares_[c] / flexible));
    }
    sharing_ = true;
    int used = 0;
    for (int c = 0; c < kColumnCount; ++c) {
        if (isColumnHidden(c)) continue;
        // The last shown cell takes what rounding left over, so the row is filled exactly.
        const int cell = c == lastShown ? std::max(least[c], width - used) : w[c];
        horizontalHeader()->resizeSection(c, cell);
        used += cell;
    }
    sharing_ = false;
}

void FileListView::onSectionResized(int column, int oldWidth, int newWidth) {
    // Only a drag of a shown section's edge changes the shares; a section
    // shown, hidden or made anew (a model reset) comes from or goes to 0.
    if (sharing_ || isColumnHidden(column) || oldWidth == 0 || newWidth == 0) return;
    // A dragged edge moves between this cell and the next shown one, as in a
    // splitter: the row stays exactly filled.
    int next = column + 1;
    while (next < kColumnCount && isColumnHidden(next)) ++next;
    if (next < kColumnCount) {
        const int nextWidth = columnWidth(next) - (newWidth - oldWidth);
        sharing_ = true;
        if (nextWidth < kMinimumCellWidth) {
            horizontalHeader()->resizeSection(column, newWidth - (kMinimumCellWidth - nextWidth));
            horizontalHeader()->resizeSection(next, kMinimumCellWidth);
        } else {
            horizontalHeader()->resizeSection(next, nextWidth);
        }
        sharing_ = false;
        // The shown cells' shares follow their widths, on the scale of the
        // shares they had, so that a hidden cell keeps its part when shown again.
        double oldTotal = 0;
        double width = 0;
        for (int c = 0; c < kColumnCount; ++c) {
            if (isColumnHidden(c)) continue;
            oldTotal += shares_[c];
            width += std::max(1, columnWidth(c));
        }
        for (int c = 0; c < kColumnCount; ++c)
            if (!isColumnHidden(c)) shares_[c] = std::max(1, columnWidth(c)) * oldTotal / width;
    }
    shareWidth();
    emit sharesChanged();
}

void FileListView::placeBusyIndicator() {
    const QRect area = viewport()->geometry();
    const int margin = 12;
    busy_->move(area.right() - busy_->width() - margin + 1, area.bottom() - busy_->height() - margin + 1);
    busy_->raise();
}

void FileListView::setHoverRow(int row) {
    if (row == hoverRow_) return;
    const int old = hoverRow_;
    hoverRow_ = row;
    const int width = viewport()->width();
    for (const int r : {old, row})
        if (r >= 0) viewport()->update(QRect(0, rowViewportPosition(r), width, rowHeight(r)));
}

bool FileListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        shareWidth();
        placeBusyIndicator();
    } else if (event->type() == QEvent::Leave) {
        setHoverRow(-1);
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
    const QModelIndex current = currentIndex();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && current.isValid()) {
        if (event->modifiers() & Qt::ControlModifier) {
            emit showInFolderRequested();
        } else {
            emit openSelectedRequested();
        }
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        emit escapePressed();
        return;
    }
    if (event->key() == Qt::Key_Up && event->modifiers() == Qt::NoModifier &&
        (!current.isValid() || current.row() == 0)) {
        emit leftUpwards();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        emit copyRequested();
        return;
    }
    QTableView::keyPressEvent(event);
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    pressPlain_ = event->button() == Qt::LeftButton && index.isValid() &&
                  !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier));
    pressed_ = index;
    QTableView::mousePressEvent(event);
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    // A drag ends in the drop, not here; a release elsewhere than the pressed
    // row, or after Ctrl or Shift, only selects.
    const bool open = pressPlain_ && event->button() == Qt::LeftButton && pressed_.isValid() &&
                      indexAt(event->position().toPoint()).row() == pressed_.row();
    pressPlain_ = false;
    QTableView::mouseReleaseEvent(event);
    if (open) emit openRequested(pressed_);
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    setHoverRow(index.isValid() ? index.row() : -1);
    QTableView::mouseMoveEvent(event);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first click opened the row already; the second opens nothing more.
    pressPlain_ = false;
    QTableView::mouseDoubleClickEvent(event);
}

void FileListView::startDrag(Qt::DropActions supportedActions) {
    // The press became a drag: its release is no click.
    pressPlain_ = false;
    QTableView::startDrag(supportedActions);
}

void FileListView::contextMenuEvent(QContextMenuEvent* event) {
    // From the menu key: the current row, the menu at it.
    const bool byKey = event->reason() == QContextMenuEvent::Keyboard;
    const QModelIndex index = byKey ? currentIndex() : indexAt(event->pos());
    if (index.isValid() && !selectionModel()->isRowSelected(index.row(), QModelIndex())) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else if (index.isValid()) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    if (selectedRows().empty()) return;
    emit rowMenuRequested(byKey && index.isValid() ? viewport()->mapToGlobal(visualRect(index).center())
                                                   : event->globalPos());
}

}  // namespace trovix
