#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/mappedfile.h"

namespace trovix {

// Something a scan could not read: a location that is not there, or a folder
// below one that could not be opened or listed; or the catalog file of a
// catalog tab, which could not be read. The path is the location or the
// catalog as the tab names it, or the folder's "/"-form path; the cause is
// the system's words ("No such file or directory", "Permission denied") or
// what is wrong with the file.
struct ScanProblem {
    enum class Kind : std::uint8_t { MissingLocation, UnreadableFolder, Catalog };
    Kind kind = Kind::MissingLocation;
    std::string path;
    std::string cause;

    bool operator==(const ScanProblem&) const = default;
};

// The rules by which a scan chose a tab's entries, as it read them from its
// scope. An update compares them with the scope it is given, so that entries
// that changed rules add or drop are found (scan_update.h).
struct ListRules {
    std::vector<std::string> suffixes;      // lower-cased, in the tab's order
    std::vector<std::string> ignore;        // the tab's own entries
    std::vector<std::string> globalIgnore;  // the settings' entries
    bool childFolders = true;

    bool operator==(const ListRules&) const = default;
};

// Where a tab's entry list came from, made when the list is built and kept
// with it: a scan, or a cache file written by an earlier scan, or the catalog
// of a catalog tab, with when that was and what could not be read. A list
// built otherwise (tests, benchmarks) says None. A plain value; the list that
// holds it never changes it.
struct ScanInfo {
    enum class Source : std::uint8_t { None, Scan, CacheFile, Catalog };
    Source source = Source::None;
    // When the scan started, or when the cache file was last written (which
    // is when the scan that wrote it ended); for a catalog, when the run that
    // wrote it started, as the note beside it says, else when it was last
    // written. Seconds since the epoch, 0 when unknown.
    std::int64_t madeAt = 0;
    // For a catalog: the machine whose trovix-find wrote it, as the note
    // beside it says ("nas"); empty when no note fits the catalog.
    std::string madeOn;
    // For a catalog: the identity of the catalog file the entries were read
    // from; nothing when it could not be read (a Catalog problem says why).
    std::optional<FileIdentity> catalogIdentity;
    // The tab's locations at the time, in the tab's order.
    std::vector<std::string> locations;
    // In the order they were met: the locations first as they were tried,
    // each followed by the folders below it that could not be read. For a
    // list from a cache file, only the locations that are missing now.
    std::vector<ScanProblem> problems;
    // The rules the entries were chosen by; unknown for a list read from a
    // cache file alone, which does not hold them.
    std::optional<ListRules> rules;
    // The links to folders that the scan met, by "/"-form path, in the order
    // met. A link to a folder counts as a folder and is not followed, so it
    // leaves no entry; an update looks at each again, since one whose
    // target went or became a file is then a file entry.
    std::vector<std::string> folderLinks;

    [[nodiscard]] bool hasProblems() const { return !problems.empty(); }
};

// The rules and the folder links of a ScanInfo as bytes, for the snapshot,
// and back. No bytes stand for unknown rules. The decoders answer false for
// bytes that the encoders did not make, and leave their output as it was.
[[nodiscard]] std::string encodeRules(const std::optional<ListRules>& rules);
[[nodiscard]] bool decodeRules(std::string_view bytes, std::optional<ListRules>& rules);
[[nodiscard]] std::string encodeTexts(const std::vector<std::string>& texts);
[[nodiscard]] bool decodeTexts(std::string_view bytes, std::vector<std::string>& texts);

// Why location cannot be scanned: nullopt when it is a folder (or a link to
// one), or empty (what an emptied folders field leaves names no folder);
// else a MissingLocation problem whose cause says what is there instead
// ("it does not exist", "it is not a folder", or the system's error).
[[nodiscard]] std::optional<ScanProblem> missingLocation(const std::string& location);

// The locations of a tab that are missing now, in the tab's order.
[[nodiscard]] std::vector<ScanProblem> missingLocations(const std::vector<std::string>& locations);

}  // namespace trovix
