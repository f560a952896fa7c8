#include "file_index/filemanager.h"

#include <exception>

#include "file_index/scan_paths.h"
#include "file_index/scan_walk.h"
#include "util/console.h"

namespace trovix {

Entries FileManager::readHardDrives(ScanScope scope) const { return scan::scanTab(scope, scan::ScanOptions{}); }

std::string_view FileManager::_filename(std::string_view path) {
    if (const auto i = path.rfind('\\'); i != std::string_view::npos) return path.substr(i + 1);
    if (const auto i = path.rfind('/'); i != std::string_view::npos) return path.substr(i + 1);
    if (const auto i = path.find(':'); i != std::string_view::npos) return path.substr(i + 1);
    return path;
}

bool FileManager::_suffixMatch(std::string_view filename, const std::vector<std::string>& suffixes) {
    return scannerTakes(filename, lowerSuffixes(suffixes));
}

namespace scan {

Entries scanTab(const ScanScope& scope, const ScanOptions& options) {
    const TabDefinition& tab = scope.tab;
    const ScanRules rules(scope);
    ScanOptions opts = options;
    if (opts.reader == FolderReader::Kind::Native && !FolderReader::hasNative())
        opts.reader = FolderReader::Kind::Filesystem;

    EntryListBuilder builder;
    for (const std::string& location : tab.locations) {
        try {
            if (!isFolder(location, opts.reader)) continue;
            if (rules.ignored(slashForm(location))) continue;
            console("finding in folder " + location);
            // The location's own entry keeps the location's text as it is.
            builder.addEntry(builder.addFolder(location), "", " ", " ");
            std::vector<IoStatus> errors;
            if (tab.childFolders) {
                errors = walkLocation(location, rules, builder, opts);
            } else {
                // Nothing below is wanted, so nothing is listed; only whether
                // the location can be listed at all is told.
                auto reader = opts.makeReader ? opts.makeReader() : FolderReader::make(opts.reader);
                if (IoStatus opened = reader->open(location, true); !opened.ok()) errors.push_back(std::move(opened));
            }
            for (const auto& error : errors) console("location " + location + " is unavailable " + error.message());
        } catch (const std::exception& e) {
            console("location " + location + " is unavailable " + e.what());
        }
    }
    return builder.finish();
}

}  // namespace scan
}  // namespace trovix
