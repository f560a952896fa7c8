#pragma once

#include <string>
#include <string_view>

// The path forms of the folder scanner, as pure functions. A listed path is a
// location followed by the names the listing adds, joined with "/". Entries
// carry the "/" form of their paths: where the platform takes a backslash as
// a separator (Windows), every backslash becomes "/"; elsewhere a backslash is
// an ordinary character of a name and stays, so that the path still names the
// file. The flag is a parameter so that both forms can be checked anywhere.
namespace trovix::scan {

#ifdef _WIN32
inline constexpr bool kBackslashIsSeparator = true;
#else
inline constexpr bool kBackslashIsSeparator = false;
#endif

// path with every backslash replaced by "/" when backslashIsSeparator.
//   slashForm("C:\\data\\a.txt", true) == "C:/data/a.txt"
[[nodiscard]] std::string slashForm(std::string_view path, bool backslashIsSeparator = kBackslashIsSeparator);

// The listed path of the entry name in the folder listed as folder ("/"
// form): folder + "/" + name, without a second "/" when folder ends in one.
//   childPath("/data", "a.txt") == "/data/a.txt";  childPath("/", "etc") == "/etc"
[[nodiscard]] std::string childPath(std::string_view folder, std::string_view name);

// The parent folder of a "/"-form path: the path up to, not including, the
// run of "/" before its last part; for an entry in a root, the root with its
// "/" ("/" itself, or "C:/" where backslashes are separators).
//   parentFolder("/data//sub/a.txt") == "/data//sub";  parentFolder("/a.txt") == "/"
[[nodiscard]] std::string_view parentFolder(std::string_view path, bool backslashIsSeparator = kBackslashIsSeparator);

// A folder's "/"-form path without trailing "/" (but for a root): the form
// that two texts of the same folder share.
//   trimmedFolder("/data/") == "/data";  trimmedFolder("/") == "/"
[[nodiscard]] std::string_view trimmedFolder(std::string_view slashPath);

// Whether path is the folder top or lies below it (both "/"-form, top
// trimmed).
//   atOrBelow("/data/sub", "/data") and atOrBelow("/data", "/data"), not atOrBelow("/database", "/data")
[[nodiscard]] bool atOrBelow(std::string_view path, std::string_view top);

}  // namespace trovix::scan
