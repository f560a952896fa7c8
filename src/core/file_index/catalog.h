#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "file_index/entrylist.h"
#include "settings/tabdefinition.h"
#include "util/ioresult.h"
#include "util/mappedfile.h"

// Catalog tabs: a tab whose entries come from a cache file made on another
// machine (the file server's trovix-find --update), read here instead of
// scanning, with its paths named as they are here (PathMap, pathmap.h).
// Nothing of the catalog's is ever written from here: not the catalog, not
// the note beside it; what this machine keeps of it is the snapshot in its
// own cache folder, made for the catalog's path and the tab's map.
namespace trovix::catalog {

// A catalog's file is checked this often when the tab says nothing.
inline constexpr std::int64_t kDefaultRecheckSeconds = 10;

// The catalog file of tab as an absolute path (a relative one is taken from
// the current directory, the settings folder); empty for a tab that is no
// catalog or when the current directory cannot be had.
[[nodiscard]] std::filesystem::path fileOf(const TabDefinition& tab);

// The note beside a cache file that tells where and when it was made:
// "<cache file>.origin", a small JSON object.
[[nodiscard]] std::filesystem::path noteFor(const std::filesystem::path& cacheFile);

// This machine's name ("nas"), as other machines are to show it; empty when
// the system does not tell.
[[nodiscard]] std::string hostName();

// Writes the note beside cacheFile, which was written just now: this
// machine's name, madeAt (seconds since the epoch) and the cache file's size
// and time, by which a reader tells that the note is the cache file's:
//   {"host":"nas","madeAt":1797476400,"size":81234,"time":1797476452}
// Through the atomic file writer.
IoStatus writeNote(const std::filesystem::path& cacheFile, std::int64_t madeAt);

struct Note {
    std::string host;
    std::int64_t madeAt = 0;
};

// The note beside catalog, when there is one that speaks of the catalog file
// as it is (its size, and its time within two seconds, as a file system
// between the machines may round it); nothing otherwise.
[[nodiscard]] std::optional<Note> readNote(const std::filesystem::path& catalog, const FileIdentity& identity);

// How a read of a catalog went: the list (never null) and whether every
// element of the file was taken, as a snapshot may stand for the file only then.
struct Read {
    Entries list;
    bool whole = false;
};

// Reads the tab's catalog file into a list whose folder paths are mapped by
// the tab's map (once per folder, as the list is built), with ScanInfo
// Source::Catalog: when and where it was made (the note, else the file's
// time), the file's identity as it was before the read. A catalog that
// cannot be read (missing, unreadable, no cache file) gives a list without
// entries whose info holds one Catalog problem that says why, and a warning
// on the console. A bad element is passed over with its console line.
[[nodiscard]] Read read(const TabDefinition& tab);

// The snapshot of the tab's catalog, when one was made from the catalog file
// as it is now and for the tab's map; null otherwise. Prints nothing.
[[nodiscard]] Entries readSnapshot(const TabDefinition& tab);

// The snapshot file of a catalog and the text it is made for (the catalog's
// path and the map), for the cache's writer.
[[nodiscard]] std::filesystem::path snapshotFile(const TabDefinition& tab);
[[nodiscard]] std::string snapshotSource(const TabDefinition& tab);

// How often the tab's catalog file is checked for a new version, in seconds;
// Recheck::kNever for never.
[[nodiscard]] std::int64_t recheckSeconds(const TabDefinition& tab);

}  // namespace trovix::catalog
