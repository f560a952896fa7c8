#pragma once

#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main_window/columns.h"
#include "main_window/filesstatetab.h"
#include "search/search.h"

class QLabel;
class QLineEdit;
class QThreadPool;
class QTimer;

namespace trovix {

class CatalogFollow;
class FileListModel;
class FileListView;
class LiveTab;
class RowActions;
class ScanNotice;

// ListViewBuilderState is one tab's file list view: a QWidget with the search
// field, the FileListView of the tab's matching entries with its busy
// indicator, and a status line (counts, where the entries came from, a scan's
// progress). Searches and reorders run on worker threads, a newer one
// superseding an older one; results reach the view only while it exists. The
// chosen order (a header click, the date toggle) holds for every later search.
// What the rows offer (open, copy, the row menu) is its RowActions'.
// UI thread only.
class ListViewBuilderState final : public QWidget {
    Q_OBJECT

public:
    explicit ListViewBuilderState(std::shared_ptr<FilesStateTab> tab, QWidget* parent = nullptr);
    ~ListViewBuilderState() override;

    // Stores query as the tab's query, blanks the list, shows the busy
    // indicator and searches in folder-and-name order; the result replaces the
    // list when it arrives, unless a later search or reorder started meanwhile,
    // and the busy indicator stays until the latest one is shown.
    void _findFiles(const QString& query);
    // The search field's change handler: prints "search for: " + text and searches.
    void _searchUpdated(const QString& text);
    // Puts the shown entries into folder-and-name order (off the UI thread)
    // and forgets the chosen column.
    void _properSort();
    // A click on a column's header: sorts by it, or the other way round when
    // it is the column sorted by already; off the UI thread.
    void sortByColumn(int column);
    // The column sorted by (a Column), -1 for folder-and-name order.
    [[nodiscard]] int sortColumn() const { return sortColumn_; }
    [[nodiscard]] bool sortDescending() const { return sortDescending_; }
    // The order that the chosen column and direction stand for (kColumns).
    [[nodiscard]] Order currentOrder() const;
    // Shows or hides a column's cells (its toolbar button). Showing one that
    // sorts when shown (the dates) sorts by it, descending; hiding the column
    // sorted by restores folder-and-name order.
    void toggleColumn(Column column);
    // The toolbar's date and size buttons: the dates on (newest first) or off,
    // the sizes on or off.
    void _toggleDate() { toggleColumn(column::Date); }
    void _toggleSize() { toggleColumn(column::Size); }
    // Clears the tab's cached entries and searches again with the stored query,
    // which scans the tab's folders anew.
    void _refresh();
    // The tab's scope (suffixes, folders, ignore entries) was edited: its
    // entries no longer describe it. Refreshes now when the view is on
    // screen, else the next time it is shown.
    void scopeChanged();
    void openSettings();
    // Opens a file (non-empty filename) with its program, or a folder
    // (RowActions::launchFile).
    void launchFile(std::string_view path, std::string_view filename);
    // What the rows offer: open, show in the folder, copy, the row menu.
    [[nodiscard]] RowActions& rows() const { return *rows_; }
    // Asks whether to restart now; on "Yes" starts trovix anew and ends this
    // process half a second later. Returns as soon as the question is shown.
    void restartTrovix();

    [[nodiscard]] FilesStateTab& tab() const { return *tab_; }
    [[nodiscard]] QLineEdit* searchField() const { return searchText_; }
    [[nodiscard]] FileListView* list() const { return list_; }
    [[nodiscard]] const FileListModel& model() const { return *model_; }
    [[nodiscard]] bool firstShow() const { return firstShow_; }
    [[nodiscard]] bool searching() const { return searching_; }
    // Whether a column's cells are shown.
    [[nodiscard]] bool cellShown(Column column) const { return shown_[static_cast<std::size_t>(column)]; }
    [[nodiscard]] bool showDate() const { return cellShown(column::Date); }
    [[nodiscard]] bool showSize() const { return cellShown(column::Size); }
    [[nodiscard]] QLabel* statusLine() const { return status_; }
    // Whether a scan of the tab runs for this view's search now.
    [[nodiscard]] bool scanning() const { return scanning_; }
    // Asks the cache how far the tab's scan got and shows it; the progress
    // timer calls it a few times a second while a search runs.
    void _pollProgress();
    // How fresh the tab's list is kept (LiveTab::freshnessText); empty
    // before the first list is shown.
    [[nodiscard]] QString freshness() const;
    // What keeps the tab's list fresh; null before the first list is shown,
    // and for a catalog tab, which its CatalogFollow keeps as its catalog is.
    [[nodiscard]] LiveTab* live() const { return live_; }
    [[nodiscard]] CatalogFollow* catalog() const { return catalog_; }
    [[nodiscard]] ScanNotice* notice() const { return notice_; }
    // Whether the view stands for the settings file that could not be read:
    // it then shows the failure's text in place of a list and never searches.
    [[nodiscard]] bool showsReadFailure() const { return failure_; }

    // The worker threads of all views' searches. Waiting on a tab's scan
    // occupies a thread, so the pool has more threads than there are cores.
    [[nodiscard]] static QThreadPool& searchPool();

signals:
    // The latest search or reorder has been applied to the list.
    void resultShown();
    // Rows of the latest search are in the list: its first rows, which a
    // search of a large list shows before its whole result (the status line
    // then says it is counting), or its whole result, just before
    // resultShown.
    void rowsShown();
    // A scan of the tab began (true) or ended (false).
    void scanningChanged(bool scanning);
    // Whether the size or date cells are shown changed.
    void cellsChanged();
    // The freshness of the tab's list changed (see freshness()).
    void freshnessChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    void showEvent(QShowEvent* event) override;

private:
    struct Outcome;
    // Hands a job's early outcome (its first rows) to the view; false when a
    // later job has started, and the job need not go on.
    using Early = std::function<bool(Outcome)>;

    void _initState();
    void _reorder(Order order);
    void _run(std::function<Outcome()> work, bool isSearch);
    void _run(std::function<Outcome(const Early&)> work, bool isSearch);
    void _apply(Outcome outcome);
    void _applyFirstRows(const Outcome& first);
    void _setSort(int column, bool descending);
    void _showStatus();
    void _setScanning(bool scanning);
    [[nodiscard]] std::vector<std::string> _tokensOf(const QString& query) const;
    // Shows the tab's updated list with the same query and order, keeping
    // the scroll position and the selected entry.
    void _follow();
    void _showState();
    QWidget* _buildFailurePage();
    // Writes the column shares to the window settings.
    void _saveShares();

    std::shared_ptr<FilesStateTab> tab_;
    bool failure_;
    QLineEdit* searchText_;
    FileListView* list_;
    FileListModel* model_;
    RowActions* rows_;
    QLabel* status_;
    QTimer* progressTimer_;
    QTimer* sharesTimer_;
    ScanNotice* notice_;
    std::shared_ptr<Search> search_;
    bool firstShow_ = true;
    bool searching_ = false;
    ColumnFlags shown_ = shownAtStart();
    int sortColumn_ = -1;
    bool sortDescending_ = false;
    bool scanning_ = false;

    bool initStateDone_ = false;
    bool searchedOnce_ = false;
    bool pendingIsSearch_ = false;
    bool firstRowsShown_ = false;  // the list shows the running search's first rows
    LiveTab* live_ = nullptr;
    CatalogFollow* catalog_ = nullptr;
    bool followAgain_ = false;  // the list changed while a search ran
    bool scopeStale_ = false;
    std::optional<std::string> lastError_;
    // Why the last refresh could not replace the tab's cache file (a full
    // disk); shown above its rows until a refresh succeeds.
    std::optional<std::string> unsaved_;
    // The number of jobs started; a job's result is applied only when no other
    // started after it. Workers read it to skip jobs superseded before they ran.
    std::shared_ptr<std::atomic<quint64>> generation_;
};

}  // namespace trovix
