#pragma once

#include <memory>
#include <string>

#include "file_index/scan_reader.h"

// The platform's own folder reader, FolderReader::Kind::Native: the one of
// scan_reader_posix.cpp or of scan_reader_windows.cpp, whichever CMake
// builds; scan_reader.cpp hands it out. No other file includes this one.
namespace trovix::scan::native {

// A new reader of the platform's kind.
[[nodiscard]] std::unique_ptr<FolderReader> makeReader();

// Whether a folder exists at path, following links, told by the platform's calls.
[[nodiscard]] bool isFolder(const std::string& path);

}  // namespace trovix::scan::native
