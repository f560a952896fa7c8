#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "file_index/entrylist.h"
#include "file_index/pathmap.h"
#include "util/ioresult.h"
#include "util/mappedfile.h"

// The JSON cache file of a tab: its name, its writer and its reader. The file
// is one JSON array of the list's entries in the list's order, each an object
// {"filename":..,"path":..,"size":..,"datetime":..} (FileSpec::toJson), with
// "rawfilename" and "rawpath" beside a name or a path that is not valid UTF-8.
// What the tab's list in memory is, and when the file is read or written, is
// the cache's (file_index/cache.h).
namespace trovix::cachefile {

// The cache file name of a tab: name + ".json", with path separators, "..",
// characters that Windows forbids and control characters percent-encoded so
// that the file stays in the current directory, and the first character of a
// name that Windows takes for a device ("CON", "nul.txt", "Com3") encoded so
// that the file is a file there. One to one: a name that already looks
// percent-encoded is encoded again.
//   "a/b" -> "a%2Fb.json", ".." -> "%2E%2E.json", "CON" -> "%43ON.json"
[[nodiscard]] std::string fileFor(std::string_view tabName);

// Writes list to file (a name as text) as the cache file's array, in one
// streaming pass through the atomic file writer: a folder's path is escaped
// once for all its entries, and the text goes out 1 MiB at a time. A failure
// leaves any old file as it was. The identity of the file written, taken
// from it before it got its name, goes to *written when asked for.
IoStatus write(const std::string& file, const EntryList& list, std::optional<FileIdentity>* written = nullptr);

// How a read went: a failure when the file cannot be opened or read as a
// regular file, does not hold a JSON array, is not valid JSON, or holds an
// element longer than 16 MiB (its text says which, naming the file); and the
// number of elements passed over.
struct ReadOutcome {
    IoStatus status;
    std::size_t passedOver = 0;
};

// Adds the entries of file to builder, in the file's order, reading the array
// a batch of about 256 KiB at a time, so that no file is held whole in memory
// and one that is no cache file is told by its first batch. An element that
// is no entry (not an object, or one of the four members missing or not a
// string) is passed over with the console line
//   read <tabName> json failed for <the element> <what is wrong>
// Members come in any order, others are ignored. After a failure the builder
// may hold part of the file. A failure of the building (out of memory, names
// beyond what a list holds) is thrown. With a map (a catalog's), each
// entry's path is added as the map names it, mapped once for the entries of
// a folder that follow each other.
[[nodiscard]] ReadOutcome read(const std::string& file, std::string_view tabName, EntryListBuilder& builder,
                               const PathMap* map = nullptr);

}  // namespace trovix::cachefile
