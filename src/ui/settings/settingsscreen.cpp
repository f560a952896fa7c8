#include "settings/settingsscreen.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "main_window/alert.h"
#include "settings/settings.h"

namespace trovix {
namespace {

std::string toStd(const QString& text) { return text.toStdString(); }

SettingsScreen::FolderPicker& folderPicker() {
    static SettingsScreen::FolderPicker picker;
    return picker;
}

// The operating system's folder picker, with neither a title nor a starting
// folder; an empty answer means the user cancelled.
std::optional<QString> systemFolderPicker(QWidget* parent) {
    QString folder = QFileDialog::getExistingDirectory(parent);
    if (folder.isEmpty()) return std::nullopt;
    return folder;
}

QLabel* boldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

// ---------------------------------------------------------------- SettingsScreen

void SettingsScreen::open(QWidget* over) { openPage(over); }

SettingsScreen* SettingsScreen::openPage(QWidget* over) {
    QWidget* window = over ? over->window() : nullptr;
    QPointer<QWidget> previousFocus = QApplication::focusWidget();
    auto* page = new SettingsScreen(window);
    page->previousFocus_ = previousFocus;
    if (window) {
        page->setGeometry(window->rect());
        window->installEventFilter(page);
    } else {
        page->resize(900, 600);
    }
    page->show();
    page->raise();
    page->activateWindow();
    page->state_->tabSelector()->comboBox()->setFocus(Qt::OtherFocusReason);
    return page;
}

SettingsScreen::FolderPicker SettingsScreen::setFolderPicker(FolderPicker picker) {
    return std::exchange(folderPicker(), std::move(picker));
}

std::optional<QString> SettingsScreen::pickFolderPath(QWidget* parent) {
    // A copy: the picker may run an event loop in which a test replaces it.
    FolderPicker picker = folderPicker();
    return picker ? picker(parent) : systemFolderPicker(parent);
}

SettingsScreen::SettingsScreen(QWidget* window) : QWidget(window) {
    setObjectName(QString::fromLatin1(kSettingsScreenName));
    // An opaque page: nothing of the main window shows through it.
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The same blue bar as the main window's, so the page reads as part of it.
    auto* titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("settingsHeader"));
    titleBar->setAttribute(Qt::WA_StyledBackground, true);
    titleBar->setStyleSheet(QStringLiteral(
        "#settingsHeader { background: #1f4e8c; }"
        "#settingsHeader QLabel { color: #ffffff; }"
        "#settingsHeader QToolButton { border: none; border-radius: 4px; padding: 4px; }"
        "#settingsHeader QToolButton:hover { background: rgba(255, 255, 255, 38); }"));
    auto* titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(8, 8, 16, 8);
    backButton_ = new QToolButton(titleBar);
    backButton_->setObjectName(QString::fromLatin1(kSettingsBackName));
    backButton_->setIcon(QIcon(QStringLiteral(":/icons/back.svg")));
    backButton_->setIconSize(QSize(24, 24));
    backButton_->setAutoRaise(true);
    backButton_->setToolTip(QStringLiteral("Back"));
    backButton_->setAccessibleName(QStringLiteral("Back"));
    connect(backButton_, &QToolButton::clicked, this, &SettingsScreen::back);
    titleRow->addWidget(backButton_);
    auto* title = boldLabel(QStringLiteral("Settings"), titleBar);
    title->setObjectName(QString::fromLatin1(kSettingsTitleName));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    layout->addWidget(titleBar);

    state_ = new SettingsScreenState(this);
    layout->addWidget(state_, 1);
}

SettingsScreen::~SettingsScreen() = default;

void SettingsScreen::back() {
    if (left_) return;
    left_ = true;
    hide();
    if (previousFocus_) previousFocus_->setFocus(Qt::OtherFocusReason);
    // Saving with the restart check may ask the restart question over the
    // main window; the page is already out of the way by then.
    TabSettingsState* editor = state_->tabSettings()->state();
    editor->deactivate();
    editor->dispose();
    deleteLater();
}

bool SettingsScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

bool SettingsScreen::focusNextPrevChild(bool next) {
    QWidget* start = focusWidget();
    if (!start || !isAncestorOf(start)) start = this;
    QWidget* w = start;
    while (true) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start) return false;
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
}

// ---------------------------------------------------------------- SettingsScreenState

SettingsScreenState::SettingsScreenState(QWidget* parent) : QWidget(parent) {
    for (const auto& tab : SettingsYaml::get().tabs) tabNames.append(QString::fromStdString(tab->name));
    selectedTab = tabNames.value(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    tabSelector_ = new TabSelector(
        tabNames, [this](const QString& name) { _onSelect(name); }, [this](const QString& name) { _newTab(name); },
        [this] { _maybeDelete(); }, this);
    layout->addWidget(tabSelector_);
    _tabSettings = new TabSettings(this);
    layout->addWidget(_tabSettings, 1);
    refresh_();
}

void SettingsScreenState::_onSelect(const QString& name) {
    selectedTab = name;
    _tabSettings->selectionHasChanged(name);
    refresh_();
}

void SettingsScreenState::_newTab(const QString& name) {
    if (name.isEmpty()) return;
    SettingsYaml& store = SettingsYaml::get();
    store.newTab(toStd(name));
    store.restartNeeded = true;
    selectedTab = name;
    _tabSettings->selectionHasChanged(name);
    refresh_();
}

void SettingsScreenState::_maybeDelete() {
    auto alert = std::make_shared<AlertMan>();
    if (SettingsYaml::get().tabs.size() >= 2) {
        // The dialog holds the AlertMan until it is answered; when the page
        // goes first, the dialog goes with it and nothing is deleted.
        alert->showQuestion(this, QStringLiteral("Confirm delete"),
                            QStringLiteral("Are you sure you wish to delete the current tab?"), [this, alert] {
                                if (alert->answer) _delete();
                            });
    } else {
        alert->showMessage(this, [alert] {});
    }
}

void SettingsScreenState::_delete() {
    tabNames.removeOne(selectedTab);
    SettingsYaml& store = SettingsYaml::get();
    store.deleteTab(toStd(selectedTab));
    store.restartNeeded = true;
    selectedTab = tabNames.value(0);
    _tabSettings->selectionHasChanged(selectedTab);
    refresh_();
}

void SettingsScreenState::refresh_() { tabSelector_->refresh(selectedTab); }

// ---------------------------------------------------------------- TabSelector

TabSelector::TabSelector(QStringList& tabNames, std::function<void(const QString&)> onSelect,
                         std::function<void(const QString&)> onCreate, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent),
      tabNames_(tabNames),
      onSelect_(std::move(onSelect)),
      onCreate_(std::move(onCreate)),
      onDelete_(std::move(onDelete)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(boldLabel(QStringLiteral("Select Tab: "), this));

    combo_ = new QComboBox(this);
    combo_->setObjectName(QString::fromLatin1(kTabComboName));
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo_->setMinimumContentsLength(12);
    // activated, not currentIndexChanged: choosing the tab already shown counts too.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && onSelect_) onSelect_(combo_->itemText(index));
    });
    row->addWidget(combo_);

    auto* create = new QPushButton(QStringLiteral("Create New Tab:"), this);
    create->setObjectName(QString::fromLatin1(kCreateTabButtonName));
    connect(create, &QPushButton::clicked, this, &TabSelector::create_);
    row->addWidget(create);

    newTabName_ = new QLineEdit(this);
    newTabName_->setObjectName(QString::fromLatin1(kNewTabNameFieldName));
    newTabName_->setPlaceholderText(QStringLiteral("New Tab Name"));
    newTabName_->setAccessibleName(QStringLiteral("New Tab Name"));
    newTabName_->setMinimumWidth(180);
    row->addWidget(newTabName_);

    row->addStretch(1);
    auto* remove = new QPushButton(QStringLiteral("Delete Current Tab"), this);
    remove->setObjectName(QString::fromLatin1(kDeleteTabButtonName));
    connect(remove, &QPushButton::clicked, this, [this] {
        if (onDelete_) onDelete_();
    });
    row->addWidget(remove);
}

void TabSelector::refresh(const QString& selected) {
    selectedTab_ = selected;
    const QSignalBlocker blocker(combo_);
    combo_->clear();
    combo_->addItems(tabNames_);
    combo_->setCurrentIndex(tabNames_.indexOf(selectedTab_));
    newTabName_->clear();
}

void TabSelector::create_() {
    // The name as typed: neither trimmed nor compared with the names in use.
    const QString name = newTabName_->text();
    if (!name.isEmpty()) tabNames_.append(name);
    if (onCreate_) onCreate_(name);
    newTabName_->clear();
}

// ---------------------------------------------------------------- TabSettings

TabSettings::TabSettings(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _tabSettingsState = new TabSettingsState(this);
    layout->addWidget(_tabSettingsState);
}

void TabSettings::selectionHasChanged(const QString& name) { _tabSettingsState->tabChangedNoSetState(name); }

// ---------------------------------------------------------------- TabSettingsState

TabSettingsState::TabSettingsState(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);

    auto addField = [&](const QString& label, const QString& hint, const char* objectName) {
        auto* caption = new QLabel(label, this);
        auto* field = new QLineEdit(this);
        field->setObjectName(QString::fromLatin1(objectName));
        field->setPlaceholderText(hint);
        field->setToolTip(hint);
        field->setAccessibleName(label);
        caption->setBuddy(field);
        layout->addWidget(caption);
        layout->addWidget(field);
        layout->addSpacing(12);
        return field;
    };
    suffixesField_ =
        addField(QStringLiteral("Suffixes"),
                 QStringLiteral("A comma separated list of program suffixes, e.g. txt, doc, docx"), kSuffixesFieldName);
    foldersField_ = addField(
        QStringLiteral("Folders"),
        QStringLiteral("A comma separated list of folders, e.g. c:/Users/MyLogin/OneDrive, c:/Users/MyLogin/Documents"),
        kFoldersFieldName);

    auto* addFolder = new QPushButton(QStringLiteral("Add a Folder..."), this);
    addFolder->setObjectName(QString::fromLatin1(kAddFolderButtonName));
    addFolder->setToolTip(QStringLiteral("Select a folder to add to the Folders list"));
    connect(addFolder, &QPushButton::clicked, this, &TabSettingsState::pickFolder);
    layout->addWidget(addFolder, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);

    auto* note = boldLabel(QStringLiteral("Press the Back arrow to Save your changes"), this);
    note->setObjectName(QString::fromLatin1(kSaveNoteName));
    note->setStyleSheet(QStringLiteral("color: red;"));
    layout->addWidget(note);

    // The first fill shows the store's first tab and is not passed to the store.
    if (auto tab = SettingsYaml::get().find("")) {
        suffixesField_->setText(_clean(tab->suffixes));
        foldersField_->setText(_clean(tab->locations));
    }

    // Only what the user types in the suffixes field reaches the store ...
    connect(suffixesField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { SettingsYaml::get().updateSuffixes(toStd(tabName), toStd(text)); });
    // ... while every change of the folders text does, set by the page or not.
    foldersListener_ = connect(foldersField_, &QLineEdit::textChanged, this, &TabSettingsState::_onTextChanged);

    // Enter puts the field's own text back; for the folders field this passes
    // the text to the store once more.
    connect(suffixesField_, &QLineEdit::returnPressed, this,
            [this] { suffixesField_->setText(suffixesField_->text()); });
    connect(foldersField_, &QLineEdit::returnPressed, this, [this] {
        foldersField_->setText(foldersField_->text());
        if (foldersListener_) _onTextChanged();
    });
}

TabSettingsState::~TabSettingsState() { dispose(); }

QString TabSettingsState::_clean(const std::vector<std::string>& list) {
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& element : list) parts.append(QString::fromStdString(element));
    return parts.join(QStringLiteral(", "));
}

void TabSettingsState::tabChangedNoSetState(const QString& name) {
    _save(false);
    tabName = name;
    auto tab = SettingsYaml::get().find(toStd(name));
    suffixesField_->setText(tab ? _clean(tab->suffixes) : QString());
    // Passes the new text to the store for the newly shown tab.
    foldersField_->setText(tab ? _clean(tab->locations) : QString());
}

void TabSettingsState::pickFolder() {
    QPointer<TabSettingsState> self(this);
    const std::optional<QString> folder = SettingsScreen::pickFolderPath(this);
    if (!self || !folder) return;
    QString path = *folder;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString old = foldersField_->text();
    foldersField_->setText(old.isEmpty() ? path : old + QStringLiteral(", ") + path);
}

void TabSettingsState::deactivate() { _save(true); }

void TabSettingsState::dispose() {
    if (foldersListener_) disconnect(foldersListener_);
    foldersListener_ = {};
}

void TabSettingsState::_onTextChanged() {
    SettingsYaml::get().updateFolders(toStd(tabName), toStd(foldersField_->text()));
}

void TabSettingsState::_save(bool restartCheck) {
    // A failed write is the store's to report (a console line); the page goes on.
    (void)SettingsYaml::get().save(restartCheck);
}

}  // namespace trovix
