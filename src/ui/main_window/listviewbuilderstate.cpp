#include "main_window/listviewbuilderstate.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "file_index/cache.h"
#include "file_index/scan_paths.h"
#include "file_index/watch.h"
#include "main_window/alert.h"
#include "main_window/busyindicator.h"
#include "main_window/catalogfollow.h"
#include "main_window/filelistmodel.h"
#include "main_window/filelistview.h"
#include "main_window/livetab.h"
#include "main_window/rowactions.h"
#include "main_window/scannotice.h"
#include "main_window/timings.h"
#include "main_window/viewplace.h"
#include "main_window/windowstate.h"
#include "platform.h"
#include "settings/settings.h"
#include "settings_screen/settingsscreen.h"
#include "util/console.h"
#include "util/fileio.h"
#include "util/freememory.h"

namespace trovix {
namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

std::shared_ptr<const SearchResult> shared(SearchResult result) {
    return std::make_shared<const SearchResult>(std::move(result));
}

// What a search or a reorder of a large list freed (its bits, its scratch,
// the rows it replaced) goes back to the system on a worker, once its result
// is shown: the C library would keep it in the worker's arena. At most one
// such job waits at a time.
void releaseFreedMemoryLater() {
    static std::atomic<bool> waiting = false;
    if (waiting.exchange(true)) return;
    ListViewBuilderState::searchPool().start([] {
        waiting = false;
        releaseFreedMemory();
    });
}

// How often the status line asks how far a scan got.
constexpr int kProgressMilliseconds = 250;

// A search of a large list shows its first rows before its whole result is
// worked out: as many as a few screens hold, found by walking the list's
// order from its start, looking at no more than this many entries.
constexpr std::size_t kFirstRows = 128;
constexpr std::size_t kFirstRowsLookedAt = 32768;
// Lists below this size are searched whole at once.
constexpr std::size_t kFirstRowsFrom = 65536;

}  // namespace

struct ListViewBuilderState::Outcome {
    // Shared: a job's outcomes are copied out of its future.
    std::shared_ptr<const SearchResult> result;
    std::optional<std::string> error;
    bool skipped = false;
    std::vector<std::string> tokens;                    // the query's, for the highlighting
    bool keepView = false;                              // a list that followed a change: scroll and selection stay
    bool refreshed = false;                             // the outcome of a refresh, which tells unsaved
    std::optional<std::string> unsaved = std::nullopt;  // why the refresh's cache file could not be written
    bool firstRows = false;                             // only the result's first rows: the whole result follows
};

ListViewBuilderState::ListViewBuilderState(std::shared_ptr<FilesStateTab> tab, QWidget* parent)
    : QWidget(parent),
      tab_(std::move(tab)),
      failure_(SettingsYaml::get().isFailureTab(*tab_->mytabdef)),
      searchText_(new QLineEdit(this)),
      list_(new FileListView(this)),
      model_(new FileListModel(this)),
      rows_(new RowActions(this, list_, model_)),
      status_(new QLabel(this)),
      progressTimer_(new QTimer(this)),
      sharesTimer_(new QTimer(this)),
      notice_(new ScanNotice(this)),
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
    searchText_->setAccessibleName(QStringLiteral("Search"));
    searchText_->setAccessibleDescription(
        QStringLiteral("Words that the names or folders of the tab's entries hold, in order; Down goes into the "
                       "list, Escape empties the field"));
    list_->setAccessibleName(QStringLiteral("Files and folders"));
    list_->setAccessibleDescription(
        QStringLiteral("The entries that match the search. Enter opens the selected ones, Ctrl+Enter their "
                       "folders, Ctrl+C copies their paths, the menu key shows the row menu, Escape goes back to "
                       "the search"));
    status_->setAccessibleName(QStringLiteral("Status"));
    status_->setAccessibleDescription(QStringLiteral("How many entries match, and how fresh the list is"));
    barLayout->addWidget(label);
    barLayout->addWidget(searchText_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(bar);
    layout->addWidget(notice_);
    layout->addWidget(list_, 1);
    status_->setObjectName(QStringLiteral("statusLine"));
    status_->setTextFormat(Qt::PlainText);
    layout->addWidget(status_);
    if (failure_) {
        // The parts of a list view stay (the toolbar may reach them) but are
        // not shown: this tab has no scope, only a failure to tell.
        bar->hide();
        list_->hide();
        status_->hide();
        layout->addWidget(_buildFailurePage(), 1);
    }

    list_->setModel(model_);
    if (const auto shares =
            windowstate::sharesFromText(windowstate::settings()->value(QStringLiteral("list/shares")).toString()))
        list_->setShares(*shares);
    list_->setCellsShown(shown_);
    // A reset may bring the header's sections back: hide and share them again.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { list_->setCellsShown(shown_); });
    model_->setResult(tab_->files);
    setFocusProxy(searchText_);
    searchText_->installEventFilter(this);
    progressTimer_->setInterval(kProgressMilliseconds);
    connect(progressTimer_, &QTimer::timeout, this, &ListViewBuilderState::_pollProgress);

    // textEdited, not textChanged: putting the stored query into the field is no edit.
    connect(searchText_, &QLineEdit::textEdited, this, &ListViewBuilderState::_searchUpdated);
    connect(searchText_, &QLineEdit::returnPressed, this, [this] { _findFiles(searchText_->text()); });
    connect(list_, &FileListView::leftUpwards, this, [this] { searchText_->setFocus(Qt::OtherFocusReason); });
    // Escape in the list as in the field: the field emptied, the keyboard back in it.
    connect(list_, &FileListView::escapePressed, this, [this] {
        searchText_->setFocus(Qt::OtherFocusReason);
        if (!searchText_->text().isEmpty()) {
            searchText_->clear();
            _searchUpdated(QString());
        }
    });
    connect(list_, &FileListView::sortRequested, this, &ListViewBuilderState::sortByColumn);
    // A drag of a header edge changes the shares many times: they are
    // written once it has settled (and when the view goes).
    sharesTimer_->setSingleShot(true);
    sharesTimer_->setInterval(timings().saveDelayMs);
    connect(sharesTimer_, &QTimer::timeout, this, &ListViewBuilderState::_saveShares);
    connect(list_, &FileListView::sharesChanged, sharesTimer_, qOverload<>(&QTimer::start));
    _showStatus();
}

void ListViewBuilderState::_saveShares() {
    sharesTimer_->stop();
    windowstate::settings()->setValue(QStringLiteral("list/shares"), windowstate::sharesText(list_->shares()));
}

ListViewBuilderState::~ListViewBuilderState() {
    if (sharesTimer_->isActive()) _saveShares();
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

QWidget* ListViewBuilderState::_buildFailurePage() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("readFailurePage"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(12);

    auto* heading = new QLabel(QStringLiteral("The settings file could not be read"), page);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    heading->setFont(font);
    layout->addWidget(heading);

    auto* failure = new QLabel(QString::fromStdString(tab_->mytabdef->name), page);
    failure->setObjectName(QStringLiteral("readFailureText"));
    failure->setTextFormat(Qt::PlainText);
    failure->setWordWrap(true);
    failure->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    failure->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    failure->setStyleSheet(
        QStringLiteral("QLabel { background: #fdecea; color: #5f2120; border: 1px solid #f1b8b3;"
                       " border-radius: 3px; padding: 10px; }"));
    layout->addWidget(failure);

    auto* help = new QLabel(
        QStringLiteral("The tabs before this one were read; the rest of the file is not shown. Correct the file "
                       "and start trovix again, or open the settings (the gear) to save the tabs shown here ") +
            (SettingsYaml::get().replacesUnreadableFile()
                 ? QStringLiteral("in its place: you are asked first, and the unreadable file is kept as "
                                  "settings.yaml.bak.")
                 : QStringLiteral("as settings.yaml.")),
        page);
    help->setWordWrap(true);
    layout->addWidget(help);
    layout->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

void ListViewBuilderState::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!initStateDone_) {
        initStateDone_ = true;
        _initState();
    }
    if (scopeStale_) {
        scopeStale_ = false;
        _refresh();
    }
}

void ListViewBuilderState::scopeChanged() {
    if (isVisible()) {
        scopeStale_ = false;
        _refresh();
    } else {
        scopeStale_ = true;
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
        QTimer::singleShot(timings().firstSearchMs, this, [this] {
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
    // The failure tab has no scope: a search would only write a cache file
    // named after the error.
    if (failure_) return;
    searchedOnce_ = true;
    tab_->query = query;
    tab_->setFiles({});
    model_->setResult(tab_->files);
    list_->setEmptyText({});
    searchText_->setFocus();
    // The worker gets its own copy of the definition: the settings page may
    // edit the shared one meanwhile.
    // The search delivers the chosen order, made once per list on a worker.
    // On a large list its first rows are shown as soon as they are found,
    // then the whole result, of which they are the head, takes their place.
    auto work = [search = search_, def = ScanScope{*tab_->mytabdef, SettingsYaml::get().ignore}, q = utf8(query),
                 order = currentOrder(), tokens = _tokensOf(query)](const Early& early) {
        const Entries list = Cache::get().getAllHash(def);
        if (list && list->size() >= kFirstRowsFrom) {
            Search::FirstRows first =
                search->firstRows(list, q, def.tab.suffixes, order, kFirstRows, kFirstRowsLookedAt);
            if (!first.result.rows.empty() &&
                !early(Outcome{shared(std::move(first.result)), {}, false, tokens, false, false, {}, true}))
                return Outcome{{}, {}, true, {}};
        }
        return Outcome{shared(search->filter(list, q, def.tab.suffixes, order)), {}, false, tokens};
    };
    _run(std::move(work), true);
}

std::vector<std::string> ListViewBuilderState::_tokensOf(const QString& query) const {
    std::vector<std::string> tokens = Search::_tokenize(utf8(query));
    // Empty tokens (from double spaces) mark nothing.
    std::erase_if(tokens, [](const std::string& t) { return t.empty(); });
    return tokens;
}

Order ListViewBuilderState::currentOrder() const {
    if (sortColumn_ < 0 || sortColumn_ >= kColumnCount) return Order::FolderAndName;
    const ColumnSpec& column = columnSpec(sortColumn_);
    return sortDescending_ ? column.descending : column.ascending;
}

void ListViewBuilderState::_setSort(int column, bool descending) {
    sortColumn_ = column;
    sortDescending_ = column >= 0 && descending;
    list_->showSortIndicator(sortColumn_, sortDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
    _reorder(currentOrder());
}

void ListViewBuilderState::_properSort() { _setSort(-1, false); }

void ListViewBuilderState::sortByColumn(int column) {
    if (column < 0 || column >= kColumnCount) return;
    _setSort(column, column == sortColumn_ ? !sortDescending_ : false);
}

void ListViewBuilderState::_follow() {
    if (searching_) {
        followAgain_ = true;
        return;
    }
    auto work = [search = search_, def = ScanScope{*tab_->mytabdef, SettingsYaml::get().ignore}, q = utf8(tab_->query),
                 order = currentOrder(), tokens = _tokensOf(tab_->query)] {
        return Outcome{shared(search->searchForFilesAndFolders(q, def, order)), {}, false, tokens, true};
    };
    _run(std::move(work), true);
}

QString ListViewBuilderState::freshness() const { return live_ ? live_->freshnessText() : QString(); }

void ListViewBuilderState::_reorder(Order order) {
    // A running search delivers the chosen order anyway (it reads it when
    // it starts, so a search running now is started again), and the list it
    // will fill is blank now: there is nothing to reorder.
    if (searching_ && pendingIsSearch_) {
        _findFiles(tab_->query);
        return;
    }
    _run(
        [files = tab_->files, order, tokens = model_->tokens()] {
            return Outcome{shared(reordered(*files, order)), {}, false, tokens};
        },
        false);
}

void ListViewBuilderState::toggleColumn(Column column) {
    bool& shown = shown_[static_cast<std::size_t>(column)];
    shown = !shown;
    list_->setCellsShown(shown_);
    // Showing the dates puts the newest first; an order by a column that is
    // no longer shown would be a hidden one: back to folder-and-name order.
    const auto& toggle = columnSpec(column).toggle;
    if (shown && toggle && toggle->sortsWhenShown) {
        _setSort(column, true);
    } else if (!shown && sortColumn_ == column) {
        _setSort(-1, false);
    }
    emit cellsChanged();
}

void ListViewBuilderState::_refresh() {
    if (failure_) return;
    searchedOnce_ = true;
    // The rows shown stay while the tab is scanned anew (a search meanwhile
    // reads the earlier list), and the new scan's rows take their place with
    // the same query, order, scroll position and selection. A cache file that
    // cannot be written (a full disk) leaves the earlier one, and says so.
    auto work = [search = search_, def = ScanScope{*tab_->mytabdef, SettingsYaml::get().ignore}, q = utf8(tab_->query),
                 order = currentOrder(), tokens = _tokensOf(tab_->query)] {
        const Cache::Refreshed fresh = Cache::get().refresh(def);
        Outcome outcome{
            shared(search->filter(fresh.list, q, def.tab.suffixes, order)), {}, false, tokens, true, true, {}};
        if (!fresh.saved.ok()) {
            consoleWarning(fresh.saved.message());
            outcome.unsaved = fresh.saved.message();
        }
        return outcome;
    };
    _run(std::move(work), true);
}

void ListViewBuilderState::openSettings() {
    // The page opens on this tab (a temporary one has none there: the first).
    SettingsScreen::open(this, QString::fromStdString(tab_->mytabdef->name));
}

void ListViewBuilderState::launchFile(std::string_view path, std::string_view filename) {
    RowActions::launchFile(path, filename);
}

bool ListViewBuilderState::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchText_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier && model_->rowCount() > 0) {
            list_->setFocus(Qt::OtherFocusReason);
            if (!list_->currentIndex().isValid() || list_->selectedRows().empty())
                list_->selectionModel()->setCurrentIndex(
                    model_->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return true;
        }
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // An empty field has nothing to clear: Escape does nothing then.
            if (!searchText_->text().isEmpty()) {
                searchText_->clear();
                _searchUpdated(QString());
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ListViewBuilderState::_pollProgress() {
    const auto found = Cache::get().scanProgress(tab_->mytabdef->name);
    if (found) {
        _setScanning(true);
        status_->setText(windowstate::scanningText(*found));
    }
}

void ListViewBuilderState::_setScanning(bool scanning) {
    if (scanning == scanning_) return;
    scanning_ = scanning;
    emit scanningChanged(scanning);
}

void ListViewBuilderState::_showStatus() {
    const SearchResult& shown = *tab_->files;
    if (!shown.list) {
        status_->clear();
        return;
    }
    // Of what the list can show: entries that the suffixes or the dot rule
    // hide from every query do not count. While a search shows its first
    // rows, it is counting.
    QString text = firstRowsShown_ ? windowstate::countingText()
                                   : windowstate::statusText(shown.size(), shown.showable, shown.list->info());
    // How fresh the list is kept: "updating", "live", "partly live: ...", "not watched".
    if (const QString fresh = freshness(); !fresh.isEmpty()) text += QStringLiteral("  ·  ") + fresh;
    status_->setText(text);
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
    _run([work = std::move(work)](const Early&) { return work(); }, isSearch);
}

void ListViewBuilderState::_run(std::function<Outcome(const Early&)> work, bool isSearch) {
    const quint64 gen = generation_->fetch_add(1) + 1;
    searching_ = true;
    pendingIsSearch_ = isSearch;
    firstRowsShown_ = false;
    list_->busyIndicator()->setRunning(true);
    if (isSearch && !progressTimer_->isActive()) progressTimer_->start();

    // The job's outcomes arrive in order: first rows (when the job has
    // them), then its last outcome as the future's last result.
    auto* watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this, [this, watcher, gen](int index) {
        if (generation_->load() != gen || watcher->future().isFinished()) return;
        if (const Outcome& outcome = watcher->future().resultAt(index); outcome.firstRows) _applyFirstRows(outcome);
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, gen] {
        watcher->deleteLater();
        if (generation_->load() != gen) return;
        const QFuture<Outcome> future = watcher->future();
        _apply(future.resultAt(future.resultCount() - 1));
    });
    watcher->setFuture(QtConcurrent::run(
        &searchPool(), [generation = generation_, gen, work = std::move(work)](QPromise<Outcome>& promise) {
            auto outcome = [&]() -> Outcome {
                if (generation->load() != gen) return Outcome{{}, {}, true, {}};
                // An early outcome goes out at once; the job goes on only
                // while no later one has started.
                const Early early = [&](Outcome first) {
                    promise.addResult(std::move(first));
                    return generation->load() == gen;
                };
                try {
                    return work(early);
                } catch (const std::exception& e) {
                    return Outcome{{}, std::string(e.what()), false, {}};
                } catch (...) {
                    return Outcome{{}, std::string("unknown error"), false, {}};
                }
            };
            promise.addResult(outcome());
        }));
}

void ListViewBuilderState::_applyFirstRows(const Outcome& first) {
    tab_->files = first.result;
    model_->setResult(tab_->files, first.tokens);
    firstRowsShown_ = true;
    _showStatus();
    list_->setEmptyText({});
    emit rowsShown();
}

void ListViewBuilderState::_apply(Outcome outcome) {
    searching_ = false;
    list_->busyIndicator()->setRunning(false);
    progressTimer_->stop();
    _setScanning(false);
    if (outcome.error) {
        // The list stays as the search left it.
        console("search in " + tab_->mytabdef->name + " failed: " + *outcome.error);
        lastError_ = outcome.error;
    } else if (!outcome.skipped) {
        // A list that followed a change stands where it stood: the same entry
        // at its top, the same entries selected.
        std::optional<ViewPlace> place;
        if (outcome.keepView) place = ViewPlace::of(*list_, *model_);
        if (pendingIsSearch_) lastError_.reset();
        if (outcome.refreshed) unsaved_ = std::move(outcome.unsaved);
        // After its first rows, the whole result grows the list below them,
        // so that a scroll or a selection made meanwhile stays.
        const bool grown = firstRowsShown_ && model_->extendResult(outcome.result);
        tab_->files = std::move(outcome.result);
        if (!grown) model_->setResult(tab_->files, std::move(outcome.tokens));
        if (place) place->restore(*list_, *model_);
        if (tab_->files->list && tab_->files->list->size() >= kFirstRowsFrom) releaseFreedMemoryLater();
        if (tab_->mytabdef->isCatalog()) {
            // Never scanned nor watched: the catalog is followed as it is replaced.
            if (!catalog_) {
                catalog_ = new CatalogFollow(tab_->mytabdef, this);
                connect(catalog_, &CatalogFollow::listChanged, this, &ListViewBuilderState::_follow);
                connect(catalog_, &CatalogFollow::checked, this, [this] {
                    if (!searching_) _showState();
                });
            }
            catalog_->listShown();
        } else {
            if (!live_) {
                live_ = new LiveTab(tab_->mytabdef, WatchBudget::process(), this);
                connect(live_, &LiveTab::listChanged, this, &ListViewBuilderState::_follow);
                connect(live_, &LiveTab::freshnessChanged, this, &ListViewBuilderState::freshnessChanged);
                connect(live_, &LiveTab::freshnessChanged, this, [this] {
                    if (!scanning_) _showStatus();  // while a scan runs, its progress has the line
                });
            }
            live_->listShown();
        }
    }
    firstRowsShown_ = false;
    _showState();
    if (!outcome.error && !outcome.skipped) emit rowsShown();
    emit resultShown();
    if (followAgain_ && !searching_) {
        followAgain_ = false;
        _follow();
    }
}

// What the list cannot show by its rows: what the scan could not read, above
// it, and why it has no rows, in it.
void ListViewBuilderState::_showState() {
    _showStatus();
    if (lastError_) {
        notice_->showFailure(QString::fromStdString(*lastError_));
        list_->setEmptyText({});
        return;
    }
    const SearchResult& shown = *tab_->files;
    if (!shown.list) {
        notice_->clearNotice();
        list_->setEmptyText({});
        return;
    }
    const ScanInfo& info = shown.list->info();
    if (unsaved_) {
        notice_->showFailure(QStringLiteral("Could not save the refresh: %1. The earlier cache file stays; the "
                                            "list shows the new scan.")
                                 .arg(QString::fromStdString(*unsaved_)));
    } else {
        notice_->showInfo(info);
        if (catalog_ && !catalog_->failure().isEmpty()) notice_->showCatalogFailure(catalog_->failure(), info);
    }
    if (SettingsYaml::get().isPlaceholderTab(*tab_->mytabdef) && shown.list->empty()) {
        // Its folder stands for none (its "not found" says nothing useful):
        // say why the tab is there at all.
        notice_->clearNotice();
        std::error_code ec;
        const auto folder = std::filesystem::current_path(ec);
        const QString where =
            ec ? QStringLiteral("the current folder") : QString::fromStdString(scan::slashForm(textOfPath(folder)));
        const bool fileThere =
            std::filesystem::exists("settings.yaml", ec) || std::filesystem::exists("sample-settings.yaml", ec);
        list_->setEmptyText(
            (fileThere ? QStringLiteral("The settings in %1 name no tab, so trovix shows this placeholder tab. ")
                       : QStringLiteral("There is no settings.yaml (nor sample-settings.yaml) in %1, so trovix "
                                        "shows this placeholder tab. "))
                .arg(where) +
            QStringLiteral("Open the settings (the gear above) to give it folders of yours, or create tabs; they "
                           "are saved in settings.yaml there."));
    } else if (shown.size() > 0) {
        list_->setEmptyText({});
    } else if (shown.list->empty() && info.source == ScanInfo::Source::Catalog) {
        list_->setEmptyText(info.hasProblems()
                                ? QStringLiteral("Nothing to show: the catalog of this tab could not be read (above).")
                                : QStringLiteral("The catalog of this tab holds no entries."));
    } else if (shown.list->empty()) {
        QStringList folders;
        const auto& locations = info.source == ScanInfo::Source::None ? tab_->mytabdef->locations : info.locations;
        for (const auto& l : locations)
            if (!l.empty()) folders << QString::fromStdString(l);
        list_->setEmptyText(
            folders.isEmpty()
                ? QStringLiteral("This tab has no folders to scan. Add some on the settings page "
                                 "(the gear above).")
                : QStringLiteral("No entries in this tab's folders: %1").arg(folders.join(QStringLiteral(", "))));
    } else if (tab_->query.isEmpty()) {
        list_->setEmptyText(QStringLiteral("No entries match the suffixes of this tab"));
    } else {
        list_->setEmptyText(QStringLiteral("No entries match \u201c%1\u201d").arg(tab_->query));
    }
}

}  // namespace trovix
