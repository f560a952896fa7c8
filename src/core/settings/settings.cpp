#include "settings/settings.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "settings/yamlnode.h"
#include "settings/yamlscalar.h"
#include "util/console.h"
#include "util/fileio.h"
#include "util/text.h"
#include "util/utf8.h"

namespace fs = std::filesystem;

namespace trovix {
namespace {

using namespace yamlnode;

constexpr const char* kSettingsFile = "settings.yaml";
constexpr const char* kSampleFile = "sample-settings.yaml";
constexpr const char* kBackupFile = "settings.yaml.bak";
// A settings file holds a few tabs; far beyond that it is no settings file,
// and reading it whole would only take the memory.
constexpr std::uint64_t kLargestSettingsFile = std::uint64_t{16} << 20;

// After the first call get() costs one atomic load; the mutex only orders
// construction and reset.
std::atomic<SettingsYaml*>& instance() {
    static std::atomic<SettingsYaml*> store{nullptr};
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

// A read failure; its text becomes the failure tab's name.
class ReadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& file, const YAML::Mark& mark, const std::string& what) {
    if (mark.is_null()) throw ReadFailure(file + ": " + what);
    throw ReadFailure(file + ": error at line " + std::to_string(mark.line + 1) + ", column " +
                      std::to_string(mark.column + 1) + ": " + what);
}

// How many YAML documents text holds. yaml-cpp's own count (LoadAll) never
// ends on a token that no document takes, such as a "," outside any list:
// each round makes one more empty document where the last one began. A
// document that begins where the one before it began is such a token, and a
// read failure there.
std::size_t countDocuments(const std::string& file, const std::string& text) {
    struct Starts final : YAML::EventHandler {
        YAML::Mark last = YAML::Mark::null_mark();
        bool stuck = false;
        void OnDocumentStart(const YAML::Mark& mark) override {
            stuck = !last.is_null() && mark.pos == last.pos;
            last = mark;
        }
        void OnDocumentEnd() override {}
        void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
        void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
        void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
        void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                             YAML::EmitterStyle::value) override {}
        void OnSequenceEnd() override {}
        void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
        void OnMapEnd() override {}
    } starts;
    std::istringstream in(text);
    YAML::Parser parser(in);
    std::size_t count = 0;
    while (parser.HandleNextDocument(starts)) {
        if (starts.stuck) {
            const auto at = static_cast<std::size_t>(starts.last.pos);
            fail(file, starts.last,
                 at < text.size() ? "unexpected \"" + text.substr(at, 1) + "\"" : "unexpected end of the file");
        }
        ++count;
    }
    return count;
}

bool isEmptyValue(const YAML::Node& node) { return !node.IsDefined() || node.IsNull(); }

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::vector<std::string> textForms(const std::string& file, const YAML::Node& list, const std::string& key,
                                   const std::string& tabName) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& element : list) {
        if (!element.IsScalar() && !element.IsNull())
            fail(file, element.Mark(),
                 "an entry of " + inQuotes(key) + " in the tab " + inQuotes(tabName) +
                     " must be a single value, not a list or a mapping");
        out.push_back(textForm(element));
    }
    return out;
}

// ---- Files ----------------------------------------------------------------

// Whether the file exists; a file whose existence cannot be told (in a
// folder that may not be searched) is a failure, so that the sample never
// replaces a settings file that may be there.
bool fileExists(const fs::path& path, const std::string& name) {
    IoResult<bool> there = pathExists(path);
    if (!there.ok()) throw ReadFailure("cannot read " + name + ": " + there.status().cause());
    return there.value();
}

std::string readText(const fs::path& path, const std::string& name) {
    IoResult<std::string> text = readWholeFile(path, kLargestSettingsFile);
    if (!text.ok()) throw ReadFailure("cannot read " + name + ": " + text.status().cause());
    return std::move(text).value();
}

// yaml-cpp passes bytes that are not UTF-8 through into the texts; a settings
// file must be UTF-8, so such a byte is a read failure that says where it is.
void checkUtf8(const std::string& text, const std::string& name) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < text.size();) {
        const size_t length = decodeUtf8(text, i).length;
        if (length == 0)
            throw ReadFailure(name + " is not UTF-8 text: line " + std::to_string(line) + ", column " +
                              std::to_string(column) + " holds a byte that is no UTF-8 character; save the " +
                              "file as UTF-8");
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        i += length;
    }
}

}  // namespace

SettingsYaml& SettingsYaml::get() {
    if (SettingsYaml* store = instance().load(std::memory_order_acquire)) return *store;
    std::lock_guard lock(instanceMutex());
    SettingsYaml* store = instance().load(std::memory_order_relaxed);
    if (store == nullptr) {
        store = new SettingsYaml();  // the read runs here, before anyone sees the store
        instance().store(store, std::memory_order_release);
    }
    return *store;
}

void SettingsYaml::reset() {
    std::lock_guard lock(instanceMutex());
    delete instance().exchange(nullptr, std::memory_order_acq_rel);
    mainTabBar() = nullptr;
}

void SettingsYaml::setMainTabBar(std::function<void()> settingsChanged) { mainTabBar() = std::move(settingsChanged); }

SettingsYaml::SettingsYaml() { _readYaml(); }

// ---- Reading --------------------------------------------------------------

void SettingsYaml::_readYaml() {
    std::string failure;
    try {
        _read();
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "the settings file could not be read";
    }
    auto tab = std::make_shared<TabDefinition>();
    tab->name = failure;
    tabs.push_back(tab);
    failureTab_ = std::move(tab);
}

void SettingsYaml::_read() {
    const fs::path folder = fs::current_path();
    std::string name = kSettingsFile;
    // Until "settings.yaml" is known to be absent or has been read, a failure
    // concerns a file that must not be lost when the store is saved.
    backupPending_ = true;
    if (!fileExists(folder / pathFromText(name), name)) {
        backupPending_ = false;
        name = kSampleFile;
        if (!fileExists(folder / pathFromText(name), name)) {
            addPlaceholderTab();
            return;
        }
    }
    const std::string text = readText(folder / pathFromText(name), name);
    checkUtf8(text, name);
    readDocument(name, text);
    backupPending_ = false;
}

void SettingsYaml::addPlaceholderTab() {
    placeholderTab_ = std::make_shared<TabDefinition>();
    placeholderTab_->placeholder();
    tabs.push_back(placeholderTab_);
}

void SettingsYaml::readDocument(const std::string& file, const std::string& text) {
    YAML::Node root;
    try {
        const std::size_t documents = countDocuments(file, text);
        if (documents == 0) fail(file, YAML::Mark::null_mark(), "the file holds no settings (it is empty)");
        if (documents > 1) fail(file, YAML::Mark::null_mark(), "the file holds more than one YAML document");
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        fail(file, e.mark, e.msg);
    }

    if (!root.IsMap()) fail(file, root.Mark(), "the settings must be a mapping with the key \"tabs\"");
    const YAML::Node tabsNode = lookup(root, "tabs");
    if (!tabsNode.IsDefined()) fail(file, root.Mark(), "the key \"tabs\" is missing");
    if (!tabsNode.IsMap()) fail(file, tabsNode.Mark(), "\"tabs\" must be a mapping from tab names to tab settings");

    for (auto it = tabsNode.begin(); it != tabsNode.end(); ++it) {
        const YAML::Node key = it->first;  // copies: the iterator's pair is a temporary
        const YAML::Node value = it->second;
        if (!isText(key)) {
            if (key.IsScalar())
                fail(
                    file, key.Mark(),
                    "the tab name " + key.Scalar() + " is not a text; write it in quotes, like '" + key.Scalar() + "'");
            if (key.IsNull()) fail(file, key.Mark(), "a tab name is empty or null; write the name in quotes");
            fail(file, key.Mark(), "a tab name must be a text, not a list or a mapping");
        }
        const std::string name = scalarText(key);
        if (!value.IsMap())
            fail(file, key.Mark(),
                 "the tab " + inQuotes(name) + " must be a mapping with \"suffixes\" and \"locations\"");

        const YAML::Node suffixes = lookup(value, "suffixes");
        const YAML::Node locations = lookup(value, "locations");
        const YAML::Node tabIgnore = lookup(value, "ignore");
        const YAML::Node childFolders = lookup(value, "child folders");
        const YAML::Node catalog = lookup(value, "catalog");
        const YAML::Node map = lookup(value, "map");
        const YAML::Node recheck = lookup(value, "recheck");
        const auto at = [&](const YAML::Node& node) { return node.IsDefined() ? node.Mark() : value.Mark(); };
        const auto of = [&](std::string_view key) { return inQuotes(key) + " of the tab " + inQuotes(name); };
        if (!isEmptyValue(catalog) && !isText(catalog))
            fail(file, at(catalog), of("catalog") + " must be the path of a catalog file, or empty");
        // A catalog tab scans nothing: its suffixes and locations may be left out.
        const bool catalogTab = !isEmptyValue(catalog) && !trim(scalarText(catalog)).empty();
        if (!suffixes.IsSequence() && !(catalogTab && isEmptyValue(suffixes)))
            fail(file, at(suffixes), inQuotes("suffixes") + " of the tab " + inQuotes(name) + " must be a list");
        if (!locations.IsSequence() && !(catalogTab && isEmptyValue(locations)))
            fail(file, at(locations), inQuotes("locations") + " of the tab " + inQuotes(name) + " must be a list");
        if (!isEmptyValue(map) && !map.IsMap())
            fail(file, at(map), of("map") + " must be a mapping from paths in the catalog to paths here, or empty");
        if (!isEmptyValue(recheck) && !(isText(recheck) && parseRecheck(scalarText(recheck))))
            fail(file, at(recheck), of("recheck") + " must be a time such as '15 min', '60 s' or '2 h', or 'never'");
        if (!isEmptyValue(tabIgnore) && !tabIgnore.IsSequence())
            fail(file, at(tabIgnore),
                 inQuotes("ignore") + " of the tab " + inQuotes(name) + " must be a list or empty");
        if (!isEmptyValue(childFolders) && !isText(childFolders))
            fail(
                file, at(childFolders),
                inQuotes("child folders") + " of the tab " + inQuotes(name) + " must be a text such as 'no', or empty");

        std::optional<std::vector<std::string>> ignoreTexts;
        if (!isEmptyValue(tabIgnore)) ignoreTexts = textForms(file, tabIgnore, "ignore", name);
        std::optional<std::string> childFoldersText;
        if (!isEmptyValue(childFolders)) childFoldersText = scalarText(childFolders);
        auto tab = TabDefinition::build(
            name, suffixes.IsSequence() ? textForms(file, suffixes, "suffixes", name) : std::vector<std::string>(),
            locations.IsSequence() ? textForms(file, locations, "locations", name) : std::vector<std::string>(),
            ignoreTexts, childFoldersText);
        if (catalogTab) tab->catalog = std::string(trim(scalarText(catalog)));
        if (!isEmptyValue(map)) {
            for (auto entry = map.begin(); entry != map.end(); ++entry) {
                const YAML::Node from = entry->first, to = entry->second;
                if (!isText(from) || !isText(to) || trim(scalarText(from)).empty() || trim(scalarText(to)).empty())
                    fail(file, from.Mark(),
                         "an entry of " + of("map") + " must name a path in the catalog and the path it is here, " +
                             "like /srv/projects: /mnt/nas/projects");
                tab->map.emplace_back(trim(scalarText(from)), trim(scalarText(to)));
            }
        }
        if (!isEmptyValue(recheck)) tab->recheck = parseRecheck(scalarText(recheck));
        tab->otherKeys =
            otherEntries(value, {"suffixes", "locations", "ignore", "child folders", "catalog", "map", "recheck"}, 4);
        tabs.push_back(std::move(tab));
    }
    // An empty "tabs" mapping reads like a missing file: the store always
    // holds a tab for the main window and the settings page to show.
    if (tabs.empty()) addPlaceholderTab();

    otherKeys_ = otherEntries(root, {"author", "tabs", "ignore"}, 0);
    const YAML::Node ignoreNode = lookup(root, "ignore");
    if (isEmptyValue(ignoreNode)) return;
    if (!ignoreNode.IsSequence()) fail(file, ignoreNode.Mark(), "the global \"ignore\" must be a list or empty");
    for (const auto& element : ignoreNode) {
        if (!isText(element)) {
            if (element.IsScalar())
                fail(file, element.Mark(),
                     "the entry " + element.Scalar() +
                         " of the global \"ignore\" list is not a text; write it in "
                         "quotes, like '" +
                         element.Scalar() + "'");
            fail(file, element.Mark(), "an entry of the global \"ignore\" list is not a text");
        }
        ignore.emplace_back(trim(scalarText(element)));
    }
}

// ---- Writing --------------------------------------------------------------

// The layout of the settings file (a key that opens a block, like "tabs",
// is followed by ": " and the line break, so those lines end in a blank):
//   author: 'Velmora'
//   tabs:
//     Place holder only:
//       suffixes:
//         - 'doc'
//       locations: []
//       ignore:
//         - 'tmp'
//       child folders: 'no'
//     Projects on nas:
//       suffixes: []
//       locations: []
//       catalog: '/mnt/nas/trovix/Projects.json'
//       map:
//         /srv/projects: '/mnt/nas/projects'
//       recheck: '15 min'
//       colour: 'green'
//
//   ignore: []
//   theme: 'dark'
// A tab's "ignore", "child folders", "catalog", "map" and "recheck" are
// written only when they differ from their defaults, so a file without them
// is written back as it was. The keys that trovix does not read ("colour",
// "theme" above) follow, in their order, with the values they were read with.
std::string SettingsYaml::_2Yaml() const {
    std::string out = "author: 'Velmora'\n";
    _tabs2Yaml(out);
    out += '\n';
    appendList(out, 0, "ignore", ignore);
    out += otherKeys_;
    return out;
}

// Tabs in list order; the first of tabs sharing a name, and never the failure
// tab, which stands for a file that could not be read, not for a scope.
void SettingsYaml::_tabs2Yaml(std::string& out) const {
    std::vector<std::string_view> written;
    std::string body;
    for (const auto& tab : tabs) {
        if (tab == failureTab_) continue;
        if (std::find(written.begin(), written.end(), tab->name) != written.end()) continue;
        written.push_back(tab->name);
        std::string key;
        appendYamlKey(key, tab->name);
        // YAML limits a key of the "key: value" form to 1024 characters; a
        // longer one takes the explicit form "? key" then ": value".
        body += key.size() <= kLongestImplicitKey ? "  " + key + ": \n" : "  ? " + key + "\n  : \n";
        _tab2Yaml(body, *tab);
    }
    out += written.empty() ? "tabs: {}\n" : "tabs: \n" + body;
}

void SettingsYaml::_tab2Yaml(std::string& out, const TabDefinition& tab) {
    appendList(out, 4, "suffixes", tab.suffixes);
    appendList(out, 4, "locations", tab.locations);
    if (!tab.ignore.empty()) appendList(out, 4, "ignore", tab.ignore);
    if (!tab.childFolders) out += "    child folders: 'no'\n";
    if (tab.isCatalog()) {
        out += "    catalog: ";
        appendYamlText(out, tab.catalog, 4);
        out += '\n';
    }
    if (!tab.map.empty()) {
        out += "    map: \n";
        for (const auto& [from, to] : tab.map) {
            std::string key;
            appendYamlKey(key, from);
            out += key.size() <= kLongestImplicitKey ? "      " + key + ": " : "      ? " + key + "\n      : ";
            appendYamlText(out, to, 6);
            out += '\n';
        }
    }
    if (tab.recheck) out += "    recheck: '" + recheckText(*tab.recheck) + "'\n";
    out += tab.otherKeys;
}

namespace {

// Moves an earlier backup that differs from text out of the way, to the
// first free "settings.yaml.bak.N", so that making the new one destroys
// nothing. True when the backup already holds text (nothing to write).
IoResult<bool> keepEarlierBackup(const fs::path& folder, const std::string& text) {
    const fs::path backup = folder / pathFromText(kBackupFile);
    const IoResult<bool> there = pathExists(backup);
    if (!there.ok()) return there.status();
    if (!there.value()) return false;
    if (const IoResult<std::string> old = readWholeFile(backup, text.size()); old.ok() && old.value() == text)
        return true;
    for (int n = 1;; ++n) {
        const std::string name = std::string(kBackupFile) + "." + std::to_string(n);
        const IoResult<bool> moved = renameIfFree(backup, folder / pathFromText(name));
        if (!moved.ok()) return moved.status();
        if (moved.value()) {
            console(std::string("kept the earlier ") + kBackupFile + " as " + name);
            return false;
        }
    }
}

}  // namespace

// Copies the settings file that failed to read to "settings.yaml.bak", with
// its rights, before the first save replaces it. A failure, with a console
// line, when that fails: the save then leaves the file alone.
IoStatus SettingsYaml::keepUnreadableFile() {
    if (!backupPending_) return {};
    auto refuse = [](const std::string& cause) {
        const std::string what = std::string("could not keep the unreadable settings file as ") + kBackupFile +
                                 ", so " + kSettingsFile + " was not written";
        consoleWarning(what + ": " + cause);
        return IoStatus::failure(what, cause);
    };
    std::error_code ec;
    const fs::path folder = fs::current_path(ec);
    if (ec) return refuse(ec.message());
    const fs::path file = folder / pathFromText(kSettingsFile);
    const IoResult<bool> there = pathExists(file);
    if (!there.ok()) return refuse(there.status().cause());
    if (!there.value()) {  // gone meanwhile: nothing left to keep
        backupPending_ = false;
        return {};
    }
    const IoResult<std::string> text = readWholeFile(file, kLargestSettingsFile);
    if (!text.ok()) return refuse(text.status().cause());
    const IoResult<bool> same = keepEarlierBackup(folder, text.value());
    if (!same.ok()) return refuse(same.status().message());
    if (!same.value()) {
        const auto rights = fs::status(file, ec).permissions();
        const IoStatus kept = writeFileAtomically(folder / pathFromText(kBackupFile), text.value(),
                                                  ec ? std::nullopt : std::optional<fs::perms>(rights));
        if (!kept.ok()) return refuse(kept.cause());
    }
    backupPending_ = false;
    console(std::string("kept the unreadable settings file as ") + kBackupFile);
    return {};
}

IoStatus SettingsYaml::writeFile(const std::string& text) {
    // Written through a link, a linked settings file stays linked.
    if (IoStatus written = writeFileAtomically(pathFromText(kSettingsFile), text); !written.ok()) {
        const std::string what = std::string("could not write ") + kSettingsFile;
        consoleWarning(what + ": " + written.cause());
        return IoStatus::failure(what, written.cause());
    }
    return {};
}

void SettingsYaml::applyPendingTexts() {
    for (auto& tab : tabs) tab->save();
}

bool SettingsYaml::hasPendingEdits() const {
    return std::any_of(tabs.begin(), tabs.end(), [](const auto& tab) { return tab->hasPendingEdits(); });
}

void SettingsYaml::discardPendingTexts() {
    for (auto& tab : tabs) tab->discardPending();
}

const std::string& SettingsYaml::readFailure() const {
    static const std::string kNone;
    return failureTab_ ? failureTab_->name : kNone;
}

IoStatus SettingsYaml::save(bool restartCheck) {
    {
        std::lock_guard lock(saveMutex_);
        applyPendingTexts();
        if (IoStatus kept = keepUnreadableFile(); !kept.ok()) return kept;
        if (IoStatus written = writeFile(_2Yaml()); !written.ok()) return written;
    }
    // Outside the lock: the callback may ask about a restart and save again.
    if (restartCheck) {
        if (mainTabBar()) mainTabBar()();
    } else {
        console("no need to restart the program");
    }
    return {};
}

// ---- Lookups --------------------------------------------------------------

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

void SettingsYaml::updateLocations(std::string_view name, std::vector<std::string> locations) {
    if (auto tab = find(name)) tab->locationsList = std::move(locations);
}

void SettingsYaml::updateIgnore(std::string_view name, std::vector<std::string> entries) {
    if (auto tab = find(name)) tab->ignoreList = std::move(entries);
}

void SettingsYaml::updateChildFolders(std::string_view name, bool childFolders) {
    if (auto tab = find(name)) tab->childFoldersPending = childFolders;
}

void SettingsYaml::updateCatalog(std::string_view name, std::string catalog) {
    if (auto tab = find(name)) tab->catalogPending = std::move(catalog);
}

void SettingsYaml::updateMap(std::string_view name, std::vector<std::pair<std::string, std::string>> map) {
    if (auto tab = find(name)) tab->mapPending = std::move(map);
}

bool SettingsYaml::ignorePath(std::string_view path, const TabDefinition& tab) const {
    return pathIgnored(path, ignore, tab.ignore);
}

}  // namespace trovix
