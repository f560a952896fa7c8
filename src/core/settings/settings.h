#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "settings/tabdefinition.h"
#include "util/ioresult.h"

namespace trovix {

// The process-wide settings store: the tabs in tab order, the global ignore
// list and the restart flag, read from "settings.yaml" in the current
// directory (else "sample-settings.yaml", else a placeholder tab) on the first
// get(). Reading never fails: a broken file becomes a tab named by the error.
// Used from the UI thread (and the command-line tool's one thread); a search
// takes a copy of the global ignore list with the tab's definition when it
// starts, so scans never reach the store.
class SettingsYaml final {
public:
    [[nodiscard]] static SettingsYaml& get();

    std::vector<std::shared_ptr<TabDefinition>> tabs;
    std::vector<std::string> ignore;
    bool restartNeeded = false;

    // Applies every tab's pending texts and writes "settings.yaml" (through
    // the atomic file writer). With restartCheck the main window's
    // settingsChanged callback runs afterwards; without it a console line says
    // no restart is needed. A failure, when the file could not be written,
    // says why in the words of its console line ("could not write
    // settings.yaml: Permission denied"); the main window is then not told.
    // After a failed read the failure tab is never written, and the first save
    // first keeps the unreadable "settings.yaml" as "settings.yaml.bak" (an
    // earlier, different backup moves to "settings.yaml.bak.1", ".2", ...).
    // Overlapping saves are serialised: the file of the last one to start stays.
    IoStatus save(bool restartCheck);

    // Step one of save alone: every tab's pending texts become its lists.
    // Nothing is written.
    void applyPendingTexts();
    // Whether applying the pending texts, lists and switches would change any tab.
    [[nodiscard]] bool hasPendingEdits() const;
    // Forgets every tab's pending texts, lists and switches; the tabs stay as they are.
    void discardPendingTexts();

    // The text of the read failure that became the failure tab; empty when
    // the settings were read whole.
    [[nodiscard]] const std::string& readFailure() const;
    // Whether tab is the failure tab: it stands for a file that could not be
    // read, not for a scope, and is never written.
    [[nodiscard]] bool isFailureTab(const TabDefinition& tab) const { return failureTab_.get() == &tab; }
    // Whether tab is the placeholder tab that the store made up because the
    // settings named no tab (no settings file, or an empty "tabs" mapping).
    [[nodiscard]] bool isPlaceholderTab(const TabDefinition& tab) const { return placeholderTab_.get() == &tab; }
    // Whether the next save replaces a "settings.yaml" that could not be
    // read, which holds more than the store does. The window asks before it.
    [[nodiscard]] bool replacesUnreadableFile() const { return backupPending_; }

    // The first tab named name (exactly); the first tab when name is empty or
    // unknown. Null only when there are no tabs at all.
    [[nodiscard]] std::shared_ptr<TabDefinition> find(std::string_view name) const;
    void newTab(std::string name);
    void deleteTab(std::string_view name);
    void updateFolders(std::string_view name, std::string text);
    void updateSuffixes(std::string_view name, std::string text);
    // The settings page's lists and switch as pending edits of the tab
    // (TabDefinition::locationsList, ignoreList, childFoldersPending): an
    // entry may hold a comma.
    void updateLocations(std::string_view name, std::vector<std::string> locations);
    void updateIgnore(std::string_view name, std::vector<std::string> entries);
    void updateChildFolders(std::string_view name, bool childFolders);
    // The settings page's catalog ("": none, the tab scans its folders) and
    // map as pending edits of the tab (TabDefinition::catalogPending, mapPending).
    void updateCatalog(std::string_view name, std::string catalog);
    void updateMap(std::string_view name, std::vector<std::pair<std::string, std::string>> map);

    // True when path contains (case-sensitively) an entry of the global ignore
    // list or of tab's own: pathIgnored with the store's list.
    [[nodiscard]] bool ignorePath(std::string_view path, const TabDefinition& tab) const;

    // The main window's settingsChanged, called after save(true) has written
    // the file. Core knows no window; the window registers this callback.
    static void setMainTabBar(std::function<void()> settingsChanged);

    // Drops the store, so that the next get() reads the settings file anew.
    // For tests, which run each case in a folder of its own.
    static void reset();

    SettingsYaml(const SettingsYaml&) = delete;
    SettingsYaml& operator=(const SettingsYaml&) = delete;

private:
    SettingsYaml();
    void _readYaml();
    void _read();
    void readDocument(const std::string& fileName, const std::string& text);
    void addPlaceholderTab();

    // The text of the settings file for the current tabs and ignore list.
    [[nodiscard]] std::string _2Yaml() const;
    void _tabs2Yaml(std::string& out) const;
    static void _tab2Yaml(std::string& out, const TabDefinition& tab);
    IoStatus keepUnreadableFile();
    static IoStatus writeFile(const std::string& text);

    // Set when the read failed: the failure tab is then never written, and,
    // when "settings.yaml" was the file that failed, the first save keeps it
    // as "settings.yaml.bak" before replacing it.
    std::shared_ptr<TabDefinition> failureTab_;
    // The tab made up when the settings named none; null otherwise.
    std::shared_ptr<TabDefinition> placeholderTab_;
    // The root keys that trovix does not read, as the lines that put them back.
    std::string otherKeys_;
    bool backupPending_ = false;
    std::mutex saveMutex_;
};

}  // namespace trovix
