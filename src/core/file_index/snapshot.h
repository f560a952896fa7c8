#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "file_index/entrylist.h"
#include "util/ioresult.h"
#include "util/mappedfile.h"

// The snapshot of a tab's entry list: a binary file beside nothing the user
// sees, in the user's cache folder, that a process maps and searches in place
// instead of parsing the tab's JSON cache file and building its list anew.
// It is derived data: it may be deleted at any time, and it is used only when
// it is whole and sound and was made from the cache file exactly as that file
// is now.
//
// The file: a fixed header (a magic word, the format version, the byte
// order, the file's size, the header's own checksum, the cache file's path
// and identity, the counts and a table of sections), then the EntryList's
// arrays, the rules the list was made by and the links to folders it met,
// as sections at 64-byte boundaries, little-endian on the machines trovix
// runs on.
//
// What a reader checks, on every open, is the structure, so that nothing
// can be read out of bounds: the header (magic, byte order, version, size,
// its checksum, the identity), that every section lies inside the file at
// its size for the counts, and every offset and id of the arrays: each
// offset array rises from 0 to the end of the texts it bounds, each folder
// and text id lies below its count, the marks of the names kept apart agree
// with their count and offsets; the rules and folder links decode. An order
// is checked to hold every entry once when the list is first asked for it
// (a bad one is made anew in memory). The texts themselves (names, paths,
// size and date texts) carry no checksum: a changed byte in them shows as a
// changed name until the snapshot is next written, exactly as a hand-edited
// cache file shows its edit. This keeps an open from reading the whole
// file: a search reads only the arrays it needs.
namespace trovix::snapshot {

// The folder for snapshots: $XDG_CACHE_HOME/trovix, else ~/.cache/trovix
// (%LOCALAPPDATA%\trovix on Windows); empty when none can be named.
[[nodiscard]] std::filesystem::path folder();

// Whether dir may hold snapshots: a folder of this user's own (POSIX: owned
// by the process's user, and no symbolic link, which is never followed);
// with make, it is made when missing (each folder made private, 0700) and an
// existing one of the user's that others may read or enter is narrowed to
// 0700. A failure says why: "it does not exist", "it is a symbolic link",
// "it belongs to another user". Anything else in dir's place stays as it is,
// and no snapshot is written or read there.
IoStatus checkFolder(const std::filesystem::path& dir, bool make);

// The snapshot of the cache file at cacheFile (an absolute path): in
// folder(), named by a readable stem of the cache file's name and a hash of
// its whole path, e.g. "Docs-3f2a9c01d4e5b677.snapshot". Empty when folder() is.
[[nodiscard]] std::filesystem::path fileFor(const std::filesystem::path& cacheFile);

// Writes list as a snapshot made from the cache file source (its absolute
// path as text) with the identity it had when list was read from it or
// written from it. Through the atomic file writer, with the rights 0600, and
// never through a link: one in the file's place is replaced by the snapshot.
// The folder first passes checkFolder (made when missing). Prints nothing.
IoStatus write(const std::filesystem::path& file, const EntryList& list, std::string_view source,
               const FileIdentity& identity);

// The list in the snapshot file, mapped and searched in place, when the file
// is sound and was made from source with exactly this identity; null
// otherwise, with the reason in *why when asked for. Only a regular file of
// the user's own in a folder that passes checkFolder is read; a link in its
// place is not followed. The first refusal of a folder that is there gives
// one console line per process ("snapshots are off: cannot use ...: it
// belongs to another user"). The list tells info as its origin (the reader
// knows the tab and the cache file), with the rules and the folder links that
// the snapshot keeps of the list it was made from.
[[nodiscard]] Entries read(const std::filesystem::path& file, std::string_view source, const FileIdentity& identity,
                           std::string* why = nullptr, ScanInfo info = {});

// The sections of the file, in the order they lie in it.
enum Section : std::size_t {
    kSource,     // the cache file's absolute path
    kNameStart,  // the EntryList::Layout arrays of the same names
    kLowerNames,
    kFolder,
    kSizeId,
    kDateId,
    kDotRule,
    kOwnBits,
    kOwnRank,
    kOwnStart,
    kOwnNames,
    kCaseMarks,
    kPathStart,
    kPaths,
    kLowerPathStart,
    kLowerPaths,
    kFolderTime,
    kTextStart,
    kTexts,
    kOrderByName,  // the orders, in the order of enum Order
    kOrderByDate,
    kRules,        // ScanInfo::rules (encodeRules; empty: unknown)
    kFolderLinks,  // ScanInfo::folderLinks (encodeTexts)
    kSectionCount
};

// The format version that write() writes and read() takes.
inline constexpr std::uint32_t kFormatVersion = 4;

// The file's first bytes.
struct Header {
    char magic[8];
    std::uint32_t version;
    std::uint32_t byteOrder;  // 0x01020304 as the writer's machine stores it
    std::uint64_t fileSize;
    std::uint64_t headerChecksum;  // of the header, with this field read as zero
    // The identity of the cache file the snapshot was made from.
    std::uint64_t sourceSize;
    std::int64_t sourceSeconds;
    std::int64_t sourceNanoseconds;
    std::uint64_t sourceDevice;
    std::uint64_t sourceInode;
    std::int64_t sourceChangeSeconds;  // the status change time (FileIdentity::ctime...)
    std::int64_t sourceChangeNanoseconds;
    std::uint32_t count;
    std::uint32_t folderCount;
    std::uint32_t textCount;
    std::uint32_t ownCount;
    // Layout::packShift and Layout::dateTextCount: with packShift above 0,
    // kSizeId holds both text ids of each entry and kDateId is empty.
    std::uint32_t packShift;
    std::uint32_t dateTextCount;
    struct Place {
        std::uint64_t offset;
        std::uint64_t size;
    } sections[kSectionCount];
};

// The checksum of a header, as its headerChecksum holds it (of the header's
// bytes with that field read as zero).
[[nodiscard]] std::uint64_t checksumOf(const Header& header);

}  // namespace trovix::snapshot
