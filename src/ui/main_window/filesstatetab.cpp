#include "main_window/filesstatetab.h"

#include "main_window/listviewbuilderstate.h"
#include "settings/settings.h"
#include "util/console.h"

namespace trovix {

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

}  // namespace trovix
