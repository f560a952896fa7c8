#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace trovix {

class TabSelector;
class TabSettings;

// SettingsScreenState is the settings page's body: a QWidget holding the row at
// the top (TabSelector) and the editor (TabSettings), and the page's data: the
// tab names of the drop-down list and the tab shown as chosen. Made with each
// page, it reads the store afresh. UI thread only.
class SettingsScreenState final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsScreenState(QWidget* parent);

    QString selectedTab;
    // The store's tab names in the store's order. The row holds this list
    // itself (not a copy); _newTab appends created names to it.
    QStringList tabNames;

    [[nodiscard]] TabSelector* tabSelector() const { return tabSelector_; }
    [[nodiscard]] TabSettings* tabSettings() const { return _tabSettings; }

    // Shows the tab named name, when there is one, as the page's first
    // showing does (no save); else the page stays on the first tab.
    void showTab(const QString& name);

    // The row's handlers. _newTab refuses, with a message that says why, a
    // name that is empty or blank or that a tab has already (two tabs of one
    // name share one entry of the settings file, so a save would lose one
    // tab's lists); it answers whether it made the tab.
    void _onSelect(const QString& name);
    bool _newTab(const QString& name);
    void _maybeDelete();
    void _delete();

private:
    // Shows selectedTab in the row and empties its "New Tab Name" field.
    void refresh_();

    TabSelector* tabSelector_ = nullptr;
    TabSettings* _tabSettings = nullptr;
};

}  // namespace trovix
