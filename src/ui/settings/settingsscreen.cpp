#include "settings/settingsscreen.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "main_window/theme.h"
#include "settings/boldlabel.h"
#include "settings/settingsscreenstate.h"
#include "settings/tabselector.h"
#include "settings/tabsettings.h"
#include "settings/tabsettingsstate.h"

namespace trovix {
namespace {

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

}  // namespace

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

    // Escape anywhere on the page acts as the back arrow, but not while a
    // question over the window waits for its answer.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (!QApplication::activeModalWidget()) back();
    });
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

}  // namespace trovix
