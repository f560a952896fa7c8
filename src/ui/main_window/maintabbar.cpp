#include "main_window/maintabbar.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <string>

#include "main_window/about.h"
#include "main_window/icons.h"
#include "main_window/alert.h"
#include "main_window/listviewbuilderstate.h"
#include "main_window/tablabel.h"
#include "main_window/theme.h"
#include "main_window/windowstate.h"
#include "platform.h"
#include "settings/settings.h"
#include "settings_screen/settingsscreen.h"
#include "util/console.h"
#include "util/version.h"

namespace trovix {
namespace {

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The header (title bar and tab bar) in the header colour, white on it.
QString windowStyle() {
    return QStringLiteral(R"(
#header { background: %1; }
#header QLabel#title { color: #ffffff; font-size: 17px; font-weight: 600; padding-left: 4px; }
#header QToolButton { border: none; border-radius: 4px; padding: 5px; }
#header QToolButton:hover { background: rgba(255, 255, 255, 38); }
#header QToolButton:pressed { background: rgba(255, 255, 255, 70); }
#header QToolButton:checked { background: rgba(255, 255, 255, 58); border: 1px solid rgba(255, 255, 255, 120); }
#header QTabBar { qproperty-drawBase: 0; }
#header QTabBar::tab { color: rgba(255, 255, 255, 210); background: transparent; border: none;
    border-bottom: 3px solid transparent; padding: 7px 18px 6px 18px; margin: 0; min-width: 60px; }
#header QTabBar::tab:hover { color: #ffffff; background: rgba(255, 255, 255, 22); }
#header QTabBar::tab:selected { color: #ffffff; border-bottom: 3px solid #ffffff; }
#searchBar QLabel { font-weight: 600; }
#searchBar QLineEdit, #settingsScreen QLineEdit, #settingsScreen QPlainTextEdit { padding: 4px 6px; }
QLabel#statusLine { color: palette(window-text); padding: 0 2px; }
#settingsScreen QPushButton { padding: 4px 12px; }
#fileList QHeaderView::section { padding: 3px 6px; border: none; border-right: 1px solid #d6d6d6;
    border-bottom: 1px solid #c8c8c8; background: #f3f3f3; }
#fileList QHeaderView::section:hover { background: #e8eef6; }
)")
        .arg(headerColorName());
}

}  // namespace

MainTabBar::MainTabBar() {
    console("constructor main tab bar");
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("find your files"));
    setWindowIcon(trovixIcon("trovix"));
}

MainTabBar::~MainTabBar() {
    // A window that ends without being closed (a restart) is remembered too.
    if (initialized_ && !saved_) saveWindowState();
}

void MainTabBar::setVisible(bool visible) {
    if (visible && !initialized_) {
        initialized_ = true;
        _initState();
        build();
        _placeWindow();
    }
    QWidget::setVisible(visible);
}

void MainTabBar::_placeWindow() {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.append(screen->availableGeometry());
    const QRect saved = windowstate::settings()->value(QStringLiteral("window/geometry")).toRect();
    if (const auto placed = windowstate::placeOnScreens(saved, screens)) {
        resize(placed->size());
        move(placed->topLeft());
        if (windowstate::settings()->value(QStringLiteral("window/maximized")).toBool()) setWindowState(Qt::WindowMaximized);
        return;
    }
    // About 1100 x 700, but never larger than the screen's free area.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        const QSize size(std::min(1100, free.width() * 9 / 10), std::min(700, free.height() * 9 / 10));
        resize(size);
        move(free.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        resize(1100, 700);
    }
}

void MainTabBar::saveWindowState() {
    saved_ = true;
    auto settings = windowstate::settings();
    // The normal geometry: a maximized window comes back maximized over it.
    const QRect normal = isMaximized() ? normalGeometry() : QRect(pos(), size());
    settings->setValue(QStringLiteral("window/geometry"), normal);
    settings->setValue(QStringLiteral("window/maximized"), isMaximized());
}



void MainTabBar::_initState() {
    rebuildMainTabs();
    // The callback may outlive this window (tests make several): it checks first.
    SettingsYaml::setMainTabBar([self = QPointer<MainTabBar>(this)] {
        if (self) self->settingsChanged();
    });
    _tabController = new QTabBar();
    _tabController->setObjectName(QStringLiteral("tabBar"));
    _tabController->setExpanding(false);
    _tabController->setElideMode(Qt::ElideRight);
    _tabController->setUsesScrollButtons(true);
    _tabController->setDocumentMode(true);
    for (const QString& name : mainTabs) {
        // A failure tab's name is a whole error text: the label is its start.
        const int i = _tabController->addTab(tabLabel(name));
        _tabController->setTabToolTip(i, name);
    }
    _tabController->setCurrentIndex(0);
    connect(_tabController, &QTabBar::currentChanged, this, [this](int index) {
        tabSelected();
        _showPage(index);
        _syncToolbar();
    });
}

void MainTabBar::rebuildMainTabs() {
    console("rebuild tabs");
    mainTabs.clear();
    tabContent.clear();
    for (const auto& tab : SettingsYaml::get().tabs) mainTabs.append(fromUtf8(tab->name));
}

void MainTabBar::tabSelected() {
    const int index = _tabController->currentIndex();
    console("index is now " + std::to_string(index));
    selectedIndex = index;
}

void MainTabBar::build() {
    console(" ");
    console("building main tab bar");
    console(" why??? ");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    setStyleSheet(windowStyle());

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    headerLayout->addWidget(_buildTitleBar());
    _tabController->setParent(header);
    headerLayout->addWidget(_tabController, 0, Qt::AlignLeft);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("pages"));
    const std::size_t pageCount = buildTabContent().size();
    for (std::size_t i = 0; i < pageCount; ++i) {
        auto* page = new QWidget(pages_);
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pages_->addWidget(page);
    }
    if (tabContent.empty()) {
        auto* none = new QLabel(QStringLiteral("There are no tabs yet. Create one in the settings (the gear), "
                                               "then restart trovix."),
                                pages_);
        none->setAlignment(Qt::AlignCenter);
        none->setWordWrap(true);
        pages_->addWidget(none);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(pages_, 1);

    _showPage(_tabController->currentIndex());

    _syncToolbar();

    // The usual keys: F5 refreshes the selected tab; Ctrl+F and Ctrl+L go to
    // its search field; Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and
    // Ctrl+PageUp move between tabs; Alt+1 to Alt+9 choose one.
    auto shortcut = [this](const QKeySequence& keys, auto action) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence::Refresh, [this] { _onView(&ListViewBuilderState::_refresh); });
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Find), QKeySequence(Qt::CTRL | Qt::Key_L)}) {
        shortcut(keys, [this] {
            if (auto* view = currentView()) {
                view->searchField()->setFocus(Qt::ShortcutFocusReason);
                view->searchField()->selectAll();
            }
        });
    }
    auto step = [this](int by) {
        const int count = _tabController->count();
        if (count > 0) _selectTab((_tabController->currentIndex() + by + count) % count);
    };
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
        shortcut(keys, [step] { step(1); });
    // Shift+Tab reaches Qt as Shift+Backtab.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
        shortcut(keys, [step] { step(-1); });
    for (int n = 1; n <= 9; ++n) shortcut(QKeySequence(Qt::ALT | (Qt::Key_0 + n)), [this, n] { _selectTab(n - 1); });
}

void MainTabBar::_selectTab(int index) {
    if (index < 0 || index >= _tabController->count() || pages_ == nullptr || tabContent.empty()) return;
    _tabController->setCurrentIndex(index);
    if (auto* view = currentView()) view->searchField()->setFocus(Qt::ShortcutFocusReason);
}

void MainTabBar::_syncToolbar() {
    const ListViewBuilderState* view = currentView();
    for (const auto& [column, button] : columnButtons_)
        button->setChecked(view ? view->cellShown(column) : columnSpec(column).toggle->shownAtStart);
}

QWidget* MainTabBar::_buildTitleBar() {
    auto* bar = new QWidget();
    bar->setObjectName(QStringLiteral("titleBar"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 6, 8, 2);
    layout->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("find your files"), bar);
    title->setObjectName(QStringLiteral("title"));
    layout->addWidget(title);
    layout->addStretch(1);

    // First the column buttons, each showing whether its column is on.
    for (const ColumnSpec& spec : kColumns) {
        if (!spec.toggle) continue;
        auto* b = _toolButton(spec.toggle->buttonName, spec.toggle->icon, QString::fromUtf8(spec.toggle->tooltip));
        b->setCheckable(true);
        layout->addWidget(b);
        columnButtons_.emplace_back(spec.column, b);
        connect(b, &QToolButton::clicked, this, [this, column = spec.column] {
            if (auto* view = currentView()) view->toggleColumn(column);
            _syncToolbar();
        });
    }
    auto* refresh = _toolButton("refreshButton", "refresh", QStringLiteral("Refresh"));
    auto* settings = _toolButton("settingsButton", "settings", QStringLiteral("Settings"));
    auto* about = _toolButton("versionButton", "about",
                              QStringLiteral("Version %1 by %2, %3")
                                  .arg(QLatin1String(kVersion), QLatin1String(kContactEmail), QLatin1String(kLicence)));
    auto* help = _toolButton("homeButton", "help", QStringLiteral("Open home page in your browser"));
    for (auto* b : {refresh, settings, about, help}) layout->addWidget(b);

    connect(refresh, &QToolButton::clicked, this, [this] { _onView(&ListViewBuilderState::_refresh); });
    connect(settings, &QToolButton::clicked, this, [this] {
        // Without a view (no tab at all) the page opens all the same: it is
        // the only way to make a tab.
        if (auto* view = currentView())
            view->openSettings();
        else
            SettingsScreen::open(this);
    });
    connect(help, &QToolButton::clicked, this, &MainTabBar::launchWeb);
    return bar;
}

QToolButton* MainTabBar::_toolButton(const char* name, const char* icon, const QString& tooltip) {
    auto* button = new QToolButton();
    button->setObjectName(QLatin1String(name));
    button->setIcon(trovixIcon(icon));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

std::vector<std::shared_ptr<FilesStateTab>>& MainTabBar::buildTabContent() {
    console("build (all) tab content ");
    tabContent.clear();
    for (const auto& def : SettingsYaml::get().tabs) tabContent.push_back(std::make_shared<FilesStateTab>(def));
    return tabContent;
}

void MainTabBar::_showPage(int index) {
    if (!pages_ || index < 0 || index >= static_cast<int>(tabContent.size())) return;
    auto* page = pages_->widget(index);
    // Views are made lazily, when their tab is first selected, and then kept:
    // a tab shows its list as it left it when the user comes back.
    if (!page->findChild<ListViewBuilderState*>(QString(), Qt::FindDirectChildrenOnly)) {
        auto* view = new ListViewBuilderState(tabContent[static_cast<std::size_t>(index)], page);
        page->layout()->addWidget(view);
        // While the tab scans, its label carries the refresh sign.
        connect(view, &ListViewBuilderState::scanningChanged, this, [this, index](bool scanning) {
            _tabController->setTabIcon(index, scanning ? trovixIcon("refresh") : QIcon());
        });
        connect(view, &ListViewBuilderState::cellsChanged, this, &MainTabBar::_syncToolbar);
        // The tab's tooltip tells how fresh its list is kept.
        connect(view, &ListViewBuilderState::freshnessChanged, this, [this, index, view](const QString& text) {
            const QString name = QString::fromStdString(view->tab().mytabdef->name);
            _tabController->setTabToolTip(index, text.isEmpty() ? name : name + QStringLiteral("\n") + text);
        });
    }
    pages_->setCurrentIndex(index);
}

ListViewBuilderState* MainTabBar::currentView() const {
    if (!_tabController) return nullptr;
    const int index = _tabController->currentIndex();
    if (index < 0 || index >= static_cast<int>(tabContent.size())) return nullptr;
    return tabContent[static_cast<std::size_t>(index)]->listState;
}

void MainTabBar::_onView(void (ListViewBuilderState::*action)()) {
    if (auto* view = currentView()) (view->*action)();
}

void MainTabBar::launchWeb() { platform().openWebPage(kHomePage); }

void MainTabBar::settingsChanged() {
    if (closing_) return;
    if (selectedIndex < 0 || selectedIndex >= static_cast<int>(tabContent.size())) return;
    tabContent[static_cast<std::size_t>(selectedIndex)]->maybeRestart();
}

void MainTabBar::scopesChanged(const std::vector<std::shared_ptr<TabDefinition>>& tabs) {
    for (const auto& record : tabContent) {
        if (std::find(tabs.begin(), tabs.end(), record->mytabdef) == tabs.end()) continue;
        if (record->listState) record->listState->scopeChanged();
    }
}

void MainTabBar::closeEvent(QCloseEvent* event) {
    SettingsScreen* page = SettingsScreen::openOver(this);
    if (!page || !page->hasUnsavedEdits()) {
        if (page) page->discard();  // nothing in it that the file lacks
        if (initialized_) saveWindowState();
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    if (askingToClose_) return;
    askingToClose_ = true;
    auto alert = std::make_shared<AlertMan>();
    alert->showQuestion(
        page, QStringLiteral("Save the settings?"),
        QStringLiteral("The settings page has changes that are not saved yet. Save them before trovix closes?\n\n"
                       "\u201cYes\u201d saves them as the Back arrow does; \u201cNo\u201d closes without them."),
        [this, alert, page = QPointer<SettingsScreen>(page)] {
            askingToClose_ = false;
            if (!page) {
                close();
                return;
            }
            if (!alert->answer) {
                page->discard();
                close();
                return;
            }
            closing_ = true;
            page->leave([self = QPointer<MainTabBar>(this)](bool left) {
                if (!self) return;
                if (!left) {  // the save failed and said so; the page stays open
                    self->closing_ = false;
                    return;
                }
                self->close();
            });
        });
}

}  // namespace trovix
