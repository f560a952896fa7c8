#include "file_index/filemanager.h"

#include <chrono>
#include <exception>

#include "file_index/scan_paths.h"
#include "file_index/scan_update.h"
#include "file_index/scan_walk.h"
#include "util/console.h"

namespace trovix {

Entries FileManager::readHardDrives(ScanScope scope, std::atomic<std::uint64_t>* progress) const {
    scan::ScanOptions options;
    options.progress = progress;
    return scan::scanTab(scope, options);
}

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

Entries scanTab(const ScanScope& scope, const ScanOptions& options, UpdateBase* base) {
    const TabDefinition& tab = scope.tab;
    const ScanRules rules(scope);
    ScanOptions opts = options;
    if (opts.reader == FolderReader::Kind::Native && !FolderReader::hasNative())
        opts.reader = FolderReader::Kind::Filesystem;

    ScanInfo info;
    info.source = ScanInfo::Source::Scan;
    info.madeAt =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    info.locations = tab.locations;
    info.rules = rulesOf(scope);
    auto unreadable = [&info](const std::string& folder, const std::string& cause) {
        info.problems.push_back({ScanProblem::Kind::UnreadableFolder, folder, cause});
    };

    EntryListBuilder builder;
    for (const std::string& location : tab.locations) {
        try {
            if (!isFolder(location, opts.reader)) {
                // No console line, as ever: the list's info tells the window.
                if (auto missing = missingLocation(location)) info.problems.push_back(std::move(*missing));
                // An update keeps what a location that is away (an unmounted
                // drive, a share not connected) held: only a refresh drops it.
                if (base != nullptr) base->keepLocation(location, rules, builder, info.folderLinks);
                continue;
            }
            if (rules.ignored(slashForm(location))) continue;
            // An update says nothing of the folders it goes through.
            if (base == nullptr) console("finding in folder " + location);
            // The location's own entry keeps the location's text as it is.
            builder.addEntry(builder.addFolder(location), "", " ", " ");
            std::vector<FolderFailure> failures;
            if (tab.childFolders) {
                failures = walkLocation(location, rules, builder, opts, base, &info.folderLinks);
            } else {
                // Nothing below is wanted, so nothing is listed; only whether
                // the location can be listed at all is told.
                auto reader = opts.makeReader ? opts.makeReader() : FolderReader::make(opts.reader);
                if (IoStatus opened = reader->open(location, true); !opened.ok())
                    failures.push_back({location, std::move(opened)});
            }
            for (const auto& failure : failures) {
                consoleWarning("location " + location + " is unavailable " + failure.status.message());
                unreadable(failure.folder,
                           failure.status.cause().empty() ? failure.status.message() : failure.status.cause());
            }
        } catch (const std::exception& e) {
            consoleWarning("location " + location + " is unavailable " + e.what());
            unreadable(location, e.what());
        }
    }
    builder.setInfo(std::move(info));
    return builder.finish();
}

}  // namespace scan
}  // namespace trovix
