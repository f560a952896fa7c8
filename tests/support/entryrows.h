#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "file_index/entrylist.h"

namespace trovix::test {

// The entries of a list as "path | filename | size | datetime" rows, sorted:
// two lists with the same entries give the same rows, whatever their order.
[[nodiscard]] std::vector<std::string> sortedRows(const EntryList& list);

// The entries of a list as FileSpecs, in the list's order.
[[nodiscard]] std::vector<FileSpec> specsOf(const EntryList& list);

// Dates every folder below root (and root) back to 2017, so that a change
// made now gives each changed folder a new modification time, and no time
// lies so close to a scan that the scan takes it as too recent to trust.
// Throws when a time cannot be set.
void ageFolders(const std::filesystem::path& root);

}  // namespace trovix::test
