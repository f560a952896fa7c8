/*
 * Edits pairs of texts in a two-column table, with a column of buttons beside it, and reports each
 * user edit through changed(). Buttons and keys lead to the same two steps, addRow_ and remove_,
 * while typing in a cell arrives through the table's itemChanged. The table itself is the only
 * store: entries() reads the pairs back from its cells. filling_ tells the code's own writes from
 * the user's, so whatever fills cells must hold it true meanwhile.
 */
#include "settings_screen/mapeditor.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "settings_screen/entrylisteditor.h"

namespace trovix {
namespace {

// The tool tip repeats the text, so that a path too long for its column can still be read whole.
// The item has no owner until setItem hands it to a table.
QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    return item;
}

// A table as tall as its rows: a map holds a few mappings, so the table
// shows them all (at least kFewestRows, room to see where a row goes) up to
// kMostRows, and scrolls beyond, rather than stretching empty over the page.
class FittingTable final : public QTableWidget {
public:
    FittingTable(int rows, int columns, QWidget* parent) : QTableWidget(rows, columns, parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The columns share the width (they stretch), so there is nothing to
        // scroll sideways, and no scroll bar takes a row's room.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // With a Fixed vertical policy the height comes from sizeHint, which a layout asks for
        // again only after updateGeometry. Without these connections the table would keep its old
        // height when rows come or go.
        auto fit = [this] { updateGeometry(); };
        connect(model(), &QAbstractItemModel::rowsInserted, this, fit);
        connect(model(), &QAbstractItemModel::rowsRemoved, this, fit);
        connect(model(), &QAbstractItemModel::modelReset, this, fit);
    }

    QSize sizeHint() const override {
        // The rows are counted at the default height and held between the two limits: 0 rows give
        // room for 2, 5 rows for 5, and 12 rows for 8, with the rest reached by scrolling.
        const int rows = std::clamp(rowCount(), MapEditor::kFewestRows, MapEditor::kMostRows);
        int height = 2 * frameWidth() + rows * verticalHeader()->defaultSectionSize();
        if (!horizontalHeader()->isHidden()) height += horizontalHeader()->sizeHint().height();
        return {QTableWidget::sizeHint().width(), height};
    }
    // The height is the same as the hint's, so that a layout is not told of a smaller least height
    // and cannot squeeze rows away.
    QSize minimumSizeHint() const override { return {QTableWidget::minimumSizeHint().width(), sizeHint().height()}; }
};

}  // namespace

MapEditor::MapEditor(QWidget* parent) : QWidget(parent), table_(new FittingTable(0, 2, this)) {
    // As tall as the table (and its buttons): the page's room is not ours.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    table_->setObjectName(QStringLiteral("mappings"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Path in the catalog"), QStringLiteral("Path on this machine")});
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    table_->setAccessibleDescription(
        QStringLiteral("One mapping a row: where a path of the catalog begins, and what that is on this machine, "
                       "such as /srv/projects and /mnt/nas/projects. F2 edits a cell, Insert adds a row, Delete "
                       "removes it."));
    // Insert and Delete reach eventFilter through this. While a cell is being edited its editor
    // has the focus, so Delete there takes away a character and not the row.
    table_->installEventFilter(this);
    row->addWidget(table_, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    auto add = [&](const QString& text, const char* name, const QString& description) {
        return addListButton(buttons, this, text, name, description);
    };
    QPushButton* adding =
        add(QStringLiteral("Add a Mapping"), "addMappingButton", QStringLiteral("Adds an empty mapping to type into"));
    connect(adding, &QPushButton::clicked, this, &MapEditor::addRow_);
    removeButton_ =
        add(QStringLiteral("Remove"), "removeMappingButton", QStringLiteral("Removes the selected mapping"));
    connect(removeButton_, &QPushButton::clicked, this, &MapEditor::remove_);
    // The stretch takes the spare height, which keeps the buttons at the top beside a taller
    // table.
    buttons->addStretch(1);
    row->addLayout(buttons);

    // setItem raises itemChanged as typing does, hence the check of filling_. After a real edit
    // the tool tip has to follow the new text, as cell() set it only once.
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_) return;
        item->setToolTip(item->text());
        emit changed();
    });
    // The row is -1 when no cell is current, and then there is nothing for Remove to act on.
    connect(table_, &QTableWidget::currentCellChanged, this,
            [this](int current) { removeButton_->setEnabled(current >= 0); });
    removeButton_->setEnabled(false);
}

QPushButton* MapEditor::button(const char* objectName) const {
    return findChild<QPushButton*>(QLatin1String(objectName));
}

MapEditor::Map MapEditor::entries() const {
    Map out;
    for (int r = 0; r < table_->rowCount(); ++r) {
        const QTableWidgetItem* from = table_->item(r, 0);
        const QTableWidgetItem* to = table_->item(r, 1);
        // A side of blanks alone counts as empty, but trimming serves only this test: " /srv" is
        // handed out with its leading blank. A half-typed row such as "/srv/projects" with nothing
        // beside it stays in the table and is left out here. item() is null for a cell that was
        // never set.
        if (!from || !to || from->text().trimmed().isEmpty() || to->text().trimmed().isEmpty()) continue;
        out.emplace_back(from->text().toStdString(), to->text().toStdString());
    }
    return out;
}

void MapEditor::setEntries(const Map& map) {
    filling_ = true;
    // Dropping the old rows first makes this a replacement, since append only adds at the end.
    table_->setRowCount(0);
    for (const auto& [from, to] : map) append(QString::fromStdString(from), QString::fromStdString(to));
    filling_ = false;
    removeButton_->setEnabled(table_->currentRow() >= 0);
}

void MapEditor::append(const QString& from, const QString& to) {
    // The earlier value is put back rather than false, because setEntries calls this in a loop
    // with filling_ already true and must stay silent until its last row. No changed() comes from
    // here, so a caller that needs it reported does so itself.
    const bool wasFilling = filling_;
    filling_ = true;
    const int r = table_->rowCount();
    table_->insertRow(r);
    table_->setItem(r, 0, cell(from));
    table_->setItem(r, 1, cell(to));
    filling_ = wasFilling;
}

void MapEditor::addRow_() {
    append({}, {});
    const int r = table_->rowCount() - 1;
    // The new row becomes the current one, so that Remove is enabled and acts on it.
    table_->setCurrentCell(r, 0);
    table_->setFocus(Qt::OtherFocusReason);
    // Nothing changes until something is typed (itemChanged).
    table_->editItem(table_->item(r, 0));
}

void MapEditor::remove_() {
    // The Delete key gets here even when the button is disabled, so having no current row must be
    // handled.
    const int r = table_->currentRow();
    if (r < 0) return;
    filling_ = true;
    table_->removeRow(r);
    filling_ = false;
    removeButton_->setEnabled(table_->rowCount() > 0);
    // The row that moved up into the gap becomes current, or the new last one: removing row 2 of 3
    // leaves 2 rows, and min(2, 1) picks row 1. Repeated Delete thus works through the table.
    if (table_->rowCount() > 0) table_->setCurrentCell(std::min(r, table_->rowCount() - 1), 0);
    // Sent last, so that a listener calling entries() finds the row gone.
    emit changed();
}

bool MapEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only the bare keys count; with a modifier they go on to the table. Returning true keeps
        // the table from handling the key as well.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            remove_();
            return true;
        }
        if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
            addRow_();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace trovix
