#include "util/fileio.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace trovix {
namespace {

std::FILE* openFile(const fs::path& path, bool forWriting) {
#ifdef _WIN32
    // "x": fails when the file exists, rather than write into somebody else's.
    return _wfopen(path.c_str(), forWriting ? L"wbx" : L"rb");
#else
    return std::fopen(path.c_str(), forWriting ? "wbx" : "rb");
#endif
}

bool syncToDisk(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return ::fsync(fileno(file)) == 0;
#endif
}

// A number for the next temporary file name. It starts at random, so that
// two processes writing beside the same file seldom try the same name.
std::uint64_t nextTemporaryNumber() {
    static std::atomic<std::uint64_t> counter{std::random_device{}()};
    return counter.fetch_add(1);
}

}  // namespace

fs::path pathFromText(std::string_view text) {
#ifdef _WIN32
    return fs::path(std::u8string(text.begin(), text.end()));
#else
    return fs::path(std::string(text));
#endif
}

std::string textOfPath(const fs::path& path) {
#ifdef _WIN32
    try {
        const auto u8 = path.u8string();
        return std::string(u8.begin(), u8.end());
    } catch (const std::exception&) {
        // An unpaired surrogate: keep what the platform can show.
        return path.string();
    }
#else
    return path.native();
#endif
}

IoResult<bool> pathExists(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        return IoStatus::failure("cannot read " + textOfPath(path), ec.message());
    return fs::exists(status);
}

IoResult<std::string> readWholeFile(const fs::path& path) {
    const std::string what = "cannot read " + textOfPath(path);
    std::error_code ec;
    if (fs::is_directory(path, ec)) return IoStatus::failure(what, "it is a folder");
    std::FILE* file = openFile(path, false);
    if (file == nullptr) return IoStatus::fromErrno(what, errno);
    std::string text;
    char buffer[16 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) return IoStatus::fromErrno(what, error);
    return text;
}

AtomicFileWriter::AtomicFileWriter(fs::path target, std::optional<fs::perms> permissions)
    : target_(std::move(target)), permissions_(permissions) {}

AtomicFileWriter::~AtomicFileWriter() {
    if (file_ != nullptr) std::fclose(file_);
    if (!done_ && !temporary_.empty()) {
        std::error_code ec;
        fs::remove(temporary_, ec);
    }
}

IoStatus AtomicFileWriter::open() {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target_, ec))) {
        fs::path resolved = fs::weakly_canonical(target_, ec);
        if (!ec) target_ = std::move(resolved);
    }
    int error = 0;
    for (int attempt = 0; attempt < 16 && file_ == nullptr; ++attempt) {
        temporary_ = target_;
        temporary_ += "." + std::to_string(nextTemporaryNumber()) + ".tmp";
        file_ = openFile(temporary_, true);
        error = errno;
        if (file_ == nullptr && error != EEXIST) break;
    }
    if (file_ == nullptr) {
        IoStatus status = IoStatus::fromErrno("cannot write " + textOfPath(temporary_), error);
        temporary_.clear();  // nothing of ours to remove
        return status;
    }
    return {};
}

IoStatus AtomicFileWriter::write(std::string_view bytes) {
    if (file_ == nullptr) return IoStatus::failure("cannot write " + textOfPath(target_), "the file is not open");
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        return IoStatus::fromErrno("cannot write " + textOfPath(temporary_), errno);
    return {};
}

IoStatus AtomicFileWriter::commit() {
    if (file_ == nullptr) return IoStatus::failure("cannot write " + textOfPath(target_), "the file is not open");
    const bool written = std::fflush(file_) == 0 && syncToDisk(file_);
    const int writeError = errno;
    const bool closed = std::fclose(file_) == 0;
    const int closeError = errno;
    file_ = nullptr;
    if (!written || !closed)
        return IoStatus::fromErrno("cannot write " + textOfPath(temporary_), written ? closeError : writeError);
    // The rights are those the file had (a settings file may be private to
    // its user); failing to set them leaves the usual ones.
    std::error_code ec;
    if (permissions_) {
        fs::permissions(temporary_, *permissions_, ec);
    } else {
        const auto old = fs::status(target_, ec);
        if (!ec && fs::exists(old)) fs::permissions(temporary_, old.permissions(), ec);
    }
    fs::rename(temporary_, target_, ec);
    if (ec) return IoStatus::failure("cannot write " + textOfPath(target_), ec.message());
    done_ = true;
    return {};
}

IoResult<bool> renameIfFree(const fs::path& from, const fs::path& to) {
    const std::string what = "cannot rename " + textOfPath(from) + " to " + textOfPath(to);
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING the move fails when to exists.
    if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    return IoStatus::failure(what, std::system_category().message(static_cast<int>(error)));
#else
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // A file system without the flag: a hard link fails as well when to exists.
    if (errno != EINVAL && errno != ENOSYS) return IoStatus::fromErrno(what, errno);
#endif
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        return IoStatus::fromErrno(what, errno);
    }
    if (::unlink(from.c_str()) != 0) return IoStatus::fromErrno(what, errno);
    return true;
#endif
}

IoStatus writeFileAtomically(const fs::path& target, std::string_view bytes, std::optional<fs::perms> permissions) {
    AtomicFileWriter writer(target, permissions);
    IoStatus status = writer.open();
    if (status.ok()) status = writer.write(bytes);
    if (status.ok()) status = writer.commit();
    return status;
}

}  // namespace trovix
