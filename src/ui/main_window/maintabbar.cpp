#include "main_window/maintabbar.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "file_index/cache.h"
#include "file_index/scan_paths.h"
#include "file_index/snapshot.h"
#include "main_window/about.h"
#include "main_window/alert.h"
#include "main_window/icons.h"
#include "main_window/listviewbuilderstate.h"
#include "main_window/tablabel.h"
#include "main_window/theme.h"
#include "main_window/timings.h"
#include "main_window/windowstate.h"
#include "platform.h"
#include "settings/settings.h"
#include "settings_screen/settingsscreen.h"
#include "util/console.h"
#include "util/datafolder.h"
#include "util/fileio.h"
#include "util/hash.h"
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
#fileList QHeaderView::section { padding: 3px 18px 3px 6px; border: none; border-right: 1px solid #d6d6d6;
    border-bottom: 1px solid #c8c8c8; background: #f3f3f3; }
#fileList QHeaderView::up-arrow, #fileList QHeaderView::down-arrow { subcontrol-origin: padding;
    subcontrol-position: center right; right: 5px; }
#fileList QHeaderView::section:hover { background: #e8eef6; }
)")
        .arg(headerColorName());
}

// The name of a temporary tab's cache file: the folder's last part, as far
// as it is plain letters and digits, and a hash of its whole path.
//   "/home/me/Tax 2024" -> "Tax2024-3f2a9c01d4e5b677.json"
std::string folderCacheFile(const std::string& path) {
    std::string stem;
    for (const char c : std::filesystem::path(path).filename().string()) {
        if (stem.size() >= 40) break;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            stem += c;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash64(path.data(), path.size())));
    return (stem.empty() ? std::string("folder") : stem) + "-" + hex + ".json";
}

}  // namespace

MainTabBar::MainTabBar() : saveTimer_(new QTimer(this)) {
    console("constructor main tab bar");
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("find your files"));
    setWindowIcon(trovixIcon("trovix"));
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(timings().saveDelayMs);
    connect(saveTimer_, &QTimer::timeout, this, &MainTabBar::saveWindowState);
}

MainTabBar::~MainTabBar() {
    // A window that ends without being closed (a restart) is remembered too.
    if (initialized_) saveWindowState();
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
        normalPlace_ = *placed;
        if (windowstate::settings()->value(QStringLiteral("window/maximized")).toBool())
            setWindowState(Qt::WindowMaximized);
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
    normalPlace_ = QRect(pos(), size());
}

void MainTabBar::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    _placeChanged();
}

void MainTabBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeChanged();
}

void MainTabBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) _placeChanged();
}

void MainTabBar::_placeChanged() {
    if (initialized_ && isVisible()) saveTimer_->start();
}

void MainTabBar::saveWindowState() {
    saved_ = true;
    saveTimer_->stop();
    // A maximized window comes back maximized over its normal place. The
    // place is taken from the frame's position, as it is restored: Qt's
    // normalGeometry() is the inside's, a title bar lower.
    const Qt::WindowStates state = windowState();
    if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) && isVisible())
        normalPlace_ = QRect(pos(), size());
    if (!normalPlace_.isValid()) return;
    auto settings = windowstate::settings();
    settings->setValue(QStringLiteral("window/geometry"), normalPlace_);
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
    // The refresh sign of a scanning tab no taller than the label's text: a
    // taller icon would make the bar, and the page below it, jump.
    const int iconSide = std::max(8, _tabController->fontMetrics().height() - 2);
    _tabController->setIconSize(QSize(iconSide, iconSide));
    for (const QString& name : mainTabs) {
        // A failure tab's name is a whole error text: the label is its start.
        const int i = _tabController->addTab(tabLabel(name));
        _tabController->setTabToolTip(i, name);
    }
    _tabController->setCurrentIndex(0);
    _tabController->setAccessibleName(QStringLiteral("Tabs"));
    _tabController->setAccessibleDescription(
        QStringLiteral("One tab a search scope; Ctrl+Tab and Ctrl+Shift+Tab move between them, Alt+1 to Alt+9 "
                       "choose one"));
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
    shortcut(QKeySequence::HelpContents, [this] { launchWeb(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] {
        handleRequest({InstanceRequest::Kind::Settings, {}, {}});
    });
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Find), QKeySequence(Qt::CTRL | Qt::Key_L)}) {
        shortcut(keys, [this] {
            if (auto* view = currentView()) {
                view->searchField()->setFocus(Qt::ShortcutFocusReason);
                view->searchField()->selectAll();
            }
        });
    }
    // Ctrl+PageDown and Ctrl+PageUp are shortcuts; Ctrl+Tab and
    // Ctrl+Shift+Tab are read from the keys themselves (eventFilter): on X
    // Ctrl+Shift+Tab matches Ctrl+Tab, Ctrl+Backtab and Ctrl+Shift+Backtab
    // at once, and shortcuts that match one key together fire none.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [this] { _stepTab(1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [this] { _stepTab(-1); });
    QCoreApplication::instance()->installEventFilter(this);
    for (int n = 1; n <= 9; ++n) shortcut(QKeySequence(Qt::ALT | (Qt::Key_0 + n)), [this, n] { _selectTab(n - 1); });
    // Ctrl+W closes a temporary tab; a tab of the settings stays.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_F4)})
        shortcut(keys, [this] { closeFolderTab(_tabController->currentIndex()); });
}

void MainTabBar::_stepTab(int by) {
    const int count = _tabController ? _tabController->count() : 0;
    if (count > 0) _selectTab((_tabController->currentIndex() + by + count) % count);
}

bool MainTabBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        // Ctrl+Tab forward; Ctrl+Shift+Tab back, which X sends as
        // Ctrl+Shift+Backtab (ISO_Left_Tab) and other platforms as
        // Ctrl+Shift+Tab or Ctrl+Backtab.
        int by = 0;
        if (key->key() == Qt::Key_Tab && mods == Qt::ControlModifier) by = 1;
        if ((key->key() == Qt::Key_Backtab && (mods & Qt::ControlModifier) &&
             !(mods & ~(Qt::ControlModifier | Qt::ShiftModifier))) ||
            (key->key() == Qt::Key_Tab && mods == (Qt::ControlModifier | Qt::ShiftModifier)))
            by = -1;
        if (by != 0 && !SettingsScreen::openOver(this)) {
            _stepTab(by);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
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
        b->setAccessibleDescription(QStringLiteral("Shows or hides the %1 column of the list in front")
                                        .arg(QString::fromUtf8(spec.title).toLower()));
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
                              QStringLiteral("Version %1, %2").arg(QLatin1String(kVersion), QLatin1String(kLicence)));
    auto* help = _toolButton("homeButton", "help", QStringLiteral("Open the manual in your browser (F1)"));
    refresh->setAccessibleDescription(QStringLiteral("Scans the folders of the tab in front again (F5)"));
    settings->setAccessibleDescription(
        QStringLiteral("Opens the settings page: tabs, their suffixes, folders and ignore entries (Ctrl+,)"));
    about->setAccessibleName(QStringLiteral("About trovix"));
    about->setAccessibleDescription(QStringLiteral("Shows the version and the licence"));
    help->setAccessibleDescription(QStringLiteral("Opens the manual of trovix, installed with it, in the browser"));
    for (auto* b : {refresh, settings, about, help}) layout->addWidget(b);
    connect(about, &QToolButton::clicked, this, &MainTabBar::showAbout);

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
        // While the tab scans, its label carries the refresh sign. (A
        // temporary tab closed before it may have moved the page.)
        connect(view, &ListViewBuilderState::scanningChanged, this, [this, page](bool scanning) {
            const int at = pages_->indexOf(page);
            if (at >= 0) _tabController->setTabIcon(at, scanning ? trovixIcon("refresh") : QIcon());
        });
        connect(view, &ListViewBuilderState::cellsChanged, this, &MainTabBar::_syncToolbar);
        // The tab's tooltip tells how fresh its list is kept.
        const QString tooltip = _tabController->tabToolTip(index);
        connect(view, &ListViewBuilderState::freshnessChanged, this, [this, page, tooltip](const QString& text) {
            const int at = pages_->indexOf(page);
            if (at >= 0)
                _tabController->setTabToolTip(at, text.isEmpty() ? tooltip : tooltip + QStringLiteral("\n") + text);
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

void MainTabBar::bringToFront() {
    if (!initialized_) {
        show();
        return;
    }
    // On X a window raised on another desktop stays there (or takes the
    // user there); shown anew it comes to the one in front.
    if (isVisible() && !isActiveWindow() && QGuiApplication::platformName() == QLatin1String("xcb")) hide();
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainTabBar::handleRequest(const InstanceRequest& request) {
    using Kind = InstanceRequest::Kind;
    if (request.kind == Kind::Toggle && isVisible() && !isMinimized() && isActiveWindow()) {
        hide();
        return;
    }
    bringToFront();
    switch (request.kind) {
        case Kind::Show:
        case Kind::Toggle:
            return;
        case Kind::Settings:
            if (!SettingsScreen::openOver(this)) {
                if (auto* view = currentView())
                    view->openSettings();
                else
                    SettingsScreen::open(this);
            }
            return;
        case Kind::Folder:
            openFolderTab(request.text);
            return;
        case Kind::Search:
            break;
    }
    // The settings page would cover the field: a search asked from outside
    // goes to the list, so the page is left (as the back arrow does).
    if (SettingsScreen* page = SettingsScreen::openOver(this)) page->back();
    int index = _tabController->currentIndex();
    if (!request.tab.isEmpty()) {
        const auto it = std::find_if(tabContent.begin(), tabContent.end(), [&](const auto& record) {
            return QString::fromStdString(record->mytabdef->name) == request.tab;
        });
        if (it != tabContent.end())
            index = static_cast<int>(it - tabContent.begin());
        else
            console("no tab named " + request.tab.toStdString() + ": the search goes to the tab in front");
    }
    if (index < 0 || index >= static_cast<int>(tabContent.size())) return;
    _selectTab(index);
    _showPage(index);
    auto* view = pages_->widget(index)->findChild<ListViewBuilderState*>(QString(), Qt::FindDirectChildrenOnly);
    if (!view) return;
    view->searchField()->setText(request.text);
    view->searchField()->setFocus(Qt::OtherFocusReason);
    view->_searchUpdated(request.text);
}

bool MainTabBar::isFolderTab(int index) const {
    if (index < 0 || index >= static_cast<int>(tabContent.size())) return false;
    return std::find(folderTabs_.begin(), folderTabs_.end(), tabContent[static_cast<std::size_t>(index)].get()) !=
           folderTabs_.end();
}

void MainTabBar::openFolderTab(const QString& folder) {
    if (!initialized_ || folder.isEmpty()) return;
    const std::string path = QDir::cleanPath(folder).toStdString();
    for (std::size_t i = 0; i < tabContent.size(); ++i) {
        if (isFolderTab(static_cast<int>(i)) && tabContent[i]->mytabdef->locations == std::vector<std::string>{path}) {
            _selectTab(static_cast<int>(i));
            return;
        }
    }
    // A name no other tab has (the cache knows tabs by their names).
    const QString shown = QDir(QString::fromStdString(path)).dirName();
    const QString base = QStringLiteral("Folder: %1").arg(shown.isEmpty() ? QString::fromStdString(path) : shown);
    QString name = base;
    auto taken = [this](const QString& candidate) {
        const std::string n = candidate.toStdString();
        const auto& stored = SettingsYaml::get().tabs;
        return std::any_of(stored.begin(), stored.end(), [&](const auto& t) { return t->name == n; }) ||
               std::any_of(tabContent.begin(), tabContent.end(), [&](const auto& r) { return r->mytabdef->name == n; });
    };
    for (int n = 2; taken(name); ++n) name = base + QStringLiteral(" (%1)").arg(n);

    auto def = std::make_shared<TabDefinition>();
    def->name = name.toStdString();
    def->locations = {path};  // every file of the folder and below, by the tab rules of an empty suffix list
    // Its cache file lives in the user's cache folder, named by the folder
    // it lists, so that the next time the folder is handed over it is read
    // back (and brought up to date) instead of scanned.
    const std::filesystem::path cacheFolder = snapshot::folder();
    const std::filesystem::path folders =
        (cacheFolder.empty() ? std::filesystem::temp_directory_path() / "trovix" : cacheFolder) / "folders";
    // Derived files, as the snapshots: only in a folder of the user's own
    // (made 0700; no link, none of another user's), where no one else can put
    // a link in a cache file's place; else it stays beside the settings.
    if (snapshot::checkFolder(folders.parent_path(), true).ok() && snapshot::checkFolder(folders, true).ok())
        Cache::placeCacheFile(def->name, folders / folderCacheFile(path));

    if (tabContent.empty() && pages_->count() == 1) delete pages_->widget(0);  // the note that there are no tabs
    tabContent.push_back(std::make_shared<FilesStateTab>(def));
    folderTabs_.push_back(tabContent.back().get());
    mainTabs.append(name);
    auto* page = new QWidget(pages_);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(page);
    const int index = _tabController->addTab(tabLabel(name));
    _tabController->setTabToolTip(
        index, QStringLiteral("%1\nA temporary tab of every file in this folder: not saved in the settings. "
                              "Ctrl+W closes it.")
                   .arg(QString::fromStdString(path)));
    auto* close = new QToolButton(_tabController);
    close->setObjectName(QStringLiteral("closeFolderTab"));
    close->setIcon(trovixIcon("close"));
    // No taller than the label's text, as the icons: the bar keeps its height.
    const int side = _tabController->iconSize().height();
    close->setFixedSize(side, side);
    close->setIconSize(QSize(side - 4, side - 4));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);  // Ctrl+W closes it from the keyboard
    close->setToolTip(QStringLiteral("Close this temporary tab (Ctrl+W)"));
    close->setAccessibleName(QStringLiteral("Close the tab %1").arg(name));
    close->setAccessibleDescription(QStringLiteral("Closes this temporary tab; the settings keep no trace of it"));
    close->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 50); border-radius: 3px; }"));
    connect(close, &QToolButton::clicked, this, [this, record = tabContent.back().get()] {
        for (std::size_t i = 0; i < tabContent.size(); ++i)
            if (tabContent[i].get() == record) closeFolderTab(static_cast<int>(i));
    });
    _tabController->setTabButton(index, QTabBar::RightSide, close);
    _selectTab(index);
}

void MainTabBar::closeFolderTab(int index) {
    if (!isFolderTab(index)) return;
    const FilesStateTab* record = tabContent[static_cast<std::size_t>(index)].get();
    std::erase(folderTabs_, record);
    QWidget* page = pages_->widget(index);
    pages_->removeWidget(page);
    page->deleteLater();
    // The record goes after the tab: removing the tab selects another, whose page must be there.
    const auto keep = tabContent[static_cast<std::size_t>(index)];
    tabContent.erase(tabContent.begin() + index);
    mainTabs.removeAt(index);
    _tabController->removeTab(index);
    if (auto* view = currentView()) view->searchField()->setFocus(Qt::OtherFocusReason);
}

void MainTabBar::launchWeb() {
    // The manual installed with trovix (or made in the build tree): there is no web site.
    const std::filesystem::path manual = datafolder::shareFile(kManualFile);
    // The "/" form trovix gives paths (and the platform takes) on Windows too.
    const std::string manualText = scan::slashForm(textOfPath(manual));
    std::error_code ec;
    if (!manual.empty() && std::filesystem::is_regular_file(manual, ec)) {
        platform().openFile(manualText);
        return;
    }
    auto alert = std::make_shared<AlertMan>();
    alert->showMessage(this, QStringLiteral("The manual is not here"),
                       QStringLiteral("The manual of trovix would be %1, which is not there. The man page tells "
                                      "the same in a terminal: man trovix.")
                           .arg(manual.empty() ? QString::fromLatin1(kManualFile) : QString::fromStdString(manualText)),
                       [alert] {});
}

void MainTabBar::showAbout() {
    QFile licence(QStringLiteral(":/about/LICENSE"));
    QString licenceText =
        licence.open(QIODevice::ReadOnly) ? QString::fromUtf8(licence.readAll()).trimmed() : QString();
    // The file's lines are cut for a terminal: each paragraph one line here,
    // which the box wraps to its width.
    licenceText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    licenceText.replace(QRegularExpression(QStringLiteral("(?<!\n)\n(?!\n)")), QStringLiteral(" "));
    auto alert = std::make_shared<AlertMan>();
    alert->showMessage(this, QStringLiteral("About trovix"),
                       QStringLiteral("trovix %1\n\nA desktop file finder: named search scopes, one tab each, "
                                      "searched as you type.\n\nReleased under the %2:\n\n%3")
                           .arg(QLatin1String(kVersion), QLatin1String(kLicence), licenceText),
                       [alert] {});
}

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
    enum { Save, Drop, Stay };
    alert->showChoice(
        page, QStringLiteral("Save the settings?"),
        QStringLiteral("The settings page has changes that are not saved yet. Save them before trovix closes?\n\n"
                       "\u201cYes\u201d saves them as the Back arrow does; \u201cNo\u201d closes without them; "
                       "\u201cCancel\u201d goes back to the settings page."),
        {{QStringLiteral("Yes"), kYesButtonName, true},
         {QStringLiteral("No"), kNoButtonName, false},
         {QStringLiteral("Cancel"), kCancelButtonName, false}},
        Stay, [this, alert, page = QPointer<SettingsScreen>(page)] {
            askingToClose_ = false;
            if (!page) {
                close();
                return;
            }
            if (alert->choice == Stay) return;
            if (alert->choice == Drop) {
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
