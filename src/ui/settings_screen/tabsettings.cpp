/*
 * Wraps the editor's state widget in a layout without margins and passes a change of tab on to it,
 * which saves before it loads.
 */
#include "settings_screen/tabsettings.h"

#include <QVBoxLayout>

#include "settings_screen/tabsettingsstate.h"

namespace trovix {

TabSettings::TabSettings(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _tabSettingsState = new TabSettingsState(this);
    layout->addWidget(_tabSettingsState);
}

void TabSettings::selectionHasChanged(const QString& name) { _tabSettingsState->tabChangedNoSetState(name); }

}  // namespace trovix
