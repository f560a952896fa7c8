#include "settings/settings.h"

#include "util/console.h"

namespace trovix {
namespace {

std::unique_ptr<SettingsYaml>& instance() {
    static std::unique_ptr<SettingsYaml> store;
    return store;
}

std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

std::function<void()>& mainTabBar() {
    static std::function<void()> callback;
    return callback;
}

}  // namespace

SettingsYaml& SettingsYaml::get() {
    std::lock_guard lock(instanceMutex());
    if (!instance()) instance().reset(new SettingsYaml());
    return *instance();
}

void SettingsYaml::reset() {
    std::lock_guard lock(instanceMutex());
    instance().reset();
    mainTabBar() = nullptr;
}

void SettingsYaml::setMainTabBar(std::function<void()> settingsChanged) { mainTabBar() = std::move(settingsChanged); }

SettingsYaml::SettingsYaml() { _readYaml(); }

// TODO(settings): the reader and the writer.
void SettingsYaml::_readYaml() {
    auto tab = std::make_shared<TabDefinition>();
    tab->placeholder();
    tabs.push_back(tab);
}

void SettingsYaml::_read() {}

bool SettingsYaml::save(bool restartCheck) {
    for (auto& tab : tabs) tab->save();
    if (restartCheck) {
        if (mainTabBar()) mainTabBar()();
    } else {
        console("no need to restart the program");
    }
    return true;
}

std::shared_ptr<TabDefinition> SettingsYaml::find(std::string_view name) const {
    if (!name.empty())
        for (const auto& tab : tabs)
            if (tab->name == name) return tab;
    return tabs.empty() ? nullptr : tabs.front();
}

void SettingsYaml::newTab(std::string name) {
    auto tab = std::make_shared<TabDefinition>();
    tab->name = std::move(name);
    tabs.push_back(std::move(tab));
}

void SettingsYaml::deleteTab(std::string_view name) {
    for (auto it = tabs.begin(); it != tabs.end(); ++it) {
        if ((*it)->name == name) {
            tabs.erase(it);
            return;
        }
    }
}

void SettingsYaml::updateFolders(std::string_view name, std::string text) {
    if (auto tab = find(name)) tab->locationsText = std::move(text);
}

void SettingsYaml::updateSuffixes(std::string_view name, std::string text) {
    if (auto tab = find(name)) tab->suffixesText = std::move(text);
}

bool SettingsYaml::ignorePath(std::string_view path, const TabDefinition& tab) const {
    for (const auto& entry : ignore)
        if (path.find(entry) != std::string_view::npos) return true;
    for (const auto& entry : tab.ignore)
        if (path.find(entry) != std::string_view::npos) return true;
    return false;
}

}  // namespace trovix
