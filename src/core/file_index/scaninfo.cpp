/*
 * Finds out why a location cannot be scanned and words it for the user. missingLocation asks the
 * system once for the path's status and sorts the answer into a cause; missingLocations gathers
 * the answers in input order.
 */
#include "file_index/scaninfo.h"

#include <filesystem>
#include <system_error>

#include "util/fileio.h"

namespace fs = std::filesystem;

namespace trovix {
namespace {

// Whether a folder above path is a file. POSIX says so (ENOTDIR); Windows
// reports such a path as one that does not exist.
bool partIsAFile(const fs::path& path) {
    std::error_code ec;
    // For "/a/b/c" this tests "/a/b", then "/a", and stops at the root, which has no relative
    // part. The path itself is not tested.
    for (fs::path part = path.parent_path(); part.has_relative_path(); part = part.parent_path())
        if (fs::is_regular_file(part, ec)) return true;
    return false;
}

}  // namespace

std::optional<ScanProblem> missingLocation(const std::string& location) {
    if (location.empty()) return std::nullopt;
    std::error_code ec;
    const fs::path path = pathFromText(location);
    const fs::file_status status = fs::status(path, ec);
    if (!ec && fs::is_directory(status)) return std::nullopt;
    ScanProblem problem{ScanProblem::Kind::MissingLocation, location, {}};
    // A path that is not there can come back as an error or as a not_found status without one, so
    // both forms are tested.
    if (ec == std::errc::no_such_file_or_directory || (!ec && !fs::exists(status)))
        problem.cause = partIsAFile(path) ? "a part of its path is a file" : "it does not exist";
    else if (ec == std::errc::not_a_directory)
        problem.cause = "a part of its path is a file";
    else if (ec)
        problem.cause = ec.message();
    else
        problem.cause = "it is not a folder";
    return problem;
}

std::vector<ScanProblem> missingLocations(const std::vector<std::string>& locations) {
    std::vector<ScanProblem> out;
    for (const auto& location : locations)
        if (auto problem = missingLocation(location)) out.push_back(std::move(*problem));
    return out;
}

}  // namespace trovix
