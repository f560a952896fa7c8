/*
 * Lets the user edit a list of texts in place, with buttons and keys to add, remove and, if asked
 * for, reorder them. Buttons and keys lead to the same methods, which change the QListWidget, the
 * only place where the entries are held. While the code itself alters rows, filling_ is set so
 * that the itemChanged handler ignores them; each user action then emits changed() once it is
 * complete. setEntries and append do not emit it, so a caller that needs the signal must send it.
 * updateButtons_ follows every such change.
 */
#include "settings_screen/entrylisteditor.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace trovix {

// The owner becomes the button's parent, while column only places it. The object name matters
// beyond styling, as EntryListEditor::button looks buttons up by it.
QPushButton* addListButton(QVBoxLayout* column, QWidget* owner, const QString& text, const char* objectName,
                           const QString& description) {
    auto* b = new QPushButton(text, owner);
    b->setObjectName(QLatin1String(objectName));
    b->setAccessibleDescription(description);
    // One width for every button of the page's lists, so the lists line up.
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("Add a Folder...")) + 36);
    column->addWidget(b);
    return b;
}

EntryListEditor::EntryListEditor(const Options& options, std::function<std::optional<QString>()> pick, QWidget* parent)
    : QWidget(parent), list_(new QListWidget(this)), pick_(std::move(pick)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    list_->setObjectName(QStringLiteral("entries"));
    list_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setAlternatingRowColors(true);
    list_->setAccessibleName(options.name);
    list_->setAccessibleDescription(
        QStringLiteral("One entry a row. F2 edits the current one, Insert adds one, "
                       "Delete removes it%1.")
            .arg(options.reorder ? QStringLiteral(", Alt+Up and Alt+Down move it") : QString()));
    list_->installEventFilter(this);
    row->addWidget(list_, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    auto add = [&](const QString& text, const char* name, const QString& description) {
        return addListButton(buttons, this, text, name, description);
    };
    if (!options.pickText.isEmpty()) {
        QPushButton* picker = add(options.pickText, "pickButton", options.pickTooltip);
        picker->setToolTip(options.pickTooltip);
        connect(picker, &QPushButton::clicked, this, [this] {
            if (!pick_) return;
            // The picker may run an event loop in which this editor is destroyed, so self is
            // tested before any member is touched again.
            QPointer<EntryListEditor> self(this);
            const std::optional<QString> picked = pick_();
            if (!self || !picked || picked->isEmpty()) return;
            append(*picked);
            // append stays silent, so the signal is sent here.
            emit changed();
        });
    }
    QPushButton* typed =
        add(options.addText, "addButton", QStringLiteral("Adds an empty row to the %1 to type into").arg(options.name));
    connect(typed, &QPushButton::clicked, this, &EntryListEditor::addTyped_);
    removeButton_ = add(QStringLiteral("Remove"), "removeButton",
                        QStringLiteral("Removes the selected entry from the %1").arg(options.name));
    connect(removeButton_, &QPushButton::clicked, this, &EntryListEditor::remove_);
    // Without reorder these two buttons are not made, which is why updateButtons_ and eventFilter
    // test the pointers first.
    if (options.reorder) {
        upButton_ =
            add(QStringLiteral("Move Up"), "upButton",
                QStringLiteral("Moves the selected entry up: the %1 are taken in this order").arg(options.name));
        downButton_ = add(QStringLiteral("Move Down"), "downButton", QStringLiteral("Moves the selected entry down"));
        connect(upButton_, &QPushButton::clicked, this, [this] { move_(-1); });
        connect(downButton_, &QPushButton::clicked, this, [this] { move_(1); });
    }
    buttons->addStretch(1);
    row->addLayout(buttons);

    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Setting an item's flags or tooltip emits itemChanged just as typing does; only the
        // latter may count as an edit.
        if (filling_) return;
        // An entry edited to nothing is no entry.
        if (item->text().trimmed().isEmpty()) {
            filling_ = true;
            delete list_->takeItem(list_->row(item));
            filling_ = false;
        }
        updateButtons_();
        emit changed();
    });
    connect(list_, &QListWidget::currentRowChanged, this, &EntryListEditor::updateButtons_);
    updateButtons_();
}

// Gives null when the list has no such button, for example "upButton" on a list without reorder.
QPushButton* EntryListEditor::button(const char* objectName) const {
    return findChild<QPushButton*>(QLatin1String(objectName));
}

// Skips blank rows, such as one from addTyped_ that is still waiting for its text. The others are
// returned untrimmed, in row order.
QStringList EntryListEditor::entries() const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i)
        if (!list_->item(i)->text().trimmed().isEmpty()) out << list_->item(i)->text();
    return out;
}

void EntryListEditor::setEntries(const QStringList& entries) {
    filling_ = true;
    list_->clear();
    for (const QString& e : entries) {
        // Building the item with list_ as its parent also appends it and hands it to the list to
        // own.
        auto* item = new QListWidgetItem(e, list_);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setToolTip(e);
    }
    filling_ = false;
    if (list_->count() > 0) list_->setCurrentRow(0);
    updateButtons_();
}

void EntryListEditor::append(const QString& entry) {
    filling_ = true;
    auto* item = new QListWidgetItem(entry, list_);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setToolTip(entry);
    filling_ = false;
    list_->setCurrentItem(item);
    updateButtons_();
}

void EntryListEditor::addTyped_() {
    filling_ = true;
    auto* item = new QListWidgetItem(QString(), list_);
    // Items are not editable by default, and editItem below needs this flag.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    filling_ = false;
    list_->setCurrentItem(item);
    list_->setFocus(Qt::OtherFocusReason);
    // Nothing changes until something is typed (itemChanged).
    list_->editItem(item);
}

void EntryListEditor::remove_() {
    const int row = list_->currentRow();
    if (row < 0) return;
    filling_ = true;
    // takeItem gives up the list's ownership, so the item has to be deleted here.
    delete list_->takeItem(row);
    filling_ = false;
    // The entry that moved up into the gap becomes current, or the new last one: of three rows,
    // removing row 1 selects row 1, removing row 2 also selects row 1.
    if (list_->count() > 0) list_->setCurrentRow(std::min(row, list_->count() - 1));
    updateButtons_();
    emit changed();
}

void EntryListEditor::move_(int by) {
    const int row = list_->currentRow();
    const int to = row + by;
    // The test of row is needed beside that of to: with no current row, -1 + 1 gives 0, which
    // would pass as a target.
    if (row < 0 || to < 0 || to >= list_->count()) return;
    filling_ = true;
    QListWidgetItem* item = list_->takeItem(row);
    // The index counts rows after the removal, which makes it the final position: moving a down in
    // a, b, c leaves b, c, and inserting at 1 gives b, a, c.
    list_->insertItem(to, item);
    filling_ = false;
    // Taking the item out made another row current, so the selection is put back on the moved
    // entry; repeated moves then carry the same one.
    list_->setCurrentRow(to);
    updateButtons_();
    emit changed();
}

// Called directly as well as by currentRowChanged, because the row count can change while the
// current row's number stays the same. With no current row (-1) every button here is disabled.
void EntryListEditor::updateButtons_() {
    const int row = list_->currentRow();
    removeButton_->setEnabled(row >= 0);
    if (upButton_) upButton_->setEnabled(row > 0);
    if (downButton_) downButton_->setEnabled(row >= 0 && row + 1 < list_->count());
}

// Sees the list's keys before the list does, and returning true keeps them from it. Modifiers must
// match exactly, so Shift+Delete passes through.
bool EntryListEditor::eventFilter(QObject* watched, QEvent* event) {
    // (While an entry is edited, the keys go to its editor.)
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            remove_();
            return true;
        }
        if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
            addTyped_();
            return true;
        }
        // Alt+Up on the first row moves nothing but is still consumed.
        if (upButton_ && key->modifiers() == Qt::AltModifier &&
            (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            move_(key->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace trovix
