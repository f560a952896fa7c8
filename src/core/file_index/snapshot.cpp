#include "file_index/snapshot.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "util/console.h"
#include "util/fileio.h"
#include "util/hash.h"
#include "util/parallel.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace trovix {

// The snapshot's window on an EntryList's arrays.
struct SnapshotAccess {
    static const EntryList::Layout& layout(const EntryList& list) { return list.v_; }
    static Entries inPlace(const EntryList::Layout& layout, std::shared_ptr<const void> owner,
                           const std::array<const EntryList::Index*, kSnapshotOrderCount>& orders, ScanInfo info) {
        return EntryList::inPlace(layout, std::move(owner), orders, std::move(info));
    }
};

namespace snapshot {
namespace {

using Index = EntryList::Index;

constexpr char kMagic[8] = {'t', 'r', 'o', 'v', 'i', 'x', 'S', 'N'};
constexpr std::uint32_t kVersion = kFormatVersion;
constexpr std::uint32_t kByteOrder = 0x01020304;
constexpr std::size_t kAlign = 64;

static_assert(kOrderByDate - kOrderByName + 1 == kSnapshotOrderCount);
static_assert(sizeof(Header) % 8 == 0);

// Gives 128 for 100, and leaves 0 and 128 as they are.
std::size_t roundUp(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

// The sizes each section must have for the counts in the header.
std::array<std::uint64_t, kSectionCount> fixedSizes(const Header& h) {
    const std::uint64_t n = h.count, f = h.folderCount, t = h.textCount, words = (n + 63) / 64;
    std::array<std::uint64_t, kSectionCount> s{};
    s[kNameStart] = (n + 1) * 4;
    s[kFolder] = s[kSizeId] = n * 4;
    s[kDateId] = h.packShift > 0 ? 0 : n * 4;
    s[kOwnBits] = s[kDotRule] = words * 8;
    s[kOwnRank] = words * 4;
    s[kOwnStart] = (std::uint64_t{h.ownCount} + 1) * 4;
    // One case mark per byte of the names, in whole words, at least one.
    const std::uint64_t names =
        h.sections[kLowerNames].size >= EntryList::kPadding ? h.sections[kLowerNames].size - EntryList::kPadding : 0;
    s[kCaseMarks] = std::max<std::uint64_t>(1, (names + 63) / 64) * 8;
    s[kPathStart] = s[kLowerPathStart] = (f + 1) * 8;
    s[kFolderTime] = f * 8;
    s[kTextStart] = (t + 1) * 4;
    s[kOrderByName] = s[kOrderByDate] = n * 4;
    return s;
}

// The structure check of an offset array start[0..n]: it starts at 0, never
// falls and ends at last, so that every text it bounds lies inside its
// section. Split in stretches [begin, end) of the steps start[i] to
// start[i + 1], each checked without an early exit (so that the loop runs as
// vector code); the first stretch also checks the start, the last the end.
template <class T>
bool risesIn(const T* start, std::size_t n, std::uint64_t last, std::size_t begin, std::size_t end) {
    bool falls = false;
    for (std::size_t i = begin; i < end; ++i) falls |= start[i + 1] < start[i];
    return !falls && (begin != 0 || start[0] == 0) && (end != n || start[n] == last);
}

template <class T>
bool belowIn(const T* values, std::uint64_t limit, std::size_t begin, std::size_t end) {
    T worst = 0;
    for (std::size_t i = begin; i < end; ++i) worst = std::max(worst, values[i]);
    return begin == end || worst < limit;
}

// One piece of the structure check: what it checks, and the check.
struct Check {
    const char* what;
    std::function<bool()> holds;
};

// The large arrays are checked in stretches of this many values, so that
// the pieces spread over several threads.
constexpr std::size_t kStretch = std::size_t{1} << 20;

// Splits [0, n) into stretches and adds check(begin, end) for each.
template <class F>
void addStretches(std::vector<Check>& checks, const char* what, std::size_t n, F check) {
    for (std::size_t begin = 0;; begin += kStretch) {
        const std::size_t end = std::min(n, begin + kStretch);
        checks.push_back({what, [check, begin, end] { return check(begin, end); }});
        if (end == n) break;
    }
}

// Every check that makes the list's offsets and ids lie within its arrays:
// the names' and the folders' text offsets, the folder and text ids of each
// entry, and the marks of the names kept apart with their own offsets. The
// orders are not among them: the list checks each when first asked for.
std::vector<Check> structureChecks(const EntryList::Layout& v, const Header& h) {
    const std::size_t n = v.count, f = v.folderCount, words = (n + 63) / 64;
    const std::uint64_t names = h.sections[kLowerNames].size - EntryList::kPadding;
    std::vector<Check> checks;
    addStretches(checks, "name offsets", n,
                 [&v, n, names](std::size_t b, std::size_t e) { return risesIn(v.nameStart, n, names, b, e); });
    addStretches(checks, "folder ids", n, [&v, f](std::size_t b, std::size_t e) { return belowIn(v.folder, f, b, e); });
    if (v.packShift > 0) {
        addStretches(checks, "text ids", n, [&v](std::size_t b, std::size_t e) {
            const std::uint32_t mask = (std::uint32_t{1} << v.packShift) - 1;
            std::uint32_t sizes = 0, dates = 0;
            for (std::size_t i = b; i < e; ++i) {
                sizes = std::max(sizes, v.sizeId[i] & mask);
                dates = std::max(dates, v.sizeId[i] >> v.packShift);
            }
            return b == e || (sizes < v.textCount && dates < v.dateTextCount);
        });
    } else {
        addStretches(checks, "text ids", n, [&v](std::size_t b, std::size_t e) {
            return belowIn(v.sizeId, v.textCount, b, e) && belowIn(v.dateId, v.textCount, b, e);
        });
    }
    checks.push_back({"name marks", [&v, &h, n, words] {
                          std::uint32_t marked = 0;
                          for (std::size_t w = 0; w < words; ++w) {
                              if (v.ownRank[w] != marked) return false;
                              marked += static_cast<std::uint32_t>(std::popcount(v.ownBits[w]));
                          }
                          if (n % 64 != 0 && words > 0 && (v.ownBits[words - 1] >> (n % 64)) != 0) return false;
                          return marked == v.ownCount &&
                                 risesIn(v.ownStart, v.ownCount, h.sections[kOwnNames].size, 0, v.ownCount);
                      }});
    checks.push_back({"folder paths", [&v, &h, f] {
                          return risesIn(v.pathStart, f, h.sections[kPaths].size, 0, f) &&
                                 risesIn(v.lowerPathStart, f, h.sections[kLowerPaths].size - EntryList::kPadding, 0, f);
                      }});
    checks.push_back({"size and date texts",
                      [&v, &h] { return risesIn(v.textStart, v.textCount, h.sections[kTexts].size, 0, v.textCount); }});
    return checks;
}

}  // namespace

std::uint64_t checksumOf(const Header& header) {
    Header h = header;
    h.headerChecksum = 0;
    return hash64(&h, sizeof h, kVersion);
}

IoStatus checkFolder(const fs::path& dir, bool make) {
    const std::string what = "cannot use " + textOfPath(dir);
#ifdef _WIN32
    // %LOCALAPPDATA% is the user's own; what is made there inherits its rights.
    std::error_code ec;
    if (make) fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) return IoStatus::failure(what, "it does not exist or is not a folder");
    return {};
#else
    if (make) {
        // Each folder made on the way (the cache folder itself, where it is
        // missing) is the user's alone, as for any program's cache.
        fs::path made;
        for (const fs::path& part : dir) {
            made /= part;
            if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return IoStatus::fromErrno(what, errno);
        }
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat link;
        if (::lstat(dir.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return IoStatus::failure(what, "it is a symbolic link");
        if (error == ENOENT) return IoStatus::failure(what, "it does not exist");
        return IoStatus::fromErrno(what, error);
    }
    struct stat st;
    IoStatus status;
    if (::fstat(fd, &st) != 0) {
        status = IoStatus::fromErrno(what, errno);
    } else if (st.st_uid != ::geteuid()) {
        status = IoStatus::failure(what, "it belongs to another user");
    } else if ((st.st_mode & 077) != 0 && make && ::fchmod(fd, 0700) != 0) {
        status = IoStatus::fromErrno(what, errno);
    }
    ::close(fd);
    return status;
#endif
}

// An empty path means that no folder could be determined; fileFor passes that on to its caller.
fs::path folder() {
#ifdef _WIN32
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local != nullptr && *local != 0)
        return fs::path(local) / "trovix";
    return {};
#else
    // An empty or relative value is passed over, and HOME is tried next.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/')
        return fs::path(cache) / "trovix";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        return fs::path(home) / ".cache" / "trovix";
    return {};
#endif
}

fs::path fileFor(const fs::path& cacheFile) {
    const fs::path dir = folder();
    if (dir.empty()) return {};
    // The hash covers the whole path, so cache files of the same name in different folders get
    // different snapshot names. "my list.json" becomes "my_list-", 16 hex digits and ".snapshot".
    const std::string whole = textOfPath(cacheFile);
    // The stem is only for people looking into the folder: letters, digits and
    // a few safe characters of the cache file's name, cut short.
    std::string stem = textOfPath(cacheFile.filename());
    if (stem.ends_with(".json")) stem.resize(stem.size() - 5);
    std::string shown;
    for (const char c : stem) {
        if (shown.size() >= 40) break;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        shown += plain ? c : '_';
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(16, '0');
    std::uint64_t h = hash64(whole);
    // Fills from the right, the lowest four bits last in the text, so leading zeros stay and the
    // length is always 16: 0x2a ends in "002a".
    for (int i = 15; i >= 0; --i, h >>= 4) hex[static_cast<std::size_t>(i)] = kHex[h & 15];
    return dir / pathFromText(shown + "-" + hex + ".snapshot");
}

IoStatus write(const fs::path& file, const EntryList& list, std::string_view source, const FileIdentity& identity) {
    const EntryList::Layout& v = SnapshotAccess::layout(list);
    const std::span<const Index> byName = list.order(Order::FolderAndName);
    const std::span<const Index> byDate = list.order(Order::NewestFirst);
    const std::size_t n = v.count, f = v.folderCount, words = (n + 63) / 64;

    std::array<std::string_view, kSectionCount> piece;
    auto bytes = [](const void* p, std::size_t size) { return std::string_view(static_cast<const char*>(p), size); };
    piece[kSource] = source;
    piece[kNameStart] = bytes(v.nameStart, (n + 1) * 4);
    piece[kLowerNames] = bytes(v.lowerNames, v.nameStart[n] + EntryList::kPadding);
    piece[kFolder] = bytes(v.folder, n * 4);
    piece[kSizeId] = bytes(v.sizeId, n * 4);
    piece[kDateId] = v.packShift > 0 ? std::string_view() : bytes(v.dateId, n * 4);
    piece[kDotRule] = bytes(v.dotRule, words * 8);
    piece[kOwnBits] = bytes(v.ownBits, words * 8);
    piece[kOwnRank] = bytes(v.ownRank, words * 4);
    piece[kOwnStart] = bytes(v.ownStart, (std::size_t{v.ownCount} + 1) * 4);
    piece[kOwnNames] = bytes(v.ownNames, v.ownStart[v.ownCount]);
    piece[kCaseMarks] = bytes(v.caseMarks, std::max<std::size_t>(1, (v.nameStart[n] + 63) / 64) * 8);
    piece[kPathStart] = bytes(v.pathStart, (f + 1) * 8);
    piece[kPaths] = bytes(v.paths, v.pathStart[f]);
    piece[kLowerPathStart] = bytes(v.lowerPathStart, (f + 1) * 8);
    piece[kLowerPaths] = bytes(v.lowerPaths, v.lowerPathStart[f] + EntryList::kPadding);
    piece[kFolderTime] = bytes(v.folderTime, f * 8);
    piece[kTextStart] = bytes(v.textStart, (std::size_t{v.textCount} + 1) * 4);
    piece[kTexts] = bytes(v.texts, v.textStart[v.textCount]);
    piece[kOrderByName] = bytes(byName.data(), n * 4);
    piece[kOrderByDate] = bytes(byDate.data(), n * 4);
    const std::string rules = encodeRules(list.info().rules);
    const std::string links = encodeTexts(list.info().folderLinks);
    piece[kRules] = rules;
    piece[kFolderLinks] = links;

    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.version = kVersion;
    h.byteOrder = kByteOrder;
    h.sourceSize = identity.size;
    h.sourceSeconds = identity.mtimeSeconds;
    h.sourceNanoseconds = identity.mtimeNanoseconds;
    h.sourceDevice = identity.device;
    h.sourceInode = identity.inode;
    h.sourceChangeSeconds = identity.ctimeSeconds;
    h.sourceChangeNanoseconds = identity.ctimeNanoseconds;
    h.count = v.count;
    h.folderCount = v.folderCount;
    h.textCount = v.textCount;
    h.ownCount = v.ownCount;
    h.packShift = v.packShift;
    h.dateTextCount = v.dateTextCount;
    std::size_t at = roundUp(sizeof h);
    for (std::size_t s = 0; s < kSectionCount; ++s) {
        h.sections[s] = {at, piece[s].size()};
        at = roundUp(at + piece[s].size());
    }
    h.fileSize = at;

    h.headerChecksum = checksumOf(h);

    // The body as it will lie in the file: each section, then zeros up to
    // the next boundary.
    static constexpr char kZeros[kAlign] = {};
    std::vector<std::string_view> body;
    body.emplace_back(kZeros, roundUp(sizeof h) - sizeof h);
    for (std::size_t s = 0; s < kSectionCount; ++s) {
        body.push_back(piece[s]);
        body.emplace_back(kZeros, roundUp(piece[s].size()) - piece[s].size());
    }

    if (IoStatus usable = checkFolder(file.parent_path(), true); !usable.ok()) return usable;
    // Never through a link: a link in the snapshot's place is replaced, and
    // whatever it led to stays as it was. The snapshot is the user's alone.
    AtomicFileWriter writer(file, fs::perms::owner_read | fs::perms::owner_write, AtomicFileWriter::Links::Replace);
    if (IoStatus opened = writer.open(); !opened.ok()) return opened;
    if (IoStatus written = writer.write(bytes(&h, sizeof h)); !written.ok()) return written;
    for (const std::string_view p : body)
        if (IoStatus written = writer.write(p); !written.ok()) return written;
    return writer.commit();
}

Entries read(const fs::path& file, std::string_view source, const FileIdentity& identity, std::string* why,
             ScanInfo info) {
    auto refuse = [why](std::string reason) -> Entries {
        if (why != nullptr) *why = std::move(reason);
        return nullptr;
    };
    auto mapped = std::make_shared<MappedFile>();
    if (IoStatus usable = checkFolder(file.parent_path(), false); !usable.ok()) {
        // Told once, on the reader's thread (a write runs in the background,
        // maybe after the caller's console has gone): a folder that is not
        // the user's is worth knowing of; a missing one is only not made yet.
        static std::atomic<bool> told = false;
        if (usable.cause() != "it does not exist" && !told.exchange(true))
            consoleWarning("snapshots are off: " + usable.message());
        return refuse(usable.message());
    }
    // Nothing is read through a link, nor a file that another user put there.
    if (IoStatus opened = mapped->open(file, MapOptions{.followLinks = false, .ownFileOnly = true}); !opened.ok())
        return refuse(opened.message());
    const std::string_view bytes = mapped->bytes();
    if (bytes.size() < sizeof(Header)) return refuse("shorter than its header");
    Header h;
    std::memcpy(&h, bytes.data(), sizeof h);
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) return refuse("not a snapshot");
    if (h.byteOrder != kByteOrder) return refuse("written on a machine of another byte order");
    if (h.version != kVersion) return refuse("format version " + std::to_string(h.version));
    if (h.fileSize != bytes.size()) return refuse("truncated or extended");
    if (checksumOf(h) != h.headerChecksum) return refuse("a damaged header");
    const FileIdentity made{h.sourceSize,  h.sourceSeconds,       h.sourceNanoseconds,      h.sourceDevice,
                            h.sourceInode, h.sourceChangeSeconds, h.sourceChangeNanoseconds};
    if (made != identity) return refuse("made from another version of the cache file");

    // Every section inside the file, at a boundary, of the size its count
    // asks for.
    const auto fixed = fixedSizes(h);
    for (std::size_t s = 0; s < kSectionCount; ++s) {
        const auto& place = h.sections[s];
        if (place.offset % kAlign != 0 || place.offset < sizeof h || place.offset > bytes.size() ||
            place.size > bytes.size() - place.offset)
            return refuse("a section lies outside the file");
        if (fixed[s] != 0 && place.size != fixed[s]) return refuse("a section does not fit its count");
    }
    if (h.sections[kLowerNames].size < EntryList::kPadding || h.sections[kLowerPaths].size < EntryList::kPadding)
        return refuse("a section does not fit its count");
    // Packed text ids: the size id's bits leave room for a date id, and the
    // date texts are some of the texts.
    if (h.packShift >= 32 || h.dateTextCount > h.textCount || (h.packShift > 0 && h.sections[kDateId].size != 0))
        return refuse("a section does not fit its count");
    auto at = [&](Section s) { return bytes.data() + h.sections[s].offset; };
    if (std::string_view(at(kSource), h.sections[kSource].size) != source)
        return refuse("made from another cache file");

    EntryList::Layout v;
    v.count = h.count;
    v.folderCount = h.folderCount;
    v.textCount = h.textCount;
    v.ownCount = h.ownCount;
    v.packShift = h.packShift;
    v.dateTextCount = h.dateTextCount;
    v.nameStart = reinterpret_cast<const std::uint32_t*>(at(kNameStart));
    v.lowerNames = at(kLowerNames);
    v.folder = reinterpret_cast<const EntryList::FolderId*>(at(kFolder));
    v.sizeId = reinterpret_cast<const std::uint32_t*>(at(kSizeId));
    v.dateId = v.packShift > 0 ? nullptr : reinterpret_cast<const std::uint32_t*>(at(kDateId));
    v.dotRule = reinterpret_cast<const std::uint64_t*>(at(kDotRule));
    v.ownBits = reinterpret_cast<const std::uint64_t*>(at(kOwnBits));
    v.ownRank = reinterpret_cast<const std::uint32_t*>(at(kOwnRank));
    v.ownStart = reinterpret_cast<const std::uint32_t*>(at(kOwnStart));
    v.ownNames = at(kOwnNames);
    v.caseMarks = reinterpret_cast<const std::uint64_t*>(at(kCaseMarks));
    v.pathStart = reinterpret_cast<const std::uint64_t*>(at(kPathStart));
    v.paths = at(kPaths);
    v.lowerPathStart = reinterpret_cast<const std::uint64_t*>(at(kLowerPathStart));
    v.lowerPaths = at(kLowerPaths);
    v.folderTime = reinterpret_cast<const std::int64_t*>(at(kFolderTime));
    v.textStart = reinterpret_cast<const std::uint32_t*>(at(kTextStart));
    v.texts = at(kTexts);
    const std::array<const Index*, kSnapshotOrderCount> orders = {reinterpret_cast<const Index*>(at(kOrderByName)),
                                                                  reinterpret_cast<const Index*>(at(kOrderByDate))};
    // The structure check, its pieces on several threads; the texts
    // themselves are not checked (see snapshot.h).
    const std::vector<Check> checks = structureChecks(v, h);
    std::vector<char> holds(checks.size(), 0);
    parallel::runParts(checks.size(), [&](std::size_t k) { holds[k] = checks[k].holds() ? 1 : 0; });
    for (std::size_t k = 0; k < checks.size(); ++k)
        if (holds[k] == 0) return refuse(std::string("bad ") + checks[k].what);
    if (!decodeRules(std::string_view(at(kRules), h.sections[kRules].size), info.rules) ||
        !decodeTexts(std::string_view(at(kFolderLinks), h.sections[kFolderLinks].size), info.folderLinks))
        return refuse("bad rules or folder links");
    return SnapshotAccess::inPlace(v, std::move(mapped), orders, std::move(info));
}

}  // namespace snapshot
}  // namespace trovix
