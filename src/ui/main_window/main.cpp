#include "main_window/main.h"

#include <QFutureWatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <optional>

#include "main_window/about.h"
#include "main_window/alert.h"
#include "main_window/busyindicator.h"
#include "main_window/filelistmodel.h"
#include "main_window/filelistview.h"
#include "platform.h"
#include "settings/settings.h"
#include "settings/settingsscreen.h"
#include "util/console.h"

// Q_INIT_RESOURCE must stand outside any namespace. The icons live in a static
// library, whose resource object the linker would otherwise drop.
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace trovix {
namespace {

std::string utf8(const QString& text) { return text.toStdString(); }
QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const char* const kWindowStyle = R"(
#header { background: #1f4e8c; }
#header QLabel#title { color: #ffffff; font-size: 17px; font-weight: 600; padding-left: 4px; }
#header QToolButton { border: none; border-radius: 4px; padding: 5px; }
#header QToolButton:hover { background: rgba(255, 255, 255, 38); }
#header QToolButton:pressed { background: rgba(255, 255, 255, 70); }
#header QTabBar { qproperty-drawBase: 0; }
#header QTabBar::tab { color: rgba(255, 255, 255, 175); background: transparent; border: none;
    border-bottom: 3px solid transparent; padding: 7px 18px 6px 18px; margin: 0; min-width: 60px; }
#header QTabBar::tab:hover { color: #ffffff; background: rgba(255, 255, 255, 22); }
#header QTabBar::tab:selected { color: #ffffff; border-bottom: 3px solid #ffffff; }
#searchBar QLabel { font-weight: 600; }
#searchBar QLineEdit { padding: 4px 6px; }
)";

}  // namespace

// ---------------------------------------------------------------- MainStateApp

MainStateApp::MainStateApp() {
    console("constructor main state app");
    initIconResources();
}

MainStateApp::~MainStateApp() = default;

MainTabBar& MainStateApp::mainWindow() {
    if (!mainWindow_) mainWindow_ = std::make_unique<MainTabBar>();
    return *mainWindow_;
}

// --------------------------------------------------------------- FilesStateTab

FilesStateTab::FilesStateTab(std::shared_ptr<TabDefinition> def)
    : mytabdef(std::move(def)), files(std::make_shared<const SearchResult>()) {
    console("constructor files state tab");
}

void FilesStateTab::setFiles(SearchResult result) { files = std::make_shared<const SearchResult>(std::move(result)); }

void FilesStateTab::maybeRestart() {
    if (!SettingsYaml::get().restartNeeded) return;
    if (!listState) return;
    listState->restartTrovix();
}

// -------------------------------------------------------- ListViewBuilderState

struct ListViewBuilderState::Outcome {
    SearchResult result;
    std::optional<std::string> error;
    bool skipped = false;
};

ListViewBuilderState::ListViewBuilderState(std::shared_ptr<FilesStateTab> tab, QWidget* parent)
    : QWidget(parent),
      tab_(std::move(tab)),
      searchText_(new QLineEdit(this)),
      list_(new FileListView(this)),
      model_(new FileListModel(this)),
      search_(std::make_shared<Search>()),
      generation_(std::make_shared<std::atomic<quint64>>(0)) {
    setObjectName(QStringLiteral("listView"));

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("searchBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(8);
    auto* label = new QLabel(QStringLiteral("Search:"), bar);
    label->setBuddy(searchText_);
    searchText_->setParent(bar);
    searchText_->setObjectName(QStringLiteral("searchField"));
    searchText_->setPlaceholderText(QStringLiteral("Type your search here..."));
    searchText_->setClearButtonEnabled(true);
    barLayout->addWidget(label);
    barLayout->addWidget(searchText_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(bar);
    layout->addWidget(list_, 1);

    list_->setModel(model_);
    list_->setCellsShown(showSize_, showDate_);
    // A reset may bring the header's sections back: hide and share them again.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { list_->setCellsShown(showSize_, showDate_); });
    model_->setResult(tab_->files);
    setFocusProxy(searchText_);

    // textEdited, not textChanged: putting the stored query into the field is no edit.
    connect(searchText_, &QLineEdit::textEdited, this, &ListViewBuilderState::_searchUpdated);
    connect(searchText_, &QLineEdit::returnPressed, this, [this] { _findFiles(searchText_->text()); });
    connect(list_, &FileListView::openRequested, this, [this](const QModelIndex& index) {
        if (index.row() >= model_->rowCount()) return;
        const EntryRef entry = model_->entry(index.row());
        launchFile(entry.path, entry.filename);
    });
}

ListViewBuilderState::~ListViewBuilderState() {
    // Jobs still queued or running find themselves superseded and skip or drop
    // their result; their watchers go with this widget.
    generation_->fetch_add(1);
}

QThreadPool& ListViewBuilderState::searchPool() {
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        return true;
    }();
    (void)sized;
    return pool;
}

void ListViewBuilderState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!initStateDone_) {
        initStateDone_ = true;
        _initState();
    }
}

void ListViewBuilderState::_initState() {
    console(std::string("listviewbiulderstate initstate is called and tab tbody list builder hsa value ") +
            (firstShow_ ? "true" : "false"));
    searchText_->setText(tab_->query);
    if (firstShow_) {
        firstShow_ = false;
        // The first search takes the field's text, and is not needed when the
        // user has already started one: it would only throw that one away.
        QTimer::singleShot(500, this, [this] {
            if (!searchedOnce_) _findFiles(searchText_->text());
        });
    }
    tab_->listState = this;
}

void ListViewBuilderState::_searchUpdated(const QString& text) {
    console("search for: " + utf8(text));
    _findFiles(text);
}

void ListViewBuilderState::_findFiles(const QString& query) {
    searchedOnce_ = true;
    tab_->query = query;
    tab_->setFiles({});
    model_->setResult(tab_->files);
    searchText_->setFocus();
    // The worker gets its own copy of the definition: the settings page may
    // edit the shared one meanwhile.
    auto work = [search = search_, def = ScanScope{*tab_->mytabdef, SettingsYaml::get().ignore}, q = utf8(query)] {
        return Outcome{search->searchForFilesAndFolders(q, def, Order::FolderAndName), {}};
    };
    _run(std::move(work), true);
}

void ListViewBuilderState::_properSort() { _reorder(Order::FolderAndName); }

void ListViewBuilderState::_reorder(Order order) {
    // A running search delivers folder-and-name order anyway, and the list it
    // will fill is blank now: there is nothing to reorder.
    if (searching_ && pendingIsSearch_) return;
    _run([files = tab_->files, order] { return Outcome{reordered(*files, order), {}}; }, false);
}

void ListViewBuilderState::_toggleDate() {
    _reorder(showDate_ ? Order::FolderAndName : Order::NewestFirst);
    showDate_ = !showDate_;
    list_->setCellsShown(showSize_, showDate_);
}

void ListViewBuilderState::_toggleSize() {
    showSize_ = !showSize_;
    list_->setCellsShown(showSize_, showDate_);
}

void ListViewBuilderState::_refresh() {
    try {
        search_->clear(*tab_->mytabdef);
    } catch (const std::exception& e) {
        // The cache keeps the tab's entries; the search below shows them again.
        console("refresh of " + tab_->mytabdef->name + " failed: " + e.what());
    }
    _findFiles(tab_->query);
}

void ListViewBuilderState::openSettings() { SettingsScreen::open(this); }

void ListViewBuilderState::launchFile(std::string_view path, std::string_view filename) {
    if (filename.empty()) {
        platform().openFolder(std::string(path));
        return;
    }
    std::string full(path);
    if (!full.empty() && full.back() != '/' && full.back() != '\\') full += '/';
    full += filename;
    platform().openFile(full);
}

void ListViewBuilderState::restartTrovix() {
    // The dialog's continuation holds the AlertMan until the answer is read.
    auto alert = std::make_shared<AlertMan>();
    alert->showQuestion(this, QStringLiteral("Question for you..."),
                        QStringLiteral("Some changes require a program restart. Restart now?"), [alert] {
                            if (!alert->answer) return;
                            if (!platform().startSelf()) console("could not start a new trovix");
                            // The exit does not depend on this view, which may be gone by then.
                            QTimer::singleShot(500, QCoreApplication::instance(), [] { platform().exitProcess(0); });
                        });
}

void ListViewBuilderState::_run(std::function<Outcome()> work, bool isSearch) {
    const quint64 gen = generation_->fetch_add(1) + 1;
    searching_ = true;
    pendingIsSearch_ = isSearch;
    list_->busyIndicator()->setRunning(true);

    auto* watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, gen] {
        watcher->deleteLater();
        if (generation_->load() != gen) return;
        _apply(watcher->future().takeResult());
    });
    watcher->setFuture(
        QtConcurrent::run(&searchPool(), [generation = generation_, gen, work = std::move(work)]() -> Outcome {
            if (generation->load() != gen) return Outcome{{}, {}, true};
            try {
                return work();
            } catch (const std::exception& e) {
                return Outcome{{}, std::string(e.what()), false};
            } catch (...) {
                return Outcome{{}, std::string("unknown error"), false};
            }
        }));
}

void ListViewBuilderState::_apply(Outcome outcome) {
    searching_ = false;
    list_->busyIndicator()->setRunning(false);
    if (outcome.error) {
        // The list stays as the search left it; the failure goes to the console only.
        console("search in " + tab_->mytabdef->name + " failed: " + *outcome.error);
    } else if (!outcome.skipped) {
        tab_->setFiles(std::move(outcome.result));
        model_->setResult(tab_->files);
    }
    emit resultShown();
}

// ------------------------------------------------------------------ MainTabBar

MainTabBar::MainTabBar() {
    console("constructor main tab bar");
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("find your files"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/trovix.svg")));
}

MainTabBar::~MainTabBar() = default;

void MainTabBar::setVisible(bool visible) {
    if (visible && !initialized_) {
        initialized_ = true;
        _initState();
        build();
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
    QWidget::setVisible(visible);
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
        const int i = _tabController->addTab(name);
        _tabController->setTabToolTip(i, name);
    }
    _tabController->setCurrentIndex(0);
    connect(_tabController, &QTabBar::currentChanged, this, [this](int index) {
        tabSelected();
        _showPage(index);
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
    setStyleSheet(QString::fromUtf8(kWindowStyle));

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

    // The usual keys: F5 refreshes the selected tab, Ctrl+F goes to its search field.
    connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, this,
            [this] { _onView(&ListViewBuilderState::_refresh); });
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
        if (auto* view = currentView()) view->searchField()->setFocus(Qt::ShortcutFocusReason);
    });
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

    auto* size = _toolButton("sizeButton", "size", QStringLiteral("Show or hide the file size"));
    auto* date = _toolButton("dateButton", "date", QStringLiteral("Show or hide the file date"));
    auto* refresh = _toolButton("refreshButton", "refresh", QStringLiteral("Refresh"));
    auto* settings = _toolButton("settingsButton", "settings", QStringLiteral("Settings"));
    auto* about =
        _toolButton("versionButton", "about",
                    QStringLiteral("Version %1 by %2").arg(QLatin1String(kVersion), QLatin1String(kContactEmail)));
    auto* help = _toolButton("homeButton", "help", QStringLiteral("Open home page in your browser"));
    for (auto* b : {size, date, refresh, settings, about, help}) layout->addWidget(b);

    connect(size, &QToolButton::clicked, this, [this] { _onView(&ListViewBuilderState::_toggleSize); });
    connect(date, &QToolButton::clicked, this, [this] { _onView(&ListViewBuilderState::_toggleDate); });
    connect(refresh, &QToolButton::clicked, this, [this] { _onView(&ListViewBuilderState::_refresh); });
    connect(settings, &QToolButton::clicked, this, [this] {
        // Without any tab there is no view to open the settings from, and the
        // settings page is the only way to make a tab.
        if (tabContent.empty()) {
            SettingsScreen::open(this);
            return;
        }
        _onView(&ListViewBuilderState::openSettings);
    });
    connect(help, &QToolButton::clicked, this, &MainTabBar::launchWeb);
    return bar;
}

QToolButton* MainTabBar::_toolButton(const char* name, const char* icon, const QString& tooltip) {
    auto* button = new QToolButton();
    button->setObjectName(QLatin1String(name));
    button->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(icon))));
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
    if (selectedIndex < 0 || selectedIndex >= static_cast<int>(tabContent.size())) return;
    tabContent[static_cast<std::size_t>(selectedIndex)]->maybeRestart();
}

}  // namespace trovix
