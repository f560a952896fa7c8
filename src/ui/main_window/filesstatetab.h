#pragma once

#include <QPointer>
#include <QString>
#include <memory>

#include "search/search.h"
#include "settings/tabdefinition.h"

namespace trovix {

class ListViewBuilderState;

// FilesStateTab is one tab's page record, a plain object and no widget: the
// stored query, the tab's definition, the entries that its list shows and the
// link to its view. Owned by MainTabBar (tabContent) and shared with the tab's
// view; it outlives a view. UI thread only.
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

}  // namespace trovix
