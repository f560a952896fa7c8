#pragma once

#include <QRect>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "main_window/columns.h"
#include "main_window/filesstatetab.h"
#include "main_window/singleinstance.h"

class QCloseEvent;
class QTimer;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace trovix {

class ListViewBuilderState;

// MainTabBar is the main window: a top-level QWidget holding the title bar with
// the toolbar, the QTabBar (one tab per tab definition read at start-up, made
// when the window is first shown) and a QStackedWidget of pages, each of which
// gets its ListViewBuilderState when first selected. Owned by MainStateApp; UI thread only.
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
    // The help button (F1): opens the manual, the HTML page installed with
    // trovix, in the browser; says where it should be when it is missing.
    void launchWeb();
    // The smiling face: the About box, with the version and the licence.
    void showAbout();
    // The settings store's callback after a save with the restart check: the
    // tab at selectedIndex decides whether to offer a restart. Not while the
    // window closes: the next start reads the saved settings anyway.
    void settingsChanged();
    // The settings page changed the scopes of these tabs: their entries no
    // longer describe them. Each tab's view searches anew, at once when it is
    // on screen, else when it is next shown; a tab without a view yet
    // searches anew when it is first shown anyway.
    void scopesChanged(const std::vector<std::shared_ptr<TabDefinition>>& tabs);

    // What another start of trovix (or this one's command line) asks:
    // the window brought to the front on the current desktop, shown or
    // hidden, a search put into a tab, a folder's temporary tab, the
    // settings page.
    void handleRequest(const InstanceRequest& request);
    // Shows the window in front, on the current desktop, with the keyboard in it.
    void bringToFront();
    // A tab that searches folder (an absolute path) and is no part of the
    // settings: never written to settings.yaml, its cache file in the user's
    // cache folder; closed by its tab's close button or Ctrl+W. A folder
    // that has one already gets that one. Selected either way.
    void openFolderTab(const QString& folder);
    // Closes the temporary tab at index; a tab of the settings stays.
    void closeFolderTab(int index);
    // Whether the tab at index is a temporary one.
    [[nodiscard]] bool isFolderTab(int index) const;

    [[nodiscard]] QTabBar* tabController() const { return _tabController; }
    // The view of the tab controller's current tab; null while it has none.
    [[nodiscard]] ListViewBuilderState* currentView() const;

    void setVisible(bool visible) override;
    // Writes the window's place and size to the window settings: its normal
    // place (the frame's position and the size, also while it is maximized)
    // and whether it is maximized. Done a moment after each move, resize or
    // change of state (Timings::saveDelayMs), so that an end without a close
    // (a logout's SIGTERM) loses nothing, and when the window closes or ends.
    void saveWindowState();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // With the settings page open and edits not yet saved, asks first whether
    // to save them ("Yes" saves as the back arrow does; "No" drops them;
    // "Cancel" keeps the window and the page open).
    void closeEvent(QCloseEvent* event) override;

private:
    void _initState();
    QWidget* _buildTitleBar();
    QToolButton* _toolButton(const char* name, const char* icon, const QString& tooltip);
    void _showPage(int index);
    void _onView(void (ListViewBuilderState::*action)());
    void _syncToolbar();
    void _selectTab(int index);
    void _stepTab(int by);
    void _placeWindow();
    void _placeChanged();

    QTabBar* _tabController = nullptr;
    QStackedWidget* pages_ = nullptr;
    // The toolbar's column buttons (kColumns' toggles), left to right.
    std::vector<std::pair<Column, QToolButton*>> columnButtons_;
    // The window's last normal place: the frame's position and the size,
    // taken only once a move or resize has settled in the normal state (a
    // maximize passes through geometries that are none), and saved while
    // the window is maximized.
    QRect normalPlace_;
    QTimer* saveTimer_ = nullptr;
    // The records of the temporary tabs (openFolderTab).
    std::vector<const FilesStateTab*> folderTabs_;
    bool initialized_ = false;
    bool saved_ = false;
    bool closing_ = false;
    bool askingToClose_ = false;
};

}  // namespace trovix
