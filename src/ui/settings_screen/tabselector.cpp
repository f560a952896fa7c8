/*
 * Builds a row of controls for choosing, creating and deleting tabs, and turns what the user does
 * there into calls of three callbacks. It changes no tab itself: the owner acts on the callback,
 * updates the shared list of names and calls refresh, which rebuilds the drop-down from that list.
 * The constructor leaves the drop-down empty, so a first refresh has to follow it.
 */
#include "settings_screen/tabselector.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <utility>

#include "main_window/tablabel.h"
#include "settings_screen/boldlabel.h"

namespace trovix {
namespace {

// A drop-down whose shown text is cut with an ellipsis when it does not fit.
class ElidingComboBox final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        // The text is cut in the style option alone, after the frame is drawn, so the item keeps
        // its full text. The 4 pixels taken off leave a little room inside the edit field.
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 4);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

}  // namespace

// tabNames is held by reference, so it must outlive the calls of refresh, and names added to it
// show at the next refresh.
TabSelector::TabSelector(QStringList& tabNames, std::function<void(const QString&)> onSelect,
                         std::function<bool(const QString&)> onCreate, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent),
      tabNames_(tabNames),
      onSelect_(std::move(onSelect)),
      onCreate_(std::move(onCreate)),
      onDelete_(std::move(onDelete)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(boldLabel(QStringLiteral("Select Tab: "), this));

    combo_ = new ElidingComboBox(this);
    combo_->setObjectName(QString::fromLatin1(kTabComboName));
    // One width whatever the names: a long one is cut with an ellipsis (its
    // whole text shows in the drop-down list).
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With the policy above, the width follows from these 12 characters and not from the longest
    // item.
    combo_->setMinimumContentsLength(12);
    combo_->setAccessibleName(QStringLiteral("Select Tab"));
    combo_->setAccessibleDescription(QStringLiteral("The tab whose settings the page shows"));
    // activated, not currentIndexChanged: choosing the tab already shown counts too.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        // toString() makes a copy that lasts for the whole call. That matters because the handler
        // may call refresh, which clears the items while the name is still in use.
        if (index >= 0 && onSelect_) onSelect_(combo_->itemData(index).toString());
    });
    row->addWidget(combo_);

    auto* create = new QPushButton(QStringLiteral("Create New Tab:"), this);
    create->setObjectName(QString::fromLatin1(kCreateTabButtonName));
    create->setAccessibleDescription(
        QStringLiteral("Creates a tab of the name typed beside; it shows after a restart"));
    connect(create, &QPushButton::clicked, this, &TabSelector::create_);
    row->addWidget(create);

    newTabName_ = new QLineEdit(this);
    newTabName_->setObjectName(QString::fromLatin1(kNewTabNameFieldName));
    newTabName_->setPlaceholderText(QStringLiteral("New Tab Name"));
    newTabName_->setAccessibleName(QStringLiteral("New Tab Name"));
    newTabName_->setAccessibleDescription(QStringLiteral("The name of the tab to create; Enter creates it"));
    newTabName_->setMinimumWidth(120);
    // Enter in the field creates the tab, as the button does.
    connect(newTabName_, &QLineEdit::returnPressed, this, &TabSelector::create_);
    row->addWidget(newTabName_);

    // The stretch takes the spare width and so keeps the delete button at the far end, away from
    // the create controls.
    row->addStretch(1);
    auto* remove = new QPushButton(QStringLiteral("Delete Current Tab"), this);
    remove->setObjectName(QString::fromLatin1(kDeleteTabButtonName));
    remove->setAccessibleDescription(QStringLiteral("Deletes the tab shown, after asking"));
    connect(remove, &QPushButton::clicked, this, [this] {
        if (onDelete_) onDelete_();
    });
    row->addWidget(remove);
}

void TabSelector::refresh(const QString& selected) {
    selectedTab_ = selected;
    // Clearing and refilling moves the current index; the blocker keeps the combo's signals about
    // that from reaching listeners.
    const QSignalBlocker blocker(combo_);
    combo_->clear();
    for (const QString& name : tabNames_) {
        // The label may differ from the name, so the name itself goes along as item data, which
        // the activated handler reads back.
        combo_->addItem(tabLabel(name), name);
        combo_->setItemData(combo_->count() - 1, name, Qt::ToolTipRole);
    }
    // indexOf gives -1 for a name that is not in the list, and the box then shows no choice.
    combo_->setCurrentIndex(tabNames_.indexOf(selectedTab_));
    newTabName_->clear();
}

// Both the button and Enter come here. When the callback answers false the text stays, so that the
// user can correct it.
void TabSelector::create_() {
    // Leading and trailing blanks are no part of a name; the page checks the rest.
    if (onCreate_ && onCreate_(newTabName_->text().trimmed())) newTabName_->clear();
}

}  // namespace trovix
