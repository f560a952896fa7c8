#include "settings_screen/settingsscreen.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "file_index/cache.h"
#include "main_window/icons.h"
#include "main_window/maintabbar.h"
#include "main_window/theme.h"
#include "settings/settings.h"
#include "settings_screen/boldlabel.h"
#include "settings_screen/settingsscreenstate.h"
#include "settings_screen/tabselector.h"
#include "settings_screen/tabsettings.h"
#include "settings_screen/tabsettingsstate.h"

namespace trovix {
namespace {

SettingsScreen::FolderPicker& folderPicker() {
    static SettingsScreen::FolderPicker picker;
    return picker;
}

SettingsScreen::FolderPicker& filePicker() {
    static SettingsScreen::FolderPicker picker;
    return picker;
}

// The system's file dialog for a catalog, a cache file made elsewhere.
std::optional<QString> systemFilePicker(QWidget* parent) {
    QString file = QFileDialog::getOpenFileName(parent, QStringLiteral("Choose a Catalog"), QString(),
                                                QStringLiteral("Cache files (*.json);;All files (*)"));
    if (file.isEmpty()) return std::nullopt;
    return file;
}

// The operating system's folder picker, with neither a title nor a starting
// folder; an empty answer means the user cancelled.
std::optional<QString> systemFolderPicker(QWidget* parent) {
    QString folder = QFileDialog::getExistingDirectory(parent);
    if (folder.isEmpty()) return std::nullopt;
    return folder;
}

}  // namespace

void SettingsScreen::open(QWidget* over, const QString& tab) { openPage(over, tab); }

SettingsScreen* SettingsScreen::openPage(QWidget* over, const QString& tab) {
    QWidget* window = over ? over->window() : nullptr;
    QPointer<QWidget> previousFocus = QApplication::focusWidget();
    auto* page = new SettingsScreen(window);
    page->previousFocus_ = previousFocus;
    page->state_->showTab(tab);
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

SettingsScreen* SettingsScreen::openOver(QWidget* window) {
    if (!window) return nullptr;
    for (auto* page :
         window->findChildren<SettingsScreen*>(QString::fromLatin1(kSettingsScreenName), Qt::FindDirectChildrenOnly))
        if (!page->left_) return page;
    return nullptr;
}

SettingsScreen::FolderPicker SettingsScreen::setFolderPicker(FolderPicker picker) {
    return std::exchange(folderPicker(), std::move(picker));
}

SettingsScreen::FolderPicker SettingsScreen::setFilePicker(FolderPicker picker) {
    return std::exchange(filePicker(), std::move(picker));
}

std::optional<QString> SettingsScreen::pickFilePath(QWidget* parent) {
    FolderPicker picker = filePicker();
    return picker ? picker(parent) : systemFilePicker(parent);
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
    titleBar->setStyleSheet(
        QStringLiteral("#settingsHeader { background: %1; }"
                       "#settingsHeader QLabel { color: #ffffff; }"
                       "#settingsHeader QToolButton { border: none; border-radius: 4px; padding: 4px; }"
                       "#settingsHeader QToolButton:hover { background: rgba(255, 255, 255, 38); }")
            .arg(headerColorName()));
    auto* titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(8, 8, 16, 8);
    backButton_ = new QToolButton(titleBar);
    backButton_->setObjectName(QString::fromLatin1(kSettingsBackName));
    backButton_->setIcon(trovixIcon("back"));
    backButton_->setIconSize(QSize(24, 24));
    backButton_->setAutoRaise(true);
    backButton_->setToolTip(QStringLiteral("Back"));
    backButton_->setAccessibleName(QStringLiteral("Back"));
    backButton_->setAccessibleDescription(QStringLiteral("Saves the settings and goes back to the list (Escape)"));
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

    notice_ = new QLabel(this);
    notice_->setObjectName(QString::fromLatin1(kSettingsNoticeName));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_->setStyleSheet(
        QStringLiteral("QLabel#settingsNotice { background: #fdecea; color: #5f2120;"
                       " border: 1px solid #f1b8b3; border-radius: 3px; padding: 8px; }"));
    // Below the bar, the page scrolls in a window smaller than it needs,
    // rather than squeezing its rows into each other.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    auto* noticeRow = new QVBoxLayout;
    noticeRow->setContentsMargins(16, 12, 16, 0);
    noticeRow->addWidget(notice_);
    bodyLayout->addLayout(noticeRow);

    state_ = new SettingsScreenState(body);
    bodyLayout->addWidget(state_, 1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    // Escape anywhere on the page acts as the back arrow, but not while a
    // question over the window waits for its answer.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (!QApplication::activeModalWidget()) back();
    });

    const SettingsYaml& store = SettingsYaml::get();
    for (const auto& tab : store.tabs)
        scopesAtOpening_.push_back(
            {tab, tab->suffixes, tab->locations, tab->ignore, tab->childFolders, tab->catalog, tab->map});
    ignoreAtOpening_ = store.ignore;
    connect(state_->tabSettings()->state(), &TabSettingsState::saveStateChanged, this, &SettingsScreen::updateNotice);
    updateNotice();
}

void SettingsScreen::updateNotice() {
    const SettingsYaml& store = SettingsYaml::get();
    const TabSettingsState* editor = state_->tabSettings()->state();
    QStringList parts;
    if (!editor->lastSaveError().isEmpty())
        parts << QStringLiteral("The settings could not be saved: %1. What you typed stays on this page.")
                     .arg(editor->lastSaveError());
    if (const std::string& failure = store.readFailure(); !failure.empty()) {
        QString text = QStringLiteral(
                           "The settings file could not be read, so this page shows only the tabs "
                           "read before the fault:\n") +
                       QString::fromStdString(failure);
        if (editor->writesRefused())
            text += QStringLiteral(
                "\nNothing is written to settings.yaml while this page is open; your changes "
                "last until trovix ends.");
        else if (store.replacesUnreadableFile())
            text += QStringLiteral(
                "\nThe first save asks before it replaces settings.yaml; the unreadable file "
                "is then kept as settings.yaml.bak.");
        parts << text;
    }
    notice_->setText(parts.join(QStringLiteral("\n\n")));
    notice_->setVisible(!parts.isEmpty());
}

SettingsScreen::~SettingsScreen() = default;

void SettingsScreen::back() { leave({}); }

void SettingsScreen::leave(std::function<void(bool left)> done) {
    if (left_ || leaving_) return;
    leaving_ = true;
    // The page stays on screen until the save is done: a failure leaves the
    // user on it, with what was typed. A restart question asked by the save
    // comes over the main window, and the page then gets out of its way.
    QPointer<SettingsScreen> self(this);
    state_->tabSettings()->state()->deactivate([self, done = std::move(done)](TabSettingsState::SaveOutcome outcome) {
        if (!self) return;
        self->leaving_ = false;
        if (outcome == TabSettingsState::SaveOutcome::Failed) {
            if (done) done(false);
            return;
        }
        // Left without saving: the pending texts were applied, and the
        // notice no longer has a page to show on.
        self->close_();
        if (done) done(true);
    });
}

void SettingsScreen::discard() {
    if (left_) return;
    SettingsYaml::get().discardPendingTexts();
    left_ = true;
    hide();
    state_->tabSettings()->state()->dispose();
    deleteLater();
}

bool SettingsScreen::hasUnsavedEdits() const {
    const TabSettingsState* editor = state_->tabSettings()->state();
    // After "No" to replacing an unreadable file nothing is to be saved.
    if (editor->writesRefused()) return false;
    return SettingsYaml::get().hasPendingEdits() || !editor->lastSaveError().isEmpty();
}

void SettingsScreen::close_() {
    left_ = true;
    hide();
    if (previousFocus_) previousFocus_->setFocus(Qt::OtherFocusReason);
    state_->tabSettings()->state()->dispose();
    // The entries of a tab whose scope changed describe the old scope: they
    // go from the cache (memory and file), and the tab's view searches anew.
    const auto changed = changedScopes_();
    for (const auto& tab : changed) {
        // What the tab was at opening goes too: a tab that became a catalog
        // leaves no cache file of its folders behind, one that scans again no
        // snapshot of its catalog.
        for (const Scope& was : scopesAtOpening_)
            if (was.tab == tab && was.catalog != tab->catalog) {
                TabDefinition before = *tab;
                before.catalog = was.catalog;
                before.map = was.map;
                Cache::get().clear(before);
            }
        Cache::get().clear(*tab);
    }
    if (auto* window = qobject_cast<MainTabBar*>(parentWidget())) window->scopesChanged(changed);
    deleteLater();
}

std::vector<std::shared_ptr<TabDefinition>> SettingsScreen::changedScopes_() const {
    const bool allChanged = SettingsYaml::get().ignore != ignoreAtOpening_;
    std::vector<std::shared_ptr<TabDefinition>> changed;
    for (const Scope& was : scopesAtOpening_) {
        const TabDefinition& now = *was.tab;
        if (allChanged || now.suffixes != was.suffixes || now.locations != was.locations || now.ignore != was.ignore ||
            now.childFolders != was.childFolders || now.catalog != was.catalog || now.map != was.map)
            changed.push_back(was.tab);
    }
    return changed;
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

}  // namespace trovix
