#include "file_index/catalog.h"

#include <simdjson.h>

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "file_index/cachefile.h"
#include "file_index/pathmap.h"
#include "file_index/snapshot.h"
#include "util/console.h"
#include "util/fileio.h"
#include "util/hash.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace trovix::catalog {
namespace {

// A note is a few dozen bytes; anything far larger is no note.
constexpr std::uint64_t kLargestNote = 64 * 1024;
// How far the catalog's time may lie from the time its note names: the
// share between the machines may round it (FAT to two seconds).
constexpr std::int64_t kTimeSlack = 2;

std::int64_t secondsOf(fs::file_time_type time) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(time).time_since_epoch())
        .count();
}

// What the list tells of where it came from, with the note when it fits.
ScanInfo infoOf(const TabDefinition& tab, const fs::path& file, const std::optional<FileIdentity>& identity) {
    ScanInfo info;
    info.source = ScanInfo::Source::Catalog;
    info.locations = tab.locations;
    info.catalogIdentity = identity;
    if (!identity) return info;
    if (const auto note = readNote(file, *identity)) {
        info.madeOn = note->host;
        info.madeAt = note->madeAt;
    } else {
        std::error_code ec;
        const auto written = fs::last_write_time(file, ec);
        if (!ec) info.madeAt = secondsOf(written);
    }
    return info;
}

// A list of no entries that says why the catalog could not be read, with
// the identity of what is there (so that the same broken file is not read
// again and again).
Entries failed(const TabDefinition& tab, const std::string& why, const std::optional<FileIdentity>& identity) {
    ScanInfo info;
    info.source = ScanInfo::Source::Catalog;
    info.locations = tab.locations;
    info.catalogIdentity = identity;
    info.problems.push_back(ScanProblem{ScanProblem::Kind::Catalog, tab.catalog, why});
    consoleWarning("cannot use the catalog of " + tab.name + ": " + why);
    EntryListBuilder builder;
    builder.setInfo(std::move(info));
    return builder.finish();
}

}  // namespace

fs::path fileOf(const TabDefinition& tab) {
    if (!tab.isCatalog()) return {};
    std::error_code ec;
    fs::path file = fs::absolute(pathFromText(tab.catalog), ec);
    return ec ? fs::path() : file.lexically_normal();
}

fs::path noteFor(const fs::path& cacheFile) {
    fs::path note = cacheFile;
    note += ".origin";
    return note;
}

std::string hostName() {
#ifdef _WIN32
    wchar_t name[256];
    DWORD size = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
    return textOfPath(fs::path(std::wstring(name, size)));
#else
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
#endif
}

IoStatus writeNote(const fs::path& cacheFile, std::int64_t madeAt) {
    const auto identity = fileIdentity(cacheFile);
    if (!identity) return IoStatus::failure("cannot write " + textOfPath(noteFor(cacheFile)), "the cache file is gone");
    std::string text = "{\"host\":";
    (void)FileSpec::appendJsonString(text, hostName());
    text += ",\"madeAt\":" + std::to_string(madeAt) + ",\"size\":" + std::to_string(identity->size) +
            ",\"time\":" + std::to_string(identity->mtimeSeconds) + "}\n";
    return writeFileAtomically(noteFor(cacheFile), text);
}

std::optional<Note> readNote(const fs::path& catalog, const FileIdentity& identity) {
    IoResult<std::string> text = readWholeFile(noteFor(catalog), kLargestNote);
    if (!text.ok()) return std::nullopt;
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    if (parser.parse(text.value()).get_object().get(object)) return std::nullopt;
    std::string_view host;
    std::int64_t madeAt = 0, time = 0;
    std::uint64_t size = 0;
    if (object["host"].get_string().get(host) || object["madeAt"].get_int64().get(madeAt) ||
        object["size"].get_uint64().get(size) || object["time"].get_int64().get(time))
        return std::nullopt;
    if (size != identity.size || time < identity.mtimeSeconds - kTimeSlack || time > identity.mtimeSeconds + kTimeSlack)
        return std::nullopt;
    return Note{std::string(host), madeAt};
}

Read read(const TabDefinition& tab) {
    const fs::path file = fileOf(tab);
    if (file.empty()) return Read{failed(tab, "its path cannot be made absolute", std::nullopt), false};
    const auto before = fileIdentity(file);
    try {
        const PathMap map(tab.map);
        EntryListBuilder builder;
        const cachefile::ReadOutcome outcome = cachefile::read(textOfPath(file), tab.name, builder, &map);
        if (!outcome.status.ok()) return Read{failed(tab, outcome.status.message(), before), false};
        builder.setInfo(infoOf(tab, file, before));
        Entries list = builder.finish();
        // A catalog replaced while it was read may be either version: the
        // next check finds its identity new and reads it again.
        const bool whole = outcome.passedOver == 0 && before && fileIdentity(file) == before;
        return Read{std::move(list), whole};
    } catch (const std::exception& e) {  // out of memory, or names beyond what a list holds
        return Read{failed(tab, "cannot load " + textOfPath(file) + ": " + e.what(), before), false};
    }
}

fs::path snapshotFile(const TabDefinition& tab) {
    const fs::path file = fileOf(tab);
    if (file.empty()) return {};
    if (tab.map.empty()) return snapshot::fileFor(file);
    // Two tabs that read one catalog with different maps hold different
    // paths: each its own snapshot, named by the map as well.
    std::string map;
    for (const auto& [from, to] : tab.map) map += from + '\t' + to + '\n';
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(8, '0');
    std::uint64_t h = hash64(map);
    for (int i = 7; i >= 0; --i, h >>= 4) hex[static_cast<std::size_t>(i)] = kHex[h & 15];
    fs::path named = file;
    named += "." + hex;
    return snapshot::fileFor(named);
}

std::string snapshotSource(const TabDefinition& tab) {
    // The map is part of what the snapshot holds: its paths are mapped.
    std::string source = textOfPath(fileOf(tab));
    for (const auto& [from, to] : tab.map) source += '\n' + from + '\t' + to;
    return source;
}

Entries readSnapshot(const TabDefinition& tab) {
    try {
        const fs::path file = fileOf(tab);
        const fs::path snap = snapshotFile(tab);
        if (file.empty() || snap.empty()) return nullptr;
        const auto identity = fileIdentity(file);
        if (!identity) return nullptr;
        return snapshot::read(snap, snapshotSource(tab), *identity, nullptr, infoOf(tab, file, identity));
    } catch (const std::exception&) {  // out of memory: the catalog serves
        return nullptr;
    }
}

std::int64_t recheckSeconds(const TabDefinition& tab) {
    return tab.recheck ? tab.recheck->seconds : kDefaultRecheckSeconds;
}

}  // namespace trovix::catalog
