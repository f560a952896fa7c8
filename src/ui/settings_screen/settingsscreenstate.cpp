/*
 * Ties a row for choosing tabs to an editor for one tab's settings, and keeps the tab names and
 * the chosen name that both work from. What the user does in the row arrives here through
 * callbacks. Creating and deleting change the store first; then, as with a plain choice, the
 * editor saves and loads the tab now chosen, and the row is redrawn last. showTab loads without
 * that save.
 */
#include "settings_screen/settingsscreenstate.h"

#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "main_window/alert.h"
#include "settings/settings.h"
#include "settings_screen/tabselector.h"
#include "settings_screen/tabsettings.h"
#include "settings_screen/tabsettingsstate.h"

namespace trovix {

SettingsScreenState::SettingsScreenState(QWidget* parent) : QWidget(parent) {
    // The names are read before the row is made: TabSelector keeps a reference to tabNames, and
    // refresh_ below fills the drop-down from it.
    for (const auto& tab : SettingsYaml::get().tabs) tabNames.append(QString::fromStdString(tab->name));
    selectedTab = tabNames.value(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    tabSelector_ = new TabSelector(
        tabNames, [this](const QString& name) { _onSelect(name); },
        [this](const QString& name) { return _newTab(name); }, [this] { _maybeDelete(); }, this);
    layout->addWidget(tabSelector_);
    _tabSettings = new TabSettings(this);
    layout->addWidget(_tabSettings, 1);
    refresh_();
}

void SettingsScreenState::showTab(const QString& name) {
    if (name.isEmpty() || name == selectedTab || !tabNames.contains(name)) return;
    selectedTab = name;
    _tabSettings->state()->showTab(name);
    refresh_();
}

void SettingsScreenState::_onSelect(const QString& name) {
    selectedTab = name;
    _tabSettings->selectionHasChanged(name);
    refresh_();
}

// Names are compared exactly, case included: beside a tab "Docs", the name "docs" is accepted and
// "Docs" is refused. A refusal returns before the list or the store is touched.
bool SettingsScreenState::_newTab(const QString& name) {
    SettingsYaml& store = SettingsYaml::get();
    QString refusal;
    if (name.trimmed().isEmpty()) {
        refusal = QStringLiteral(
            "A new tab needs a name: type it into the \u201cNew Tab Name\u201d field (blanks "
            "alone are no name), then press \u201cCreate New Tab:\u201d.");
    } else if (std::any_of(store.tabs.begin(), store.tabs.end(),
                           [n = name.toStdString()](const auto& tab) { return tab->name == n; })) {
        refusal = QStringLiteral(
                      "There is a tab named \u201c%1\u201d already. Two tabs of one name share one entry "
                      "in settings.yaml, so the next save would lose the suffixes and folders of one of "
                      "them. Choose another name.")
                      .arg(name);
    }
    if (!refusal.isEmpty()) {
        auto alert = std::make_shared<AlertMan>();
        alert->showMessage(this, QStringLiteral("Cannot create the tab"), refusal, [alert] {});
        return false;
    }
    tabNames.append(name);
    // The store needs the tab before selectionHasChanged runs, which saves and then looks the name
    // up to fill the fields.
    store.newTab(name.toStdString());
    store.restartNeeded = true;
    selectedTab = name;
    _tabSettings->selectionHasChanged(name);
    refresh_();
    return true;
}

// The last tab cannot be deleted this way: with fewer than two in the store, a message comes
// instead of the question.
void SettingsScreenState::_maybeDelete() {
    auto alert = std::make_shared<AlertMan>();
    if (SettingsYaml::get().tabs.size() >= 2) {
        // The dialog holds the AlertMan until it is answered; when the page
        // goes first, the dialog goes with it and nothing is deleted.
        alert->showQuestion(this, QStringLiteral("Confirm delete"),
                            QStringLiteral("Are you sure you wish to delete the current tab?"), [this, alert] {
                                if (alert->answer) _delete();
                            });
    } else {
        alert->showMessage(this, [alert] {});
    }
}

void SettingsScreenState::_delete() {
    tabNames.removeOne(selectedTab);
    SettingsYaml& store = SettingsYaml::get();
    store.deleteTab(selectedTab.toStdString());
    store.restartNeeded = true;
    // The first name left is shown next: with A, B and C, deleting C leads to A. value(0) gives an
    // empty name should the list be empty.
    selectedTab = tabNames.value(0);
    _tabSettings->selectionHasChanged(selectedTab);
    refresh_();
}

void SettingsScreenState::refresh_() { tabSelector_->refresh(selectedTab); }

}  // namespace trovix
