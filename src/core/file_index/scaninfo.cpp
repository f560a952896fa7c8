/*
 * Turns a list's rules and folder links into bytes and back, and works out why a location cannot
 * be scanned. The byte form rests on two mirrored pairs, one for numbers and one for lists of
 * texts, and the public encoders and decoders build on them. Each take step cuts what it read off
 * the front of the view, so fields must be read in the order they were written.
 */
#include "file_index/scaninfo.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "util/fileio.h"

namespace fs = std::filesystem;

namespace trovix {
namespace {

// Whether a folder above path is a file. POSIX says so (ENOTDIR); Windows
// reports such a path as one that does not exist.
bool partIsAFile(const fs::path& path) {
    std::error_code ec;
    // The walk ends at the root or at an empty path: "a/b/c" tests "a/b", then "a". A part that
    // cannot be examined counts as no file.
    for (fs::path part = path.parent_path(); part.has_relative_path(); part = part.parent_path())
        if (fs::is_regular_file(part, ec)) return true;
    return false;
}

// Texts as a count followed by each text's length and bytes, the numbers
// as four bytes, lowest first.
void putNumber(std::string& out, std::uint32_t n) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

bool takeNumber(std::string_view& in, std::uint32_t& n) {
    if (in.size() < 4) return false;
    n = 0;
    // Without the step through unsigned char, a byte from 0x80 up could be sign-extended and set
    // the higher bits too.
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(4);
    return true;
}

void putTexts(std::string& out, const std::vector<std::string>& texts) {
    putNumber(out, static_cast<std::uint32_t>(texts.size()));
    for (const auto& t : texts) {
        putNumber(out, static_cast<std::uint32_t>(t.size()));
        out += t;
    }
}

bool takeTexts(std::string_view& in, std::vector<std::string>& texts) {
    std::uint32_t count = 0;
    // Each text needs at least its four length bytes, so with 40 bytes left a count above 10 is
    // refused before reserve can ask for memory on its word.
    if (!takeNumber(in, count) || count > in.size() / 4) return false;
    std::vector<std::string> out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t size = 0;
        if (!takeNumber(in, size) || size > in.size()) return false;
        out.emplace_back(in.substr(0, size));
        in.remove_prefix(size);
    }
    texts = std::move(out);
    return true;
}

constexpr char kRulesMark = 'R';

}  // namespace

std::string encodeRules(const std::optional<ListRules>& rules) {
    std::string out;
    // Known rules with three empty lists still take 14 bytes (mark, flag, three counts), so they
    // are never mistaken for unknown ones.
    if (!rules) return out;
    out.push_back(kRulesMark);
    out.push_back(rules->childFolders ? 1 : 0);
    putTexts(out, rules->suffixes);
    putTexts(out, rules->ignore);
    putTexts(out, rules->globalIgnore);
    return out;
}

bool decodeRules(std::string_view bytes, std::optional<ListRules>& rules) {
    if (bytes.empty()) {
        rules.reset();
        return true;
    }
    if (bytes.size() < 2 || bytes[0] != kRulesMark || (bytes[1] != 0 && bytes[1] != 1)) return false;
    ListRules r;
    r.childFolders = bytes[1] == 1;
    bytes.remove_prefix(2);
    // Bytes left over after the third list are refused too; r is moved out only once everything
    // fits.
    if (!takeTexts(bytes, r.suffixes) || !takeTexts(bytes, r.ignore) || !takeTexts(bytes, r.globalIgnore) ||
        !bytes.empty())
        return false;
    rules = std::move(r);
    return true;
}

std::string encodeTexts(const std::vector<std::string>& texts) {
    std::string out;
    putTexts(out, texts);
    return out;
}

bool decodeTexts(std::string_view bytes, std::vector<std::string>& texts) {
    std::vector<std::string> out;
    // An empty list is four zero bytes, so no bytes at all fail here, unlike in decodeRules.
    if (!takeTexts(bytes, out) || !bytes.empty()) return false;
    texts = std::move(out);
    return true;
}

std::optional<ScanProblem> missingLocation(const std::string& location) {
    if (location.empty()) return std::nullopt;
    std::error_code ec;
    const fs::path path = pathFromText(location);
    // This follows links, so a link to a folder passes as a folder.
    const fs::file_status status = fs::status(path, ec);
    if (!ec && fs::is_directory(status)) return std::nullopt;
    // A missing path may show as an error code or as a status without one; both lead to the same
    // cause.
    ScanProblem problem{ScanProblem::Kind::MissingLocation, location, {}};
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
