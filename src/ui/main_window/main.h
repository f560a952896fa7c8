#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/search.h"
#include "settings/tabdefinition.h"

class QLineEdit;
class QStackedWidget;
class QTabBar;
class QThreadPool;
class QToolButton;

namespace trovix {

class FileListModel;
class FileListView;
class ListViewBuilderState;
class MainTabBar;

// The application object: makes the main window once, when asked for it.
// Lives on the stack of main(); UI thread only.
class MainStateApp final {
public:
    MainStateApp();
    ~MainStateApp();
    MainStateApp(const MainStateApp&) = delete;
    MainStateApp& operator=(const MainStateApp&) = delete;

    // The main window, made on the first call.
    [[nodiscard]] MainTabBar& mainWindow();

private:
    std::unique_ptr<MainTabBar> mainWindow_;
};

// One tab's page record: the stored query, the tab's definition, the entries
// that its list shows and the link to its view. Owned by MainTabBar
// (tabContent) and shared with the tab's view; it outlives a view. UI thread only.
class FilesStateTab final {
public:
    explicit FilesStateTab(std::shared_ptr<TabDefinition> def);

    QString query;
    std::shared_ptr<TabDefinition> mytabdef;
    // The shown result, in display order; never null. Replaced whole, never
    // changed in place, so the list model can share it.
    std::shared_ptr<const SearchResult> files;
    // Set by the view when it is first shown; null again once the view is gone.
    QPointer<ListViewBuilderState> listState;

    void setFiles(SearchResult result);
    // Asks, through the view, whether to restart, when the settings store says
    // a restart is needed and a view is linked; else does nothing.
    void maybeRestart();
};

// The file list view of one tab: the search field, the list of the tab's
// matching entries and the busy indicator. Searches run on a worker thread;
// a newer search or reorder supersedes an older one, so the list ends showing
// the result for the field's current text and the busy indicator stays until
// then. Results reach the view only while it exists. UI thread only.
class ListViewBuilderState final : public QWidget {
    Q_OBJECT

public:
    explicit ListViewBuilderState(std::shared_ptr<FilesStateTab> tab, QWidget* parent = nullptr);
    ~ListViewBuilderState() override;

    // Stores query as the tab's query, blanks the list, shows the busy
    // indicator and searches in folder-and-name order; the result replaces the
    // list when it arrives, unless a later search or reorder started meanwhile.
    void _findFiles(const QString& query);
    // The search field's change handler: prints "search for: " + text and searches.
    void _searchUpdated(const QString& text);
    // Puts the shown entries into folder-and-name order (off the UI thread).
    void _properSort();
    // Shows or hides the date cells; showing them puts the entries newest first,
    // hiding them restores folder-and-name order.
    void _toggleDate();
    void _toggleSize();
    // Clears the tab's cached entries and searches again with the stored query,
    // which scans the tab's folders anew.
    void _refresh();
    void openSettings();
    // Opens a file (non-empty filename) with its program, or a folder.
    void launchFile(std::string_view path, std::string_view filename);
    // Asks whether to restart now; on "Yes" starts trovix anew and ends this
    // process half a second later. Returns as soon as the question is shown.
    void restartTrovix();

    [[nodiscard]] FilesStateTab& tab() const { return *tab_; }
    [[nodiscard]] QLineEdit* searchField() const { return searchText_; }
    [[nodiscard]] FileListView* list() const { return list_; }
    [[nodiscard]] const FileListModel& model() const { return *model_; }
    [[nodiscard]] bool firstShow() const { return firstShow_; }
    [[nodiscard]] bool searching() const { return searching_; }
    [[nodiscard]] bool showDate() const { return showDate_; }
    [[nodiscard]] bool showSize() const { return showSize_; }

    // The worker threads of all views' searches. Waiting on a tab's scan
    // occupies a thread, so the pool has more threads than there are cores.
    [[nodiscard]] static QThreadPool& searchPool();

signals:
    // The latest search or reorder has been applied to the list.
    void resultShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Outcome;

    void _initState();
    void _reorder(Order order);
    void _run(std::function<Outcome()> work, bool isSearch);
    void _apply(Outcome outcome);

    std::shared_ptr<FilesStateTab> tab_;
    QLineEdit* searchText_;
    FileListView* list_;
    FileListModel* model_;
    std::shared_ptr<Search> search_;
    bool firstShow_ = true;
    bool searching_ = false;
    bool showDate_ = false;
    bool showSize_ = true;

    bool initStateDone_ = false;
    bool searchedOnce_ = false;
    bool pendingIsSearch_ = false;
    // The number of jobs started; a job's result is applied only when no other
    // started after it. Workers read it to skip jobs superseded before they ran.
    std::shared_ptr<std::atomic<quint64>> generation_;
};

// The main window: the title bar with the toolbar, the tab bar with one tab
// per tab definition read at start-up, and the page of the selected tab. The
// tabs are made once, when the window is first shown; a tab's view is made
// when the tab is first selected. UI thread only.
class MainTabBar final : public QWidget {
    Q_OBJECT

public:
    MainTabBar();
    ~MainTabBar() override;

    int selectedIndex = 0;
    QStringList mainTabs;
    std::vector<std::shared_ptr<FilesStateTab>> tabContent;

    // Refills mainTabs (and empties tabContent) from the settings store.
    void rebuildMainTabs();
    // The tab controller's change listener.
    void tabSelected();
    // Makes the window's content; called once, when the window is first shown.
    void build();
    // Refills tabContent, one record per tab definition, and returns it.
    std::vector<std::shared_ptr<FilesStateTab>>& buildTabContent();
    void launchWeb();
    // The settings store's callback after a save with the restart check: the
    // tab at selectedIndex decides whether to offer a restart.
    void settingsChanged();

    [[nodiscard]] QTabBar* tabController() const { return _tabController; }
    // The view of the tab controller's current tab; null while it has none.
    [[nodiscard]] ListViewBuilderState* currentView() const;

    void setVisible(bool visible) override;

private:
    void _initState();
    QWidget* _buildTitleBar();
    QToolButton* _toolButton(const char* name, const char* icon, const QString& tooltip);
    void _showPage(int index);
    void _onView(void (ListViewBuilderState::*action)());

    QTabBar* _tabController = nullptr;
    QStackedWidget* pages_ = nullptr;
    bool initialized_ = false;
};

}  // namespace trovix
