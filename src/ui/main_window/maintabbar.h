#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "main_window/columns.h"
#include "main_window/filesstatetab.h"

class QCloseEvent;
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
    void launchWeb();
    // The settings store's callback after a save with the restart check: the
    // tab at selectedIndex decides whether to offer a restart. Not while the
    // window closes: the next start reads the saved settings anyway.
    void settingsChanged();
    // The settings page changed the scopes of these tabs: their entries no
    // longer describe them. Each tab's view searches anew, at once when it is
    // on screen, else when it is next shown; a tab without a view yet
    // searches anew when it is first shown anyway.
    void scopesChanged(const std::vector<std::shared_ptr<TabDefinition>>& tabs);

    [[nodiscard]] QTabBar* tabController() const { return _tabController; }
    // The view of the tab controller's current tab; null while it has none.
    [[nodiscard]] ListViewBuilderState* currentView() const;

    void setVisible(bool visible) override;
    // Writes the window's place and size to the window settings; closing the
    // window (or its end without a close, a restart) does it.
    void saveWindowState();

protected:
    // With the settings page open and edits not yet saved, asks first whether
    // to save them ("Yes" saves as the back arrow does; "No" drops them).
    void closeEvent(QCloseEvent* event) override;

private:
    void _initState();
    QWidget* _buildTitleBar();
    QToolButton* _toolButton(const char* name, const char* icon, const QString& tooltip);
    void _showPage(int index);
    void _onView(void (ListViewBuilderState::*action)());
    void _syncToolbar();
    void _selectTab(int index);
    void _placeWindow();

    QTabBar* _tabController = nullptr;
    QStackedWidget* pages_ = nullptr;
    // The toolbar's column buttons (kColumns' toggles), left to right.
    std::vector<std::pair<Column, QToolButton*>> columnButtons_;
    bool initialized_ = false;
    bool saved_ = false;
    bool closing_ = false;
    bool askingToClose_ = false;
};

}  // namespace trovix
