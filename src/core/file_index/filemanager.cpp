#include "file_index/filemanager.h"

#include <exception>

#include "file_index/scan_paths.h"
#include "file_index/scan_walk.h"
#include "settings/settings.h"
#include "util/console.h"
#include "util/text.h"

namespace trovix {

Entries FileManager::readHardDrives(TabDefinition tab) const { return scan::scanTab(tab, scan::ScanOptions{}); }

std::string_view FileManager::_filename(std::string_view path) {
    if (const auto i = path.rfind('\\'); i != std::string_view::npos) return path.substr(i + 1);
    if (const auto i = path.rfind('/'); i != std::string_view::npos) return path.substr(i + 1);
    if (const auto i = path.find(':'); i != std::string_view::npos) return path.substr(i + 1);
    return path;
}

bool FileManager::_suffixMatch(std::string_view filename, const std::vector<std::string>& suffixes) {
    std::vector<std::string> lower;
    lower.reserve(suffixes.size());
    for (const auto& s : suffixes) lower.push_back(lowerUtf8(s));
    return scan::extensionTaken(filename, lower);
}

namespace scan {

Entries scanTab(const TabDefinition& tab, const ScanOptions& options) {
    const SettingsYaml& store = SettingsYaml::get();
    const ScanRules rules(tab, store);
    ScanOptions opts = options;
    if (opts.reader == FolderReader::Kind::Posix && !FolderReader::hasPosix())
        opts.reader = FolderReader::Kind::Filesystem;

    EntryListBuilder builder;
    for (const std::string& location : tab.locations) {
        try {
            if (!isFolder(location, opts.reader)) continue;
            if (store.ignorePath(slashForm(location), tab)) continue;
            console("finding in folder " + location);
            // The location's own entry keeps the location's text as it is.
            builder.addEntry(builder.addFolder(location), "", " ", " ");
            std::vector<std::string> errors;
            if (tab.childFolders) {
                errors = walkLocation(location, rules, builder, opts);
            } else {
                // Nothing below is wanted, so nothing is listed; only whether
                // the location can be listed at all is told.
                auto reader = opts.makeReader ? opts.makeReader() : FolderReader::make(opts.reader);
                std::string error;
                if (!reader->open(location, true, error)) errors.push_back(std::move(error));
            }
            for (const auto& error : errors) console("location " + location + " is unavailable " + error);
        } catch (const std::exception& e) {
            console("location " + location + " is unavailable " + e.what());
        }
    }
    return builder.finish();
}

}  // namespace scan
}  // namespace trovix
